// The hand-written parts of the jumper simulation's bindings: the refused mass, the checked
// segment index of GetRotation and the live velocity reference.
#include "ski/SkiJumperDataBindings.h"

#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <string>

inline namespace skijumperscript
{
// The bool that SetJumperData answers is dropped here, so a script has to ask HasMass or GetMass
// to learn whether a mass is in force.
void SetJumperDataForScript(CSkiJumperData* self, float mass, float frictionFactor)
{
    self->SetJumperData(mass, frictionFactor);
}

float GetRotationForScript(CSkiJumperData* self, lua_State* L, float z, int32_t segment)
{
    // The index is tested first because GetRotation answers 0 for one past the end, which looks
    // the same as level ground. With 5 records there are 4 segments: 0 to 3 and negative values
    // pass, 4 raises.
    if (!self->IsRotationIndexValid(segment))
    {
        tolua_Error error{};
        // Slot 1 of the stack is self and slot 2 is z, so the segment is argument 3.
        error.index = 3;
        error.array = 0;
        error.type = "segment of the profile";
        BindingRaiseError(L, "#ferror in function 'GetRotation'.", &error);
    }
    return self->GetRotation(z, segment);
}
} // namespace skijumperscript

namespace
{
// Checks self and up to `optional` numbers after it, raising as the generated glue does.
CSkiJumperData* CheckJumperCall(lua_State* L, const char* function, int optional)
{
    tolua_Error error{};
    bool fits = BindingIsUserType(L, 1, "CSkiJumperData", 0, &error) != 0;
    int index = 2;
    // The loop stops at the first misfit, so error still describes that argument when it is
    // raised.
    for (int i = 0; fits && i < optional; ++i, ++index)
        fits = tolua_isnumber(L, index, 1, &error) != 0;
    // After the loop, index is one past the last optional number. With optional = 2, slots 2 and 3
    // may be numbers or absent, and anything in slot 4 is refused.
    if (fits)
        fits = tolua_isnoobj(L, index, &error) != 0;
    if (!fits)
    {
        const std::string message = std::string("#ferror in function '") + function + "'.";
        BindingRaiseError(L, message.c_str(), &error);
    }
    auto* self = static_cast<CSkiJumperData*>(tolua_tousertype(L, 1, nullptr));
    // A value of the right type can still hold a null pointer, and the callers dereference the
    // answer at once.
    if (self == nullptr)
    {
        const std::string message = std::string("invalid 'self' in function '") + function + "'";
        BindingRaiseError(L, message.c_str(), nullptr);
    }
    return self;
}
} // namespace

int tolua_ski_CSkiJumperData_GetSkiJumpParameters02(lua_State* L)
{
    const CSkiJumperData* self = CheckJumperCall(L, "GetSkiJumpParameters", 2);
    float skiJumpEnd = 0.0f;
    float flatStart = 0.0f;
    self->GetSkiJumpParameters(skiJumpEnd, flatStart);
    lua_pushnumber(L, skiJumpEnd);
    lua_pushnumber(L, flatStart);
    return 2;
}

int tolua_ski_CSkiJumperData_GetVelocity00(lua_State* L)
{
    CSkiJumperData* self = CheckJumperCall(L, "GetVelocity", 0);
    // The address lies inside the jumper, so it goes through the jumper's own tracker. A plain
    // push would leave the script with a dangling pointer once the jumper is gone.
    SkiPushTrackedReference(L, self->References(), &self->GetVelocity(), "const CVector3");
    return 1;
}
