// Glue-only pieces of the objects package (app/bindings/objects.pkg): the package's
// constants with the values scripts see, the managers its globals refer to, and its
// opening steps. Included by the generated glue and the package registration only.
#pragma once

#include "scene/BaseObject.h"
#include "scene/MovementModes.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "scene/TimerCallList.h"

#include <cstdint>

struct lua_State;

// Opens the binding layer and makes the package's user types in the package's order
// (their type tags follow it), before the glue declares them again in an order of its
// own. Types other packages made already keep their tags.
void OpenObjectsPackage(lua_State* L);
// After the package opens: CBaseObject:GetTemplateName, written by hand.
void AddObjectsPackageExtras(lua_State* L);

// The TYPE_ bits are the object root's own (scene/BaseObject.h); the action modes
// AM_FREE to AM_RELOAD are registered twice by the package but defined once here.
inline namespace objectsbindings
{
// Where something is, seen from a character.
enum EObjRelativeSide : int32_t
{
    IN_FRONT = 0,
    BEHIND = 1,
    ON_LEFT = 2,
    ON_RIGHT = 3,
};

// Movement directions.
enum EObjMoveDirection : int32_t
{
    MS_NONE = 0,
    MS_F = 1,
    MS_B = 2,
    MS_L = 3,
    MS_R = 4,
    MS_FL = 5,
    MS_FR = 6,
    MS_BL = 7,
    MS_BR = 8,
};

// Body hit animations.
enum EObjBodyAnim : int32_t
{
    BANIM_FRONT = 0,
    BANIM_LEFT_UP = 1,
    BANIM_RIGHT_UP = 2,
    BANIM_LEFT_DOWN = 3,
    BANIM_RIGHT_DOWN = 4,
    BANIM_MAX = 5,
};

// Collision test flags, bits.
enum EObjCollisionFlag : int32_t
{
    COLLISION_FLAG_BOOLEAN = 1,
    COLLISION_FLAG_SINGLE_SIDED = 2,
    COLLISION_FLAG_AS_BULLET = 4,
    COLLISION_IGNORE_CHARACTERS = 8,
    COLLISION_ROUGH_ONLY = 16,
    COLLISION_MARK_GLASS = 32,
    COLLISION_FLAG_AS_BULLET_EARLY_TEST = 64,
    COLLISION_FLAG_AS_SIGHT = 128,
    COLLISION_FLAG_AS_HEAR = 256,
    COLLISION_FLAG_COMPUTE_NORMAL = 512,
    COLLISION_DYNAMIC_OBJECTS_ONLY = 1024,
    COLLISION_LIST_HAVE_OPTIMIZED_GEOMS = 2048,
    COLLISION_FLAG_VISIBLE_TEXTURES_ONLY = 4096,
    COLLISION_FLAG_USE_SHIELD_OBJECTS = 8192,
};

// Path-finding request flags, bits.
enum EObjPathFlag : int32_t
{
    PF_HIDE = 1,
    PF_FEWSTEPSONLY = 2,
    PF_RANDOMPOSITION = 4,
    PF_EVERYTHINGORNOTHING = 8,
    PF_STRAY = 16,
    PF_EXTENDDESTINATION = 32,
    PF_WALKAROUND = 64,
};

// Effect mount points of a mesh; no mount has 13.
enum EObjSfxMount : int32_t
{
    SFXM_HAND_L = 0,
    SFXM_HAND_R = 1,
    SFXM_WEAP_B = 2,
    SFXM_BARREL = 3,
    SFXM_CZUBEK = 4,
    SFXM_HEAD = 5,
    SFXM_EYE_L = 6,
    SFXM_EYE_R = 7,
    SFXM_ORIGIN = 8,
    SFXM_FRAME1 = 9,
    SFXM_FRAME2 = 10,
    SFXM_FRAME3 = 11,
    SFXM_FRAME4 = 12,
    SFXM_MAXMESHMOUNTS = 14,
};

// Character action modes.
enum EObjActionMode : int32_t
{
    AM_FREE = 0,
    AM_HIDE_WEAPON = 1,
    AM_DRAW_WEAPON = 2,
    AM_ATTACK = 3,
    AM_RELOAD = 4,
    AM_THROW = 5,
    AM_THROWLOW = 6,
    AM_HIT = 7,
    AM_MEGAHIT = 8,
};

// Character actions.
enum EObjAction : int32_t
{
    ACTION_NONE = 0,
    ACTION_ACTION = 1,
    ACTION_SECONDACTION = 2,
    ACTION_PICKUP = 3,
    ACTION_RELOAD = 4,
    ACTION_DRAW_WEAPON = 5,
    ACTION_HIDE_WEAPON = 6,
    ACTION_BLOCK = 7,
    ACTION_USE_ITEM = 8,
    ACTION_DROP_ITEM = 9,
};

// Selection modes, bits.
enum EObjSelectionMode : int32_t
{
    SELMODE_SELECT = 1,
    SELMODE_UNSELECT = 2,
    SELMODE_TOGGLE = 4,
    SELMODE_DOWNTREE = 8,
    SELMODE_CLEAR = 16,
};

// Object groups to gather.
enum EObjGatherSet : int32_t
{
    GS_TOPSELECTED = 0,
    GS_ALLSELECTED = 1,
    GS_ALLNODES = 2,
    GS_BUILDINGS = 3,
    GS_OBSTACLES = 4,
    GS_TERRAIN = 5,
    GS_UPDATE = 6,
};

// Noise kinds.
enum EObjNoise : int32_t
{
    NOISE_PC_MOVES = 0,
    NOISE_PC_USES_WEAPON = 1,
    NOISE_PC_WEAPON_EXPLODES = 2,
    NOISE_DEATH = 3,
    NOISE_DISTRACTOR = 4,
    NOISE_PEERCALL = 5,
    NOISE_GRENADE = 6,
    NOISE_DOOR = 7,
    NOISE_MAX = 8,
};

// Silent-kill kinds.
enum EObjSilentKill : int32_t
{
    SILENTKILL_STANDING = 0,
    SILENTKILL_SITTING = 1,
    SILENTKILL_STUN = 2,
};

// Movement request flags, bits; MOVE_ON_LADDER comes out of bit order.
enum EObjMoveFlag : int32_t
{
    MOVE_FORWARD = 1,
    MOVE_BACKWARD = 2,
    MOVE_STRAFE_LEFT = 4,
    MOVE_STRAFE_RIGHT = 8,
    MOVE_SNEAK = 16,
    MOVE_ROLL = 32,
    MOVE_JUMP = 64,
    MOVE_SPECIAL = 256,
    MOVE_RUN = 512,
    MOVE_WALK = 1024,
    MOVE_ATTACK = 1073741824,
    MOVE_ON_LADDER = 128,
    MOVE_WALL = 2048,
    MOVE_STRAIGHTLINE = 4096,
    MOVE_USE_LOS = 8192,
    MOVE_OUTSIDE = 16384,
    MOVE_CONSTANT_VELOCITY = 32768,
    MOVE_USE_NO_LOS = 65536,
    MOVE_DEST_ON_GROUND = 131072,
    MOVE_CLOSE_COMBAT = 262144,
    MOVE_EXEC_FULL_PATH = 524288,
    MOVE_TOWARDS = 1048576,
    MOVE_USE_MIN_ALTITUDE = 2097152,
    MOVE_PRECISE = 4194304,
    MOVE_ULTRA_PRECISE = 8388608,
    MOVE_NO_WAIT = 16777216,
    MOVE_USE_MARKS = 134217728,
    MOVE_SET_MARK = 268435456,
    MOVE_FACE_TARGET = 536870912,
};

// Crouch kinds.
enum EObjCrouch : int32_t
{
    CROUCH_NONE = 0,
    CROUCH_GENERIC = 1,
    CROUCH_ULTRA = 2,
    CROUCH_CRAWL = 3,
};

// Animation request flags, bits; the first six are 0 and add nothing to a flag word.
enum EObjAnimFlag : int32_t
{
    ACTANIM_SOUND = 0,
    ACTANIM_NOINTERP = 0,
    ACTANIM_RESTART = 0,
    ACTANIM_NORANDOMIZER = 0,
    ACTANIM_DONTNORMALIZE = 0,
    ACTANIM_RANDOMREPEAT = 0,
    ACTANIM_LOOP = 1,
    ACTANIM_IFDIFF = 2,
    ACTANIM_IMMEDIATE = 4,
    ACTANIM_BYSYSTEMTIME = 8,
    ACTANIM_INCLUDE_VARIATIONS = 16,
    ACTANIM_UPPERBODYONLY = 32,
    ACTANIM_NORANDOMLOOP = 64,
    ACTANIM_NOOVERIDE = 128,
    ACTANIM_AUTOFINISH = 256,
    ACTANIM_IMPORTANT = 512,
    ACTANIM_LINEAR_INTERPOLATION = 1024,
    ACTANIM_FIND_SAME_ANIMATION = 2048,
    ACTANIM_RELEASETIME = 4096,
    ACTANIM_WEIGHTDIFF = 8192,
    ACTANIM_NOPHASESHIFT = 16384,
    ACTANIM_RELEASETIMEMAX = 32768,
    ACTANIM_ATTACKTIMEMAX = 65536,
    ACTANIM_REALTIME = 131072,
    ACTANIM_NOSOUND = 262144,
};

// Optimization roles.
enum EObjOptimization : int32_t
{
    OPT_NONE = 0,
    OPT_SOURCE = 1,
    OPT_RESULT = 2,
    OPT_RESULTDYNAMIC = 3,
};

// Path-finder states.
enum EObjPathFinderState : int32_t
{
    PATHFINDER_IDLE = 0,
    PATHFINDER_WORKING = 1,
    PATHFINDER_NO_PATH = 2,
    PATHFINDER_PATH_READY = 3,
};

// Triangle body parts; the special ones start at 64.
enum EObjMeshTriangle : int32_t
{
    MESHTRI_NONE = 0,
    MESHTRI_FIRST_SPECIAL_FLAG = 64,
    MESHTRI_HEAD = 64,
    MESHTRI_ARM_L = 65,
    MESHTRI_ARM_R = 66,
    MESHTRI_LEG_L = 67,
    MESHTRI_LEG_R = 68,
    MESHTRI_HEART = 69,
    MESHTRI_EYES = 70,
    MESHTRI_SPECIAL = 71,
    MESHTRI_MAX = 72,
};

// Procedural animation channels.
enum EObjProcAnim : int32_t
{
    PROCANIM_BODY1 = 0,
    PROCANIM_BODY2 = 1,
    PROCANIM_HEAD = 2,
    PROCANIM_LEFTARM = 3,
    PROCANIM_RIGHTARM = 4,
    PROCANIM_MAX = 5,
};

// Physics influences an object ignores, bits.
enum EObjPhysicsIgnore : int32_t
{
    PHYSICS_IGNORE_OFF = 0,
    PHYSICS_IGNORE_EXPLOSION_WAVE = 1,
    PHYSICS_IGNORE_FLUID_COLLISION = 2,
    PHYSICS_IGNORE_IMPULSE = 4,
    PHYSICS_IGNORE_PUSHSLOWDOWN = 8,
};

// What a line of sight hit.
enum EObjLosHit : int32_t
{
    P_LOS_NONE = 0,
    P_LOS_STATIC_OBJECT = 1,
    P_LOS_STATIC_TERRAIN = 2,
    P_LOS_DYNAMIC = 3,
    P_LOS_CHARACTER = 4,
};

// Character AI states.
enum EObjAiState : int32_t
{
    NPC_AISTATE_IDLE = 0,
    NPC_AISTATE_ALARMED = 1,
    NPC_AISTATE_FIGHTING = 2,
};

// Action sphere kinds.
enum EObjActionSphere : int32_t
{
    ACTIONSPHERE_DEFAULT = 0,
    ACTIONSPHERE_ITEMS = 1,
};

// Tick request flags (TICK_REPEAT, TICK_IGNORE_DISABLE) belong to scene/TimerCallList.h.

// Object operation flags, bits.
enum EObjOperationFlag : int32_t
{
    BO_DOWNTREE = 1,
    BO_AUTOMATIC_CAMERA_BLENDING = 2,
};

// Mesh contact processing, bits; the last two are flags of another word.
enum EObjMeshContact : int32_t
{
    MESHCONTACT_NO_PROCESSING = 0,
    MESHCONTACT_COMPUTE_DYNAMIC_HIT = 1,
    MESHCONTACT_COMPUTE_DYNAMIC_SLIDE = 2,
    MESHCONTACT_COMPUTE_DYNAMIC_AVEARGE_POSITION = 4,
    MESHCONTACT_COMPUTE_DYNAMIC_AVEARGE_NORMAL = 8,
    MESHCONTACT_COMPUTE_DYNAMIC_AVEARGES = 12,
    MESHCONTACT_COMPUTE_DYNAMIC = 15,
    MESHCONTACT_COMPUTE_STATIC_HIT = 16,
    MESHCONTACT_COMPUTE_STATIC_SLIDE = 32,
    MESHCONTACT_COMPUTE_STATIC_AVEARGE_POSITION = 64,
    MESHCONTACT_COMPUTE_STATIC_AVEARGE_NORMAL = 128,
    MESHCONTACT_COMPUTE_STATIC_AVEARGES = 192,
    MESHCONTACT_COMPUTE_STATIC = 240,
    MESHCONTACT_CALLBACK_NO_CONTACT = 256,
    MESHCONTACT_CALLBACK_SLIDE_END = 512,
    MESHCONTACT_NO_POSTPROCESSING = 0,
    MESHCONTACT_LOCALSPACE_AVEARGES = 1,
};

// Hierarchy mounting: flags, bits, then the transform spaces.
enum EObjHierarchyMount : int32_t
{
    HIERARCHY_MOUNT_COMPUTE_REL_POS = 1,
    HIERARCHY_MOUNT_SET_CURRENT_POS_AS_REL = 2,
    HIERARCHY_MOUNT_COMPUTE_OFFSET = 4,
    HIERARCHY_MOUNT_POSITION_ONLY = 8,
    HIERARCHY_MOUNT_TRANSFORM_PURE = 0,
    HIERARCHY_MOUNT_TRANSFORM_MODEL_SPACE = 1,
    HIERARCHY_MOUNT_TRANSFORM_GLOBAL_SPACE = 2,
};

// Vehicle AI physics levels.
enum EObjVehicleAi : int32_t
{
    VEHICLE_AI_NOP = 0,
    VEHICLE_AI_FULL_PHYSICS = 1,
    VEHICLE_AI_PARTIAL_PHYSICS = 2,
    VEHICLE_AI_NO_PHYSICS = 3,
};

// Vehicle kinds.
enum EObjVehicleType : int32_t
{
    VEHICLE_TYPE_CAR = 0,
    VEHICLE_TYPE_HELICOPTER = 1,
    VEHICLE_TYPE_SCOOTER = 2,
};

// Dialog playing modes.
enum EObjDialogPlay : int32_t
{
    DIALOG_PLAY_NORMAL = 0,
    DIALOG_PLAY_UITEXTONLY = 1,
};

// Flag search directions.
enum EObjFlagSearch : int32_t
{
    FLAG_SEARCH_ONE_STEP = 0,
    FLAG_SEARCH_FORWARD = 1,
    FLAG_SEARCH_BACKWARD = 2,
};

// Scene parameter blend curves.
enum EObjSceneParamCurve : int32_t
{
    FSPARAM_LINEAR = 0,
    FSPARAM_HALFSINE = 1,
    FSPARAM_INVHALFSINE = 2,
    FSPARAM_SINE = 3,
};

// Scene shader slots.
enum EObjSceneShader : int32_t
{
    SMF_SHADER_MAIN = 0,
    SMF_SHADER_GLOW_DETECTION = 1,
    SMF_SHADER_GLOW_BLUR = 2,
};
} // namespace objectsbindings
