// CSceneMainFeel: a scene settings group and the pointers to the groups in use.
#include "files/SceneMainFeel.h"

#include "schemas/PropertySchemas.h"

CSceneMainFeel* gSceneMainFeel = nullptr;
CSceneMainFeel* gCurrentSceneFeel = nullptr;

CSceneMainFeel::CSceneMainFeel(const char* name) : CFeel(FEEL_SCOPE_SCENE, name) {}

CSceneMainFeel::~CSceneMainFeel()
{
    if (gCurrentSceneFeel == this)
    {
        gCurrentSceneFeel = nullptr;
    }
    if (gSceneMainFeel == this)
    {
        gSceneMainFeel = nullptr;
    }
}

const CPropertyList* CSceneMainFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CSceneMainFeel);
}
