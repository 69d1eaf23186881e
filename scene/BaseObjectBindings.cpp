// The script face of scene objects: object and reference pushes, the read-only
// variables of CBaseObject, its identity, class, hierarchy, template and object-set
// methods.
#include "scene/BaseObjectBindings.h"

#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/LOSData.h"
#include "scene/ObjectBindingSupport.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "scene/ObjectSetMembership.h"
#include "scene/TemplateManager.h"
#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace baseobjectbindings
{
using namespace objectbindings;
// --- References into objects ------------------------------------------------------------

// One object's references in one Lua state: when the object dies every user value still
// holding one of the addresses is cleared. Owned by the state's table below.
class ReferenceGuard : public CObjectLink
{
public:
    // Attaching at construction ties the guard to its object from the start, so OnTargetDeleted
    // can act on every field remembered later.
    ReferenceGuard(lua_State* anchor, CBaseObject* object) : m_anchor(anchor) { Attach(object); }
    // Covers the case where the guard goes first, when its table is collected while the object
    // still lives. After OnTargetDeleted the target is already null here.
    ~ReferenceGuard() override { Detach(); }

    // Records one address and type pair for clearing later. The type name is kept as a bare
    // pointer, so it must outlive the guard; the matrix variables below pass a string literal.
    void Remember(const void* field, const char* typeName)
    {
        // Addresses are compared by value, type names by content. A script reading locationMatrix
        // a thousand times leaves one entry, while the same address under a second type name gets
        // an entry of its own.
        for (const auto& entry : m_fields)
            if (entry.first == field && std::strcmp(entry.second, typeName) == 0)
                return;
        m_fields.emplace_back(field, typeName);
    }

    void OnTargetDeleted() override;

private:
    // The state used for clearing when the object dies. It is the table's anchor and not the
    // caller's lua_State, because the caller may be a coroutine that was collected long before the
    // object goes.
    lua_State* m_anchor;
    // Pairs of address inside the object and type name, without duplicates. They are scanned
    // linearly, which suits the few fields an object exposes.
    std::vector<std::pair<const void*, const char*>> m_fields;
};

// The guards of one Lua state. Its anchor is a thread of the state kept in the
// registry, so it lives exactly as long as the state and never runs a script.
struct GuardTable
{
    lua_State* anchor = nullptr;
    // Keyed by object address and owning the guards, so erasing an entry destroys its guard. The
    // entry has to go when the object dies, or a new object allocated at the same address would
    // find the old guard.
    std::unordered_map<CBaseObject*, std::unique_ptr<ReferenceGuard>> guards;
};

// Only the addresses of these two variables matter, as light userdata keys in the registry. They
// cannot collide with string keys or with each other, and their values are not read.
char gGuardTableKey;
char gGuardAnchorKey;

void ReferenceGuard::OnTargetDeleted()
{
    // The pointer is saved before target is cleared, because it is still needed as the key for the
    // erase at the end.
    CBaseObject* object = target;
    target = nullptr;
    for (const auto& entry : m_fields)
        BindingRemoveMate(m_anchor, const_cast<void*>(entry.first), entry.second);
    // The table lives in the state; the anchor finds it.
    lua_pushlightuserdata(m_anchor, &gGuardTableKey);
    // Lua_rawget replaces the key with the box, and the pop restores the stack. The box pointer
    // stays usable after the pop because the registry still holds the userdata.
    lua_rawget(m_anchor, LUA_REGISTRYINDEX);
    auto* table = static_cast<GuardTable**>(lua_touserdata(m_anchor, -1));
    lua_pop(m_anchor, 1);
    // A missing box or one already emptied by CollectGuardTable means there is no entry to erase.
    // The erase must stay the last step: it frees this guard, so no member may be touched
    // afterwards.
    if (table && *table)
        (*table)->guards.erase(object); // destroys this guard
}

// The __gc handler of the box. The registry keeps the box reachable, so in practice it runs when
// the state closes. Deleting the table destroys the remaining guards, and their destructors detach
// from objects that may outlive the state.
int CollectGuardTable(lua_State* L)
{
    auto* table = static_cast<GuardTable**>(lua_touserdata(L, 1));
    if (table)
    {
        // The slot is set to null after the delete so that OnTargetDeleted, which tests both the
        // box and its content, doesn't follow a dangling pointer.
        delete *table;
        *table = nullptr;
    }
    return 0;
}

// Returns the state's guard table, creating it on first use. Both paths leave the stack as they
// found it, which PushObjectReference relies on to push exactly one value. Coroutines share the
// registry, so they all get the same table.
GuardTable* GuardTableOf(lua_State* L)
{
    lua_pushlightuserdata(L, &gGuardTableKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* box = static_cast<GuardTable**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (box)
        return *box;
    // The key goes on the stack before the thread because lua_rawset expects key, then value. Once
    // stored, the registry reference keeps the thread from being collected; the raw pointer in the
    // GuardTable wouldn't.
    lua_pushlightuserdata(L, &gGuardAnchorKey);
    lua_State* anchor = lua_newthread(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, &gGuardTableKey);
    // The userdata holds just a pointer. Lua frees that small block itself but knows nothing of
    // the GuardTable behind it, hence the metatable with __gc.
    box = static_cast<GuardTable**>(lua_newuserdata(L, sizeof(GuardTable*)));
    *box = new GuardTable();
    (*box)->anchor = anchor;
    // The __gc field is filled in before lua_setmetatable, since some Lua releases mark a value
    // for finalization only if the field is present at that moment.
    lua_newtable(L);
    lua_pushcfunction(L, CollectGuardTable);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    // Consumes the key pushed before the box and the box itself. From here on the registry owns
    // the box, and the next call takes the early return.
    lua_rawset(L, LUA_REGISTRYINDEX);
    return *box;
}

// --- Wrapper steps --------------------------------------------------------------------------

int PushObjectResult(lua_State* L, CBaseObject* object)
{
    // A null object becomes nil, so the count of one result holds for a failed search too.
    PushScriptObject(L, object);
    return 1;
}

// The fast path of the wrappers without arguments: exactly one value whose metatable is
// the class's own (one comparison, BindingFastSelf). Anything else takes the full test.
CBaseObject* PlainSelf(lua_State* L, const char* name)
{
    // A top of 1 means self and no further argument. A call such as obj:GetId(5) has a top of 2
    // and goes on to the full check, as does a self that BindingFastSelf doesn't accept.
    if (lua_gettop(L) == 1)
    {
        if (auto* self = static_cast<CBaseObject*>(BindingFastSelf(L)))
            return self;
    }
    CheckArguments(L, name, false, {});
    return SelfOf(L, name);
}

// --- Object sets ------------------------------------------------------------------------------

// --- Variables ----------------------------------------------------------------------------

CBaseObject* VariableSelf(lua_State* L, const char* variable)
{
    // This fetches the pointer without checking its type; nullptr is the default handed back when
    // index 1 holds no userdata.
    auto* self = static_cast<CBaseObject*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
    {
        const std::string message = std::string("invalid 'self' in accessing variable '") + variable + "'";
        BindingRaiseError(L, message.c_str(), nullptr);
    }
    return self;
}
} // namespace baseobjectbindings

using namespace baseobjectbindings;

// --- Pushes ---------------------------------------------------------------------------------

void PushScriptObject(lua_State* L, CBaseObject* object)
{
    // Callers may pass null freely: empty links such as the end of a list reach scripts as nil.
    if (object == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    const char* className = object->GetScriptClassName();
    // Looks the class name up in the registry, where a class known to Lua has a metatable. The
    // value is needed only for the test and is popped at once.
    luaL_getmetatable(L, className ? className : "");
    const bool known = lua_istable(L, -1);
    lua_pop(L, 1);
    // A class without a metatable is pushed as plain CBaseObject, so scripts can still use the
    // base methods on it.
    BindingPushUserType(L, object, known ? className : "CBaseObject");
}

// Pushes the address of a field inside an object, not a copy, so a script holding it sees later
// changes to the field. The guard entry is what lets the value be cleared when the object dies.
void PushObjectReference(lua_State* L, CBaseObject* object, const void* field, const char* typeName)
{
    if (object == nullptr || field == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    GuardTable* table = GuardTableOf(L);
    // The subscript inserts an empty entry for an object seen for the first time, and the guard is
    // then created in place. Further references into the same object reuse that guard.
    std::unique_ptr<ReferenceGuard>& guard = table->guards[object];
    if (!guard)
        guard = std::make_unique<ReferenceGuard>(table->anchor, object);
    // Recorded before the push, so no script can hold an address the guard doesn't know about.
    guard->Remember(field, typeName);
    tolua_pushusertype(L, const_cast<void*>(field), typeName);
}

// --- Variables of CBaseObject ------------------------------------------------------------

// The variables are the object's own state, registered without setters: an assignment
// lands in the object's mate and never changes the object.

#define BASEOBJECT_STRING_VARIABLE(field)                                                                    \
    int tolua_get_CBaseObject_##field(lua_State* L)                                                          \
    {                                                                                                        \
        const char* text = VariableSelf(L, #field)->field;                                                   \
        if (text)                                                                                            \
            lua_pushstring(L, text);                                                                         \
        else                                                                                                 \
            lua_pushnil(L);                                                                                  \
        return 1;                                                                                            \
    }

// The accessor's name ends in _ptr, while the error message uses the bare field name that a script
// writes.
#define BASEOBJECT_OBJECT_VARIABLE(field)                                                                    \
    int tolua_get_CBaseObject_##field##_ptr(lua_State* L)                                                    \
    {                                                                                                        \
        PushScriptObject(L, VariableSelf(L, #field)->field);                                                 \
        return 1;                                                                                            \
    }

// The test is an expression over the local named self that the macro declares, so each use below
// must spell it that way.
#define BASEOBJECT_FLAG_VARIABLE(variable, test)                                                             \
    int tolua_get_CBaseObject_##variable(lua_State* L)                                                       \
    {                                                                                                        \
        const CBaseObject* self = VariableSelf(L, #variable);                                                \
        BindingPushFlag(L, (test));                                                                          \
        return 1;                                                                                            \
    }

// Zero is pushed as nil because Lua treats the number 0 as true. With Frozen at 0, "if obj.Frozen"
// fails; with 2 it succeeds and the script reads 2.
#define BASEOBJECT_STATE_VARIABLE(field)                                                                     \
    int tolua_get_CBaseObject_##field(lua_State* L)                                                          \
    {                                                                                                        \
        const int32_t value = VariableSelf(L, #field)->field;                                                \
        if (value != 0)                                                                                      \
            lua_pushnumber(L, value);                                                                        \
        else                                                                                                 \
            lua_pushnil(L);                                                                                  \
        return 1;                                                                                            \
    }

// The reference points into the object, so it goes through PushObjectReference and not a plain
// push. The const type name keeps it apart from a writable Matrix.
#define BASEOBJECT_MATRIX_VARIABLE(field)                                                                    \
    int tolua_get_CBaseObject_##field(lua_State* L)                                                          \
    {                                                                                                        \
        CBaseObject* self = VariableSelf(L, #field);                                                         \
        PushObjectReference(L, self, &self->field, "const Matrix");                                          \
        return 1;                                                                                            \
    }

// The macro argument serves as member name, accessor name and error text at once, so it must match
// the member exactly. Lua_pushstring copies the text: a script that read Name before a Rename
// keeps the old string.
BASEOBJECT_STRING_VARIABLE(Name)
BASEOBJECT_STRING_VARIABLE(CurrentClass)
BASEOBJECT_STRING_VARIABLE(OriginalSceneName)
BASEOBJECT_STATE_VARIABLE(Frozen)
BASEOBJECT_STATE_VARIABLE(Hidden)
BASEOBJECT_FLAG_VARIABLE(isSelected, (self->flagByte2 & OBJFLAG2_SELECTED) != 0)
BASEOBJECT_FLAG_VARIABLE(CollisionEnabled, (self->flagByte1 & OBJFLAG1_COLLISION_ENABLED) != 0)
BASEOBJECT_OBJECT_VARIABLE(belongsTo)
BASEOBJECT_OBJECT_VARIABLE(prev)
BASEOBJECT_OBJECT_VARIABLE(next)
BASEOBJECT_OBJECT_VARIABLE(objfirst)
BASEOBJECT_OBJECT_VARIABLE(objlast)
BASEOBJECT_MATRIX_VARIABLE(locationMatrix)
BASEOBJECT_MATRIX_VARIABLE(inverseLocationMatrix)
BASEOBJECT_MATRIX_VARIABLE(renderMatrix)
BASEOBJECT_MATRIX_VARIABLE(inverseRenderMatrix)
BASEOBJECT_OBJECT_VARIABLE(Update_prev)
BASEOBJECT_OBJECT_VARIABLE(Update_next)
BASEOBJECT_FLAG_VARIABLE(IsOnUpdateList, self->IsOnUpdateList != 0)
BASEOBJECT_OBJECT_VARIABLE(Temporary_prev)
BASEOBJECT_OBJECT_VARIABLE(Temporary_next)
BASEOBJECT_FLAG_VARIABLE(IsOnTemporaryList, self->IsOnTemporaryList != 0)
BASEOBJECT_FLAG_VARIABLE(IsOnVisibleList, self->IsOnVisibleList != 0)

// --- Identity and class ---------------------------------------------------------------------

int tolua_objects_CBaseObject_GetId00(lua_State* L)
{
    return PushIntResult(L, PlainSelf(L, "GetId")->id);
}

int tolua_objects_CBaseObject_Rename00(lua_State* L)
{
    // The list describes the arguments after self, so its first entry is stack index 2. The other
    // wrappers follow the same numbering.
    CheckArguments(L, "Rename", false, {kArgString});
    const char* name = StringArgument(L, 2);
    SelfOf(L, "Rename")->Rename(name);
    return 0;
}

// One shared bit is enough: type bits 0110 against mask 0100 give 0100, which is true. The
// parentheses around mask matter for combined masks, since & binds tighter than | and the later
// terms would otherwise be added to the result unmasked.
#define BASEOBJECT_TYPE_TEST(name, mask)                                                                     \
    int tolua_objects_CBaseObject_##name##00(lua_State * L)                                                  \
    {                                                                                                        \
        return PushFlagResult(L, (PlainSelf(L, #name)->GetType() & (mask)) != 0);                            \
    }

BASEOBJECT_TYPE_TEST(IsMesh, TYPE_MESH)
BASEOBJECT_TYPE_TEST(IsCharacter, TYPE_BASE_CHARACTER)
BASEOBJECT_TYPE_TEST(IsPath, TYPE_PATH)
BASEOBJECT_TYPE_TEST(IsTestBox, TYPE_TEST_BOX)
BASEOBJECT_TYPE_TEST(IsItem, TYPE_ITEM)
BASEOBJECT_TYPE_TEST(IsWeapon, TYPE_WEAPON)
BASEOBJECT_TYPE_TEST(IsWeaponModule, TYPE_WEAPON_MODULE)
BASEOBJECT_TYPE_TEST(IsBillboardOrBillboardGroup,
                     TYPE_BILLBOARD_CONTAINER | TYPE_BILLBOARD | TYPE_BILLBOARD_SYSTEM)
BASEOBJECT_TYPE_TEST(IsLight, TYPE_LIGHT)
BASEOBJECT_TYPE_TEST(IsFlag, TYPE_FLAG)

// --- Templates and optimisation -------------------------------------------------------------

int tolua_objects_CBaseObject_GetTemplateID00(lua_State* L)
{
    const CBaseTemplate* objectTemplate = PlainSelf(L, "GetTemplateID")->objectTemplate;
    // An object without a template reports -1 instead of raising an error.
    return PushIntResult(L, objectTemplate ? objectTemplate->id : -1);
}

int tolua_objects_CBaseObject_ChangeTemplate00(lua_State* L)
{
    CheckArguments(L, "ChangeTemplate", false, {kArgString});
    const char* name = StringArgument(L, 2);
    // The outcome goes back to the script as a flag, unlike Rename, which returns nothing.
    return PushFlagResult(L, SelfOf(L, "ChangeTemplate")->ChangeTemplate(name));
}

// --- Hierarchy --------------------------------------------------------------------------------

int tolua_objects_CBaseObject_ChangeParent00(lua_State* L)
{
    CheckArguments(L, "ChangeParent", false, {kArgOptionalObject, kArgOptionalFlag});
    CBaseObject* newParent = ObjectArgument(L, 2);
    // Without a third argument force is false. The last parameter of ChangeParent is fixed to
    // false below, so scripts have no way to set it.
    const bool force = BindingToFlag(L, 3, false);
    SelfOf(L, "ChangeParent")->ChangeParent(newParent, force, false);
    return 0;
}

int tolua_objects_CBaseObject_GetTopParent00(lua_State* L)
{
    CheckArguments(L, "GetTopParent", true, {});
    return PushObjectResult(L, SelfOf(L, "GetTopParent")->GetTopParent());
}

int tolua_objects_CBaseObject_FindChildByClass00(lua_State* L)
{
    CheckArguments(L, "FindChildByClass", false, {kArgString});
    // The pointer belongs to the Lua string and stays valid during the search because the argument
    // remains on the stack.
    const char* expression = lua_tostring(L, 2);
    return PushObjectResult(L, SelfOf(L, "FindChildByClass")->FindChildByClass(expression));
}

int tolua_objects_CBaseObject_FindChildByTemplate00(lua_State* L)
{
    CheckArguments(L, "FindChildByTemplate", false, {kArgString});
    const char* name = StringArgument(L, 2);
    return PushObjectResult(L, SelfOf(L, "FindChildByTemplate")->FindChildByTemplate(name));
}

int tolua_objects_CBaseObject_FindChildByID00(lua_State* L)
{
    CheckArguments(L, "FindChildByID", false, {kArgNumber});
    const int32_t id = IntArgument(L, 2);
    return PushObjectResult(L, SelfOf(L, "FindChildByID")->FindChildByID(id));
}

int tolua_objects_CBaseObject_FindNearestChildByClass00(lua_State* L)
{
    CheckArguments(L, "FindNearestChildByClass", false, {kArgVector3Reference, kArgString});
    // The argument check has to come first: tolua_tousertype doesn't test the type and yields
    // nullptr for a missing value, and the point is dereferenced for the call below.
    const auto* point = static_cast<const CVector3*>(tolua_tousertype(L, 2, nullptr));
    const char* expression = lua_tostring(L, 3);
    CBaseObject* self = SelfOf(L, "FindNearestChildByClass");
    return PushObjectResult(L, self->FindNearestChildByClass(*point, expression));
}

int tolua_objects_CBaseObject_DuplicateMeAndChildren00(lua_State* L)
{
    CheckArguments(L, "DuplicateMeAndChildren", false, {kArgOptionalObject});
    CBaseObject* newParent = ObjectArgument(L, 2);
    CBaseObject* self = SelfOf(L, "DuplicateMeAndChildren");
    // The script receives the object returned by the duplication, or nil if there is none.
    return PushObjectResult(L, self->DuplicateMeAndChildren(newParent));
}

// --- Object sets --------------------------------------------------------------------------------

int tolua_objects_CBaseObject_GetObjectSetsCount00(lua_State* L)
{
    CheckArguments(L, "GetObjectSetsCount", true, {});
    return PushIntResult(L, SelfOf(L, "GetObjectSetsCount")->GetObjectSetsCount());
}

int tolua_objects_CBaseObject_GetObjectSetSize00(lua_State* L)
{
    CheckArguments(L, "GetObjectSetSize", true, {kArgNumber});
    // The index is handed on without a shift from Lua's usual counting from 1, so scripts must
    // count as the object's own method does.
    const int32_t index = IntArgument(L, 2);
    return PushIntResult(L, SelfOf(L, "GetObjectSetSize")->GetObjectSetSize(index));
}

int tolua_objects_CBaseObject_GetObjectSetElement00(lua_State* L)
{
    CheckArguments(L, "GetObjectSetElement", true, {kArgNumber, kArgNumber});
    const int32_t index = IntArgument(L, 2);
    const int32_t element = IntArgument(L, 3);
    // Set index first, then the element within that set. A null element reaches the script as nil.
    return PushObjectResult(L, SelfOf(L, "GetObjectSetElement")->GetObjectSetElement(index, element));
}

int tolua_objects_CBaseObject_CloneObjectSetsTo00(lua_State* L)
{
    // The target is a required object here, whereas ChangeParent and DuplicateMeAndChildren accept
    // an optional one.
    CheckArguments(L, "CloneObjectSetsTo", false, {kArgObject});
    CBaseObject* other = ObjectArgument(L, 2);
    SelfOf(L, "CloneObjectSetsTo")->CloneObjectSetsTo(other);
    return 0;
}
