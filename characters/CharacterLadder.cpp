// The ladder entry test and the scripted choice of the ladders bounding a climb.
#include "characters/BaseCharacterObject.h"

bool CBaseCharacterObject::LadderEntryTest(float maxAngle, float maxLength)
{
    (void)maxAngle;
    (void)maxLength;
    return false;
}

void CBaseCharacterObject::SetTopAndBottomLadder(CMeshObject* top, CMeshObject* bottom, bool flag)
{
    (void)top;
    (void)bottom;
    (void)flag;
}
