// The texture nodes of a mesh object list its geometry's materials with their texture
// indices, in order; -1 past the list.
#include "mesh/MeshObjectFixture.h"

#include <gtest/gtest.h>

using MeshObjectTextureNodesTest = MeshObjectFixture;

TEST_F(MeshObjectTextureNodesTest, TextureNodesFollowTheMaterials)
{
    CMeshObject* object = MakeMesh(m_plain);
    CMeshMaterial* first = m_plain->GetMeshData()->GetMaterials();
    ASSERT_NE(first, nullptr);
    first->SetTextureIndex(12);
    auto* second = new CMeshMaterial("second.tga");
    second->SetTextureIndex(40);
    first->Append(second);

    EXPECT_EQ(object->GetTextureNodeCount(), 2);
    EXPECT_EQ(object->GetTextureNode(0), 12);
    EXPECT_EQ(object->GetTextureNode(1), 40);
    for (const int32_t slot : {-1, 2, 100})
        EXPECT_EQ(object->GetTextureNode(slot), -1) << slot;
}
