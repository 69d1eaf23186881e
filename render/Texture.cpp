// A texture entry: reading its picture (compressed copy first, degraded as the settings
// ask), its load and bind references, its device texture and its release.
#include "render/Texture.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "files/OutputFile.h"
#include "render/RenderApi.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace textureentry
{

// Render-API upload flags of a device texture.
constexpr uint32_t kUploadClampX = 0x01;
constexpr uint32_t kUploadClampY = 0x02;
constexpr uint32_t kUploadBilinear = 0x10;
constexpr uint32_t kUploadTrilinear = 0x18;

bool IsPowerOfTwo(int64_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// 16-bit pixels of a 24- or 32-bit picture for the forced 16-bit formats: X1R5G5B5, or
// A1R5G5B5 with alpha from the top bit.
std::vector<uint8_t> PackTo16Bits(const CTextureImage& image)
{
    const int32_t pixelBytes = image.GetBitsPerPixel() / 8;
    const size_t count = size_t(image.GetDataSize()) / size_t(pixelBytes);
    std::vector<uint8_t> packed(count * 2);
    const uint8_t* in = image.GetData();
    for (size_t i = 0; i < count; ++i, in += pixelBytes)
    {
        const uint32_t alpha = pixelBytes == 4 ? uint32_t(in[3] >> 7) : 1u;
        const uint32_t word =
            (alpha << 15) | (uint32_t(in[0] >> 3) << 10) | (uint32_t(in[1] >> 3) << 5) | uint32_t(in[2] >> 3);
        packed[i * 2] = uint8_t(word);
        packed[i * 2 + 1] = uint8_t(word >> 8);
    }
    return packed;
}

platform::RenderFormat DxtFormatOf(int32_t dxtKind)
{
    switch (dxtKind)
    {
    case TEXTURE_DXT3:
        return platform::RenderFormat::DXT3;
    case TEXTURE_DXT5:
        return platform::RenderFormat::DXT5;
    default:
        return platform::RenderFormat::DXT1;
    }
}

} // namespace textureentry

void CTexture::HandleRelease::operator()(TextureHandle* handle) const
{
    rReleaseTextureHandle(handle);
}

CTexture::CTexture(CTextureManager& manager, int32_t id, const char* name, int32_t kind)
    : m_manager(manager), m_id(id), m_kind(kind)
{
    std::strncpy(m_name, name, kNameSize - 1);
    for (char* c = m_name; *c; ++c)
        *c = char(std::tolower(static_cast<unsigned char>(*c)));
    m_options = GetOptionsFromName(m_name, kind);
    m_nameHash = ComputeNameHash(m_name);
}

CTexture::~CTexture() = default;

int32_t CTexture::ComputeNameHash(const char* name)
{
    int32_t hash = 0;
    for (const char* c = name; *c && *c != '\n'; ++c)
        hash += std::tolower(static_cast<unsigned char>(*c));
    return hash;
}

uint8_t CTexture::GetOptionsFromName(const char* lowerName, int32_t kind)
{
    uint8_t options = TEXTURE_OPTIONS_DEFAULT;
    if (std::strstr(lowerName, "cubemap"))
        options |= TEXTURE_OPTION_CUBE_MAP;
    if (std::strstr(lowerName, "nocompression"))
        options &= uint8_t(~TEXTURE_OPTION_COMPRESSION);
    if (std::strstr(lowerName, "nomipmaps"))
        options &= uint8_t(~TEXTURE_OPTION_MIPMAPS);
    if (std::strstr(lowerName, "nofilter"))
        options &= uint8_t(~TEXTURE_OPTION_FILTER);
    if (kind == TEXTURE_KIND_UI_CLAMPED || (options & TEXTURE_OPTION_CUBE_MAP) != 0)
        options |= TEXTURE_OPTION_CLAMP_X | TEXTURE_OPTION_CLAMP_Y;
    else if (std::strstr(lowerName, "clampx"))
        options |= TEXTURE_OPTION_CLAMP_X;
    else if (std::strstr(lowerName, "clampy"))
        options |= TEXTURE_OPTION_CLAMP_Y;
    else if (std::strstr(lowerName, "clamp"))
        options |= TEXTURE_OPTION_CLAMP_X | TEXTURE_OPTION_CLAMP_Y;
    return options;
}

void CTexture::SetNeverReloaded(bool on)
{
    if (on)
        m_options |= TEXTURE_OPTION_NEVER_RELOADED;
    else
        m_options &= uint8_t(~TEXTURE_OPTION_NEVER_RELOADED);
}

void CTexture::DegradeTextureImage(CTextureImage& image, int32_t kind, const char* name)
{
    const CTextureSettings settings = GetTextureSettings();
    const int32_t oldWidth = image.GetWidth();
    const int32_t oldHeight = image.GetHeight();
    int32_t width = oldWidth;
    int32_t height = oldHeight;
    int32_t scale = 1;
    if (kind >= TEXTURE_KIND_OBJECT && kind <= TEXTURE_KIND_LOCAL)
        scale = settings.Object_texture_degradation_scale;
    else if (kind >= TEXTURE_KIND_SYSTEM && kind <= TEXTURE_KIND_UI_CLAMPED)
        scale = settings.UI_texture_degradation_scale;
    else if (kind == TEXTURE_KIND_LIGHTMAP)
        scale = settings.Lightmap_degradation_scale;
    if (scale > 1)
    {
        width /= scale;
        height /= scale;
    }
    const int32_t steps = settings.Texture_degradation;
    if (kind < 10 && steps > 0)
    {
        const int32_t cap = steps < 12 ? kMaxDeviceTextureSize >> steps : 0;
        width = std::min(width, cap);
        height = std::min(height, cap);
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (image.GetDxtKind() != TEXTURE_DXT_NONE)
    {
        width = (width + 3) / 4 * 4;
        height = (height + 3) / 4 * 4;
    }
    if (width == oldWidth && height == oldHeight)
        return;
    if (settings.Report_texture_degradation)
        ConsolePrint(COLOR_ORANGE, "Texture %s (%d) degraded %d:%d -> %d:%d", name, kind, oldWidth, oldHeight,
                     width, height);
    const int32_t byWidth = int32_t(double(oldWidth) / width + 0.5);
    const int32_t byHeight = int32_t(double(oldHeight) / height + 0.5);
    image.Reduce(std::min(byWidth, byHeight));
}

bool CTexture::ReadImage(bool uncompressedOnly)
{
    m_image = std::make_unique<CTextureImage>();
    const std::string path = m_manager.GetTextureFileName(m_id);
    const CTextureSettings settings = GetTextureSettings();
    const bool tryCompressed = (m_options & TEXTURE_OPTION_COMPRESSION) != 0 && !uncompressedOnly &&
                               settings.Use_texture_compression_extension_if_available != 0 && m_kind < 10;
    if (tryCompressed && m_image->LoadCompressed(path.c_str(), true))
    {
        const int32_t width = m_image->GetWidth();
        const int32_t height = m_image->GetHeight();
        if (width > kMaxDeviceTextureSize || height > kMaxDeviceTextureSize)
            ConsolePrint(COLOR_RED, "ERROR! Texture is too big: %s (%d,%d), max size is %dx%d", path.c_str(),
                         width, height, kMaxDeviceTextureSize, kMaxDeviceTextureSize);
        gFileSystem.RecordFileUse(CTextureManager::GetCompressedTexturePath(path.c_str()).c_str(), true,
                                  nullptr, nullptr);
        return true;
    }
    if (!m_image->LoadTGA(path.c_str(), true))
        return false;

    const int64_t width = m_image->GetWidth();
    const int64_t height = m_image->GetHeight();
    const bool cube = (m_options & TEXTURE_OPTION_CUBE_MAP) != 0;
    // A cube cross is three faces across: 4w/3 must be the power of two.
    const bool sizeOk = cube ? (width * 4 % 3 == 0 && textureentry::IsPowerOfTwo(width * 4 / 3) &&
                                textureentry::IsPowerOfTwo(height))
                             : (textureentry::IsPowerOfTwo(width) && textureentry::IsPowerOfTwo(height));
    if (!sizeOk)
        ConsolePrint(COLOR_RED, "ERROR! Incorrect texture size: %s (%d,%d)", path.c_str(), int(width),
                     int(height));
    if (cube)
        m_image->CutCubeCross();
    if (m_image->GetWidth() > kMaxDeviceTextureSize || m_image->GetHeight() > kMaxDeviceTextureSize)
        ConsolePrint(COLOR_RED, "ERROR! Texture is too big: %s (%d,%d), max size is %dx%d", path.c_str(),
                     m_image->GetWidth(), m_image->GetHeight(), kMaxDeviceTextureSize, kMaxDeviceTextureSize);
    if (tryCompressed)
    {
        if (m_kind == TEXTURE_KIND_LIGHTMAP_TERRAIN || m_kind == TEXTURE_KIND_LIGHTMAP_OBJECT)
            m_image->SetCompressionMode(settings.Lightmap_compression);
        m_image->CompressToFile(path.c_str());
    }
    gFileSystem.RecordFileUse(path.c_str(), true, nullptr, nullptr);
    return true;
}

int32_t CTexture::Load(int32_t mode)
{
    if (m_state == TEXTURE_STATE_FREE)
        return -1;
    if (mode == TEXTURE_LOAD_IMAGE_ONLY)
    {
        if (m_image && m_image->HasData())
            return m_id;
    }
    else
    {
        ++m_loadRefs;
        if (m_state > TEXTURE_STATE_REGISTERED && m_image)
            return m_id;
    }

    if (!CannotLoad())
    {
        if (ReadImage(mode == TEXTURE_LOAD_IMAGE_ONLY))
        {
            if (GetTextureSettings().Report_texture_loading)
                ConsolePrint(COLOR_BLUE, "Loading texture: \"%s\".", m_name);
            if (gEngineMode != ENGINE_LOCAL_AGENT && (m_options & TEXTURE_OPTION_DEGRADATION) != 0)
                DegradeTextureImage(*m_image, m_kind, m_name);
            if (m_state != TEXTURE_STATE_BOUND && m_state != TEXTURE_STATE_UNBOUND)
                m_state = TEXTURE_STATE_LOADED;
            return m_id;
        }
        if (mode != TEXTURE_LOAD_QUIET)
        {
            const std::string path = m_manager.GetTextureFileName(m_id);
            ConsolePrint(COLOR_YELLOW,
                         "DANGER: Cannot load texture %s from '%s'.\nDUMMY will be used instead.", m_name,
                         path.c_str());
            if (gMissingTexturesFile != nullptr)
                gMissingTexturesFile->Printf("%s\n", path.c_str());
        }
        m_status |= kStatusCannotLoad;
        m_image.reset();
    }
    // The dummy answers and holds the reference meant for this entry.
    if (mode != TEXTURE_LOAD_IMAGE_ONLY && m_loadRefs > 0)
        --m_loadRefs;
    // An entry with a device texture keeps its state, so that its bind references and its
    // device texture are still given back.
    if (m_state < TEXTURE_STATE_BOUND)
        m_state = TEXTURE_STATE_REGISTERED;
    if (m_id == 0)
        return 0;
    return m_manager.GetTextureCount() > 0 ? m_manager.LoadTextureIndex(0, mode) : -1;
}

void CTexture::CreateDeviceTexture()
{
    TextureHandle* handle = m_deviceTexture.get();
    if (handle == nullptr || !m_image || !m_image->HasData())
        return;
    const CTextureSettings settings = GetTextureSettings();
    uint32_t flags = 0;
    if (m_image->IsCubeMap())
        flags |= TEX_IMAGE_CUBE;
    if (m_options & TEXTURE_OPTION_CLAMP_X)
        flags |= textureentry::kUploadClampX;
    if (m_options & TEXTURE_OPTION_CLAMP_Y)
        flags |= textureentry::kUploadClampY;
    if (m_options & TEXTURE_OPTION_MIPMAPS)
        flags |= TEX_IMAGE_MIPMAPS;
    if (m_options & TEXTURE_OPTION_FILTER)
    {
        if (settings.Texture_filtering == 1)
            flags |= textureentry::kUploadBilinear;
        else if (settings.Texture_filtering == 2)
            flags |= textureentry::kUploadTrilinear;
    }

    int32_t bytes = 0;
    const int32_t width = m_image->GetWidth();
    const int32_t height = m_image->GetHeight();
    if (m_image->GetDxtKind() != TEXTURE_DXT_NONE)
    {
        bytes = rD3DCompressedTexImage(0, textureentry::DxtFormatOf(m_image->GetDxtKind()), width, height,
                                       m_image->GetDataSize(), m_image->GetData(), flags, handle);
    }
    else
    {
        const int32_t bits = m_image->GetBitsPerPixel();
        const bool force16 = settings.Force_16bpp_textures != 0 && bits >= 24;
        if (force16)
        {
            // The 16-bit formats take 16-bit pixels, so the picture is packed first.
            const std::vector<uint8_t> packed = textureentry::PackTo16Bits(*m_image);
            const platform::RenderFormat format =
                bits == 32 ? platform::RenderFormat::A1R5G5B5 : platform::RenderFormat::X1R5G5B5;
            bytes = rD3DTexImage(0, format, width, height, packed.data(), flags, handle);
        }
        else if (bits == 32 || bits == 24 || bits == 8)
        {
            const platform::RenderFormat format = bits == 32   ? platform::RenderFormat::A8R8G8B8
                                                  : bits == 24 ? platform::RenderFormat::X8R8G8B8
                                                               : platform::RenderFormat::A8;
            bytes = rD3DTexImage(0, format, width, height, m_image->GetData(), flags, handle);
        }
    }
    handle->flags &= uint8_t(~(TEXTURE_HANDLE_CLAMP_U | TEXTURE_HANDLE_CLAMP_V));
    if (m_options & TEXTURE_OPTION_CLAMP_X)
        handle->flags |= TEXTURE_HANDLE_CLAMP_U;
    if (m_options & TEXTURE_OPTION_CLAMP_Y)
        handle->flags |= TEXTURE_HANDLE_CLAMP_V;
    m_manager.m_deviceBytes += int64_t(bytes) - m_deviceBytes;
    m_deviceBytes = bytes;
}

void CTexture::AddImageBytes(int32_t bytes)
{
    m_manager.m_imageBytes += bytes;
    m_countedImageBytes += bytes;
}

TextureHandle* CTexture::Bind(bool dropImage)
{
    if (m_state < TEXTURE_STATE_LOADED)
    {
        ConsolePrint("DANGER: Bind on not loaded texture (%s)? Forcing load!", m_name);
        Load(TEXTURE_LOAD_NORMAL);
        if (m_state < TEXTURE_STATE_LOADED)
        {
            if (m_id == 0)
                return nullptr;
            ConsolePrint("DANGER: Dummy will be used instead!");
            CTexture* dummy = m_manager.GetTexture(0);
            return dummy ? dummy->Bind(true) : nullptr;
        }
    }
    ++m_bindRefs;
    if (m_state == TEXTURE_STATE_UNBOUND)
    {
        m_manager.RemovePending(m_id);
        m_state = TEXTURE_STATE_BOUND;
    }
    if (m_state != TEXTURE_STATE_BOUND)
    {
        if (!m_image || !m_image->HasData())
        {
            ConsolePrint(COLOR_RED, "Error: %s already deleted, reloading...", m_name);
            m_image.reset();
            Load(TEXTURE_LOAD_NORMAL);
            if (m_loadRefs > 0)
                --m_loadRefs;
            if (!m_image || !m_image->HasData())
            {
                // The picture is gone for good: the dummy stands in.
                --m_bindRefs;
                CTexture* dummy = m_id != 0 ? m_manager.GetTexture(0) : nullptr;
                return dummy ? dummy->Bind(true) : nullptr;
            }
        }
        if (gEngineMode != ENGINE_LOCAL_AGENT)
        {
            m_deviceTexture.reset(rCreateTextureHandle(m_image->IsCubeMap()));
            CreateDeviceTexture();
        }
        if (dropImage)
            m_image->FreeData();
        AddImageBytes(m_image->GetDataSize());
        m_state = TEXTURE_STATE_BOUND;
    }
    return m_deviceTexture.get();
}

void CTexture::Unbind()
{
    if (m_state <= TEXTURE_STATE_LOADED)
        return;
    if (m_bindRefs > 0)
        --m_bindRefs;
    if (m_bindRefs == 0 && m_state != TEXTURE_STATE_UNBOUND)
    {
        m_state = TEXTURE_STATE_UNBOUND;
        m_manager.AddPending(m_id);
    }
}

void CTexture::UnloadToDisk()
{
    if (m_state <= TEXTURE_STATE_REGISTERED)
        return;
    if (m_loadRefs > 0)
        --m_loadRefs;
    if (m_loadRefs > 0 || m_state == TEXTURE_STATE_UNBOUND)
        return;
    if (m_state == TEXTURE_STATE_BOUND)
        ConsolePrint(
            COLOR_RED,
            "Error in CTexture:UnloadToDisk, id=%d, file %s, status=%d, bindRefCount=%d, cannotLoad=%d", m_id,
            m_name, m_state, m_bindRefs, CannotLoad() ? 1 : 0);
    if (m_image)
        m_image->FreeData();
    if (m_state == TEXTURE_STATE_LOADED)
    {
        m_image.reset();
        m_state = TEXTURE_STATE_REGISTERED;
    }
}

void CTexture::Release()
{
    if (m_state <= TEXTURE_STATE_REGISTERED)
        return;
    m_manager.m_imageBytes -= m_countedImageBytes;
    m_countedImageBytes = 0;
    m_image.reset();
    if (gEngineMode != ENGINE_LOCAL_AGENT)
    {
        if (m_bindRefs > 0)
            ConsolePrint(COLOR_RED,
                         "Warning: releasing texture %s, which has bind ref count=%d, loadRefCount=%d",
                         m_name, m_bindRefs, m_loadRefs);
        m_deviceTexture.reset();
        m_manager.m_deviceBytes -= m_deviceBytes;
        m_deviceBytes = 0;
    }
    m_state = TEXTURE_STATE_REGISTERED;
    m_manager.RemovePending(m_id);
}

void CTexture::Reload(bool force)
{
    if (m_options & TEXTURE_OPTION_NEVER_RELOADED)
        return;
    if (m_state == TEXTURE_STATE_UNBOUND && !force)
    {
        Release();
        return;
    }
    if (m_state <= TEXTURE_STATE_REGISTERED)
    {
        if (force && m_state == TEXTURE_STATE_REGISTERED)
        {
            const int32_t answered = Load(TEXTURE_LOAD_NORMAL);
            if (answered == m_id)
                UnloadToDisk();
            else if (CTexture* dummy = m_manager.GetTexture(answered))
                dummy->UnloadToDisk();
        }
        return;
    }
    const int32_t state = m_state;
    const int32_t loadRefs = m_loadRefs;
    const int32_t bindRefs = m_bindRefs;
    const bool bound = state == TEXTURE_STATE_BOUND || state == TEXTURE_STATE_UNBOUND;
    m_manager.m_imageBytes -= m_countedImageBytes;
    m_countedImageBytes = 0;
    m_loadRefs = 1;
    m_bindRefs = 0;
    m_state = TEXTURE_STATE_LOADED;
    UnloadToDisk();
    const int32_t answered = Load(TEXTURE_LOAD_NORMAL);
    if (answered != m_id)
    {
        // The dummy answered with a reference this entry does not keep.
        if (CTexture* dummy = m_manager.GetTexture(answered))
            dummy->UnloadToDisk();
    }
    m_state = state;
    if (bound && m_image)
    {
        if (gEngineMode != ENGINE_LOCAL_AGENT)
            CreateDeviceTexture();
        m_image->FreeData();
    }
    m_loadRefs = loadRefs;
    m_bindRefs = bindRefs;
    if (bound && m_image)
        AddImageBytes(m_image->GetDataSize());
}

int32_t CTexture::ReplaceImage(CTextureImage& image)
{
    if (m_state != TEXTURE_STATE_BOUND && m_state != TEXTURE_STATE_UNBOUND)
        return m_id;
    if (!m_image)
        m_image = std::make_unique<CTextureImage>();
    m_manager.m_imageBytes -= m_countedImageBytes;
    m_countedImageBytes = 0;
    m_image->FreeData();
    m_image->TakeOver(image);
    if (gEngineMode != ENGINE_LOCAL_AGENT)
    {
        if (!m_deviceTexture)
            m_deviceTexture.reset(rCreateTextureHandle(m_image->IsCubeMap()));
        CreateDeviceTexture();
    }
    m_image->FreeData();
    AddImageBytes(m_image->GetDataSize());
    return m_id;
}
