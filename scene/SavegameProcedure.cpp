// The savegame routine: it frames the chunk file with "FILE" and "SAVE", calls each
// subsystem's serializer inside its chunk, and after a load turns the stored object ids
// back into pointers. A savegame is checked before the scene is touched, and a new one
// replaces the old only once it is complete.
#include "scene/SavegameProcedure.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/FileUtils.h"
#include "core/GameTime.h"
#include "core/GlobalTimer.h"
#include "core/LoadingProgress.h"
#include "core/TypedValue.h"
#include "files/ChunkSaver.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/StreamFiles.h"
#include "platform/Clock.h"
#include "platform/LocalFiles.h"
#include "platform/SafeReplace.h"
#include "scene/BaseObject.h"
#include "scene/Camera.h"
#include "scene/FrameClock.h"
#include "scene/GameRunHost.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "scene/SceneMainFeel.h"
#include "scene/TemplateManager.h"
#include "scene/TimerCallList.h"
#include "script/LuaSystem.h"
#include "script/SavedScriptState.h"

#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

namespace savegame
{

// Room of the scene paths stored in "fnam" and "SCEN".
constexpr size_t kScenePathSize = 520;
constexpr size_t kCopyBlock = 65536;

char LowerSlash(char c)
{
    if (c == '/')
        return '\\';
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool SamePath(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        if (LowerSlash(*a) != LowerSlash(*b))
            return false;
        if (*a == 0)
            return true;
    }
}

// One console line per stage: its text, " = ", the seconds it took and " sec.".
class StageClock
{
public:
    StageClock() : m_mark(platform::ReadPerformanceCounter()) {}

    void Line(const char* stage)
    {
        const int64_t now = platform::ReadPerformanceCounter();
        const double seconds =
            static_cast<double>(now - m_mark) / static_cast<double>(platform::ReadPerformanceFrequency());
        m_mark = now;
        if (gConsole)
            *gConsole << stage << " = " << static_cast<float>(seconds) << " sec." << EOLN;
    }

private:
    int64_t m_mark;
};

// The "fisav" file in the system's temporary folder that holds the chunk file while it
// is packed or after it was unpacked; removed when it goes.
class TemporaryFile
{
public:
    ~TemporaryFile() { Remove(); }

    bool Create()
    {
        FILE* file = platform::CreateTemporaryFile("fisav", gProgramFolder, m_path);
        if (!file)
            return false;
        std::fclose(file);
        return true;
    }

    void Remove()
    {
        if (!m_path.empty())
            platform::DeleteLocalFile(m_path);
        m_path.clear();
    }

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The chunk file's compressed mode is the savegame's own business while it runs.
class PlainChunkFile
{
public:
    explicit PlainChunkFile(ChunkSaver& file) : m_file(file), m_compressed(file.IsCompressed())
    {
        file.SetCompressed(false);
    }
    ~PlainChunkFile() { m_file.SetCompressed(m_compressed); }
    PlainChunkFile(const PlainChunkFile&) = delete;
    PlainChunkFile& operator=(const PlainChunkFile&) = delete;

private:
    ChunkSaver& m_file;
    bool m_compressed;
};

// The first four bytes of the file; false when it cannot be opened or is shorter.
bool ReadFileHead(const std::string& path, char head[4], bool& exists)
{
    FILE* file = platform::OpenLocalFile(path, "rb");
    exists = file != nullptr;
    if (!file)
        return false;
    const bool ok = std::fread(head, 1, 4, file) == 4;
    std::fclose(file);
    return ok;
}

// The engine's own plain savegames begin with their first chunk's tag.
bool IsPlainSavegame(const char head[4])
{
    return std::memcmp(head, "FILE", 4) == 0 || std::memcmp(head, "SAVE", 4) == 0;
}

// Copies the finished chunk file over the savegame through a safe replacement.
bool ReplaceWithFile(const std::string& source, const std::string& target)
{
    FILE* in = platform::OpenLocalFile(source, "rb");
    if (!in)
        return false;
    platform::SafeReplacement replacement;
    bool ok = replacement.Begin(target);
    std::vector<char> block(kCopyBlock);
    while (ok)
    {
        const size_t got = std::fread(block.data(), 1, block.size(), in);
        if (got > 0)
            ok = replacement.Write(block.data(), got);
        if (got < block.size())
        {
            ok = ok && std::ferror(in) == 0;
            break;
        }
    }
    std::fclose(in);
    if (!ok)
        replacement.MarkFailed();
    return replacement.Commit() && ok;
}

bool HasChunk(ChunkSaver& file, const char* tag, int32_t size)
{
    file.BeginChunk(tag);
    const bool ok = !file.IsChunkMissing() && (size < 0 || file.GetLastFoundSize() == size);
    file.EndChunk(tag);
    return ok;
}

// Before anything is changed: the chunks that frame every savegame are there, with
// sizes that fit the file (the chunk file counts a chunk whose size does not fit as
// missing).
bool VerifySavegame(ChunkSaver& file)
{
    file.BeginChunk("FILE");
    bool ok = !file.IsChunkMissing() && HasChunk(file, "fnam", -1);
    file.EndChunk("FILE");
    if (!ok)
        return false;
    file.BeginChunk("SAVE");
    ok = !file.IsChunkMissing();
    file.BeginChunk("INFO");
    ok = ok && !file.IsChunkMissing();
    ok = ok && HasChunk(file, "SCEN", -1) && HasChunk(file, "TIME", 8) && HasChunk(file, "PFTM", 8) &&
         HasChunk(file, "MXID", 4);
    file.EndChunk("INFO");
    file.EndChunk("SAVE");
    return ok;
}

// Begins a subsystem's chunk: true when its serializer is to run (always when saving,
// when loading only if the chunk is there).
bool BeginSection(ChunkSaver& file, const char* tag)
{
    file.BeginChunk(tag);
    return file.GetMode() == ChunkSaver::MODE_WRITE || !file.IsChunkMissing();
}

double Seconds(const CGameTime& time)
{
    return time.tonumber();
}

void ResolveFixup(const ChunkFixup& fixup, CBaseObject* object)
{
    switch (fixup.kind)
    {
    case FIXUP_OBJECT_POINTER:
        *static_cast<CBaseObject**>(fixup.destination) = object;
        break;
    case FIXUP_OBJECT_HANDLE:
    {
        CObjectHandle* handle = static_cast<CObjectHandle*>(fixup.destination);
        if (handle->GetTarget() != object)
        {
            handle->Detach();
            handle->Attach(object);
        }
        break;
    }
    case FIXUP_TYPED_VALUE:
    {
        CTypedValue* value = static_cast<CTypedValue*>(fixup.destination);
        if (object)
            value->SetObject(object, 0);
        else
            value->SetUnset();
        break;
    }
    case FIXUP_OBJECT_VALUE_PAIR:
        static_cast<ChunkObjectValuePair*>(fixup.destination)->object = object;
        break;
    default:
        break;
    }
}

// The stored ids become pointers; the objects the load made join the scene.
void RestorePointers(ChunkSaver& file)
{
    CDynArray<ChunkLoadedObject>& loaded = file.GetLoadedObjects();
    gLoadingProgress.StartBlock(LoadingBlock::SAVE_SET_PTRTABLE, 0);
    std::unordered_map<int32_t, CBaseObject*> byId;
    byId.reserve(static_cast<size_t>(loaded.GetCount()));
    for (const ChunkLoadedObject& entry : loaded)
    {
        if (entry.object)
            byId.emplace(entry.object->GetID(), entry.object);
    }

    CDynArray<ChunkFixup>& fixups = file.GetFixups();
    gLoadingProgress.StartBlock(LoadingBlock::POINTERS_CONVERSION, fixups.GetCount());
    for (const ChunkFixup& fixup : fixups)
    {
        CBaseObject* object = nullptr;
        if (fixup.id != -1)
        {
            const auto found = byId.find(fixup.id);
            object = found == byId.end() ? nullptr : found->second;
        }
        ResolveFixup(fixup, object);
        gLoadingProgress.NextBlockElement();
    }

    gLoadingProgress.StartBlock(LoadingBlock::SAVE_UPDATE_AL, 0);
    // No script may run while the objects move into place.
    const bool running = gLua.IsRunning();
    gLua.SetRunning(false);
    CBaseObject* root = gObjectManager ? gObjectManager->rootObject : nullptr;
    for (const ChunkLoadedObject& entry : loaded)
    {
        CBaseObject* object = entry.object;
        if (!entry.needsRelink || !object)
            continue;
        gSceneLoader.loadedObjects.Insert(object);
        if (CBaseObject* parent = object->belongsTo)
        {
            object->belongsTo = root;
            object->ChangeParent(parent, false, true);
        }
        object->RestoreAfterLoad();
    }
    // The list heads and links came from the file: once the tree is whole again, the lists
    // are checked before anything walks them.
    if (gObjectManager)
    {
        std::vector<CBaseObject*> objects;
        objects.reserve(static_cast<size_t>(loaded.GetCount()));
        for (const ChunkLoadedObject& entry : loaded)
            objects.push_back(entry.object);
        gObjectManager->CheckListsAfterLoad(objects);
    }
    gLua.SetRunning(running);
}

// Compression, and the file the chunk file lives in. A save always goes through the
// temporary file, so the old savegame stays until the new one is whole; a packed savegame is
// unpacked into it. False after a logged line when there is no file to read or to write.
bool PrepareChunkFile(bool saving, const std::string& path, TemporaryFile& temporary, bool& compressed)
{
    compressed =
        !(gEngineGlobals.GameDebugFeel && gEngineGlobals.GameDebugFeel->Use_uncompressed_savegame_format);
    if (!saving)
    {
        char head[4] = {};
        bool exists = false;
        const bool readable = ReadFileHead(path, head, exists);
        if (!exists)
        {
            ConsolePrint(COLOR_RED, "Savegame %s not found", path.c_str());
            return false;
        }
        // A file too short for a tag is handed to the unpacker, which refuses it.
        compressed = !readable || !IsPlainSavegame(head);
    }
    if ((saving || compressed) && !temporary.Create())
    {
        ConsolePrint(COLOR_RED, "Savegame %s: no temporary file could be made", path.c_str());
        return false;
    }
    if (!saving && compressed && DecompressStreamFile(path.c_str(), temporary.Path().c_str()) != 1)
    {
        ConsolePrint(COLOR_RED, "Savegame %s is damaged (it cannot be unpacked); nothing was loaded",
                     path.c_str());
        return false;
    }
    return true;
}

// The scene the savegame belongs to; a load checks the frame before anything changes. The
// scene stays when it is the savegame's; otherwise it is loaded afresh. False after a logged
// line when the load cannot go on.
bool SerializeSavegameScene(ChunkSaver& file, bool saving, const std::string& path)
{
    char storedScene[kScenePathSize] = {};
    if (saving)
        std::snprintf(storedScene, sizeof(storedScene), "%s", gSceneLoader.GetCurrentSceneFolder().c_str());
    file.BeginChunk("FILE");
    file.SerializeString("fnam", storedScene);
    file.EndChunk("FILE");
    if (!saving && !VerifySavegame(file))
    {
        ConsolePrint(COLOR_RED, "Savegame %s is damaged (its chunks are incomplete); nothing was loaded",
                     path.c_str());
        return false;
    }

    if (!saving)
    {
        gLoadingProgress.StartBlock(LoadingBlock::DEL_OBJMGR, 0);
        gSceneLoader.DeleteScene(gSceneLoader.IsCurrentScene(storedScene));
        if (!gObjectManager)
        {
            gObjectManager = new CObjectManager();
            gObjectManager->CreateRootObject();
            if (!gSceneLoader.LoadScene(storedScene, 0))
            {
                ConsolePrint(COLOR_RED, "Savegame %s: its scene %s could not be loaded", path.c_str(),
                             storedScene);
                return false;
            }
        }
    }
    return true;
}

// The scripts prepare their globals, then the script state is written beside. False after a
// logged line when the state could not be saved.
bool SaveScriptEnvironment(bool saving, const std::string& path, StageClock& clock)
{
    gLoadingProgress.StartBlock(LoadingBlock::SAVE_LUAENV, 0);
    if (saving)
    {
        gLoadingProgress.StartBlock(LoadingBlock::LUA_SAVE, 1);
        CallSaveGameScript(path.c_str());
        gLoadingProgress.NextBlockElement();
    }
    clock.Line("SAVE lua environment ");
    gLoadingProgress.StartBlock(LoadingBlock::SAVE_LUABIN, 0);
    if (saving && !SaveLuaState(path.c_str()))
    {
        ConsolePrint(COLOR_RED, "Savegame %s not written: the script state could not be saved", path.c_str());
        return false;
    }
    return true;
}

// The header values: the scene folder, the game and frame times (the clocks set from them on
// a load), the templates of another scene folder, and the object id limit.
void SerializeSavegameInfo(ChunkSaver& file, int32_t mode, CGameTime& gameTime)
{
    const bool saving = mode == ChunkSaver::MODE_WRITE;
    gLoadingProgress.StartBlock(LoadingBlock::SAVE_INFO, 9);
    file.BeginChunk("INFO");
    char scenePath[kScenePathSize] = {};
    std::snprintf(scenePath, sizeof(scenePath), "%s", gSceneLoader.GetCurrentSceneFolder().c_str());
    const std::string remembered = scenePath;
    file.SerializeRelativePath("SCEN", scenePath, "");
    if (!saving)
        gSceneLoader.SetCurrentSceneFolder(scenePath);
    gLoadingProgress.NextBlockElement();

    int64_t timeTicks = gameTime.GetTicks();
    int64_t previousTicks = gFrameClock.PreviousFrameTime.GetTicks();
    file.Process(ChunkSaver::OP_WHOLE, "TIME", 8, &timeTicks);
    file.Process(ChunkSaver::OP_WHOLE, "PFTM", 8, &previousTicks);
    if (gSceneLoader.Mode == SM_LOAD_SAVEGAME)
    {
        gameTime.SetTicks(timeTicks);
        gFrameClock.PreviousFrameTime.SetTicks(previousTicks);
    }
    ConsolePrint(COLOR_WHITE, "SAVE time1 pt/gt: %f/%f", Seconds(gameTime),
                 Seconds(gFrameClock.CurrentFrameTime));
    if (!saving)
    {
        gGlobalTimer.SetGameTime(gameTime);
        gFrameClock.CurrentFrameTime = gameTime;
        gFrameClock.CurrentSystemTime = gGlobalTimer.GetUniversalTime();
        gFrameClock.FrameStartSystemTime = CGameTime();
    }
    gLoadingProgress.NextBlockElement();
    if (!saving && !SamePath(scenePath, remembered.c_str()))
    {
        if (gTemplateManager)
            gTemplateManager->UnloadTemporaryTemplates();
        ConsolePrint(COLOR_WHITE, "Loading XSI/XS/OBJLST templates");
        if (gTemplateManager)
            gTemplateManager->LoadTemplateFolder((std::string(scenePath) + "\\objlst_templates").c_str(),
                                                 true);
    }
    gLoadingProgress.NextBlockElement();
    ConsolePrint(COLOR_WHITE, "SAVE time2 pt/gt: %f/%f", Seconds(gameTime),
                 Seconds(gFrameClock.CurrentFrameTime));

    int32_t idLimit = 0;
    if (saving && gObjectManager)
        idLimit = gObjectManager->NextFreeObjectID();
    gLoadingProgress.NextBlockElement();
    file.Process(ChunkSaver::OP_WHOLE, "MXID", 4, &idLimit);
    file.SetIdLimit(idLimit);
    file.EndChunk("INFO");
}

// The subsystems, each in its chunk (skipped when loading and the chunk is missing). A
// player control or a camera that refused its part fails the load (false); it keeps its
// state.
bool SerializeSubsystems(ChunkSaver& file, int32_t mode, StageClock& clock)
{
    bool gameLoaded = true;
    if (BeginSection(file, "GAME"))
    {
        gameLoaded = gamerun::SerializeGame(mode);
        gLoadingProgress.NextBlockElement();
        gSceneLoader.SerializeLoadingFlag();
        gLoadingProgress.NextBlockElement();
    }
    file.EndChunk("GAME");
    clock.Line("SAVE Game ");
    if (BeginSection(file, "SCRT"))
        gTimerCallList.SerializeTimerCalls(mode);
    file.EndChunk("SCRT");
    gLoadingProgress.NextBlockElement();
    clock.Line("SAVE Scriptcontainer ");
    if (!gSceneLoader.IsSceneKept())
    {
        gLoadingProgress.StartBlock(LoadingBlock::SAVE_TPLS, 0);
        if (BeginSection(file, "TPLM") && gTemplateManager)
            gTemplateManager->SerializeTemplateUse(mode);
        file.EndChunk("TPLM");
    }
    clock.Line("SAVE templates");
    gLoadingProgress.StartBlock(LoadingBlock::SAVE_OBJS, 0);
    if (BeginSection(file, "OBJM") && gObjectManager)
        gObjectManager->SerializeObjectManager(mode);
    file.EndChunk("OBJM");
    clock.Line("SAVE objects ");
    bool cameraLoaded = true;
    if (BeginSection(file, "ADDS"))
    {
        if (gCurrentCamera)
            cameraLoaded = gCurrentCamera->Serialize(mode);
        if (gSceneMainFeel)
            gSceneMainFeel->Serialize(mode);
    }
    file.EndChunk("ADDS");
    clock.Line("SAVE camera/feel ");
    return cameraLoaded && gameLoaded;
}

// Packing into place: the written chunk file packed over the savegame, or moved there as it
// is. False after a logged line; the previous savegame is then kept.
bool StoreSavegame(bool written, bool compressed, const TemporaryFile& temporary, const std::string& path)
{
    const bool stored =
        written && (compressed ? CompressToStreamFile(temporary.Path().c_str(), path.c_str()) == 0
                               : ReplaceWithFile(temporary.Path(), path));
    if (!stored)
    {
        ConsolePrint(COLOR_RED, "Savegame %s could not be written; the previous savegame is kept",
                     path.c_str());
        return false;
    }
    return true;
}

} // namespace savegame

// ---------------------------------------------------------------------------------------

void ResolveChunkFixup(const ChunkFixup& fixup, CBaseObject* object)
{
    savegame::ResolveFixup(fixup, object);
}

void FlattenCurrentScenePath(char* output, size_t capacity)
{
    FlattenScenePath(gSceneLoader.GetCurrentSceneFolder().c_str(), output, capacity);
}

bool ChunkSaver::SerializeSaveGame(int32_t mode, CGameTime& gameTime, const char* saveName)
{
    using namespace savegame;
    if (mode != MODE_WRITE && mode != MODE_READ)
        return false;
    const bool saving = mode == MODE_WRITE;
    if (!IsValidSaveName(saveName))
    {
        ConsolePrint(COLOR_RED, "Savegame name '%s' refused: a save name is one file name without separators",
                     saveName ? saveName : "(null)");
        return false;
    }

    if (!gCurrentSavePath[0])
    {
        ConsolePrint(COLOR_RED, "Savegame %s refused: there is no current-save folder yet", saveName);
        return false;
    }
    StageClock clock;
    const std::string path = GetSavegamePath(saveName);
    ConsolePrint(COLOR_GREEN, "%s %s '%s'", saving ? "Saving" : "Loading", saving ? "to" : "from",
                 path.c_str());
    platform::CreateLocalDirectory(gCurrentSavePath);
    gLoadingProgress.StartBlock(LoadingBlock::SAVE_INIT, 0);

    bool compressed = false;
    TemporaryFile temporary;
    if (!PrepareChunkFile(saving, path, temporary, compressed))
    {
        Close();
        return false;
    }
    const std::string& chunkPath = (saving || compressed) ? temporary.Path() : path;

    PlainChunkFile plain(*this);
    if (!Open(mode, chunkPath.c_str(), nullptr, nullptr))
    {
        ConsolePrint(COLOR_RED, "Savegame %s cannot be opened", path.c_str());
        Close();
        return false;
    }
    if (!SerializeSavegameScene(*this, saving, path))
    {
        Close();
        return false;
    }
    clock.Line("SAVE init ");

    if (!SaveScriptEnvironment(saving, path, clock))
    {
        Close();
        return false;
    }
    clock.Line("SAVE lua binary ");

    // While saving, the scene does not change: references are checked against one snapshot
    // of it.
    if (!saving)
        m_loadedObjects.RemoveAll();
    else if (gObjectManager)
        gObjectManager->SnapshotObjectPointers(true);
    BeginChunk("SAVE");
    SerializeSavegameInfo(*this, mode, gameTime);
    const bool subsystemsLoaded = SerializeSubsystems(*this, mode, clock);
    EndChunk("SAVE");
    if (saving && gObjectManager)
        gObjectManager->SnapshotObjectPointers(false);
    const bool written = Close();

    // Packing into place, or the unpacked copy removed.
    gLoadingProgress.StartBlock(LoadingBlock::SAVE_COMPRESS, 0);
    if (saving && !StoreSavegame(written, compressed, temporary, path))
    {
        ReleaseLoadState();
        return false;
    }
    temporary.Remove();
    clock.Line("SAVE compress");

    if (!saving)
        RestorePointers(*this);
    ReleaseLoadState();
    clock.Line("SAVE finish ");
    return subsystemsLoaded;
}
