// The cutscene camera's class.
#include "game/CutsceneCamera.h"

#include "schemas/PropertySchemas.h"

CutsceneCamera::CutsceneCamera(int32_t newWidth, int32_t newHeight) : GameCamera(newWidth, newHeight)
{
    cameraType = CAMERA_TYPE_CUTSCENE;
    cameraKind = 10;
    renderMode = 11;
}

const CPropertyList* CutsceneCamera::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CutsceneCamera);
}

std::unique_ptr<CCamera> CutsceneCamera::Clone() const
{
    auto copy = std::make_unique<CutsceneCamera>(width, height);
    CopyCloneFields(*copy);
    copy->nearPlane = nearPlane;
    copy->farPlane = farPlane;
    return copy;
}
