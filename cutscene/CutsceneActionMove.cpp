#include "cutscene/CutsceneActionMove.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

CCutsceneActionMove::CCutsceneActionMove(CCutscene* cutscene) : CCutsceneMeshAction(cutscene) {}

CCutsceneActionMove::~CCutsceneActionMove() = default;

const CPropertyList* CCutsceneActionMove::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionMove);
}

const char* CCutsceneActionMove::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Move");
    return name;
}

void BuildCutsceneMoveSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
