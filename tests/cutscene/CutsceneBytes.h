// Cutscenes and their actions written out and read back, the one way every cutscene test
// does it: chunk bytes built by hand (a tag, the little-endian size, the payload), a saver's
// steps run into memory and back, one action's chunks alone or inside "AcDt" as a file holds
// them, a whole cutscene in memory or through a file in the test's own folder, and every cut
// of such bytes read back.
#pragma once

#include "TestFiles.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneAction.h"
#include "files/ChunkSaver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cutscenebytes
{
// --- Bytes built by hand -----------------------------------------------------------------

inline std::string Chunk(const char* tag, const std::string& payload)
{
    std::string out(tag, 4);
    const int32_t size = int32_t(payload.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    return out + payload;
}

template <typename T> std::string Value(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// A fixed field of `size` bytes: the text, then zeros.
inline std::string Field(const char* text, size_t size)
{
    std::string out(size, '\0');
    std::memcpy(out.data(), text, std::min(std::strlen(text), size));
    return out;
}

// A string chunk's payload: the text and its terminating zero.
inline std::string Text(const char* text)
{
    return std::string(text, std::strlen(text) + 1);
}

// The kind name and the common chunks of an enabled action with its curves hidden.
inline std::string CommonChunks(const char* kind, float start, float length, int32_t track)
{
    return Chunk("AcNm", Text(kind)) + Chunk("StTm", Value(start)) + Chunk("LenG", Value(length)) +
           Chunk("TrNo", Value(track)) + Chunk("AcEn", Value<uint8_t>(1)) + Chunk("AcEv", Value<uint8_t>(0));
}

inline std::vector<uint8_t> AsBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// --- A saver over memory -----------------------------------------------------------------

// Runs the writer steps into memory and answers the bytes.
inline std::vector<uint8_t> Written(const std::function<void(ChunkSaver&)>& steps)
{
    std::vector<uint8_t> bytes;
    ChunkSaver saver;
    EXPECT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    steps(saver);
    EXPECT_TRUE(saver.Close());
    return bytes;
}

// Runs the reader steps over a copy of the bytes (the reader may keep pointing into them).
inline void ReadFrom(std::vector<uint8_t> bytes, const std::function<void(ChunkSaver&)>& steps)
{
    ChunkSaver saver;
    EXPECT_TRUE(saver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    steps(saver);
    saver.Close();
}

// --- One action ----------------------------------------------------------------------------

// Inside "AcDt" as a file holds them, or alone: a cut of bare chunks still reads what comes
// before the cut, where a cut "AcDt" is refused whole.
enum class ActionFraming
{
    InActionChunk,
    Bare,
};

inline void SerializeFramed(ChunkSaver& saver, ActionFraming framing,
                            const std::function<void(ChunkSaver&)>& steps)
{
    if (framing == ActionFraming::InActionChunk)
        saver.BeginChunk("AcDt");
    steps(saver);
    if (framing == ActionFraming::InActionChunk)
        saver.EndChunk("AcDt");
}

// Runs the writer steps as an action's, into memory, and answers the bytes.
inline std::vector<uint8_t> WrittenAsAction(const std::function<void(ChunkSaver&)>& steps,
                                            ActionFraming framing = ActionFraming::InActionChunk)
{
    return Written([&](ChunkSaver& saver) { SerializeFramed(saver, framing, steps); });
}

// Runs the reader steps over the bytes as an action's.
inline void ReadAsAction(const std::vector<uint8_t>& bytes, const std::function<void(ChunkSaver&)>& steps,
                         ActionFraming framing = ActionFraming::InActionChunk)
{
    ReadFrom(bytes, [&](ChunkSaver& saver) { SerializeFramed(saver, framing, steps); });
}

inline std::vector<uint8_t> WriteActionBytes(CCutsceneAction& action,
                                             ActionFraming framing = ActionFraming::InActionChunk)
{
    return WrittenAsAction([&](ChunkSaver& saver) { EXPECT_EQ(action.Serialize(saver), 0); }, framing);
}

// Answers what the action's Serialize answered.
inline int32_t ReadActionBytes(CCutsceneAction& action, const std::vector<uint8_t>& bytes,
                               ActionFraming framing = ActionFraming::InActionChunk)
{
    int32_t result = -1;
    ReadAsAction(
        bytes, [&](ChunkSaver& saver) { result = action.Serialize(saver); }, framing);
    return result;
}

// The action's bytes read into a new action of its kind.
template <typename Action> std::unique_ptr<Action> RoundTripAction(Action& written, CCutscene* cutscene)
{
    auto read = std::make_unique<Action>(cutscene);
    EXPECT_EQ(ReadActionBytes(*read, WriteActionBytes(written)), 0);
    return read;
}

// Reads every cut of the action's bare chunks (all lengths short of the whole) into a new
// action of its kind, each answered by check(read action, kept bytes). A cut must neither
// crash the reader nor leave it holding bytes from past the cut.
template <typename Action, typename Check>
void ReadEveryActionCut(Action& written, CCutscene* cutscene, Check check)
{
    const std::vector<uint8_t> whole = WriteActionBytes(written, ActionFraming::Bare);
    for (size_t kept = 0; kept < whole.size(); ++kept)
    {
        auto read = std::make_unique<Action>(cutscene);
        ReadActionBytes(*read, std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(kept)),
                        ActionFraming::Bare);
        check(*read, kept);
    }
}

// --- A whole cutscene in memory ------------------------------------------------------------

inline std::vector<uint8_t> WriteCutsceneBytes(CCutscene& cutscene)
{
    return Written([&](ChunkSaver& saver) { EXPECT_EQ(cutscene.SerializeFile(saver, false), ""); });
}

// Answers the read's error text.
inline std::string ReadCutsceneBytes(CCutscene& into, const std::vector<uint8_t>& bytes)
{
    std::string error;
    ReadFrom(bytes, [&](ChunkSaver& saver) { error = into.SerializeFile(saver, false); });
    return error;
}

// The cutscene's bytes read into a new cutscene; the read's error text in `error`, else
// the read is expected to succeed.
inline std::unique_ptr<CCutscene> RoundTripCutscene(CCutscene& cutscene, std::string* error = nullptr)
{
    auto read = std::make_unique<CCutscene>(true);
    const std::string text = ReadCutsceneBytes(*read, WriteCutsceneBytes(cutscene));
    if (error != nullptr)
        *error = text;
    else
        EXPECT_EQ(text, "");
    return read;
}

// --- A whole cutscene through files ---------------------------------------------------------

// Writes the cutscene to the path and answers the file's bytes.
inline std::string WriteCutsceneFile(CCutscene& cutscene, const std::filesystem::path& path)
{
    EXPECT_EQ(cutscene.Write(path.string().c_str(), nullptr), "") << path;
    return ReadFileBytes(path);
}

// Reads the cutscene from the path; answers the read's error text.
inline std::string ReadCutsceneFile(CCutscene& into, const std::filesystem::path& path, bool prepare)
{
    return into.Read(path.string().c_str(), nullptr, prepare);
}

// Puts the bytes at the path first.
inline std::string ReadCutsceneFile(CCutscene& into, const std::filesystem::path& path,
                                    const std::string& bytes, bool prepare)
{
    WriteFileBytes(path, bytes);
    return ReadCutsceneFile(into, path, prepare);
}

// Writes the cutscene into the folder and answers the file's bytes; `again` reads them back
// and, written again, gives the very same bytes.
inline std::string WriteReadAndRewrite(CCutscene& source, CCutscene& again,
                                       const std::filesystem::path& folder, bool prepare = true)
{
    const std::string bytes = WriteCutsceneFile(source, folder / "written.cutscene");
    EXPECT_EQ(ReadCutsceneFile(again, folder / "written.cutscene", prepare), "");
    EXPECT_EQ(WriteCutsceneFile(again, folder / "rewritten.cutscene"), bytes) << "the same bytes again";
    return bytes;
}

// Reads the file's bytes cut after every `step`th byte, prepared, and hands each action read
// to `check`: a damaged file keeps what it held up to the damage.
inline void ReadEveryFileCut(const std::string& bytes, const std::filesystem::path& folder, size_t step,
                             const std::function<void(CCutsceneAction&)>& check)
{
    for (size_t cut = 0; cut < bytes.size(); cut += step)
    {
        CCutscene damaged(true);
        ReadCutsceneFile(damaged, folder / "cut.cutscene", bytes.substr(0, cut), true);
        for (const auto& kept : damaged.GetActions())
            check(*kept);
    }
}
} // namespace cutscenebytes
