// CMaterialList (gMaterialList): the editor's material names from "Material.set" in the
// mount "globals". A name written parent:child is linked to the record of its parent.
#pragma once

#include <cstdint>
#include <vector>

class CMaterialList
{
public:
    // Room of a name, terminator included; longer names are cut.
    static constexpr int32_t kNameSize = 60;

    CMaterialList() = default;
    CMaterialList(const CMaterialList&) = delete;
    CMaterialList& operator=(const CMaterialList&) = delete;

    // Empties the list and reads "Material.set": a count, that many names (one word
    // each) and the closing word "*end". Reading stops at the end of the file or at
    // "*end", whatever the count says. False when the file is missing or its count
    // unreadable (the list stays empty). Clears the changed flag.
    bool Load();
    // Appends a name (a null one or one starting with ":" is ignored) and links it with
    // its parent or its children; sets the changed flag.
    void Add(const char* name);

    int32_t GetCount() const { return int32_t(m_records.size()); }
    // Null for an index outside the list or an empty record.
    const char* GetName(int32_t index) const;
    // The record's parent index; -1 for none or an index outside the list.
    int32_t GetParent(int32_t index) const;
    // The first record whose name equals `name` ignoring case; -1 for none or null.
    int32_t FindIndex(const char* name) const;

    bool IsChanged() const { return m_changed; }
    // Moves on with every change of the names (a load, an added name), so that what is kept
    // elsewhere about them knows when to be made again.
    uint32_t GetGeneration() const { return m_generation; }
    // The file system's time of "Material.set" when it was read (0 when missing).
    uint32_t GetFileTime() const { return m_fileTime; }

private:
    // The stored form: indices stay valid, as records are only ever appended.
    struct Record
    {
        char name[kNameSize];
        int32_t parent;
    };

    std::vector<Record> m_records;
    bool m_changed = false;
    uint32_t m_fileTime = 0;
    uint32_t m_generation = 0;
};

extern CMaterialList gMaterialList;
