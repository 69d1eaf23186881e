// CCameraObject: a camera place in the scene, a group object that marks where a camera
// stands and what it frames. Its frame size is half the width of the view at the object's
// position; the eye stands behind the position on the local +z axis, where the default
// field of view ("TPP_FOV") just covers that width. Cameras may stand inside a path as its
// points, which chains them into a sequence.
#pragma once

#include "scene/GroupObject.h"

class CPathObject;

class CCameraObject : public CGroupObject
{
public:
    static constexpr float kDefaultFrameSize = 30.0f;
    // Bytes of the chunk "camz": the frame size.
    static constexpr int32_t kFrameChunkSize = 4;

    CCameraObject();

    using CBaseObject::SetRotation;
    using CBaseObject::SetScale;

    const char* GetClassName() const override { return "CCameraObject"; }
    const CPropertyList* GetPropertyList() const override;
    // A frame size that is not a finite number (a damaged "Camera_zoom" line) is logged and
    // replaced by the default.
    void UpdateProperties() override;
    // The base; inside a path, the path's bounds are recomputed from its points.
    void UpdateLocation(int32_t rebuild, int32_t children) override;
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    // The copy keeps the frame size; copied without a parent out of a path, it joins the
    // path right behind this camera.
    CBaseObject* DuplicateMeAndChildren(CBaseObject* parent) override;
    // A camera never rolls: a third angle of 180 is folded into the first two, any other
    // third angle is dropped; the first two are kept in 0..360.
    void SetRotation(float x, float y, float z) override;
    void SetRotation(const CVector3& rotation) override;
    // A camera keeps its scale.
    void SetScale(const CVector3&) override {}
    // Never in the game pass nor for requests carrying kHiddenRequestFlag.
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    // The world grid never culls a camera nor sizes its cells by one.
    bool HasVisibleGeometry() const override { return false; }
    // Editor drawing: the marker at the eye, the view line to the position and, selected,
    // the four rays through the corners of the framed 4:3 rectangle.
    void Render(int32_t passKind, int32_t flags) override;
    // x and y within half the eye distance, z from the position to the eye.
    void GetMyBoundingBox(CBoundingBox& box) override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CCameraObject)); }
    // The base object's chunks, then "camz".
    void Serialize(int32_t phase) override;

    // The parent when it is a path, else null.
    CPathObject* GetPath() const;
    // The next camera along the path's children; past the last child a looped path starts
    // over from its first, an open one answers null. The only camera of a looped path is
    // its own next camera.
    CCameraObject* GetNextCamera() const;

    float GetFrameSize() const { return Camera_zoom; }
    void SetFrameSize(float size) { Camera_zoom = size; }
    // The default field of view in degrees, "TPP_FOV" kept within 1..179 so the eye
    // distance stays finite and positive.
    static float GetFieldOfView();
    // frame size / tan(fov / 2).
    float GetEyeDistance() const;

    // Requests with this flag never see a camera.
    static constexpr int32_t kHiddenRequestFlag = 0x10;

    // --- Variables ---
    // The frame size (the camera's zoom), read and written as "Camera_zoom".
    float Camera_zoom = kDefaultFrameSize;
};
