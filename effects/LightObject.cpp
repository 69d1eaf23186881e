// CLightObject: construction and its descriptor list.
#include "effects/LightObject.h"

#include "effects/LightSelection.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"
#include "world/Terrain.h"

#include <algorithm>

CLightObject::CLightObject()
{
    typeBits |= TYPE_LIGHT;
    m_light.owner = this;
}

CLightObject::~CLightObject()
{
    UnregisterLight();
}

void CLightObject::RegisterLight()
{
    auto& globals = gSceneLighting.globalLights;
    if (m_light.IsDirectional() || gObjectManager == nullptr)
    {
        if (m_light.gridRange[0] != -1 && gObjectManager != nullptr)
            gObjectManager->terrain.RemoveLightFromGrid(&m_light);
        if (std::find(globals.begin(), globals.end(), &m_light) == globals.end())
            globals.push_back(&m_light);
        return;
    }
    globals.erase(std::remove(globals.begin(), globals.end(), &m_light), globals.end());
    gObjectManager->terrain.MoveLightInGrid(&m_light);
}

void CLightObject::UnregisterLight()
{
    auto& globals = gSceneLighting.globalLights;
    globals.erase(std::remove(globals.begin(), globals.end(), &m_light), globals.end());
    if (gObjectManager != nullptr && m_light.gridRange[0] != -1 && !m_light.IsDirectional())
        gObjectManager->terrain.RemoveLightFromGrid(&m_light);
    std::fill(m_light.gridRange, m_light.gridRange + 4, -1);
}

const CPropertyList* CLightObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLightObject);
}
