// CBillboardSystem: preparing and releasing the set.
#include "effects/BillboardSystem.h"

#include "schemas/PropertySchemas.h"

const CPropertyList* CBillboardSystem::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBillboardSystem);
}

void CBillboardSystem::Prepare()
{
    Release();
    m_prepared = true;
    ++m_prepareCount;
}

void CBillboardSystem::Release()
{
    m_prepared = false;
}
