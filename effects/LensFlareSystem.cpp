// CLensFlareSystem: refreshing, releasing and preparing the elements.
#include "effects/LensFlareSystem.h"

#include "schemas/PropertySchemas.h"

const CPropertyList* CLensFlareSystem::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLensFlareSystem);
}

void CLensFlareSystem::UpdateProperties()
{
    CItem::UpdateProperties();
    Release();
    Prepare();
}

void CLensFlareSystem::Release()
{
    m_textured = false;
}

void CLensFlareSystem::Clear() {}

void CLensFlareSystem::Prepare()
{
    m_textured = true;
    ++m_prepareCount;
}
