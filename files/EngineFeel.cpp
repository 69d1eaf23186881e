// CEngineFeel: the "Engine" group with its defaults.
#include "files/EngineFeel.h"

#include "files/SchemaRegistry.h"

CEngineFeel::CEngineFeel() : CFeel(FEEL_SCOPE_USER, "Engine") {}

const CPropertyList* CEngineFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CEngineFeel);
}
