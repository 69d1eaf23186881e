// The script face of the engine services: their constants, the debug commands on gDebug,
// the engine mode, the program folder and the global functions.
#include "script/BindingTestState.h"

#include "app/Debug.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/LoadingProgress.h"
#include "files/EnvironmentMaterialManager.h"
#include "files/GameFeel.h"
#include "game/Game.h"
#include "render/DeviceResources.h"
#include "render/EngineCore.h"
#include "render/RenderQueue.h"
#include "render/RenderTextureTarget.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/DrawFilter.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "ui/FontManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include "tests/render/RecordingEngineCore.h"
#include "tests/scene/SceneLoaderRequestGuard.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The fixture adds to the script state of its base the saving of three process-wide values that
// scripts change: the engine mode, the draw filter and the render queue flags. They are restored
// before the base tears its state down, so nothing a script sets here carries over into another
// test.
class EngineServiceBindingsTest : public BindingStateTest
{
protected:
    void SetUp() override
    {
        // The base goes first, and last in TearDown, so its script state exists for as long as
        // this fixture is in use.
        BindingStateTest::SetUp();
        savedEngineMode = gEngineMode;
        savedDrawFilter = gDrawFilter;
        savedQueueFlags = gRenderQueueFlags;
    }

    void TearDown() override
    {
        gEngineMode = savedEngineMode;
        gDrawFilter = savedDrawFilter;
        gRenderQueueFlags = savedQueueFlags;
        BindingStateTest::TearDown();
    }

    int32_t savedEngineMode = 0;
    uint32_t savedDrawFilter = 0;
    uint32_t savedQueueFlags = 0;
};

TEST_F(EngineServiceBindingsTest, ConstantsCarryTheirValues)
{
    struct Constant
    {
        const char* name;
        const char* value;
    };
    // Values are compared as text because Eval returns strings. The DISABLE and NRA groups are
    // single bits that scripts can add together, while the others are plain numbers. Scripts
    // depend on these numbers, so changing one changes what an existing script asks for.
    const Constant constants[] = {
        {"DISABLE_NPC", "1"},
        {"DISABLE_PC", "2"},
        {"DISABLE_PARTICLES", "4"},
        {"DISABLE_MESHES", "8"},
        {"DISABLE_BILLBOARDS", "16"},
        {"DISABLE_EFFECTS", "32"},
        {"DISABLE_ANIMATIONS", "64"},
        {"DISABLE_TERRAIN", "128"},
        {"DISABLE_SKY", "256"},
        {"DISABLE_ANIMATION_SOUNDS", "512"},
        {"DISABLE_SHADOWS", "1024"},
        {"DISABLE_ANIMBUF", "2048"},
        {"NRA_SORT", "1"},
        {"NRA_BIND_TEXTURES", "2"},
        {"NRA_LIGHTMAP", "4"},
        {"NRA_LIGHTS", "8"},
        {"NRA_STENCIL", "16"},
        {"NRA_NODRAW", "32"},
        {"RSTC_STANDARD", "0"},
        {"RSTC_DETAILED", "1"},
        {"ENGINE_LOCAL_EDITOR", "0"},
        {"ENGINE_LOCAL_AGENT", "1"},
        {"ENGINE_LOCAL_GAME", "2"},
        {"SM_SWITCH_TO_SAVEGAME", "3"},
    };
    for (const Constant& constant : constants)
        EXPECT_EQ(Eval(constant.name), constant.value) << constant.name;
}

TEST_F(EngineServiceBindingsTest, DebugClassHasItsEighteenCommands)
{
    const char* const names[] = {
        "ListFeelAttributes",
        "SetFeelAttribute",
        "GetFloatFeelAttribute",
        "GetStringFeelAttribute",
        "EnableStats",
        "ReportPathfinderStats",
        "SetNRAFlag",
        "EnableTgaSeries",
        "MakeScreenshot",
        "ReportMemoryLeaks",
        "SetMusicVolume",
        "Quit",
        "SetDrawFilter",
        "SaveUserSettings",
        "PerfBegin",
        "PerfEnd",
        "MemoryStatistics",
        "ReloadUsedShaders",
    };
    // Each listed name must be a function of the class. A command added to the class without being
    // listed here does not fail the test, so the list has to be extended by hand.
    for (const char* name : names)
        EXPECT_EQ(Eval(std::string("CDebug.") + name), "function") << name;
    // The script's gDebug refers to the engine's own object and not to a copy.
    EXPECT_EQ(AddressOf("gDebug"), &gDebug);
}

TEST_F(EngineServiceBindingsTest, FlagCommandsSetAndClearBits)
{
    gDrawFilter = 0;
    // Adding works like a bitwise or as long as the bits differ: 256 + 1 gives 257.
    Run("gDebug:SetDrawFilter(DISABLE_SKY + DISABLE_NPC, 1)");
    EXPECT_EQ(gDrawFilter, 257u);
    // Only the named bit is cleared, so 257 becomes 256 and the sky stays disabled.
    Run("gDebug:SetDrawFilter(DISABLE_NPC, nil)");
    EXPECT_EQ(gDrawFilter, 256u) << "nil is false";

    gRenderQueueFlags = NRA_SORT;
    Run("gDebug:SetNRAFlag(NRA_NODRAW, true)");
    EXPECT_EQ(gRenderQueueFlags, NRA_SORT | NRA_NODRAW);
    // Plain Lua counts 0 as true, so the binding has to treat the number 0 as false itself. The
    // flags go from 1 to 33 and then to 32.
    Run("gDebug:SetNRAFlag(NRA_SORT, 0)");
    EXPECT_EQ(gRenderQueueFlags, NRA_NODRAW) << "0 is false";
}

TEST_F(EngineServiceBindingsTest, DoNothingCommandsAcceptTheirForms)
{
    // These calls only have to be accepted; MemoryStatistics takes either no arguments or two.
    Run("gDebug:ReportPathfinderStats(); gDebug:ReportMemoryLeaks(); gDebug:PerfBegin(3)\n"
        "gDebug:PerfEnd(3); gDebug:MemoryStatistics(); gDebug:MemoryStatistics(1, 1)");
    EXPECT_EQ(Eval("gDebug:GetStringFeelAttribute('NoSuchGroup', 'x')"), "nil");
    // An unknown group gives 0 here but nil for a string, so a script cannot tell a missing number
    // from a real zero.
    EXPECT_EQ(Eval("gDebug:GetFloatFeelAttribute('NoSuchGroup', 'x')"), "0");
    // "no value" is different from nil: the function returns nothing at all.
    EXPECT_EQ(Eval("gDebug:EnableStats('nosuchpanel', 1)"), "no value") << "no result reaches the script";
}

TEST_F(EngineServiceBindingsTest, WrongFormsRaiseTheFunctionsTexts)
{
    struct Case
    {
        const char* script;
        const char* error;
    };
    // The cases cover wrong or missing arguments, a nil self and refused assignments. Calling with
    // a dot and an explicit nil is what gets a nil self as far as the function's own check.
    const Case cases[] = {
        {"gDebug:SetDrawFilter('x', 1)", "error in function 'SetDrawFilter'."},
        {"gDebug:Quit(1)", "error in function 'Quit'."},
        {"gDebug:GetFloatFeelAttribute('Engine')", "error in function 'GetFloatFeelAttribute'."},
        {"CDebug.MakeScreenshot(nil)", "invalid 'self' in function 'MakeScreenshot'"},
        {"CDebug.EnableStats(nil, 'x', 1)", "invalid 'self' in function 'EnableStats'"},
        {"CDebug.SaveUserSettings(nil)", "invalid 'self' in function 'SaveUserSettings'"},
        {"flipTerrain(1)", "error in function 'flipTerrain'."},
        {"getLoadSaveProgress(1)", "error in function 'getLoadSaveProgress'."},
        {"program_dir = 'x'", "value of const variable cannot be changed"},
        {"gEngineMode = 'x'", "invalid type in variable assignment."},
        {"gDebug = 1", "invalid type in variable assignment."},
    };
    for (const Case& c : cases)
    {
        // The first line is the function's own text; tolua++ adds the argument it refused.
        const std::string message = ErrorOf(c.script);
        // When a message has no line break, find returns npos and substr keeps the whole text, so
        // one-line errors are compared in full by the same expression.
        EXPECT_EQ(message.substr(0, message.find('\n')), c.error) << c.script;
    }
}

TEST_F(EngineServiceBindingsTest, GlobalsReadAndAssign)
{
    Run("gEngineMode = 2.5");
    EXPECT_EQ(gEngineMode, 2) << "truncated toward zero";
    EXPECT_EQ(Eval("gEngineMode"), "2");
    // A negative value tells truncation from rounding down: -1.7 becomes -1, where a floor would
    // give -2.
    Run("gEngineMode = -1.7");
    EXPECT_EQ(gEngineMode, -1);

    EXPECT_EQ(Eval("program_dir"), std::string(gProgramFolder));
    // Assigning the object to itself is accepted, whereas a number in its place is an error.
    Run("gDebug = gDebug");
    EXPECT_EQ(AddressOf("gDebug"), &gDebug) << "the engine's object stays";

    Run("flipTerrain()");
    const std::string progress = Eval("getLoadSaveProgress()");
    // The stod call throws on text that is not a number, so a result of nil fails the test as
    // well.
    const double fraction = std::stod(progress);
    EXPECT_GE(fraction, 0.0);
    EXPECT_LE(fraction, 1.0);
}

// The scene loader is global and keeps a pending request, so each test starts and ends with no
// switch pending and the new-game flag at 1. The request guard is a member, so it is in place
// before SetUp runs and stays until after TearDown.
class EngineServiceSceneLoaderTest : public EngineServiceBindingsTest
{
protected:
    void SetUp() override
    {
        EngineServiceBindingsTest::SetUp();
        gSceneLoader.Mode = SM_NO_SWITCHING;
        gSceneLoader.NewGame = 1;
        // A load request pauses the game until the request runs; these tests never run it.
        m_savedPaused = gGame.Run.Paused;
        m_savedState = gGame.Run.State;
    }

    void TearDown() override
    {
        gSceneLoader.Mode = SM_NO_SWITCHING;
        gSceneLoader.NewGame = 1;
        gGame.Run.Paused = m_savedPaused;
        gGame.Run.State = m_savedState;
        // Ends any progress scheme a request has started, so that the next test does not inherit
        // it.
        gLoadingProgress.EndScheme();
        EngineServiceBindingsTest::TearDown();
    }

private:
    // The requests these tests make are never run.
    SceneLoaderRequestGuard m_loaderRequests;
    bool m_savedPaused = false;
    int32_t m_savedState = 0;
};

TEST_F(EngineServiceSceneLoaderTest, RequestsSetTheSwitchMode)
{
    EXPECT_EQ(AddressOf("gSceneLoader"), &gSceneLoader);
    Run("gSceneLoader:LoadGame()");
    EXPECT_EQ(gSceneLoader.Mode, SM_SWITCH_TO_SAVEGAME) << "no name means the working save";
    // The script reads the mode as a plain number, and 3 is the value of SM_SWITCH_TO_SAVEGAME.
    EXPECT_EQ(Eval("gSceneLoader.Mode"), "3");

    // The mode is reset by hand before each new request, because a pending one would make the
    // loader ignore the next.
    gSceneLoader.Mode = SM_NO_SWITCHING;
    Run("gSceneLoader:LoadGame('no such slot')");
    EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING) << "a named save that does not exist is refused";

    gSceneLoader.Mode = SM_NO_SWITCHING;
    Run("gSceneLoader:SwitchLevel('hills/k90', 'start', 1)");
    EXPECT_EQ(gSceneLoader.Mode, SM_SWITCH_TO_SCENE);
    // The path is the scenes folder, the name and the extension joined together. The slash inside
    // the name is kept, so 'hills/k90' ends up with both kinds of separator.
    EXPECT_EQ(gSceneLoader.GetPendingScenePath(), "scenes\\hills/k90.scene");
    EXPECT_EQ(gSceneLoader.GetPendingDestination(), "start");
    EXPECT_EQ(Eval("gSceneLoader.NewGame"), "1");

    // A second switch while one is pending changes nothing.
    Run("gSceneLoader:SwitchLevel('other')");
    // Mode, path and flag are all checked, since a half-accepted second request could change one
    // and leave the others.
    EXPECT_EQ(gSceneLoader.Mode, SM_SWITCH_TO_SCENE);
    EXPECT_EQ(gSceneLoader.GetPendingScenePath(), "scenes\\hills/k90.scene");
    EXPECT_EQ(gSceneLoader.NewGame, 1);

    gSceneLoader.Mode = SM_NO_SWITCHING;
    Run("gSceneLoader:SwitchLevel('other')");
    EXPECT_EQ(gSceneLoader.Mode, SM_SWITCH_TO_SAVEGAME) << "without the new-game flag";
    // A cleared flag reads as nil and not 0, so a script's plain condition on it is false; in Lua
    // a 0 would count as true.
    EXPECT_EQ(Eval("gSceneLoader.NewGame"), "nil");
}

TEST_F(EngineServiceSceneLoaderTest, AssignmentsLandInTheMateOrChangeNothing)
{
    // The loader starts with a pending request so that a 0 getting through from the script would
    // show. A script's writes to these fields stay on the Lua side, so they can neither cancel the
    // request nor change the flag.
    gSceneLoader.Mode = SM_SWITCH_TO_SCENE;
    Run("gSceneLoader.Mode = 0; gSceneLoader.NewGame = 5; gSceneLoader = gSceneLoader");
    EXPECT_EQ(gSceneLoader.Mode, SM_SWITCH_TO_SCENE) << "the loader keeps its request";
    EXPECT_EQ(gSceneLoader.NewGame, 1);
    // Reads find the mate's value first. After an assignment the script therefore sees its own 0
    // and 5 while the loader still holds SM_SWITCH_TO_SCENE and 1.
    EXPECT_EQ(Eval("gSceneLoader.Mode"), "0") << "read back from the mate";
    EXPECT_EQ(Eval("gSceneLoader.NewGame"), "5");
    EXPECT_EQ(AddressOf("gSceneLoader"), &gSceneLoader);
}

// Save names and scene names follow different rules. A save is a single name, so 'a/b' is refused;
// a scene may lie in a subfolder, but a '..' part, a leading separator or an empty name is
// refused.
TEST_F(EngineServiceSceneLoaderTest, UnsafeNamesAreRefused)
{
    struct Case
    {
        const char* script;
        const char* error;
    };
    // The scripts are unescaped twice, first by C++ and then by Lua. So 'a\\nb' reaches the loader
    // with a real line break in it, and '\\\\abs' arrives with one leading backslash.
    const Case cases[] = {
        {"gSceneLoader:LoadGame('../x')", "LoadGame: unsafe name '../x'"},
        {"gSceneLoader:LoadGame('a/b')", "LoadGame: unsafe name 'a/b'"},
        {"gSceneLoader:SaveGame('/tmp/x')", "SaveGame: unsafe name '/tmp/x'"},
        {"gSceneLoader:SaveGame('..')", "SaveGame: unsafe name '..'"},
        {"gSceneLoader:SaveGame('c:x')", "SaveGame: unsafe name 'c:x'"},
        {"gSceneLoader:SaveGame('a\\nb')", "SaveGame: unsafe name 'a\nb'"},
        {"gSceneLoader:SwitchLevel('a/../../b')", "SwitchLevel: unsafe name 'a/../../b'"},
        {"gSceneLoader:SwitchLevel('\\\\abs')", "SwitchLevel: unsafe name '\\abs'"},
        {"gSceneLoader:SwitchLevel('')", "SwitchLevel: unsafe name ''"},
        {"gSceneLoader:SwitchLevel(1, 2, 3, 4, 5)", "error in function 'SwitchLevel'."},
        {"CSceneLoader.LoadGame(nil)", "invalid 'self' in function 'LoadGame'"},
    };
    for (const Case& c : cases)
    {
        const std::string message = ErrorOf(c.script);
        // The cut is made at a line break followed by spaces, because one of the refused names
        // contains a line break itself; cutting at the first one would lose the end of that name.
        EXPECT_EQ(message.substr(0, message.find("\n     ")), c.error) << c.script;
    }
    // No refused call may leave a request behind.
    EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING);

    // The loader refuses them by itself too.
    gSceneLoader.LoadGame("../../etc");
    gSceneLoader.SwitchLevel("/etc/passwd", "", true, true);
    EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING);
    // Two dots are refused only as a whole path part; inside a longer name, as here, they are
    // ordinary characters.
    EXPECT_TRUE(CSceneLoader::IsSafeSceneName("hills/k90..old"));
    // An empty save name passes because it stands for the working save, while an empty scene name
    // was refused above.
    EXPECT_TRUE(CSceneLoader::IsSafeSaveName(""));
}

TEST_F(EngineServiceBindingsTest, GammaIsStoredAndNonFiniteGammaIsRefused)
{
    CGameFeel feel;
    CGameFeel* const savedFeel = gEngineGlobals.GameFeel;
    gEngineGlobals.GameFeel = &feel;
    Run("setGamma(1.5)");
    // The value 1.5 is exact in a float, so both the equality and the text read back hold without
    // a tolerance.
    EXPECT_EQ(feel.Gamma_correction, 1.5f);
    EXPECT_EQ(Eval("getGamma()"), "1.5");
    // In Lua 0/0 is NaN and 1/0 is infinity. Both are dropped without a script error, unlike a
    // string, which raises one.
    Run("setGamma(0/0); setGamma(1/0)");
    EXPECT_EQ(feel.Gamma_correction, 1.5f) << "the gamma is kept";
    // The expected text is 29 characters long, so the comparison leaves out whatever follows it.
    EXPECT_EQ(ErrorOf("setGamma('x')").substr(0, 29), "error in function 'setGamma'.");
    gEngineGlobals.GameFeel = savedFeel;
}

TEST_F(EngineServiceBindingsTest, SelectTerrainMarksEveryTileOfTheManager)
{
    CObjectManager* const savedManager = gObjectManager;
    // Without a manager there are no tiles, and the command has to return quietly.
    gObjectManager = nullptr;
    Run("selectTerrain()");

    CObjectManager manager;
    gObjectManager = &manager;
    ASSERT_TRUE(SceneTerrain(manager).CreateTile(0, 0));
    // A second tile far from the first shows that the command goes through all tiles and does not
    // stop at one. SceneTerrain is built anew for each call, so the tiles and their selection live
    // in the manager.
    ASSERT_TRUE(SceneTerrain(manager).CreateTile(63, 5));
    Run("selectTerrain()");
    EXPECT_TRUE(SceneTerrain(manager).GetTile(0, 0)->IsSelected());
    EXPECT_TRUE(SceneTerrain(manager).GetTile(63, 5)->IsSelected());
    EXPECT_EQ(ErrorOf("selectTerrain(1)").substr(0, 34), "error in function 'selectTerrain'.");
    gObjectManager = savedManager;
    Run("ReportMemmoryAllocation()");
}

TEST_F(EngineServiceBindingsTest, MaterialNamesByIndex)
{
    // The list is emptied first so that the names added below take the indices 0, 1 and 2.
    gMaterialManager.Clear();
    gMaterialManager.AddMaterial("snow");
    gMaterialManager.AddMaterial("");
    gMaterialManager.AddMaterial("ice");
    struct Case
    {
        const char* index;
        const char* name;
    };
    // An index of 2.7 is cut to 2 and gives "ice". Both -1 and 3 lie outside the list and give
    // nil, and index 1 gives nil as well because its name is empty.
    const Case cases[] = {
        {"0", "snow"}, {"2", "ice"}, {"2.7", "ice"}, {"-1", "nil"}, {"3", "nil"}, {"1", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(std::string("gMaterialManager:_GetMaterialName(") + c.index + ")"), c.name) << c.index;

    Run("gMaterialManager = gMaterialManager");
    EXPECT_EQ(gMaterialManager.GetCount(), 3) << "the manager keeps its names";
    EXPECT_EQ(AddressOf("gMaterialManager"), &gMaterialManager);
    // An object of another class is refused, so the variable cannot be made to refer to something
    // that is not a material manager.
    const std::string error = ErrorOf("gMaterialManager = gDebug");
    EXPECT_EQ(error.substr(0, error.find('\n')), "invalid type in variable assignment.");
    gMaterialManager.Clear();
}

TEST_F(EngineServiceBindingsTest, FontAndTextureManagersTakeTheirCommands)
{
    CFontManager* const savedFonts = gFontManager;
    CTextureManager* const savedTextures = gTextureManager;
    CFontManager fonts;
    CTextureManager textures;
    // The pointers are swapped after the script state was set up, yet the commands below reach
    // these local managers: the script variables follow the C++ pointers. They must be put back
    // before the locals are destroyed.
    gFontManager = &fonts;
    gTextureManager = &textures;

    Run("gFontManager:AddFont('System', 'sys.ttf', 12)\n"
        "gFontManager:AddFont('Title', 'title.ttf', 20.5, nil)\n"
        "gFontManager:AddFont('TITLE', 'big.ttf', 30)\n"
        "gFontManager:ReloadAllFonts()");
    // Three AddFont calls leave two entries: System, and Title, which the call with 'TITLE'
    // replaces in place at index 1.
    ASSERT_EQ(fonts.GetFonts().size(), 2u) << "a known name (any case) is replaced";
    EXPECT_EQ(fonts.GetFonts()[1]->file, "big.ttf");
    EXPECT_EQ(fonts.GetFonts()[1]->size, 30.0f);
    // The call that replaced the font left out its fourth argument, and the flag then defaults to
    // true.
    EXPECT_TRUE(fonts.GetFonts()[1]->flag);
    EXPECT_EQ(fonts.GetFonts()[1]->loads, 3) << "added, replaced, reloaded";
    // System already exists in a new manager, so its AddFont call counts as a replacement and the
    // second load. ReloadAllFonts passes it over, otherwise the count would be 3.
    EXPECT_EQ(fonts.GetFonts()[0]->loads, 2) << "made, replaced by name, and not reloaded with the others";
    const std::string fontError = ErrorOf("gFontManager:AddFont('x', 'y')");
    EXPECT_EQ(fontError.substr(0, fontError.find('\n')), "error in function 'AddFont'.");

    // Older output is taken away first, so that the page collected below holds this report alone.
    console.TakeLines();
    Run("gTextureManager:ReportStatistics()");
    std::vector<std::string> page;
    for (const ConsoleLine& line : console.TakeLines())
        page.push_back(line.text);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.front(), "Texture Manager Statistics");
    // One texture has to be registered, because the detailed report is longer only if there is an
    // entry to list.
    ASSERT_GE(textures.RegisterTexture("listed.tga", TEXTURE_KIND_OBJECT), 0);
    Run("gTextureManager:ReportStatistics(RSTC_DETAILED)");
    EXPECT_GT(console.TakeLines().size(), page.size()) << "the detailed page adds the entries";

    Run("gTextureManager:LoadTexture('no_such_texture.tga'); gTextureManager:ReloadAllTextures()");
    const int32_t id = textures.FindTextureOfKind("no_such_texture.tga", TEXTURE_KIND_OBJECT);
    // A failed load still leaves an entry under the name, so a valid id does not prove that there
    // is a picture to bind.
    ASSERT_GE(id, 0);
    EXPECT_EQ(textures.GetTexture(id)->GetBindRefs(), 0) << "a picture that cannot be read is not bound";
    EXPECT_EQ(AddressOf("gTextureManager"), &textures);

    gFontManager = savedFonts;
    gTextureManager = savedTextures;
}

TEST_F(EngineServiceBindingsTest, RenderTargetsDrawOnTheDevice)
{
    RecordingEngineCore core;
    ASSERT_TRUE(core.IsStarted());
    platform::RenderDevice& device = core.Device();
    // Counts are compared with their starting values, since other targets or resources may already
    // be registered.
    const int32_t registeredBefore = GetDeviceRenderTargetCount();
    const int baseline = device.GetDefaultPoolResourceCount();

    Run("a = CRenderTextureTarget:instance(); b = CRenderTextureTarget:instance()");
    // This pointer refers to the object the script owns. It is valid until a:delete() runs further
    // down and must not be used after that.
    const auto* a = static_cast<const CRenderTextureTarget*>(AddressOf("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Eval("b:GetID() - a:GetID()"), "1") << "each instance takes a new id";
    EXPECT_EQ(GetDeviceRenderTargetCount(), registeredBefore) << "only a made texture is registered";

    // The current target is stored in slot 1 before the new one is set, which is what lets
    // SwitchToStoredRenderTarget bring it back later.
    Run("ok = a:Init(64, 32, 1, nil, nil, nil, nil, 'mirror')\n"
        "a:ClearContent(Vector:instance(1, 0.5, 0, 1))\n"
        "CRenderTextureTarget:StoreRenderTarget(1)\n"
        "rt = a:SetAsRenderTarget()\n"
        "handle = a:BindAsTexture()");
    EXPECT_EQ(Eval("ok"), "1");
    EXPECT_EQ(Eval("rt"), "1");
    // The handle is the id plus one, so a target with id 0 would get handle 1.
    EXPECT_EQ(Eval("handle"), std::to_string(a->GetID() + 1));
    EXPECT_TRUE(a->IsBound());
    ASSERT_TRUE(a->HasTexture());
    EXPECT_EQ(a->GetDeviceTexture()->GetLevelWidth(0), 64u);
    EXPECT_EQ(a->GetLevels(), 0) << "mipmaps ask for a chain the device builds";
    EXPECT_EQ(GetDeviceRenderTargetCount(), registeredBefore + 1);
    EXPECT_EQ(device.GetRenderTarget(0).texture, a->GetDeviceTexture());
    EXPECT_TRUE(IsSceneOpen());

    Run("a:SetViewport(1, 2, 3, 4)");
    // The arguments are x, y, width and height, so the width is the third one.
    EXPECT_EQ(device.GetViewport().width, 3u);
    Run("a:ResetViewport(); a:GetDirty(); a:GetDirty()");
    EXPECT_EQ(device.GetViewport().width, 64u);
    EXPECT_EQ(device.GetViewport().height, 32u);
    // GetDirty was called twice, but the target counts as dirty once.
    EXPECT_EQ(CRenderTextureTarget::GetDirtyCount(), 1);
    // The class function accepts nil in the place of self, whereas GetID below refuses it.
    // Switching back also closes the scene that was opened for the target.
    Run("a:UnbindAsTexture(); CRenderTextureTarget.SwitchToStoredRenderTarget(nil, 1)");
    EXPECT_FALSE(a->IsBound());
    EXPECT_EQ(device.GetRenderTarget(0).texture, nullptr) << "the back buffer is back";
    EXPECT_FALSE(IsSceneOpen());

    // A size the device refuses is answered in the script too.
    EXPECT_EQ(Eval("b:Init(0, 32)"), "nil");

    // delete frees the dirty target once; the collector does not come back to it.
    Run("a:delete(); a = nil; b = nil; collectgarbage(); collectgarbage()");
    // All three counts return to where they began. The second target adds nothing to them, because
    // its Init was refused and it never had a texture.
    EXPECT_EQ(GetDeviceRenderTargetCount(), registeredBefore);
    EXPECT_EQ(CRenderTextureTarget::GetDirtyCount(), 0);
    EXPECT_EQ(device.GetDefaultPoolResourceCount(), baseline) << "the texture went with the target";

    struct Case
    {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"CRenderTextureTarget:instance():Init('x', 1)", "error in function 'Init'."},
        {"CRenderTextureTarget.GetID(nil)", "invalid 'self' in function 'GetID'"},
        {"CRenderTextureTarget:StoreRenderTarget(1, 2)", "error in function 'StoreRenderTarget'."},
        {"CRenderTextureTarget:instance():SetViewport(1, 2, 3)", "error in function 'SetViewport'."},
    };
    for (const Case& c : cases)
    {
        const std::string message = ErrorOf(c.script);
        EXPECT_EQ(message.substr(0, message.find('\n')), c.error) << c.script;
    }
    // Two of the cases create instances that nobody holds. Collecting them here frees them while
    // the core and its device still exist, and not later when the script state is torn down.
    Run("collectgarbage()");
}
