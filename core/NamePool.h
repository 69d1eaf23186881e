// CNamePool (gNamePool): interns short names and hands out small integer ids, so names
// read at load time are later compared by id. "NONE" is id 0 and "LUA-CALL" id 1.
#pragma once

#include "core/DynArray.h"

#include <cstdint>
#include <memory>

class CNamePool
{
public:
    // Empty: no names, not even the two seeded ones.
    CNamePool() = default;
    CNamePool(const CNamePool&) = delete;
    CNamePool& operator=(const CNamePool&) = delete;

    // Empties the pool and interns "NONE" and "LUA-CALL" (ids 0 and 1).
    void Reset();

    // Id of the name: 0 for an empty or all-blank name; an equal stored name (exact,
    // case-sensitive) gives its id and raises its count (not for id 0 or a negative
    // count); otherwise the name is appended unchanged and its count starts at 2.
    int32_t AddName(const char* name);
    // The chunk file's assignment of a read name to an id: all-blank gives 0; the text of
    // the id already held keeps it unchanged; a stored name gives its id with its count
    // raised (not for id 0); a new name is appended with count 1.
    void AssignName(int32_t& id, const char* name);

    // The text of an id; "" for an id out of range.
    const char* GetName(int32_t id) const;
    // Registration count of an id; 0 for an id out of range.
    int32_t GetUseCount(int32_t id) const;
    int32_t GetCount() const { return m_offsets.GetCount(); }
    // Id of an equal stored name (exact, case-sensitive), or -1; nothing is interned.
    int32_t FindId(const char* name) const { return name != nullptr ? FindName(name) : -1; }

private:
    // Id of an equal stored name, or -1.
    int32_t FindName(const char* name) const;
    int32_t AppendName(const char* name, int32_t count);

    std::unique_ptr<char[]> m_text;
    int32_t m_used = 0;
    int32_t m_capacity = 0;
    CDynArray<int32_t> m_offsets;
    CDynArray<int32_t> m_counts;
};

extern CNamePool gNamePool;
// Ids of "NONE" and "LUA-CALL", set when the pool is reset.
extern int32_t gNoneNameId;
extern int32_t gLuaCallNameId;
