// CRenderTextureTarget: a texture the engine draws into. Every target has an id from a
// running counter, a device texture (shared by copies, each holding a reference), and
// may be published under a texture name. Live targets are kept for re-creation after a
// device loss; GetDirty queues a target for its next update. The device work goes
// through a render-target service.
#pragma once

#include <cstdint>
#include <string>

class Vector;

// What a target asks of the device. Handles are positive; 0 is none.
class CRenderTargetService
{
public:
    virtual ~CRenderTargetService() = default;
    virtual int32_t CreateTarget(int32_t width, int32_t height, bool mipmaps, bool alpha, bool cube) = 0;
    virtual void AddReference(int32_t handle) = 0;
    virtual void ReleaseReference(int32_t handle) = 0;
    virtual void Clear(int32_t handle, float red, float green, float blue, float alpha) = 0;
    virtual bool SetRenderTarget(int32_t handle) = 0;
    virtual void StoreRenderTargets(int32_t count) = 0;
    virtual void RestoreRenderTargets(int32_t count) = 0;
    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;
    virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};

// The engine's service; while null the targets record nothing and every device call fails.
extern CRenderTargetService* gRenderTargetService;

class CRenderTextureTarget
{
public:
    // An empty target with the next id.
    CRenderTextureTarget();
    // Copies every member, the id included, with a further reference on the texture.
    CRenderTextureTarget(const CRenderTextureTarget& other);
    CRenderTextureTarget& operator=(const CRenderTextureTarget&) = delete;
    virtual ~CRenderTextureTarget();

    // Makes the device texture (a previous one is released first) and publishes it under
    // `name` when given. The three unnamed flags are accepted and not used. False when the
    // device refuses.
    bool Init(int32_t width, int32_t height, bool mipmaps, bool alpha, bool, bool, bool, const char* name,
              bool cube);
    // Drops the texture and the published name.
    void Release();
    // Clears colour and depth of the whole target (components 0..1).
    void ClearContent(const Vector& colour);
    bool SetAsRenderTarget();
    // The device texture handle; the flag is accepted and not used.
    int32_t BindAsTexture(bool);
    void UnbindAsTexture(bool);
    // Saves (and restores) the device's current render targets and viewport, beginning
    // (ending) a scene when asked.
    static void StoreRenderTarget(bool beginScene, int32_t count);
    static void SwitchToStoredRenderTarget(bool endScene, int32_t count);
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    // The whole target.
    void ResetViewport();
    int32_t GetID() const { return m_id; }
    // Queues the target for its update unless it is queued already.
    void GetDirty();

    int32_t GetTextureHandle() const { return m_texture; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    bool IsBound() const { return m_bound; }
    bool IsDirty() const { return m_dirty; }
    const std::string& GetPublishedName() const { return m_name; }

    // How many targets exist and how many are queued for an update.
    static int32_t GetLiveCount();
    static int32_t GetDirtyCount();

private:
    int32_t m_id;
    int32_t m_texture = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_cube = false;
    bool m_bound = false;
    bool m_dirty = false;
    std::string m_name;
};
