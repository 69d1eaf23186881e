// Start-up stages and shutdown. Stage 0 brings up the console, the settings and the
// mounts; stages 1 to 4 the managers and the worker threads. The shutdown releases them in
// reverse and stops the console last, so that every earlier step can still log.
#include "app/EngineStartup.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/FileUtils.h"
#include "core/GlobalTimer.h"
#include "core/LoadingProgress.h"
#include "core/MathRoutines.h"
#include "core/RandomStreams.h"
#include "effects/Efx3DVisualizationLibrary.h"
#include "files/CategoryTable.h"
#include "files/EditFeel.h"
#include "files/EngineFeel.h"
#include "files/EnvironmentMaterialManager.h"
#include "files/FeelManager.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "files/MainFeel.h"
#include "files/MaterialList.h"
#include "files/RenderingFeel.h"
#include "files/UserInterfaceFeel.h"
#include "game/BackgroundLoadingManager.h"
#include "game/FilesHooks.h"
#include "game/Game.h"
#include "platform/Cpu.h"
#include "platform/LocalFiles.h"
#include "platform/Log.h"
#include "platform/SystemInfo.h"
#include "platform/Threads.h"
#include "platform/Window.h"
#include "render/AnimationBuffer.h"
#include "render/EngineCore.h"
#include "render/MeshDataPool.h"
#include "render/TextureManager.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "sound/SoundEngine.h"
#include "tools/LightmapFarm.h"
#include "ui/FontManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace enginestartup
{

// The data mounts of each mode, in mounting order.
const char* const kArchiveMounts[] = {"globals",    "scenes",    "textures", "compressed textures",
                                      "animations", "templates", "sounds"};
const char* const kArchiveUnmountOrder[] = {
    "sounds", "templates", "animations", "textures", "compressed textures", "textures", "globals", "scenes"};
const char* const kDirectoryUnmountOrder[] = {"backup",     "sounds",   "templates",
                                              "animations", "textures", "compressed textures",
                                              "textures",   "globals",  "scenes"};

// What the stages made and own; the globals only point at it. The object manager is not
// here: scene loads replace it, so it is owned through gObjectManager.
struct EngineObjects
{
    std::unique_ptr<CConsole> console;
    // Owns every settings group it holds.
    std::unique_ptr<CFeelManager> feelManager;
    std::unique_ptr<CTemplateManager> templateManager;
    std::unique_ptr<CBackgroundLoadingManager> backgroundLoader;
    std::unique_ptr<CTextureManager> textureManager;
    std::unique_ptr<CFontManager> fontManager;
    std::unique_ptr<CLightmapFarm> lightmapFarm;
    std::unique_ptr<CAnimationBuffer> animationBuffer;
    // The settings file of stage 0 was read: only then does the shutdown write the user's
    // settings back, so that a start on defaults never replaces them.
    bool settingsRead = false;
    // The user settings as the shutdown would write them, taken just after the standard
    // file was read: equal at the end, nothing changed, and the file keeps its bytes.
    // Empty after a start on the safe file, whose settings go to the standard file.
    std::string userSettingsAsRead;
    // The settings file stage 0 tried ("standard_game" or "safe"), without ".feel".
    std::string settingsName;
};

EngineObjects& GetEngineObjects()
{
    static EngineObjects objects;
    return objects;
}

EngineStartupServices& Services()
{
    static EngineStartupServices services = GetDefaultEngineStartupServices();
    return services;
}

void Step(const char* name)
{
    if (Services().onStep != nullptr)
        Services().onStep(name);
}

bool DefaultScreenSize(int& width, int& height)
{
    return platform::GetScreenSize(width, height);
}

// gProgramFolder and gCurrentSavePath from the executable's folder.
void BuildFixedPaths()
{
    const char* given = Services().executableFolder;
    const std::string executableFolder =
        given != nullptr ? std::string(given) : platform::GetExecutableFolder();
    // Without the program's own folder the log and the settings go to the working folder.
    std::string folder = executableFolder.empty() ? std::string("./") : executableFolder + '/';
    const std::string savePath = folder + "current-save";
    if (savePath.size() >= kEnginePathSize)
    {
        platform::PlatformLog(
            "The program's folder is too long to hold (%zu characters); using the working folder.",
            folder.size());
        folder = "./";
    }
    std::snprintf(gProgramFolder, sizeof(gProgramFolder), "%s", folder.c_str());
    std::snprintf(gCurrentSavePath, sizeof(gCurrentSavePath), "%s", (folder + "current-save").c_str());
}

// The registry, then the groups in registry order; each group joins the registry as it is
// made. The standard groups end with "User interface", which is marked; "Current scene"
// follows.
void CreateSettingsGroups(EngineObjects& objects)
{
    objects.feelManager = std::make_unique<CFeelManager>();
    gEngineGlobals.FeelManager = objects.feelManager.get();
    gEngineGlobals.MainFeel = new CMainFeel();
    gEditFeel = new CEditFeel();
    gEngineGlobals.EngineFeel = new CEngineFeel();
    gEngineGlobals.GameFeel = new CGameFeel();
    gEngineGlobals.GameDebugFeel = new CGameDebugFeel();
    gEngineGlobals.GlobalFeel = new CGlobalFeel();
    gEngineGlobals.RenderingFeel = new CRenderingFeel();
    gEngineGlobals.UserInterfaceFeel = new CUserInterfaceFeel();
    objects.feelManager->MarkLastGroup();
    gSceneMainFeel = new CSceneMainFeel("Current scene");
    gCurrentSceneFeel = gSceneMainFeel;
}

// Deletes a local folder with all it holds; a folder that is not there is fine.
void DeleteFolderIfPresent(const char* path)
{
    platform::LocalFileAttributes attributes;
    if (!platform::GetLocalFileAttributes(path, attributes))
        return;
    if (DeleteDirectoryTree(path) != 0)
        platform::PlatformLog("The folder %s could not be deleted.", path);
}

// The working save folder starts empty, and no autosave of an earlier run survives.
void ResetSaveFolders()
{
    DeleteFolderIfPresent(gCurrentSavePath);
    DeleteFolderIfPresent((std::string(gProgramFolder) + "autosave.scene").c_str());
    if (!platform::CreateLocalDirectory(gCurrentSavePath))
        platform::PlatformLog("The save folder %s could not be created.", gCurrentSavePath);
}

void RunStage0(int32_t mode, uintptr_t instance)
{
    EngineObjects& objects = GetEngineObjects();
    gEngineMode = mode;
    gEngineInstance = instance;

    Step("TestSSESupport");
    TestSSESupport();
    Step("random streams");
    for (int stream = 0; stream < kRandomStreamCount; ++stream)
        SetRandomState(stream, 1);
    Step("fixed paths");
    BuildFixedPaths();
    Step("thread priority");
    platform::SetCurrentThreadPriority(platform::kThreadPriorityNormal);
    Step("console");
    if (!objects.console)
    {
        objects.console = std::make_unique<CConsole>();
        gConsole = objects.console.get();
        platform::SetLogSink(&ConsolePlatformLogSink);
    }
    // The file layer reaches the layers above it only through these hooks.
    InstallFilesHooks();
    Step("BuildPropertySchemas");
    BuildPropertySchemas();
    Step("locals");
    gFileSystem.MountDirectory("locals", gProgramFolder);
    Step("settings groups");
    if (!objects.feelManager)
        CreateSettingsGroups(objects);
    Step("save folders");
    ResetSaveFolders();
    Step("settings file");
    const CGame* game = Services().game;
    const bool safe = game != nullptr && game->Display.SafeMode;
    const char* settings = safe ? kSafeSettingsName : GetStandardSettingsName(mode);
    objects.settingsName = settings;
    objects.settingsRead = objects.feelManager->LoadSettings(settings, false);
    objects.userSettingsAsRead.clear();
    if (objects.settingsRead && !safe &&
        !objects.feelManager->ComposeSettings(FEEL_SCOPE_USER, objects.userSettingsAsRead))
        objects.userSettingsAsRead.clear();
    Step("vector math");
    InstallSseMathRoutines();
    Step("console thread");
    objects.console->Start(instance);
    // Only now: the console drops what is printed before its thread runs.
    if (!objects.settingsRead)
        ConsolePrint(COLOR_RED,
                     "The settings file %s.feel could not be read; the engine runs on its defaults and "
                     "will not write them into %s.feel.",
                     settings, GetStandardSettingsName(mode));
    else if (safe)
        // The shutdown writes the user groups into the standard file, as after any start:
        // "safe" is a reset to the cautious settings, not a one-time start on them.
        ConsolePrint(COLOR_YELLOW,
                     "Started with \"safe\": the settings are reset to the safe ones of %s.feel; the game "
                     "writes them into %s.feel at its end, so later starts keep them.",
                     settings, GetStandardSettingsName(mode));
    Step("MountFileSystem");
    MountFileSystem();
}

// A screen fraction truncated toward zero; 0 for what is no number or no fraction of any
// screen.
int32_t ScreenFraction(int32_t screen, float fraction)
{
    const double value = double(screen) * double(fraction);
    if (!std::isfinite(value) || value < 0.0 || value > double(INT32_MAX))
        return 0;
    return int32_t(value);
}

void RunStage1()
{
    EngineObjects& objects = GetEngineObjects();
    Step("project settings");
    if (const CMainFeel* directories = gEngineGlobals.MainFeel)
    {
        const std::string project(directories->Project_name,
                                  strnlen(directories->Project_name, CMainFeel::kPathSize));
        objects.feelManager->LoadSettings(project.c_str(), true);
    }

    Step("console window");
    int screenWidth = 0;
    int screenHeight = 0;
    const CEngineFeel* engine = gEngineGlobals.EngineFeel;
    if (engine != nullptr && gConsole != nullptr && Services().getScreenSize != nullptr &&
        Services().getScreenSize(screenWidth, screenHeight))
    {
        const ConsoleRect rect =
            ComputeConsoleRect(screenWidth, screenHeight, engine->Console_X_coordinate,
                               engine->Console_Y_coordinate, engine->Console_width, engine->Console_height);
        gConsole->SetWindowRect(rect.x, rect.y, rect.width, rect.height);
    }

    Step("Categories.set");
    gCategoryTable.Load();

    Step("managers");
    if (!objects.templateManager)
    {
        objects.templateManager = std::make_unique<CTemplateManager>();
        gTemplateManager = objects.templateManager.get();
        gTemplateManager->Init();
    }
    if (gObjectManager == nullptr)
    {
        gObjectManager = new CObjectManager();
        gObjectManager->CreateRootObject();
    }

    Step("Material.set");
    gMaterialList.Load();
    // The environment materials are the same list: "environment-material" lines of mesh
    // materials, the scripts' _GetMaterialName and the mesh caches' surface tables all
    // resolve through it.
    gMaterialManager.Assign(gMaterialList);
}

void RunStage2(uintptr_t instance, platform::PlatformWindow* window)
{
    EngineObjects& objects = GetEngineObjects();
    Step("background loader");
    if (!objects.backgroundLoader)
    {
        objects.backgroundLoader = std::make_unique<CBackgroundLoadingManager>(instance);
        gBackgroundLoadingManager = objects.backgroundLoader.get();
    }

    Step("texture manager");
    if (!objects.textureManager)
    {
        objects.textureManager = std::make_unique<CTextureManager>();
        gTextureManager = objects.textureManager.get();
        gTextureManager->RegisterSystemTextures();
    }

    CSoundEngine* sound = Services().soundEngine;
    Step("sound thread");
    sound->Window = window;
    sound->Start(instance);

    Step("sound wait");
    for (int32_t poll = 0; poll < kSoundStartPolls && !gSoundThreadStarted.load(); ++poll)
    {
        Services().waitForSoundThread(kSoundStartPollMs);
        if (poll == kSoundStartPolls - 1 && !gSoundThreadStarted.load())
            ConsolePrint(COLOR_YELLOW, "Sound engine not initialized after 10sec");
    }

    Step("InitSound");
    sound->InitSound(window);
}

void RunStage3()
{
    Step("templates");
    if (gTemplateManager != nullptr)
        gTemplateManager->LoadTemplateFolder("Templates", false);
}

// thousands x 1024, kept within what a vertex count can hold.
int32_t ThousandsToVertices(int64_t thousands)
{
    const int64_t vertices = thousands * 1024;
    return vertices > INT32_MAX ? INT32_MAX : int32_t(vertices);
}

void ConfigureMeshPools(int32_t mode)
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    if (globals == nullptr)
        return;
    if (mode == ENGINE_LOCAL_GAME)
    {
        gMeshDataPool.Configure(ThousandsToVertices(globals->FinalGame_Thousands_effects_vertices_per_frame),
                                globals->FinalGame_Maximum_number_of_effects_per_frame);
        gParticleDataPool.Configure(
            ThousandsToVertices(globals->FinalGame_Thousands_particle_vertices_per_frame),
            globals->FinalGame_Maximum_number_of_particle_effects_per_frame);
        return;
    }
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    const int64_t extra = rendering != nullptr ? rendering->Extra_thousands_of_vertices_for_effects : 0;
    gMeshDataPool.Configure(ThousandsToVertices(extra + globals->Thousands_effects_vertices_per_frame),
                            globals->Maximum_number_of_effects_per_frame);
    gParticleDataPool.Configure(ThousandsToVertices(globals->Thousands_particle_vertices_per_frame),
                                globals->Maximum_number_of_particle_effects_per_frame);
}

void RunStage4(int32_t mode)
{
    EngineObjects& objects = GetEngineObjects();
    if (mode != ENGINE_LOCAL_AGENT)
    {
        Step("font manager");
        if (!objects.fontManager)
        {
            objects.fontManager = std::make_unique<CFontManager>();
            gFontManager = objects.fontManager.get();
        }
        if (gTextureManager != nullptr)
            gTextureManager->BindSystemTextures();
    }
    if (!objects.lightmapFarm)
    {
        // The farm's server and secret come from the user's "Editor" settings.
        FarmNetworkSettings farmSettings;
        if (gEditFeel != nullptr)
        {
            farmSettings.serverHost.assign(gEditFeel->Lightmap_farm_server,
                                           strnlen(gEditFeel->Lightmap_farm_server, CEditFeel::kPathSize));
            farmSettings.secret.assign(gEditFeel->Lightmap_farm_secret,
                                       strnlen(gEditFeel->Lightmap_farm_secret, CEditFeel::kPathSize));
        }
        // Nothing of the farm exists in game mode, so nothing listens there.
        if (mode == ENGINE_LOCAL_EDITOR)
        {
            Step("lightmap farm server");
            objects.lightmapFarm = std::make_unique<CLightmapFarmServer>();
            objects.lightmapFarm->SetTaskRunner(&GetSceneFarmTaskRunner());
            objects.lightmapFarm->SetNetworkSettings(farmSettings);
        }
        else if (mode == ENGINE_LOCAL_AGENT)
        {
            Step("lightmap farm agent");
            auto agent = std::make_unique<CLightmapFarmAgent>();
            agent->SetTaskRunner(&GetSceneFarmTaskRunner());
            agent->SetNetworkSettings(farmSettings);
            agent->Start();
            objects.lightmapFarm = std::move(agent);
        }
        gLightmapFarm = objects.lightmapFarm.get();
    }

    Step("animation buffer");
    if (!objects.animationBuffer)
    {
        objects.animationBuffer = std::make_unique<CAnimationBuffer>(kAnimationBufferVertices);
        gAnimationBuffer = objects.animationBuffer.get();
    }

    Step("mesh pools");
    ConfigureMeshPools(mode);
}

} // namespace enginestartup

EngineStartupServices GetDefaultEngineStartupServices()
{
    EngineStartupServices services;
    services.executableFolder = nullptr;
    services.processorSupportsSse = &platform::ProcessorSupportsSse;
    services.getScreenSize = &enginestartup::DefaultScreenSize;
    services.waitForSoundThread = &WaitForSoundThreadStarted;
    services.soundEngine = &gSoundEngine;
    services.game = &gGame;
    services.loadingProgress = &gLoadingProgress;
    services.onStep = nullptr;
    return services;
}

void SetEngineStartupServices(const EngineStartupServices& services)
{
    // What a caller leaves out stays the engine's own.
    const EngineStartupServices defaults = GetDefaultEngineStartupServices();
    EngineStartupServices& current = enginestartup::Services();
    current = services;
    if (current.processorSupportsSse == nullptr)
        current.processorSupportsSse = defaults.processorSupportsSse;
    if (current.getScreenSize == nullptr)
        current.getScreenSize = defaults.getScreenSize;
    if (current.waitForSoundThread == nullptr)
        current.waitForSoundThread = defaults.waitForSoundThread;
    if (current.soundEngine == nullptr)
        current.soundEngine = defaults.soundEngine;
    if (current.game == nullptr)
        current.game = defaults.game;
    if (current.loadingProgress == nullptr)
        current.loadingProgress = defaults.loadingProgress;
}

void TestSSESupport()
{
    gSSESupportLevel = 0;
    if (enginestartup::Services().processorSupportsSse())
        gSSESupportLevel = 2;
}

ConsoleRect ComputeConsoleRect(int32_t screenWidth, int32_t screenHeight, float xFraction, float yFraction,
                               float widthFraction, float heightFraction)
{
    using enginestartup::ScreenFraction;
    ConsoleRect rect;
    rect.x = ScreenFraction(screenWidth, xFraction);
    rect.y = ScreenFraction(screenHeight, yFraction);
    rect.width = widthFraction > 0.0f ? ScreenFraction(screenWidth, widthFraction) : screenWidth / 2;
    rect.height = heightFraction > 0.0f ? ScreenFraction(screenHeight, heightFraction) : screenHeight / 2;
    return rect;
}

// The archives the game cannot run without: its scripts, its scenes, the templates of
// their objects, and the textures, which hold the fonts of every line the game writes
// (without them the game would play on with no text at all). Without the others it runs
// plainer (textures read from their uncompressed form, no animations, no sound).
bool IsRequiredArchive(const char* mount)
{
    for (const char* required : {"globals", "scenes", "textures", "templates"})
    {
        if (std::strcmp(mount, required) == 0)
            return true;
    }
    return false;
}

std::vector<std::string>& UnmountedArchives()
{
    static std::vector<std::string> archives;
    return archives;
}

std::string DescribeMissingGameData()
{
    const std::vector<std::string>& archives = UnmountedArchives();
    if (archives.empty())
        return std::string();
    std::string text = "the game's data cannot be read: ";
    for (size_t i = 0; i < archives.size(); ++i)
    {
        std::string path = archives[i];
        std::replace(path.begin(), path.end(), '\\', '/');
        text += (i == 0 ? "" : i + 1 == archives.size() ? " and " : ", ") + path;
    }
    text += archives.size() == 1 ? " is missing or damaged." : " are missing or damaged.";
    text += " The game reads its data archives from the folder it is started in: start it from "
            "the folder that holds globals.zip and the other archives (the built gamedata folder).";
    return text;
}

std::string DescribeUnreadSettings()
{
    const enginestartup::EngineObjects& objects = enginestartup::GetEngineObjects();
    if (objects.settingsRead || objects.settingsName.empty())
        return std::string();
    return "the settings file " + objects.settingsName +
           ".feel is missing or damaged (the game reads it from its own folder)";
}

void MountFileSystem()
{
    using namespace enginestartup;
    ConsolePrint(COLOR_WHITE, "Mounting file system\n");
    const CMainFeel* directories = gEngineGlobals.MainFeel;
    if (directories == nullptr)
        return;
    if (gEngineMode == ENGINE_LOCAL_GAME)
    {
        UnmountedArchives().clear();
        const CGameFeel* game = gEngineGlobals.GameFeel;
        const char* extension = game != nullptr && game->Zip_compatible_packfiles != 0 ? "zip" : "zap";
        const std::string dataFolder(directories->Main_data_directory,
                                     strnlen(directories->Main_data_directory, CMainFeel::kPathSize));
        for (const char* mount : kArchiveMounts)
        {
            char archive[2 * kEnginePathSize];
            std::snprintf(archive, sizeof(archive), "%s\\%s.%s", dataFolder.c_str(), mount, extension);
            if (!gFileSystem.MountArchive(mount, archive) && IsRequiredArchive(mount))
                UnmountedArchives().push_back(archive);
        }
        return;
    }
    gFileSystem.MountDirectory("backup", directories->GetBackupDirectory());
    gFileSystem.MountDirectory("globals", directories->GetGlobalsDirectory());
    gFileSystem.MountDirectory("scenes", directories->GetScenesDirectory());
    gFileSystem.MountDirectory("textures", directories->GetTexturesDirectory());
    gFileSystem.MountDirectory("compressed textures", directories->GetCompressedTexturesDirectory());
    gFileSystem.MountDirectory("animations", directories->GetAnimationsDirectory());
    gFileSystem.MountDirectory("templates", directories->GetTemplatesDirectory());
    gFileSystem.MountDirectory("sounds", directories->GetSoundsDirectory());
}

void UnmountFileSystem()
{
    using namespace enginestartup;
    if (gEngineMode == ENGINE_LOCAL_GAME)
    {
        for (const char* mount : kArchiveUnmountOrder)
            gFileSystem.UnmountArchive(mount);
    }
    else
    {
        for (const char* mount : kDirectoryUnmountOrder)
            gFileSystem.UnmountDirectory(mount);
    }
    gFileSystem.UnmountDirectory("locals");
    // What the last mount missed says nothing about the next start.
    UnmountedArchives().clear();
}

void RunStartupStage(int32_t mode, uintptr_t instance, int32_t stage, platform::PlatformWindow* window)
{
    using namespace enginestartup;
    switch (stage)
    {
    case 0:
        RunStage0(mode, instance);
        break;
    case 1:
        RunStage1();
        break;
    case 2:
        RunStage2(instance, window);
        break;
    case 3:
        RunStage3();
        break;
    case 4:
        RunStage4(mode);
        break;
    default:
        break;
    }
}

void ShutdownEngine()
{
    using namespace enginestartup;
    EngineObjects& objects = GetEngineObjects();
    if (!objects.console && !objects.feelManager)
        return;

    Step("release pools");
    gMeshDataPool.Release();
    gParticleDataPool.Release();
    gAnimationBuffer = nullptr;
    objects.animationBuffer.reset();
    CEfx3DVisualizationLibrary::UnloadAll();

    // Also after the safe file was loaded: the user's settings go to the standard file. A
    // start that could not read its settings ran on defaults, which must not replace them.
    Step("save user settings");
    if (objects.console)
        objects.console->StoreWindowPlace();
    std::string userSettings;
    if (objects.feelManager && objects.settingsRead && !objects.userSettingsAsRead.empty() &&
        objects.feelManager->ComposeSettings(FEEL_SCOPE_USER, userSettings) &&
        userSettings == objects.userSettingsAsRead)
        ConsolePrint(COLOR_WHITE, "The user settings did not change; %s.feel is left as it was.",
                     GetStandardSettingsName(gEngineMode));
    else if (objects.feelManager && objects.settingsRead)
        objects.feelManager->SaveSettings(GetStandardSettingsName(gEngineMode), FEEL_SCOPE_USER);
    else if (objects.feelManager)
        ConsolePrint(COLOR_YELLOW, "The user settings are not saved: they were not read at start.");
    objects.settingsRead = false;
    objects.userSettingsAsRead.clear();
    objects.settingsName.clear();

    Step("finish game");
    if (Services().loadingProgress != nullptr)
        Services().loadingProgress->StartScheme(LoadingScheme::FINISH_GAME);
    if (Services().game != nullptr)
        Services().game->SetState(GAME_STATE_CLOSING);

    Step("stop sound thread");
    ConsolePrint(COLOR_WHITE, "releasing sound engine");
    const double soundStart = gGlobalTimer.GetUnpausedSeconds();
    Services().soundEngine->Stop();
    ConsolePrint(COLOR_WHITE, "...done in %f", gGlobalTimer.GetUnpausedSeconds() - soundStart);

    Step("delete current scene group");
    if (CSceneMainFeel* currentScene = gSceneMainFeel)
    {
        if (CFeelManager* registry = currentScene->GetManager())
            registry->RemoveFeel(currentScene);
        delete currentScene;
    }
    gSceneMainFeel = nullptr;
    gCurrentSceneFeel = nullptr;

    Step("delete managers");
    gMaterialManager.Clear();
    gFontManager = nullptr;
    objects.fontManager.reset();
    delete gObjectManager;
    gObjectManager = nullptr;
    gTemplateManager = nullptr;
    objects.templateManager.reset();
    if (objects.textureManager)
        objects.textureManager->Shutdown();
    gTextureManager = nullptr;
    objects.textureManager.reset();
    if (objects.backgroundLoader)
        objects.backgroundLoader->Stop();
    gBackgroundLoadingManager = nullptr;
    objects.backgroundLoader.reset();

    Step("CloseEngineCore");
    CloseEngineCore();

    Step("delete lightmap farm");
    gLightmapFarm = nullptr;
    objects.lightmapFarm.reset();

    // The console thread reads the Engine settings group for every line it writes; it
    // lets go of the group before the group goes, and goes on logging to the end.
    Step("detach console from settings");
    if (objects.console)
        objects.console->DetachSettings();

    Step("delete settings groups");
    gEngineGlobals = CEngineGlobals();
    gEditFeel = nullptr;
    objects.feelManager.reset();

    Step("UnmountFileSystem");
    UnmountFileSystem();

    Step("stop console");
    if (objects.console)
    {
        objects.console->Stop();
        platform::SetLogSink(nullptr);
        gConsole = nullptr;
        objects.console.reset();
    }
}
