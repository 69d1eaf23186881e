// Render-to-texture targets over the render-target service.
#include "render/RenderTextureTarget.h"

#include "core/Vector.h"

#include <algorithm>
#include <vector>

CRenderTargetService* gRenderTargetService = nullptr;

namespace rendertexturetarget
{
int32_t gNextTargetId = 0;
std::vector<const CRenderTextureTarget*> gLiveTargets;
std::vector<const CRenderTextureTarget*> gDirtyTargets;

void Forget(std::vector<const CRenderTextureTarget*>& list, const CRenderTextureTarget* target)
{
    list.erase(std::remove(list.begin(), list.end(), target), list.end());
}
} // namespace rendertexturetarget

CRenderTextureTarget::CRenderTextureTarget() : m_id(rendertexturetarget::gNextTargetId++)
{
    rendertexturetarget::gLiveTargets.push_back(this);
}

CRenderTextureTarget::CRenderTextureTarget(const CRenderTextureTarget& other)
    : m_id(other.m_id), m_texture(other.m_texture), m_width(other.m_width), m_height(other.m_height),
      m_cube(other.m_cube), m_bound(other.m_bound), m_dirty(false), m_name(other.m_name)
{
    if (m_texture != 0 && gRenderTargetService)
        gRenderTargetService->AddReference(m_texture);
    rendertexturetarget::gLiveTargets.push_back(this);
}

CRenderTextureTarget::~CRenderTextureTarget()
{
    if (m_texture != 0 && gRenderTargetService)
        gRenderTargetService->ReleaseReference(m_texture);
    rendertexturetarget::Forget(rendertexturetarget::gLiveTargets, this);
    rendertexturetarget::Forget(rendertexturetarget::gDirtyTargets, this);
}

bool CRenderTextureTarget::Init(int32_t width, int32_t height, bool mipmaps, bool alpha, bool, bool, bool,
                                const char* name, bool cube)
{
    Release();
    if (gRenderTargetService == nullptr || width <= 0 || height <= 0)
        return false;
    m_texture = gRenderTargetService->CreateTarget(width, height, mipmaps, alpha, cube);
    if (m_texture == 0)
        return false;
    m_width = width;
    m_height = height;
    m_cube = cube;
    m_name = name ? name : "";
    if (std::find(rendertexturetarget::gLiveTargets.begin(), rendertexturetarget::gLiveTargets.end(), this) ==
        rendertexturetarget::gLiveTargets.end())
        rendertexturetarget::gLiveTargets.push_back(this);
    return true;
}

void CRenderTextureTarget::Release()
{
    if (m_texture != 0 && gRenderTargetService)
        gRenderTargetService->ReleaseReference(m_texture);
    m_texture = 0;
    m_bound = false;
    m_name.clear();
    rendertexturetarget::Forget(rendertexturetarget::gLiveTargets, this);
}

void CRenderTextureTarget::ClearContent(const Vector& colour)
{
    if (m_texture != 0 && gRenderTargetService)
        gRenderTargetService->Clear(m_texture, colour.x, colour.y, colour.z, colour.w);
}

bool CRenderTextureTarget::SetAsRenderTarget()
{
    return m_texture != 0 && gRenderTargetService && gRenderTargetService->SetRenderTarget(m_texture);
}

int32_t CRenderTextureTarget::BindAsTexture(bool)
{
    m_bound = m_texture != 0;
    return m_texture;
}

void CRenderTextureTarget::UnbindAsTexture(bool)
{
    m_bound = false;
}

void CRenderTextureTarget::StoreRenderTarget(bool beginScene, int32_t count)
{
    if (gRenderTargetService == nullptr)
        return;
    gRenderTargetService->StoreRenderTargets(count);
    if (beginScene)
        gRenderTargetService->BeginScene();
}

void CRenderTextureTarget::SwitchToStoredRenderTarget(bool endScene, int32_t count)
{
    if (gRenderTargetService == nullptr)
        return;
    gRenderTargetService->RestoreRenderTargets(count);
    if (endScene)
        gRenderTargetService->EndScene();
}

void CRenderTextureTarget::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (gRenderTargetService)
        gRenderTargetService->SetViewport(x, y, width, height);
}

void CRenderTextureTarget::ResetViewport()
{
    SetViewport(0, 0, m_width, m_height);
}

void CRenderTextureTarget::GetDirty()
{
    if (m_dirty)
        return;
    m_dirty = true;
    rendertexturetarget::gDirtyTargets.insert(rendertexturetarget::gDirtyTargets.begin(), this);
}

int32_t CRenderTextureTarget::GetLiveCount()
{
    return int32_t(rendertexturetarget::gLiveTargets.size());
}

int32_t CRenderTextureTarget::GetDirtyCount()
{
    return int32_t(rendertexturetarget::gDirtyTargets.size());
}
