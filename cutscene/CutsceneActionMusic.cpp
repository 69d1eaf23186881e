#include "cutscene/CutsceneActionMusic.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

CCutsceneActionMusic::CCutsceneActionMusic(CCutscene* cutscene) : CCutsceneAction(cutscene) {}

CCutsceneActionMusic::~CCutsceneActionMusic() = default;

const CPropertyList* CCutsceneActionMusic::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionMusic);
}

const char* CCutsceneActionMusic::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Music");
    return name;
}

void BuildCutsceneMusicSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
