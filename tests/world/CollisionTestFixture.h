// Scene objects and characters with model templates of chosen physics attributes, for the
// collision query, filter and body tests; the objects give their templates back when the
// fixture goes.
#pragma once

#include "characters/BaseCharacterObject.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshRecords.h"
#include "render/MeshMaterial.h"
#include "scene/BaseObject.h"
#include "scene/CollisionProxy.h"
#include "scene/PhysicsDoll.h"

#include "tests/world/CollisionMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// The factory methods return raw pointers, while the three vectors own what they made. Those
// pointers are good until TearDown, so tests must not delete them.
class CollisionTestFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Template pointers are cleared first so that no object still refers to a template while
        // it is destroyed. Then proxies go before the objects they were made for, and objects
        // before templates.
        for (auto& object : m_objects)
            object->objectTemplate = nullptr;
        m_proxies.clear();
        m_objects.clear();
        m_templates.clear();
    }

    // A model template changed by `set`.
    CMeshTemplate* Template(const std::function<void(CMeshTemplate&)>& set = {})
    {
        auto made = std::make_unique<CMeshTemplate>();
        // Set before the callback runs, so `set` can override it.
        made->Collision_Type = 5;
        if (set)
            set(*made);
        CMeshTemplate* raw = made.get();
        m_templates.push_back(std::move(made));
        return raw;
    }
    CBaseCharacterTemplate* CharacterTemplate(bool dollContact)
    {
        auto made = std::make_unique<CBaseCharacterTemplate>();
        made->Doll_Collides_With_Doll = dollContact ? 1 : 0;
        CBaseCharacterTemplate* raw = made.get();
        m_templates.push_back(std::move(made));
        return raw;
    }

    // The id defaults to 1, so objects that must be told apart need ids of their own.
    CBaseObject* Object(CMeshTemplate* objectTemplate, int32_t id = 1)
    {
        m_objects.push_back(std::make_unique<CBaseObject>());
        CBaseObject* object = m_objects.back().get();
        object->objectTemplate = objectTemplate;
        object->id = id;
        return object;
    }
    template <typename Character = CBaseCharacterObject>
    Character* MakeCharacter(CMeshTemplate* objectTemplate, bool ragdoll = false, uint32_t dollFlags = 0)
    {
        auto made = std::make_unique<Character>();
        Character* raw = made.get();
        raw->objectTemplate = objectTemplate;
        // A doll is made for either argument: flags alone give one with ragdollInUse 0. With
        // neither, physicsDoll stays as the constructor left it.
        if (ragdoll || dollFlags != 0)
        {
            raw->physicsDoll = new CPhysicsDoll();
            raw->physicsDoll->ragdollInUse = ragdoll ? 1 : 0;
            raw->physicsDoll->flags = dollFlags;
        }
        m_objects.push_back(std::move(made));
        return raw;
    }

    // Two calls for the same object give two separate proxies.
    CCollisionProxy* ProxyOf(CBaseObject* object)
    {
        m_proxies.push_back(std::make_unique<CCollisionProxy>(PROXY_OBJECT, object));
        return m_proxies.back().get();
    }

    // Derived objects are held by base pointers, so deleting them relies on virtual destructors.
    // Members are destroyed in reverse order, which matches TearDown.
    std::vector<std::unique_ptr<CBaseTemplate>> m_templates;
    std::vector<std::unique_ptr<CBaseObject>> m_objects;
    std::vector<std::unique_ptr<CCollisionProxy>> m_proxies;
};
