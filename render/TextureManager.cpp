// The texture list: registration and lookup, the system textures, the pending-unbind
// trim, reloading, the statistics page, the tool-side import and the shutdown.
#include "render/TextureManager.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/EngineFeel.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/RenderingFeel.h"
#include "platform/MessageBox.h"
#include "render/AnimationBuffer.h"
#include "render/EngineCore.h"
#include "render/GlyphSheet.h"
#include "render/IndexBuffer.h"
#include "render/LightmapTexture.h"
#include "render/MeshDataPool.h"
#include "render/RenderApi.h"
#include "render/RendererHost.h"
#include "render/Texture.h"
#include "render/VertexBuffer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

// Keeps textures in one list where an entry's id is its position, so ids pass between callers as
// plain integers and id 0 serves as the fallback picture. Registration finds or appends an entry,
// loading and binding are handed to that entry, and the manager holds the shared byte totals and
// the list of ids waiting to be trimmed. System textures have to be registered on an empty list,
// before anything else, because binding and the fallback address them by fixed position. Lightmaps
// stay outside the list but add to the same device total. Shutdown undoes the bindings before it
// destroys the entries.
CTextureManager* gTextureManager = nullptr;
COutputFile* gMissingTexturesFile = nullptr;

namespace texturemanager
{

// Lightmap pages larger than this keep the dummy.
constexpr int32_t kMaxLightmapSize = 2048;
// Upload options of a lightmap: clamped both ways, bilinear where filtering is on.
constexpr uint32_t kLightmapClamp = 0x03;
// Added to the clamp bits only when Texture_filtering is 1 or 2.
constexpr uint32_t kLightmapFilter = 0x10;

// The order matters: registered on an empty list, each name gets its position here as its id. The
// dummy therefore becomes id 0, the value returned elsewhere as a fallback, and the font sheet has
// to stay where kFontTextureIndex expects it.
const char* const kSystemTextureNames[CTextureManager::kSystemTextureCount] = {
    "dummy.tga",
    "ShadowGradient_NoCompressionClamp.tga",
    "ShadowMask_NoCompressionClamp.tga",
    "ShadowCircle_Clamp.tga",
    "fonts.tga",
};

// Folder of each kind below "textures\\"; null for kinds read from elsewhere.
const char* const kKindFolders[kTextureKindCount] = {
    "",           "Characters\\", "Sfx\\", nullptr, nullptr, "", "system\\", "ui\\",
    "ui_large\\", "ui\\",         "",      "ui\\",  "",      "", "",
};

// Indexed by kind like the folder table, so a new kind needs an entry at the same position in
// both. Two kinds share the name "other", so a name cannot be turned back into a kind.
const char* const kKindNames[kTextureKindCount] = {
    "object", "character",       "sfx",      "abspath",          "local",
    "other",  "system",          "ui",       "ui_large",         "ui_clamped",
    "other",  "ui_non_scalable", "lightmap", "lightmap_terrain", "lightmap_object",
};

// Marks entries registered without a name. ReloadTexture compares against this text to leave them
// alone.
constexpr const char* kUnnamed = "<system>";
constexpr double kMegabyte = 1024.0 * 1024.0;

// Borrowed pointer; while it is set, GetTextureSettings ignores the engine's own settings
// entirely.
const CTextureSettings* gSettingsOverride = nullptr;

// The loop stops at the end of the shorter string, and the last comparison is true only if both
// ended together, so "dummy" and "dummy.tga" differ.
bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        // tolower is undefined for negative values other than EOF, so plain chars go through
        // unsigned char first.
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

// A text shorter than the prefix fails at its terminating zero, which cannot match a prefix
// character, so nothing past its end is read.
bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
    {
        if (std::tolower(static_cast<unsigned char>(*text)) !=
            std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    }
    return true;
}

std::string ToLower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char* CompressionName(int32_t dxtKind)
{
    switch (dxtKind)
    {
    case TEXTURE_DXT1:
        return "dxt1";
    case TEXTURE_DXT3:
        return "dxt3";
    case TEXTURE_DXT5:
        return "dxt5";
    default:
        return "none";
    }
}

} // namespace texturemanager

// Builds a fresh copy on each call, so a changed setting takes effect at the next use. An override
// wins as a whole and is not merged. Otherwise each settings group that is absent leaves its
// fields at their defaults, which lets this run before the engine globals are filled.
CTextureSettings GetTextureSettings()
{
    using namespace texturemanager;
    if (gSettingsOverride != nullptr)
        return *gSettingsOverride;
    CTextureSettings settings;
    if (const CEngineFeel* engine = gEngineGlobals.EngineFeel)
    {
        settings.Disable_textures = engine->Disable_textures;
        settings.Textures_memory_buffer_in_MB = engine->Textures_memory_buffer_in_MB;
    }
    if (const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel)
    {
        settings.Report_texture_loading = debug->Report_texture_loading;
        settings.Report_texture_degradation = debug->Report_texture_degradation;
    }
    if (const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel)
    {
        settings.Use_texture_compression_extension_if_available =
            rendering->Use_texture_compression_extension_if_available;
        settings.Texture_filtering = rendering->Texture_filtering;
        settings.Texture_degradation = rendering->Texture_degradation;
        settings.Force_16bpp_lightmaps = rendering->Force_16bpp_lightmaps;
        settings.Force_16bpp_textures = rendering->Force_16bpp_textures;
        settings.Object_texture_degradation_scale = rendering->Object_texture_degradation_scale;
        settings.Lightmap_degradation_scale = rendering->Lightmap_degradation_scale;
        settings.UI_texture_degradation_scale = rendering->UI_texture_degradation_scale;
    }
    if (const IRendererHost* host = GetRendererHost())
        host->LightmapCompression(settings.Lightmap_compression);
    return settings;
}

// Stores the address, not a copy: the object must outlive its use here, and later changes to it
// show through. Null returns to the engine's settings.
void SetTextureSettingsOverride(const CTextureSettings* settings)
{
    using namespace texturemanager;
    gSettingsOverride = settings;
}

CTextureManager::CTextureManager() = default;

// Running Shutdown again after an explicit call does nothing more, since the held list and the
// entries are empty by then.
CTextureManager::~CTextureManager()
{
    Shutdown();
}

// ---------------------------------------------------------------------------------------
// Names and folders

std::string CTextureManager::GetTextureFolder(int32_t kind, bool withTextureRoot)
{
    using namespace texturemanager;
    // Answered before the table lookup, where this kind has a null folder, and without the
    // "textures\\" root whatever withTextureRoot says.
    if (kind == TEXTURE_KIND_LOCAL)
        return "locals\\";
    // An empty result means that no folder is known for the kind, so a file name appended to it
    // stays as it was given.
    if (kind < 0 || kind >= kTextureKindCount || kKindFolders[kind] == nullptr)
        return std::string();
    std::string folder = withTextureRoot ? "textures\\" : "";
    return folder + kKindFolders[kind];
}

const char* CTextureManager::GetKindName(int32_t kind)
{
    using namespace texturemanager;
    return kind >= 0 && kind < kTextureKindCount ? kKindNames[kind] : "other";
}

// Maps a picture path to its compressed counterpart. Below the textures root the rest is
// lowercased and moved to another root: "Textures\\Sfx\\Fire.tga" gives "compressed
// textures\\sfx\\fire.texture". Elsewhere the file stays in its folder with its case kept:
// "locals\\Map.tga" gives "locals\\Map.texture".
std::string CTextureManager::GetCompressedTexturePath(const char* path)
{
    using namespace texturemanager;
    if (path == nullptr)
        return std::string();
    constexpr const char* kRoot = "textures\\";
    if (StartsWithNoCase(path, kRoot))
    {
        std::string rest = ToLower(path + std::strlen(kRoot));
        // Searching for lowercase ".tga" is enough because rest has just been lowercased. A name
        // without it keeps its ending.
        const size_t tga = rest.find(".tga");
        if (tga != std::string::npos)
            rest.replace(tga, 4, ".texture");
        return "compressed textures\\" + rest;
    }
    std::string result = path;
    // Drops the last four characters whatever they are, so the path is expected to end in a
    // three-letter extension. The length test keeps the subtraction from wrapping round on shorter
    // paths.
    result.resize(result.size() >= 4 ? result.size() - 4 : 0);
    return result + ".texture";
}

// Free entries and ids out of range give an empty string. The path carries the textures root
// except for local textures and kinds without a folder.
std::string CTextureManager::GetTextureFileName(int32_t id) const
{
    const CTexture* entry = GetTexture(id);
    if (entry == nullptr || entry->GetState() == TEXTURE_STATE_FREE)
        return std::string();
    return GetTextureFolder(entry->GetKind(), true) + entry->GetName();
}

// The one place where an id is checked against the list. Ids of -1 from failed lookups come out as
// null here, so callers can pass a lookup result straight in and test the pointer.
CTexture* CTextureManager::GetTexture(int32_t id) const
{
    if (id < 0 || id >= int32_t(m_entries.size()))
        return nullptr;
    return m_entries[size_t(id)].get();
}

// Null can mean either an id out of range or an entry that has no device texture at the moment.
TextureHandle* CTextureManager::GetDeviceTexture(int32_t id) const
{
    const CTexture* entry = GetTexture(id);
    return entry ? entry->GetDeviceTexture() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Registration and lookup

int32_t CTextureManager::AddEntry(const char* name, int32_t kind)
{
    // The id must equal the index at which the entry lands. Entries are not removed one by one,
    // only all together in Shutdown, so an id stays valid until then.
    const int32_t id = int32_t(m_entries.size());
    m_entries.push_back(std::make_unique<CTexture>(*this, id, name, kind));
    return id;
}

// Returns -1 when nothing matches. The same file name may be registered once per kind, because
// kinds read from different folders, so the kind is part of the match.
int32_t CTextureManager::FindTextureOfKind(const char* name, int32_t kind) const
{
    using namespace texturemanager;
    if (name == nullptr)
        return -1;
    // With textures disabled every lookup answers the dummy, provided there is an entry 0 to
    // answer with.
    if (!m_entries.empty() && GetTextureSettings().Disable_textures)
        return 0;
    const int32_t hash = CTexture::ComputeNameHash(name);
    for (const auto& entry : m_entries)
    {
        // The integer comparisons come first, so the slower text comparison runs only for entries
        // whose hash matches. It is still needed because different names can share a hash.
        if (entry->GetState() != TEXTURE_STATE_FREE && entry->GetNameHash() == hash &&
            entry->GetKind() == kind && EqualsNoCase(entry->GetName(), name))
            return entry->GetId();
    }
    return -1;
}

// Looks through all kinds. When a name exists under several, the entry with the lowest id wins.
int32_t CTextureManager::FindTexture(const char* name) const
{
    using namespace texturemanager;
    if (name == nullptr)
        return -1;
    if (!m_entries.empty() && GetTextureSettings().Disable_textures)
        return 0;
    const int32_t hash = CTexture::ComputeNameHash(name);
    for (const auto& entry : m_entries)
    {
        if (entry->GetState() != TEXTURE_STATE_FREE && entry->GetNameHash() == hash &&
            EqualsNoCase(entry->GetName(), name))
            return entry->GetId();
    }
    return -1;
}

// Returns the id of an existing entry of the same name and kind, or appends a new one. This only
// makes the entry; reading the picture is left to LoadTextureIndex or the entry's Load.
int32_t CTextureManager::RegisterTexture(const char* name, int32_t kind)
{
    using namespace texturemanager;
    // Render targets register without a name; each gets an entry of its own.
    if (name == nullptr || name[0] == '\0')
        return AddEntry(kUnnamed, kind);
    if (std::strlen(name) > kMaxNameLength)
    {
        ConsolePrint(COLOR_RED,
                     "Texture name %.60s... is longer than %d characters; the dummy is used instead.", name,
                     int(kMaxNameLength));
        // The dummy's id is returned instead of an error, so the caller still has an id it can
        // bind.
        return 0;
    }
    // System textures skip the lookup. With Disable_textures set it would answer 0 for every name
    // after the first, and the fixed positions would not be filled.
    if (!m_registeringSystem)
    {
        const int32_t existing = FindTextureOfKind(name, kind);
        if (existing >= 0)
            return existing;
        // A texture first named while the game runs is read in the middle of play: a stall
        // the level's loading should have taken.
        if (rendererhost::IsGameInPlay())
            ConsolePrint(COLOR_YELLOW, "Runtime texture registration: %s", name);
    }
    return AddEntry(name, kind);
}

// Must run on an empty list, since the ids come from the list's length. The flag makes
// RegisterTexture append without a lookup and is lowered again afterwards, so ordinary names are
// once more shared.
void CTextureManager::RegisterSystemTextures()
{
    using namespace texturemanager;
    m_registeringSystem = true;
    for (const char* name : kSystemTextureNames)
    {
        const int32_t id = RegisterTexture(name, TEXTURE_KIND_SYSTEM);
        LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    }
    m_registeringSystem = false;
}

// ---------------------------------------------------------------------------------------
// References

int32_t CTextureManager::LoadTextureIndex(int32_t id, int32_t mode)
{
    CTexture* entry = GetTexture(id);
    return entry ? entry->Load(mode) : -1;
}

// The trim runs even when the id is out of range. Pass false when unloading several in a row or
// during shutdown, where trimming is not wanted.
void CTextureManager::UnloadTextureIndex(int32_t id, bool trim)
{
    if (CTexture* entry = GetTexture(id))
        entry->UnloadToDisk();
    if (trim)
        TrimUnboundTextures();
}

void CTextureManager::SetTextureFlags(int32_t id, bool clampU, bool clampV, bool filtering, bool noMipMaps)
{
    CTexture* entry = GetTexture(id);
    if (entry == nullptr)
        return;
    const uint8_t options =
        uint8_t((clampU ? TEXTURE_OPTION_CLAMP_X : 0) | (clampV ? TEXTURE_OPTION_CLAMP_Y : 0) |
                (filtering ? TEXTURE_OPTION_FILTER : 0) | (noMipMaps ? 0 : TEXTURE_OPTION_MIPMAPS));
    // The second mask holds those of the four bits that are off in the first. With clampU and mip
    // maps wanted, options is CLAMP_X | MIPMAPS and the other mask is CLAMP_Y | FILTER. The masks
    // never overlap, and option bits beyond these four appear in neither.
    constexpr uint8_t kFlagBits =
        TEXTURE_OPTION_CLAMP_X | TEXTURE_OPTION_CLAMP_Y | TEXTURE_OPTION_FILTER | TEXTURE_OPTION_MIPMAPS;
    entry->ChangeOptions(options, uint8_t(kFlagBits & ~options));
}

// Returns 0 on success and -1 for an id out of range; it is a status, not a texture id.
int32_t CTextureManager::BindTexture(int32_t id)
{
    CTexture* entry = GetTexture(id);
    if (entry == nullptr)
        return -1;
    entry->Bind(false);
    return 0;
}

void CTextureManager::UnbindTextureIndex(int32_t id)
{
    if (CTexture* entry = GetTexture(id))
        entry->Unbind();
}

// Ids join at the back, so the front is the one that has waited longest, which is where trimming
// starts. With capacity 2 and one id stored, 2 * 10 exceeds 2 * 9, so the capacity becomes 4
// before the second is added.
void CTextureManager::AddPending(int32_t id)
{
    // Capacity doubles from 2 once the list is more than 90 % full.
    if (m_pendingUnbind.capacity() < 2)
        m_pendingUnbind.reserve(2);
    else if ((m_pendingUnbind.size() + 1) * 10 > m_pendingUnbind.capacity() * 9)
        m_pendingUnbind.reserve(m_pendingUnbind.capacity() * 2);
    m_pendingUnbind.push_back(id);
}

// Takes out every occurrence of the id and keeps the order of the rest, so the trim still goes
// from oldest to newest. An id that is not listed changes nothing.
void CTextureManager::RemovePending(int32_t id)
{
    m_pendingUnbind.erase(std::remove(m_pendingUnbind.begin(), m_pendingUnbind.end(), id),
                          m_pendingUnbind.end());
}

// Releases waiting textures, oldest first, until the picture bytes fit the budget or the list is
// empty. Bound textures are not touched, so memory can stay over the budget when nothing is
// waiting.
void CTextureManager::TrimUnboundTextures()
{
    // Widened before the shift, because 2048 MB is already 2^31 bytes and would not fit 32 bits. A
    // setting of 64 gives 67108864.
    const int64_t budget = int64_t(GetTextureSettings().Textures_memory_buffer_in_MB) << 20;
    while (!m_pendingUnbind.empty() && m_imageBytes > budget)
    {
        // Copied out of the list, since Release changes the list while the id is still needed.
        const int32_t id = m_pendingUnbind.front();
        const size_t before = m_pendingUnbind.size();
        if (CTexture* entry = GetTexture(id))
            entry->Release();
        // Release takes the id off the list; an id it did not take is dropped here.
        if (m_pendingUnbind.size() == before)
            RemovePending(id);
    }
}

// Each system entry is bound once, and with the full set registered the font entry is bound a
// second time for the pointer kept in m_fontTexture. UnbindSystemTextures has to mirror both
// steps.
void CTextureManager::BindSystemTextures()
{
    if (gEngineMode == ENGINE_LOCAL_AGENT)
        return;
    const int32_t count = std::min(GetTextureCount(), kSystemTextureCount);
    for (int32_t id = 0; id < count; ++id)
        m_entries[size_t(id)]->Bind(true);
    // With an incomplete set the font position may not exist, so the debug text gets null.
    m_fontTexture = count == kSystemTextureCount ? m_entries[size_t(kFontTextureIndex)]->Bind(true) : nullptr;
    SetDebugTextTexture(m_fontTexture);
}

void CTextureManager::UnbindSystemTextures()
{
    if (gEngineMode == ENGINE_LOCAL_AGENT)
        return;
    const int32_t count = std::min(GetTextureCount(), kSystemTextureCount);
    for (int32_t id = 0; id < count; ++id)
        UnbindTextureIndex(id);
    // Gives back the extra binding taken for m_fontTexture, under the same condition as when it
    // was taken.
    if (count == kSystemTextureCount)
        UnbindTextureIndex(kFontTextureIndex);
    m_fontTexture = nullptr;
    ClearDebugTextTexture();
}

// Loads and binds a texture that is to stay until Shutdown. Each call adds a binding and a list
// entry, so holding an id twice leads to two unbinds.
void CTextureManager::HoldTextureForRun(int32_t id)
{
    CTexture* entry = GetTexture(id);
    if (entry == nullptr)
        return;
    entry->Load(TEXTURE_LOAD_NORMAL);
    entry->Bind(true);
    m_heldForRun.push_back(id);
}

// The order matters: held textures and system bindings are given back while their entries still
// exist, then every entry is released, and only then is the list destroyed. Ids handed out earlier
// are meaningless afterwards.
void CTextureManager::Shutdown()
{
    using namespace texturemanager;
    for (int32_t id : m_heldForRun)
    {
        UnbindTextureIndex(id);
        UnloadTextureIndex(id, false);
    }
    m_heldForRun.clear();
    if (m_entries.empty())
        return;
    UnbindSystemTextures();
    // Cleared up front, as every entry is released just below and there is nothing left to wait
    // for.
    m_pendingUnbind.clear();
    for (auto& entry : m_entries)
        entry->Release();
    // Bytes still counted after all entries are released belong to something else that adds to the
    // total, such as a lightmap whose texture has not been released.
    if (m_deviceBytes != 0)
        ConsolePrint(COLOR_YELLOW, "Warning: Texture manager has binded data %.3fMB",
                     double(m_deviceBytes) / kMegabyte);
    m_entries.clear();
    m_imageBytes = 0;
    m_deviceBytes = 0;
    m_fontTexture = nullptr;
}

// ---------------------------------------------------------------------------------------
// Commands

void CTextureManager::LoadTexture(const char* name)
{
    const int32_t id = RegisterTexture(name, TEXTURE_KIND_OBJECT);
    CTexture* entry = GetTexture(id);
    if (entry == nullptr)
        return;
    const int32_t answered = entry->Load(TEXTURE_LOAD_NORMAL);
    // Load may answer with another entry than the one asked for, so the binding has to go to the
    // answered id.
    CTexture* loaded = GetTexture(answered);
    if (loaded == nullptr)
        return;
    // The answer (the dummy for an unreadable picture) keeps its device texture cached.
    loaded->Bind(true);
    loaded->Unbind();
    loaded->UnloadToDisk();
}

void CTextureManager::ReloadTexture(int32_t id, bool force)
{
    using namespace texturemanager;
    CTexture* entry = GetTexture(id);
    // Compared by content, not by pointer, as the entry hands back its own name. Entries without a
    // name have no picture file to read again.
    if (entry != nullptr && std::strcmp(entry->GetName(), kUnnamed) != 0)
        entry->Reload(force);
}

void CTextureManager::ReloadAllTextures(bool force)
{
    if (gConsole)
        gConsole->BeginProgress("Reloading textures");
    const int32_t count = GetTextureCount();
    // The count is taken once before the loop, so entries registered by a reload are not visited
    // and the progress total stays fixed.
    for (int32_t id = 0; id < count; ++id)
    {
        ReloadTexture(id, force);
        if (gConsole)
            gConsole->ShowProgress(id + 1, count);
    }
    if (gConsole)
        gConsole->EndProgress();
}

// Returns the lightmap to the dummy's device texture. Calling it on a lightmap that owns nothing
// leaves the totals alone, which is why CreateLightmapTexture can start with it every time.
void CTextureManager::ReleaseLightmapTexture(CLightmapTexture& lightmap)
{
    if (lightmap.ownsTexture)
    {
        // textureBytes must still be what creation added, as both totals are lowered by it; it is
        // set to zero only afterwards.
        m_deviceBytes -= lightmap.textureBytes;
        m_lightmapBytes -= lightmap.textureBytes;
        // With a device the texture is given back through its owner. Without one the pointer is
        // only let go, so no call is made on a texture whose device is gone.
        if (GetRenderDevice() != nullptr)
            lightmap.ownTexture.texture.reset();
        else
            (void)lightmap.ownTexture.texture.release();
        lightmap.ownTexture.flags = 0;
        lightmap.ownsTexture = false;
    }
    lightmap.textureBytes = 0;
    lightmap.deviceTexture = GetDeviceTexture(0);
}

// Replaces the lightmap's texture with one made from the image. It first falls back to the dummy,
// so each early return leaves a lightmap that draws with the dummy and owns nothing.
void CTextureManager::CreateLightmapTexture(CLightmapTexture& lightmap, const LightmapImage& image,
                                            bool compressed)
{
    using namespace texturemanager;
    ReleaseLightmapTexture(lightmap);
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxLightmapSize ||
        image.height > kMaxLightmapSize)
        return;
    const uint8_t* data = image.data;
    if (data == nullptr)
        return;

    const CTextureSettings settings = GetTextureSettings();
    uint32_t flags = kLightmapClamp;
    if (settings.Texture_filtering == 1 || settings.Texture_filtering == 2)
        flags |= kLightmapFilter;
    TextureHandle& handle = lightmap.ownTexture;
    int32_t bytes = 0;
    if (compressed)
    {
        // Kind 2 means DXT3, kind 3 DXT5, and any other value is uploaded as DXT1.
        const platform::RenderFormat format = image.compressionKind == 2   ? platform::RenderFormat::DXT3
                                              : image.compressionKind == 3 ? platform::RenderFormat::DXT5
                                                                           : platform::RenderFormat::DXT1;
        bytes = rD3DCompressedTexImage(0, format, image.width, image.height, image.dataSize, data, flags,
                                       &handle);
    }
    else
    {
        // Pictures read from TGA lightmaps are 24-bit (r, g, b), others 32-bit (r, g, b, a).
        const int64_t pixels = int64_t(image.width) * image.height;
        // The data size decides the layout. A 128 x 128 page has 16384 pixels: 65536 bytes or more
        // are read as four per pixel, 49152 or more as three, and anything less is refused because
        // the upload would read past the end.
        const int64_t texelBytes = image.dataSize >= pixels * 4 ? 4 : image.dataSize >= pixels * 3 ? 3 : 0;
        if (texelBytes == 0)
            return;
        if (settings.Force_16bpp_lightmaps)
        {
            // Bytes r, g, b become X1R5G5B5 words.
            std::vector<uint16_t> packed(static_cast<size_t>(pixels));
            for (int64_t i = 0; i < pixels; ++i)
            {
                const uint8_t* p = data + i * texelBytes;
                // Keeps the top five bits of each colour and sets the highest bit; a fourth source
                // byte is ignored. For 255, 128, 8 the parts are 31, 16 and 1, giving 0xFE01.
                packed[size_t(i)] = uint16_t(0x8000u | (uint32_t(p[0] >> 3) << 10) |
                                             (uint32_t(p[1] >> 3) << 5) | uint32_t(p[2] >> 3));
            }
            bytes = rD3DTexImage(0, platform::RenderFormat::X1R5G5B5, image.width, image.height,
                                 packed.data(), flags, &handle);
        }
        else
        {
            bytes = rD3DTexImage(
                0, texelBytes == 4 ? platform::RenderFormat::A8R8G8B8 : platform::RenderFormat::X8R8G8B8,
                image.width, image.height, data, flags, &handle);
        }
    }
    // Ownership and the totals are set only after this check, so a failed upload is never counted
    // and a later release has nothing to subtract.
    if (bytes <= 0 || !handle.texture)
    {
        if (GetRenderDevice() != nullptr)
            handle.texture.reset();
        return;
    }
    handle.flags = uint8_t(handle.flags | TEXTURE_HANDLE_CLAMP_U | TEXTURE_HANDLE_CLAMP_V);
    lightmap.ownsTexture = true;
    lightmap.textureBytes = bytes;
    // Points at a member of the same lightmap, so the lightmap must stay where it is in memory
    // while this pointer is in use.
    lightmap.deviceTexture = &handle;
    // The bytes enter both the overall device total and the lightmap total; ReleaseLightmapTexture
    // takes them out of both.
    m_deviceBytes += bytes;
    m_lightmapBytes += bytes;
}

// Prints to the console and changes nothing in the list. Loaded and bound entries are counted by
// group, while unbound ones only add their picture bytes to the total marked "with rel.".
void CTextureManager::ReportStatistics(int32_t detail)
{
    using namespace texturemanager;
    if (gConsole == nullptr)
        return;
    enum Group
    {
        kAll,
        kObject,
        kCharacters,
        kUi,
        kOther,
        kGroupCount
    };
    int32_t counts[kGroupCount] = {};
    int64_t bytes[kGroupCount] = {};
    int64_t pendingBytes = 0;
    for (const auto& entry : m_entries)
    {
        const int32_t state = entry->GetState();
        const CTextureImage* image = entry->GetImage();
        // An entry without a picture in memory still counts as a texture, with a size of zero.
        const int64_t size = image ? image->GetDataSize() : 0;
        if (state == TEXTURE_STATE_UNBOUND)
            pendingBytes += size;
        if (state != TEXTURE_STATE_LOADED && state != TEXTURE_STATE_BOUND)
            continue;
        const int32_t kind = entry->GetKind();
        Group group = kOther;
        if (kind == TEXTURE_KIND_OBJECT)
            group = kObject;
        else if (kind == TEXTURE_KIND_CHARACTER)
            group = kCharacters;
        else if (kind == TEXTURE_KIND_SYSTEM || kind == TEXTURE_KIND_UI || kind == TEXTURE_KIND_UI_CLAMPED ||
                 kind == TEXTURE_KIND_UI_NON_SCALABLE)
            group = kUi;
        // Each entry is added twice, to the grand total and to its own group. The group is never
        // kAll, so the four group counts add up to the total.
        for (Group g : {kAll, group})
        {
            ++counts[g];
            bytes[g] += size;
        }
    }
    const int32_t fontCount = rendererhost::FontCount();
    // Every font draws from the one font texture: its device bytes are the fonts' memory.
    const CTexture* fontEntry = m_fontTexture ? GetTexture(kFontTextureIndex) : nullptr;
    const double fontMB = fontEntry ? double(fontEntry->GetDeviceBytes()) / kMegabyte : 0.0;
    const double lightmapsMB = double(m_lightmapBytes) * 1e-6;
    const double loadedMB = double(bytes[kAll]) / kMegabyte;
    const double totalMB = loadedMB + lightmapsMB;

    ConsolePrint(COLOR_WHITE, "Texture Manager Statistics");
    ConsolePrint(COLOR_WHITE, "TM textures in memory: %.3fMB", double(m_imageBytes) / kMegabyte);
    ConsolePrint(COLOR_WHITE, "TM textures loaded: %d (%.3fMB)", counts[kAll], loadedMB);
    ConsolePrint(COLOR_WHITE, "TM Object: %d (%.3fMB)", counts[kObject], double(bytes[kObject]) / kMegabyte);
    ConsolePrint(COLOR_WHITE, "TM Characters: %d (%.3fMB)", counts[kCharacters],
                 double(bytes[kCharacters]) / kMegabyte);
    ConsolePrint(COLOR_WHITE, "TM UI: %d (%.3fMB)", counts[kUi], double(bytes[kUi]) / kMegabyte);
    ConsolePrint(COLOR_WHITE, "TM Other: %d (%.3fMB)", counts[kOther], double(bytes[kOther]) / kMegabyte);
    ConsolePrint(COLOR_WHITE, "Lightmaps size: %.2fMB", lightmapsMB);
    ConsolePrint(COLOR_WHITE, "Fonts: %d (%.3fMB)", fontCount, fontMB);
    ConsolePrint(COLOR_WHITE, "Total textures: %.3fMB / (with rel.) %.3fMB", totalMB,
                 totalMB + double(pendingBytes) / kMegabyte);
    ConsolePrint(COLOR_WHITE, "TM textures binded data size %.3fMB", double(m_deviceBytes) / kMegabyte);
    ConsolePrint(COLOR_WHITE, "TM Textures list length: %d", GetTextureCount());
    ConsolePrint(COLOR_WHITE, "TM Released textures list length: %d", int32_t(m_pendingUnbind.size()));
    // The list of single textures is printed for a detail of exactly 1, with the id, kind, name,
    // dimensions, compression and bytes of each.
    if (detail == 1)
    {
        ConsolePrint(COLOR_WHITE, "TM Details");
        for (const auto& entry : m_entries)
        {
            const int32_t state = entry->GetState();
            const CTextureImage* image = entry->GetImage();
            if ((state != TEXTURE_STATE_LOADED && state != TEXTURE_STATE_BOUND) || image == nullptr)
                continue;
            ConsolePrint(COLOR_WHITE, "%04d %s %s %dx%dx%d %s %d", entry->GetId(),
                         GetKindName(entry->GetKind()), entry->GetName(), image->GetWidth(),
                         image->GetHeight(), image->GetBitsPerPixel(), CompressionName(image->GetDxtKind()),
                         image->GetDataSize());
        }
    }
    const double geometryKB =
        double(CVertexBuffer::GetTotalDeviceBytes() + CIndexBuffer::GetTotalDeviceBytes()) / 1024.0;
    ConsolePrint(COLOR_WHITE, "AGP vertex and index data: %.3f KB\n", geometryKB);
    if (gAnimationBuffer != nullptr)
        ConsolePrint(COLOR_WHITE, "AGP animation buffer data: %.3f KB\n",
                     double(gAnimationBuffer->GetByteSize()) / 1024.0);
    ConsolePrint(COLOR_WHITE, "AGP MeshEffects buffer data: %.3f KB\n",
                 double(gMeshDataPool.GetAllocatedTotal()) / 1024.0);
    ConsolePrint(COLOR_WHITE, "AGP MeshParticle buffer data: %.3f KB\n",
                 double(gParticleDataPool.GetAllocatedTotal()) / 1024.0);
}

// ---------------------------------------------------------------------------------------
// Tool-side import

void CTextureManager::BeginTextureImport()
{
    m_importWarnings = true;
    ++m_importBatch;
}

// Copies a source picture into the game's folder for its kind and returns a registered id, or 0
// for the dummy. The user is asked before an existing copy is replaced, and a texture stamped in
// the current batch is returned at once, so a material list that repeats it neither copies nor
// asks again.
int32_t CTextureManager::ImportTexture(const char* sourcePath, int32_t kind)
{
    using namespace texturemanager;
    if (sourcePath == nullptr || sourcePath[0] == '\0')
        return 0;
    const std::string source = sourcePath;
    const size_t slash = source.find_last_of("\\/");
    const std::string sourceFolder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
    std::string baseName = slash == std::string::npos ? source : source.substr(slash + 1);
    // Searched only in the file name, so a dot in a folder name is not taken for the extension.
    const size_t dot = baseName.find_last_of('.');
    if (dot != std::string::npos)
        baseName.resize(dot);
    // The source extension is replaced: "art\\wall.psd" looks for "art\\wall.tga" beside it, and
    // for the character kind the target is "textures\\Characters\\wall.tga".
    const std::string name = baseName + ".tga";
    const std::string target = GetTextureFolder(kind, true) + name;
    auto askYes = [](const char* title, const std::string& text)
    {
        return platform::AskMessageBox(title, text.c_str(), platform::MESSAGEBOX_YESNO) ==
               platform::MESSAGEBOX_ANSWER_YES;
    };
    const char* const furtherWarnings = "Do you want to receive subsequent warnings?";

    // A system texture named dummy is the fallback itself, so there is nothing to copy. Answering
    // NO to the question silences the warnings until the next batch begins.
    if (EqualsNoCase((GetTextureFolder(kind, false) + name).c_str(), "system\\dummy.tga"))
    {
        if (m_importWarnings &&
            !askYes("Warning", std::string("Material without a texture found.\n"
                                           "In fact its not a big deal, as there MAY be no face using it.\n"
                                           "dummy.tga will be used instead.\n") +
                                   furtherWarnings))
            m_importWarnings = false;
        return 0;
    }
    const int32_t known = FindTextureOfKind(name.c_str(), kind);
    // A name that is not registered gives -1, which GetTexture turns into null, so the stamp is
    // read only from a real entry.
    if (CTexture* entry = GetTexture(known); entry != nullptr && entry->GetImportStamp() == m_importBatch)
        return known;
    if (gFileSystem.FileExists(target.c_str(), nullptr, nullptr))
    {
        char question[600];
        // snprintf cuts the text to the buffer, so a very long name shortens the question and does
        // not overrun it.
        std::snprintf(question, sizeof(question),
                      "Texture %s has already been imported.\nDo you want to leave current copy of texture?",
                      name.c_str());
        // YES keeps the file on disk and skips the copy. NO goes on to the copy below, which
        // writes to the same target.
        if (askYes("Teksturka juz zaimportowana:)", question))
            return RegisterTexture(name.c_str(), kind);
    }
    const std::string copyFrom = sourceFolder + name;
    // The copy is tried first whatever the warning setting is. When it fails with warnings off,
    // the code continues silently to the registration below.
    if (!gFileSystem.CopyFile(copyFrom.c_str(), nullptr, nullptr, target.c_str(), nullptr, nullptr, false,
                              false) &&
        m_importWarnings)
    {
        // Locating the file by hand needs a file dialog, which this build does not have:
        // either answer keeps the old texture or the dummy.
        askYes("Import texture failed:",
               copyFrom + "\nChoose YES to locate it on your own.\nChoose NO to use old texture or dummy.");
        const int32_t id = RegisterTexture(name.c_str(), kind);
        if (!askYes("Warning", name + " will be used.\n" + furtherWarnings))
            m_importWarnings = false;
        return id;
    }
    const int32_t id = RegisterTexture(name.c_str(), kind);
    // The stamp is what lets the check near the top recognise this texture for the rest of the
    // batch.
    if (CTexture* entry = GetTexture(id))
        entry->SetImportStamp(m_importBatch);
    return id;
}
