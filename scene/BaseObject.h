// CBaseObject: the base class of every object placed in a scene, and the TYPE_* bits
// that object classes set. This holds what the core containers and the chunk file read
// of an object: its id, name, type bits, place in the object tree, template and the
// chain of links that point at it.
#pragma once

#include "core/DynArray.h"
#include "core/Vector.h"
#include "scene/Item.h"

#include <cstdint>
#include <string>

class CBaseTemplate;
class CObjectLink;

constexpr uint32_t TYPE_LIGHT = 0x1;
constexpr uint32_t TYPE_NULL = 0x2;
constexpr uint32_t TYPE_SCENE = 0x4;
constexpr uint32_t TYPE_MESH = 0x8;
constexpr uint32_t TYPE_TERRAIN_TILE = 0x20;
constexpr uint32_t TYPE_BASE_CHARACTER = 0x40;
constexpr uint32_t TYPE_LIGHT_POINT = 0x80;
constexpr uint32_t TYPE_LIGHT_SPOT = 0x100;
constexpr uint32_t TYPE_TEST_BOX = 0x200;
constexpr uint32_t TYPE_TEST_SPHERE = 0x400;
constexpr uint32_t TYPE_FLAG = 0x800;
constexpr uint32_t TYPE_PARTICLE_SYSTEM = 0x1000;
constexpr uint32_t TYPE_ITEM = 0x2000;
constexpr uint32_t TYPE_PATH = 0x4000;
constexpr uint32_t TYPE_CAMERA = 0x8000;
constexpr uint32_t TYPE_BILLBOARD_CONTAINER = 0x10000;
constexpr uint32_t TYPE_BILLBOARD = 0x20000;
constexpr uint32_t TYPE_VEHICLE = 0x40000;
constexpr uint32_t TYPE_WEAPON = 0x80000;
constexpr uint32_t TYPE_WEAPON_MODULE = 0x400000;
constexpr uint32_t TYPE_LIGHT_DIRECTIONAL = 0x1000000;
constexpr uint32_t TYPE_BILLBOARD_SYSTEM = 0x4000000;
constexpr uint32_t TYPE_LIGHTMAP_DUST = 0x8000000;
constexpr uint32_t TYPE_LIGHTMAP_SPHERE_DUST = 0x10000000;
constexpr uint32_t TYPE_SCENE_PARAMETERS_BOX = 0x20000000;

class CBaseObject : public CItem
{
public:
    CBaseObject() = default;
    // Tells every link that still points here, newest first.
    ~CBaseObject() override;

    const char* GetClassName() const override { return "CBaseObject"; }
    int32_t GetItemKind() const override { return 2; }

    int32_t GetID() const { return id; }
    uint32_t GetType() const { return typeBits; }
    CBaseTemplate* GetTemplate() const { return objectTemplate; }
    // The class the object is handed to scripts under: its own LUA_class when set, else
    // "CBaseObject".
    const char* GetScriptClassName() const;

    // Stores a scale whose x, y or z differs from the present one (w stays 1) and updates
    // the location; an equal scale changes nothing. Classes that derive values from their
    // scale (light ranges) re-derive them here.
    virtual void SetScale(const CVector3& scale);
    // The local scale per axis.
    virtual CVector3 GetScale() const;

    // Moves the object to the end of the new parent's children (null: the scene root).
    // Nothing when the parent is the object itself or already its parent. Placement is
    // not recomputed here: objects keep their local values.
    virtual void ChangeParent(CBaseObject* newParent, bool force, bool keepLocal);

    // Savegame persistence through gChunkSaver, in the direction of its mode: the id
    // ("$id$") and the parent reference ("$par"). Classes add their chunks after these.
    virtual void Serialize(int32_t phase);
    // Runs for every object a savegame created, once its references are resolved.
    virtual void RestoreAfterLoad() {}

    // Appends the object and then, depth first in child order, all its descendants. With
    // `unique` an object already in the list is not appended again, but its children are
    // still visited.
    void CollectHierarchy(CDynArray<CBaseObject*>& list, bool unique);

    // -1 while the object is not registered.
    int32_t id = -1;
    // At most 59 characters and the terminator.
    char Name[60] = {};
    // The TYPE_* bits of the object's class.
    uint32_t typeBits = 0;
    // Local scale per axis; the fourth component stays 1.
    Vector Scale{1.0f, 1.0f, 1.0f, 1.0f};

    // Place in the object tree: parent, siblings, first and last child.
    CBaseObject* belongsTo = nullptr;
    CBaseObject* prev = nullptr;
    CBaseObject* next = nullptr;
    CBaseObject* objfirst = nullptr;
    CBaseObject* objlast = nullptr;

    CBaseTemplate* objectTemplate = nullptr;
    // The most recently attached link still pointing at this object.
    CObjectLink* linkTail = nullptr;
    // The object's own script class; empty when it has none.
    std::string LUA_class;
};
