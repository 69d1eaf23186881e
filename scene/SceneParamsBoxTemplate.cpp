// CSceneParamsBoxTemplate: defaults of the class.
#include "scene/SceneParamsBoxTemplate.h"

#include "scene/BaseObject.h"
#include "schemas/PropertySchemas.h"
#include "world/SceneParamsBoxObject.h"

const CPropertyList* CSceneParamsBoxTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CSceneParamsBoxTemplate);
}

void CSceneParamsBoxTemplate::SetDefaults()
{
    CTestBoxTemplate::SetDefaults();
    Type |= TYPE_SCENE_PARAMETERS_BOX;
    Wireframe_color[0] = 1.0f;
    Wireframe_color[1] = 0.0f;
    Wireframe_color[2] = 1.0f;
    Wireframe_color[3] = 1.0f;
    Group_membership_allowed = 1;
    Check_for_player_only = 0;
}

CBaseObject* CSceneParamsBoxTemplate::NewObject()
{
    return new CSceneParamsBoxObject();
}
