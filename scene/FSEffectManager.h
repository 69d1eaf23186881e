// CFSEffectManager (gFSEffectManager): the full-screen effect manager, which blends the
// active scene settings groups and, where pixel programs may run, draws the scene through
// their full-screen shaders. It holds its on/off state (Init, Close and the Reinit that
// follows a change of the Rendering settings), its items (one CFSEffectItem per scene
// settings group taking part in the blend), the blended scene parameters and the frame
// redirect into its 1024 x 1024 scene target.
#pragma once

#include "core/Vector.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"

#include <cstdint>
#include <memory>
#include <vector>

class CIndexBuffer;
class CMaterial;
class CPrimitiveRange;
class CRenderTextureTarget;
class CSceneMainFeel;
class CVertexBuffer;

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
    // Rewrites the grid's texture coordinates: (uScale1 g, vScale1 f) in the first set,
    // (uScale2 g, vScale2 f) in the second and (g, f) in the third. Nothing when the values
    // are unchanged or there is no grid.
    void BuildGrid(float uScale1, float vScale1, float uScale2, float vScale2);
    // Draws the grid (or, without one, a quad whose corners take the BuildGrid scales
    // given) through the bound states or shader, half a pixel shifted so texels meet
    // pixels; answers the triangles drawn.
    int32_t Draw(const float quadScales[4]);

    CSceneMainFeel* GetEffect() const { return m_effect; }
    // The material mirroring one of the group's packages (0 full screen, 1 glow detection,
    // 2 glow blur), or null.
    CMaterial* GetPackageMaterial(int32_t package) const;

    CVertexBuffer* GetGridVertices() const { return m_gridVertices.get(); }
    CIndexBuffer* GetGridIndices() const { return m_gridIndices.get(); }
    // Grid positions and the three coordinate sets, nine floats a vertex, as last built.
    const std::vector<float>& GetGridData() const { return m_gridData; }
    // Triangles the grid draws with (0 without a grid).
    int32_t GetGridTriangleCount() const { return m_gridIndices ? resolution * resolution * 2 : 0; }

    // Cross-fade factor of the last frame.
    float mix = 0.0f;
    // Texture-coordinate extents of the screen grid; -1 while not built.
    float gridRect[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // Grid cells per side: the group's Screen_tesselation_factor.
    int32_t resolution = 0;
    // Every shader asked for so far was usable.
    bool valid = true;

private:
    void CreateGrid();
    // Sends the grid's vertices to the device from the start.
    void UploadGrid();

    CSceneMainFeel* m_effect = nullptr;
    std::unique_ptr<CVertexBuffer> m_gridVertices;
    std::unique_ptr<CIndexBuffer> m_gridIndices;
    std::unique_ptr<CPrimitiveRange> m_gridRange;
    std::vector<float> m_gridData;
    // The device-reset count when the grid was last uploaded: a reset since leaves the
    // device buffer empty.
    uint32_t m_gridUploadReset = 0;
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
    // Turns the manager off, deletes the scene target and disallows the effects.
    void Close();
    // Deletes the scene target and, when Enable_shaders_in_objects is on, makes it again.
    void CreateRenderTarget();
    CRenderTextureTarget* GetTarget() const { return m_target.get(); }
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

    // Every item's group queues its sky materials with the item's weight as alpha scale.
    void QueueSkies();
    // Drops faded-out items, blends the scene parameters and, with redirect (when the
    // target exists, effects are enabled and some item is active), sends the frame into the
    // top-left corner of the scene target.
    void BeginFrame(bool redirect);
    // Only after a redirected frame: puts the back buffer back and draws every item with a
    // weight through its full-screen shader, cross-faded by the weights.
    void EndFrame();
    // Vector slot 0-9 or float slot 0-7 of the first item's full-screen material; nothing
    // without one or for a slot out of range.
    void SetEffectVector(int32_t slot, float x, float y, float z, float w);
    void SetEffectFloat(int32_t slot, float value);

    // Where the glow buffers come from: by default the projected shadow manager's two
    // 512 x 512 targets, made when missing. False when there are none; null restores the
    // default.
    using GlowBufferSource = bool (*)(CRenderTextureTarget*& a, CRenderTextureTarget*& b);
    static void SetGlowBufferSource(GlowBufferSource source);

    // The glow edge: the game setting (at least 16) and no more than either buffer.
    static int32_t ComputeGlowSize(int32_t setting, int32_t sizeB, int32_t sizeA);
    // The four distinct weights of the symmetric seven-tap blur for kernel value k
    // (clamped to 0..1), normalised so the seven taps sum to 1.
    static void ComputeBlurWeights(float k, float weights[4]);
    // Cross-fade factors of weights given in draw order: for the last item 1 - w / S, and
    // so on with S shrunk by each factor.
    static void ComputeMixFactors(const float* weights, float* mix, int32_t count);
    // Blur pass pairs of a glow: half the passes, rounded down.
    static int32_t GlowPassPairs(int32_t passes) { return passes > 0 ? passes / 2 : 0; }

    // The blended scene parameters of the last BeginFrame.
    Vector gameAmbient{0.0f, 0.0f, 0.0f, 0.0f};
    Vector noLightmapAmbient{0.0f, 0.0f, 0.0f, 0.0f};
    Vector sceneAmbient{0.0f, 0.0f, 0.0f, 0.0f};
    Vector fogColor{0.0f, 0.0f, 0.0f, 0.0f};
    Vector backgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
    Vector alternativeBackgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
    // Its alpha is the scene shadow intensity.
    Vector shadowColor{0.0f, 0.0f, 0.0f, 0.0f};
    // A group whose Fog_mode is 0 counts kNoFogDistance for both.
    float fogStart = 0.0f;
    float fogEnd = 0.0f;
    float visibilityEnd = 0.0f;
    static constexpr float kNoFogDistance = 1e7f;
    static constexpr int32_t kTargetSize = 1024;

    // What the last EndFrame drew, for the frame statistics and tests.
    struct FrameReport
    {
        int32_t itemsDrawn = 0;
        int32_t glowsMade = 0;
        int32_t blurPasses = 0;
        int32_t fixedFunctionItems = 0;
        int32_t glowWidth = 0;
        int32_t glowHeight = 0;
    };
    const FrameReport& GetLastFrameReport() const { return m_report; }

private:
    void BlendSceneParameters();
    void DrawItem(CFSEffectItem& item);
    bool MakeGlow(CFSEffectItem& item, CRenderTextureTarget& a, CRenderTextureTarget& b, int32_t w, int32_t h,
                  int32_t gw, int32_t gh);

    std::vector<std::unique_ptr<CFSEffectItem>> m_items;
    std::unique_ptr<CRenderTextureTarget> m_target;
    bool m_initialised = false;
    bool m_active = false;
    bool m_enabled = false;
    ViewportRect m_savedViewport{0, 0, 0, 0};
    int32_t m_savedContext = -1;
    platform::RenderTargetView m_savedRenderTarget;
    // The blend state the next DrawItem sets after its glow passes.
    bool m_blendNext = false;
    uint32_t m_blendFactor = 0;
    FrameReport m_report;
};

extern CFSEffectManager gFSEffectManager;

// Renderer capability: the device runs pixel programs. Cleared until the renderer has
// found a pixel profile for the card.
extern bool gPixelShadersSupported;
// Pixel programs may be used: the device runs them and the Rendering setting
// Enable_pixel_shaders is on.
bool PixelShadersEnabled();
