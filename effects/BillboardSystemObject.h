// CBillboardSystemObject: a set of billboards drawn together: its copy of the template's
// billboard system, the two buffers of billboard data built from it, the billboard size
// and aspect, and the colours and colour animation.
#pragma once

#include "effects/BillboardAnimation.h"
#include "effects/BillboardSystem.h"
#include "scene/BaseObject.h"

#include <vector>

class CBillboardSystemObject : public CBaseObject
{
public:
    CBillboardSystemObject();

    const char* GetClassName() const override { return "CBillboardSystemObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CBillboardSystemObject)); }
    // Copies the template's billboard system and prepares it.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;

    void SetBaseColor(const Vector& colour) { animation.baseColor = colour; }
    void SetBaseColor(float r, float g, float b, float a = 1.0f) { animation.baseColor = Vector(r, g, b, a); }
    void SetSecondaryColor(const Vector& colour) { animation.secondaryColor = colour; }
    void SetSecondaryColor(float r, float g, float b, float a = 1.0f)
    {
        animation.secondaryColor = Vector(r, g, b, a);
    }
    // A new mode restarts the animation now; the per-frame update follows mode != 0.
    void SetAnimationMode(int32_t mode);
    // Each value is stored only when it is not negative.
    void SetSizeAndAspect(float newSize, float newAspect);
    // Frees and empties both billboard buffers.
    void FreeBillboardBuffers();

    CBillboardAnimation animation;
    CBillboardSystem billboardSystem;
    std::vector<float> billboardBuffers[2];
    float size = 1.0f;
    float aspect = 1.0f;
};
