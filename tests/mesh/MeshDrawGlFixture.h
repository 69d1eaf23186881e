// Mesh objects drawn on the OpenGL device and read back: the GL test device in the local
// editor's engine mode, the templates and objects a test makes, and a frame looking along +z
// at the plane z = 0, 20 units across, world x to the right and world y up.
#pragma once

#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/Matrix.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "render/RenderQueue.h"
#include "tests/render/GlTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// One two-sided quad of one material facing -z, over origin..origin + size in x and y.
inline void BuildTwoSidedQuad(CMeshGeometry& g, float origin, float size)
{
    g.AllocateVertices(4, false);
    for (int v = 0; v < 4; ++v)
        g.GetVertices()[v] = {
            origin + float(v % 2) * size, origin + float(v / 2) * size, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f};
    auto triangles = std::make_unique<uint16_t[]>(6);
    const uint16_t quad[6] = {0, 1, 3, 0, 3, 2};
    std::memcpy(triangles.get(), quad, sizeof(quad));
    g.SetTriangles(2, std::move(triangles), std::make_unique<uint8_t[]>(2));
    auto* material = new CMeshMaterial("quad");
    material->endTriangle = 2;
    material->twoSided = 1;
    g.SetMaterials(material);
}

class MeshDrawGlFixture : public ::testing::Test
{
protected:
    static constexpr int kScreen = 64;

    void SetUp() override
    {
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_EDITOR;
        m_device.Start("meshdrawgl", kScreen, kScreen);
    }

    void TearDown() override
    {
        ClearRenderQueue();
        ClearObjects();
        m_templates.clear();
        m_device.Stop();
        gEngineMode = m_savedMode;
    }

    // The fixture keeps the template until the test ends.
    CMeshTemplate& Keep(std::unique_ptr<CMeshTemplate> meshTemplate)
    {
        m_templates.push_back(std::move(meshTemplate));
        return *m_templates.back();
    }

    // An object of the template at `at`, drawn in one plain colour.
    CMeshObject& Place(CMeshTemplate& meshTemplate, const Matrix& at, const Vector& colour)
    {
        auto object = std::make_unique<CMeshObject>();
        object->objectTemplate = &meshTemplate;
        object->renderMatrix = at;
        EXPECT_TRUE(object->EnsureRenderData());
        object->KillSolidShadersAndSwitchToConstantColor(colour);
        m_objects.push_back(std::move(object));
        return *m_objects.back();
    }

    void ClearObjects()
    {
        for (auto& object : m_objects)
            object->objectTemplate = nullptr;
        m_objects.clear();
    }

    // Every placed object in one frame, seen from the front (left-handed) or as the game's
    // cameras see it (right-handed, along -z).
    void DrawFrame(GlTestDevice::Handedness handedness = GlTestDevice::Handedness::Left)
    {
        const bool left = handedness == GlTestDevice::Handedness::Left;
        m_device.Frame(
            10.0f, left ? GlTestDevice::FrontView() : GlTestDevice::GameFrontView(),
            [this]
            {
                for (auto& object : m_objects)
                    object->Render(11, 0);
            },
            handedness);
    }

    // The pixel over world point (x, y) as 0x00BBGGRR.
    uint32_t PixelAt(float x, float y)
    {
        return m_device.Pixel(int((x + 10.0f) / 20.0f * kScreen), int((10.0f - y) / 20.0f * kScreen));
    }

    GlTestDevice m_device;
    int32_t m_savedMode = 0;
    std::vector<std::unique_ptr<CMeshTemplate>> m_templates;
    std::vector<std::unique_ptr<CMeshObject>> m_objects;
};
