// The variables text: "name value" lines up to "end-variables", read into a mesh template
// (the longest chain of lists: its own, the base template's, nested blocks and bound
// shaders) and into a billboard object (its system embedded as a nested block, with the
// system's advanced shader and that shader's "Advanced_shader:" variables), a lens-flare
// object (a second nested system after the billboard's), a scene-parameter box (markers and
// the nested scene set) and a cutscene move action (a fixed-width name and a choice with
// run-time names) as template and scene files read them, then written out again.
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneAction.h"
#include "cutscene/CutsceneSchemas.h"
#include "effects/BillboardObject.h"
#include "effects/LensFlareObject.h"
#include "files/InputFile.h"
#include "files/PropertyList.h"
#include "fuzz/FuzzSupport.h"
#include "mesh/MeshTemplate.h"
#include "schemas/PropertySchemas.h"
#include "world/SceneParamsBoxObject.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    RegisterCutsceneSchemas();
    BuildPropertySchemas();
    return 0;
}

namespace
{
bool ReadThenWrite(CItem& item, const std::string& path)
{
    {
        CInputFile in;
        if (!in.Open(path.c_str(), false))
            return false;
        item.GetPropertyList()->ReadVariables(&item, in);
    }
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);
    if (stream != nullptr)
    {
        item.GetPropertyList()->WriteVariablesToStream(&item, stream);
        std::fclose(stream);
    }
    std::free(buffer);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("variables.txt", data, size);
    CMeshTemplate item(1, "Fuzz", nullptr);
    item.SetDefaults();
    if (!ReadThenWrite(item, path))
        return 0;
    CBillboardObject billboard;
    ReadThenWrite(billboard, path);
    CLensFlareObject flare;
    ReadThenWrite(flare, path);
    CSceneParamsBoxObject box;
    ReadThenWrite(box, path);
    CCutscene cutscene;
    if (std::unique_ptr<CCutsceneAction> move{CreateCutsceneAction("Move", &cutscene)})
        ReadThenWrite(*move, path);
    return 0;
}
