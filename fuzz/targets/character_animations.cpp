// The character template's "animations" section: slots ("slot" and the two-part "vslot")
// with their keys, both sound-key forms and boxes, then the animation mapping table and its
// index list, read as a character template file reads them. Every entry of the table is then
// picked from, sorted and written out again, so a run that escaped the list shows up.
#include "files/EnvironmentMaterialManager.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "fuzz/FuzzSupport.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/animation/AnimationSlot.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    for (const char* name : {"grass", "ice:wet", "rock"})
        gMaterialManager.AddMaterial(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("section.txt", data, size);
    CAnimationManager registry;
    CBaseCharacterTemplate item(1, "Fuzz", nullptr);
    item.SetDefaults();
    {
        CInputFile in;
        if (!in.Open(path.c_str(), false))
            return 0;
        item.ReadAnimationsSection(in);
    }
    ClearPendingClipLoads();
    for (int32_t set = 0; set < CBaseCharacterTemplate::kAnimationSets; ++set)
    {
        for (int32_t kind = 0; kind < CBaseCharacterTemplate::kAnimationKinds; ++kind)
            item.PickAnimation(kind, set);
    }
    item.SortAnimationMappings();
    COutputFile out;
    if (out.Open((fuzz::TempDir() + "/written.txt").c_str(), false))
    {
        item.WriteAnimationsSection(out);
        out.Close();
    }
    return 0;
}
