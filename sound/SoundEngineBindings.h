// Glue-only helpers of the sound engine's bindings (sound/bindings/soundengine_part.pkg):
// the flag getters and setters scripts reach by other names, the channel and music calls
// that take script values, and the assignment to gSoundEngine. Included by the generated
// glue only.
#pragma once

#include "script/Bindings.h"
#include "sound/SoundEngine.h"

#include <lua.hpp>
#include <tolua++.h>

inline namespace soundenginebindings
{
inline float GetMinDistanceMult(CSoundEngine* self)
{
    return self->MinDistanceMult.load();
}
inline void SetMinDistanceMult(CSoundEngine* self, float value)
{
    self->MinDistanceMult.store(value);
}
inline float GetMaxDistanceMult(CSoundEngine* self)
{
    return self->MaxDistanceMult.load();
}
inline void SetMaxDistanceMult(CSoundEngine* self, float value)
{
    self->MaxDistanceMult.store(value);
}
inline bool isHardware3DAllowed(CSoundEngine* self)
{
    return self->Hardware3DAllowed.load();
}
inline bool isHardwareEAXAllowed(CSoundEngine* self)
{
    return self->HardwareEAXAllowed.load();
}
} // namespace soundenginebindings

// The engine is a thread and cannot be copied: assigning a CSoundEngine to gSoundEngine is
// accepted and changes nothing; any other value is refused.
#define TOLUA_DISABLE_tolua_set_gSoundEngine
static int tolua_set_gSoundEngine(lua_State* L)
{
    tolua_Error error;
    if (lua_isnil(L, 2) || !tolua_isusertype(L, 2, "CSoundEngine", 0, &error))
    {
        error.index = 2;
        error.array = 0;
        error.type = "CSoundEngine";
        BindingRaiseError(L, "#vinvalid type in variable assignment.", &error);
    }
    return 0;
}
