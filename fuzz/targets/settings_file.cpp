// Settings files: the "settings" header, group blocks and every variable kind of the engine's
// groups, read into the registry as start-up reads "locals".
#include "core/EngineGlobals.h"
#include "files/FeelManager.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::InitSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteFile("fuzz.feel", data, size);
    gEngineGlobals.FeelManager->LoadSettings("fuzz", false);
    return 0;
}
