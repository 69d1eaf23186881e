// Property descriptors: typed, named descriptions of one variable inside an object. A
// descriptor addresses its value by an offset from the object's base address and reads
// and writes it as text; it never holds a value itself. Descriptors are chained into one
// CPropertyList per class (files/PropertyList.h).
//
// What a member must be for each kind (the value at base + offset):
//   CVectorProperty    four consecutive floats (x, y, z, w or r, g, b, a), 16 bytes
//   CIntProperty       int32_t
//   CFloatProperty     float
//   CStringProperty    char[width]; holds at most width - 1 characters and a NUL
//   CFlagProperty      int32_t used as 0/1 (any number is kept)
//   CEnumProperty      int32_t
//   CGroupProperty     nothing (a heading)
//   CIdentifierProperty uint32_t
//   CTextProperty      char* heap text, null meaning empty; owned by the object, made
//                      and freed only through CTextProperty::AssignText / FreeText
//   CBlockProperty     an embedded object described by the nested list
//   CShaderProperty    an embedded CHardwareShaderParamPackage
//   CSeparatorProperty nothing (a separator or sub-heading)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CPropertyList;

// Kind codes returned by GetKind.
enum PropertyKind : int32_t
{
    PROPERTY_VECTOR = 0,
    PROPERTY_INT = 2,
    PROPERTY_FLOAT = 3,
    PROPERTY_STRING = 5,
    PROPERTY_FLAG = 7,
    PROPERTY_ENUM = 9,
    PROPERTY_GROUP = 11,
    PROPERTY_IDENTIFIER = 12,
    PROPERTY_TEXT = 16,
    PROPERTY_BLOCK = 18,
    PROPERTY_SHADER = 19,
    PROPERTY_SEPARATOR = 20,
};

// Descriptor flags. Only PROPERTY_FLAGS_NOT_SAVED changes behaviour: the variables writer
// skips such descriptors (layout markers), the reader still accepts their names.
constexpr int32_t PROPERTY_FLAGS_NONE = 0;
constexpr int32_t PROPERTY_FLAGS_HEADER = 1;
constexpr int32_t PROPERTY_FLAGS_TOOLS = 2;
constexpr int32_t PROPERTY_FLAGS_NOT_SAVED = 3;

// The offset of a data member of a class with virtual functions, for placing a descriptor
// at the member's real position. Such classes are not standard-layout, so offsetof is only
// conditionally supported; GCC and Clang give the true offset for classes without virtual
// bases, which is all the engine's described classes have.
// clang-format off
#define PROPERTY_OFFSET(Class, member)                                                       \
    ([]() constexpr {                                                                        \
        _Pragma("GCC diagnostic push")                                                       \
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                             \
        return static_cast<int32_t>(offsetof(Class, member));                                \
        _Pragma("GCC diagnostic pop")                                                        \
    }())
// clang-format on

class CPropertyDescriptor
{
public:
    // 255 characters and the terminator; a longer name is cut.
    static constexpr size_t kNameSize = 256;

    // Offset 0, no neighbours, flags 0; the name is copied.
    explicit CPropertyDescriptor(const char* name);
    virtual ~CPropertyDescriptor() = default;
    CPropertyDescriptor(const CPropertyDescriptor&) = delete;
    CPropertyDescriptor& operator=(const CPropertyDescriptor&) = delete;

    virtual int32_t GetKind() const = 0;
    // Stores the offset, aligned up as the kind requires.
    virtual void Place(int32_t offset);
    // Offset + GetSize: the next free offset.
    virtual int32_t GetEnd() const;
    // Room the value takes in the running-offset layout.
    virtual int32_t GetSize() const = 0;
    // Reads the text into the value at base + offset. Text that is not a value gives the
    // kind's empty value (0, (0, 0, 0, 0), an empty string, a null text, no shader).
    virtual void Parse(void* base, const char* text) const = 0;
    // Replaces out with the value's text; out grows as needed.
    virtual void Print(const void* base, std::string& out) const = 0;
    virtual void* GetAddress(void* base) const;
    // Hook run after values changed (CPropertyList::RefreshAll); nothing by default.
    virtual void Refresh(void* base) const;

    const char* GetName() const { return m_name; }
    int32_t GetOffset() const { return m_offset; }
    int32_t GetFlags() const { return m_flags; }
    // Set by a builder after construction and before Place.
    void SetFlags(int32_t flags) { m_flags = flags; }
    CPropertyDescriptor* GetNext() const { return m_next; }
    CPropertyDescriptor* GetPrev() const { return m_prev; }
    // A hash of the name, so lookups compare names only when the hashes agree.
    uint32_t GetNameHash() const { return m_nameHash; }
    static uint32_t HashName(const char* name, size_t length);

protected:
    // Stores offset rounded up to a multiple of alignment (1: unchanged).
    void PlaceAligned(int32_t offset, int32_t alignment);
    char* ValueAt(void* base) const { return static_cast<char*>(base) + m_offset; }
    const char* ValueAt(const void* base) const { return static_cast<const char*>(base) + m_offset; }

private:
    friend class CPropertyList;

    int32_t m_offset = 0;
    char m_name[kNameSize];
    CPropertyDescriptor* m_next = nullptr;
    CPropertyDescriptor* m_prev = nullptr;
    int32_t m_flags = PROPERTY_FLAGS_NONE;
    uint32_t m_nameHash = 0;
};

// Four floats; read "%f %f %f %f" (missing components become 0), written "%.16g" each.
class CVectorProperty : public CPropertyDescriptor
{
public:
    explicit CVectorProperty(const char* name) : CPropertyDescriptor(name) {}
    int32_t GetKind() const override { return PROPERTY_VECTOR; }
    void Place(int32_t offset) override { PlaceAligned(offset, 4); }
    int32_t GetSize() const override { return 16; }
    void Parse(void* base, const char* text) const override;
    void Print(const void* base, std::string& out) const override;
};

// int32_t; read "%d" (no number gives 0), written "%d".
class CIntProperty : public CPropertyDescriptor
{
public:
    explicit CIntProperty(const char* name) : CPropertyDescriptor(name) {}
    int32_t GetKind() const override { return PROPERTY_INT; }
    void Place(int32_t offset) override { PlaceAligned(offset, 4); }
    int32_t GetSize() const override { return 4; }
    void Parse(void* base, const char* text) const override;
    void Print(const void* base, std::string& out) const override;
};

// float; reads the leading decimal number (no number gives 0), written "%.6f".
class CFloatProperty : public CPropertyDescriptor
{
public:
    explicit CFloatProperty(const char* name) : CPropertyDescriptor(name) {}
    int32_t GetKind() const override { return PROPERTY_FLOAT; }
    void Place(int32_t offset) override { PlaceAligned(offset, 4); }
    int32_t GetSize() const override { return 4; }
    void Parse(void* base, const char* text) const override;
    void Print(const void* base, std::string& out) const override;
};

// char[width]. Parse skips leading blanks and keeps at most width - 1 characters, so the
// value always ends in a NUL; a longer text is cut (logged). Print stops at the first NUL
// or at the width, whichever comes first.
class CStringProperty : public CPropertyDescriptor
{
public:
    CStringProperty(const char* name, int32_t width);
    int32_t GetKind() const override { return PROPERTY_STRING; }
    void Place(int32_t offset) override { PlaceAligned(offset, 1); }
    int32_t GetSize() const override { return m_width; }
    void Parse(void* base, const char* text) const override;
    void Print(const void* base, std::string& out) const override;

    int32_t GetWidth() const { return m_width; }

private:
    int32_t m_width;
};

// int32_t 0/1 for tools; any number is stored and printed.
class CFlagProperty : public CIntProperty
{
public:
    explicit CFlagProperty(const char* name) : CIntProperty(name) {}
    int32_t GetKind() const override { return PROPERTY_FLAG; }
};

// int32_t choice. The names tables serve tools only: the text form is the number.
class CEnumProperty : public CIntProperty
{
public:
    // names: display texts ended by a null entry, or null; static data, not owned.
    CEnumProperty(const char* name, const char* const* names);
    int32_t GetKind() const override { return PROPERTY_ENUM; }

    const char* const* GetNames() const { return m_names; }
    // Names filled at run time (cutscene code); not owned, null for most.
    void SetDynamicNames(const std::vector<std::string>* names) { m_dynamicNames = names; }
    const std::vector<std::string>* GetDynamicNames() const { return m_dynamicNames; }

private:
    const char* const* m_names;
    const std::vector<std::string>* m_dynamicNames = nullptr;
};

// An identifier: one uint32_t id (a weapon type, a weapon category). Read "%u": text that
// does not begin with a number stores 0, "-1" stores 4294967295; written "%u", so every
// value comes back as it went out. The identifier list number (0, 1 or 2) names the list
// editing tools offer the key's values from; reading and writing never use it.
class CIdentifierProperty : public CPropertyDescriptor
{
public:
    CIdentifierProperty(const char* name, int32_t identifierList)
        : CPropertyDescriptor(name), m_identifierList(identifierList)
    {
    }
    int32_t GetKind() const override { return PROPERTY_IDENTIFIER; }
    void Place(int32_t offset) override { PlaceAligned(offset, 4); }
    int32_t GetSize() const override { return 4; }
    void Parse(void* base, const char* text) const override;
    void Print(const void* base, std::string& out) const override;

    int32_t GetIdentifierList() const { return m_identifierList; }

private:
    int32_t m_identifierList;
};

// A heading with no value: takes no room, reads and writes nothing.
class CGroupProperty : public CPropertyDescriptor
{
public:
    explicit CGroupProperty(const char* name) : CPropertyDescriptor(name) {}
    int32_t GetKind() const override { return PROPERTY_GROUP; }
    void Place(int32_t offset) override { PlaceAligned(offset, 1); }
    int32_t GetSize() const override { return 0; }
    void Parse(void*, const char*) const override {}
    void Print(const void*, std::string& out) const override { out.clear(); }
};

// A separator: like a heading, but the writer gives it a line with an empty value.
class CSeparatorProperty : public CPropertyDescriptor
{
public:
    explicit CSeparatorProperty(const char* name) : CPropertyDescriptor(name) {}
    int32_t GetKind() const override { return PROPERTY_SEPARATOR; }
    void Place(int32_t offset) override { PlaceAligned(offset, 1); }
    int32_t GetSize() const override { return 0; }
    void Parse(void*, const char*) const override {}
    void Print(const void*, std::string& out) const override { out.clear(); }
};

// char* heap text owned by the object. Parse frees the old text, skips leading blanks and
// stores a copy of the rest (trailing blanks kept), or null when nothing is left.
class CTextProperty : public CPropertyDescriptor
{
public:
    explicit CTextProperty(const char* name) : CPropertyDescriptor(name) {}
    int32_t GetKind() const override { return PROPERTY_TEXT; }
    void Place(int32_t offset) override { PlaceAligned(offset, 4); }
    // A whole pointer, so a running-offset layout never lays the next value over its upper
    // half; the alignment stays 4.
    int32_t GetSize() const override { return static_cast<int32_t>(sizeof(char*)); }
    void Parse(void* base, const char* text) const override;
    void Print(const void* base, std::string& out) const override;

    // For tools: the value is script text or an effect list.
    void SetLongText(bool on) { m_longText = on ? 1 : 0; }
    bool IsLongText() const { return m_longText != 0; }

    // The one allocator of text values: frees the old text and stores a copy of text
    // (null for a null text). Objects use these for defaults and in their destructors.
    static void AssignText(char*& slot, const char* text);
    static void FreeText(char*& slot);
    // An empty text is held as none: frees it.
    static void DropEmptyText(char*& slot);

private:
    uint8_t m_longText = 0;
};

// An embedded object described by a nested list. Reads and writes nothing itself: the
// text form and the lookups descend into the nested list at base + offset.
class CBlockProperty : public CPropertyDescriptor
{
public:
    // nested: a static list registered before this descriptor is built; not owned.
    CBlockProperty(const char* name, const CPropertyList* nested);
    int32_t GetKind() const override { return PROPERTY_BLOCK; }
    void Place(int32_t offset) override { PlaceAligned(offset, 8); }
    int32_t GetSize() const override { return 4; }
    void Parse(void*, const char*) const override {}
    void Print(const void*, std::string& out) const override { out.clear(); }

    const CPropertyList* GetNestedList() const { return m_nested; }

private:
    const CPropertyList* m_nested;
};

// What the descriptor code needs of an embedded shader parameter package (the renderer's
// CHardwareShaderParamPackage). The renderer installs it at start-up; without it a shader
// member takes no room, reads and refreshes nothing, prints empty and has no variables.
struct ShaderPackageHooks
{
    // The package's size in bytes.
    int32_t packageSize = 0;
    // Finds or creates the named shader and binds it; a null name unbinds. Descriptors pass
    // only plain names (CShaderProperty::IsPlainShaderName).
    void (*bind)(void* package, const char* shaderName) = nullptr;
    // The bound shader's name; empty when none is bound.
    void (*printName)(const void* package, std::string& out) = nullptr;
    // Loads the package's named textures.
    void (*refresh)(void* package) = nullptr;
    // The bound shader's own variable list; null when none.
    const CPropertyList* (*variables)(const void* package) = nullptr;
    // Makes destination a copy of source: its shader, parameters and texture names.
    void (*copy)(void* destination, const void* source) = nullptr;
};

// An embedded CHardwareShaderParamPackage. The value text is the bound shader's name;
// parsing a name finds or creates that shader and binds it (resetting the package to the
// shader's defaults), an empty text unbinds. The name comes from template and scene files
// and the shader manager turns an unknown one into a file to load, so only a plain name
// (see IsPlainShaderName) is taken; any other is logged with the key and unbinds as an
// empty text does. Refresh loads the package's textures.
class CShaderProperty : public CPropertyDescriptor
{
public:
    // The package operations every shader descriptor uses; null uninstalls them. Not owned.
    static void SetPackageHooks(const ShaderPackageHooks* hooks);
    static const ShaderPackageHooks* GetPackageHooks();
    // The shader's own variable list of the package at that address; null when no shader
    // is bound or no package operations are installed.
    static const CPropertyList* GetPackageVariables(const void* package);
    // Makes the package at destination a copy of the one at source (shader, parameters,
    // texture names); nothing without package operations.
    static void CopyPackage(void* destination, const void* source);
    // A shader name that can only name a file inside the shader folder: not empty, no
    // "/" or "\" (so no root and no sub-folder), no ":" (no drive or device) and no "..".
    static bool IsPlainShaderName(const char* name);

    // flag and family ("Sky", "Terrain", "Billboard", "FSE") serve tools; family is
    // static text, not owned, and may be null.
    CShaderProperty(const char* name, uint8_t flag, const char* family);
    int32_t GetKind() const override { return PROPERTY_SHADER; }
    void Place(int32_t offset) override { PlaceAligned(offset, 4); }
    int32_t GetSize() const override;
    void Parse(void* base, const char* text) const override;
    void Print(const void* base, std::string& out) const override;
    void Refresh(void* base) const override;

    uint8_t GetFlag() const { return m_flag; }
    const char* GetFamily() const { return m_family; }

private:
    uint8_t m_flag;
    const char* m_family;
};
