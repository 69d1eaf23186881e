// CMountTable's savegame chunks.
#include "scene/mounting/MountTable.h"

#include "core/Console.h"
#include "files/ChunkSaver.h"

namespace mounttable
{
// Reading: false, after logging, when a stored count is negative or too large.
bool CheckCount(int32_t count, const char* what)
{
    if (count >= 0 && count <= CMountTable::kMaxSavedCount)
        return true;
    if (gConsole)
        gConsole->print(COLOR_RED, "Mount table: damaged %s %d; the table is kept as it was\n", what, count);
    return false;
}
} // namespace mounttable

void CMountTable::Serialize(int32_t direction)
{
    ChunkSaver& file = gChunkSaver;
    const bool reading = direction == 1;
    file.BeginChunk("MOin");
    if (reading && file.IsChunkMissing())
    {
        file.EndChunk("MOin");
        return;
    }
    if (!reading)
    {
        int32_t count = 0;
        for (const std::unique_ptr<CBoneMount>& entry : entries)
            count += entry->mounted.empty() ? 0 : 1;
        file.Process(ChunkSaver::OP_WHOLE, "HMsz", 4, &count);
        for (const std::unique_ptr<CBoneMount>& entry : entries)
        {
            if (entry->mounted.empty())
                continue;
            int32_t objects = static_cast<int32_t>(entry->mounted.size());
            file.Process(ChunkSaver::OP_WHOLE, "HMbi", 4, &entry->BoneIndex);
            file.Process(ChunkSaver::OP_WHOLE, "HMmo", 4, &objects);
            for (CMountedObject& mounted : entry->mounted)
            {
                file.SerializeObjectRef("MDob", &mounted.object);
                file.Process(ChunkSaver::OP_WHOLE, "MDof", 64, &mounted.MountOffset.m[0][0]);
                file.Process(ChunkSaver::OP_WHOLE, "MDfl", 4, &mounted.MountFlags);
            }
        }
        file.EndChunk("MOin");
        return;
    }

    // Read the whole table aside first, so damage leaves the held entries as they are.
    const int32_t fixupsBefore = file.GetFixups().GetCount();
    int32_t count = -1;
    file.Process(ChunkSaver::OP_WHOLE, "HMsz", 4, &count);
    std::vector<std::unique_ptr<CBoneMount>> loaded;
    bool sound = mounttable::CheckCount(count, "entry count");
    for (int32_t index = 0; sound && index < count; ++index)
    {
        auto entry = std::make_unique<CBoneMount>();
        int32_t objects = -1;
        file.Process(ChunkSaver::OP_WHOLE, "HMbi", 4, &entry->BoneIndex);
        file.Process(ChunkSaver::OP_WHOLE, "HMmo", 4, &objects);
        sound = mounttable::CheckCount(objects, "object count");
        if (!sound)
            break;
        entry->mounted.resize(static_cast<size_t>(objects));
        for (CMountedObject& mounted : entry->mounted)
        {
            // The id becomes a pointer once every object of the savegame exists.
            file.SerializeObjectRef("MDob", &mounted.object);
            file.Process(ChunkSaver::OP_WHOLE, "MDof", 64, &mounted.MountOffset.m[0][0]);
            file.Process(ChunkSaver::OP_WHOLE, "MDfl", 4, &mounted.MountFlags);
        }
        loaded.push_back(std::move(entry));
    }
    file.EndChunk("MOin");
    if (!sound)
    {
        // The object ids read so far must not be turned into pointers inside entries
        // that are dropped here.
        CDynArray<ChunkFixup>& fixups = file.GetFixups();
        while (fixups.GetCount() > fixupsBefore)
            fixups.RemoveAt(fixups.GetCount() - 1);
        return;
    }
    // Pointer fixups name the slots of the loaded entries, which move along unchanged.
    entries = std::move(loaded);
}
