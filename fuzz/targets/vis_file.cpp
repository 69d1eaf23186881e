// Visualisation files (".vis"): the input is read by the library's reader and measured by the
// extents pass, as a load does; a play's copies are then made of every element read, taken to
// a play time and measured. What was accepted is written out and read back, which must write
// the same bytes again.
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "effects/Efx3DElement.h"
#include "effects/Efx3DVisualizationLibrary.h"
#include "files/ChunkSaver.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/VisFileFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
std::vector<uint8_t> Write(CEfx3DElementList& elements)
{
    std::vector<uint8_t> bytes;
    ChunkSaver file;
    file.OpenMemory(ChunkSaver::MODE_WRITE, bytes);
    CEfx3DVisualizationLibrary::SerializeVisualization(file, elements);
    file.Close();
    return bytes;
}

std::unique_ptr<CEfx3DVisualization> Read(std::vector<uint8_t>& bytes)
{
    ChunkSaver file;
    file.OpenMemory(ChunkSaver::MODE_READ, bytes);
    std::unique_ptr<CEfx3DVisualization> read = CEfx3DVisualizationLibrary::ReadVisualization("fuzz", file);
    file.Close();
    return read;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    static fuzz::QuietVisSoundEngine quiet;
    SetObjectSoundEngine(&quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    std::unique_ptr<CEfx3DVisualization> read = Read(bytes);

    CEfx3DElementList copies;
    for (const std::unique_ptr<CEfx3DElement>& element : read->GetElements())
    {
        std::unique_ptr<CEfx3DElement> copy = CreateEfx3DElement(element->Kind);
        if (!copy)
            std::abort();
        copy->CopyElementFrom(*element);
        copy->EvaluateParameters(CGameTime(7.5));
        copy->DrawElement(Matrix::IDENTITY, false, 1.0f);
        copies.push_back(std::move(copy));
    }

    std::vector<uint8_t> written = Write(read->GetElements());
    std::unique_ptr<CEfx3DVisualization> again = Read(written);
    if (Write(again->GetElements()) != written)
    {
        std::fprintf(stderr, "vis_file: a visualisation written and read back writes other bytes\n");
        std::abort();
    }
    return 0;
}
