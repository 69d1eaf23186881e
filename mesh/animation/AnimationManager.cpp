// The clip registry: clips sorted by name without regard to case, the cache rule of
// LoadAnimation, and the animation name table.
#include "mesh/animation/AnimationManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "core/AsciiCase.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/xsi/XSIScene.h"

// Keeps the clips in one array sorted by name without regard to case, and fills each on first
// request from its cache or its source. LoadAnimation bisects that array and inserts a new clip at
// its sorted place only after loading it, so lookups depend on the order staying intact. A second
// table gives names their ids, an id being a record's index, and remembers one value per name.
// Slot sets are shared by name and counted by use. Live registries are listed so that
// gAnimationManager can fall back to another one when the published one goes.
CAnimationManager* gAnimationManager = nullptr;

namespace
{

// One less than the record's array, so that a terminator still fits: 128 - 1 = 127.
constexpr size_t kMaxNameLength = sizeof(CAnimationNameRecord::name) - 1;

std::vector<CAnimationManager*>& LiveAnimationManagers()
{
    // Built on the first call, so a registry constructed during static initialisation already
    // finds the list usable.
    static std::vector<CAnimationManager*> live;
    return live;
}

bool ReportLoadedAnimations()
{
    return gEngineGlobals.GameDebugFeel && gEngineGlobals.GameDebugFeel->Report_loaded_animations;
}

} // namespace

CAnimationManager::CAnimationManager()
{
    LiveAnimationManagers().push_back(this);
    gAnimationManager = this;
}

void CAnimationManager::EndTemplateRead()
{
    ClearPendingClipLoads();
}

CAnimationManager::~CAnimationManager()
{
    for (CAnimationClip* clip : m_clips)
        delete clip;
    m_clips.RemoveAll();
    while (m_slotSets.GetCount() > 0)
    {
        // ReleaseSlotSet deletes a set only when its count reaches none. Setting the count to 1
        // makes one call enough, however many uses remain, and each removal brings the loop nearer
        // its end.
        m_slotSets[0]->useCount = 1;
        ReleaseSlotSet(m_slotSets[0]);
    }
    // This registry leaves the list before a successor is chosen, so back() cannot return the one
    // being destroyed.
    std::vector<CAnimationManager*>& live = LiveAnimationManagers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (gAnimationManager == this)
        gAnimationManager = live.empty() ? nullptr : live.back();
}

// Bisection over the sorted clips. With clips "a" and "c", a search for "b" ends at low = 1 and
// returns -2, which stands for insertion place 1. The extra -1 keeps place 0 apart from a hit at
// index 0.
int32_t CAnimationManager::FindClip(const char* name) const
{
    int32_t low = 0;
    int32_t high = m_clips.GetCount() - 1;
    while (low <= high)
    {
        const int32_t middle = low + (high - low) / 2;
        const int32_t order = AsciiCompareNoCase(m_clips[middle]->GetName(), name);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -low - 1;
}

CAnimationClip* CAnimationManager::LoadAnimation(const char* name, bool reload, CMeshGeometry* geometry)
{
    if (!name)
        name = "";
    const int32_t found = FindClip(name);
    CAnimationClip* clip = nullptr;
    std::unique_ptr<CAnimationClip> created;
    if (found >= 0)
    {
        clip = m_clips[found];
        if (!reload)
            return clip;
        // A reload empties and refills the same object, so pointers to the clip held elsewhere
        // stay valid.
        clip->Clear();
    }
    else
    {
        created = std::make_unique<CAnimationClip>();
        clip = created.get();
    }
    clip->SetName(name);

    const bool outside = CAnimationClip::IsNameOutsideMount(name);
    const bool gameMode = gEngineMode == ENGINE_LOCAL_GAME;
    bool tryCache = true;
    // In game mode the cache is tried without comparing times. Otherwise it must be at least as
    // new as the source; equal times still use the cache.
    if (!gameMode)
    {
        const char* location = outside ? nullptr : "animations";
        const uint32_t sourceTime = gFileSystem.GetFileTime(name, nullptr, location);
        const uint32_t cacheTime = gFileSystem.GetFileTime(name, "bin", location);
        tryCache = cacheTime >= sourceTime;
    }
    bool loaded = false;
    if (tryCache)
    {
        if (ReportLoadedAnimations())
            ConsolePrint(COLOR_WHITE, "Loading animation (bin): '%s.bin'", name);
        loaded = clip->LoadCache(name);
    }
    // Reached both when the cache was passed over as too old and when reading it failed.
    if (!loaded)
    {
        if (ReportLoadedAnimations())
            ConsolePrint(COLOR_WHITE, "Loading animation: '%s'", name);
        // Only clips a mesh template loads into its slots are cached.
        if (LoadFromSource(*clip, name, geometry) && gXSIAnimationOnly)
        {
            ConsolePrint(COLOR_YELLOW, "Compressing XSI to XSI.BIN '%s.bin'", name);
            clip->SaveCache(name);
        }
    }

    // A new clip enters the array only now, when its name is set, because the insertion compares
    // names. release() hands ownership to the array.
    if (created)
        m_clips.InsertSorted(created.release(), [](const CAnimationClip* a, const CAnimationClip* b)
                             { return AsciiCompareNoCase(a->GetName(), b->GetName()) < 0; });
    return clip;
}

bool CAnimationManager::LoadFromSource(CAnimationClip& clip, const char* name, CMeshGeometry* geometry)
{
    // Sources are read inside the "animations" mount; names that leave it are read as
    // full paths outside game mode only.
    const bool outside = CAnimationClip::IsNameOutsideMount(name);
    if (outside && gEngineMode == ENGINE_LOCAL_GAME)
        return false;
    const CIString path = outside ? CIString(name) : gFileSystem.ResolvePath(name, nullptr, "animations");
    CXSIScene scene;
    if (!scene.Load(path.c_str()))
    {
        // Drops whatever an unsuccessful cache read may have left in the clip.
        clip.Clear();
        return false;
    }
    scene.BuildAnimation(&clip, geometry);
    return true;
}

// Survivors slide to the front in their old order, so the array stays sorted. With user counts 1,
// 0, 2 the third clip moves to index 1 and kept ends at 2; the leftover tail entry is then removed
// without a delete, as its clip is either gone or already kept further forward.
void CAnimationManager::RemoveUnusedClips()
{
    int32_t kept = 0;
    for (int32_t i = 0; i < m_clips.GetCount(); ++i)
    {
        CAnimationClip* clip = m_clips[i];
        if (clip->users <= 0)
            delete clip;
        else
            m_clips[kept++] = clip;
    }
    while (m_clips.GetCount() > kept)
        m_clips.RemoveAt(m_clips.GetCount() - 1);
}

void CAnimationManager::ReleaseClip(CAnimationClip* clip)
{
    if (clip)
        clip->RemoveUser();
}

// The result points into the given string and lives no longer than it. "mdl-body.arm" gives "arm"
// through the dot, and "MDL-arm" gives "arm" through the prefix.
const char* CAnimationManager::NameKey(const char* name)
{
    if (!name)
        return "";
    if (const char* dot = std::strrchr(name, '.'))
        return dot + 1;
    if (strncasecmp(name, "mdl-", 4) == 0)
        return name + 4;
    return name;
}

int32_t CAnimationManager::GetNameId(const char* name)
{
    if (!name || !name[0])
        return -1;
    // Records hold at most 127 characters; a longer name is looked up as it is stored.
    char cut[kMaxNameLength + 1];
    // strncpy fills the unused rest with zeros, so the later memcpy of the whole array copies only
    // defined bytes. A name of 127 or more characters gets its terminator from the next line.
    std::strncpy(cut, name, kMaxNameLength);
    cut[kMaxNameLength] = '\0';
    const char* key = NameKey(cut);
    for (int32_t i = 0; i < m_names.GetCount(); ++i)
    {
        // Both sides are reduced to their keys, so "a.arm" and "b.arm" share one id and the record
        // keeps the spelling entered first.
        if (AsciiEqualNoCase(NameKey(m_names[i].name), key))
            return i;
    }
    CAnimationNameRecord record;
    std::memcpy(record.name, cut, sizeof(record.name));
    record.cachedValue = 0;
    // The registry's generation starts at 0, so -1 marks the value as not yet set.
    record.cacheGeneration = -1;
    return m_names.Append(record);
}

const CAnimationNameRecord* CAnimationManager::GetNameRecord(int32_t id) const
{
    return id >= 0 && id < m_names.GetCount() ? &m_names[id] : nullptr;
}

void CAnimationManager::SetCachedValue(int32_t id, int32_t value)
{
    if (id < 0 || id >= m_names.GetCount())
        return;
    m_names[id].cachedValue = value;
    m_names[id].cacheGeneration = m_cacheGeneration;
}

int32_t CAnimationManager::GetCachedValue(int32_t id) const
{
    if (id < 0 || id >= m_names.GetCount() || m_names[id].cacheGeneration != m_cacheGeneration)
        return -1;
    return m_names[id].cachedValue;
}

bool CAnimationManager::NamesMatchUpToUnderscore(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    size_t i = 0;
    while (a[i] && b[i] && AsciiToLower(a[i]) == AsciiToLower(b[i]))
        ++i;
    if (!a[i] && !b[i])
        return true;
    // One name ended where the other goes on with an underscore.
    return (!a[i] && b[i] == '_') || (!b[i] && a[i] == '_');
}

CAnimationSlotSet* CAnimationManager::GetSlotSet(const char* name, bool& created)
{
    created = true;
    if (gEngineMode != ENGINE_LOCAL_GAME || !name || !name[0])
        return nullptr;
    char cut[kMaxNameLength + 1];
    // Group names are compared as stored, so two names that agree in their first 127 characters
    // share one set.
    std::strncpy(cut, name, kMaxNameLength);
    cut[kMaxNameLength] = '\0';
    for (CAnimationSlotSet* set : m_slotSets)
    {
        if (AsciiEqualNoCase(set->name, cut))
        {
            ++set->useCount;
            created = false;
            return set;
        }
    }
    auto* set = new CAnimationSlotSet();
    std::memcpy(set->name, cut, sizeof(cut));
    set->useCount = 1;
    m_slotSets.Append(set);
    return set;
}

void CAnimationManager::ReleaseSlotSet(CAnimationSlotSet* set)
{
    const int32_t index = set ? m_slotSets.Find(set) : -1;
    // The count drops only for a set found in the list; null or an unknown set is left untouched
    // by the short circuit.
    if (index < 0 || --set->useCount > 0)
        return;
    for (CAnimationSlot* slot : set->slots)
        delete slot;
    m_slotSets.RemoveAt(index);
    delete set;
}
