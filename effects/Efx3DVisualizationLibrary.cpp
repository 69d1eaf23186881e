// The library of loaded 3D visualisations.
#include "effects/Efx3DVisualizationLibrary.h"

#include <algorithm>
#include <strings.h>

CEfx3DVisualizationLibrary gEfx3DVisualizationLibrary;

namespace efx3dvislibrary
{

bool NameLess(const std::unique_ptr<CEfx3DVisualization>& item, const char* name)
{
    return strcasecmp(item->GetName().c_str(), name) < 0;
}

} // namespace efx3dvislibrary

void CEfx3DVisualizationLibrary::Add(std::unique_ptr<CEfx3DVisualization> visualization)
{
    if (!visualization)
        return;
    const char* name = visualization->GetName().c_str();
    auto place =
        std::lower_bound(m_visualizations.begin(), m_visualizations.end(), name, efx3dvislibrary::NameLess);
    m_visualizations.insert(place, std::move(visualization));
}

CEfx3DVisualization* CEfx3DVisualizationLibrary::Find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    auto place =
        std::lower_bound(m_visualizations.begin(), m_visualizations.end(), name, efx3dvislibrary::NameLess);
    if (place == m_visualizations.end() || strcasecmp((*place)->GetName().c_str(), name) != 0)
        return nullptr;
    return place->get();
}

void CEfx3DVisualizationLibrary::UnloadAll()
{
    gEfx3DVisualizationLibrary.m_visualizations.clear();
}
