// One cutscene action's chunks in memory, inside an "AcDt" chunk as a cutscene file holds
// them: written from an action, or read into one.
#pragma once

#include "cutscene/CutsceneAction.h"
#include "files/ChunkSaver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> WriteActionBytes(CCutsceneAction& action)
{
    std::vector<uint8_t> bytes;
    ChunkSaver writer;
    EXPECT_TRUE(writer.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    writer.BeginChunk("AcDt");
    EXPECT_EQ(action.Serialize(writer), 0);
    writer.EndChunk("AcDt");
    EXPECT_TRUE(writer.Close());
    return bytes;
}

// Answers what the action's Serialize answered.
inline int32_t ReadActionBytes(CCutsceneAction& action, std::vector<uint8_t> bytes)
{
    ChunkSaver reader;
    EXPECT_TRUE(reader.OpenMemory(ChunkSaver::MODE_READ, bytes));
    reader.BeginChunk("AcDt");
    const int32_t result = action.Serialize(reader);
    reader.EndChunk("AcDt");
    return result;
}
