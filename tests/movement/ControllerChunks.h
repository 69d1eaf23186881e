// A movement controller's chunks written to memory and read back through the chunk file, for
// the controller tests' round trips and golden bytes.
#pragma once

#include "files/ChunkSaver.h"
#include "movement/MovementController.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> SaveControllerChunks(CMovementController& controller)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    controller.Serialize();
    EXPECT_TRUE(gChunkSaver.Close());
    return bytes;
}

inline void LoadControllerChunks(CMovementController& controller, std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    controller.Serialize();
    gChunkSaver.Close();
}
