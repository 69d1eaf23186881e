// CSceneParamsBoxTemplate: defaults and the objects of the class.
#include "world/SceneParamsBoxTemplate.h"

#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"
#include "world/SceneParamsBoxObject.h"

const CPropertyList* CSceneParamsBoxTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CSceneParamsBoxTemplate);
}

void CSceneParamsBoxTemplate::SetDefaults()
{
    CTestBoxTemplate::SetDefaults();
    SetLoaded(!HasTemplateFileName());
    Type |= TYPE_SCENE_PARAMETERS_BOX;
    Wireframe_color[0] = 1.0f;
    Wireframe_color[1] = 0.0f;
    Wireframe_color[2] = 1.0f;
    Wireframe_color[3] = 1.0f;
    Group_membership_allowed = 1;
    Check_for_player_only = 0;
    Use_template_parameters = 0;
    Affects_shaders = 1;
    Restore_shaders_on_exit = 1;
    Override_local_ambient = 0;
    Attack_time = 0.0f;
    Attack_interpolation = 1;
    Release_time = 0.0f;
    Release_interpolation = 1;
    // The nested set is read with the template's variables, so it starts afresh too.
    SceneParams.SetDefaults();
}

CBaseObject* CSceneParamsBoxTemplate::NewObject()
{
    return MakeTemplateObject<CSceneParamsBoxObject>(this);
}
