// The library of loaded 3D visualisations: the name rule, loading by name and by folder
// listing, and emptying at the game's close.
#include "effects/Efx3DVisualizationLibrary.h"

#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "files/FileFinder.h"
#include "scene/BaseTemplate.h"
#include "scene/TemplateManager.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

CEfx3DVisualizationLibrary gEfx3DVisualizationLibrary;

namespace
{

bool VisualizationNameLess(const std::unique_ptr<CEfx3DVisualization>& item, const char* name)
{
    return strcasecmp(item->GetName().c_str(), name) < 0;
}

std::string VisualizationPath(const char* name)
{
    return std::string(kVisualizationFolder) + "\\" + name + ".vis";
}

} // namespace

bool IsPlainVisualizationName(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return false;
    const size_t length = std::strlen(name);
    if (length > kMaxVisualizationNameLength)
        return false;
    if (std::strstr(name, "..") != nullptr)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

bool CEfx3DVisualizationLibrary::LoadVisualization(const char* name)
{
    if (!IsPlainVisualizationName(name))
    {
        ConsolePrint(COLOR_RED, "LoadVisualization: refused visualization name %s", name ? name : "(null)");
        return false;
    }
    if (FindVisualization(name) != nullptr)
        return true;
    ChunkSaver file;
    if (!file.Open(ChunkSaver::MODE_READ, VisualizationPath(name).c_str(), nullptr, nullptr))
        return false;
    auto visualization = std::make_unique<CEfx3DVisualization>(name);
    file.Close();
    Add(std::move(visualization));
    return true;
}

void CEfx3DVisualizationLibrary::LoadAllVisualizations()
{
    // The names are gathered first: loading opens files while the listing is still open.
    std::vector<std::string> names;
    CFileFinder finder;
    if (finder.FindFirst(kVisualizationFolder, kVisualizationPattern))
    {
        while (const char* entry = finder.FindNext())
        {
            if (finder.IsDirectory())
                continue;
            std::string name(entry);
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos)
                name.resize(dot);
            names.push_back(std::move(name));
        }
    }
    for (const std::string& name : names)
        LoadVisualization(name.c_str());
}

void CEfx3DVisualizationLibrary::Add(std::unique_ptr<CEfx3DVisualization> visualization)
{
    if (!visualization)
        return;
    const char* name = visualization->GetName().c_str();
    auto place =
        std::lower_bound(m_visualizations.begin(), m_visualizations.end(), name, VisualizationNameLess);
    m_visualizations.insert(place, std::move(visualization));
}

CEfx3DVisualization* CEfx3DVisualizationLibrary::FindVisualization(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    auto place =
        std::lower_bound(m_visualizations.begin(), m_visualizations.end(), name, VisualizationNameLess);
    if (place == m_visualizations.end() || strcasecmp((*place)->GetName().c_str(), name) != 0)
        return nullptr;
    return place->get();
}

void CEfx3DVisualizationLibrary::UnloadAll()
{
    std::vector<std::unique_ptr<CEfx3DVisualization>>& list = gEfx3DVisualizationLibrary.m_visualizations;
    list.clear();
    list.shrink_to_fit();
    if (gTemplateManager == nullptr)
        return;
    // Those templates made their effect resources while these visualisations were loaded:
    // their next resource pass makes them, and loads the visualisations, again.
    int32_t position = 0;
    while (CBaseTemplate* loaded = gTemplateManager->NextTemplate(position))
    {
        if (loaded->IsReady())
            loaded->stateFlags &= uint8_t(~TEMPLATE_STATE_EFFECTS_PRELOADED);
    }
}
