// Wall entry and fence entry: whether the face ahead suits the wallwalk or fence controller,
// and, acting, placing the character and starting the controller.
#include "characters/BaseCharacterObject.h"

bool CBaseCharacterObject::WallEntry(bool testOnly)
{
    (void)testOnly;
    return false;
}

bool CBaseCharacterObject::FenceEntry(bool testOnly)
{
    (void)testOnly;
    return false;
}

bool CBaseCharacterObject::ForcedFenceEntry(CBaseObject* fence)
{
    (void)fence;
    return false;
}
