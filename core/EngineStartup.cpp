// Start-up stages and shutdown. Stage 0 creates the console and the settings groups and
// starts the console thread; the shutdown closes the renderer core, deletes the groups
// and stops the console last, so that every earlier step can still log.
#include "core/EngineStartup.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/EditFeel.h"
#include "files/EngineFeel.h"
#include "files/FeelManager.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "files/MainFeel.h"
#include "files/RenderingFeel.h"
#include "files/SceneMainFeel.h"
#include "files/UserInterfaceFeel.h"
#include "platform/Log.h"
#include "platform/SystemInfo.h"
#include "platform/Threads.h"
#include "render/EngineCore.h"

#include <cstdio>
#include <memory>
#include <string>

int32_t gEngineMode = ENGINE_LOCAL_GAME;
uintptr_t gEngineInstance = 0;
char gProgramFolder[kEnginePathSize] = "";
CEngineGlobals gEngineGlobals;

namespace
{

// What the stages made; the globals above only point at it.
struct EngineObjects
{
    std::unique_ptr<CConsole> console;
    // Owns every settings group it holds.
    std::unique_ptr<CFeelManager> feelManager;
};

EngineObjects& GetEngineObjects()
{
    static EngineObjects objects;
    return objects;
}

void BuildProgramFolder()
{
    // Without the program's own folder the log goes to the working folder.
    const std::string executableFolder = platform::GetExecutableFolder();
    std::string folder = executableFolder.empty() ? std::string("./") : executableFolder + '/';
    if (folder.size() >= kEnginePathSize)
    {
        platform::PlatformLog(
            "The program's folder is too long to hold (%zu characters); using the working folder.",
            folder.size());
        folder = "./";
    }
    std::snprintf(gProgramFolder, sizeof(gProgramFolder), "%s", folder.c_str());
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

void RunStage0(int32_t mode, uintptr_t instance)
{
    EngineObjects& objects = GetEngineObjects();
    gEngineMode = mode;
    gEngineInstance = instance;
    BuildProgramFolder();
    platform::SetCurrentThreadPriority(platform::kThreadPriorityNormal);

    if (!objects.console)
    {
        objects.console = std::make_unique<CConsole>();
        gConsole = objects.console.get();
        platform::SetLogSink(&ConsolePlatformLogSink);
    }

    if (!objects.feelManager)
    {
        CreateSettingsGroups(objects);
    }

    objects.console->Start(instance);
}

} // namespace

void RunStartupStage(int32_t mode, uintptr_t instance, int32_t stage, platform::PlatformWindow*)
{
    switch (stage)
    {
    case 0:
        RunStage0(mode, instance);
        break;
    default:
        // Stages 1 to 4 have nothing of theirs to make yet.
        break;
    }
}

void ShutdownEngine()
{
    EngineObjects& objects = GetEngineObjects();
    if (CSceneMainFeel* currentScene = gSceneMainFeel)
    {
        if (CFeelManager* registry = currentScene->GetManager())
        {
            registry->RemoveFeel(currentScene);
        }
        delete currentScene;
    }
    gSceneMainFeel = nullptr;
    gCurrentSceneFeel = nullptr;

    CloseEngineCore();

    gEngineGlobals = CEngineGlobals();
    gEditFeel = nullptr;
    objects.feelManager.reset();

    if (objects.console)
    {
        objects.console->Stop();
        platform::SetLogSink(nullptr);
        gConsole = nullptr;
        objects.console.reset();
    }
}
