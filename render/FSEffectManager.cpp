// CFSEffectManager: the on/off state of the full-screen effects, the rules that allow
// them, and the items of the scene settings groups being blended.
#include "render/FSEffectManager.h"

#include "core/EngineGlobals.h"
#include "files/RenderingFeel.h"
#include "files/SceneMainFeel.h"
#include "render/Material.h"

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
        if (shader.package.GetShader() == nullptr)
            continue;
        shader.material = std::make_unique<CMaterial>();
        shader.material->SetShader(shader.package.GetShader());
        shader.package.CopyToMaterial(*shader.material);
    }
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

void CFSEffectManager::Init()
{
    m_initialised = true;
    m_active = false;
    m_enabled = PixelShadersEnabled() && fseffectmanager::ShadersInObjectsOn();
}

void CFSEffectManager::Close()
{
    m_initialised = false;
    m_enabled = false;
}

void CFSEffectManager::Reinit()
{
    if (m_initialised)
    {
        Close();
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
    std::erase_if(m_items,
                  [](const std::unique_ptr<CFSEffectItem>& each)
                  {
                      CSceneMainFeel* effect = each->GetEffect();
                      if (effect == nullptr)
                          return true;
                      if (effect->UpdateTransition() || effect->GetBlendValue() > fseffectmanager::kFadedOut)
                          return false;
                      effect->ReleaseSceneResources();
                      return true;
                  });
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
