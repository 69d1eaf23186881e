#include "cutscene/CutsceneActionEffect.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

CCutsceneActionEfx3dvis::CCutsceneActionEfx3dvis(CCutscene* cutscene) : CCutsceneAction(cutscene) {}

CCutsceneActionEfx3dvis::~CCutsceneActionEfx3dvis() = default;

const CPropertyList* CCutsceneActionEfx3dvis::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionEfx3dvis);
}

const char* CCutsceneActionEfx3dvis::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Efx3dvis");
    return name;
}

void BuildCutsceneEfx3dvisSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}

CCutsceneActionEfxQuake::CCutsceneActionEfxQuake(CCutscene* cutscene) : CCutsceneAction(cutscene) {}

CCutsceneActionEfxQuake::~CCutsceneActionEfxQuake() = default;

const CPropertyList* CCutsceneActionEfxQuake::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionEfxQuake);
}

const char* CCutsceneActionEfxQuake::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("EfxQuake");
    return name;
}

void BuildCutsceneEfxQuakeSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
