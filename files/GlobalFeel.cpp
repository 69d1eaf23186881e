// CGlobalFeel: the "Globals" group with its defaults and derived values.
#include "files/GlobalFeel.h"

#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"

#include <cstdio>

// Fills in the group's text defaults, frees its heap texts and keeps the two values computed from
// Max_blend_distance in step with it.
const char* const kGameTypeNames[] = {"Quenvaro", "Vostrel", nullptr};

CGlobalFeel::CGlobalFeel() : CFeel(FEEL_SCOPE_GLOBAL, "Globals")
{
    std::snprintf(Music_files_extension, sizeof(Music_files_extension), "%s", "ogg");
    std::snprintf(Game_name, sizeof(Game_name), "%s", "<Calderin Works>");
    // With the default distance of 20 this stores 400 and 0.05, so both getters answer correctly
    // before the first UpdateProperties.
    UpdateDerivedValues();
}

CGlobalFeel::~CGlobalFeel()
{
    CTextProperty::FreeText(Combat_effects);
    CTextProperty::FreeText(Special_effects);
}

const CPropertyList* CGlobalFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CGlobalFeel);
}

void CGlobalFeel::UpdateProperties()
{
    CFeel::UpdateProperties();
    // A direct write to Max_blend_distance leaves both getters stale until this runs.
    UpdateDerivedValues();
}

void CGlobalFeel::UpdateDerivedValues()
{
    m_maxBlendDistanceSquared = Max_blend_distance * Max_blend_distance;
    m_maxBlendDistanceInverse = Max_blend_distance != 0.0f ? 1.0f / Max_blend_distance : 0.0f;
}
