#include "cutscene/CutsceneActionBlend.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

CCutsceneActionBlend::CCutsceneActionBlend(CCutscene* cutscene) : CCutsceneAction(cutscene) {}

CCutsceneActionBlend::~CCutsceneActionBlend() = default;

const CPropertyList* CCutsceneActionBlend::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionBlend);
}

const char* CCutsceneActionBlend::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Blend");
    return name;
}

void BuildCutsceneBlendSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
