// Lens flares.
// BM_DrawFlares: the elements of one lens-flare object with all eight elements textured,
// drawn from the occlusion callback into the effects pool with a sink that discards what it
// is shown (target: under 5 µs per object). BM_DrawFlaresBaseline: the same eight quads of
// four vertices written as eight pool objects with AddVertices, without the falloff, the
// placement and the materials (the floor of BM_DrawFlares).
#include "core/Matrix.h"
#include "effects/LensFlareSystem.h"
#include "files/PropertyDescriptor.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/VertexBuffer.h"
#include "scene/ObjectManager.h"
#include "scene/OcclusionCuller.h"

#include "EffectsPoolScene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace lensflarebench
{
// The pool takes at most this many objects before its frame is reset.
constexpr int32_t kObjectsPerFrame = 2000;
constexpr int32_t kFlaresPerFrame = kObjectsPerFrame / CLensFlareSystem::kElementCount;

std::string RingTexel(int, int)
{
    return std::string{char(200), char(180), char(90), char(255)};
}

// The renderer on the recording device (recording off), whose query pool lets lens flares
// take their textures, an object manager with its culler, and the effects pool scene with
// one 8 x 8 picture; a lens-flare system with all eight elements showing it. All undone at
// the end.
class FlareScene
{
public:
    FlareScene()
    {
        auto device = std::make_unique<platform::RecordingRenderDevice>(1024, 768);
        platform::RecordingRenderDevice* recorder = device.get();
        InitEngineCoreWithDevice(std::move(device));
        recorder->SetRecording(false);
        m_savedManager = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        m_pool = std::make_unique<effectspoolscene::EffectsPoolScene>("lensflarebench", "ring.tga", 8,
                                                                      RingTexel, kObjectsPerFrame);
        flares.Full_intensity_radius = 100.0f;
        flares.Zero_intensity_radius = 400.0f;
        for (CLensFlareSystem::Element& element : flares.elements)
            CTextProperty::AssignText(element.Texture_file, "ring.tga");
        flares.LoadResources();
        screen.viewportWidth = 1024;
        screen.viewportHeight = 768;
        screen.inverseWorldViewProjection = Matrix::IDENTITY;
    }
    ~FlareScene()
    {
        flares.ReleaseResources();
        m_pool.reset();
        m_manager.reset();
        gObjectManager = m_savedManager;
        CloseEngineCore();
    }
    FlareScene(const FlareScene&) = delete;
    FlareScene& operator=(const FlareScene&) = delete;

    static void NewFrame() { effectspoolscene::EffectsPoolScene::NewFrame(); }
    bool Ready() const
    {
        for (int32_t i = 0; i < CLensFlareSystem::kElementCount; ++i)
            if (flares.GetTextureIndex(i) <= 0)
                return false;
        return true;
    }

    CLensFlareSystem flares;
    COcclusionFrame screen;

private:
    std::unique_ptr<CObjectManager> m_manager;
    CObjectManager* m_savedManager = nullptr;
    std::unique_ptr<effectspoolscene::EffectsPoolScene> m_pool;
};

void BM_DrawFlares(benchmark::State& state)
{
    FlareScene scene;
    if (!scene.Ready())
    {
        state.SkipWithError("the element textures did not load");
        return;
    }
    int32_t drawn = 0;
    for (auto _ : state)
    {
        if (drawn++ % kFlaresPerFrame == 0)
            FlareScene::NewFrame();
        // A light up and right of the centre, inside the full-intensity radius.
        scene.flares.DrawFlares(scene.screen, 512.0f + 80.0f, 384.0f + 40.0f, 0.9f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DrawFlares)->Unit(benchmark::kMicrosecond);

void BM_DrawFlaresBaseline(benchmark::State& state)
{
    FlareScene scene;
    const float quad[4][5] = {{-0.1f, -0.1f, 0.01f, 0.0f, 0.0f},
                              {0.1f, -0.1f, 0.01f, 1.0f, 0.0f},
                              {0.1f, 0.1f, 0.01f, 1.0f, 1.0f},
                              {-0.1f, 0.1f, 0.01f, 0.0f, 1.0f}};
    CMeshDataPool& pool = gMeshDataPool;
    int32_t drawn = 0;
    for (auto _ : state)
    {
        if (drawn++ % kFlaresPerFrame == 0)
            FlareScene::NewFrame();
        for (int32_t element = 0; element < CLensFlareSystem::kElementCount; ++element)
        {
            if (!pool.BeginObject(VERTEX_POSITION | VERTEX_TEXCOORD0, 4, 0))
                continue;
            if (pool.BeginRange(PRIMITIVE_TRIANGLE_FAN))
            {
                pool.AddVertices(quad, int32_t(sizeof(quad[0])), 4);
                pool.EndRange(0);
            }
            pool.EndObject(false);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DrawFlaresBaseline)->Unit(benchmark::kMicrosecond);
} // namespace lensflarebench
