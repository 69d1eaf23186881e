// CPathTemplate: defaults of the class.
#include "world/PathTemplate.h"

#include <cstdio>

#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "world/PathObject.h"

// Supplies the path template's property list and default values, and creates the CPathObject
// instances that belong to it.
const CPropertyList* CPathTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CPathTemplate);
}

void CPathTemplate::SetDefaults()
{
    // The base goes first, so that its defaults cannot replace the ones set below.
    CGroupTemplate::SetDefaults();
    // Added to the bits already in Type rather than replacing them.
    Type |= TYPE_PATH;
    Wireframe_color[0] = 1.0f;
    Wireframe_color[1] = 0.0f;
    Wireframe_color[2] = 0.0f;
    Wireframe_color[3] = 1.0f;
    Group_membership_allowed = 1;
    Wall_path = 0;
    AI_only_wall_path = 0;
    std::snprintf(Flag_template, sizeof(Flag_template), "%s", "Flag");
}

CBaseObject* CPathTemplate::NewObject()
{
    return new CPathObject();
}
