// Quad2DPainter: draws flat and textured quads over a virtual 2D screen into a render
// context's back buffer, without depth test or culling, opaque or blended by source
// alpha. Its GL objects live from Begin to End on the context given to Begin.
#pragma once

#include <cstdint>
#include <memory>

namespace platform
{

class RenderContext;

// A picture handed to a quad: rows bottom first, 1 (grey), 3 (RGB) or 4 (RGBA) bytes a
// pixel. The painter keeps one uploaded copy and uploads again when the pixels change.
struct QuadPicture
{
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
};

struct QuadDesc
{
    // Corners in virtual-screen units, (0, 0) at the top left.
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    // No pixels: a plain colour.
    QuadPicture picture;
    // Red, green, blue, alpha; a picture is modulated by it.
    uint8_t colour[4] = {255, 255, 255, 255};
    bool blend = false;
    bool linearFilter = true;
};

class Quad2DPainter
{
public:
    Quad2DPainter();
    ~Quad2DPainter();
    Quad2DPainter(const Quad2DPainter&) = delete;
    Quad2DPainter& operator=(const Quad2DPainter&) = delete;

    // Makes the context current and builds the program and buffers; the virtual screen
    // covers the whole back buffer. False (logged) when GL refuses.
    bool Begin(RenderContext& context, int virtualWidth, int virtualHeight);
    // Draws into the back buffer; nothing between End and the next Begin.
    void Draw(const QuadDesc& quad);
    // Frees the GL objects; the context must still exist. Nothing when not begun.
    void End();
    bool IsBegun() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform
