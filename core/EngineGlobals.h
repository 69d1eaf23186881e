// The engine globals table: where start-up stage 0 publishes the settings registry and the
// settings groups it creates, for every subsystem to read. A pointer is null while its
// object does not exist. The "Editor" and "Current scene" groups have pointers of their
// own (gEditFeel, gSceneMainFeel and gCurrentSceneFeel).
#pragma once

class CFeelManager;
class CMainFeel;
class CEngineFeel;
class CGameFeel;
class CGameDebugFeel;
class CGlobalFeel;
class CRenderingFeel;
class CUserInterfaceFeel;

struct CEngineGlobals
{
    CFeelManager* FeelManager = nullptr;
    CMainFeel* MainFeel = nullptr;
    CEngineFeel* EngineFeel = nullptr;
    CGameFeel* GameFeel = nullptr;
    CGameDebugFeel* GameDebugFeel = nullptr;
    CGlobalFeel* GlobalFeel = nullptr;
    CRenderingFeel* RenderingFeel = nullptr;
    CUserInterfaceFeel* UserInterfaceFeel = nullptr;
};

extern CEngineGlobals gEngineGlobals;
