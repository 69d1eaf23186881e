// The object manager's savegame section: the id string, the heads of the lists whose
// links the objects store themselves, the objects saved in game (re-created from their
// templates on reading, with their stored ids), the synch records, the 32-byte block and
// the object sets. Counts and texts from the file are bounded before they are used.
#include "scene/ObjectManager.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/LoadingProgress.h"
#include "files/ChunkSaver.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/LoadedListCheck.h"
#include "scene/ObjectSetManager.h"
#include "scene/SceneCharactersPart.h"
#include "scene/SceneDialogHost.h"
#include "scene/SceneFile.h"
#include "scene/SceneLoader.h"
#include "scene/TreeWalk.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace objectmanagerpersistence
{

// Room of the template name read from "tpl:", terminator included.
constexpr size_t kTemplateNameRoom = 1024;
// The smallest "elem" chunk: its header.
constexpr int32_t kElementHeaderSize = 8;
constexpr int32_t kSynchRecordSize = 16;

// The objects written, parent first: each saved object with its whole subtree, once.
void CollectSavedObjects(CBaseObject* root, CDynArray<CBaseObject*>& collected)
{
    CBaseObject* object = root ? root->objfirst : nullptr;
    while (object)
    {
        const bool taken = (object->GetType() & TYPE_SCENE) == 0 && object->IsSavedInGame();
        if (taken)
            object->CollectHierarchy(collected, false);
        // A taken subtree is complete: its descendants are not visited again.
        object = NextInTree(object, root, taken);
    }
}

template <typename Visit> void ForEachObject(CBaseObject* root, Visit visit)
{
    for (CBaseObject* object = root; object; object = NextInTree(object, root))
        visit(object);
}

// A list head of a class derived from CBaseObject alone: the fix-up stores a CBaseObject
// pointer, which is the same address.
template <typename T> void SerializeHead(ChunkSaver& file, const char* tag, T*& head)
{
    if (file.GetMode() == ChunkSaver::MODE_WRITE)
    {
        CBaseObject* object = reinterpret_cast<CBaseObject*>(head);
        file.SerializeObjectRef(tag, &object);
        return;
    }
    file.SerializeObjectRef(tag, reinterpret_cast<CBaseObject**>(&head));
}

void SerializeSynchRecords(ChunkSaver& file, ObjectManagerSynchData (&records)[8])
{
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    file.BeginChunk("ShDt");
    for (ObjectManagerSynchData& record : records)
    {
        uint8_t bytes[kSynchRecordSize] = {};
        const int64_t ticks = record.time.GetTicks();
        PutLeValue(bytes, ticks);
        PutLeFloat(bytes + 8, record.value);
        bytes[12] = record.flag;
        file.Process(ChunkSaver::OP_WHOLE, "sdta", kSynchRecordSize, bytes);
        if (!reading)
            continue;
        record.time.SetTicks(GetLeValue<int64_t>(bytes));
        record.value = GetLeFloat(bytes + 8);
        record.flag = bytes[12];
    }
    file.EndChunk("ShDt");
}

void EncodeSavedBlock(const CObjectManager::SavedBlock& block, uint8_t (&bytes)[32])
{
    std::memcpy(bytes, block.words, 8);
    const int64_t ticks = block.time.GetTicks();
    PutLeValue(bytes + 8, ticks);
    std::memcpy(bytes + 16, block.zeros, 12);
    PutLeValue(bytes + 28, block.last);
}

void DecodeSavedBlock(CObjectManager::SavedBlock& block, const uint8_t (&bytes)[32])
{
    std::memcpy(block.words, bytes, 8);
    block.time.SetTicks(GetLeValue<int64_t>(bytes + 8));
    std::memcpy(block.zeros, bytes + 16, 12);
    block.last = GetLeValue<int32_t>(bytes + 28);
}

// The scene folder's data file, opened the first time an object asks for its extra data.
class SceneDataFile
{
public:
    ~SceneDataFile()
    {
        if (m_file)
            m_file->Close();
    }

    void ReadExtraData(CBaseObject* object)
    {
        char tag[5];
        if (!object->HasExtraData() || !MakeObjectChunkTag(object->GetID(), tag))
            return;
        if (!m_tried)
        {
            m_tried = true;
            m_file = std::make_unique<ChunkSaver>();
            if (!m_file->Open(ChunkSaver::MODE_READ, "scene", "dat",
                              gSceneLoader.GetCurrentScenePath().c_str()))
                m_file.reset();
        }
        if (!m_file)
            return;
        m_file->BeginChunk(tag);
        if (!m_file->IsChunkMissing())
            object->SerializeExtraData(*m_file);
        m_file->EndChunk(tag);
    }

private:
    std::unique_ptr<ChunkSaver> m_file;
    bool m_tried = false;
};

} // namespace objectmanagerpersistence

void CObjectManager::SerializeBlock32(uint8_t (&block)[32])
{
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "dbl1", 32, block);
}

void CObjectManager::SerializeObjectManager(int32_t direction)
{
    using namespace objectmanagerpersistence;
    ChunkSaver& file = gChunkSaver;
    const bool reading = direction != 0;

    if (direction == 1)
    {
        // These lists are rebuilt by the next frame; their members must not think they
        // are still on them.
        ClearVisibleList();
        ClearFadedList();
        ClearSoundStubsList();
        file.AddLoadedObject(rootObject, false);
    }
    const bool sectionMissing = reading && file.IsChunkMissing();

    file.SerializeString("IdSt", IdString);
    SerializeHead(file, "^Up4", Update_first);
    SerializeHead(file, "^Up5", Update_last);
    SerializeHead(file, "^LU4", LuaUpdate_first);
    SerializeHead(file, "^LU5", LuaUpdate_last);
    SerializeHead(file, "^Ch4", Characters_first);
    SerializeHead(file, "^Ch5", Characters_last);

    if (!reading)
    {
        CDynArray<CBaseObject*> collected;
        CollectSavedObjects(rootObject, collected);
        int32_t count = collected.GetCount();
        file.BeginChunkWithValue("Objs", count);
        gLoadingProgress.StartBlock(LoadingBlock::OBJECTS, count);
        for (CBaseObject* object : collected)
        {
            gLoadingProgress.NextBlockElement();
            if (object->GetType() & TYPE_SCENE)
                continue;
            CBaseTemplate* objectTemplate = object->GetTemplate();
            char name[kTemplateNameRoom] = {};
            if (objectTemplate)
                std::snprintf(name, sizeof(name), "%s", objectTemplate->GetTemplateName().c_str());
            uint8_t asMesh = objectTemplate && (objectTemplate->GetType() & TYPE_BASE_CHARACTER) != 0 &&
                                     (object->GetType() & TYPE_BASE_CHARACTER) == 0
                                 ? 1
                                 : 0;
            file.BeginChunk("elem");
            file.SerializeString("tpl:", name);
            file.Process(ChunkSaver::OP_WHOLE, "msh:", 1, &asMesh);
            object->Serialize(0);
            file.EndChunk("elem");
        }
        file.EndChunk("Objs");
    }
    else
    {
        if (!sectionMissing)
        {
            if (!gSceneLoader.IsSceneKept())
            {
                ForEachObject(rootObject,
                              [](CBaseObject* object)
                              {
                                  if (object->NeedsUpdate())
                                      object->MarkSavedInGame();
                              });
                RemoveDynamicObjects();
            }
            CBaseObject* root = rootObject;
            ForEachObject(rootObject,
                          [root](CBaseObject* object)
                          {
                              if (object == root)
                                  return;
                              object->PrepareForGameLoad();
                              file.AddLoadedObject(object, false);
                          });
        }
        int32_t stored = 0;
        file.BeginChunkWithValue("Objs", stored);
        uint32_t count = file.IsChunkMissing() ? 0 : static_cast<uint32_t>(stored);
        // Every element needs at least its header: a larger count is damage.
        const uint32_t room = file.IsChunkMissing()
                                  ? 0
                                  : static_cast<uint32_t>(file.GetLastFoundSize() - 4) / kElementHeaderSize;
        if (count > room)
        {
            ConsolePrint(COLOR_RED, "Savegame holds %u objects where its chunk has room for %u\n", count,
                         room);
            count = room;
        }
        gLoadingProgress.StartBlock(LoadingBlock::OBJECTS, static_cast<int32_t>(count));
        SceneDataFile sceneData;
        std::unordered_set<int32_t> createdIds;
        // Each object is made under a default name and then reads its saved one: names are
        // filed once all of them are read, so the interim names clash with nothing.
        const bool indexWasStale = IsNameIndexStale();
        InvalidateNameIndex();
        for (uint32_t element = 0; element < count; ++element)
        {
            gLoadingProgress.NextBlockElement();
            file.BeginChunk("elem");
            char name[kTemplateNameRoom] = {};
            uint8_t asMesh = 0;
            int32_t storedId = -1;
            file.SerializeString("tpl:", name);
            const bool nameFits = file.GetLastFoundSize() <= static_cast<int32_t>(sizeof(name));
            file.Process(ChunkSaver::OP_WHOLE, "msh:", 1, &asMesh);
            file.Process(ChunkSaver::OP_WHOLE, "$id$", 4, &storedId);
            if (storedId >= 0 && createdIds.count(storedId))
            {
                // The chunk file finds a sibling anywhere in its parent: past the last
                // element it answers the first one again.
                ConsolePrint(COLOR_RED, "Savegame holds %u objects where it stores %u\n", count, element);
                file.EndChunk("elem");
                break;
            }
            const char* problem = nullptr;
            if (file.IsChunkMissing())
                problem = "is missing";
            else if (!name[0])
                problem = "names no template";
            else if (!nameFits)
                problem = "names a template longer than its field";
            else if (storedId >= 0 && FindObjectByID(storedId))
                problem = "has the id of an existing object";
            if (problem)
            {
                ConsolePrint(COLOR_RED, "Savegame object %u %s; it is skipped\n", element, problem);
                file.EndChunk("elem");
                continue;
            }
            const int32_t nextId = gNextObjectID;
            gNextObjectID = -1;
            CBaseObject* object = CreateObjectByName(name, nullptr, true, asMesh == 1);
            gNextObjectID = nextId;
            if (!object)
            {
                ConsolePrint(COLOR_RED, "Savegame object %u: template %s makes no object; it is skipped\n",
                             element, name);
                file.EndChunk("elem");
                continue;
            }
            object->Serialize(direction);
            if (object->GetID() == -1)
            {
                // Without its id nothing could refer to it, nor could it be found.
                object->SetID(NextFreeObjectID());
            }
            createdIds.insert(object->GetID());
            file.AddLoadedObject(object, true);
            sceneData.ReadExtraData(object);
            file.EndChunk("elem");
        }
        if (!indexWasStale)
            RebuildNameIndex();
        file.EndChunk("Objs");
    }

    SerializeSynchRecords(file, synchData);
    uint8_t block[32];
    EncodeSavedBlock(dbl1, block);
    SerializeBlock32(block);
    if (reading)
        DecodeSavedBlock(dbl1, block);
    // The object sets ("OSMe") follow the objects: their members are resolved by id.
    if (objectSetManager)
        objectSetManager->Serialize(file, reading ? 1 : 0);
    // The dialogs come last: resuming one finds its actors among the objects read.
    scenedialogs::SerializeDialogs(reading ? 1 : 0);
}

void CObjectManager::CheckListsAfterLoad(const std::vector<CBaseObject*>& loaded)
{
    using namespace objectmanagerpersistence;
    if (rootObject == nullptr)
        return;
    CDynArray<CBaseObject*> tree;
    rootObject->CollectHierarchy(tree, false);
    std::vector<CBaseObject*> objects(tree.begin(), tree.end());
    std::unordered_set<const CBaseObject*> live(objects.begin(), objects.end());
    for (CBaseObject* object : loaded)
    {
        if (object != nullptr && live.insert(object).second)
            objects.push_back(object);
    }
    const LoadedListView update{"update", [](CBaseObject*) { return true; },
                                [](CBaseObject* o) -> uint8_t& { return o->IsOnUpdateList; },
                                [](CBaseObject* o) { return o->Update_next; },
                                [](CBaseObject* o) { return o->Update_prev; }};
    const LoadedListView luaUpdate{"script update", [](CBaseObject*) { return true; },
                                   [](CBaseObject* o) -> uint8_t& { return o->IsOnLuaUpdateList; },
                                   [](CBaseObject* o) { return o->LuaUpdate_next; },
                                   [](CBaseObject* o) { return o->LuaUpdate_prev; }};

    if (!IsSoundLoadedList(Update_first, Update_last, live, objects, update))
    {
        ReportDamagedLoadedList(update.name);
        Update_first = Update_last = nullptr;
        for (CBaseObject* object : objects)
        {
            object->Update_next = object->Update_prev = nullptr;
            if (std::exchange(object->IsOnUpdateList, uint8_t{0}) != 0)
                AddToUpdateList(object);
        }
    }
    if (!IsSoundLoadedList(LuaUpdate_first, LuaUpdate_last, live, objects, luaUpdate))
    {
        ReportDamagedLoadedList(luaUpdate.name);
        LuaUpdate_first = LuaUpdate_last = nullptr;
        for (CBaseObject* object : objects)
        {
            object->LuaUpdate_next = object->LuaUpdate_prev = nullptr;
            if (std::exchange(object->IsOnLuaUpdateList, uint8_t{0}) != 0)
                AddToLuaUpdateList(object);
        }
    }
    if (charactersPart)
        charactersPart->CheckListAfterLoad(live, objects);
}
