// What the drawn visualisation primitives (cylinder, sphere, rectangle, flat ring, torus)
// share beyond their classes: the largest object they hand the effects pool.
#pragma once

#include <cstdint>

// Vertex counts come from file values and are computed in 64 bits. A pool object's range
// addresses its vertices with 16-bit indices and records how many it reaches in 16 bits,
// so a larger object is refused (logged once per run) instead of drawing wrapped indices.
constexpr int64_t kMaxEfx3DObjectVertices = 65535;

// Opens an object of the effects pool for a primitive: false, drawing nothing, when the
// counts are past kMaxEfx3DObjectVertices or the pool refuses them.
bool BeginEfx3DPrimitiveObject(int32_t format, int64_t vertices, int64_t indices);
// Test seam: the next oversized object is logged again.
void ResetEfx3DPrimitiveReports();
