// LOSData: the record forgets its script-side twins when it dies.
#include "scene/LOSData.h"

#include "script/LuaSystem.h"

LOSData::~LOSData()
{
    gLua.RemoveMate(this, "LOSData");
    // References scripts took to the two vectors must not outlive the record.
    gLua.RemoveMate(&Point, "const CVector3");
    gLua.RemoveMate(&Normal, "const CVector3");
}
