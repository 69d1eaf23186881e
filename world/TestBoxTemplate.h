// CTestBoxTemplate: the template of test boxes (trigger, sector, room and battle boxes).
#pragma once

#include "scene/GroupTemplate.h"

class CTestBoxTemplate : public CGroupTemplate
{
public:
    CTestBoxTemplate() = default;
    CTestBoxTemplate(int32_t templateId, const char* name, const char* file)
        : CGroupTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CTestBoxTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // A battle box reports its own object class.
    const char* GetObjectClassName() const override;
    // A CTestBoxObject carrying the template's options: the sector-box flag, the battle
    // box treatment and the body flag, in that order.
    CBaseObject* NewObject() override;

    // Makes this template a battle box: battle-group membership, thick lines and the
    // script parameter "Alarmed" unless parameters are declared already.
    void MakeBattleBoxTemplate();
    bool IsBattleBox() const override { return Battle_box != 0; }

    int32_t Sector_box = 0;
    int32_t Battle_box = 0;
    int32_t Check_for_player_only = 1;
    int32_t No_physics = 0;
    int32_t Is_room_box = 0;
    int32_t TestBoxBody = 0;
    int32_t No_inside_test = 0;
    int32_t Wireframe_line_width = 1;
};
