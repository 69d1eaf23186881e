// A controller's chunks read back from memory with the object references a savegame holds
// joined up as a savegame load does after reading every object: each id names the object
// the manager knows by it, or none when it knows no such object.
#pragma once

#include "files/ChunkSaver.h"
#include "movement/MovementController.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

inline void LoadControllerChunksJoiningLinks(CMovementController& controller, std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    // A savegame's ids lie below the highest id it recorded.
    const int32_t savedLimit = gChunkSaver.GetIdLimit();
    gChunkSaver.SetIdLimit(1 << 20);
    CDynArray<ChunkFixup>& fixups = gChunkSaver.GetFixups();
    const int32_t before = fixups.GetCount();
    controller.Serialize();
    for (int32_t i = before; i < fixups.GetCount(); ++i)
    {
        if (fixups[i].kind != FIXUP_OBJECT_HANDLE)
            continue;
        auto* link = static_cast<CObjectHandle*>(fixups[i].destination);
        CBaseObject* object = fixups[i].id >= 0 && gObjectManager != nullptr
                                  ? gObjectManager->FindObjectByID(fixups[i].id)
                                  : nullptr;
        link->Detach();
        link->Attach(object);
    }
    // Joined: nothing of this load is left for a later one.
    while (fixups.GetCount() > before)
        fixups.RemoveAt(fixups.GetCount() - 1);
    gChunkSaver.SetIdLimit(savedLimit);
    gChunkSaver.Close();
}
