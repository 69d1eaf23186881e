// The run of the graphics-card lightmap computation and the operations of one lightmap.
// Lightmap space is drawn with full-target passes: the light and shadow passes put the
// quad corner (-1, -1) on the target's top-left texel, the accumulation puts it on the
// bottom-left one, so every accumulated sum holds the light images upside down and the
// read-back turns the rows over again.
#include "tools/GpuLightmapRendering.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/Matrix.h"
#include "effects/LightObject.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "platform/RenderDevice.h"
#include "platform/RenderShader.h"
#include "platform/RenderTexture.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/LightmapTexture.h"
#include "render/Material.h"
#include "render/RenderApi.h"
#include "render/RenderQueue.h"
#include "render/RenderTextureTarget.h"
#include "scene/BaseObject.h"
#include "scene/SceneIterator.h"
#include "scene/SceneMainFeel.h"
#include "tools/CycleTimer.h"
#include "tools/GpuShadowCasters.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

constexpr int32_t kGpuQueryCount = 6;
// Lights whose attenuation at the nearest point of the receiver's sphere is no more than
// this light nothing worth a pass.
constexpr float kGpuLightAttenuationLimit = 1.0f / 36.0f;

const char* const kPositionAndNormalShader = "SYS_Editor_LightmapRendering_PositionAndNormal";
const char* const kPointLightShader = "SYS_Editor_LightmapRendering_PointLight";
const char* const kAmbientLightShader = "SYS_Editor_LightmapRendering_AmbientLight";

GpuLightmapRunState gGpuLightmapRun;
std::unique_ptr<platform::RenderQuery> gGpuQueries[kGpuQueryCount];
// The targets of the computation in progress.
std::unique_ptr<CRenderTextureTarget> gGpuTargets[5];

// Lightmaps are an editor's and a lightmap agent's work: the game never makes them.
bool IsGpuLightmapsOn()
{
    return gEngineMode != ENGINE_LOCAL_GAME && gEngineGlobals.RenderingFeel != nullptr &&
           gEngineGlobals.RenderingFeel->GPU_Lightmaps != 0;
}

const float* LightRecordPosition(const CLightObject* light)
{
    return light->GetLightSource().position;
}

// The shader of that name when it is there and usable, else null.
CHardwareShader* FindLightmapShader(const char* name)
{
    CHardwareShader* shader = gHardwareShaderManager.GetShader(name, true, false);
    if (shader == nullptr)
        return nullptr;
    if (!shader->IsLoaded())
        shader->Load();
    if (!shader->IsValid() || shader == gHardwareShaderManager.GetDefaultShader())
        return nullptr;
    return shader;
}

// Compiling a shader while a float target is bound loses the first draw made with it, so
// the computation's shaders are made ready before any target is set.
void PrepareLightmapShaders()
{
    for (const char* name : {kPositionAndNormalShader, kPointLightShader, kAmbientLightShader,
                             "SYS_Editor_LightmapRendering_Shadow_Solid"})
        FindLightmapShader(name);
}

platform::RenderTexture* DeviceTextureOf(CRenderTextureTarget* target)
{
    return target ? const_cast<platform::RenderTexture*>(target->GetDeviceTexture()) : nullptr;
}

// Binds the target as render target 0 and its whole area as viewport; false when it
// cannot be drawn into.
bool BeginFullTargetPass(CRenderTextureTarget* target)
{
    if (target == nullptr || !target->SetAsRenderTarget())
        return false;
    target->SetViewport(0, 0, target->GetWidth(), target->GetHeight());
    GetDeviceStateMaterial().SetDefaultDeviceState();
    return true;
}

// Projection, world and view pushed with identities. The light and shadow passes flip y
// with an orthographic matrix and shift by half a texel on the projection; the
// accumulation shifts the view instead and keeps y as it is.
void PushFullTargetMatrices(const CRenderTextureTarget& target, bool flipped, int32_t& savedMode)
{
    savedMode = rGetMatrixMode();
    const float w = float(target.GetWidth());
    const float h = float(target.GetHeight());
    rMatrixMode(R_PROJECTION);
    rPushMatrix();
    rLoadIdentity();
    if (flipped)
    {
        rTranslate(-1.0f / w, 1.0f / h, 0.0f);
        rMultMatrix(MakeOrthoOffCenterLH(-1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 1.0f));
    }
    rMatrixMode(R_WORLD);
    rPushMatrix();
    rLoadIdentity();
    rMatrixMode(R_VIEW);
    rPushMatrix();
    rLoadIdentity();
    if (!flipped)
        rTranslate(-1.0f / w, 1.0f / h, 0.0f);
}

void PopFullTargetMatrices(int32_t savedMode)
{
    rMatrixMode(R_VIEW);
    rPopMatrix();
    rMatrixMode(R_WORLD);
    rPopMatrix();
    rMatrixMode(R_PROJECTION);
    rPopMatrix();
    rMatrixMode(savedMode);
}

void SetPointFiltering(platform::RenderDevice& device, uint32_t sampler, bool point)
{
    const uint32_t filter =
        uint32_t(point ? platform::RenderTextureFilter::Point : platform::RenderTextureFilter::Linear);
    device.SetSamplerState(sampler, platform::RenderSamplerState::MagFilter, filter);
    device.SetSamplerState(sampler, platform::RenderSamplerState::MinFilter, filter);
    device.SetSamplerState(sampler, platform::RenderSamplerState::MipFilter,
                           uint32_t(platform::RenderTextureFilter::None));
}

void SetOffStates(platform::RenderDevice& device)
{
    device.SetRenderState(platform::RenderState::AlphaBlendEnable, 0);
    device.SetRenderState(platform::RenderState::AlphaTestEnable, 0);
    device.SetRenderState(platform::RenderState::ZEnable, 0);
    device.SetRenderState(platform::RenderState::CullMode, uint32_t(platform::RenderCull::None));
    // Float targets keep all four channels.
    device.SetRenderState(platform::RenderState::ColorWriteEnable,
                          platform::COLORWRITE_RED | platform::COLORWRITE_GREEN | platform::COLORWRITE_BLUE |
                              platform::COLORWRITE_ALPHA);
}

void ReleaseTargets()
{
    for (auto& target : gGpuTargets)
        target.reset();
    gGpuLightmapRun.positionTarget = nullptr;
    gGpuLightmapRun.normalTarget = nullptr;
    gGpuLightmapRun.accumulationTargetA = nullptr;
    gGpuLightmapRun.accumulationTargetB = nullptr;
    gGpuLightmapRun.lightTarget = nullptr;
}

bool CreateTargets(int32_t width, int32_t height)
{
    ReleaseTargets();
    static const char* const kNames[5] = {"bbltmtest.tga", "bbltmtest2.tga", nullptr, nullptr, nullptr};
    bool made = true;
    for (int32_t i = 0; i < 5; ++i)
    {
        gGpuTargets[i] = std::make_unique<CRenderTextureTarget>();
        made = gGpuTargets[i]->InitWithFormat(width, height, false, false, kNames[i],
                                              CRenderTextureTarget::FORMAT_A32B32G32R32F) &&
               made;
    }
    gGpuLightmapRun.positionTarget = gGpuTargets[0].get();
    gGpuLightmapRun.normalTarget = gGpuTargets[1].get();
    gGpuLightmapRun.accumulationTargetA = gGpuTargets[2].get();
    gGpuLightmapRun.accumulationTargetB = gGpuTargets[3].get();
    gGpuLightmapRun.lightTarget = gGpuTargets[4].get();
    return made;
}

// Where the next accumulation writes and what it adds to.
CRenderTextureTarget* AccumulationDestination()
{
    return (gGpuLightmapRun.accumulationCount & 1) ? gGpuLightmapRun.accumulationTargetB
                                                   : gGpuLightmapRun.accumulationTargetA;
}

CRenderTextureTarget* AccumulationSource()
{
    return (gGpuLightmapRun.accumulationCount & 1) ? gGpuLightmapRun.accumulationTargetA
                                                   : gGpuLightmapRun.accumulationTargetB;
}

class GpuLightmapOperations : public CGpuLightmapOperations
{
public:
    void RenderLightGpu(CLightmapTexture& texture, CLightObject* light) override
    {
        if (light == nullptr)
            return;
        CCycleTimer timer;
        timer.Start();
        std::vector<CGpuShadowCaster*> casters;
        texture.CollectShadowCastersGpu(light, casters);
        ConsolePrint("Occluders prepared in: %f sec\n", timer.Stop());
        if (LightRecordPosition(light)[3] != 0.0f)
        {
            texture.RenderLightPassGpu(1, light);
            texture.RenderShadowsGpu(1, light, &casters);
            texture.AccumulateLightGpu();
        }
        else
        {
            // Nothing is added for it: the light target still holds the previous light.
            ConsolePrint(COLOR_RED, "Directional lights not supported yet with GPU");
        }
    }

    void CollectLightsGpu(CLightmapTexture& texture, std::vector<CLightObject*>& lights) override
    {
        lights.clear();
        CBoundingBox box;
        texture.GetWorldBoundingBox(box);
        const CVector3 centre = (box.min + box.max) * 0.5f;
        const float radius = (box.max - box.min).length() * 0.5f;
        for (CLightObject* light : gGpuLightmapRun.lights)
        {
            const float* position = LightRecordPosition(light);
            if (position[3] == 0.0f)
            {
                lights.push_back(light);
                continue;
            }
            const CVector3 at(position[0], position[1], position[2]);
            const float distance = std::max(0.0f, (at - centre).length() - radius);
            if (light->GetAttenuation(distance * distance) > kGpuLightAttenuationLimit)
                lights.push_back(light);
        }
    }

    void CollectShadowCastersGpu(CLightmapTexture& texture, CLightObject* light,
                                 std::vector<CGpuShadowCaster*>& casters) override
    {
        casters.clear();
        if (light == nullptr)
            return;
        CBoundingBox lightBox;
        CBoundingBox receiverBox;
        texture.GetWorldBoundingBox(receiverBox);
        const float* position = LightRecordPosition(light);
        if (position[3] == 0.0f)
        {
            ConsolePrint(COLOR_RED, "Directional lights not supported yet with GPU");
            return;
        }
        const CVector3 at(position[0], position[1], position[2]);
        const float reach = light->GetLightSource().farRange;
        lightBox.min = at - CVector3(reach, reach, reach);
        lightBox.max = at + CVector3(reach, reach, reach);
        receiverBox.min = CVector3(std::min(receiverBox.min.x, at.x), std::min(receiverBox.min.y, at.y),
                                   std::min(receiverBox.min.z, at.z));
        receiverBox.max = CVector3(std::max(receiverBox.max.x, at.x), std::max(receiverBox.max.y, at.y),
                                   std::max(receiverBox.max.z, at.z));
        auto overlaps = [](const CBoundingBox& a, const CBoundingBox& b)
        {
            return a.max.x > b.min.x && a.min.x < b.max.x && a.max.y > b.min.y && a.min.y < b.max.y &&
                   a.max.z > b.min.z && a.min.z < b.max.z;
        };
        for (CGpuShadowCaster* caster : gGpuLightmapRun.casters)
        {
            if (caster == nullptr || !overlaps(caster->worldBox, lightBox) ||
                !overlaps(caster->worldBox, receiverBox))
                continue;
            caster->EnsureBuilt();
            casters.push_back(caster);
        }
    }

    void RenderLightPassGpu(CLightmapTexture&, int32_t kind, CLightObject* light) override
    {
        CRenderTextureTarget* target = gGpuLightmapRun.lightTarget;
        platform::RenderDevice* device = GetRenderDevice();
        if (device == nullptr || !BeginFullTargetPass(target))
            return;
        int32_t savedMode = 0;
        PushFullTargetMatrices(*target, true, savedMode);
        const char* name = kind == 0 ? kAmbientLightShader : kind == 1 ? kPointLightShader : nullptr;
        CHardwareShader* shader = name ? FindLightmapShader(name) : nullptr;
        if (shader != nullptr && (kind == 0 || light != nullptr))
        {
            CMaterial material;
            material.SetShader(shader);
            material.parameters.textureSlots[1] = gGpuLightmapRun.positionTarget->BindAsTexture();
            material.parameters.textureSlots[2] = gGpuLightmapRun.normalTarget->BindAsTexture();
            float* vectors[3] = {material.parameters.vectors[0], material.parameters.vectors[1],
                                 material.parameters.vectors[2]};
            if (kind == 1)
            {
                const CLightSource& source = light->GetLightSource();
                std::copy(source.position, source.position + 4, vectors[0]);
                vectors[1][0] = source.nearRange;
                vectors[1][1] = source.farRange;
                vectors[1][2] = 0.0f;
                vectors[1][3] = 1.0f;
                std::copy(source.color, source.color + 4, vectors[2]);
            }
            else
            {
                const float* ambient = gCurrentSceneFeel ? gCurrentSceneFeel->Scene_ambient_color : nullptr;
                for (int32_t c = 0; c < 4; ++c)
                    vectors[2][c] = ambient ? ambient[c] : 0.0f;
            }
            rFlushTransforms();
            if (shader->BeginPass(material, 0))
            {
                SetOffStates(*device);
                for (uint32_t sampler = 0; sampler < 3; ++sampler)
                    SetPointFiltering(*device, sampler, true);
                struct QuadVertex
                {
                    float x, y, z;
                    float u, v;
                };
                // Halfway into the depth range: a quad on the near plane itself may be clipped.
                const QuadVertex quad[4] = {
                    {-1.0f, -1.0f, 0.5f, 0.0f, 0.0f},
                    {1.0f, -1.0f, 0.5f, 1.0f, 0.0f},
                    {1.0f, 1.0f, 0.5f, 1.0f, 1.0f},
                    {-1.0f, 1.0f, 0.5f, 0.0f, 1.0f},
                };
                // The vertex program reads its inputs by semantic through a declaration.
                platform::RenderVertexElement elements[2];
                elements[0].type = platform::RenderDeclType::Float3;
                elements[0].usage = platform::RenderDeclUsage::Position;
                elements[1].offset = 12;
                elements[1].type = platform::RenderDeclType::Float2;
                elements[1].usage = platform::RenderDeclUsage::TexCoord;
                device->SetFvf(platform::FVF_XYZ | (1u << platform::FVF_TEXCOUNT_SHIFT));
                std::unique_ptr<platform::RenderVertexDeclaration> declaration =
                    device->CreateVertexDeclaration(elements, 2);
                device->SetVertexDeclaration(declaration.get());
                device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleFan, 2, quad, sizeof(QuadVertex));
                device->SetVertexDeclaration(nullptr);
                shader->EndPass(material);
                for (uint32_t sampler = 0; sampler < 3; ++sampler)
                    SetPointFiltering(*device, sampler, false);
            }
        }
        PopFullTargetMatrices(savedMode);
        GetDeviceStateMaterial().SetDefaultDeviceState();
    }

    void RenderShadowsGpu(CLightmapTexture& texture, int32_t kind, CLightObject* light,
                          const std::vector<CGpuShadowCaster*>* casters) override
    {
        CRenderTextureTarget* target = gGpuLightmapRun.lightTarget;
        if (casters == nullptr || light == nullptr || !BeginFullTargetPass(target))
            return;
        int32_t savedMode = 0;
        PushFullTargetMatrices(*target, true, savedMode);
        const float* position = LightRecordPosition(light);
        const CVector3 at(position[0], position[1], position[2]);
        CBoundingBox box;
        texture.GetWorldBoundingBox(box);
        float distance = 0.0f;
        for (int32_t corner = 0; corner < 8; ++corner)
        {
            const CVector3 point((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                                 (corner & 4) ? box.max.z : box.min.z);
            distance = std::max(distance, (point - at).length());
        }
        distance = std::min(distance, light->GetLightSource().farRange);
        CCycleTimer timer;
        timer.Start();
        GetDeviceStateMaterial().SetDefaultDeviceState();
        int32_t quads = 0;
        for (CGpuShadowCaster* caster : *casters)
            if (caster)
                quads += caster->RenderShadow(kind, light, distance);
        ConsolePrint("Shadowing quads: %d in %f sec.\n", quads, timer.Stop());
        PopFullTargetMatrices(savedMode);
        GetDeviceStateMaterial().SetDefaultDeviceState();
    }

    int32_t DrawReceiverMaterials(CLightmapTexture&, const std::vector<CMaterial*>& materials, int32_t) override
    {
        CHardwareShader* shader = FindLightmapShader(kPositionAndNormalShader);
        if (shader == nullptr)
            return 0;
        int32_t drawn = 0;
        for (CMaterial* material : materials)
        {
            if (material == nullptr)
                continue;
            CMaterial copy(*material);
            copy.SetShader(shader);
            copy.flags |= MATERIAL_TWO_SIDED | MATERIAL_COLOR_WRITE | MATERIAL_ALPHA_WRITE;
            copy.alphaTest = MATERIAL_ALPHA_TEST_OFF;
            const Matrix world = material->worldMatrix ? *material->worldMatrix : Matrix();
            for (int32_t column = 0; column < 4; ++column)
                for (int32_t row = 0; row < 4; ++row)
                    copy.parameters.vectors[4 + column][row] = world.m[row][column];
            RenderMaterial(&copy);
            ++drawn;
        }
        return drawn;
    }

    void AccumulateLightGpu(CLightmapTexture&) override
    {
        CRenderTextureTarget* destination = AccumulationDestination();
        CRenderTextureTarget* previous = AccumulationSource();
        CRenderTextureTarget* light = gGpuLightmapRun.lightTarget;
        platform::RenderDevice* device = GetRenderDevice();
        if (device == nullptr || previous == nullptr || light == nullptr || !BeginFullTargetPass(destination))
            return;
        int32_t savedMode = 0;
        PushFullTargetMatrices(*destination, false, savedMode);
        rFlushTransforms();
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetVertexDeclaration(nullptr);
        device->SetTexture(0, DeviceTextureOf(light));
        device->SetTexture(1, DeviceTextureOf(previous));
        SetPointFiltering(*device, 0, true);
        SetPointFiltering(*device, 1, true);
        using platform::TA_CURRENT;
        using platform::TA_TEXTURE;
        SetColorOpArg1(0, uint32_t(platform::RenderTextureOp::SelectArg1), TA_TEXTURE);
        SetAlphaOpArg1(0, uint32_t(platform::RenderTextureOp::SelectArg1), TA_TEXTURE);
        SetColorOpArgs(1, uint32_t(platform::RenderTextureOp::Add), TA_CURRENT, TA_TEXTURE);
        SetAlphaOpArgs(1, uint32_t(platform::RenderTextureOp::Add), TA_CURRENT, TA_TEXTURE);
        device->SetTextureStageState(0, platform::RenderTextureStageState::TexCoordIndex, 0);
        device->SetTextureStageState(1, platform::RenderTextureStageState::TexCoordIndex, 1);
        SetOffStates(*device);
        device->SetRenderState(platform::RenderState::Lighting, 0);
        struct AccumulationVertex
        {
            float x, y, z;
            uint32_t colour;
            float sets[8][4];
        };
        AccumulationVertex quad[4] = {};
        static const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        static const float kSet0[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        static const float kSet1[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int32_t v = 0; v < 4; ++v)
        {
            quad[v].x = kCorners[v][0];
            quad[v].y = kCorners[v][1];
            quad[v].z = 0.5f;
            quad[v].sets[0][0] = kSet0[v][0];
            quad[v].sets[0][1] = kSet0[v][1];
            quad[v].sets[0][3] = 1.0f;
            quad[v].sets[1][0] = kSet1[v][0];
            quad[v].sets[1][1] = kSet1[v][1];
            quad[v].sets[1][3] = 1.0f;
        }
        uint32_t fvf = platform::FVF_XYZ | platform::FVF_DIFFUSE | (8u << platform::FVF_TEXCOUNT_SHIFT);
        for (uint32_t set = 0; set < 8; ++set)
            fvf |= 2u << (16 + set * 2); // four floats per set
        device->SetFvf(fvf);
        device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleFan, 2, quad, sizeof(AccumulationVertex));
        DisableTextureStage(1);
        rTexEnv(0, 0, 0);
        SetPointFiltering(*device, 0, false);
        SetPointFiltering(*device, 1, false);
        device->SetTexture(0, nullptr);
        device->SetTexture(1, nullptr);
        PopFullTargetMatrices(savedMode);
        ++gGpuLightmapRun.accumulationCount;
    }

    bool SaveGpuResult(CLightmapTexture& texture) override
    {
        // The last accumulation's destination holds the sum.
        CRenderTextureTarget* sum = (gGpuLightmapRun.accumulationCount & 1) ? gGpuLightmapRun.accumulationTargetA
                                                                            : gGpuLightmapRun.accumulationTargetB;
        platform::RenderDevice* device = GetRenderDevice();
        if (device == nullptr || sum == nullptr || sum->IsCube() || !sum->HasTexture())
            return false;
        std::vector<float> rgba;
        if (!device->ReadTextureFloats(*sum->GetDeviceTexture(), rgba))
        {
            ConsolePrint(COLOR_RED, "Lightmap sum could not be read back from the graphics card");
            return false;
        }
        const int32_t w = sum->GetWidth();
        const int32_t h = sum->GetHeight();
        if (rgba.size() != size_t(w) * size_t(h) * 4)
            return false;
        std::vector<Vector> colours(size_t(w) * size_t(h));
        for (int32_t row = 0; row < h; ++row)
            for (int32_t x = 0; x < w; ++x)
            {
                const float* texel = &rgba[(size_t(row) * size_t(w) + size_t(x)) * 4];
                colours[size_t(h - 1 - row) * size_t(w) + size_t(x)] = Vector(texel[0], texel[1], texel[2], texel[3]);
            }
        return texture.SaveImage(colours.data(), w, h);
    }

    void RenderPositionsAndNormals(CLightmapTexture& texture) override
    {
        platform::RenderDevice* device = GetRenderDevice();
        CRenderTextureTarget* positions = gGpuLightmapRun.positionTarget;
        CRenderTextureTarget* normals = gGpuLightmapRun.normalTarget;
        if (device == nullptr)
            return;
        platform::RenderTargetView normalView;
        normalView.texture = DeviceTextureOf(normals);
        if (positions != nullptr && normalView.texture != nullptr && positions->SetAsRenderTarget() &&
            device->SetRenderTarget(1, normalView) == platform::RenderResult::Ok)
        {
            positions->SetViewport(0, 0, positions->GetWidth(), positions->GetHeight());
            uint32_t flags = platform::CLEAR_TARGET;
            if (device->GetDepthStencilSurface() != nullptr)
                flags |= platform::CLEAR_ZBUFFER | platform::CLEAR_STENCIL;
            device->Clear(flags, 0, 1.0f, 0);
            GetDeviceStateMaterial().SetDefaultDeviceState();
            const int32_t savedMode = rGetMatrixMode();
            rMatrixMode(R_PROJECTION);
            rPushMatrix();
            rLoadIdentity();
            rMultMatrix(MakeOrthoOffCenterLH(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f));
            rMatrixMode(R_WORLD);
            rPushMatrix();
            rLoadIdentity();
            rMatrixMode(R_VIEW);
            rPushMatrix();
            rLoadIdentity();
            texture.DrawReceiver(0);
            PopFullTargetMatrices(savedMode);
        }
        device->SetRenderTarget(1, platform::RenderTargetView{});
    }

    bool ComputeOnGpu(CLightmapTexture& texture) override
    {
        if (gEngineMode == ENGINE_LOCAL_GAME)
        {
            ConsolePrint(COLOR_RED, "Lightmaps are not computed in the game");
            return false;
        }
        std::vector<CLightObject*> lights;
        texture.CollectLightsGpu(lights);
        PrepareLightmapShaders();
        // Inside an open frame the frame stays the caller's.
        const bool ownScene = !IsSceneOpen();
        CRenderTextureTarget::StoreRenderTarget(ownScene, 2);
        bool written = false;
        const int32_t w = texture.GetWidth();
        const int32_t h = texture.GetHeight();
        if (w > 0 && h > 0 && GetRenderDevice() != nullptr)
        {
            if (!CreateTargets(w, h))
                ConsolePrint(COLOR_RED, "Lightmap targets of %d x %d texels cannot be made on the graphics card", w,
                             h);
            else
            {
                texture.RenderPositionsAndNormals();
                for (CRenderTextureTarget* target : {gGpuLightmapRun.accumulationTargetA,
                                                     gGpuLightmapRun.accumulationTargetB, gGpuLightmapRun.lightTarget})
                    if (BeginFullTargetPass(target))
                    {
                        platform::RenderDevice* device = GetRenderDevice();
                        uint32_t flags = platform::CLEAR_TARGET;
                        if (device->GetDepthStencilSurface() != nullptr)
                            flags |= platform::CLEAR_ZBUFFER | platform::CLEAR_STENCIL;
                        device->Clear(flags, 0, 1.0f, 0);
                    }
                gGpuLightmapRun.accumulationCount = 0;
                const int32_t count = int32_t(lights.size());
                for (int32_t i = 0; i < count; ++i)
                {
                    gGpuLightmapRun.lightIndex = i;
                    texture.RenderLightGpu(lights[i]);
                }
                gGpuLightmapRun.lightIndex = count;
                texture.RenderLightPassGpu(0, nullptr);
                texture.AccumulateLightGpu();
                ++gGpuLightmapRun.lightIndex;
                written = texture.SaveGpuResult();
            }
            ReleaseTargets();
        }
        CRenderTextureTarget::SwitchToStoredRenderTarget(ownScene, 2);
        return written;
    }
};

GpuLightmapOperations gGpuLightmapOperations;

// Quad q is the triangles (4q, 4q + 1, 4q + 2) and (4q, 4q + 2, 4q + 3).
bool FillQuadIndexBuffer(CIndexBuffer& buffer)
{
    buffer.SetSize(kGpuQuadIndexCount, true, true);
    if (!buffer.Lock() || buffer.GetLockedPointer() == nullptr)
        return false;
    uint16_t* indices = buffer.GetLockedPointer();
    for (int32_t q = 0; q < kGpuQuadCount; ++q)
    {
        const uint16_t first = uint16_t(4 * q);
        uint16_t* quad = indices + 6 * q;
        quad[0] = first;
        quad[1] = uint16_t(first + 1);
        quad[2] = uint16_t(first + 2);
        quad[3] = first;
        quad[4] = uint16_t(first + 2);
        quad[5] = uint16_t(first + 3);
    }
    buffer.Unlock();
    return true;
}

} // namespace

GpuLightmapRunState& GetGpuLightmapRun()
{
    return gGpuLightmapRun;
}

bool BeginGpuLightmapRendering()
{
    if (!IsGpuLightmapsOn())
        return true;
    // A run left open is closed first, so nothing is gathered twice.
    if (gGpuLightmapRun.active)
        EndGpuLightmapRendering();
    gGpuLightmapRun.active = true;
    platform::RenderDevice* device = GetRenderDevice();
    bool queryFailed = false;
    gGpuLightmapRun.queryCount = 0;
    for (auto& query : gGpuQueries)
    {
        query = device ? device->CreateQuery(platform::RenderQueryType::Occlusion) : nullptr;
        if (query == nullptr)
        {
            ConsolePrint(COLOR_RED, "Occlusion query not supported");
            queryFailed = true;
        }
        else
            ++gGpuLightmapRun.queryCount;
    }

    CSceneIterator walk(CSceneIterator::kWalkAll);
    for (CBaseObject* object = walk.Next(); object != nullptr; object = walk.Next())
    {
        if (object->Optimized == 1)
            continue;
        if (object->typeBits & TYPE_LIGHT)
        {
            auto* light = dynamic_cast<CLightObject*>(object);
            if (light && light->Dynamic_light == 0 && light->Affects_lightmaps != 0)
                gGpuLightmapRun.lights.push_back(light);
        }
        else if (object->typeBits & TYPE_MESH)
        {
            auto* mesh = dynamic_cast<CMeshObject*>(object);
            CMeshTemplate* meshTemplate = mesh ? mesh->GetMeshTemplate() : nullptr;
            if (meshTemplate && meshTemplate->Cast_lightmap_shadow != 0)
                gGpuLightmapRun.casters.push_back(new CGpuMeshShadowCaster(mesh));
        }
    }

    if (gGpuLightmapRun.quadIndexBuffer == nullptr)
    {
        gGpuLightmapRun.quadIndexBuffer = new CIndexBuffer(true, 0);
        if (device == nullptr || !FillQuadIndexBuffer(*gGpuLightmapRun.quadIndexBuffer))
        {
            ConsolePrint(COLOR_RED, "Lightmap error!");
            EndGpuLightmapRendering();
            return false;
        }
    }
    if (queryFailed)
    {
        ConsolePrint(COLOR_RED, "Lightmap error!");
        EndGpuLightmapRendering();
        return false;
    }
    RecreateDepthStencil(2048, 2048);
    return true;
}

void EndGpuLightmapRendering()
{
    std::vector<CLightObject*>().swap(gGpuLightmapRun.lights);
    for (auto& query : gGpuQueries)
        query.reset();
    gGpuLightmapRun.queryCount = 0;
    for (CGpuShadowCaster* caster : gGpuLightmapRun.casters)
        delete caster;
    std::vector<CGpuShadowCaster*>().swap(gGpuLightmapRun.casters);
    delete gGpuLightmapRun.quadIndexBuffer;
    gGpuLightmapRun.quadIndexBuffer = nullptr;
    ReleaseTargets();
    if (gGpuLightmapRun.active && IsGpuLightmapsOn() && GetRenderDevice() != nullptr)
        RecreateDepthStencil(0, 0);
    gGpuLightmapRun.active = false;
}

void InstallGpuLightmapOperations()
{
    SetGpuLightmapOperations(&gGpuLightmapOperations);
}
