// The radar and the dialog player: trackers placed on the map, the radar's size from its
// scale, dead trackers dropped at the next textured draw, the grey colour ramp; the dialog
// player's choice between speech streams and waves, its timing on a fake clock through a
// fake sound engine, stopping, hiding, and play lists read from cutscenes with names kept
// inside the mounts.
#include "TestFiles.h"
#include "UiRenderSupport.h"
#include "UiScriptFixture.h"
#include "core/ConsoleLogCapture.h"
#include "core/GlobalTimer.h"
#include "cutscene/Cutscene.h"
#include "files/FileSystem.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStub.h"
#include "sound/SoundTestFiles.h"
#include "ui/UserInterfaceBioRadar.h"
#include "ui/UserInterfaceDialogPlayer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace radardialogtest
{
// Builds a 4 by 4 TGA of 24 bits per pixel in one grey, enough for a texture that the radar can
// load.
std::string RadarTga()
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    // Only the low bytes of width and height are set; the zeroed high bytes complete the 16-bit
    // values.
    bytes[12] = 4;
    bytes[14] = 4;
    bytes[16] = 24;
    // 16 pixels of 3 bytes make 48 equal bytes, so neither colour order nor row order matters.
    bytes += std::string(4 * 4 * 3, char(0x7F));
    return bytes;
}

// Records the dialog player's requests; wave lengths come from a table.
class FakeSoundEngine : public CSoundEngine
{
public:
    // Any name gets the same length, waveLength, which a test sets before it calls Play(). A
    // caller that wants no length may pass null.
    bool RegisterWave(const char* name, bool, int32_t*, float* lengthOut) override
    {
        calls.push_back(std::string("RegisterWave ") + name);
        if (lengthOut != nullptr)
            *lengthOut = waveLength;
        return true;
    }
    int32_t PlayWave(CSoundStub* stub, const char* file, bool looping, bool twoD, float volume,
                     float randomiser, bool timeScale, int32_t channel) override
    {
        char text[160];
        // Flags print as 0 or 1. The " on stub" ending appears only when the wave goes to the stub
        // that AddStub() saw, so the expected text checks the stub as well.
        std::snprintf(text, sizeof(text), "PlayWave %s %d %d %.1f %.1f %d %d%s", file, looping, twoD, volume,
                      randomiser, timeScale, channel, stub == expectedStub ? " on stub" : "");
        calls.push_back(text);
        return 0;
    }
    void PlaySpeech(const char* file, std::atomic<int32_t>* pending, CSoundStub* stub, bool positional,
                    int32_t volume, int32_t timeScale, int32_t channel) override
    {
        char text[160];
        // For the pending counter and the stub only their presence is written, since addresses
        // would differ between runs.
        std::snprintf(text, sizeof(text), "PlaySpeech %s %s %s %d %d %d %d", file, pending ? "pending" : "-",
                      stub ? "stub" : "-", positional, volume, timeScale, channel);
        calls.push_back(text);
    }
    void StopSpeech(CSoundStub* stub) override
    {
        // A null stub is logged as "all", which lets a test tell a general stop from one for a
        // single stub.
        calls.push_back(stub ? "StopSpeech stub" : "StopSpeech all");
    }
    void StopStubWaves(CSoundStub* stub, int32_t id) override
    {
        calls.push_back("StopStubWaves " + std::to_string(id) + (stub == expectedStub ? " on stub" : ""));
    }
    void AddStub(CSoundStub* stub) override
    {
        calls.push_back("AddStub");
        // Remembers the latest stub, against which the later wave and removal calls are compared.
        expectedStub = stub;
    }
    void RemoveStub(CSoundStub* stub) override
    {
        // The comparison comes before the deletion. This fake takes over the stub here and frees
        // it, so the caller must not use or delete it afterwards.
        calls.push_back(stub == expectedStub ? "RemoveStub own" : "RemoveStub other");
        delete stub;
    }

    // Joins the calls since the last Take() with " | " and empties the list. Tests also call it
    // just to drop calls that they do not want to compare.
    std::string Take()
    {
        std::string text;
        for (const std::string& call : calls)
            text += (text.empty() ? "" : " | ") + call;
        calls.clear();
        return text;
    }

    std::vector<std::string> calls;
    CSoundStub* expectedStub = nullptr;
    float waveLength = 0.0f;
};

// The counter source is a plain function without any state of its own, so the time it answers has
// to be global.
int64_t gFakeTicks = 0;
int64_t FakeCounter()
{
    return gFakeTicks;
}

// Speech actions handed to LoadCutscene by the reader seam, and the paths it was asked.
std::vector<std::string> gReaderPaths;
// Stands in for reading a cutscene file: it notes the path asked for and fills in three speech
// actions and one camera action.
std::string FillSpeechCutscene(CCutscene& cutscene, const char* path)
{
    gReaderPaths.push_back(path);
    // The empty name in the middle is there to be left out by the dialog player, which should list
    // only the other two.
    for (const char* file : {"line1", "", "line2.ogg"})
    {
        auto speech = std::make_unique<CCutsceneActionSpeech>();
        speech->speech_file = file;
        cutscene.actions.push_back(std::move(speech));
    }
    // An action of another kind shows that the player picks out the speech actions.
    cutscene.actions.push_back(std::make_unique<CCutsceneActionCameraCtrl>());
    return std::string();
}
} // namespace radardialogtest

using radardialogtest::FakeSoundEngine;

class RadarDialogTest : public UiScriptTest
{
protected:
    void SetUp() override
    {
        UiScriptTest::SetUp();
        m_globals = std::make_unique<UiRenderGlobals>();
        ASSERT_EQ(InitEngineCoreWithDevice(std::make_unique<platform::RecordingRenderDevice>(1024, 768)), 0);
        m_root = MakeTempFolder("radardialog");
        std::filesystem::create_directories(m_root / "textures" / "ui");
        std::filesystem::create_directories(m_root / "sounds");
        WriteFileBytes(m_root / "textures" / "ui" / "blip.tga", radardialogtest::RadarTga());
        // The lengths differ, 1.5 and 0.5 seconds, so a test can tell which file was measured. The
        // second name has a capital extension on purpose.
        WriteFileBytes(m_root / "sounds" / "voice.ogg", soundtest::OggTone(1, 22050, 1.5));
        WriteFileBytes(m_root / "sounds" / "shout.OGG", soundtest::OggTone(1, 22050, 0.5));
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", (m_root / "textures").string().c_str()));
        ASSERT_TRUE(gFileSystem.MountDirectory("sounds", (m_root / "sounds").string().c_str()));
        // Uncompressed textures write no cache files.
        m_textureSettings.Use_texture_compression_extension_if_available = 0;
        SetTextureSettingsOverride(&m_textureSettings);
        m_savedTextures = gTextureManager;
        m_textures = std::make_unique<CTextureManager>();
        gTextureManager = m_textures.get();
        m_savedObjects = gObjectManager;
        // The tests run without an object manager; the former one is put back in TearDown().
        gObjectManager = nullptr;
        SetObjectSoundEngine(&sound);
        // The fake clock starts at 1000 seconds instead of 0, so a start time can be told from an
        // unset one.
        radardialogtest::gFakeTicks = 1000 * gCounterFrequencyTicks;
        // From here on time stands still unless a test calls Advance().
        CGlobalTimer::SetCounterSource(&radardialogtest::FakeCounter, gCounterFrequencyTicks);
        screen = std::make_unique<CLEUserInterfaceScreen>();
    }
    void TearDown() override
    {
        // The screen goes first. The clock, sound engine and reader are then set back to null, so
        // no global keeps pointing into this fixture or its helpers.
        screen.reset();
        CGlobalTimer::SetCounterSource(nullptr, 0);
        SetObjectSoundEngine(nullptr);
        // Only the cutscene tests install a reader, but it is removed after each test so that none
        // carries over to the next.
        CCutscene::SetReader(nullptr);
        gObjectManager = m_savedObjects;
        // The textures shut down while the manager is still global and the engine core is still
        // open; the core closes further below.
        m_textures->Shutdown();
        m_textures.reset();
        gTextureManager = m_savedTextures;
        SetTextureSettingsOverride(nullptr);
        gFileSystem.UnmountDirectory("sounds");
        gFileSystem.UnmountDirectory("textures");
        CloseEngineCore();
        rCreateMatrixStacks();
        m_globals.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
        UiScriptTest::TearDown();
    }

    // Moves only the fake counter. The player notices the new time when it is next drawn, so tests
    // call Frame() afterwards.
    void Advance(double seconds) { radardialogtest::gFakeTicks += CGameTime::TicksFromSeconds(seconds); }

    // One frame of the screen holding the element.
    void Frame(CLEUserInterfaceElement& element)
    {
        // The element is on the screen for this one frame only, so a test may let it go out of
        // scope afterwards.
        screen->Add(&element);
        screen->Render();
        screen->Remove(&element);
    }

    FakeSoundEngine sound;
    std::unique_ptr<CLEUserInterfaceScreen> screen;

private:
    std::unique_ptr<UiRenderGlobals> m_globals;
    std::filesystem::path m_root;
    CTextureSettings m_textureSettings;
    CTextureManager* m_savedTextures = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
    CObjectManager* m_savedObjects = nullptr;
};

// --- Radar -----------------------------------------------------------------------------

TEST_F(RadarDialogTest, TrackersArePlacedOnTheMapWhenAdded)
{
    // The world rectangle, the radar's size in units, the object's position and the place expected
    // on the map.
    struct Case
    {
        CVector2 minimum, maximum;
        float width, height;
        CVector3 world;
        CVector2 expected;
    };
    // Map x comes from world x and map y from world z; the height 7 is ignored. 50 of 100 on 64
    // units gives 32, and 25 gives 16. In the second case (0 + 100) / 200 * 200 = 100. In the
    // third -5 / 10 * 64 = -32: places outside the map are not clamped.
    const Case cases[] = {
        {{0, 0}, {100, 100}, 64, 64, {50, 7, 25}, {32, 16}},
        {{-100, -50}, {100, 50}, 200, 100, {0, 0, 0}, {100, 50}},
        {{0, 0}, {10, 20}, 64, 32, {-5, 0, 40}, {-32, 64}},
    };
    for (const Case& c : cases)
    {
        CLEUserInterfaceBioRadar radar;
        radar.SetMapExtents(c.minimum, c.maximum);
        radar.SetMapSize(c.width, c.height);
        // Declared after the radar, the object dies first, while its tracker still exists; the
        // tracker has to survive that.
        CBaseObject object;
        object.SetPosition(c.world.x, c.world.y, c.world.z);
        // The tracker takes its creation time from the frame clock, so the clock is set before
        // AddObject(). With a spawn time of 0.25 the spawn ends at 10.25.
        gFrameClock.CurrentFrameTime = CGameTime(10.0);
        radar.spawnTime = 0.25f;
        radar.pixelSize = 12.0f;
        radar.AddObject(&object);
        // A null object is ignored, so the count stays at 1.
        radar.AddObject(nullptr);
        ASSERT_EQ(radar.GetTrackerCount(), 1);
        const CBioRadarTracker& tracker = *radar.GetTracker(0);
        EXPECT_FLOAT_EQ(tracker.mapPosition.x, c.expected.x);
        EXPECT_FLOAT_EQ(tracker.mapPosition.y, c.expected.y);
        EXPECT_EQ(tracker.created, CGameTime(10.0));
        EXPECT_EQ(tracker.spawnEnd, CGameTime(10.0) + 0.25f);
        EXPECT_EQ(tracker.pixelSize, 12.0f);
        // The trail is sized from the tracker length, 100 by default; a length of 4 gives 4 * 4 *
        // 9 in the colour ramp test.
        EXPECT_EQ(tracker.trail.size(), 100u * 4 * 9);
        EXPECT_FALSE(tracker.IsCharacterTracker());
        // Placed once: moving the object afterwards leaves the tracker where it was.
        object.SetPosition(0.0f, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(radar.GetTracker(0)->mapPosition.x, c.expected.x);
    }
    CLEUserInterfaceBioRadar radar;
    CBaseObject character;
    // The type bit alone makes the tracker a character tracker; the object is still a plain
    // CBaseObject.
    character.typeBits = TYPE_BASE_CHARACTER;
    radar.AddObject(&character);
    EXPECT_TRUE(radar.GetTracker(0)->IsCharacterTracker());
}

TEST_F(RadarDialogTest, TheScaleSizesTheRadar)
{
    // The size is always the map size times the current scale, not the last size scaled again:
    // after 64 by 32 at scale 2, scale 3 gives 192 by 96, not 384 by 192.
    Run("r = CLEUserInterfaceBioRadar:new() note(r:SizeX(), r:SizeY(), r:GetScale()) "
        "r:SetMapSize(64, 32) r:SetScale(2) note(r:SizeX(), r:SizeY(), r:GetScale()) "
        "a = CLEUIActionScale:new(0, 3) r:AddUIAction(a) r:ProcessUIActions() "
        "note(r:SizeX(), r:SizeY(), r:GetScale())");
    EXPECT_EQ(TakeLog(), "64 64 1 | 128 64 2 | 192 96 3");
    auto* radar = Global<CLEUserInterfaceBioRadar>("r");
    ASSERT_NE(radar, nullptr);
    radar->SetScale(0.5f);
    EXPECT_EQ(radar->SizeX(), 32.0f);
    EXPECT_EQ(radar->SizeY(), 16.0f);
    Run("r:delete()");
}

TEST_F(RadarDialogTest, DeadTrackersGoAtTheNextDrawWithATexture)
{
    CLEUserInterfaceBioRadar radar;
    auto kept = std::make_unique<CBaseObject>();
    auto invalidated = std::make_unique<CBaseObject>();
    auto deleted = std::make_unique<CBaseObject>();
    radar.AddObject(kept.get());
    radar.AddObject(invalidated.get());
    radar.AddObject(deleted.get());
    // Adding the same object again makes a second tracker; duplicates are not merged, so there are
    // now four.
    radar.AddObject(invalidated.get());
    // Both trackers of this object die with the one call, as the count after the textured draw
    // shows.
    radar.InvalidateObject(invalidated.get());
    // A deleted object leaves a dead tracker, never a dangling one.
    deleted.reset();
    EXPECT_TRUE(radar.GetTracker(2)->IsDead());

    // Without an object texture nothing is purged.
    Frame(radar);
    // The dead trackers still count here, so GetTrackerCount() is not the number of living
    // objects.
    EXPECT_EQ(radar.GetTrackerCount(), 4);

    radar.SetObjectTexture("blip.tga");
    EXPECT_GE(radar.GetObjectTexture(), 0);
    const int32_t texture = radar.GetObjectTexture();
    // Texture names ignore case: the other spelling finds the same texture and keeps its index.
    radar.SetObjectTexture("BLIP.tga");
    EXPECT_EQ(radar.GetObjectTexture(), texture);
    Frame(radar);
    // Of four trackers the two invalidated ones and the deleted one are gone, which leaves the
    // first.
    ASSERT_EQ(radar.GetTrackerCount(), 1);
    EXPECT_EQ(radar.GetTracker(0)->GetObject(), kept.get());

    radar.Clear();
    EXPECT_EQ(radar.GetTrackerCount(), 0);
}

TEST_F(RadarDialogTest, TheObjectTextureIsHeldBoundUntilReplacedOrTheRadarGoes)
{
    auto radar = std::make_unique<CLEUserInterfaceBioRadar>();
    radar->SetObjectTexture("blip.tga");
    CTexture* blip = gTextureManager->GetTexture(radar->GetObjectTexture());
    ASSERT_NE(blip, nullptr);
    // The radar holds the only bind reference, so the counts below follow its actions exactly.
    EXPECT_EQ(blip->GetBindRefs(), 1);
    // A null name gives the reference back and resets the index to -1. The texture object itself
    // remains in the manager, so blip can still be read.
    radar->SetObjectTexture(nullptr);
    EXPECT_EQ(radar->GetObjectTexture(), -1);
    EXPECT_EQ(blip->GetBindRefs(), 0);
    radar->SetObjectTexture("blip.tga");
    EXPECT_EQ(blip->GetBindRefs(), 1);
    // The destructor has to give back the reference as well, or the texture would stay bound after
    // the radar is gone.
    radar.reset();
    EXPECT_EQ(blip->GetBindRefs(), 0);
}

TEST_F(RadarDialogTest, TheColourRampIsGreyAndLengthsBelowOneAreIgnored)
{
    CLEUserInterfaceBioRadar radar;
    // The size is 2 runs of 100 entries with 16 bytes each, that is, four RGBA colours per entry.
    EXPECT_EQ(radar.GetColourRamp().size(), 2u * 100 * 16);
    radar.SetTrackerLength(4);
    // Zero and negative lengths leave the 4 set before, so neither the ramp nor a trail can become
    // empty.
    radar.SetTrackerLength(0);
    radar.SetTrackerLength(-3);
    ASSERT_EQ(radar.GetTrackerLength(), 4);
    const std::vector<uint8_t>& ramp = radar.GetColourRamp();
    ASSERT_EQ(ramp.size(), 2u * 4 * 16);
    // Entry i of 4 is 255 * (i + 1) / 4 with the fraction dropped: 63.75 gives 63, 127.5 gives
    // 127, 191.25 gives 191, and the last is full white.
    const uint8_t expected[] = {63, 127, 191, 255};
    for (int entry = 0; entry < 8; ++entry)
        for (int colour = 0; colour < 4; ++colour)
        {
            // Entry 5, colour 2 starts at byte 5 * 16 + 2 * 4 = 88. The remainder by 4 above shows
            // that the second run repeats the first.
            const uint8_t* rgba = &ramp[size_t(entry * 16 + colour * 4)];
            EXPECT_EQ(rgba[0], expected[entry % 4]) << entry;
            EXPECT_EQ(rgba[1], rgba[0]);
            EXPECT_EQ(rgba[2], rgba[0]);
            EXPECT_EQ(rgba[3], 255);
        }
    CBaseObject object;
    // A tracker added after the change gets a trail of the new length.
    radar.AddObject(&object);
    EXPECT_EQ(radar.GetTracker(0)->trail.size(), 4u * 4 * 9);
}

TEST_F(RadarDialogTest, ScriptsReachTheRadarsVariablesAndRefuseBadValues)
{
    Run("r = CLEUserInterfaceBioRadar:new() note(r.spawnTime, r.pixelSize) "
        "r.spawnTime = 0.5 r.pixelSize = 8 note(r.spawnTime, r.pixelSize) "
        "note(fails(function() r.pixelSize = 'big' end)) "
        "note(fails(r.SetMapExtents, r, nil, CVector2:instance(1, 1))) "
        "r:SetMapExtents(CVector2:instance(0, 0), CVector2:instance(100, 100)) r:SetTrackerLength(7.9) "
        "r:SetObjectTexture('blip.tga') r:Clear() r:AddObject(nil) r:InvalidateObject(nil) r:delete()");
    const std::string log = TakeLog();
    // The default spawn time is the float nearest to 0.05; printed as a Lua number it shows the
    // digits of that float, while 0.5 and 8 are exact.
    EXPECT_NE(log.find("0.050000000745058 32 | 0.5 8 | "), std::string::npos) << log;
    EXPECT_NE(log.find("invalid type in variable assignment."), std::string::npos) << log;
    EXPECT_NE(log.find("error (nil passed as reference)"), std::string::npos) << log;
}

// --- Dialog player ----------------------------------------------------------------------

TEST_F(RadarDialogTest, OggNamesStreamAsSpeechAndOthersPlayOnTheStub)
{
    auto player = std::make_unique<CLEUserInterfaceDialogPlayer>();
    // The constructor registers the player's stub, before any wave is added.
    EXPECT_EQ(sound.Take(), "AddStub");
    EXPECT_EQ(player->SizeX(), 0.0f);
    struct Case
    {
        const char* name;
        const char* calls;
        bool streaming;
        float duration;
    };
    // Differs from both Ogg lengths, so the duration also shows which source it came from.
    sound.waveLength = 0.75f;
    // A name without an extension is tried with ".ogg" first: "voice" becomes voice.ogg and takes
    // its 1.5 seconds from the file. The extension is matched regardless of case. In
    // "dir.v2\\take" the dot belongs to the folder, not to an extension.
    const Case cases[] = {
        {"voice", "PlaySpeech voice.ogg - - 1 63 1 -1", true, 1.5f},
        {"shout.OGG", "PlaySpeech shout.OGG - - 1 63 1 -1", true, 0.5f},
        {"hit.wav", "RegisterWave hit.wav | PlayWave hit.wav 0 1 1.0 0.0 1 -1 on stub", false, 0.75f},
        // An Ogg name whose file has no length falls back to a wave, without ".ogg" added.
        {"missing", "RegisterWave missing | PlayWave missing 0 1 1.0 0.0 1 -1 on stub", false, 0.75f},
        {"dir.v2\\take", "RegisterWave dir.v2\\take | PlayWave dir.v2\\take 0 1 1.0 0.0 1 -1 on stub", false,
         0.75f},
    };
    for (const Case& c : cases)
    {
        player->ClearData();
        // Drops whatever ClearData() sent for the previous case, so the comparison below starts
        // with this case's Play().
        sound.Take();
        player->AddWave(c.name, 0.0f);
        EXPECT_TRUE(player->Play()) << c.name;
        EXPECT_EQ(sound.Take(), c.calls) << c.name;
        EXPECT_EQ(player->IsStreaming(), c.streaming) << c.name;
        EXPECT_NEAR(player->GetDuration(), c.duration, 0.01f) << c.name;
    }
    // The last case played a wave, so only the stub's waves are stopped and no StopSpeech is sent.
    player->Stop();
    EXPECT_EQ(sound.Take(), "StopStubWaves -1 on stub");
    player->ClearData();
    player->AddWave("voice");
    player->Play();
    sound.Take();
    // Destroying a player in the middle of a stream has to stop the speech before the stub is
    // removed.
    player.reset();
    EXPECT_EQ(sound.Take(), "StopSpeech all | RemoveStub own");
}

TEST_F(RadarDialogTest, EntriesFollowAfterTheLengthAndPauseWhileDrawn)
{
    CLEUserInterfaceDialogPlayer player;
    player.SetSize(10.0f, 10.0f);
    player.SetPosition(5.0f, 5.0f);
    sound.waveLength = 2.0f;
    player.AddWave("a.wav", 0.0f);
    player.AddWave("b.wav", 0.5f);
    player.AddWave("c.wav");
    ASSERT_EQ(player.GetWaves().size(), 3u);
    EXPECT_EQ(player.GetWaves()[2].pause, 0.3f);
    // An index of -1 means that nothing is playing; Play() sets it to 0.
    EXPECT_EQ(player.GetIndex(), -1);
    player.Play();
    EXPECT_EQ(player.GetIndex(), 0);

    // The length is 2.0 seconds: one millisecond short keeps the first entry, and reaching 2.0
    // exactly is enough to move on.
    Advance(1.999);
    Frame(player);
    EXPECT_EQ(player.GetIndex(), 0);
    Advance(0.001);
    Frame(player);
    EXPECT_EQ(player.GetIndex(), 1) << "pause 0: the first drawn frame after the length";

    // A hidden player does not advance.
    Advance(2.5);
    player.Hide();
    Frame(player);
    EXPECT_EQ(player.GetIndex(), 1);
    // The 2.5 seconds of the second entry, 2.0 of sound and 0.5 of pause, ran out while the player
    // was hidden, so the first visible frame moves on.
    player.Show();
    Frame(player);
    EXPECT_EQ(player.GetIndex(), 2);

    // Stop in the pause after a wave prevents the next one.
    Advance(2.1);
    sound.Take();
    player.Stop();
    Advance(5.0);
    Frame(player);
    EXPECT_EQ(player.GetIndex(), -1);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(sound.Take(), "StopStubWaves -1 on stub");

    // Play twice restarts from the first; after the last entry the player is idle.
    player.Play();
    // 3 seconds pass the 2.0 of sound and the pause of 0, so one frame moves on to the second
    // entry.
    Advance(3.0);
    Frame(player);
    EXPECT_EQ(player.GetIndex(), 1);
    player.Play();
    EXPECT_EQ(player.GetIndex(), 0);
    // The entries take 2.0, 2.5 and 2.3 seconds with their pauses. Each step of 3 seconds ends
    // one, and the third leaves the player idle.
    for (int i = 0; i < 3; ++i)
    {
        Advance(3.0);
        Frame(player);
    }
    EXPECT_FALSE(player.IsPlaying());
    player.ClearData();
    EXPECT_TRUE(player.GetWaves().empty());
    // With an empty list there is nothing to start, and Play() answers false.
    EXPECT_FALSE(player.Play());
}

TEST_F(RadarDialogTest, LongNamesAreCutTo259Characters)
{
    CLEUserInterfaceDialogPlayer player;
    player.AddWave(std::string(400, 'x').c_str());
    // A null name is kept as an entry with an empty name, not dropped.
    player.AddWave(nullptr);
    ASSERT_EQ(player.GetWaves().size(), 2u);
    EXPECT_EQ(player.GetWaves()[0].fileName, std::string(259, 'x'));
    EXPECT_EQ(player.GetWaves()[1].fileName, "");
}

TEST_F(RadarDialogTest, CutscenesFillTheListWithTheirSpeechFiles)
{
    // The path list is global and outlives a test, so it is emptied before use.
    radardialogtest::gReaderPaths.clear();
    CCutscene::SetReader(&radardialogtest::FillSpeechCutscene);
    // The backslashes are escaped twice, for C++ and for Lua, so the player receives a single one.
    // The entry "old" has to vanish, because loading replaces the list.
    Run("d = CLEUserInterfaceDialogPlayer:new() d:AddWave('old') d:LoadCutscene('scenes\\\\hill', 'intro', "
        "0.7)");
    auto* player = Global<CLEUserInterfaceDialogPlayer>("d");
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(radardialogtest::gReaderPaths.size(), 1u);
    EXPECT_EQ(radardialogtest::gReaderPaths[0], "scenes\\hill\\cutscenes\\intro.cutscene");
    // Four actions give two entries: the empty speech name and the camera action are left out.
    ASSERT_EQ(player->GetWaves().size(), 2u);
    EXPECT_EQ(player->GetWaves()[0].fileName, "line1");
    EXPECT_EQ(player->GetWaves()[1].fileName, "line2.ogg");
    EXPECT_FLOAT_EQ(player->GetWaves()[1].pause, 0.7f);
    EXPECT_FALSE(player->IsPlaying());

    // Any length is built; folding inside the folder is allowed.
    const std::string longName(300, 'n');
    // The ".." takes back the folder before it, so scenes\\a\\..\\b becomes scenes\\b.
    player->LoadCutscene("scenes\\a\\..\\b", longName.c_str());
    ASSERT_EQ(radardialogtest::gReaderPaths.size(), 2u);
    EXPECT_EQ(radardialogtest::gReaderPaths[1], "scenes\\b\\cutscenes\\" + longName + ".cutscene");
    // Still 2 and not 4: a further load does not append.
    EXPECT_EQ(player->GetWaves().size(), 2u);
    // The folder folds away to nothing, and in the name forward slashes fold like backslashes,
    // which leaves cutscenes\\b.
    player->LoadCutscene("scenes\\..", "a/../b");
    ASSERT_EQ(radardialogtest::gReaderPaths.size(), 3u);
    EXPECT_EQ(radardialogtest::gReaderPaths[2], "cutscenes\\b.cutscene");
    Run("d:delete()");
}

TEST_F(RadarDialogTest, CutsceneNamesThatLeaveTheMountsAreRefused)
{
    radardialogtest::gReaderPaths.clear();
    CCutscene::SetReader(&radardialogtest::FillSpeechCutscene);
    struct Case
    {
        const char* folder;
        const char* name;
    };
    // Climbing out, absolute paths, drive letters and an empty name are covered. Folder and name
    // are judged separately: "..\\..\\intro" would fold to a path still inside the mount when
    // joined to scenes\\cutscenes, yet it is refused.
    const Case cases[] = {
        {"..", "intro"},       {"scenes", "..\\..\\intro"}, {"/etc", "passwd"},      {"scenes", "/abs"},
        {"C:\\game", "intro"}, {"scenes", "c:intro"},       {"scenes\\..\\..", "x"}, {"scenes", ""},
    };
    for (const Case& c : cases)
    {
        CLEUserInterfaceDialogPlayer player;
        // An entry from before the call shows that a refusal also empties the list.
        player.AddWave("kept?");
        // A capture for each case makes sure that the message found belongs to this case.
        ConsoleLogCapture log;
        player.LoadCutscene(c.folder, c.name);
        EXPECT_TRUE(player.GetWaves().empty()) << c.folder << " " << c.name;
        EXPECT_NE(log.ReadLog().find("LoadCutscene: refused cutscene name"), std::string::npos)
            << c.folder << " " << c.name;
    }
    // The refusal comes before any reading: the reader was not called once.
    EXPECT_TRUE(radardialogtest::gReaderPaths.empty());

    // A file that cannot be read leaves the list empty.
    CCutscene::SetReader(nullptr);
    CLEUserInterfaceDialogPlayer player;
    player.LoadCutscene("scenes", "nowhere");
    EXPECT_TRUE(player.GetWaves().empty());
}
