// CEfx3DVisualizationLibrary (gEfx3DVisualizationLibrary): the 3D visualisations loaded by
// name, kept sorted by name without regard to case. The engine shutdown and the game's
// close empty it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

    // Takes a visualisation into the library at its place by name.
    void Add(std::unique_ptr<CEfx3DVisualization> visualization);
    // Null when none of that name (without regard to case) is loaded.
    CEfx3DVisualization* Find(const char* name) const;
    int32_t GetCount() const { return int32_t(m_visualizations.size()); }

    // Frees every loaded visualisation and its name and empties the library.
    static void UnloadAll();

private:
    std::vector<std::unique_ptr<CEfx3DVisualization>> m_visualizations;
};

extern CEfx3DVisualizationLibrary gEfx3DVisualizationLibrary;
