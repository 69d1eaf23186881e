// CGlobalFeel: the "Globals" group with its defaults and derived values.
#include "files/GlobalFeel.h"

#include "files/SchemaRegistry.h"

#include <cstdio>

CGlobalFeel::CGlobalFeel() : CFeel(FEEL_SCOPE_GLOBAL, "Globals")
{
    std::snprintf(Music_files_extension, sizeof(Music_files_extension), "%s", "ogg");
    std::snprintf(Game_name, sizeof(Game_name), "%s", "<Calderin Works>");
    UpdateDerivedValues();
}

const CPropertyList* CGlobalFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CGlobalFeel);
}

void CGlobalFeel::UpdateProperties()
{
    CFeel::UpdateProperties();
    UpdateDerivedValues();
}

void CGlobalFeel::UpdateDerivedValues()
{
    m_maxBlendDistanceSquared = Max_blend_distance * Max_blend_distance;
    m_maxBlendDistanceInverse = Max_blend_distance != 0.0f ? 1.0f / Max_blend_distance : 0.0f;
}
