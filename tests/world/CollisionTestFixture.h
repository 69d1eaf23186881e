// Scene objects and characters with model templates of chosen physics attributes, for the
// collision query, filter and body tests; the objects give their templates back when the
// fixture goes.
#pragma once

#include "characters/BaseCharacterObject.h"
#include "characters/BaseCharacterTemplate.h"
#include "mesh/MeshTemplate.h"
#include "mesh/PhysicsDoll.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshRecords.h"
#include "render/MeshMaterial.h"
#include "scene/BaseObject.h"
#include "world/CollisionProxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class CollisionTestFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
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
        if (ragdoll || dollFlags != 0)
        {
            raw->physicsDoll = new CPhysicsDoll();
            raw->physicsDoll->ragdollInUse = ragdoll ? 1 : 0;
            raw->physicsDoll->flags = dollFlags;
        }
        m_objects.push_back(std::move(made));
        return raw;
    }

    CCollisionProxy* ProxyOf(CBaseObject* object)
    {
        m_proxies.push_back(std::make_unique<CCollisionProxy>(PROXY_OBJECT, object));
        return m_proxies.back().get();
    }

    std::vector<std::unique_ptr<CBaseTemplate>> m_templates;
    std::vector<std::unique_ptr<CBaseObject>> m_objects;
    std::vector<std::unique_ptr<CCollisionProxy>> m_proxies;
};

// One quad per group, each square in the plane z = depth (mesh units) spanning x and y from
// -50 to 50, two triangles wound counter-clockwise seen from +z (facing +z).
struct CollisionQuad
{
    float depth;
    int32_t obstacle;
    uint8_t environmentMaterial;
    uint8_t twoSided;
    uint8_t mode;
    // The per-triangle byte of both triangles.
    uint8_t surface;
};

inline void BuildCollisionMesh(CMeshGeometry& mesh, const std::vector<CollisionQuad>& quads,
                               bool withSurfaces = true)
{
    mesh.Clear();
    mesh.SetName("Quads");
    const int32_t count = static_cast<int32_t>(quads.size());
    mesh.AllocateVertices(count * 4, false);
    auto triangles = std::make_unique<uint16_t[]>(static_cast<size_t>(count) * 6);
    auto surfaces = std::make_unique<uint8_t[]>(static_cast<size_t>(count) * 2);
    CMeshMaterial* first = nullptr;
    for (int32_t q = 0; q < count; ++q)
    {
        const CollisionQuad& quad = quads[static_cast<size_t>(q)];
        const float corners[4][2] = {{-50.0f, -50.0f}, {50.0f, -50.0f}, {50.0f, 50.0f}, {-50.0f, 50.0f}};
        for (int32_t c = 0; c < 4; ++c)
            mesh.GetVertices()[q * 4 + c] =
                CMeshGeometryVertex{corners[c][0], corners[c][1], quad.depth, 0, 0, -1, 0, 0};
        const uint16_t base = static_cast<uint16_t>(q * 4);
        const uint16_t indices[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                     base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
        std::copy(indices, indices + 6, triangles.get() + q * 6);
        surfaces[static_cast<size_t>(q) * 2] = surfaces[static_cast<size_t>(q) * 2 + 1] = quad.surface;
        auto* material = new CMeshMaterial("quad.tga");
        material->endTriangle = (q + 1) * 2;
        material->obstacle = quad.obstacle;
        material->environmentMaterial = quad.environmentMaterial;
        material->twoSided = quad.twoSided;
        material->enabled = quad.mode;
        if (first == nullptr)
            first = material;
        else
            first->Append(material);
    }
    mesh.SetTriangles(count * 2, std::move(triangles), withSurfaces ? std::move(surfaces) : nullptr);
    mesh.SetMaterials(first);
}
