// The vertex layouts mesh drawing uses (plain, lightmap, tangent and skinning streams) and
// the bone count a skinning program fits into the vertex constant budget.
#include "platform/RecordingRenderDevice.h"
#include "render/VertexBuffer.h"

#include <gtest/gtest.h>

// Checks that a format's vertex size and component offsets agree, with -1 for a component the
// format lacks. Position, normal and texture coordinate take 12 + 12 + 8 = 32 bytes. The 20-byte
// skinning part goes in at 32 and pushes the 16-byte tangent part from 32 to 52, for 68 in all.
TEST(SkinningLayoutTest, MeshVertexFormatsHaveTheirSizesAndOffsets)
{
    struct Case
    {
        int32_t format;
        int32_t size;
        int32_t skinningOffset;
        int32_t tangentOffset;
    };
    const Case cases[] = {
        {VERTEX_POSITION, 12, -1, -1},
        {VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0, 32, -1, -1},
        {VERTEX_TEXCOORD0, 8, -1, -1},
        {519, 48, -1, 32},
        {VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0 | VERTEX_EXTRA20, 52, 32, -1},
        {519 | VERTEX_EXTRA20, 68, 32, 52},
    };
    for (const Case& c : cases)
    {
        CVertexBuffer buffer(true, 0);
        buffer.Allocate(1, c.format, false, true);
        EXPECT_EQ(CVertexBuffer::GetFormatVertexSize(c.format), c.size) << c.format;
        EXPECT_EQ(buffer.GetComponentOffset(VERTEX_EXTRA20), c.skinningOffset) << c.format;
        EXPECT_EQ(buffer.GetComponentOffset(VERTEX_EXTRA16), c.tangentOffset) << c.format;
    }
}

TEST(SkinningLayoutTest, BonesComeFromTheVertexConstantBudgetAtThreeVectorsEach)
{
    platform::RecordingRenderDevice device(16, 16);
    ASSERT_EQ(device.GetCaps().maxVertexShaderConstants, 256u);
    // The argument is the number of constants set aside: 256 / 3 rounds down to 85, and (256 - 16)
    // / 3 is 80.
    EXPECT_EQ(device.GetMaxSkinningBones(0), 85u);
    EXPECT_EQ(device.GetMaxSkinningBones(16), 80u);
    EXPECT_EQ(device.GetMaxSkinningBones(256), 0u);
    // More set aside than exists must give zero, not an unsigned wrap-around.
    EXPECT_EQ(device.GetMaxSkinningBones(1000), 0u);
}
