// The ".cutscene" file: the bytes of a new cutscene, the header chunks and their defaults,
// the action list with its kind names and common chunks, the camera tracks, and the
// errors of damaged files.
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "cutscene/CutsceneActionCameraFrame.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "script/ScriptHostFixture.h"

#include "CutsceneBytes.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace cutscenefiletest
{
using cutscenebytes::Chunk;
using cutscenebytes::ReadCutsceneBytes;
using cutscenebytes::Value;
using cutscenebytes::WriteCutsceneBytes;
using cutscenebytes::Written;

// A "main" chunk with the magic and whatever else the test writes.
std::vector<uint8_t> MainWith(const std::function<void(ChunkSaver&)>& rest, int32_t magic = kCutsceneMagic)
{
    // The lambda runs inside Written, so capturing by reference is enough. What `rest` writes
    // lands inside "main" after the magic, and a test can pass another magic to make a bad header.
    return Written(
        [&](ChunkSaver& saver)
        {
            saver.BeginChunk("main");
            saver.Process(ChunkSaver::OP_WHOLE, "mAgc", 4, &magic);
            rest(saver);
            saver.EndChunk("main");
        });
}

// Writes only the name, start time and track of an action; the remaining chunks are absent.
// nameBytes is given apart from the text so that a test can leave out the terminating zero.
void WriteAction(ChunkSaver& saver, const char* name, size_t nameBytes, float start, int32_t track)
{
    saver.BeginChunk("AcDt");
    saver.Process(ChunkSaver::OP_WHOLE, "AcNm", int32_t(nameBytes), const_cast<char*>(name));
    saver.Process(ChunkSaver::OP_WHOLE, "StTm", 4, &start);
    saver.Process(ChunkSaver::OP_WHOLE, "TrNo", 4, &track);
    saver.EndChunk("AcDt");
}
} // namespace cutscenefiletest

using namespace cutscenefiletest;

// Reading a cutscene changes the global gCutsceneWideScreen, so its value is kept for the length
// of each test and put back, and no test sees what another one read.
class CutsceneFileTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        m_savedWide = gCutsceneWideScreen;
    }
    void TearDown() override
    {
        gCutsceneWideScreen = m_savedWide;
        ScriptHostFixture::TearDown();
    }

private:
    uint8_t m_savedWide = 1;
};

// Pins the order, tags, sizes and values of the chunks at once, because the whole output is
// compared as one string. A change to any default or to the writing order shows here.
TEST_F(CutsceneFileTest, ANewCutsceneWritesTheGoldenBytes)
{
    std::string payload = Chunk("mAgc", Value<int32_t>(34235234)) + Chunk("TlTm", Value(10.0f)) +
                          Chunk("ENDM", Value(0.0f)) + Chunk("CamT", Value<int32_t>(1));
    for (const auto& [tag, value] : std::vector<std::pair<const char*, uint8_t>>{
             {"PPsu", 1}, {"PPsm", 1}, {"PPsk", 1}, {"PPsf", 1}, {"PPwh", 1}, {"PPpv", 1}, {"PPud", 0}})
        payload += Chunk(tag, Value(value));
    // No action chunks follow a count of 0, so this is the last chunk inside "main".
    payload += Chunk("acNo", Value<int32_t>(0));
    const std::string golden = Chunk("main", payload);

    CCutscene cutscene(true);
    const std::vector<uint8_t> bytes = WriteCutsceneBytes(cutscene);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), golden);

    // Read back and written again, the bytes stay the same; through a file too.
    CCutscene again(true);
    EXPECT_EQ(ReadCutsceneBytes(again, bytes), "");
    // Writing what was just read must give the same bytes, so neither direction drops or alters a
    // value.
    EXPECT_EQ(WriteCutsceneBytes(again), bytes);
    TempFolder folder("cutscene_file");
    ASSERT_TRUE(folder.Made());
    const std::string path = (folder.Path() / "empty.cutscene").string();
    EXPECT_EQ(cutscenebytes::WriteCutsceneFile(again, path), golden);
    CCutscene fromFile(true);
    EXPECT_EQ(cutscenebytes::ReadCutsceneFile(fromFile, path, true), "");
    EXPECT_EQ(fromFile.GetCameraTrackCount(), 1);

    const std::string missing = (folder.Path() / "missing.cutscene").string();
    EXPECT_EQ(fromFile.Read(missing.c_str(), nullptr, true), "Can't open file for reading: " + missing + ".");
    // The parent folders do not exist and Write does not create them, so opening the file fails.
    const std::string unwritable = (folder.Path() / "no" / "such" / "folder.cutscene").string();
    EXPECT_EQ(fromFile.Write(unwritable.c_str(), nullptr),
              "Can't open file for writing: " + unwritable + ".");
}

// One cutscene serves all the reads below, so a value set by hand or by one read is what the next
// read starts from. That is how a missing chunk is seen to keep the value.
TEST_F(CutsceneFileTest, HeaderErrorsAndDefaults)
{
    CCutscene cutscene(true);
    EXPECT_EQ(ReadCutsceneBytes(cutscene, MainWith([](ChunkSaver&) {}, 1)),
              "Bad magic, should be 34235234, but is 1.");

    // Only the magic: every other value keeps its default.
    cutscene.TimelineLength = 4.0f;
    // Set to 0 beforehand, so the 1 expected after reading must come from Read, which passes the
    // cutscene's own letterbox flag on to the global.
    gCutsceneWideScreen = 0;
    EXPECT_EQ(ReadCutsceneBytes(cutscene, MainWith([](ChunkSaver&) {})), "");
    EXPECT_EQ(cutscene.TimelineLength, 4.0f) << "a missing chunk keeps the value";
    EXPECT_EQ(cutscene.GetCameraTrackCount(), 1);
    EXPECT_TRUE(cutscene.GetActions().empty());
    EXPECT_EQ(gCutsceneWideScreen, 1) << "the letterbox switch follows the file";

    // Play flags read into their fields; the letterbox flag reaches the camera's switch.
    const std::vector<uint8_t> flags = MainWith(
        [](ChunkSaver& saver)
        {
            uint8_t off = 0;
            float end = 6.0f;
            saver.Process(ChunkSaver::OP_WHOLE, "ENDM", 4, &end);
            // These flags are 1 in a new cutscene, so reading 0 shows that the chunks arrived.
            // "PPud" is left out because it is 0 already.
            for (const char* tag : {"PPsu", "PPsm", "PPsk", "PPsf", "PPwh", "PPpv"})
                saver.Process(ChunkSaver::OP_WHOLE, tag, 1, &off);
        });
    // A null path is reported as a file that cannot be opened, with nothing in the place of the
    // name.
    EXPECT_EQ(cutscene.Read(nullptr, nullptr, false), "Can't open file for reading: .");
    EXPECT_EQ(ReadCutsceneBytes(cutscene, flags), "");
    EXPECT_EQ(cutscene.GetEndTime(), 6.0f);
    // The flags are not negative, so a sum of 0 means that all six are 0. A failure does not tell
    // which one was left on.
    EXPECT_EQ(cutscene.ShowUserInterface + cutscene.EndCallbackValue + cutscene.Skippable +
                  cutscene.FadeFullScreen + cutscene.HideWeapon + cutscene.Letterbox,
              0);
    // The earlier read left this at 1, so the 0 comes from the file just read.
    EXPECT_EQ(gCutsceneWideScreen, 0);
}

TEST_F(CutsceneFileTest, KindNamesAreExactAndCountsAreBounded)
{
    struct Case
    {
        const char* what;
        // Writes the chunks that follow the magic inside "main".
        std::function<void(ChunkSaver&)> body;
        const char* error;
        // Actions read before an error stay in the cutscene, so a failed read can leave a partly
        // filled list.
        size_t actionsKept;
    };
    const Case cases[] = {
        {"a capital F",
         [](ChunkSaver& saver)
         {
             // The 12 bytes are the 11 letters and the zero, so only the spelling of the name can
             // be at fault.
             int32_t count = 1;
             saver.Process(ChunkSaver::OP_WHOLE, "acNo", 4, &count);
             WriteAction(saver, "Screen Fade", 12, 0.0f, 0);
         },
         "Unknown action id: 0 (Screen Fade)", 0},
        {"a count beyond the bytes",
         [](ChunkSaver& saver)
         {
             // A good action chunk follows, yet none is kept: the count is refused before any
             // action is read. This keeps a damaged count from driving the loop.
             int32_t count = 1000000;
             saver.Process(ChunkSaver::OP_WHOLE, "acNo", 4, &count);
             WriteAction(saver, "CameraFrame", 12, 0.0f, 0);
         },
         "Bad action count 1000000.", 0},
        {"a negative count",
         [](ChunkSaver& saver)
         {
             int32_t count = -1;
             saver.Process(ChunkSaver::OP_WHOLE, "acNo", 4, &count);
         },
         "Bad action count -1.", 0},
        {"an action chunk missing",
         [](ChunkSaver& saver)
         {
             // Two actions are promised and one is written. The 200 filler bytes leave enough data
             // for the count to pass the check against the bytes, so reading gets as far as the
             // missing action. The error counts from 0: action 1 is the second.
             int32_t count = 2;
             saver.Process(ChunkSaver::OP_WHOLE, "acNo", 4, &count);
             WriteAction(saver, "CameraFrame", 12, 0.0f, 0);
             std::vector<uint8_t> filler(200, 0);
             saver.Process(ChunkSaver::OP_WHOLE, "Fill", 200, filler.data());
         },
         "Missing action 1 of 2.", 1},
        {"a name without its zero byte",
         [](ChunkSaver& saver)
         {
             // Only the first 11 bytes of the text are written, which spell "CameraFrame" with no
             // zero after them. The action is still made, so the reader has to end the name
             // itself.
             int32_t count = 1;
             saver.Process(ChunkSaver::OP_WHOLE, "acNo", 4, &count);
             WriteAction(saver, "CameraFrameXYZ", 11, 2.0f, 0);
         },
         "", 1},
    };
    for (const Case& c : cases)
    {
        // A new cutscene for each case, so the number of actions kept comes from this read alone.
        CCutscene cutscene(true);
        EXPECT_EQ(ReadCutsceneBytes(cutscene, MainWith(c.body)), c.error) << c.what;
        EXPECT_EQ(cutscene.GetActions().size(), c.actionsKept) << c.what;
    }
}

TEST_F(CutsceneFileTest, CameraKeysLandOnTheirTracksAndActionsRoundTrip)
{
    CCutscene cutscene(true);
    cutscene.SetCameraTrackCount(2);
    struct ActionRow
    {
        const char* kind;
        float start;
        float length;
        int32_t track;
        uint8_t enabled;
    };
    // The rows are in order of start time, and the checks below rely on row i being action i. They
    // mix camera keys with other kinds on track 1, a disabled key, and a key on track 5, where
    // only tracks 0 and 1 exist.
    const ActionRow rows[] = {
        {"CameraCtrl", 0.0f, 0.0f, 0, 1}, {"CameraFrame", 0.5f, 0.0f, 1, 1}, {"CameraCtrl", 1.0f, 0.0f, 1, 0},
        {"Speech", 1.5f, 2.0f, 1, 1},     {"CameraCtrl", 2.0f, 0.0f, 0, 1},  {"CameraCtrl", 3.0f, 0.0f, 5, 1},
    };
    for (const ActionRow& row : rows)
    {
        std::unique_ptr<CCutsceneAction> action(CreateCutsceneAction(row.kind, &cutscene));
        ASSERT_NE(action, nullptr);
        // The fields are set before AddAction, because the move leaves `action` empty.
        action->StartTime = row.start;
        action->Length = row.length;
        action->Track = row.track;
        action->Enabled = row.enabled;
        action->CurvesShown = 1;
        cutscene.AddAction(std::move(action));
    }
    // The casts here and below depend on the table: row 3 is the speech and row 4 the camera key
    // at 2 s. Moving a row means changing these indices.
    auto& speech = static_cast<CCutsceneActionSpeech&>(*cutscene.GetActions()[3]);
    std::snprintf(speech.ActorName, sizeof(speech.ActorName), "%s", "Anna");
    CTextProperty::AssignText(speech.speech_file, "anna_01.ogg");
    speech.Volume = 0.5f;
    auto& key = static_cast<CCutsceneActionCameraCtrl&>(*cutscene.GetActions()[4]);
    key.Frame.eye = CVector3(1, 2, 3);
    key.Frame.target = CVector3(4, 5, 6);
    key.Frame.fieldOfView = 0.75f;
    key.Frame.roll = 12.0f;
    key.Interpolation = CCutsceneActionCameraCtrl::kBezier;
    key.PositionHandleAfter = CVector3(7, 8, 9);
    key.Speed_control = 1;
    // UpdateSpeedIntegrals is not called here, and the frame's planes are not set either, so the
    // derived values checked after loading must have been worked out by the reader.
    key.PositionSpeedCurve[1].Value = 4.0f;
    key.Near_plane_distance = 2.0f;
    key.Far_plane_distance = 900.0f;
    const std::vector<uint8_t> bytes = WriteCutsceneBytes(cutscene);

    // Drops the lines printed so far, so the single line counted below belongs to the read.
    console.TakeLines();
    CCutscene loaded(true);
    EXPECT_EQ(ReadCutsceneBytes(loaded, bytes), "");
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 1u) << "one error line for the key on a track that is not there";
    EXPECT_EQ(lines[0].colour, COLOR_RED);
    EXPECT_NE(lines[0].text.find("CameraCtrl"), std::string::npos) << lines[0].text;

    // The key on track 5 is reported but not lost: the list keeps all six actions.
    ASSERT_EQ(loaded.GetActions().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const CCutsceneAction& action = *loaded.GetActions()[i];
        EXPECT_STREQ(action.GetTypeName(), rows[i].kind) << i;
        EXPECT_EQ(action.StartTime, rows[i].start) << i;
        EXPECT_EQ(action.Length, rows[i].length) << i;
        EXPECT_EQ(action.SavedLength, rows[i].length) << i;
        EXPECT_EQ(action.Track, rows[i].track) << i;
        EXPECT_EQ(action.Enabled, rows[i].enabled) << i;
        EXPECT_EQ(action.CurvesShown, 1) << i;
    }
    ASSERT_EQ(loaded.GetCameraTrackCount(), 2);
    // Track 0 holds rows 0 and 4. Track 1 holds only row 2, which is disabled but still on its
    // track; the frame and speech actions also carry track number 1 and are left out.
    const std::vector<CCutsceneAction*> track0 = {loaded.GetActions()[0].get(), loaded.GetActions()[4].get()};
    const std::vector<CCutsceneAction*> track1 = {loaded.GetActions()[2].get()};
    EXPECT_EQ(*loaded.GetCameraTrack(0), track0);
    EXPECT_EQ(*loaded.GetCameraTrack(1), track1) << "only camera keys are on tracks";

    const auto& speechRead = static_cast<const CCutsceneActionSpeech&>(*loaded.GetActions()[3]);
    EXPECT_STREQ(speechRead.ActorName, "Anna");
    EXPECT_STREQ(speechRead.speech_file, "anna_01.ogg");
    EXPECT_EQ(speechRead.Volume, 0.5f);
    const auto& keyRead = static_cast<const CCutsceneActionCameraCtrl&>(*loaded.GetActions()[4]);
    EXPECT_EQ(keyRead.Frame.eye.z, 3.0f);
    EXPECT_EQ(keyRead.Frame.target.x, 4.0f);
    EXPECT_EQ(keyRead.Frame.fieldOfView, 0.75f);
    EXPECT_EQ(keyRead.Frame.roll, 12.0f);
    EXPECT_EQ(keyRead.Frame.nearPlane, 2.0f) << "the planes are derived from the requested ones";
    EXPECT_EQ(keyRead.Frame.farPlane, 900.0f);
    EXPECT_EQ(keyRead.PositionHandleAfter.y, 8.0f);
    EXPECT_EQ(keyRead.PositionSpeedCurve[1].Value, 4.0f);
    // The first two speeds are 0 and 4, each counting for a quarter: 0 / 4 + 4 / 4 = 1.
    EXPECT_EQ(keyRead.PositionSpeedIntegral[2], 1.0f) << "the integrals are computed after reading";
    EXPECT_EQ(WriteCutsceneBytes(loaded), bytes) << "written again, the same bytes";

    // Removing the key that is on no track leaves the tracks alone.
    CCutsceneAction* offTrack = loaded.GetActions()[5].get();
    // The key's track number, 5, is beyond the two tracks, so the call must cope with a number
    // that has no track behind it.
    loaded.RemoveFromCameraTrack(offTrack);
    EXPECT_EQ(*loaded.GetCameraTrack(0), track0);
    EXPECT_EQ(*loaded.GetCameraTrack(1), track1);
}

TEST_F(CutsceneFileTest, ThePlayStateRoundTrips)
{
    CCutscene cutscene(true);
    cutscene.AddAction(std::unique_ptr<CCutsceneAction>(CreateCutsceneAction("CameraFrame", &cutscene)));
    cutscene.StartGameTime.SetTicks(123456789);
    cutscene.CurrentTime = 2.5f;
    cutscene.ResumeIndex = 1;
    cutscene.SkipStartTime = 1.0f;
    cutscene.KeepTime = 1;
    const std::vector<uint8_t> bytes = Written([&](ChunkSaver& saver) { cutscene.SerializeState(saver, 0); });
    // The chunk's tag and size take 8 bytes and the play state 27. Nothing follows, as the
    // cutscene has no weapon change to link.
    ASSERT_EQ(bytes.size(), 8u + 27u);

    CCutscene loaded(true);
    // The action has to be there before the state is read, since the resume index is limited by
    // the number of actions.
    loaded.AddAction(std::unique_ptr<CCutsceneAction>(CreateCutsceneAction("CameraFrame", &loaded)));
    std::vector<uint8_t> copy = bytes;
    // A resume index beyond the actions is brought back within them.
    const int32_t far = 99;
    // Skips the 8 bytes of tag and size, then 16 bytes of play state, to overwrite the resume
    // index in the copy.
    std::memcpy(copy.data() + 8 + 16, &far, 4);
    cutscenebytes::ReadFrom(copy, [&](ChunkSaver& saver) { loaded.SerializeState(saver, 1); });
    EXPECT_EQ(loaded.StartGameTime.GetTicks(), 123456789);
    EXPECT_EQ(loaded.CurrentTime, 2.5f);
    // The 99 comes back as 1, the number of actions. One past the last action is therefore a valid
    // index, meaning that none is left to start.
    EXPECT_EQ(loaded.ResumeIndex, 1);
    EXPECT_EQ(loaded.SkipStartTime, 1.0f);
    EXPECT_EQ(loaded.KeepTime, 1);
}
