// The cutscene player: play parameters, the timeline's begin, update and finish rules,
// the camera tracks, the skip and its fade, the scene sounds, and the game cutscene's
// hold on the scene.
#include "cutscene/Cutscene.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "effects/SceneEffects.h"
#include "files/ChunkSaver.h"
#include "files/EnvironmentMaterialManager.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GlobalFeel.h"
#include "files/MainFeel.h"
#include "files/PathRules.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationMixer.h"
#include "scene/BaseObject.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectListWalk.h"
#include "scene/ObjectManager.h"
#include "scene/SceneIterator.h"
#include "script/LuaSystem.h"
#include "sound/SoundEngine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

uint8_t gCutsceneWideScreen = 1;

namespace
{
CCutscene::Reader gCutsceneReader = nullptr;
ICutsceneHost* gCutsceneHost = nullptr;
bool gRestartNeeded = false;
Vector gScreenFadeColour(0.0f, 0.0f, 0.0f, 0.0f);
std::vector<std::string> gMaterialNames;
// The characters the game cutscene disables while it plays.
std::vector<TLinkPointer<CBaseObject>> gDisabledCharacters;

// Where cutscenes are named while no scene is loaded (inside the data mounts).
constexpr const char* kFallbackCutsceneFolder = "cutscenes";
// Seconds of the scene-sound fade when there is no Globals group.
constexpr float kDefaultSceneSoundsFadeTime = 0.3f;
constexpr float kSameTime = 1e-6f;
constexpr int32_t kMaterialNamesSize = 256;
// The least alpha a fade is drawn with.
constexpr float kFadeAlphaVisible = 1.0f / 255.0f;
constexpr int64_t kChunkHeaderBytes = 8;
// An action takes at least its "AcDt" header and a kind name of one character.
constexpr int64_t kLeastActionBytes = kChunkHeaderBytes + kChunkHeaderBytes + 1;
// The savegame's play state "dblk": the state, then one record per object an action made.
constexpr size_t kCutsceneStateBytes = 27;
constexpr size_t kMadeObjectRecordBytes = 8;
constexpr int32_t kMaxCameraTracks = 256;
constexpr int32_t kKindNameSize = 64;
// Seconds over which an actor blends into its "root" animation when the cutscene ends.
constexpr float kRootBlendTime = 0.25f;

bool ReportActions()
{
    return gEngineGlobals.GameDebugFeel && gEngineGlobals.GameDebugFeel->Report_Cutscene_actions;
}

bool ReportMusicSynch()
{
    return gEngineGlobals.GameDebugFeel && gEngineGlobals.GameDebugFeel->Report_Cutscene_music_synch;
}

// The player's log lines, printed only while cutscene actions are reported.
#define CUTSCENE_REPORT(colour, ...)                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (ReportActions())                                                                                 \
            ConsolePrint(colour, __VA_ARGS__);                                                               \
    } while (false)

bool EditingMode()
{
    return gLua.Mode != 0;
}

double Frequency()
{
    return double(CGameTime::TicksFromSeconds(1.0));
}

bool IsCharacter(const CBaseObject& object)
{
    return (object.GetType() & (TYPE_MESH | TYPE_BASE_CHARACTER)) == (TYPE_MESH | TYPE_BASE_CHARACTER);
}

// Visits every character on the Characters list, held through self-clearing links: the
// script events raised on them may delete or re-file any character.
template <typename Visit> void WalkCharacters(Visit visit)
{
    if (gObjectManager == nullptr)
        return;
    WalkObjectList(
        []() -> CBaseObject* { return gObjectManager ? gObjectManager->Characters_first : nullptr; },
        [](CBaseObject* object) -> CBaseObject*
        { return static_cast<CSceneCharacter*>(object)->Characters_next; },
        [](CBaseObject* object) { return static_cast<CSceneCharacter*>(object)->IsOnCharactersList != 0; },
        [&visit](CBaseObject* object) { visit(*AsBaseCharacter(static_cast<CSceneCharacter*>(object))); });
}

template <typename Visit> void WalkScene(Visit visit)
{
    // The objects are taken first: script events raised on them may change the tree.
    std::vector<TLinkPointer<CBaseObject>> objects;
    CSceneIterator walk(CSceneIterator::kWalkAll);
    for (CBaseObject* object = walk.Next(); object != nullptr; object = walk.Next())
        objects.emplace_back(object);
    for (const TLinkPointer<CBaseObject>& link : objects)
        if (CBaseObject* object = link.Get())
            visit(*object);
}

void RefreshMaterialNames()
{
    gMaterialNames.clear();
    const int32_t count = gMaterialManager.GetCount();
    if (count > kMaterialNamesSize)
        ConsolePrint(COLOR_RED, "Cutscene: the material names table is too small (%d) for %d names.",
                     kMaterialNamesSize, count);
    for (int32_t i = 0; i < std::min(count, kMaterialNamesSize); ++i)
    {
        const char* name = gMaterialManager.GetMaterialName(i);
        gMaterialNames.emplace_back(name ? name : "");
    }
}
} // namespace

void SetCutsceneHost(ICutsceneHost* host)
{
    gCutsceneHost = host;
}

ICutsceneHost* GetCutsceneHost()
{
    return gCutsceneHost;
}

// --- Life ------------------------------------------------------------------------------

CCutscene::CCutscene(bool secondary) : Secondary(secondary ? 1 : 0)
{
    SetCameraTrackCount(1);
    RefreshMaterialNames();
}

CCutscene::~CCutscene()
{
    // Links let go first: the scripts that putting the targets back or deleting the
    // actions' objects reach find the cutscene gone.
    ReleaseLinks();
    ResetActionTargets();
    EmptyActiveList();
    ClearActions();
    m_cameraTracks.clear();
    // The waves the actions no longer use go; without a running sound side nothing is posted.
    if (ObjectSoundEngine().IsSoundInitialized())
        ObjectSoundEngine().DeleteUnusedWaves();
}

void CCutscene::RequestRestart()
{
    gRestartNeeded = true;
}

Vector& CCutscene::ScreenFadeColour()
{
    return gScreenFadeColour;
}

const std::vector<std::string>& CCutscene::GetMaterialNames()
{
    return gMaterialNames;
}

void CCutscene::AddAction(std::unique_ptr<CCutsceneAction> action)
{
    CCutsceneAction* added = action.get();
    Actions.push_back(std::move(action));
    if (added->GetKindFlags() == CUTSCENE_KIND_CAMERA_CTRL)
        PlaceOnCameraTrack(added);
}

void CCutscene::ClearActions()
{
    EmptyActiveList();
    // Camera keys leave their tracks as they are deleted.
    while (!Actions.empty())
        Actions.pop_back();
    ResumeIndex = 0;
}

void CCutscene::ResetPlayParameters()
{
    ShowUserInterface = 1;
    EndCallbackValue = 1;
    Skippable = 1;
    FadeFullScreen = 1;
    Letterbox = 1;
    ReservedPlayFlag = 0;
    SkipFadeDuration = 1.0f;
    HideWeapon = 1;
}

// --- Files -----------------------------------------------------------------------------

CCutscene::Reader CCutscene::SetReader(Reader reader)
{
    const Reader previous = gCutsceneReader;
    gCutsceneReader = reader;
    return previous;
}

std::string CCutscene::MissingFileError(const char* path)
{
    return std::string("Can't open file for reading: ") + (path ? path : "") + ".";
}

std::string CCutscene::Read(const char* path, const char* mount, bool prepare)
{
    if (!ResetActionTargets())
        return "The cutscene was deleted while its actions' targets were put back.";
    gScreenFadeColour = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    ResetPlayParameters();
    ClearActions();
    m_cameraTracks.clear();
    if (path == nullptr)
        path = "";
    std::string error;
    if (gCutsceneReader != nullptr)
        error = gCutsceneReader(*this, path);
    else
    {
        ChunkSaver saver;
        if (path[0] == '\0' || !saver.Open(ChunkSaver::MODE_READ, path, nullptr, mount))
            error = MissingFileError(path);
        else
        {
            error = SerializeFile(saver, prepare);
            saver.Close();
        }
    }
    if (m_cameraTracks.empty())
        SetCameraTrackCount(1);
    if (prepare)
    {
        for (const std::unique_ptr<CCutsceneAction>& action : Actions)
            action->ResolveTargets();
        CollectActors();
    }
    return error;
}

std::string CCutscene::Write(const char* path, const char* mount)
{
    ChunkSaver saver;
    if (path == nullptr || !saver.Open(ChunkSaver::MODE_WRITE, path, nullptr, mount))
        return std::string("Can't open file for writing: ") + (path ? path : "") + ".";
    std::string error = SerializeFile(saver, false);
    if (!saver.Close() && error.empty())
        error = std::string("Can't write file: ") + path + ".";
    return error;
}

std::string CCutscene::SerializeFile(ChunkSaver& saver, bool prepare)
{
    const bool reading = saver.GetMode() == ChunkSaver::MODE_READ;
    saver.BeginChunk("main");
    std::string error;
    int32_t magic = kCutsceneMagic;
    saver.Process(ChunkSaver::OP_WHOLE, "mAgc", 4, &magic);
    if (magic != kCutsceneMagic)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "Bad magic, should be %d, but is %d.", kCutsceneMagic, magic);
        error = text;
    }
    else
    {
        saver.Process(ChunkSaver::OP_WHOLE, "TlTm", 4, &TimelineLength);
        saver.Process(ChunkSaver::OP_WHOLE, "ENDM", 4, &EndTime);
        int32_t tracks = std::max(GetCameraTrackCount(), 1);
        saver.Process(ChunkSaver::OP_WHOLE, "CamT", 4, &tracks);
        if (reading)
        {
            if (tracks > kMaxCameraTracks)
            {
                ConsolePrint(COLOR_RED, "Cutscene: %d camera tracks, only %d kept.", tracks,
                             kMaxCameraTracks);
                tracks = kMaxCameraTracks;
            }
            SetCameraTrackCount(tracks);
        }
        saver.Process(ChunkSaver::OP_WHOLE, "PPsu", 1, &ShowUserInterface);
        saver.Process(ChunkSaver::OP_WHOLE, "PPsm", 1, &EndCallbackValue);
        saver.Process(ChunkSaver::OP_WHOLE, "PPsk", 1, &Skippable);
        saver.Process(ChunkSaver::OP_WHOLE, "PPsf", 1, &FadeFullScreen);
        saver.Process(ChunkSaver::OP_WHOLE, "PPwh", 1, &HideWeapon);
        saver.Process(ChunkSaver::OP_WHOLE, "PPpv", 1, &Letterbox);
        saver.Process(ChunkSaver::OP_WHOLE, "PPud", 1, &ReservedPlayFlag);
        if (reading)
        {
            gCutsceneWideScreen = Letterbox;
            ReadActions(saver, prepare, error);
        }
        else
            WriteActions(saver);
    }
    saver.EndChunk("main");
    return error;
}

bool CCutscene::ReadActions(ChunkSaver& saver, bool prepare, std::string& error)
{
    int32_t count = 0;
    saver.Process(ChunkSaver::OP_WHOLE, "acNo", 4, &count);
    const int64_t room = saver.GetBytesLeft() / kLeastActionBytes;
    if (count < 0 || count > room)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "Bad action count %d.", count);
        error = text;
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        // The next action follows the previous one: a lookup that finds an earlier "AcDt"
        // means this one is missing.
        const int64_t from = saver.GetReadPosition();
        saver.BeginChunk("AcDt");
        if (saver.IsChunkMissing() || saver.GetReadPosition() - kChunkHeaderBytes < from)
        {
            saver.EndChunk("AcDt");
            char text[96];
            std::snprintf(text, sizeof(text), "Missing action %d of %d.", i, count);
            error = text;
            return false;
        }
        char name[kKindNameSize] = {};
        // A name without its zero byte is cut at the chunk's size.
        saver.SerializeString("AcNm", name);
        std::unique_ptr<CCutsceneAction> action(CreateCutsceneAction(name, this));
        if (!action)
        {
            saver.EndChunk("AcDt");
            char text[128];
            std::snprintf(text, sizeof(text), "Unknown action id: %d (%s)", 0, name);
            error = text;
            return false;
        }
        CCutsceneAction* added = action.get();
        Actions.push_back(std::move(action));
        const int32_t result = added->Serialize(saver);
        if (added->GetKindFlags() == CUTSCENE_KIND_CAMERA_CTRL)
            PlaceOnCameraTrack(added);
        if (prepare && (added->GetKindFlags() & PlayMask) != 0)
            added->Preload();
        saver.EndChunk("AcDt");
        if (result != 0)
        {
            char text[160];
            std::snprintf(text, sizeof(text), "Damaged action %d (%s): %s.", i, name,
                          added->GetSerializeError() ? added->GetSerializeError() : "unreadable");
            error = text;
            return false;
        }
    }
    return true;
}

void CCutscene::WriteActions(ChunkSaver& saver)
{
    int32_t count = int32_t(Actions.size());
    saver.Process(ChunkSaver::OP_WHOLE, "acNo", 4, &count);
    for (const std::unique_ptr<CCutsceneAction>& action : Actions)
    {
        saver.BeginChunk("AcDt");
        const char* name = action->GetTypeName();
        saver.Process(ChunkSaver::OP_WHOLE, "AcNm", int32_t(std::strlen(name) + 1), const_cast<char*>(name));
        action->Serialize(saver);
        saver.EndChunk("AcDt");
    }
}

void CCutscene::SerializeState(ChunkSaver& saver, int32_t)
{
    // The play state, then one record (action index, object id) per object an action made
    // and still holds: without the link the loaded game would never delete the object.
    // Readers that know only the play state cut the records off.
    std::vector<uint8_t> block(kCutsceneStateBytes + kMadeObjectRecordBytes * Actions.size(), 0);
    const bool reading = saver.GetMode() == ChunkSaver::MODE_READ;
    size_t used = kCutsceneStateBytes;
    if (!reading)
    {
        const int64_t ticks = StartGameTime.GetTicks();
        std::memcpy(block.data() + 4, &ticks, 8);
        std::memcpy(block.data() + 12, &CurrentTime, 4);
        std::memcpy(block.data() + 16, &ResumeIndex, 4);
        std::memcpy(block.data() + 20, &SkipStartTime, 4);
        block[24] = KeepTime;
        block[25] = RestartPending;
        block[26] = AtEnd;
        used += WriteMadeObjects(block.data() + kCutsceneStateBytes);
    }
    saver.Process(ChunkSaver::OP_WHOLE, "dblk", int32_t(reading ? block.size() : used), block.data());
    if (!reading || saver.GetLastFoundSize() < int32_t(kCutsceneStateBytes))
        return;
    int64_t ticks = 0;
    std::memcpy(&ticks, block.data() + 4, 8);
    StartGameTime.SetTicks(ticks);
    std::memcpy(&CurrentTime, block.data() + 12, 4);
    std::memcpy(&ResumeIndex, block.data() + 16, 4);
    std::memcpy(&SkipStartTime, block.data() + 20, 4);
    ResumeIndex = std::clamp(ResumeIndex, 0, int32_t(Actions.size()));
    KeepTime = block[24];
    RestartPending = block[25];
    AtEnd = block[26];
    EmptyActiveList();
    const size_t stored = std::min(size_t(saver.GetLastFoundSize()), block.size());
    ReadMadeObjects(block.data() + kCutsceneStateBytes,
                    (stored - kCutsceneStateBytes) / kMadeObjectRecordBytes, saver.GetIdLimit());
}

size_t CCutscene::WriteMadeObjects(uint8_t* records) const
{
    const IChunkObjectResolver* resolver = ChunkSaver::GetObjectResolver();
    size_t written = 0;
    for (size_t i = 0; i < Actions.size(); ++i)
    {
        const CBaseObject* made = Actions[i]->GetMadeObject();
        const int32_t id = made != nullptr && resolver != nullptr ? resolver->IdOfObject(made) : -1;
        if (id < 0)
            continue;
        PutLeI32(records + written, int32_t(i));
        PutLeI32(records + written + 4, id);
        written += kMadeObjectRecordBytes;
    }
    return written;
}

void CCutscene::ReadMadeObjects(const uint8_t* records, size_t count, int32_t idLimit)
{
    for (size_t r = 0; r < count; ++r, records += kMadeObjectRecordBytes)
    {
        const int32_t index = GetLeI32(records);
        const int32_t id = GetLeI32(records + 4);
        CBaseObject* made = id >= 0 && id < idLimit && gObjectManager != nullptr
                                ? gObjectManager->FindObjectByID(id)
                                : nullptr;
        const bool known = index >= 0 && size_t(index) < Actions.size();
        if (made == nullptr || !known || !Actions[size_t(index)]->AdoptMadeObject(made))
            ConsolePrint(COLOR_RED,
                         "Savegame: cutscene action %d does not take back object %d; the object stays in "
                         "the scene",
                         index, id);
    }
}

// --- Names and folders -------------------------------------------------------------------

bool CCutscene::IsSafeName(const char* name)
{
    return IsConfinedRelativePath(name);
}

std::string CCutscene::BuildPath(const char* name)
{
    static constexpr char kSuffix[] = ".cutscene";
    constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;
    const size_t length = std::strlen(name);
    std::string path = GetCutsceneFolder(false);
    path += '\\';
    path += name;
    bool hasSuffix = length >= kSuffixLength + 1;
    for (size_t i = 0; hasSuffix && i < kSuffixLength; ++i)
        hasSuffix = std::tolower(static_cast<unsigned char>(name[length - kSuffixLength + i])) == kSuffix[i];
    if (!hasSuffix)
        path += kSuffix;
    return path;
}

std::string CCutscene::GetCutsceneFolder(bool withDataDirectory)
{
    const CMainFeel::SceneFolderQuery query = CMainFeel::GetSceneFolderQuery();
    const char* scene = query ? query() : nullptr;
    if (scene == nullptr || scene[0] == '\0')
        return kFallbackCutsceneFolder;
    std::string folder;
    const CMainFeel* directories = gEngineGlobals.MainFeel;
    if (withDataDirectory && directories && directories->Main_data_directory[0] != '\0')
    {
        folder += directories->Main_data_directory;
        folder += '\\';
    }
    if (directories)
        folder += directories->Scenes_directory;
    // The scene's path from its first separator on replaces its own top folder.
    const char* fromSeparator = std::strpbrk(scene, "\\/");
    const char* rest = fromSeparator ? fromSeparator + 1 : scene;
    if (!folder.empty())
        folder += '\\';
    folder += rest;
    folder += "\\cutscenes";
    // A scene's cutscenes have their folder from the first time it is named (nothing is
    // made outside the mounts).
    gFileSystem.MakeDirectory(folder.c_str(), nullptr, nullptr);
    return folder;
}

// --- Timeline ----------------------------------------------------------------------------

void CCutscene::Start(CCamera* camera)
{
    StartGameTime = gGlobalTimer.GetGameTime();
    if (!ResetActionTargets())
        return;
    gScreenFadeColour = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    CurrentTime = -1.0f;
    RestartPending = 1;
    if (camera != nullptr)
    {
        SetCamera(0.0f, camera, 0);
        if (gCutsceneHost)
            gCutsceneHost->UpdateCameraView(*camera);
    }
    if (!Secondary && !EditingMode())
    {
        CUTSCENE_REPORT(COLOR_WHITE, "Cutscene: restore scene sounds.");
        SceneSoundsFaded = 0;
        ObjectSoundEngine()._SetSoundsScale(1.0f, GetSceneSoundsFadeTime(), false, true);
    }
    // The first update reaches scripts, which may end (and delete) this cutscene.
    const TLinkPointer<CCutscene> self(this);
    Update(0.0f, camera, false, false);
    if (self.Get() != nullptr)
        RestartPending = 0;
}

float CCutscene::UpdateFromClock(CCamera* camera)
{
    const float t =
        float(double(gGlobalTimer.GetGameTime().GetTicks() - StartGameTime.GetTicks()) / Frequency());
    Update(t, camera, true, false);
    return t;
}

void CCutscene::LinkActive(CCutsceneAction* action)
{
    if (action->InActiveList)
        return;
    action->PrevActive = ActiveTail;
    action->NextActive = nullptr;
    if (ActiveTail)
        ActiveTail->NextActive = action;
    else
        ActiveHead = action;
    ActiveTail = action;
    action->InActiveList = 1;
}

void CCutscene::UnlinkActive(CCutsceneAction* action)
{
    if (!action->InActiveList)
        return;
    if (action->PrevActive)
        action->PrevActive->NextActive = action->NextActive;
    else
        ActiveHead = action->NextActive;
    if (action->NextActive)
        action->NextActive->PrevActive = action->PrevActive;
    else
        ActiveTail = action->PrevActive;
    action->NextActive = action->PrevActive = nullptr;
    action->InActiveList = 0;
}

void CCutscene::EmptyActiveList()
{
    while (ActiveHead)
        UnlinkActive(ActiveHead);
}

bool CCutscene::UpdateActive(float time)
{
    // An action's scripts may end (and delete) the cutscene with every action: nothing of it
    // is touched after a call that found it gone.
    const TLinkPointer<CCutscene> self(this);
    for (CCutsceneAction* action = ActiveHead; action != nullptr;)
    {
        CCutsceneAction* next = action->NextActive;
        if (time > action->StartTime + action->Length)
        {
            CUTSCENE_REPORT(COLOR_WHITE, "Cutscene: finish active %s", action->GetDisplayName());
            action->Finish();
            if (self.Get() == nullptr)
                return false;
            UnlinkActive(action);
        }
        else
        {
            CUTSCENE_REPORT(COLOR_WHITE, "Cutscene: update active %s", action->GetDisplayName());
            action->Update(time);
            if (self.Get() == nullptr)
                return false;
        }
        action = next;
    }
    return true;
}

bool CCutscene::BeginPending(int32_t from, float time, bool firstFrame)
{
    const TLinkPointer<CCutscene> self(this);
    const int32_t count = int32_t(Actions.size());
    for (int32_t i = from; i < count; ++i)
    {
        CCutsceneAction* action = Actions[size_t(i)].get();
        const bool passedOver =
            (action->GetKindFlags() & PlayMask) == 0 || !action->Enabled || !action->Ready;
        if (!passedOver && action->StartTime > time)
        {
            ResumeIndex = i;
            return true;
        }
        // An action passed over, or begun already in this run, is stepped past so that
        // the actions behind it are not begun again on every update.
        if (i == ResumeIndex)
            ++ResumeIndex;
        if (passedOver || action->InActiveList)
            continue;
        const float end = action->StartTime + action->Length;
        const bool alreadyOver = firstFrame ? end < time : end <= time;
        CUTSCENE_REPORT(COLOR_WHITE, "Cutscene: Begin %s", action->GetDisplayName());
        action->Begin(alreadyOver);
        if (self.Get() == nullptr)
            return false;
        if (alreadyOver)
        {
            CUTSCENE_REPORT(COLOR_WHITE, "Cutscene: Finish %s", action->GetDisplayName());
            action->Finish();
        }
        else
        {
            CUTSCENE_REPORT(COLOR_WHITE, "Cutscene: update %s", action->GetDisplayName());
            action->Update(time);
            if (self.Get() != nullptr)
                LinkActive(action);
        }
        if (self.Get() == nullptr)
            return false;
    }
    return true;
}

void CCutscene::Update(float time, CCamera* camera, bool monotonic, bool atEnd)
{
    time = std::max(time, 0.0f);
    AtEnd = atEnd ? 1 : 0;
    if (monotonic && time < CurrentTime)
    {
        if (atEnd)
            CCutsceneActionSpeech::HideSpeechSubtitle(time, true);
        return;
    }
    if (!RestartPending && !atEnd && std::fabs(time - CurrentTime) <= kSameTime)
        return;
    if (gRestartNeeded || RestartPending || time < CurrentTime)
    {
        CUTSCENE_REPORT(COLOR_YELLOW, "Cutscene:first frame, restartNeeded %d, time %f, lastFrame %f",
                        gRestartNeeded ? 1 : 0, double(time), double(CurrentTime));
        RestartPending = 0;
        CurrentTime = 0.0f;
        ResumeIndex = 0;
        CCutsceneActionSpeech::ResetSpeechSubtitle();
        gRestartNeeded = false;
        EmptyActiveList();
        if (!BeginPending(0, time, true))
            return;
    }
    else
    {
        CUTSCENE_REPORT(COLOR_WHITE, "Cutscene:Update actions, time %f", double(time));
        if (!UpdateActive(time) || !BeginPending(ResumeIndex, time, false))
            return;
    }
    int32_t track = 0;
    float best = 0.0f;
    for (size_t i = 0; i < m_cameraTracks.size(); ++i)
        if (m_cameraTracks[i].Weight > best)
        {
            best = m_cameraTracks[i].Weight;
            track = int32_t(i);
        }
    SetCamera(time, camera, track);
    if (KeepTime)
        KeepTime = 0;
    else
        CurrentTime = time;
    // Last: taking the subtitle off raises the screen's script event, whose handler may end
    // (and delete) this cutscene.
    CCutsceneActionSpeech::HideSpeechSubtitle(time, atEnd);
}

size_t CCutscene::FindKeyPosition(const std::vector<CCutsceneAction*>& keys, float time)
{
    return size_t(std::lower_bound(keys.begin(), keys.end(), time,
                                   [](const CCutsceneAction* key, float t) { return key->StartTime < t; }) -
                  keys.begin());
}

void CCutscene::SetCamera(float time, CCamera* camera, int32_t track)
{
    CUTSCENE_REPORT(COLOR_WHITE, "Cutscene:set camera, time %f", double(time));
    if (camera == nullptr || track < 0 || track >= GetCameraTrackCount())
        return;
    const std::vector<CCutsceneAction*>& keys = m_cameraTracks[size_t(track)].Keys;
    const size_t p = FindKeyPosition(keys, time);
    const CCutsceneActionCameraCtrl* previous = nullptr;
    const CCutsceneActionCameraCtrl* next = nullptr;
    for (size_t i = p; i-- > 0 && previous == nullptr;)
        if (keys[i]->Enabled)
            previous = static_cast<const CCutsceneActionCameraCtrl*>(keys[i]);
    for (size_t i = p; i < keys.size() && next == nullptr; ++i)
        if (keys[i]->Enabled)
            next = static_cast<const CCutsceneActionCameraCtrl*>(keys[i]);
    if ((previous || next) && gCutsceneHost)
    {
        CameraFrame frame;
        CCutsceneActionCameraCtrl::EvaluateCameraKeys(previous, time, next, frame);
        gCutsceneHost->SetCameraFrame(*camera, frame);
    }
    if (gCutsceneHost)
        gCutsceneHost->UpdateCameraView(*camera);
}

// --- Camera tracks -----------------------------------------------------------------------

void CCutscene::SetCameraTrackCount(int32_t count)
{
    m_cameraTracks.clear();
    m_cameraTracks.resize(size_t(std::max(count, 1)));
}

void CCutscene::SelectCameraTrack(int32_t track)
{
    for (size_t i = 0; i < m_cameraTracks.size(); ++i)
        m_cameraTracks[i].Weight = int32_t(i) == track ? 1.0f : 0.0f;
}

float CCutscene::GetCameraTrackWeight(int32_t track) const
{
    return track >= 0 && track < GetCameraTrackCount() ? m_cameraTracks[size_t(track)].Weight : 0.0f;
}

void CCutscene::SetCameraTrackWeight(int32_t track, float weight)
{
    if (track >= 0 && track < GetCameraTrackCount())
        m_cameraTracks[size_t(track)].Weight = weight;
}

const std::vector<CCutsceneAction*>* CCutscene::GetCameraTrack(int32_t track) const
{
    return track >= 0 && track < GetCameraTrackCount() ? &m_cameraTracks[size_t(track)].Keys : nullptr;
}

void CCutscene::PlaceOnCameraTrack(CCutsceneAction* action)
{
    if (action->Track < 0 || action->Track >= GetCameraTrackCount())
    {
        ConsolePrint(COLOR_RED, "Cutscene: camera key %s at %f names track %d of %d; it stays on no track.",
                     action->GetDisplayName(), double(action->StartTime), action->Track,
                     GetCameraTrackCount());
        return;
    }
    m_cameraTracks[size_t(action->Track)].Keys.push_back(action);
}

void CCutscene::GetNeighbourActions(CCutsceneAction*& previous, CCutsceneAction* action,
                                    CCutsceneAction*& next) const
{
    previous = next = nullptr;
    const std::vector<CCutsceneAction*>* keys = action ? GetCameraTrack(action->Track) : nullptr;
    if (keys == nullptr)
        return;
    const size_t p = FindKeyPosition(*keys, action->StartTime);
    if (p > 0 && p - 1 < keys->size())
        previous = (*keys)[p - 1];
    if (p + 1 < keys->size())
        next = (*keys)[p + 1];
}

void CCutscene::RemoveFromCameraTrack(CCutsceneAction* action)
{
    for (CameraTrack& track : m_cameraTracks)
    {
        // The key is looked up by identity: a key on no track touches no track.
        auto at = std::find(track.Keys.begin(), track.Keys.end(), action);
        if (at != track.Keys.end())
        {
            track.Keys.erase(at);
            return;
        }
    }
}

// --- Skip, fade and sounds -----------------------------------------------------------------

void CCutscene::BeginSkip()
{
    if (SkipStartTime < 0.0f)
        SkipStartTime =
            float(double(gGlobalTimer.GetGameTime().GetTicks() - StartGameTime.GetTicks()) / Frequency());
}

float CCutscene::SkipEnd() const
{
    return std::min(GetEndTime(), SkipStartTime + SkipFadeDuration);
}

float CCutscene::GetSkipFactor() const
{
    if (SkipStartTime < 0.0f)
        return 0.0f;
    const float s = SkipStartTime;
    const float e = SkipEnd();
    if (s >= e)
        return 1.0f;
    return std::clamp((CurrentTime - s) / (e - s), 0.0f, 1.0f);
}

float CCutscene::GetRemainingSkipTime(float now) const
{
    if (SkipStartTime < 0.0f)
        return 0.0f;
    return std::max(SkipEnd() - now, 0.0f);
}

void CCutscene::ApplyScreenFade(CCamera* camera)
{
    if (SkipStartTime >= 0.0f)
    {
        const float w = GetSkipFactor();
        gScreenFadeColour.x *= 1.0f - w;
        gScreenFadeColour.y *= 1.0f - w;
        gScreenFadeColour.z *= 1.0f - w;
        gScreenFadeColour.w = std::max(gScreenFadeColour.w, w);
        CUTSCENE_REPORT(COLOR_WHITE, "Cutscene skipping factor %.2f, ", double(w));
    }
    if (gScreenFadeColour.w < kFadeAlphaVisible)
        return;
    CUTSCENE_REPORT(COLOR_WHITE, "Cutscene: Screen fade [%.2f, %.2f, %.2f, %.2f]",
                    double(gScreenFadeColour.x), double(gScreenFadeColour.y), double(gScreenFadeColour.z),
                    double(gScreenFadeColour.w));
    if (camera != nullptr && gCutsceneHost)
        gCutsceneHost->ScreenFade(*camera, gScreenFadeColour, FadeFullScreen != 0);
}

void CCutscene::EnableSounds(bool on)
{
    SoundsEnabled = on ? 1 : 0;
    if (gCutsceneHost)
        gCutsceneHost->SilenceAnimationSoundKeys(!on);
}

float CCutscene::GetSceneSoundsFadeTime()
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    return globals ? globals->Cutscene_scene_sounds_volume_fade : kDefaultSceneSoundsFadeTime;
}

void CCutscene::FadeOutSceneSounds()
{
    if (EditingMode() || SceneSoundsFaded)
        return;
    CUTSCENE_REPORT(COLOR_WHITE, "Cutscene: save and fade scene sounds");
    SceneSoundsFaded = 1;
    ObjectSoundEngine()._SetSoundsScale(0.0f, GetSceneSoundsFadeTime(), false, true);
}

void CCutscene::RestoreSceneSounds()
{
    if (EditingMode() || !SceneSoundsFaded)
        return;
    CUTSCENE_REPORT(COLOR_WHITE, "Cutscene: restore scene sounds.");
    SceneSoundsFaded = 0;
    ObjectSoundEngine()._SetSoundsScale(1.0f, GetSceneSoundsFadeTime(), false, true);
}

void CCutscene::ModifyStartTime(float offset, float time)
{
    if (ReportMusicSynch())
        ConsolePrint(COLOR_WHITE, "ModifyStartTime");
    if (!std::isfinite(offset) || !std::isfinite(time))
    {
        ConsolePrint(COLOR_RED, "Cutscene: a start offset or time that is not a number is refused; the clock "
                                "keeps its start.");
        return;
    }
    // Rounded, not truncated: a coarse counter would otherwise lose up to a tick of every
    // re-base, and the music action re-bases every frame while it waits.
    StartGameTime.SetTicks(gGlobalTimer.GetGameTime().GetTicks() +
                           std::llround(double(offset) * Frequency()));
    CurrentTime = time;
    KeepTime = 1;
}

bool CCutscene::ResetActionTargets()
{
    if (!EditingMode())
        return true;
    CUTSCENE_REPORT(COLOR_WHITE, "Cutscene: reset actions targets");
    // Putting a target back may reach its scripts, which may delete the cutscene.
    const TLinkPointer<CCutscene> self(this);
    for (size_t i = 0; i < Actions.size(); ++i)
    {
        CCutsceneAction* action = Actions[i].get();
        if (!action->Enabled || !action->Ready)
            continue;
        CUTSCENE_REPORT(COLOR_WHITE, "Cutscene: resetting %s", action->GetDisplayName());
        action->ResetTarget();
        if (self.Get() == nullptr)
            return false;
    }
    // The targets moved back without time passing: every mixer evaluates again, and the
    // effects the actions started are gone.
    AdvanceAnimationGeneration();
    if (CSceneEffects* effects = FindSceneEffects())
        effects->DeleteSpecialEffects();
    return self.Get() != nullptr;
}

// --- The scene during the game cutscene ------------------------------------------------

void CCutscene::CollectActors()
{
    Actors.clear();
    for (const std::unique_ptr<CCutsceneAction>& action : Actions)
    {
        if ((action->GetKindFlags() & CUTSCENE_KIND_ACTOR_ACTION) != CUTSCENE_KIND_ACTOR_ACTION)
            continue;
        CBaseObject* actor = FindActionActor(*action, action->GetActorName());
        const bool listed =
            std::any_of(Actors.begin(), Actors.end(),
                        [actor](const TLinkPointer<CBaseObject>& link) { return link.Get() == actor; });
        if (actor != nullptr && !listed)
            Actors.emplace_back(actor);
    }
}

void CCutscene::RemoveFromDisableList(CBaseObject* object)
{
    for (TLinkPointer<CBaseObject>& link : gDisabledCharacters)
        if (link.Get() == object)
            link.Detach();
}

void CCutscene::PrepareScene()
{
    gDisabledCharacters.clear();
    WalkScene(
        [](CBaseObject& object)
        {
            if (IsCharacter(object) && !object.TestClass("CutsceneOnly"))
                gDisabledCharacters.emplace_back(&object);
        });
    // "OnCutsceneBegin" and the actors' events may end (and delete) this cutscene.
    const TLinkPointer<CCutscene> self(this);
    SetSceneState(true);
    for (size_t i = 0; self.Get() != nullptr && i < Actions.size(); ++i)
        Actions[i]->OnCutsceneStart();
}

void CCutscene::EndScene()
{
    // The actions' ends and "OnCutsceneEnd" may delete this cutscene: the scene is given
    // back from what was taken before them.
    const bool held = m_sceneHeld;
    const SceneHold hold = TakeSceneHold();
    const TLinkPointer<CCutscene> self(this);
    for (size_t i = 0; self.Get() != nullptr && i < Actions.size(); ++i)
        Actions[i]->OnCutsceneEnd();
    if (held)
        GiveSceneBack(hold);
    if (self.Get() != nullptr)
        m_savedWeapon.Detach();
}

void CCutscene::SetSceneState(bool inCutscene)
{
    if (inCutscene)
    {
        HoldScene();
        return;
    }
    if (!m_sceneHeld)
        return;
    const SceneHold hold = TakeSceneHold();
    const TLinkPointer<CCutscene> self(this);
    GiveSceneBack(hold);
    if (self.Get() != nullptr)
        m_savedWeapon.Detach();
}

CCutscene::SceneHold CCutscene::TakeSceneHold()
{
    m_sceneHeld = false;
    SceneHold hold;
    hold.Actors = Actors;
    hold.Disabled = gDisabledCharacters;
    hold.HideWeapon = HideWeapon != 0;
    hold.SavedWeapon.Attach(m_savedWeapon.Get());
    return hold;
}

void CCutscene::HoldScene()
{
    // The actors and characters are held through links: the script events below may delete
    // any of them, or end the cutscene, whose end then gives back what was taken so far.
    // The list of disabled characters keeps only those actually disabled, each entered
    // before its disabling raises "OnTotalDisable": an end reached from any handler enables
    // exactly those, and none that this cutscene never disabled.
    const TLinkPointer<CCutscene> self(this);
    m_sceneHeld = true;
    const std::vector<TLinkPointer<CBaseObject>> candidates = gDisabledCharacters;
    gDisabledCharacters.clear();
    const std::vector<TLinkPointer<CBaseObject>> actors = Actors;
    for (const TLinkPointer<CBaseObject>& link : actors)
        if (!TakeActor(link))
            return;
    // Every character keeps where it stood when the cutscene took the scene (its body
    // holds that yaw while the cutscene plays), before any handler moves one, and every
    // character hears the start while still on the Characters list: the characters
    // without a part leave it when they are disabled below.
    if (gObjectManager != nullptr)
        for (CSceneCharacter* c = gObjectManager->Characters_first; c != nullptr; c = c->Characters_next)
            AsBaseCharacter(c)->RememberCutsceneStart();
    WalkCharacters(
        [&self](CBaseCharacterObject& character)
        {
            if (self.Get() != nullptr)
                character.OnCutsceneBegin();
        });
    if (self.Get() == nullptr)
        return;
    for (const TLinkPointer<CBaseObject>& link : candidates)
    {
        auto* character = dynamic_cast<CBaseCharacterObject*>(link.Get());
        if (character == nullptr || character->IsInCutscene() || character->TestClass("EnableInCutscene"))
            continue;
        if (!character->IsOnCharactersList)
            character->RememberCutsceneStart();
        gDisabledCharacters.emplace_back(character);
        character->TotalDisable(true, true);
        if (self.Get() == nullptr)
            return;
        if ((character = dynamic_cast<CBaseCharacterObject*>(link.Get())) != nullptr)
            character->Hide(true, true);
        if (self.Get() == nullptr)
            return;
    }
}

void CCutscene::GiveSceneBack(const SceneHold& hold)
{
    // The characters disabled for the cutscene come back (and onto the Characters list)
    // before the end is told, so that every character hears it.
    for (const TLinkPointer<CBaseObject>& link : hold.Disabled)
    {
        auto* character = dynamic_cast<CBaseCharacterObject*>(link.Get());
        if (character == nullptr || character->IsInCutscene() || character->TestClass("EnableInCutscene"))
            continue;
        // Enabled first: a totally disabled object stays hidden.
        character->TotalDisable(false, true);
        if ((character = dynamic_cast<CBaseCharacterObject*>(link.Get())) != nullptr)
            character->Hide(false, true);
    }
    WalkCharacters([](CBaseCharacterObject& character) { character.OnCutsceneEnd(); });
    for (const TLinkPointer<CBaseObject>& link : hold.Actors)
        ReleaseActor(link, hold);
}

CMeshObject* CCutscene::AnimatedMesh(CBaseObject* object)
{
    auto* mesh = dynamic_cast<CMeshObject*>(object);
    const CMeshTemplate* meshTemplate = mesh ? mesh->GetMeshTemplate() : nullptr;
    return meshTemplate && meshTemplate->GetAnimationSlots().GetCount() > 0 ? mesh : nullptr;
}

bool CCutscene::TakeActor(const TLinkPointer<CBaseObject>& link)
{
    // Enabling an object, changing a weapon and posing raise script events: the actor and
    // the cutscene are looked up again after each.
    const TLinkPointer<CCutscene> self(this);
    CBaseObject* object = link.Get();
    if (object == nullptr)
        return true;
    if (object->TestClass("CutsceneOnly"))
        object->TotalDisable(false, true);
    else
    {
        CMeshObject* mesh = AnimatedMesh(object);
        if (mesh != nullptr && mesh->GetAnimationMixer() != nullptr)
            mesh->ResetAnimations();
        object->SetPhysicsGhostMode(false, true);
    }
    if (self.Get() == nullptr)
        return false;
    if (auto* character = dynamic_cast<CBaseCharacterObject*>(link.Get()))
    {
        character->SetInCutscene(true);
        if (HideWeapon && character->IsPlayerCharacter())
        {
            m_savedWeapon.Attach(character->GetCurrentWeapon());
            character->SetCurrentWeapon(nullptr);
            if (self.Get() == nullptr)
                return false;
        }
    }
    if ((object = link.Get()) != nullptr)
        object->Animate(false);
    if ((object = link.Get()) != nullptr)
        PrepareCutsceneActor(*object);
    return self.Get() != nullptr;
}

void CCutscene::ReleaseActor(const TLinkPointer<CBaseObject>& link, const SceneHold& hold)
{
    CBaseObject* object = link.Get();
    if (object == nullptr)
        return;
    if (object->TestClass("CutsceneOnly"))
        object->TotalDisable(true, true);
    else
    {
        // Placed where it stands, so that its world position is refreshed.
        CVector3 position;
        CVector3 rotation;
        object->GetPositionCopy(position);
        object->GetRotationCopy(rotation);
        object->Teleport(position, rotation);
        object = link.Get();
        if (object == nullptr)
            return;
        object->SetPhysicsGhostMode(false, true);
        if (CMeshObject* mesh = AnimatedMesh(object))
            mesh->StartAnimationByName("root", ANIM_LOOPED, 0, nullptr, 1.0f, 0.0f, kRootBlendTime, -1.0f);
    }
    if (auto* character = dynamic_cast<CBaseCharacterObject*>(link.Get()))
    {
        character->SetInCutscene(false);
        if (hold.HideWeapon && character->IsPlayerCharacter())
            character->SetCurrentWeapon(dynamic_cast<CWeaponObject*>(hold.SavedWeapon.Get()));
    }
}

#undef CUTSCENE_REPORT
