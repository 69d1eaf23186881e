// Billboard containers: filling from billboard objects into packs, the pack boxes, when
// and how the packs sort back to front, the pool objects they draw, the "BlCt" chunk (byte
// for byte, past 1000 billboards, and damaged layouts rebuilt) and the ray queries.
#include "effects/BillboardContainerObject.h"
#include "effects/BillboardObject.h"
#include "effects/BillboardSystemObject.h"
#include "tests/effects/BillboardTestBench.h"
#include "tests/script/ScriptHostFixture.h"

#include "core/ByteOrder.h"
#include "core/EngineMode.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "render/VertexBuffer.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace billboardcontainertest
{
using namespace billboardtestbench;

// Position 12 bytes, packed colour 4 and one texture coordinate pair 8, so the colour lies at byte
// 12.
constexpr size_t kPackedVertexBytes = 24;

// The payloads of the chunks tagged `tag` directly inside the chunk at the start of bytes.
std::vector<std::vector<uint8_t>> Children(const std::vector<uint8_t>& bytes, const char* tag)
{
    // A chunk is a four-byte tag, a little-endian size and as many bytes of payload; the next
    // chunk follows without padding. The outer chunk's children begin at byte 8, after its own
    // header.
    std::vector<std::vector<uint8_t>> found;
    if (bytes.size() < 8)
        return found;
    const size_t end = 8 + GetLe32(bytes.data() + 4);
    for (size_t at = 8; at + 8 <= end;)
    {
        const size_t size = GetLe32(bytes.data() + at + 4);
        if (std::memcmp(bytes.data() + at, tag, 4) == 0)
            found.emplace_back(bytes.begin() + long(at + 8), bytes.begin() + long(at + 8 + size));
        at += 8 + size;
    }
    return found;
}

// The tags of the chunks directly inside the chunk at the start of bytes, in order.
std::vector<std::string> ChildTags(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> tags;
    const size_t end = 8 + GetLe32(bytes.data() + 4);
    for (size_t at = 8; at + 8 <= end; at += 8 + GetLe32(bytes.data() + at + 4))
        tags.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), 4);
    return tags;
}

class BillboardContainerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_savedManager = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        bench.Start("billboardcontainer");
        console.TakeLines();
    }
    void TearDown() override
    {
        // Containers and objects go while the bench and the manager still stand, and the global
        // pointer returns last.
        containers.clear();
        objects.clear();
        bench.Stop();
        manager.reset();
        gObjectManager = m_savedManager;
    }

    // A billboard object at (x, y, z) with the texture, facing along z, one unit in size.
    CBillboardObject& Billboard(float x, float y, float z, const char* texture = "spark.tga")
    {
        // The values set here are equal for all billboards, so a test parts two materials by
        // changing one of them. Size 1 reaches one unit to each side of the position.
        auto object = std::make_unique<CBillboardObject>();
        CBillboardSystem& s = object->billboardSystem;
        s.Face_camera = CBillboardSystem::FACE_NONE;
        s.Size = 1.0f;
        s.Alpha_test = 0;
        s.Blend_function = CBillboardSystem::kBlendAlpha;
        CTextProperty::AssignText(s.Texture_file, texture);
        object->SetPosition(x, y, z);
        object->UpdateLocation(1, 1);
        objects.push_back(std::move(object));
        // The object lives on the heap, so the reference stays good while the vector grows.
        return static_cast<CBillboardObject&>(*objects.back());
    }

    CBillboardContainerObject& Container()
    {
        containers.push_back(std::make_unique<CBillboardContainerObject>());
        CBillboardContainerObject& container = *containers.back();
        container.SetPosition(0.0f, 0.0f, 0.0f);
        container.UpdateLocation(1, 1);
        return container;
    }

    CBillboardContainerObject& Filled()
    {
        CDynArray<CBaseObject*> list;
        for (const auto& object : objects)
            list.Append(object.get());
        CBillboardContainerObject& container = Container();
        container.Fill(list);
        return container;
    }

    static std::vector<uint8_t> Written(CBillboardContainerObject& container)
    {
        std::vector<uint8_t> bytes;
        ChunkSaver file;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning bytes cannot do. Close comes before the return, so that the bytes are
        // complete.
        EXPECT_TRUE(file.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
        container.SerializeExtraData(file);
        EXPECT_TRUE(file.Close());
        return bytes;
    }

    static void Read(CBillboardContainerObject& container, std::vector<uint8_t>& bytes)
    {
        ChunkSaver file;
        ASSERT_TRUE(file.OpenMemory(ChunkSaver::MODE_READ, bytes));
        container.SerializeExtraData(file);
        file.Close();
    }

    static float StubX(CBillboardContainerObject& container, int32_t i)
    {
        // Row 3 of the matrix holds the position. The tests give each billboard its own x and know
        // it by that.
        return container.GetStub(i).matrix.m[3][0];
    }

    std::unique_ptr<CObjectManager> manager;
    BillboardTestBench bench;
    ScriptConsole console{ENGINE_LOCAL_EDITOR};
    std::vector<std::unique_ptr<CBaseObject>> objects;
    std::vector<std::unique_ptr<CBillboardContainerObject>> containers;

private:
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(BillboardContainerTest, FillingPacksBillboardsThatCanShareOneMaterial)
{
    // The x of each billboard is its place in the list, which makes the order after packing
    // readable.
    Billboard(0, 0, 10);
    // Only case differs from the first: the same texture.
    Billboard(1, 0, 10, "SPARK.tga");
    Billboard(2, 0, 10, "smoke.tga");
    CTextProperty::AssignText(Billboard(3, 0, 10).billboardSystem.Reflection_texture_file, "smoke.tga");
    Billboard(4, 0, 10).billboardSystem.Blend_function = CBillboardSystem::kBlendAdd;
    // A drift leaves the material shareable: this one joins the first pack, and it makes the whole
    // container count as animated.
    Billboard(5, 0, 10).billboardSystem.Texture_U_drift = 0.5f;
    // A billboard system object is packed like a billboard object. Its material repeats the values
    // of Billboard(), and neither its special blend mode nor its sync id keeps it out of the first
    // pack.
    auto system = std::make_unique<CBillboardSystemObject>();
    system->billboardSystem.Face_camera = CBillboardSystem::FACE_NONE;
    system->billboardSystem.Size = 1.0f;
    system->billboardSystem.Alpha_test = 0;
    system->billboardSystem.Blend_function = CBillboardSystem::kBlendAlpha;
    system->billboardSystem.Special_blend_mode = 1;
    CTextProperty::AssignText(system->billboardSystem.Texture_file, "spark.tga");
    system->Flare_animation_sync_id = 4;
    system->SetPosition(6, 0, 10);
    system->UpdateLocation(1, 1);
    objects.push_back(std::move(system));
    // Anything else in the list is passed over.
    objects.push_back(std::make_unique<CBaseObject>());

    CBillboardContainerObject& container = Filled();
    ASSERT_EQ(container.GetStubCount(), 7);
    // The first pack gathers every later billboard that shares the leader's material, in
    // order; a reflection texture always stands alone.
    EXPECT_EQ(container.packSizes, (std::vector<int32_t>{4, 1, 1, 1}));
    // The pack led by 0 takes 1, 5 and 6; then 2, 3 and 4 follow, each a leader alone for its
    // texture, its reflection and its blend function.
    const float order[] = {0, 1, 5, 6, 2, 3, 4};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(StubX(container, i), order[i]) << i;
    EXPECT_EQ(container.Animated, 1) << "a drifting texture animates";
    EXPECT_EQ(container.Special_blend_mode, 1);
    EXPECT_EQ(container.GetStub(3).system.syncSlot, 4) << "the object's sync slot";
    EXPECT_FLOAT_EQ(container.GetStub(0).colorScale, 1.0f);
    EXPECT_GT(container.GetStub(0).system.GetTextureIndex(), 0) << "prepared";

    ASSERT_EQ(container.packBoxes.size(), 4u);
    // Centres from 0 to 6 with one unit to each side give -1 to 7. Facing along z the billboards
    // have no depth, so the container's box ends at z 10 exactly.
    EXPECT_FLOAT_EQ(container.packBoxes[0].min.x, -1.0f);
    EXPECT_FLOAT_EQ(container.packBoxes[0].max.x, 7.0f);
    EXPECT_FLOAT_EQ(container.packBoxes[1].min.x, 1.0f);
    EXPECT_FLOAT_EQ(container.containerBox.min.x, -1.0f);
    EXPECT_FLOAT_EQ(container.containerBox.max.x, 7.0f);
    EXPECT_FLOAT_EQ(container.containerBox.max.z, 10.0f);
}

TEST_F(BillboardContainerTest, OnePackKeepsNoPackBoxesAndStoresNone)
{
    Billboard(0, 0, 10);
    Billboard(3, 0, 10);
    CBillboardContainerObject& container = Filled();
    EXPECT_EQ(container.packSizes, (std::vector<int32_t>{2}));
    // With one pack its box would be the container's own box, so none is kept; the chunk stores a
    // count of 0 and no pkBs.
    EXPECT_TRUE(container.packBoxes.empty());
    const std::vector<uint8_t> bytes = Written(container);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "BlCt");
    EXPECT_EQ(ChildTags(bytes),
              (std::vector<std::string>{"bBox", "pckN", "bilN", "pcks", "b000", "b001", "pkBN"}));
    ASSERT_EQ(Children(bytes, "pkBN").size(), 1u);
    EXPECT_EQ(GetLeI32(Children(bytes, "pkBN")[0].data()), 0);
    EXPECT_TRUE(Children(bytes, "pkBs").empty());
}

TEST_F(BillboardContainerTest, BlCtRoundTripsByteForByteAlsoPastAThousandBillboards)
{
    struct Case
    {
        int32_t count;
        bool mixedTextures;
    };
    // Five billboards of alternating textures make packs of 3 and 2; 1001 of one texture make a
    // single pack without boxes.
    for (const Case& c : {Case{5, true}, Case{1001, false}})
    {
        objects.clear();
        for (int32_t i = 0; i < c.count; ++i)
            Billboard(float(i), float(i % 7), 10.0f, c.mixedTextures && i % 2 ? "smoke.tga" : "spark.tga");
        CBillboardContainerObject& source = Filled();
        source.GetStub(0).system.Flare_animation_mode = 3;
        std::vector<uint8_t> first = Written(source);

        CBillboardContainerObject& copy = Container();
        Read(copy, first);
        ASSERT_EQ(copy.GetStubCount(), c.count);
        EXPECT_EQ(copy.packSizes, source.packSizes);
        EXPECT_EQ(copy.packBoxes.size(), source.packBoxes.size());
        EXPECT_FLOAT_EQ(StubX(copy, c.count - 1), StubX(source, c.count - 1)) << "the last in its place";
        // Writing the copy again and comparing bytes covers the fields that have no check of their
        // own here.
        EXPECT_EQ(Written(copy), first) << c.count;

        const std::vector<std::string> tags = ChildTags(first);
        // The four chunks bBox, pckN, bilN and pcks come first. Number 1000 would be b1000 and is
        // cut to b100, the tag of billboard 100 as well, so billboards must be read by position
        // and not looked up by tag.
        const std::vector<std::string> stubTags(tags.begin() + 4, tags.begin() + 4 + c.count);
        EXPECT_EQ(stubTags.front(), "b000");
        EXPECT_EQ(stubTags.back(), c.count > 1000 ? "b100" : "b004") << "tags keep four characters";
    }
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "rebuilt"), 0) << "stored packs kept";
}

TEST_F(BillboardContainerTest, StoredPackLayoutsThatDoNotFitAreRebuiltAndChunksOfTheWrongSizeSkipped)
{
    Billboard(0, 0, 10);
    Billboard(1, 0, 10, "smoke.tga");
    Billboard(2, 0, 10);
    CBillboardContainerObject& source = Filled();
    ASSERT_EQ(source.packSizes, (std::vector<int32_t>{2, 1}));

    // Each case rewrites the stored chunks around the same three billboards.
    struct Layout
    {
        const char* name;
        std::vector<int32_t> sizes;
        int32_t packCount;
        int32_t boxCount;
        int32_t boxesStored;
        int32_t countBytes;
        bool rebuilt;
        int32_t boxBytes = 24;
    };
    // A layout needs sizes above zero that add up to the three billboards, and as many boxes as
    // packs or none. {4, -1} adds up to 3 and is refused for its sign, {3, 0} for its empty pack.
    // A count of 1 << 30 times four bytes is 2^32, which wraps to 0 in 32 bits, so a check on such
    // a product could pass it. A chunk of the wrong size is passed over: without the pack count
    // the packs are rebuilt, without the container box they are kept.
    const Layout layouts[] = {
        {"as stored", {2, 1}, 2, 2, 2, 4, false},
        {"no boxes", {2, 1}, 2, 0, 0, 4, false},
        {"sizes past the billboards", {2, 5}, 2, 2, 2, 4, true},
        {"an empty pack", {3, 0}, 2, 2, 2, 4, true},
        {"a negative pack", {4, -1}, 2, 2, 2, 4, true},
        {"more boxes than packs", {2, 1}, 2, 3, 3, 4, true},
        {"boxes missing", {2, 1}, 2, 2, 0, 4, true},
        {"a pack count the chunk cannot hold", {2, 1}, 1 << 30, 2, 2, 4, true},
        {"a count chunk of the wrong size", {2, 1}, 2, 2, 2, 5, true},
        {"a box chunk of the wrong size", {2, 1}, 2, 2, 2, 4, false, 20},
    };
    for (const Layout& layout : layouts)
    {
        std::vector<uint8_t> bytes;
        ChunkSaver file;
        ASSERT_TRUE(file.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
        file.BeginChunk("BlCt");
        uint8_t box[24] = {};
        file.Process(ChunkSaver::OP_WHOLE, "bBox", layout.boxBytes, box);
        uint8_t count[8] = {};
        PutLeI32(count, layout.packCount);
        file.Process(ChunkSaver::OP_WHOLE, "pckN", layout.countBytes, count);
        int32_t billboards = 3;
        file.Process(ChunkSaver::OP_WHOLE, "bilN", 4, &billboards);
        file.Process(ChunkSaver::OP_WHOLE, "pcks", int32_t(4 * layout.sizes.size()),
                     const_cast<int32_t*>(layout.sizes.data()));
        for (int32_t i = 0; i < 3; ++i)
        {
            const std::string tag = "b00" + std::to_string(i);
            file.BeginChunk(tag.c_str());
            // The identity with the position in the last row. The positions are given anew, x 0, 1
            // and 2, while the materials follow the source's packed order: spark, spark, smoke.
            float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i), 0, 10, 1};
            file.Process(ChunkSaver::OP_WHOLE, "mtrx", 64, matrix);
            source.GetStub(i).system.SerializeWith(file);
            file.EndChunk(tag.c_str());
        }
        int32_t boxes = layout.boxCount;
        file.Process(ChunkSaver::OP_WHOLE, "pkBN", 4, &boxes);
        std::vector<uint8_t> boxBytes(size_t(24 * layout.boxesStored), 0);
        if (layout.boxesStored > 0)
            file.Process(ChunkSaver::OP_WHOLE, "pkBs", int32_t(boxBytes.size()), boxBytes.data());
        file.EndChunk("BlCt");
        ASSERT_TRUE(file.Close());

        CBillboardContainerObject& copy = Container();
        // Boxes held before the load never add to those read.
        copy.packBoxes.resize(5);
        console.TakeLines();
        Read(copy, bytes);
        const std::vector<ConsoleLine> lines = console.TakeLines();
        ASSERT_EQ(copy.GetStubCount(), 3) << layout.name;
        // Whatever layout was stored, the packs must cover the three billboards exactly, none of
        // them empty.
        int32_t covered = 0;
        for (int32_t size : copy.packSizes)
        {
            EXPECT_GT(size, 0) << layout.name;
            covered += size;
        }
        EXPECT_EQ(covered, 3) << layout.name;
        EXPECT_TRUE(copy.packBoxes.empty() || copy.packBoxes.size() == copy.packSizes.size()) << layout.name;
        EXPECT_EQ(ScriptConsole::Count(lines, "packs rebuilt"), layout.rebuilt ? 1 : 0) << layout.name;
        EXPECT_TRUE(copy.containerBox.IsValid())
            << layout.name << ": a container without a box is never seen";
        if (layout.rebuilt)
        {
            // The stored order already groups equal materials, so a rebuild arrives at 2 and 1
            // again. The last billboard at x 2 reaches to 3; the stored boxes were all zeros.
            EXPECT_EQ(copy.packSizes, source.packSizes) << layout.name;
            EXPECT_FLOAT_EQ(copy.containerBox.max.x, 3.0f) << layout.name << ": bounds from the billboards";
        }
        // Drawing runs over the packs: it stays within the billboards.
        bench.capture.objects.clear();
        copy.Render(RENDER_PASS_GAME, 0);
        size_t vertices = 0;
        for (const CapturedObject& object : bench.capture.objects)
            vertices += size_t(object.vertexCount);
        EXPECT_LE(vertices, 12u) << layout.name;
    }
}

TEST_F(BillboardContainerTest, PacksSortFullyFirstThenAfterTurnsAndAdditivePacksNever)
{
    // x runs from -5 to 5 in steps of 2 while z goes 0, 2, 4, 1, 3, 0, so neither list order nor x
    // gives the order of depth.
    for (int32_t i = 0; i < 6; ++i)
        Billboard(float(i * 2 - 5), 0, float((i * 7) % 5));
    CBillboardContainerObject& container = Filled();
    const CVector3 centre = container.containerBox.GetCenter();
    // Moves the eye on a circle of 100 units around the container's centre; at 0 degrees it stands
    // on the negative z side.
    auto eyeAt = [&](float degrees)
    {
        const float r = float(degrees * std::numbers::pi / 180.0);
        bench.eye.position = centre + CVector3(100.0f * std::sin(r), 0.0f, -100.0f * std::cos(r));
    };
    struct Step
    {
        float degrees;
        int32_t level;
    };
    // The first draw always sorts fully; the direction of the last sort is kept.
    const Step steps[] = {{0, 2}, {5, 0}, {10, 0}, {15, 1}, {20, 0}, {80, 2}, {82, 0}};
    // Level 0 keeps the order, 1 is the insertion sort and 2 the full sort. At 15 degrees the turn
    // is measured from 0, the last sort, and not from the 10 just before; otherwise a slow turn
    // would never lead to a sort. 20 is 5 from the sort at 15, and 80 is 65 from it, enough for a
    // full sort.
    for (const Step& step : steps)
    {
        eyeAt(step.degrees);
        EXPECT_EQ(container.CheckResort(), step.level) << step.degrees;
    }
    EXPECT_FLOAT_EQ(gBillboardSortPoint.x,
                    centre.x + 100.0f * std::sin(float(80 * std::numbers::pi / 180.0)));

    // Drawn back to front from where the eye now is.
    container.lastSortDirection = CVector3(0.0f, 0.0f, 0.0f);
    eyeAt(0);
    bench.capture.objects.clear();
    container.Render(RENDER_PASS_GAME, 0);
    ASSERT_EQ(bench.capture.objects.size(), 1u);
    const CapturedObject& pack = bench.capture.objects[0];
    ASSERT_EQ(pack.vertexCount, 24);
    EXPECT_EQ(pack.indices.size(), 36u);
    float previous = 1e30f;
    for (int32_t quad = 0; quad < 6; ++quad)
    {
        // The first vertex of a quad is its corner at x - 1, y - 1, so adding one unit to both
        // gives the centre. Billboards at x -5 and 5 share z 0 and are equally far from this eye,
        // hence the tolerance.
        CVector3 corner(FloatAt(pack.vertices, kPackedVertexBytes * 4 * quad),
                        FloatAt(pack.vertices, kPackedVertexBytes * 4 * quad + 4),
                        FloatAt(pack.vertices, kPackedVertexBytes * 4 * quad + 8));
        const float distance = (corner + CVector3(1.0f, 1.0f, 0.0f) - bench.eye.position).length();
        EXPECT_LE(distance, previous + 1e-3f) << "quad " << quad;
        previous = distance;
    }

    // The insertion sort after a small turn orders as the full sort does.
    for (int32_t level : {1, 2})
    {
        // A sort point far to the side makes x decide instead of z. Level 1 starts from the order
        // the draw left, so it has billboards to move.
        gBillboardSortPoint = CVector3(-40.0f, 0.0f, 3.0f);
        container.SortPack(level, 0, container.GetStubCount());
        for (int32_t i = 1; i < container.GetStubCount(); ++i)
        {
            const CVector3 a(container.GetStub(i - 1).matrix.m[3][0], 0.0f,
                             container.GetStub(i - 1).matrix.m[3][2]);
            const CVector3 b(container.GetStub(i).matrix.m[3][0], 0.0f, container.GetStub(i).matrix.m[3][2]);
            EXPECT_GE((a - gBillboardSortPoint).length2(), (b - gBillboardSortPoint).length2()) << level;
        }
    }

    for (int32_t additive : {CBillboardSystem::kBlendAdd, CBillboardSystem::kBlendAddWithAlpha})
    {
        // The leader's blend function decides for the pack. Adding gives the same sum in any
        // order, so sorting would be wasted.
        container.GetStub(0).system.Blend_function = additive;
        // Zeroed again, so that the 0 comes from the blend and not from an eye that has not moved.
        container.lastSortDirection = CVector3(0.0f, 0.0f, 0.0f);
        EXPECT_EQ(container.CheckResort(), 0) << additive;
    }
}

TEST_F(BillboardContainerTest, EachPackDrawsOnePoolObjectOfItsVisibleBillboards)
{
    Billboard(0, 0, 10);
    Billboard(2, 0, 10);
    Billboard(4, 0, 10, "smoke.tga");
    Billboard(6, 0, 10);
    CBillboardContainerObject& container = Filled();
    container.SetID(77);
    ASSERT_EQ(container.packSizes, (std::vector<int32_t>{3, 1}));
    // Within the first pack the stubs are x 0, 2 and 6, so these are the billboards at 2 and 6.
    container.GetStub(1).colorScale = 0.0f;
    container.GetStub(2).colorScale = 0.5f;

    container.Render(RENDER_PASS_GAME, 0);
    ASSERT_EQ(bench.capture.objects.size(), 2u);
    const CapturedObject& first = bench.capture.objects[0];
    EXPECT_EQ(first.format, VERTEX_POSITION | VERTEX_COLOR | VERTEX_TEXCOORD0);
    EXPECT_EQ(first.vertexCount, 8) << "a billboard scaled to nothing is left out";
    // Two triangles per quad, sharing the corners 0 and 2. The billboard left out leaves no gap in
    // the numbering.
    EXPECT_EQ(first.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(first.selectionId, 77u);
    EXPECT_FLOAT_EQ(first.bounds.max.x, container.packBoxes[0].max.x);
    EXPECT_EQ(first.blendRow, CBillboardSystem::kBlendAlpha);
    EXPECT_NE(first.textures[0], bench.capture.objects[1].textures[0]) << "each pack its leader's texture";
    // The half-scaled billboard (at x 6, drawn first as the farthest): colour and alpha
    // halved, packed ARGB.
    EXPECT_FLOAT_EQ(FloatAt(first.vertices, 0), 5.0f);
    // 255 times 0.5 is 127.5 and is cut to 127. The second quad starts at vertex 4, byte 96, and
    // is still opaque white.
    const uint32_t halved = WordAt(first.vertices, 12);
    EXPECT_EQ(halved >> 24, 127u);
    EXPECT_EQ((halved >> 16) & 0xFF, 127u);
    EXPECT_EQ(WordAt(first.vertices, 4 * kPackedVertexBytes + 12), 0xFFFFFFFFu);

    // The editor passes add the boxes; a container without texture draws no pack.
    bench.capture.objects.clear();
    container.Render(RENDER_PASS_GAME_SECONDARY, 0);
    EXPECT_EQ(bench.capture.objects.size(), 3u);
    bench.capture.objects.clear();
    // Stub 0 leads the first pack, whose other billboards are drawn with its texture and vanish
    // with it. LoadResources makes the change take effect.
    CTextProperty::AssignText(container.GetStub(0).system.Texture_file, nullptr);
    container.GetStub(0).system.LoadResources();
    container.Render(RENDER_PASS_GAME, 0);
    EXPECT_EQ(bench.capture.objects.size(), 1u) << "only the second pack";

    // Faded out: nothing.
    bench.capture.objects.clear();
    container.blend[0].active = 1;
    container.blend[0].target = 1.0f;
    container.Render(RENDER_PASS_GAME, 0);
    EXPECT_TRUE(bench.capture.objects.empty());
}

TEST_F(BillboardContainerTest, RaysPassClearBillboardsStopAtOpaqueOnesAndTheBlockerMovesToTheFront)
{
    Billboard(0, 0, 10, "solid.tga").billboardSystem.Cast_lightmap_shadow = 1;
    Billboard(30, 0, 10, "clear.tga");
    Billboard(60, 0, 10, "solid.tga");
    CBillboardContainerObject& container = Filled();
    EXPECT_TRUE(container.CastsLightmapShadow());

    // A w of 0 makes ray a direction without end, a w of 1 makes it the end point. The billboards
    // stand at z 10, so an end at z 5 falls short and one at z 20 goes past.
    struct Case
    {
        Vector start;
        Vector ray;
        float expected;
    };
    const Case cases[] = {
        {{30, 0, 0, 1}, {0, 0, 1, 0}, 1.0f},   // through the clear one
        {{90, 0, 0, 1}, {0, 0, 1, 0}, 1.0f},   // beside all
        {{60, 0, 0, 1}, {60, 0, 5, 1}, 1.0f},  // an end point short of it
        {{60, 0, 0, 1}, {60, 0, 20, 1}, 0.0f}, // an end point past it
        {{0, 0, 0, 1}, {0, 0, 1, 0}, 0.0f},    // into the first
    };
    // The cases run in order, which matters for the list below: x 60 blocks in the fourth and
    // moves to the front, then x 0 in the fifth moves ahead of it, which leaves 30 last. The clear
    // one does not block and is not moved.
    for (const Case& c : cases)
        EXPECT_NEAR(container.GetRayTransmission(c.start, c.ray), c.expected, 0.005f) << c.start.x;

    // The list runs in reverse order; the billboard that blocked last leads it.
    CDynArray<CBoundingBox> boxes;
    container.GetStubBoxes(boxes);
    ASSERT_EQ(boxes.GetCount(), 3);
    const float expectedCentres[] = {0.0f, 60.0f, 30.0f};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(boxes[i].GetCenter().x, expectedCentres[i]) << i;

    // Loading the chunk again drops the billboards the list pointed at: it is built anew.
    std::vector<uint8_t> bytes = Written(container);
    // The container reads its own chunk back while its list is in use. Pointers to the old
    // billboards would dangle; the ray at x 60 must still be blocked.
    Read(container, bytes);
    EXPECT_NEAR(container.GetRayTransmission(Vector(60, 0, 0, 1), Vector(0, 0, 1, 0)), 0.0f, 1e-4f);

    CBillboardContainerObject& empty = Container();
    EXPECT_FLOAT_EQ(empty.GetRayTransmission(Vector(0, 0, 0, 1), Vector(0, 0, 1, 0)), 1.0f);
    EXPECT_FALSE(empty.CastsLightmapShadow());
}

TEST_F(BillboardContainerTest, GameStartRestartsTheBillboardsAndAnimatesAnimatedContainers)
{
    Billboard(0, 0, 10).billboardSystem.Flare_animation_mode = 1;
    CBillboardContainerObject& container = Filled();
    ASSERT_EQ(container.Animated, 1);
    container.GameStart(CGameTime(40.0), -3, false);
    EXPECT_NE(container.flagByte1 & OBJFLAG1_ANIMATING, 0);
    EXPECT_EQ(container.GetStub(0).system.cycleStartTime.GetTicks(), CGameTime(40.0).GetTicks());
    container.AnimateAt(CGameTime(40.25), false);
    EXPECT_NE(container.flagByte1 & OBJFLAG1_ANIMATING, 0) << "containers keep animating";
    container.GameStop();
    EXPECT_EQ(container.flagByte1 & OBJFLAG1_ANIMATING, 0);

    container.MakeDefaultName(nullptr);
    // The call does more than its name says: it also resets the animated mark and gives the
    // container box a default size, with its lower edge at y -10.
    EXPECT_EQ(container.Animated, 0);
    EXPECT_FLOAT_EQ(container.containerBox.min.y, -10.0f);
}
} // namespace billboardcontainertest
