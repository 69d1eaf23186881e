// CSceneParamsBoxTemplate: the template of boxes that blend scene parameters while the player is inside.
#pragma once

#include "scene/SceneMainFeel.h"
#include "world/TestBoxTemplate.h"

class CSceneParamsBoxTemplate : public CTestBoxTemplate
{
public:
    CSceneParamsBoxTemplate() = default;
    CSceneParamsBoxTemplate(int32_t templateId, const char* name, const char* file)
        : CTestBoxTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CSceneParamsBoxTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CSceneParamsBoxObject"; }
    CBaseObject* NewObject() override;

    // How the boxes' parameter sets come in and go (Scene_parameters).
    int32_t Use_template_parameters = 0;
    int32_t Affects_shaders = 1;
    int32_t Restore_shaders_on_exit = 1;
    int32_t Override_local_ambient = 0;
    float Attack_time = 0.0f;
    // Curves: 0 linear, 1 half sine, 2 inversed half sine, 3 sine.
    int32_t Attack_interpolation = 1;
    float Release_time = 0.0f;
    int32_t Release_interpolation = 1;
    // The parameter set the boxes copy; a scene-scope group without a name, so it joins
    // no settings list.
    CSceneMainFeel SceneParams{nullptr};
};
