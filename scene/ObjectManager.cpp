// CObjectManager: construction and the clearing of a scene, the id and name indexes, the
// layers and selection filter, sectors and grid filing, the manager's queries, the list
// operations and its savegame section.
#include "scene/ObjectManager.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/Matrix.h"
#include "files/ChunkSaver.h"
#include "platform/Clock.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectListWalk.h"
#include "scene/ObjectLists.h"
#include "scene/ObjectSetManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/OcclusionCuller.h"
#include "scene/Scene.h"
#include "scene/SceneCharactersPart.h"
#include "scene/SceneEffectsPart.h"
#include "scene/SceneLoader.h"
#include "scene/SceneWorldPart.h"
#include "scene/TemplateManager.h"
#include "scene/TimerCallList.h"
#include "scene/TreeWalk.h"
#include "script/LuaSystem.h"
#include "sound/SoundStub.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

// Runs the bookkeeping of a live scene. Whole-scene work walks the tree from rootObject, while
// lookups by id or name go through two separate indexes. The name index can be stale: it is then
// empty, and filing or removing does nothing until RebuildNameIndex refills it from the tree.
// Grid, sector and room box calls are handed to worldPart and have no effect without one. The
// destructor depends on its order: objects are stopped first, the indexes are emptied before the
// tree dies, and the world and effects parts outlive the objects.
CObjectManager* gObjectManager = nullptr;
// RenumberObjectIDs and NextFreeObjectID both leave this one past the largest id they gave or
// found.
int32_t gNextObjectID = 1;

struct CObjectManager::PointerSnapshot
{
    // Plain addresses, only ever compared, so asking about an object that is already gone reads
    // none of its memory.
    std::unordered_set<const void*> addresses;
};

namespace objectmanager
{

// Pre-order walk of the tree below and including root, without recursion, so deep trees
// cannot exhaust the stack. The visitor answers true to stop the walk at its object.
template <typename Visit> CBaseObject* WalkTree(CBaseObject* root, Visit visit)
{
    // The next object is worked out from the current one after the visitor returns, so a visitor
    // must leave its object alive and linked in the tree.
    for (CBaseObject* object = root; object; object = NextInTree(object, root))
    {
        if (visit(object))
            return object;
    }
    return nullptr;
}

void LogTiming(const char* label, int64_t started)
{
    if (!gConsole)
        return;
    // Ticks divided by ticks per second: 5000 ticks at a frequency of 10000 are logged as 0.5 sec.
    const double seconds = static_cast<double>(platform::ReadPerformanceCounter() - started) /
                           static_cast<double>(platform::ReadPerformanceFrequency());
    *gConsole << label << " = " << seconds << " sec." << EOLN;
}

} // namespace objectmanager

// --- Case-blind names ------------------------------------------------------------------
//
// Names compare by ASCII case folding, never by the user's locale. Index entries carry
// the first 16 folded bytes of their name packed big-endian, so most comparisons of a
// search or a sort stay inside the index instead of visiting the objects.
namespace objectmanagernames
{

struct FoldTable
{
    unsigned char fold[256];
    constexpr FoldTable() : fold()
    {
        // 'A' (65) becomes 97, the code of 'a'. Bytes from 128 up map to themselves, so accented
        // letters match only their own exact bytes.
        for (int i = 0; i < 256; ++i)
            fold[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
};
constexpr FoldTable kFold;

// Answers a negative, zero or positive number, as strcmp does. Both texts must have at least
// `from` characters, since the comparison starts there without looking at what comes before.
int CompareFrom(const char* a, const char* b, size_t from)
{
    // Read as unsigned, so that bytes above 127 index the table at 128 to 255 and not at a
    // negative place.
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a) + from;
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b) + from;
    for (;; ++x, ++y)
    {
        const int cx = kFold.fold[*x];
        const int cy = kFold.fold[*y];
        if (cx != cy)
            return cx - cy;
        // When one text ends first, its 0 differs from the other's byte and the test above has
        // already answered. Neither pointer therefore runs past its terminator.
        if (cx == 0)
            return 0;
    }
}

// The key of a name; `longName` is set when the name does not end within the key.
void MakeKey(const char* name, uint64_t key[2], bool& longName)
{
    // Bytes past the end of a short name stay 0, so a name sorts before any longer name that
    // begins with it.
    key[0] = 0;
    key[1] = 0;
    // Cleared only if the terminator lies within the first 16 bytes. A name of exactly 16
    // characters therefore counts as long, although nothing follows its key.
    longName = true;
    const unsigned char* text = reinterpret_cast<const unsigned char*>(name);
    for (int i = 0; i < 16; ++i)
    {
        const unsigned char c = kFold.fold[text[i]];
        if (c == 0)
        {
            longName = false;
            return;
        }
        // The first character lands in the highest byte, so comparing the integers orders names as
        // comparing their bytes would. "Box" gives key[0] = 0x626F780000000000 and key[1] = 0; the
        // ninth character starts again at the top of key[1].
        key[i / 8] |= static_cast<uint64_t>(c) << (56 - 8 * (i % 8));
    }
}

} // namespace objectmanagernames

namespace objectmanagernames
{

// A searched name with its key worked out once for the whole binary search. It keeps the caller's
// pointer, not a copy, so the text must not be null and must outlive the probe.
struct Probe
{
    uint64_t key[2];
    bool longName;
    const char* name;

    explicit Probe(const char* text) : name(text) { MakeKey(text, key, longName); }
};

// Negative when the probe sorts before the entry, positive when after. It must order names exactly
// as EntryLess does, or the binary search misses entries that are there. The entry's object is
// read only for a long name whose key is equal.
template <typename Entry> int CompareProbe(const Probe& probe, const Entry& entry)
{
    if (probe.key[0] != entry.key[0])
        return probe.key[0] < entry.key[0] ? -1 : 1;
    if (probe.key[1] != entry.key[1])
        return probe.key[1] < entry.key[1] ? -1 : 1;
    // Equal keys of a short name mean equal names.
    if (!probe.longName)
        return 0;
    return CompareFrom(probe.name, entry.object->Name, 16);
}

// The sort order of the name index. Equal names are not less than each other in either direction,
// which is how RebuildNameIndex recognises duplicates.
template <typename Entry> bool EntryLess(const Entry& a, const Entry& b)
{
    if (a.key[0] != b.key[0])
        return a.key[0] < b.key[0];
    if (a.key[1] != b.key[1])
        return a.key[1] < b.key[1];
    // The low byte of key[1] is the 16th character. When it is 0 both names ended inside the key,
    // so equal keys already mean equal names and neither is less.
    if ((a.key[1] & 0xFF) == 0)
        return false;
    return CompareFrom(a.object->Name, b.object->Name, 16) < 0;
}

} // namespace objectmanagernames

// --- Lifecycle -------------------------------------------------------------------------

CObjectManager::CObjectManager()
{
    // Index 0 is where RemoveLayer sends the objects of a removed layer. The third flag starts at
    // 1, the same state SetLayerFlag(0, 2, false) stores, because that flag is inverted.
    Layer* defaultLayer = new Layer{"Default", {0, 0, 1}};
    m_layers.Append(defaultLayer);
    // Set before the parts are made, so that code running while they are built already finds this
    // manager through the global.
    gObjectManager = this;
    worldPart = MakeSceneWorldPart();
    effectsPart = MakeSceneEffectsPart();
    objectSetManager = std::make_unique<CObjectSetManager>();
    occlusionCuller = std::make_unique<COcclusionCuller>();
    charactersPart = MakeSceneCharactersPart(*this);
}

CObjectManager::~CObjectManager()
{
    // Every object is stopped while the effects, timer calls, sectors and the rest of the tree
    // still exist. The visitor answers false so that the walk reaches them all.
    objectmanager::WalkTree(rootObject,
                            [](CBaseObject* object)
                            {
                                object->GameStop();
                                return false;
                            });
    // Null makes each listener hear OnAllObjectsDeleted once for the whole scene.
    NotifyDeletionListeners(nullptr);
    if (worldPart)
        worldPart->OnSceneClearing();

    int64_t started = platform::ReadPerformanceCounter();
    if (effectsPart)
        effectsPart->DeleteAll();
    objectmanager::LogTiming("Removing effects", started);

    started = platform::ReadPerformanceCounter();
    // The timer list is a global that outlives the manager; calls left in it would carry over into
    // the next scene.
    gTimerCallList.Clear();
    objectmanager::LogTiming("Removing gsc", started);

    started = platform::ReadPerformanceCounter();
    if (worldPart)
    {
        // Only the contents go here. The world part itself must stay until the objects are
        // destroyed, because they still call on it while dying.
        worldPart->ClearGridLists();
        worldPart->DeleteSectors();
    }
    objectmanager::LogTiming("Removing sectors", started);

    // Objects dying below find both indexes empty and leave them at once.
    InvalidateNameIndex();
    m_idIndex.Clear();

    started = platform::ReadPerformanceCounter();
    // Only the root CreateRootObject made is destroyed: a root handed in from outside
    // (tests, tools) belongs to whoever made it.
    m_ownedRoot.reset();
    // After the reset above this would dangle for a root made here; for a root from outside the
    // manager merely lets go of it.
    rootObject = nullptr;
    objectmanager::LogTiming("Removing scene objects", started);

    // The dying objects above still left the grid and cancelled their path requests.
    worldPart.reset();
    // Objects dying above may still have asked the effects part to let go of them.
    effectsPart.reset();
    objectSetManager.reset();
    occlusionCuller.reset();

    // A manager made later has put itself in the global, and its pointer must not be wiped by the
    // end of this one.
    if (gObjectManager == this)
        gObjectManager = nullptr;
    gLua.RemoveMate(this, "CObjectManager");

    m_nameIndex.RemoveAll();
    // The array holds bare pointers, so emptying it would not free the layers.
    for (Layer* layer : m_layers)
        delete layer;
    m_layers.RemoveAll();
}

void CObjectManager::CreateRootObject()
{
    auto root = std::make_unique<CScene>();
    // Id 0 stays the root's: RenumberObjectIDs skips the root and starts at 1, and an
    // Optimized_source of 0 means that there is no source.
    root->SetID(0);
    CBaseTemplate* nullTemplate = nullptr;
    if (gTemplateManager)
    {
        nullTemplate = gTemplateManager->GetTemplate(gTemplateManager->FindTemplateByName("Null"));
        if (!nullTemplate)
            ConsolePrint(COLOR_RED, "The built-in template \"Null\" is missing; the scene root has none");
    }
    // Also without the template: the root still takes its name and place.
    root->MakeDefaultName(nullTemplate);
    // A root made by an earlier call is destroyed by this assignment. The world part is told only
    // once rootObject points at the new one.
    m_ownedRoot = std::move(root);
    rootObject = m_ownedRoot.get();
    if (worldPart)
        worldPart->OnRootCreated();
}

const char* CObjectManager::GetSceneFileName() const
{
    return gSceneLoader.GetCurrentScenePath().c_str();
}

void CObjectManager::SelectAll(int32_t mode)
{
    if (rootObject)
        rootObject->Select(mode | SELMODE_DOWNTREE);
}

// --- Ids -------------------------------------------------------------------------------

CBaseObject* CObjectManager::FindObjectByID(int32_t id) const
{
    return m_idIndex.Find(id);
}

void CObjectManager::AddToIdIndex(CBaseObject* object)
{
    m_idIndex.Insert(object);
}

void CObjectManager::RemoveFromIdIndex(CBaseObject* object)
{
    m_idIndex.Remove(object);
}

int32_t CObjectManager::NextFreeObjectID()
{
    // Starting at 0 makes an empty scene, or one where every id is -1, answer 1. Ids 4, 9 and 7
    // answer 10. Each call walks the whole tree.
    int32_t largest = 0;
    objectmanager::WalkTree(rootObject,
                            [&largest](CBaseObject* object)
                            {
                                largest = object->id > largest ? object->id : largest;
                                return false;
                            });
    gNextObjectID = largest + 1;
    return gNextObjectID;
}

void CObjectManager::RenumberObjectIDs()
{
    // The objects are gathered in tree order before any id changes; `sources` and `hasSource`
    // below run parallel to this list by position.
    std::vector<CBaseObject*> objects;
    objectmanager::WalkTree(rootObject,
                            [&objects](CBaseObject* object)
                            {
                                objects.push_back(object);
                                return false;
                            });
    // Each Optimized_source names its object by pointer while the ids change.
    std::vector<CBaseObject*> sources(objects.size(), nullptr);
    // Keeps "had no source" apart from "its source was not found": the first is left untouched at
    // the end, the second is set to 0.
    std::vector<uint8_t> hasSource(objects.size(), 0);
    for (size_t i = 0; i < objects.size(); ++i)
    {
        if (objects[i]->Optimized_source != 0)
        {
            hasSource[i] = 1;
            // This lookup needs the old ids, so it has to come before the index is cleared.
            sources[i] = FindObjectByID(objects[i]->Optimized_source);
        }
    }
    m_idIndex.Clear();
    gNextObjectID = 1;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        if (objects[i] == rootObject)
            continue;
        // The index files nothing under -1, so the object reaches SetID as one that has no entry,
        // and its old number cannot be taken for a current one.
        objects[i]->id = -1;
        objects[i]->SetID(gNextObjectID);
        ++gNextObjectID;
    }
    // The loop above skipped the root, but clearing the index dropped its entry too, so it is
    // filed again under the id it kept.
    if (rootObject)
        AddToIdIndex(rootObject);
    // Runs only after every object has its new id, since a source may come later in the tree than
    // the object naming it. If ids 12, 40 and 7 became 1, 2 and 3, an Optimized_source of 40
    // becomes 2.
    for (size_t i = 0; i < objects.size(); ++i)
    {
        // A source that named no object is dropped.
        if (hasSource[i])
            objects[i]->Optimized_source = sources[i] ? sources[i]->id : 0;
    }
    // The free-space map's bodies name their objects by id: the map is built again from
    // the renumbered scene.
    if (worldPart)
        worldPart->OnObjectsRenumbered();
}

bool CObjectManager::IsObjectPointerValid(const void* address) const
{
    if (!address)
        return false;
    // The snapshot does not follow the scene: an object created since it was taken is reported as
    // invalid, and one destroyed since still as valid.
    if (m_pointerSnapshot)
        return m_pointerSnapshot->addresses.count(address) != 0;
    return objectmanager::WalkTree(rootObject, [address](CBaseObject* object)
                                   { return static_cast<const void*>(object) == address; }) != nullptr;
}

void CObjectManager::SnapshotObjectPointers(bool on)
{
    if (!on)
    {
        m_pointerSnapshot.reset();
        return;
    }
    // Turning it on again takes a new snapshot, which replaces the old one only when complete.
    auto snapshot = std::make_unique<PointerSnapshot>();
    objectmanager::WalkTree(rootObject,
                            [&snapshot](CBaseObject* object)
                            {
                                snapshot->addresses.insert(object);
                                return false;
                            });
    m_pointerSnapshot = std::move(snapshot);
}

// --- Names -----------------------------------------------------------------------------

int32_t CObjectManager::FindNameEntry(const char* name) const
{
    const objectmanagernames::Probe probe(name);
    int32_t low = 0;
    int32_t high = m_nameIndex.GetCount();
    // Narrows to the first entry not less than the name, so a run of equal names is entered at its
    // start. With axe, box, box, cat and the name "box", high goes from 4 to 2 to 1, then low
    // becomes 1, the first box.
    while (low < high)
    {
        const int32_t middle = low + (high - low) / 2;
        if (objectmanagernames::CompareProbe(probe, m_nameIndex[middle]) > 0)
            low = middle + 1;
        else
            high = middle;
    }
    // When every entry sorts before the name, low equals the count and there is no entry to
    // compare.
    if (low < m_nameIndex.GetCount() && objectmanagernames::CompareProbe(probe, m_nameIndex[low]) == 0)
        return low;
    return -1;
}

CBaseObject* CObjectManager::FindObjectByName(const char* name) const
{
    if (!name)
        return nullptr;
    // A stale index is empty, so until it is rebuilt this answers null even for a name that an
    // object in the tree holds.
    const int32_t found = FindNameEntry(name);
    if (found < 0)
        return nullptr;
    // A name changed in place, without re-filing, keeps its old key: only an object that
    // holds the name now is an answer.
    const objectmanagernames::Probe probe(name);
    for (int32_t i = found;
         i < m_nameIndex.GetCount() && objectmanagernames::CompareProbe(probe, m_nameIndex[i]) == 0; ++i)
    {
        if (objectmanagernames::CompareFrom(name, m_nameIndex[i].object->Name, 0) == 0)
            return m_nameIndex[i].object;
    }
    return nullptr;
}

void CObjectManager::AddToNameIndex(CBaseObject* object)
{
    if (!object || m_nameIndexStale)
        return;
    // The object may be filed under an earlier name: every entry of it goes.
    int32_t kept = 0;
    // The whole index is scanned because the object's name may already have changed, and its old
    // entry could not be found by searching for the new one. Kept entries move forward in order,
    // so the index stays sorted.
    for (int32_t i = 0; i < m_nameIndex.GetCount(); ++i)
    {
        if (m_nameIndex[i].object != object)
            m_nameIndex[kept++] = m_nameIndex[i];
    }
    while (m_nameIndex.GetCount() > kept)
        m_nameIndex.RemoveAt(m_nameIndex.GetCount() - 1);
    FileUniqueName(object);
}

void CObjectManager::FileUniqueName(CBaseObject* object)
{
    char clashName[60] = {};
    if (!object->IsNameUnique(object->Name, clashName))
    {
        char oldName[60];
        // SetUniqueName overwrites the name, and the message below still needs the old one.
        std::memcpy(oldName, object->Name, sizeof(oldName));
        oldName[sizeof(oldName) - 1] = 0;
        object->SetUniqueName(clashName);
        ConsolePrint(COLOR_RED, "Object named %s already exists! Renaming to %s", oldName, object->Name);
    }
    // An object without a name gets no entry here. Staleness is tested again because SetUniqueName
    // has run since the caller's own test.
    if (object->Name[0] == 0 || m_nameIndexStale)
        return;
    NameEntry entry;
    bool longName = false;
    // Made only now, after any renaming, so that the key matches the name the object ends up with.
    objectmanagernames::MakeKey(object->Name, entry.key, longName);
    entry.object = object;
    m_nameIndex.InsertSorted(entry, objectmanagernames::EntryLess<NameEntry>);
}

void CObjectManager::RemoveFromNameIndex(CBaseObject* object)
{
    if (!object || m_nameIndexStale || m_nameIndex.GetCount() == 0)
        return;
    // Searches under the name the object holds now, so call this before changing the name. Entries
    // filed under an earlier name are cleared by the full scan in AddToNameIndex.
    const int32_t found = FindNameEntry(object->Name);
    if (found < 0)
        return;
    const objectmanagernames::Probe probe(object->Name);
    int32_t i = found;
    while (i < m_nameIndex.GetCount() && objectmanagernames::CompareProbe(probe, m_nameIndex[i]) == 0)
    {
        // Removal moves the next entry into place i, so i advances only past entries of other
        // objects.
        if (m_nameIndex[i].object == object)
            m_nameIndex.RemoveAt(i);
        else
            ++i;
    }
}

void CObjectManager::InvalidateNameIndex()
{
    if (m_nameIndexStale)
        return;
    // From here to the rebuild, AddToNameIndex and RemoveFromNameIndex return at once, so many
    // objects can come or go without the index being reordered for each.
    m_nameIndex.RemoveAll();
    m_nameIndexStale = 1;
}

void CObjectManager::RebuildNameIndex()
{
    if (!m_nameIndexStale)
        return;
    m_nameIndex.RemoveAll();
    objectmanager::WalkTree(rootObject,
                            [this](CBaseObject* object)
                            {
                                NameEntry entry;
                                bool longName = false;
                                objectmanagernames::MakeKey(object->Name, entry.key, longName);
                                entry.object = object;
                                // Entries are appended unsorted and sorted once afterwards, which
                                // is far cheaper than a sorted insertion for every object.
                                m_nameIndex.Append(entry);
                                return false;
                            });
    if (m_nameIndex.GetCount() >= 2)
        std::sort(m_nameIndex.begin(), m_nameIndex.end(), objectmanagernames::EntryLess<NameEntry>);
    // Every entry after the first of a run of equal names is a duplicate. They leave the
    // index here, so re-filing them need not search it for their old entries.
    std::vector<CBaseObject*> duplicates;
    int32_t kept = 0;
    for (int32_t i = 0; i < m_nameIndex.GetCount(); ++i)
    {
        const NameEntry& entry = m_nameIndex[i];
        // In a sorted index the last kept entry is never greater than this one, so "not less"
        // means equal. From axe, box, Box, cat the index keeps axe, box, cat, and the object of
        // the third entry goes to the duplicates. As kept never exceeds i, no unread entry is
        // overwritten.
        if (kept > 0 && !objectmanagernames::EntryLess(m_nameIndex[kept - 1], entry))
        {
            duplicates.push_back(entry.object);
            continue;
        }
        m_nameIndex[kept++] = entry;
    }
    while (m_nameIndex.GetCount() > kept)
        m_nameIndex.RemoveAt(m_nameIndex.GetCount() - 1);
    // Must come before the duplicates are filed, because FileUniqueName adds no entry while the
    // index is stale.
    m_nameIndexStale = 0;
    for (CBaseObject* object : duplicates)
        FileUniqueName(object);
}

// --- Layers ----------------------------------------------------------------------------

int32_t CObjectManager::AddLayer(const char* name)
{
    m_layers.Reserve(1);
    // A null name is stored as an empty one, for which GetLayerName then answers null.
    return m_layers.Append(new Layer{name ? name : "", {0, 0, 1}});
}

void CObjectManager::RemoveLayer(int32_t index)
{
    if (!IsLayerIndex(index))
    {
        ConsolePrint(COLOR_RED, "Cannot remove layer %d: there are %d layers", index, m_layers.GetCount());
        return;
    }
    delete m_layers[index];
    m_layers.RemoveAt(index);
    // The array has closed the gap, so layer numbers held by the objects must follow. After layer
    // 2 is removed, an object on 2 goes to 0, one on 3 to 2, one on 4 to 3, and one on 1 stays.
    objectmanager::WalkTree(rootObject,
                            [index](CBaseObject* object)
                            {
                                if (object->Layer == index)
                                    object->Layer = 0;
                                else if (object->Layer > index)
                                    --object->Layer;
                                return false;
                            });
}

const char* CObjectManager::GetLayerName(int32_t index) const
{
    if (!IsLayerIndex(index) || m_layers[index]->name.empty())
        return nullptr;
    // The text belongs to the layer and is valid only until that layer is removed.
    return m_layers[index]->name.c_str();
}

void CObjectManager::SetLayerFlag(int32_t index, int32_t flag, bool value)
{
    if (!IsLayerIndex(index) || flag < 0 || flag > 2)
        return;
    // The third flag is kept inverted.
    m_layers[index]->flags[flag] = static_cast<uint8_t>(flag == 2 ? !value : value);
}

uint8_t CObjectManager::GetLayerFlag(int32_t index, int32_t flag) const
{
    if (!IsLayerIndex(index) || flag < 0 || flag > 2)
        return 0;
    // Answers the byte as stored, without undoing the inversion: after SetLayerFlag(index, 2,
    // true) this gives 0 for flag 2.
    return m_layers[index]->flags[flag];
}

// --- Selection filter ------------------------------------------------------------------

void CObjectManager::SetSelectionFilter(uint32_t typeMask, bool kindZeroBoxes, bool otherBoxes)
{
    m_filterTypeMask = typeMask;
    m_filterKindZeroBoxes = kindZeroBoxes ? 1 : 0;
    m_filterOtherBoxes = otherBoxes ? 1 : 0;
}

bool CObjectManager::IsFilteredOut(const CBaseObject* object) const
{
    if (!object)
        return false;
    // One shared bit is enough: with mask 6, an object whose type bits are 2 is filtered out.
    if ((object->typeBits & m_filterTypeMask) != 0)
        return true;
    if ((object->typeBits & TYPE_TEST_BOX) == 0 || !worldPart)
        return false;
    bool sectorBox = false;
    // The type bit alone does not decide. The world part must confirm the box, and it also reports
    // whether it is a sector box, which selects the filter switch that applies.
    if (!worldPart->IsTestBox(*object, sectorBox))
        return false;
    return (m_filterKindZeroBoxes && !sectorBox) || (m_filterOtherBoxes && sectorBox);
}

// --- Queries ---------------------------------------------------------------------------

CPathObject* CObjectManager::GetNearestPath(CBaseObject* object, const char* classExpression)
{
    if (!object || !worldPart)
        return nullptr;
    return worldPart->FindNearestPath(*this, *object, classExpression);
}

CBaseObject* CObjectManager::GetFirstPlayerCharacter() const
{
    // A character is a CBaseObject through single inheritance alone, so the head's address
    // is that of its object (the savegame's head fix-up relies on the same).
    return reinterpret_cast<CBaseObject*>(PlayerCharacters_first);
}

CTestBoxObject* CObjectManager::FindRoomBoxAtPoint(const CVector3& point, bool flag)
{
    return worldPart ? worldPart->FindRoomBoxAtPoint(*this, point, flag) : nullptr;
}

void CObjectManager::SetSynchData(int32_t index, const CGameTime& time, float value, bool flag)
{
    // Slot numbers wrap at 8; a negative one names no slot.
    if (index < 0)
        return;
    // Index 11 writes record 3. Negative numbers had to be turned away first, since in C++ -3 % 8
    // is -3, outside the array.
    ObjectManagerSynchData& record = synchData[index % 8];
    record.time = time;
    record.value = value;
    record.flag = flag ? 1 : 0;
}

float CObjectManager::distance(CBaseObject* a, CBaseObject* b) const
{
    if (!a || !b)
    {
        ConsolePrint(COLOR_RED, "distance: an object is missing");
        return 0.0f;
    }
    // The position is taken from row 3 of the render matrix, so a move not yet carried into that
    // matrix does not count.
    const Vector& p = a->renderMatrix[3];
    const Vector& q = b->renderMatrix[3];
    return CVector3(p.x, p.y, p.z).distance(CVector3(q.x, q.y, q.z));
}

// --- World grid and sectors ------------------------------------------------------------

void CObjectManager::InsertObjectIntoGrid(CBaseObject* object, const CBoundingBox& box)
{
    if (worldPart)
        worldPart->UpdateObjectInGrid(object, box);
}

void CObjectManager::UpdateObjectPlacement(CBaseObject* object, const CBoundingBox& box)
{
    if (worldPart)
        worldPart->UpdateObjectPlacement(object, box);
}

void CObjectManager::RemoveObjectFromGrid(CBaseObject* object)
{
    if (worldPart)
        worldPart->RemoveObjectFromGrid(object);
}

void CObjectManager::BuildSectors(bool flag)
{
    if (worldPart)
        worldPart->BuildSectors(*this, flag);
}

// --- Deletion listeners ----------------------------------------------------------------

int32_t CObjectManager::RegisterDeletionListener(IObjectDeletionListener* listener)
{
    return m_listeners.AppendUnique(listener);
}

void CObjectManager::UnregisterDeletionListener(IObjectDeletionListener* listener)
{
    int32_t at;
    // Searched afresh after each removal, because removing an entry shifts the places of those
    // behind it. A listener that is not registered is ignored.
    while ((at = m_listeners.Find(listener)) >= 0)
        m_listeners.RemoveAt(at);
}

void CObjectManager::NotifyDeletionListeners(CBaseObject* object)
{
    // The count is read again on each round, so a listener registered during one of these calls is
    // told as well.
    for (int32_t i = 0; i < m_listeners.GetCount(); ++i)
    {
        if (object)
            m_listeners[i]->OnObjectDeleted(object);
        else
            m_listeners[i]->OnAllObjectsDeleted();
    }
}

// --- Frame -----------------------------------------------------------------------------

void CObjectManager::NotifyDeviceLost()
{
    // "OnRenderingDeviceLost" handlers may delete the object they run for or any other.
    WalkObjectList([this] { return Update_first; }, [](CBaseObject* object) { return object->Update_next; },
                   [](CBaseObject* object) { return object->IsOnUpdateList != 0; },
                   [](CBaseObject* object) { object->OnRenderingDeviceLost(); });
}

// --- Lists -----------------------------------------------------------------------------

namespace objectlists
{


// Each line describes one list to the operations below: its name, its member type and the
// expression that gives the id its FindIn operation compares.
OBJECT_LIST_LINKS(Update, CBaseObject, member->id)
OBJECT_LIST_LINKS(LuaUpdate, CBaseObject, member->id)
OBJECT_LIST_LINKS(Visible, CBaseObject, member->id)
OBJECT_LIST_LINKS(Temporary, CBaseObject, member->id)
OBJECT_LIST_LINKS(Faded, CBaseObject, member->id)
// A stub is found by its owner's id.
OBJECT_LIST_LINKS(SoundStubs, CSoundStub, member->Serial)

void ReportRefusedMove(const char* list)
{
    ConsolePrint(COLOR_RED, "Cannot move a member of the %s list: both objects must be distinct members",
                 list);
}

} // namespace objectlists


// These supply the seven operations per list that the header declares, working on this manager's
// own first and last pointers.
OBJECT_LIST_OPERATIONS(CObjectManager, *this, Update, CBaseObject, objectlists::UpdateLinks)
OBJECT_LIST_OPERATIONS(CObjectManager, *this, LuaUpdate, CBaseObject, objectlists::LuaUpdateLinks)
OBJECT_LIST_OPERATIONS(CObjectManager, *this, Visible, CBaseObject, objectlists::VisibleLinks)
OBJECT_LIST_OPERATIONS(CObjectManager, *this, Temporary, CBaseObject, objectlists::TemporaryLinks)
OBJECT_LIST_OPERATIONS(CObjectManager, *this, Faded, CBaseObject, objectlists::FadedLinks)
OBJECT_LIST_OPERATIONS(CObjectManager, *this, SoundStubs, CSoundStub, objectlists::SoundStubsLinks)

void CObjectManager::RemoveSoundStub(CSoundStub* stub)
{
    RemoveFromSoundStubsList(stub);
    // The cursor may point at the stub just removed; null makes the next round start at the first
    // stub instead.
    soundOcclusionCursor = nullptr;
}

void CObjectManager::RemoveFromAllLists(CBaseObject* object)
{
    // The character, box, flag and path lists are not touched here, so an object on one of those
    // has to leave it separately.
    RemoveFromVisibleList(object);
    RemoveFromUpdateList(object);
    RemoveFromLuaUpdateList(object);
    RemoveFromTemporaryList(object);
    RemoveFromFadedList(object);
}
