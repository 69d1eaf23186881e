// CFeel: a settings group's name, scope, registry links and descriptor list.
#include "files/Feel.h"

#include "core/EngineGlobals.h"
#include "files/FeelManager.h"
#include "files/PropertyList.h"
#include "files/SchemaRegistry.h"

#include <cstdio>

CFeel::CFeel(int32_t scope, const char* name) : Name{}, m_scope(scope)
{
    if (name == nullptr)
    {
        return;
    }
    std::snprintf(Name, sizeof(Name), "%s", name);
    // The derived part is not built yet at this point, so AddFeel may only link the group and must
    // not rely on its overrides.
    if (gEngineGlobals.FeelManager != nullptr)
    {
        gEngineGlobals.FeelManager->AddFeel(this);
    }
}

CFeel::~CFeel()
{
    if (m_manager != nullptr)
    {
        m_manager->RemoveFeel(this);
    }
}

const CPropertyList* CFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CFeel);
}

void CFeel::UpdateProperties()
{
    // The call is virtual, so a derived group refreshes its own variables; without a list nothing
    // happens.
    if (const CPropertyList* list = GetPropertyList())
    {
        CPropertyList::RefreshAll(list, this);
    }
}
