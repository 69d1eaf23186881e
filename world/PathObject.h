// CPathObject: a path placed in the scene. This holds its links on the object manager's
// Paths list and its distance measure.
#pragma once

#include "core/Vector.h"
#include "scene/BaseObject.h"

#include <cstdint>

class CPathObject : public CBaseObject
{
public:
    CPathObject();
    ~CPathObject() override;

    const char* GetClassName() const override { return "CPathObject"; }
    bool HasVisibleGeometry() const override { return false; }

    // How far the path lies from the position.
    virtual float Distance(const CVector3& position) const;

    uint8_t IsOnPathsList = 0;
    CPathObject* Paths_prev = nullptr;
    CPathObject* Paths_next = nullptr;
};
