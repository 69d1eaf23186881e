// CAmbientZoneList: the scene parameter boxes a mesh object stands in, with their fading
// weights. The object creates it when it first enters such a box or when a savegame says it
// had one; the list is saved inside the object's chunks.
#pragma once

#include "files/ChunkSaver.h"

#include <cstdint>

class CMeshObject;

class CAmbientZoneList
{
public:
    explicit CAmbientZoneList(CMeshObject* listOwner) : owner(listOwner) {}
    CAmbientZoneList(const CAmbientZoneList&) = delete;
    CAmbientZoneList& operator=(const CAmbientZoneList&) = delete;

    // "ab_s" with the entry count; direction 1 reads. No zone enters the list yet, so it
    // holds no entries to write, and the entries of a loaded list start afresh.
    void Serialize(int32_t)
    {
        int32_t stored = count;
        gChunkSaver.Process(ChunkSaver::OP_WHOLE, "ab_s", 4, &stored);
    }

    CMeshObject* owner;
    int32_t count = 0;
    // The game's frame number at the last refresh; 0 when created.
    int32_t frameStamp = 0;
};
