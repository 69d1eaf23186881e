// CObjectManager (gObjectManager): owner of the live scene. This holds the queries that
// persistence needs: whether an address is one of the scene's objects, and the object
// of an id.
#pragma once

#include "world/Terrain.h"

#include <cstdint>

class CBaseObject;

class CObjectManager
{
public:
    CObjectManager() = default;
    virtual ~CObjectManager() = default;
    CObjectManager(const CObjectManager&) = delete;
    CObjectManager& operator=(const CObjectManager&) = delete;

    // Whether the address is the root or one of its descendants; false for null.
    bool IsObjectPointerValid(const void* address) const;
    // The object with the id below the root, or null.
    CBaseObject* FindObjectByID(int32_t id) const;
    CBaseObject* GetScene() const { return rootObject; }

    // The scene's root; every scene object descends from it.
    CBaseObject* rootObject = nullptr;
    // The scene's terrain map; it lives and dies with the manager.
    CTerrain terrain;
};

// Null while no scene manager exists.
extern CObjectManager* gObjectManager;
