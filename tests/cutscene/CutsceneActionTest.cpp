// The cutscene action base and its registry, and the key curves: timing rules, cloning,
// curve fitting, the chunk form of curves, their evaluation and the actor lookup.
#include "cutscene/CutsceneAction.h"
#include "CutsceneBytes.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "cutscene/CutsceneActionCameraFrame.h"
#include "cutscene/KeyCurve.h"
#include "files/ChunkSaver.h"
#include "script/ScriptHostFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cutsceneactiontest
{
// An action with three curves, which accepts only objects whose names start with "Npc".
class CurveAction : public CCutsceneAction
{
public:
    using CCutsceneAction::CCutsceneAction;
    // The registry holds this name but does not make this class, and the clone test passes its own
    // target instead of letting Clone create one.
    const char* GetTypeName() const override { return "Sound"; }
    // An index outside 0 to 2 gives null, which is how fitting and evaluation meet a missing
    // curve; the tests below use 7 and 5 for that.
    KeyCurve* GetCurve(int32_t i) override { return i >= 0 && i < 3 ? &curves[i] : nullptr; }
    bool AcceptsObject(const CBaseObject& object) const override
    {
        // Compares three characters with letter case, so "NpcGuard" is accepted and "Guard" is
        // refused.
        return std::strncmp(object.Name, "Npc", 3) == 0;
    }
    KeyCurve curves[3];
};

// An action whose length follows from its content.
class FixedLengthAction : public CurveAction
{
public:
    using CurveAction::CurveAction;
    // With false here, SetLength leaves the length alone and UpdateProperties undoes a direct
    // change to it.
    bool HasAdjustableLength() const override { return false; }
};

// Replaces whatever the curve held. The keys are appended in the given order without sorting, so a
// test may pass times that run backwards.
void SetKeys(KeyCurve& curve, std::initializer_list<std::pair<float, float>> keys)
{
    curve.RemoveAll();
    for (const auto& [time, value] : keys)
    {
        CurveKey key;
        key.Time = time;
        key.Value = value;
        curve.Append(key);
    }
}

// Turns a curve into plain pairs so that a whole curve compares in one expectation, count and
// order included. The third member of a key is not part of the comparison.
std::vector<std::pair<float, float>> KeysOf(const KeyCurve& curve)
{
    std::vector<std::pair<float, float>> keys;
    for (const CurveKey& key : curve)
        keys.emplace_back(key.Time, key.Value);
    return keys;
}

// Writes the curve into an "AcDt" chunk in memory and reads it back into `into`.
bool RoundTrip(KeyCurve& curve, KeyCurve& into, const char*& error)
{
    // A failed write is reported here as a test failure; the value returned below tells only how
    // the read went.
    const std::vector<uint8_t> bytes = cutscenebytes::WrittenAsAction(
        [&](ChunkSaver& writer) { EXPECT_TRUE(SerializeKeyCurve(curve, writer, error)); });
    bool whole = false;
    cutscenebytes::ReadAsAction(bytes,
                                [&](ChunkSaver& reader) { whole = SerializeKeyCurve(into, reader, error); });
    return whole;
}
} // namespace cutsceneactiontest

using namespace cutsceneactiontest;

TEST(CutsceneActionTest, TheRegistryHoldsTheNineteenKindsInOrder)
{
    // The order is part of the check, so a kind that is added, moved or renamed in the registry
    // needs the same change in this list.
    const char* const expected[] = {"CameraCtrl", "CameraFrame",  "Animation",
                                    "Blend",      "ChangeWeapon", "Efx3dvis",
                                    "EfxQuake",   "Lua script",   "Lua object script",
                                    "Mimicry",    "Move",         "MountToHierarchy",
                                    "Music",      "Screen fade",  "Sound",
                                    "Speech",     "Teleport",     "ShowKeys",
                                    "ShowUIText"};
    const char* const* names = GetCutsceneKindNames();
    for (int32_t i = 0; i < kCutsceneKindCount; ++i)
        EXPECT_STREQ(names[i], expected[i]) << i;
    // A null pointer follows the last name, so the list can also be walked without the count.
    EXPECT_EQ(names[kCutsceneKindCount], nullptr);

    CCutscene cutscene(true);
    for (int32_t i = 0; i < kCutsceneKindCount; ++i)
    {
        // CreateCutsceneAction hands over a raw pointer that the caller owns.
        std::unique_ptr<CCutsceneAction> action(CreateCutsceneAction(names[i], &cutscene));
        ASSERT_NE(action, nullptr) << "every kind can be made: " << names[i];
        // Both sides are C string pointers, so this compares addresses: an equal text stored
        // elsewhere would fail.
        EXPECT_EQ(action->GetTypeName(), names[i]) << "the registry's own text";
        EXPECT_EQ(action->GetCutscene(), &cutscene);
        EXPECT_EQ(action->Enabled, 1) << "a new action is enabled";
        EXPECT_EQ(action->Ready, 0) << "and not ready";
    }
    struct Case
    {
        const char* name;
        int32_t flags;
        // Without a scene an actor-bound action finds no actor.
        uint8_t ready;
    };
    for (const Case& c : {Case{"CameraCtrl", 5, 1}, Case{"CameraFrame", 9, 1}, Case{"Speech", 0x31, 0}})
    {
        std::unique_ptr<CCutsceneAction> action(CreateCutsceneAction(c.name, &cutscene));
        ASSERT_NE(action, nullptr) << c.name;
        EXPECT_EQ(action->GetKindFlags(), c.flags) << c.name;
        // Ready is 0 until the targets are resolved. The two camera kinds then become ready
        // without a scene, while Speech stays at 0 for want of an actor.
        action->ResolveTargets();
        EXPECT_EQ(action->Ready, c.ready) << c.name;
    }
    // Near misses on purpose: "Screen Fade" differs from "Screen fade" in one letter's case, and
    // "CameraCtrl " has a trailing space.
    for (const char* name : {"Screen Fade", "cameractrl", "CameraCtrl ", "", "Nothing"})
        EXPECT_EQ(CreateCutsceneAction(name, &cutscene), nullptr) << "names compare byte for byte: " << name;
    EXPECT_EQ(CreateCutsceneAction(nullptr, &cutscene), nullptr);
}

TEST(CutsceneActionTest, TimesAndLengthsStayAtZeroOrAbove)
{
    CCutscene cutscene(true);
    CurveAction action(&cutscene);
    action.SetStartTime(-2.0f);
    EXPECT_EQ(action.StartTime, 0.0f);
    action.SetStartTime(3.5f);
    EXPECT_EQ(action.StartTime, 3.5f);
    action.SetLength(-1.0f);
    EXPECT_EQ(action.Length, 0.0f);
    action.SetLength(2.0f);
    EXPECT_EQ(action.Length, 2.0f);

    FixedLengthAction fixed(&cutscene);
    // This sets the length even for a fixed-length kind, where the SetLength that follows is
    // ignored. It also stores 4 as the saved length, which UpdateProperties puts back after the
    // direct write of 7.
    fixed.SetLengthAndSaved(4.0f);
    fixed.SetLength(9.0f);
    EXPECT_EQ(fixed.Length, 4.0f) << "a kind without an adjustable length keeps it";
    fixed.Length = 7.0f;
    fixed.StartTime = -1.0f;
    fixed.UpdateProperties();
    EXPECT_EQ(fixed.Length, 4.0f) << "an edit of the length is undone";
    EXPECT_EQ(fixed.StartTime, 0.0f);

    // The check text is static and shared by all actions, so it is emptied before use and again at
    // the end, to leave nothing for later tests.
    CCutsceneAction::ClearCheckText();
    CCutsceneAction::AppendCheckText("one ");
    // Four characters are already held, so this would make 4098. The new text is dropped whole,
    // not cut to the room that is left.
    CCutsceneAction::AppendCheckText(std::string(4094, 'x').c_str());
    EXPECT_STREQ(CCutsceneAction::GetCheckText(), "one ") << "a text that would not fit is dropped";
    CCutsceneAction::ClearCheckText();
}

TEST(CutsceneActionTest, CloneCopiesTimingTrackAndEveryCurve)
{
    CCutscene cutscene(true);
    CurveAction source(&cutscene);
    source.SetStartTime(1.5f);
    source.SetLength(3.0f);
    source.Track = -4;
    SetKeys(source.curves[0], {{0.0f, 1.0f}, {3.0f, 0.0f}});
    SetKeys(source.curves[1], {{0.0f, 0.5f}});
    SetKeys(source.curves[2], {{0.0f, 0.1f}, {1.0f, 0.2f}, {3.0f, 0.3f}});
    CurveAction target(&cutscene);
    // The target starts with two keys where the source has one. Clone must replace them: a key
    // left over would make the two curves differ below. Reading a curve from a file behaves
    // differently and keeps surplus keys.
    SetKeys(target.curves[1], {{9.0f, 9.0f}, {8.0f, 8.0f}});
    ASSERT_EQ(source.Clone(&target), &target);
    EXPECT_EQ(target.StartTime, 1.5f);
    EXPECT_EQ(target.Length, 3.0f);
    EXPECT_EQ(target.SavedLength, 3.0f);
    EXPECT_EQ(target.Track, 0) << "a negative track becomes 0";
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(KeysOf(target.curves[i]), KeysOf(source.curves[i])) << i;

    // A camera key cloned through the registry copies its frame and speed curves.
    CCutsceneActionCameraCtrl key(&cutscene);
    key.Frame.eye = CVector3(1, 2, 3);
    key.Interpolation = CCutsceneActionCameraCtrl::kBezier;
    // No key is appended in this test: a new camera key already has its speed keys, four by the
    // count checked on the copy, so index 2 exists.
    key.PositionSpeedCurve[2].Value = 8.0f;
    key.Near_plane_distance = 5.0f;
    // Given null, Clone makes the new action itself and the caller owns it; given a target, as
    // above, it fills and returns that one.
    std::unique_ptr<CCutsceneAction> copy(key.Clone(nullptr));
    auto* keyCopy = dynamic_cast<CCutsceneActionCameraCtrl*>(copy.get());
    ASSERT_NE(keyCopy, nullptr);
    EXPECT_EQ(keyCopy->Frame.eye.y, 2.0f);
    EXPECT_EQ(keyCopy->Interpolation, CCutsceneActionCameraCtrl::kBezier);
    EXPECT_EQ(keyCopy->PositionSpeedCurve.GetCount(), 4);
    EXPECT_EQ(keyCopy->PositionSpeedIntegral[4], 2.0f) << "the integrals follow the copied curve";
    EXPECT_EQ(keyCopy->Near_plane_distance, 0.0f) << "the planes keep the copy's values";
}

TEST(CutsceneActionTest, FitCurveToLengthScalesTheKeys)
{
    CCutscene cutscene(true);
    CurveAction action(&cutscene);
    // This length is the fallback when FitCurveToLength receives a negative one, as in the second
    // case.
    action.SetLength(2.0f);
    struct Case
    {
        std::vector<std::pair<float, float>> keys;
        float length;
        std::vector<std::pair<float, float>> expected;
    };
    // Keys are scaled by length / last time, then the first is put at 0 and the last at the
    // length. Case 1: 8 / 4 = 2, so 1 becomes 2. Case 2: the length is the action's 2, so 4
    // becomes 2, and the first key goes to 0 instead of 0.5 * 0.5 = 0.25. Case 3: a single key is
    // both first and last, and the last rule wins, giving 6. Case 4: nothing is scaled, 9 is
    // limited to 5 and the last key moves from 0 to 5.
    const Case cases[] = {
        {{{0.0f, 1.0f}, {1.0f, 0.5f}, {4.0f, 0.0f}}, 8.0f, {{0.0f, 1.0f}, {2.0f, 0.5f}, {8.0f, 0.0f}}},
        {{{0.5f, 1.0f}, {4.0f, 0.0f}}, -1.0f, {{0.0f, 1.0f}, {2.0f, 0.0f}}},
        {{{3.0f, 1.0f}}, 6.0f, {{6.0f, 1.0f}}},
        // The last key at 0: no scale; the inner keys keep their times within the length.
        {{{0.0f, 1.0f}, {1.0f, 0.5f}, {9.0f, 0.4f}, {0.0f, 0.0f}},
         5.0f,
         {{0.0f, 1.0f}, {1.0f, 0.5f}, {5.0f, 0.4f}, {5.0f, 0.0f}}},
    };
    for (const Case& c : cases)
    {
        action.curves[0].RemoveAll();
        for (const auto& [time, value] : c.keys)
            action.curves[0].Append(CurveKey{time, value, 0});
        action.FitCurveToLength(0, c.length, false);
        EXPECT_EQ(KeysOf(action.curves[0]), c.expected) << c.length;
    }
    action.curves[1].RemoveAll();
    action.FitCurveToLength(1, 3.0f, false);
    EXPECT_EQ(action.curves[1].GetCount(), 0) << "a curve without keys changes nothing";
    // The action has no curve 7, so GetCurve answers null and the call must return without
    // touching anything.
    action.FitCurveToLength(7, 3.0f, false);
}

TEST(CutsceneActionTest, CurvesEvaluatePiecewiseLinearly)
{
    CCutscene cutscene(true);
    CurveAction action(&cutscene);
    action.SetLength(4.0f);
    SetKeys(action.curves[0], {{0.0f, 1.0f}, {4.0f, 0.0f}});
    struct Case
    {
        float time;
        float value;
    };
    // Between keys the value follows the straight line: at time 1 it is 1 - 1/4 = 0.75. Before the
    // first key and after the last, the nearest key's value holds, so -1 gives 1 and 9 gives 0.
    for (const Case& c :
         {Case{2.0f, 0.5f}, Case{-1.0f, 1.0f}, Case{4.0f, 0.0f}, Case{9.0f, 0.0f}, Case{1.0f, 0.75f}})
        EXPECT_FLOAT_EQ(EvaluateKeyCurve(action, 0, c.time), c.value) << c.time;
    action.curves[1].RemoveAll();
    EXPECT_EQ(EvaluateKeyCurve(action, 1, 1.0f), 0.0f) << "no keys: 0";
    EXPECT_EQ(EvaluateKeyCurve(action, 5, 1.0f), 0.0f) << "no curve: 0";
}

TEST(CutsceneActionTest, CurvesGrowFromFilesAndNeverShrink)
{
    const char* error = nullptr;
    KeyCurve three;
    SetKeys(three, {{0.0f, 0.1f}, {1.0f, 0.2f}, {2.0f, 0.3f}});
    KeyCurve two;
    SetKeys(two, {{5.0f, 5.0f}, {6.0f, 6.0f}});
    ASSERT_TRUE(RoundTrip(three, two, error));
    EXPECT_EQ(KeysOf(two), KeysOf(three)) << "a 3-key file grows a 2-key curve";

    KeyCurve one;
    SetKeys(one, {{0.5f, 0.7f}});
    // Filled again because the read above left this curve with three keys.
    SetKeys(two, {{5.0f, 5.0f}, {6.0f, 6.0f}});
    ASSERT_TRUE(RoundTrip(one, two, error));
    EXPECT_EQ(KeysOf(two), (std::vector<std::pair<float, float>>{{0.5f, 0.7f}, {6.0f, 6.0f}}))
        << "a 1-key file changes the first key only";

    // Key 10 is stored as "EP10"; more than 100 keys are neither written nor read.
    KeyCurve twelve;
    for (int32_t i = 0; i < 12; ++i)
        twelve.Append(CurveKey{float(i), float(i) * 0.5f, 0});
    // Written bare, without the "AcDt" chunk around it, since the bytes are only searched for tags
    // and not read back. Twelve keys are enough to reach two-digit numbers.
    const std::vector<uint8_t> bytes = cutscenebytes::Written(
        [&](ChunkSaver& writer) { EXPECT_TRUE(SerializeKeyCurve(twelve, writer, error)); });
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("EP10"), std::string::npos);
    EXPECT_NE(text.find("EP09"), std::string::npos);
    EXPECT_EQ(text.find("EP9"), std::string::npos) << "two digits, zero-padded";
}

TEST(CutsceneActionTest, DamagedCurvesAreRefusedWithAnErrorText)
{
    struct Case
    {
        int32_t count;
        int32_t keysWritten;
        // Bytes of an unrelated chunk after the keys.
        int32_t filler;
    };
    // A count beyond the keys' room, a negative count, more than 100 keys, and a key chunk
    // that is missing although the bytes would hold it.
    for (const Case& c : {Case{1000, 1, 0}, Case{-3, 0, 0}, Case{101, 101, 0}, Case{2, 1, 64}})
    {
        namespace kit = cutscenebytes;
        // The count is stored as the case claims it, whatever number of keys really follows.
        std::string payload = kit::Chunk("ENVs", kit::Value(c.count));
        for (int32_t i = 0; i < c.keysWritten; ++i)
        {
            char tag[16];
            // The remainder keeps the tag at four characters, which is what Chunk copies: for 101
            // keys the last one, i = 100, is tagged "EP00" again.
            std::snprintf(tag, sizeof(tag), "EP%02d", i % 100);
            payload += kit::Chunk(tag, kit::Chunk("EPtm", kit::Value(0.25f)) +
                                           kit::Chunk("EPfa", kit::Value(0.25f)));
        }
        // One key takes 8 + 12 + 12 = 32 bytes. With a count of 2 and one key written, the filler
        // chunk adds 8 + 64 = 72 bytes, so a check of the remaining room alone would accept the
        // count; the read has to notice that the second key's tag is absent.
        if (c.filler > 0)
            payload += kit::Chunk("Fill", std::string(size_t(c.filler), '\0'));
        KeyCurve curve;
        // Two keys to start with, so the bound of 3 at the end would catch a curve grown to the
        // claimed 1000 or 101.
        SetKeys(curve, {{0.0f, 1.0f}, {1.0f, 1.0f}});
        kit::ReadAsAction(kit::AsBytes(kit::Chunk("AcDt", payload)),
                          [&](ChunkSaver& reader)
                          {
                              // Starts as null for each case, so a text found afterwards comes
                              // from this read.
                              const char* error = nullptr;
                              EXPECT_FALSE(SerializeKeyCurve(curve, reader, error)) << c.count;
                              EXPECT_NE(error, nullptr) << c.count;
                          });
        EXPECT_LE(curve.GetCount(), 3) << "no key is made for a refused count";
    }
}

// The actor lookup searches the objects of a scene, which the plain tests above do without.
class CutsceneActorTest : public ScriptHostFixture
{
};

TEST_F(CutsceneActorTest, ActorsAreFoundByExactNameAmongAcceptedObjects)
{
    auto door = MakeObject(5, "NpcDoor");
    auto guard = MakeObject(6, "Guard");
    auto npc = MakeObject(7, "NpcGuard");
    CCutscene cutscene(true);
    CurveAction action(&cutscene);
    EXPECT_EQ(FindActionActor(action, "NpcGuard"), npc.get());
    EXPECT_EQ(FindActionActor(action, "npcguard"), nullptr) << "letter case counts";
    EXPECT_EQ(FindActionActor(action, "Guard"), nullptr) << "the action refuses that object";
    // The start of "NpcDoor" is not enough: the whole name has to match, although the action
    // itself would accept that object.
    EXPECT_EQ(FindActionActor(action, "NpcDoo"), nullptr);
    EXPECT_EQ(FindActionActor(action, nullptr), nullptr);
    // The global manager is put back right after the check, before the objects are unlinked and
    // the fixture is torn down.
    CObjectManager* saved = gObjectManager;
    gObjectManager = nullptr;
    EXPECT_EQ(FindActionActor(action, "NpcGuard"), nullptr) << "no scene, no actor";
    gObjectManager = saved;
    // The local smart pointers hold these objects and end with the test, so each object is
    // unlinked first.
    for (auto* object : {door.get(), guard.get(), npc.get()})
        Unlink(object);
}
