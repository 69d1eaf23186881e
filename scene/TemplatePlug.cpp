// CTemplatePlug: the header of a registered, unloaded template file.
#include "scene/TemplatePlug.h"

#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"

#include <cstdio>

// Generic code reads the header of a slot without knowing which of the two it holds.
static_assert(PROPERTY_OFFSET(CTemplatePlug, Type) == PROPERTY_OFFSET(CBaseTemplate, Type));
static_assert(PROPERTY_OFFSET(CTemplatePlug, Name) == PROPERTY_OFFSET(CBaseTemplate, Name));
static_assert(PROPERTY_OFFSET(CTemplatePlug, Version) == PROPERTY_OFFSET(CBaseTemplate, Version));
static_assert(PROPERTY_OFFSET(CTemplatePlug, fileName) == PROPERTY_OFFSET(CBaseTemplate, fileName));

CTemplatePlug::CTemplatePlug(uint32_t type, int32_t version, const char* name, const char* file)
    : Type(type), Version(version)
{
    std::snprintf(Name, sizeof(Name), "%s", name ? name : "");
    std::snprintf(fileName, sizeof(fileName), "%s", file ? file : "(null)");
}

const CPropertyList* CTemplatePlug::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CTemplatePlug);
}
