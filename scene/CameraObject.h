// CCameraObject: a camera placed in the scene (a view that scripts and cutscenes switch
// to), kept as a group object of its own class.
#pragma once

#include "scene/GroupObject.h"

class CCameraObject : public CGroupObject
{
public:
    CCameraObject();

    const char* GetClassName() const override { return "CCameraObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CCameraObject)); }
};
