// Lightmap dust objects: their keys and defaults in text, the sphere's scale handle, their
// boxes, the "ld_1" and "tx_f" chunks byte for byte, their removal before play, when they
// are drawn and the outlines they draw.
#include "../files/ChunkBytes.h"
#include "../render/RecordingEngineCore.h"
#include "../render/TextureFolderFixture.h"
#include "../scene/SceneFolderFixture.h"
#include "../schemas/VariablesText.h"

#include "core/BoundingBox.h"
#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "tools/LightmapDustObject.h"
#include "tools/LightmapSphereDustObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace lightmapdustobjecttest
{
// The names of a list's own descriptors, in order.
std::vector<std::string> OwnKeyNames(const CPropertyList* list)
{
    // A null list gives an empty result. The names are copied into strings, so they may outlive
    // the object the list came from, and callers can pass a temporary.
    std::vector<std::string> names;
    for (const CPropertyDescriptor* d = list ? list->GetHead() : nullptr; d != nullptr; d = d->GetNext())
        names.push_back(d->GetName());
    return names;
}

// Writes one object through the global chunk saver into memory. Serialize(0) writes and
// Serialize(1) reads. The buffer is handed over by reference, so the saver must be closed before
// the bytes are returned. EXPECT is used because gtest's ASSERT macros cannot return from a
// function with a result.
std::vector<uint8_t> SaveChunks(CBaseObject& object)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    object.Serialize(0);
    EXPECT_TRUE(gChunkSaver.Close());
    return bytes;
}

// Reads the chunks into an existing object, which may already hold values from an earlier load.
// The load state is released afterwards, so the global saver starts clean for the next save. A
// failed ASSERT leaves only this helper, not the calling test.
void LoadChunks(CBaseObject& object, std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    object.Serialize(1);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
}

// The payload of the first chunk with the tag.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& bytes, const char* tag)
{
    const size_t at = chunkbytes::FindTag(bytes, tag);
    // A missing tag and an empty chunk both give an empty vector. A test that must tell them apart
    // has to look for the tag itself.
    if (at >= bytes.size())
        return {};
    const int32_t size = chunkbytes::SizeAt(bytes, at);
    // A chunk starts with a 4-byte tag and a 4-byte size, so the payload begins 8 bytes after the
    // tag.
    return std::vector<uint8_t>(bytes.begin() + long(at + 8), bytes.begin() + long(at + 8 + size));
}

// Every object the pool ends while installed: vertex count, colour and positions.
struct DustDrawn
{
    int32_t format = 0;
    int32_t vertexCount = 0;
    float colour[4] = {};
    uint8_t blendRow = 0;
    uint16_t materialFlags = 0;
    std::vector<CVector3> points;
    // The first texture set, where the format has one.
    std::vector<std::pair<float, float>> uvs;
};

// Installed as the pool's sink, it receives each finished object and unpacks it at once into a
// DustDrawn. Objects are kept in drawing order, which the tests rely on when they index them.
class DustDrawCapture : public IMeshDataPoolSink
{
public:
    void OnObject(const MeshDataPoolObject& object) override
    {
        DustDrawn drawn;
        drawn.format = object.format;
        drawn.vertexCount = object.vertexCount;
        // The first parameter vector of the material is taken as the drawing colour, four floats.
        std::memcpy(drawn.colour, object.material->parameters.vectors[0], sizeof(drawn.colour));
        drawn.blendRow = object.material->blendRow;
        drawn.materialFlags = object.material->flags;
        // Stride and offsets come from the object's format, since outlines and textured rectangles
        // are laid out differently. A negative offset means the format lacks that component.
        const int32_t stride = CVertexBuffer::GetFormatVertexSize(object.format);
        const int32_t position = CVertexBuffer::GetFormatComponentOffset(object.format, VERTEX_POSITION);
        const int32_t uv = CVertexBuffer::GetFormatComponentOffset(object.format, VERTEX_TEXCOORD0);
        // Without a position component the loop does not run, so both lists stay empty.
        for (int32_t i = 0; i < object.vertexCount && position >= 0; ++i)
        {
            float p[3];
            // The vertex data is a byte stream, so the floats are copied out and not read through
            // a cast pointer.
            std::memcpy(p, object.vertices + i * stride + position, sizeof(p));
            drawn.points.emplace_back(p[0], p[1], p[2]);
            if (uv >= 0)
            {
                float st[2];
                std::memcpy(st, object.vertices + i * stride + uv, sizeof(st));
                drawn.uvs.emplace_back(st[0], st[1]);
            }
        }
        objects.push_back(drawn);
    }
    std::vector<DustDrawn> objects;
};

// Exact comparison, for values that pass through without rounding. Note that 0 and -0 count as
// equal.
bool Same(const CVector3& a, const CVector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Looks for a point anywhere in the object, within 1e-4, so a test need not fix the order in which
// an outline is traced.
bool HasPoint(const DustDrawn& drawn, const CVector3& point)
{
    for (const CVector3& p : drawn.points)
        if ((p - point).length() < 1e-4f)
            return true;
    return false;
}
} // namespace lightmapdustobjecttest

using namespace lightmapdustobjecttest;

// The chunk saver is a global. A test that fails between opening and closing it would leave it
// open for the next one, so the teardown closes it and drops its load state before the scene goes.
class LightmapDustObjectTest : public SceneFolderFixture
{
protected:
    void TearDown() override
    {
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        SceneFolderFixture::TearDown();
    }
};

TEST_F(LightmapDustObjectTest, KeysListInOrderAndTakeTheirDefaultsWhenAbsent)
{
    // The temporary object lives until the end of the whole statement, long enough for its list to
    // be walked. The order matters as well as the names, since the vectors are compared element by
    // element.
    EXPECT_EQ(OwnKeyNames(CLightmapDustObject().GetPropertyList()),
              (std::vector<std::string>{"Texture_file", "s_lightmapdustobject_blk1_begin", "Clamp_texture",
                                        "Two_sided", "Color", "Intensity", "Texture_tile_x", "Texture_tile_y",
                                        "Texture_start_x", "Texture_start_y", "Self_projection",
                                        "Self_projection_enabled", "Self_projection_start_falloff",
                                        "Self_projection_end_falloff"}));
    EXPECT_EQ(OwnKeyNames(CLightmapSphereDustObject().GetPropertyList()),
              (std::vector<std::string>{"Texture_file", "s_LightmapSphereDustobject_blk1_begin",
                                        "Start_falloff", "End_falloff", "Color", "Intensity"}));

    // A quad read from text without any dust key.
    CLightmapDustObject quad;
    // Reading an empty text is enough to apply the default of every key that is absent.
    ASSERT_TRUE(schematests::ReadVariablesText(quad, ""));
    EXPECT_EQ(quad.Texture_file, nullptr);
    EXPECT_EQ(quad.Clamp_texture, 1);
    EXPECT_EQ(quad.Two_sided, 1);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(quad.Color[i], 1.0f) << i;
    EXPECT_EQ(quad.Intensity, 1.0f);
    EXPECT_EQ(quad.Texture_tile_x, 1.0f);
    EXPECT_EQ(quad.Texture_tile_y, 1.0f);
    EXPECT_EQ(quad.Texture_start_x, 0.0f);
    EXPECT_EQ(quad.Texture_start_y, 0.0f);
    EXPECT_EQ(quad.Self_projection_enabled, 0);
    EXPECT_EQ(quad.Self_projection_start_falloff, 10.0f);
    EXPECT_EQ(quad.Self_projection_end_falloff, 100.0f);
    EXPECT_EQ(quad.GetTextureIndex(), -1) << "no texture entry before the first property update";
    EXPECT_NE(quad.GetType() & TYPE_LIGHTMAP_DUST, 0u);
    // This sphere is not read from text, so its falloffs show what the constructor alone sets.
    CLightmapSphereDustObject sphere;
    EXPECT_NE(sphere.GetType() & TYPE_LIGHTMAP_SPHERE_DUST, 0u);
    EXPECT_EQ(sphere.Start_falloff, 1.0f);
    EXPECT_EQ(sphere.End_falloff, 5.0f);

    // Written keys read back; the marker is never written.
    CLightmapDustObject written;
    // The values below differ from the defaults, so a key that was dropped on writing or reading
    // would show up as its default.
    CTextProperty::AssignText(written.Texture_file, "dust\\soot.tga");
    written.Two_sided = 0;
    written.Color = Vector(0.5f, 0.25f, 1.0f, 0.75f);
    written.Texture_start_y = -0.5f;
    written.Self_projection_enabled = 1;
    written.Self_projection_end_falloff = 40.0f;
    const std::string text = schematests::VariablesText(written);
    // The marker is in the property list, as the name check above shows, yet it must not appear in
    // the text.
    EXPECT_EQ(text.find("s_lightmapdustobject_blk1_begin"), std::string::npos) << text;
    CLightmapDustObject read;
    ASSERT_TRUE(schematests::ReadVariablesText(read, text));
    ASSERT_NE(read.Texture_file, nullptr);
    EXPECT_STREQ(read.Texture_file, "dust\\soot.tga");
    EXPECT_EQ(read.Two_sided, 0);
    EXPECT_EQ(read.Color[1], 0.25f);
    EXPECT_EQ(read.Color[3], 0.75f);
    EXPECT_EQ(read.Texture_start_y, -0.5f);
    EXPECT_EQ(read.Self_projection_enabled, 1);
    EXPECT_EQ(read.Self_projection_end_falloff, 40.0f);
}

// A sphere has no real scale: the handle's x stands for the start falloff and y for the end. When
// a drag would put them out of order, the value that was changed wins and the other is pushed out
// of its way by 5 percent.
TEST_F(LightmapDustObjectTest, TheScaleHandleKeepsTheSphereStartBelowItsEnd)
{
    struct Case
    {
        const char* name;
        float start, end;
        CVector3 dragged;
        float wantStart, wantEnd;
    };
    // Start 1 dragged to 7 passes the end 5, so the end becomes 7 * 1.05 = 7.35. End 5 dragged to
    // 3 falls under the start 4, so the start becomes 3 * 0.95 = 2.85. A drag that keeps the order
    // is taken as it is.
    const Case cases[] = {
        {"start grown past the end", 1.0f, 5.0f, {7.0f, 5.0f, 1.0f}, 7.0f, 7.35f},
        {"end shrunk under the start", 4.0f, 5.0f, {4.0f, 3.0f, 1.0f}, 2.85f, 3.0f},
        {"both in order", 1.0f, 5.0f, {2.0f, 6.0f, 1.0f}, 2.0f, 6.0f},
    };
    for (const Case& c : cases)
    {
        CLightmapSphereDustObject sphere;
        sphere.Start_falloff = c.start;
        sphere.End_falloff = c.end;
        sphere.SetScale(c.dragged);
        EXPECT_FLOAT_EQ(sphere.Start_falloff, c.wantStart) << c.name;
        EXPECT_FLOAT_EQ(sphere.End_falloff, c.wantEnd) << c.name;
        CVector3 scale;
        // GetScale must report the corrected falloffs and not the dragged values, with z fixed at
        // 1.
        sphere.GetScale(scale);
        EXPECT_EQ(scale.x, sphere.Start_falloff) << c.name;
        EXPECT_EQ(scale.y, sphere.End_falloff) << c.name;
        EXPECT_EQ(scale.z, 1.0f) << c.name;
    }
}

TEST_F(LightmapDustObjectTest, BoxesAreFlatWithoutProjectionAndReachTheFarFalloffWithIt)
{
    CLightmapDustObject quad;
    CBoundingBox box;
    quad.GetMyBoundingBox(box);
    EXPECT_TRUE(Same(box.min, CVector3(-1.0f, -1.0f, 0.0f)));
    EXPECT_TRUE(Same(box.max, CVector3(1.0f, 1.0f, 0.0f)));
    quad.Self_projection_enabled = 1;
    // Setting the flag is enough; the box is computed from the current fields without a property
    // update.
    quad.GetMyBoundingBox(box);
    EXPECT_EQ(box.min.z, 0.0f);
    EXPECT_EQ(box.max.z, 100.0f);
    // The larger falloff is the far one whichever key holds it; a negative one reaches back.
    quad.Self_projection_start_falloff = 30.0f;
    // With 30 and -20 the box ends at the larger value, and its near side stays at the quad's own
    // plane.
    quad.Self_projection_end_falloff = -20.0f;
    quad.GetMyBoundingBox(box);
    EXPECT_EQ(box.min.z, 0.0f);
    EXPECT_EQ(box.max.z, 30.0f);

    CLightmapSphereDustObject sphere;
    // The radius is the magnitude of the end falloff, so -6 still gives a box whose min is below
    // its max.
    sphere.End_falloff = -6.0f;
    sphere.GetMyBoundingBox(box);
    EXPECT_TRUE(Same(box.min, CVector3(-6.0f, -6.0f, -6.0f)));
    EXPECT_TRUE(Same(box.max, CVector3(6.0f, 6.0f, 6.0f)));
}

// The quad's record is 60 bytes, little-endian: marker at 0, clamp at 4, two-sided at 8, colour at
// 12 to 27, intensity at 28, tile at 32 and 36, start at 40 and 44, projection flag at 48 and
// falloffs at 52 and 56. These offsets are the stored format, so moving a field would break
// existing files.
TEST_F(LightmapDustObjectTest, QuadChunksHoldEveryKeyByteForByte)
{
    CLightmapDustObject quad;
    CTextProperty::AssignText(quad.Texture_file, "soot.tga");
    quad.Clamp_texture = 0;
    quad.Two_sided = 0;
    quad.Color = Vector(0.1f, 0.2f, 0.3f, 0.4f);
    quad.Intensity = 2.5f;
    quad.Texture_tile_x = 3.0f;
    quad.Texture_tile_y = 4.0f;
    quad.Texture_start_x = -0.25f;
    quad.Texture_start_y = 0.75f;
    quad.Self_projection_enabled = 1;
    quad.Self_projection_start_falloff = 12.0f;
    quad.Self_projection_end_falloff = 80.0f;
    // A value other than 0 in memory, so the check on the first word can tell a written 0 from a
    // copied field.
    quad.s_lightmapdustobject_blk1_begin = 77;
    std::vector<uint8_t> bytes = SaveChunks(quad);

    const std::vector<uint8_t> record = Payload(bytes, "ld_1");
    ASSERT_EQ(record.size(), 60u);
    EXPECT_EQ(GetLeI32(record.data() + 0), 0) << "the marker word is written as 0";
    EXPECT_EQ(GetLeI32(record.data() + 4), 0);
    EXPECT_EQ(GetLeI32(record.data() + 8), 0);
    // Pairs of byte offset and expected value. The offsets are small whole numbers, which a float
    // holds exactly, so the cast back is exact.
    const float floats[][2] = {{12, 0.1f}, {16, 0.2f},   {20, 0.3f},  {24, 0.4f},  {28, 2.5f}, {32, 3.0f},
                               {36, 4.0f}, {40, -0.25f}, {44, 0.75f}, {52, 12.0f}, {56, 80.0f}};
    for (const auto& f : floats)
        EXPECT_EQ(GetLeFloat(record.data() + int32_t(f[0])), f[1]) << "offset " << f[0];
    EXPECT_EQ(GetLeI32(record.data() + 48), 1);
    const std::vector<uint8_t> name = Payload(bytes, "tx_f");
    // Eight letters and the terminator make 9 bytes. The explicit length keeps the NUL in the
    // expected string.
    EXPECT_EQ(std::string(name.begin(), name.end()), std::string("soot.tga", 9)) << "the name and its NUL";

    // A marker word of any value is ignored on reading; saving again gives the same bytes.
    const size_t at = chunkbytes::FindTag(bytes, "ld_1");
    // Skips the tag and size to overwrite the first payload word, the marker.
    PutLeI32(bytes.data() + at + 8, 0x12345678);
    CLightmapDustObject loaded;
    LoadChunks(loaded, bytes);
    EXPECT_EQ(loaded.s_lightmapdustobject_blk1_begin, 0);
    ASSERT_NE(loaded.Texture_file, nullptr);
    EXPECT_STREQ(loaded.Texture_file, "soot.tga");
    EXPECT_EQ(loaded.Clamp_texture, 0);
    EXPECT_EQ(loaded.Color[2], 0.3f);
    EXPECT_EQ(loaded.Self_projection_end_falloff, 80.0f);
    EXPECT_EQ(Payload(SaveChunks(loaded), "ld_1"), record);
    EXPECT_EQ(Payload(SaveChunks(loaded), "tx_f"), name);

    // No name: an empty "tx_f", which reads back as no name.
    CTextProperty::FreeText(quad.Texture_file);
    std::vector<uint8_t> unnamed = SaveChunks(quad);
    const size_t tx = chunkbytes::FindTag(unnamed, "tx_f");
    // The tag itself is looked up because Payload returns the same empty vector for a missing
    // chunk and for one of size 0.
    ASSERT_LT(tx, unnamed.size());
    EXPECT_EQ(chunkbytes::SizeAt(unnamed, tx), 0);
    LoadChunks(loaded, unnamed);
    EXPECT_EQ(loaded.Texture_file, nullptr);
}

// The sphere's record is 32 bytes: marker at 0, falloffs at 4 and 8, colour at 12 to 27 and
// intensity at 28. It shares the tag "ld_1" with the quad's longer record, so the size is what
// tells them apart.
TEST_F(LightmapDustObjectTest, SphereChunksHoldEveryKeyByteForByte)
{
    CLightmapSphereDustObject sphere;
    CTextProperty::AssignText(sphere.Texture_file, "halo.tga");
    sphere.Start_falloff = 2.0f;
    sphere.End_falloff = 9.0f;
    sphere.Color = Vector(0.5f, 0.6f, 0.7f, 0.8f);
    sphere.Intensity = 0.25f;
    std::vector<uint8_t> bytes = SaveChunks(sphere);
    const std::vector<uint8_t> record = Payload(bytes, "ld_1");
    ASSERT_EQ(record.size(), 32u);
    EXPECT_EQ(GetLeI32(record.data()), 0);
    EXPECT_EQ(GetLeFloat(record.data() + 4), 2.0f);
    EXPECT_EQ(GetLeFloat(record.data() + 8), 9.0f);
    EXPECT_EQ(GetLeFloat(record.data() + 12), 0.5f);
    EXPECT_EQ(GetLeFloat(record.data() + 24), 0.8f);
    EXPECT_EQ(GetLeFloat(record.data() + 28), 0.25f);

    CLightmapSphereDustObject loaded;
    LoadChunks(loaded, bytes);
    EXPECT_EQ(loaded.Start_falloff, 2.0f);
    EXPECT_EQ(loaded.End_falloff, 9.0f);
    EXPECT_EQ(loaded.Color[1], 0.6f);
    EXPECT_EQ(loaded.Intensity, 0.25f);
    ASSERT_NE(loaded.Texture_file, nullptr);
    EXPECT_STREQ(loaded.Texture_file, "halo.tga");
    // Saving the loaded object again must give the same record, which also covers the fields not
    // checked one by one.
    EXPECT_EQ(Payload(SaveChunks(loaded), "ld_1"), record);
}

TEST_F(LightmapDustObjectTest, ARecordOfAnotherSizeIsLoggedAndLeavesTheKeys)
{
    // A quad's 60 bytes read by a sphere, and a short record read by a quad.
    CLightmapDustObject quad;
    // Set away from the default, so a sphere that took anything from this record as its intensity
    // would be likely to differ from 1.
    quad.Intensity = 7.0f;
    std::vector<uint8_t> quadBytes = SaveChunks(quad);
    CLightmapSphereDustObject sphere;
    LoadChunks(sphere, quadBytes);
    EXPECT_EQ(sphere.Start_falloff, 1.0f);
    EXPECT_EQ(sphere.Intensity, 1.0f);

    std::vector<uint8_t> shortBytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, shortBytes));
    // Twelve bytes would just cover the marker, clamp and two-sided words. The 9s fill the last
    // two, so a partial copy of the short record would show in the two fields checked below.
    uint8_t twelve[12] = {0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "ld_1", 12, twelve);
    ASSERT_TRUE(gChunkSaver.Close());
    CLightmapDustObject damaged;
    LoadChunks(damaged, shortBytes);
    EXPECT_EQ(damaged.Clamp_texture, 1);
    EXPECT_EQ(damaged.Two_sided, 1);
    EXPECT_EQ(damaged.Texture_file, nullptr) << "a missing tx_f leaves no name";
    // The log has to name the class whose record was refused.
    EXPECT_NE(Log().find("CLightmapDustObject"), std::string::npos) << Log();
}

TEST_F(LightmapDustObjectTest, DustObjectsAreGoneOncePlayBegins)
{
    auto* quad = new CLightmapDustObject();
    auto* sphere = new CLightmapSphereDustObject();
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 0.0f);
    // Each object takes its free ID just before it is added, so the second search already sees the
    // first object in the scene and returns another ID.
    for (CBaseObject* dust : {static_cast<CBaseObject*>(quad), static_cast<CBaseObject*>(sphere)})
    {
        dust->SetID(gObjectManager->NextFreeObjectID());
        gObjectManager->rootObject->AddChild(dust);
        EXPECT_TRUE(dust->IsEditorObject());
    }
    quad->Rename("Quad");
    sphere->Rename("Sphere");
    gObjectManager->RemoveEditorObjects();
    // The objects are looked up by name because the removal ends their life and the local pointers
    // must not be used any more. The crate, an ordinary object, has to survive with the same
    // address.
    EXPECT_EQ(Find("Quad"), nullptr);
    EXPECT_EQ(Find("Sphere"), nullptr);
    EXPECT_EQ(Find("Crate"), crate);
}

TEST_F(LightmapDustObjectTest, DrawnOnlyOutsideTheGamePassAndForLightmapHelperViews)
{
    struct Case
    {
        int32_t pass;
        int32_t flags;
        bool visible;
    };
    // Pass 11 hides the dust whatever the flags are, even with all 16 low bits set. In other
    // passes bit 0x800 alone decides: 0x7ff has every lower bit but not this one and hides it,
    // while 0x801 shows it.
    const Case cases[] = {{11, 0x800, false}, {11, 0xffff, false}, {3, 0, false},
                          {3, 0x7ff, false},  {3, 0x800, true},    {0, 0x801, true}};
    CLightmapDustObject quad;
    CLightmapSphereDustObject sphere;
    for (CBaseObject* dust : {static_cast<CBaseObject*>(&quad), static_cast<CBaseObject*>(&sphere)})
    {
        dust->SetPosition(0.0f, 0.0f, 0.0f);
        for (const Case& c : cases)
            EXPECT_EQ(dust->IsVisibleInFrustum(nullptr, c.pass, c.flags), c.visible)
                << dust->GetClassName() << " pass " << c.pass << " flags " << c.flags;
    }
}

// Draws objects through the real mesh data pool with a capturing sink, so the tests see the
// vertices and materials handed over and need no picture.
class LightmapDustDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The engine core must be running before the pool is configured, and the sink is attached
        // last, so it sees only what the tests draw.
        ASSERT_TRUE(m_core.IsStarted());
        ASSERT_TRUE(gMeshDataPool.Configure(4096, 64));
        gMeshDataPool.SetSink(&m_capture);
        ClearRenderQueue();
    }
    void TearDown() override
    {
        ClearRenderQueue();
        // The sink points at a member of this fixture, so it is detached before the pool is
        // released and the member destroyed.
        gMeshDataPool.SetSink(nullptr);
        gMeshDataPool.Release();
    }
    std::vector<DustDrawn> Draw(CBaseObject& dust, int32_t pass)
    {
        // Clearing the capture and resetting the frame make each call stand alone. The result is
        // returned by value, so a later Draw does not change what a test already holds.
        m_capture.objects.clear();
        gMeshDataPool.ResetFrame();
        dust.Render(pass, 0x800);
        return m_capture.objects;
    }

    RecordingEngineCore m_core;
    DustDrawCapture m_capture;
};

TEST_F(LightmapDustDrawTest, TheQuadDrawsItsOutlineAndItsProjectionBox)
{
    CLightmapDustObject quad;
    quad.SetPosition(0.0f, 0.0f, 0.0f);
    quad.SetDrawColor(Vector(0.0f, 1.0f, 0.0f, 1.0f));
    auto drawn = Draw(quad, 3);
    ASSERT_EQ(drawn.size(), 1u) << "untextured, unselected, no projection: the outline alone";
    // Four corners plus the first one again, which closes the strip.
    EXPECT_EQ(drawn[0].vertexCount, 5);
    EXPECT_TRUE(Same(drawn[0].points.front(), drawn[0].points.back())) << "a closed strip";
    EXPECT_TRUE(HasPoint(drawn[0], CVector3(1.0f, 1.0f, 0.0f)));

    quad.Self_projection_enabled = 1;
    // The flag alone does not make the projection box; the property update does, and the drawing
    // below shows it.
    quad.UpdateProperties();
    drawn = Draw(quad, 3);
    ASSERT_EQ(drawn.size(), 2u);
    // Two vertices for each segment, 16 * 2 = 32. This fits squares of four edges at z = 0, 10 and
    // 100 plus four long edges. The depths 10 and 100 are the default falloffs.
    ASSERT_EQ(drawn[1].vertexCount, 32) << "16 segments of the projection box";
    for (const CVector3& corner :
         {CVector3(1, 1, 0), CVector3(-1, 1, 10), CVector3(-1, -1, 100), CVector3(1, -1, 100)})
        EXPECT_TRUE(HasPoint(drawn[1], corner)) << corner.x << " " << corner.y << " " << corner.z;
    EXPECT_EQ(drawn[1].colour[1], drawn[0].colour[1]) << "both in the editor colour";
}

TEST_F(LightmapDustDrawTest, TheSphereDrawsItsCrossAndBothFalloffSpheres)
{
    CLightmapSphereDustObject sphere;
    sphere.SetPosition(0.0f, 0.0f, 0.0f);
    sphere.SetDrawColor(Vector(1.0f, 0.5f, 0.0f, 1.0f));
    const auto drawn = Draw(sphere, 3);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].vertexCount, 6) << "the axis cross";
    EXPECT_EQ(drawn[1].vertexCount, drawn[2].vertexCount);
    // The end sphere comes before the start sphere and is multiplied by 0.8, alpha included: 1.0 *
    // 0.8 = 0.8 in both red and alpha.
    EXPECT_FLOAT_EQ(drawn[1].colour[0], 0.8f) << "the end sphere dimmed, all four components";
    EXPECT_FLOAT_EQ(drawn[1].colour[3], 0.8f);
    EXPECT_FLOAT_EQ(drawn[2].colour[0], 1.0f);
    // The default end falloff is 5. Any one axis point at that radius will do, so the check does
    // not depend on how the sphere's rings are laid out.
    EXPECT_TRUE(HasPoint(drawn[1], CVector3(5.0f, 0.0f, 0.0f)) ||
                HasPoint(drawn[1], CVector3(0.0f, 5.0f, 0.0f)) ||
                HasPoint(drawn[1], CVector3(0.0f, 0.0f, 5.0f)));
}

// In the textured passes (any but pass 0) a quad with a texture also draws the rectangle:
// a fan of four textured corners, alpha-blended, two-sided as the quad says.
class LightmapDustTexturedDrawTest : public TextureFolderFixture
{
protected:
    void SetUp() override
    {
        TextureFolderFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_settings.Use_texture_compression_extension_if_available = 0;
        SetTextureSettingsOverride(&m_settings);
        // A TGA of one 24-bit pixel: 18 header bytes and three colour bytes of 0x40. All the files
        // share it, as only the coordinates and the material are checked.
        std::string tga(18, '\0');
        tga[2] = 2;
        tga[12] = 1;
        tga[14] = 1;
        tga[16] = 24;
        tga += std::string(3, char(0x40));
        for (const char* name :
             {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga", "ShadowMask_NoCompressionClamp.tga",
              "ShadowCircle_Clamp.tga", "fonts.tga", "soot.tga"})
            WriteFileBytes(m_root / "textures" / (std::string(name) == "soot.tga" ? "" : "system") / name,
                           tga);
        ASSERT_TRUE(m_core.IsStarted());
        m_saved = gTextureManager;
        m_textures = std::make_unique<CTextureManager>();
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();
        ASSERT_TRUE(gMeshDataPool.Configure(4096, 64));
        gMeshDataPool.SetSink(&m_capture);
        ClearRenderQueue();
    }
    void TearDown() override
    {
        ClearRenderQueue();
        gMeshDataPool.SetSink(nullptr);
        gMeshDataPool.Release();
        // The setup may have returned before the manager was made, so it is shut down only if it
        // exists.
        if (m_textures)
            m_textures->Shutdown();
        // The global is put back before the manager is freed, so it does not dangle.
        gTextureManager = m_saved;
        m_textures.reset();
        SetTextureSettingsOverride(nullptr);
        TextureFolderFixture::TearDown();
    }

    CTextureSettings m_settings;
    RecordingEngineCore m_core;
    CTextureManager* m_saved = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
    DustDrawCapture m_capture;
};

TEST_F(LightmapDustTexturedDrawTest, TexturedPassesDrawTheRectangleWithItsTextureCoordinates)
{
    // Both settings run on a fresh quad, so the material flag is seen both on and off.
    for (int32_t twoSided : {1, 0})
    {
        CLightmapDustObject quad;
        quad.SetPosition(0.0f, 0.0f, 0.0f);
        CTextProperty::AssignText(quad.Texture_file, "soot.tga");
        quad.Two_sided = twoSided;
        quad.Texture_start_x = 0.25f;
        quad.Texture_start_y = -1.0f;
        quad.Texture_tile_x = 2.0f;
        quad.Texture_tile_y = 3.0f;
        // This resolves the name to a texture index. Before it the index is -1 and the rectangle
        // would not be drawn.
        quad.UpdateProperties();
        ASSERT_GE(quad.GetTextureIndex(), 1);

        m_capture.objects.clear();
        gMeshDataPool.ResetFrame();
        quad.Render(0, 0x800);
        EXPECT_EQ(m_capture.objects.size(), 1u) << "pass 0 draws the outline alone";

        m_capture.objects.clear();
        gMeshDataPool.ResetFrame();
        quad.Render(3, 0x800);
        ASSERT_EQ(m_capture.objects.size(), 2u);
        // The outline comes first and the textured rectangle second.
        const DustDrawn& fan = m_capture.objects[1];
        ASSERT_EQ(fan.vertexCount, 4);
        EXPECT_EQ(fan.format, VERTEX_POSITION | VERTEX_TEXCOORD0);
        EXPECT_EQ(fan.blendRow, 4) << "alpha blending";
        EXPECT_EQ((fan.materialFlags & MATERIAL_TWO_SIDED) != 0, twoSided != 0);
        EXPECT_EQ(fan.colour[0], 1.0f);
        // Coordinates run from start to start + tile: 0.25 to 2.25 across and -1 to 2 up. These
        // sums are exact in binary, so the pairs can be compared without a tolerance.
        const std::pair<float, float> corners[4] = {
            {0.25f, -1.0f}, {2.25f, -1.0f}, {2.25f, 2.0f}, {0.25f, 2.0f}};
        // Counterclockwise as seen from +z, starting at the lower left. The order matters, since a
        // fan with swapped corners would cross itself and each corner is paired with its own
        // coordinates.
        const CVector3 points[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        ASSERT_EQ(fan.uvs.size(), 4u);
        for (int32_t k = 0; k < 4; ++k)
        {
            EXPECT_TRUE(Same(fan.points[size_t(k)], points[k])) << k;
            EXPECT_EQ(fan.uvs[size_t(k)], corners[k]) << k;
        }
    }
}
