// Device textures, plain and cube. Each level of each face is locked as a rectangle with a
// pitch in the format's own memory layout (DXT: one row of 4 x 4 blocks per pitch); the
// bytes go to the device when the level is unlocked. With USAGE_AUTOGENMIPMAP only level 0
// can be locked and the device builds the smaller levels from it.
#pragma once

#include "platform/RenderDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform
{

struct RenderTextureDesc
{
    uint32_t width = 0;
    uint32_t height = 0; // ignored for a cube, whose faces are width x width
    uint32_t levels = 0; // 0: the whole chain down to 1 x 1
    uint32_t usage = 0;
    RenderFormat format = RenderFormat::A8R8G8B8;
    RenderPool pool = RenderPool::Managed;
    bool cube = false;
};

struct RenderLockedRect
{
    uint32_t pitch;
    void* bits;
};

enum class RenderCubeFace : uint32_t
{
    PositiveX = 0,
    NegativeX = 1,
    PositiveY = 2,
    NegativeY = 3,
    PositiveZ = 4,
    NegativeZ = 5,
};

bool IsCompressedFormat(RenderFormat format);
// Bytes per pixel of an uncompressed texture format, bytes per 4 x 4 block of a DXT one;
// 0 for a format textures cannot have.
uint32_t GetTextureFormatUnitSize(RenderFormat format);
// Bytes of one locked row of a level of the given width (a row of blocks for DXT).
uint32_t GetTextureLevelPitch(RenderFormat format, uint32_t width);
// Locked rows of a level of the given height.
uint32_t GetTextureLevelRows(RenderFormat format, uint32_t height);

class RenderTexture : public RenderResource
{
public:
    ~RenderTexture() override;

    bool IsCube() const { return m_desc.cube; }
    uint32_t GetFaceCount() const { return m_desc.cube ? 6 : 1; }
    RenderFormat GetFormat() const { return m_desc.format; }
    uint32_t GetUsage() const { return m_desc.usage; }
    // The levels that can be locked (1 for an automatically mipmapped texture).
    uint32_t GetLevelCount() const { return m_levelCount; }
    // Size of a level; 0 for a level the texture does not have.
    uint32_t GetLevelWidth(uint32_t level) const;
    uint32_t GetLevelHeight(uint32_t level) const;

    RenderResult LockRect(uint32_t level, RenderLockedRect* rect, uint32_t flags,
                          RenderCubeFace face = RenderCubeFace::PositiveX);
    RenderResult UnlockRect(uint32_t level, RenderCubeFace face = RenderCubeFace::PositiveX);
    // Builds the smaller levels of a render-target texture from level 0; nothing for a
    // texture with one level.
    virtual void GenerateMipSubLevels() {}
    // The backend's own name for the texture (the GL texture), 0 when it has none.
    virtual uint32_t GetNativeHandle() const { return 0; }
    // The texture a draw reads when this one is bound: itself, or what an alias stands for
    // now (null while its slot is empty).
    virtual const RenderTexture* GetDrawnTexture() const { return this; }

    // Checks a description and fills in its level count; false, logged, when the device
    // cannot have such a texture.
    static bool CompleteDesc(RenderTextureDesc& desc, uint32_t maxSize);

protected:
    // desc must have passed CompleteDesc.
    RenderTexture(RenderDevice& device, const RenderTextureDesc& desc);
    // Sends one unlocked level, rows `pitch` bytes apart.
    virtual void UploadLevel(uint32_t face, uint32_t level, const uint8_t* data, uint32_t pitch) = 0;

private:
    struct Level
    {
        std::vector<uint8_t> bytes;
        bool locked = false;
        bool readOnly = false;
    };

    Level* FindLevel(uint32_t face, uint32_t level);

    RenderTextureDesc m_desc;
    uint32_t m_levelCount;
    std::vector<Level> m_levels; // face by face, each from level 0
};

// Another name for a texture held in a slot elsewhere: binding it binds whatever the slot
// holds at that moment (nothing while it is empty), so it stays right when the texture is
// made again after a device reset. It owns no device memory and survives a reset; the slot
// must outlive it.
class RenderTextureAlias : public RenderTexture
{
public:
    // The slot must hold a texture now; its description is taken over.
    RenderTextureAlias(RenderDevice& device, const std::unique_ptr<RenderTexture>& slot);
    uint32_t GetNativeHandle() const override;
    void GenerateMipSubLevels() override;
    const RenderTexture* GetDrawnTexture() const override;
    const RenderTexture* GetTarget() const { return m_slot.get(); }

protected:
    void UploadLevel(uint32_t, uint32_t, const uint8_t*, uint32_t) override {}

private:
    static RenderTextureDesc DescribeAlias(const RenderTexture& source);

    const std::unique_ptr<RenderTexture>& m_slot;
};

} // namespace platform
