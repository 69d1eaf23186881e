// CRenderTextureTarget: a device texture (plain or cube, render-target usage, default pool)
// that the engine draws into and then uses as a texture. It can stand in for a named
// texture of the texture manager, so every material binding that texture shows what was
// last drawn. Targets holding a texture are registered for re-creation after a device
// loss; a target whose content must be redrawn joins the dirty list, which the scene render
// runs once per frame.
#pragma once

#include "render/DeviceResources.h"
#include "render/RenderApi.h"

#include <cstdint>
#include <memory>

class Vector;

class CRenderTextureTarget
{
public:
    // What redraws a dirty target.
    class UpdateCallback
    {
    public:
        virtual ~UpdateCallback() = default;
        virtual void Update(CRenderTextureTarget& target) = 0;
    };

    // Formats of InitWithFormat.
    static constexpr int32_t FORMAT_R8G8B8 = 0;
    static constexpr int32_t FORMAT_A8R8G8B8 = 1;
    static constexpr int32_t FORMAT_A32B32G32R32F = 2;
    static constexpr int32_t FORMAT_R32F = 3;
    static constexpr int32_t FORMAT_G32R32F = 4;
    // Render-target indices StoreRenderTarget can hold.
    static constexpr int32_t kMaxStoredTargets = 4;

    // An empty target with the next id.
    CRenderTextureTarget();
    // Takes the other's id and size; a texture is never shared, so the copy starts without
    // one (scripts make their targets through such a copy of a fresh one).
    CRenderTextureTarget(const CRenderTextureTarget& other);
    CRenderTextureTarget& operator=(const CRenderTextureTarget&) = delete;
    // Releases as Release does, leaves the dirty list and deletes the callback.
    virtual ~CRenderTextureTarget();

    // A8R8G8B8 with alpha, R8G8B8 without; a full mip chain the device builds with mipmaps.
    // Stands in for textureName when it names a registered texture. False when the texture
    // could not be made (the target then holds none).
    bool Init(int32_t width, int32_t height, bool mipmaps, bool alpha, const char* textureName,
              bool cube = false);
    // The script form; the three flags are accepted and not used.
    bool Init(int32_t width, int32_t height, bool mipmaps, bool alpha, bool, bool, bool,
              const char* textureName, bool cube);
    bool InitWithFormat(int32_t width, int32_t height, bool mipmaps, bool cube, const char* textureName,
                        int32_t formatKind);
    // Drops the texture, leaves the registry and gives a replaced texture back its own image.
    void Release();
    // Clears colour (components 0..1) and depth (1.0, stencil 0) of the whole target.
    void ClearContent(const Vector& colour);
    // Level 0 (of that cube face) becomes render target 0; false when it cannot.
    bool SetAsRenderTarget(int32_t face = 0);
    bool IsCurrentRenderTarget(int32_t face, int32_t index) const;
    // The handle to bind like any texture handle; null without a texture.
    TextureHandle* BindAsTexture();
    // The script form: a number naming the texture (the id + 1; 0 without a texture).
    int32_t BindAsTexture(bool);
    void UnbindAsTexture(bool = false);
    // Only a target with a full mip chain has levels to build.
    void GenerateMipmaps();
    // The device viewport in the target's pixels, y counted from its bottom edge; nothing
    // for a rectangle reaching past its top.
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    // The whole target.
    void ResetViewport();
    // Saves (restores) the device's render targets of indices below count and its viewport,
    // beginning (ending) a scene when asked.
    static void StoreRenderTarget(bool beginScene, int32_t count);
    static void SwitchToStoredRenderTarget(bool endScene, int32_t count);

    // Deletes the previous callback; null removes it.
    void SetUpdateCallback(std::unique_ptr<UpdateCallback> callback);
    // Puts the target at the head of the dirty list unless it is on it.
    void GetDirty();
    bool IsDirty() const;
    void RemoveFromDirtyList();
    // Runs the callback, then leaves the dirty list.
    void RunUpdate();
    // Runs the head of the dirty list until it is empty; once per scene render.
    static void RunDirtyUpdates();
    static CRenderTextureTarget* GetDirtyHead();
    static int32_t GetDirtyCount();

    int32_t GetID() const { return m_id; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetLevels() const { return m_record.levels == 0 ? 0 : 1; }
    bool HasTexture() const { return m_record.texture != nullptr; }
    bool IsCube() const { return (m_handle.flags & TEXTURE_HANDLE_CUBE) != 0; }
    bool IsBound() const { return m_boundMark; }
    bool IsRegistered() const { return m_registered; }
    // Id of the texture-manager entry the target stands in for; 0 for none.
    int32_t GetReplacedTexture() const { return m_replacedTexture; }
    const platform::RenderTexture* GetDeviceTexture() const { return m_record.texture.get(); }
    // Whether the replaced entry still shows this target: a reload or a new picture of the
    // entry gives it a device texture of its own again.
    bool StillStandsIn() const;

private:
    bool Create(int32_t width, int32_t height, bool mipmaps, bool cube, const char* textureName,
                platform::RenderFormat format, bool formatKnown);
    void ReplaceTexture(const char* name);
    void GiveBackReplacedTexture();
    void DropTexture();
    void Unregister();

    // The device texture as recovery sees it; the handle binds it through an alias.
    DeviceRenderTarget m_record;
    TextureHandle m_handle;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_boundMark = false;
    bool m_registered = false;
    int32_t m_replacedTexture = 0;
    // What the replaced entry's handle was given; compared, never followed.
    const platform::RenderTexture* m_standIn = nullptr;
    int32_t m_id;
    std::unique_ptr<UpdateCallback> m_callback;
    CRenderTextureTarget* m_previous = nullptr;
    CRenderTextureTarget* m_next = nullptr;
    // The dirty-list pass that last ran the update.
    uint32_t m_updatePass = 0;
};
