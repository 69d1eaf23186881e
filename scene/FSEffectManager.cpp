// CFSEffectManager: the on/off state of the full-screen effects, the rules that allow
// them, the items of the scene settings groups being blended, the blended scene parameters
// and the frame redirect with the full-screen, glow and cross-fade passes.
#include "scene/FSEffectManager.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/GlobalFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/RenderingFeel.h"
#include "render/DeviceResources.h"
#include "render/HardwareShader.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/PrimitiveRange.h"
#include "render/ProjectedShadowManager.h"
#include "render/RenderApi.h"
#include "render/RenderContexts.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTextureTarget.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "scene/SceneMainFeel.h"

#include <algorithm>

CFSEffectManager gFSEffectManager;
bool gPixelShadersSupported = false;

namespace fseffectmanager
{
// Without the Rendering group the shader settings count as off.
bool ShadersInObjectsOn()
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    return rendering != nullptr && rendering->Enable_shaders_in_objects != 0;
}
// Weights at or below this count as faded out.
constexpr float kFadedOut = 1e-6f;
// (resolution + 1)^2 vertices must stay addressable by 16-bit indices.
constexpr int32_t kMaxGridResolution = 254;
constexpr int32_t kGridFloatsPerVertex = 9;
constexpr int32_t kGridFormat = VERTEX_POSITION | VERTEX_TEXCOORD0 | VERTEX_TEXCOORD1 | VERTEX_TEXCOORD2;
// Glow edge when the game settings do not name one.
constexpr int32_t kDefaultGlowSize = 256;
constexpr int32_t kMinGlowSize = 16;
// The one-sided Gaussian taps the blur kernel leans towards as its value nears 1.
constexpr float kGaussianTaps[4] = {0.20298778f, 0.18843734f, 0.13539374f, 0.07467503f};
// Blur package slots: kernel value, the pass pair's start offsets and increments.
constexpr int32_t kBlurKernelFloat = 7;
constexpr int32_t kBlurWeightsVector = 2;
constexpr int32_t kBlurOffsetsVector = 4;
constexpr int32_t kBlurFirstStart = 5;
constexpr int32_t kBlurFirstStep = 6;
constexpr int32_t kBlurSecondStart = 7;
constexpr int32_t kBlurSecondStep = 8;
constexpr int32_t kFullScreenGridVector = 9;

// The glow borrows the shadow atlas targets (made on demand, whatever the shadow mode).
bool ShadowAtlasGlowBuffers(CRenderTextureTarget*& a, CRenderTextureTarget*& b)
{
    gProjectedShadowManager.CreateTargets();
    a = gProjectedShadowManager.GetAtlas();
    b = gProjectedShadowManager.GetCasterAtlas();
    return a != nullptr && b != nullptr && a->HasTexture() && b->HasTexture();
}

CFSEffectManager::GlowBufferSource gGlowBufferSource = ShadowAtlasGlowBuffers;

// The game setting is read by name: its group may not carry it, and then the default holds.
int32_t GlowSizeSetting()
{
    const CGlobalFeel* global = gEngineGlobals.GlobalFeel;
    const CPropertyList* list = global ? global->GetPropertyList() : nullptr;
    if (list == nullptr)
        return kDefaultGlowSize;
    void* base = const_cast<CGlobalFeel*>(global);
    const CPropertyDescriptor* descriptor = list->FindProperty("Full_screen_glow_texture_size", base);
    if (descriptor == nullptr ||
        (descriptor->GetKind() != PROPERTY_INT && descriptor->GetKind() != PROPERTY_ENUM))
        return kDefaultGlowSize;
    return *static_cast<const int32_t*>(descriptor->GetAddress(base));
}

void CopyColor(Vector& out, const float in[4])
{
    out = Vector(in[0], in[1], in[2], in[3]);
}

void AddWeighted(Vector& sum, const float in[4], float weight)
{
    sum.x += weight * in[0];
    sum.y += weight * in[1];
    sum.z += weight * in[2];
    sum.w += weight * in[3];
}

void Scale(Vector& v, float s)
{
    v = Vector(v.x * s, v.y * s, v.z * s, v.w * s);
}

uint32_t PackColor(const float color[4])
{
    auto byte = [](float c) { return uint32_t(std::clamp(c * 255.0f, 0.0f, 255.0f)); };
    return (byte(color[3]) << 24) | (byte(color[0]) << 16) | (byte(color[1]) << 8) | byte(color[2]);
}

void SetState(platform::RenderDevice& device, platform::RenderState state, uint32_t value)
{
    device.SetRenderState(state, value);
}

void SetSamplers(platform::RenderDevice& device, bool mipmaps)
{
    using platform::RenderSamplerState;
    using platform::RenderTextureFilter;
    for (uint32_t sampler = 0; sampler < 2; ++sampler)
    {
        device.SetSamplerState(sampler, RenderSamplerState::MinFilter, uint32_t(RenderTextureFilter::Linear));
        device.SetSamplerState(sampler, RenderSamplerState::MagFilter, uint32_t(RenderTextureFilter::Linear));
        device.SetSamplerState(sampler, RenderSamplerState::MipFilter,
                               uint32_t(mipmaps ? RenderTextureFilter::Linear : RenderTextureFilter::None));
    }
}

// One screen quad as a two-triangle fan: position and one coordinate set.
struct PassVertex
{
    float x, y, z;
    float u, v;
};

// Draws source into destination through the material's first pass; the device's render
// target, matrices and viewport are as before afterwards.
bool RenderPass(CMaterial* material, CRenderTextureTarget& destination, CRenderTextureTarget& source,
                int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr || material == nullptr || material->GetShader() == nullptr || dw <= 0 || dh <= 0)
        return false;
    const platform::RenderTargetView saved = device->GetRenderTarget(0);
    const ViewportRect viewport = GetViewport();
    if (!destination.SetAsRenderTarget(0))
    {
        device->SetRenderTarget(0, saved);
        SetViewportRect(viewport);
        return false;
    }
    rMatrixMode(R_PROJECTION);
    rPushMatrix();
    rLoadIdentity();
    rMatrixMode(R_VIEW);
    rPushMatrix();
    rLoadIdentity();
    SetViewport(0, destination.GetHeight() - dh, dw, dh);
    SetState(*device, platform::RenderState::AlphaBlendEnable, 0);
    // The quad is drawn whatever winding the last queued material left culled.
    SetState(*device, platform::RenderState::CullMode, uint32_t(platform::RenderCull::None));
    material->parameters.textureSlots[0] = source.BindAsTexture();
    device->SetSamplerState(1, platform::RenderSamplerState::MinFilter,
                            uint32_t(platform::RenderTextureFilter::Linear));
    rFlushTransforms();
    ComputeWorldViewMatrices();
    bool drawn = false;
    CHardwareShader* shader = material->GetShader();
    if (shader->BeginPass(*material, 0))
    {
        const float px = 1.0f / float(dw);
        const float py = 1.0f / float(dh);
        const float u = float(sw) / float(std::max(1, source.GetWidth()));
        const float v = float(sh) / float(std::max(1, source.GetHeight()));
        const PassVertex quad[4] = {{-1.0f - px, 1.0f + py, 0.0f, 0.0f, 0.0f},
                                    {1.0f - px, 1.0f + py, 0.0f, u, 0.0f},
                                    {1.0f - px, -1.0f + py, 0.0f, u, v},
                                    {-1.0f - px, -1.0f + py, 0.0f, 0.0f, v}};
        device->SetFvf(CVertexBuffer::GetFormatFvf(VERTEX_POSITION | VERTEX_TEXCOORD0));
        drawn = device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleFan, 2, quad,
                                        sizeof(PassVertex)) == platform::RenderResult::Ok;
        shader->EndPass(*material);
    }
    source.UnbindAsTexture();
    material->parameters.textureSlots[0] = nullptr;
    rMatrixMode(R_VIEW);
    rPopMatrix();
    rMatrixMode(R_PROJECTION);
    rPopMatrix();
    rMatrixMode(R_VIEW);
    rFlushTransforms();
    device->SetRenderTarget(0, saved);
    SetViewportRect(viewport);
    return drawn;
}
// Advances an item's transition; true (its scene resources released) once it has faded out
// or lost its effect, so the list drops it.
bool IsFadedOut(const std::unique_ptr<CFSEffectItem>& each)
{
    CSceneMainFeel* effect = each->GetEffect();
    if (effect == nullptr)
        return true;
    if (effect->UpdateTransition() || effect->GetBlendValue() > kFadedOut)
        return false;
    effect->ReleaseSceneResources();
    return true;
}

} // namespace fseffectmanager

// ---------------------------------------------------------------------------------------
// Items

CFSEffectItem::~CFSEffectItem()
{
    Release();
}

void CFSEffectItem::Build(CSceneMainFeel* group)
{
    Release();
    m_effect = group;
    if (group == nullptr)
        return;
    group->BindEffectItem(this);
    resolution = group->Screen_tesselation_factor;

    const struct
    {
        CHardwareShaderParamPackage& package;
        std::unique_ptr<CMaterial>& material;
    } shaders[] = {{group->Full_screen_shader, m_fullScreenMaterial},
                   {group->Glow_detection_shader, m_glowDetectionMaterial},
                   {group->Glow_blur_shader, m_glowBlurMaterial}};
    for (const auto& shader : shaders)
    {
        CHardwareShader* program = shader.package.GetShader();
        if (program == nullptr)
            continue;
        // An unusable shader spoils this and every later material of the item.
        valid = valid && program->IsValid();
        if (!valid)
            continue;
        if (&shader.material == &m_fullScreenMaterial && resolution > 1)
            CreateGrid();
        shader.material = std::make_unique<CMaterial>();
        if (&shader.material == &m_fullScreenMaterial)
            shader.material->stream0 = m_gridVertices.get();
        shader.material->SetShader(program);
        shader.package.CopyToMaterial(*shader.material);
    }
}

void CFSEffectItem::CreateGrid()
{
    if (resolution > fseffectmanager::kMaxGridResolution)
    {
        ConsolePrint(2, "Screen_tesselation_factor %d is more than %d; using %d\n", resolution,
                     fseffectmanager::kMaxGridResolution, fseffectmanager::kMaxGridResolution);
        resolution = fseffectmanager::kMaxGridResolution;
    }
    const int32_t n = resolution;
    const int32_t stride = n + 1;
    m_gridVertices = std::make_unique<CVertexBuffer>(false, 0);
    m_gridData.assign(size_t(stride * stride * fseffectmanager::kGridFloatsPerVertex), 0.0f);
    BuildGrid(0.0f, 0.0f, 0.0f, 0.0f);

    // The cells' triangles are stored last to first, which also turns each one's winding.
    std::vector<uint16_t> indices;
    indices.reserve(size_t(n * n * 6));
    for (int32_t i = 0; i < n; ++i)
    {
        for (int32_t j = 0; j < n; ++j)
        {
            const uint16_t cell[6] = {uint16_t(i * stride + j),           uint16_t(i * stride + j + 1),
                                      uint16_t((i + 1) * stride + j),     uint16_t(i * stride + j + 1),
                                      uint16_t((i + 1) * stride + j + 1), uint16_t((i + 1) * stride + j)};
            indices.insert(indices.end(), cell, cell + 6);
        }
    }
    std::reverse(indices.begin(), indices.end());
    m_gridIndices = std::make_unique<CIndexBuffer>(true, 0);
    m_gridIndices->SetData(int32_t(indices.size()), indices.data(), true);
    m_gridRange = std::make_unique<CPrimitiveRange>(m_gridIndices.get(), PRIMITIVE_TRIANGLE_LIST);
    m_gridRange->SetRange(0, int32_t(indices.size()), uint16_t(stride * stride));
}

void CFSEffectItem::BuildGrid(float uScale1, float vScale1, float uScale2, float vScale2)
{
    const float scales[4] = {uScale1, vScale1, uScale2, vScale2};
    if (!m_gridVertices || std::equal(scales, scales + 4, gridRect))
        return;
    std::copy(scales, scales + 4, gridRect);
    const int32_t n = resolution;
    float* out = m_gridData.data();
    for (int32_t i = 0; i <= n; ++i)
    {
        const float f = float(i) / float(n);
        for (int32_t j = 0; j <= n; ++j)
        {
            const float g = float(j) / float(n);
            const float vertex[fseffectmanager::kGridFloatsPerVertex] = {2.0f * g - 1.0f,
                                                                         1.0f - 2.0f * f,
                                                                         0.0f,
                                                                         uScale1 * g,
                                                                         vScale1 * f,
                                                                         uScale2 * g,
                                                                         vScale2 * f,
                                                                         g,
                                                                         f};
            out = std::copy(vertex, vertex + fseffectmanager::kGridFloatsPerVertex, out);
        }
    }
    m_gridVertices->SetData(fseffectmanager::kGridFormat, (n + 1) * (n + 1), m_gridData.data(), true);
    UploadGrid();
}

void CFSEffectItem::UploadGrid()
{
    if (!m_gridVertices)
        return;
    // The copy stays: after a device reset the new, empty buffer is filled from it again.
    m_gridVertices->ResetUpload();
    m_gridVertices->CopyToDevice(false);
    m_gridUploadReset = GetDeviceResetCount();
}

int32_t CFSEffectItem::Draw(const float quadScales[4])
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return 0;
    const ViewportRect viewport = GetViewport();
    rMatrixMode(R_VIEW);
    rPushMatrix();
    rTranslate(-1.0f / float(std::max(1, viewport.width)), 1.0f / float(std::max(1, viewport.height)), 0.0f);
    rFlushTransforms();
    ComputeWorldViewMatrices();
    int32_t triangles = 0;
    if (m_gridVertices && m_gridUploadReset != GetDeviceResetCount())
        UploadGrid();
    if (m_gridRange && m_gridVertices->Bind(0))
    {
        triangles = m_gridRange->Draw();
    }
    else
    {
        const float u1 = quadScales[0], v1 = quadScales[1];
        const float u2 = quadScales[2], v2 = quadScales[3];
        const float quad[4][fseffectmanager::kGridFloatsPerVertex] = {
            {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
            {1.0f, 1.0f, 0.0f, u1, 0.0f, u2, 0.0f, 1.0f, 0.0f},
            {1.0f, -1.0f, 0.0f, u1, v1, u2, v2, 1.0f, 1.0f},
            {-1.0f, -1.0f, 0.0f, 0.0f, v1, 0.0f, v2, 0.0f, 1.0f}};
        device->SetFvf(CVertexBuffer::GetFormatFvf(fseffectmanager::kGridFormat));
        if (device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleFan, 2, quad, sizeof(quad[0])) ==
            platform::RenderResult::Ok)
            triangles = 2;
    }
    rMatrixMode(R_VIEW);
    rPopMatrix();
    rFlushTransforms();
    return triangles;
}

void CFSEffectItem::Release()
{
    mix = 0.0f;
    for (float& extent : gridRect)
        extent = -1.0f;
    if (m_effect)
    {
        // The group's binding is this item: a group that binds another tells this one first.
        CSceneMainFeel* group = m_effect;
        m_effect = nullptr;
        group->BindEffectItem(nullptr);
    }
    m_fullScreenMaterial.reset();
    m_glowDetectionMaterial.reset();
    m_glowBlurMaterial.reset();
    m_gridRange.reset();
    m_gridIndices.reset();
    m_gridVertices.reset();
    m_gridData.clear();
    valid = true;
}

CMaterial* CFSEffectItem::GetPackageMaterial(int32_t package) const
{
    switch (package)
    {
    case SCENE_PACKAGE_FULL_SCREEN:
        return m_fullScreenMaterial.get();
    case SCENE_PACKAGE_GLOW_DETECTION:
        return m_glowDetectionMaterial.get();
    case SCENE_PACKAGE_GLOW_BLUR:
        return m_glowBlurMaterial.get();
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// Manager

CFSEffectManager::CFSEffectManager() = default;

// Items go first: their release unbinds them from groups that may outlive the manager.
CFSEffectManager::~CFSEffectManager()
{
    m_items.clear();
}

bool PixelShadersEnabled()
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    return gPixelShadersSupported && rendering != nullptr && rendering->Enable_pixel_shaders != 0;
}

void CFSEffectManager::CreateRenderTarget()
{
    m_target.reset();
    if (!fseffectmanager::ShadersInObjectsOn())
        return;
    m_target = std::make_unique<CRenderTextureTarget>();
    if (!m_target->Init(kTargetSize, kTargetSize, false, true, nullptr))
    {
        // Without a device there is nothing to draw into; frames go straight to the screen.
        m_target.reset();
    }
}

void CFSEffectManager::Init()
{
    CreateRenderTarget();
    m_initialised = true;
    m_active = false;
    m_enabled = PixelShadersEnabled() && fseffectmanager::ShadersInObjectsOn();
}

void CFSEffectManager::Close()
{
    m_target.reset();
    m_initialised = false;
    m_enabled = false;
}

void CFSEffectManager::Reinit()
{
    if (m_initialised)
    {
        m_target.reset();
        m_initialised = false;
        m_enabled = false;
    }
    if (fseffectmanager::ShadersInObjectsOn() && PixelShadersEnabled())
    {
        Init();
    }
}

CFSEffectItem* CFSEffectManager::AddEffect(CSceneMainFeel* group, float time, int32_t clock,
                                           bool startTransition, int32_t easing)
{
    if (group == nullptr)
        return nullptr;
    CFSEffectItem* item = nullptr;
    for (const std::unique_ptr<CFSEffectItem>& candidate : m_items)
    {
        if (candidate->GetEffect() == group)
        {
            item = candidate.get();
            break;
        }
    }
    if (item == nullptr)
    {
        // Doubles from 2 when full or more than 90 % full.
        if (m_items.size() >= m_items.capacity() || m_items.size() * 10 > m_items.capacity() * 9)
            m_items.reserve(m_items.capacity() < 2 ? 2 : m_items.capacity() * 2);
        m_items.push_back(std::make_unique<CFSEffectItem>());
        item = m_items.back().get();
    }
    item->Build(group);
    if (!startTransition)
        return item;

    const bool realTime = clock != 0;
    for (const std::unique_ptr<CFSEffectItem>& each : m_items)
    {
        CSceneMainFeel* effect = each->GetEffect();
        if (effect == nullptr)
            continue;
        const float weight = effect->GetBlendValue();
        if (effect == group)
            effect->SetBlend(1.0f, (1.0f - weight) * time, realTime, easing);
        else
            effect->SetBlend(0.0f, weight * time, realTime, easing);
    }
    // An item removed here may be the one just built only when its own blend is over at
    // zero, which a blend towards 1 never is.
    std::erase_if(m_items, fseffectmanager::IsFadedOut);
    return item;
}

void CFSEffectManager::RemoveEffect(const CSceneMainFeel* group)
{
    if (group == nullptr)
        return;
    std::erase_if(m_items,
                  [group](const std::unique_ptr<CFSEffectItem>& each) { return each->GetEffect() == group; });
}

bool CFSEffectManager::ContainsEffect(const CSceneMainFeel* group) const
{
    if (group == nullptr)
        return false;
    return std::any_of(m_items.begin(), m_items.end(),
                       [group](const std::unique_ptr<CFSEffectItem>& each)
                       { return each->GetEffect() == group; });
}

CFSEffectItem* CFSEffectManager::GetItem(int32_t position) const
{
    if (position < 0 || position >= GetItemCount())
        return nullptr;
    return m_items[static_cast<size_t>(position)].get();
}

void CFSEffectManager::QueueSkies()
{
    for (const std::unique_ptr<CFSEffectItem>& item : m_items)
    {
        if (CSceneMainFeel* group = item->GetEffect())
            group->RenderSky(group->GetBlendValue());
    }
}

// ---------------------------------------------------------------------------------------
// Scene parameter blending

void CFSEffectManager::BlendSceneParameters()
{
    float total = 0.0f;
    for (const std::unique_ptr<CFSEffectItem>& item : m_items)
    {
        if (item->GetEffect())
            total += item->GetEffect()->GetBlendValue();
    }
    const auto fogDistance = [](const CSceneMainFeel& group, float distance)
    { return group.Fog_mode == 0 ? kNoFogDistance : distance; };

    if (total <= 0.0f)
    {
        // Nothing weighs anything (no items, or all faded): the group in force decides.
        const CSceneMainFeel* current = gCurrentSceneFeel;
        if (current == nullptr)
            return;
        fseffectmanager::CopyColor(gameAmbient, current->Game_ambient_color);
        fseffectmanager::CopyColor(noLightmapAmbient, current->No_lightmap_ambient_color);
        fseffectmanager::CopyColor(sceneAmbient, current->Scene_ambient_color);
        fseffectmanager::CopyColor(fogColor, current->Fog_color);
        fseffectmanager::CopyColor(backgroundColor, current->Background_color);
        fseffectmanager::CopyColor(alternativeBackgroundColor, current->Alternative_background_color);
        fseffectmanager::CopyColor(shadowColor, current->Shadow_color);
        fogStart = fogDistance(*current, current->Linear_fog_start);
        fogEnd = fogDistance(*current, current->Linear_fog_end);
        visibilityEnd = current->Visibility_end;
        return;
    }

    Vector* sums[] = {&gameAmbient,     &noLightmapAmbient,          &sceneAmbient, &fogColor,
                      &backgroundColor, &alternativeBackgroundColor, &shadowColor};
    for (Vector* sum : sums)
        *sum = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    fogStart = fogEnd = visibilityEnd = 0.0f;
    for (const std::unique_ptr<CFSEffectItem>& item : m_items)
    {
        const CSceneMainFeel* group = item->GetEffect();
        if (group == nullptr)
            continue;
        const float weight = group->GetBlendValue();
        fseffectmanager::AddWeighted(gameAmbient, group->Game_ambient_color, weight);
        fseffectmanager::AddWeighted(noLightmapAmbient, group->No_lightmap_ambient_color, weight);
        fseffectmanager::AddWeighted(sceneAmbient, group->Scene_ambient_color, weight);
        fseffectmanager::AddWeighted(fogColor, group->Fog_color, weight);
        fseffectmanager::AddWeighted(backgroundColor, group->Background_color, weight);
        fseffectmanager::AddWeighted(alternativeBackgroundColor, group->Alternative_background_color, weight);
        fseffectmanager::AddWeighted(shadowColor, group->Shadow_color, weight);
        fogStart += weight * fogDistance(*group, group->Linear_fog_start);
        fogEnd += weight * fogDistance(*group, group->Linear_fog_end);
        visibilityEnd += weight * group->Visibility_end;
    }
    const float scale = 1.0f / total;
    for (Vector* sum : sums)
        fseffectmanager::Scale(*sum, scale);
    fogStart *= scale;
    fogEnd *= scale;
    visibilityEnd *= scale;
}

// ---------------------------------------------------------------------------------------
// Frame

void CFSEffectManager::BeginFrame(bool redirect)
{
    std::erase_if(m_items, fseffectmanager::IsFadedOut);
    BlendSceneParameters();

    platform::RenderDevice* device = GetRenderDevice();
    if (!redirect || !m_target || !m_enabled || m_items.empty() || device == nullptr)
        return;
    m_savedViewport = GetViewport();
    m_savedRenderTarget = device->GetRenderTarget(0);
    m_savedContext = GetCurrentRenderContext();
    if (!m_target->SetAsRenderTarget(0))
    {
        device->SetRenderTarget(0, m_savedRenderTarget);
        SetViewportRect(m_savedViewport);
        return;
    }
    const int32_t h = std::min(m_savedViewport.height, m_target->GetHeight());
    const int32_t w = std::min(m_savedViewport.width, m_target->GetWidth());
    SetViewport(0, m_target->GetHeight() - h, w, h);
    SetCurrentRenderContext(m_savedContext);
    m_active = true;
}

void CFSEffectManager::EndFrame()
{
    m_report = FrameReport{};
    platform::RenderDevice* device = GetRenderDevice();
    if (!m_active || device == nullptr || !m_target)
    {
        m_active = false;
        return;
    }
    SetCurrentRenderContext(-1);
    SetCurrentRenderContext(m_savedContext);
    rMatrixMode(R_VIEW);
    rPushMatrix();
    rLoadIdentity();
    rMatrixMode(R_PROJECTION);
    rPushMatrix();
    rLoadIdentity();
    rMatrixMode(R_VIEW);
    device->SetRenderTarget(0, m_savedRenderTarget);
    m_savedRenderTarget = platform::RenderTargetView{};
    SetZEnable(0);
    fseffectmanager::SetState(*device, platform::RenderState::AlphaBlendEnable, 0);
    fseffectmanager::SetState(*device, platform::RenderState::AlphaTestEnable, 0);
    SetViewportRect(m_savedViewport);
    fseffectmanager::SetSamplers(*device, false);

    std::vector<float> weights(m_items.size());
    std::vector<float> mix(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i)
        weights[i] = m_items[i]->GetEffect() ? m_items[i]->GetEffect()->GetBlendValue() : 0.0f;
    ComputeMixFactors(weights.data(), mix.data(), int32_t(m_items.size()));

    int32_t drawn = 0;
    for (size_t i = 0; i < m_items.size(); ++i)
    {
        CFSEffectItem& item = *m_items[i];
        item.mix = mix[i];
        if (weights[i] <= 0.0f)
            continue;
        // Later items lay their share over the running average through the blend factor.
        const float blend = drawn == 0 ? -1.0f : item.mix;
        ++drawn;
        if (blend >= 0.0f)
        {
            const uint32_t grey = uint32_t(std::clamp(blend * 255.0f, 0.0f, 255.0f));
            m_blendFactor = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
        }
        m_blendNext = blend >= 0.0f;
        DrawItem(item);
    }

    fseffectmanager::SetSamplers(*device, true);
    fseffectmanager::SetState(*device, platform::RenderState::AlphaBlendEnable, 0);
    m_target->UnbindAsTexture();
    rMatrixMode(R_PROJECTION);
    rPopMatrix();
    rMatrixMode(R_VIEW);
    rPopMatrix();
    rFlushTransforms();
    SetCurrentRenderContext(-1);
    SetCurrentRenderContext(m_savedContext);
    m_active = false;
}

bool CFSEffectManager::MakeGlow(CFSEffectItem& item, CRenderTextureTarget& a, CRenderTextureTarget& b,
                                int32_t w, int32_t h, int32_t gw, int32_t gh)
{
    CMaterial* detection = item.GetPackageMaterial(SCENE_PACKAGE_GLOW_DETECTION);
    if (!item.valid || detection == nullptr)
        return false;
    if (!fseffectmanager::RenderPass(detection, b, *m_target, w, h, gw, gh))
        return false;
    ++m_report.glowsMade;
    CMaterial* blur = item.GetPackageMaterial(SCENE_PACKAGE_GLOW_BLUR);
    CSceneMainFeel* group = item.GetEffect();
    const int32_t pairs = group ? GlowPassPairs(group->Number_of_glow_passes) : 0;
    if (blur == nullptr || pairs == 0)
        return true;

    const ShaderParameterBlock& package = group->Glow_blur_shader.GetParameters();
    float weights[4];
    ComputeBlurWeights(package.floats[fseffectmanager::kBlurKernelFloat], weights);
    std::copy(weights, weights + 4, blur->parameters.vectors[fseffectmanager::kBlurWeightsVector]);
    float p[2] = {package.vectors[fseffectmanager::kBlurFirstStart][0],
                  package.vectors[fseffectmanager::kBlurFirstStart][1]};
    float q[2] = {package.vectors[fseffectmanager::kBlurSecondStart][0],
                  package.vectors[fseffectmanager::kBlurSecondStart][1]};
    const float* pStep = package.vectors[fseffectmanager::kBlurFirstStep];
    const float* qStep = package.vectors[fseffectmanager::kBlurSecondStep];
    const float widthA = float(a.GetWidth()), heightA = float(a.GetHeight());
    const float widthB = float(b.GetWidth()), heightB = float(b.GetHeight());
    float* offsets = blur->parameters.vectors[fseffectmanager::kBlurOffsetsVector];
    for (int32_t pair = 0; pair < pairs; ++pair)
    {
        const float first[4] = {p[0] / widthB, p[1] / heightA, float(gw - 1) / widthB,
                                float(gh - 1) / heightB};
        std::copy(first, first + 4, offsets);
        fseffectmanager::RenderPass(blur, a, b, gw, gh, gw, gh);
        const float second[4] = {q[0] / widthB, q[1] / heightA, float(gw - 1) / widthA,
                                 float(gh - 1) / heightA};
        std::copy(second, second + 4, offsets);
        fseffectmanager::RenderPass(blur, b, a, gw, gh, gw, gh);
        m_report.blurPasses += 2;
        p[0] += pStep[0];
        p[1] += pStep[1];
        q[0] += qStep[0];
        q[1] += qStep[1];
    }
    return true;
}

void CFSEffectManager::DrawItem(CFSEffectItem& item)
{
    platform::RenderDevice* device = GetRenderDevice();
    CSceneMainFeel* group = item.GetEffect();
    CRenderTextureTarget* a = nullptr;
    CRenderTextureTarget* b = nullptr;
    if (device == nullptr || group == nullptr || !fseffectmanager::gGlowBufferSource(a, b) || a == nullptr ||
        b == nullptr)
        return;
    const int32_t w = std::min(m_savedViewport.width, m_target->GetWidth());
    const int32_t h = std::min(m_savedViewport.height, m_target->GetHeight());
    const int32_t setting = fseffectmanager::GlowSizeSetting();
    const int32_t gw = ComputeGlowSize(setting, b->GetWidth(), a->GetWidth());
    const int32_t gh = ComputeGlowSize(setting, b->GetHeight(), a->GetHeight());
    m_report.glowWidth = gw;
    m_report.glowHeight = gh;

    const bool glow = MakeGlow(item, *a, *b, w, h, gw, gh);
    ComputeWorldViewMatrices();
    const float scales[4] = {float(gw) / float(b->GetWidth()), float(gh) / float(b->GetHeight()),
                             float(w) / float(m_target->GetWidth()), float(h) / float(m_target->GetHeight())};
    item.BuildGrid(scales[0], scales[1], scales[2], scales[3]);

    // The full-screen quads are drawn whatever winding the queue's last material culled.
    fseffectmanager::SetState(*device, platform::RenderState::CullMode, uint32_t(platform::RenderCull::None));
    if (m_blendNext)
    {
        fseffectmanager::SetState(*device, platform::RenderState::AlphaBlendEnable, 1);
        fseffectmanager::SetState(*device, platform::RenderState::SrcBlend,
                                  uint32_t(platform::RenderBlend::InvBlendFactor));
        fseffectmanager::SetState(*device, platform::RenderState::DestBlend,
                                  uint32_t(platform::RenderBlend::BlendFactor));
        fseffectmanager::SetState(*device, platform::RenderState::BlendFactor, m_blendFactor);
    }

    CMaterial* material = item.GetPackageMaterial(SCENE_PACKAGE_FULL_SCREEN);
    if (material == nullptr || !item.valid)
    {
        using platform::RenderTextureOp;
        ++m_report.fixedFunctionItems;
        if (glow)
        {
            rBindTexture(0, b->BindAsTexture());
            fseffectmanager::SetState(*device, platform::RenderState::TextureFactor,
                                      fseffectmanager::PackColor(group->Effect_color));
            SetColorOpArgs(0, uint32_t(RenderTextureOp::Modulate), platform::TA_TEXTURE,
                           platform::TA_TFACTOR);
            SetAlphaOpArgs(0, uint32_t(RenderTextureOp::Modulate), platform::TA_TEXTURE,
                           platform::TA_TFACTOR);
        }
        else
        {
            rBindTexture(0, nullptr);
            fseffectmanager::SetState(*device, platform::RenderState::TextureFactor, 0);
            SetColorOpArg1(0, uint32_t(RenderTextureOp::SelectArg1), platform::TA_TFACTOR);
            SetAlphaOpArg1(0, uint32_t(RenderTextureOp::SelectArg1), platform::TA_TFACTOR);
        }
        rBindTexture(1, m_target->BindAsTexture());
        SetColorOpArgs(1, uint32_t(RenderTextureOp::Add), platform::TA_TEXTURE, platform::TA_CURRENT);
        SetAlphaOpArgs(1, uint32_t(RenderTextureOp::Add), platform::TA_TEXTURE, platform::TA_CURRENT);
        item.Draw(scales);
        DisableTextureStage(1);
        rBindTexture(0, nullptr);
        rBindTexture(1, nullptr);
        ++m_report.itemsDrawn;
        return;
    }

    std::copy(group->Effect_color, group->Effect_color + 4, material->parameters.vectors[0]);
    material->parameters.textureSlots[0] =
        glow ? b->BindAsTexture() : (gTextureManager ? gTextureManager->GetDeviceTexture(0) : nullptr);
    material->parameters.textureSlots[1] = m_target->BindAsTexture();
    // The shader scales its coordinates by these whether or not a grid carries them.
    std::copy(scales, scales + 4, material->parameters.vectors[fseffectmanager::kFullScreenGridVector]);
    CHardwareShader* shader = material->GetShader();
    if (shader == nullptr || !shader->BeginPass(*material, 0))
        return;
    item.Draw(scales);
    shader->EndPass(*material);
    ++m_report.itemsDrawn;
}

void CFSEffectManager::SetEffectVector(int32_t slot, float x, float y, float z, float w)
{
    CFSEffectItem* item = GetItem(0);
    CMaterial* material = item ? item->GetPackageMaterial(SCENE_PACKAGE_FULL_SCREEN) : nullptr;
    if (material == nullptr || slot < 0 || slot >= ShaderParameterBlock::kVectors)
        return;
    const float value[4] = {x, y, z, w};
    std::copy(value, value + 4, material->parameters.vectors[slot]);
}

void CFSEffectManager::SetEffectFloat(int32_t slot, float value)
{
    CFSEffectItem* item = GetItem(0);
    CMaterial* material = item ? item->GetPackageMaterial(SCENE_PACKAGE_FULL_SCREEN) : nullptr;
    if (material == nullptr || slot < 0 || slot >= ShaderParameterBlock::kFloats)
        return;
    material->parameters.floats[slot] = value;
}

void CFSEffectManager::SetGlowBufferSource(GlowBufferSource source)
{
    fseffectmanager::gGlowBufferSource = source ? source : fseffectmanager::ShadowAtlasGlowBuffers;
}

int32_t CFSEffectManager::ComputeGlowSize(int32_t setting, int32_t sizeB, int32_t sizeA)
{
    return std::min({std::max(setting, fseffectmanager::kMinGlowSize), sizeB, sizeA});
}

void CFSEffectManager::ComputeBlurWeights(float k, float weights[4])
{
    k = std::clamp(k, 0.0f, 1.0f);
    for (int32_t i = 0; i < 4; ++i)
        weights[i] = k * fseffectmanager::kGaussianTaps[i] + (1.0f - k);
    const float sum = weights[0] + 2.0f * (weights[1] + weights[2] + weights[3]);
    for (int32_t i = 0; i < 4; ++i)
        weights[i] /= sum;
}

void CFSEffectManager::ComputeMixFactors(const float* weights, float* mix, int32_t count)
{
    float total = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        total += weights[i];
    for (int32_t i = count - 1; i >= 0; --i)
    {
        // A share of nothing keeps what is already drawn.
        mix[i] = total > 0.0f ? 1.0f - weights[i] / total : 1.0f;
        total *= mix[i];
    }
}
