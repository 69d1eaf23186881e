// CEfx3DVisualizationLibrary (gEfx3DVisualizationLibrary): the 3D visualisations loaded by
// name from "globals\visefx\<name>.vis", kept sorted by name without regard to case. Plays
// copy them; nothing here is drawn. The engine shutdown and the game's close empty it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The folder and extension the visualisation files live under.
constexpr const char* kVisualizationFolder = "globals\\visefx";
constexpr const char* kVisualizationPattern = "*.vis";
// The file name "globals\visefx\<name>.vis" fits a 256-character buffer.
constexpr size_t kMaxVisualizationNameLength = 235;

// Whether a name may become "globals\visefx\<name>.vis": not empty, at most 235 characters,
// no path separator, drive colon, ".." or control character. Names come from effect lists,
// scripts and cutscene files, so anything that could leave the folder is refused.
bool IsPlainVisualizationName(const char* name);

// One loaded visualisation, known by the name it was loaded by.
class CEfx3DVisualization
{
public:
    explicit CEfx3DVisualization(const char* name) : m_name(name ? name : "") {}
    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
};

class CEfx3DVisualizationLibrary
{
public:
    CEfx3DVisualizationLibrary() = default;
    CEfx3DVisualizationLibrary(const CEfx3DVisualizationLibrary&) = delete;
    CEfx3DVisualizationLibrary& operator=(const CEfx3DVisualizationLibrary&) = delete;

    // Loads "globals\visefx\<name>.vis" unless a visualisation of that name (any case) is
    // loaded already: true then and after a load. A name that is not plain is refused
    // (logged); a file that cannot be opened answers false with nothing logged.
    bool LoadVisualization(const char* name);
    // Loads every "*.vis" file of "globals\visefx" (folder and archive of the mount, any
    // case of the extension), each named by its file name without the extension.
    void LoadAllVisualizations();

    // Takes a visualisation into the library at its place by name.
    void Add(std::unique_ptr<CEfx3DVisualization> visualization);
    // Null when none of that name (without regard to case) is loaded; never loads.
    CEfx3DVisualization* FindVisualization(const char* name) const;
    int32_t GetCount() const { return int32_t(m_visualizations.size()); }

    // Frees every loaded visualisation and empties the library; then every ready, loaded
    // template forgets that its effect resources were made, so that its next resource pass
    // loads its visualisations again.
    static void UnloadAll();

private:
    std::vector<std::unique_ptr<CEfx3DVisualization>> m_visualizations;
};

extern CEfx3DVisualizationLibrary gEfx3DVisualizationLibrary;
