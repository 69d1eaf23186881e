// Included by the glue of the camera settings records (game/bindings/camerasettings_part.pkg).
// `XRotationTranslation` and `LookAtPoint` read as references into the record: a reference
// keeps a script-owned record alive, and deleting the record clears every reference to
// its vectors, so a later use raises a script error instead of touching freed memory.
#pragma once

#include "game/CameraSettings.h"

// A declaration is enough here, as the state is only passed on by pointer.
struct lua_State;

// `instance`: a new all-zero record owned by the script state.
inline CCameraSettings NewCameraSettingsForScript()
{
    // The empty braces apply the record's member defaults, all zero or false. The result is a
    // value, while BindingDeleteObject ends in a plain delete, so a record that scripts own has to
    // live in memory obtained with new.
    return CCameraSettings{};
}
// Both times start at 0 here, unlike the slots of CCameraModificationBlock, which start at 0.25 s.
inline CCameraSettingsMod NewCameraSettingsModForScript()
{
    return CCameraSettingsMod{};
}

// Expects the record at stack index 1 and leaves one value, a reference to LookAtPoint when the
// flag is true and to XRotationTranslation otherwise. A null record raises a script error.
int PushCameraSettingsVector(lua_State* L, bool lookAtPoint);

#define TOLUA_DISABLE_tolua_get_CCameraSettings_XRotationTranslation
#define TOLUA_DISABLE_tolua_get_CCameraSettings_LookAtPoint

// The TOLUA_DISABLE define of the same name makes the tolua++ glue leave out its own getter and
// use this one. The define must therefore come before the glue code, and the function name must
// match the generated one exactly.
inline int tolua_get_CCameraSettings_XRotationTranslation(lua_State* L)
{
    return PushCameraSettingsVector(L, false);
}
// Covers x, y and z only: LookAtPointW is a separate float beside the vector and is not reached
// through this reference.
inline int tolua_get_CCameraSettings_LookAtPoint(lua_State* L)
{
    return PushCameraSettingsVector(L, true);
}

// The flag fields read as true or false and accept booleans only (not the engine's usual
// 1-or-nil flags): a number assigned to one is a script error.
int GetCameraSettingsFlag(lua_State* L, bool CCameraSettings::*field, const char* name);
// Expects the record at stack index 1 and the new value at index 2, and returns no results. Nil is
// refused like a number, and the field keeps its old value whenever an error is raised.
int SetCameraSettingsFlag(lua_State* L, bool CCameraSettings::*field, const char* name);

#define TOLUA_DISABLE_tolua_get_CCameraSettings_Collision
#define TOLUA_DISABLE_tolua_set_CCameraSettings_Collision
#define TOLUA_DISABLE_tolua_get_CCameraSettings_AllowYRotation
#define TOLUA_DISABLE_tolua_set_CCameraSettings_AllowYRotation
#define TOLUA_DISABLE_tolua_get_CCameraSettings_AllowXRotation
#define TOLUA_DISABLE_tolua_set_CCameraSettings_AllowXRotation
#define TOLUA_DISABLE_tolua_get_CCameraSettings_IsometricCameraDefaultRotation
#define TOLUA_DISABLE_tolua_set_CCameraSettings_IsometricCameraDefaultRotation
#define TOLUA_DISABLE_tolua_get_CCameraSettings_ZoomControlsXRotation
#define TOLUA_DISABLE_tolua_set_CCameraSettings_ZoomControlsXRotation
#define TOLUA_DISABLE_tolua_get_CCameraSettings_XRotationControlsZoom
#define TOLUA_DISABLE_tolua_set_CCameraSettings_XRotationControlsZoom
#define TOLUA_DISABLE_tolua_get_CCameraSettings_DisableCharactersCollidingWithCamera
#define TOLUA_DISABLE_tolua_set_CCameraSettings_DisableCharactersCollidingWithCamera
#define TOLUA_DISABLE_tolua_get_CCameraSettings_EnableCameraCollisions
#define TOLUA_DISABLE_tolua_set_CCameraSettings_EnableCameraCollisions
#define TOLUA_DISABLE_tolua_get_CCameraSettings_BlendObjectsCollidingWithCamera
#define TOLUA_DISABLE_tolua_set_CCameraSettings_BlendObjectsCollidingWithCamera
#define TOLUA_DISABLE_tolua_get_CCameraSettings_MouseControlsFOV
#define TOLUA_DISABLE_tolua_set_CCameraSettings_MouseControlsFOV
#define TOLUA_DISABLE_tolua_get_CCameraSettings_DontUseSectorBox
#define TOLUA_DISABLE_tolua_set_CCameraSettings_DontUseSectorBox
#define TOLUA_DISABLE_tolua_get_CCameraSettings_BlockRotationLimit
#define TOLUA_DISABLE_tolua_set_CCameraSettings_BlockRotationLimit

// The member pointer picks the field and the string only names it in the error message. The
// compiler cannot check that the two agree: a wrong pointer to another bool would compile and
// silently read a different flag.
inline int tolua_get_CCameraSettings_Collision(lua_State* L)
{
    return GetCameraSettingsFlag(L, &CCameraSettings::Collision, "Collision");
}
// Assigning true or false stores it at once; assigning 1 raises the type error and leaves
// Collision as it was.
inline int tolua_set_CCameraSettings_Collision(lua_State* L)
{
    return SetCameraSettingsFlag(L, &CCameraSettings::Collision, "Collision");
}
// The Y flag comes before the X flag here and in the stored form, where they are bytes 13 and 14.
inline int tolua_get_CCameraSettings_AllowYRotation(lua_State* L)
{
    return GetCameraSettingsFlag(L, &CCameraSettings::AllowYRotation, "AllowYRotation");
}
inline int tolua_set_CCameraSettings_AllowYRotation(lua_State* L)
{
    return SetCameraSettingsFlag(L, &CCameraSettings::AllowYRotation, "AllowYRotation");
}
inline int tolua_get_CCameraSettings_AllowXRotation(lua_State* L)
{
    return GetCameraSettingsFlag(L, &CCameraSettings::AllowXRotation, "AllowXRotation");
}
inline int tolua_set_CCameraSettings_AllowXRotation(lua_State* L)
{
    return SetCameraSettingsFlag(L, &CCameraSettings::AllowXRotation, "AllowXRotation");
}
// Another flag field needs the same set: two TOLUA_DISABLE defines, a getter and a setter here,
// and a Flag entry in VisitSettingsFields if it is to be saved.
inline int tolua_get_CCameraSettings_IsometricCameraDefaultRotation(lua_State* L)
{
    return GetCameraSettingsFlag(L, &CCameraSettings::IsometricCameraDefaultRotation,
                                 "IsometricCameraDefaultRotation");
}
inline int tolua_set_CCameraSettings_IsometricCameraDefaultRotation(lua_State* L)
{
    return SetCameraSettingsFlag(L, &CCameraSettings::IsometricCameraDefaultRotation,
                                 "IsometricCameraDefaultRotation");
}
inline int tolua_get_CCameraSettings_ZoomControlsXRotation(lua_State* L)
{
    return GetCameraSettingsFlag(L, &CCameraSettings::ZoomControlsXRotation, "ZoomControlsXRotation");
}
// Writes this one field only. XRotationControlsZoom is not cleared in return, so a script can have
// both set at the same time.
inline int tolua_set_CCameraSettings_ZoomControlsXRotation(lua_State* L)
{
    return SetCameraSettingsFlag(L, &CCameraSettings::ZoomControlsXRotation, "ZoomControlsXRotation");
}
inline int tolua_get_CCameraSettings_XRotationControlsZoom(lua_State* L)
{
    return GetCameraSettingsFlag(L, &CCameraSettings::XRotationControlsZoom, "XRotationControlsZoom");
}
inline int tolua_set_CCameraSettings_XRotationControlsZoom(lua_State* L)
{
    return SetCameraSettingsFlag(L, &CCameraSettings::XRotationControlsZoom, "XRotationControlsZoom");
}
inline int tolua_get_CCameraSettings_DisableCharactersCollidingWithCamera(lua_State* L)
{
    return GetCameraSettingsFlag(L, &CCameraSettings::DisableCharactersCollidingWithCamera,
                                 "DisableCharactersCollidingWithCamera");
}
// Independent of EnableCameraCollisions: the two are separate fields, stored at bytes 76 and 108,
// and setting one never changes the other.
inline int tolua_set_CCameraSettings_DisableCharactersCollidingWithCamera(lua_State* L)
{
    return SetCameraSettingsFlag(L, &CCameraSettings::DisableCharactersCollidingWithCamera,
                                 "DisableCharactersCollidingWithCamera");
}
inline int tolua_get_CCameraSettings_EnableCameraCollisions(lua_State* L)
{
    return GetCameraSettingsFlag(L, &CCameraSettings::EnableCameraCollisions, "EnableCameraCollisions");
}
inline int tolua_set_CCameraSettings_EnableCameraCollisions(lua_State* L)
{
    return SetCameraSettingsFlag(L, &CCameraSettings::EnableCameraCollisions, "EnableCameraCollisions");
}
inline int tolua_get_CCameraSettings_BlendObjectsCollidingWithCamera(lua_State* L)
{
    return GetCameraSettingsFlag(L, &CCameraSettings::BlendObjectsCollidingWithCamera,
                                 "BlendObjectsCollidingWithCamera");
}
// Changes only the switch; the blending time, value and distances are fields of their own and keep
// what they held.
inline int tolua_set_CCameraSettings_BlendObjectsCollidingWithCamera(lua_State* L)
{
    return SetCameraSettingsFlag(L, &CCameraSettings::BlendObjectsCollidingWithCamera,
                                 "BlendObjectsCollidingWithCamera");
}
inline int tolua_get_CCameraSettings_MouseControlsFOV(lua_State* L)
{
    return GetCameraSettingsFlag(L, &CCameraSettings::MouseControlsFOV, "MouseControlsFOV");
}
// MinFOV and MaxFOV are neither checked nor adjusted when this is turned on, so a script has to
// set them itself; in a new record both are 0.
inline int tolua_set_CCameraSettings_MouseControlsFOV(lua_State* L)
{
    return SetCameraSettingsFlag(L, &CCameraSettings::MouseControlsFOV, "MouseControlsFOV");
}
inline int tolua_get_CCameraSettings_DontUseSectorBox(lua_State* L)
{
    return GetCameraSettingsFlag(L, &CCameraSettings::DontUseSectorBox, "DontUseSectorBox");
}
// Stored at byte 256, just before BlockRotationLimit, so the two share the last bytes of the saved
// record.
inline int tolua_set_CCameraSettings_DontUseSectorBox(lua_State* L)
{
    return SetCameraSettingsFlag(L, &CCameraSettings::DontUseSectorBox, "DontUseSectorBox");
}
inline int tolua_get_CCameraSettings_BlockRotationLimit(lua_State* L)
{
    return GetCameraSettingsFlag(L, &CCameraSettings::BlockRotationLimit, "BlockRotationLimit");
}
// The last field that is saved. Reserved258 follows it in the record but has no accessor here and
// is not part of the stored form.
inline int tolua_set_CCameraSettings_BlockRotationLimit(lua_State* L)
{
    return SetCameraSettingsFlag(L, &CCameraSettings::BlockRotationLimit, "BlockRotationLimit");
}

// Script `delete` and the collector: only script-owned records are freed, after the
// references to their vectors are cleared.
void BindingDeleteObject(lua_State* L, CCameraSettings* settings);
