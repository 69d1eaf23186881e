// The savegame routine that drives the scene (ChunkSaver::SerializeSaveGame, declared with
// the chunk file) and the scene path it names per-scene saves by.
#pragma once

#include "files/Savegame.h"

#include <cstddef>

class CBaseObject;
struct ChunkFixup;

// A savegame's fix-up of one stored id: writes the object (null for none) where the fix-up's
// kind says, as the load does once every object is read.
void ResolveChunkFixup(const ChunkFixup& fixup, CBaseObject* object);

// FlattenScenePath of the scene loader's current scene folder.
void FlattenCurrentScenePath(char* output, size_t capacity);
template <size_t N> void FlattenCurrentScenePath(char (&output)[N])
{
    FlattenCurrentScenePath(output, N);
}
