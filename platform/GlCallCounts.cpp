// The per-thread counts of GL calls the OpenGL backend sent.
#include "platform/GlCallCounts.h"

namespace platform
{

thread_local GlCallCounts tGlCallCounts;

GlCallCounts operator-(const GlCallCounts& later, const GlCallCounts& earlier)
{
    GlCallCounts difference;
    difference.draws = later.draws - earlier.draws;
    difference.stateChanges = later.stateChanges - earlier.stateChanges;
    difference.uniformUploads = later.uniformUploads - earlier.uniformUploads;
    difference.bufferBinds = later.bufferBinds - earlier.bufferBinds;
    return difference;
}

GlCallCounts GetGlCallCounts()
{
    return tGlCallCounts;
}

} // namespace platform
