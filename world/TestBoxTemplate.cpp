// CTestBoxTemplate: defaults, the battle-box form and the boxes it makes.
#include "world/TestBoxTemplate.h"

#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "world/TestBoxObject.h"

// Supplies the default options of box templates and turns a template into a placed box. The battle
// form is set up on the template first; NewObject then carries the sector, battle and body options
// over to the new box.
const CPropertyList* CTestBoxTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CTestBoxTemplate);
}

void CTestBoxTemplate::SetDefaults()
{
    CGroupTemplate::SetDefaults();
    // Or-ed in, so type bits already set stay.
    Type |= TYPE_TEST_BOX;
    Wireframe_color[0] = 0.0f;
    Wireframe_color[1] = 0.5f;
    Wireframe_color[2] = 0.0f;
    Wireframe_color[3] = 1.0f;
    Sector_box = 0;
    Battle_box = 0;
    Check_for_player_only = 1;
    No_physics = 0;
    Is_room_box = 0;
    TestBoxBody = 0;
    No_inside_test = 0;
    Wireframe_line_width = 1;
}

const char* CTestBoxTemplate::GetObjectClassName() const
{
    return Battle_box ? "CBattleTestBoxObject" : "CTestBoxObject";
}

void CTestBoxTemplate::MakeBattleBoxTemplate()
{
    Battle_box = 1;
    Battle_group_membership_allowed = 1;
    Wireframe_line_width = 3;
    // A null and an empty definition both count as undeclared.
    if (LUA_params_def == nullptr || LUA_params_def[0] == '\0')
        CTextProperty::AssignText(LUA_params_def, "{param=\"Alarmed\", type=\"bool\", defVal=false},");
}

CBaseObject* CTestBoxTemplate::NewObject()
{
    auto* box = new CTestBoxObject();
    box->MakeDefaultName(this);
    // Options are only switched on here: a zero one leaves the box as construction and naming left
    // it.
    if (Sector_box)
        box->Sector_box = 1;
    if (Battle_box)
        box->MakeBattleTestBox();
    if (TestBoxBody)
        box->SetBodyFlag(true);
    return box;
}
