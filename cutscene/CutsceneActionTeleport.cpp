#include "cutscene/CutsceneActionTeleport.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

CCutsceneActionTeleport::CCutsceneActionTeleport(CCutscene* cutscene) : CCutsceneMeshAction(cutscene) {}

CCutsceneActionTeleport::~CCutsceneActionTeleport() = default;

const CPropertyList* CCutsceneActionTeleport::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionTeleport);
}

const char* CCutsceneActionTeleport::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Teleport");
    return name;
}

void BuildCutsceneTeleportSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
