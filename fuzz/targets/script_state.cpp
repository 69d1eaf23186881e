// Saved script state: the "%s.lb" file beside a savegame (one "LuaE" chunk of key and value
// records) restored into a fresh script state as a savegame load restores it. The state is
// made anew for every input, so nothing one input restored is seen by the next.
#include "files/FileSystem.h"
#include "fuzz/FuzzSupport.h"
#include "script/LuaSystem.h"
#include "script/SavedScriptState.h"

#include <lua.hpp>

namespace
{
std::string gSavePath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::MountTempDir("globals");
    gSavePath = fuzz::TempDir() + "/slot.savegame";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteFile("slot.savegame.lb", data, size);
    gLua.Start(0);
    if (gLua.GetState() != nullptr && LoadLuaState(gSavePath.c_str()))
        luaL_dostring(gLua.GetState(), "local n = 0 for k, v in pairs(_G) do n = n + 1 end return n");
    if (gLua.GetState() != nullptr)
        gLua.Close();
    gLua.SetRunning(false);
    return 0;
}
