// CCamera: the view a frame is drawn through, and the current camera (gCurrentCamera).
#pragma once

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

    int32_t GetViewportWidth() const { return m_width; }
    int32_t GetViewportHeight() const { return m_height; }
    int32_t GetViewportX() const { return m_x; }
    int32_t GetViewportY() const { return m_y; }
    float GetAspect() const { return m_aspect; }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    float m_aspect = 1.0f;
};

// The camera frames are drawn through; null when there is none. Owned here: replace it
// with SetCurrentCamera, delete it with DeleteCurrentCamera.
extern CCamera* gCurrentCamera;
void SetCurrentCamera(std::unique_ptr<CCamera> camera);
void DeleteCurrentCamera();
