// CHardwareShaderManager: card profiles against the settings, the pixel-shader requirement,
// name lookup with extensions and skinning replacements, registration order, reloads, the
// folder rescan and the shared vertex declarations.
#include "render/HardwareShaderManager.h"

#include "TestFiles.h"
#include "core/ConsoleLogCapture.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "files/PropertyDescriptor.h"
#include "files/RenderingFeel.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderShader.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/Material.h"
#include "render/VertexBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <strings.h>

namespace hardwareshadermanagertest
{
// A shader whose answers and load calls a test controls.
class ProbeShader : public CHardwareShader
{
public:
    // The one skinning flag answers both IsSkinningShader and UsesHardwareSkinning, so a probe is
    // either wholly a skinning shader or wholly not. The valid flag only feeds IsValid; Load
    // succeeds even on a probe made with valid set to false.
    explicit ProbeShader(const char* name, bool skinning = false, bool valid = true)
        : CHardwareShader(name), m_skinning(skinning), m_valid(valid)
    {
    }
    bool Load() override
    {
        // No file or device is touched. The flag changes together with the counter, so a test can
        // tell whether the manager asked IsLoaded before it called Load.
        m_loaded = true;
        ++loads;
        return true;
    }
    void Unload() override
    {
        // Unload counts every call, even on a shader that was not loaded, so the counters measure
        // calls and not changes of state.
        m_loaded = false;
        ++unloads;
    }
    bool IsLoaded() const override { return m_loaded; }
    bool IsValid() const override { return m_valid; }
    bool IsSkinningShader() const override { return m_skinning; }
    bool UsesHardwareSkinning() const override { return m_skinning; }
    const char* GetSkinningReplacement() const override
    {
        // An empty string is handed out as null, the answer for a shader that names no
        // replacement. Otherwise the pointer goes into the member string and holds only until that
        // string changes or the shader is destroyed.
        return replacement.empty() ? nullptr : replacement.c_str();
    }

    int32_t loads = 0;
    int32_t unloads = 0;
    // Public, so a test can set it on the probe before the unique_ptr is moved into Register.
    std::string replacement;

private:
    // Starts false, so registering a probe leaves it unloaded and the first lookup has something
    // to load.
    bool m_loaded = false;
    bool m_skinning;
    bool m_valid;
};
} // namespace hardwareshadermanagertest

using hardwareshadermanagertest::ProbeShader;

// Each test gets a new fixture, and with it its own CRenderingFeel. A test sets profiles or
// switches in m_rendering first and calls Start afterwards, because the manager chooses its
// profiles while the core starts. To try other settings or another card, a test closes the core
// and calls Start again.
class HardwareShaderManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_savedRendering = gEngineGlobals.RenderingFeel;
        // The global pointer is turned to the fixture's own settings, so the manager reads what
        // the test writes and the shared settings stay as they were.
        gEngineGlobals.RenderingFeel = &m_rendering;
        // Several tests start a card with pixel shaders 1.4. With this requirement on, such a
        // start ends the whole process, so it is off unless a test asks for it.
        m_rendering.Require_ps_20 = 0;
    }

    void TearDown() override
    {
        // The core and the manager are closed while the global still points at m_rendering; the
        // old pointer goes back last. GoogleTest also runs this after a failed ASSERT in the test
        // body, so a test that stops early leaves no running core to the next one.
        CloseEngineCore();
        gHardwareShaderManager.Close();
        gEngineGlobals.RenderingFeel = m_savedRendering;
    }

    // Starts the renderer core on a recording device with these shader versions.
    platform::RecordingRenderDevice* Start(uint32_t vertexVersion, uint32_t pixelVersion)
    {
        // Versions hold the major number in the high byte and the minor in the low one, so 0x104
        // is 1.4 and 0x20a is 2.a.
        auto device = std::make_unique<platform::RecordingRenderDevice>(64, 64);
        // The recording device's other capabilities are kept and only the two shader versions
        // change. They must be set before the device is handed over, since the profiles are chosen
        // from them during the start.
        platform::RenderDeviceCaps caps = device->GetCaps();
        caps.vertexShaderVersion = vertexVersion;
        caps.pixelShaderVersion = pixelVersion;
        device->SetCaps(caps);
        // The pointer is taken before the move, which leaves the unique_ptr empty. The core owns
        // the device from then on, so the caller may use the result only while that core is
        // running.
        platform::RecordingRenderDevice* raw = device.get();
        EXPECT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        return raw;
    }

    void SetProfiles(const char* vertex, const char* pixel)
    {
        // The settings keep text of their own that AssignText fills. A null is allowed too: the
        // third profile case passes it and gets the card's versions, as with "auto".
        CTextProperty::AssignText(m_rendering.HLSL_user_vs_profile, vertex);
        CTextProperty::AssignText(m_rendering.HLSL_user_ps_profile, pixel);
    }

    CRenderingFeel m_rendering;
    CRenderingFeel* m_savedRendering = nullptr;
};

TEST_F(HardwareShaderManagerTest, ProfilesFollowTheCardAndTheSettings)
{
    // Each row gives the card, the two settings and the outcome. An empty expected profile stands
    // for version 0, and the checks below derive the expected enabled state from it.
    struct Case
    {
        uint32_t cardVs;
        uint32_t cardPs;
        const char* userVs;
        const char* userPs;
        const char* vertex;
        const char* pixel;
        // True in the rows whose chosen vertex version is below 2.0. That takes in vs_1_1 and also
        // version 0, as in the row with "xx_2_0" on a 3.0 card.
        bool skinningCorrection;
    };
    // In the last row only the pixel setting is unreadable, yet both profiles come out empty:
    // pixel version 0 is also the ceiling for the automatic vertex profile, so 0x300 drops to 0.
    const Case cases[] = {
        // The vertex profile never runs ahead of the pixel profile.
        {0x300, 0x200, "auto", "auto", "vs_2_0", "ps_2_0", false},
        {0x101, 0x104, "auto", "auto", "vs_1_1", "ps_1_4", true},
        {0x300, 0x300, nullptr, nullptr, "vs_3_0", "ps_3_0", false},
        // A 1.x pixel setting pulls the vertex profile to 1.1.
        {0x200, 0x200, "auto", "ps_1_1", "vs_1_1", "ps_1_1", true},
        // A setting above the card gives the card's version.
        {0x200, 0x200, "vs_3_0", "ps_3_0", "vs_2_0", "ps_2_0", false},
        // A minor version of 10 prints as a letter.
        {0x300, 0x300, "auto", "ps_2_a", "vs_2_a", "ps_2_a", false},
        // Neither vs nor ps: version 0, no programs of that kind.
        {0x300, 0x300, "xx_2_0", "auto", "", "ps_3_0", true},
        {0x300, 0x300, "auto", "garbage", "", "", true},
    };
    for (const Case& c : cases)
    {
        SetProfiles(c.userVs, c.userPs);
        // The settings are in place before the start. In the "ps_2_a" row the card offers 0x300,
        // the setting lowers pixel to 0x20a, and the automatic vertex profile follows to the same
        // number.
        Start(c.cardVs, c.cardPs);
        EXPECT_STREQ(gHardwareShaderManager.GetVertexProfile(), c.vertex) << c.userVs << " " << c.userPs;
        EXPECT_STREQ(gHardwareShaderManager.GetPixelProfile(), c.pixel) << c.userVs << " " << c.userPs;
        EXPECT_EQ(gHardwareShaderManager.IsSkinningCorrectionEnabled(), c.skinningCorrection) << c.vertex;
        // The first character decides: an empty profile means that this kind of program must be
        // reported as off.
        EXPECT_EQ(gHardwareShaderManager.VertexShadersEnabled(), c.vertex[0] != '\0');
        EXPECT_EQ(gHardwareShaderManager.PixelShadersEnabled(), c.pixel[0] != '\0');
        // The core is closed in every round, so the next Start chooses anew from the next row's
        // card and settings.
        CloseEngineCore();
    }

    // The switches turn the programs off whatever the profiles.
    SetProfiles("auto", "auto");
    // Only the vertex switch is cleared. The pixel programs must stay on, which shows that the two
    // switches work apart from each other.
    m_rendering.Enable_vertex_shaders = 0;
    Start(0x300, 0x300);
    EXPECT_FALSE(gHardwareShaderManager.VertexShadersEnabled());
    EXPECT_TRUE(gHardwareShaderManager.PixelShadersEnabled());
}

TEST_F(HardwareShaderManagerTest, ProfileSelectionIsLogged)
{
    // The capture is made before the start, because the lines it looks for are written while the
    // core comes up.
    ConsoleLogCapture capture;
    Start(0x101, 0x104);
    const std::string log = capture.ReadLog();
    // Two different lines are checked: what the card offers and what was selected. They agree here
    // because the settings of a new CRenderingFeel do not lower a 1.1 and 1.4 card.
    EXPECT_NE(log.find("Graphics card profiles - vertex[vs_1_1], pixel[ps_1_4]"), std::string::npos);
    EXPECT_NE(log.find("Skinning correction enabled"), std::string::npos);
    EXPECT_NE(log.find("Selected profiles - vertex[vs_1_1], pixel[ps_1_4]"), std::string::npos);

    // A setting that is no profile is reported, and that kind gets no programs.
    CloseEngineCore();
    SetProfiles("xx_2_0", "auto");
    Start(0x300, 0x300);
    EXPECT_NE(capture.ReadLog().find("Unknown shader profile 'xx_2_0'"), std::string::npos);
    EXPECT_STREQ(gHardwareShaderManager.GetVertexProfile(), "");
}

TEST_F(HardwareShaderManagerTest, ParseAndFormatProfiles)
{
    // The text is parsed strictly: a lower-case "vs" or "ps", then major and minor, each after an
    // underscore. Anything else gives 0, including null, an upper-case prefix, "vp" and a text
    // without a minor number.
    struct Parse
    {
        const char* text;
        uint32_t version;
    };
    // The minor number is read as hexadecimal and only its low byte is kept. "ps_2_a" gives 0x200
    // + 0x0a = 0x20a, and in "vs_2_1ff" the 0x1ff shrinks to 0xff, giving 0x2ff without spilling
    // into the major number.
    const Parse parses[] = {
        {"vs_2_0", 0x200}, {"ps_1_4", 0x104}, {"PS_3_0", 0}, {"ps_2_a", 0x20a}, {"vs_2_1ff", 0x2ff},
        {"ps_3_0", 0x300}, {"ab_2_0", 0},     {"ps2_0", 0},  {"", 0},           {nullptr, 0},
        {"px_1_1", 0},     {"vs_1", 0},       {"vp_1_1", 0},
    };
    for (const Parse& p : parses)
        EXPECT_EQ(CHardwareShaderManager::ParseProfile(p.text), p.version) << (p.text ? p.text : "null");

    struct Format
    {
        bool vertex;
        uint32_t version;
        const char* text;
    };
    // Each part prints as one hex digit. In 0x1f10 the major 0x1f and the minor 0x10 are both too
    // large and both print as f; the minor shows that the value is capped and not masked, since
    // masking would print 0. Major 0 gives an empty text whatever the minor, as with 0x0005.
    const Format formats[] = {
        {true, 0x200, "vs_2_0"}, {false, 0x20a, "ps_2_a"}, {true, 0x101, "vs_1_1"},
        {true, 0x0005, ""},      {true, 0x1f10, "vs_f_f"}, {false, 0x0f0f, "ps_f_f"},
    };
    for (const Format& f : formats)
    {
        // A full profile such as "vs_2_0" takes six characters and the closing zero, so eight
        // bytes hold every result.
        char text[8];
        CHardwareShaderManager::FormatProfile(f.vertex, f.version, text);
        EXPECT_STREQ(text, f.text) << std::hex << f.version;
    }
}

TEST_F(HardwareShaderManagerTest, MissingPixelShaders20EndTheProgram)
{
    // In this style GoogleTest runs the binary again for the child process instead of only
    // forking, so the child goes through SetUp and the next line itself before it reaches the
    // statement that exits.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_rendering.Require_ps_20 = 1;
    // The exit happens in the child, whose error output must match the text. The core is never
    // started in this process, so the Start further down is its first.
    EXPECT_EXIT(Start(0x101, 0x104), testing::ExitedWithCode(1), "pixel shaders 2.0");
    // A 2.0 card starts.
    Start(0x200, 0x200);
    EXPECT_TRUE(gHardwareShaderManager.IsInitialised());
}

TEST_F(HardwareShaderManagerTest, InitCreatesTheBuiltInsOnce)
{
    // A lookup before Init makes the built-ins, so "#" names never become source shaders.
    ASSERT_NE(gHardwareShaderManager.GetShader("#Sky-Basic", true, false), nullptr);
    // The second lookup may not create anything, so it finds what the first one left behind.
    EXPECT_TRUE(gHardwareShaderManager.GetShader("#Sky-Basic", false, false)->IsBuiltIn());
    // The lookup above filled the manager without a core. Closing empties it, so the count taken
    // below comes from a regular start.
    gHardwareShaderManager.Close();
    Start(0x300, 0x300);
    const int32_t count = gHardwareShaderManager.GetShaderCount();
    // At least, not exactly: the manager may hold more built-ins than the standard ones reached by
    // index.
    EXPECT_GE(count, CHardwareShaderManager::kStandardShaderCount);
    // Starting the core has already run Init. A second call must leave the list alone, or every
    // built-in would be there twice.
    gHardwareShaderManager.Init();
    EXPECT_EQ(gHardwareShaderManager.GetShaderCount(), count);
    for (int32_t i = 0; i < CHardwareShaderManager::kStandardShaderCount; ++i)
    {
        CHardwareShader* shader = gHardwareShaderManager.GetStandardShader(i);
        ASSERT_NE(shader, nullptr) << i;
        EXPECT_TRUE(shader->IsBuiltIn()) << i;
        // The index and the name must lead to the same object, so no second shader may sit under a
        // built-in's name.
        EXPECT_EQ(gHardwareShaderManager.GetShader(shader->GetName(), false, false), shader) << i;
    }
    EXPECT_STREQ(gHardwareShaderManager.GetStandardShader(4)->GetName(), "#NoTextureConstantColor");
    EXPECT_STREQ(gHardwareShaderManager.GetDefaultShader()->GetName(), "#Texture&ConstantColor");
    // The loop has shown that every index below kStandardShaderCount gives a shader, so 17 lies
    // past the end. Indices outside the range, on either side, give null.
    EXPECT_EQ(gHardwareShaderManager.GetStandardShader(17), nullptr);
    EXPECT_EQ(gHardwareShaderManager.GetStandardShader(-1), nullptr);
    // Sorted by name without regard to case.
    for (int32_t i = 1; i < gHardwareShaderManager.GetShaderCount(); ++i)
        EXPECT_LE(strcasecmp(gHardwareShaderManager.GetShaderAt(i - 1)->GetName(),
                             gHardwareShaderManager.GetShaderAt(i)->GetName()),
                  0);

    // A restarted core builds them again.
    CloseEngineCore();
    // Closing the core empties the manager as well, so shader pointers taken before this point
    // must not be used after it.
    EXPECT_EQ(gHardwareShaderManager.GetShaderCount(), 0);
    Start(0x300, 0x300);
    EXPECT_EQ(gHardwareShaderManager.GetShaderCount(), count);
}

TEST_F(HardwareShaderManagerTest, LookupCutsShaderExtensionsOnly)
{
    Start(0x300, 0x300);
    // A null name has an answer of its own, "#Texture&Light", even though creating is not allowed.
    // It is a different shader from the default one, which is given further down for an empty
    // name.
    EXPECT_STREQ(gHardwareShaderManager.GetShader(nullptr, false, false)->GetName(), "#Texture&Light");

    // The extension is cut whatever its case before the shader is made, and the new shader carries
    // the shortened name. The rest keeps the spelling of the first request, here "Water".
    CHardwareShader* made = gHardwareShaderManager.GetShader("Water.HLSL", true, false);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "Water");
    EXPECT_EQ(gHardwareShaderManager.GetShader("water", false, false), made);
    EXPECT_EQ(gHardwareShaderManager.GetShader("WATER.cg", false, false), made);
    // ".txt" is no shader extension, so it stays part of the name, and "water.txt" does not lead
    // to "Water".
    EXPECT_EQ(gHardwareShaderManager.GetShader("water.txt", false, false), nullptr);
    // Allowed to create, the same request makes a second shader beside "Water", under the full
    // name.
    CHardwareShader* other = gHardwareShaderManager.GetShader("water.txt", true, false);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->GetName(), "water.txt");
    EXPECT_EQ(gHardwareShaderManager.GetShader("unknown", false, false), nullptr);

    // An empty name never makes a source shader: with creating allowed it gives the default
    // shader, otherwise null. ".hlsl" ends up the same way, since nothing is left once the
    // extension is cut.
    EXPECT_EQ(gHardwareShaderManager.GetShader("", true, false), gHardwareShaderManager.GetDefaultShader());
    EXPECT_EQ(gHardwareShaderManager.GetShader("", false, false), nullptr);
    EXPECT_EQ(gHardwareShaderManager.GetShader(".hlsl", false, false), nullptr);

    // Names longer than a lookup keeps are cut, so both spellings meet.
    const std::string longName(300, 'x');
    // The 300 characters are cut to kMaxNameLength when the shader is made, and the 280 of the
    // later lookup are cut to the same length. Two long names that differ only past the limit
    // therefore mean one shader.
    CHardwareShader* cut = gHardwareShaderManager.GetShader(longName.c_str(), true, false);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(std::strlen(cut->GetName()), CHardwareShaderManager::kMaxNameLength);
    EXPECT_EQ(gHardwareShaderManager.GetShader(std::string(280, 'x').c_str(), false, false), cut);
}

TEST_F(HardwareShaderManagerTest, SkinningReplacements)
{
    Start(0x300, 0x300);
    auto owned = std::make_unique<ProbeShader>("Plain");
    // Register takes ownership, so the plain pointer is kept for the checks. It stays good as long
    // as the manager holds the shader.
    ProbeShader* plain = owned.get();
    plain->replacement = "PlainSkinned";
    gHardwareShaderManager.Register("Plain", std::move(owned));
    // No replacement registered yet: one is made, and a valid one is taken.
    CHardwareShader* found = gHardwareShaderManager.GetShader("Plain", false, true);
    ASSERT_NE(found, nullptr);
    // Found although creating is not allowed, which proves that the skinning lookup itself
    // registered the replacement, even though its own create argument was false.
    CHardwareShader* made = gHardwareShaderManager.GetShader("PlainSkinned", false, false);
    ASSERT_NE(made, nullptr);
    // Whether a source shader made from a bare name is valid is not settled by the test, so both
    // outcomes are accepted: the replacement if valid, the original if not.
    EXPECT_EQ(found, made->IsValid() ? made : static_cast<CHardwareShader*>(plain));
    EXPECT_EQ(gHardwareShaderManager.GetShader("Plain", false, false), plain) << "without wantSkinning";

    // An invalid replacement leaves the shader as it was.
    auto broken = std::make_unique<ProbeShader>("Broken");
    broken->replacement = "BrokenSkinned";
    CHardwareShader* brokenRaw = gHardwareShaderManager.Register("Broken", std::move(broken));
    gHardwareShaderManager.Register("BrokenSkinned",
                                    std::make_unique<ProbeShader>("BrokenSkinned", true, false));
    // The replacement exists but says it is invalid, so the caller gets a shader that can draw
    // without skinning instead of one that cannot be used.
    EXPECT_EQ(gHardwareShaderManager.GetShader("Broken", false, true), brokenRaw);
    // A skinning shader is never replaced.
    auto skinning = std::make_unique<ProbeShader>("Skin", true);
    // "Plain" is registered and valid, so it would be taken if replacements were followed here.
    // Only the skinning flag of "Skin" holds that back.
    skinning->replacement = "Plain";
    CHardwareShader* skinRaw = gHardwareShaderManager.Register("Skin", std::move(skinning));
    EXPECT_EQ(gHardwareShaderManager.GetShader("Skin", false, true), skinRaw);

    // Built-ins hand out their replacement whether or not it is valid.
    CHardwareShader* builtInReplacement = gHardwareShaderManager.GetStandardShader(0, true);
    ASSERT_NE(builtInReplacement, nullptr);
    EXPECT_STREQ(builtInReplacement->GetName(), "Character_TextureVertexDiffuse");
    // Built-in 3 names none.
    EXPECT_EQ(gHardwareShaderManager.GetStandardShader(3, true), gHardwareShaderManager.GetStandardShader(3));
}

TEST_F(HardwareShaderManagerTest, RegisterKeepsNameOrderAndEqualNamesInArrival)
{
    Start(0x300, 0x300);
    CHardwareShader* first = gHardwareShaderManager.Register("Dup", std::make_unique<ProbeShader>("Dup"));
    CHardwareShader* second = gHardwareShaderManager.Register("dup", std::make_unique<ProbeShader>("dup"));
    // Both start at -1, so if neither shader is found the check compares -1 with 0 and fails
    // instead of passing by chance.
    int32_t firstAt = -1;
    int32_t secondAt = -1;
    for (int32_t i = 0; i < gHardwareShaderManager.GetShaderCount(); ++i)
    {
        if (gHardwareShaderManager.GetShaderAt(i) == first)
            firstAt = i;
        if (gHardwareShaderManager.GetShaderAt(i) == second)
            secondAt = i;
    }
    // "Dup" and "dup" are equal in the sort order, which ignores case. The later one must go
    // directly behind the earlier one, not before it.
    EXPECT_EQ(secondAt, firstAt + 1);
    // A null shader registers a source shader of that name.
    CHardwareShader* source = gHardwareShaderManager.Register("FromFile", nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(gHardwareShaderManager.GetShader("fromfile", false, false), source);
}

TEST_F(HardwareShaderManagerTest, ReloadsAndUnloadingUnusedShaders)
{
    Start(0x300, 0x300);
    // Register returns the base class. The cast back is valid because the object passed in is a
    // ProbeShader, and the manager keeps that very object.
    auto* used = static_cast<ProbeShader*>(
        gHardwareShaderManager.Register("Used", std::make_unique<ProbeShader>("Used")));
    auto* idle = static_cast<ProbeShader*>(
        gHardwareShaderManager.Register("Idle", std::make_unique<ProbeShader>("Idle")));
    // A lookup loads what is not loaded.
    gHardwareShaderManager.GetShader("Used", false, false);
    // Registering loads nothing. Only the looked-up shader has one load, and the idle one still
    // has none.
    EXPECT_EQ(used->loads, 1);
    EXPECT_EQ(idle->loads, 0);
    // This reference is what later keeps the shader from being unloaded as unused.
    used->AddRef();

    // One or more, because built-ins that happen to be loaded may count too. For the probe a
    // reload is one Unload and one Load, which takes its counters to 1 and 2.
    const int32_t reloaded = gHardwareShaderManager.ReloadLoadedShaders();
    EXPECT_GE(reloaded, 1);
    EXPECT_EQ(used->unloads, 1);
    EXPECT_EQ(used->loads, 2);
    EXPECT_EQ(idle->unloads, 0) << "not loaded, not reloaded";

    // Unlike the call before, this one also loads shaders that were not loaded: the idle probe
    // gets its first load and the used one its third.
    gHardwareShaderManager.ReloadAllShaders();
    EXPECT_EQ(idle->loads, 1);
    EXPECT_EQ(used->loads, 3);

    struct Case
    {
        int32_t mode;
        // The counter is never reset, so these are running totals. It rises from 1 to 2 between
        // the passes, so in ENGINE_LOCAL_GAME the unreferenced shader does get an Unload call.
        int32_t idleUnloads;
    };
    // The engine mode is a global that TearDown does not put back, so the test saves it here and
    // restores it after the loop.
    const int32_t savedMode = gEngineMode;
    for (const Case& c : {Case{ENGINE_LOCAL_GAME + 1, 1}, Case{ENGINE_LOCAL_GAME, 2}})
    {
        gEngineMode = c.mode;
        gHardwareShaderManager.UnloadUnusedShaders();
        EXPECT_EQ(idle->unloads, c.idleUnloads) << c.mode;
        EXPECT_EQ(used->unloads, 2) << "referenced shaders stay loaded";
    }
    gEngineMode = savedMode;
    EXPECT_FALSE(idle->IsLoaded());
    gHardwareShaderManager.ReleaseShader(used);
    gHardwareShaderManager.ReleaseShader(nullptr);
    // One AddRef and one release bring the count to 0, so the lookup by name took no reference. A
    // caller that wants to keep a shader must add one itself. Releasing null is allowed.
    EXPECT_EQ(used->GetRefCount(), 0);
}

TEST_F(HardwareShaderManagerTest, FolderScanAddsNewFilesAndDropsUnreferencedGoneOnes)
{
    namespace fs = std::filesystem;
    const TempFolder scratch("shaderscan");
    ASSERT_TRUE(scratch.Made());
    const fs::path root = scratch.Path();
    const fs::path folder = root / "HardwareShaders";
    fs::create_directories(folder);
    // The two spellings of the extension must both be taken, while the text file must be passed
    // over.
    for (const char* name : {"Glass.hlsl", "Metal.HLSL", "notes.txt"})
        std::ofstream(folder / name) << "// shader\n";
    ASSERT_TRUE(gFileSystem.MountDirectory("globals", root.c_str()));

    Start(0x300, 0x300);
    // Counted after the start and before the scan. The exact total of two more below shows that
    // the scan, not the start, brought in the folder's files.
    const int32_t builtIns = gHardwareShaderManager.GetShaderCount();
    gHardwareShaderManager.ScanShaderFolder(false);
    CHardwareShader* glass = gHardwareShaderManager.GetShader("glass", false, false);
    CHardwareShader* metal = gHardwareShaderManager.GetShader("metal", false, false);
    ASSERT_NE(glass, nullptr);
    ASSERT_NE(metal, nullptr);
    EXPECT_EQ(gHardwareShaderManager.GetShader("notes", false, false), nullptr);
    EXPECT_EQ(gHardwareShaderManager.GetShaderCount(), builtIns + 2);

    // Both files go; one shader is still held; a new file arrives.
    metal->AddRef();
    fs::remove(folder / "Glass.hlsl");
    fs::remove(folder / "Metal.HLSL");
    std::ofstream(folder / "Stone.hlsl") << "// shader\n";
    // With true, the scan also removes shaders whose file is gone, unless someone holds a
    // reference. The glass pointer must not be used past this point; from here on that shader is
    // asked for by name only.
    gHardwareShaderManager.ScanShaderFolder(true);
    EXPECT_EQ(gHardwareShaderManager.GetShader("glass", false, false), nullptr);
    EXPECT_EQ(gHardwareShaderManager.GetShader("metal", false, false), metal);
    EXPECT_NE(gHardwareShaderManager.GetShader("stone", false, false), nullptr);
    for (int32_t i = 0; i < CHardwareShaderManager::kStandardShaderCount; ++i)
        EXPECT_NE(gHardwareShaderManager.GetStandardShader(i), nullptr) << "built-ins are never removed";
    // Gives back the reference taken before the second scan.
    gHardwareShaderManager.ReleaseShader(metal);

    // The file system is global and outlives the test, so the mount is taken off before the folder
    // beneath it is deleted.
    gFileSystem.UnmountDirectory("globals");
    fs::remove_all(root);
}

TEST_F(HardwareShaderManagerTest, EqualStreamFormatsShareOneDeclaration)
{
    platform::RecordingRenderDevice* device = Start(0x300, 0x300);
    // Both kinds of shader are given this one format, so any difference between their declarations
    // comes from the shader and not from the buffer.
    constexpr int32_t kFull =
        VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0 | VERTEX_EXTRA20 | VERTEX_EXTRA16;
    CVertexBuffer full(true, 0);
    full.Allocate(4, kFull, false, true);
    CVertexBuffer plain(true, 0);
    plain.Allocate(4, VERTEX_POSITION | VERTEX_COLOR, false, true);

    CHardwareShader* fixedFunction = gHardwareShaderManager.GetStandardShader(1);
    auto* skinning = static_cast<ProbeShader*>(
        gHardwareShaderManager.Register("Skinned", std::make_unique<ProbeShader>("Skinned", true)));

    // The materials cover the key in pairs: a and b are alike, c differs from a in the stream
    // format only, and d differs from a in the shader only.
    CMaterial a(nullptr, &full, nullptr);
    CMaterial b(nullptr, &full, nullptr);
    CMaterial c(nullptr, &plain, nullptr);
    CMaterial d(nullptr, &full, nullptr);
    a.SetShader(fixedFunction);
    b.SetShader(fixedFunction);
    c.SetShader(fixedFunction);
    d.SetShader(skinning);
    device->ClearCalls();
    const uint8_t ia = gHardwareShaderManager.GetVertexDeclarationIndex(a);
    const uint8_t ib = gHardwareShaderManager.GetVertexDeclarationIndex(b);
    const uint8_t ic = gHardwareShaderManager.GetVertexDeclarationIndex(c);
    const uint8_t id = gHardwareShaderManager.GetVertexDeclarationIndex(d);
    EXPECT_EQ(ia, ib);
    EXPECT_NE(ia, ic);
    // Same buffer but another index: whether the shader does skinning is part of what tells
    // declarations apart.
    EXPECT_NE(ia, id);
    EXPECT_NE(gHardwareShaderManager.GetVertexDeclaration(ia), nullptr);

    using platform::RenderDeclType;
    using platform::RenderDeclUsage;
    struct Element
    {
        uint16_t offset;
        RenderDeclType type;
        RenderDeclUsage usage;
        uint8_t index;
    };
    // An ASSERT that fails in here leaves only the lambda, and the test goes on with the next
    // check. The size is compared before any element is read, so the index stays in range.
    auto expectElements = [](const std::vector<platform::RenderVertexElement>* got,
                             std::initializer_list<Element> wanted, const char* what)
    {
        ASSERT_NE(got, nullptr) << what;
        ASSERT_EQ(got->size(), wanted.size()) << what;
        size_t i = 0;
        for (const Element& e : wanted)
        {
            EXPECT_EQ((*got)[i].offset, e.offset) << what << " " << i;
            EXPECT_EQ((*got)[i].type, e.type) << what << " " << i;
            EXPECT_EQ((*got)[i].usage, e.usage) << what << " " << i;
            EXPECT_EQ((*got)[i].usageIndex, e.index) << what << " " << i;
            EXPECT_EQ((*got)[i].stream, 0) << what << " " << i;
            ++i;
        }
    };
    // Without a skinning shader the blend and tangent components are left out.
    expectElements(gHardwareShaderManager.GetVertexDeclarationElements(ia),
                   {{0, RenderDeclType::Float3, RenderDeclUsage::Position, 0},
                    {12, RenderDeclType::Float3, RenderDeclUsage::Normal, 0},
                    {24, RenderDeclType::Float2, RenderDeclUsage::TexCoord, 0}},
                   "fixed function");
    // The offsets are running sums of the sizes: position 12, normal 12 and texture coordinates 8
    // make 32. VERTEX_EXTRA20 is split into 4 bytes of indices at 32 and 16 bytes of weights at
    // 36, and the tangent of VERTEX_EXTRA16 begins at 36 + 16 = 52.
    expectElements(gHardwareShaderManager.GetVertexDeclarationElements(id),
                   {{0, RenderDeclType::Float3, RenderDeclUsage::Position, 0},
                    {12, RenderDeclType::Float3, RenderDeclUsage::Normal, 0},
                    {24, RenderDeclType::Float2, RenderDeclUsage::TexCoord, 0},
                    {32, RenderDeclType::UByte4, RenderDeclUsage::BlendIndices, 0},
                    {36, RenderDeclType::Float4, RenderDeclUsage::BlendWeight, 0},
                    {52, RenderDeclType::Float4, RenderDeclUsage::Tangent, 0}},
                   "skinning");
    expectElements(gHardwareShaderManager.GetVertexDeclarationElements(ic),
                   {{0, RenderDeclType::Float3, RenderDeclUsage::Position, 0},
                    {12, RenderDeclType::Color, RenderDeclUsage::Color, 0}},
                   "coloured");

    // A raw-byte stream is described by the material's raw format bits.
    CVertexBuffer raw(false, 0);
    // The buffer's own format says only that it holds bytes, so without rawFormat0 on the material
    // there would be nothing to build the elements from.
    raw.Allocate(256, VERTEX_RAW_BYTES, false, true);
    CMaterial e(nullptr, &raw, nullptr);
    e.rawFormat0 = VERTEX_POSITION | VERTEX_TEXCOORD0;
    e.SetShader(fixedFunction);
    const uint8_t ie = gHardwareShaderManager.GetVertexDeclarationIndex(e);
    expectElements(gHardwareShaderManager.GetVertexDeclarationElements(ie),
                   {{0, RenderDeclType::Float3, RenderDeclUsage::Position, 0},
                    {12, RenderDeclType::Float2, RenderDeclUsage::TexCoord, 0}},
                   "raw");
    // The starting values differ from the expected ones, so the check fails if either output is
    // left unwritten. The material has no second stream, and its format must come back as 0.
    int32_t format0 = 0;
    int32_t format1 = -1;
    ASSERT_TRUE(gHardwareShaderManager.GetVertexDeclarationFormats(ie, format0, format1));
    EXPECT_EQ(format0, VERTEX_POSITION | VERTEX_TEXCOORD0);
    EXPECT_EQ(format1, 0);
    // Indices without a declaration, past the end or negative, give null.
    EXPECT_EQ(gHardwareShaderManager.GetVertexDeclaration(200), nullptr);
    EXPECT_EQ(gHardwareShaderManager.GetVertexDeclarationElements(-1), nullptr);
}

TEST_F(HardwareShaderManagerTest, SkinningCorrectionReadsBlendIndicesAsColour)
{
    m_rendering.Require_ps_20 = 0;
    // Vertex version 1.1 is what turns the skinning correction on. The same skinning shader on a
    // 3.0 card gets UByte4 indices, as the test before this one shows.
    Start(0x101, 0x104);
    CVertexBuffer buffer(true, 0);
    buffer.Allocate(4, VERTEX_POSITION | VERTEX_EXTRA20, false, true);
    CHardwareShader* skinning =
        gHardwareShaderManager.Register("Skin11", std::make_unique<ProbeShader>("Skin11", true));
    CMaterial material(nullptr, &buffer, nullptr);
    material.SetShader(skinning);
    const uint8_t index = gHardwareShaderManager.GetVertexDeclarationIndex(material);
    const auto* elements = gHardwareShaderManager.GetVertexDeclarationElements(index);
    ASSERT_NE(elements, nullptr);
    // Two format bits give three elements, because VERTEX_EXTRA20 holds both the indices and the
    // weights. The indices therefore stand at position 1, right after the position.
    ASSERT_EQ(elements->size(), 3u);
    EXPECT_EQ((*elements)[1].usage, platform::RenderDeclUsage::BlendIndices);
    // Only the type changes, from UByte4 to Color; the usage stays BlendIndices.
    EXPECT_EQ((*elements)[1].type, platform::RenderDeclType::Color);
}
