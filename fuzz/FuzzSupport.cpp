// The fuzz targets' shared set-up.
#include "fuzz/FuzzSupport.h"

#include "app/EngineHooks.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "cutscene/Cutscene.h"
#include "effects/PointLightTemplate.h"
#include "files/EditFeel.h"
#include "files/EngineFeel.h"
#include "files/FeelManager.h"
#include "files/FileFinder.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "files/InputFile.h"
#include "files/MainFeel.h"
#include "files/RenderingFeel.h"
#include "files/UserInterfaceFeel.h"
#include "scene/ChunkObjectResolver.h"
#include "scene/GroupTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/SceneFile.h"
#include "scene/SceneLoader.h"
#include "scene/SceneMainFeel.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "world/CameraTemplate.h"
#include "world/PathTemplate.h"
#include "world/TestBoxTemplate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>
#include <system_error>

namespace fuzz
{
namespace
{
// The string lives inside a function so that it is built on the first call, and TempDir and
// RemoveTempDir work on the same object.
std::string& TempDirStorage()
{
    static std::string dir;
    return dir;
}

void RemoveTempDir()
{
    // The error_code overload keeps a failed removal from throwing while the process exits.
    std::error_code ignored;
    if (!TempDirStorage().empty())
        std::filesystem::remove_all(TempDirStorage(), ignored);
}
} // namespace

void InitEngine()
{
    // The final 0 keeps a value already set in the environment, so a run can still choose another
    // driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    InstallEngineHooks();
}

const std::string& TempDir()
{
    std::string& dir = TempDirStorage();
    if (dir.empty())
    {
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X characters in
        // place, which is why the pattern is a writable string.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/enginefuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
        {
            std::perror("mkdtemp");
            std::abort();
        }
        // Stored only once the folder exists, so a non-empty string means there is a folder to use
        // and later to remove.
        dir = pattern;
        // Registered after the static string was built, so the handler runs before that string is
        // destroyed and can still read the path.
        std::atexit(RemoveTempDir);
    }
    return dir;
}

std::string WriteFile(const char* name, const uint8_t* data, size_t size)
{
    std::string path = TempDir() + "/" + name;
    // A new file rather than a truncated one: ext4 flushes a file that was cut to nothing and
    // written again when it is closed, which took most of each input's time.
    std::remove(path.c_str());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        std::perror(path.c_str());
        std::abort();
    }
    // With no bytes the write is skipped, and fopen has already left an empty file.
    if (size != 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    return path;
}
void MountTempDir(const char* mount)
{
    // Mount names are told apart without regard to case, as the file system does.
    static std::set<std::string> mounted;
    std::string key = mount;
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The lower-case key is recorded first, so "Scenes" followed by "scenes" mounts once. A failed
    // mount aborts, so a recorded name is a mounted one.
    if (mounted.insert(key).second && !gFileSystem.MountDirectory(mount, TempDir().c_str()))
    {
        std::fprintf(stderr, "cannot mount %s\n", TempDir().c_str());
        std::abort();
    }
}
void InitSettings()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work, so a nested call would return at once instead of building the groups
    // twice.
    done = true;
    BuildPropertySchemas();
    // Static because the global pointer set next must stay valid after this function returns.
    static CFeelManager manager;
    gEngineGlobals.FeelManager = &manager;
    // Each group joins the registry as it is made and belongs to it from then on.
    gEngineGlobals.MainFeel = new CMainFeel();
    gEditFeel = new CEditFeel();
    gEngineGlobals.EngineFeel = new CEngineFeel();
    gEngineGlobals.GameFeel = new CGameFeel();
    gEngineGlobals.GameDebugFeel = new CGameDebugFeel();
    gEngineGlobals.GlobalFeel = new CGlobalFeel();
    gEngineGlobals.RenderingFeel = new CRenderingFeel();
    gEngineGlobals.UserInterfaceFeel = new CUserInterfaceFeel();
    manager.MarkLastGroup();
    MountTempDir("locals");
    MountTempDir("globals");
}

namespace
{
// The entry budget is a reference shared by the whole walk, while the depth is a copy that shrinks
// along each branch.
void ReadTree(const std::string& folder, int& entriesLeft, int depthLeft)
{
    // Names are gathered first and the finder is closed at the end of the inner block, so no
    // search stays open during recursion or reading.
    std::vector<std::pair<std::string, bool>> names;
    {
        CFileFinder finder;
        if (!finder.FindFirst(folder.c_str(), nullptr))
            return;
        while (const char* name = finder.FindNext())
        {
            // With a budget of 2, the third name brings the count to -1 and this folder is left
            // before its files are read. The count stays negative, so folders visited later stop
            // at their first name.
            if (--entriesLeft < 0)
                return;
            names.emplace_back(folder + "\\" + name, finder.IsDirectory());
        }
    }
    std::vector<char> buffer(4096);
    for (const auto& [path, isDirectory] : names)
    {
        if (isDirectory)
        {
            // A depth of 1 reads the mount and its direct subfolders, but nothing below them.
            if (depthLeft > 0)
                ReadTree(path, entriesLeft, depthLeft - 1);
            continue;
        }
        CInputFile input;
        if (!input.Open(path.c_str(), true))
            continue;
        int32_t left = input.GetSize();
        while (left > 0)
        {
            // A file of 10000 bytes is read as 4096, 4096 and 1808. An empty file never enters the
            // loop.
            const uint32_t n = static_cast<uint32_t>(std::min<int32_t>(left, static_cast<int32_t>(buffer.size())));
            if (!input.Read(buffer.data(), n))
                break;
            left -= static_cast<int32_t>(n);
        }
    }
}
} // namespace

void ReadMountedTree(const char* mount, int maxEntries, int maxDepth)
{
    int entriesLeft = maxEntries;
    ReadTree(mount, entriesLeft, maxDepth);
}

// The order matters: InitSceneArea picks names by index, and InitSaveArea makes the first entry
// the parent of the others and stops at the null.
const char* const kSceneTemplates[] = {"group_int", "box_int", "path_int", "light_int", "camera_int", nullptr};

void InitSceneArea()
{
    static bool done = false;
    if (!done)
    {
        done = true;
        // The editor reads the text form of scene files ("scene.sce"); the game their copy.
        gEngineMode = ENGINE_LOCAL_EDITOR;
        InitSettings();
        MountTempDir("Scenes");
        MountTempDir("backup");
        gSceneMainFeel = new CSceneMainFeel("Current scene");
        gCurrentSceneFeel = gSceneMainFeel;
        InstallChunkObjectResolver();
        static CTemplateManager templates;
        gTemplateManager = &templates;
        std::unique_ptr<CBaseTemplate> made[] = {
            std::make_unique<CGroupTemplate>(60, kSceneTemplates[0], nullptr),
            std::make_unique<CTestBoxTemplate>(61, kSceneTemplates[1], nullptr),
            std::make_unique<CPathTemplate>(62, kSceneTemplates[2], nullptr),
            std::make_unique<CPointLightTemplate>(63, kSceneTemplates[3], nullptr),
            std::make_unique<CCameraTemplate>(64, kSceneTemplates[4], nullptr),
        };
        // Counts in step with the ids given to the constructors above, so the array must stay in
        // id order: the path template, third, is registered as 62.
        int32_t id = 60;
        for (auto& item : made)
        {
            // Both calls come before the move, which leaves the array's pointer null.
            item->SetDefaults();
            item->SetLoaded(true);
            templates.AddTemplate(std::move(item), id++);
        }
    }
    // Outside the one-time block, so each call drops the previous input's scene while the
    // templates stay registered.
    gSceneLoader.SetCurrentSceneFolder("");
    gSceneLoader.ResetToEmptyScene();
}

const char* const kSaveScene = "scenes\\save.scene";
const char* const kSaveDialog = "talk";

void InitSaveArea()
{
    const std::string program = TempDir() + "/program/";
    // Creates the program folder and the save folder inside it in one call.
    std::filesystem::create_directories(program + "current-save");
    std::snprintf(gProgramFolder, sizeof(gProgramFolder), "%s", program.c_str());
    std::snprintf(gCurrentSavePath, sizeof(gCurrentSavePath), "%scurrent-save", program.c_str());
    InitSceneArea();
    CBaseObject* parent = nullptr;
    for (const char* const* name = kSceneTemplates; *name != nullptr; ++name)
    {
        // The first pass has a null parent. The group made there is then handed as parent to the
        // other four objects.
        CBaseObject* object = CreateSceneFileObject(*name, parent);
        if (parent == nullptr)
            parent = object;
    }
    // Loading is tried only after a successful save, and makes the scene read back from the file
    // the current one.
    if (!gSceneLoader.SaveScene(kSaveScene, 0) || !gSceneLoader.LoadScene(kSaveScene, 0))
    {
        std::fprintf(stderr, "the savegames' scene cannot be written\n");
        std::abort();
    }
    // The cutscene of the savegames' dialogs: empty, so that a dialog of only user-interface
    // actions plays it with no actors in the scene.
    CCutscene talk(true);
    talk.EndTime = 30.0f;
    // Write answers with an error text, where an empty one means success.
    const std::string error = talk.Write(CCutscene::BuildPath(kSaveDialog).c_str(), nullptr);
    if (!error.empty())
    {
        std::fprintf(stderr, "the savegames' dialog cannot be written: %s\n", error.c_str());
        std::abort();
    }
}
} // namespace fuzz
