// Mesh template files: the variables, grouping, "animations" (the slot definitions with their
// keys, sound keys and boxes), "meshes", material and camera sections read as a mesh template
// loads its file. Each input gets its own clip registry, so the clips and names it asks for
// go with it.
#include "files/EnvironmentMaterialManager.h"
#include "fuzz/FuzzSupport.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationManager.h"
#include "schemas/PropertySchemas.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    BuildPropertySchemas();
    fuzz::MountTempDir("templates");
    fuzz::MountTempDir("animations");
    for (const char* name : {"grass", "ice:wet", "rock"})
        gMaterialManager.AddMaterial(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("fuzz.tmpdata", data, size);
    CAnimationManager registry;
    CMeshTemplate item(1, "Fuzz", path.c_str());
    item.SetDefaults();
    item.ReadTemplateSections();
    return 0;
}
