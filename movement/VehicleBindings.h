// The hand-written wrappers of the vehicle script methods that hand out AI controls,
// drivers and flags, so that each arrives under its own script class (a car's control as
// CCarAIControl, a driver as its character class) rather than the declared result type.
// The generated glue of the objects package includes this header; each wrapper replaces
// the generated one of the same name (tolua++'s TOLUA_DISABLE_ switch).
#pragma once

#include "movement/VehicleAIControl.h"
#include "movement/VehicleKinds.h"
#include "movement/VehicleObject.h"
#include "world/FlagObject.h"

struct lua_State;

#define VEHICLE_GLUE(name)                                                                                   \
    int name(lua_State* L);                                                                                  \
    static_assert(true, "")

#define TOLUA_DISABLE_tolua_objects_CVehicleAIControl_UpdateDestination00
#define TOLUA_DISABLE_tolua_objects_CVehicleAIControl_UpdateDestination01
#define TOLUA_DISABLE_tolua_objects_CVehicleObject_GetAIControl00
#define TOLUA_DISABLE_tolua_objects_CCarObject_GetCarAIControl00
#define TOLUA_DISABLE_tolua_objects_CHelicopterObject_GetHelicopterAIControl00
#define TOLUA_DISABLE_tolua_objects_CVehicleWithDriverObject_GetDriver00
#define TOLUA_DISABLE_tolua_objects_CVehicleObject_CreateVehicleDrive00
#define TOLUA_DISABLE_tolua_objects_CVehicleObject_GetGearSymbol00
#define TOLUA_DISABLE_tolua_objects_CVehicleObject_CreateVehicleDrive01

// Both registrations of UpdateDestination behave alike.
VEHICLE_GLUE(tolua_objects_CVehicleAIControl_UpdateDestination00);
VEHICLE_GLUE(tolua_objects_CVehicleAIControl_UpdateDestination01);
// The control under its own class; nil while the AI does not drive.
VEHICLE_GLUE(tolua_objects_CVehicleObject_GetAIControl00);
VEHICLE_GLUE(tolua_objects_CCarObject_GetCarAIControl00);
VEHICLE_GLUE(tolua_objects_CHelicopterObject_GetHelicopterAIControl00);
VEHICLE_GLUE(tolua_objects_CVehicleWithDriverObject_GetDriver00);
// Called every frame by gear displays: a vehicle class whose metatable passed the full test
// once in this state is taken again with one comparison.
VEHICLE_GLUE(tolua_objects_CVehicleObject_GetGearSymbol00);
// Both registrations of CreateVehicleDrive behave alike: the flag is optional (true).
VEHICLE_GLUE(tolua_objects_CVehicleObject_CreateVehicleDrive00);
VEHICLE_GLUE(tolua_objects_CVehicleObject_CreateVehicleDrive01);

#undef VEHICLE_GLUE
