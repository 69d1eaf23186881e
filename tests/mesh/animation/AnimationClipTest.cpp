// Clip caches on disk: the byte layout, round trips, the extra header block, versions,
// damaged and truncated files, refused names, and the curve lookup.
#include "AnimationFolderFixture.h"

#include <cstring>

#include "../../core/ConsoleLogCapture.h"
#include "core/BoundingBox.h"
#include "mesh/MeshTemplate.h"

namespace
{
// Copies the bytes by range, so zero bytes inside a cache survive, and the tests can cut, patch
// and compare the result with string operations.
std::string Bytes(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

using AnimationClipTest = AnimationFolderFixture;

// Saves the two-curve clip, checks single bytes at fixed offsets, then loads it back. The expected
// size is 21 + 9 + 10 + 80 = 120 bytes, so a change to the header, a curve record or the 16-byte
// key shows up here.
TEST_F(AnimationClipTest, CacheRoundTripsThroughItsFile)
{
    CAnimationClip clip;
    FillClip(clip);
    ASSERT_TRUE(clip.SaveCache("Walk.xsi"));
    const std::string onDisk = ReadFileBytes(File("Walk.xsi.bin"));
    ASSERT_GE(onDisk.size(), 21u);
    // The length 8 is given because the magic ends in a zero byte; built from the literal alone,
    // the string would stop after seven characters.
    EXPECT_EQ(onDisk.substr(0, 8), std::string("XSIBIN \0", 8));
    // Byte 8 is the low byte of the version, and byte 12 holds the length of the extra header
    // block, zero when the clip writes it.
    EXPECT_EQ(onDisk[8], 7);
    EXPECT_EQ(onDisk[12], 0);
    // Header 21 bytes, names "Hips" and "Spine" with their length byte and four count
    // bytes, then five keys.
    EXPECT_EQ(onDisk.size(), 21u + (1 + 4 + 4) + (1 + 5 + 4) + 5 * 16);
    // The position count is stored before the rotation count.
    EXPECT_EQ(onDisk[21 + 1 + 4], 1);
    // The two counts take two bytes each: for Hips the position count 1 sits at offset 26 and the
    // rotation count 2 at 28.
    EXPECT_EQ(onDisk[21 + 1 + 4 + 2], 2);

    CAnimationClip read;
    // The name differs in case from the saved one, so the load has to find the file regardless of
    // case.
    ASSERT_TRUE(read.LoadCache("walk.XSI"));
    ExpectSameClip(clip, read);
    // Building the bytes again from the loaded clip also covers stored values that ExpectSameClip
    // does not compare.
    EXPECT_EQ(Bytes(read.BuildCacheBytes()), onDisk);
    // Nothing but the cache is left in the folder.
    int32_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_root / "animations"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(AnimationClipTest, ExtraHeaderBlockIsSkipped)
{
    CAnimationClip clip;
    FillClip(clip);
    std::string bytes = Bytes(clip.BuildCacheBytes());
    // The length byte says 3 and three bytes go in right behind it, so the curve count moves from
    // offset 13 to 16. A loader with fixed offsets would read "abc" as the count.
    bytes[12] = 3;
    bytes.insert(13, "abc");
    WriteFileBytes(File("Run.bin"), bytes);
    CAnimationClip read;
    ASSERT_TRUE(read.LoadCache("Run"));
    ExpectSameClip(clip, read);
}

// Every case starts from one good cache and damages one thing, so a failure points at the check
// that let it through.
TEST_F(AnimationClipTest, DamagedOrForeignCachesLeaveTheClipEmpty)
{
    CAnimationClip clip;
    FillClip(clip);
    const std::string good = Bytes(clip.BuildCacheBytes());
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    std::string version6 = good;
    version6[8] = 6;
    std::string badMagic = good;
    badMagic[7] = 'X';
    // The low two bytes of the curve count become 0x7FFF, which claims 32767 curves where two are
    // stored.
    std::string hugeCount = good;
    hugeCount[13] = '\xFF';
    hugeCount[14] = '\x7F';
    // Offset 26 is the low byte of the position count of Hips, which turns 1 into 255 while the
    // file still holds five keys.
    std::string hugeKeys = good;
    hugeKeys[21 + 1 + 4] = '\xFF';
    // Thirteen bytes in all: the last one announces an extra block of 240 bytes, and nothing
    // follows it.
    std::string longExtra = good.substr(0, 12) + "\xF0";
    // The cuts fall at chosen places: 119 bytes lack the last byte of the last key, 30 end exactly
    // between the Hips and Spine records (21 + 9), and 10 end inside the version.
    const Case cases[] = {
        {"version 6", version6},
        {"magic", badMagic},
        {"curve count beyond the bytes", hugeCount},
        {"key count beyond the bytes", hugeKeys},
        {"extra block beyond the bytes", longExtra},
        {"cut inside the keys", good.substr(0, good.size() - 1)},
        {"cut inside the curves", good.substr(0, 30)},
        {"cut inside the header", good.substr(0, 10)},
        {"empty", std::string()},
    };
    for (const Case& c : cases)
    {
        WriteFileBytes(File("Bad.bin"), c.bytes);
        CAnimationClip read;
        // The clip is filled before the load, so the checks below prove that a failed load clears
        // old content and does not merely leave a new clip untouched.
        FillClip(read);
        EXPECT_FALSE(read.LoadCache("Bad")) << c.what;
        EXPECT_EQ(read.GetCurveCount(), 0) << c.what;
        EXPECT_EQ(read.GetKeyCount(), 0) << c.what;
        // A cleared clip has length 1, not the 2.5 that FillClip gave it.
        EXPECT_EQ(read.length, 1.0f) << c.what;
    }
    CAnimationClip missing;
    EXPECT_FALSE(missing.LoadCache("Missing"));
}

TEST_F(AnimationClipTest, NamesLeavingTheMountAreRefused)
{
    struct Case
    {
        const char* name;
        bool outside;
    };
    // Drive, share and rooted names are outside with either slash. A ".." counts only as a whole
    // path component, so "a..b.xsi" stays inside, while "sub\\.." is refused although it leads
    // back to the mount folder itself.
    const Case cases[] = {
        {"Walk.xsi", false},     {"sub\\Walk.xsi", false},
        {"a..b.xsi", false},     {"C:\\anims\\Walk.xsi", true},
        {"\\\\server\\x", true}, {"\\Walk.xsi", true},
        {"/tmp/Walk.xsi", true}, {"..\\Walk.xsi", true},
        {"sub/../../x", true},   {"sub\\..", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAnimationClip::IsNameOutsideMount(c.name), c.outside) << c.name;

    CAnimationClip clip;
    FillClip(clip);
    EXPECT_FALSE(clip.SaveCache("..\\escape.xsi"));
    // One step up from the mounted folder is m_root, so this is where the file would have landed.
    EXPECT_FALSE(std::filesystem::exists(m_root / "escape.xsi.bin"));

    // In game mode a full path is not read either.
    WriteFileBytes(m_root / "outside.bin", Bytes(clip.BuildCacheBytes()));
    // The name goes without ".bin", because LoadCache adds the extension itself.
    const std::string full = (m_root / "outside").string();
    CAnimationClip read;
    // The fixture starts each test in editor mode, where a full path may be read. The clip now has
    // curves, so the zero count at the end shows that the refusal in game mode empties it.
    EXPECT_TRUE(read.LoadCache(full.c_str()));
    gEngineMode = ENGINE_LOCAL_GAME;
    EXPECT_FALSE(read.LoadCache(full.c_str()));
    EXPECT_EQ(read.GetCurveCount(), 0);
}

TEST_F(AnimationClipTest, FindCurveAnswersTheCurveAndItsFirstKey)
{
    CAnimationClip clip;
    FillClip(clip);
    const CAnimationKey* first = nullptr;
    EXPECT_EQ(clip.FindCurve("mdl-spine", &first), &clip.curves[1]);
    // Keys of all curves lie in one array in curve order. Hips takes 2 + 1 keys, so the first key
    // of Spine is at index 3.
    EXPECT_EQ(first, clip.keys.data() + 3);
    EXPECT_EQ(clip.FindCurve("Scene.Hips", &first), &clip.curves[0]);
    EXPECT_EQ(first, clip.keys.data());
    EXPECT_EQ(clip.FindCurve("Head", &first), nullptr);
    // On a miss the pointer has moved past the keys of every curve to the end of the array, so it
    // must not be read unless a curve was returned.
    EXPECT_EQ(first, clip.keys.data() + clip.keys.size());
}

TEST_F(AnimationClipTest, NamesAndUsers)
{
    CAnimationClip clip;
    // A clip without a name answers an empty string, never null, so callers can compare it
    // directly.
    EXPECT_STREQ(clip.GetName(), "");
    clip.SetName("Walk.xsi");
    EXPECT_STREQ(clip.GetName(), "Walk.xsi");
    clip.SetName("");
    EXPECT_STREQ(clip.GetName(), "");
    clip.AddUser();
    clip.AddUser();
    clip.AddUnloadedUser();
    clip.RemoveUser();
    // The two counts are separate: two users added and one removed leave 1, and the unloaded user
    // is not touched.
    EXPECT_EQ(clip.users, 1);
    EXPECT_EQ(clip.unloadedUsers, 1);
    EXPECT_EQ(clip.kind, ANIMATION_DATA_CLIP);
}

TEST_F(AnimationClipTest, LongestCurveTimeMemoryAndKeyCapacity)
{
    CAnimationClip clip;
    EXPECT_EQ(clip.GetLongestCurveTime(), 0.0f);
    FillClip(clip);
    // Hips ends at 2.5 s (rotation), Spine at 1 s (position).
    EXPECT_EQ(clip.GetLongestCurveTime(), 2.5f);
    EXPECT_EQ(clip.GetMemorySize(),
              static_cast<int32_t>(sizeof(CAnimationClip) + 2 * sizeof(CAnimationCurve) +
                                   5 * sizeof(CAnimationKey)));
    // The capacity is also the key count: 3 replaces the five keys, and 0 leaves none.
    clip.SetKeyCapacity(3);
    EXPECT_EQ(clip.GetKeyCount(), 3);
    clip.SetKeyCapacity(0);
    EXPECT_EQ(clip.GetKeyCount(), 0);
}

TEST_F(AnimationClipTest, SlotBoxesOfAnUnskinnedMeshAreItsScaledVertices)
{
    CMeshTemplate owner;
    // ComputeSlotBoxes gets only the geometry, so the scale has to reach it through the owning
    // template. With 2, x from -1 to 1 becomes -2 to 2, and the maxima y 2 and z 3 become 4 and 6.
    owner.Scale = 2.0f;
    CMeshGeometry& geometry = *owner.GetMeshData();
    geometry.AllocateVertices(2, false);
    geometry.GetVertices()[0] = {1, 0, 0, 0, 0, 1, 0, 0};
    geometry.GetVertices()[1] = {-1, 2, 3, 0, 0, 1, 0, 0};
    CAnimationClip clip;
    FillClip(clip);
    CBoundingBox box;
    CBoundingBox relative;
    clip.ComputeSlotBoxes(&geometry, box, relative, nullptr);
    EXPECT_EQ(box.min.x, -2.0f);
    EXPECT_EQ(box.max.x, 2.0f);
    EXPECT_EQ(box.max.y, 4.0f);
    EXPECT_EQ(box.max.z, 6.0f);
    // Without a reference node the relative box is the box.
    EXPECT_EQ(relative.min.x, box.min.x);
    EXPECT_EQ(relative.max.z, box.max.z);
    // No geometry: both boxes empty.
    clip.ComputeSlotBoxes(nullptr, box, relative, nullptr);
    // Both boxes still held the result of the first call, so this also shows that they are reset.
    EXPECT_FALSE(box.IsValid());
    EXPECT_FALSE(relative.IsValid());
}

TEST_F(AnimationClipTest, FailedCacheWriteLeavesNothingBehind)
{
    // The capture has to exist before the saves, as their messages are checked at the end.
    ConsoleLogCapture console;
    CAnimationClip clip;
    FillClip(clip);
    // The folder of the cache does not exist: the temporary cannot be made.
    EXPECT_FALSE(clip.SaveCache("missing\\Walk.xsi"));
    // No mount takes the name at all.
    gFileSystem.UnmountDirectory("animations");
    EXPECT_FALSE(clip.SaveCache("Walk.xsi"));
    // Mounted again because TearDown unmounts the folder. The emptiness check after it covers both
    // failed saves.
    ASSERT_TRUE(gFileSystem.MountDirectory("animations", (m_root / "animations").c_str()));
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "animations"));
    const std::string log = console.ReadLogBody();
    EXPECT_NE(log.find("Animation cache 'missing\\Walk.xsi.bin' could not be written."), std::string::npos)
        << log;
    EXPECT_NE(log.find("Animation cache 'Walk.xsi.bin' cannot be written here."), std::string::npos) << log;
}

TEST_F(AnimationClipTest, NodeBoxSetsCopyTheirRecords)
{
    // The constructor turns the name into an id through the published registry, here m_registry of
    // the fixture. The default record has no name and an inverted box, minimum above maximum,
    // which marks it as empty.
    const CAnimationNodeBox records[2] = {CAnimationNodeBox("mdl-Head", 3), CAnimationNodeBox()};
    EXPECT_EQ(records[0].nameId, m_registry.GetNameId("Head"));
    EXPECT_EQ(records[1].nameId, -1);
    EXPECT_EQ(records[1].value, -1);
    EXPECT_GT(records[1].minimum[0], records[1].maximum[0]);
    CAnimationNodeBoxSet set;
    EXPECT_EQ(set.kind, ANIMATION_DATA_NODE_BOXES);
    set.SetBoxes(records, 2);
    // The second call replaces the set and does not append, so one record is left and not three.
    set.SetBoxes(records, 1);
    ASSERT_EQ(set.GetCount(), 1);
    EXPECT_EQ(set.GetBoxes()[0].value, 3);
}
