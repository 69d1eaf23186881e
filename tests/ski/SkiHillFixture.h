// Jumpers on generated hills: mesh objects whose geometry is made in code from groups of
// triangles, each group of one material kind, so that the profile is built from a real
// mesh; and a box object that the jumper moves.
#pragma once

#include "mesh/MeshObjectFixture.h"
#include "ski/SkiJumperData.h"

#include <cstring>
#include <memory>
#include <vector>

// One material group: its kind and the triangles' first two corners (the third corner is
// placed far below and is never read by the profile).
struct HillGroup
{
    int32_t kind;
    std::vector<std::pair<CVector3, CVector3>> edges;
};

class SkiHillTest : public MeshObjectFixture
{
protected:
    // A hill object of the groups at the origin of the scene.
    CMeshObject* MakeHill(const std::vector<HillGroup>& groups)
    {
        auto made =
            std::make_unique<meshobjectfixture::ObjectMakingTemplate>(70 + m_hills, "hill_int", nullptr);
        made->SetDefaults();
        CMeshGeometry& g = *made->GetMeshData();
        g.Clear();
        std::vector<CMeshGeometryVertex> vertices;
        std::vector<uint16_t> corners;
        CMeshMaterial* first = nullptr;
        for (const HillGroup& group : groups)
        {
            for (const auto& edge : group.edges)
            {
                for (const CVector3& p :
                     {edge.first, edge.second, CVector3(edge.first.x, -5000.0f, edge.first.z)})
                {
                    corners.push_back(static_cast<uint16_t>(vertices.size()));
                    vertices.push_back({p.x, p.y, p.z, 0, 1, 0, 0, 0});
                }
            }
            auto* material = new CMeshMaterial("hill.tga");
            material->obstacle = group.kind;
            material->endTriangle = static_cast<int32_t>(corners.size() / 3);
            if (first == nullptr)
                first = material;
            else
                first->Append(material);
        }
        g.AllocateVertices(static_cast<int32_t>(vertices.size()), false);
        std::memcpy(static_cast<void*>(g.GetVertices()), vertices.data(),
                    vertices.size() * sizeof(CMeshGeometryVertex));
        auto triangles = std::make_unique<uint16_t[]>(corners.size());
        std::memcpy(triangles.get(), corners.data(), corners.size() * sizeof(uint16_t));
        g.SetTriangles(static_cast<int32_t>(corners.size() / 3), std::move(triangles), nullptr);
        g.SetMaterials(first);
        const int32_t at = m_templates->AddTemplate(std::move(made), 70 + m_hills);
        ++m_hills;
        CMeshObject* hill = MakeMesh(static_cast<CMeshTemplate*>(m_templates->GetTemplate(at)));
        hill->SetPosition(CVector3(0, 0, 0));
        return hill;
    }

    // A hill of one colliding group through the points (y, z) in order, at x = 0.
    CMeshObject* MakeProfileHill(const std::vector<std::pair<float, float>>& yz)
    {
        HillGroup group{1, {}};
        for (size_t i = 0; i + 1 < yz.size(); ++i)
            group.edges.push_back(
                {CVector3(0, yz[i].first, yz[i].second), CVector3(0, yz[i + 1].first, yz[i + 1].second)});
        return MakeHill({group});
    }

    CMeshObject* MakeJumperObject(const CVector3& at)
    {
        CMeshObject* object = MakeMesh(m_plain);
        object->SetPosition(at);
        return object;
    }

    static CVector3 PositionOf(CMeshObject* object)
    {
        const Matrix& m = object->locationMatrix;
        return CVector3(m.m[3][0], m.m[3][1], m.m[3][2]);
    }

    int32_t m_hills = 0;
};
