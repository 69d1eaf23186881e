// The GL calls the OpenGL backend sent from the calling thread, by kind, so that a change to
// the draw path is judged by the calls it removes. The backend counts where it makes each
// call; the counts only grow: a caller takes the difference over what it measures.
#pragma once

#include <cstdint>

namespace platform
{

struct GlCallCounts
{
    // Draw calls.
    uint64_t draws = 0;
    // Render states (switches, depth, stencil, blend, culling, masks, scissor, viewport),
    // program, texture and sampler binds, texture sampling parameters and vertex layouts.
    uint64_t stateChanges = 0;
    // Fixed-function value blocks written for the draws, and program uniforms set.
    uint64_t uniformUploads = 0;
    // Vertex, index and uniform buffer binds and vertex array binds.
    uint64_t bufferBinds = 0;
};

GlCallCounts operator-(const GlCallCounts& later, const GlCallCounts& earlier);

// This thread's counts so far. Contexts are current on one thread at a time, so each
// thread counts its own calls without a lock.
GlCallCounts GetGlCallCounts();

// The backend's counter for the calling thread.
extern thread_local GlCallCounts tGlCallCounts;

} // namespace platform
