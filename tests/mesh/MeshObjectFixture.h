// Mesh objects in a scene on disk: the scene folder fixture with the clip registry that names
// model nodes, and mesh templates whose geometry comes from a real cache file: a plain box
// without mount points and a "crane" whose nodes give mount points 3, 8 and the four frame
// markers. Objects made here hang under the scene root, which owns them.
#pragma once

#include "../scene/SceneFolderFixture.h"

#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshNode.h"
#include "render/MeshMaterial.h"
#include "tests/mesh/geometry/MeshGeometrySamples.h"

#include <memory>
#include <string>

namespace meshobjectfixture
{
// A mesh template that makes plain mesh objects, as the template manager's factory does.
class ObjectMakingTemplate : public CMeshTemplate
{
public:
    using CMeshTemplate::CMeshTemplate;
    CBaseObject* NewObject() override
    {
        auto* object = new CMeshObject();
        object->MakeDefaultName(this);
        return object;
    }
};

struct NodeLayout
{
    const char* name;
    CVector3 translation;
};

inline Matrix Translation(const CVector3& t)
{
    Matrix m = Matrix::IDENTITY;
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

// Four vertices spanning (0, 0, 0) to (10, 10, 2), two triangles of one material and
// nodes hanging directly under the first.
inline void BuildGeometry(CMeshGeometry& g, const std::vector<NodeLayout>& nodeLayouts)
{
    g.Clear();
    g.SetName("Box");
    meshsamples::SetSampleQuad(g, false, nullptr);
    if (!nodeLayouts.empty())
    {
        const int32_t count = static_cast<int32_t>(nodeLayouts.size());
        auto nodes = std::make_unique<CMeshNode[]>(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
        {
            nodes[i].SetName(nodeLayouts[i].name);
            nodes[i].nodeIndex = uint8_t(i);
            nodes[i].parentIndex = i == 0 ? CMeshNode::kNoParent : 0;
            nodes[i].childCount = i == 0 ? uint8_t(count - 1) : 0;
            nodes[i].localMatrix = Translation(nodeLayouts[i].translation);
            nodes[i].restPose = DecomposeMatrix(nodes[i].localMatrix);
            nodes[i].typeBits = MESH_NODE_MESH;
        }
        g.SetNodes(count, std::move(nodes));
    }
    auto* material = new CMeshMaterial("box.tga");
    material->endTriangle = 2;
    g.SetMaterials(material);
}
} // namespace meshobjectfixture

class MeshObjectFixture : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        m_plain = AddMeshTemplate(60, "box_int", {});
        m_crane = AddMeshTemplate(61, "crane_int",
                                  {{"Root", {0, 0, 0}},
                                   {"lufa", {1, 2, 3}},
                                   {"ojciec", {0, 0, 5}},
                                   {"frame_corner_1", {-1, 0, -2}},
                                   {"frame_corner_2", {3, 0, -2}},
                                   {"frame_corner_3", {3, 4, 6}},
                                   {"frame_corner_4", {-1, 4, 6}}});
    }

    void TearDown() override
    {
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        gChunkSaver.SetIdLimit(0);
        SceneFolderFixture::TearDown();
    }

    // A registered mesh template (type word 8) whose geometry is read from a cache file.
    CMeshTemplate* AddMeshTemplate(int32_t id, const char* name,
                                   const std::vector<meshobjectfixture::NodeLayout>& nodes)
    {
        const std::string path = (m_root / (std::string(name) + ".xbn")).string();
        {
            CMeshGeometry source;
            meshobjectfixture::BuildGeometry(source, nodes);
            EXPECT_TRUE(source.WriteXBN(path.c_str()));
        }
        auto made = std::make_unique<meshobjectfixture::ObjectMakingTemplate>(id, name, nullptr);
        made->SetDefaults();
        EXPECT_TRUE(made->GetMeshData()->ReadXBN(path.c_str()));
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CMeshTemplate*>(m_templates->GetTemplate(at));
    }

    // A mesh object of the template under the root (or the parent).
    CMeshObject* MakeMesh(CMeshTemplate* meshTemplate, CBaseObject* parent = nullptr)
    {
        auto* object = static_cast<CMeshObject*>(meshTemplate->NewObject());
        (parent ? parent : gObjectManager->rootObject)->AddChild(object);
        return object;
    }

    CAnimationManager m_registry;
    CMeshTemplate* m_plain = nullptr;
    CMeshTemplate* m_crane = nullptr;
};
