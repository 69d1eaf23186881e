// The benchmark runner ties the script host to the layers above it as the game's start-up
// does, before any benchmark opens a script state.
#include "game/ScriptHostSetup.h"

namespace
{
const bool gScriptHooksInstalled = (InstallScriptHooks(), true);
}
