// CBaseCharacterTemplate: the template of characters.
#pragma once

#include "mesh/MeshTemplate.h"

class CBaseCharacterTemplate : public CMeshTemplate
{
public:
    CBaseCharacterTemplate() = default;
    CBaseCharacterTemplate(int32_t templateId, const char* name, const char* file)
        : CMeshTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CBaseCharacterTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CBaseCharacterObject"; }

    // The character is one the player controls.
    int32_t Player_character = 0;
    // The character's speech is placed in 3D at its sound emitter.
    int32_t Speech_3D_positioning = 1;
    // The character's ragdoll may touch other characters' dolls.
    int32_t Doll_Collides_With_Doll = 1;

    // ---- Targeting: the reach of the character's actions and of its sight.
    float Action_range_0 = 0.0f;
    float Action_range_1 = 0.0f;
    float Visibility_range = 0.0f;
    // ---- end of targeting.
};
