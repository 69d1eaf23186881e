// The clip registry: one clip per name whatever its case, the cache rule between a clip's
// cache and its source, and the removal of clips without users.
#include "AnimationFolderFixture.h"

#include "../../core/ConsoleLogCapture.h"
#include "core/EngineGlobals.h"
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "files/GameDebugFeel.h"
#include "files/InputFile.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/xsi/XSIScene.h"

class AnimationRegistryTest : public AnimationFolderFixture
{
protected:
    // Writes a cache of the standard clip for the name, with the given DOS time stamp.
    void WriteCache(const std::string& name, int64_t age)
    {
        // The age counts seconds back from now, and the file is the clip's name with ".bin" behind
        // it, as in "Walk.xsi.bin". Touch must come after the write, since writing sets the time
        // to now.
        CAnimationClip clip;
        FillClip(clip);
        const std::vector<uint8_t> bytes = clip.BuildCacheBytes();
        WriteFileBytes(File(name + ".bin"), std::string(bytes.begin(), bytes.end()));
        Touch(name + ".bin", age);
    }
    // A larger number means an older file. The file must exist already, as last_write_time throws
    // when it does not.
    void Touch(const std::string& name, int64_t secondsAgo)
    {
        std::filesystem::last_write_time(File(name), std::filesystem::file_time_type::clock::now() -
                                                         std::chrono::seconds(secondsAgo));
    }
};

TEST_F(AnimationRegistryTest, NamesDifferingInCaseShareOneClip)
{
    WriteCache("Walk.xsi", 0);
    CAnimationSlot first(0);
    CAnimationSlot second(1);
    CAnimationClip* a = m_registry.LoadAnimation("Walk.xsi", false, nullptr);
    // The registry's load alone adds no user; the slot does when it takes the clip. Two slots on
    // the one clip therefore make two users.
    first.SetClip(a, false);
    CAnimationClip* b = m_registry.LoadAnimation("walk.XSI", false, nullptr);
    second.SetClip(b, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->users, 2);
    EXPECT_EQ(m_registry.GetClipCount(), 1);
    // The standard clip written by WriteCache has two curves, so 2 is the sign in these tests that
    // a cache was read.
    EXPECT_EQ(a->GetCurveCount(), 2);
    // The spelling of the first load stays; the later "walk.XSI" does not rename the clip.
    EXPECT_STREQ(a->GetName(), "Walk.xsi");
    second.SetClip(nullptr, false);
    first.SetClip(nullptr, false);
}

TEST_F(AnimationRegistryTest, ClipsStaySortedAndUnusedOnesGo)
{
    CAnimationClip* run = m_registry.LoadAnimation("run.xsi", false, nullptr);
    CAnimationClip* idle = m_registry.LoadAnimation("Idle.xsi", false, nullptr);
    CAnimationClip* jump = m_registry.LoadAnimation("JUMP.xsi", false, nullptr);
    ASSERT_EQ(m_registry.GetClipCount(), 3);
    // Loaded as run, Idle, JUMP and listed as Idle, JUMP, run. Indices shift as clips come and go,
    // so an index must not be kept across a load.
    EXPECT_EQ(m_registry.GetClip(0), idle);
    EXPECT_EQ(m_registry.GetClip(1), jump);
    EXPECT_EQ(m_registry.GetClip(2), run);
    // A clip that loaded nothing is still registered, empty.
    EXPECT_EQ(run->GetCurveCount(), 0);
    EXPECT_EQ(run->length, 1.0f);
    // Stands in for a slot using the clip. The other two have no users, so the pointers run and
    // jump are dead after the next line.
    idle->AddUser();
    m_registry.RemoveUnusedClips();
    ASSERT_EQ(m_registry.GetClipCount(), 1);
    EXPECT_EQ(m_registry.GetClip(0), idle);
    m_registry.ReleaseClip(idle);
    // Releasing the last user does not delete the clip, so idle can still be read here; an unused
    // clip stays until RemoveUnusedClips.
    EXPECT_EQ(idle->users, 0);
}

TEST_F(AnimationRegistryTest, CacheIsUsedWhenNotOlderThanItsSourceOrInGameMode)
{
    // Source newer than the cache.
    WriteFileBytes(File("Walk.xsi"), "source");
    WriteCache("Walk.xsi", 3600);
    // No scene source is installed in this test, so the source file yields no curves. A count of 0
    // thus means the cache was passed over, and 2 that it was read.
    CAnimationClip* clip = m_registry.LoadAnimation("Walk.xsi", false, nullptr);
    EXPECT_EQ(clip->GetCurveCount(), 0) << "editor mode skips a cache older than its source";

    gEngineMode = ENGINE_LOCAL_GAME;
    // The second argument asks for a reload. Without it the empty clip already registered would be
    // answered, and the change of mode would have no effect.
    clip = m_registry.LoadAnimation("Walk.xsi", true, nullptr);
    EXPECT_EQ(clip->GetCurveCount(), 2) << "game mode takes the cache first";
    EXPECT_EQ(m_registry.GetClipCount(), 1);

    gEngineMode = ENGINE_LOCAL_EDITOR;
    // Puts the source two hours back while the cache stays at one hour, so the cache is now the
    // newer of the two.
    Touch("Walk.xsi", 7200);
    clip = m_registry.LoadAnimation("Walk.xsi", true, nullptr);
    EXPECT_EQ(clip->GetCurveCount(), 2) << "editor mode takes a cache newer than its source";
    // Without reload the clip is answered as it is.
    clip->Clear();
    // The usable cache is still on disk, so the 0 shows that a registered clip is answered without
    // any reading, under any spelling of its case.
    EXPECT_EQ(m_registry.LoadAnimation("WALK.xsi", false, nullptr)->GetCurveCount(), 0);
}

TEST_F(AnimationRegistryTest, SlotSetsAreSharedInGameModeOnly)
{
    bool created = false;
    // In editor mode there is no set to share, yet created is true: the caller has to build its
    // slots in either case.
    EXPECT_EQ(m_registry.GetSlotSet("Soldiers", created), nullptr);
    EXPECT_TRUE(created);
    gEngineMode = ENGINE_LOCAL_GAME;
    CAnimationSlotSet* set = m_registry.GetSlotSet("Soldiers", created);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(created);
    // Handed over to the set; the test does not delete it.
    set->slots.Append(new CAnimationSlot(0));
    EXPECT_EQ(m_registry.GetSlotSet("soldiers", created), set);
    EXPECT_FALSE(created);
    EXPECT_EQ(set->useCount, 2);
    // Each GetSlotSet that answered a set needs its own release. The first takes the count from 2
    // to 1 and the set stays; the second removes it, and the pointer is dead.
    m_registry.ReleaseSlotSet(set);
    EXPECT_EQ(m_registry.GetSlotSetCount(), 1);
    m_registry.ReleaseSlotSet(set);
    EXPECT_EQ(m_registry.GetSlotSetCount(), 0);
}

namespace
{
// A scene of a root, a bone "Hips" turning about x over 2 s and a mesh "Body".
bool FillWalkScene(CXSIScene& scene, CInputFile&, bool)
{
    // Becomes the length of the built clip, which the tests expect to be 2.0 and not the 1.0 of an
    // empty clip.
    scene.end = 2.0f;
    CXSIModel* hips = scene.GetRoot().AddChild("Hips");
    CXSIFCurve rotation;
    rotation.parameter = XSI_ROTATION_XYZ;
    XSIFCurveKey key;
    // push_back copies the key, so it can be changed and pushed again: the first copy keeps the
    // default values, the second is 45 degrees at 2 s.
    rotation.keys.push_back(key);
    key.time = 2.0f;
    key.values[0] = 45.0f;
    rotation.keys.push_back(key);
    hips->curveSet.curves.push_back(rotation);
    // A model with a mesh gets no curve, so the clip has curves for the root and Hips only.
    scene.GetRoot().AddChild("Body")->hasMesh = true;
    return true;
}

// The scene source and the animation-only switch are global. The destructor resets both even when
// an ASSERT leaves the test early, and it clears the switch because tests turn it on while the
// scope lives.
struct SceneSourceScope
{
    SceneSourceScope() { SetXSISceneSource(FillWalkScene); }
    ~SceneSourceScope()
    {
        SetXSISceneSource(nullptr);
        SetXSIAnimationOnly(false);
    }
};
} // namespace

TEST_F(AnimationRegistryTest, SourceBuildsTheClipAndOnlySlotLoadsWriteTheCache)
{
    SceneSourceScope source;
    WriteFileBytes(File("Walk.xsi"), "xsi text");
    CAnimationClip* clip = m_registry.LoadAnimation("Walk.xsi", false, nullptr);
    // The root and the bone have no mesh: two curves; the mesh gets none.
    ASSERT_EQ(clip->GetCurveCount(), 2);
    EXPECT_EQ(clip->length, 2.0f);
    const CAnimationKey* keys = nullptr;
    // FindCurve also sets keys to the curve's first key, so keys[1] is the second key of Hips,
    // where the scene's 45.0 arrives as x.
    const CAnimationCurve* hips = clip->FindCurve("Hips", &keys);
    ASSERT_NE(hips, nullptr);
    EXPECT_EQ(hips->rotationKeyCount, 2);
    EXPECT_EQ(keys[1].x, 45.0f);
    // The first load ran without the animation-only switch and must leave no cache behind.
    EXPECT_FALSE(std::filesystem::exists(File("Walk.xsi.bin")));

    SetXSIAnimationOnly(true);
    // The reload is needed because the clip is registered by now; a plain load would answer it and
    // write nothing.
    clip = m_registry.LoadAnimation("Walk.xsi", true, nullptr);
    ASSERT_TRUE(std::filesystem::exists(File("Walk.xsi.bin")));
    // Read into a separate clip, so that the file itself is compared with the clip built from the
    // source.
    CAnimationClip cached;
    ASSERT_TRUE(cached.LoadCache("Walk.xsi"));
    ExpectSameClip(*clip, cached);
}

TEST_F(AnimationRegistryTest, CacheOfAnotherVersionIsReplacedFromTheSource)
{
    SceneSourceScope source;
    SetXSIAnimationOnly(true);
    WriteFileBytes(File("Walk.xsi"), "xsi text");
    // The source is an hour old and the cache is new, so the cache passes the age rule and its
    // version is the one reason left to refuse it.
    Touch("Walk.xsi", 3600);
    WriteCache("Walk.xsi", 0);
    std::string old = ReadFileBytes(File("Walk.xsi.bin"));
    // Byte 8 holds the cache's version. The current one is 7, as the last check shows, so 6 makes
    // this an older cache that is otherwise intact.
    old[8] = 6;
    WriteFileBytes(File("Walk.xsi.bin"), old);
    CAnimationClip* clip = m_registry.LoadAnimation("Walk.xsi", false, nullptr);
    EXPECT_EQ(clip->GetCurveCount(), 2);
    // The curve count cannot tell the two apart, since cache and source both give two curves. The
    // 7 on disk proves that the file was written anew.
    EXPECT_EQ(ReadFileBytes(File("Walk.xsi.bin"))[8], 7);
}

TEST_F(AnimationRegistryTest, MissingSourceLeavesAnEmptyRegisteredClip)
{
    SceneSourceScope source;
    // The installed scene source would fill any scene it is asked for, so an empty clip shows that
    // a missing file ends the load before that.
    CAnimationClip* clip = m_registry.LoadAnimation("Gone.xsi", false, nullptr);
    EXPECT_EQ(clip->GetCurveCount(), 0);
    EXPECT_EQ(clip->length, 1.0f);
    EXPECT_EQ(m_registry.GetClipCount(), 1);
    // A name leaving the mount reads nothing in game mode, and nothing is written.
    gEngineMode = ENGINE_LOCAL_GAME;
    // Turned on so that a cache would be written if the load worked; with the switch off the last
    // check would pass for the wrong reason.
    SetXSIAnimationOnly(true);
    WriteFileBytes(m_root / "Out.xsi", "xsi text");
    clip = m_registry.LoadAnimation((m_root / "Out.xsi").c_str(), false, nullptr);
    EXPECT_EQ(clip->GetCurveCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(m_root / "Out.xsi.bin"));
}

TEST_F(AnimationRegistryTest, CurvesThatMoveNothingAreRemoved)
{
    CAnimationClip clip;
    FillClip(clip);
    // The third curve, Ghost, belongs to no bone. It claims one rotation key, so one key is added
    // to the list to match.
    clip.curves.resize(3);
    clip.curves[2].SetName("Ghost");
    clip.curves[2].rotationKeyCount = 1;
    clip.keys.push_back({0, 0, 0, 0});
    // Hips rests at its first key, so its second key moves it; Spine rests where its keys are.
    Quaternion q;
    q.LoadEulerAngles(10.0f, 11.0f, 12.0f);
    Matrix spineRest = LoadQuaternionRotation(q);
    // Row 3 of the matrix holds the translation. Together with the angles 10, 11 and 12 this is
    // the pose in Spine's keys, so playing them changes nothing.
    spineRest.m[3][0] = 13.0f;
    spineRest.m[3][1] = 14.0f;
    spineRest.m[3][2] = 15.0f;
    spineRest.m[3][3] = 1.0f;
    const int32_t hipsId = m_registry.GetNameId("Hips");
    const int32_t spineId = m_registry.GetNameId("Spine");
    // The callback fills in a bone's rest pose and answers true, or answers false when there is no
    // such bone. Ghost goes for the second reason, Spine because its keys equal its rest pose, and
    // Hips stays.
    clip.RemoveUnusedCurves(
        [&](const CAnimationCurve& curve, Matrix& rest)
        {
            if (curve.nameId == hipsId)
            {
                rest = Matrix::IDENTITY;
                return true;
            }
            if (curve.nameId == spineId)
            {
                rest = spineRest;
                return true;
            }
            return false;
        });
    ASSERT_EQ(clip.GetCurveCount(), 1);
    EXPECT_EQ(clip.curves[0].nameId, hipsId);
    // The keys of the removed curves go as well, leaving the three of Hips.
    ASSERT_EQ(clip.GetKeyCount(), 3);
    EXPECT_EQ(clip.keys[2].x, 7.0f);
}

TEST_F(AnimationRegistryTest, LoadedAnimationsAreReportedWhenAsked)
{
    ConsoleLogCapture console;
    CGameDebugFeel debug;
    debug.Report_loaded_animations = 1;
    // The global is pointed at a local object, so the old pointer is kept and put back before the
    // checks and before debug goes out of scope.
    CGameDebugFeel* saved = gEngineGlobals.GameDebugFeel;
    gEngineGlobals.GameDebugFeel = &debug;
    WriteCache("Walk.xsi", 0);
    m_registry.LoadAnimation("Walk.xsi", false, nullptr);
    m_registry.LoadAnimation("Run.xsi", false, nullptr);
    gEngineGlobals.GameDebugFeel = saved;
    const std::string log = console.ReadLogBody();
    EXPECT_NE(log.find("Loading animation (bin): 'Walk.xsi.bin'"), std::string::npos) << log;
    // Walk has a cache, so its source must not be reported. Run has none and is reported by its
    // source name, although no such file was written.
    EXPECT_EQ(log.find("Loading animation: 'Walk.xsi'"), std::string::npos) << log;
    EXPECT_NE(log.find("Loading animation: 'Run.xsi'"), std::string::npos) << log;
}
