// The records of a frame capture (see FrameCapture.h for the file's layout), shared by the
// capture, which writes them, and the peer comparison program, which reads them: each
// record lists its fixed fields once, in file order, for both directions.
#pragma once

#include <cstdint>
#include <vector>

namespace framecapture
{

// A texture: its level 0 as RGBA bytes, with the filters and wrap modes (GL values).
struct TextureRecord
{
    uint32_t name = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t minFilter = 0;
    uint32_t magFilter = 0;
    uint32_t wrapS = 0;
    uint32_t wrapT = 0;
    std::vector<uint8_t> rgba;

    // The fields before the pixels, in file order (`self` a record, const or not).
    template <typename Self, typename Visit> static void Fields(Self& self, Visit&& visit)
    {
        for (auto* field : {&self.name, &self.width, &self.height, &self.minFilter, &self.magFilter,
                            &self.wrapS, &self.wrapT})
            visit(*field);
    }
};

// What a draw drew with: its first stage's texture, the depth, blend and cull states (GL
// values) and the camera's matrices (row-vector, as the device holds them) and viewport.
struct DrawState
{
    uint32_t texture = 0; // 0: none
    uint8_t screenSpace = 0;
    uint8_t depthTest = 0;
    uint8_t depthWrite = 0;
    uint8_t blend = 0;
    uint8_t cull = 0;
    uint32_t blendSource = 0;
    uint32_t blendDestination = 0;
    uint32_t cullFace = 0;
    uint32_t frontFace = 0;
    float worldView[16] = {};
    float projection[16] = {};
    float viewport[4] = {}; // x, y from the top, width, height in pixels

    // The fields before the vertices, in file order (`self` a record, const or not).
    template <typename Self, typename Visit> static void Fields(Self& self, Visit&& visit)
    {
        visit(self.texture);
        for (auto* flag : {&self.screenSpace, &self.depthTest, &self.depthWrite, &self.blend, &self.cull})
            visit(*flag);
        for (auto* field : {&self.blendSource, &self.blendDestination, &self.cullFace, &self.frontFace})
            visit(*field);
        visit(self.worldView);
        visit(self.projection);
        visit(self.viewport);
    }
};

// A vertex as the file holds it: position (x, y, z, w), first texture coordinates, colour.
struct VertexRecord
{
    float position[4] = {0, 0, 0, 1};
    float uv[2] = {};
    uint8_t colour[4] = {255, 255, 255, 255}; // red, green, blue, alpha
};

} // namespace framecapture
