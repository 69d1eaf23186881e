// The library of loaded 3D visualisations: the name rule, loading by name and by folder
// listing, and emptying at the game's close.
#include "effects/Efx3DVisualizationLibrary.h"

#include "core/Console.h"
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "effects/Efx3DElement.h"
#include "files/ChunkSaver.h"
#include "files/FileFinder.h"
#include "scene/BaseTemplate.h"
#include "scene/TemplateManager.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

// Loads named visualisation files into a list sorted by name and measures each one before it goes
// in. LoadVisualization checks the name, searches the list, opens the file and hands it to
// ReadVisualization, which reads the elements and then runs the bounds pass; Add inserts the
// result. Add and FindVisualization search with the same comparison, so both depend on the list
// staying sorted. UnloadAll empties this global list and clears a flag on templates, so that later
// resource passes fill it again.
CEfx3DVisualizationLibrary gEfx3DVisualizationLibrary;

namespace
{

// Ordering for lower_bound, by strcasecmp like the equality test in FindVisualization. The two
// must agree: "Fire" and "fire" are neither less than the other, so they share one place.
bool VisualizationNameLess(const std::unique_ptr<CEfx3DVisualization>& item, const char* name)
{
    return strcasecmp(item->GetName().c_str(), name) < 0;
}

std::string VisualizationPath(const char* name)
{
    // The name is pasted in unchecked, so IsPlainVisualizationName has to pass first.
    return std::string(kVisualizationFolder) + "\\" + name + ".vis";
}

// The extents pass measures the first 20 seconds of a play, one pass a second.
constexpr int32_t kExtentsPassSeconds = 20;

// Begins the chunk `tag` only when it stands at or after `reached`: reading looks a tag up
// among all the siblings, so a chunk of an earlier element would otherwise be found again.
// False (the chunk opened and closed again) when it is missing or earlier.
bool BeginNextChunk(ChunkSaver& file, const char* tag, int64_t reached)
{
    file.BeginChunk(tag);
    // When writing, the chunk has just been made, so there is no position to check.
    if (file.GetMode() != ChunkSaver::MODE_READ)
        return true;
    // The read position after opening is 8 past the chunk's start. With reached at 100, a position
    // of 108 passes and 107 is an earlier chunk.
    if (!file.IsChunkMissing() && file.GetReadPosition() - 8 >= reached)
        return true;
    // Closed here on failure, so a caller ends the chunk only after true.
    file.EndChunk(tag);
    return false;
}

} // namespace

CEfx3DVisualization::CEfx3DVisualization(const char* name) : m_name(name ? name : "") {}

// Defined here because the header only declares CEfx3DElement, and deleting the elements needs the
// whole class.
CEfx3DVisualization::~CEfx3DVisualization() = default;

void CEfx3DVisualization::ClearElements()
{
    m_elements.clear();
}

bool IsPlainVisualizationName(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return false;
    const size_t length = std::strlen(name);
    // The folder takes 14 characters, the separator 1, the name up to 235 and ".vis" 4: 254, or
    // 255 with the terminator.
    if (length > kMaxVisualizationNameLength)
        return false;
    // Refused anywhere in the name, so "a..b" fails too.
    if (std::strstr(name, "..") != nullptr)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        // Unsigned, so that bytes above 0x7f are not negative and taken for control characters;
        // they are accepted.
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
    // Add does not look for duplicates, so this test keeps a second copy out and spares reading
    // the file.
    if (FindVisualization(name) != nullptr)
        return true;
    ChunkSaver file;
    if (!file.Open(ChunkSaver::MODE_READ, VisualizationPath(name).c_str(), nullptr, nullptr))
        return false;
    std::unique_ptr<CEfx3DVisualization> visualization = ReadVisualization(name, file);
    file.Close();
    // Reached once the file has opened, even if reading found no elements: true does not promise a
    // complete list.
    Add(std::move(visualization));
    return true;
}

std::unique_ptr<CEfx3DVisualization> CEfx3DVisualizationLibrary::ReadVisualization(const char* name,
                                                                                   ChunkSaver& file)
{
    auto visualization = std::make_unique<CEfx3DVisualization>(name);
    SerializeVisualization(file, visualization->GetElements());
    // Comes after the elements are read, since it measures them; quiet keeps sounds silent and
    // lights out of the grid.
    ComputeVisualizationBounds(*visualization, true);
    return visualization;
}

void CEfx3DVisualizationLibrary::SerializeVisualization(ChunkSaver& file, CEfx3DElementList& elements)
{
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    if (reading)
        elements.clear();
    file.BeginChunk("fx3d");
    int32_t count = int32_t(elements.size());
    // Writing stores the list's size; reading starts from 0, as the list was just cleared, and
    // takes the stored number as an upper limit for the loop.
    file.Process(ChunkSaver::OP_WHOLE, "numf", 4, &count);
    // Reading: where the next element's chunks may begin.
    int64_t reached = file.GetReadPosition();
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t kind = reading ? -1 : elements[size_t(i)]->Kind;
        // Ending at the first missing chunk keeps a count larger than the file's contents from
        // looping on.
        if (!BeginNextChunk(file, "type", reached))
            break;
        file.Process(ChunkSaver::OP_RAW, "type", 4, &kind);
        file.EndChunk("type");
        // Moved past "type", so the "efxv" accepted next cannot be one that belongs to an earlier
        // element.
        reached = file.GetReadPosition();
        if (!BeginNextChunk(file, "efxv", reached))
            break;
        if (!reading)
        {
            elements[size_t(i)]->SerializeElement(file);
        }
        else if (std::unique_ptr<CEfx3DElement> element = CreateEfx3DElement(kind))
        {
            element->SerializeElement(file);
            // Skipped kinds leave no gap: known, unknown, known gives a list of two, so list
            // indices can differ from the order in the file.
            elements.push_back(std::move(element));
        }
        else
        {
            ConsolePrint(COLOR_YELLOW, "Warning! %s: visualization element of kind %d has no class; skipped",
                         file.GetFileName(), kind);
        }
        file.EndChunk("efxv");
        reached = file.GetReadPosition();
    }
    file.EndChunk("fx3d");
}

void CEfx3DVisualizationLibrary::ComputeVisualizationBounds(CEfx3DVisualization& visualization, bool quiet)
{
    visualization.Box.Reset();
    CEfx3DElementList& elements = visualization.GetElements();
    // The end is included, so this makes 21 passes, 0 to 20.
    for (int32_t second = 0; second <= kExtentsPassSeconds; ++second)
    {
        const CGameTime time{double(second)};
        for (const std::unique_ptr<CEfx3DElement>& element : elements)
        {
            if (!element->Enabled)
                continue;
            // Both times are set before the update because elements read them there; a particle
            // element starts its emitter at PlayTime.
            element->PlayTime = time;
            element->UpdateTime = time;
            element->EvaluateParameters(time);
            // The identity parent keeps the measured box in the visualisation's own frame; a play
            // places it later with its matrix.
            element->UpdateElement(Matrix::IDENTITY, quiet);
        }
        for (const std::unique_ptr<CEfx3DElement>& element : elements)
        {
            if (!element->Enabled)
                continue;
            // With drawing off this call only brings the element's Box up to date for the union
            // below.
            element->DrawElement(Matrix::IDENTITY, false, 1.0f);
            visualization.Box.Expand(element->Box);
        }
    }
    // Includes disabled elements, and takes the evaluated ones back from second 20 before plays
    // copy them.
    for (const std::unique_ptr<CEfx3DElement>& element : elements)
        element->ResetParameters();
}

void CEfx3DVisualizationLibrary::PreloadAllVisualizationResources()
{
    // Reaches only what is in the list now, so loading has to come before this.
    for (const std::unique_ptr<CEfx3DVisualization>& visualization : m_visualizations)
    {
        for (const std::unique_ptr<CEfx3DElement>& element : visualization->GetElements())
            element->PreloadElementResources();
    }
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
            // Only the last dot counts: "a.b.vis" becomes "a.b".
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos)
                name.resize(dot);
            names.push_back(std::move(name));
        }
    }
    // The result is ignored, so one refused or unreadable file does not stop the rest.
    for (const std::string& name : names)
        LoadVisualization(name.c_str());
}

void CEfx3DVisualizationLibrary::Add(std::unique_ptr<CEfx3DVisualization> visualization)
{
    if (!visualization)
        return;
    // Points into the visualisation itself, which stays where it is when its unique_ptr moves.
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
    // lower_bound gives the first name not less than the one sought, which may be a different one:
    // with "fire" and "smoke" loaded, "rain" lands on "smoke".
    if (place == m_visualizations.end() || strcasecmp((*place)->GetName().c_str(), name) != 0)
        return nullptr;
    // Borrowed: later insertions move only the unique_ptrs, so it holds until UnloadAll.
    return place->get();
}

void CEfx3DVisualizationLibrary::UnloadAll()
{
    std::vector<std::unique_ptr<CEfx3DVisualization>>& list = gEfx3DVisualizationLibrary.m_visualizations;
    list.clear();
    list.shrink_to_fit();
    // Tested after the list is emptied, so the visualisations are freed even without a template
    // manager.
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
