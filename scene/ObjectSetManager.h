// Object sets: named groups of scene objects with a position and a type. The type
// ("Generic" or "Battle") decides who may join or leave, whether the set may be deleted,
// whether its members are drawn and what extra data the set stores.
//
// CObjectSetManager, owned by the object manager, keeps the sets sorted by name (byte
// order, case-sensitive, unique), records on each member object which sets it belongs to
// (CObjectSetMembership), hands out the walks scripts use (CObjectSetIteration) and tells
// listeners when the sets change. Member lists and set lists are kept in identity
// (address) order, so membership tests are binary searches and unions linear merges.
// Sets are stored as a text block of the scene file and as the savegame chunk "OSMe".
#pragma once

#include "core/DynArray.h"
#include "core/Vector.h"
#include "scene/ObjectSetMembership.h"

#include <cstdint>
#include <string>

class CBaseObject;
class CInputFile;
class COutputFile;
class ChunkSaver;
class CObjectSet;
class CObjectSetManager;

// --- Types -----------------------------------------------------------------------------------

class CObjectSetType
{
public:
    static constexpr int32_t kGeneric = 0;
    static constexpr int32_t kBattle = 1;

    explicit CObjectSetType(int32_t typeId) : typeId(typeId) {}
    virtual ~CObjectSetType() = default;
    CObjectSetType(const CObjectSetType&) = delete;
    CObjectSetType& operator=(const CObjectSetType&) = delete;

    // Generic for 0, Battle (status 0) for 1, null for any other id.
    static CObjectSetType* Create(int32_t typeId);
    // "Generic" or "Battle", compared exactly; any other name gives Generic.
    static CObjectSetType* CreateByName(const char* name);
    // "Generic" for 0, "Battle" for 1, null otherwise.
    static const char* NameOfType(int32_t typeId);

    virtual const char* GetTypeName() const = 0;
    // Whether members of a set of this type may be drawn.
    virtual bool IsMemberVisible() const = 0;
    virtual bool TypeQueryA() const = 0;
    virtual bool TypeQueryB() const = 0;
    // Whether the set (with its members) may take this type.
    virtual bool AcceptsSet(const CObjectSet* set) const = 0;
    virtual bool CanAddObject(const CBaseObject* object) const = 0;
    virtual bool CanAddMembership(const CObjectSetMembership* record) const = 0;
    virtual bool CanRemoveMembership(const CObjectSetMembership* record) const = 0;
    virtual bool CanDeleteSet() const = 0;
    virtual void OnSetRenamed() {}
    virtual void OnMembershipAdded(CObjectSetMembership*) {}
    // A member is being destroyed; true when the type deleted its own set.
    virtual bool OnObjectDestroyed(CBaseObject* object) = 0;
    // A member left; true when the type deleted its own set.
    virtual bool OnMembershipRemoved(CObjectSetMembership* record) = 0;
    // The block from "type_data_begin" to "type_data_end".
    virtual void ReadTypeData(CInputFile& in);
    virtual void WriteTypeData(COutputFile& out) const;
    virtual void SerializeTypeData(ChunkSaver& file);

    int32_t GetTypeId() const { return typeId; }
    CObjectSet* GetOwner() const { return owner; }

protected:
    friend class CObjectSetManager;
    friend class CObjectSet;

    // Called for each key and value of the type-data block.
    virtual void ReadTypeValue(const char* key, const char* value);

    int32_t typeId;
    CObjectSet* owner = nullptr;
};

class CGenericSetType : public CObjectSetType
{
public:
    CGenericSetType() : CObjectSetType(kGeneric) {}
    const char* GetTypeName() const override { return "Generic"; }
    bool IsMemberVisible() const override { return true; }
    bool TypeQueryA() const override { return true; }
    bool TypeQueryB() const override { return true; }
    bool AcceptsSet(const CObjectSet*) const override { return true; }
    // The object's template allows group membership.
    bool CanAddObject(const CBaseObject* object) const override;
    bool CanAddMembership(const CObjectSetMembership* record) const override;
    bool CanRemoveMembership(const CObjectSetMembership*) const override { return true; }
    bool CanDeleteSet() const override { return true; }
    bool OnObjectDestroyed(CBaseObject*) override { return false; }
    bool OnMembershipRemoved(CObjectSetMembership*) override { return false; }
};

class CBattleSetType : public CObjectSetType
{
public:
    CBattleSetType() : CObjectSetType(kBattle) {}
    const char* GetTypeName() const override { return "Battle"; }
    // Bit 0 of the status hides the members.
    bool IsMemberVisible() const override { return (status & 1) == 0; }
    bool TypeQueryA() const override { return false; }
    bool TypeQueryB() const override { return true; }
    // A set that is Battle already, or whose every member may join a Battle set.
    bool AcceptsSet(const CObjectSet* set) const override;
    // The template allows battle-group membership and the object is in no Battle set.
    bool CanAddObject(const CBaseObject* object) const override;
    bool CanAddMembership(const CObjectSetMembership* record) const override;
    // A battle box may leave only by force.
    bool CanRemoveMembership(const CObjectSetMembership* record) const override;
    // Not while a battle box is a member.
    bool CanDeleteSet() const override;
    // Once no battle box is left the set deletes itself.
    bool OnObjectDestroyed(CBaseObject* object) override;
    bool OnMembershipRemoved(CObjectSetMembership* record) override;
    void WriteTypeData(COutputFile& out) const override;
    void SerializeTypeData(ChunkSaver& file) override;

    int32_t status = 0;

protected:
    void ReadTypeValue(const char* key, const char* value) override;

private:
    bool DeleteWhenNoBattleBox();
};

// Whether the object is a test box whose template marks it as a battle box.
bool IsBattleBoxObject(const CBaseObject* object);

// --- Sets ------------------------------------------------------------------------------------

class CObjectSet
{
public:
    // Takes the type (a new Generic one when null).
    CObjectSet(CObjectSetManager* manager, const char* name, const CVector3& position, CObjectSetType* type);
    virtual const char* GetName() const { return name.c_str(); }
    // Destroys the type and takes the set out of every member's record; a record left
    // without sets is released and deleted.
    virtual ~CObjectSet();
    CObjectSet(const CObjectSet&) = delete;
    CObjectSet& operator=(const CObjectSet&) = delete;

    int32_t GetMemberCount() const { return members.GetCount(); }
    // The member object, or null outside the list.
    CBaseObject* GetMember(int32_t index) const;
    CObjectSetType* GetType() const { return type; }
    const CVector3& GetPosition() const { return position; }
    CObjectSetManager* GetManager() const { return manager; }

    std::string name;
    // Membership records, in identity order.
    CDynArray<CObjectSetMembership*> members;
    CVector3 position;
    CObjectSetType* type = nullptr;

private:
    friend class CObjectSetManager;
    CObjectSetManager* manager;
};

// --- Walks -----------------------------------------------------------------------------------

class CObjectSetIteration
{
public:
    // The next membership record, or null at the end (the position then stays).
    CObjectSetMembership* Next();

private:
    friend class CObjectSetManager;
    friend class CObjectSetIterator;

    // Where the holder keeps its pointer to this walk; nulled when the manager ends it.
    CObjectSetIteration** slot = nullptr;
    CDynArray<CObjectSetMembership*> items;
    int32_t position = 0;
    CObjectSetManager* manager = nullptr;
};

class CObjectSetListener
{
public:
    virtual ~CObjectSetListener() = default;
    virtual void OnSetManagerDestroyed() = 0;
    virtual void OnSetsChanged() = 0;
};

// An open batch of set changes: listeners hear of them once, when the outermost batch
// closes. The count is shared by the whole program (one set manager exists at a time).
class CObjectSetChangeBatch
{
public:
    explicit CObjectSetChangeBatch(CObjectSetManager* manager);
    ~CObjectSetChangeBatch();
    CObjectSetChangeBatch(const CObjectSetChangeBatch&) = delete;
    CObjectSetChangeBatch& operator=(const CObjectSetChangeBatch&) = delete;

    static int32_t GetOpenCount();

private:
    CObjectSetManager* m_manager;
};

// --- Manager ---------------------------------------------------------------------------------

class CObjectSetManager
{
public:
    CObjectSetManager();
    // Clears the sets (ending every walk; the holders find their pointers null), then
    // tells the listeners.
    ~CObjectSetManager();
    CObjectSetManager(const CObjectSetManager&) = delete;
    CObjectSetManager& operator=(const CObjectSetManager&) = delete;

    // A new, empty Generic set named after the name with blanks as '_', numbered "-%d"
    // from 0 while the name is taken; null for an empty name or when the numbers run out.
    CObjectSet* CreateSet(const char* name);
    // Renames the set (blanks as '_') and moves it; false, with name and position kept,
    // when another set has the name or the name is empty.
    bool RenameSet(CObjectSet* set, const char* newName, const CVector3& position);
    // Exact, case-sensitive; blanks are not replaced.
    CObjectSet* FindSet(const char* name) const;
    // The set's index in name order, -1 when it is not one of the manager's.
    int32_t IndexOfSet(const CObjectSet* set) const;
    // Installs the type when it accepts the set (the manager then owns it); false and the
    // type stays with the caller otherwise.
    bool SetSetType(CObjectSet* set, CObjectSetType* type);
    bool AddObjectToSet(CObjectSet* set, CBaseObject* object, bool forced);
    bool RemoveObjectFromSet(CObjectSet* set, CBaseObject* object, bool forced);
    // Moves the source's members into the target and deletes the source; the target when
    // the source went, else null. Null for the same set twice or a refusing target.
    CObjectSet* MergeSets(CObjectSet* target, CObjectSet* source);
    bool DeleteSetAt(int32_t index);
    bool DeleteSet(CObjectSet* set);
    // Detaches the record from its object and takes it out of every walk and set; deletes
    // it when asked (else the object's destructor does).
    void ReleaseMembership(CObjectSetMembership* record, bool deleteRecord);
    // Destroys every set and every walk; no notification.
    void ClearSets();

    // The text block of the scene file (between "Object-sets-begin" and
    // "Object-sets-end", which the scene file writes and recognises).
    void ReadText(CInputFile& in);
    void WriteText(COutputFile& out) const;
    // The savegame chunk "OSMe"; direction 1 reads, anything else writes.
    void Serialize(int32_t direction);
    void Serialize(ChunkSaver& file, int32_t direction);

    void AddListener(CObjectSetListener* listener);
    void RemoveListener(CObjectSetListener* listener);
    // A change: listeners hear at once unless a batch is open.
    void Notify();
    void NotifyNow();

    int32_t GetSetCount() const { return sets.GetCount(); }
    CObjectSet* GetSet(int32_t index) const
    {
        return index >= 0 && index < sets.GetCount() ? sets[index] : nullptr;
    }
    int32_t GetIterationCount() const { return iterations.GetCount(); }

    // The five walks; each is registered and recorded in *slot.
    CObjectSetIteration* StartIterationByName(CObjectSetIteration** slot, const char* name);
    CObjectSetIteration* StartIterationByIndex(CObjectSetIteration** slot, int32_t index);
    // Every object sharing a set with the object, each once, without the object.
    CObjectSetIteration* StartIterationSharing(CObjectSetIteration** slot, const CBaseObject* object);
    // Members of the object's index-th set other than the object.
    CObjectSetIteration* StartIterationByObjectIndex(CObjectSetIteration** slot, const CBaseObject* object,
                                                     int32_t index);
    // Members of the named set other than the object, when the object belongs to any set.
    CObjectSetIteration* StartIterationByObjectAndName(CObjectSetIteration** slot, const CBaseObject* object,
                                                       const char* name);
    // Nothing for null or a walk this manager does not hold.
    void EndIteration(CObjectSetIteration* iteration);

private:
    // Index of the first set whose name is not below the name.
    int32_t LowerBound(const char* name) const;
    void InsertSorted(CObjectSet* set);
    // Puts a set a reader made into the name order. A name already taken (a hand-edited
    // or damaged file) is numbered "-%d" like a new set, with a warning.
    void InsertReadSet(CObjectSet* set);
    CObjectSetIteration* Register(CObjectSetIteration* iteration, CObjectSetIteration** slot);
    void DestroyIterations();
    // Takes the set out of each member's record (records left without sets are released
    // and deleted) and empties its members.
    void DetachMembers(CObjectSet* set);

    // In ascending name order.
    CDynArray<CObjectSet*> sets;
    CDynArray<CObjectSetIteration*> iterations;
    CDynArray<CObjectSetListener*> listeners;
};
