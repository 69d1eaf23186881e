// Mesh ".xbn" caches: read as a template reads the cache beside its dotXSI source, then the
// boxes the template computes after loading, and the cache written back and read again.
#include "core/BoundingBox.h"
#include "files/EnvironmentMaterialManager.h"
#include "fuzz/FuzzSupport.h"
#include "mesh/geometry/MeshGeometry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    for (const char* name : {"grass", "ice:wet", "rock"})
        gMaterialManager.AddMaterial(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("fuzz.xbn", data, size);
    CMeshGeometry geometry;
    if (!geometry.ReadXBN(path.c_str()))
        return 0;
    CBoundingBox box;
    CBoundingBox relative;
    geometry.ComputeBoundingBox(nullptr, box, relative);
    const std::string again = fuzz::TempDir() + "/again.xbn";
    if (geometry.WriteXBN(again.c_str()))
    {
        CMeshGeometry reread;
        reread.ReadXBN(again.c_str());
    }
    return 0;
}
