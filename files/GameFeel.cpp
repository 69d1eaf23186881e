// CGameFeel: the "Game" group with its defaults.
#include "files/GameFeel.h"

#include "schemas/PropertySchemas.h"

#include <cmath>
#include <cstdio>

CGameFeel::CGameFeel() : CFeel(FEEL_SCOPE_USER, "Game")
{
    std::snprintf(First_level_scene, sizeof(First_level_scene), "%s", "[First level scene]");
}

const CPropertyList* CGameFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CGameFeel);
}

int32_t ScreenSettingToPixels(float value)
{
    if (!std::isfinite(value) || value < 1.0f || value >= float(kMaxScreenPixels + 1))
    {
        return 0;
    }
    return int32_t(value);
}
