// Vertex buffers against the recording device: layouts and FVF codes, interleaving (from
// copies and from the caller's arrays), incremental uploads, binding with format masks,
// vertex-by-vertex writing and the injected creation and lock failures.
#include "render/VertexBuffer.h"

#include "../core/ConsoleLogCapture.h"
#include "RecordingEngineCore.h"
#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/DeviceResources.h"
#include "render/IndexBuffer.h"

#include <gtest/gtest.h>

namespace vertex_buffer_test
{
// Three vertices of separate arrays: positions, normals, uv0 and R, G, B, A colours.
struct Arrays
{
    // Values run 1 to 9 without a repeat, so a single float read back tells both its vertex and
    // its axis: 4 can only be x of vertex 1.
    float positions[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    float normals[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    float uv0[6] = {0.25f, 0.5f, 0.75f, 1.0f, 0.0f, 0.125f};
    // The tens digit tells the channel and the last digit the vertex: 31 is blue of vertex 1. A
    // swapped channel or a wrong stride therefore shows up in the value itself.
    uint8_t colors[12] = {10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42};
};

// Offsets count from the vertex passed in, not from the start of the buffer. The copy through
// memcpy avoids reading a float through a byte pointer, which would break aliasing rules and could
// be misaligned.
float FloatAt(const uint8_t* bytes, size_t offset)
{
    float value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}
} // namespace vertex_buffer_test

using vertex_buffer_test::Arrays;
using vertex_buffer_test::FloatAt;

class VertexBufferTest : public testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // device that did not start.
    void SetUp() override { ASSERT_TRUE(core.IsStarted()); }

    // Declared before core, so the capture is in place while the engine core starts and is still
    // there while it is torn down; members are destroyed in reverse order.
    ConsoleLogCapture log;
    RecordingEngineCore core;
};

// Walks one buffer per format through layout and then allocation. It needs no fixture, because
// Allocate is asked for a memory copy only and no device buffer.
TEST(VertexBufferLayoutTest, FormatsGiveVertexSizeFvfAndComponentOffsets)
{
    struct Case
    {
        int32_t format;
        int32_t vertexSize;
        uint32_t fvf;
        int32_t normalOffset;
        int32_t colorOffset;
        int32_t texCoord0Offset;
        int32_t extra16Offset;
    };
    // Sizes are sums of the components: position 12, colour 4 and uv0 8 give 24, with colour at 12
    // and uv0 at 16. In the FVF code the number of texture sets sits from bit 8 up, so two sets
    // give 0x200 and the four sets of 0x3C give 0x400. An offset of -1 means the format lacks that
    // component.
    const Case cases[] = {
        // Position, normal, uv0: XYZ | NORMAL | TEX1.
        {0x7, 32, 0x112, 12, -1, 24, -1},
        {VERTEX_POSITION | VERTEX_COLOR | VERTEX_TEXCOORD0, 24, 0x142, -1, 12, 16, -1},
        // The 16-byte position still reads as XYZ; colour comes before the texture sets.
        {VERTEX_POSITION16 | VERTEX_COLOR | VERTEX_TEXCOORD0 | VERTEX_TEXCOORD1, 36, 0x242, -1, 16, 20, -1},
        // Extra components add bytes but no FVF bits; the 20-byte one lies first.
        {0x7 | VERTEX_EXTRA20 | VERTEX_EXTRA16, 68, 0x112, 12, -1, 24, 52},
        {VERTEX_POSITION | 0x3C, 44, 0x402, -1, -1, 12, -1},
        {VERTEX_TEXCOORD1, 8, 0x100, -1, -1, -1, -1},
        {VERTEX_RAW_BYTES, 1, 0x0, -1, -1, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        CVertexBuffer buffer(true, 0);
        // ComputeLayout alone settles the layout: GetFvf and GetFvfSize are read below before
        // anything is allocated.
        EXPECT_EQ(buffer.ComputeLayout(c.format), c.vertexSize);
        EXPECT_EQ(CVertexBuffer::GetFormatFvf(c.format), c.fvf);
        EXPECT_EQ(buffer.GetFvf(), c.fvf);
        // A raw byte counts as a vertex of size 1 but has no FVF components, so its FVF size is 0
        // and the two sizes differ for this format only.
        EXPECT_EQ(buffer.GetFvfSize(), c.format == VERTEX_RAW_BYTES ? 0 : c.vertexSize);
        buffer.Allocate(2, c.format, false, true);
        EXPECT_EQ(buffer.GetComponentOffset(VERTEX_NORMAL), c.normalOffset);
        EXPECT_EQ(buffer.GetComponentOffset(VERTEX_COLOR), c.colorOffset);
        EXPECT_EQ(buffer.GetComponentOffset(VERTEX_TEXCOORD0), c.texCoord0Offset);
        EXPECT_EQ(buffer.GetComponentOffset(VERTEX_EXTRA16), c.extra16Offset);
        // The copy must start on a 16-byte boundary for each format, even when a vertex is 1 byte
        // or 36 bytes long and later vertices are not aligned.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetVertexAddress(0)) % 16, 0u) << "aligned copy";
    }
}

// One size table serves the interleaved copies and the device's vertex declarations: a bit
// that is no component (the raw-byte bit, unused bits, several bits at once) takes no bytes
// and has no offset, so it never shifts the components after it.
TEST(VertexBufferLayoutTest, ComponentSizesAndOffsetsComeFromOneTable)
{
    struct Case
    {
        int32_t component;
        int32_t size;
        int32_t offsetInFull;
    };
    // The ten low bits are the ten real components in the table below. The other two bits are
    // mixed in to show that they move nothing.
    constexpr int32_t kFull = 0x3FF | 0x400 | VERTEX_RAW_BYTES;
    // Each offset is the sum of the sizes above it: the normal starts at 28 because both
    // positions, 12 and 16 bytes, count when both bits are set. The last row has two valid bits at
    // once and still gets no size, since the lookup takes exactly one component.
    const Case cases[] = {
        {VERTEX_POSITION, 12, 0},
        {VERTEX_POSITION16, 16, 12},
        {VERTEX_NORMAL, 12, 28},
        {VERTEX_COLOR, 4, 40},
        {VERTEX_TEXCOORD0, 8, 44},
        {VERTEX_TEXCOORD1, 8, 52},
        {VERTEX_TEXCOORD2, 8, 60},
        {VERTEX_TEXCOORD3, 8, 68},
        {VERTEX_EXTRA20, 20, 76},
        {VERTEX_EXTRA16, 16, 96},
        {0, 0, -1},
        {0x400, 0, -1},
        {VERTEX_RAW_BYTES, 0, -1},
        {VERTEX_POSITION | VERTEX_NORMAL, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.component);
        EXPECT_EQ(CVertexBuffer::GetComponentSize(c.component), c.size);
        EXPECT_EQ(CVertexBuffer::GetFormatComponentOffset(kFull, c.component), c.offsetInFull);
        // A format made of the unused bit alone contains no component, so even a component with a
        // size has no offset in it.
        EXPECT_EQ(CVertexBuffer::GetFormatComponentOffset(0x400, c.component), -1);
    }
    // The last component starts at 96 and takes 16 bytes, which gives 112; bit 0x400 adds nothing.
    EXPECT_EQ(CVertexBuffer::GetFormatVertexSize(0x3FF | 0x400), 112);
    // The offsets agree with where a buffer places its components.
    CVertexBuffer buffer(true, 0);
    buffer.Allocate(1, 0x3FF | 0x400, false, true);
    for (const Case& c : cases)
    {
        // Rows of size 0 are not components, so the buffer has no place to compare for them.
        if (c.size > 0)
        {
            EXPECT_EQ(buffer.GetComponentOffset(c.component), c.offsetInFull) << c.component;
        }
    }
}

// Runs the same arrays through both ways of interleaving, once from the buffer's own copy and once
// straight from the caller's arrays, and expects identical device bytes.
TEST_F(VertexBufferTest, SeparateArraysReachTheDeviceInterleavedWithColoursAsBgra)
{
    const Arrays arrays;
    for (bool copy : {true, false})
    {
        SCOPED_TRACE(copy ? "copied" : "borrowed");
        CVertexBuffer buffer(true, 0);
        ASSERT_TRUE(buffer.SetVertexArrays(3, arrays.positions, arrays.normals, arrays.uv0, nullptr,
                                           arrays.colors, nullptr, copy));
        // The format is derived from which pointers are given: a null array leaves its component
        // out instead of filling it with zeros.
        EXPECT_EQ(buffer.GetFormat(), VERTEX_POSITION | VERTEX_NORMAL | VERTEX_COLOR | VERTEX_TEXCOORD0);
        EXPECT_EQ(buffer.OwnsCopy(), copy);
        // Passing false keeps the copy after the upload; the comparison with GetVertexAddress
        // further down depends on it.
        buffer.CopyToDevice(false);
        const std::vector<uint8_t> device = core.ReadBuffer(buffer.GetDeviceBuffer());
        ASSERT_EQ(device.size(), 3u * 36u);
        // Vertex 1: position at 0, normal at 12, colour at 24, uv0 at 28.
        const uint8_t* vertex = device.data() + 36;
        EXPECT_EQ(FloatAt(vertex, 0), 4.0f);
        // The normal starts at 12, so offset 20 is its z, which is 1 for vertex 1.
        EXPECT_EQ(FloatAt(vertex, 20), 1.0f);
        // The source colour 11, 21, 31, 41 is stored as 31, 21, 11, 41: red and blue change places
        // while green and alpha stay.
        EXPECT_EQ(vertex[24], 31);
        EXPECT_EQ(vertex[25], 21);
        EXPECT_EQ(vertex[26], 11);
        EXPECT_EQ(vertex[27], 41);
        EXPECT_EQ(FloatAt(vertex, 32), 1.0f);
        if (copy)
        {
            // The memory copy already has the device's byte order, colours included, so the two
            // blocks match byte for byte.
            EXPECT_EQ(std::memcmp(buffer.GetVertexAddress(0), device.data(), device.size()), 0);
        }
    }
}

// Feeds packed 32-byte records with two side arrays and checks that the borrowed path and the
// copied path build the same 68-byte vertices.
TEST_F(VertexBufferTest, PackedRecordsWithExtraSetsMatchCopiedOrBorrowed)
{
    float records[2][8] = {{1, 2, 3, 0, 0, 1, 0.5f, 0.25f}, {4, 5, 6, 1, 0, 0, 0.75f, 1}};
    float set16[2][4] = {{10, 11, 12, 13}, {20, 21, 22, 23}};
    uint8_t set20[2][20];
    // Bytes run on from 100 across both vertices, so the set of the second vertex begins with 120.
    for (int i = 0; i < 40; ++i)
        set20[i / 20][i % 20] = uint8_t(100 + i);
    std::vector<uint8_t> results[2];
    // Index 0 holds the borrowed result and index 1 the copied one.
    for (int copy = 0; copy < 2; ++copy)
    {
        CVertexBuffer buffer(true, 0);
        ASSERT_TRUE(buffer.SetPackedVertices(2, records, set16, set20, copy != 0));
        EXPECT_EQ(buffer.GetFormat(), 0x7 | VERTEX_EXTRA16 | VERTEX_EXTRA20);
        // 32 bytes of record plus 20 and 16 for the extra sets. The 16-byte set is passed first
        // but stored last.
        EXPECT_EQ(buffer.GetVertexSize(), 68);
        buffer.CopyToDevice(false);
        results[copy] = core.ReadBuffer(buffer.GetDeviceBuffer());
    }
    ASSERT_EQ(results[0].size(), 136u);
    EXPECT_EQ(results[0], results[1]);
    const uint8_t* second = results[0].data() + 68;
    EXPECT_EQ(FloatAt(second, 0), 4.0f);
    // uv0 starts at 24, so its v lies at 28, the eighth float of the second record.
    EXPECT_EQ(FloatAt(second, 28), 1.0f) << "uv0 v";
    EXPECT_EQ(second[32], 120) << "the 20-byte set follows uv0";
    EXPECT_EQ(FloatAt(second, 52), 20.0f) << "the 16-byte set comes last";
}

// Shows the append cursor of a dynamic buffer from empty to full, then the different answers of
// dynamic and static buffers to ResetUpload.
TEST_F(VertexBufferTest, DynamicRawBuffersAppendAndStaticOnesRefuseAReset)
{
    CVertexBuffer dynamicBuffer(false, 0);
    dynamicBuffer.Allocate(4096 * 3, VERTEX_RAW_BYTES, true, false);
    EXPECT_EQ(core.CallsStartingWith("CreateVertexBuffer"),
              std::vector<std::string>{"CreateVertexBuffer(12288, 0x208, 0x0, 0)"});
    // Drops the creation call from the record so that the lock list below starts with the first
    // append.
    core.ClearCalls();
    std::vector<uint8_t> block(5000, 7);
    EXPECT_EQ(dynamicBuffer.AppendToDevice(block.data(), 5000), 5000);
    EXPECT_EQ(dynamicBuffer.AppendToDevice(block.data(), 5000), 5000);
    // After two blocks the cursor is at 10000 of 12288, so only 2288 bytes fit. The return value
    // tells the caller how many bytes were taken.
    EXPECT_EQ(dynamicBuffer.AppendToDevice(block.data(), 5000), 2288);
    // A full buffer takes nothing and does not lock: four appends leave three locks in the record.
    EXPECT_EQ(dynamicBuffer.AppendToDevice(block.data(), 5000), 0);
    EXPECT_EQ(
        core.CallsStartingWith("LockVertexBuffer"),
        (std::vector<std::string>{"LockVertexBuffer(0, 5000, 0x0)", "LockVertexBuffer(5000, 5000, 0x1000)",
                                  "LockVertexBuffer(10000, 2288, 0x1000)"}));
    dynamicBuffer.ResetUpload();
    EXPECT_EQ(dynamicBuffer.GetUploadPosition(), 0);

    const Arrays arrays;
    CVertexBuffer staticBuffer(true, 0);
    staticBuffer.SetVertexArrays(3, arrays.positions, nullptr, nullptr, nullptr, nullptr, nullptr, true);
    staticBuffer.CopyToDevice(false);
    staticBuffer.ResetUpload();
    // Three positions of 12 bytes were uploaded and the refused reset leaves the position at 36,
    // whereas the dynamic buffer above went back to 0.
    EXPECT_EQ(staticBuffer.GetUploadPosition(), 36);
    EXPECT_NE(log.ReadLogBody().find("Updating data in a static buffer. Request ignored."),
              std::string::npos);
}

TEST_F(VertexBufferTest, FilledCountsAndFlushThreshold)
{
    CVertexBuffer buffer(false, 0);
    // Both a device buffer and a memory copy are requested, because a flush sends bytes from the
    // copy.
    buffer.Allocate(40000, VERTEX_RAW_BYTES, true, true);
    struct Case
    {
        int32_t filled;
        int32_t uploadPositionAfterFlush;
    };
    // Up to 16384 waiting bytes stay; one more and everything waiting goes.
    const Case cases[] = {{16384, 0},     {16385, 16385}, {20000, 16385},
                          {32770, 32770}, {-1, 32770},    {0, 32770}};
    // The rows share one buffer, so their order matters. After the flush at 16385, a count of
    // 20000 leaves 3615 bytes waiting, which is too few; 32770 leaves 16385 and goes out. Counts
    // of -1 and 0 lie behind the upload position and do not move it back.
    for (const Case& c : cases)
    {
        buffer.SetFilledCount(c.filled);
        buffer.FlushPending();
        EXPECT_EQ(buffer.GetUploadPosition(), c.uploadPositionAfterFlush) << c.filled;
    }
}

// Checks the exact device calls of a bind, first for the whole format, then for masks, for a
// second stream and for a raw buffer.
TEST_F(VertexBufferTest, BindDescribesTheFormatToTheDevice)
{
    const Arrays arrays;
    CVertexBuffer lit(true, 0);
    lit.SetVertexArrays(3, arrays.positions, arrays.normals, arrays.uv0, nullptr, nullptr, nullptr, true);
    lit.CopyToDevice(false);
    // Removes the calls made while creating and filling the buffer, so that only those of Bind are
    // compared.
    core.ClearCalls();
    // A mask of 0 stands for the buffer's whole format.
    ASSERT_TRUE(lit.Bind(0));
    EXPECT_EQ(core.Calls(), (std::vector<std::string>{"SetFvf(0x112)", "SetStreamSource(0, buffer, 0, 32)",
                                                      "SetRenderState(137, 1)", "SetRenderState(141, 0)"}));

    struct Case
    {
        int32_t mask;
        bool bound;
        // Null marks a mask that must be refused; such a bind has to leave the device untouched.
        const char* lighting;
    };
    // Leaving the normal out of the mask turns lighting off although the buffer holds normals. The
    // last mask asks for a colour the buffer does not have, so the bind fails.
    const Case cases[] = {
        {VERTEX_POSITION | VERTEX_TEXCOORD0, true, "SetRenderState(137, 0)"},
        {VERTEX_POSITION | VERTEX_NORMAL, true, "SetRenderState(137, 1)"},
        {VERTEX_POSITION | VERTEX_COLOR, false, nullptr},
    };
    for (const Case& c : cases)
    {
        core.ClearCalls();
        EXPECT_EQ(lit.Bind(c.mask), c.bound) << c.mask;
        if (c.lighting)
            EXPECT_EQ(core.CallsStartingWith("SetRenderState(137"), std::vector<std::string>{c.lighting});
        else
            EXPECT_TRUE(core.Calls().empty());
    }

    core.ClearCalls();
    // Binding to a stream sets the source and the render states but no FVF code, unlike Bind.
    ASSERT_TRUE(lit.BindStream(1, 0));
    EXPECT_EQ(core.Calls(), (std::vector<std::string>{"SetStreamSource(1, buffer, 0, 32)",
                                                      "SetRenderState(137, 1)", "SetRenderState(141, 0)"}));

    // A raw-byte buffer is drawn as the format the caller declares, from an offset.
    CVertexBuffer raw(false, 0);
    raw.Allocate(1024, VERTEX_RAW_BYTES, true, false);
    // The raw buffer's own vertex size is 1, so the stride of 24 in the calls below comes from the
    // declared format: 12 + 4 + 8. The 96 becomes the byte offset of the stream.
    raw.SetComponentPointers(VERTEX_POSITION | VERTEX_COLOR | VERTEX_TEXCOORD0, 96);
    core.ClearCalls();
    ASSERT_TRUE(raw.Bind(0));
    EXPECT_EQ(core.Calls(), (std::vector<std::string>{"SetFvf(0x142)", "SetStreamSource(0, buffer, 96, 24)",
                                                      "SetRenderState(137, 0)", "SetRenderState(141, 1)"}));
}

// Follows the write cursor: attributes go to the vertex under the cursor, and AddPosition writes
// the position and moves on, so it has to come last for each vertex.
TEST_F(VertexBufferTest, VerticesWrittenOneByOne)
{
    CVertexBuffer buffer(true, 0);
    buffer.BeginVertices(2, VERTEX_POSITION | VERTEX_NORMAL | VERTEX_COLOR | VERTEX_TEXCOORD0);
    ASSERT_NE(buffer.GetDeviceBuffer(), nullptr);
    buffer.SetNormal(0, 0, 1);
    buffer.SetColor(0x80112233u);
    buffer.SetTexCoord0(0.5f, 0.25f);
    buffer.SetTexCoord1(9, 9);
    buffer.AddPosition(1, 2, 3);
    buffer.AddPosition(4, 5, 6);
    EXPECT_EQ(buffer.GetWriteCursor(), 2);
    // The cursor now stands past the last vertex, so attribute setters must be ignored here just
    // like AddPosition, or they would write beyond the copy.
    buffer.SetNormal(7, 7, 7);
    buffer.AddPosition(7, 7, 7);
    EXPECT_EQ(buffer.GetWriteCursor(), 2) << "nothing past the count";

    const uint8_t* first = buffer.GetVertexAddress(0);
    EXPECT_EQ(FloatAt(first, 8), 3.0f);
    EXPECT_EQ(FloatAt(first, 20), 1.0f);
    // The colour 0x80112233 is stored low byte first, as 33 22 11 80, so blue is at 24 and alpha
    // at 27.
    EXPECT_EQ(first[24], 0x33);
    EXPECT_EQ(first[27], 0x80);
    EXPECT_EQ(FloatAt(first, 28), 0.5f);
    EXPECT_EQ(buffer.GetVertexSize(), 36) << "uv1 was not in the format and wrote nothing";
    const uint8_t* second = buffer.GetVertexAddress(1);
    EXPECT_EQ(FloatAt(second, 0), 4.0f);
    // No normal was set for the second vertex and its x reads 0: attributes are not carried over
    // from the vertex before.
    EXPECT_EQ(FloatAt(second, 12), 0.0f);
}

TEST_F(VertexBufferTest, CopiesAreFreedOnlyOnceTheDeviceHoldsThem)
{
    const Arrays arrays;
    CVertexBuffer uploaded(true, 0);
    uploaded.SetVertexArrays(3, arrays.positions, nullptr, nullptr, nullptr, nullptr, nullptr, true);
    // Passing true asks for the memory copy to be freed after the upload, which succeeds here.
    uploaded.CopyToDevice(true);
    EXPECT_EQ(uploaded.GetVertexAddress(0), nullptr);
    EXPECT_EQ(uploaded.GetComponent(VERTEX_POSITION, 0), nullptr);
    EXPECT_TRUE(uploaded.Bind(0)) << "drawn from the device";

    // The count is the number of calls that fail, so only the next buffer creation is refused.
    core.Device().SetFault(platform::RenderFault::Create, 1);
    CVertexBuffer orphan(true, 0);
    orphan.SetVertexArrays(3, arrays.positions, nullptr, nullptr, nullptr, nullptr, nullptr, true);
    // With no device buffer the copy is the only place holding the vertices, so the request to
    // free it is not followed.
    orphan.CopyToDevice(true);
    ASSERT_NE(orphan.GetVertexAddress(2), nullptr);
    EXPECT_EQ(FloatAt(orphan.GetVertexAddress(2), 0), 7.0f);

    // Kept in memory: the caller's arrays become an owned interleaved copy.
    Arrays changing;
    CVertexBuffer inMemory(true, 0);
    // Has to come before SetVertexArrays, which otherwise creates a device buffer.
    inMemory.SetUseDeviceBuffer(false);
    inMemory.SetVertexArrays(3, changing.positions, nullptr, nullptr, nullptr, changing.colors, nullptr,
                             false);
    // Borrowed arrays are not interleaved yet, so there is no vertex address to give out.
    EXPECT_EQ(inMemory.GetVertexAddress(0), nullptr);
    inMemory.CopyToDevice(true);
    // Wiping the sources shows that the buffer no longer reads them: the checks below still find
    // the old values.
    std::memset(changing.positions, 0, sizeof changing.positions);
    std::memset(changing.colors, 0, sizeof changing.colors);
    ASSERT_TRUE(inMemory.OwnsCopy());
    // Byte 0 of a stored colour is blue, and blue of vertex 2 is 32.
    EXPECT_EQ(inMemory.GetComponent(VERTEX_COLOR, 2)[0], 32);
    EXPECT_EQ(FloatAt(inMemory.GetVertexAddress(1), 4), 5.0f);
}

// Covers two failures in turn: a missing device buffer, which turns all upload paths into no-ops,
// and a refused lock, after which a later upload must still send everything.
TEST_F(VertexBufferTest, DeviceFailuresLeaveNothingUploadedAndNothingBound)
{
    const Arrays arrays;
    CVertexBuffer buffer(false, 0);
    core.Device().SetFault(platform::RenderFault::Create, 1);
    buffer.SetVertexArrays(3, arrays.positions, nullptr, nullptr, nullptr, nullptr, nullptr, true);
    EXPECT_EQ(buffer.GetDeviceBuffer(), nullptr);
    // Starts the uploaded byte count afresh, so the zero expected below belongs to this test.
    gFrameTextureStats.BeginFrame();
    buffer.CopyToDevice(false);
    buffer.FlushPending();
    EXPECT_EQ(buffer.AppendToDevice(arrays.positions, 12), 0);
    EXPECT_FALSE(buffer.Lock(false));
    EXPECT_EQ(buffer.GetUploadPosition(), 0);
    EXPECT_EQ(gFrameTextureStats.GetUploadedBytes(), 0);
    core.ClearCalls();
    EXPECT_FALSE(buffer.Bind(0));
    EXPECT_TRUE(core.Calls().empty());
    EXPECT_NE(log.ReadLogBody().find("Cannot create a vertex buffer of 36 bytes."), std::string::npos);

    // The single creation fault is used up, so a buffer without a device buffer can get one later
    // without setting its data again.
    buffer.CreateDeviceBuffer();
    ASSERT_NE(buffer.GetDeviceBuffer(), nullptr);
    // Two locks fail: the one inside CopyToDevice and the explicit one. The third, in the second
    // CopyToDevice, succeeds.
    core.Device().SetFault(platform::RenderFault::Lock, 2);
    buffer.CopyToDevice(false);
    EXPECT_FALSE(buffer.Lock(false));
    // A failed lock must not advance the position, or the retry would skip vertices the device
    // does not hold.
    EXPECT_EQ(buffer.GetUploadPosition(), 0);
    EXPECT_EQ(gFrameTextureStats.GetUploadedBytes(), 0);
    buffer.CopyToDevice(false);
    EXPECT_EQ(buffer.GetUploadPosition(), 36);
}

TEST_F(VertexBufferTest, DynamicBuffersRegisterForDeviceLossAndTotalsFollowSizes)
{
    // Both figures are shared by all buffers of the process, so the test compares with their
    // starting values instead of with zero.
    const int64_t totalBefore = CVertexBuffer::GetTotalDeviceBytes();
    const int32_t registeredBefore = GetDeviceVertexBufferCount();
    {
        CVertexBuffer staticBuffer(true, 0);
        staticBuffer.Allocate(10, 0x7, true, false);
        CVertexBuffer dynamicBuffer(false, 0);
        dynamicBuffer.Allocate(100, VERTEX_RAW_BYTES, true, false);
        EXPECT_EQ(GetDeviceVertexBufferCount(), registeredBefore + 1);
        // 10 vertices of 32 bytes plus 100 raw bytes make 420; static buffers count in the total
        // although they are not registered.
        EXPECT_EQ(CVertexBuffer::GetTotalDeviceBytes(), totalBefore + 420);
        // Allocating again replaces the old device buffer: the total stays at 420 instead of 520
        // and the buffer is registered once.
        dynamicBuffer.Allocate(100, VERTEX_RAW_BYTES, true, false);
        EXPECT_EQ(GetDeviceVertexBufferCount(), registeredBefore + 1);
        EXPECT_EQ(CVertexBuffer::GetTotalDeviceBytes(), totalBefore + 420);
    }
    // Destruction both unregisters the dynamic buffer and takes the bytes off the total; a stale
    // entry would be reached at the next device loss.
    EXPECT_EQ(GetDeviceVertexBufferCount(), registeredBefore);
    EXPECT_EQ(CVertexBuffer::GetTotalDeviceBytes(), totalBefore);
}

TEST_F(VertexBufferTest, BadInputLeavesAnEmptyBuffer)
{
    CVertexBuffer buffer(true, 0);
    // Five vertices without a source must not leave a count of 5 with nothing behind it.
    EXPECT_FALSE(buffer.SetData(0x7, 5, nullptr, true));
    EXPECT_EQ(buffer.GetVertexCount(), 0);
    EXPECT_FALSE(buffer.SetData(0x7, -1, nullptr, false));
    EXPECT_FALSE(buffer.SetVertexArrays(3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true));
    EXPECT_FALSE(buffer.SetPackedVertices(2, nullptr, nullptr, nullptr, true));
    // This count times 32 bytes per vertex exceeds 32 bits. The request is refused as a whole,
    // with neither a vertex count nor a device buffer left.
    buffer.Allocate(0x7FFFFFFF, 0x7, true, true);
    EXPECT_EQ(buffer.GetVertexCount(), 0);
    EXPECT_EQ(buffer.GetDeviceBuffer(), nullptr);
    EXPECT_NE(log.ReadLogBody().find("do not fit"), std::string::npos);
}

TEST_F(VertexBufferTest, UploadsAndDeviceMemoryAreReportedWhileTheSwitchIsOn)
{
    CGameDebugFeel feel;
    feel.Report_agp_memory_access = 1;
    // The global points at a local object until it is put back, so nothing in between may use
    // ASSERT macros: their early return would leave it dangling.
    CGameDebugFeel* saved = gEngineGlobals.GameDebugFeel;
    gEngineGlobals.GameDebugFeel = &feel;
    {
        CIndexBuffer indices(false, 0);
        std::vector<uint16_t> data(100, 3);
        indices.SetData(100, data.data(), true);
        // 100 indices of 2 bytes are reported as 200, so the figure is in bytes despite the label
        // in the message.
        indices.CopyToDevice(false);
        CVertexBuffer vertices(false, 0);
        vertices.Allocate(300, VERTEX_RAW_BYTES, true, false);
        std::vector<uint8_t> bytes(100, 1);
        vertices.AppendToDevice(bytes.data(), 100);
        // The switch is read at each upload, not stored in the buffer, so turning it off silences
        // the very next append.
        feel.Report_agp_memory_access = 0;
        vertices.AppendToDevice(bytes.data(), 50);
    }
    gEngineGlobals.GameDebugFeel = saved;
    const std::string body = log.ReadLogBody();
    for (const char* line : {"Total AGP index memory: 0.0", "Copy to AGP (elems): 200",
                             "Total AGP vertex memory: 0.0", "Copy to AGP: 100"})
        EXPECT_NE(body.find(line), std::string::npos) << line;
    EXPECT_EQ(body.find("Copy to AGP: 50"), std::string::npos) << "switched off";
}

TEST_F(VertexBufferTest, DynamicBuffersComeBackEmptyAfterADeviceResetAndRefill)
{
    CVertexBuffer buffer(false, 0);
    // The memory copy is what allows the refill after the reset; the device side is lost.
    buffer.Allocate(256, VERTEX_RAW_BYTES, true, true);
    CVertexBuffer managed(true, 0);
    managed.Allocate(64, VERTEX_RAW_BYTES, true, true);
    buffer.CopyToDevice(false);
    managed.CopyToDevice(false);
    platform::RenderVertexBuffer* managedBefore = managed.GetDeviceBuffer();

    core.ClearCalls();
    RecoverLostDevice();
    // Only the dynamic buffer is created again, with its old size; the static one makes no call.
    EXPECT_EQ(core.CallsStartingWith("CreateVertexBuffer"),
              std::vector<std::string>{"CreateVertexBuffer(256, 0x208, 0x0, 0)"});
    ASSERT_NE(buffer.GetDeviceBuffer(), nullptr);
    EXPECT_EQ(managed.GetDeviceBuffer(), managedBefore) << "managed buffers stay";
    EXPECT_EQ(buffer.GetDeviceSize(), 256);

    // The owner starts its uploads again and the new buffer is filled.
    core.ClearCalls();
    // Rewinding comes first so that the upload covers the new buffer from offset 0, as the single
    // lock of 256 bytes shows.
    buffer.ResetUpload();
    buffer.CopyToDevice(false);
    EXPECT_EQ(core.CallsStartingWith("LockVertexBuffer"),
              std::vector<std::string>{"LockVertexBuffer(0, 256, 0x0)"});
}
