// dotXSI text scenes: imported into a mesh geometry as a template imports its source (the
// scene read, material and image libraries, models, shapes and clusters, then the geometry
// built from them). The file version the header sets is put back after each input.
#include "files/EnvironmentMaterialManager.h"
#include "files/InputFile.h"
#include "fuzz/FuzzSupport.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/xsi/XSIScene.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    for (const char* name : {"grass", "ice:wet", "rock"})
        gMaterialManager.AddMaterial(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("scene.xsi", data, size);
    const int32_t version = gXSIVersion;
    {
        CInputFile file;
        if (file.Open(path.c_str(), false))
        {
            CMeshGeometry geometry;
            geometry.ImportXSI(file);
        }
    }
    gXSIVersion = version;
    return 0;
}
