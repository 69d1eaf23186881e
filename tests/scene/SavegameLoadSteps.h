// What a savegame does after it has read the object manager's section, for tests that read
// one back through gChunkSaver: the stored ids become objects, the objects the load made
// move under their parents and restore themselves, and, when asked, the lists are checked.
#pragma once

#include "files/ChunkSaver.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SavegameProcedure.h"

#include <cstdint>
#include <map>
#include <vector>

enum class SavegameListCheck
{
    // The list heads and links stay as the section stored them.
    Skip,
    // CheckListsAfterLoad runs over the objects the load made, as the savegame does.
    Run,
};

// Runs after the section is read and gChunkSaver closed; the chunk file's load state is
// released at the end. Answers the objects the load made, in the order they were read.
inline std::vector<CBaseObject*> FinishObjectSectionLoad(SavegameListCheck lists)
{
    std::map<int32_t, CBaseObject*> byId;
    for (const ChunkLoadedObject& entry : gChunkSaver.GetLoadedObjects())
        byId[entry.object->GetID()] = entry.object;
    for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
    {
        const auto found = fixup.id == -1 ? byId.end() : byId.find(fixup.id);
        ResolveChunkFixup(fixup, found == byId.end() ? nullptr : found->second);
    }
    // An object made by the load hangs under the root until its stored parent is whole.
    std::vector<CBaseObject*> made;
    CBaseObject* root = gObjectManager->rootObject;
    for (const ChunkLoadedObject& entry : gChunkSaver.GetLoadedObjects())
    {
        if (!entry.needsRelink)
            continue;
        made.push_back(entry.object);
        if (CBaseObject* parent = entry.object->belongsTo)
        {
            entry.object->belongsTo = root;
            entry.object->ChangeParent(parent, false, true);
        }
        entry.object->RestoreAfterLoad();
    }
    if (lists == SavegameListCheck::Run)
        gObjectManager->CheckListsAfterLoad(made);
    gChunkSaver.ReleaseLoadState();
    return made;
}
