// CSchemaBuilder: what every schema builder uses to append descriptors to its class's
// list. Every variable is placed at its member's real offset through the SCHEMA_* macros,
// which also check at compile time that the member's type suits the descriptor kind and
// record the member's extent (GetSchemaMemberPlacements); Add serves headings and
// separators, which take no room.
#pragma once

#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/HardwareShaderParamPackage.h"
#include "schemas/PropertySchemas.h"

#include <cstdint>
#include <type_traits>

// A builder's run-once guard: false the first time (and marks it built), true after.
inline bool SchemaAlreadyBuilt(bool& built)
{
    if (built)
        return true;
    built = true;
    return false;
}

class CSchemaBuilder
{
public:
    // Appends to the class's static list; the running offset starts at the class's start
    // offset.
    explicit CSchemaBuilder(SchemaClass schemaClass);

    // Placed at the running offset (aligned by the kind), which then moves past it.
    template <typename D> D* Add(D* descriptor, int32_t flags = PROPERTY_FLAGS_NONE)
    {
        descriptor->SetFlags(flags);
        descriptor->Place(m_running);
        return static_cast<D*>(Append(descriptor));
    }
    // Placed at a member's real offset; the running offset continues after it. An offset
    // the kind's alignment would move is a layout error (logged, the descriptor is kept
    // where Place put it).
    template <typename D> D* AddAt(D* descriptor, int32_t offset, int32_t flags = PROPERTY_FLAGS_NONE)
    {
        descriptor->SetFlags(flags);
        descriptor->Place(offset);
        CheckPlacement(descriptor, offset);
        return static_cast<D*>(Append(descriptor));
    }

    // Headings and separators take no room and sit at the running offset.
    CGroupProperty* Group(const char* name) { return Add(new CGroupProperty(name)); }
    // flags PROPERTY_FLAGS_NOT_SAVED: a name header that groups keys for tools only and is
    // never written.
    CSeparatorProperty* Separator(const char* name, int32_t flags = PROPERTY_FLAGS_NONE)
    {
        return Add(new CSeparatorProperty(name), flags);
    }

    // Typed members (use through the SCHEMA_* macros below).
    template <typename T>
    CIntProperty* Int(const char* name, int32_t offset, int32_t flags = PROPERTY_FLAGS_NONE)
    {
        static_assert(std::is_same_v<T, int32_t>, "an int variable needs an int32_t member");
        return Member<T>(new CIntProperty(name), offset, flags);
    }
    // An int variable kept in an unsigned 32-bit word (a template's type bits).
    template <typename T>
    CIntProperty* Word(const char* name, int32_t offset, int32_t flags = PROPERTY_FLAGS_NONE)
    {
        static_assert(std::is_same_v<T, uint32_t>, "a word variable needs a uint32_t member");
        return Member<T>(new CIntProperty(name), offset, flags);
    }
    template <typename T>
    CFlagProperty* Flag(const char* name, int32_t offset, int32_t flags = PROPERTY_FLAGS_NONE)
    {
        static_assert(std::is_same_v<T, int32_t>, "a flag variable needs an int32_t member");
        return Member<T>(new CFlagProperty(name), offset, flags);
    }
    template <typename T>
    CEnumProperty* Enum(const char* name, int32_t offset, const char* const* names,
                        int32_t flags = PROPERTY_FLAGS_NONE)
    {
        static_assert(std::is_same_v<T, int32_t>, "an enum variable needs an int32_t member");
        return Member<T>(new CEnumProperty(name, names), offset, flags);
    }
    // identifierList: the list (0, 1 or 2) editing tools offer the values from.
    template <typename T>
    CIdentifierProperty* Identifier(const char* name, int32_t offset, int32_t identifierList,
                                    int32_t flags = PROPERTY_FLAGS_NONE)
    {
        static_assert(std::is_same_v<T, uint32_t>, "an identifier variable needs a uint32_t member");
        return Member<T>(new CIdentifierProperty(name, identifierList), offset, flags);
    }
    template <typename T>
    CFloatProperty* Float(const char* name, int32_t offset, int32_t flags = PROPERTY_FLAGS_NONE)
    {
        static_assert(std::is_same_v<T, float>, "a float variable needs a float member");
        return Member<T>(new CFloatProperty(name), offset, flags);
    }
    template <typename T>
    CVectorProperty* Vector(const char* name, int32_t offset, int32_t flags = PROPERTY_FLAGS_NONE)
    {
        static_assert(sizeof(T) == 4 * sizeof(float) && std::is_trivially_copyable_v<T>,
                      "a vector variable needs a member of four floats");
        return Member<T>(new CVectorProperty(name), offset, flags);
    }
    template <typename T>
    CStringProperty* String(const char* name, int32_t offset, int32_t flags = PROPERTY_FLAGS_NONE)
    {
        static_assert(std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>,
                      "a string variable needs a char array member");
        return Member<T>(new CStringProperty(name, static_cast<int32_t>(std::extent_v<T>)), offset, flags);
    }
    template <typename T>
    CTextProperty* Text(const char* name, int32_t offset, bool longText = false,
                        int32_t flags = PROPERTY_FLAGS_NONE)
    {
        static_assert(std::is_same_v<T, char*>, "a text variable needs a char* member");
        CTextProperty* descriptor = new CTextProperty(name);
        descriptor->SetLongText(longText);
        return Member<T>(descriptor, offset, flags);
    }
    template <typename T>
    CShaderProperty* Shader(const char* name, int32_t offset, uint8_t flag, const char* family,
                            int32_t flags = PROPERTY_FLAGS_NONE)
    {
        static_assert(std::is_same_v<T, CHardwareShaderParamPackage>,
                      "a shader variable needs an embedded CHardwareShaderParamPackage");
        return Member<T>(new CShaderProperty(name, flag, family), offset, flags);
    }
    // nested: the class list pointer of the embedded object's class at this moment.
    template <typename T>
    CBlockProperty* Block(const char* name, int32_t offset, const CPropertyList* nested,
                          int32_t flags = PROPERTY_FLAGS_NONE)
    {
        static_assert(std::is_class_v<T>, "a block variable needs an embedded object");
        return Member<T>(new CBlockProperty(name, nested), offset, flags);
    }

    int32_t GetRunningOffset() const { return m_running; }

    // The class whose members the next typed call places (the SCHEMA_* macros call it).
    template <typename Class> CSchemaBuilder& Of()
    {
        m_classSize = static_cast<int32_t>(sizeof(Class));
        return *this;
    }

private:
    template <typename T, typename D> D* Member(D* descriptor, int32_t offset, int32_t flags)
    {
        AddAt(descriptor, offset, flags);
        RecordMember(descriptor, offset, static_cast<int32_t>(sizeof(T)));
        return descriptor;
    }
    void RecordMember(const CPropertyDescriptor* descriptor, int32_t offset, int32_t size);

    CPropertyDescriptor* Append(CPropertyDescriptor* descriptor);
    void CheckPlacement(const CPropertyDescriptor* descriptor, int32_t offset) const;

    SchemaClass m_class;
    CPropertyList& m_list;
    int32_t m_running;
    int32_t m_classSize = 0;
};

// One descriptor for the member `member` of `Class`, named as the member. Optional last
// arguments as the builder method takes them (flags; for enums the names table first).
#define SCHEMA_INT(builder, Class, member, ...)                                                              \
    (builder).Of<Class>().Int<decltype(Class::member)>(#member, PROPERTY_OFFSET(Class, member)               \
                                                                    __VA_OPT__(, ) __VA_ARGS__)
#define SCHEMA_WORD(builder, Class, member, ...)                                                             \
    (builder).Of<Class>().Word<decltype(Class::member)>(#member, PROPERTY_OFFSET(Class, member)              \
                                                                     __VA_OPT__(, ) __VA_ARGS__)
#define SCHEMA_FLAG(builder, Class, member, ...)                                                             \
    (builder).Of<Class>().Flag<decltype(Class::member)>(#member, PROPERTY_OFFSET(Class, member)              \
                                                                     __VA_OPT__(, ) __VA_ARGS__)
#define SCHEMA_ENUM(builder, Class, member, ...)                                                             \
    (builder).Of<Class>().Enum<decltype(Class::member)>(#member, PROPERTY_OFFSET(Class, member)              \
                                                                     __VA_OPT__(, ) __VA_ARGS__)
// An identifier takes its list number: SCHEMA_IDENTIFIER(builder, Class, member, list).
#define SCHEMA_IDENTIFIER(builder, Class, member, identifierList, ...)                                       \
    (builder).Of<Class>().Identifier<decltype(Class::member)>(#member, PROPERTY_OFFSET(Class, member),       \
                                                              identifierList __VA_OPT__(, ) __VA_ARGS__)
#define SCHEMA_FLOAT(builder, Class, member, ...)                                                            \
    (builder).Of<Class>().Float<decltype(Class::member)>(#member, PROPERTY_OFFSET(Class, member)             \
                                                                      __VA_OPT__(, ) __VA_ARGS__)
#define SCHEMA_VECTOR(builder, Class, member, ...)                                                           \
    (builder).Of<Class>().Vector<decltype(Class::member)>(#member, PROPERTY_OFFSET(Class, member)            \
                                                                       __VA_OPT__(, ) __VA_ARGS__)
#define SCHEMA_STRING(builder, Class, member, ...)                                                           \
    (builder).Of<Class>().String<decltype(Class::member)>(#member, PROPERTY_OFFSET(Class, member)            \
                                                                       __VA_OPT__(, ) __VA_ARGS__)
#define SCHEMA_TEXT(builder, Class, member, ...)                                                             \
    (builder).Of<Class>().Text<decltype(Class::member)>(#member, PROPERTY_OFFSET(Class, member)              \
                                                                     __VA_OPT__(, ) __VA_ARGS__)
#define SCHEMA_SHADER(builder, Class, member, ...)                                                           \
    (builder).Of<Class>().Shader<decltype(Class::member)>(#member, PROPERTY_OFFSET(Class, member)            \
                                                                       __VA_OPT__(, ) __VA_ARGS__)
#define SCHEMA_BLOCK(builder, Class, member, ...)                                                            \
    (builder).Of<Class>().Block<decltype(Class::member)>(#member, PROPERTY_OFFSET(Class, member)             \
                                                                      __VA_OPT__(, ) __VA_ARGS__)
// A layout marker: an int32_t member that is read but never written.
#define SCHEMA_MARKER(builder, Class, member)                                                                \
    (builder).Of<Class>().Int<decltype(Class::member)>(#member, PROPERTY_OFFSET(Class, member),              \
                                                       PROPERTY_FLAGS_NOT_SAVED)
