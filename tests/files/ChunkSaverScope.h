// Leaves the engine-wide chunk saver as the program starts it when a test that reads or
// writes chunk files ends: its file closed and no load state kept. A read queues pointer
// fix-ups into the objects it filled; kept past the test, they point at objects that are
// gone, and the next test that resolves fix-ups writes through them.
#pragma once

#include "files/ChunkSaver.h"

class ChunkSaverScope
{
public:
    ChunkSaverScope() = default;
    ~ChunkSaverScope()
    {
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        gChunkSaver.SetIdLimit(0);
    }
    ChunkSaverScope(const ChunkSaverScope&) = delete;
    ChunkSaverScope& operator=(const ChunkSaverScope&) = delete;
};
