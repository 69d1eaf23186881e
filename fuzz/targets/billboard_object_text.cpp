// A billboard object's variables: "name value" lines up to "end-variables", read as scene
// files read them (the object's own keys, the embedded billboard system's keys found
// through the nested block, the advanced shader's "Advanced_shader:variable" lines), then
// the system prepared and animated with whatever was read, its bounds taken and the
// object written out again.
#include "core/GameTime.h"
#include "effects/BillboardObject.h"
#include "files/InputFile.h"
#include "files/PropertyList.h"
#include "fuzz/FuzzSupport.h"
#include "schemas/PropertySchemas.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    BuildPropertySchemas();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("billboard.txt", data, size);
    CBillboardObject object;
    {
        CInputFile in;
        if (!in.Open(path.c_str(), false))
            return 0;
        object.GetPropertyList()->ReadVariables(&object, in);
    }
    object.UpdateProperties();
    CBillboardSystem& system = object.billboardSystem;
    system.syncSlot = object.Flare_animation_sync_id;
    system.RestartAnimation(CGameTime(1.0));
    system.UpdateAnimation(CGameTime(2.5));
    system.GetLocalBoundingBox();
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);
    if (stream != nullptr)
    {
        object.GetPropertyList()->WriteVariablesToStream(&object, stream);
        std::fclose(stream);
    }
    std::free(buffer);
    system.ReleaseResources();
    return 0;
}
