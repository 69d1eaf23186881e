// Object sets: the two set types, the sets, the walks and the manager with its text and
// chunk forms.
#include "scene/ObjectSetManager.h"

#include "core/Console.h"
#include "core/RandomStreams.h"
#include "files/ChunkSaver.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "scene/AddressOrder.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

namespace objectsets
{
// Longest set name the text reader keeps; a longer word is cut.
constexpr size_t kMaxReadName = 1023;
// Sets reserved ahead by the text reader at most; more still read, growing as they come.
constexpr int32_t kMaxReserve = 4096;
// The least bytes one "OSet" (its header) and one "ObID" (header and id) take.
constexpr int64_t kSetChunkBytes = 8;
constexpr int64_t kMemberChunkBytes = 12;

// One count for the whole program, not one per manager: a batch opened on one manager holds back
// Notify on every other as well.
int32_t gOpenBatches = 0;

// std::less gives a total order even for pointers into unrelated allocations, which the built-in <
// does not promise. The binary searches below depend on it.
template <typename T> bool IdentityLess(const T* a, const T* b)
{
    return std::less<const T*>()(a, b);
}

// Index of the first element not below p.
template <typename T> int32_t IdentityLowerBound(const CDynArray<T*>& array, const T* p)
{
    // The answer lies in [low, high] throughout. With addresses 10, 20, 30 and p = 20: middle 1 is
    // not below p, so high = 1; middle 0 is below, so low = 1; the result is 1. A p above all
    // elements gives the count, which is no valid index.
    int32_t low = 0;
    int32_t high = array.GetCount();
    while (low < high)
    {
        const int32_t middle = low + (high - low) / 2;
        if (IdentityLess<T>(array[middle], p))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The array must be sorted by address and free of duplicates, as IdentityInsert keeps it. Only the
// address of p is compared, so p itself is never dereferenced.
template <typename T> int32_t IdentityFind(const CDynArray<T*>& array, const T* p)
{
    const int32_t index = IdentityLowerBound(array, p);
    return index < array.GetCount() && array[index] == p ? index : -1;
}

// Inserts p at its place; false when it is there already.
template <typename T> bool IdentityInsert(CDynArray<T*>& array, T* p)
{
    if (IdentityFind(array, p) >= 0)
        return false;
    array.InsertSorted(p, [](T* a, T* b) { return IdentityLess<T>(a, b); });
    return true;
}

template <typename T> bool IdentityRemove(CDynArray<T*>& array, const T* p)
{
    const int32_t index = IdentityFind(array, p);
    if (index < 0)
        return false;
    array.RemoveAt(index);
    return true;
}

// The text form writes a name as one field between blanks, so a space inside it would split it on
// reading: "Red Team" becomes "Red_Team". A null name gives an empty string.
std::string WithoutBlanks(const char* name)
{
    std::string text(name ? name : "");
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

// The caller picks the template field by member pointer. A null object or one without a template
// counts as not allowed, which lets callers test this first and then use the object.
bool TemplateFlag(const CBaseObject* object, int32_t CBaseTemplate::*flag)
{
    const CBaseTemplate* objectTemplate = object ? object->GetTemplate() : nullptr;
    return objectTemplate && objectTemplate->*flag != 0;
}

// Looks through the sets the record is in. A null record stands for an object in no set at all,
// hence false.
bool InBattleSet(const CObjectSetMembership* record)
{
    if (record == nullptr)
        return false;
    for (const CObjectSet* set : record->sets)
    {
        if (set->GetType()->GetTypeId() == CObjectSetType::kBattle)
            return true;
    }
    return false;
}

// A record being released has a null object, which IsBattleBoxObject answers with false, so a box
// on its way out no longer keeps its set alive.
bool HasBattleBox(const CObjectSet* set)
{
    for (const CObjectSetMembership* record : set->members)
    {
        if (IsBattleBoxObject(record->object))
            return true;
    }
    return false;
}

// One line without its end; false at the end of the input.
bool ReadTextLine(CInputFile& in, char* buffer, int32_t size)
{
    if (in.IsEof())
        return false;
    buffer[0] = 0;
    if (!in.ReadLine(buffer, size))
        return false;
    // Trailing carriage returns, blanks and tabs go, so that the block markers still compare equal
    // in files with Windows line ends or stray blanks.
    size_t length = std::strlen(buffer);
    while (length > 0 &&
           (buffer[length - 1] == '\r' || buffer[length - 1] == ' ' || buffer[length - 1] == '\t'))
        buffer[--length] = 0;
    return true;
}
} // namespace objectsets

using namespace objectsets;

bool IsBattleBoxObject(const CBaseObject* object)
{
    if (object == nullptr || (object->GetType() & TYPE_TEST_BOX) == 0)
        return false;
    const CBaseTemplate* boxTemplate = object->GetTemplate();
    return boxTemplate != nullptr && boxTemplate->IsBattleBox();
}

// --- Types -----------------------------------------------------------------------------------

CObjectSetType* CObjectSetType::Create(int32_t typeId)
{
    // The caller owns the new type until a set takes it. Unlike CreateByName, an unknown id gives
    // null, so that the caller can keep the type it has.
    if (typeId == kGeneric)
        return new CGenericSetType();
    if (typeId == kBattle)
        return new CBattleSetType();
    return nullptr;
}

CObjectSetType* CObjectSetType::CreateByName(const char* name)
{
    if (name && std::strcmp(name, "Generic") == 0)
        return new CGenericSetType();
    if (name && std::strcmp(name, "Battle") == 0)
        return new CBattleSetType();
    // Unknown and null names fall back to Generic, so the result is never null; ReadText calls
    // ReadTypeData on it without a check.
    return new CGenericSetType();
}

const char* CObjectSetType::NameOfType(int32_t typeId)
{
    if (typeId == kGeneric)
        return "Generic";
    if (typeId == kBattle)
        return "Battle";
    return nullptr;
}

void CObjectSetType::ReadTypeData(CInputFile& in)
{
    // A block that does not begin here is not read at all: the reader goes on with the
    // member count where the block would have been.
    in.Scanf(" ");
    // Taken after the white space is skipped, so that a failed match can go back to exactly the
    // first character of whatever follows.
    const int32_t start = in.Tell();
    char line[129];
    if (!ReadTextLine(in, line, sizeof(line)) || std::strcmp(line, "type_data_begin") != 0)
    {
        if (start >= 0)
            in.Seek(start, 0);
        return;
    }
    char text[513];
    // Ends at the end marker or at the end of the input, so a block without its end marker takes
    // in all the lines that are left.
    while (ReadTextLine(in, text, sizeof(text)))
    {
        const char* begin = text;
        while (*begin == ' ' || *begin == '\t')
            ++begin;
        if (std::strcmp(begin, "type_data_end") == 0)
            return;
        // The first blank parts key from value: "Status 3" gives "Status" and "3". Lines without a
        // value are passed over.
        const char* blank = std::strchr(begin, ' ');
        if (blank == nullptr || blank == begin || blank[1] == 0)
            continue;
        const std::string key(begin, blank);
        ReadTypeValue(key.c_str(), blank + 1);
    }
}

void CObjectSetType::WriteTypeData(COutputFile& out) const
{
    // The empty block is written too, so that each set has the same layout in the text whatever
    // its type.
    out.Printf("type_data_begin\n");
    out.Printf("type_data_end\n");
}

void CObjectSetType::SerializeTypeData(ChunkSaver&) {}

// The base type knows no keys; whatever stands in the block is read and dropped.
void CObjectSetType::ReadTypeValue(const char*, const char*) {}

bool CGenericSetType::CanAddObject(const CBaseObject* object) const
{
    return TemplateFlag(object, &CBaseTemplate::Group_membership_allowed);
}

bool CGenericSetType::CanAddMembership(const CObjectSetMembership* record) const
{
    return record && CanAddObject(record->object);
}

bool CBattleSetType::AcceptsSet(const CObjectSet* set) const
{
    if (set == nullptr)
        return false;
    // A set that is already Battle is taken whole. Checking its members one by one would refuse
    // each of them, because CanAddMembership turns down records that are in a Battle set, and two
    // Battle sets could then never be merged.
    if (set->GetType() && set->GetType()->GetTypeId() == kBattle)
        return true;
    // For other sets a single refused member refuses the whole set; an empty set is accepted.
    for (const CObjectSetMembership* record : set->members)
    {
        if (!CanAddMembership(record))
            return false;
    }
    return true;
}

bool CBattleSetType::CanAddObject(const CBaseObject* object) const
{
    // TemplateFlag is false for a null object, so the && also guards the use of
    // object->objectSets. The second half keeps an object from joining a second Battle set unless
    // the add is forced.
    return TemplateFlag(object, &CBaseTemplate::Battle_group_membership_allowed) &&
           !InBattleSet(object->objectSets);
}

bool CBattleSetType::CanAddMembership(const CObjectSetMembership* record) const
{
    return record && TemplateFlag(record->object, &CBaseTemplate::Battle_group_membership_allowed) &&
           !InBattleSet(record);
}

bool CBattleSetType::CanRemoveMembership(const CObjectSetMembership* record) const
{
    // A battle box leaves its set only by a forced removal, by a release or when the set's members
    // are detached; RemoveObjectFromSet asks here just for unforced ones.
    return record == nullptr || !IsBattleBoxObject(record->object);
}

bool CBattleSetType::CanDeleteSet() const
{
    // A Battle set cannot be deleted through DeleteSetAt while it holds a box. MergeSets therefore
    // empties the source set before deleting it.
    return owner == nullptr || !HasBattleBox(owner);
}

// True means that the set is gone. RemoveObjectFromSet passes this on as setDeleted and must not
// touch the set after that.
bool CBattleSetType::DeleteWhenNoBattleBox()
{
    if (owner == nullptr || HasBattleBox(owner))
        return false;
    CObjectSet* set = owner;
    // Deleting the set destroys this type as well: nothing of it is touched afterwards.
    return set->GetManager()->DeleteSet(set);
}

bool CBattleSetType::OnObjectDestroyed(CBaseObject*)
{
    return DeleteWhenNoBattleBox();
}

bool CBattleSetType::OnMembershipRemoved(CObjectSetMembership*)
{
    // Runs after the record has left the member list, so the search for a box sees just the
    // members that remain.
    return DeleteWhenNoBattleBox();
}

void CBattleSetType::WriteTypeData(COutputFile& out) const
{
    out.Printf("type_data_begin\n");
    // ReadTypeValue takes this line back by its key, so the word here and the one compared there
    // must stay the same.
    out.Printf("Status %d\n", status);
    out.Printf("type_data_end\n");
}

void CBattleSetType::SerializeTypeData(ChunkSaver& file)
{
    // Serves both directions: the saver either stores status or fills it, and Serialize calls this
    // from its writing and its reading branch.
    file.Process(ChunkSaver::OP_WHOLE, "Stat", 4, &status);
}

void CBattleSetType::ReadTypeValue(const char* key, const char* value)
{
    // A value that does not begin with a number gives 0; other keys are ignored.
    if (std::strcmp(key, "Status") == 0)
        status = std::atoi(value);
}

// --- Sets ------------------------------------------------------------------------------------

CObjectSet::CObjectSet(CObjectSetManager* manager, const char* name, const CVector3& position,
                       CObjectSetType* type)
    : name(name ? name : ""), position(position), type(type ? type : new CGenericSetType()), manager(manager)
{
    // The parameter hides the field of the same name and may be null, while the field is never
    // null here. The set owns its type from now on, and the type finds its set through owner.
    this->type->owner = this;
}

CObjectSet::~CObjectSet()
{
    // The type goes first, so none of its hooks can run while the members are let go.
    delete type;
    type = nullptr;
    for (CObjectSetMembership* record : members)
    {
        IdentityRemove(record->sets, static_cast<const CObjectSet*>(this));
        // A record that is in no other set is released and freed. Its set list is empty by then,
        // so the release does not come back to this half-destroyed set or change the list being
        // walked.
        if (record->sets.GetCount() == 0 && manager)
            manager->ReleaseMembership(record, true);
    }
    members.RemoveAll();
}

CBaseObject* CObjectSet::GetMember(int32_t index) const
{
    return index >= 0 && index < members.GetCount() ? members[index]->object : nullptr;
}

// --- Walks -----------------------------------------------------------------------------------

CObjectSetMembership* CObjectSetIteration::Next()
{
    // position is the index of the item to hand out next. ReleaseMembership moves it back when an
    // item before it is taken out.
    if (position >= items.GetCount())
        return nullptr;
    return items[position++];
}

CObjectSetChangeBatch::CObjectSetChangeBatch(CObjectSetManager* manager) : m_manager(manager)
{
    ++gOpenBatches;
}

CObjectSetChangeBatch::~CObjectSetChangeBatch()
{
    // Batches may nest: with two open the count goes 2, 1, 0, and just the last one to close
    // notifies, once and whether or not something changed. The count drops before the call, so
    // changes made by listeners notify as usual.
    if (--gOpenBatches == 0 && m_manager)
        m_manager->NotifyNow();
}

int32_t CObjectSetChangeBatch::GetOpenCount()
{
    return gOpenBatches;
}

// --- Manager ---------------------------------------------------------------------------------

CObjectSetManager::CObjectSetManager() = default;

CObjectSetManager::~CObjectSetManager()
{
    // Ends the walks as well and empties the iterators that held them, so none is left pointing at
    // a manager that is gone. Listeners are told after that.
    ClearSets();
    for (CObjectSetListener* listener : listeners)
        listener->OnSetManagerDestroyed();
    listeners.RemoveAll();
}

// Binary search by strcmp, the same order InsertSorted uses; the two must change together. For a
// name not in the list it gives the place where that name would go.
int32_t CObjectSetManager::LowerBound(const char* name) const
{
    int32_t low = 0;
    int32_t high = sets.GetCount();
    while (low < high)
    {
        const int32_t middle = low + (high - low) / 2;
        if (std::strcmp(sets[middle]->name.c_str(), name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void CObjectSetManager::InsertSorted(CObjectSet* set)
{
    sets.InsertSorted(set, [](const CObjectSet* a, const CObjectSet* b)
                      { return std::strcmp(a->name.c_str(), b->name.c_str()) < 0; });
}

CObjectSet* CObjectSetManager::FindSet(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // A null name has been answered with null above, so a walk started by a null name is simply
    // empty.
    const int32_t index = LowerBound(name);
    return index < sets.GetCount() && sets[index]->name == name ? sets[index] : nullptr;
}

int32_t CObjectSetManager::IndexOfSet(const CObjectSet* set) const
{
    if (set == nullptr)
        return -1;
    // Goes by the set's current name and then compares the pointer. It relies on names being
    // unique, and on a set never changing its name while it is in the list. The set must still be
    // alive, since its name is read.
    const int32_t index = LowerBound(set->name.c_str());
    return index < sets.GetCount() && sets[index] == set ? index : -1;
}

CObjectSet* CObjectSetManager::CreateSet(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return nullptr;
    const std::string base = WithoutBlanks(name);
    // Ten bytes beyond the base hold "-", the number and the end. The check in the loop gives up
    // once the suffix has eight characters, so numbers run from 0 to 999999.
    std::vector<char> candidate(base.size() + 10, 0);
    std::memcpy(candidate.data(), base.c_str(), base.size());
    // The plain name is tried first. With "Red_Team" and "Red_Team-0" taken, "Red Team" becomes
    // "Red_Team-1".
    for (int32_t n = 0; FindSet(candidate.data()); ++n)
    {
        const int written = std::snprintf(candidate.data(), candidate.size(), "%s-%d", base.c_str(), n);
        if (written < 0 || static_cast<size_t>(written) + 2 >= candidate.size())
            return nullptr;
    }
    CVector3 position;
    position.x = RandomFloat(3);
    position.y = RandomFloat(3);
    position.z = RandomFloat(3);
    auto* set = new CObjectSet(this, candidate.data(), position, new CGenericSetType());
    InsertSorted(set);
    Notify();
    return set;
}

bool CObjectSetManager::RenameSet(CObjectSet* set, const char* newName, const CVector3& position)
{
    const int32_t index = IndexOfSet(set);
    if (index < 0 || newName == nullptr || newName[0] == 0)
        return false;
    const std::string name = WithoutBlanks(newName);
    // The holder may be the set itself: renaming a set to the name it has is allowed and just
    // moves it to the new position.
    CObjectSet* holder = FindSet(name.c_str());
    if (holder && holder != set)
        return false;
    // Out of the list before the name changes and back in afterwards. Changing the name in place
    // would break the sort order that LowerBound searches by.
    sets.RemoveAt(index);
    set->name = name;
    set->position = position;
    set->type->OnSetRenamed();
    InsertSorted(set);
    Notify();
    return true;
}

bool CObjectSetManager::SetSetType(CObjectSet* set, CObjectSetType* type)
{
    // On false the caller still owns type; on true the set does. The type already in use is
    // refused because the next step would delete it. AcceptsSet is asked while the old type is
    // still in place.
    if (set == nullptr || type == nullptr || type == set->type || !type->AcceptsSet(set))
        return false;
    delete set->type;
    set->type = type;
    type->owner = set;
    // Tells the listeners at once, even while a batch is open.
    NotifyNow();
    return true;
}

bool CObjectSetManager::AddObjectToSet(CObjectSet* set, CBaseObject* object, bool forced)
{
    if (set == nullptr || object == nullptr)
        return false;
    if (!forced && !set->type->CanAddObject(object))
        return false;
    // An object has one record, shared by all its sets and made when it joins the first. The
    // object and the record point at each other.
    CObjectSetMembership* record = object->objectSets;
    if (record == nullptr)
    {
        record = new CObjectSetMembership();
        record->object = object;
        record->manager = this;
        object->objectSets = record;
    }
    // Membership is kept on both sides, in the record's sets and in the set's members, and the two
    // are changed together. Adding a member again changes neither but still calls the hook and
    // returns true.
    if (IdentityFind(set->members, static_cast<const CObjectSetMembership*>(record)) < 0)
    {
        IdentityInsert(record->sets, set);
        IdentityInsert(set->members, record);
    }
    set->type->OnMembershipAdded(record);
    Notify();
    return true;
}

bool CObjectSetManager::RemoveObjectFromSet(CObjectSet* set, CBaseObject* object, bool forced)
{
    if (set == nullptr || object == nullptr || object->objectSets == nullptr)
        return false;
    CObjectSetMembership* record = object->objectSets;
    // A null record->object means that ReleaseMembership is under way; the type then has no say.
    if (record->object && !forced && !set->type->CanRemoveMembership(record))
        return false;
    bool result = false;
    if (IdentityRemove(set->members, static_cast<const CObjectSetMembership*>(record)))
    {
        IdentityRemove(record->sets, static_cast<const CObjectSet*>(set));
        result = true;
    }
    // The hook may delete the set, as a Battle set does when its last box leaves. From here on the
    // set may be used only if setDeleted is false.
    const bool setDeleted =
        record->object ? set->type->OnMembershipRemoved(record) : set->type->OnObjectDestroyed(object);
    // An object in no set keeps no record. During a release this call returns at once because the
    // object is null, and the outer ReleaseMembership frees the record.
    if (record->sets.GetCount() == 0)
        ReleaseMembership(record, true);
    // An empty set is not kept. The test of setDeleted has to come first, since it guards the read
    // of set->members.
    if (!setDeleted && set->members.GetCount() == 0)
        DeleteSet(set);
    if (result)
        Notify();
    return result;
}

CObjectSet* CObjectSetManager::MergeSets(CObjectSet* target, CObjectSet* source)
{
    if (target == nullptr || source == nullptr || target == source || !target->type->AcceptsSet(source))
        return nullptr;
    // Members are entered in the target before they leave the source. The other way round, a
    // record that is in the source alone would drop to no sets and be freed. Target {A, B} and
    // source {B, C} give {A, B, C}; B is not entered twice.
    for (CObjectSetMembership* record : source->members)
    {
        if (IdentityFind(target->members, static_cast<const CObjectSetMembership*>(record)) < 0)
        {
            IdentityInsert(record->sets, target);
            IdentityInsert(target->members, record);
        }
    }
    // Emptying the source also lets a Battle source pass CanDeleteSet, which refuses while a box
    // is among the members.
    DetachMembers(source);
    const bool deleted = DeleteSetAt(IndexOfSet(source));
    Notify();
    // Null when the source could not be deleted, although its members have moved by then.
    return deleted ? target : nullptr;
}

void CObjectSetManager::DetachMembers(CObjectSet* set)
{
    // Records released here leave the member list untouched: it is emptied afterwards.
    for (CObjectSetMembership* record : set->members)
    {
        // Edits the record directly and calls no type hooks; through RemoveObjectFromSet a Battle
        // set could delete itself halfway through this loop.
        IdentityRemove(record->sets, static_cast<const CObjectSet*>(set));
        if (record->sets.GetCount() == 0)
            ReleaseMembership(record, true);
    }
    set->members.RemoveAll();
}

bool CObjectSetManager::DeleteSetAt(int32_t index)
{
    // The -1 that IndexOfSet gives for an unknown set ends here as well, and so does a refusal by
    // the type.
    if (index < 0 || index >= sets.GetCount() || !sets[index]->type->CanDeleteSet())
        return false;
    CObjectSet* set = sets[index];
    // Leaves the list before it is destroyed, so that lookups no longer reach it.
    sets.RemoveAt(index);
    delete set;
    Notify();
    return true;
}

bool CObjectSetManager::DeleteSet(CObjectSet* set)
{
    const int32_t index = IndexOfSet(set);
    return index >= 0 && DeleteSetAt(index);
}

void CObjectSetManager::ReleaseMembership(CObjectSetMembership* record, bool deleteRecord)
{
    // Also stops re-entry: the nested calls made while a record is being released find its object
    // null and do nothing.
    if (record == nullptr || record->object == nullptr)
        return;
    CBaseObject* object = record->object;
    // Marks the record as being released. RemoveObjectFromSet then skips the type's veto and calls
    // OnObjectDestroyed.
    record->object = nullptr;
    for (CObjectSetIteration* iteration : iterations)
    {
        // A binary search, so the items of a walk must stay in address order. A record is taken
        // out of walks just here; an object that leaves one set but stays in another remains in
        // walks begun earlier.
        const int32_t index =
            IdentityFind(iteration->items, static_cast<const CObjectSetMembership*>(record));
        if (index < 0)
            continue;
        iteration->items.RemoveAt(index);
        // Keeps the next item the same. With A, B, C, D and position 2, C comes next; taking out A
        // makes the position 1, still C. Taking out C leaves it at 2, which is now D.
        if (index < iteration->position)
            --iteration->position;
    }
    // From the last set to the first; each removal takes one set out of the list (a set a
    // type deleted meanwhile took itself out as well).
    while (record->sets.GetCount() > 0)
    {
        const int32_t count = record->sets.GetCount();
        CObjectSet* set = record->sets[count - 1];
        // Finds the record through object->objectSets, which is why that pointer is cleared only
        // after the loop.
        RemoveObjectFromSet(set, object, true);
        if (record->sets.GetCount() == count && record->sets[count - 1] == set)
        {
            // Never left one-sided: the set forgets the record as well.
            IdentityRemove(set->members, static_cast<const CObjectSetMembership*>(record));
            record->sets.RemoveAt(count - 1);
        }
    }
    record->sets.RemoveAll();
    if (object->objectSets == record)
        object->objectSets = nullptr;
    // With deleteRecord false the record, now empty and detached, is left to the caller to free.
    if (deleteRecord)
        delete record;
}

// Drops every set without asking CanDeleteSet and without telling the listeners; the readers open
// a batch first, whose end does that.
void CObjectSetManager::ClearSets()
{
    for (CObjectSet* set : sets)
    {
        // Done before the delete, so the set's destructor finds no members left to release.
        DetachMembers(set);
        delete set;
    }
    sets.RemoveAll();
    DestroyIterations();
}

void CObjectSetManager::DestroyIterations()
{
    for (CObjectSetIteration* iteration : iterations)
    {
        // The owner's pointer is cleared only if it still names this walk, so that a newer one in
        // the same slot is not lost.
        if (iteration->slot && *iteration->slot == iteration)
            *iteration->slot = nullptr;
        delete iteration;
    }
    iterations.RemoveAll();
}

// --- Listeners -------------------------------------------------------------------------------

void CObjectSetManager::AddListener(CObjectSetListener* listener)
{
    // A listener is entered once, however often it is added, so it is not told twice of one
    // change.
    if (listener && listeners.Find(listener) < 0)
        listeners.Append(listener);
}

void CObjectSetManager::RemoveListener(CObjectSetListener* listener)
{
    // Runs backwards, since RemoveAt shifts the later entries down and a forward loop would step
    // over one.
    for (int32_t i = listeners.GetCount() - 1; i >= 0; --i)
    {
        if (listeners[i] == listener)
            listeners.RemoveAt(i);
    }
}

void CObjectSetManager::Notify()
{
    // Nothing is noted for later while a batch is open, because the end of the last batch notifies
    // in any case.
    if (CObjectSetChangeBatch::GetOpenCount() == 0)
        NotifyNow();
}

void CObjectSetManager::NotifyNow()
{
    // Goes by index and reads the count anew each turn, so a listener appended during a call is
    // reached in the same round.
    for (int32_t i = 0; i < listeners.GetCount(); ++i)
        listeners[i]->OnSetsChanged();
}

// --- Walks -----------------------------------------------------------------------------------

CObjectSetIteration* CObjectSetManager::Register(CObjectSetIteration* iteration, CObjectSetIteration** slot)
{
    // slot is where the owner keeps its pointer to the walk, and must stay valid until the walk
    // ends or slot is redirected. It may be null. What it held before is overwritten, not ended.
    iteration->slot = slot;
    iteration->manager = this;
    if (slot)
        *slot = iteration;
    IdentityInsert(iterations, iteration);
    return iteration;
}

namespace objectsets
{
void CopyAttached(const CObjectSet* set, const CObjectSetMembership* excluded,
                  CDynArray<CObjectSetMembership*>& items)
{
    if (set == nullptr)
        return;
    // Copies the members in the address order of the set, which ReleaseMembership needs to find
    // them again. The walk is a snapshot: members added to the set later do not appear in it.
    for (CObjectSetMembership* record : set->members)
    {
        if (record->object && record != excluded)
            items.Append(record);
    }
}
} // namespace objectsets

CObjectSetIteration* CObjectSetManager::StartIterationByName(CObjectSetIteration** slot, const char* name)
{
    auto* iteration = new CObjectSetIteration();
    // An unknown name still gives a registered walk, just one without items. The owner's pointer
    // is then set although Next answers null from the start.
    CopyAttached(FindSet(name), nullptr, iteration->items);
    return Register(iteration, slot);
}

CObjectSetIteration* CObjectSetManager::StartIterationByIndex(CObjectSetIteration** slot, int32_t index)
{
    auto* iteration = new CObjectSetIteration();
    CopyAttached(GetSet(index), nullptr, iteration->items);
    return Register(iteration, slot);
}

CObjectSetIteration* CObjectSetManager::StartIterationSharing(CObjectSetIteration** slot,
                                                              const CBaseObject* object)
{
    auto* iteration = new CObjectSetIteration();
    const CObjectSetMembership* own = object ? object->objectSets : nullptr;
    if (own && own->sets.GetCount() > 0)
    {
        // The union of the member lists in address order, as each list is kept: every
        // member gathered, sorted by address and deduplicated.
        std::vector<CObjectSetMembership*> merged;
        size_t total = 0;
        for (const CObjectSet* set : own->sets)
            total += static_cast<size_t>(set->members.GetCount());
        merged.reserve(total);
        for (const CObjectSet* set : own->sets)
            merged.insert(merged.end(), set->members.begin(), set->members.end());
        // The list of a single set is sorted and free of duplicates already, so the sort is needed
        // only for two or more.
        if (own->sets.GetCount() > 1)
            SortUniqueByAddress(merged);
        iteration->items.Reserve(static_cast<int32_t>(merged.size()));
        for (CObjectSetMembership* record : merged)
        {
            // The object itself is left out. If X is in {X, A, B} and {X, B, C}, the walk gives A,
            // B and C once each, in address order.
            if (record != own && record->object)
                iteration->items.Append(record);
        }
    }
    return Register(iteration, slot);
}

CObjectSetIteration* CObjectSetManager::StartIterationByObjectIndex(CObjectSetIteration** slot,
                                                                    const CBaseObject* object, int32_t index)
{
    auto* iteration = new CObjectSetIteration();
    const CObjectSetMembership* own = object ? object->objectSets : nullptr;
    // The index picks among the object's own sets, not the manager's list. The object's own record
    // is passed as the one to leave out.
    if (own)
        CopyAttached(own->GetSet(index), own, iteration->items);
    return Register(iteration, slot);
}

CObjectSetIteration* CObjectSetManager::StartIterationByObjectAndName(CObjectSetIteration** slot,
                                                                      const CBaseObject* object,
                                                                      const char* name)
{
    auto* iteration = new CObjectSetIteration();
    const CObjectSetMembership* own = object ? object->objectSets : nullptr;
    // An object that is in no set gets an empty walk; otherwise the name is looked up among all
    // the manager's sets.
    if (own && own->sets.GetCount() > 0)
        CopyAttached(FindSet(name), own, iteration->items);
    return Register(iteration, slot);
}

void CObjectSetManager::EndIteration(CObjectSetIteration* iteration)
{
    // The list is searched by address before the walk is touched, so a pointer to a walk that has
    // already been destroyed is ignored and not read.
    if (iteration == nullptr ||
        !IdentityRemove(iterations, static_cast<const CObjectSetIteration*>(iteration)))
        return;
    if (iteration->slot && *iteration->slot == iteration)
        *iteration->slot = nullptr;
    delete iteration;
}

// --- Text form -------------------------------------------------------------------------------

void CObjectSetManager::InsertReadSet(CObjectSet* set)
{
    // The text form stores the name as one word, and an empty one would let the next field be read
    // in its place.
    if (set->name.empty())
        set->name = "_";
    if (FindSet(set->name.c_str()))
    {
        const std::string base = set->name;
        std::string candidate;
        for (int32_t n = 0;; ++n)
        {
            // With "A" already read, a second "A" becomes "A-0" and a third "A-1". The name must
            // be settled before InsertSorted, which places the set by it.
            candidate = base + "-" + std::to_string(n);
            if (!FindSet(candidate.c_str()))
                break;
        }
        ConsolePrint(COLOR_YELLOW, "Warning: object set %s appears twice; the second is read as %s\n",
                     base.c_str(), candidate.c_str());
        set->name = candidate;
    }
    InsertSorted(set);
}

void CObjectSetManager::ReadText(CInputFile& in)
{
    // Holds back the notification for each set and member; the listeners hear once, whichever
    // return ends the reading.
    CObjectSetChangeBatch batch(this);
    ClearSets();
    std::string word;
    in.Scanf(" ");
    const int32_t start = in.Tell();
    if (in.Scanf("%s", &word) != 1)
        return;
    int32_t version = 0;
    int32_t count = 0;
    // Two openings are read: "version", its number and the count, or the count alone. In the
    // second case version stays 0 and the sets carry no type.
    if (word == "version")
    {
        if (in.Scanf("%d", &version) != 1 || in.Scanf("%d", &count) != 1)
            return;
    }
    else if (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '+')
        count = std::atoi(word.c_str());
    else
    {
        // No sets here (an empty block): the word belongs to the caller.
        if (start >= 0)
            in.Seek(start, 0);
        return;
    }
    if (count <= 0)
        return;
    // The count comes from the file, so only a bounded part of it is reserved ahead.
    sets.Reserve(std::min(count, kMaxReserve));
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t length = 0;
        std::string name;
        CVector3 position;
        // A set that cannot be read in full ends the reading; the sets before it stay.
        if (in.Scanf("%d", &length) != 1 || in.Scanf("%s", &name) != 1 ||
            in.Scanf("%f %f %f", &position.x, &position.y, &position.z) != 3)
            break;
        if (name.size() > kMaxReadName)
            name.resize(kMaxReadName);
        // Stays null without a version, and the CObjectSet constructor then makes a Generic type.
        CObjectSetType* type = nullptr;
        if (version != 0)
        {
            std::string typeName;
            if (in.Scanf("%s", &typeName) != 1)
                break;
            type = CObjectSetType::CreateByName(typeName.c_str());
            // Reads the type's values before the set exists, so ReadTypeValue must not rely on
            // owner.
            type->ReadTypeData(in);
        }
        auto* set = new CObjectSet(this, name.c_str(), position, type);
        // From here the manager owns the set, so a break further down does not lose it.
        InsertReadSet(set);
        int32_t members = 0;
        if (in.Scanf("%d", &members) != 1)
            break;
        for (int32_t m = 0; m < members; ++m)
        {
            int32_t id = -1;
            if (in.Scanf("%d", &id) != 1)
                break;
            // Members are found by id, so their objects must exist before the sets are read;
            // unknown ids are skipped. The adding is not forced, so an object the type refuses is
            // left out.
            if (CBaseObject* object = gObjectManager ? gObjectManager->FindObjectByID(id) : nullptr)
                AddObjectToSet(set, object, false);
        }
    }
}

void CObjectSetManager::WriteText(COutputFile& out) const
{
    // Version 1 tells ReadText to expect a type name and its data block after each position.
    out.Printf("version %d\n", 1);
    out.Printf("%d\n", sets.GetCount());
    for (const CObjectSet* set : sets)
    {
        // Three decimals are kept, so a position read back can differ slightly: 1.23456 returns as
        // 1.235.
        out.Printf("%d %s %.3f %.3f %.3f\n", static_cast<int>(set->name.size()), set->name.c_str(),
                   static_cast<double>(set->position.x), static_cast<double>(set->position.y),
                   static_cast<double>(set->position.z));
        out.Printf("%s\n", set->type->GetTypeName());
        set->type->WriteTypeData(out);
        // Members are held in address order; the file lists their ids in rising order so
        // that saving the same scene twice writes the same text.
        std::vector<int32_t> ids;
        ids.reserve(size_t(set->members.GetCount()));
        for (const CObjectSetMembership* record : set->members)
            ids.push_back(record->object ? record->object->GetID() : -1);
        std::sort(ids.begin(), ids.end());
        out.Printf("%d\n", static_cast<int>(ids.size()));
        for (const int32_t id : ids)
            out.Printf("%d\n", id);
    }
}

// --- Chunk form ------------------------------------------------------------------------------

void CObjectSetManager::Serialize(int32_t direction)
{
    // Works on the shared saver; the overload below does the work for whichever saver it is given.
    Serialize(gChunkSaver, direction);
}

void CObjectSetManager::Serialize(ChunkSaver& file, int32_t direction)
{
    // 1 reads; any other value writes. Both branches must go through the same chunks in the same
    // order.
    const bool reading = direction == 1;
    if (!reading)
    {
        file.BeginChunk("OSMe");
        int32_t count = sets.GetCount();
        file.Process(ChunkSaver::OP_WHOLE, "OScn", 4, &count);
        for (CObjectSet* set : sets)
        {
            file.BeginChunk("OSet");
            // SerializeHeapString takes a char** because it also hands back a string when reading,
            // hence the cast.
            char* name = const_cast<char*>(set->name.c_str());
            file.SerializeHeapString("Name", &name);
            // A flat copy of three floats, 3 * 4 = 12 bytes, so the stored form does not hang on
            // the layout of CVector3.
            float position[3] = {set->position.x, set->position.y, set->position.z};
            file.Process(ChunkSaver::OP_WHOLE, "CVec", 12, position);
            file.BeginChunk("OTyp");
            int32_t typeId = set->type->GetTypeId();
            file.Process(ChunkSaver::OP_WHOLE, "TypeID", 4, &typeId);
            set->type->SerializeTypeData(file);
            file.EndChunk("OTyp");
            int32_t members = set->members.GetCount();
            // Written ahead of the ids so that the reader knows how many follow.
            file.Process(ChunkSaver::OP_WHOLE, "Ecnt", 4, &members);
            for (const CObjectSetMembership* record : set->members)
            {
                int32_t id = record->object ? record->object->GetID() : -1;
                file.Process(ChunkSaver::OP_WHOLE, "ObID", 4, &id);
            }
            file.EndChunk("OSet");
        }
        file.EndChunk("OSMe");
        return;
    }

    CObjectSetChangeBatch batch(this);
    // The old sets go even if the chunk turns out to be missing: loading a save without sets
    // leaves none.
    ClearSets();
    file.BeginChunk("OSMe");
    if (file.IsChunkMissing())
    {
        // A chunk that was begun is ended even when it is missing; the same holds for each "OSet"
        // below.
        file.EndChunk("OSMe");
        return;
    }
    int32_t count = 0;
    file.Process(ChunkSaver::OP_WHOLE, "OScn", 4, &count);
    // Each set is a chunk of its own: a count the container cannot hold is damage.
    const int64_t room = file.GetBytesLeft() / kSetChunkBytes;
    // With 80 bytes left there is room for 80 / 8 = 10 sets, so a count of 12 is cut to 10 and a
    // negative one becomes 0.
    if (count < 0 || count > room)
    {
        ConsolePrint(COLOR_RED, "Savegame object sets: %d sets do not fit their chunk; %d read\n", count,
                     static_cast<int>(std::clamp<int64_t>(count, 0, room)));
        count = static_cast<int32_t>(std::clamp<int64_t>(count, 0, room));
    }
    for (int32_t i = 0; i < count; ++i)
    {
        file.BeginChunk("OSet");
        // A missing set chunk ends the loop, whatever the count promised.
        if (file.IsChunkMissing())
        {
            file.EndChunk("OSet");
            break;
        }
        char* name = nullptr;
        file.SerializeHeapString("Name", &name);
        float position[3] = {0.0f, 0.0f, 0.0f};
        file.Process(ChunkSaver::OP_WHOLE, "CVec", 12, position);
        auto* set = new CObjectSet(this, name && name[0] ? name : "Tmp",
                                   CVector3(position[0], position[1], position[2]), new CGenericSetType());
        // The set has made its own copy of the name by now, so the string from the saver can be
        // freed.
        CTextProperty::FreeText(name);
        file.BeginChunk("OTyp");
        int32_t typeId = CObjectSetType::kGeneric;
        file.Process(ChunkSaver::OP_WHOLE, "TypeID", 4, &typeId);
        // An unknown id keeps the Generic placeholder.
        if (CObjectSetType* type = CObjectSetType::Create(typeId))
        {
            // Swapped by hand rather than through SetSetType: the set has no members to check yet
            // and is not in the list.
            delete set->type;
            set->type = type;
            type->owner = set;
        }
        // Must follow the swap, so that the type named by the id reads its own data.
        set->type->SerializeTypeData(file);
        file.EndChunk("OTyp");
        InsertReadSet(set);
        int32_t members = 0;
        file.Process(ChunkSaver::OP_WHOLE, "Ecnt", 4, &members);
        const int64_t memberRoom = file.GetBytesLeft() / kMemberChunkBytes;
        // Bounded like the set count, but silently: 120 bytes left allow 120 / 12 = 10 members,
        // and a negative count becomes 0.
        members = static_cast<int32_t>(std::clamp<int64_t>(members, 0, memberRoom));
        for (int32_t m = 0; m < members; ++m)
        {
            int32_t id = -1;
            file.Process(ChunkSaver::OP_WHOLE, "ObID", 4, &id);
            // The same rules as in ReadText: unknown ids are passed over, and the type may refuse
            // an object.
            if (CBaseObject* object = gObjectManager ? gObjectManager->FindObjectByID(id) : nullptr)
                AddObjectToSet(set, object, false);
        }
        file.EndChunk("OSet");
    }
    file.EndChunk("OSMe");
}
