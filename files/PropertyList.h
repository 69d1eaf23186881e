// CPropertyList: the chain of property descriptors of one class, linked to the list of
// its base class. The variables of an object are those of every list from the root list
// down to its class's list. The static lists of the described classes are registered and
// filled once by BuildPropertySchemas (schemas/PropertySchemas.h); shaders make their own
// lists at run time. The variables text form (one line per variable, "end-variables" at
// the end) and the lookups by name are implemented in files/VariablesText.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CPropertyDescriptor;
class CInputFile;
class COutputFile;

class CPropertyList
{
public:
    // Longest variable name the reader accepts; longer names skip their line (logged).
    static constexpr int32_t kMaxNameLength = 59;
    // Longest value line the reader keeps; the rest of a longer line is dropped (logged).
    static constexpr int32_t kMaxLineLength = 65535;

    CPropertyList() = default;
    // Deletes every descriptor from head to tail.
    ~CPropertyList();
    CPropertyList(const CPropertyList&) = delete;
    CPropertyList& operator=(const CPropertyList&) = delete;

    // Takes ownership and links the descriptor after the tail; returns it. No duplicate
    // check; the descriptor's offset is left as it is.
    CPropertyDescriptor* Append(CPropertyDescriptor* descriptor);
    // Deletes every descriptor; the list becomes empty (its parent stays).
    void Clear();

    CPropertyDescriptor* GetHead() const { return m_head; }
    CPropertyDescriptor* GetTail() const { return m_tail; }
    const CPropertyList* GetParent() const { return m_parent; }
    void SetParent(const CPropertyList* parent) { m_parent = parent; }
    // Descriptors of this list only, not of the parents.
    int32_t GetCount() const { return m_count; }

    // Runs every descriptor's Refresh over base: this list first, then each parent up to
    // the root; nested blocks and the variables of bound shaders are refreshed too.
    static void RefreshAll(const CPropertyList* list, void* base);

    // Writes the object's variable lines, the parents' first, each as "    %s%s %s\n"
    // (indent, prefix, name, value). Headings and PROPERTY_FLAGS_NOT_SAVED descriptors give
    // no line; nested blocks write their variables unprefixed among the outer ones; a bound
    // shader's variables follow its reference line prefixed with "<reference>:". A
    // descriptor whose name occurs in exclusion (substring, case-sensitive) is left out.
    // Callers pass no prefix, exclusion or scratch buffer. False when a write failed.
    bool WriteVariables(const void* object, COutputFile& out, const char* prefix = nullptr,
                        const char* exclusion = nullptr, std::string* scratch = nullptr) const;
    // The same into a stdio stream; the output is identical.
    bool WriteVariablesToStream(const void* object, FILE* out, const char* prefix = nullptr,
                                const char* exclusion = nullptr, std::string* scratch = nullptr) const;

    // Reads variable lines into the object until the word "end-variables" (true) or the end
    // of the input (false, with every value read so far kept). Unknown names skip their
    // line; a name is looked up in the parents first, then in this list.
    bool ReadVariables(void* object, CInputFile& in) const;

    // The descriptor of a variable: the parent chain first (root first), then this list.
    // On success base becomes the address the descriptor's offset is relative to (an
    // embedded block or a shader's parameter package); on failure it is unchanged.
    const CPropertyDescriptor* FindProperty(const char* name, void*& base) const;
    // This list only, without its parents. Its entries in order: a shader reference named
    // by the part of name before the first ':' hands the rest to its bound shader's
    // variables (none bound: no hit there), any entry matches the whole name. Then, when
    // no entry matched, the chain of every nested block in list order, with the whole name.
    // The first hit wins.
    const CPropertyDescriptor* FindOwnProperty(const char* name, void*& base) const;

private:
    // value receives each printed value, line each composed line.
    template <typename Sink>
    bool WriteLines(const void* object, Sink& sink, const char* prefix, const char* exclusion,
                    std::string& value, std::string& line) const;

    const CPropertyDescriptor* Find(const char* name, uint32_t hash, void*& base) const;
    const CPropertyDescriptor* FindOwn(const char* name, uint32_t hash, void*& base) const;
    // The first descriptor of this list with exactly that name, through the index.
    const CPropertyDescriptor* FindIndexed(const char* name, uint32_t hash) const;
    // Puts the descriptor into the index unless an earlier one has its name.
    void Index(const CPropertyDescriptor* descriptor);

    CPropertyDescriptor* m_head = nullptr;
    CPropertyDescriptor* m_tail = nullptr;
    const CPropertyList* m_parent = nullptr;
    int32_t m_count = 0;
    // One slot of the index. The name's hash is kept beside the descriptor so that a probe
    // that misses never touches the descriptor (its hash lies a cache line past its name).
    struct IndexSlot
    {
        const CPropertyDescriptor* descriptor = nullptr;
        uint32_t hash = 0;
    };
    // The names of the list by hash: open addressing in a power-of-two table kept at most
    // half full, grown as descriptors are appended, so a lookup in a long chain of lists
    // costs a probe or two per list instead of a walk over every name.
    std::vector<IndexSlot> m_index;
    // Whether a lookup has nested blocks or shader references to search.
    bool m_hasBlocks = false;
    bool m_hasShaders = false;
};
