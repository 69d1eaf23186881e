// CBillboardObject: a single camera-facing billboard in the scene, with its colours and
// colour animation.
#pragma once

#include "effects/BillboardAnimation.h"
#include "scene/BaseObject.h"

class CBillboardObject : public CBaseObject
{
public:
    CBillboardObject();

    const char* GetClassName() const override { return "CBillboardObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CBillboardObject)); }

    void SetBaseColor(const Vector& colour) { animation.baseColor = colour; }
    void SetBaseColor(float r, float g, float b, float a = 1.0f) { animation.baseColor = Vector(r, g, b, a); }
    void SetSecondaryColor(const Vector& colour) { animation.secondaryColor = colour; }
    void SetSecondaryColor(float r, float g, float b, float a = 1.0f)
    {
        animation.secondaryColor = Vector(r, g, b, a);
    }
    // A new mode restarts the animation now; the object takes the per-frame update for a
    // mode other than 0, and leaves it for mode 0 unless it has per-frame work of its own.
    void SetAnimationMode(int32_t mode);
    // Whether the billboard has per-frame work besides its colour animation (a fade).
    virtual bool HasOwnFrameWork() const { return hasOwnFrameWork; }

    CBillboardAnimation animation;
    bool hasOwnFrameWork = false;
};

// Joins or leaves the object manager's per-frame update list (nothing without a manager).
void SetObjectFrameUpdate(CBaseObject* object, bool on);
