// Writes one cutscene action alone into chunk bytes in memory and reads them back into a
// new action of its kind: the real bytes of its Serialize, both ways.
#pragma once

#include "files/ChunkSaver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

class CCutscene;

template <typename Action> std::unique_ptr<Action> RoundTripAction(Action& written, CCutscene* cutscene)
{
    std::vector<uint8_t> bytes;
    ChunkSaver out;
    EXPECT_TRUE(out.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    written.Serialize(out);
    EXPECT_TRUE(out.Close());
    auto read = std::make_unique<Action>(cutscene);
    ChunkSaver in;
    EXPECT_TRUE(in.OpenMemory(ChunkSaver::MODE_READ, bytes));
    read->Serialize(in);
    in.Close();
    return read;
}
