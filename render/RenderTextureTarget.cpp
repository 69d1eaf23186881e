// CRenderTextureTarget: creating the target's texture on the render device, standing in
// for a named texture, drawing into it, and the dirty list of targets waiting for an update.
#include "render/RenderTextureTarget.h"

#include "core/Console.h"
#include "core/Vector.h"
#include "platform/RenderDevice.h"
#include "platform/RenderTexture.h"
#include "render/EngineCore.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include <algorithm>

namespace rendertexturetarget
{
// Rises by one per default-constructed target and is never handed back; the copy constructor takes
// the other's id and leaves this counter alone.
int32_t gNextTargetId = 0;
// Head of a doubly linked list threaded through the targets' own m_previous and m_next, so joining
// or leaving it allocates nothing. The list doesn't own its targets; the destructor unlinks them.
CRenderTextureTarget* gDirtyHead = nullptr;
// Raised before each pass of RunDirtyUpdates, so the first pass is 1 and a new target, whose
// m_updatePass is 0, counts as not yet run.
uint32_t gUpdatePass = 0;
// One set of slots shared by all targets: a second StoreRenderTarget before the restore overwrites
// the first, so the pairs can't be nested.
platform::RenderTargetView gStoredTargets[CRenderTextureTarget::kMaxStoredTargets];
bool gStoredTargetValid[CRenderTextureTarget::kMaxStoredTargets] = {};
platform::RenderViewport gStoredViewport{};
bool gStoredViewportValid = false;

constexpr uint8_t kClampFlags = TEXTURE_HANDLE_CLAMP_U | TEXTURE_HANDLE_CLAMP_V;

// Packs to 0xAARRGGBB with w as alpha. Each channel is clamped first and then truncated, not
// rounded: 0.5 gives 127.5 and so 0x7F, and (1, 0.5, 0, 1) becomes 0xFFFF7F00.
uint32_t ClearColourOf(const Vector& colour)
{
    auto channel = [](float value)
    {
        const float clamped = std::clamp(value, 0.0f, 1.0f);
        return uint32_t(clamped * 255.0f) & 0xFFu;
    };
    return channel(colour.w) << 24 | channel(colour.x) << 16 | channel(colour.y) << 8 | channel(colour.z);
}

// An unknown kind returns false and leaves format as the caller set it.
bool FormatOfKind(int32_t kind, platform::RenderFormat& format)
{
    switch (kind)
    {
    case CRenderTextureTarget::FORMAT_R8G8B8:
        format = platform::RenderFormat::R8G8B8;
        return true;
    case CRenderTextureTarget::FORMAT_A8R8G8B8:
        format = platform::RenderFormat::A8R8G8B8;
        return true;
    case CRenderTextureTarget::FORMAT_A32B32G32R32F:
        format = platform::RenderFormat::A32B32G32R32F;
        return true;
    case CRenderTextureTarget::FORMAT_R32F:
        format = platform::RenderFormat::R32F;
        return true;
    case CRenderTextureTarget::FORMAT_G32R32F:
        format = platform::RenderFormat::G32R32F;
        return true;
    default:
        return false;
    }
}

// A stored target that names a texture going away is forgotten, so that restoring never
// reaches freed memory.
void ForgetStoredTexture(const platform::RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    for (int32_t i = 0; i < CRenderTextureTarget::kMaxStoredTargets; ++i)
    {
        // Only the view is emptied; the slot's valid flag stays set, so the restore still sends
        // this index, as an empty view.
        if (gStoredTargets[i].texture == texture)
            gStoredTargets[i] = platform::RenderTargetView{};
    }
}
} // namespace rendertexturetarget

CRenderTextureTarget::CRenderTextureTarget() : m_id(rendertexturetarget::gNextTargetId++) {}

// Everything else starts at its default: the copy has no texture, callback or replaced entry, is
// not registered and is not on the dirty list, even when the other is.
CRenderTextureTarget::CRenderTextureTarget(const CRenderTextureTarget& other)
    : m_width(other.m_width), m_height(other.m_height), m_id(other.m_id)
{
}

// Unlinking is a separate step because Release leaves the dirty list alone; without it the
// neighbours or the list head would keep pointing at a destroyed target.
CRenderTextureTarget::~CRenderTextureTarget()
{
    Release();
    RemoveFromDirtyList();
    m_callback.reset();
}

bool CRenderTextureTarget::Init(int32_t width, int32_t height, bool mipmaps, bool alpha,
                                const char* textureName, bool cube)
{
    return Create(width, height, mipmaps, cube, textureName,
                  alpha ? platform::RenderFormat::A8R8G8B8 : platform::RenderFormat::R8G8B8, true);
}

bool CRenderTextureTarget::Init(int32_t width, int32_t height, bool mipmaps, bool alpha, bool, bool, bool,
                                const char* textureName, bool cube)
{
    return Init(width, height, mipmaps, alpha, textureName, cube);
}

bool CRenderTextureTarget::InitWithFormat(int32_t width, int32_t height, bool mipmaps, bool cube,
                                          const char* textureName, int32_t formatKind)
{
    platform::RenderFormat format = platform::RenderFormat::Unknown;
    // An unknown kind is passed on rather than refused here, so Create still lets go of the old
    // texture and the replaced entry before it returns false.
    const bool known = rendertexturetarget::FormatOfKind(formatKind, format);
    return Create(width, height, mipmaps, cube, textureName, format, known);
}

// Shared end of all the Init forms. The old state is torn down first whatever happens next, so a
// failed call leaves the target without a texture, not with its former one. The size fields are
// written only on success and otherwise keep their earlier values.
bool CRenderTextureTarget::Create(int32_t width, int32_t height, bool mipmaps, bool cube,
                                  const char* textureName, platform::RenderFormat format, bool formatKnown)
{
    m_boundMark = false;
    DropTexture();
    m_handle.flags = 0;
    m_record.levels = 1;
    Unregister();
    GiveBackReplacedTexture();

    // Registration comes before the checks below, so a call that returns false still leaves the
    // record registered; Release or the next Create takes it out again.
    RegisterDeviceRenderTarget(&m_record);
    m_registered = true;
    // 0 asks for the full mip chain and 1 for the top level alone; the usage flags below,
    // GenerateMipmaps and GetLevels all test for this 0.
    m_record.levels = mipmaps ? 0 : 1;

    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr || !formatKnown || width <= 0 || height <= 0)
        return false;
    // Done just before the creation, since the target goes into the default pool and evicting
    // managed resources gives video memory back for it.
    device->EvictManagedResources();
    platform::RenderTextureDesc desc;
    desc.width = uint32_t(width);
    // Cube faces are square, so the height argument is ignored for a cube: 256 x 128 makes faces
    // of 256 x 256, and m_height below follows suit.
    desc.height = uint32_t(cube ? width : height);
    desc.levels = m_record.levels;
    desc.usage = platform::USAGE_RENDERTARGET | (m_record.levels == 0 ? platform::USAGE_AUTOGENMIPMAP : 0u);
    desc.format = format;
    desc.pool = platform::RenderPool::Default;
    desc.cube = cube;
    m_record.texture = device->CreateTexture(desc);
    if (!m_record.texture)
        return false;

    m_width = width;
    m_height = cube ? width : height;
    m_handle.texture = std::make_unique<platform::RenderTextureAlias>(*device, m_record.texture);
    m_handle.flags = uint8_t((cube ? TEXTURE_HANDLE_CUBE : 0) | rendertexturetarget::kClampFlags);
    m_record.flags = m_handle.flags;
    ReplaceTexture(textureName);
    return true;
}

void CRenderTextureTarget::DropTexture()
{
    // Runs while the pointer can still be read from m_record, before either branch below gives the
    // texture up.
    rendertexturetarget::ForgetStoredTexture(m_record.texture.get());
    if (GetRenderDevice() == nullptr)
    {
        // The device is gone and took its objects' bookkeeping with it: nothing may be
        // destroyed against it any more.
        (void)m_handle.texture.release();
        (void)m_record.texture.release();
        return;
    }
    // The alias goes before the texture it was built on.
    m_handle.texture.reset();
    m_record.texture.reset();
}

void CRenderTextureTarget::Unregister()
{
    UnregisterDeviceRenderTarget(&m_record);
    m_registered = false;
}

void CRenderTextureTarget::Release()
{
    m_boundMark = false;
    // Done while the texture still exists, so the entry's alias is gone before DropTexture
    // destroys what it refers to.
    GiveBackReplacedTexture();
    DropTexture();
    m_handle.flags = 0;
    m_record.flags = 0;
    m_record.levels = 1;
    Unregister();
}

bool CRenderTextureTarget::StillStandsIn() const
{
    if (m_replacedTexture == 0 || m_standIn == nullptr || gTextureManager == nullptr)
        return false;
    // The entry is looked up afresh on each call and only addresses are compared. A recorded id
    // alone isn't enough: ReplaceTexture can stop early and leave m_standIn null, which gives
    // false above.
    const CTexture* entry = gTextureManager->GetTexture(m_replacedTexture);
    const TextureHandle* handle = entry ? entry->GetDeviceTexture() : nullptr;
    return handle != nullptr && handle->texture.get() == m_standIn;
}

void CRenderTextureTarget::GiveBackReplacedTexture()
{
    // Both members are copied and cleared before the manager is called, so calling this again
    // finds id 0 and does nothing.
    const int32_t id = m_replacedTexture;
    m_replacedTexture = 0;
    const platform::RenderTexture* standIn = m_standIn;
    m_standIn = nullptr;
    if (id == 0 || gTextureManager == nullptr)
        return;
    CTexture* entry = gTextureManager->GetTexture(id);
    if (entry == nullptr)
        return;
    // The alias given to the entry must not outlive this target's texture slot.
    if (TextureHandle* handle = entry->GetDeviceTexture(); handle && handle->texture.get() == standIn)
    {
        if (GetRenderDevice() == nullptr)
            (void)handle->texture.release();
        else
            handle->texture.reset();
    }
    // Takes off the mark ReplaceTexture put on the entry, before the reload is requested.
    entry->SetNeverReloaded(false);
    gTextureManager->UnbindTextureIndex(id);
    gTextureManager->UnloadTextureIndex(id, false);
    gTextureManager->ReloadTexture(id, true);
}

void CRenderTextureTarget::ReplaceTexture(const char* name)
{
    const int32_t id = name && gTextureManager ? gTextureManager->FindTexture(name) : 0;
    // After Create nothing is replaced, so a null name or one that gives id 0 ends here, as 0
    // equals 0.
    if (id == m_replacedTexture)
        return;
    if (m_replacedTexture != 0)
        GiveBackReplacedTexture();
    platform::RenderDevice* device = GetRenderDevice();
    if (id <= 0 || !m_record.texture || device == nullptr)
        return;
    // Recorded before the steps that can fail. If the entry has no picture or the cube check
    // refuses it, the id stays with a null m_standIn, and GiveBackReplacedTexture later still
    // lifts the never-reloaded mark and reloads the entry.
    m_replacedTexture = id;
    gTextureManager->LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    CTexture* entry = gTextureManager->GetTexture(id);
    TextureHandle* handle = entry ? entry->Bind(true) : nullptr;
    if (entry)
        entry->SetNeverReloaded(true);
    // The handle of the entry itself: a picture that cannot be read binds the dummy instead.
    handle = entry ? entry->GetDeviceTexture() : nullptr;
    if (handle == nullptr || !handle->texture)
    {
        ConsolePrint(1, "Texture: %s cannot be found\n", name);
        return;
    }
    const bool targetCube = IsCube();
    const bool handleCube = (handle->flags & TEXTURE_HANDLE_CUBE) != 0;
    if (targetCube != handleCube)
    {
        ConsolePrint(1, "Cannot replace texture: %s due to cube/non cube mismatch\n", name);
        return;
    }
    // The assignment destroys the entry's own device texture; giving the entry back therefore has
    // to reload it.
    handle->texture = std::make_unique<platform::RenderTextureAlias>(*device, m_record.texture);
    m_standIn = handle->texture.get();
    handle->flags = uint8_t((handle->flags & ~TEXTURE_HANDLE_CUBE) | rendertexturetarget::kClampFlags);
}

void CRenderTextureTarget::ClearContent(const Vector& colour)
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr || !m_record.texture)
        return;
    // Cleared through this target whatever is being drawn into now.
    const platform::RenderTargetView current = device->GetRenderTarget(0);
    const platform::RenderViewport viewport = device->GetViewport();
    platform::RenderTargetView own;
    own.texture = m_record.texture.get();
    if (device->SetRenderTarget(0, own) != platform::RenderResult::Ok)
        return;
    // Depth and stencil are cleared only when a depth-stencil surface is set on the device.
    uint32_t flags = platform::CLEAR_TARGET;
    if (device->GetDepthStencilSurface() != nullptr)
        flags |= platform::CLEAR_ZBUFFER | platform::CLEAR_STENCIL;
    device->Clear(flags, rendertexturetarget::ClearColourOf(colour), 1.0f, 0);
    device->SetRenderTarget(0, current);
    device->SetViewport(viewport);
}

bool CRenderTextureTarget::SetAsRenderTarget(int32_t face)
{
    // Being drawn into ends the bound state, and the mark is cleared even when the call then
    // fails.
    m_boundMark = false;
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr || !m_record.texture || face < 0 ||
        uint32_t(face) >= m_record.texture->GetFaceCount())
        return false;
    platform::RenderTargetView view;
    view.texture = m_record.texture.get();
    view.face = uint32_t(face);
    return device->SetRenderTarget(0, view) == platform::RenderResult::Ok;
}

bool CRenderTextureTarget::IsCurrentRenderTarget(int32_t face, int32_t index) const
{
    const platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr || !m_record.texture || index < 0)
        return false;
    const platform::RenderTargetView view = device->GetRenderTarget(uint32_t(index));
    return view.texture == m_record.texture.get() && view.level == 0 && view.face == uint32_t(face);
}

TextureHandle* CRenderTextureTarget::BindAsTexture()
{
    if (!m_record.texture)
        return nullptr;
    m_boundMark = true;
    return &m_handle;
}

int32_t CRenderTextureTarget::BindAsTexture(bool)
{
    // The shift by one keeps 0 free for "no texture": the first target has id 0 and returns 1.
    return BindAsTexture() ? m_id + 1 : 0;
}

void CRenderTextureTarget::UnbindAsTexture(bool)
{
    m_boundMark = false;
}

void CRenderTextureTarget::GenerateMipmaps()
{
    if (m_record.texture && m_record.levels == 0)
        m_record.texture->GenerateMipSubLevels();
}

void CRenderTextureTarget::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr || x < 0 || y < 0 || width < 0 || height < 0)
        return;
    // y counts from the target's bottom edge; the device's viewport from its top.
    const int32_t top = m_height - y - height;
    if (top < 0)
        return;
    platform::RenderViewport viewport{uint32_t(x),      uint32_t(top), uint32_t(width),
                                      uint32_t(height), 0.0f,          1.0f};
    device->SetViewport(viewport);
}

void CRenderTextureTarget::ResetViewport()
{
    SetViewport(0, 0, m_width, m_height);
}

void CRenderTextureTarget::StoreRenderTarget(bool beginScene, int32_t count)
{
    using namespace rendertexturetarget;
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    // Keeps the index inside the four slots; a count of 0 or less saves no target but still saves
    // the viewport.
    count = std::clamp(count, 0, kMaxStoredTargets);
    for (int32_t i = 0; i < count; ++i)
    {
        gStoredTargets[i] = device->GetRenderTarget(uint32_t(i));
        gStoredTargetValid[i] = true;
    }
    if (beginScene)
        BeginScene();
    gStoredViewport = device->GetViewport();
    gStoredViewportValid = true;
}

void CRenderTextureTarget::SwitchToStoredRenderTarget(bool endScene, int32_t count)
{
    using namespace rendertexturetarget;
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    count = std::clamp(count, 0, kMaxStoredTargets);
    for (int32_t i = 0; i < count; ++i)
    {
        // An index that was not stored, or was already restored, keeps the device's current
        // target.
        if (!gStoredTargetValid[i])
            continue;
        // Each slot is used up by its restore. The targets go back before the viewport, so the
        // stored viewport is the last one set.
        device->SetRenderTarget(uint32_t(i), gStoredTargets[i]);
        gStoredTargets[i] = platform::RenderTargetView{};
        gStoredTargetValid[i] = false;
    }
    if (gStoredViewportValid)
        device->SetViewport(gStoredViewport);
    if (endScene)
        EndScene();
}

void CRenderTextureTarget::SetUpdateCallback(std::unique_ptr<UpdateCallback> callback)
{
    m_callback = std::move(callback);
}

// Pushes at the head, so the target marked last runs first.
void CRenderTextureTarget::GetDirty()
{
    if (IsDirty())
        return;
    m_previous = nullptr;
    m_next = rendertexturetarget::gDirtyHead;
    if (m_next)
        m_next->m_previous = this;
    rendertexturetarget::gDirtyHead = this;
}

bool CRenderTextureTarget::IsDirty() const
{
    // A target alone on the list has both links null, so only the comparison with the head shows
    // that it is on it.
    return rendertexturetarget::gDirtyHead == this || m_previous != nullptr || m_next != nullptr;
}

void CRenderTextureTarget::RemoveFromDirtyList()
{
    if (!IsDirty())
        return;
    if (m_previous)
        m_previous->m_next = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    // The head has no previous neighbour to relink, so the list start itself moves on; for a lone
    // target it becomes null.
    if (rendertexturetarget::gDirtyHead == this)
        rendertexturetarget::gDirtyHead = m_next;
    m_previous = nullptr;
    m_next = nullptr;
}

void CRenderTextureTarget::RunUpdate()
{
    // Unlinked first: the callback may delete the target (a script deleting its target),
    // after which nothing here is touched.
    RemoveFromDirtyList();
    // Without a callback the target has simply left the list.
    if (m_callback)
        m_callback->Update(*this);
}

void CRenderTextureTarget::RunDirtyUpdates()
{
    // A callback that marks a target dirty again puts it back on the list, where it waits
    // for the next scene render: each target runs at most once per pass.
    const uint32_t pass = ++rendertexturetarget::gUpdatePass;
    for (;;)
    {
        // The search starts again from the head each time, because a callback may delete, unlink
        // or add targets and a pointer kept across it could dangle. A target first marked during
        // the pass still runs in it. One that marks itself again is skipped by its pass number,
        // and once only such targets are left the pass ends with them still listed.
        CRenderTextureTarget* next = rendertexturetarget::gDirtyHead;
        while (next && next->m_updatePass == pass)
            next = next->m_next;
        if (next == nullptr)
            return;
        // Written before the update, since the target may no longer exist after it.
        next->m_updatePass = pass;
        next->RunUpdate();
    }
}

CRenderTextureTarget* CRenderTextureTarget::GetDirtyHead()
{
    return rendertexturetarget::gDirtyHead;
}

// Walks the whole list on each call; no count is kept.
int32_t CRenderTextureTarget::GetDirtyCount()
{
    int32_t count = 0;
    for (const CRenderTextureTarget* at = rendertexturetarget::gDirtyHead; at; at = at->m_next)
        ++count;
    return count;
}
