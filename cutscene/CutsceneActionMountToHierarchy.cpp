#include "cutscene/CutsceneActionMountToHierarchy.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

CCutsceneActionMountToHierarchy::CCutsceneActionMountToHierarchy(CCutscene* cutscene) : CCutsceneMeshAction(cutscene) {}

CCutsceneActionMountToHierarchy::~CCutsceneActionMountToHierarchy() = default;

const CPropertyList* CCutsceneActionMountToHierarchy::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionMountToHierarchy);
}

const char* CCutsceneActionMountToHierarchy::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("MountToHierarchy");
    return name;
}

void BuildCutsceneMountToHierarchySchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
