// Billboard containers' scene data: the input is read as a container's "BlCt" chunk, then
// the container does what drawing and the lightmap computation do with its billboards
// (every pack sorted, a ray cast through them, their boxes listed) and writes the chunk
// again.
#include "core/DynArray.h"
#include "core/Vector.h"
#include "effects/BillboardContainerObject.h"
#include "files/ChunkSaver.h"
#include "fuzz/FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    CBillboardContainerObject container;
    ChunkSaver reader;
    if (reader.OpenMemory(ChunkSaver::MODE_READ, file))
    {
        container.SerializeExtraData(reader);
        reader.Close();
    }
    gBillboardSortPoint = CVector3(3.0f, -2.0f, 50.0f);
    int32_t first = 0;
    for (int32_t count : container.packSizes)
    {
        container.SortPack(CBillboardContainerObject::kSortFull, first, count);
        container.SortPack(CBillboardContainerObject::kSortInsertion, first, count);
        first += count;
    }
    container.GetRayTransmission(Vector(0.0f, 0.0f, -100.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f, 0.0f));
    CDynArray<CBoundingBox> boxes;
    container.GetStubBoxes(boxes);
    std::vector<uint8_t> written;
    ChunkSaver writer;
    if (writer.OpenMemory(ChunkSaver::MODE_WRITE, written))
    {
        container.SerializeExtraData(writer);
        writer.Close();
    }
    return 0;
}
