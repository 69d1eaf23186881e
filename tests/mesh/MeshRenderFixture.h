// What the mesh render-data and mesh-object drawing tests stand on: the material bench's
// recording device, the Rendering settings, test shaders registered with the shader
// manager, and a geometry builder of quads (one material run each) with optional bones.
#pragma once

#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "platform/RenderDevice.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/MeshMaterial.h"
#include "render/VertexBuffer.h"

#include "tests/render/MaterialTestBench.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A loaded shader that skins with a fixed number of bones (0: not a skinning shader).
class MeshTestShader : public CHardwareShader
{
public:
    // The replacement name is copied into a std::string, so a caller may pass the c_str() of a
    // temporary. It must not be null; the empty default stands for a shader that names no
    // replacement.
    MeshTestShader(const char* name, int32_t bones, const char* replacement = "")
        : CHardwareShader(name), m_bones(bones), m_replacement(replacement)
    {
        BuildPropertyList();
    }
    bool IsValid() const override { return true; }
    bool IsLoaded() const override { return true; }
    // One number drives the three skinning answers: with 0 bones both queries say no, and a
    // positive count turns both on and is also the limit that GetMaxBones reports.
    bool IsSkinningShader() const override { return m_bones > 0; }
    bool UsesHardwareSkinning() const override { return m_bones > 0; }
    int32_t GetMaxBones() const override { return m_bones; }
    const char* GetSkinningReplacement() const override { return m_replacement.c_str(); }

private:
    int32_t m_bones;
    std::string m_replacement;
};

// One material run of the test geometry.
struct MeshTestRun
{
    uint8_t kind = 1;
    int32_t textureIndex = 0;
    // Null keeps the built-in standard shader.
    CHardwareShader* shader = nullptr;
    // Handed to the material as it stands and not derived from bones below, so a test can claim 21
    // bones while the quad's vertices use only two nodes.
    uint8_t boneCount = 0;
    // The nodes moving the run's four vertices, one each (-1: no influence).
    int32_t bones[4] = {-1, -1, -1, -1};
};

// Owns the templates it builds and swaps two engine globals, the Rendering settings and the engine
// mode, for the length of a test. Tests may change either global freely, since TearDown puts the
// saved values back.
class MeshRenderFixture : public MaterialTestBench
{
protected:
    void SetUp() override
    {
        // The test's own settings go in before the base SetUp, so whatever that sets up already
        // sees them. The mode is saved only afterwards, which keeps the value the base left
        // behind.
        m_savedRendering = gEngineGlobals.RenderingFeel;
        gEngineGlobals.RenderingFeel = &m_rendering;
        MaterialTestBench::SetUp();
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_EDITOR;
    }

    void TearDown() override
    {
        // Templates go first, while the mode, the base bench and the test's settings are still in
        // place. The rest is undone in the reverse order of SetUp.
        m_templates.clear();
        gEngineMode = m_savedMode;
        MaterialTestBench::TearDown();
        gEngineGlobals.RenderingFeel = m_savedRendering;
    }

    // The manager takes the shader over through the unique_ptr; the returned pointer is only
    // borrowed and must not be deleted by the test.
    CHardwareShader* AddShader(const char* name, int32_t bones, const char* replacement = "")
    {
        return gHardwareShaderManager.Register(name,
                                               std::make_unique<MeshTestShader>(name, bones, replacement));
    }

    // A template whose geometry holds one quad (two triangles over four own vertices) per
    // run, the quads side by side along x; with bones, nodes and influences as the runs say.
    CMeshTemplate& MakeTemplate(const std::vector<MeshTestRun>& runs, bool animated = false,
                                int32_t extraVertices = 0)
    {
        auto owned = std::make_unique<CMeshTemplate>(1, "meshtest", nullptr);
        // The reference outlives the move into m_templates: the vector holds pointers, so when it
        // grows the templates stay where they are. A test may therefore keep several of them at
        // once.
        CMeshTemplate& t = *owned;
        m_templates.push_back(std::move(owned));
        CMeshGeometry& g = *t.GetMeshData();
        // Extra vertices come after the quads and no triangle uses them. They continue the same
        // position pattern, so only their indices set them apart.
        const int32_t vertexCount = int32_t(runs.size()) * 4 + extraVertices;
        g.AllocateVertices(vertexCount, true);
        for (int32_t v = 0; v < vertexCount; ++v)
        {
            // The quad number v / 4 shifts x by 2, and the place within the quad picks the corner.
            // Vertex 6 is corner 2 of quad 1: x = 1 * 2 + 0 = 2 and y = 2 / 2 = 1.
            const float x = float(v / 4) * 2.0f + float(v % 2);
            const float y = float((v % 4) / 2);
            g.GetVertices()[v] = {x, y, 0.0f, 0.0f, 0.0f, 1.0f, float(v % 2), y};
            g.GetLightmapArray()[v * 2] = x * 0.1f;
            g.GetLightmapArray()[v * 2 + 1] = y * 0.1f;
        }
        auto triangles = std::make_unique<uint16_t[]>(runs.size() * 6);
        // make_unique zeroes the array, so each triangle gets surface value 0.
        auto surfaces = std::make_unique<uint8_t[]>(runs.size() * 2);
        for (size_t r = 0; r < runs.size(); ++r)
        {
            // Corners 0 to 3 lie at (0,0), (1,0), (0,1) and (1,1), and both triangles share the
            // diagonal from 0 to 3. Run 2 gives 8, 9, 11 and 8, 11, 10. The 16-bit indices allow
            // at most 16,384 runs.
            const uint16_t b = uint16_t(r * 4);
            const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 3),
                                      b, uint16_t(b + 3), uint16_t(b + 2)};
            std::memcpy(triangles.get() + r * 6, quad, sizeof(quad));
        }
        g.SetTriangles(int32_t(runs.size()) * 2, std::move(triangles), std::move(surfaces));
        g.BuildEdgeList();

        CMeshMaterial* first = nullptr;
        for (size_t r = 0; r < runs.size(); ++r)
        {
            auto* material = new CMeshMaterial(("m" + std::to_string(r)).c_str());
            material->enabled = runs[r].kind;
            material->SetTextureIndex(runs[r].textureIndex);
            // The end is counted over the whole mesh and is one past the run's last triangle: run
            // 0 ends at 2, run 1 at 4. A run starts where the one before it ended, so the
            // materials must be appended in run order.
            material->endTriangle = int32_t(r + 1) * 2;
            material->boneCount = runs[r].boneCount;
            if (runs[r].shader)
                material->GetStandardShaderDefinition()->SetShader(runs[r].shader, false);
            if (first)
                first->Append(material);
            else
                first = material;
        }
        g.SetMaterials(first);

        int32_t highestBone = -1;
        for (const MeshTestRun& run : runs)
            for (int32_t bone : run.bones)
                highestBone = std::max(highestBone, bone);
        if (highestBone >= 0)
        {
            // Nodes are made for each number up to the highest one used, including numbers no
            // vertex names. Their index is stored in a byte, so bone numbers must stay below 256.
            const int32_t nodeCount = highestBone + 1;
            auto nodes = std::make_unique<CMeshNode[]>(size_t(nodeCount));
            for (int32_t i = 0; i < nodeCount; ++i)
            {
                nodes[i].SetName(("Bone" + std::to_string(i)).c_str());
                nodes[i].nodeIndex = uint8_t(i);
                nodes[i].parentIndex = CMeshNode::kNoParent;
                nodes[i].localMatrix = Matrix::IDENTITY;
                nodes[i].restPose = DecomposeMatrix(nodes[i].localMatrix);
                // The bind pose lies 5 units off, so the rest pose moves the vertices.
                nodes[i].bindMatrix = Matrix::IDENTITY;
                nodes[i].bindMatrix.m[3][0] = 5.0f;
                nodes[i].typeBits = MESH_NODE_SKIN_BONE;
                nodes[i].paletteIndex = uint8_t(i);
            }
            g.SetNodes(nodeCount, std::move(nodes));
            auto influences = std::make_unique<uint32_t[]>(size_t(vertexCount));
            auto spans = std::make_unique<uint32_t[]>(size_t(vertexCount));
            int32_t count = 0;
            for (int32_t v = 0; v < vertexCount; ++v)
            {
                const size_t r = size_t(v / 4);
                // Vertices past the last quad belong to no run and get no influence; without the
                // check they would read beyond runs.
                const int32_t bone = r < runs.size() ? runs[r].bones[v % 4] : -1;
                // The low 24 bits hold the vertex's first influence and the bits above them the
                // number of influences, here 0 or 1. A vertex that owns influence 2 gets
                // 0x01000002.
                spans[v] = uint32_t(count) | (bone >= 0 ? 1u << 24 : 0u);
                // An influence keeps the node number in its low byte, with the upper 24 bits all
                // set here: node 1 gives 0xFFFFFF01. The count rises only here, so spans stay in
                // step with the array.
                if (bone >= 0)
                    influences[size_t(count++)] = (16777215u << 8) | uint32_t(bone);
            }
            g.SetInfluences(count, std::move(influences), std::move(spans), nodeCount);
        }
        if (animated)
            t.animationSlots.Append(new CAnimationSlot(0));
        return t;
    }

    // Points into the buffer itself and is null where the buffer gives no address, so check it
    // before reading. DeviceVertex copies from the device instead.
    static const CMeshGeometryVertex* BufferVertex(const CVertexBuffer& buffer, int32_t i)
    {
        return reinterpret_cast<const CMeshGeometryVertex*>(buffer.GetVertexAddress(i));
    }

    // Vertex i as the device buffer holds it (zeros when it cannot be read).
    static CMeshGeometryVertex DeviceVertex(const CVertexBuffer& buffer, int32_t i)
    {
        CMeshGeometryVertex vertex{};
        void* data = nullptr;
        platform::RenderVertexBuffer* device = buffer.GetDeviceBuffer();
        if (device && device->Lock(0, 0, &data, platform::LOCK_READONLY) == platform::RenderResult::Ok)
        {
            // The whole vertex must fit: its end, (i + 1) * stride, may not pass the buffer's
            // size. The stride can exceed the struct, as with hardware skinning, and then only the
            // leading sizeof(vertex) bytes are copied.
            if (uint32_t(i + 1) * uint32_t(buffer.GetVertexSize()) <= device->GetSize())
                std::memcpy(&vertex, static_cast<uint8_t*>(data) + i * buffer.GetVertexSize(),
                            sizeof(vertex));
            // Runs after each successful lock, also when the vertex was out of range and nothing
            // was copied.
            device->Unlock();
        }
        return vertex;
    }

    CRenderingFeel m_rendering;
    CRenderingFeel* m_savedRendering = nullptr;
    int32_t m_savedMode = 0;
    std::vector<std::unique_ptr<CMeshTemplate>> m_templates;
};
