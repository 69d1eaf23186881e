// An OpenGL 4.5 core context that keeps Direct3D's conventions (depth 0..1, origin at
// the top left) and renders into its own framebuffer object: the back buffer. Headless it
// runs on EGL without any surface; with a real display it presents into the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform
{

struct PlatformWindow;

class RenderContext
{
public:
    RenderContext();
    ~RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // A context without a window, with a back buffer of width x height. Leaves it current.
    bool CreateHeadless(int width, int height);
    // A context presenting into the window, sized like its client area. On the offscreen
    // driver (or when the window cannot carry OpenGL) it is headless with that size.
    bool CreateForWindow(PlatformWindow& window);
    void Destroy();

    bool IsCreated() const { return m_kind != Kind::None; }
    bool IsHeadless() const { return m_kind == Kind::Headless; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // The back buffer's framebuffer object, bound whenever the context is made current.
    uint32_t GetBackBuffer() const { return m_framebuffer; }
    // The OpenGL renderer string ("llvmpipe ..." for the software rasterizer).
    const std::string& GetRendererName() const { return m_rendererName; }

    bool MakeCurrent();
    // New back buffer size (its contents are lost).
    bool Resize(int width, int height);

    // Clears colour, depth and stencil (to 0) of the bound framebuffer; leaves colour and
    // depth writes enabled, and counts as drawing beside a device.
    void Clear(float red, float green, float blue, float alpha, float depth);
    // Shows the back buffer in the window; headless it only flushes.
    bool Present();
    // Reads a rectangle of the back buffer, row 0 at the top. Each pixel holds the bytes
    // R, G, B, A in memory order (R in the low byte).
    bool ReadPixels(int x, int y, int width, int height, std::vector<uint32_t>& rgba);

    // Code that draws with GL state of its own on this context while a render device draws
    // with it too reports each such drawing here: the device then binds its program,
    // uniforms and vertex array again rather than trusting what it bound last.
    void NoteOutsideDrawing() { ++m_outsideDrawing; }
    uint64_t GetOutsideDrawingCount() const { return m_outsideDrawing; }

private:
    enum class Kind
    {
        None,
        Headless,
        Window,
    };

    bool EnsureCurrent();
    bool SetUpCurrentContext(int width, int height);
    bool CreateBackBuffer(int width, int height);
    void DestroyBackBuffer();

    Kind m_kind;
    void* m_eglContext;       // EGLContext when headless
    void* m_sdlContext;       // SDL_GLContext when presenting into a window
    PlatformWindow* m_window; // the window presented into (checked before each use)
    uint32_t m_framebuffer;
    uint32_t m_colorBuffer;
    uint64_t m_outsideDrawing = 0;
    uint32_t m_depthBuffer;
    int m_width;
    int m_height;
    std::string m_rendererName;
};

} // namespace platform
