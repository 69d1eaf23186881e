// A mesh object's savegame chunks on real files: the exact bytes after the base chunks, the
// round trip of the saved record and of every owned part, characters without "phWa", and
// "REeA" 0 deleting an effect the loading object has.
#include "MeshObjectFixture.h"

#include "mesh/MeshEffect.h"
#include "mesh/MountTable.h"
#include "scene/PhysicsDoll.h"
#include "world/AmbientZoneList.h"

#include <cfloat>

namespace meshobjectpersistencetest
{
// Copies the value's own memory, so the expected bytes follow the machine's byte order, as the
// memcpy reads further down do.
std::string Int32Bytes(int32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// Each float adds its four raw bytes in list order, so six values give 24 bytes and the compare is
// bit for bit.
std::string FloatBytes(std::initializer_list<float> values)
{
    std::string bytes;
    for (float value : values)
        bytes.append(reinterpret_cast<const char*>(&value), 4);
    return bytes;
}

// A chunk is a four-character tag, the payload size and the payload. The size leaves out the eight
// header bytes: "REeA" with one int32 stores 4 and takes 12 bytes. Chunks nest by passing finished
// chunks as the payload. The tag needs at least four characters, because that many are read
// whatever its length.
std::string ChunkBytes(const char* tag, const std::string& payload)
{
    return std::string(tag, 4) + Int32Bytes(static_cast<int32_t>(payload.size())) + payload;
}

// Built by count and character, so a zero value still gives a string of one byte, where a C string
// would end up empty.
std::string OneByte(uint8_t value)
{
    return std::string(1, static_cast<char>(value));
}

// Counts the render-data resets of a loaded group name.
class LoadCountingObject : public CMeshObject
{
public:
    // Only calls that ask for a rebuild are counted. The base method still runs, so the object
    // behaves as a plain mesh object would.
    void ResetRenderData(bool rebuild) override
    {
        resets += rebuild ? 1 : 0;
        CMeshObject::ResetRenderData(rebuild);
    }
    int32_t resets = 0;
};
} // namespace meshobjectpersistencetest

using namespace meshobjectpersistencetest;

class MeshObjectPersistenceTest : public MeshObjectFixture
{
protected:
    // One path serves all saves and damaged files of a test, so each write replaces the file
    // before it. Bytes needed later have to be kept in a string first.
    std::string FilePath() const { return (m_root / "mesh.chunks").string(); }

    // Serialize(0) writes and Serialize(1) reads. The pointer snapshot is switched on before the
    // write and off after it, and the saver is closed before the file is read back, so that the
    // returned string holds all of it.
    std::string Save(CMeshObject* object)
    {
        gObjectManager->SnapshotObjectPointers(true);
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, FilePath().c_str(), nullptr, nullptr));
        object->Serialize(0);
        EXPECT_TRUE(gChunkSaver.Close());
        gObjectManager->SnapshotObjectPointers(false);
        return ReadFile(FilePath());
    }

    // The mesh object's own chunks: everything from "mo_1" on.
    static std::string MeshChunks(const std::string& file)
    {
        // The first "mo_1" in the file is taken. If there is none the result is empty, so a
        // compare fails with a message where substr would throw.
        const size_t at = file.find("mo_1");
        return at == std::string::npos ? std::string() : file.substr(at);
    }

    // The load state is released without resolving the references the file holds; tests that need
    // them walk the fixups themselves. A failed ASSERT here only leaves this function, and the
    // calling test goes on.
    void Load(CMeshObject* object)
    {
        ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, FilePath().c_str(), nullptr, nullptr));
        // The limit is set after opening and lies 100 above the next free id, so the ids of all
        // objects now in the scene are below it.
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        object->Serialize(1);
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
    }

    // A loading target as a savegame makes it: a fresh object of the template.
    LoadCountingObject* MakeTarget(CMeshTemplate* meshTemplate)
    {
        // Made by hand because the template's NewObject would return a plain CMeshObject, which
        // counts no resets. The root owns the object, so tests never delete it.
        auto* object = new LoadCountingObject();
        object->MakeDefaultName(meshTemplate);
        gObjectManager->rootObject->AddChild(object);
        return object;
    }

    // An object with every part: record values, a body, a mount table, a group, a zone
    // list and the gizmo.
    CMeshObject* MakeFull()
    {
        // This changes the shared template, so objects made from m_plain later in the same test
        // see it too. It has to be set before CreatePhysics below.
        m_plain->Collision_Type = 0;
        CMeshObject* object = MakeMesh(m_plain);
        object->reserved = 0;
        object->Mesh_random_number = 4321;
        object->Fogged = 0;
        object->Cast_shadow = 1;
        object->Receive_shadow = 0;
        object->Obstacle = 1;
        object->Destroyed = 1;
        object->Is_Band = 1;
        // The box and ambient values are exact in binary, which lets the tests compare them with
        // EXPECT_EQ after a round trip.
        object->CachedBoundingBox.Set(CVector3(-1.5f, -2.0f, -3.0f), CVector3(4.0f, 5.0f, 6.25f));
        object->ExtraAmbient = CVector3(0.25f, 0.5f, 0.75f);
        // 200 does not fit a signed byte: read back as one it would become -56 and the round trip
        // test would fail.
        object->MemberIndex = 200;
        object->CreatePhysics(false);
        object->EnsureMountTable();
        object->ActivateShadersDefsGroup("Night");
        CAmbientZoneList::Ensure(*object);
        object->EnsureMeshEffect(MESH_EFFECT_GIZMO);
        return object;
    }
};

TEST_F(MeshObjectPersistenceTest, ChunksFollowTheBaseChunksWithTheirExactBytes)
{
    CMeshObject* object = MakeFull();
    ASSERT_NE(object->physicsDoll, nullptr);
    // The fields lie back to back without padding: eight int32 values (32 bytes), six floats of
    // the box (24), three of the ambient colour (12) and one byte give the 69 checked below.
    const std::string record = Int32Bytes(0) + Int32Bytes(4321) + Int32Bytes(0) + Int32Bytes(1) +
                               Int32Bytes(0) + Int32Bytes(1) + Int32Bytes(1) + Int32Bytes(1) +
                               FloatBytes({-1.5f, -2.0f, -3.0f, 4.0f, 5.0f, 6.25f}) +
                               FloatBytes({0.25f, 0.5f, 0.75f}) + OneByte(200);
    ASSERT_EQ(record.size(), 69u);
    // A flag chunk comes before each optional part: "MOit" 1 is followed by "MOin", and "SpBd" 1
    // by "ab_s". The mount table exists but is empty, so "MOin" holds just a count of 0. The group
    // name is saved with its terminating zero, hence 6 bytes for "Night". "REeA" holds the effect
    // kind, 2 for the gizmo.
    const std::string expected =
        ChunkBytes("mo_1", record) + ChunkBytes("phWa", OneByte(1)) + ChunkBytes("MOit", OneByte(1)) +
        ChunkBytes("MOin", ChunkBytes("HMsz", Int32Bytes(0))) + ChunkBytes("Anim", OneByte(0)) +
        ChunkBytes("ASDG", std::string("Night", 6)) + ChunkBytes("SpBd", OneByte(1)) +
        ChunkBytes("ab_s", Int32Bytes(0)) + ChunkBytes("REeA", Int32Bytes(2));
    const std::string file = Save(object);
    EXPECT_EQ(MeshChunks(file), expected);
    // The base chunks come first.
    EXPECT_EQ(file.substr(0, 4), "$id$");

    // A plain object: no body, table, group, zones or effect.
    CMeshObject* plain = MakeMesh(m_plain);
    plain->Mesh_random_number = 7;
    // An object whose box was never set saves it inside out, with min at FLT_MAX and max at
    // -FLT_MAX. Loading must keep exactly these values for the box to stay recognisable as unset.
    const std::string plainRecord = Int32Bytes(0) + Int32Bytes(7) + Int32Bytes(1) + Int32Bytes(1) +
                                    Int32Bytes(1) + Int32Bytes(2) + Int32Bytes(0) + Int32Bytes(0) +
                                    FloatBytes({FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}) +
                                    FloatBytes({0.0f, 0.0f, 0.0f}) + OneByte(0);
    // With the flags at 0, "MOin" and "ab_s" are left out altogether. No group is saved as an
    // "ASDG" of size 0, without even the terminating zero.
    EXPECT_EQ(MeshChunks(Save(plain)), ChunkBytes("mo_1", plainRecord) + ChunkBytes("phWa", OneByte(0)) +
                                           ChunkBytes("MOit", OneByte(0)) + ChunkBytes("Anim", OneByte(0)) +
                                           ChunkBytes("ASDG", "") + ChunkBytes("SpBd", OneByte(0)) +
                                           ChunkBytes("REeA", Int32Bytes(0)));
}

TEST_F(MeshObjectPersistenceTest, EveryPartRoundTrips)
{
    CMeshObject* source = MakeFull();
    Save(source);
    LoadCountingObject* loaded = MakeTarget(m_plain);
    Load(loaded);
    EXPECT_EQ(loaded->Mesh_random_number, 4321);
    EXPECT_EQ(loaded->Fogged, 0);
    EXPECT_EQ(loaded->Cast_shadow, 1);
    EXPECT_EQ(loaded->Receive_shadow, 0);
    EXPECT_EQ(loaded->Obstacle, 1);
    EXPECT_EQ(loaded->Destroyed, 1);
    EXPECT_EQ(loaded->Is_Band, 1);
    EXPECT_EQ(loaded->CachedBoundingBox.min.x, -1.5f);
    EXPECT_EQ(loaded->CachedBoundingBox.max.z, 6.25f);
    EXPECT_EQ(loaded->ExtraAmbient.z, 0.75f);
    EXPECT_EQ(loaded->MemberIndex, 200);
    ASSERT_NE(loaded->physicsDoll, nullptr);
    // The source is still alive under the root, so an owner pointer that led back to it would go
    // unnoticed in use; this check and the one on the mount table catch it.
    EXPECT_EQ(loaded->physicsDoll->owner, loaded);
    ASSERT_NE(loaded->GetMountTable(), nullptr);
    EXPECT_EQ(loaded->GetMountTable()->owner, loaded);
    ASSERT_NE(loaded->GetShadersDefsGroup(), nullptr);
    EXPECT_STREQ(loaded->GetShadersDefsGroup(), "Night");
    // The loaded group rebuilds the render data once.
    EXPECT_EQ(loaded->resets, 1);
    ASSERT_NE(CAmbientZoneList::Of(*loaded), nullptr);
    ASSERT_NE(loaded->GetMeshEffect(), nullptr);
    EXPECT_EQ(loaded->GetMeshEffect()->GetKind(), MESH_EFFECT_GIZMO);
    // Saving the loaded object gives the same chunks.
    const std::string first = MeshChunks(ReadFile(FilePath()));
    EXPECT_EQ(MeshChunks(Save(loaded)), first);
}

TEST_F(MeshObjectPersistenceTest, LoadingAPlainObjectDropsTheEffectAndTheGroup)
{
    CMeshObject* plain = MakeMesh(m_plain);
    Save(plain);
    LoadCountingObject* loaded = MakeTarget(m_plain);
    // The target starts with both parts, so the null results below can only come from the load
    // removing them.
    loaded->EnsureMeshEffect(MESH_EFFECT_GIZMO);
    loaded->ActivateShadersDefsGroup("Night");
    // Cleared after the group was activated, so the count of 1 below belongs to the load alone.
    loaded->resets = 0;
    Load(loaded);
    EXPECT_EQ(loaded->GetMeshEffect(), nullptr);
    EXPECT_EQ(loaded->GetShadersDefsGroup(), nullptr);
    EXPECT_EQ(loaded->resets, 1);
    EXPECT_EQ(loaded->physicsDoll, nullptr);
    EXPECT_EQ(loaded->GetMountTable(), nullptr);
}

TEST_F(MeshObjectPersistenceTest, AnInactiveEffectIsSavedAsNone)
{
    CMeshObject* object = MakeMesh(m_plain);
    auto* blur = static_cast<CMotionBlurEffect*>(object->EnsureMeshEffect(MESH_EFFECT_MOTION_BLUR));
    // Creating the effect does not start it. Until Start is called it saves as kind 0, the same as
    // having no effect; after Start(0.25) the kind is 1.
    EXPECT_FALSE(blur->IsActive());
    EXPECT_NE(MeshChunks(Save(object)).find(ChunkBytes("REeA", Int32Bytes(0))), std::string::npos);
    blur->Start(0.25f);
    EXPECT_NE(MeshChunks(Save(object)).find(ChunkBytes("REeA", Int32Bytes(1))), std::string::npos);
}

TEST_F(MeshObjectPersistenceTest, CharactersKeepTheirBodyOutOfTheMeshChunks)
{
    m_plain->Collision_Type = 0;
    CMeshObject* character = MakeMesh(m_plain);
    // This bit alone makes the object a character for saving; its class stays CMeshObject. The
    // body is still created and asserted, so the missing "phWa" is not due to a missing body.
    character->typeBits |= TYPE_BASE_CHARACTER;
    character->CreatePhysics(false);
    ASSERT_NE(character->physicsDoll, nullptr);
    const std::string chunks = MeshChunks(Save(character));
    EXPECT_EQ(chunks.find("phWa"), std::string::npos);
    // Skips the tag (4), the size (4) and the record (69) of "mo_1". The chunk at offset 77 must
    // be "MOit", where other objects have "phWa".
    EXPECT_EQ(chunks.substr(4 + 4 + 69, 4), "MOit");

    // Loading a character reads no "phWa" and makes no body from it.
    LoadCountingObject* loaded = MakeTarget(m_plain);
    // Set before Load, because reading has to follow the same chunk order as the file, which holds
    // no "phWa" for a character.
    loaded->typeBits |= TYPE_BASE_CHARACTER;
    Load(loaded);
    EXPECT_EQ(loaded->physicsDoll, nullptr);
}

TEST_F(MeshObjectPersistenceTest, ADamagedEffectKindMakesNoEffect)
{
    CMeshObject* object = MakeMesh(m_plain);
    std::string file = Save(object);
    const size_t at = file.find(ChunkBytes("REeA", Int32Bytes(0)));
    ASSERT_NE(at, std::string::npos);
    // The new chunk is also 12 bytes long, so nothing after it moves and no other size needs
    // patching. The target holds a gizmo before loading, so the null result shows that an unknown
    // kind removes the old effect as well.
    file.replace(at, 12, ChunkBytes("REeA", Int32Bytes(77)));
    WriteFile(FilePath(), file);
    LoadCountingObject* loaded = MakeTarget(m_plain);
    loaded->EnsureMeshEffect(MESH_EFFECT_GIZMO);
    Load(loaded);
    EXPECT_EQ(loaded->GetMeshEffect(), nullptr);
}

TEST_F(MeshObjectPersistenceTest, AnOlderFileWithoutTheLaterChunksKeepsThoseParts)
{
    CMeshObject* plain = MakeMesh(m_plain);
    std::string file = Save(plain);
    // The chunks are cut out whole, header included. A missing chunk leaves the part as it was,
    // while an empty "ASDG" or a "REeA" of 0 clears it, as the test with the plain object shows.
    for (const std::string& chunk : {ChunkBytes("ASDG", ""), ChunkBytes("REeA", Int32Bytes(0))})
    {
        const size_t at = file.find(chunk);
        ASSERT_NE(at, std::string::npos);
        file.erase(at, chunk.size());
    }
    WriteFile(FilePath(), file);
    LoadCountingObject* loaded = MakeTarget(m_plain);
    loaded->ActivateShadersDefsGroup("Night");
    loaded->EnsureMeshEffect(MESH_EFFECT_GIZMO);
    loaded->resets = 0;
    Load(loaded);
    ASSERT_NE(loaded->GetShadersDefsGroup(), nullptr);
    EXPECT_STREQ(loaded->GetShadersDefsGroup(), "Night");
    // Without an "ASDG" chunk the group is not touched, so the render data is not rebuilt either.
    EXPECT_EQ(loaded->resets, 0);
    ASSERT_NE(loaded->GetMeshEffect(), nullptr);
    EXPECT_EQ(loaded->GetMeshEffect()->GetKind(), MESH_EFFECT_GIZMO);
}

// --- Motion blur ------------------------------------------------------------------------------

namespace meshobjectpersistencetest
{
// A running blur on the crane (seven nodes) with a recorded sample at ring entry 3.
CMotionBlurEffect* FillBlur(CMeshObject* object)
{
    // The static_cast relies on the kind asked for here: this kind gives a CMotionBlurEffect.
    auto* blur = static_cast<CMotionBlurEffect*>(object->EnsureMeshEffect(MESH_EFFECT_MOTION_BLUR));
    blur->Start(0.25f);
    blur->SetTime(0.4f, 1.0f, 2.0f, 3.0f);
    blur->weight = 0.5f;
    blur->readIndex = 2;
    blur->writeIndex = 5;
    // The first value needs more than 32 bits and the second is negative, so a time cut to 32 bits
    // or read as unsigned would show after loading.
    blur->nextSampleTime.SetTicks(123456789012LL);
    blur->curveStartTime.SetTicks(-42);
    // Comes before the sample is filled, so that the reset cannot clear it. The read and write
    // indices set above survive the reset: the saved state holds 2 and 5.
    blur->ResetHistory();
    CMotionBlurEffect::Sample& sample = blur->history[3];
    sample.time.SetTicks(777);
    sample.matrix.m[3][0] = 11.0f;
    sample.matrix.m[1][2] = -0.5f;
    // Every float gets a different value, so swapped or shifted ones show. The crane's 84 floats
    // run from 0 to 83 * 0.25 = 20.75, all exact in a float.
    for (size_t i = 0; i < sample.nodes.size(); ++i)
        sample.nodes[i] = float(i) * 0.25f;
    return blur;
}
} // namespace meshobjectpersistencetest

TEST_F(MeshObjectPersistenceTest, MotionBlurSavesItsStateAndEverySampleWithItsNodes)
{
    CMeshObject* object = MakeMesh(m_crane);
    CMotionBlurEffect* blur = FillBlur(object);
    ASSERT_EQ(blur->history.size(), 16u);
    // Each of the crane's seven nodes takes 12 floats, or 48 bytes, so one sample holds 84 floats
    // in 336 bytes.
    ASSERT_EQ(blur->history[3].nodes.size(), 7u * 12u);
    const std::string chunks = MeshChunks(Save(object));

    // "bc_1": ring, indices, times, blur time, curve and weight at their offsets.
    const size_t at = chunks.find("bc_1");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(chunks.substr(at + 4, 4), Int32Bytes(72));
    // The first 8 bytes are the tag and the size; the offsets below count from the payload.
    const std::string state = chunks.substr(at + 8, 72);
    int64_t nextTicks = 0;
    // Copied out with memcpy because offset 20 is not a multiple of 8, so an int64 pointer into
    // the string could be misaligned.
    std::memcpy(&nextTicks, state.data() + 20, 8);
    EXPECT_EQ(state.substr(0, 16), Int32Bytes(0) + Int32Bytes(16) + Int32Bytes(2) + Int32Bytes(5));
    EXPECT_EQ(nextTicks, 123456789012LL);
    EXPECT_EQ(state.substr(28, 4), FloatBytes({0.25f}));
    // The length is given because the bytes contain zeros, which would otherwise end the string
    // after the first byte.
    EXPECT_EQ(state.substr(44, 4), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(state.substr(48, 24), FloatBytes({0.25f, 0.4f, 1.0f, 2.0f, 3.0f, 0.5f}));
    // Sixteen samples, each with its node matrices.
    size_t samples = 0;
    // The search goes on one byte after each match, so it visits every "bck1" once. The 84 byte
    // payload ends with the node count at offset 80, and "Mtrc" follows directly behind it as a
    // chunk of its own.
    for (size_t from = chunks.find("bck1"); from != std::string::npos; from = chunks.find("bck1", from + 1))
    {
        EXPECT_EQ(chunks.substr(from + 4, 4), Int32Bytes(84));
        EXPECT_EQ(chunks.substr(from + 8 + 80, 4), Int32Bytes(7));
        EXPECT_EQ(chunks.substr(from + 8 + 84, 8), "Mtrc" + Int32Bytes(7 * 48));
        ++samples;
    }
    EXPECT_EQ(samples, 16u);

    LoadCountingObject* loaded = MakeTarget(m_crane);
    Load(loaded);
    // The dynamic_cast gives null for an effect of another kind, so it checks that the loaded
    // effect really is a motion blur.
    auto* back = dynamic_cast<CMotionBlurEffect*>(loaded->GetMeshEffect());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ringSize, 16);
    EXPECT_EQ(back->readIndex, 2);
    EXPECT_EQ(back->writeIndex, 5);
    EXPECT_EQ(back->nextSampleTime.GetTicks(), 123456789012LL);
    EXPECT_EQ(back->curveStartTime.GetTicks(), -42);
    EXPECT_TRUE(back->curveActive);
    EXPECT_FLOAT_EQ(back->blurTime, 0.25f);
    EXPECT_FLOAT_EQ(back->curveTo, 0.4f);
    EXPECT_FLOAT_EQ(back->curveRelease, 3.0f);
    EXPECT_FLOAT_EQ(back->weight, 0.5f);
    ASSERT_EQ(back->history.size(), 16u);
    const CMotionBlurEffect::Sample& sample = back->history[3];
    EXPECT_EQ(sample.time.GetTicks(), 777);
    EXPECT_FLOAT_EQ(sample.matrix.m[3][0], 11.0f);
    EXPECT_FLOAT_EQ(sample.matrix.m[1][2], -0.5f);
    ASSERT_EQ(sample.nodes.size(), 7u * 12u);
    // Index 83 is the last of 7 * 12 floats, so a load that stops early fails here.
    EXPECT_FLOAT_EQ(sample.nodes[83], 83 * 0.25f);
    // Entry 4 was never filled and still has its 1 on the diagonal, which shows that the data of
    // entry 3 did not run into its neighbour.
    EXPECT_FLOAT_EQ(back->history[4].matrix.m[0][0], 1.0f);
    // Saving the loaded object gives the same bytes again.
    EXPECT_EQ(MeshChunks(Save(loaded)), chunks);
}

TEST_F(MeshObjectPersistenceTest, DamagedMotionBlurChunksAreBoundedOrResetTheEffect)
{
    CMeshObject* object = MakeMesh(m_crane);
    FillBlur(object);
    const std::string file = Save(object);
    const size_t state = file.find("bc_1");
    ASSERT_NE(state, std::string::npos);

    // What the loaded effect holds afterwards: its ring, indices and blur time; a reset
    // effect has 16 fresh samples and no blur, a kept one the blur time held before.
    struct Case
    {
        const char* label;
        std::string damaged;
        int32_t ring;
        int32_t read;
        int32_t write;
        float blurTime;
        int32_t reports;
    };
    // Each patch starts from the intact file and overwrites one int32. The offset counts within
    // the "bc_1" payload: 4 is the ring size, 8 the read index and 12 the write index.
    auto patched = [&](size_t offset, int32_t value) {
        std::string bytes = file;
        bytes.replace(state + 8 + offset, 4, Int32Bytes(value));
        return bytes;
    };
    // The state chunk cut to 70 bytes: its two last bytes pass to the next chunk's header.
    std::string shortState = file;
    shortState.replace(state + 4, 4, Int32Bytes(70));
    // The intact file has ring 16, read 2 and write 5. An index outside the ring is clamped
    // without a report and the other one is kept: write 16 becomes 15, read -7 becomes 0. A bad
    // ring size is reported once and resets the effect. A short state is reported once and leaves
    // the blur time held before loading.
    const Case cases[] = {
        {"ring too large", patched(4, 1 << 20), 16, 0, 0, 0.0f, 1},
        {"ring of 65", patched(4, 65), 16, 0, 0, 0.0f, 1},
        {"empty ring", patched(4, 0), 16, 0, 0, 0.0f, 1},
        {"negative ring", patched(4, -3), 16, 0, 0, 0.0f, 1},
        {"write index outside is clamped", patched(12, 16), 16, 2, 15, 0.25f, 0},
        {"negative read index is clamped", patched(8, -7), 16, 0, 5, 0.25f, 0},
        {"short state keeps what was held", shortState, 16, 0, 0, 0.125f, 1},
    };
    for (const Case& c : cases)
    {
        WriteFile(FilePath(), c.damaged);
        LoadCountingObject* loaded = MakeTarget(m_crane);
        auto* held = static_cast<CMotionBlurEffect*>(loaded->EnsureMeshEffect(MESH_EFFECT_MOTION_BLUR));
        // Differs from the 0.25 in the file, so the blur time afterwards tells where it came from:
        // 0.25 was read, 0.125 was held and 0 means a reset.
        held->Start(0.125f);
        // The log keeps growing over the cases. Its length before the load marks where this case's
        // messages begin, so only those are counted.
        const std::string before = Log();
        Load(loaded);
        auto* blur = dynamic_cast<CMotionBlurEffect*>(loaded->GetMeshEffect());
        const std::string log = Log().substr(before.size());
        int32_t reports = 0;
        for (size_t at = log.find("Motion blur: damaged chunk"); at != std::string::npos;
             at = log.find("Motion blur: damaged chunk", at + 1))
            ++reports;
        EXPECT_EQ(reports, c.reports) << c.label;
        if (c.blurTime == 0.0f)
        {
            // A reset effect is inactive, so it may be dropped by its owner entirely.
            if (blur == nullptr)
                continue;
        }
        ASSERT_NE(blur, nullptr) << c.label;
        EXPECT_EQ(blur->ringSize, c.ring) << c.label;
        EXPECT_EQ(blur->readIndex, c.read) << c.label;
        EXPECT_EQ(blur->writeIndex, c.write) << c.label;
        EXPECT_FLOAT_EQ(blur->blurTime, c.blurTime) << c.label;
        ASSERT_EQ(blur->history.size(), size_t(c.ring)) << c.label;
        // Even after a reset or a cut state, every sample must have room for all 84 floats of the
        // crane's nodes.
        for (const CMotionBlurEffect::Sample& sample : blur->history)
            EXPECT_EQ(sample.nodes.size(), 7u * 12u) << c.label;
    }
}

TEST_F(MeshObjectPersistenceTest, MotionBlurNodeMatricesOfAnotherCountAreCutOrPartlyRead)
{
    CMeshObject* object = MakeMesh(m_crane);
    CMotionBlurEffect* filled = FillBlur(object);
    // Sample 0 is filled as well, because the search below finds the first "Mtrc" in the file,
    // which belongs to it.
    for (size_t i = 0; i < filled->history[0].nodes.size(); ++i)
        filled->history[0].nodes[i] = float(i) * 0.25f;
    const std::string file = Save(object);
    // The first sample's "Mtrc" grows by one node (48 bytes more, the parents' sizes too)
    // or shrinks to one node; either way no more than the 7 allocated nodes are read.
    const size_t matrices = file.find("Mtrc");
    ASSERT_NE(matrices, std::string::npos);
    const int32_t size = 7 * 48;
    struct Case
    {
        const char* label;
        int32_t newSize;
        float lastNode;
    };
    // The longer chunk has 384 bytes, of which the first 336 fill all 84 floats, so the last is
    // 20.75. The shorter one has 48 bytes, enough for the 12 floats of the first node, and float
    // 83 stays 0.
    const Case cases[] = {{"longer", size + 48, 83 * 0.25f}, {"shorter", 48, 0.0f}};
    for (const Case& c : cases)
    {
        std::string damaged = file;
        // The extra bytes go in behind the 336 real ones, and the cut starts after those that are
        // kept. Everything in front of the payload stays in place, so the header offsets found in
        // the intact file remain valid.
        if (c.newSize > size)
            damaged.insert(matrices + 8 + size, std::string(size_t(c.newSize - size), '\x7f'));
        else
            damaged.erase(matrices + 8 + c.newSize, size_t(size - c.newSize));
        damaged.replace(matrices + 4, 4, Int32Bytes(c.newSize));
        // Every chunk that encloses this one changes its size by the same amount.
        const int32_t delta = c.newSize - size;
        // Walks the chunk headers from the start of the file up to "Mtrc". A chunk that ends
        // beyond it encloses it, so its size is changed and the walk goes on inside, 8 bytes
        // further. Any other is skipped whole: the sample's "bck1" ends exactly where "Mtrc"
        // begins and keeps its 84. This needs enclosing chunks whose payload begins with a chunk
        // header.
        for (size_t at = 0; at < matrices;)
        {
            int32_t chunkSize = 0;
            std::memcpy(&chunkSize, damaged.data() + at + 4, 4);
            const size_t end = at + 8 + size_t(chunkSize);
            if (end > matrices)
            {
                damaged.replace(at + 4, 4, Int32Bytes(chunkSize + delta));
                at += 8;
            }
            else
            {
                at = end;
            }
        }
        WriteFile(FilePath(), damaged);
        LoadCountingObject* loaded = MakeTarget(m_crane);
        Load(loaded);
        auto* blur = dynamic_cast<CMotionBlurEffect*>(loaded->GetMeshEffect());
        ASSERT_NE(blur, nullptr) << c.label;
        ASSERT_EQ(blur->history[0].nodes.size(), 7u * 12u) << c.label;
        // Float 1 lies in the first node, which both versions of the chunk contain, so it is read
        // in either case.
        EXPECT_FLOAT_EQ(blur->history[0].nodes[1], 0.25f) << c.label;
        EXPECT_FLOAT_EQ(blur->history[0].nodes[83], c.lastNode) << c.label;
        EXPECT_NE(Log().find("Motion blur: Mtrc holds"), std::string::npos) << c.label;
    }
}

// --- Ambient zones ----------------------------------------------------------------------------

TEST_F(MeshObjectPersistenceTest, AmbientZoneEntriesSaveTheirBoxAndFade)
{
    CMeshObject* box = MakeMesh(m_plain);
    CMeshObject* object = MakeMesh(m_plain);
    CAmbientZoneList* zones = CAmbientZoneList::Ensure(*object);
    CAmbientZoneList::Entry& inside = zones->Append();
    inside.zone.Attach(box);
    inside.fading = 1;
    inside.fadeStart.SetTicks(987654321);
    inside.fadeDuration = 2.5f;
    inside.startWeight = 0.25f;
    inside.targetWeight = 1.0f;
    inside.weight = 0.5f;
    // A second entry without a box shows how an empty reference is saved: its "mbpt" holds the id
    // -1.
    zones->Append();
    const std::string chunks = MeshChunks(Save(object));

    // The record has 32 bytes: the fading flag at 1, the start time as an int64 at 8, and the
    // duration, start, target and current weight as floats from 16. The bytes left at zero are
    // compared too.
    std::string record(32, '\0');
    record[1] = 1;
    const int64_t ticks = 987654321;
    record.replace(8, 8, std::string(reinterpret_cast<const char*>(&ticks), 8));
    record.replace(16, 16, FloatBytes({2.5f, 0.25f, 1.0f, 0.5f}));
    const std::string expected = ChunkBytes("ab_s", Int32Bytes(2)) +
                                 ChunkBytes("mbpt", Int32Bytes(box->GetID())) + ChunkBytes("mob1", record) +
                                 ChunkBytes("mbpt", Int32Bytes(-1)) +
                                 ChunkBytes("mob1", std::string(32, '\0'));
    EXPECT_NE(chunks.find(expected), std::string::npos);

    // Loaded as a savegame does: the box references are resolved by id after reading.
    LoadCountingObject* loaded = MakeTarget(m_plain);
    // Load cannot be used here, since it releases the load state before the fixups could be read.
    ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, FilePath().c_str(), nullptr, nullptr));
    gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
    loaded->Serialize(1);
    gChunkSaver.Close();
    // Each fixup names an object id and the place that waits for the object. An id of -1 stands
    // for no object and is not looked up.
    for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
    {
        CBaseObject* target = fixup.id == -1 ? nullptr : gObjectManager->FindObjectByID(fixup.id);
        if (fixup.kind == FIXUP_OBJECT_POINTER)
        {
            *static_cast<CBaseObject**>(fixup.destination) = target;
        }
        else if (fixup.kind == FIXUP_OBJECT_HANDLE)
        {
            // A handle is changed through its own methods and not by writing a pointer into it. It
            // is detached first, so that it does not hold two targets.
            auto* handle = static_cast<CObjectHandle*>(fixup.destination);
            handle->Detach();
            handle->Attach(target);
        }
    }
    // Comes after the loop, because the fixups being walked belong to the load state.
    gChunkSaver.ReleaseLoadState();
    CAmbientZoneList* back = CAmbientZoneList::Of(*loaded);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetCount(), 2);
    const CAmbientZoneList::Entry& first = *back->entries[0];
    EXPECT_EQ(first.zone.GetTarget(), box);
    EXPECT_EQ(first.fading, 1);
    EXPECT_EQ(first.fadeStart.GetTicks(), 987654321);
    EXPECT_FLOAT_EQ(first.fadeDuration, 2.5f);
    EXPECT_FLOAT_EQ(first.startWeight, 0.25f);
    EXPECT_FLOAT_EQ(first.targetWeight, 1.0f);
    EXPECT_FLOAT_EQ(first.weight, 0.5f);
    EXPECT_EQ(back->entries[1]->zone.GetTarget(), nullptr);
    EXPECT_EQ(MeshChunks(Save(loaded)), chunks);

    // The box's deletion clears the reference.
    gObjectManager->DeleteObject(box);
    // The entry belongs to the loaded object, which is still alive, so the reference "first" may
    // be used after the box is gone.
    EXPECT_EQ(first.zone.GetTarget(), nullptr);
}

TEST_F(MeshObjectPersistenceTest, DamagedAmbientZoneChunksAreLogged)
{
    CMeshObject* object = MakeMesh(m_plain);
    // The duration is set to 2 so that the 0 expected from the shortened record below cannot be
    // mistaken for the saved value.
    CAmbientZoneList::Ensure(*object)->Append().fadeDuration = 2.0f;
    const std::string file = Save(object);
    const size_t count = file.find("ab_s");
    const size_t entry = file.find("mob1");
    ASSERT_NE(count, std::string::npos);
    ASSERT_NE(entry, std::string::npos);

    std::string hugeCount = file;
    // The count is the first payload value, 8 bytes behind the tag. 1 << 30 is the 1073741824 that
    // the log must name, far more entries than the few bytes of the file could hold.
    hugeCount.replace(count + 8, 4, Int32Bytes(1 << 30));
    WriteFile(FilePath(), hugeCount);
    LoadCountingObject* loaded = MakeTarget(m_plain);
    // The target has an entry of its own before loading, so the count of 0 shows that the damaged
    // chunk empties the list and does not keep it.
    CAmbientZoneList::Ensure(*loaded)->Append().weight = 0.125f;
    Load(loaded);
    // A count the chunk cannot hold loads an empty zone list.
    ASSERT_NE(CAmbientZoneList::Of(*loaded), nullptr);
    EXPECT_EQ(CAmbientZoneList::Of(*loaded)->GetCount(), 0);
    EXPECT_NE(Log().find("Ambient zones: damaged entry count 1073741824"), std::string::npos);

    // An entry record cut to 30 bytes (the rest of the file stays readable after it).
    std::string shortEntry = file;
    // The size and the bytes are shortened together, so the next chunk begins just where the
    // reader expects it.
    shortEntry.replace(entry + 4, 4, Int32Bytes(30));
    shortEntry.erase(entry + 8 + 30, 2);
    WriteFile(FilePath(), shortEntry);
    LoadCountingObject* second = MakeTarget(m_plain);
    Load(second);
    ASSERT_EQ(CAmbientZoneList::Of(*second)->GetCount(), 1);
    // The duration at offset 16 is still complete within the 30 bytes, yet 0 is expected: a short
    // record is dropped as a whole, while its entry stays in the list.
    EXPECT_FLOAT_EQ(CAmbientZoneList::Of(*second)->entries[0]->fadeDuration, 0.0f);
    EXPECT_NE(Log().find("Ambient zones: damaged entry of 30 bytes"), std::string::npos);
}

// --- Mount table ------------------------------------------------------------------------------

namespace meshobjectpersistencetest
{
// Reads the file into the object as a savegame does: object ids become pointers afterwards.
void LoadResolvingReferences(CMeshObject* object, const std::string& path)
{
    ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, path.c_str(), nullptr, nullptr));
    gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
    object->Serialize(1);
    gChunkSaver.Close();
    // The fixups must be walked before ReleaseLoadState. Only plain object pointers are resolved,
    // so this helper does not fill in handles such as those of the ambient zones.
    for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
    {
        CBaseObject* target = fixup.id == -1 ? nullptr : gObjectManager->FindObjectByID(fixup.id);
        if (fixup.kind == FIXUP_OBJECT_POINTER)
            *static_cast<CBaseObject**>(fixup.destination) = target;
    }
    gChunkSaver.ReleaseLoadState();
}
} // namespace meshobjectpersistencetest

TEST_F(MeshObjectPersistenceTest, MountTableSavesTheEntriesThatHoldObjects)
{
    CMeshObject* lamp = MakeMesh(m_plain);
    CMeshObject* owner = MakeMesh(m_crane);
    // A tracker alone on one bone, and a tracked bone that also holds the lamp.
    ASSERT_EQ(owner->AddHierarchyMountPoint("frame_corner_3", 0), 5);
    // Three uses of the bone give it a use count that a save could carry over; the loaded entry
    // must have 0 again.
    for (int32_t use = 0; use < 3; ++use)
        ASSERT_EQ(owner->AddHierarchyMountPoint("ojciec", 0), 2);
    CMountedObject mounted;
    mounted.object = lamp;
    mounted.MountOffset.m[3][1] = 7.5f;
    mounted.MountFlags = 0x4 | 0x8;
    ASSERT_EQ(owner->MountToHierarchy(lamp, "ojciec", mounted.MountFlags, &mounted.MountOffset), 2);
    const std::string chunks = MeshChunks(Save(owner));
    // The loading object is the lamp's only owner, as after a savegame.
    ASSERT_TRUE(owner->UnmountFromHierarchy(lamp, -1));

    // Only the entry with an object is written.
    std::string offset;
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            offset += FloatBytes({mounted.MountOffset.m[row][column]});
    // The table holds one entry, on bone 2, with one object; the tracked bone 5 has no object and
    // is missing. Five int32 chunks of 12 bytes and a matrix chunk of 8 + 64 make a "MOin" payload
    // of 132 bytes.
    const std::string inner = ChunkBytes("HMsz", Int32Bytes(1)) + ChunkBytes("HMbi", Int32Bytes(2)) +
                              ChunkBytes("HMmo", Int32Bytes(1)) +
                              ChunkBytes("MDob", Int32Bytes(lamp->GetID())) + ChunkBytes("MDof", offset) +
                              ChunkBytes("MDfl", Int32Bytes(0xC));
    EXPECT_NE(chunks.find(ChunkBytes("MOin", inner)), std::string::npos);

    LoadCountingObject* loaded = MakeTarget(m_crane);
    LoadResolvingReferences(loaded, FilePath());
    // Resolving the fixups fills in the table's pointer to the lamp. The lamp's own link back was
    // not part of this load, so the test sets it by hand to make both sides agree.
    lamp->mountTarget = loaded;
    CMountTable* back = loaded->GetMountTable();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->entries.size(), 1u);
    const CBoneMount& entry = *back->entries[0];
    EXPECT_EQ(entry.BoneIndex, 2);
    EXPECT_EQ(entry.UseCount, 0);
    // The tracker is not saved, so the loaded entry has no track node, given as -1.
    EXPECT_EQ(entry.TrackNode, -1);
    ASSERT_EQ(entry.mounted.size(), 1u);
    EXPECT_EQ(entry.mounted[0].object, lamp);
    EXPECT_FLOAT_EQ(entry.mounted[0].MountOffset.m[3][1], 7.5f);
    EXPECT_FLOAT_EQ(entry.mounted[0].MountOffset.m[0][0], 1.0f);
    EXPECT_EQ(entry.mounted[0].MountFlags, 0xC);
}

TEST_F(MeshObjectPersistenceTest, ADamagedMountTableIsLoggedAndKeepsItsEntries)
{
    CMeshObject* lamp = MakeMesh(m_plain);
    CMeshObject* torch = MakeMesh(m_plain);
    CMeshObject* owner = MakeMesh(m_crane);
    // Two entries; the second one's damage comes after the first one's object was read.
    ASSERT_EQ(owner->MountToHierarchy(lamp, "lufa", 0, nullptr), 1);
    ASSERT_EQ(owner->MountToHierarchy(torch, "ojciec", 0, nullptr), 2);
    std::string file = Save(owner);
    // The references an intact file leaves to resolve, the two mounted objects among them.
    auto fixupsOfLoading = [&](CMeshObject* target)
    {
        // Loads without resolving anything and returns how many references are waiting. The count
        // is taken before ReleaseLoadState.
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, FilePath().c_str(), nullptr, nullptr));
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        target->Serialize(1);
        gChunkSaver.Close();
        const int32_t count = gChunkSaver.GetFixups().GetCount();
        gChunkSaver.ReleaseLoadState();
        return count;
    };
    // Taken while the file on disk is still the intact one; the damaged bytes replace it below.
    const int32_t intact = fixupsOfLoading(MakeTarget(m_crane));
    // The inner find gives the first entry's "HMmo", and the outer search starts one byte later,
    // so this is the second entry's object count.
    const size_t objects = file.find("HMmo", file.find("HMmo") + 1);
    ASSERT_NE(objects, std::string::npos);
    file.replace(objects + 8, 4, Int32Bytes(-3));
    WriteFile(FilePath(), file);

    LoadCountingObject* loaded = MakeTarget(m_crane);
    auto held = std::make_unique<CBoneMount>();
    // The crane's nodes run from 0 to 6, so an entry with bone 9 cannot have come from the file.
    held->BoneIndex = 9;
    loaded->EnsureMountTable()->entries.push_back(std::move(held));
    // No reference is left to resolve into the dropped entries.
    EXPECT_EQ(fixupsOfLoading(loaded), intact - 2);
    // The table is replaced as a whole or not at all: the readable first entry is not added to the
    // one held before.
    ASSERT_EQ(loaded->GetMountTable()->entries.size(), 1u);
    EXPECT_EQ(loaded->GetMountTable()->entries[0]->BoneIndex, 9);
    EXPECT_NE(Log().find("Mount table: damaged object count -3"), std::string::npos);
}
