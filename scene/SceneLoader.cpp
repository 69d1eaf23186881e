// The scene loader. Scene files come from the "scenes" mount; until a scene has been
// read the engine runs without one.
#include "scene/SceneLoader.h"
#include "scene/SceneLog.h"

#include "core/AsciiCase.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/LoadingProgress.h"
#include "files/ChunkSaver.h"
#include "files/FileFinder.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/MainFeel.h"
#include "files/OutputFile.h"
#include "render/HardwareShaderManager.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/SceneDialogHost.h"
#include "scene/SceneFile.h"
#include "scene/SceneMainFeel.h"
#include "scene/SceneWorldPart.h"
#include "scene/TemplateManager.h"
#include "scene/TimerCallList.h"
#include "sound/SoundEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CSceneLoader gSceneLoader;
uint8_t gSceneReady = 0;

bool CSceneLoader::IsCurrentScene(const char* path) const
{
    if (!path || !*path || m_currentSceneFolder.empty())
        return false;
    const char* current = m_currentSceneFolder.c_str();
    for (;; ++path, ++current)
    {
        char a = *path == '/' ? '\\' : *path;
        char b = *current == '/' ? '\\' : *current;
        a = (a >= 'A' && a <= 'Z') ? static_cast<char>(a + 32) : a;
        b = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : b;
        if (a != b)
            return false;
        if (a == 0)
            return true;
    }
}

void CSceneLoader::ForgetCarriedObject(const CBaseObject* object)
{
    for (CDynArray<CBaseObject*>* list : {&transferList, &transferSet})
    {
        for (int32_t i = list->GetCount() - 1; i >= 0; --i)
        {
            if ((*list)[i] == object)
                list->RemoveAt(i);
        }
    }
}

void CSceneLoader::DeleteScene(bool keep)
{
    if (gConsole)
        gConsole->PushStateString("DELETE SCENE");
    m_sceneKept = keep;
    // The dialogs end first, while their owners and actors are still there for the end
    // scripts and the closing of their cutscenes.
    scenedialogs::ClearDialogs();
    if (keep && gObjectManager)
        gObjectManager->RemoveDynamicObjects();
    else
    {
        delete gObjectManager;
        gObjectManager = nullptr;
    }
    if (gConsole)
        gConsole->PopStateString();
}

void CSceneLoader::SerializeLoadingFlag()
{
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "lsGP", 1, &savedLoadingFlag);
}

namespace sceneloader
{
bool HasControlCharacter(const char* text)
{
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        if (*c < 0x20 || *c == 0x7f)
            return true;
    return false;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A leading separator or a drive ("c:") roots the name outside its folder.
bool IsRooted(const char* text)
{
    if (IsSeparator(text[0]))
        return true;
    return text[0] != '\0' && text[1] == ':';
}

bool HasParentComponent(const char* text)
{
    const char* start = text;
    for (const char* c = text;; ++c)
    {
        if (*c == '\0' || IsSeparator(*c))
        {
            if (c - start == 2 && start[0] == '.' && start[1] == '.')
                return true;
            if (*c == '\0')
                return false;
            start = c + 1;
        }
    }
}

} // namespace sceneloader

// Names the program folder uses for itself: a save of that name would replace game data.
constexpr const char* kReservedSaveNames[] = {
    "current-save", "locals",  "autosave.scene", "scenes",   "templates", "globals", "system", "backup",
    "data",         "scripts", "sounds",         "textures", "music",     "video",   "lib"};
constexpr size_t kMaxSaveNameLength = 64;

bool CSceneLoader::IsSafeSaveName(const char* name)
{
    if (name == nullptr)
        return false;
    const size_t length = std::strlen(name);
    if (length == 0)
        return true;
    if (length > kMaxSaveNameLength || name[0] == '.' || name[0] == ' ' || name[length - 1] == ' ')
        return false;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c)
    {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           *c >= 0x80 || std::strchr(" -_.()[]!,'+", *c) != nullptr;
        if (!plain)
            return false;
    }
    for (const char* reserved : kReservedSaveNames)
        if (AsciiEqualNoCase(name, reserved))
            return false;
    return true;
}

bool CSceneLoader::IsSafeSceneName(const char* name)
{
    return name != nullptr && *name != '\0' && !sceneloader::HasControlCharacter(name) &&
           !sceneloader::IsRooted(name) && !sceneloader::HasParentComponent(name);
}

// --- Scene load, save and reset ----------------------------------------------------------

namespace sceneloaderfiles
{
void LogText(const char* text)
{
    ConsolePrint("%s", text);
}

void LogTime(const char* label, std::chrono::steady_clock::time_point start)
{
    ConsolePrint(COLOR_WHITE, "%s = %.3f sec.", label, SecondsSince(start));
}

std::string Lower(const char* text)
{
    std::string lower = text ? text : "";
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return lower;
}

bool SameFolder(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i] == '/' ? '\\' : a[i];
        char y = b[i] == '/' ? '\\' : b[i];
        if (Lower(std::string(1, x).c_str()) != Lower(std::string(1, y).c_str()))
            return false;
    }
    return true;
}

void NewEmptyManager()
{
    delete gObjectManager;
    CObjectManager* manager = new CObjectManager();
    manager->CreateRootObject();
    manager->InvalidateNameIndex();
}

void RefusePath(const char* function, const char* path)
{
    ConsolePrint(COLOR_RED, "%s: the scene path \"%s\" is outside the scene folders and is refused.",
                 function, path ? path : "");
}

// Writes the imported model templates the scene uses into its "objlst_templates".
void SaveTemporaryTemplates(const std::string& folder, int32_t kind)
{
    if (gTemplateManager == nullptr)
        return;
    LogText("Saving XSI/XS/OBJLST templates");
    for (CBaseTemplate* item : CollectReadyTemplates())
    {
        if (!item->IsReady() || item->refCount <= 0 || !item->IsTemporary() || (item->Type & TYPE_MESH) == 0)
            continue;
        const std::string file = folder + "\\objlst_templates\\" + item->GetName() + ".tmpdata";
        std::snprintf(item->fileName, sizeof(item->fileName), "%s", file.c_str());
        const bool upToDate = (item->stateFlags & TEMPLATE_STATE_FILE_UP_TO_DATE) != 0;
        if (!(kind == 1 && upToDate && gFileSystem.FileExists(file.c_str(), nullptr, nullptr)))
            item->WriteTemplateSections();
        item->stateFlags |= TEMPLATE_STATE_FILE_UP_TO_DATE;
    }
}

// Deletes the files of "objlst_templates" that no loaded template uses and forgets the
// templates whose files went.
void RemoveUnusedTemplateFiles(const std::string& folder)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string directory = folder + "\\objlst_templates";
    std::vector<std::string> names;
    std::vector<int32_t> ids;
    if (gTemplateManager)
    {
        for (int32_t id = 0; id < gTemplateManager->GetHighWater(); ++id)
        {
            if (gTemplateManager->GetSlot(id) == nullptr)
                continue;
            names.push_back(Lower(gTemplateManager->GetTemplateDisplayName(id).c_str()));
            ids.push_back(id);
        }
    }
    std::vector<std::string> files;
    CFileFinder finder;
    if (finder.FindFirst(directory.c_str()))
        while (const char* name = finder.FindNext())
            if (!finder.IsDirectory() && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                files.emplace_back(name);
    std::vector<int32_t> removed;
    for (const std::string& file : files)
    {
        std::string base = Lower(file.c_str());
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos)
            base.resize(dot);
        int32_t match = -1;
        for (size_t i = 0; i < names.size() && match < 0; ++i)
            if (names[i] == base)
                match = static_cast<int32_t>(i);
        if (match >= 0)
        {
            auto* item = dynamic_cast<CBaseTemplate*>(gTemplateManager->GetSlot(ids[match]));
            // An imported model nothing refers to any more goes with its file; a template
            // objects still use never goes, whatever its state.
            if (item && (item->refCount > 0 || (item->IsReady() && item->IsLoaded() && !item->IsTemporary())))
                continue;
        }
        ConsolePrint(COLOR_GREEN, "Removing unused file %s (%d)", file.c_str(), match < 0 ? 1 : 0);
        gFileSystem.KillFile(file.c_str(), nullptr, directory.c_str(), false);
        if (match >= 0)
            removed.push_back(ids[match]);
    }
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    for (int32_t id : removed)
        gTemplateManager->RemoveTemplate(id);
    LogTime("Deleting unused objlst files", start);
}
} // namespace sceneloaderfiles

bool CSceneLoader::IsSafeScenePath(const char* path)
{
    return IsSafeSceneName(path);
}

bool CSceneLoader::ConfineScenePath(const char* path, std::string& confined)
{
    confined.clear();
    if (!IsSafeScenePath(path))
        return false;
    std::string first(path);
    const size_t separator = first.find_first_of("\\/");
    first.resize(separator == std::string::npos ? 0 : separator);
    if (AsciiEqualNoCase(first.c_str(), "scenes") || AsciiEqualNoCase(first.c_str(), "locals"))
        confined = path;
    else if (!first.empty() && AsciiEqualNoCase(first.c_str(), GetScenesFolder().c_str()))
        confined = std::string("scenes") + (path + separator);
    else
        confined = std::string("scenes\\") + path;
    return true;
}

std::string CSceneLoader::GetScenesFolder()
{
    const CMainFeel* directories = gEngineGlobals.MainFeel;
    if (directories == nullptr)
        return "scenes";
    const std::string folder = directories->Scenes_directory;
    // An absolute or nested folder is reached through the scenes mount alone.
    if (folder.empty() || CMainFeel::IsAbsolutePath(folder.c_str()) ||
        folder.find_first_of("\\/") != std::string::npos || !IsSafeScenePath(folder.c_str()))
        return "scenes";
    return folder;
}

bool CSceneLoader::LoadScene(const char* path, int32_t kind)
{
    using namespace sceneloaderfiles;
    const std::string dashes(74, '-');
    LogText(dashes.c_str());
    ConsolePrint(COLOR_WHITE, "--------- Loading scene %s", path ? path : "");
    LogText(dashes.c_str());
    std::string folder;
    if (!ConfineScenePath(kind == 3 ? m_currentScenePath.c_str() : path, folder))
    {
        // Refused before anything is deleted: the scene in memory stays.
        RefusePath("LoadScene", kind == 3 ? m_currentScenePath.c_str() : path);
        return false;
    }
    // Rooms without a reverb of their own start generic again in every scene.
    ObjectSoundEngine()._SetEAXGenericRoomLevel(kDefaultEAXGenericRoomLevel);
    DeleteScene(false);
    const bool read = ReadScene(folder.c_str(), kind);
    if (!read && gTemplateManager)
        gTemplateManager->UnloadTemporaryTemplates();
    if (gEngineMode == ENGINE_LOCAL_GAME)
    {
        LogText("----- Scene loaded. Current template information: -----");
        if (gTemplateManager)
            gTemplateManager->ReportStatisticsToConsole(false);
        LogText(std::string(55, '-').c_str());
    }
    if (kind == 0)
    {
        if (read)
        {
            const auto start = std::chrono::steady_clock::now();
            m_currentScenePath = folder;
            m_currentSceneFolder = folder;
            if (gConsole)
                gConsole->PushStateString("PREPROCESS-1");
            if (gTemplateManager)
                gTemplateManager->PreloadAllSpecialEffects(false);
            if (gConsole)
                gConsole->PopStateString();
            LogTime("parse sfx", start);
        }
        else
            m_currentScenePath.clear();
    }
    const auto start = std::chrono::steady_clock::now();
    UpdateSceneData();
    LogTime("update data", start);
    return read;
}

bool CSceneLoader::ReadScene(const char* path, int32_t kind)
{
    using namespace sceneloaderfiles;
    const auto start = std::chrono::steady_clock::now();
    if (gConsole)
    {
        gConsole->AutoShow(true);
        ConsolePrint("%s", "");
        gConsole->PushStateString("LOAD SCENE");
    }
    ConsolePrint(COLOR_WHITE, "Opening scene %s", path ? path : "");
    if (kind == 3)
        LogText("Loading autosave in restore mode");
    std::string folder;
    const bool safe = ConfineScenePath(kind == 3 ? m_currentScenePath.c_str() : path, folder);
    if (!safe)
        RefusePath("LoadScene", kind == 3 ? m_currentScenePath.c_str() : (path ? path : ""));

    if (safe && kind != 2 && gTemplateManager &&
        (!SameFolder(folder, m_currentScenePath) || gEngineMode != ENGINE_LOCAL_GAME || kind == 3))
    {
        gTemplateManager->UnloadTemporaryTemplates();
        LogText("Loading OBJLST templates");
        gTemplateManager->LoadTemplateFolder((folder + "\\objlst_templates").c_str(), true);
    }
    if (gConsole)
        gConsole->BeginProgress("Loading scene");

    NewEmptyManager();
    SceneFileReadResult result;
    bool read = false;
    CInputFile in;
    if (safe && in.Open("scene", true, gEngineMode == ENGINE_LOCAL_GAME ? "scb" : "sce", folder.c_str()))
    {
        ChunkSaver chunks;
        const bool haveChunks = chunks.Open(ChunkSaver::MODE_READ, "scene", "dat", folder.c_str());
        const bool keepCameras = Mode == SM_NO_SWITCHING && gEngineMode != ENGINE_LOCAL_GAME;
        read = ReadSceneFile(in, haveChunks ? &chunks : nullptr, folder.c_str(), keepCameras, result);
        if (haveChunks)
            chunks.Close();
        in.Close();
        if (!read)
            ConsolePrint(COLOR_RED, "Error: %s is not a scene file.", folder.c_str());
    }
    else
        ConsolePrint(COLOR_RED, "%s", "Error: scene file not found.");
    ConsolePrint(COLOR_WHITE, "Templates loaded in: %.8f", result.templateSeconds);

    CObjectManager& manager = *gObjectManager;
    if (read)
    {
        gTimerCallList.PurgeForTransfer();
        manager.NextFreeObjectID();
        CDynArray<CBaseObject*> objects;
        manager.rootObject->CollectHierarchy(objects, false);
        if (result.duplicateIds)
        {
            for (CBaseObject* object : objects)
            {
                CBaseObject* other = nullptr;
                while ((other = manager.FindObjectByID(object->GetID())) != nullptr && other != object)
                {
                    ConsolePrint(COLOR_GREEN, "Found object %s with duplicated ID", other->Name);
                    other->SetID(gNextObjectID++);
                }
            }
        }
        for (CBaseObject* object : objects)
            if ((object->GetType() & TYPE_SCENE) == 0)
                object->BindToTemplate();
        objects.RemoveAll();
        manager.rootObject->CollectHierarchy(objects, false);
        for (CBaseObject* object : objects)
            object->UpdateProperties();
        LogText("Initializing data");
    }
    else
    {
        m_currentScenePath.clear();
        NewEmptyManager();
    }
    gObjectManager->RebuildNameIndex();
    ConsolePrint(COLOR_WHITE, "Scene loaded in %.2f s", SecondsSince(start));
    if (gConsole)
    {
        gConsole->PopStateString();
        gConsole->EndProgress();
        gConsole->AutoShow(false);
    }
    gObjectManager->BuildSectors(false);
    gObjectManager->NextFreeObjectID();
    return read;
}

bool CSceneLoader::SaveScene(const char* path, int32_t kind)
{
    using namespace sceneloaderfiles;
    std::string folder;
    if (!ConfineScenePath(kind == 3 ? "locals\\autosave.scene" : path, folder))
    {
        RefusePath("SaveScene", path);
        return false;
    }
    if (gObjectManager == nullptr || gObjectManager->rootObject == nullptr)
    {
        ConsolePrint(COLOR_RED, "Cannot save scene %s: there is no scene.", folder.c_str());
        return false;
    }
    if (gConsole)
    {
        gConsole->AutoShow(true);
        gConsole->BeginProgress("Saving scene");
        gConsole->PushStateString("SAVE SCENE");
    }
    ConsolePrint(COLOR_WHITE, "Opening scene %s", folder.c_str());
    gFileSystem.MakeDirectory(folder.c_str(), nullptr, nullptr);
    if (gFileSystem.FileExists("scene", "sce", folder.c_str()))
        gFileSystem.CopyFile("scene", "sce", folder.c_str(), "scene", "sce", "backup", false, false);
    for (const char* sub : {"objlst_templates", "lightmaps", "cutscenes"})
        gFileSystem.MakeDirectory(sub, nullptr, folder.c_str());

    bool written = false;
    const char* extension = kind == 4 ? "scb" : "sce";
    COutputFile out;
    if (out.Open("scene", true, extension, folder.c_str()))
    {
        ChunkSaver chunks;
        const bool haveChunks = chunks.Open(ChunkSaver::MODE_WRITE, "scene", "dat", folder.c_str());
        written = WriteSceneFile(out.GetStream(), haveChunks ? &chunks : nullptr, folder.c_str(), kind) &&
                  haveChunks;
        // A scene that was not written whole leaves the previous text and chunks in place.
        if (written)
            written = chunks.Close();
        else
            chunks.Abandon();
        if (written)
            written = out.Close();
        else
            out.Discard();
    }
    if (!written)
        ConsolePrint(COLOR_RED, "Error: scene file %s\\scene.%s could not be written.", folder.c_str(),
                     extension);

    LogText("Copying lightmaps");
    const std::string current = m_currentSceneFolder;
    const bool otherFolder = !current.empty() && !SameFolder(current, folder);
    if (kind != 3 && otherFolder)
    {
        for (const char* sub : {"lightmaps", "cutscenes"})
            if (gFileSystem.FileExists(sub, nullptr, current.c_str()))
                gFileSystem.CopyFile(sub, nullptr, current.c_str(), sub, nullptr, folder.c_str(), true, true);
    }
    LogText("Copying scripts");
    if (otherFolder && gFileSystem.FileExists("_local", "lua", current.c_str()))
        gFileSystem.CopyFile("_local", "lua", current.c_str(), "_local", "lua", folder.c_str(), false, false);
    if (kind == 0 || kind == 1 || kind == 4)
    {
        m_currentScenePath = folder;
        m_currentSceneFolder = folder;
    }
    if (kind == 0 || kind == 1)
        SaveTemporaryTemplates(folder, kind);
    RemoveUnusedTemplateFiles(folder);
    if (written)
        LogText("Scene saved successfully");
    if (gConsole)
    {
        gConsole->PopStateString();
        gConsole->EndProgress();
        gConsole->AutoShow(false);
    }
    return written;
}

bool CSceneLoader::ResetToEmptyScene()
{
    gTimerCallList.ClearTimerCalls();
    DeleteScene(false);
    sceneloaderfiles::NewEmptyManager();
    // Nothing is read into the empty scene: its name index serves new objects at once.
    gObjectManager->RebuildNameIndex();
    gObjectManager->NextFreeObjectID();
    // The empty scene has no fog, sky or colours of the one it replaces.
    if (gSceneMainFeel)
        gSceneMainFeel->SetDefaults();
    m_currentScenePath.clear();
    if (gTemplateManager)
        gTemplateManager->UnloadTemporaryTemplates();
    UnloadUnusedTemplatesReport({});
    UpdateSceneData();
    return true;
}

void CSceneLoader::UnloadUnusedTemplatesReport(const std::vector<CBaseTemplate*>& keep)
{
    using namespace sceneloaderfiles;
    LogText("--------------- Texture manager before unloading unused templates ---------------");
    if (gTextureManager)
        gTextureManager->ReportStatistics(0);
    auto start = std::chrono::steady_clock::now();
    if (gTemplateManager)
        gTemplateManager->UnloadUnusedTemplates(keep);
    LogTime("Unloading templates", start);
    start = std::chrono::steady_clock::now();
    gHardwareShaderManager.UnloadUnusedShaders();
    LogTime("Unloading hardware shaders", start);
    // Clips no slot uses any more go with the templates that held them.
    if (gTemplateManager)
        gTemplateManager->ReleaseUnusedSharedData();
    if (gTextureManager)
        gTextureManager->TrimUnboundTextures();
    LogText("--------------- Texture manager AFTER unloading unused templates ---------------");
    if (gTextureManager)
        gTextureManager->ReportStatistics(0);
}

void CSceneLoader::UpdateSceneData()
{
    const auto start = std::chrono::steady_clock::now();
    if (gLoadingProgress.IsActive())
        gLoadingProgress.StartBlock(LoadingBlock::TERRAIN_INIT_TEX, 0);
    ISceneWorldPart* world = gObjectManager && !m_sceneKept ? gObjectManager->worldPart.get() : nullptr;
    if (world)
        world->CreateTileLightmaps();
    if (gObjectManager)
        gObjectManager->LoadLightmaps();
    if (world)
        world->RebuildAllTiles();
    sceneloaderfiles::LogTime("Update data", start);
}

bool CSceneLoader::ImportObjects(const char* path, int32_t kind)
{
    return ReadObjectContainer(path, kind);
}

bool CSceneLoader::ExportObjects(const char* path)
{
    return WriteObjectContainer(path);
}
