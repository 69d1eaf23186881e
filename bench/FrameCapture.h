// Writes down one frame as the OpenGL device draws it, for the peer comparison program
// (bench/peer), which draws the same frame through another engine: every triangle draw
// with its vertices (position, first texture coordinates, vertex colour), its indices, the
// camera's matrices, the first stage's texture and the depth, blend and cull states, and
// every texture once, as 32-bit pixels with its filtering.
//
// The file, little-endian: "BJF1"; width, height (u32); the clear colour (4 x f32); the
// texture count (u32) and per texture its name, width, height, min filter, mag filter,
// wrap s, wrap t (u32 each) and width x height RGBA bytes; the draw count (u32) and per
// draw: texture name (u32, 0 for none), screen space, depth test, depth write, blend, cull
// (u8 each), blend source and destination, cull face, front face (u32 each, GL values),
// world-view, projection (16 x f32 each, row-vector, as the device holds them), viewport
// (4 x f32), vertex count (u32), per vertex x, y, z, w, u, v (f32) and a colour (RGBA u8),
// index count (u32) and the indices (u32), a triangle list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace framecapture
{

// Where the capture goes, and the frame's target size and clear colour (red, green, blue,
// alpha in 0..1).
struct FrameSize
{
    std::string path;
    uint32_t width = 0;
    uint32_t height = 0;
    float clear[4] = {0, 0, 0, 1};
};

// Runs `frame` with the device's draw calls watched and writes what they drew. False, with
// the reason, when the frame drew nothing that could be read back or the file cannot be
// written whole.
bool CaptureFrame(const std::function<void()>& frame, const FrameSize& size, std::string& error);

} // namespace framecapture
