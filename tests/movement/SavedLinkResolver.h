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
    controller.Serialize();
    CDynArray<ChunkFixup>& fixups = gChunkSaver.GetFixups();
    for (int32_t i = 0; i < fixups.GetCount(); ++i)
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
    gChunkSaver.Close();
}
