// CFSEffectManager (gFSEffectManager): the full-screen effect manager, which blends the
// active scene settings groups and, where pixel programs may run, draws the scene through
// their full-screen shaders. This holds its on/off state (Init, Close and the Reinit that
// follows a change of the Rendering settings) and its items: one CFSEffectItem per scene
// settings group taking part in the blend.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CMaterial;
class CSceneMainFeel;

// What the manager keeps for one scene settings group: the materials of its full-screen
// shaders, with the group's packages copied into them.
class CFSEffectItem
{
public:
    CFSEffectItem() = default;
    // Releases the item.
    ~CFSEffectItem();
    CFSEffectItem(const CFSEffectItem&) = delete;
    CFSEffectItem& operator=(const CFSEffectItem&) = delete;

    // Releases, then binds the item to the group (the group is told) and makes a material
    // for each of the group's full-screen shaders that exists.
    void Build(CSceneMainFeel* group);
    // Unbinds the item from its group and deletes its materials.
    void Release();
    // Forgets the group without telling it; the group has bound another item.
    void ClearEffectObject() { m_effect = nullptr; }

    CSceneMainFeel* GetEffect() const { return m_effect; }
    // The material mirroring one of the group's packages (0 full screen, 1 glow detection,
    // 2 glow blur), or null.
    CMaterial* GetPackageMaterial(int32_t package) const;

    // Cross-fade factor of the last frame.
    float mix = 0.0f;
    // Texture-coordinate extents of the screen grid; -1 while not built.
    float gridRect[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // Grid cells per side: the group's Screen_tesselation_factor.
    int32_t resolution = 0;
    // Every shader asked for so far was usable.
    bool valid = true;

private:
    CSceneMainFeel* m_effect = nullptr;
    std::unique_ptr<CMaterial> m_fullScreenMaterial;
    std::unique_ptr<CMaterial> m_glowDetectionMaterial;
    std::unique_ptr<CMaterial> m_glowBlurMaterial;
};

class CFSEffectManager
{
public:
    CFSEffectManager();
    virtual ~CFSEffectManager();
    CFSEffectManager(const CFSEffectManager&) = delete;
    CFSEffectManager& operator=(const CFSEffectManager&) = delete;

    // Turns the manager on; full-screen effects are allowed when PixelShadersEnabled() and
    // the Rendering setting Enable_shaders_in_objects is on.
    void Init();
    // Turns the manager off and disallows the effects.
    void Close();
    // After the Rendering settings changed: closes the manager when it is on, then
    // initialises it again only when Enable_shaders_in_objects is on and pixel programs
    // may run.
    void Reinit();

    // Init has run and Close has not followed.
    bool IsInitialised() const { return m_initialised; }
    // Full-screen effects are allowed.
    bool IsEnabled() const { return m_enabled; }
    // This frame is being drawn into the manager's target.
    bool IsActive() const { return m_active; }

    // The group's item, made when missing and built again. With startTransition every
    // item's group starts its weight blend: the group towards 1 over (1 - its weight) x
    // time, the others towards 0 over their weight x time, on the game clock (clock 0) or
    // the real-time clock, with the easing; items then faded out are deleted. Null for a
    // null group.
    CFSEffectItem* AddEffect(CSceneMainFeel* group, float time, int32_t clock, bool startTransition,
                             int32_t easing);
    // Deletes every item of the group.
    void RemoveEffect(const CSceneMainFeel* group);
    bool ContainsEffect(const CSceneMainFeel* group) const;
    int32_t GetItemCount() const { return static_cast<int32_t>(m_items.size()); }
    // The item at a position, or null.
    CFSEffectItem* GetItem(int32_t position) const;

private:
    std::vector<std::unique_ptr<CFSEffectItem>> m_items;
    bool m_initialised = false;
    bool m_active = false;
    bool m_enabled = false;
};

extern CFSEffectManager gFSEffectManager;

// Renderer capability: the device runs pixel programs. Cleared until the renderer has
// found a pixel profile for the card.
extern bool gPixelShadersSupported;
// Pixel programs may be used: the device runs them and the Rendering setting
// Enable_pixel_shaders is on.
bool PixelShadersEnabled();
