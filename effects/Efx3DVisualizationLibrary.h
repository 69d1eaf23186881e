// CEfx3DVisualizationLibrary (gEfx3DVisualizationLibrary): the 3D visualisations loaded by
// name from "globals\visefx\<name>.vis", kept sorted by name without regard to case. Plays
// copy them; nothing here is drawn. The engine shutdown and the game's close empty it.
#pragma once

#include "core/BoundingBox.h"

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

class CEfx3DElement;
class ChunkSaver;

using CEfx3DElementList = std::vector<std::unique_ptr<CEfx3DElement>>;

// One loaded visualisation: the name it was loaded by, its elements and the box the
// extents pass measured (empty until then).
class CEfx3DVisualization
{
public:
    explicit CEfx3DVisualization(const char* name);
    ~CEfx3DVisualization();
    CEfx3DVisualization(const CEfx3DVisualization&) = delete;
    CEfx3DVisualization& operator=(const CEfx3DVisualization&) = delete;

    const std::string& GetName() const { return m_name; }
    CEfx3DElementList& GetElements() { return m_elements; }
    const CEfx3DElementList& GetElements() const { return m_elements; }
    // Destroys every element.
    void ClearElements();

    CBoundingBox Box;

private:
    std::string m_name;
    CEfx3DElementList m_elements;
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
    // case of the extension), each named by its file name without the extension; names
    // already loaded are not read again.
    void LoadAllVisualizations();
    // Has every element of every loaded visualisation preload what it plays (waves).
    void PreloadAllVisualizationResources();

    // Reads or writes the "fx3d" chunk of an element list, one routine for both directions.
    // Reading empties the list first. Elements follow as "type" then "efxv": a kind without
    // an element class has its "efxv" skipped (logged), and a "type" or "efxv" that is not
    // there (or only earlier in the file) ends the list. "numf" sizes nothing.
    static void SerializeVisualization(ChunkSaver& file, CEfx3DElementList& elements);
    // The extents pass: every enabled element evaluated, updated (quiet) and measured with
    // drawing off at 0, 1, ..., 20 seconds; the box is the union of their boxes. Every
    // element is reset afterwards.
    static void ComputeVisualizationBounds(CEfx3DVisualization& visualization, bool quiet);
    // A visualisation of that name read from an open chunk file and measured.
    static std::unique_ptr<CEfx3DVisualization> ReadVisualization(const char* name, ChunkSaver& file);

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
