// CCamera: the view a frame is drawn through, and the current camera (gCurrentCamera).
#pragma once

#include "core/Vector.h"

#include <cstdint>
#include <memory>

class CCamera
{
public:
    CCamera() = default;
    virtual ~CCamera() = default;
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // Stores the size and its aspect (width / height) and the viewport's origin. A height
    // of 0 or less keeps the previous aspect.
    void SetViewportSize(int32_t width, int32_t height, int32_t x, int32_t y);

    // The camera's part of a savegame chunk "ADDS" through gChunkSaver (0 saving, 1
    // loading). The viewport follows the window, so the base camera stores nothing; game
    // cameras add their state.
    virtual void Serialize(int32_t) {}

    int32_t GetViewportWidth() const { return width; }
    int32_t GetViewportHeight() const { return height; }
    int32_t GetViewportX() const { return m_x; }
    int32_t GetViewportY() const { return m_y; }
    float GetAspect() const { return aspect; }

    // The camera's variables, in the order of its property list.
    // Class number: 0 for this class, each camera class sets its own.
    int32_t cameraType = 0;
    int32_t cameraKind = -1;
    // Pivot position (w 1) and angles in degrees (x pitch, y yaw, z roll).
    Vector camPosition{4000.0f, 0.0f, 4000.0f, 1.0f};
    Vector camRotation{0.0f, 0.0f, 0.0f, 1.0f};
    float camZoom = 1.0f;
    // Viewport size in pixels and its width / height.
    int32_t width = 0;
    int32_t height = 0;
    float aspect = 1.0f;
    int32_t renderMode = 4;
    // Flag bits; 0x10000 uses the scene's fog.
    int32_t drawMode = 0x1C023;

private:
    int32_t m_x = 0;
    int32_t m_y = 0;
};

// The perspective cameras' own variable: the vertical field of view, in radians.
class PerspectiveCamera : public CCamera
{
public:
    float camFOV = 30.0f * 0.017453292f;
};

// The camera frames are drawn through; null when there is none. Owned here: replace it
// with SetCurrentCamera, delete it with DeleteCurrentCamera.
extern CCamera* gCurrentCamera;
void SetCurrentCamera(std::unique_ptr<CCamera> camera);
void DeleteCurrentCamera();
