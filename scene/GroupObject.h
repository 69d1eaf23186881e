// CGroupObject: the scene object that only groups its children; it can carry a text shown
// in the scene while the Game debug setting Display_Null_render_names is on. The base class
// of the scene root.
#pragma once

#include "scene/BaseObject.h"

class CGroupObject : public CBaseObject
{
public:
    // Character height and width limit of the shown text.
    static constexpr float kTextHeight = 2.0f;
    static constexpr float kTextWidthLimit = 1000.0f;
    // Size of the axis cross drawn outside the game pass.
    static constexpr float kAxisCrossSize = 5.0f;

    // Carries TYPE_NULL and the group colour (0.8, 0.2, 0.4).
    CGroupObject();
    ~CGroupObject() override;

    const char* GetClassName() const override { return "CGroupObject"; }
    const CPropertyList* GetPropertyList() const override;
    // In the game pass visible exactly while its text is shown; elsewhere the base test.
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flag) override;
    // Outside the game pass the axis cross in the editor colour and the base drawing; in
    // every pass the text while it is shown.
    void Render(int32_t passKind, int32_t flag) override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CGroupObject)); }

    // Whether the text is shown: Display_Null_render_names is on and the text is set.
    bool IsRenderable() const;

    // The group's own render text; null when none.
    char* Render_text = nullptr;
};
