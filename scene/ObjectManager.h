// CObjectManager (gObjectManager): owner of the live scene. This holds the queries that
// persistence needs: whether an address is one of the scene's objects, the object of an
// id or a name, the next free id, and the manager's section of a savegame.
#pragma once

#include "world/Terrain.h"

#include <cstdint>
#include <memory>

class CBaseObject;

class CObjectManager
{
public:
    CObjectManager();
    virtual ~CObjectManager();
    CObjectManager(const CObjectManager&) = delete;
    CObjectManager& operator=(const CObjectManager&) = delete;

    // Whether the address is the root or one of its descendants; false for null.
    bool IsObjectPointerValid(const void* address) const;
    // The object with the id below the root, or null.
    CBaseObject* FindObjectByID(int32_t id) const;
    // The first object (depth first) with the name, without regard to case; null for a
    // null name or when there is none.
    CBaseObject* FindObjectByName(const char* name) const;
    CBaseObject* GetScene() const { return rootObject; }

    // Makes the scene root (id 0, TYPE_SCENE), owned by the manager, and sets rootObject.
    void CreateRootObject();
    // Sets gNextObjectID to the largest id of the scene and increments it; answers the
    // new value.
    int32_t NextFreeObjectID();

    // The manager's section of a savegame through gChunkSaver ("IdSt", then "Objs" with
    // the objects made at run time): 0 writes, any other value reads. Reading registers
    // every existing object for the reference fix-ups. No object of this build is made at
    // run time, so none is written, and saved ones cannot be re-created (reported).
    virtual void SerializeObjectManager(int32_t direction);

    // While on, IsObjectPointerValid answers from a snapshot of the scene's addresses
    // taken when it was turned on: for a savegame writer, during which the scene does not
    // change and every reference written would otherwise walk the scene again.
    void SnapshotObjectPointers(bool on);

    // Text saved with the manager ("IdSt").
    char IdString[28] = {};

    // The scene's root; every scene object descends from it.
    CBaseObject* rootObject = nullptr;
    // The scene's terrain map; it lives and dies with the manager.
    CTerrain terrain;

private:
    struct PointerSnapshot;

    std::unique_ptr<CBaseObject> m_ownedRoot;
    std::unique_ptr<PointerSnapshot> m_pointerSnapshot;
};

// The id the next new object receives.
extern int32_t gNextObjectID;

// Null while no scene manager exists.
extern CObjectManager* gObjectManager;
