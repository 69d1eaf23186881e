// CMotionBlurEffect's savegame chunks: the ring state and curve as one raw record, then each
// recorded sample with its node matrices.
#include "mesh/MeshEffect.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"

#include <algorithm>
#include <cstring>

namespace mesheffectchunks
{
// Layout of "bc_1".
constexpr int32_t kStateSize = 72;
// Layout of "bck1".
constexpr int32_t kSampleSize = 84;

// One raw chunk of `size` bytes. Writing stores the record; reading fills it from the file.
// Answers false, after logging, when the file holds the chunk with another size: the record
// then keeps the bytes it had. A missing chunk leaves the record as it is.
bool ProcessRecord(ChunkSaver& file, const char* tag, int32_t size, uint8_t* record)
{
    if (file.GetMode() != ChunkSaver::MODE_READ)
    {
        file.Process(ChunkSaver::OP_WHOLE, tag, size, record);
        return true;
    }
    // One byte more than expected, so a longer payload shows in the size found.
    std::vector<uint8_t> read(record, record + size);
    read.push_back(0);
    file.Process(ChunkSaver::OP_WHOLE, tag, size + 1, read.data());
    const bool changed = std::memcmp(read.data(), record, static_cast<size_t>(size)) != 0 || read.back() != 0;
    if (!changed)
        return true;
    if (file.GetLastFoundSize() != size)
    {
        ConsolePrint(COLOR_RED, "Motion blur: damaged chunk %s (%d bytes, %d expected)\n", tag,
                     file.GetLastFoundSize(), size);
        return false;
    }
    std::memcpy(record, read.data(), static_cast<size_t>(size));
    return true;
}

} // namespace mesheffectchunks

void CMotionBlurEffect::Serialize(int32_t direction)
{
    using namespace mesheffectchunks;
    ChunkSaver& file = gChunkSaver;
    const bool reading = direction == 1;

    uint8_t state[kStateSize] = {};
    PutLeValue(state + 4, ringSize);
    PutLeValue(state + 8, readIndex);
    PutLeValue(state + 12, writeIndex);
    PutLeValue(state + 20, nextSampleTime.GetTicks());
    PutLeValue(state + 28, blurTime);
    PutLeValue(state + 36, curveStartTime.GetTicks());
    state[44] = curveActive ? 1 : 0;
    PutLeValue(state + 48, curveFrom);
    PutLeValue(state + 52, curveTo);
    PutLeValue(state + 56, curveAttack);
    PutLeValue(state + 60, curveHold);
    PutLeValue(state + 64, curveRelease);
    PutLeValue(state + 68, weight);
    if (!ProcessRecord(file, "bc_1", kStateSize, state))
        return;
    if (reading)
    {
        const int32_t ring = GetLeValue<int32_t>(state + 4);
        if (ring < 1 || ring > kMaxRingSize)
        {
            ConsolePrint(COLOR_RED, "Motion blur: damaged chunk bc_1 (ring of %d samples)\n", ring);
            ResetState();
            return;
        }
        ringSize = ring;
        readIndex = std::clamp(GetLeValue<int32_t>(state + 8), 0, ring - 1);
        writeIndex = std::clamp(GetLeValue<int32_t>(state + 12), 0, ring - 1);
        nextSampleTime.SetTicks(GetLeValue<int64_t>(state + 20));
        blurTime = GetLeValue<float>(state + 28);
        curveStartTime.SetTicks(GetLeValue<int64_t>(state + 36));
        curveActive = state[44] != 0;
        curveFrom = GetLeValue<float>(state + 48);
        curveTo = GetLeValue<float>(state + 52);
        curveAttack = GetLeValue<float>(state + 56);
        curveHold = GetLeValue<float>(state + 60);
        curveRelease = GetLeValue<float>(state + 64);
        weight = GetLeValue<float>(state + 68);
        blurredFrame = -1;
        ResetHistory();
    }
    else if (static_cast<int32_t>(history.size()) != ringSize)
    {
        // A history never recorded is written as fresh samples.
        ResetHistory();
    }

    for (Sample& sample : history)
    {
        const int32_t nodeCount = static_cast<int32_t>(sample.nodes.size()) / kNodeFloats;
        uint8_t record[kSampleSize] = {};
        PutLeValue(record + 8, sample.time.GetTicks());
        std::memcpy(record + 16, &sample.matrix.m[0][0], 64);
        PutLeValue(record + 80, nodeCount);
        if (ProcessRecord(file, "bck1", kSampleSize, record) && reading)
        {
            sample.time.SetTicks(GetLeValue<int64_t>(record + 8));
            std::memcpy(&sample.matrix.m[0][0], record + 16, 64);
        }
        if (sample.nodes.empty())
            continue;
        const int32_t bytes = static_cast<int32_t>(sample.nodes.size() * sizeof(float));
        if (!reading)
        {
            file.Process(ChunkSaver::OP_WHOLE, "Mtrc", bytes, sample.nodes.data());
            continue;
        }
        // A longer payload is cut to the allocated matrices; a shorter one fills the first.
        // The buffer starts as the sample's own bytes and one more, so a chunk that is
        // missing changes nothing.
        std::vector<uint8_t> nodes(static_cast<size_t>(bytes) + 1, 0);
        std::memcpy(nodes.data(), sample.nodes.data(), static_cast<size_t>(bytes));
        file.Process(ChunkSaver::OP_WHOLE, "Mtrc", bytes + 1, nodes.data());
        if (std::memcmp(nodes.data(), sample.nodes.data(), static_cast<size_t>(bytes)) == 0 &&
            nodes.back() == 0)
            continue;
        const int32_t found = std::min(file.GetLastFoundSize(), bytes);
        if (file.GetLastFoundSize() != bytes)
            ConsolePrint(COLOR_RED, "Motion blur: Mtrc holds %d bytes, %d expected\n",
                         file.GetLastFoundSize(), bytes);
        std::memcpy(sample.nodes.data(), nodes.data(), static_cast<size_t>(std::max(found, 0)));
    }
}
