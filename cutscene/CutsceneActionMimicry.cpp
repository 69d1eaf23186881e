#include "cutscene/CutsceneActionMimicry.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

CCutsceneActionMimicry::CCutsceneActionMimicry(CCutscene* cutscene) : CCutsceneMeshAction(cutscene) {}

CCutsceneActionMimicry::~CCutsceneActionMimicry() = default;

const CPropertyList* CCutsceneActionMimicry::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionMimicry);
}

const char* CCutsceneActionMimicry::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Mimicry");
    return name;
}

void BuildCutsceneMimicrySchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
