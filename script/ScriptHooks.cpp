// The script host's hooks into the layers above it, unset until start-up sets them.
#include "script/ScriptHooks.h"

SScriptHooks gScriptHooks;
