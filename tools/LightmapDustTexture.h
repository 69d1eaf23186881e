// CLightmapDustTexture: the texture of a lightmap dust object: its entry in the texture
// manager, registered, loaded and bound while the object names a texture, and the pixels
// the lightmap factors read on the processor (pictures that are not 24 or 32 bits are
// decoded once and kept here).
#pragma once

#include <cstdint>
#include <memory>

class CTextureImage;

// Texels in memory order, row 0 first, 3 or 4 bytes each, red first.
struct LightmapDustTexels
{
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;

    const uint8_t* At(int32_t x, int32_t y) const { return data + (int64_t(y) * width + x) * bytesPerPixel; }
    bool HasAlpha() const { return bytesPerPixel == 4; }
};

class CLightmapDustTexture
{
public:
    CLightmapDustTexture();
    ~CLightmapDustTexture();
    CLightmapDustTexture(const CLightmapDustTexture&) = delete;
    CLightmapDustTexture& operator=(const CLightmapDustTexture&) = delete;

    // Gives back the entry's bind and load references (when the index is 1 or more and
    // names an entry); the index becomes 0.
    void Release();
    // Release, then for a name: registers it as an object texture with the clamp bits
    // given and filtering and mip maps on, loads it and binds what the load answered.
    void Refresh(const char* name, bool clampX, bool clampY);

    // -1 after construction, 0 without a texture, else the loaded entry.
    int32_t GetIndex() const { return m_index; }
    bool HasTexture() const { return m_index >= 1; }

    // The pixels of the entry's picture, loaded without a reference. False without a
    // texture, and for a picture that cannot be read as 24 or 32 bits (logged once, naming
    // `owner`): the dust then counts as untextured.
    bool GetTexels(LightmapDustTexels& out, const char* owner);

private:
    int32_t m_index = -1;
    // The 24- or 32-bit copy of a picture of another format, and the picture it was made
    // from (its data pointer and size tell a picture read again).
    std::unique_ptr<CTextureImage> m_copy;
    const CTextureImage* m_copySource = nullptr;
    const uint8_t* m_copySourceData = nullptr;
    int32_t m_copySourceBytes = 0;
    // The entry whose picture was refused (logged once), -1 for none.
    int32_t m_refusedIndex = -1;
};
