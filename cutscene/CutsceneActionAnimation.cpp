#include "cutscene/CutsceneActionAnimation.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

CCutsceneActionAnimation::CCutsceneActionAnimation(CCutscene* cutscene) : CCutsceneMeshAction(cutscene) {}

CCutsceneActionAnimation::~CCutsceneActionAnimation() = default;

const CPropertyList* CCutsceneActionAnimation::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionAnimation);
}

const char* CCutsceneActionAnimation::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Animation");
    return name;
}

void BuildCutsceneAnimationSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
