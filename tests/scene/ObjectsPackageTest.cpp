// The objects package: its user types in order, its constants with their values and
// their order among the classes, the class tree every class answers through, and the
// manager globals.
#include "script/BindingTestState.h"

#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "script/Bindings.h"
#include "script/PackageTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Tests of the Lua package opened by tolua_objects_open, driven by literal tables of what it
// should register: constants and classes in order, type names, and functions class by class. Two
// plain tests compare the type list and the declarations in objects.pkg with those tables. The
// rest run on a fixture with a Lua state, evaluate script text or walk the stack, and compare the
// results with the same tables or with C++ objects the test holds. A change to the package
// therefore needs the matching table row and the fixed totals changed together: 48 types, 308
// constants, 39 classes and 720 functions.
int tolua_objects_open(lua_State* L);

namespace objectspackagetest
{
// Tells the loops over the entry table which fields of a row may be read. Constants and classes
// share one table because their order relative to one another is checked too, for instance that
// the MESHCONTACT rows stand between CBaseObject and CMeshObject.
enum ObjEntryKind
{
    // A row of this kind carries a meaningful value and a null base. There are 308 such rows but
    // 303 distinct names, since five of them are registered twice with the same value both times.
    kObjConstant,
    // A row of this kind carries a non-null base string, so its base can be read without a null
    // check. Its value is 0 as filler and no test reads it.
    kObjClass,
};

// One registered name. Rows are written in registration order, not in numeric order:
// MOVE_ON_LADDER with 128 follows MOVE_ATTACK with 1073741824. Moving a row therefore breaks the
// declaration test even though each value would still be right.
struct ObjEntry
{
    // Has to be looked at before value or base is used, because the field that does not apply
    // holds a filler.
    ObjEntryKind kind;
    // The name as scripts see it, and for a class also the type name it is pushed and looked up
    // under. It is a plain C string, so comparing two of them needs strcmp or a std::string on one
    // side; a bare == would compare addresses.
    const char* name;
    // Compared as decimal text with what the script returns for the name. Several constants may
    // share a value, as the first six ACTANIM rows do with 0, so a value does not identify a row.
    int64_t value;
    // For a class with a base this must match the name of an earlier class row exactly, since the
    // tests climb the class tree by looking this text up again. Constants hold nullptr here, which
    // must not be added to a std::string.
    const char* base; // classes: "" when the class has no base
};

// Constants and classes in the order the package registers them. AM_FREE to AM_RELOAD
// come twice.
const ObjEntry kObjEntries[] = {
    {kObjConstant, "IN_FRONT", 0, nullptr},
    {kObjConstant, "BEHIND", 1, nullptr},
    {kObjConstant, "ON_LEFT", 2, nullptr},
    {kObjConstant, "ON_RIGHT", 3, nullptr},
    {kObjConstant, "MS_NONE", 0, nullptr},
    {kObjConstant, "MS_F", 1, nullptr},
    {kObjConstant, "MS_B", 2, nullptr},
    {kObjConstant, "MS_L", 3, nullptr},
    {kObjConstant, "MS_R", 4, nullptr},
    {kObjConstant, "MS_FL", 5, nullptr},
    {kObjConstant, "MS_FR", 6, nullptr},
    {kObjConstant, "MS_BL", 7, nullptr},
    {kObjConstant, "MS_BR", 8, nullptr},
    {kObjConstant, "BANIM_FRONT", 0, nullptr},
    {kObjConstant, "BANIM_LEFT_UP", 1, nullptr},
    {kObjConstant, "BANIM_RIGHT_UP", 2, nullptr},
    {kObjConstant, "BANIM_LEFT_DOWN", 3, nullptr},
    {kObjConstant, "BANIM_RIGHT_DOWN", 4, nullptr},
    {kObjConstant, "BANIM_MAX", 5, nullptr},
    {kObjConstant, "COLLISION_FLAG_BOOLEAN", 1, nullptr},
    {kObjConstant, "COLLISION_FLAG_SINGLE_SIDED", 2, nullptr},
    {kObjConstant, "COLLISION_FLAG_AS_BULLET", 4, nullptr},
    {kObjConstant, "COLLISION_IGNORE_CHARACTERS", 8, nullptr},
    {kObjConstant, "COLLISION_ROUGH_ONLY", 16, nullptr},
    {kObjConstant, "COLLISION_MARK_GLASS", 32, nullptr},
    {kObjConstant, "COLLISION_FLAG_AS_BULLET_EARLY_TEST", 64, nullptr},
    {kObjConstant, "COLLISION_FLAG_AS_SIGHT", 128, nullptr},
    {kObjConstant, "COLLISION_FLAG_AS_HEAR", 256, nullptr},
    {kObjConstant, "COLLISION_FLAG_COMPUTE_NORMAL", 512, nullptr},
    {kObjConstant, "COLLISION_DYNAMIC_OBJECTS_ONLY", 1024, nullptr},
    {kObjConstant, "COLLISION_LIST_HAVE_OPTIMIZED_GEOMS", 2048, nullptr},
    {kObjConstant, "COLLISION_FLAG_VISIBLE_TEXTURES_ONLY", 4096, nullptr},
    {kObjConstant, "COLLISION_FLAG_USE_SHIELD_OBJECTS", 8192, nullptr},
    {kObjConstant, "PF_HIDE", 1, nullptr},
    {kObjConstant, "PF_FEWSTEPSONLY", 2, nullptr},
    {kObjConstant, "PF_RANDOMPOSITION", 4, nullptr},
    {kObjConstant, "PF_EVERYTHINGORNOTHING", 8, nullptr},
    {kObjConstant, "PF_STRAY", 16, nullptr},
    {kObjConstant, "PF_EXTENDDESTINATION", 32, nullptr},
    {kObjConstant, "PF_WALKAROUND", 64, nullptr},
    {kObjConstant, "SFXM_HAND_L", 0, nullptr},
    {kObjConstant, "SFXM_HAND_R", 1, nullptr},
    {kObjConstant, "SFXM_WEAP_B", 2, nullptr},
    {kObjConstant, "SFXM_BARREL", 3, nullptr},
    {kObjConstant, "SFXM_CZUBEK", 4, nullptr},
    {kObjConstant, "SFXM_HEAD", 5, nullptr},
    {kObjConstant, "SFXM_EYE_L", 6, nullptr},
    {kObjConstant, "SFXM_EYE_R", 7, nullptr},
    {kObjConstant, "SFXM_ORIGIN", 8, nullptr},
    {kObjConstant, "SFXM_FRAME1", 9, nullptr},
    {kObjConstant, "SFXM_FRAME2", 10, nullptr},
    {kObjConstant, "SFXM_FRAME3", 11, nullptr},
    {kObjConstant, "SFXM_FRAME4", 12, nullptr},
    {kObjConstant, "SFXM_MAXMESHMOUNTS", 14, nullptr},
    {kObjConstant, "MM_NONE", 0, nullptr},
    {kObjConstant, "MM_RUN", 1, nullptr},
    {kObjConstant, "MM_JUMP", 2, nullptr},
    {kObjConstant, "MM_JUMP_WALK", 3, nullptr},
    {kObjConstant, "MM_CLIMB", 4, nullptr},
    {kObjConstant, "MM_WALK", 5, nullptr},
    {kObjConstant, "MM_SNEAK", 6, nullptr},
    {kObjConstant, "MM_FLY", 7, nullptr},
    {kObjConstant, "MM_SILENTKILL", 8, nullptr},
    {kObjConstant, "MM_ROLL", 9, nullptr},
    {kObjConstant, "MM_WALL_WALK", 10, nullptr},
    {kObjConstant, "MM_NULL", 11, nullptr},
    {kObjConstant, "MM_BLOCK", 12, nullptr},
    {kObjConstant, "MM_TOPOINT", 13, nullptr},
    {kObjConstant, "MM_TUNEL_JUMP_IN", 14, nullptr},
    {kObjConstant, "MM_TUNEL_JUMP_OUT", 15, nullptr},
    {kObjConstant, "MM_SNEAK_TUNEL", 16, nullptr},
    {kObjConstant, "MM_LEAN", 17, nullptr},
    {kObjConstant, "MM_TAKEHEALTH", 18, nullptr},
    {kObjConstant, "MM_GHOSTRUN", 19, nullptr},
    {kObjConstant, "MM_ENERGYABSORBE", 20, nullptr},
    {kObjConstant, "MM_PLACEOBJECT", 21, nullptr},
    {kObjConstant, "MM_PLACEOBJECTLOW", 22, nullptr},
    {kObjConstant, "MM_FENCE", 23, nullptr},
    {kObjConstant, "MM_FENCE_JUMP", 24, nullptr},
    {kObjConstant, "MM_TELEPORT", 25, nullptr},
    {kObjConstant, "MM_SELECTARGET", 26, nullptr},
    {kObjConstant, "MM_PLAYERTELEPORT", 27, nullptr},
    {kObjConstant, "MM_PIPES", 28, nullptr},
    {kObjConstant, "MM_FALL", 29, nullptr},
    {kObjConstant, "MM_USER", 30, nullptr},
    {kObjConstant, "MM_CLIMB_JUMP", 31, nullptr},
    {kObjConstant, "MM_CLIMB_END_UP", 32, nullptr},
    {kObjConstant, "MM_CLIMB_END_DOWN", 33, nullptr},
    {kObjConstant, "MM_CLIMB_START_UP", 34, nullptr},
    {kObjConstant, "MM_CLIMB_START_DOWN", 35, nullptr},
    {kObjConstant, "AM_FREE", 0, nullptr},
    {kObjConstant, "AM_HIDE_WEAPON", 1, nullptr},
    {kObjConstant, "AM_DRAW_WEAPON", 2, nullptr},
    {kObjConstant, "AM_ATTACK", 3, nullptr},
    {kObjConstant, "AM_RELOAD", 4, nullptr},
    {kObjConstant, "AM_THROW", 5, nullptr},
    {kObjConstant, "AM_THROWLOW", 6, nullptr},
    {kObjConstant, "AM_HIT", 7, nullptr},
    {kObjConstant, "AM_MEGAHIT", 8, nullptr},
    {kObjConstant, "ACTION_NONE", 0, nullptr},
    {kObjConstant, "ACTION_ACTION", 1, nullptr},
    {kObjConstant, "ACTION_SECONDACTION", 2, nullptr},
    {kObjConstant, "ACTION_PICKUP", 3, nullptr},
    {kObjConstant, "ACTION_RELOAD", 4, nullptr},
    {kObjConstant, "ACTION_DRAW_WEAPON", 5, nullptr},
    {kObjConstant, "ACTION_HIDE_WEAPON", 6, nullptr},
    {kObjConstant, "ACTION_BLOCK", 7, nullptr},
    {kObjConstant, "ACTION_USE_ITEM", 8, nullptr},
    {kObjConstant, "ACTION_DROP_ITEM", 9, nullptr},
    {kObjConstant, "TYPE_LIGHT", 1, nullptr},
    {kObjConstant, "TYPE_NULL", 2, nullptr},
    {kObjConstant, "TYPE_SCENE", 4, nullptr},
    {kObjConstant, "TYPE_MESH", 8, nullptr},
    {kObjConstant, "TYPE_TERRAIN_TILE", 32, nullptr},
    {kObjConstant, "TYPE_BASE_CHARACTER", 64, nullptr},
    {kObjConstant, "TYPE_LIGHT_POINT", 128, nullptr},
    {kObjConstant, "TYPE_LIGHT_SPOT", 256, nullptr},
    {kObjConstant, "TYPE_TEST_BOX", 512, nullptr},
    {kObjConstant, "TYPE_TEST_SPHERE", 1024, nullptr},
    {kObjConstant, "TYPE_FLAG", 2048, nullptr},
    {kObjConstant, "TYPE_PARTICLE_SYSTEM", 4096, nullptr},
    {kObjConstant, "TYPE_ITEM", 8192, nullptr},
    {kObjConstant, "TYPE_PATH", 16384, nullptr},
    {kObjConstant, "TYPE_CAMERA", 32768, nullptr},
    {kObjConstant, "TYPE_BILLBOARD_CONTAINER", 65536, nullptr},
    {kObjConstant, "TYPE_BILLBOARD", 131072, nullptr},
    {kObjConstant, "TYPE_VEHICLE", 262144, nullptr},
    {kObjConstant, "TYPE_WEAPON", 524288, nullptr},
    {kObjConstant, "TYPE_WEAPON_MODULE", 4194304, nullptr},
    {kObjConstant, "TYPE_LIGHT_DIRECTIONAL", 16777216, nullptr},
    {kObjConstant, "TYPE_BILLBOARD_SYSTEM", 67108864, nullptr},
    {kObjConstant, "TYPE_LIGHTMAP_DUST", 134217728, nullptr},
    {kObjConstant, "TYPE_LIGHTMAP_SPHERE_DUST", 268435456, nullptr},
    {kObjConstant, "TYPE_SCENE_PARAMETERS_BOX", 536870912, nullptr},
    {kObjConstant, "SELMODE_SELECT", 1, nullptr},
    {kObjConstant, "SELMODE_UNSELECT", 2, nullptr},
    {kObjConstant, "SELMODE_TOGGLE", 4, nullptr},
    {kObjConstant, "SELMODE_DOWNTREE", 8, nullptr},
    {kObjConstant, "SELMODE_CLEAR", 16, nullptr},
    {kObjConstant, "GS_TOPSELECTED", 0, nullptr},
    {kObjConstant, "GS_ALLSELECTED", 1, nullptr},
    {kObjConstant, "GS_ALLNODES", 2, nullptr},
    {kObjConstant, "GS_BUILDINGS", 3, nullptr},
    {kObjConstant, "GS_OBSTACLES", 4, nullptr},
    {kObjConstant, "GS_TERRAIN", 5, nullptr},
    {kObjConstant, "GS_UPDATE", 6, nullptr},
    {kObjConstant, "NOISE_PC_MOVES", 0, nullptr},
    {kObjConstant, "NOISE_PC_USES_WEAPON", 1, nullptr},
    {kObjConstant, "NOISE_PC_WEAPON_EXPLODES", 2, nullptr},
    {kObjConstant, "NOISE_DEATH", 3, nullptr},
    {kObjConstant, "NOISE_DISTRACTOR", 4, nullptr},
    {kObjConstant, "NOISE_PEERCALL", 5, nullptr},
    {kObjConstant, "NOISE_GRENADE", 6, nullptr},
    {kObjConstant, "NOISE_DOOR", 7, nullptr},
    {kObjConstant, "NOISE_MAX", 8, nullptr},
    {kObjConstant, "AM_FREE", 0, nullptr},
    {kObjConstant, "AM_HIDE_WEAPON", 1, nullptr},
    {kObjConstant, "AM_DRAW_WEAPON", 2, nullptr},
    {kObjConstant, "AM_ATTACK", 3, nullptr},
    {kObjConstant, "AM_RELOAD", 4, nullptr},
    {kObjConstant, "SILENTKILL_STANDING", 0, nullptr},
    {kObjConstant, "SILENTKILL_SITTING", 1, nullptr},
    {kObjConstant, "SILENTKILL_STUN", 2, nullptr},
    {kObjConstant, "MOVE_FORWARD", 1, nullptr},
    {kObjConstant, "MOVE_BACKWARD", 2, nullptr},
    {kObjConstant, "MOVE_STRAFE_LEFT", 4, nullptr},
    {kObjConstant, "MOVE_STRAFE_RIGHT", 8, nullptr},
    {kObjConstant, "MOVE_SNEAK", 16, nullptr},
    {kObjConstant, "MOVE_ROLL", 32, nullptr},
    {kObjConstant, "MOVE_JUMP", 64, nullptr},
    {kObjConstant, "MOVE_SPECIAL", 256, nullptr},
    {kObjConstant, "MOVE_RUN", 512, nullptr},
    {kObjConstant, "MOVE_WALK", 1024, nullptr},
    {kObjConstant, "MOVE_ATTACK", 1073741824, nullptr},
    {kObjConstant, "MOVE_ON_LADDER", 128, nullptr},
    {kObjConstant, "MOVE_WALL", 2048, nullptr},
    {kObjConstant, "MOVE_STRAIGHTLINE", 4096, nullptr},
    {kObjConstant, "MOVE_USE_LOS", 8192, nullptr},
    {kObjConstant, "MOVE_OUTSIDE", 16384, nullptr},
    {kObjConstant, "MOVE_CONSTANT_VELOCITY", 32768, nullptr},
    {kObjConstant, "MOVE_USE_NO_LOS", 65536, nullptr},
    {kObjConstant, "MOVE_DEST_ON_GROUND", 131072, nullptr},
    {kObjConstant, "MOVE_CLOSE_COMBAT", 262144, nullptr},
    {kObjConstant, "MOVE_EXEC_FULL_PATH", 524288, nullptr},
    {kObjConstant, "MOVE_TOWARDS", 1048576, nullptr},
    {kObjConstant, "MOVE_USE_MIN_ALTITUDE", 2097152, nullptr},
    {kObjConstant, "MOVE_PRECISE", 4194304, nullptr},
    {kObjConstant, "MOVE_ULTRA_PRECISE", 8388608, nullptr},
    {kObjConstant, "MOVE_NO_WAIT", 16777216, nullptr},
    {kObjConstant, "MOVE_USE_MARKS", 134217728, nullptr},
    {kObjConstant, "MOVE_SET_MARK", 268435456, nullptr},
    {kObjConstant, "MOVE_FACE_TARGET", 536870912, nullptr},
    {kObjConstant, "CROUCH_NONE", 0, nullptr},
    {kObjConstant, "CROUCH_GENERIC", 1, nullptr},
    {kObjConstant, "CROUCH_ULTRA", 2, nullptr},
    {kObjConstant, "CROUCH_CRAWL", 3, nullptr},
    {kObjConstant, "ACTANIM_SOUND", 0, nullptr},
    {kObjConstant, "ACTANIM_NOINTERP", 0, nullptr},
    {kObjConstant, "ACTANIM_RESTART", 0, nullptr},
    {kObjConstant, "ACTANIM_NORANDOMIZER", 0, nullptr},
    {kObjConstant, "ACTANIM_DONTNORMALIZE", 0, nullptr},
    {kObjConstant, "ACTANIM_RANDOMREPEAT", 0, nullptr},
    {kObjConstant, "ACTANIM_LOOP", 1, nullptr},
    {kObjConstant, "ACTANIM_IFDIFF", 2, nullptr},
    {kObjConstant, "ACTANIM_IMMEDIATE", 4, nullptr},
    {kObjConstant, "ACTANIM_BYSYSTEMTIME", 8, nullptr},
    {kObjConstant, "ACTANIM_INCLUDE_VARIATIONS", 16, nullptr},
    {kObjConstant, "ACTANIM_UPPERBODYONLY", 32, nullptr},
    {kObjConstant, "ACTANIM_NORANDOMLOOP", 64, nullptr},
    {kObjConstant, "ACTANIM_NOOVERIDE", 128, nullptr},
    {kObjConstant, "ACTANIM_AUTOFINISH", 256, nullptr},
    {kObjConstant, "ACTANIM_IMPORTANT", 512, nullptr},
    {kObjConstant, "ACTANIM_LINEAR_INTERPOLATION", 1024, nullptr},
    {kObjConstant, "ACTANIM_FIND_SAME_ANIMATION", 2048, nullptr},
    {kObjConstant, "ACTANIM_RELEASETIME", 4096, nullptr},
    {kObjConstant, "ACTANIM_WEIGHTDIFF", 8192, nullptr},
    {kObjConstant, "ACTANIM_NOPHASESHIFT", 16384, nullptr},
    {kObjConstant, "ACTANIM_RELEASETIMEMAX", 32768, nullptr},
    {kObjConstant, "ACTANIM_ATTACKTIMEMAX", 65536, nullptr},
    {kObjConstant, "ACTANIM_REALTIME", 131072, nullptr},
    {kObjConstant, "ACTANIM_NOSOUND", 262144, nullptr},
    {kObjConstant, "OPT_NONE", 0, nullptr},
    {kObjConstant, "OPT_SOURCE", 1, nullptr},
    {kObjConstant, "OPT_RESULT", 2, nullptr},
    {kObjConstant, "OPT_RESULTDYNAMIC", 3, nullptr},
    {kObjConstant, "PATHFINDER_IDLE", 0, nullptr},
    {kObjConstant, "PATHFINDER_WORKING", 1, nullptr},
    {kObjConstant, "PATHFINDER_NO_PATH", 2, nullptr},
    {kObjConstant, "PATHFINDER_PATH_READY", 3, nullptr},
    {kObjConstant, "MESHTRI_NONE", 0, nullptr},
    {kObjConstant, "MESHTRI_FIRST_SPECIAL_FLAG", 64, nullptr},
    {kObjConstant, "MESHTRI_HEAD", 64, nullptr},
    {kObjConstant, "MESHTRI_ARM_L", 65, nullptr},
    {kObjConstant, "MESHTRI_ARM_R", 66, nullptr},
    {kObjConstant, "MESHTRI_LEG_L", 67, nullptr},
    {kObjConstant, "MESHTRI_LEG_R", 68, nullptr},
    {kObjConstant, "MESHTRI_HEART", 69, nullptr},
    {kObjConstant, "MESHTRI_EYES", 70, nullptr},
    {kObjConstant, "MESHTRI_SPECIAL", 71, nullptr},
    {kObjConstant, "MESHTRI_MAX", 72, nullptr},
    {kObjConstant, "PROCANIM_BODY1", 0, nullptr},
    {kObjConstant, "PROCANIM_BODY2", 1, nullptr},
    {kObjConstant, "PROCANIM_HEAD", 2, nullptr},
    {kObjConstant, "PROCANIM_LEFTARM", 3, nullptr},
    {kObjConstant, "PROCANIM_RIGHTARM", 4, nullptr},
    {kObjConstant, "PROCANIM_MAX", 5, nullptr},
    {kObjConstant, "PHYSICS_IGNORE_OFF", 0, nullptr},
    {kObjConstant, "PHYSICS_IGNORE_EXPLOSION_WAVE", 1, nullptr},
    {kObjConstant, "PHYSICS_IGNORE_FLUID_COLLISION", 2, nullptr},
    {kObjConstant, "PHYSICS_IGNORE_IMPULSE", 4, nullptr},
    {kObjConstant, "PHYSICS_IGNORE_PUSHSLOWDOWN", 8, nullptr},
    {kObjConstant, "P_LOS_NONE", 0, nullptr},
    {kObjConstant, "P_LOS_STATIC_OBJECT", 1, nullptr},
    {kObjConstant, "P_LOS_STATIC_TERRAIN", 2, nullptr},
    {kObjConstant, "P_LOS_DYNAMIC", 3, nullptr},
    {kObjConstant, "P_LOS_CHARACTER", 4, nullptr},
    {kObjConstant, "NPC_AISTATE_IDLE", 0, nullptr},
    {kObjConstant, "NPC_AISTATE_ALARMED", 1, nullptr},
    {kObjConstant, "NPC_AISTATE_FIGHTING", 2, nullptr},
    {kObjConstant, "ACTIONSPHERE_DEFAULT", 0, nullptr},
    {kObjConstant, "ACTIONSPHERE_ITEMS", 1, nullptr},
    {kObjConstant, "TICK_REPEAT", 1, nullptr},
    {kObjConstant, "TICK_IGNORE_DISABLE", 2, nullptr},
    {kObjConstant, "BO_DOWNTREE", 1, nullptr},
    {kObjConstant, "BO_AUTOMATIC_CAMERA_BLENDING", 2, nullptr},
    {kObjClass, "sPreciseHitWrp", 0, ""},
    {kObjClass, "LOSData", 0, ""},
    {kObjClass, "CBaseObject", 0, ""},
    {kObjConstant, "MESHCONTACT_NO_PROCESSING", 0, nullptr},
    {kObjConstant, "MESHCONTACT_COMPUTE_DYNAMIC_HIT", 1, nullptr},
    {kObjConstant, "MESHCONTACT_COMPUTE_DYNAMIC_SLIDE", 2, nullptr},
    {kObjConstant, "MESHCONTACT_COMPUTE_DYNAMIC_AVEARGE_POSITION", 4, nullptr},
    {kObjConstant, "MESHCONTACT_COMPUTE_DYNAMIC_AVEARGE_NORMAL", 8, nullptr},
    {kObjConstant, "MESHCONTACT_COMPUTE_DYNAMIC_AVEARGES", 12, nullptr},
    {kObjConstant, "MESHCONTACT_COMPUTE_DYNAMIC", 15, nullptr},
    {kObjConstant, "MESHCONTACT_COMPUTE_STATIC_HIT", 16, nullptr},
    {kObjConstant, "MESHCONTACT_COMPUTE_STATIC_SLIDE", 32, nullptr},
    {kObjConstant, "MESHCONTACT_COMPUTE_STATIC_AVEARGE_POSITION", 64, nullptr},
    {kObjConstant, "MESHCONTACT_COMPUTE_STATIC_AVEARGE_NORMAL", 128, nullptr},
    {kObjConstant, "MESHCONTACT_COMPUTE_STATIC_AVEARGES", 192, nullptr},
    {kObjConstant, "MESHCONTACT_COMPUTE_STATIC", 240, nullptr},
    {kObjConstant, "MESHCONTACT_CALLBACK_NO_CONTACT", 256, nullptr},
    {kObjConstant, "MESHCONTACT_CALLBACK_SLIDE_END", 512, nullptr},
    {kObjConstant, "MESHCONTACT_NO_POSTPROCESSING", 0, nullptr},
    {kObjConstant, "MESHCONTACT_LOCALSPACE_AVEARGES", 1, nullptr},
    {kObjConstant, "HIERARCHY_MOUNT_COMPUTE_REL_POS", 1, nullptr},
    {kObjConstant, "HIERARCHY_MOUNT_SET_CURRENT_POS_AS_REL", 2, nullptr},
    {kObjConstant, "HIERARCHY_MOUNT_COMPUTE_OFFSET", 4, nullptr},
    {kObjConstant, "HIERARCHY_MOUNT_POSITION_ONLY", 8, nullptr},
    {kObjConstant, "HIERARCHY_MOUNT_TRANSFORM_PURE", 0, nullptr},
    {kObjConstant, "HIERARCHY_MOUNT_TRANSFORM_MODEL_SPACE", 1, nullptr},
    {kObjConstant, "HIERARCHY_MOUNT_TRANSFORM_GLOBAL_SPACE", 2, nullptr},
    {kObjClass, "CMeshObject", 0, "CBaseObject"},
    {kObjConstant, "VEHICLE_AI_NOP", 0, nullptr},
    {kObjConstant, "VEHICLE_AI_FULL_PHYSICS", 1, nullptr},
    {kObjConstant, "VEHICLE_AI_PARTIAL_PHYSICS", 2, nullptr},
    {kObjConstant, "VEHICLE_AI_NO_PHYSICS", 3, nullptr},
    {kObjConstant, "VEHICLE_TYPE_CAR", 0, nullptr},
    {kObjConstant, "VEHICLE_TYPE_HELICOPTER", 1, nullptr},
    {kObjConstant, "VEHICLE_TYPE_SCOOTER", 2, nullptr},
    {kObjClass, "CVehicleAIControl", 0, ""},
    {kObjClass, "CVehicleObject", 0, "CMeshObject"},
    {kObjClass, "CCarAIControl", 0, "CVehicleAIControl"},
    {kObjClass, "CCarObject", 0, "CVehicleObject"},
    {kObjClass, "CHelicopterAIControl", 0, "CVehicleAIControl"},
    {kObjClass, "CHelicopterObject", 0, "CVehicleObject"},
    {kObjClass, "CVehicleWithDriverObject", 0, "CVehicleObject"},
    {kObjClass, "CScooterObject", 0, "CVehicleWithDriverObject"},
    {kObjClass, "CPontoonObject", 0, "CVehicleWithDriverObject"},
    {kObjClass, "CMotorcycleObject", 0, "CVehicleWithDriverObject"},
    {kObjClass, "CQuadVehicleObject", 0, "CVehicleWithDriverObject"},
    {kObjConstant, "DIALOG_PLAY_NORMAL", 0, nullptr},
    {kObjConstant, "DIALOG_PLAY_UITEXTONLY", 1, nullptr},
    {kObjClass, "CBaseCharacterObject", 0, "CMeshObject"},
    {kObjClass, "CFlagObject", 0, "CBaseObject"},
    {kObjClass, "CItemObject", 0, "CMeshObject"},
    {kObjConstant, "FLAG_SEARCH_ONE_STEP", 0, nullptr},
    {kObjConstant, "FLAG_SEARCH_FORWARD", 1, nullptr},
    {kObjConstant, "FLAG_SEARCH_BACKWARD", 2, nullptr},
    {kObjClass, "CPathObject", 0, "CBaseObject"},
    {kObjClass, "CTestBoxObject", 0, "CBaseObject"},
    {kObjClass, "CTestSphereObject", 0, "CTestBoxObject"},
    {kObjClass, "CBattleTestBoxObject", 0, "CTestBoxObject"},
    {kObjClass, "CWeaponModuleObject", 0, "CItemObject"},
    {kObjClass, "CWeaponObject", 0, "CItemObject"},
    {kObjClass, "CParticleSystemObject", 0, "CBaseObject"},
    {kObjClass, "CLightObject", 0, "CBaseObject"},
    {kObjConstant, "FSPARAM_LINEAR", 0, nullptr},
    {kObjConstant, "FSPARAM_HALFSINE", 1, nullptr},
    {kObjConstant, "FSPARAM_INVHALFSINE", 2, nullptr},
    {kObjConstant, "FSPARAM_SINE", 3, nullptr},
    {kObjConstant, "SMF_SHADER_MAIN", 0, nullptr},
    {kObjConstant, "SMF_SHADER_GLOW_DETECTION", 1, nullptr},
    {kObjConstant, "SMF_SHADER_GLOW_BLUR", 2, nullptr},
    {kObjClass, "CSceneParamsBoxObject", 0, "CTestBoxObject"},
    {kObjClass, "CScene", 0, "CBaseObject"},
    {kObjClass, "CBillboardObject", 0, "CBaseObject"},
    {kObjClass, "CBillboardSystemObject", 0, "CBaseObject"},
    {kObjClass, "CBillboardContainerObject", 0, "CBaseObject"},
    {kObjClass, "CLensFlareObject", 0, "CBillboardObject"},
    {kObjClass, "CLensFlareSystemObject", 0, "CBillboardSystemObject"},
    {kObjClass, "CCameraObject", 0, "CBaseObject"},
    {kObjClass, "CSceneIterator", 0, ""},
    {kObjClass, "CObjectSetIterator", 0, ""},
    {kObjClass, "CObjectManager", 0, ""},
    {kObjClass, "CTemplateManager", 0, ""},
    {kObjClass, "CFreeSpaceMap", 0, ""},
};

// The 48 type names in the order the package makes them, which differs from the class order above.
// They are the 39 classes plus nine types that the package uses without declaring them as classes:
// CVector3, BOOL, CVector2, Vector, CRenderTextureTarget, CGameTime, Quaternion, Matrix and
// CBoundingBox. The comparison is on the whole sequence, so a new type has to be inserted at its
// exact place.
const char* const kObjTypes[] = {
    "CVector3",
    "CVehicleAIControl",
    "BOOL",
    "CItemObject",
    "CLensFlareObject",
    "CVector2",
    "CBaseObject",
    "Vector",
    "LOSData",
    "CRenderTextureTarget",
    "CVehicleWithDriverObject",
    "CObjectManager",
    "CWeaponModuleObject",
    "CBattleTestBoxObject",
    "CBaseCharacterObject",
    "CSceneParamsBoxObject",
    "CLensFlareSystemObject",
    "CFreeSpaceMap",
    "CObjectSetIterator",
    "CBillboardContainerObject",
    "CHelicopterObject",
    "CGameTime",
    "CSceneIterator",
    "CBillboardSystemObject",
    "Quaternion",
    "CLightObject",
    "CParticleSystemObject",
    "CQuadVehicleObject",
    "CCameraObject",
    "CTestSphereObject",
    "Matrix",
    "CTemplateManager",
    "CHelicopterAIControl",
    "CMotorcycleObject",
    "sPreciseHitWrp",
    "CPontoonObject",
    "CCarAIControl",
    "CWeaponObject",
    "CScooterObject",
    "CScene",
    "CMeshObject",
    "CFlagObject",
    "CTestBoxObject",
    "CBillboardObject",
    "CBoundingBox",
    "CPathObject",
    "CCarObject",
    "CVehicleObject",
};

// Every class's functions when all its owners have landed (each form of an overloaded
// name counted, the binding entries included), and the names bound so far. A class's
// owner adds its names here as it binds them.
struct ObjClassFunctions
{
    // Looked up in the script globals, where the test expects a table under this name. It also
    // serves as the label in failure messages.
    const char* className;
    // Counts forms rather than names. CFreeSpaceMap has 4 here but three names in its list,
    // because IsLOS has two forms. The sum over the classes is 718, and the two global functions
    // bring it to the 720 the test asks for.
    int total;
    // Holds a name once however many forms it has, so its size may be below total but not above
    // it. The names must equal the class table's own keys, both ways: one listed too early fails
    // just like one left out.
    std::vector<std::string> bound;
};

// One row per class. A name belongs under the class whose own table holds it, so functions that
// are merely inherited are not repeated, while one that two classes bind stands in both rows:
// GetMyBoundingBox is listed for CBaseObject and for CMeshObject. Empty braces are a real
// expectation, namely that the class adds no function of its own, as with CCarAIControl.
const ObjClassFunctions kObjFunctions[] = {
    {"sPreciseHitWrp", 2, {"delete", "tolua_raw_delete"}},
    {"LOSData", 2, {"delete", "tolua_raw_delete"}},
    {"CBaseObject",
     195,
     {"GetId", "Rename", "TestClass", "ResetClass", "ModifyClass", "GetType", "IsMesh", "IsCharacter",
      "IsPlayerCharacter", "IsPath", "IsTestBox", "IsItem", "IsWeapon", "IsWeaponModule",
      "IsBillboardOrBillboardGroup", "IsLight", "IsFlag", "GetTemplateID", "IsUnique", "ChangeTemplate",
      "IsOptimizationResult", "OptimizationResult", "ValidateOptimizedObject", "ChangeParent",
      "SetChildAfter", "SetLastChild", "CountAllDowntree", "HasParent", "GetTopParent", "FindChildByClass",
      "FindChildByTemplate", "FindChildByID", "FindNearestChildByClass", "DuplicateMeAndChildren",
      "GetObjectSetsCount", "GetObjectSetSize", "GetObjectSetElement", "CloneObjectSetsTo",
      // Placement, transforms, boxes, attributes and editor display.
      "GetPosition", "GetRotation", "SetPosition", "SetRotation", "SetScale", "GetScale", "SetGlobalLocation",
      "Teleport", "TeleportV", "Teleport3", "PlaceItem", "UpdateLocation", "UpdateChildrenPhysicsPosition",
      "GetGlobalDirVector", "GetGlobalLeftVector", "GetRelativeAngle", "IsPointInFront",
      "Get2ndObjectPosition", "Get2ndObjectPositionV", "CalderinDistanceFromCamera", "GetDistanceFromCamera",
      "GetDistance2FromCamera", "GetLOSStart", "GetLOSEnd", "GetTargeterPoint", "GetTargetPoint", "Get2DRect",
      "LocalToGlobalCoordinatesV", "LocalToGlobalCoordinates", "LocalToGlobalCoordinates3",
      "GlobalToLocalCoordinates", "GlobalToLocalCoordinates3", "LocalToGlobalMatrix", "LocalToGlobalMatrixM",
      "GlobalToLocalMatrix", "GetLocalAxisInGlobalCoords", "LoadLocalAxisInGlobalCoords", "GlobalCenter",
      "GetGlobalCenter", "GetGlobalCenter3", "GetCenterUsingMarkers", "GetLocalMarkersBoundingBox",
      "GetMyBoundingBox", "GetGlobalBB", "GetStringTemplateAttribute", "GetFloatTemplateAttribute",
      "SetTemplateAttribute", "GetStringObjectAttribute", "GetFloatObjectAttribute",
      "GetVectorObjectAttribute", "SetObjectAttribute", "Select", "SetDrawColor", "GetMaxSelectionDistance",
      "UpdateProperties", "ClearIconTextureString", "AddIconTexture", "SetDebugString", "DBGMoveToTileAt",
      "DBGLoadingJob",
      // State flags, callbacks, timer calls and physics.
      "Freeze", "Hide", "IsHidden", "EnableCollision", "EnableCollisionWithObject", "TotalDisable",
      "IsTotallyDisabled", "TotallyDisabledCount", "SetNoticeable", "IsNoticeable", "SetUsable", "IsUsable",
      "SetAlwaysVisible", "IsAlwaysVisible", "SetAnimatingFlag", "Animate", "BlendObject",
      "GetBlendDestAlpha", "SpecialBlendMode", "GenerateNoise", "GenerateNoiseV",
      "EnableLUAGameUpdateCallback", "EnableLUALocationUpdateCallback", "EnableLUAPhysicsUpdateCallback",
      "EnableLUARenderCallback", "IsLuaRenderCallbackEnabled", "AddTimerCall", "DeleteTimerCalls",
      "StartSpecialEffect", "StopSpecialEffects", "SendEventToSpecialEffects", "GetCurrentHitMatrix",
      "GetCurrentHitTMatrix", "PlayWave", "Play2D", "PlaySpeech", "StopSpeech", "IsSpeechPlaying",
      "StopWaves", "FadeWaves", "SetWaveFrequency", "StoreWavesVolume", "RestoreWavesVolume",
      "SetWaveLoopingMode", "SetSoundRange", "DeleteSoundStubIfIdle", "RunScriptForEachCharacterInRange",
      "ApplyImpulse", "ApplyImpulseAtLocalPos", "ApplyImpulseAtDollElement", "ApplyImpulseToDollElements",
      "ApplyRandomImpulse", "GenerateExplosionWave", "GenerateExplosionWaveAtPoint",
      "GetPhysicsVelocityVector", "LoadPhysicsVelocityVector", "LoadPhysicsAngularVelocityVector",
      "LoadPhysicsLinearAccelerationVector", "LoadPhysicsAngularAccelerationVector",
      "GetPhysicsAngularVelocityVector", "SetPhysicsVelocityVector", "SetPhysicsSlideVector",
      "SetPhysicsAngularVelocityVector", "AddPhysicsForceVector", "AddPhysicsTorqueVector",
      "SteerIntoDirection", "SetPhysicsMotorPosition", "HasPhysicsMotor", "GetPhysicsMotorPosition",
      "BrakeJoint", "TeleportDollToBigRoot", "MoveDollBody", "SetBodyParams", "PhysicsSetupInitialPosition",
      "IsPhysicsActive", "GetActivePhysicsBodiesCount", "HasMainPhysicsBody", "PhysicsShouldBeEnabled",
      "IsPhysicsDynamicsEnabled", "PhysicsEnableDynamics", "SetKinematicMode", "SetPhysicsGhostMode",
      "SetOffscreenFreezing", "ReleasePhysics", "SetPhysicsIgnoreFlags", "UnsetPhysicsIgnoreFlags",
      "GetPhysicsIgnoreFlags"}},
    {"CMeshObject",
     89,
     {"ActivateAnimation",
      "ReverseAnimation",
      "EnsureValidAnimationMixer",
      "GetAnimationTime",
      "GetAnimationInterpolationTime",
      "GetEventTime",
      "AddAnimationNode",
      "RemoveAnimationNode",
      "StartAnimation",
      "ChangeAnimationWeight",
      "StopAnimation",
      "RemoveAllAnimations",
      "StartProceduralAnimation",
      "SetProceduralAnimationSRT",
      "PrintNodeInfo",
      "SetAnimationSource",
      "FindAnimationByName",
      "CanCreateDoll",
      "ActivatePhysicsAnimation",
      "DeactivatePhysicsAnimation",
      "SetDollGhostMode",
      "IsDollInGhostMode",
      "EnableDoll",
      "AddForceToDollBody",
      "SetAntiGravityForce",
      "GetDollElementInitialPos",
      "GetDollElementInitialRot",
      "IsUsingDoll",
      "SetSkeletalDollJointAngularDrive",
      "SetSkeletalDollJointHardLimits",
      "EnableSkeletalDollJointAngularDrive",
      "FreezeDollHingeJoint",
      "FreezeDollSkeletalJoint",
      "EnableCollisionWithDoll",
      "IsInWater",
      "GetRollingVolume",
      "GetContactProcessingFlags",
      "SetContactProcessingFlags",
      "GetContactPostprocessingFlags",
      "SetContactPostprocessingFlags",
      "EnableAIPathBlockade",
      "IsObstacle",
      "GetMyBoundingBox",
      "GetMeshTriangleCount",
      "IsCollidingTriangleSlow",
      "GetMeshVertex",
      "GetNullPositionSlow",
      "GetNullLocalPositionSlow",
      "GetTotalTextureSize",
      "GetMaterialCount",
      "HasCollidingTexture",
      "GetEnvMaterialNameSlow",
      "GetCollisionTypeString",
      "HasCollisionGeometry",
      "CheckMeshTextures",
      "GetMountPosition",
      "GetPureMountPosition",
      "GetMountPositionVectorOnly",
      "GunitoBarrello",
      "AlignChildObjectsToMountPositions",
      "MountToHierarchy",
      "UnmountFromHierarchy",
      "LoadHierarchyMountTransform",
      "LoadHierarchyMountPureTransform",
      "SetShaderByRange",
      "DisableMaterial",
      "IsDestroyed",
      "Destroy",
      "ActivateShadersDefsGroup",
      "OverwriteDynamicLightingMult",
      "KillSolidShadersAndSwitchToConstantColor",
      "CreateTemporaryShaders",
      "ChangeSolidShader",
      "DeleteTemporaryShaders",
      "SetShaderBlendMode",
      "SetSolidShaderFloatParameter",
      "SetSolidShaderVectorParameter",
      "GetSolidShaderFloatParameter",
      "GetSolidShaderVectorParameter",
      "EnableSolidShaderByIndex",
      "SetExtraAmbient",
      "RenderInRenderTextureTarget",
      "RenderInRenderTextureTargetSceneLighting",
      "StartGizmoEffect",
      "StartMotionBlur",
      "StopMotionBlur",
      "SetMotionBlurTime"}},
    {"CVehicleAIControl",
     13,
     {"SetMode", "GetMode", "GetAIModeVehicleVelocity", "GetSpeed", "SetDestination", "SetMinDistanceToFlag",
      "UpdateDestination", "SetSpeed", "SetRotSpeed", "SetEngineMaxForce", "SetAirVehicleParams", "SetParams"}},
    {"CVehicleObject",
     53,
     {"SetVehicleType", "GetVehicleType", "IsUnderPlayerControl", "GetVehicleVelocity",
      "GetVehicleWheelsVelocity", "GetVehicleRPM", "GetGearSymbol", "HasDrive", "CreateVehicleDrive",
      "SetAutomaticGearBox", "HasAutomaticGearBox", "ChangeGear", "GetMaxWheelSecondarySlip",
      "GetMaxWheelVehicleDiff", "GetMaxWheelSecondarySlipVolume", "GetMaxWheelVehicleDiffVolume", "GetMinRPM",
      "GetMaxRPM", "GetVehicleSteering", "GetForwardDiff", "GetBackwardDiff", "ConfigureAxis", "AxisHasContact",
      "ConfigureChassisBone", "ConfigureSteeringWheel", "GetXWheelVelDiff", "GetZWheelVelDiff", "GetWheelVDiff",
      "GetRotDiff", "GrantPlayerControl", "GrantAIControl", "SetPlayerControler", "SetAIControler",
      "SetNullControler", "EnableVehiclePhysicsCallback", "ProcessAIControl", "GetAIControl",
      "ConfigureVehiclePhysics", "InvalidateVehiclePhysics", "SetAnalogInput", "SetMotors2",
      "SetVehicleVelocity", "SetupTemplateAxisProceduralAnimations", "GetVelocityFactor", "GetBreakingTime",
      "GetTCSMinRot", "GetTCSMaxRot", "CanBeTeleportedTo", "IsAlignedToFlag", "GetMaxVelocity",
      "GetFovEffectPower", "EnableCameraSpringEffect"}},
    {"CCarAIControl", 0, {}},
    {"CCarObject", 2, {"GetCarAIControl", "ConfigureFakeShadow"}},
    {"CHelicopterAIControl",
     7,
     {"ConfigureRotorsPos", "SetVerticalControl", "SetHorizontalControl", "SetDirectionalControl",
      "SetTargetDirPos", "SetMaxRotorAngle", "SetSideVelDamping"}},
    {"CHelicopterObject", 1, {"GetHelicopterAIControl"}},
    {"CVehicleWithDriverObject",
     8,
     {"GetDriver", "SetDriver", "WeldDriverWithBSJoint", "AddConeLimitToBSJoint", "WeldDriverWithLinear1Joint",
      "SetupDriverProceduralAnimation", "GetWeldJointsMaxAppiledForce", "EnableWeldJoint"}},
    {"CScooterObject", 1, {"SetupDriverSideForce"}},
    {"CPontoonObject", 2, {"SetupPontoonDrive", "SetupStereJoint"}},
    {"CMotorcycleObject", 1, {"SetupMotorcycleChassis"}},
    {"CQuadVehicleObject", 0, {}},
    // Counted with the second forms of SilentKillNPC, InAttackRange, WeaponRangeUsage, AimAtPoint,
    // Fits, IsFreeWay, SetProceduralRotation and the two LOS displacement setters.
    {"CBaseCharacterObject",
     161,
     {"FillActionSphereList",
      "GetObjectFromActionShere",
      "ResetActionSphereList",
      "RequestHitAttack",
      "RequestNormalAttack",
      "SilentKillNPC",
      "RequestThrowObject",
      "PlaceObject",
      "CanPlaceObject",
      "CanSwitchToGoogleCamera",
      "RequestRunMode",
      "RequestWalkMode",
      "RequestSneakMode",
      "AdvanceMovementMode",
      "GetActualMovementMode",
      "PlayerMoveToPoint",
      "IsPlayerMoving",
      "PlayerBlock",
      "PlayerUnBlock",
      "IsPlayerBlocked",
      "IsPlayerInTunnel",
      "TunnelOperate",
      "ThrowObject",
      "AllowThrowObject",
      "WallOperate",
      "PlayerIsInWall",
      "TestActionCtrl",
      "TestMovementCtrl",
      "SetLeanParams",
      "IsSpecialControllerMode",
      "GetPlayerWeaponNoAmmoRangeUsage",
      "IsPlayerLeanOut",
      "ResetProcBodyRotation",
      "TakeHealthFromCharacter",
      "StopTakingHealth",
      "StartGhostRunMode",
      "StopGhostRunMode",
      "isInGhostRunMode",
      "StartEnergyAbsorbeMode",
      "StopEnergyAbsorbeMode",
      "isInEnergyAbsorbeMode",
      "StopActualMovementController",
      "SetTopAndBottomLadder",
      "ForceSpecialMovementMode",
      "SetTeleportedObject",
      "OnTeleportPlayer",
      "CanTeleportPlayer",
      "ForceEndSelectTeleportPoints",
      "SetPipeJumpRequest",
      "StopTargettingAnimations",
      "FillBlendedAnimationTable",
      "ChangeMovementMode",
      "SetMovementModeNoiseMultiplier",
      "SetTargettingMode",
      "ChangeAIState",
      "GetAIState",
      "NPCDie",
      "NPCInstantBlindAttack",
      "SeekSteeringBehaviour",
      "CollisionAvoidanceActive",
      "MoveIntoDirection",
      "IsOnGround",
      "RotateTowardsVector",
      "RotateTowardsPoint",
      "ReadyToAttack",
      "ReadyForNewAction",
      "BreakNPCAction",
      "InAttackRange",
      "WeaponRangeUsage",
      "PerformAttack",
      "NPCWait",
      "NPCSimpleAlign",
      "NPCSimpleAnimation",
      "NPCDrawWeapon",
      "StartAnimationBlocker",
      "StartSingleMovementAnimation",
      "StartDirectionalSingleMovementAnimation",
      "SetHoriFlyingParams",
      "SetVertFlyingParams",
      "SetFlyingAnimParams",
      "DisableFlying",
      "IsFlying",
      "IsAutoDisableCharacterDoll",
      "SetAutoDisableCharacterDoll",
      "IsCloseCombatMode",
      "SetCloseCombatMode",
      "IsAvoidingPlayerCollision",
      "SetAvoidingPlayerCollision",
      "ReloadWeapon",
      "NumOfBulletsToReload",
      "MarkIdleTargeting",
      "AimAtObject",
      "AimAtPoint",
      "RequestPath",
      "ClearPath",
      "GetPathfinderStatus",
      "GetPathLength",
      "GetPathNode",
      "IsPathNodeValid",
      "IsPathStraight",
      "AlterPointInRandomDirection",
      "InWalkableArea",
      "GetCollisionAvoidanceVector",
      "IsAvoidingNPC",
      "Fits",
      "IsFreeWay",
      "IsDead",
      "SetDead",
      "IsDeaf",
      "SetDeaf",
      "GetAnimationTimeByUniid",
      "IsIdleAnimation",
      "IsSystemAnimation",
      "SetProceduralRotation",
      "SetPlayerCharacter",
      "GetActionRange",
      "GetNearestFlag",
      "GetNearestCharacterInActionRange",
      "ActivateTestBoxesOnLOS",
      "ControlPlayerMovement",
      "ControlPlayerAction",
      "GetCurrentWeapon",
      "GetCurrentOrQueuedWeapon",
      "GetLeftHandItem",
      "GetRightHandItem",
      "SetShieldObject",
      "GetShieldObject",
      "TakeItem",
      "DropItem",
      "DropItemInPlace",
      "SetCurrentWeapon",
      "SetLOSEndDisplacement",
      "GetLOSEndDisplacement",
      "SetLOSStartDisplacement",
      "GetLOSStartDisplacement",
      "SetVisibilityRangeMultiplier",
      "GetVisibilityRangeMultiplier",
      "IsInVisibleArea",
      "TeleportToBeingPosition",
      "GetGunBarrelPosition",
      "GetGunBarrelDirection",
      "SetShadowBlendMult",
      "ChangeMimicry",
      "CanStartDialog",
      "BeginDialog",
      "EndDialog",
      "IsDialogActive",
      "GetSpeechAmplitude",
      "OnPlayerCutsceneEnd",
      "SwitchToControllerMode",
      "IsControllerModeEnabled",
      "FillJumpParameters"}},
    {"CFlagObject",
     17,
     {"GetNextFlag", "GetNextRandomFlag", "GetPrevFlag", "GetMyPath", "FindNextFlag", "FindPrevFlag",
      "GetDistanceToNextFlag", "GetDistanceToPrevFlag", "GetNextFlagAtMinDistance",
      "GetPrevFlagAtMinDistance", "GetNumberOnPath", "IsUp", "IsLeft", "IsRight", "SetUp", "SetLeft",
      "SetRight"}},
    {"CItemObject", 4, {"InventoryPriority", "VisibleInInventory", "GoToHand", "GoToBackpack"}},
    // Counted with the second GetClosestFlagFromFlag and GetSegmentLength forms.
    {"CPathObject",
     17,
     {"GetClosestFlag", "GetFirstFlag", "GetLastFlag", "GetFirstFlagFromPosAndDir", "Distance",
      "GetPathLength", "GetPathLengthAtPos", "GetClosestFlagFromFlag", "CountFlags", "GetFlagsCount",
      "CompareFlagsNumbers", "GetPosNearFlag", "GetSegmentLength", "TemporaryAddWallToPhysicsEngine",
      "RemoveWallFromPhysicsEngine"}},
    // Counted with the second IsInside and GetRelativeVector forms.
    {"CTestBoxObject",
     15,
     {"IsInside", "GetRelativeVector", "GetObjectInsideCount", "GetObjectInside", "EnableSector", "Activate",
      "Deactivate", "IsActive", "GetTopTestBox", "IsBattleBox", "IsSectorBox", "SetSmokeVisibilityMult",
      "GetSmokeVisibilityMult"}},
    {"CTestSphereObject", 0, {}},
    {"CBattleTestBoxObject", 0, {}},
    {"CWeaponModuleObject",
     5,
     {"SetAccuracyMultiplier", "GetModuleSize", "GetModuleMaxSize", "GetAmmoString", "CheckAmmoString"}},
    // Counted with the second CheckModule form.
    {"CWeaponObject",
     19,
     {"ReloadAmmo", "ReloadAmmoWithModule", "HasAmmo", "TryToLoadAmmo", "ReadyToShoot",
      "GetReloadingProgress", "ThrowAwayCurrentAmmoClip", "MarkShot", "MarkIdleTargeting",
      "IdleTargetingActive", "SetTimeToAimMultiplier", "GetRange", "GetWeaponCategory",
      "GetWeaponMainCategory", "GetCloseCombatModeFlag", "PerformInPlaceAttack", "CheckModule",
      "GetAmmoString"}},
    {"CParticleSystemObject",
     8,
     {"StartSpawning", "StopSpawning", "SetSpawnRateMultiplicator", "GetSpawnRateMultiplicator",
      "SetLifeTimeMultiplicator", "GetLifeTimeMultiplicator", "IsSpawning", "SpawnAlongTheLocalLine"}},
    // Counted with the second forms of the two colour setters.
    {"CLightObject",
     8,
     {"Fade", "Enable", "EnableAnimation", "SetBaseColor", "SetSecondaryColor", "SetAnimationMode"}},
    {"CSceneParamsBoxObject",
     17,
     {"SetAsActiveParams", "RemoveAsActiveParams", "SelectStandardSceneParams", "SetFloatShaderParameter",
      "SetFloatShaderParameterByName", "GetFloatParameterIndex", "SetVectorShaderParameter",
      "SetVectorShaderParameterByName", "GetVectorParameterIndex", "SetMainFloatShaderParameter",
      "SetMainFloatShaderParameterByName", "GetMainFloatParameterIndex", "SetMainVectorShaderParameter",
      "SetMainVectorShaderParameterByName", "GetMainVectorParameterIndex", "CopyParamsFromTemplate",
      "CopyParamsFromCurrentSettings"}},
    {"CScene", 1, {"SetAlternativeFogParams"}},
    // Counted with the second forms of the two colour setters.
    {"CBillboardObject", 5, {"SetBaseColor", "SetSecondaryColor", "SetAnimationMode"}},
    {"CBillboardSystemObject",
     6,
     {"SetBaseColor", "SetSecondaryColor", "SetAnimationMode", "SetSizeAndAspect"}},
    {"CBillboardContainerObject", 1, {"SetStubsColorScaleByPlaneRange"}},
    {"CLensFlareObject", 0, {}},
    {"CLensFlareSystemObject", 0, {}},
    {"CCameraObject", 0, {}},
    {"CSceneIterator", 5, {"delete", "tolua_raw_delete", "instance", "Next", "Restart"}},
    // Counted with their overloads: five instance and five Restart forms.
    {"CObjectSetIterator", 13, {"delete", "tolua_raw_delete", "instance", "Restart", "Next"}},
    {"CObjectManager",
     26,
     {"CreateObject",
      "DuplicateObject",
      "DeleteObject",
      "GetScene",
      "GetSceneFileName",
      "SelectAll",
      "FindObjectByID",
      "FindObjectByName",
      "IsObjectPointerValid",
      "GetNearestPath",
      "FindRoomBoxAtPoint",
      "FindCharacterByClass",
      "AllowRenderCameraPosition",
      "SetSynchData",
      "StartSpecialEffect",
      "RemoveOptimization",
      "OptimizeScene",
      "OptimizeMeshHierarchy",
      "OptimizeBillboardHierarchy",
      "ComputeRandomHitMarks",
      "LoadEfx3DVisualization",
      "SetLuaReturnFlag",
      "SetRenderTextureLUAContentListener",
      "CoreDumpPhysics",
      "GetAIMapLayerIndexSlow",
      "EnableAIMapLayer"}},
    {"CTemplateManager",
     10,
     {"GetTemplate", "UnloadTemplate", "LoadTemplate", "FindTemplateByFileName", "GetTemplateType",
      "IsTemplateReady", "GetTemplateFileName", "GetTemplateName", "GetEditorTemplatePath",
      "ReportStatisticsToConsole"}},
    // Counted with the second IsLOS form.
    {"CFreeSpaceMap", 4, {"IsLOS", "DetailedLOS", "IsLOSTestBox"}},
};

// The package's two global functions, and those of them bound so far.
const char* const kObjGlobalFunctions[] = {"distance", "interpolateRotation"};
// Compared in both directions with what the script state holds: a name in this set has to be a
// function there, and one of the two names above that is absent from this set must not be. The
// names are also added to the set of globals the package is expected to record.
const std::set<std::string> kObjGlobalFunctionsBound = {"distance", "interpolateRotation"};

// Added to CBaseObject by the package frame after the package, not counted with it.
const char* const kObjFrameFunction = "GetTemplateName";

// Finds a class row by linear search and returns a pointer into the table, so two results can be
// compared to see which class is registered first. An empty name matches nothing and gives
// nullptr, which is what ends a climb up the bases. From CScooterObject, repeated calls on base
// give CVehicleWithDriverObject, CVehicleObject, CMeshObject, CBaseObject and then nullptr.
const ObjEntry* FindObjClass(const std::string& name)
{
    // The loop variable must stay a reference: with a copy, the address returned below would point
    // at a local that is gone once the loop ends. The kind is tested so that a constant can't be
    // returned, whose null base would break the callers.
    for (const ObjEntry& entry : kObjEntries)
        if (entry.kind == kObjClass && name == entry.name)
            return &entry;
    // Reached for a root's empty base as well as for a misspelt one. The callers tell the two
    // apart by testing base for an empty string first.
    return nullptr;
}

} // namespace objectspackagetest

using namespace objectspackagetest;

// Uses no fixture, since the opening function is handed over as a pointer and the helper returns
// both its result and the list of types.
TEST(ObjectsPackageTest, MakesExactlyItsFortyEightTypesInThePackageOrder)
{
    // The result is held by value and carries two things: the number the opening function returned
    // and the names of the types in the order they were made.
    const OpenedPackage result = OpenPackageAndListTypes(&tolua_objects_open);

    // A tolua opening function follows the Lua convention of returning the number of its results,
    // and the ones tolua++ generates return 1.
    EXPECT_EQ(result.opened, 1);
    // Comparing vectors rather than sets makes order, duplicates and length count at once. The
    // number 48 is not written out, because it is the length of the array.
    EXPECT_EQ(result.types, std::vector<std::string>(std::begin(kObjTypes), std::end(kObjTypes)));
}

// Checks names, order and bases against the text of the package file, without a Lua state.
// Constant values are not part of the compared lines, so a wrong number shows up in the test of
// values instead.
TEST(ObjectsPackageTest, RegistersConstantsClassesAndGlobalsInTheirOrder)
{
    // Ends up with 349 lines: 308 constants, 39 classes and the two manager globals.
    std::vector<std::string> expected;
    // Walks the rows in table order and turns each into one line of text, so the first difference
    // in a failure points at the declaration that moved or changed.
    for (const ObjEntry& entry : kObjEntries)
    {
        // Gives lines such as "constant MM_RUN" and "class CMeshObject : CBaseObject". A class
        // without a base keeps the separator and a trailing space, "class LOSData : ", and the
        // declarations read from the file have to be in that same form. The kind is decided first
        // because base is null for a constant and can't be appended.
        expected.push_back(entry.kind == kObjConstant
                               ? std::string("constant ") + entry.name
                               : std::string("class ") + entry.name + " : " + entry.base);
        // Each manager's global follows its class.
        if (entry.kind == kObjClass && std::strcmp(entry.name, "CObjectManager") == 0)
            expected.push_back("global gObjectManager");
        // With both globals inserted, the end of the list reads CObjectManager, gObjectManager,
        // CTemplateManager, gTemplateManager, CFreeSpaceMap. The globals are added here because
        // the table itself has no row kind for variables.
        if (entry.kind == kObjClass && std::strcmp(entry.name, "CTemplateManager") == 0)
            expected.push_back("global gTemplateManager");
    }
    // Starts empty and is filled by the helper through a reference, one line per declaration in
    // file order.
    std::vector<std::string> declared;
    // The path is given relative to the source tree, so the test reads the package file itself and
    // needs that file to be present when it runs.
    ReadPackageDeclarations(SourceTreeFile("app/bindings/objects.pkg"), declared);
    // A whole-vector comparison, so the repeated AM_FREE to AM_RELOAD rows must appear twice in
    // the file as well, at both of their places.
    EXPECT_EQ(declared, expected);
}

// Adds to the binding fixture a way to make objects and show them to scripts under any type name.
// GoogleTest builds a new fixture for each test, so objects and names made in one test do not
// reach the next.
class ObjectsPackageStateTest : public BindingStateTest
{
protected:
    // A fresh object handed to the scripts as `className`, under the global `global`.
    CBaseObject* PushObjectAs(const char* className, const char* global)
    {
        // The object is a plain CBaseObject whatever className says; the type name is just the
        // label the script side checks. Tests may therefore ask what the value is accepted as and
        // use members of CBaseObject, but must not call functions that need the members of a
        // derived class.
        objects.push_back(std::make_unique<CBaseObject>());
        // Pushes one userdata, which the next call takes off the stack again as it stores it, so
        // the stack is as deep afterwards as before. The script side gets a bare pointer, and the
        // fixture keeps the ownership.
        BindingPushUserType(L, objects.back().get(), className);
        // LUA_GLOBALSINDEX is the pseudo-index of the global table in Lua 5.1. Storing a second
        // object under the same name hides the first from scripts but does not free it.
        lua_setfield(L, LUA_GLOBALSINDEX, global);
        return objects.back().get();
    }

    // Shortens the helper call for the fixture's own state. The first argument is the name of a
    // script global, not a type, so the value must have been stored under it beforehand.
    bool IsAccepted(const char* global, const char* type) { return IsGlobalAcceptedAs(L, global, type); }

    // Owns the objects shown to scripts for the length of a test. The elements are unique pointers
    // so that the objects stay where they are when the vector grows; the raw pointers held by the
    // script and by the test body remain valid after further pushes.
    std::vector<std::unique_ptr<CBaseObject>> objects;
};

// Reads each constant through the script, so it covers the value that arrives in Lua and not just
// the declaration. The loop trusts the table; the fixed checks after it repeat a few values as
// literals, so a slip in those rows would not go unseen.
TEST_F(ObjectsPackageStateTest, ConstantsHoldTheirValues)
{
    // Counts rows, not distinct names, so the repeated AM constants count twice.
    int constants = 0;
    for (const ObjEntry& entry : kObjEntries)
    {
        // Class names are globals too, but they hold tables and have no number to compare.
        if (entry.kind != kObjConstant)
            continue;
        ++constants;
        // Separates a missing or mistyped name from a wrong value: an unregistered name would give
        // "nil" here. The row's name is added to the message because the loop would otherwise not
        // show which constant failed.
        EXPECT_EQ(Eval(std::string("type(") + entry.name + ")"), "number") << entry.name;
        // The comparison is on text, so a large value has to print as plain digits: 1073741824
        // must come back as those ten characters and not in exponent form. For the names
        // registered twice both rows expect the same value, so it does not matter which
        // registration came last.
        EXPECT_EQ(Eval(entry.name), std::to_string(entry.value)) << entry.name;
    }
    // Guards the table itself. Without it, a deleted row would just make the loop shorter and the
    // remaining checks would still pass.
    EXPECT_EQ(constants, 308);
    EXPECT_EQ(Eval("TYPE_WEAPON_MODULE"), "4194304");
    EXPECT_EQ(Eval("TYPE_SCENE_PARAMETERS_BOX"), "536870912");
    EXPECT_EQ(Eval("MOVE_ATTACK"), "1073741824");
    // The sum of the four static bits above it in the table: 16 + 32 + 64 + 128 = 240. The dynamic
    // group is built the same way, 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(Eval("MESHCONTACT_COMPUTE_STATIC"), "240");
    // Not one more than the row before it: SFXM_FRAME4 is 12 and 13 has no name, so the value
    // can't be worked out from the neighbours.
    EXPECT_EQ(Eval("SFXM_MAXMESHMOUNTS"), "14");
    // Both names stand for 64, the start of a run that goes on with 65 for MESHTRI_ARM_L. The
    // comparison is made inside the script, so it yields the text "true".
    EXPECT_EQ(Eval("MESHTRI_FIRST_SPECIAL_FLAG == MESHTRI_HEAD"), "true");
    // The script values are the engine's own object class bits.
    EXPECT_EQ(Eval("TYPE_WEAPON_MODULE"), std::to_string(TYPE_WEAPON_MODULE));
    // The right-hand side is the C++ constant, not a literal, so the check fails if the engine's
    // number changes and the package's does not.
    EXPECT_EQ(Eval("TYPE_SCENE_PARAMETERS_BOX"), std::to_string(TYPE_SCENE_PARAMETERS_BOX));
}

// Compares the record of names that the bindings keep for this package with the names in the
// tables. A name that is recorded but not listed fails, and so does one that is listed but not
// recorded.
TEST_F(ObjectsPackageStateTest, PutsExactlyItsNamesIntoTheGlobals)
{
    // A set, so the five constants with two rows collapse to one name each: 308 rows give 303
    // names. With 39 classes and two functions that makes 344.
    std::set<std::string> expected;
    for (const ObjEntry& entry : kObjEntries)
        expected.insert(entry.name);
    // Functions have no rows in the entry table, so the bound ones are added by hand. The size
    // check below takes its last term from this same set and needs no change when the set grows.
    for (const std::string& name : kObjGlobalFunctionsBound)
        expected.insert(name);
    // The constants less the five registered twice, and the classes. The manager globals
    // are variables of the global table, read through its getters, not plain globals.
    ASSERT_EQ(expected.size(), 303u + 39u + kObjGlobalFunctionsBound.size());

    // Also a set, so it makes no difference whether a name registered twice is recorded once or
    // twice.
    std::set<std::string> recorded;
    // Starts a descent through three nested tables: the record of packages in the registry, the
    // entry for this package, and its list of names. Each step leaves its table on the stack for
    // the next one to index.
    lua_getfield(L, LUA_REGISTRYINDEX, "binding_packages");
    // Has to end the test on failure and not just note it. The next lua_getfield would index a
    // value that is not a table, and a Lua error raised outside a protected call makes Lua panic
    // and end the whole program.
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "objects");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "names");
    ASSERT_TRUE(lua_istable(L, -1));
    // Lua lists start at 1 and lua_objlen gives the length of the table on top of the stack, so
    // the last index is included. The length is read again on each pass, which is why the stack
    // must be level at the end of the body.
    for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i)
    {
        // Index -1 is the list of names here; after this call the element is on top and the list
        // has moved to -2. Without the pop at the end of the body, the next pass would index the
        // element instead of the list.
        lua_rawgeti(L, -1, i);
        // lua_tostring returns a pointer to text that Lua owns. Inserting it builds a std::string
        // copy, and that must happen before the pop, after which Lua is free to collect the
        // original.
        recorded.insert(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    // Takes off the three tables left by the descent, so the stack is back to its depth before it.
    lua_pop(L, 3);
    EXPECT_EQ(recorded, expected);
}

// Makes one object for each class and checks that it passes as that class and as each of its bases
// up to the root. It also checks the table, since a base must have a row of its own and that row
// must come first.
TEST_F(ObjectsPackageStateTest, EveryClassIsAcceptedAsItsBases)
{
    // Numbers the script globals and, once the loop is over, is the number of classes seen.
    int index = 0;
    for (const ObjEntry& entry : kObjEntries)
    {
        if (entry.kind != kObjClass)
            continue;
        // Gives objValue0 to objValue38. Separate names keep each value under its own global, so
        // no check can pick up the value of the class before it.
        const std::string global = "objValue" + std::to_string(index++);
        // Classes that do not derive from CBaseObject, such as LOSData, get a CBaseObject too.
        // That is enough here because the test looks at the type label and reads no member.
        PushObjectAs(entry.name, global.c_str());
        EXPECT_EQ(Eval("type(" + global + ")"), "userdata") << entry.name;

        // The whole chain up to its root, each base registered before the class.
        for (const ObjEntry* at = &entry; at != nullptr; at = FindObjClass(at->base))
        {
            // For CTestSphereObject this runs three times: as itself, as CTestBoxObject and as
            // CBaseObject. The message names both the class and the base, since either may be the
            // cause of a failure.
            EXPECT_TRUE(IsAccepted(global.c_str(), at->name)) << entry.name << " as " << at->name;
            // A root class has an empty base, so there is nothing to look up and the loop step
            // that follows ends the climb.
            if (at->base[0] != '\0')
            {
                // Ends the test when a base has no row. Otherwise the loop step would get nullptr
                // and stop the climb quietly, and a misspelt base would look like a root.
                ASSERT_NE(FindObjClass(at->base), nullptr) << at->base;
                // Both pointers lie in the same array, so the smaller one is the earlier row and
                // the class registered first. The lookup result is known not to be null at this
                // point.
                EXPECT_LT(FindObjClass(at->base), at) << at->name;
            }
        }
    }
    // Proves that the loop did visit the classes; with no class rows it would have passed without
    // checking anything.
    EXPECT_EQ(index, 39);
}

// Takes the class with one of the longest chains of bases and follows it in detail: what it passes
// as, what it must not pass as, how inherited variables read and write, and the error for a nil
// self.
TEST_F(ObjectsPackageStateTest, ScooterAnswersAsEveryBaseAndNothingElse)
{
    // Keeps the C++ pointer to the object that scripts know as scooter, so a change made on one
    // side can be looked for on the other.
    CBaseObject* object = PushObjectAs("CScooterObject", "scooter");
    // Writes into the object's own buffer, which needs room for 12 bytes: 11 characters and the
    // terminating zero. Scripts can't set this variable, so the test has to do it from C++.
    std::strcpy(object->Name, "scooter one");
    for (const char* type :
         {"CScooterObject", "CVehicleWithDriverObject", "CVehicleObject", "CMeshObject", "CBaseObject"})
        EXPECT_TRUE(IsAccepted("scooter", type)) << type;
    // Each of the first three shares a base with the scooter but lies on another branch:
    // CPontoonObject under CVehicleWithDriverObject, CCarObject under CVehicleObject and
    // CBaseCharacterObject under CMeshObject. The last two are roots of their own. A check that
    // merely found a common base would wrongly accept the first three.
    for (const char* type :
         {"CPontoonObject", "CCarObject", "CBaseCharacterObject", "CVehicleAIControl", "LOSData"})
        EXPECT_FALSE(IsAccepted("scooter", type)) << type;

    // The object root's variables and its frame function, reached four bases up.
    EXPECT_EQ(Eval("scooter.Name"), "scooter one");
    // The object was made without a template, and the function then gives an empty string rather
    // than nil or an error.
    EXPECT_EQ(Eval("scooter:GetTemplateName()"), "");
    // The same function found through the table of a class two levels up. With a dot instead of a
    // colon, self is passed by hand, so this checks lookup in the class table and not lookup on
    // the object.
    EXPECT_EQ(Eval("CVehicleObject.GetTemplateName(scooter)"), "");
    // A null object pointer in C++ reads as nil in the script, so scripts can test a link in the
    // usual way.
    EXPECT_EQ(Eval("scooter.belongsTo == nil"), "true");
    // A read-only variable is never written: the assigned value lands in the mate.
    Run("scooter.Name = 'other'");
    // Compares the text in the C++ buffer, which must be unchanged although the script assignment
    // raised no error.
    EXPECT_STREQ(object->Name, "scooter one");
    // The script finds the value in the mate before the C++ variable, so from here on the two
    // sides disagree about this object's name. The check for the original name therefore has to
    // come before the assignment.
    EXPECT_EQ(Eval("scooter.Name"), "other");

    // A nil self is refused, whichever class table the call goes through.
    EXPECT_EQ(ErrorOf("CScooterObject.GetTemplateName(nil)"),
              "invalid 'self' in function 'CBaseObject:GetTemplateName'");
}

// Checks that the tree pointers of a C++ object arrive in scripts as the very same objects, by
// comparing addresses, and that empty links arrive as nil.
TEST_F(ObjectsPackageStateTest, ObjectTreeLinksReadAsObjects)
{
    CBaseObject* parent = PushObjectAs("CBaseObject", "parent");
    // The child is owned by the fixture but gets no script name of its own. The script can reach
    // it through the parent's links alone, which is what the test is about.
    objects.push_back(std::make_unique<CBaseObject>());
    CBaseObject* child = objects.back().get();
    // The links are set by hand, so both directions must be filled in here: first and last child
    // on the parent, and the owner on the child. With one child, first and last are the same
    // object.
    parent->objfirst = child;
    parent->objlast = child;
    child->belongsTo = parent;
    EXPECT_EQ(AddressOf("parent.objfirst"), child);
    EXPECT_EQ(AddressOf("parent.objlast"), child);
    // Goes down to the child and back up in one expression, so the value that a link returns must
    // itself be usable as an object with variables.
    EXPECT_EQ(AddressOf("parent.objfirst.belongsTo"), parent);
    // The parent has no siblings, and nothing here has set these two links.
    EXPECT_EQ(Eval("parent.prev == nil and parent.next == nil"), "true");
    // The links are undone before the fixture destroys its objects, so that neither object still
    // points at the other when the first of them goes. The checks above use EXPECT, which carries
    // on after a failure, so these lines are reached even then.
    child->belongsTo = nullptr;
    parent->objfirst = parent->objlast = nullptr;
}

// Checks the manager variables in both directions: a script reads the current engine pointer, an
// assignment in a script changes it, and a value of the wrong type leaves it as it was.
TEST_F(ObjectsPackageStateTest, ManagerGlobalsReadAndReplaceTheEnginePointers)
{
    // The test changes process-wide pointers that other tests share, so their values are kept here
    // and put back at the end.
    CObjectManager* const savedObjects = gObjectManager;
    CTemplateManager* const savedTemplates = gTemplateManager;
    // Both managers live on the stack of this test. The globals must stop pointing at them before
    // the function returns.
    CObjectManager objectManager;
    CTemplateManager templateManager;
    // One pointer is null and the other set, so the two reads that follow cover both cases. They
    // are assigned from C++ and read by the script afterwards, which shows that a read looks at
    // the engine variable at that moment.
    gObjectManager = nullptr;
    gTemplateManager = &templateManager;

    EXPECT_EQ(Eval("gObjectManager == nil"), "true");
    EXPECT_EQ(AddressOf("gTemplateManager"), &templateManager);

    // Puts a second handle to the manager into an ordinary global, so the script has a value of
    // the right type to assign from. At this point gObjectManager itself still reads as nil.
    BindingPushUserType(L, &objectManager, "CObjectManager");
    lua_setfield(L, LUA_GLOBALSINDEX, "otherManager");
    // Looks like a plain assignment but goes through the variable's setter. The check on the C++
    // pointer right after it would fail if the script had simply stored a value in its global
    // table.
    Run("gObjectManager = otherManager");
    EXPECT_EQ(gObjectManager, &objectManager);
    // Reads the variable back through the script, so the setter and the getter are shown to work
    // on the same pointer.
    EXPECT_EQ(AddressOf("gObjectManager"), &objectManager);

    // Another type is refused and the engine keeps its pointer.
    EXPECT_EQ(ErrorOf("gObjectManager = gTemplateManager"),
              "invalid type in variable assignment.\n     value is 'CTemplateManager'; 'CObjectManager' "
              "expected.\n");
    // A value that is no object at all is refused too, and the message then names the Lua type
    // "number" in place of a class.
    EXPECT_EQ(ErrorOf("gTemplateManager = 3"),
              "invalid type in variable assignment.\n     value is 'number'; 'CTemplateManager' expected.\n");
    // Checked after both refused assignments, so it shows that the type test comes before the
    // write and that neither pointer was cleared on the way.
    EXPECT_EQ(gObjectManager, &objectManager);
    EXPECT_EQ(gTemplateManager, &templateManager);

    // Must stay last and must be reached: the two local managers are destroyed on return, and the
    // globals would be left pointing at them. For that reason the checks above use EXPECT and not
    // ASSERT, which would leave the function early.
    gObjectManager = savedObjects;
    gTemplateManager = savedTemplates;
}

// Fails when a class holds a function nobody listed; reports, without failing, how many
// are still to come.
TEST_F(ObjectsPackageStateTest, ClassesHoldOnlyListedFunctions)
{
    // Adds up the forms, taken from the table for the classes and counted one by one for the two
    // global functions.
    int total = 0;
    // Adds up names instead: the listed ones for the classes and those found in the script state
    // for the global functions.
    int bound = 0;
    for (const ObjClassFunctions& entry : kObjFunctions)
    {
        total += entry.total;
        bound += static_cast<int>(entry.bound.size());
        // Not an equality, because an overloaded name counts once on the left and once per form on
        // the right. For CLightObject that is 6 names against 8 forms, as its two colour setters
        // have two forms each.
        EXPECT_LE(static_cast<int>(entry.bound.size()), entry.total) << entry.className;
        lua_getfield(L, LUA_GLOBALSINDEX, entry.className);
        // Ends the test if the class has no table, since the step below reads keys from the value
        // on top of the stack.
        ASSERT_TRUE(lua_istable(L, -1)) << entry.className;
        // Yields the names found in this class's table. A derived class must show its own
        // functions alone: for CScooterObject the result has to be SetupDriverSideForce and
        // nothing of its four bases.
        const std::set<std::string> present = PopPackageKeys(L, true);
        // Turns the list into a set, so the order in which names are written in the table is free.
        std::set<std::string> listed(entry.bound.begin(), entry.bound.end());
        // The frame puts this function into the CBaseObject table, so it is present there and must
        // be expected. It goes into the local set and not into the table row, which keeps it out
        // of both sums.
        if (std::strcmp(entry.className, "CBaseObject") == 0)
            listed.insert(kObjFrameFunction);
        // Equality catches errors in both directions: a function that was bound without being
        // listed, and a listed name that is not in the class table.
        EXPECT_EQ(present, listed) << entry.className;
    }
    // Global functions belong to no class table, so they are looked up one at a time by name.
    for (const char* name : kObjGlobalFunctions)
    {
        ++total;
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        // Read before the pop, while the value is still on top of the stack. A missing name gives
        // nil, which is not a function and so counts as not bound.
        const bool present = lua_isfunction(L, -1);
        lua_pop(L, 1);
        // For a set, count is 0 or 1, so this compares two yes-or-no answers and fails if a
        // function is bound but not listed as well as the other way round.
        EXPECT_EQ(present, kObjGlobalFunctionsBound.count(name) == 1) << name;
        bound += present ? 1 : 0;
    }
    // 718 forms from the class rows and two global functions. The number is fixed so that a total
    // in the table can't be changed by accident; a real change to the package means changing both.
    EXPECT_EQ(total, 720);
    if (bound < total)
        std::printf("[ note ] objects package: %d of %d functions bound, %d still to come\n", bound, total,
                    total - bound);
}
