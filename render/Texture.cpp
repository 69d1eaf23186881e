// A texture entry: reading its picture, its references and its release.
#include "render/Texture.h"

#include "core/Console.h"
#include "core/EngineStartup.h"
#include "files/FileSystem.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace texture
{

// Largest width or height the device takes.
constexpr int32_t kMaxDeviceSize = 2048;

bool IsPowerOfTwo(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

uint8_t OptionsFromName(const char* lowerName, int32_t kind)
{
    uint8_t options = 0x3c;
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

} // namespace texture

CTexture::CTexture(CTextureManager& manager, int32_t id, const char* name, int32_t kind)
    : m_manager(manager), m_id(id), m_kind(kind)
{
    const size_t length = std::strlen(name);
    if (length >= kNameSize && gConsole)
        gConsole->print(COLOR_RED, "Texture name %.40s... is longer than %d characters; it is cut.", name,
                        int(kNameSize - 1));
    std::snprintf(m_name, sizeof(m_name), "%s", name);
    for (char* c = m_name; *c; ++c)
        *c = char(std::tolower(static_cast<unsigned char>(*c)));
    m_options = texture::OptionsFromName(m_name, kind);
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

bool CTexture::ReadImage()
{
    m_image = std::make_unique<CTextureImage>();
    const std::string path = m_manager.GetTextureFileName(m_id);
    if (!m_image->LoadTGA(path.c_str(), true))
        return false;
    const int32_t width = m_image->GetWidth();
    const int32_t height = m_image->GetHeight();
    bool sizeOk = texture::IsPowerOfTwo(width) && texture::IsPowerOfTwo(height);
    if ((m_options & TEXTURE_OPTION_CUBE_MAP) != 0)
    {
        // Three faces across: 4w/3 is the power of two.
        const int32_t across = width * 4 / 3;
        sizeOk = texture::IsPowerOfTwo(across) && width == across * 3 / 4 && texture::IsPowerOfTwo(height);
    }
    if (!sizeOk && gConsole)
        gConsole->print(COLOR_RED, "ERROR! Incorrect texture size: %s (%d,%d)", path.c_str(), width, height);
    if ((width > texture::kMaxDeviceSize || height > texture::kMaxDeviceSize) && gConsole)
        gConsole->print(COLOR_RED, "ERROR! Texture is too big: %s (%d,%d), max size is %dx%d", path.c_str(),
                        width, height, texture::kMaxDeviceSize, texture::kMaxDeviceSize);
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
        if (ReadImage())
        {
            if (m_state != TEXTURE_STATE_BOUND)
                m_state = TEXTURE_STATE_LOADED;
            return m_id;
        }
        if (mode != TEXTURE_LOAD_QUIET && gConsole)
            gConsole->print(COLOR_YELLOW,
                            "DANGER: Cannot load texture %s from '%s'.\nDUMMY will be used instead.", m_name,
                            m_manager.GetTextureFileName(m_id).c_str());
        if (mode != TEXTURE_LOAD_IMAGE_ONLY && m_loadRefs > 0)
            --m_loadRefs;
        m_status |= kStatusCannotLoad;
        m_image.reset();
    }
    m_state = TEXTURE_STATE_REGISTERED;
    if (m_id == 0)
        return 0;
    return m_manager.GetTextureCount() > 0 ? m_manager.LoadTextureIndex(0, mode) : -1;
}

void CTexture::CreateDeviceTexture()
{
    // The render API holds no device textures yet: the entry's own id stands for its
    // handle and the picture's bytes for what the device would hold.
    m_deviceTexture = m_id;
    const int32_t bytes = m_image ? m_image->GetDataSize() : 0;
    m_manager.m_deviceBytes += bytes - m_deviceBytes;
    m_deviceBytes = bytes;
}

int32_t CTexture::Bind(bool dropImage)
{
    if (m_state < TEXTURE_STATE_LOADED)
    {
        if (gConsole)
            gConsole->print("DANGER: Bind on not loaded texture (%s)? Forcing load!", m_name);
        Load(TEXTURE_LOAD_NORMAL);
        if (m_state < TEXTURE_STATE_LOADED)
        {
            if (m_id == 0)
                return -1;
            if (gConsole)
                gConsole->print("DANGER: Dummy will be used instead!");
            CTexture* dummy = m_manager.GetTexture(0);
            return dummy ? dummy->Bind(true) : -1;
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
            if (gConsole)
                gConsole->print(COLOR_RED, "Error: %s already deleted, reloading...", m_name);
            m_image.reset();
            Load(TEXTURE_LOAD_NORMAL);
            if (m_loadRefs > 0)
                --m_loadRefs;
        }
        if (gEngineMode != ENGINE_LOCAL_AGENT)
            CreateDeviceTexture();
        if (dropImage && m_image)
            m_image->FreeData();
        const int32_t bytes = m_image ? m_image->GetDataSize() : 0;
        m_manager.m_imageBytes += bytes;
        m_countedImageBytes += bytes;
        m_state = TEXTURE_STATE_BOUND;
    }
    return m_deviceTexture;
}

bool CTexture::Reload()
{
    if (m_state <= TEXTURE_STATE_REGISTERED || CannotLoad())
        return false;
    std::unique_ptr<CTextureImage> previous = std::move(m_image);
    if (!ReadImage())
    {
        m_image = std::move(previous);
        return false;
    }
    if (m_state == TEXTURE_STATE_BOUND || m_state == TEXTURE_STATE_UNBOUND)
    {
        if (gEngineMode != ENGINE_LOCAL_AGENT)
            CreateDeviceTexture();
        const int32_t bytes = m_image->GetDataSize();
        m_manager.m_imageBytes += bytes - m_countedImageBytes;
        m_countedImageBytes = bytes;
    }
    return true;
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
        m_manager.m_pendingUnbind.push_back(m_id);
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
    if (m_state == TEXTURE_STATE_BOUND && gConsole)
        gConsole->print(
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
        if (m_bindRefs > 0 && gConsole)
            gConsole->print(COLOR_RED,
                            "Warning: releasing texture %s, which has bind ref count=%d, loadRefCount=%d",
                            m_name, m_bindRefs, m_loadRefs);
        m_deviceTexture = -1;
        m_manager.m_deviceBytes -= m_deviceBytes;
        m_deviceBytes = 0;
    }
    m_state = TEXTURE_STATE_REGISTERED;
    m_manager.RemovePending(m_id);
}
