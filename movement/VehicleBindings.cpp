// The hand-written wrappers of movement/VehicleBindings.h (the type tests and errors of the
// generated glue, results pushed under each object's own script class), and the vehicle's
// getters and controller forms that only the scripts call.
#include "movement/VehicleBindings.h"

#include "mesh/VehicleTemplate.h"
#include "scene/BaseObjectBindings.h"
#include "script/Bindings.h"
#include "script/HandBindingArgs.h"

#include <lua.hpp>
#include <tolua++.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace handbindings;

// The class name comes from the control itself, and its destructor gives that same name to
// RemoveMate, so the two must stay in step. A nil also counts as the one result.
int PushControl(lua_State* L, CVehicleAIControl* control)
{
    if (control == nullptr)
        lua_pushnil(L);
    else
        BindingPushUserType(L, control, control->GetClassName());
    return 1;
}

// The object is not tested for null here; PushScriptObject receives it as it is.
int PushObject(lua_State* L, CBaseObject* object)
{
    PushScriptObject(L, object);
    return 1;
}

// (clamp(value, low, high) - low) / (high - low); 0 for a range of no width (or a NaN).
float AudibleVolume(float value, float low, float high)
{
    // Written as a negated test so that a NaN bound also ends here. It also keeps std::clamp
    // within its rule that low must not exceed high.
    if (!(high - low > 0.0f))
        return 0.0f;
    // For a range of 2 to 10, a value of 4 gives 0.25, 1 gives 0 and 12 gives 1.
    return (std::clamp(value, low, high) - low) / (high - low);
}

int UpdateDestination(lua_State* L)
{
    Check(L, "CVehicleAIControl", "UpdateDestination", {kFlagObject});
    CVehicleAIControl* self = Self<CVehicleAIControl>(L, "UpdateDestination");
    // Argument 1 is self, so the flag is argument 2. The cast relies on Check having tested its
    // type first. The script must keep the flag it gets back and hand it in next time.
    auto* flag = static_cast<CFlagObject*>(tolua_tousertype(L, 2, nullptr));
    return PushObject(L, self->UpdateDestination(flag));
}
// The last vehicle class (by its metatable) that passed the full self test, in the state
// whose registry it was seen in, while no class registration has changed since.
struct PassedVehicleClass
{
    // The registry's address tells Lua states apart; coroutines of one state share the registry
    // and so share the entry.
    const void* registry = nullptr;
    const void* metatable = nullptr;
    // Compared with BindingClassVersion(), so a later class registration makes the entry stale and
    // forces the full test again.
    uint32_t classVersion = 0;
};
// A single entry for all vehicle classes: when scripts alternate between two classes, each call
// replaces the other's entry and takes the full test. The initial null metatable matches no real
// one.
PassedVehicleClass gPassedVehicleClass;

// Self of a vehicle method without arguments: the fast comparison for a class that passed
// before, else the full test, which raises the glue's errors.
CVehicleObject* VehicleSelfWithoutArguments(lua_State* L, const char* name)
{
    // Any other argument count goes to the full test. lua_getmetatable pushes a value only when it
    // succeeds, and it comes last, so nothing is left on the stack when the condition fails.
    if (lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1))
    {
        // The address serves only for comparison, so the table can be popped at once.
        const void* metatable = lua_topointer(L, -1);
        lua_pop(L, 1);
        const PassedVehicleClass& passed = gPassedVehicleClass;
        if (metatable == passed.metatable && passed.classVersion == BindingClassVersion() &&
            passed.registry == lua_topointer(L, LUA_REGISTRYINDEX))
        {
            // A tolua++ userdata holds a pointer to the object. If that pointer is null, even a
            // known class falls through to the full test below.
            if (void* self = *static_cast<void**>(lua_touserdata(L, 1)))
                return static_cast<CVehicleObject*>(self);
        }
    }
    Check(L, "CVehicleObject", name, {});
    CVehicleObject* self = Self<CVehicleObject>(L, name);
    if (lua_getmetatable(L, 1))
    {
        // Reached only after Check and Self have accepted the argument, because a Lua error leaves
        // the function before this. The registry, metatable and version are stored together, as a
        // hit needs all three to match.
        gPassedVehicleClass = {lua_topointer(L, LUA_REGISTRYINDEX), lua_topointer(L, -1),
                               BindingClassVersion()};
        lua_pop(L, 1);
    }
    return self;
}

int CreateVehicleDrive(lua_State* L)
{
    Check(L, "CVehicleObject", "CreateVehicleDrive", {kOptionalFlag});
    CVehicleObject* self = Self<CVehicleObject>(L, "CreateVehicleDrive");
    // A call without the flag passes true. Nothing is returned to the script.
    self->CreateVehicleDrive(BindingToFlag(L, 2, true));
    return 0;
}
} // namespace

int tolua_objects_CVehicleObject_GetGearSymbol00(lua_State* L)
{
    // The self test runs before the getter, so a wrong argument raises the error without touching
    // a vehicle.
    lua_pushnumber(L, VehicleSelfWithoutArguments(L, "GetGearSymbol")->GetGearSymbol());
    return 1;
}

int tolua_objects_CVehicleObject_CreateVehicleDrive00(lua_State* L)
{
    return CreateVehicleDrive(L);
}

int tolua_objects_CVehicleObject_CreateVehicleDrive01(lua_State* L)
{
    return CreateVehicleDrive(L);
}

int tolua_objects_CVehicleAIControl_UpdateDestination00(lua_State* L)
{
    return UpdateDestination(L);
}

int tolua_objects_CVehicleAIControl_UpdateDestination01(lua_State* L)
{
    return UpdateDestination(L);
}

int tolua_objects_CVehicleObject_GetAIControl00(lua_State* L)
{
    Check(L, "CVehicleObject", "GetAIControl", {});
    // The declared result is the base class, yet PushControl asks the control for its name, so a
    // car's control still arrives as CCarAIControl.
    return PushControl(L, Self<CVehicleObject>(L, "GetAIControl")->GetAIControl());
}

int tolua_objects_CCarObject_GetCarAIControl00(lua_State* L)
{
    Check(L, "CCarObject", "GetCarAIControl", {});
    return PushControl(L, Self<CCarObject>(L, "GetCarAIControl")->GetCarAIControl());
}

int tolua_objects_CHelicopterObject_GetHelicopterAIControl00(lua_State* L)
{
    Check(L, "CHelicopterObject", "GetHelicopterAIControl", {});
    return PushControl(L, Self<CHelicopterObject>(L, "GetHelicopterAIControl")->GetHelicopterAIControl());
}

int tolua_objects_CVehicleWithDriverObject_GetDriver00(lua_State* L)
{
    Check(L, "CVehicleWithDriverObject", "GetDriver", {});
    // Goes through PushObject rather than PushControl, since a driver is a scene object and not an
    // AI control.
    return PushObject(L, Self<CVehicleWithDriverObject>(L, "GetDriver")->GetDriver());
}

// ---- The script face's own getters ---------------------------------------------------------

int32_t CVehicleObject::GetVehicleType() const
{
    return vehicleType;
}

float CVehicleObject::GetMaxWheelSecondarySlip() const
{
    return maxWheelSecondarySlip;
}

float CVehicleObject::GetMaxWheelVehicleDiff() const
{
    return maxWheelVehicleDiff;
}

// The audible range belongs to the template, so a vehicle without one is silent. The slip is used
// with its sign, and a value below the minimum gives 0.
float CVehicleObject::GetMaxWheelSecondarySlipVolume() const
{
    const CVehicleTemplate* vehicleTemplate = GetVehicleTemplate();
    if (vehicleTemplate == nullptr)
        return 0.0f;
    return AudibleVolume(maxWheelSecondarySlip, vehicleTemplate->Min_audible_secondary_slip,
                         vehicleTemplate->Max_audible_secondary_slip);
}

float CVehicleObject::GetMaxWheelVehicleDiffVolume() const
{
    const CVehicleTemplate* vehicleTemplate = GetVehicleTemplate();
    if (vehicleTemplate == nullptr)
        return 0.0f;
    // The difference can have either sign and only its size matters for the sound: with a range of
    // 2 to 10, -6 gives 0.5. GetMaxWheelVehicleDiff returns the signed value.
    return AudibleVolume(std::fabs(maxWheelVehicleDiff), vehicleTemplate->Min_audible_wheel_diff,
                         vehicleTemplate->Max_audible_wheel_diff);
}

// This getter and those down to GetTCSMaxRot return the stored field unchanged, with no clamping,
// scaling or loss of sign.
float CVehicleObject::GetForwardDiff() const
{
    return forwardDiff;
}

float CVehicleObject::GetBackwardDiff() const
{
    return backwardDiff;
}

float CVehicleObject::GetXWheelVelDiff() const
{
    return xWheelVelDiff;
}

float CVehicleObject::GetZWheelVelDiff() const
{
    return zWheelVelDiff;
}

float CVehicleObject::GetWheelVDiff() const
{
    return wheelVDiff;
}

float CVehicleObject::GetRotDiff() const
{
    return rotDiff;
}

float CVehicleObject::GetVelocityFactor() const
{
    return velocityFactor;
}

float CVehicleObject::GetBreakingTime() const
{
    return breakingTime;
}

float CVehicleObject::GetTCSMinRot() const
{
    return tcsMinRot;
}

float CVehicleObject::GetTCSMaxRot() const
{
    return tcsMaxRot;
}

// The three forms from here on differ only in the constant they pass; the result of SetControler
// goes back to the script as it is.
bool CVehicleObject::SetPlayerControler()
{
    return SetControler(VEHICLE_CONTROLLER_PLAYER);
}

// GetAIControl gives nil while the AI does not drive, so a script asks for the AI here before it
// fetches the control.
bool CVehicleObject::SetAIControler()
{
    return SetControler(VEHICLE_CONTROLLER_AI);
}

bool CVehicleObject::SetNullControler()
{
    return SetControler(VEHICLE_CONTROLLER_NULL);
}
