// CRender2D: what full-screen 2D drawing (the start-up picture screens) needs of the
// renderer: the render context, the 2D mode over a virtual screen, the clear, quads and
// the present. The engine's own instance draws through the renderer core; tests put a
// recording one in its place.
#pragma once

#include <cstdint>

class CTexture;

// One quad of the 2D mode. Corners are in units of the virtual screen, (0, 0) at the top
// left. A textured quad is drawn with the picture's colours (modulated by the colour); an
// untextured one in the colour. Blended quads mix by their source alpha.
struct Quad2D
{
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    // Null: a plain colour.
    const CTexture* texture = nullptr;
    uint8_t red = 255;
    uint8_t green = 255;
    uint8_t blue = 255;
    uint8_t alpha = 255;
    bool blend = false;
    bool linearFilter = true;
};

class CRender2D
{
public:
    virtual ~CRender2D() = default;

    // Makes a render-context slot current.
    virtual void SetRenderContext(int32_t slot);
    // On: no culling, no depth test or lighting, one unit a pixel of a virtual screen of
    // width x height; off: the previous state.
    virtual void Set2DMode(bool on, int32_t width, int32_t height);
    // The clear colour (components 0..1; clamped).
    virtual void SetBackgroundColor(float red, float green, float blue, float alpha);
    // Clears colour to the background colour and depth to 1.
    virtual void Clear();
    // 0 when a frame could begin.
    virtual int32_t BeginScene();
    virtual void DrawQuad(const Quad2D& quad);
    // Ends the frame and presents it; a lost device is recovered.
    virtual void EndSceneAndPresent();
};

// The renderer core's 2D drawing.
CRender2D& GetEngineRender2D();
