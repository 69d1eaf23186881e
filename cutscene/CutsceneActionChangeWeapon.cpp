#include "cutscene/CutsceneActionChangeWeapon.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

CCutsceneActionChangeWeapon::CCutsceneActionChangeWeapon(CCutscene* cutscene) : CCutsceneMeshAction(cutscene) {}

CCutsceneActionChangeWeapon::~CCutsceneActionChangeWeapon() = default;

const CPropertyList* CCutsceneActionChangeWeapon::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionChangeWeapon);
}

const char* CCutsceneActionChangeWeapon::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("ChangeWeapon");
    return name;
}

void BuildCutsceneChangeWeaponSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
