#include "cutscene/CutsceneActionSound.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

CCutsceneActionSound::CCutsceneActionSound(CCutscene* cutscene) : CCutsceneAction(cutscene) {}

CCutsceneActionSound::~CCutsceneActionSound() = default;

const CPropertyList* CCutsceneActionSound::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionSound);
}

const char* CCutsceneActionSound::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Sound");
    return name;
}

void BuildCutsceneSoundSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
