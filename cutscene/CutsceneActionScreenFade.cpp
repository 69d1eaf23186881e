#include "cutscene/CutsceneActionScreenFade.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

CCutsceneActionScreenFade::CCutsceneActionScreenFade(CCutscene* cutscene) : CCutsceneAction(cutscene) {}

CCutsceneActionScreenFade::~CCutsceneActionScreenFade() = default;

const CPropertyList* CCutsceneActionScreenFade::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionScreenFade);
}

const char* CCutsceneActionScreenFade::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Screen fade");
    return name;
}

void BuildCutsceneScreenFadeSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
