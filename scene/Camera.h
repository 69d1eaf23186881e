// The camera class tree's base: CCamera and the editor's orthographic, aligned and
// schematic views, the orbiting PerspectiveCamera, the classes by cameraType, the editor's
// camera table and the current camera (gCurrentCamera). Cameras are CItems, so a scene
// file holds them as property text; cameraType tells the classes apart. The game's
// cameras derive from these in game/GameCamera.h and register their types at start-up.
#pragma once

#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "files/Item.h"
#include "render/ViewCamera.h"

#include <cstdint>
#include <memory>

class CBoundingBox;
class CInputFile;

// Class numbers (cameraType).
constexpr int32_t CAMERA_TYPE_BASE = 0;
constexpr int32_t CAMERA_TYPE_ORTHO = 1;
constexpr int32_t CAMERA_TYPE_ALIGNED = 2;
constexpr int32_t CAMERA_TYPE_SCHEMATIC = 3;
constexpr int32_t CAMERA_TYPE_PERSPECTIVE = 4;
constexpr int32_t CAMERA_TYPE_GAME = 5;
constexpr int32_t CAMERA_TYPE_TPP_GAME = 6;
constexpr int32_t CAMERA_TYPE_CUTSCENE = 7;

class CCamera : public CItem, public CViewCamera
{
public:
    // aspect = width / height, 1 when height is 0.
    CCamera(int32_t width = 0, int32_t height = 0);
    ~CCamera() override = default;

    const char* GetClassName() const override { return "CCamera"; }
    const CPropertyList* GetPropertyList() const override;
    // The renderer's question: the view point.
    CVector3 GetPosition() const override;

    // Stores the size and origin; when both sides are non-zero also the aspect and the
    // render viewport (a zero side keeps the old aspect and leaves the viewport alone).
    virtual void SetViewportRect(int32_t width, int32_t height, int32_t x, int32_t y);
    virtual void GetViewPoint(CVector3& out) const;
    Vector& GetCamPosition() { return camPosition; }
    virtual void GetCamRotation(Vector& out) const { out = camRotation; }
    virtual bool IsPerspective() const { return false; }
    virtual bool IsGameCamera() const { return false; }
    // A new camera of this class with the same size and the shared settings; null for the
    // base class.
    virtual std::unique_ptr<CCamera> Clone() const { return nullptr; }
    virtual void Pan(int32_t, int32_t) {}
    virtual void ZoomByWheel(float) {}
    virtual void ZoomByDrag(float) {}
    // Centres the pivot on the box and zooms to half its diagonal.
    virtual void FitToBox(const CBoundingBox& box);
    // Pixel deltas: the first turns the pitch, the second the yaw, half a turn per shorter
    // viewport side; the pitch stays within +-90 unless cameraKind is 9 or 10.
    virtual void Rotate(int32_t a, int32_t b);
    virtual void Roll(int32_t, int32_t) {}
    // (x0, y0)-(x1, y1): the part of the viewport, in fractions from the bottom left.
    virtual void SetProjection(float, float, float, float) {}
    virtual void UpdateMatrices() {}
    // The world-space move of a mouse drag since the previous call (a call with 0, 0
    // starts a drag): snapped to the Rendering grid when Snap_to_grid is on, always to the
    // Editor grid chosen by Active_snap_grid, always to SectorBox_grid_size.
    virtual void GetDragDelta(Vector& out, int32_t dx, int32_t dy);
    virtual void GetDragDeltaByMode(Vector& out, int32_t dx, int32_t dy);
    virtual void GetDragDeltaOnGrid(Vector& out, int32_t dx, int32_t dy);
    // The variable lines and "end-variables".
    virtual bool SaveVariables(FILE* out);
    virtual bool LoadVariables(CInputFile& in);
    virtual bool UsesSectorBox() const { return true; }
    // null: the default clear colour.
    virtual void BeginFrame(const Vector* clearColor);
    virtual void EndFrame(bool present);
    virtual void DrawOverlay() {}
    virtual void ScreenDeltaToView(Vector& out, int32_t dx, int32_t dy) const;

    // The camera's part of a savegame chunk "ADDS" through gChunkSaver (0 saving, 1
    // loading). Only game cameras have a savegame form: the others write nothing and
    // refuse to load. False when loading failed; the camera is then unchanged.
    virtual bool Serialize(int32_t mode);

    int32_t GetViewportWidth() const { return width; }
    int32_t GetViewportHeight() const { return height; }
    int32_t GetViewportX() const { return m_x; }
    int32_t GetViewportY() const { return m_y; }
    float GetAspect() const { return aspect; }
    const Matrix& GetModelView() const { return modelView; }

    // The camera's variables, in the order of its property list.
    int32_t cameraType = CAMERA_TYPE_BASE;
    // 9 and 10 lift the pitch clamp of Rotate; 7 takes the scene background in BeginFrame.
    int32_t cameraKind = -1;
    // Pivot position (w 1) and angles in degrees (x pitch, y yaw, z roll).
    Vector camPosition{4000.0f, 0.0f, 4000.0f, 1.0f};
    Vector camRotation{0.0f, 0.0f, 0.0f, 1.0f};
    // Orthographic half extent, or the orbit distance term of the perspective family.
    float camZoom = 1.0f;
    // Viewport size in pixels and its width / height.
    int32_t width = 0;
    int32_t height = 0;
    float aspect = 1.0f;
    int32_t renderMode = 4;
    // Flag bits; 0x10000 uses the scene's fog.
    int32_t drawMode = 0x1C023;
    // The view transform (row vectors, translation in row 3).
    Matrix modelView = Matrix::IDENTITY;
    // Kept and saved with game cameras; nothing reads it.
    uint8_t gridFlag = 1;

protected:
    // The shorter viewport side in pixels (at least 1).
    float ShorterSide() const;
    // 2 x ScreenDeltaToView turned into world space by the camera's pitch and yaw.
    Vector DragVectorToWorld(int32_t dx, int32_t dy) const;
    // Copies the settings Clone shares into a camera of the same class.
    void CopyCloneFields(CCamera& into) const;
    // The frame's clear colour (the given one; else the scene's background when asked for
    // and a scene is loaded; else grey) and the scene's fog when drawMode asks for it.
    void SetBackgroundAndFog(const Vector* clearColor, bool sceneBackground) const;
    // What the orthographic and perspective families share: screen deltas scaled by the
    // zoom, panning the pivot against the drag, and a wheel zoom floored at 0.01.
    void ZoomedScreenDeltaToView(Vector& out, int32_t dx, int32_t dy) const;
    void PanPivot(int32_t dx, int32_t dy);
    void ZoomPivotByWheel(float delta);

private:
    int32_t m_x = 0;
    int32_t m_y = 0;
};

// The projection's aspect: an aspect of 0 or less, or not finite, counts as 1.
float SafeAspect(float aspect);

class OrthoCamera : public CCamera
{
public:
    OrthoCamera(int32_t width = 0, int32_t height = 0);
    const char* GetClassName() const override { return "OrthoCamera"; }
    const CPropertyList* GetPropertyList() const override;
    std::unique_ptr<CCamera> Clone() const override;
    void Pan(int32_t dx, int32_t dy) override;
    void ZoomByWheel(float delta) override;
    void SetProjection(float x0, float y0, float x1, float y1) override;
    void UpdateMatrices() override;
    void ScreenDeltaToView(Vector& out, int32_t dx, int32_t dy) const override;
};

class AlignedCamera : public OrthoCamera
{
public:
    AlignedCamera(int32_t width = 0, int32_t height = 0,
                  const Vector& rotation = Vector(0.0f, 0.0f, 0.0f, 1.0f));
    const char* GetClassName() const override { return "AlignedCamera"; }
    const CPropertyList* GetPropertyList() const override;
    std::unique_ptr<CCamera> Clone() const override;
    void Rotate(int32_t, int32_t) override {}
};

class SchematicCamera : public AlignedCamera
{
public:
    SchematicCamera(int32_t width = 0, int32_t height = 0);
    const char* GetClassName() const override { return "SchematicCamera"; }
    const CPropertyList* GetPropertyList() const override;
    std::unique_ptr<CCamera> Clone() const override;
    void Rotate(int32_t, int32_t) override {}
    void UpdateMatrices() override;
    void BeginFrame(const Vector* clearColor) override;
    void EndFrame(bool present) override;
};

class PerspectiveCamera : public CCamera
{
public:
    PerspectiveCamera(int32_t width = 0, int32_t height = 0);
    const char* GetClassName() const override { return "PerspectiveCamera"; }
    const CPropertyList* GetPropertyList() const override;
    void GetViewPoint(CVector3& out) const override { out = eyePosition; }
    bool IsPerspective() const override { return true; }
    std::unique_ptr<CCamera> Clone() const override;
    void Pan(int32_t dx, int32_t dy) override;
    void ZoomByWheel(float delta) override;
    void ZoomByDrag(float delta) override;
    // Far plane: the orbit distance plus gFarPlaneDistance; near plane a thousandth of it,
    // at least 1.
    void SetProjection(float x0, float y0, float x1, float y1) override;
    void UpdateMatrices() override;
    void ScreenDeltaToView(Vector& out, int32_t dx, int32_t dy) const override;
    virtual void SetProjectionNearFar(float x0, float y0, float x1, float y1, float zNear, float zFar);

    // Vertical field of view in radians.
    float camFOV = 30.0f * kDegreesToRadians;
    // The eye point of the last UpdateMatrices.
    CVector3 eyePosition{4000.0f, 0.0f, 4000.0f};
};

// Makes a camera of one class, width and height 0.
using CameraFactory = std::unique_ptr<CCamera> (*)();

// A new camera of the class with that cameraType: 1 to 4 here, 5 and 7 once the game has
// registered them; null for 0, 6 (a third-person camera never comes from a scene file),
// an unregistered type and any other.
std::unique_ptr<CCamera> CreateCameraByType(int32_t type);
// Registers the class made for a cameraType (5 to 7 are the game's); null removes it.
// False for a type outside 0..CAMERA_TYPE_CUTSCENE.
bool RegisterCameraType(int32_t type, CameraFactory factory);

// The editor's camera table: four views of five slots each (what a scene file's
// "cameras" block holds), and the game-camera slot. Owns its cameras.
class CCameraTable
{
public:
    static constexpr int32_t kViews = 4;
    static constexpr int32_t kSlots = 5;

    static bool IsSlot(int32_t view, int32_t slot)
    {
        return view >= 0 && view < kViews && slot >= 0 && slot < kSlots;
    }
    // Null for an empty slot or one outside the table.
    CCamera* Get(int32_t view, int32_t slot) const;
    // Replaces the slot's camera; false (the camera dropped) outside the table.
    bool Set(int32_t view, int32_t slot, std::unique_ptr<CCamera> camera);
    // Empties the editor slots; the game camera stays.
    void ClearEditorCameras();
    CCamera* GetGameCamera() const { return m_gameCamera.get(); }
    // Destroys the game-camera slot's camera and puts a new default game camera there,
    // made by the factory the game sets at start-up; without one the slot stays empty.
    void ResetGameCamera();
    void SetGameCameraFactory(CameraFactory factory) { m_gameCameraFactory = factory; }

private:
    std::unique_ptr<CCamera> m_cameras[kViews][kSlots];
    std::unique_ptr<CCamera> m_gameCamera;
    CameraFactory m_gameCameraFactory = nullptr;
};

extern CCameraTable gCameraTable;

// The camera frames are drawn through; null when there is none. Owned here: replace it
// with SetCurrentCamera, delete it with DeleteCurrentCamera.
extern CCamera* gCurrentCamera;
// The model-view matrix of the camera that began a frame last; null before.
extern const Matrix* gCurrentModelView;
void SetCurrentCamera(std::unique_ptr<CCamera> camera);
void DeleteCurrentCamera();
// ---- Cutscene control: hands the current camera to the caller, leaving none current.
std::unique_ptr<CCamera> ReleaseCurrentCamera();
// ---- end of cutscene control.
