// The Editor module of the scripts (tools/bindings/editor.pkg), opened in the editor
// mode only: a question box, the scene and template operations editor scripts use, and
// the hooks of the editor's tool windows. The tool windows belong to the editor
// application, so their hooks check their arguments and do nothing here.
#pragma once

#include "platform/MessageBox.h"

struct lua_State;
class CBaseObject;

// The message-box values scripts pass and get back (Editor.MB_OK ...).
constexpr int MB_OK = platform::MESSAGEBOX_OK;
constexpr int MB_OKCANCEL = platform::MESSAGEBOX_OKCANCEL;
constexpr int MB_RETRYCANCEL = platform::MESSAGEBOX_RETRYCANCEL;
constexpr int MB_YESNO = platform::MESSAGEBOX_YESNO;
constexpr int MB_YESNOCANCEL = platform::MESSAGEBOX_YESNOCANCEL;
constexpr int IDABORT = platform::MESSAGEBOX_ANSWER_ABORT;
constexpr int IDCANCEL = platform::MESSAGEBOX_ANSWER_CANCEL;
constexpr int IDIGNORE = platform::MESSAGEBOX_ANSWER_IGNORE;
constexpr int IDNO = platform::MESSAGEBOX_ANSWER_NO;
constexpr int IDOK = platform::MESSAGEBOX_ANSWER_OK;
constexpr int IDRETRY = platform::MESSAGEBOX_ANSWER_RETRY;
constexpr int IDYES = platform::MESSAGEBOX_ANSWER_YES;

// The caption of a script's box when it gives none.
inline constexpr const char* kEditorMessageBoxCaption = "Brondavel Editor Script";

// A modal box owned by the main window; the id of the button pressed (IDOK ...).
int EditorMessageBox(const char* text, const char* caption, int style);

// Finds the template by file name and gets it (loading it when needed); the animation
// auto-fill step has nothing to fill in this build. An unknown name does nothing.
void EditorAutoFillAnimations(const char* templateFileName);

// The scene loader saves the scene under `name` (not as an autosave), or loads it. A name
// that could leave the scene area (see IsSafeEditorSceneName) raises a script error.
void EditorSaveScene(lua_State* L, const char* name);
void EditorLoadScene(lua_State* L, const char* name);

// Builds a speech cutscene (CreateSpeechCutscene) from the script's texts: the speech list,
// the speech table, the output path, the input mount and the output mount. Prints "Speech
// cutscene %s created." or "Error while creating speech cutscene %s." with the input mount.
void EditorCreateSpeechCutscene(const char* listFile, const char* tableFile, const char* outputPath,
                                const char* inputMount, const char* outputMount);

// The object manager drops every editor-only object with its descendants.
void EditorRemoveEditorObjects();

// The scene's AI map is generated anew (outside game mode; the map is not saved here).
void EditorGenerateAIMap();

// The lightmap commands: every lightmap of the scene, the selected objects and terrain
// tiles (or with missingOnly those whose image is missing), each packed and loaded again;
// and the farm run (mode 0 every lightmap, 1 the missing ones, 2 the selected ones), which
// the main loop then drives to its end. Game mode refuses them with a log line, and so
// does the farm a mode it does not know, rather than compute (and first delete) every
// lightmap.
void EditorComputeAllLightmaps();
void EditorComputeSelectedLightmaps(bool missingOnly);
void EditorStartLightmapFarm(double mode);

// Hooks of the editor's tool windows: nothing to do outside the editor application.
inline void EditorRedrawAllViewports() {}
inline void EditorDebug(const char*) {}
inline void EditorObjectProperties(CBaseObject*) {}
inline void EditorProperties(const char*) {}
// The script-parameter panel's hooks answer nil.
inline const char* EditorGetLuaParamsDef()
{
    return nullptr;
}
inline const char* EditorGetLuaParamsVal()
{
    return nullptr;
}
inline const char* EditorAddLuaParam(const char*, const char*)
{
    return nullptr;
}
inline const char* EditorSetLuaParamProp(const char*, const char*, const char*)
{
    return nullptr;
}

// Whether a script's scene name stays inside the scene area: not empty, no "..", no
// leading "/" or "\\", no drive letter and no control character; sub-folders are fine.
bool IsSafeEditorSceneName(const char* name);
