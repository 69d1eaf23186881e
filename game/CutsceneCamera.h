// CutsceneCamera: the game camera a cutscene moves by camera frames; it turns without
// a pitch limit.
#pragma once

#include "game/Camera.h"

class CutsceneCamera : public GameCamera
{
public:
    CutsceneCamera(int32_t width = 0, int32_t height = 0);
    const char* GetClassName() const override { return "CutsceneCamera"; }
    const CPropertyList* GetPropertyList() const override;
    std::unique_ptr<CCamera> Clone() const override;

    // 0 until a camera frame sets them.
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
};
