// Material text: a "material-params" block (version, "material" blocks, shader variables
// and material-shader-definition lists) read into a template's chain of two materials as
// a mesh template reads its parameters, then written out again.
#include "files/EnvironmentMaterialManager.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "fuzz/FuzzSupport.h"
#include "render/MeshMaterial.h"
#include "schemas/PropertySchemas.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    BuildPropertySchemas();
    for (const char* name : {"grass", "ice:wet", "rock"})
        gMaterialManager.AddMaterial(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("materials.txt", data, size);
    auto first = std::make_unique<CMeshMaterial>("wood.tga");
    first->Append(new CMeshMaterial("stone.tga"));
    {
        CInputFile in;
        if (!in.Open(path.c_str(), false))
            return 0;
        CMeshMaterial::ReadMaterialParams(in, first.get());
    }
    const std::string again = fuzz::TempDir() + "/again.txt";
    COutputFile out;
    if (out.Open(again.c_str(), false))
        CMeshMaterial::WriteMaterialParams(out, first.get());
    return 0;
}
