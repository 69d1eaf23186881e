// The cutscene speech action: the stream on the character's emitter, the script event,
// the subtitle shown and hidden, the skip fade, its length from real speech files, its
// editor answers and its chunks read back from a written file.
#include "cutscene/CutsceneActionSpeech.h"
#include "characters/BaseCharacterObject.h"
#include "core/EngineGlobals.h"
#include "cutscene/Cutscene.h"
#include "files/GlobalFeel.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseTemplate.h"
#include "script/ScriptHostFixture.h"
#include "tests/cutscene/CutsceneBytes.h"
#include "tests/cutscene/CutsceneSoundRecorder.h"
#include "tests/sound/SoundTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cutscenespeechtest
{
// Notes the dialog texts the cutscene hands to the screen.
class SubtitleHost : public ICutsceneHost
{
public:
    // The texts are copied into strings, because the pointers passed in need not stay valid after
    // the call; the script event test even deletes the speaker. Only the presence of a tag is
    // kept.
    struct Line
    {
        CBaseObject* speaker = nullptr;
        std::u16string name;
        std::u16string text;
        bool hasTag = false;
        float duration = 0.0f;
    };
    // The interface demands these camera and animation calls, but the speech tests check none of
    // them, so they do nothing.
    void SetCameraFrame(CCamera&, const CameraFrame&) override {}
    void UpdateCameraView(CCamera&) override {}
    void ScreenFade(CCamera&, const Vector&, bool) override {}
    void SilenceAnimationSoundKeys(bool) override {}
    bool SetDialogText(CBaseObject* speaker, const char16_t* speakerName, const char16_t* text,
                       const char* tag, float duration) override
    {
        // Null texts are stored as empty ones, since a string must not be built from null. The
        // line is noted before the answer is given, so an attempt without a screen counts too.
        lines.push_back(
            Line{speaker, speakerName ? speakerName : u"", text ? text : u"", tag != nullptr, duration});
        // The answer tells the action whether the text really appeared; on false it does not mark
        // its subtitle as shown.
        return hasScreen;
    }
    bool HideDialogText() override
    {
        // Counted rather than flagged, so a test can see a subtitle being hidden twice.
        ++hides;
        return hasScreen;
    }
    std::vector<Line> lines;
    int hides = 0;
    bool hasScreen = true;
};
} // namespace cutscenespeechtest

using cutscenespeechtest::SubtitleHost;

// Puts speech actions between three observers: the recorder for the sound engine, SubtitleHost for
// the screen, and a Lua global named events for the script. MakeCharacter hangs a speaker under
// the scene root, where Begin finds it by name, and MakeLine builds a line for it. The cutscene
// host, the global settings and the subtitle state outlive a single test, so SetUp saves or resets
// them and TearDown puts them back.
class CutsceneActionSpeechTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        m_sounds = folder.Root() / "sounds";
        std::filesystem::create_directories(m_sounds);
        ASSERT_TRUE(gFileSystem.MountDirectory("sounds", m_sounds.c_str()));
        m_savedHost = GetCutsceneHost();
        SetCutsceneHost(&host);
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        // Without a settings object the subtitle uses its built-in delay of 2 s, which the
        // expected hide times rely on.
        gEngineGlobals.GlobalFeel = nullptr;
        gLua.RegisterClass("CActor", "CBaseObject");
        // Each event is appended to one string, so a comparison shows the number of events and
        // their order as well as the length passed.
        Run("events = '' function CActor:OnPlaySpeech(length) events = events .. 'speech ' .. length .. ' ' "
            "end");
        // A value of the character's template; it comes back as channel=2 in the PlaySpeech call.
        speaker.Default_speech_audio_channel = 2;
        cutscene.SoundsEnabled = 1;
        cutscene.EndTime = 20.0f;
        // The subtitle state belongs to the class and not to one action, so a line left by an
        // earlier test would still count as shown.
        CCutsceneActionSpeech::ResetSpeechSubtitle();
    }
    void TearDown() override
    {
        CCutsceneActionSpeech::ResetSpeechSubtitle();
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        // The host is a member of the fixture, and the global pointer to it must not outlive the
        // test.
        SetCutsceneHost(m_savedHost);
        gFileSystem.UnmountDirectory("sounds");
        ScriptHostFixture::TearDown();
    }

    // A character under the scene root, of the speaker template.
    std::unique_ptr<CBaseCharacterObject> MakeCharacter(int32_t id, const char* name)
    {
        auto character = std::make_unique<CBaseCharacterObject>();
        character->typeBits |= TYPE_MESH;
        character->SetID(id);
        std::snprintf(character->Name, sizeof(character->Name), "%s", name);
        // Ties the character to the script class whose OnPlaySpeech the fixture defines; the event
        // reaches the script through it.
        CTextProperty::AssignText(character->LUA_class, "CActor");
        character->objectTemplate = &speaker;
        // The character now refers to the template, so the reference is counted as for any object
        // made from it.
        speaker.AddRef();
        character->belongsTo = &root;
        // Adds the character at the end of the root's child list. In an empty list it becomes the
        // first child, otherwise the old last child points to it. The list holds a plain pointer
        // while the caller keeps ownership.
        character->prev = root.objlast;
        (root.objlast ? root.objlast->next : root.objfirst) = character.get();
        root.objlast = character.get();
        return character;
    }

    // A 3-second line of Bob's from 1 s, with a subtitle.
    std::unique_ptr<CCutsceneActionSpeech> MakeLine(const char* actor = "Bob")
    {
        // No hello.ogg is written here: the length is set by hand, and Preload would turn it to 0
        // unless a test supplies the file.
        auto speech = std::make_unique<CCutsceneActionSpeech>(&cutscene);
        speech->SetActorName(actor);
        CTextProperty::AssignText(speech->speech_file, "hello.ogg");
        speech->SetText(u"Hello there");
        speech->Volume = 0.5f;
        // Start 1 and length 3 make the line end at 4 s, the base of the fade and hide times in
        // the tests below.
        speech->StartTime = 1.0f;
        speech->SetLengthAndSaved(3.0f);
        return speech;
    }

    std::vector<std::string> TakeCalls() { return recorder.TakeCalls(); }

    std::filesystem::path m_sounds;
    CutsceneSoundRecorder recorder;
    SubtitleHost host;
    CBaseTemplate speaker{12, "speaker", nullptr};
    CCutscene cutscene;

private:
    ICutsceneHost* m_savedHost = nullptr;
    CGlobalFeel* m_savedGlobals = nullptr;
};

// Follows one line from start to stop. Volume 0.5 becomes 31 on the engine's scale, as 0.5 x 63 =
// 31.5 loses its fraction. AddStub comes first because Bob has no emitter until he first needs
// one.
TEST_F(CutsceneActionSpeechTest, BeginStreamsTheLineRaisesTheEventAndShowsTheSubtitle)
{
    auto bob = MakeCharacter(10, "Bob");
    auto speech = MakeLine();
    speech->Sound3D = 1;
    speech->Begin(false);
    EXPECT_EQ(TakeCalls(),
              (std::vector<std::string>{
                  "AddStub", "PlaySpeech hello.ogg pending=1 3d=1 volume=31 priority=1 channel=2"}))
        << "the pending count is raised before the request; 0.5 x 63 truncated";
    EXPECT_EQ(GlobalText("events"), "speech 3 ") << "the script hears the length";
    EXPECT_TRUE(speech->Playing);
    EXPECT_EQ(speech->Actor.Get(), bob.get());
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0].speaker, bob.get());
    EXPECT_EQ(host.lines[0].name, u"Bob");
    EXPECT_EQ(host.lines[0].text, u"Hello there");
    EXPECT_FALSE(host.lines[0].hasTag);
    EXPECT_EQ(host.lines[0].duration, -1.0f);
    EXPECT_TRUE(CCutsceneActionSpeech::Subtitle().Shown);
    EXPECT_EQ(CCutsceneActionSpeech::Subtitle().HideTime, 6.0f) << "start 1 + length 3 + 2 s";

    // Finish stops the stream and lets go of the character, and Playing turning false is what
    // keeps the second Finish silent. The subtitle is left to its own hide time.
    speech->Finish();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"StopSpeech stub"});
    EXPECT_FALSE(speech->Playing);
    EXPECT_EQ(speech->Actor.Get(), nullptr);
    speech->Finish();
    EXPECT_TRUE(TakeCalls().empty()) << "stopped once";

    // The Globals group sets the delay.
    CGlobalFeel globals;
    // The hide time now becomes start 1 + length 3 + 0.5 = 4.5 s, so the setting is read when the
    // line begins.
    globals.Cutscene_speech_subtitle_hide_delay = 0.5f;
    gEngineGlobals.GlobalFeel = &globals;
    speech->Begin(false);
    EXPECT_EQ(CCutsceneActionSpeech::Subtitle().HideTime, 4.5f);
    // The settings object is local and is destroyed before the line and Bob, so the global pointer
    // is cleared first.
    gEngineGlobals.GlobalFeel = nullptr;
}

TEST_F(CutsceneActionSpeechTest, TheSubtitleOutlivesTheLineByTheHideDelay)
{
    auto bob = MakeCharacter(10, "Bob");
    cutscene.AddAction(MakeLine());
    // Preload is left out on purpose: with no speech file it would set the length to 0 and the
    // line would not be ready.
    cutscene.GetActions()[0]->ResolveTargets();
    ASSERT_EQ(cutscene.GetActions()[0]->Ready, 1);
    // The line ends at 4 s, yet the subtitle stays through 4.5 and 5.9 and goes at 6.0, the hide
    // time itself. The cutscene has to go on watching a subtitle whose action is over. At 7.0 the
    // count is still 1, so it is hidden only once.
    const struct
    {
        float time;
        size_t shown;
        int hides;
    } frames[] = {{0.0f, 0, 0}, {0.5f, 0, 0}, {1.0f, 1, 0}, {4.5f, 1, 0},
                  {5.9f, 1, 0}, {6.0f, 1, 1}, {7.0f, 1, 1}};
    for (const auto& frame : frames)
    {
        cutscene.Update(frame.time, nullptr, true, false);
        EXPECT_EQ(host.lines.size(), frame.shown) << frame.time;
        EXPECT_EQ(host.hides, frame.hides) << frame.time;
    }
    EXPECT_FALSE(CCutsceneActionSpeech::Subtitle().Shown);
}

TEST_F(CutsceneActionSpeechTest, NoSubtitleWithoutTextOrWhenSwitchedOff)
{
    auto bob = MakeCharacter(10, "Bob");
    auto untitled = MakeLine();
    untitled->SetText(nullptr);
    auto empty = MakeLine();
    empty->SetText(u"");
    auto hidden = MakeLine();
    hidden->DisplaySubtitles = 0;
    // Creates Bob's emitter in advance. Otherwise the first line would record AddStub as well as
    // PlaySpeech, and the count of one call would fail.
    bob->GetSoundStub();
    for (CCutsceneActionSpeech* speech : {untitled.get(), empty.get(), hidden.get()})
    {
        TakeCalls();
        speech->Begin(false);
        EXPECT_EQ(TakeCalls().size(), 1u) << "the line is still spoken";
        EXPECT_TRUE(speech->Playing);
    }
    EXPECT_TRUE(host.lines.empty());
    EXPECT_FALSE(CCutsceneActionSpeech::Subtitle().Shown);

    // Without a screen the subtitle is not noted as shown.
    host.hasScreen = false;
    auto line = MakeLine();
    line->Begin(false);
    EXPECT_EQ(host.lines.size(), 1u);
    EXPECT_FALSE(CCutsceneActionSpeech::Subtitle().Shown);
}

TEST_F(CutsceneActionSpeechTest, NothingIsSpokenWithoutCharacterFileOrSound)
{
    auto bob = MakeCharacter(10, "Bob");
    // An object in the scene that is not a character: the name is found, but the kind is wrong.
    auto thing = MakeObject(11, "Crate");
    auto wrongActor = MakeLine("Crate");
    // Actor names are compared with their case, so "bob" does not find "Bob".
    auto lowerCase = MakeLine("bob");
    auto unnamed = MakeLine();
    CTextProperty::FreeText(unnamed->speech_file);
    auto over = MakeLine();
    TakeCalls();
    wrongActor->Begin(false);
    lowerCase->Begin(false);
    unnamed->Begin(false);
    // Begin(true) is the start of an action that is already over: the character is looked up, but
    // nothing is played, raised or shown.
    over->Begin(true);
    cutscene.SoundsEnabled = 0;
    // Made after the switch is turned off, so only the disabled sound keeps this otherwise
    // complete line silent.
    auto silenced = MakeLine();
    silenced->Begin(false);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(GlobalText("events"), "");
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(wrongActor->Actor.Get(), nullptr) << "only characters speak";
    EXPECT_EQ(over->Actor.Get(), bob.get()) << "the character is found all the same";
    EXPECT_FALSE(over->Playing);
    over->Finish();
    EXPECT_TRUE(TakeCalls().empty()) << "a line never started is not stopped";
}

TEST_F(CutsceneActionSpeechTest, ASkipFadesTheSpeechOutOnce)
{
    auto bob = MakeCharacter(10, "Bob");
    auto speech = MakeLine();
    speech->Begin(false);
    speech->Update(1.5f);
    TakeCalls();
    // Set only after a normal frame, so the skip catches a line that is already being spoken. At
    // 2.0 s it has run for 0.5 of its 1 s.
    cutscene.SkipFadeDuration = 1.0f;
    cutscene.SkipStartTime = 1.5f;
    cutscene.CurrentTime = 2.0f;
    ASSERT_FLOAT_EQ(cutscene.GetSkipFactor(), 0.5f);
    // Update takes the cutscene's time: the line ends at 4 s, so 3 s remain and the 0.5 s of the
    // skip is the shorter. FadingOut then keeps later frames from starting the fade again.
    speech->Update(1.0f);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"SetSpeechVolume 0 0.500"})
        << "factor 0.5 and 3 s left: half the skip fade";
    EXPECT_TRUE(speech->FadingOut);
    speech->Update(2.0f);
    EXPECT_TRUE(TakeCalls().empty()) << "one fade";

    // A second line with its own FadingOut, still false, so it fades although the first one
    // already has.
    auto ending = MakeLine();
    ending->Begin(false);
    TakeCalls();
    // Only 4 - 3.9 = 0.1 s is left, less than the 0.5 s the skip asks for.
    ending->Update(3.9f);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"SetSpeechVolume 0 0.100"}) << "no longer than the line";

    // Unlike Finish, a reset stops the speech but keeps the character it had found.
    speech->ResetTarget();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"StopSpeech stub"});
    EXPECT_EQ(speech->Actor.Get(), bob.get());
    EXPECT_FALSE(speech->Playing);
}

TEST_F(CutsceneActionSpeechTest, TheLengthIsTheSpeechFiles)
{
    // Two seconds, against the 3 s that MakeLine sets by hand, so the check shows the file's
    // length replacing the old one.
    folder.Write("sounds/hello.ogg", soundtest::OggTone(1, 22050, 2.0));
    auto bob = MakeCharacter(10, "Bob");
    auto speech = MakeLine();
    speech->Preload();
    EXPECT_NEAR(speech->Length, 2.0f, 0.01f);
    EXPECT_EQ(speech->SavedLength, speech->Length);
    speech->ResolveTargets();
    EXPECT_EQ(speech->Ready, 1);
    EXPECT_FALSE(speech->HasAdjustableLength());

    auto missing = MakeLine();
    CTextProperty::AssignText(missing->speech_file, "gone.ogg");
    // Drops earlier console lines, so the check covers only this Preload. A sound action would log
    // a red line here; speech stays quiet.
    console.TakeLines();
    missing->Preload();
    EXPECT_TRUE(console.TakeLines().empty()) << "a line not yet recorded is no error";
    EXPECT_EQ(missing->Length, 0.0f);
    missing->ResolveTargets();
    EXPECT_EQ(missing->Ready, 0) << "a line without length never plays";
    // Length and file name are in order, so the missing character is the only reason for this line
    // not to be ready.
    auto absent = MakeLine("Alice");
    absent->ResolveTargets();
    EXPECT_EQ(absent->Ready, 0) << "nor one whose character is missing";

    // The speech-cutscene builder's set-up.
    auto built = std::make_unique<CCutsceneActionSpeech>(&cutscene);
    const char16_t subtitle[] = u"Hi";
    const std::string file = "hello.ogg";
    // Sets actor, text and file in one call and measures the file at once, so the length is right
    // without a separate Preload. The pointer checks below show that the action keeps its own
    // texts and does not depend on the caller's.
    built->SetupSpeech("Bob", subtitle, file.c_str());
    EXPECT_STREQ(built->ActorName, "Bob");
    EXPECT_EQ(std::u16string(built->GetText()), u"Hi");
    EXPECT_NE(built->GetText(), subtitle) << "a copy";
    EXPECT_STREQ(built->speech_file, "hello.ogg");
    EXPECT_NE(built->speech_file, file.c_str());
    EXPECT_NEAR(built->Length, 2.0f, 0.01f);

    // Editing: a new file name sets the length from the file.
    CTextProperty::AssignText(speech->speech_file, "hello.wav");
    // Too high on purpose; the edit limits it to 1 in the same call that renews the length.
    speech->Volume = 3.0f;
    speech->UpdateProperties();
    EXPECT_EQ(speech->Length, 0.0f) << "only Ogg files are measured";
    EXPECT_EQ(speech->Volume, 1.0f);
    CTextProperty::AssignText(speech->speech_file, "hello.ogg");
    speech->UpdateProperties();
    EXPECT_NEAR(speech->Length, 2.0f, 0.01f);
    // An edited length does not last, which fits HasAdjustableLength being false: the next edit
    // takes it from the file again.
    speech->Length = 9.0f;
    speech->UpdateProperties();
    EXPECT_NEAR(speech->Length, 2.0f, 0.01f) << "the length stays the file's";
    // Without a file name there is nothing to measure, and the length falls to 0 instead of
    // keeping the last file's 2 s.
    CTextProperty::FreeText(speech->speech_file);
    speech->UpdateProperties();
    EXPECT_EQ(speech->Length, 0.0f);
}

TEST_F(CutsceneActionSpeechTest, EditorAnswers)
{
    auto bob = MakeCharacter(10, "Bob");
    auto crate = MakeObject(11, "Crate");
    auto speech = MakeLine();
    EXPECT_STREQ(speech->GetDisplayName(), "Speech [hello.ogg]  volume [0.50] @ Bob");
    CTextProperty::FreeText(speech->speech_file);
    EXPECT_STREQ(speech->GetDisplayName(), "Speech [?]  volume [0.50] @ Bob");
    EXPECT_TRUE(speech->AcceptsObject(*bob));
    EXPECT_FALSE(speech->AcceptsObject(*crate));
    EXPECT_STREQ(speech->GetActorKindName(), "Character");
    EXPECT_EQ(speech->GetKindFlags(), 0x31);
    EXPECT_TRUE(speech->HasText());

    // The same character makes two lines conflict. Alice need not exist in the scene, since the
    // names are enough to tell the lines apart.
    auto other = MakeLine();
    auto someoneElse = MakeLine("Alice");
    EXPECT_TRUE(speech->IsSameKind(*other)) << "two lines of one character conflict";
    EXPECT_FALSE(speech->IsSameKind(*someoneElse));
}

TEST_F(CutsceneActionSpeechTest, FieldsAndSubtitleRoundTripThroughAFile)
{
    {
        auto speech = MakeLine();
        // The last letter, U+0160, does not fit into one byte, so a subtitle stored with one byte
        // per character would come back changed.
        speech->SetText(u"Dobr\u00e9 r\u00e1no \u0160");
        // Subtitles are on in a new line, as the other tests show, so a 0 after loading must have
        // come from the file.
        speech->DisplaySubtitles = 0;
        speech->Sound3D = 1;
        cutscene.AddAction(std::move(speech));
    }
    CCutscene loaded;
    cutscenebytes::WriteReadAndRewrite(cutscene, loaded, folder.Root(), false);
    ASSERT_EQ(loaded.GetActions().size(), 1u);
    auto* read = dynamic_cast<CCutsceneActionSpeech*>(loaded.GetActions()[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->ActorName, "Bob");
    EXPECT_STREQ(read->speech_file, "hello.ogg");
    EXPECT_EQ(std::u16string(read->SubtitleText), u"Dobr\u00e9 r\u00e1no \u0160");
    EXPECT_EQ(read->DisplaySubtitles, 0);
    EXPECT_EQ(read->Sound3D, 1);
    EXPECT_EQ(read->Volume, 0.5f);
    // No speech file exists in this test, and Preload would have set the length to 0; the 3 s are
    // therefore the stored value.
    EXPECT_EQ(read->Length, 3.0f);

    std::unique_ptr<CCutsceneAction> copy(read->Clone(nullptr));
    auto* speech = dynamic_cast<CCutsceneActionSpeech*>(copy.get());
    ASSERT_NE(speech, nullptr);
    EXPECT_STREQ(speech->ActorName, "Bob");
    EXPECT_STREQ(speech->speech_file, "hello.ogg");
    // The copy needs its own text, or deleting one action would leave the other with a dead
    // pointer.
    EXPECT_NE(speech->SubtitleText, read->SubtitleText) << "its own copies";
    EXPECT_EQ(std::u16string(speech->SubtitleText), std::u16string(read->SubtitleText));
    EXPECT_EQ(speech->Sound3D, 1);
    EXPECT_EQ(speech->DisplaySubtitles, 0);
    EXPECT_EQ(speech->Volume, 0.5f);
    EXPECT_EQ(speech->Length, 3.0f);
}

namespace cutscenespeechtest
{
// What the script function "drop" deletes.
std::function<void()> gDrop;

// Lua takes a plain function without captured variables, so the action to run is passed through
// the global gDrop. Returning 0 tells Lua that there are no results.
int Drop(lua_State*)
{
    // Calling an empty std::function throws, and gDrop is empty before it is set and after the
    // test clears it.
    if (gDrop)
        gDrop();
    return 0;
}
} // namespace cutscenespeechtest

TEST_F(CutsceneActionSpeechTest, TheScriptEventMayDeleteTheCharacterOrEndTheCutscene)
{
    using cutscenespeechtest::gDrop;
    lua_register(gLua.GetState(), "drop", &cutscenespeechtest::Drop);
    // Replaces the fixture's handler, so the deletion happens inside Begin, between the start of
    // the speech and the subtitle.
    Run("function CActor:OnPlaySpeech(length) drop() end");

    // The character goes: the line still shows its subtitle, under the name it had.
    auto bob = MakeCharacter(10, "Bob");
    auto speech = MakeLine();
    gDrop = [&]
    {
        // Taken out of the scene first, so the root's list does not keep a pointer to a deleted
        // object.
        Unlink(bob.get());
        bob.reset();
    };
    speech->Begin(false);
    // The action's reference to the character clears itself on deletion; Begin, Update and Finish
    // have to look at it again after the script has run.
    EXPECT_EQ(speech->Actor.Get(), nullptr);
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0].speaker, nullptr);
    EXPECT_EQ(host.lines[0].name, u"Bob");
    TakeCalls();
    speech->Update(2.0f);
    speech->Finish();
    EXPECT_TRUE(TakeCalls().empty()) << "nothing is asked for a character that is gone";

    // The cutscene ends, and the line with it: nothing more is done.
    auto anna = MakeCharacter(11, "Anna");
    // A cutscene of its own on the heap, because the fixture's is a member and cannot be deleted
    // in the middle of a test.
    auto owned = std::make_unique<CCutscene>();
    owned->SoundsEnabled = 1;
    auto line = std::make_unique<CCutsceneActionSpeech>(owned.get());
    line->SetActorName("Anna");
    CTextProperty::AssignText(line->speech_file, "anna.ogg");
    line->SetText(u"Bye");
    line->SetLengthAndSaved(1.0f);
    // Kept because the unique pointer is moved into the cutscene below. It is only good until the
    // script runs and must not be used after Begin.
    CCutsceneActionSpeech* begun = line.get();
    owned->AddAction(std::move(line));
    // Deleting the cutscene deletes the line whose Begin is still running. After the event, Begin
    // has to find out that its action is gone before it touches a member.
    gDrop = [&] { owned.reset(); };
    host.lines.clear();
    begun->Begin(false);
    EXPECT_EQ(owned, nullptr);
    EXPECT_TRUE(host.lines.empty()) << "no subtitle from a line that is gone";
    // The function refers to local variables of this test, so it must not stay behind in the
    // global.
    gDrop = nullptr;
}
