// A temp folder for mesh caches and sources, the clip registry that interns node names, an
// environment-material list, and the console log in the engine mode a test asks for; plus
// the sample geometry of MeshGeometrySamples.h and a field-by-field comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "core/EngineMode.h"
#include "files/EnvironmentMaterialManager.h"
#include "files/FileSystem.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/MeshMaterial.h"
#include "tests/core/ConsoleLogCapture.h"
#include "tests/mesh/geometry/MeshGeometrySamples.h"

// Each test runs against process-wide state, the environment-material list and the console log, so
// setup saves the material names, installs three known ones and starts a capture, and teardown
// undoes this in reverse. Tests build a geometry, usually with BuildSample, send it through a
// cache file under the temp folder and compare the two results with ExpectSameGeometry. StartLog
// may be called again inside a test to change engine mode, after which Log reads from the new
// capture. Derived fixtures must call this SetUp before using Path or Log.
class MeshGeometryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = MakeTempFolder("mesh_geometry");
        ASSERT_FALSE(m_root.empty());
        // The names are copied into strings before the list is replaced, because clearing it may
        // free the originals. A null name is kept as an empty string, so later names keep their
        // positions.
        for (int32_t i = 0; i < gMaterialManager.GetCount(); ++i)
        {
            const char* name = gMaterialManager.GetMaterialName(i);
            m_savedMaterials.push_back(name ? name : "");
        }
        SetEnvironmentMaterials({"grass", "ice:wet", "rock"});
        StartLog(ENGINE_LOCAL_EDITOR);
    }

    void TearDown() override
    {
        // The capture ends before the global list is restored, so it is gone by the time the
        // shared state changes hands.
        m_log.reset();
        SetEnvironmentMaterials(m_savedMaterials);
        // The error_code overload does not throw, so a folder that cannot be deleted does not fail
        // the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Restarts the console log in that engine mode (the mode stays until the next call).
    void StartLog(int32_t engineMode)
    {
        // make_unique builds the new capture before the assignment destroys the old one. Without
        // this reset, two captures would exist at the same time.
        m_log.reset();
        ConsoleLogCapture::Options options;
        options.engineMode = engineMode;
        m_log = std::make_unique<ConsoleLogCapture>(options);
    }

    // Needs a live capture, so it is valid from StartLog until TearDown releases it.
    std::string Log() { return m_log->ReadLogBody(); }

    static size_t CountOf(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        // Searching resumes one character further on, so overlapping matches count: "aa" occurs
        // twice in "aaa". An empty part would match at each position and at the end, giving 3 for
        // "ab".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // Replaces the whole list in the given order; an empty vector leaves it empty. Collision boxes
    // refer to materials by number, so the order matters.
    static void SetEnvironmentMaterials(const std::vector<std::string>& names)
    {
        gMaterialManager.Clear();
        for (const std::string& name : names)
            gMaterialManager.AddMaterial(name.c_str());
    }

    std::string Path(const std::string& name) const { return (m_root / name).string(); }

    // The offset goes into row 3, the same place where the sample nodes hold theirs.
    static Matrix Translation(float x, float y, float z)
    {
        Matrix m = Matrix::IDENTITY;
        m.m[3][0] = x;
        m.m[3][1] = y;
        m.m[3][2] = z;
        return m;
    }

    static void BuildSample(CMeshGeometry& g) { meshsamples::BuildSampleGeometry(g); }

    static std::string ShaderNameOf(int32_t index) { return meshsamples::BuiltInShaderName(index); }

    // A missing definition becomes an empty name, so two materials without a shader compare equal
    // instead of dereferencing null.
    static std::string ShaderName(const CMaterialShaderDefinition* definition)
    {
        return definition ? definition->GetShaderName() : "";
    }

    // Every cached field; edges and collision boxes only when withEditorFields.
    static void ExpectSameGeometry(const CMeshGeometry& a, const CMeshGeometry& b,
                                   bool withEditorFields = true)
    {
        // A null name and an empty name count as the same here. The ASSERT checks below leave only
        // this helper, so the calling test carries on after a fatal mismatch.
        EXPECT_STREQ(a.GetName() ? a.GetName() : "", b.GetName() ? b.GetName() : "");
        ASSERT_EQ(a.GetVertexCount(), b.GetVertexCount());
        const int32_t v = a.GetVertexCount();
        ASSERT_EQ(a.GetVertices() != nullptr, b.GetVertices() != nullptr);
        if (a.GetVertices())
        {
            // Counts and null state are matched first, so the byte compare stays inside both
            // buffers. A vertex is eight floats, 32 bytes; being bitwise, the check tells 0.0 from
            // -0.0.
            EXPECT_EQ(std::memcmp(a.GetVertices(), b.GetVertices(), size_t(v) * 32), 0);
        }
        ASSERT_EQ(a.HasLightmapCoordinates(), b.HasLightmapCoordinates());
        if (a.GetLightmapCoordinates())
        {
            EXPECT_EQ(std::memcmp(a.GetLightmapCoordinates(), b.GetLightmapCoordinates(), size_t(v) * 8), 0);
        }
        ASSERT_EQ(a.GetTriangleCount(), b.GetTriangleCount());
        const int32_t t = a.GetTriangleCount();
        ASSERT_EQ(a.GetTriangles() != nullptr, b.GetTriangles() != nullptr);
        if (a.GetTriangles())
        {
            EXPECT_EQ(std::memcmp(a.GetTriangles(), b.GetTriangles(), size_t(t) * 6), 0);
        }
        ASSERT_EQ(a.GetTriangleSurfaces() != nullptr, b.GetTriangleSurfaces() != nullptr);
        if (a.GetTriangleSurfaces())
        {
            EXPECT_EQ(std::memcmp(a.GetTriangleSurfaces(), b.GetTriangleSurfaces(), size_t(t)), 0);
        }
        if (withEditorFields)
        {
            ASSERT_EQ(a.GetEdgeCount(), b.GetEdgeCount());
            if (a.GetEdgeCount())
            {
                EXPECT_EQ(std::memcmp(a.GetEdges(), b.GetEdges(), size_t(a.GetEdgeCount()) * 4), 0);
            }
        }
        ASSERT_EQ(a.GetNodeCount(), b.GetNodeCount());
        for (int32_t i = 0; i < a.GetNodeCount(); ++i)
        {
            const CMeshNode& na = a.GetNodes()[i];
            const CMeshNode& nb = b.GetNodes()[i];
            EXPECT_STREQ(na.GetName(), nb.GetName());
            EXPECT_EQ(na.nameId, nb.nameId);
            EXPECT_EQ(na.nodeIndex, nb.nodeIndex);
            EXPECT_EQ(na.parentIndex, nb.parentIndex);
            EXPECT_EQ(na.childCount, nb.childCount);
            EXPECT_EQ(na.typeBits, nb.typeBits);
            EXPECT_EQ(na.paletteIndex, nb.paletteIndex);
            // 64 bytes are the sixteen floats of a 4 x 4 matrix, so the round trip has to be exact
            // to the bit.
            EXPECT_EQ(std::memcmp(na.localMatrix.m, nb.localMatrix.m, 64), 0);
            EXPECT_EQ(std::memcmp(na.bindMatrix.m, nb.bindMatrix.m, 64), 0);
            EXPECT_EQ(std::memcmp(na.spareMatrix.m, nb.spareMatrix.m, 64), 0);
            EXPECT_EQ(std::memcmp(&na.restPose, &nb.restPose, sizeof(CAnimTransform)), 0);
        }
        ASSERT_EQ(a.GetMaterialCount(), b.GetMaterialCount());
        for (const CMeshMaterial *ma = a.GetMaterials(), *mb = b.GetMaterials(); ma && mb;
             ma = ma->GetNext(), mb = mb->GetNext())
        {
            EXPECT_STREQ(ma->GetName(), mb->GetName());
            EXPECT_EQ(ma->endTriangle, mb->endTriangle);
            EXPECT_EQ(ma->twoSided, mb->twoSided);
            EXPECT_EQ(ma->obstacle, mb->obstacle);
            EXPECT_EQ(ma->boneCount, mb->boneCount);
            // Shaders are compared by name, which does not depend on where the definitions live in
            // memory.
            EXPECT_EQ(ShaderName(ma->GetStandardShaderDefinition()),
                      ShaderName(mb->GetStandardShaderDefinition()));
            EXPECT_EQ(ShaderName(ma->GetAdvancedShaderDefinition()),
                      ShaderName(mb->GetAdvancedShaderDefinition()));
        }
        ASSERT_EQ(a.GetInfluenceCount(), b.GetInfluenceCount());
        if (a.GetInfluenceCount())
        {
            EXPECT_EQ(std::memcmp(a.GetInfluences(), b.GetInfluences(), size_t(a.GetInfluenceCount()) * 4),
                      0);
        }
        ASSERT_EQ(a.GetSpans() != nullptr, b.GetSpans() != nullptr);
        if (a.GetSpans())
        {
            EXPECT_EQ(std::memcmp(a.GetSpans(), b.GetSpans(), size_t(v) * 4), 0);
        }
        EXPECT_EQ(a.GetPaletteSize(), b.GetPaletteSize());
        ASSERT_EQ(a.GetPlacements().size(), b.GetPlacements().size());
        for (size_t i = 0; i < a.GetPlacements().size(); ++i)
        {
            EXPECT_EQ(std::memcmp(&a.GetPlacements()[i], &b.GetPlacements()[i], sizeof(CMeshPlacement)), 0);
        }
        if (withEditorFields)
        {
            const CMeshCollisionBox* ba = a.GetCollisionBoxes();
            const CMeshCollisionBox* bb = b.GetCollisionBoxes();
            for (; ba && bb; ba = ba->next, bb = bb->next)
            {
                // The compare covers 64 bytes of box data and leaves out the next link, whose
                // address differs between two separate lists.
                EXPECT_EQ(std::memcmp(ba, bb, 64), 0);
            }
            // The loop stops at the shorter list, so both pointers must be null here; a leftover
            // box on either side fails the test.
            EXPECT_EQ(ba, nullptr);
            EXPECT_EQ(bb, nullptr);
        }
    }

    // Being a fixture member, the registry outlives the geometries that a test body declares as
    // locals.
    CAnimationManager m_registry;
    std::filesystem::path m_root;
    std::vector<std::string> m_savedMaterials;
    std::unique_ptr<ConsoleLogCapture> m_log;
};
