// The cutscene sound action: its length from real sound files, missing files, the volume
// envelope played as a chain of fades, the skip fade, its emitter and wave, its editor
// answers and its chunks read back from a written file.
#include "cutscene/CutsceneActionSound.h"
#include "core/BoundingBox.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "cutscene/CutsceneAudio.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"
#include "files/PropertyDescriptor.h"
#include "script/ScriptHostFixture.h"
#include "sound/SoundStub.h"
#include "tests/cutscene/CutsceneBytes.h"
#include "tests/cutscene/CutsceneSoundRecorder.h"
#include "tests/sound/SoundTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Runs sound actions against a recorder that notes each sound engine call as text, so a test
// compares strings instead of listening. SetUp mounts a folder of the test as the "sounds"
// directory; WriteSound fills it with real or junk files, and MakeSound or MakeEnvelopeSound
// builds an action on the shared cutscene. The tests then call Preload, ResolveTargets, Begin,
// Update and Finish by hand, or let the cutscene do it, and read the recorder after each step.
// Taking the calls also empties the list, so a forgotten take shows up in the next comparison.
class CutsceneActionSoundTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        m_sounds = folder.Root() / "sounds";
        std::filesystem::create_directories(m_sounds);
        // A fatal assertion in SetUp keeps the test body from running, so no test goes on with an
        // unmounted folder and reports confusing missing files.
        ASSERT_TRUE(gFileSystem.MountDirectory("sounds", m_sounds.c_str()));
        cutscene.SoundsEnabled = 1;
        // Long enough for the latest action here, which starts at 10 s and lasts 4 s.
        cutscene.EndTime = 20.0f;
    }
    void TearDown() override
    {
        // The file system is global, so a mount left behind would still point at this test's
        // folder when the next test starts.
        gFileSystem.UnmountDirectory("sounds");
        ScriptHostFixture::TearDown();
    }

    void WriteSound(const std::string& name, const std::string& bytes)
    {
        folder.Write("sounds/" + name, bytes);
    }

    // A sound action of the cutscene (not added to it) playing `file`.
    std::unique_ptr<CCutsceneActionSound> MakeSound(const char* file)
    {
        auto sound = std::make_unique<CCutsceneActionSound>(&cutscene);
        CTextProperty::AssignText(sound->sound_file, file);
        return sound;
    }

    // The envelope (0, 1), (2, 0.5), (4, 0) on a 4-second sound at Volume 0.8.
    std::unique_ptr<CCutsceneActionSound> MakeEnvelopeSound()
    {
        // No wind.ogg is written here. Begin and Update work from the length set by hand; only
        // tests that call Preload, UpdateProperties or load a file need the real one.
        auto sound = MakeSound("wind.ogg");
        sound->SetLengthAndSaved(4.0f);
        // A new action already has keys of its own (the length test reads key 1 without adding
        // any), so they go first; otherwise the three keys below would be appended behind them.
        sound->Envelope.RemoveAll();
        sound->Envelope.Append(CurveKey{0.0f, 1.0f, 0});
        sound->Envelope.Append(CurveKey{2.0f, 0.5f, 0});
        sound->Envelope.Append(CurveKey{4.0f, 0.0f, 0});
        sound->Volume = 0.8f;
        return sound;
    }

    // Returns the calls noted since the last take and clears them. Many tests drop the result on
    // purpose, to forget set-up calls before the step they check.
    std::vector<std::string> TakeCalls() { return recorder.TakeCalls(); }

    std::filesystem::path m_sounds;
    CutsceneSoundRecorder recorder;
    // Declared after the recorder, so it is destroyed before it: actions still in the cutscene
    // call the sound engine while being deleted, and the recorder is there to receive that.
    CCutscene cutscene;
};

TEST_F(CutsceneActionSoundTest, TheLengthFollowsTheFileUnlessTheSoundLoops)
{
    WriteSound("wind.ogg", soundtest::OggTone(1, 22050, 3.0));
    auto sound = MakeSound("wind.ogg");
    // A wrong length on purpose: Preload has to replace 9 with the 3 s of the file, not merely
    // fill in a missing value.
    sound->Length = 9.0f;
    sound->Preload();
    EXPECT_NEAR(sound->Length, 3.0f, 0.01f) << "a 3 s sound with Loop 0 lasts 3 s";
    EXPECT_EQ(sound->SavedLength, sound->Length);
    EXPECT_FLOAT_EQ(sound->Envelope[1].Time, sound->Length) << "the envelope's last key follows";
    EXPECT_EQ(sound->WaveIndex, -1) << "an Ogg file is measured, not registered";
    sound->ResolveTargets();
    EXPECT_EQ(sound->Ready, 1);

    auto looping = MakeSound("WIND.OGG");
    looping->Loop = 1;
    // Differs from the file's 3 s, so the kept length (7) and the measured SoundDuration (3) can
    // be told apart.
    looping->SetLength(7.0f);
    looping->Preload();
    EXPECT_EQ(looping->Length, 7.0f) << "a looping sound keeps its edited length";
    EXPECT_NEAR(looping->SoundDuration, 3.0f, 0.01f) << "the extension is found whatever its case";

    // Any other wave is registered with the sound engine, which tells its length.
    WriteSound("door.wav", soundtest::Wav(soundtest::Tone(1, 22050, 0.5)));
    // The engine reports 2.5 s while the file itself holds 0.5 s. A Length of 2.5 therefore proves
    // that the wave's length comes from the registration and not from measuring the file.
    recorder.waveLength = 2.5f;
    recorder.waveIndex = 6;
    auto wave = MakeSound("door");
    // Sound_Mode 1 reaches the registration as 3d=1, so the mode has to be set before Preload.
    wave->Sound_Mode = 1;
    TakeCalls();
    wave->Preload();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"RegisterWave door 3d=1"});
    EXPECT_EQ(wave->WaveIndex, 6);
    EXPECT_EQ(wave->Length, 2.5f);
}

TEST_F(CutsceneActionSoundTest, AMissingOrUnreadableFileIsLoggedAndTheSoundIsNotReady)
{
    // The file exists but holds no Ogg stream, which separates "can't read" from "can't find" in
    // the cases below.
    WriteSound("junk.ogg", std::string(5000, 'j'));
    const struct
    {
        const char* file;
        const char* line;
    } cases[] = {
        {"gone.ogg", "Sound: can't find sound file gone.ogg"},
        {"gone", "Sound: can't find sound file gone"},
        {"junk.ogg", "Sound: can't read sound file junk.ogg"},
        {"../outside.ogg", "Sound: can't find sound file ../outside.ogg"},
    };
    for (const auto& c : cases)
    {
        auto sound = MakeSound(c.file);
        // A stale length that has to drop to 0; with it left at 5 the action would look playable
        // although it has no sound.
        sound->Length = 5.0f;
        console.TakeLines();
        sound->Preload();
        const std::vector<ConsoleLine> lines = console.TakeLines();
        // Fatal, because the next line reads element 0, which does not exist in an empty list.
        ASSERT_EQ(lines.size(), 1u) << c.file;
        EXPECT_EQ(lines[0], (ConsoleLine{COLOR_RED, c.line}));
        EXPECT_EQ(sound->SoundDuration, 0.0f) << c.file;
        EXPECT_EQ(sound->Length, 0.0f) << c.file;
        sound->ResolveTargets();
        EXPECT_EQ(sound->Ready, 0) << c.file;
    }
    auto unnamed = MakeSound(nullptr);
    console.TakeLines();
    TakeCalls();
    unnamed->Preload();
    EXPECT_TRUE(console.TakeLines().empty()) << "no file is no fault";
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{}) << "nothing is asked of the sound engine";
}

// Expected fades come from the keys times Volume 0.8, giving targets 0.8, 0.4 and 0. Each fade
// runs from the current frame to the next key: at 0.1 s it goes to 0.5 x 0.8 = 0.4 over 2 - 0.1 =
// 1.9 s. A frame well past a key first sets the volume due at that moment with a zero-length fade:
// at 3 s the envelope is 0.25, so 0.2 at once, then 0 over the last second.
TEST_F(CutsceneActionSoundTest, TheEnvelopeIsPlayedAsAChainOfFades)
{
    const struct
    {
        const char* what;
        std::vector<float> frames;
        std::vector<std::string> calls;
    } cases[] = {
        {"the frames of a steady run",
         {0.0f, 0.1f, 1.0f, 1.95f, 2.01f, 3.0f, 4.0f},
         {"FadeStubWaves -1 0.400 1.900", "FadeStubWaves -1 0.000 1.990"}},
        {"a frame jumping from 1 s to 3 s",
         {0.0f, 1.0f, 3.0f},
         {"FadeStubWaves -1 0.400 1.000", "FadeStubWaves -1 0.200 0.000", "FadeStubWaves -1 0.000 1.000"}},
        {"a frame passing two keys",
         {0.0f, 3.0f},
         {"FadeStubWaves -1 0.200 0.000", "FadeStubWaves -1 0.000 1.000"}},
    };
    for (const auto& c : cases)
    {
        auto sound = MakeEnvelopeSound();
        TakeCalls();
        sound->Begin(false);
        EXPECT_EQ(TakeCalls(), std::vector<std::string>{"PlayWave wind.ogg loop=0 2d=1 volume=0.800 0 1 -1"})
            << c.what << ": the wave starts at the first key times Volume";
        // The frames go to one action in rising order, since it remembers which key it has
        // reached. A frame that passes no key adds no call, as with 1.0 and 1.95 in the steady
        // run.
        for (float time : c.frames)
            sound->Update(time);
        EXPECT_EQ(TakeCalls(), c.calls) << c.what;
        sound->Finish();
        EXPECT_EQ(TakeCalls(), std::vector<std::string>{"StopStubWaves -1"}) << c.what;
        // The id returns to -1 on Finish, and that is what makes the second Finish below do
        // nothing.
        EXPECT_EQ(sound->PlayId, -1);
        sound->Finish();
        EXPECT_TRUE(TakeCalls().empty()) << "stopped once";
    }

    // Started late in the cutscene: the envelope runs from the action's start.
    auto late = MakeEnvelopeSound();
    late->StartTime = 10.0f;
    late->Begin(false);
    // These two frames get the first fade under way, and its call is dropped. At 12.05 the action
    // is 2.05 s old, just past the second key, so the fade to 0 takes 4 - 2.05 = 1.95 s.
    late->Update(10.0f);
    late->Update(10.1f);
    TakeCalls();
    late->Update(12.05f);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"FadeStubWaves -1 0.000 1.950"});
}

TEST_F(CutsceneActionSoundTest, ASkipFadesTheSoundOutOnce)
{
    // The skip began at 0.5 s and it is now 1.0 s, so half of the one-second fade has passed and
    // the factor is 0.5.
    cutscene.SkipFadeDuration = 1.0f;
    cutscene.SkipStartTime = 0.5f;
    cutscene.CurrentTime = 1.0f;
    ASSERT_FLOAT_EQ(cutscene.GetSkipFactor(), 0.5f);

    auto sound = MakeEnvelopeSound();
    sound->Begin(false);
    TakeCalls();
    sound->Update(1.0f);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"FadeStubWaves -1 0.000 0.500"})
        << "factor 0.5 and 3 s left: half the skip fade";
    // With no current key the fade chain is over; a later envelope fade would raise the volume
    // again in the middle of the skip.
    EXPECT_EQ(sound->CurrentKey, -1);
    sound->Update(1.5f);
    EXPECT_TRUE(TakeCalls().empty()) << "the envelope stops after the skip fade";

    // Less of the action is left than of the skip fade.
    auto ending = MakeEnvelopeSound();
    ending->Begin(false);
    TakeCalls();
    // The skip alone would ask for 0.5 s, but only 4 - 3.8 = 0.2 s of the action remains, and the
    // shorter time wins.
    ending->Update(3.8f);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"FadeStubWaves -1 0.000 0.200"});
}

TEST_F(CutsceneActionSoundTest, NothingPlaysWhenOverSilencedOrWithoutSound)
{
    auto sound = MakeEnvelopeSound();
    TakeCalls();
    sound->Begin(true);
    cutscene.SoundsEnabled = 0;
    sound->Begin(false);
    cutscene.SoundsEnabled = 1;
    auto unnamed = MakeSound(nullptr);
    TakeCalls();
    unnamed->Begin(false);
    EXPECT_TRUE(TakeCalls().empty());

    // Here the engine refuses to start the wave, so PlayId stays -1 and both Update and Finish
    // must keep their hands off the emitter.
    recorder.soundOff = true;
    sound->Begin(false);
    EXPECT_EQ(sound->PlayId, -1);
    // Drops whatever the failed start recorded; the check below is about Update and Finish alone.
    TakeCalls();
    sound->Update(1.0f);
    sound->Finish();
    EXPECT_TRUE(TakeCalls().empty()) << "a sound the engine did not start is left alone";
}

TEST_F(CutsceneActionSoundTest, A3DSoundPlacesItsOwnEmitter)
{
    auto sound = MakeSound("bell.ogg");
    sound->SetLengthAndSaved(2.0f);
    sound->Sound_Mode = 1;
    // Loop and Sound_Mode both differ from the envelope tests, so the call shows loop=1 and 2d=0
    // where those show loop=0 and 2d=1.
    sound->Loop = 1;
    sound->Position = CVector3(1.0f, 2.0f, 3.0f);
    sound->WorkingRange = 150.0f;
    sound->SmallWorkingRange = 15.0f;
    sound->Volume = 0.5f;
    TakeCalls();
    sound->Begin(false);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"PlayWave bell.ogg loop=1 2d=0 volume=0.500 0 1 -1"});
    const CVector3 at = sound->Stub->GetPosition();
    EXPECT_EQ(at.x, 1.0f);
    EXPECT_EQ(at.z, 3.0f);
    EXPECT_EQ(sound->Stub->Range.load(), 150.0f);
    // The small range is handed over unchanged: 15 stays 15 and is not turned into a share of the
    // 150 range, which would be 10.
    EXPECT_EQ(sound->Stub->SmallRangePercent.load(), 15.0f);
    // ResetTarget stops the playing wave just as Finish does, so a reset in the middle of a sound
    // leaves nothing running.
    sound->ResetTarget();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"StopStubWaves -1"});

    CBoundingBox box;
    sound->GetBoundingBox(box);
    // The box reaches 5 units to each side of the position: 1 - 5 = -4 here and 3 + 5 = 8 below.
    // WorkingRange 150 plays no part in it.
    EXPECT_EQ(box.min.x, -4.0f);
    EXPECT_EQ(box.max.z, 8.0f);
    sound->Sound_Mode = 0;
    // The same box is passed again, still holding the 3D result, so the call itself has to make it
    // invalid; leaving it untouched would fail the check.
    sound->GetBoundingBox(box);
    EXPECT_FALSE(box.IsValid()) << "a 2D sound has no place";
}

TEST_F(CutsceneActionSoundTest, DeletingMarksOnlyTheWaveTheActionRegistered)
{
    WriteSound("wind.ogg", soundtest::OggTone(1, 22050, 1.0));
    WriteSound("door.wav", soundtest::Wav(soundtest::Tone(1, 22050, 0.5)));
    recorder.waveLength = 0.5f;
    // The index the recorder hands out for door.wav; it comes back in the MarkWaveUnused call. The
    // Ogg action keeps WaveIndex -1 and so has nothing to mark.
    recorder.waveIndex = 4;
    auto ogg = MakeSound("wind.ogg");
    ogg->Preload();
    auto wave = MakeSound("door.wav");
    wave->Preload();
    TakeCalls();
    // Deleted here and not at the end of the scope, so the calls of each destructor can be taken
    // separately.
    ogg.reset();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"RemoveStub"}) << "no wave of the table is marked";
    wave.reset();
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"RemoveStub", "MarkWaveUnused 4"}));
}

TEST_F(CutsceneActionSoundTest, EditingMeasuresANewFileAndKeepsTheVolumeInRange)
{
    WriteSound("wind.ogg", soundtest::OggTone(1, 22050, 3.0));
    auto sound = MakeSound("wind.ogg");
    // Out of range on purpose. The preview call shows volume=1.000, so the volume is already
    // limited when the new file is played.
    sound->Volume = 1.5f;
    TakeCalls();
    sound->UpdateProperties();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"PlayWave wind.ogg loop=0 2d=1 volume=1.000 0 1 -1"})
        << "a new file is played once as a preview";
    EXPECT_NEAR(sound->Length, 3.0f, 0.01f);
    EXPECT_EQ(sound->Volume, 1.0f);

    // As if the length were edited by hand: without Loop the file decides, so 8 goes back to 3,
    // though the unchanged name starts no new preview.
    sound->Length = 8.0f;
    sound->UpdateProperties();
    EXPECT_TRUE(TakeCalls().empty()) << "the same file is not played again";
    EXPECT_NEAR(sound->Length, 3.0f, 0.01f) << "the file's length comes back";

    sound->Loop = 1;
    sound->Length = 8.0f;
    // The lower end of the range: -1 becomes 0, as 1.5 became 1 above.
    sound->Volume = -1.0f;
    sound->UpdateProperties();
    EXPECT_EQ(sound->Length, 8.0f) << "a looping sound keeps its length";
    EXPECT_EQ(sound->Volume, 0.0f);
}

TEST_F(CutsceneActionSoundTest, EditorAnswers)
{
    auto sound = MakeSound("birds.ogg");
    EXPECT_STREQ(sound->GetDisplayName(), "Sound [birds.ogg] 2D");
    sound->Sound_Mode = 1;
    EXPECT_STREQ(sound->GetDisplayName(), "Sound [birds.ogg] 3D");
    auto unnamed = MakeSound(nullptr);
    EXPECT_STREQ(unnamed->GetDisplayName(), "Sound [?] 2D");
    std::string longName(1500, 'a');
    auto overlong = MakeSound(longName.c_str());
    // 1500 letters plus the text around them do not fit; 1023 characters and the closing zero fill
    // a buffer of 1024.
    EXPECT_EQ(std::strlen(overlong->GetDisplayName()), 1023u) << "cut to the display text";

    EXPECT_FALSE(sound->IsSameKind(*unnamed)) << "sounds never conflict";
    EXPECT_FALSE(sound->HasAdjustableLength());
    // Loop decides whether the length can be dragged, matching Preload, which overwrites the
    // length of a sound that does not loop.
    sound->Loop = 1;
    EXPECT_TRUE(sound->HasAdjustableLength());
    EXPECT_STREQ(sound->GetCurveName(0), "Volume");
    // The editor gets the action's own envelope, not a copy, so its changes take effect directly.
    // Index 1 gives null, as there is only one curve.
    EXPECT_EQ(sound->GetCurve(0), &sound->Envelope);
    EXPECT_EQ(sound->GetCurve(1), nullptr);
    EXPECT_EQ(sound->GetKindFlags(), CUTSCENE_KIND_ACTION);
    EXPECT_EQ(sound->PlaceFromEditor(nullptr), nullptr);
}

TEST_F(CutsceneActionSoundTest, FilesForTheArchiveAreFoundWithTheirExtension)
{
    // The content does not matter, since the search only asks whether a file exists and never
    // reads it as sound.
    WriteSound("rain.ogg", "x");
    WriteSound("door.wav", "x");
    WriteSound("plain", "x");
    // A name without extension is found as .ogg, as .wav or as it stands. A given extension is not
    // exchanged: "door.ogg" fails although door.wav is there. "../sounds/rain" leads to a real
    // file, so it is the way out of the folder that is refused.
    const struct
    {
        const char* name;
        const char* found;
    } cases[] = {
        {"rain", "rain.ogg"}, {"door", "door.wav"},   {"plain", "plain"}, {"rain.ogg", "rain.ogg"},
        {"door.ogg", ""},     {"../sounds/rain", ""}, {"", ""},           {"none", ""},
    };
    for (const auto& c : cases)
    {
        std::string found;
        // An empty expected name doubles as "not found", so one column checks both the return
        // value and the text.
        EXPECT_EQ(FindSoundFile(c.name, found), c.found[0] != '\0') << c.name;
        EXPECT_EQ(found, c.found) << c.name;
    }
}

TEST_F(CutsceneActionSoundTest, FieldsAndEnvelopeRoundTripThroughAFile)
{
    WriteSound("wind.ogg", soundtest::OggTone(1, 22050, 3.0));
    {
        auto sound = MakeEnvelopeSound();
        sound->StartTime = 1.5f;
        sound->Sound_Mode = 1;
        // Looping keeps the stored 4 s, although the file lasts 3 s. Without it, loading would
        // replace the length and the test could not tell a stored value from a measured one.
        sound->Loop = 1;
        sound->Position = CVector3(4.0f, 5.0f, 6.0f);
        sound->WorkingRange = 120.0f;
        sound->SmallWorkingRange = 12.0f;
        cutscene.AddAction(std::move(sound));
    }
    CCutscene loaded;
    const std::string bytes = cutscenebytes::WriteReadAndRewrite(cutscene, loaded, folder.Root(), true);
    ASSERT_EQ(loaded.GetActions().size(), 1u);
    // The reader has to build the right kind of action from the file; any other kind gives null
    // and stops the test before the fields are read.
    auto* read = dynamic_cast<CCutsceneActionSound*>(loaded.GetActions()[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->sound_file, "wind.ogg");
    EXPECT_EQ(read->StartTime, 1.5f);
    EXPECT_EQ(read->Length, 4.0f) << "a looping sound keeps the stored length";
    EXPECT_EQ(read->Sound_Mode, 1);
    EXPECT_EQ(read->Loop, 1);
    EXPECT_EQ(read->Position.y, 5.0f);
    EXPECT_EQ(read->WorkingRange, 120.0f);
    EXPECT_EQ(read->SmallWorkingRange, 12.0f);
    EXPECT_EQ(read->Volume, 0.8f);
    ASSERT_EQ(read->Envelope.GetCount(), 3);
    EXPECT_EQ(read->Envelope[1].Time, 2.0f);
    EXPECT_EQ(read->Envelope[1].Value, 0.5f);
    EXPECT_NEAR(read->SoundDuration, 3.0f, 0.01f) << "prepared: the file was measured";
    EXPECT_EQ(read->Ready, 1);

    // A copy takes the fields and the envelope.
    std::unique_ptr<CCutsceneAction> copy(read->Clone(nullptr));
    auto* sound = dynamic_cast<CCutsceneActionSound*>(copy.get());
    ASSERT_NE(sound, nullptr);
    EXPECT_STREQ(sound->sound_file, "wind.ogg");
    EXPECT_NE(sound->sound_file, read->sound_file) << "its own copy of the name";
    EXPECT_NE(sound->Stub, read->Stub) << "its own emitter";
    EXPECT_EQ(sound->Position.z, 6.0f);
    EXPECT_EQ(sound->Volume, 0.8f);
    EXPECT_EQ(sound->Loop, 1);
    ASSERT_EQ(sound->Envelope.GetCount(), 3);
    EXPECT_EQ(sound->Envelope[2].Value, 0.0f);

    // A file cut inside the envelope is refused with the reason.
    const size_t envelope = bytes.find("EP02");
    ASSERT_NE(envelope, std::string::npos);
    std::string damaged = bytes;
    // The new tag has the same four letters' length, so everything after it stays in place and
    // only the missing key chunk can cause the refusal.
    damaged.replace(envelope, 4, "XP02");
    CCutscene broken;
    EXPECT_NE(cutscenebytes::ReadCutsceneFile(broken, folder.Root() / "damaged.cutscene", damaged, false)
                  .find("Missing key chunk"),
              std::string::npos);
}

namespace cutscenesoundtest
{
// Collects the names of the files as they are written into an archive, so the test can compare
// them without opening the archive.
class KeyCollector : public CArchiveProgressListener
{
public:
    void OnArchiveFileWritten(const CIString& key) override { keys.push_back(key.str()); }
    std::vector<std::string> keys;
};
} // namespace cutscenesoundtest

TEST_F(CutsceneActionSoundTest, TheFilesPlayedGoIntoTheRecordedSoundsArchive)
{
    WriteSound("rain.ogg", "rain");
    WriteSound("door.wav", "door");
    WriteSound("hello.ogg", "hello");
    // Present in the folder but used by no action; its absence from the result shows that the
    // archive takes only the registered files.
    WriteSound("unused.ogg", "unused");
    const std::filesystem::path archive = folder.Root() / "sounds.zip";
    {
        // No archive yet: the mount keeps the name it is recorded into.
        CFileLogCapture log;
        gFileSystem.MountArchive("sounds", archive.c_str());
    }
    cutscenesoundtest::KeyCollector listener;
    gFileSystem.SetArchiveProgressListener(&listener);
    gFileSystem.StartRecording(true);
    // The names lack extensions, yet the archive lists rain.ogg and door.wav: the file that was
    // found is registered, not the name as typed. "missing" finds nothing and leaves no entry.
    // Each action dies at the end of its statement, so recording cannot depend on it.
    for (const char* file : {"rain", "door", "missing"})
        MakeSound(file)->RegisterUsedFiles();
    CCutsceneActionSpeech speech(&cutscene);
    CTextProperty::AssignText(speech.speech_file, "hello.ogg");
    speech.RegisterUsedFiles();
    EXPECT_TRUE(gFileSystem.WriteRecordedArchives());
    // The listener is a local object, and the global file system must not keep a pointer to it
    // after the test.
    gFileSystem.SetArchiveProgressListener(nullptr);
    // TearDown only unmounts the directory, so the archive mount has to be undone here.
    gFileSystem.UnmountArchive("sounds");
    // The keys arrive sorted by name, not in the order of registration, which was rain, door,
    // hello.
    EXPECT_EQ(listener.keys, (std::vector<std::string>{"door.wav", "hello.ogg", "rain.ogg"}));
}

TEST_F(CutsceneActionSoundTest, TheCutsceneStartsStepsAndStopsItsSounds)
{
    WriteSound("wind.ogg", soundtest::OggTone(1, 22050, 4.0));
    {
        auto sound = MakeEnvelopeSound();
        sound->StartTime = 1.0f;
        cutscene.AddAction(std::move(sound));
    }
    // The unique pointer was moved into the cutscene, so the action is reached through the
    // cutscene from here on.
    CCutsceneAction& action = *cutscene.GetActions()[0];
    action.Preload();
    action.ResolveTargets();
    ASSERT_EQ(action.Ready, 1);
    ASSERT_NEAR(action.Length, 4.0f, 0.01f);
    TakeCalls();
    // Cutscene times, with the action running from 1 to 5 s. At 1.5 it is 0.5 s old and fades for
    // 2 - 0.5 = 1.5 s; at 3.1 it is 2.1 s old and fades for 4 - 2.1 = 1.9 s. Being 0.1 s past the
    // key brings no separate volume jump, unlike the full second in the envelope test. 5.5 lies
    // past the end and stops the wave.
    const struct
    {
        float time;
        std::vector<std::string> calls;
    } frames[] = {
        {0.5f, {}},
        {1.0f, {"PlayWave wind.ogg loop=0 2d=1 volume=0.800 0 1 -1"}},
        {1.5f, {"FadeStubWaves -1 0.400 1.500"}},
        {3.1f, {"FadeStubWaves -1 0.000 1.900"}},
        {5.5f, {"StopStubWaves -1"}},
    };
    for (const auto& frame : frames)
    {
        cutscene.Update(frame.time, nullptr, true, false);
        EXPECT_EQ(TakeCalls(), frame.calls) << frame.time;
    }
}
