// The Editor module's operations. Scene names come from editor scripts, often straight
// from a text box, and become folders the scene loader reads, writes and replaces, so a
// name that could leave the scene area is refused before it reaches the loader.
#include "tools/EditorModule.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "cutscene/SpeechCutscene.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "scene/TemplateManager.h"
#include "script/Bindings.h"
#include "tools/LightmapFarm.h"
#include "tools/SceneLightmapBuilder.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <lua.hpp>

#include <cstring>
#include <string>

namespace editormodule
{
const char* TextOrEmpty(const char* text)
{
    return text ? text : "";
}

// The tool commands run outside game mode only; game mode says so and does nothing.
bool ToolCommandAllowed(const char* command)
{
    if (gEngineMode != ENGINE_LOCAL_GAME)
        return true;
    ConsolePrint(COLOR_RED, "Editor.%s: not available in game mode", command);
    return false;
}

// The lightmap commands work on a loaded scene.
bool SceneLoadedFor(const char* command)
{
    if (gObjectManager != nullptr)
        return true;
    ConsolePrint(COLOR_RED, "Editor.%s: no scene is loaded", command);
    return false;
}

[[noreturn]] void RefuseSceneName(lua_State* L, const char* function)
{
    const std::string text = std::string("invalid scene name in function '") + function + "'";
    BindingRaiseError(L, text.c_str(), nullptr);
}
} // namespace editormodule

bool IsSafeEditorSceneName(const char* name)
{
    if (name == nullptr || *name == '\0')
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    const bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    if (letter && name[1] == ':')
        return false;
    if (std::strstr(name, "..") != nullptr)
        return false;
    for (const char* at = name; *at; ++at)
    {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

int EditorMessageBox(const char* text, const char* caption, int style)
{
    return platform::AskMessageBox(caption ? caption : kEditorMessageBoxCaption,
                                   editormodule::TextOrEmpty(text), style, gMainWindow);
}

void EditorAutoFillAnimations(const char* templateFileName)
{
    if (gTemplateManager == nullptr || templateFileName == nullptr)
        return;
    const int32_t id = gTemplateManager->FindTemplateByFileName(templateFileName);
    if (id < 0)
        return;
    CBaseTemplate* found = gTemplateManager->GetTemplate(id);
    if (found == nullptr)
        return;
    // The auto-fill step itself does nothing; the template's text is written again.
    found->WriteTemplateSections();
}

void EditorSaveScene(lua_State* L, const char* name)
{
    if (!IsSafeEditorSceneName(name))
        editormodule::RefuseSceneName(L, "SaveScene");
    gSceneLoader.SaveScene(name, 0);
}

void EditorLoadScene(lua_State* L, const char* name)
{
    if (!IsSafeEditorSceneName(name))
        editormodule::RefuseSceneName(L, "LoadScene");
    gSceneLoader.LoadScene(name, 0);
}

void EditorCreateSpeechCutscene(const char* listFile, const char* tableFile, const char* outputPath,
                                const char* inputMount, const char* outputMount)
{
    using editormodule::TextOrEmpty;
    const bool created =
        CreateSpeechCutscene(TextOrEmpty(listFile), TextOrEmpty(tableFile), TextOrEmpty(inputMount),
                             TextOrEmpty(outputPath), TextOrEmpty(outputMount));
    if (gConsole == nullptr)
        return;
    if (created)
        ConsolePrint(COLOR_WHITE, "Speech cutscene %s created.", TextOrEmpty(inputMount));
    else
        ConsolePrint(COLOR_WHITE, "Error while creating speech cutscene %s.", TextOrEmpty(inputMount));
}

void EditorRemoveEditorObjects()
{
    if (gObjectManager)
        gObjectManager->RemoveEditorObjects();
}

void EditorGenerateAIMap()
{
    if (!editormodule::ToolCommandAllowed("GenerateAIMap") ||
        !editormodule::SceneLoadedFor("GenerateAIMap") || !ScenePathfinder())
        return;
    ScenePathfinder()->Generate();
}

void EditorComputeAllLightmaps()
{
    if (!editormodule::ToolCommandAllowed("ComputeAllLightmaps") ||
        !editormodule::SceneLoadedFor("ComputeAllLightmaps"))
        return;
    CSceneLightmapBuilder(*gObjectManager).ComputeAllLightmaps();
}

void EditorComputeSelectedLightmaps(bool missingOnly)
{
    if (!editormodule::ToolCommandAllowed("ComputeSelectedLightmaps") ||
        !editormodule::SceneLoadedFor("ComputeSelectedLightmaps"))
        return;
    CSceneLightmapBuilder(*gObjectManager).ComputeSelectedLightmaps(missingOnly);
}

void EditorStartLightmapFarm(double mode)
{
    if (!editormodule::ToolCommandAllowed("StartLightmapFarm") ||
        !editormodule::SceneLoadedFor("StartLightmapFarm"))
        return;
    // Checked as the script's number, before any conversion: NaN and far values included.
    if (!(mode == 0.0 || mode == 1.0 || mode == 2.0))
    {
        ConsolePrint(COLOR_RED, "Editor.StartLightmapFarm: mode %g unknown (0 all, 1 missing, 2 selected)",
                     mode);
        return;
    }
    // Only the editor's farm object is a server; an agent takes its work from one.
    auto* server = dynamic_cast<CLightmapFarmServer*>(gLightmapFarm);
    if (server == nullptr)
    {
        ConsolePrint(COLOR_RED, "Editor.StartLightmapFarm: no lightmap farm server in this mode");
        return;
    }
    server->Start(int32_t(mode));
}
