// CLightmapDustTexture: the dust object's texture entry and the texels its lightmap factors
// sample.
#include "tools/LightmapDustTexture.h"

#include "core/Console.h"
#include "render/Texture.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"

// Holds one texture manager entry and turns its picture into raw texels. Refresh swaps the entry;
// GetTexels then hands out either the picture's own bytes or a decoded copy kept between calls.
// Release gives back what Refresh took and drops the copy, so it runs before each new name and at
// destruction. The texel pointer is borrowed from the picture or the copy and must not be kept
// beyond them.
CLightmapDustTexture::CLightmapDustTexture() = default;

CLightmapDustTexture::~CLightmapDustTexture()
{
    Release();
}

void CLightmapDustTexture::Release()
{
    // Without a manager, or with an index past its table, nothing is given back, but the members
    // below are still reset.
    if (m_index >= 1 && gTextureManager != nullptr && m_index < gTextureManager->GetTextureCount())
    {
        gTextureManager->UnbindTextureIndex(m_index);
        gTextureManager->UnloadTextureIndex(m_index, false);
    }
    if (m_index >= 1)
        m_index = 0;
    m_copy.reset();
    m_copySource = nullptr;
    m_copySourceData = nullptr;
    m_copySourceBytes = 0;
    // Lets a refused picture be reported again after a refresh, even under the same index.
    m_refusedIndex = -1;
}

void CLightmapDustTexture::Refresh(const char* name, bool clampX, bool clampY)
{
    Release();
    m_index = 0;
    if (name == nullptr || name[0] == '\0' || gTextureManager == nullptr)
        return;
    CTextureManager& manager = *gTextureManager;
    const int32_t id = manager.RegisterTexture(name, TEXTURE_KIND_OBJECT);
    if (id >= 0 && id < manager.GetTextureCount())
        manager.SetTextureFlags(id, clampX, clampY, true, false);
    const int32_t loaded = manager.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    // A name that cannot be read loads as the dummy (0), which leaves the dust untextured.
    m_index = loaded > 0 ? loaded : 0;
    if (m_index > 0 && m_index < manager.GetTextureCount())
        manager.BindTexture(m_index);
}

bool CLightmapDustTexture::GetTexels(LightmapDustTexels& out, const char* owner)
{
    out = LightmapDustTexels();
    if (m_index < 1 || gTextureManager == nullptr)
        return false;
    const int32_t id = gTextureManager->LoadTextureIndex(m_index, TEXTURE_LOAD_IMAGE_ONLY);
    // The picture is looked up under the index the load answered, which need not be m_index.
    const CTexture* entry = gTextureManager->GetTexture(id);
    const CTextureImage* image = entry != nullptr ? entry->GetImage() : nullptr;

    const CTextureImage* pixels = nullptr;
    // The picture's own bytes serve only when they cover the whole size, computed in 64 bits so
    // that it cannot overflow: 256 x 256 at 24 bits needs 196608 bytes. A shorter buffer takes the
    // decoding branch instead.
    if (image != nullptr && image->HasData() && image->GetDxtKind() == TEXTURE_DXT_NONE &&
        (image->GetBitsPerPixel() == 24 || image->GetBitsPerPixel() == 32) &&
        int64_t(image->GetWidth()) * image->GetHeight() * (image->GetBitsPerPixel() / 8) <=
            image->GetDataSize())
        pixels = image;
    else if (image != nullptr && image->HasData())
    {
        // Decoded once per picture: the factors run once per lightmap texel.
        if (m_copy == nullptr || m_copySource != image || m_copySourceData != image->GetData() ||
            m_copySourceBytes != image->GetDataSize())
        {
            if (m_copy == nullptr)
                m_copy = std::make_unique<CTextureImage>();
            // The source is noted whether or not the decoding succeeds, so an unchanged picture
            // that fails is not decoded again for each lightmap texel.
            m_copySource = image;
            m_copySourceData = image->GetData();
            m_copySourceBytes = image->GetDataSize();
            image->CopyAsPixels(*m_copy);
        }
        if (m_copy->HasData())
            pixels = m_copy.get();
    }

    if (pixels == nullptr || pixels->GetWidth() <= 0 || pixels->GetHeight() <= 0)
    {
        if (m_refusedIndex != m_index)
        {
            m_refusedIndex = m_index;
            ConsolePrint(COLOR_RED,
                         "Lightmap dust %s: texture %s cannot be read as 24- or 32-bit pixels; the dust "
                         "acts as untextured",
                         owner != nullptr ? owner : "", entry != nullptr ? entry->GetName() : "");
        }
        return false;
    }
    out.data = pixels->GetData();
    out.width = pixels->GetWidth();
    out.height = pixels->GetHeight();
    out.bytesPerPixel = pixels->GetBitsPerPixel() / 8;
    return true;
}
