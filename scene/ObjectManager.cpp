// CObjectManager: depth-first walks over the object tree for the persistence queries, and
// the manager's savegame section.
#include "scene/ObjectManager.h"

#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "scene/BaseObject.h"

#include <cstdio>
#include <unordered_set>

CObjectManager* gObjectManager = nullptr;
int32_t gNextObjectID = 1;

struct CObjectManager::PointerSnapshot
{
    std::unordered_set<const void*> addresses;
};

namespace objectmanager
{

// Pre-order walk without recursion, so deep trees cannot exhaust the stack.
template <typename Visit> CBaseObject* FindInTree(CBaseObject* root, Visit visit)
{
    CBaseObject* object = root;
    while (object)
    {
        if (visit(object))
            return object;
        if (object->objfirst)
        {
            object = object->objfirst;
            continue;
        }
        while (object && object != root && !object->next)
            object = object->belongsTo;
        if (!object || object == root)
            break;
        object = object->next;
    }
    return nullptr;
}

bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

} // namespace objectmanager

CObjectManager::CObjectManager() = default;
CObjectManager::~CObjectManager() = default;

bool CObjectManager::IsObjectPointerValid(const void* address) const
{
    if (!address)
        return false;
    if (m_pointerSnapshot)
        return m_pointerSnapshot->addresses.count(address) != 0;
    return objectmanager::FindInTree(rootObject, [address](CBaseObject* object)
                                     { return static_cast<const void*>(object) == address; }) != nullptr;
}

CBaseObject* CObjectManager::FindObjectByID(int32_t id) const
{
    return objectmanager::FindInTree(rootObject, [id](CBaseObject* object) { return object->id == id; });
}

CBaseObject* CObjectManager::FindObjectByName(const char* name) const
{
    if (!name)
        return nullptr;
    return objectmanager::FindInTree(rootObject, [name](CBaseObject* object)
                                     { return objectmanager::EqualNoCase(object->Name, name); });
}

void CObjectManager::CreateRootObject()
{
    m_ownedRoot = std::make_unique<CBaseObject>();
    m_ownedRoot->id = 0;
    m_ownedRoot->typeBits = TYPE_SCENE;
    std::snprintf(m_ownedRoot->Name, sizeof(m_ownedRoot->Name), "%s", "Scene");
    rootObject = m_ownedRoot.get();
}

int32_t CObjectManager::NextFreeObjectID()
{
    int32_t largest = 0;
    objectmanager::FindInTree(rootObject,
                              [&largest](CBaseObject* object)
                              {
                                  largest = object->id > largest ? object->id : largest;
                                  return false;
                              });
    gNextObjectID = largest + 1;
    return gNextObjectID;
}

void CObjectManager::SnapshotObjectPointers(bool on)
{
    if (!on)
    {
        m_pointerSnapshot.reset();
        return;
    }
    auto snapshot = std::make_unique<PointerSnapshot>();
    objectmanager::FindInTree(rootObject,
                              [&snapshot](CBaseObject* object)
                              {
                                  snapshot->addresses.insert(object);
                                  return false;
                              });
    m_pointerSnapshot = std::move(snapshot);
}

void CObjectManager::SerializeObjectManager(int32_t direction)
{
    ChunkSaver& file = gChunkSaver;
    file.SerializeString("IdSt", IdString);
    int32_t count = 0;
    if (direction != 0)
    {
        // Every object that exists when the section is read takes part in the fix-ups.
        objectmanager::FindInTree(rootObject,
                                  [&file](CBaseObject* object)
                                  {
                                      file.AddLoadedObject(object, false);
                                      return false;
                                  });
    }
    file.BeginChunkWithValue("Objs", count);
    if (direction != 0 && !file.IsChunkMissing() && count > 0 && gConsole)
        gConsole->print(COLOR_RED, "Savegame holds %d objects made at run time; they cannot be re-created",
                        count);
    file.EndChunk("Objs");
}
