// Writes one cutscene action alone into chunk bytes in memory and reads them back into a
// new action of its kind: the real bytes of its Serialize, both ways.
#pragma once

#include "files/ChunkSaver.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CCutscene;

template <typename Action> std::vector<uint8_t> WriteAction(Action& written)
{
    std::vector<uint8_t> bytes;
    ChunkSaver out;
    EXPECT_TRUE(out.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    written.Serialize(out);
    EXPECT_TRUE(out.Close());
    return bytes;
}

template <typename Action> std::unique_ptr<Action> RoundTripAction(Action& written, CCutscene* cutscene)
{
    std::vector<uint8_t> bytes = WriteAction(written);
    auto read = std::make_unique<Action>(cutscene);
    ChunkSaver in;
    EXPECT_TRUE(in.OpenMemory(ChunkSaver::MODE_READ, bytes));
    read->Serialize(in);
    in.Close();
    return read;
}

// Reads every cut of the action's bytes (all lengths short of the whole) into a new action
// of its kind, each answered by check(read action, kept bytes). A cut file must neither
// crash the reader nor leave it holding bytes from past the cut.
template <typename Action, typename Check>
void ReadEveryCut(Action& written, CCutscene* cutscene, Check check)
{
    const std::vector<uint8_t> whole = WriteAction(written);
    for (size_t kept = 0; kept < whole.size(); ++kept)
    {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(kept));
        auto read = std::make_unique<Action>(cutscene);
        ChunkSaver in;
        if (in.OpenMemory(ChunkSaver::MODE_READ, cut))
            read->Serialize(in);
        in.Close();
        check(*read, kept);
    }
}
