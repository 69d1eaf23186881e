// The ".lb" writer and reader, the mate check and the validation before a scene switch.
// The reader builds everything in scratch tables first and touches the running state only
// once the whole file has been read and checked; the validation walks the tables in C and
// clears references directly, so names typed by players never become script text.
#include "script/SavedScriptState.h"

#include "core/BoundingBox.h"
#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/OctCell.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "files/ChunkSaver.h"
#include "files/GameDebugFeel.h"
#include "platform/SafeReplace.h"
#include "script/Bindings.h"
#include "script/ClassChain.h"
#include "script/LuaSystem.h"
#include "script/LuaSystemDetail.h"
#include "script/ScriptHooks.h"

#include <lua.hpp>

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// SaveLuaState copies the chunk size into the header with a plain memcpy of an int32_t, and the
// body is read and written as little-endian, so a host of the other byte order would produce a
// header that disagrees with its own payload.
static_assert(std::endian::native == std::endian::little, "record payloads are copied as little-endian");

namespace savedscriptstate
{

// The array holds five bytes with its terminator, but the file carries only the four letters.
// SaveLuaState therefore names the length 4 explicitly, and its header is 4 tag bytes plus a
// 4-byte size, 8 bytes before the body starts.
constexpr char kChunkTag[] = "LuaE";
// Nesting beyond this is written as "nothing" and refused when read: C recursion is
// bounded whatever a script builds or a file claims.
constexpr int kMaxDepth = 200;
// Object names hold at most 59 characters; a longer record names no object.
constexpr size_t kMaxObjectName = 59;

// Compared exactly, case included, at both the global and the nested level. "true" does not begin
// with 'g', so as a global it is refused already; its place in this list matters only for keys
// inside tables.
const char* const kNeverSaved[] = {"gSave", "true", "gInterfaceScreens", "gKeyboard", "gComLink"};

// Saving and loading both treat an inactive script system as success with nothing to do, so their
// callers see a failure only when a running state could not be written or restored.
bool IsActive()
{
    return gLua.GetState() != nullptr && gLua.IsRunning();
}

// --- The math value types ------------------------------------------------------------

// Binary layout of one math value: its fields in member order, little-endian.
struct MathType
{
    // The registry name of the metatable. The writer also looks up the same name with "const " in
    // front, while the reader creates values under the plain name only.
    const char* name;
    // The record code, written as one byte before the payload and used by the reader to find this
    // row again.
    uint8_t code;
    // Payload size without the code byte. The reader advances by exactly this much, so it must
    // equal what PutMathValue appends for the code; a mismatch would make the reader take payload
    // bytes for the next record.
    size_t bytes;
};

// The sizes follow from the fields: a Matrix is 16 floats of 4 bytes, 64 in all; a COctElement is
// three 16-bit integers, 6 bytes, and a COctBox two of those, 12. A new type needs a row here, a
// case in PutMathValue and a case in PushMathValue, all agreeing on order and size.
const MathType kMathTypes[] = {
    {"Vector", LSR_VECTOR, 16},          {"CVector3", LSR_VECTOR3, 12},
    {"CVector2", LSR_VECTOR2, 8},        {"Matrix", LSR_MATRIX, 64},
    {"CGameTime", LSR_GAME_TIME, 8},     {"CBoundingBox", LSR_BOUNDING_BOX, 24},
    {"COctElement", LSR_OCT_ELEMENT, 6}, {"COctBox", LSR_OCT_BOX, 12},
    {"Quaternion", LSR_QUATERNION, 16},
};
constexpr size_t kMathTypeCount = sizeof(kMathTypes) / sizeof(kMathTypes[0]);

// Null is a normal answer: ReadValue asks here first and, on null, goes on to the codes that are
// not math values. The math codes must therefore stay distinct from the other value codes.
const MathType* MathTypeOfCode(uint8_t code)
{
    for (const MathType& type : kMathTypes)
    {
        if (type.code == code)
            return &type;
    }
    return nullptr;
}

void PutFloats(std::string& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        AppendLeValue(out, values[i]);
}

// Three components in the order x, y, z, which OctElementAt reads back at offsets 0, 2 and 4.
void PutOctElement(std::string& out, const COctElement& e)
{
    AppendLeValue(out, e.x);
    AppendLeValue(out, e.y);
    AppendLeValue(out, e.z);
}

// The value's fields, field by field.
void PutMathValue(std::string& out, uint8_t code, const void* address)
{
    // The caller has written the type code already, so each case appends the payload alone. Fields
    // are copied one at a time, which keeps any padding of the classes out of the file.
    switch (code)
    {
    case LSR_VECTOR:
    {
        const Vector& v = *static_cast<const Vector*>(address);
        const float f[4] = {v.x, v.y, v.z, v.w};
        PutFloats(out, f, 4);
        break;
    }
    case LSR_VECTOR3:
    {
        const CVector3& v = *static_cast<const CVector3*>(address);
        const float f[3] = {v.x, v.y, v.z};
        PutFloats(out, f, 3);
        break;
    }
    case LSR_VECTOR2:
    {
        const CVector2& v = *static_cast<const CVector2*>(address);
        const float f[2] = {v.x, v.y};
        PutFloats(out, f, 2);
        break;
    }
    case LSR_MATRIX:
        // Takes the address of the first element and runs through all 16 floats row by row.
        // PushMathValue undoes this with m[i / 4][i % 4]: the float at i = 6 is m[1][2].
        PutFloats(out, &static_cast<const Matrix*>(address)->m[0][0], 16);
        break;
    case LSR_GAME_TIME:
        // The time goes out as its tick count and comes back through CGameTime::FromTicks as a
        // 64-bit integer, so no precision is lost to a float on the way.
        AppendLeValue(out, static_cast<const CGameTime*>(address)->GetTicks());
        break;
    case LSR_BOUNDING_BOX:
    {
        const CBoundingBox& b = *static_cast<const CBoundingBox*>(address);
        const float f[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
        PutFloats(out, f, 6);
        break;
    }
    case LSR_OCT_ELEMENT:
        PutOctElement(out, *static_cast<const COctElement*>(address));
        break;
    case LSR_OCT_BOX:
        PutOctElement(out, static_cast<const COctBox*>(address)->min);
        PutOctElement(out, static_cast<const COctBox*>(address)->max);
        break;
    case LSR_QUATERNION:
    {
        const Quaternion& q = *static_cast<const Quaternion*>(address);
        // c comes first, matching the argument order of the Quaternion constructor that
        // PushMathValue calls with floats 0 to 3.
        const float f[4] = {q.c, q.x, q.y, q.z};
        PutFloats(out, f, 4);
        break;
    }
    default:
        break;
    }
}

// i counts floats, not bytes: i = 3 reads bytes 12 to 15. There is no range check here, since
// ReadValue has already claimed the full payload of the type before any value is built from it.
float FloatAt(const uint8_t* bytes, int i)
{
    return GetLeValue<float>(bytes + 4 * i);
}

// Reads 6 bytes. For a COctBox the second corner begins right after the first, hence the offset of
// 6 in PushMathValue.
COctElement OctElementAt(const uint8_t* bytes)
{
    COctElement e;
    e.x = GetLeValue<int16_t>(bytes);
    e.y = GetLeValue<int16_t>(bytes + 2);
    e.z = GetLeValue<int16_t>(bytes + 4);
    return e;
}

// A new heap value of the record's type holding the bytes, pushed as a clone the script
// state owns (its collector deletes it). Nil when the scripts do not know the type.
void PushMathValue(lua_State* L, const MathType& type, const uint8_t* bytes)
{
    // The type is looked up before anything is allocated, so a type unknown to this state costs no
    // heap object. One value is pushed on either path, which ReadValue relies on when it tests for
    // nil.
    luaL_getmetatable(L, type.name);
    const bool known = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!known)
    {
        lua_pushnil(L);
        return;
    }
    void* value = nullptr;
    switch (type.code)
    {
    case LSR_VECTOR:
        value = new Vector(FloatAt(bytes, 0), FloatAt(bytes, 1), FloatAt(bytes, 2), FloatAt(bytes, 3));
        break;
    case LSR_VECTOR3:
        value = new CVector3(FloatAt(bytes, 0), FloatAt(bytes, 1), FloatAt(bytes, 2));
        break;
    case LSR_VECTOR2:
        value = new CVector2(FloatAt(bytes, 0), FloatAt(bytes, 1));
        break;
    case LSR_MATRIX:
    {
        Matrix* matrix = new Matrix();
        for (int i = 0; i < 16; ++i)
            matrix->m[i / 4][i % 4] = FloatAt(bytes, i);
        value = matrix;
        break;
    }
    case LSR_GAME_TIME:
        value = new CGameTime(CGameTime::FromTicks(GetLeValue<int64_t>(bytes)));
        break;
    case LSR_BOUNDING_BOX:
    {
        CBoundingBox* box = new CBoundingBox();
        box->min = CVector3(FloatAt(bytes, 0), FloatAt(bytes, 1), FloatAt(bytes, 2));
        box->max = CVector3(FloatAt(bytes, 3), FloatAt(bytes, 4), FloatAt(bytes, 5));
        value = box;
        break;
    }
    case LSR_OCT_ELEMENT:
        value = new COctElement(OctElementAt(bytes));
        break;
    case LSR_OCT_BOX:
        value = new COctBox(OctElementAt(bytes), OctElementAt(bytes + 6));
        break;
    case LSR_QUATERNION:
        value = new Quaternion(FloatAt(bytes, 0), FloatAt(bytes, 1), FloatAt(bytes, 2), FloatAt(bytes, 3));
        break;
    default:
        break;
    }
    luasystemdetail::PushEngineClone(L, value, type.name);
}

// --- Keys ------------------------------------------------------------------------------

bool HasLowerCaseLetter(const char* text, size_t length)
{
    // Only the ASCII letters a to z count; digits and underscores do not. "MAX_HP2" has none and
    // "MaxHp" has some. An empty text answers false.
    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] >= 'a' && text[i] <= 'z')
            return true;
    }
    return false;
}

// strcmp needs a terminated text; the keys passed in come from lua_tolstring, which guarantees the
// terminator.
bool IsNeverSaved(const char* text)
{
    for (const char* name : kNeverSaved)
    {
        if (std::strcmp(text, name) == 0)
            return true;
    }
    return false;
}

// Editor category tables ("Categ" and "_" as the seventh character) are rebuilt at start.
bool IsCategoryName(const char* text, size_t length)
{
    // The length test comes first because text[6] is read directly. The sixth character may be
    // anything: "Categ1_Trees" matches, while "Category" does not, its seventh character being
    // 'r'.
    return length >= 7 && std::strncmp(text, "Categ", 5) == 0 && text[6] == '_';
}

// A global is saved only when its name starts with a lower-case 'g': "gObjects" passes this first
// test and "Objects" does not. The length test keeps text[0] from being judged for an empty key.
bool AcceptGlobalKey(const char* text, size_t length)
{
    if (length == 0 || text[0] != 'g')
        return false;
    return !IsNeverSaved(text) && HasLowerCaseLetter(text, length) && !IsCategoryName(text, length);
}

// Inside gObjects constant-like names (all capitals) are data; elsewhere they are rebuilt
// by the scripts.
bool AcceptNestedKey(const char* text, size_t length, bool objectMates)
{
    // Two refusals hold in both modes: names with a leading dot, the form the bindings use for
    // their own tables such as ".get" and ".set", and the names in kNeverSaved. The mates mode
    // lifts only the second test, so "MAX_AMMO" is kept inside gObjects and dropped in another
    // table.
    if ((length > 0 && text[0] == '.') || IsNeverSaved(text))
        return false;
    if (!objectMates && (!HasLowerCaseLetter(text, length) || IsCategoryName(text, length)))
        return false;
    return true;
}

// --- Objects and mates -------------------------------------------------------------------

// Pushes the object's mate (nil when it has none).
void PushMate(lua_State* L, CBaseObject* object)
{
    // The path is registry, mate table, table of the object's script class, then the object's
    // address as a light user value. Going down it, the mate ends up above the class table and the
    // mate table, and the two removals take those out from under it, leaving the mate on top.
    lua_getfield(L, LUA_REGISTRYINDEX, kBindingMateTable);
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, scripthooks::ObjectScriptClass(object));
        if (lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            lua_remove(L, -2);
        }
    }
    lua_remove(L, -2);
}

// Follows the same path as PushMate and sets the last step to nil, leaving the class table and the
// mates of other objects in place. A missing table on the way means there is nothing to remove,
// and the stack ends as it began.
void RemoveMateTable(lua_State* L, CBaseObject* object)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kBindingMateTable);
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, scripthooks::ObjectScriptClass(object));
        if (lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// The address a user value of a bound class holds, or null.
void* UserValueAddress(lua_State* L, int index)
{
    // The address is the first pointer in the user value's block. The size test keeps a smaller
    // block from being read past its end, and light user values have a Lua type of their own, so
    // they are refused here.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*))
        return nullptr;
    return *static_cast<void**>(lua_touserdata(L, index));
}

// A user value whose class has the field Name: the address it holds (null for a value
// whose object is gone), else null with `isNamed` false.
void* NamedUserValue(lua_State* L, int index, bool& isNamed)
{
    // The two results separate three cases: not a named class (false and null), a named class
    // whose object is gone (true and null), and a named class with an address. IsDoomed depends on
    // the middle one. The copy is pushed because ClassHasNameField looks at the top of the stack.
    isNamed = false;
    if (lua_type(L, index) != LUA_TUSERDATA)
        return nullptr;
    lua_pushvalue(L, index);
    isNamed = ClassHasNameField(L);
    lua_pop(L, 1);
    return isNamed ? UserValueAddress(L, index) : nullptr;
}

void PushObject(lua_State* L, CBaseObject* object)
{
    luasystemdetail::PushEngineObject(L, object, scripthooks::ObjectScriptClass(object));
}

// Every object of the scene, for address tests in one step.
std::unordered_set<const void*> CollectSceneObjects()
{
    // Membership is decided by comparing addresses without following them, so a pointer held by a
    // script can be tested even when its object no longer exists. The set is a snapshot and must
    // be taken again after the scene may have changed.
    CDynArray<CBaseObject*> scene;
    scripthooks::CollectSceneObjects(scene);
    std::unordered_set<const void*> objects;
    for (int32_t i = 0; i < scene.GetCount(); ++i)
        objects.insert(scene[i]);
    return objects;
}

// The objects a scene switch carries over, with all their descendants.
CDynArray<CBaseObject*> CollectTransferHierarchy()
{
    CDynArray<CBaseObject*> hierarchy;
    scripthooks::CollectTransferHierarchy(hierarchy);
    return hierarchy;
}

// --- Writing ---------------------------------------------------------------------------

class Writer
{
public:
    // Prepares the two lookups the walk needs: the addresses of the objects now in the scene, and
    // the metatables of the math types. Both are taken once, so a Writer serves a single save and
    // must not be kept for a later one.
    explicit Writer(lua_State* L) : m_L(L), m_liveObjects(CollectSceneObjects())
    {
        for (size_t i = 0; i < kMathTypeCount; ++i)
        {
            for (int constant = 0; constant < 2; ++constant)
            {
                // "Vector" and "const Vector" have separate metatables but lead to the same row. A
                // const value is thus saved like any other and returns as an ordinary one, since
                // the reader uses the plain name.
                const std::string name = std::string(constant ? "const " : "") + kMathTypes[i].name;
                luaL_getmetatable(L, name.c_str());
                if (lua_istable(L, -1))
                    m_mathMetatables.emplace(lua_topointer(L, -1), &kMathTypes[i]);
                lua_pop(L, 1);
            }
        }
    }

    // The whole body: the globals' records ended by LSR_END.
    void WriteGlobals(std::string& out)
    {
        m_out = &out;
        lua_State* L = m_L;
        // Marks the global table as being written, so a saved global that refers back to the table
        // of globals becomes LSR_NOTHING instead of starting an endless walk.
        m_inProgress.insert(lua_topointer(L, LUA_GLOBALSINDEX));
        lua_pushnil(L);
        while (lua_next(L, LUA_GLOBALSINDEX) != 0)
        {
            // The key is passed as an absolute stack index, because the writing below pushes
            // values of its own and a relative index would then point elsewhere. Its value sits at
            // the next index up.
            WriteEntry(lua_gettop(L) - 1, true, false, 1);
            lua_pop(L, 1);
        }
        Put(LSR_END);
    }

private:
    void Put(uint8_t code) { m_out->push_back(static_cast<char>(code)); }

    // The stored length includes the terminator. The key "gHp" takes 9 bytes: the code, the length
    // 4 in four bytes, three letters and a zero. The text is appended by length, so zero bytes
    // inside a script string survive.
    void PutText(uint8_t code, const char* text, size_t length)
    {
        Put(code);
        AppendLeValue(*m_out, static_cast<int32_t>(length + 1));
        m_out->append(text, length);
        m_out->push_back('\0');
    }

    void PutNumberKey(int index)
    {
        Put(LSR_NUMBER_KEY);
        AppendLeValue(*m_out, static_cast<double>(lua_tonumber(m_L, index)));
    }

    // The reader takes the most recent object record as the owner of a mate block; the
    // writer follows it to place key objects' mates where they read back.
    void PutObject(CBaseObject* object)
    {
        const char* objectName = scripthooks::ObjectName(object);
        // Reads at most 60 characters. A name longer than the limit of 59 is thereby stored with
        // 60, a length FindObject refuses, so it resolves to no object instead of to another one
        // that shares its beginning.
        PutText(LSR_OBJECT, objectName, strnlen(objectName, kMaxObjectName + 1));
        m_current = object;
    }

    bool IsSavable(int index) const
    {
        // Asked about the value before its key is written. Functions, threads and light user
        // values make the whole entry disappear, key included, which differs from LSR_NOTHING, the
        // filler for a value refused after its key is already out.
        const int type = lua_type(m_L, index);
        return type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TBOOLEAN || type == LUA_TTABLE ||
               type == LUA_TUSERDATA;
    }

    CBaseObject* LiveObject(int index)
    {
        bool named = false;
        void* address = NamedUserValue(m_L, index, named);
        // The cast back to an object is justified by the set: the address must be one the scene
        // collection delivered. A gone object and one outside the scene both answer null.
        if (!address || m_liveObjects.count(address) == 0)
            return nullptr;
        return static_cast<CBaseObject*>(address);
    }

    // A table with a binding type of its own (a class table) is no plain table.
    bool IsPlainTable(int index) const
    {
        // The registry maps the metatable of a bound type to its type name, so a string found
        // under the metatable marks a class table. A table given an ordinary metatable by a script
        // still counts as plain, but only its entries are written, not that metatable.
        if (!lua_getmetatable(m_L, index))
            return true;
        lua_rawget(m_L, LUA_REGISTRYINDEX);
        const bool bound = lua_type(m_L, -1) == LUA_TSTRING;
        lua_pop(m_L, 1);
        return !bound;
    }

    const MathType* MathTypeOf(int index) const
    {
        // Types are recognised by the identity of the metatable, so no names are compared per
        // value. lua_getmetatable pushes nothing when it answers zero, which is why the early
        // return has nothing to pop.
        if (!lua_getmetatable(m_L, index))
            return nullptr;
        const auto found = m_mathMetatables.find(lua_topointer(m_L, -1));
        lua_pop(m_L, 1);
        return found == m_mathMetatables.end() ? nullptr : found->second;
    }

    void WriteValue(int index, bool objectMates, int depth)
    {
        lua_State* L = m_L;
        // A key record is already in the output, so every path must write one value record; what
        // cannot be saved becomes LSR_NOTHING. Returning without a record would make the reader
        // take the next key for this value.
        switch (lua_type(L, index))
        {
        case LUA_TNUMBER:
            Put(LSR_NUMBER);
            AppendLeValue(*m_out, static_cast<double>(lua_tonumber(L, index)));
            return;
        case LUA_TSTRING:
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            PutText(LSR_TEXT, text, length);
            return;
        }
        case LUA_TBOOLEAN:
            Put(LSR_BOOLEAN);
            // One byte, 0 or 1; the reader treats a larger value as damage.
            Put(lua_toboolean(L, index) ? 1 : 0);
            return;
        case LUA_TTABLE:
            if (IsPlainTable(index))
            {
                WriteTable(index, objectMates, depth);
                return;
            }
            Put(LSR_NOTHING);
            return;
        case LUA_TUSERDATA:
            WriteUserValue(index, objectMates, depth);
            return;
        default:
            Put(LSR_NOTHING);
            return;
        }
    }

    void WriteTable(int index, bool objectMates, int depth)
    {
        const void* table = lua_topointer(m_L, index);
        // The set holds only the tables on the path from the globals to this one. It cuts cycles,
        // but a table reachable in two separate ways is written twice and comes back as two
        // independent tables.
        if (m_inProgress.count(table) != 0)
        {
            ConsolePrint(COLOR_RED, "warning: a table that contains itself is not saved again");
            Put(LSR_NOTHING);
            return;
        }
        // A global's value is written at depth 1, so the deepest table written is at depth 199.
        // The reader counts the same levels and refuses only beyond 200, so the nesting the writer
        // allows can be read back. The eight stack slots cover what one level pushes before it
        // descends.
        if (depth >= kMaxDepth || !lua_checkstack(m_L, 8))
        {
            ConsolePrint(COLOR_RED, "warning: tables nested deeper than %d levels are not saved", kMaxDepth);
            Put(LSR_NOTHING);
            return;
        }
        Put(LSR_TABLE);
        m_inProgress.insert(table);
        WriteEntries(index, objectMates, depth + 1);
        // Taken out again once its entries are done, so the same table may still be written under
        // a later key.
        m_inProgress.erase(table);
    }

    void WriteUserValue(int index, bool objectMates, int depth)
    {
        // Math values are tested first and stored by content; objects are stored by name alone and
        // looked up in the scene when loading. A math value without an address, like an object
        // outside the scene, falls through to LSR_NOTHING.
        if (const MathType* type = MathTypeOf(index))
        {
            const void* address = UserValueAddress(m_L, index);
            if (address)
            {
                Put(type->code);
                PutMathValue(*m_out, type->code, address);
                return;
            }
        }
        else if (CBaseObject* object = LiveObject(index))
        {
            // The mate block directly follows the object record. The reader has then finished the
            // value, meets LSR_MATE where a key could stand, and assigns the block to the object
            // it read last.
            PutObject(object);
            if (objectMates)
                WriteMate(object, depth);
            return;
        }
        Put(LSR_NOTHING);
    }

    // LSR_MATE, the mate's entries (mates mode off below them) and LSR_END, once per
    // object; nothing when the object has no mate table.
    void WriteMate(CBaseObject* object, int depth)
    {
        // An object can occur many times under gObjects, but its mate is written at the first
        // occurrence that allows it; later ones carry just the name.
        if (m_matesWritten.count(object) != 0)
            return;
        lua_State* L = m_L;
        PushMate(L, object);
        if (lua_istable(L, -1))
        {
            const void* mate = lua_topointer(L, -1);
            // A mate that is already being written or lies too deep is simply left out. No filler
            // is needed, because the object record before it is a complete value by itself.
            if (m_inProgress.count(mate) == 0 && depth < kMaxDepth && lua_checkstack(L, 8))
            {
                m_matesWritten.insert(object);
                m_inProgress.insert(mate);
                Put(LSR_MATE);
                // The mates mode is off for the entries, so objects held by a mate are written by
                // name and do not pull in their own mates. The stricter key rules of
                // AcceptNestedKey apply here too.
                WriteEntries(lua_gettop(L), false, depth + 1);
                m_inProgress.erase(mate);
            }
        }
        lua_pop(L, 1);
    }

    void WriteEntries(int table, bool objectMates, int depth)
    {
        lua_State* L = m_L;
        lua_pushnil(L);
        while (lua_next(L, table) != 0)
        {
            WriteEntry(lua_gettop(L) - 1, false, objectMates, depth);
            lua_pop(L, 1);
        }
        Put(LSR_END);
    }

    // One key (at `key`) and its value (just above it); nothing for a value that is never
    // saved or a key the level does not take. Globals take the keys AcceptGlobalKey takes,
    // and only "gObjects" writes the mates of the objects it holds; below them the keys
    // follow AcceptNestedKey and the mates mode carries on, with a key object's mate after
    // its value.
    void WriteEntry(int key, bool global, bool objectMates, int depth)
    {
        lua_State* L = m_L;
        // This test must precede the key record: once a key is out, the reader insists on a value.
        if (!IsSavable(key + 1))
            return;
        // Each key is read only as the type it already has. lua_tolstring would turn a number key
        // into a string in place, and the lua_next that continues from this key would then fail.
        switch (lua_type(L, key))
        {
        case LUA_TNUMBER:
            PutNumberKey(key);
            WriteValue(key + 1, objectMates, depth);
            break;
        case LUA_TSTRING:
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, key, &length);
            if (global ? AcceptGlobalKey(text, length) : AcceptNestedKey(text, length, objectMates))
            {
                PutText(LSR_TEXT_KEY, text, length);
                // At the global level the mates mode is decided by name, and "gObjects" alone
                // turns it on. Further down the mode received is passed along unchanged.
                WriteValue(key + 1, global ? std::strcmp(text, "gObjects") == 0 : objectMates, depth);
            }
            break;
        }
        case LUA_TUSERDATA:
            // Of user values, only objects now in the scene can serve as keys. A math value used
            // as a key could not be found again by content after loading, so its entry is left
            // out.
            if (CBaseObject* object = LiveObject(key))
            {
                PutObject(object);
                WriteValue(key + 1, objectMates, depth);
                if (objectMates)
                    WriteKeyMate(object, depth);
            }
            break;
        // Keys of the remaining types, such as booleans and tables, are dropped together with
        // their values.
        default:
            break;
        }
    }

    // A key object's mate can only follow its value (the reader expects a value right
    // after a key), and only while that object is still the most recent one named.
    void WriteKeyMate(CBaseObject* object, int depth)
    {
        if (m_matesWritten.count(object) != 0)
            return;
        // With gObjects[A] = true the records are object A, a boolean, then A's mate, and the
        // reader still has A as the last object. With gObjects[A] = B the last object is B, so a
        // block written now would be read as B's mate.
        if (m_current == object)
        {
            WriteMate(object, depth);
            return;
        }
        // The mate is looked up only to decide on the warning; an object without one loses nothing
        // and is passed over silently.
        PushMate(m_L, object);
        const bool hasMate = lua_istable(m_L, -1);
        lua_pop(m_L, 1);
        if (hasMate)
            ConsolePrint(
                COLOR_RED,
                "warning: the mate of %s, a key in gObjects whose value names another object, is not saved",
                scripthooks::ObjectName(object));
    }

    lua_State* m_L;
    // Borrowed from the caller and set by WriteGlobals; the Put functions need it before they run.
    std::string* m_out = nullptr;
    std::unordered_set<const void*> m_liveObjects;
    std::unordered_map<const void*, const MathType*> m_mathMetatables;
    // The tables and mates now open above the current entry, not all those visited.
    std::unordered_set<const void*> m_inProgress;
    std::unordered_set<const void*> m_matesWritten;
    // The object named by the last object record, whether as key or value; it mirrors the reader's
    // member of the same name.
    CBaseObject* m_current = nullptr;
};

// --- Reading ---------------------------------------------------------------------------

// A mate block read for an object, applied once the whole file has been accepted.
struct PendingMate
{
    // Found by name while reading and null when the scene has no such object. ApplyMates checks
    // the address against the scene again before using it.
    CBaseObject* object;
    // Kept for the message when the object is gone and can no longer be asked for its name.
    std::string name;
    // Slot in the anchor table, not a stack index, so it stays valid after the protected call that
    // read the file has ended.
    int scratch;
};

// gAttackManager is filled in place: the existing table receives a scratch table's entries.
struct PendingFill
{
    // Both are slots in the anchor table: the table that scripts already hold, and the scratch
    // table with the saved entries.
    int target;
    int source;
};

// Parses the body by mutual recursion: ReadKeys takes key records and hands each to ReadValue,
// which returns to ReadKeys for nested tables. Results go to scratch tables, with mates, fills and
// warnings queued for LoadLuaState. On failure it returns false without tidying the Lua stack, so
// it must run inside a protected call whose end discards what is left there. The bytes are
// borrowed and must outlive it.
class Reader
{
public:
    Reader(lua_State* L, const uint8_t* data, size_t size, const CDynArray<CBaseObject*>& transfer)
        : m_L(L), m_data(data), m_size(size)
    {
        for (int32_t i = 0; i < transfer.GetCount(); ++i)
            m_transfer.insert(transfer[i]);
    }

    // Stack on entry: the scratch table of the globals and the anchor table of the other
    // scratch tables, on top. False with the reason set when the body is malformed.
    bool ReadBody(int globals, int anchor)
    {
        m_anchor = anchor;
        if (!ReadKeys(globals, 0))
            return false;
        // The LSR_END of the globals must be the last byte of the body. Bytes left over mean the
        // records were misread or the size is wrong, so the file is refused as a whole.
        if (m_position != m_size)
            return Fail("invalid file format 0x2 (data after the end of the globals)");
        return true;
    }

    const std::string& GetError() const { return m_error; }
    size_t GetErrorOffset() const { return m_errorOffset; }
    const std::vector<PendingMate>& GetMates() const { return m_mates; }
    const std::vector<PendingFill>& GetFills() const { return m_fills; }
    const std::vector<std::string>& GetWarnings() const { return m_warnings; }
    bool IsTransferred(CBaseObject* object) const { return m_transfer.count(object) != 0; }

private:
    bool Fail(const char* reason)
    {
        // Only the first reason is kept, so the innermost failure survives while outer levels
        // return. The offset is the position reached within the body, past what was consumed: an
        // unknown code at offset 10 is reported as 11. The constant false lets callers fail in a
        // single return statement.
        if (m_error.empty())
        {
            m_error = reason;
            m_errorOffset = m_position;
        }
        return false;
    }

    bool ReadByte(uint8_t& value)
    {
        if (m_position >= m_size)
            return false;
        value = m_data[m_position++];
        return true;
    }

    bool ReadBytes(size_t count, const uint8_t*& bytes)
    {
        // Compared against the bytes left instead of adding count to the position, so a large
        // count cannot wrap around. The position never passes the size, which keeps the
        // subtraction valid.
        if (count > m_size - m_position)
            return false;
        bytes = m_data + m_position;
        m_position += count;
        return true;
    }

    bool ReadNumber(double& value)
    {
        const uint8_t* bytes = nullptr;
        if (!ReadBytes(8, bytes))
            return false;
        value = GetLeValue<double>(bytes);
        return true;
    }

    // Length (terminator included), text and terminator: 1 <= length <= bytes left and a
    // final zero byte, or the record is malformed.
    bool ReadText(const char*& text, size_t& length)
    {
        const uint8_t* bytes = nullptr;
        if (!ReadBytes(4, bytes))
            return false;
        const int32_t stored = GetLeValue<int32_t>(bytes);
        // The lower bound is tested on the signed value, before the cast would turn a negative
        // length into a huge one. A stored length of 4 with 3 bytes left is refused; a stored
        // length of 1 is the empty text.
        if (stored < 1 || static_cast<size_t>(stored) > m_size - m_position)
            return false;
        if (m_data[m_position + static_cast<size_t>(stored) - 1] != 0)
            return false;
        // Points into the file's bytes without copying. The text can be used as a C string because
        // its terminator has just been verified.
        text = reinterpret_cast<const char*>(m_data + m_position);
        length = static_cast<size_t>(stored) - 1;
        m_position += static_cast<size_t>(stored);
        return true;
    }

    // The first object of the scene (depth first) with the name, ignoring case.
    CBaseObject* FindObject(const char* name, size_t length)
    {
        // A name beyond the limit, or one with a zero byte inside, can belong to no object and is
        // turned away before the index is built or searched.
        if (length > kMaxObjectName || std::memchr(name, 0, length) != nullptr)
            return nullptr;
        // The index is built on the first object record, so a file without objects never walks the
        // scene. emplace ignores a name already present, which makes the first object in scene
        // order win over later ones of the same name.
        if (!m_namesIndexed)
        {
            m_namesIndexed = true;
            CDynArray<CBaseObject*> scene;
            scripthooks::CollectSceneObjects(scene);
            for (int32_t i = 0; i < scene.GetCount(); ++i)
            {
                const char* objectName = scripthooks::ObjectName(scene[i]);
                m_names.emplace(Lower(objectName, strnlen(objectName, kMaxObjectName + 1)), scene[i]);
            }
        }
        const auto found = m_names.find(Lower(name, length));
        return found == m_names.end() ? nullptr : found->second;
    }

    static std::string Lower(const char* text, size_t length)
    {
        // Lowers the ASCII letters only, adding 32 ('A' is 65, 'a' is 97), independent of the
        // locale. Index and query both pass through here, so they compare alike.
        std::string lower(text, length);
        for (char& c : lower)
        {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        }
        return lower;
    }

    bool ReadObjectName()
    {
        const char* name = nullptr;
        size_t length = 0;
        if (!ReadText(name, length))
            return false;
        // Stays null when the scene has no such object, while the name is remembered either way.
        // The warnings and the owner of a following mate block depend on both being set together.
        m_current = FindObject(name, length);
        m_currentName.assign(name, length);
        return true;
    }

    // The records keys and values share; each pushes what it read (the object of an object
    // record, nil when it is gone) and is false, pushing nothing, when the record is damaged.
    bool PushObjectRecord()
    {
        if (!ReadObjectName())
            return false;
        if (m_current)
            PushObject(m_L, m_current);
        else
            lua_pushnil(m_L);
        return true;
    }

    bool PushTextRecord()
    {
        const char* text = nullptr;
        size_t length = 0;
        if (!ReadText(text, length))
            return false;
        lua_pushlstring(m_L, text, length);
        return true;
    }

    bool PushNumberRecord()
    {
        double number = 0;
        if (!ReadNumber(number))
            return false;
        lua_pushnumber(m_L, number);
        return true;
    }

    // Anchors the value on top (popped) and answers its slot.
    int Anchor()
    {
        // Slots count up from 1. The anchor table keeps each table from the collector between
        // reading and applying, and gives it a number that outlasts this call's stack, where the
        // anchor itself has a different index.
        const int slot = static_cast<int>(lua_objlen(m_L, m_anchor)) + 1;
        lua_rawseti(m_L, m_anchor, slot);
        return slot;
    }

    // Key records into the table at `table` until LSR_END.
    bool ReadKeys(int table, int depth)
    {
        lua_State* L = m_L;
        // The writer's limit applies to the file as well, since a damaged or foreign file could
        // nest without end. Depth 0 is the table of the globals.
        if (depth > kMaxDepth || !lua_checkstack(L, 8))
            return Fail("tables nested too deeply");
        for (;;)
        {
            uint8_t code = 0;
            if (!ReadByte(code))
                return Fail("invalid file format 0x2 (the data ends inside a table)");
            switch (code)
            {
            case LSR_END:
                return true;
            case LSR_OBJECT:
                if (!PushObjectRecord())
                    return Fail("invalid file format 0x2 (damaged object name)");
                break;
            case LSR_TEXT_KEY:
                if (!PushTextRecord())
                    return Fail("invalid file format 0x2 (damaged text)");
                break;
            case LSR_NUMBER_KEY:
                if (!PushNumberRecord())
                    return Fail("invalid file format 0x2 (damaged number)");
                // Lua raises an error when a value is stored under NaN, so such a key is reported
                // here as a damaged file with its offset.
                if (std::isnan(lua_tonumber(L, -1)))
                    return Fail("invalid file format 0x2 (a key that is not a number)");
                break;
            case LSR_MATE:
            {
                // Both are copied before the block is read, because an object record inside the
                // mate overwrites the current object and its name.
                CBaseObject* owner = m_current;
                const std::string ownerName = m_currentName;
                lua_newtable(L);
                lua_pushvalue(L, -1);
                // Anchor consumes the copy just pushed; the table itself stays on top as the
                // target of the entries that follow.
                const int slot = Anchor();
                const bool ok = ReadKeys(lua_gettop(L), depth + 1);
                lua_pop(L, 1);
                if (!ok)
                    return false;
                m_mates.push_back(PendingMate{owner, ownerName, slot});
                // A mate block is no entry of the table being read, so the loop goes straight to
                // the next record and expects no value.
                continue;
            }
            default:
                return Fail("invalid file format 0x2");
            }
            // The gone key's name is passed as a copy, since reading the value may name another
            // object before the warning is composed.
            if (!ReadValue(table, depth, code == LSR_OBJECT && !m_current ? m_currentName : std::string()))
                return false;
        }
    }

    // The value record for the key on top of the stack; the pair is stored into `table`
    // unless an object is gone or the value is nothing. The key is consumed. goneKey names
    // a key object that is gone (empty otherwise).
    bool ReadValue(int table, int depth, const std::string& goneKey)
    {
        lua_State* L = m_L;
        uint8_t code = 0;
        if (!ReadByte(code))
            return Fail("invalid file format 0x1 (the data ends before a value)");
        bool goneObject = false;
        if (const MathType* type = MathTypeOfCode(code))
        {
            const uint8_t* bytes = nullptr;
            if (!ReadBytes(type->bytes, bytes))
                return Fail("invalid file format 0x1 (damaged value)");
            PushMathValue(L, *type, bytes);
            // Nil can only mean that the type is not registered here. The payload has been
            // consumed already, so the reading goes on with the next record and only this entry is
            // lost.
            if (lua_isnil(L, -1))
                Warn(std::string("a saved ") + type->name + " is dropped: the scripts do not know the type");
        }
        else
        {
            switch (code)
            {
            case LSR_OBJECT:
                if (!PushObjectRecord())
                    return Fail("invalid file format 0x1 (damaged object name)");
                goneObject = m_current == nullptr;
                break;
            case LSR_TEXT:
                if (!PushTextRecord())
                    return Fail("invalid file format 0x1 (damaged text)");
                break;
            case LSR_NUMBER:
                if (!PushNumberRecord())
                    return Fail("invalid file format 0x1 (damaged number)");
                break;
            case LSR_BOOLEAN:
            {
                uint8_t flag = 0;
                if (!ReadByte(flag) || flag > 1)
                    return Fail("invalid file format 0x1 (damaged boolean)");
                lua_pushboolean(L, flag);
                break;
            }
            case LSR_TABLE:
                if (!ReadTableValue(depth))
                    return false;
                break;
            case LSR_NOTHING:
                // Just the key is on the stack at this point, so one value is popped, and the
                // entry stays absent from the table.
                lua_pop(L, 1);
                return true;
            default:
                return Fail("invalid file format 0x1");
            }
        }
        // Tested only after the value was read, because its bytes must be consumed to reach the
        // next key. Lua refuses nil as a key, so the pair is discarded here. Mates queued while
        // reading the dropped value stay queued.
        if (lua_isnil(L, -2))
        {
            Warn("an entry keyed by the object " + goneKey + " is dropped: the object is gone");
            lua_pop(L, 2);
            return true;
        }
        // Storing nil would leave no entry in any case; the branch exists to report a missing
        // object. An unknown math type has had its own warning above.
        if (lua_isnil(L, -1))
        {
            if (goneObject)
                Warn("a reference to the object " + m_currentName + " is dropped: the object is gone");
            lua_pop(L, 2);
            return true;
        }
        lua_rawset(L, table);
        return true;
    }

    // A new table, or for the key "gAttackManager" the existing global of that name,
    // which receives the entries once the file is accepted.
    bool ReadTableValue(int depth)
    {
        lua_State* L = m_L;
        bool fillInPlace = false;
        // The key lies on top of the stack, and its type is checked first so that lua_tostring
        // cannot convert a number key in place. The name is matched at whatever level it occurs,
        // not just among the globals.
        if (lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "gAttackManager") == 0)
        {
            // Only looks at the running state. Without an existing table the saved one is read
            // like any other and becomes the new value.
            lua_getglobal(L, "gAttackManager");
            fillInPlace = lua_istable(L, -1);
            lua_pop(L, 1);
        }
        lua_newtable(L);
        if (fillInPlace)
        {
            lua_pushvalue(L, -1);
            const int source = Anchor();
            if (!ReadKeys(lua_gettop(L), depth + 1))
                return false;
            lua_pop(L, 1);
            // The existing table is pushed twice: one copy goes to the anchor as the target of the
            // fill, the other is left as the value for the key. The later assignment then stores
            // the table it already holds, and references to it elsewhere stay valid.
            lua_getglobal(L, "gAttackManager");
            lua_pushvalue(L, -1);
            m_fills.push_back(PendingFill{Anchor(), source});
            return true;
        }
        return ReadKeys(lua_gettop(L), depth + 1);
    }

    void Warn(const std::string& text) { m_warnings.push_back(text); }

    lua_State* m_L;
    const uint8_t* m_data;
    size_t m_size;
    // Bytes consumed so far; never more than m_size.
    size_t m_position = 0;
    // Stack index valid only during ReadBody; the slot numbers stored in it remain usable
    // afterwards.
    int m_anchor = 0;
    std::string m_error;
    size_t m_errorOffset = 0;
    CBaseObject* m_current = nullptr;
    std::string m_currentName;
    bool m_namesIndexed = false;
    std::unordered_map<std::string, CBaseObject*> m_names;
    std::unordered_set<CBaseObject*> m_transfer;
    std::vector<PendingMate> m_mates;
    std::vector<PendingFill> m_fills;
    std::vector<std::string> m_warnings;
};

// --- Running the writer and the reader protected -----------------------------------------

struct WriteCall
{
    // Owned by SaveLuaState. lua_cpcall hands back no results, so the text has to leave through
    // this pointer.
    std::string* out;
};

int WriteBody(lua_State* L)
{
    WriteCall* call = static_cast<WriteCall*>(lua_touserdata(L, 1));
    Writer writer(L);
    writer.WriteGlobals(*call->out);
    return 0;
}

struct ReadCall
{
    // Lives in LoadLuaState, so its queued mates, fills and error text can be read after the
    // protected call.
    Reader* reader;
    // Tells a refused file from a finished one. The protected call succeeds in both cases and
    // fails only on a Lua error.
    bool ok;
};

// Arguments: the call record, the scratch table of the globals and the anchor table.
int ReadBody(lua_State* L)
{
    ReadCall* call = static_cast<ReadCall*>(lua_touserdata(L, 1));
    call->ok = call->reader->ReadBody(2, 3);
    return 0;
}

// Arguments: table, key, value; a plain assignment, so bound fields and metamethods apply.
int AssignEntry(lua_State* L)
{
    // Fixes the stack at three values, which lua_settable then uses as table, key and value. A
    // metamethod may raise an error, which is why AssignAll calls this function protected instead
    // of assigning directly.
    lua_settop(L, 3);
    lua_settable(L, 1);
    return 0;
}

// The body of the chunk "LuaE" of the file; false with the reason otherwise.
bool ReadChunkFile(const std::string& path, std::vector<uint8_t>& body, std::string& reason)
{
    // The state file has a chunk reader of its own: the main chunk file may be busy with
    // the savegame.
    static ChunkSaver file;
    if (!file.Open(ChunkSaver::MODE_READ, path.c_str(), nullptr, nullptr))
    {
        file.Close();
        reason = "invalid file format 0x2 (the file cannot be opened)";
        return false;
    }
    file.BeginChunk(kChunkTag);
    const bool missing = file.IsChunkMissing();
    // A missing chunk counts as size 0, so nothing is read, and the file is still closed before
    // the failure is reported. A chunk that exists but is empty passes here and is refused later
    // by the reader, which finds no LSR_END.
    const int32_t size = missing ? 0 : file.GetLastFoundSize();
    body.assign(static_cast<size_t>(size), 0);
    if (size > 0)
        file.Process(ChunkSaver::OP_RAW, kChunkTag, size, body.data());
    file.EndChunk(kChunkTag);
    file.Close();
    if (missing)
    {
        reason = "invalid file format 0x2 (no chunk \"LuaE\")";
        return false;
    }
    return true;
}

// Assigns every entry of the table at `source` into the value at `target` through
// AssignEntry (at `assign`), each on its own: a refused entry is reported and the others
// still go in.
void AssignAll(lua_State* L, int assign, int target, int source, const char* what)
{
    lua_pushnil(L);
    while (lua_next(L, source) != 0)
    {
        // After function and target are pushed, the key lies at -4. Pushing it moves the value
        // from -3 to -4, so the same index fetches first the key and then the value. The originals
        // stay below for lua_next, so assign, target and source must not be indexes relative to
        // the top.
        lua_pushvalue(L, assign);
        lua_pushvalue(L, target);
        lua_pushvalue(L, -4);
        lua_pushvalue(L, -4);
        if (lua_pcall(L, 3, 0, 0) != 0)
        {
            const char* message = lua_tostring(L, -1);
            ConsolePrint(COLOR_RED, "LoadLuaState: an entry of %s was not restored: %s", what,
                         message ? message : "?");
            // A failed call leaves its message in place of the function and arguments; it is
            // removed so that the pop below finds the value and leaves the key for the next step.
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
}

void ApplyMates(lua_State* L, const Reader& reader, int assign, int anchor)
{
    // The objects were resolved while reading; collecting the scene again means that a stored
    // pointer is used only if it is in the scene now.
    const std::unordered_set<const void*> live = CollectSceneObjects();
    for (const PendingMate& mate : reader.GetMates())
    {
        if (!mate.object || live.count(mate.object) == 0)
        {
            ConsolePrint(COLOR_GREEN, "info: omitting mate for unknown transferable (%s)", mate.name.c_str());
            continue;
        }
        // An object carried over keeps the mate it has in the running state; the saved one is not
        // laid over it.
        if (reader.IsTransferred(mate.object))
        {
            ConsolePrint(COLOR_GREEN, "info: omitting mate for transferable %s",
                         scripthooks::ObjectName(mate.object));
            continue;
        }
        PushMate(L, mate.object);
        const bool hasMate = lua_istable(L, -1);
        lua_pop(L, 1);
        // The leftover mate is removed first, so fields it had and the saved one lacks do not
        // survive into the restored mate.
        if (hasMate)
        {
            ConsolePrint(COLOR_RED, "warning: found mate in non-transferable %s",
                         scripthooks::ObjectName(mate.object));
            RemoveMateTable(L, mate.object);
        }
        PushObject(L, mate.object);
        lua_rawgeti(L, anchor, mate.scratch);
        const int top = lua_gettop(L);
        // The target is the object's user value, one below the scratch table. Assigning through it
        // lets fields bound to the class reach the object by the binding's own route.
        AssignAll(L, assign, top - 1, top, scripthooks::ObjectName(mate.object));
        lua_pop(L, 2);
    }
}

// --- Validation ------------------------------------------------------------------------

class Validator
{
public:
    // The list is held by reference and must outlive the validator. It is kept beside the set
    // because it supplies the order of the walk, while the set answers whether an address stays.
    Validator(lua_State* L, bool report, const CDynArray<CBaseObject*>& keep)
        : m_L(L), m_report(report), m_keepList(keep)
    {
        for (int32_t i = 0; i < keep.GetCount(); ++i)
            m_keep.insert(keep[i]);
    }

    void Run()
    {
        const CDynArray<CBaseObject*>& keep = m_keepList;
        lua_State* L = m_L;
        // Holds every table queued for the walk, so the work list can refer to tables by slot
        // while references to them are being cleared. Using a list instead of recursion means that
        // deep nesting does not consume the C stack.
        lua_newtable(L);
        m_anchor = lua_gettop(L);
        // Walked last: the globals; before them the mates of the objects that stay.
        AddTable(LUA_GLOBALSINDEX, "globals()");
        // The work list is taken from its end, so adding the objects backwards makes the first of
        // them the first to be walked. A table reachable from several places is reported under the
        // path that reached it first.
        for (int32_t i = keep.GetCount() - 1; i >= 0; --i)
        {
            CBaseObject* object = keep[i];
            PushMate(L, object);
            if (lua_istable(L, -1))
                AddTable(lua_gettop(L), std::string("obj('") + scripthooks::ObjectName(object) + "')");
            lua_pop(L, 1);
        }
        while (!m_work.empty())
        {
            // Taken out of the list before the walk, since Walk appends to the same vector and
            // could move its elements.
            WorkItem item = std::move(m_work.back());
            m_work.pop_back();
            lua_rawgeti(L, m_anchor, item.slot);
            Walk(lua_gettop(L), item.path);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }

private:
    struct WorkItem
    {
        int slot;
        // Readable route for the report, such as globals()['gObjects'][3].
        std::string path;
    };

    void AddTable(int index, std::string path)
    {
        const void* table = lua_topointer(m_L, index);
        // Each table is queued once, which ends cycles and spares shared tables a second pass.
        // Anchored tables cannot be collected, so an address in this set is not reused by a new
        // table during the run.
        if (!m_visited.insert(table).second)
            return;
        lua_pushvalue(m_L, index);
        const int slot = static_cast<int>(lua_objlen(m_L, m_anchor)) + 1;
        lua_rawseti(m_L, m_anchor, slot);
        m_work.push_back(WorkItem{slot, std::move(path)});
    }

    // A user value of a class with Name whose object does not stay.
    bool IsDoomed(int index)
    {
        bool named = false;
        void* address = NamedUserValue(m_L, index, named);
        // A null address is not among the kept objects, so a value whose object is already gone is
        // cleared as well. Values of classes without Name, the math types for example, are left
        // alone.
        return named && m_keep.count(address) == 0;
    }

    std::string Element(int key) const
    {
        char text[64];
        switch (lua_type(m_L, key))
        {
        case LUA_TNUMBER:
            // Sixteen significant digits print whole indexes plainly: 3 becomes [3] and 0.5
            // becomes [0.5]. The key is read as a number and not converted in place, so the
            // traversal can continue from it.
            std::snprintf(text, sizeof(text), "[%.16g]", static_cast<double>(lua_tonumber(m_L, key)));
            return text;
        case LUA_TSTRING:
            return std::string("['") + lua_tostring(m_L, key) + "']";
        default:
            return "[--invalid table index type--]";
        }
    }

    void Cleared(const std::string& path)
    {
        // The flag silences the message only; the reference is cleared either way.
        if (m_report)
            ConsolePrint(COLOR_WHITE, "validate: %s", path.c_str());
    }

    // Clearing fields of the table being traversed is allowed by lua_next.
    void Walk(int table, const std::string& path)
    {
        lua_State* L = m_L;
        lua_pushnil(L);
        while (lua_next(L, table) != 0)
        {
            const int key = lua_gettop(L) - 1;
            if (IsDoomed(key))
            {
                Cleared(path + Element(key));
                // A copy of the key is pushed because lua_rawset consumes it, and lua_next still
                // needs the original. The raw form also keeps metamethods from running during the
                // walk.
                lua_pushvalue(L, key);
                lua_pushnil(L);
                lua_rawset(L, table);
            }
            else if (IsDoomed(key + 1))
            {
                Cleared(path + Element(key));
                lua_pushvalue(L, key);
                lua_pushnil(L);
                lua_rawset(L, table);
            }
            else if (lua_istable(L, key + 1))
            {
                // Only tables held as values are followed; their contents are examined later from
                // the work list, not at this point.
                AddTable(key + 1, path + Element(key));
            }
            lua_pop(L, 1);
        }
    }

    lua_State* m_L;
    bool m_report;
    const CDynArray<CBaseObject*>& m_keepList;
    int m_anchor = 0;
    std::unordered_set<const void*> m_keep;
    std::unordered_set<const void*> m_visited;
    std::vector<WorkItem> m_work;
};

struct ValidateCall
{
    bool report;
};

int ValidateBody(lua_State* L)
{
    const ValidateCall* call = static_cast<const ValidateCall*>(lua_touserdata(L, 1));
    // Declared before the validator, which keeps a reference to this list, and so destroyed after
    // it.
    const CDynArray<CBaseObject*> keep = CollectTransferHierarchy();
    Validator validator(L, call->report, keep);
    validator.Run();
    return 0;
}

int CallSaveBody(lua_State* L)
{
    // A missing gSave or Save raises a Lua error here, and the protected call in
    // CallSaveGameScript catches it together with errors from the function itself.
    lua_getglobal(L, "gSave");
    lua_getfield(L, -1, "Save");
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
    return 0;
}

} // namespace savedscriptstate

// ---------------------------------------------------------------------------------------

bool SaveLuaState(const char* savegamePath)
{
    using namespace savedscriptstate;
    if (!savegamePath)
        return false;
    if (!IsActive())
        return true;
    lua_State* L = gLua.GetState();
    const std::string path = std::string(savegamePath) + ".lb";
    std::string file(kChunkTag, 4);
    // Room for the chunk size, which is known only once the body has been written and is filled in
    // below at offset 4.
    AppendLeValue(file, int32_t{0});
    WriteCall call{&file};
    const int top = lua_gettop(L);
    if (lua_cpcall(L, WriteBody, &call) != 0)
    {
        const char* message = lua_tostring(L, -1);
        ConsolePrint(COLOR_RED, "SaveLuaState: %s was not written: %s", path.c_str(),
                     message ? message : "?");
        lua_settop(L, top);
        return false;
    }
    lua_settop(L, top);
    // The 8 header bytes are not part of the chunk size. A body of 100 bytes gives a file of 108
    // with 100 stored in the header.
    const size_t body = file.size() - 8;
    if (body > static_cast<size_t>(INT32_MAX))
    {
        ConsolePrint(COLOR_RED, "SaveLuaState: %s was not written: the script state is too large",
                     path.c_str());
        return false;
    }
    const int32_t size = static_cast<int32_t>(body);
    std::memcpy(file.data() + 4, &size, sizeof(size));
    // The file is replaced only after the whole state has been serialised in memory, so an error
    // in the walk or an oversized body leaves the previous save untouched.
    if (!platform::ReplaceFileContents(path, file.data(), file.size()))
    {
        ConsolePrint(COLOR_RED, "SaveLuaState: %s could not be written; the previous file is kept",
                     path.c_str());
        return false;
    }
    return true;
}

bool LoadLuaState(const char* savegamePath)
{
    using namespace savedscriptstate;
    if (!savegamePath)
        return false;
    if (!IsActive())
        return true;
    lua_State* L = gLua.GetState();
    const CDynArray<CBaseObject*> transfer = CollectTransferHierarchy();
    // Prints its findings and changes nothing; the objects carried over are left out because a
    // mate is expected to remain on them.
    CheckMates(L, &transfer);

    const std::string path = std::string(savegamePath) + ".lb";
    std::vector<uint8_t> body;
    std::string reason;
    if (!ReadChunkFile(path, body, reason))
    {
        ConsolePrint(COLOR_RED, "LoadLuaState: %s: %s; the script state was not changed", path.c_str(),
                     reason.c_str());
        return false;
    }

    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 16))
        return false;
    Reader reader(L, body.data(), body.size(), transfer);
    ReadCall call{&reader, false};
    // Function, globals table and anchor table stay at fixed indexes for the rest of the load, and
    // the steps after the protected call address them there. The call below receives copies of the
    // two tables.
    lua_pushcfunction(L, AssignEntry);
    const int assign = lua_gettop(L);
    lua_newtable(L);
    const int globals = lua_gettop(L);
    lua_newtable(L);
    const int anchor = lua_gettop(L);
    lua_pushcfunction(L, ReadBody);
    lua_pushlightuserdata(L, &call);
    lua_pushvalue(L, globals);
    lua_pushvalue(L, anchor);
    if (lua_pcall(L, 3, 0, 0) != 0)
    {
        const char* message = lua_tostring(L, -1);
        // An empty reason stands for success from here on, so an error without a message still
        // needs a text.
        reason = message ? message : "script error";
    }
    else if (!call.ok)
    {
        char offset[48];
        std::snprintf(offset, sizeof(offset), " at offset %zu", reader.GetErrorOffset());
        reason = reader.GetError() + offset;
    }
    if (!reason.empty())
    {
        ConsolePrint(COLOR_RED, "LoadLuaState: %s: %s; the script state was not changed", path.c_str(),
                     reason.c_str());
        lua_settop(L, top);
        return false;
    }

    for (const std::string& warning : reader.GetWarnings())
        ConsolePrint(COLOR_RED, "warning: %s", warning.c_str());
    // From here the running state changes, and nothing is rolled back: an entry that fails is
    // reported and skipped. Mates come first, then the fills, then the globals. The saved global
    // gAttackManager is by then the existing table itself, so its assignment does not undo the
    // fill.
    ApplyMates(L, reader, assign, anchor);
    for (const PendingFill& fill : reader.GetFills())
    {
        lua_rawgeti(L, anchor, fill.target);
        lua_rawgeti(L, anchor, fill.source);
        AssignAll(L, assign, lua_gettop(L) - 1, lua_gettop(L), "gAttackManager");
        lua_pop(L, 2);
    }
    AssignAll(L, assign, LUA_GLOBALSINDEX, globals, "the globals");
    lua_settop(L, top);
    return true;
}

void CallSaveGameScript(const char* savegamePath)
{
    using namespace savedscriptstate;
    if (!IsActive() || !savegamePath)
        return;
    lua_State* L = gLua.GetState();
    std::string path = savegamePath;
    for (char& c : path)
    {
        // The path reaches the script with forward slashes only: saves\slot1 arrives as
        // saves/slot1. It is passed as an argument and never becomes part of script source.
        if (c == '\\')
            c = '/';
    }
    luasystemdetail::CScriptSection section;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 4))
        return;
    // The handler takes the slot top + 1, which is the index given to lua_pcall as its error
    // function. Nothing may be pushed before it without adjusting that index.
    luasystemdetail::PushMessageHandler(L);
    lua_pushcfunction(L, CallSaveBody);
    lua_pushlstring(L, path.data(), path.size());
    const int status = lua_pcall(L, 1, 0, top + 1);
    lua_settop(L, top);
    gLua.ReportError("gSave.Save", luasystemdetail::EngineErrorCode(status));
}

void CheckMates(lua_State* L, const CDynArray<CBaseObject*>* leaveOut)
{
    using namespace savedscriptstate;
    ConsolePrint(COLOR_GREEN, "----=====Checking mates=====----");
    if (L && lua_checkstack(L, 4))
    {
        // Stays empty when no list is given, so each object of the scene is then checked.
        std::unordered_set<const CBaseObject*> skip;
        if (leaveOut)
        {
            for (int32_t i = 0; i < leaveOut->GetCount(); ++i)
                skip.insert((*leaveOut)[i]);
        }
        CDynArray<CBaseObject*> scene;
        scripthooks::CollectSceneObjects(scene);
        for (int32_t i = 0; i < scene.GetCount(); ++i)
        {
            CBaseObject* object = scene[i];
            if (skip.count(object) != 0)
                continue;
            PushMate(L, object);
            // Anything but nil counts as a mate, even a value that is no table; DumpMate then
            // prints its type number instead of fields.
            const bool hasMate = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!hasMate)
                continue;
            // Shows the low 32 bits of the address, enough to match this line with the heading
            // DumpMate prints for the same object.
            ConsolePrint(COLOR_YELLOW, "Nontransferable %s (%08x) has mate", scripthooks::ObjectName(object),
                         static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)));
            DumpMate(L, object);
        }
    }
    ConsolePrint(COLOR_GREEN, "----=====Finished=====----");
}

void DumpMate(lua_State* L, CBaseObject* object)
{
    using namespace savedscriptstate;
    if (!L || !object || !lua_checkstack(L, 4))
        return;
    ConsolePrint(COLOR_WHITE, "------- MATE %08x --------",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)));
    PushMate(L, object);
    if (lua_istable(L, -1))
    {
        const int mate = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, mate) != 0)
        {
            // The key lies below the value. Only string keys go through lua_tostring, since
            // converting a number key in place would upset lua_next.
            switch (lua_type(L, -2))
            {
            case LUA_TSTRING:
                ConsolePrint(COLOR_WHITE, "    field %s", lua_tostring(L, -2));
                break;
            case LUA_TNUMBER:
                ConsolePrint(COLOR_WHITE, "    field %.16g", static_cast<double>(lua_tonumber(L, -2)));
                break;
            default:
                ConsolePrint(COLOR_WHITE, "    unknown key type");
                break;
            }
            lua_pop(L, 1);
        }
    }
    else
    {
        ConsolePrint(COLOR_WHITE, "(mate type %d)", lua_type(L, -1));
    }
    lua_pop(L, 1);
    ConsolePrint(COLOR_WHITE, "-------END--------");
}

void ValidateScriptState()
{
    using namespace savedscriptstate;
    if (!IsActive())
        return;
    lua_State* L = gLua.GetState();
    // The report needs both the settings object and its switch; without the object the validation
    // still runs, just silently.
    ValidateCall call{gEngineGlobals.GameDebugFeel &&
                      gEngineGlobals.GameDebugFeel->Report_LUA_validation != 0};
    const int top = lua_gettop(L);
    // Collecting the hierarchy and walking the tables run protected together. If an error ends the
    // walk early, references cleared up to then remain cleared.
    if (lua_cpcall(L, ValidateBody, &call) != 0)
    {
        const char* message = lua_tostring(L, -1);
        ConsolePrint(COLOR_RED, "ValidateScriptState: %s", message ? message : "script error");
    }
    lua_settop(L, top);
}

void CheckLuaStateBeforeLoad(lua_State*) {}

bool ClassHasNameField(lua_State* L)
{
    // Examines the value on top of the stack and leaves it there, so callers pop their own copy.
    if (!L || lua_type(L, -1) != LUA_TUSERDATA || !lua_checkstack(L, 4))
        return false;
    lua_pushliteral(L, "Name");
    const int key = lua_gettop(L);
    // With the key pushed, the value is at -2. The && matters: a value without a metatable pushes
    // nothing, and the class chain is then not searched. The single pop afterwards is meant for
    // the key.
    const bool found = lua_getmetatable(L, -2) && HasGetterOnClassChain(L, key);
    lua_pop(L, 1);
    return found;
}
