// CBillboardContainerObject's chunk "BlCt" in the scene's data: the container box, the
// packs, every packed billboard and the pack boxes. Loading never trusts the stored pack
// layout: packs that do not fit the billboards read are built afresh.
#include "effects/BillboardContainerObject.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "scene/FixedChunk.h"

#include <algorithm>
#include <cstdio>

namespace
{
constexpr int32_t kBoxBytes = 24;
constexpr int32_t kMatrixBytes = 64;
// The least bytes one packed billboard's chunk takes: its header, the matrix, the
// block and the two (empty) texture names, each with its header.
constexpr int64_t kLeastStubBytes = 8 + (8 + kMatrixBytes) + (8 + CBillboardSystem::kBlockSize) + 8 + 8;

void PutStoredBox(uint8_t* out, const CBoundingBox& box)
{
    PutLeVector3(out, box.min);
    PutLeVector3(out + 12, box.max);
}

CBoundingBox GetStoredBox(const uint8_t* in)
{
    return CBoundingBox(GetLeVector3(in), GetLeVector3(in + 12));
}

// One int32 in a chunk of its own; false (the value kept) when missing or of another size.
bool SerializeStoredCount(ChunkSaver& file, const char* tag, int32_t& value)
{
    uint8_t bytes[4];
    PutLeI32(bytes, value);
    if (!SerializeFixedChunk(file, tag, bytes, 4, "CBillboardContainerObject"))
        return false;
    value = GetLeI32(bytes);
    return true;
}

// An array of `count` records of `recordBytes` as one chunk, absent when there are none.
// Reading fills `bytes` when the chunk holds exactly that many; false otherwise.
bool SerializeStoredRecords(ChunkSaver& file, const char* tag, std::vector<uint8_t>& bytes, int32_t count,
                            int32_t recordBytes)
{
    if (file.GetMode() != ChunkSaver::MODE_READ)
    {
        if (count > 0)
            file.Process(ChunkSaver::OP_WHOLE, tag, int32_t(bytes.size()), bytes.data());
        return true;
    }
    if (count <= 0)
        return true;
    file.BeginChunk(tag);
    bool loaded = false;
    if (!file.IsChunkMissing())
    {
        const int64_t expected = int64_t(count) * recordBytes;
        if (file.GetLastFoundSize() == expected)
        {
            bytes.resize(size_t(expected));
            file.Process(ChunkSaver::OP_RAW, nullptr, int32_t(expected), bytes.data());
            loaded = true;
        }
        else
        {
            ConsolePrint(
                COLOR_RED,
                "Error - CBillboardContainerObject: chunk %s holds %d bytes, %lld expected; skipped\n", tag,
                file.GetLastFoundSize(), static_cast<long long>(expected));
        }
    }
    file.EndChunk(tag);
    return loaded;
}

// "b" and the index in three digits; from index 1000 on the tag keeps its first four
// characters ("b100" again), as stored scenes have it.
void StubTag(int32_t index, char (&tag)[5])
{
    char text[16];
    std::snprintf(text, sizeof(text), "b%03d", index);
    std::copy(text, text + 4, tag);
    tag[4] = '\0';
}
} // namespace

void CBillboardContainerObject::SerializeExtraData(ChunkSaver& file)
{
    file.BeginChunk("BlCt");
    if (file.GetMode() != ChunkSaver::MODE_READ || !file.IsChunkMissing())
        SerializePacks(file);
    file.EndChunk("BlCt");
}

void CBillboardContainerObject::SerializePacks(ChunkSaver& file)
{
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    if (reading)
        Clear();

    uint8_t box[kBoxBytes];
    PutStoredBox(box, containerBox);
    if (SerializeFixedChunk(file, "bBox", box, kBoxBytes, "CBillboardContainerObject") && reading)
        containerBox = GetStoredBox(box);

    int32_t packCount = int32_t(packSizes.size());
    int32_t stubCount = int32_t(stubs.size());
    SerializeStoredCount(file, "pckN", packCount);
    SerializeStoredCount(file, "bilN", stubCount);

    std::vector<uint8_t> sizes;
    if (!reading)
    {
        sizes.resize(packSizes.size() * 4);
        for (size_t i = 0; i < packSizes.size(); ++i)
            PutLeI32(sizes.data() + 4 * i, packSizes[i]);
    }
    // A count larger than the chunk could hold is damage, not an allocation to try.
    if (reading && (packCount < 0 || packCount > file.GetBytesLeft() / 4))
        packCount = -1;
    const bool sizesRead = packCount >= 0 && SerializeStoredRecords(file, "pcks", sizes, packCount, 4);
    if (reading && sizesRead)
    {
        packSizes.resize(size_t(packCount));
        for (int32_t i = 0; i < packCount; ++i)
            packSizes[size_t(i)] = GetLeI32(sizes.data() + 4 * i);
    }

    if (reading)
        stubCount = int32_t(std::clamp<int64_t>(stubCount, 0, file.GetBytesLeft() / kLeastStubBytes));
    for (int32_t i = 0; i < stubCount; ++i)
    {
        char tag[5];
        StubTag(i, tag);
        file.BeginChunk(tag);
        if (reading && file.IsChunkMissing())
        {
            file.EndChunk(tag);
            ConsolePrint(COLOR_RED, "Error - CBillboardContainerObject %s: billboard %d of %d is missing\n",
                         Name, i, stubCount);
            break;
        }
        BillboardStub& stub = reading ? AddStub() : *stubs[size_t(i)];
        uint8_t matrix[kMatrixBytes];
        for (int32_t k = 0; k < 16; ++k)
            PutLeFloat(matrix + 4 * k, stub.matrix.m[k / 4][k % 4]);
        if (SerializeFixedChunk(file, "mtrx", matrix, kMatrixBytes, "CBillboardContainerObject") && reading)
        {
            for (int32_t k = 0; k < 16; ++k)
                stub.matrix.m[k / 4][k % 4] = GetLeFloat(matrix + 4 * k);
        }
        stub.system.SerializeWith(file);
        file.EndChunk(tag);
    }

    int32_t boxCount = int32_t(packBoxes.size());
    const bool boxCountRead = SerializeStoredCount(file, "pkBN", boxCount);
    std::vector<uint8_t> boxes;
    if (!reading)
    {
        boxes.resize(packBoxes.size() * kBoxBytes);
        for (size_t i = 0; i < packBoxes.size(); ++i)
            PutStoredBox(boxes.data() + kBoxBytes * i, packBoxes[i]);
    }
    if (reading && (boxCount < 0 || boxCount > file.GetBytesLeft() / kBoxBytes))
        boxCount = -1;
    const bool boxesRead = boxCount >= 0 && SerializeStoredRecords(file, "pkBs", boxes, boxCount, kBoxBytes);
    if (!reading)
        return;
    if (boxesRead)
    {
        for (int32_t i = 0; i < boxCount; ++i)
            packBoxes.push_back(GetStoredBox(boxes.data() + kBoxBytes * i));
    }
    AcceptStoredPacks(sizesRead ? packCount : -1, sizesRead, boxCountRead && boxesRead ? boxCount : -1);
    // Without its stored box the container would never be in view.
    if (!containerBox.IsValid() && !stubs.empty())
        ComputeBounds();
}

void CBillboardContainerObject::AcceptStoredPacks(int32_t storedPackCount, bool packSizesRead,
                                                  int32_t storedBoxCount)
{
    // The packs run over the billboards when drawn: they must cover them exactly.
    bool fits = packSizesRead && storedPackCount >= 0 && storedBoxCount >= 0;
    int64_t covered = 0;
    for (int32_t size : packSizes)
    {
        fits = fits && size > 0;
        covered += size;
    }
    fits = fits && covered == int64_t(stubs.size()) &&
           (storedBoxCount == 0 || storedBoxCount == int32_t(packSizes.size()));
    if (fits)
        return;
    ConsolePrint(
        COLOR_RED,
        "Error - CBillboardContainerObject %s: stored packs do not fit its %d billboards; packs rebuilt\n",
        Name, int32_t(stubs.size()));
    BuildPacks();
    ComputeBounds();
}
