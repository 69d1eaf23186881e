// CFlagObject: a marker object placed in the scene. This holds its links on the object
// manager's Flags list.
#pragma once

#include "scene/BaseObject.h"

#include <cstdint>

class CFlagObject : public CBaseObject
{
public:
    CFlagObject();
    ~CFlagObject() override;

    const char* GetClassName() const override { return "CFlagObject"; }
    bool HasVisibleGeometry() const override { return false; }

    uint8_t IsOnFlagsList = 0;
    CFlagObject* Flags_prev = nullptr;
    CFlagObject* Flags_next = nullptr;
};
