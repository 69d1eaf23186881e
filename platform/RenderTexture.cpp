// Texture levels kept in memory in the format's own layout: locking hands out that
// memory, unlocking sends it to the backend.
#include "platform/RenderTexture.h"

#include "platform/Log.h"

#include <algorithm>

namespace platform
{

bool IsCompressedFormat(RenderFormat format)
{
    return format == RenderFormat::DXT1 || format == RenderFormat::DXT3 || format == RenderFormat::DXT5;
}

uint32_t GetTextureFormatUnitSize(RenderFormat format)
{
    switch (format)
    {
    case RenderFormat::A32B32G32R32F:
        return 16;
    case RenderFormat::G32R32F:
        return 8;
    case RenderFormat::R32F:
    case RenderFormat::A8R8G8B8:
    case RenderFormat::X8R8G8B8:
        return 4;
    case RenderFormat::R8G8B8:
        return 3;
    case RenderFormat::X1R5G5B5:
    case RenderFormat::A1R5G5B5:
    case RenderFormat::R5G6B5:
        return 2;
    case RenderFormat::A8:
    case RenderFormat::L8:
        return 1;
    case RenderFormat::DXT1:
        return 8;
    case RenderFormat::DXT3:
    case RenderFormat::DXT5:
        return 16;
    default:
        return 0;
    }
}

uint32_t GetTextureLevelPitch(RenderFormat format, uint32_t width)
{
    if (IsCompressedFormat(format))
    {
        return std::max(1u, (width + 3) / 4) * GetTextureFormatUnitSize(format);
    }
    return width * GetTextureFormatUnitSize(format);
}

uint32_t GetTextureLevelRows(RenderFormat format, uint32_t height)
{
    return IsCompressedFormat(format) ? std::max(1u, (height + 3) / 4) : height;
}

bool RenderTexture::CompleteDesc(RenderTextureDesc& desc, uint32_t maxSize)
{
    if (desc.cube)
    {
        desc.height = desc.width;
    }
    if (GetTextureFormatUnitSize(desc.format) == 0)
    {
        PlatformLog("Textures cannot have format %u.", uint32_t(desc.format));
        return false;
    }
    if (desc.width == 0 || desc.height == 0 || desc.width > maxSize || desc.height > maxSize)
    {
        PlatformLog("Cannot create a texture of %u x %u pixels (at most %u).", desc.width, desc.height,
                    maxSize);
        return false;
    }
    if (IsCompressedFormat(desc.format) && (desc.width % 4 != 0 || desc.height % 4 != 0))
    {
        PlatformLog("A compressed texture of %u x %u pixels is not made of whole 4 x 4 blocks.", desc.width,
                    desc.height);
        return false;
    }
    uint32_t chain = 1;
    for (uint32_t size = std::max(desc.width, desc.height); size > 1; size /= 2)
    {
        ++chain;
    }
    if (desc.levels > chain)
    {
        PlatformLog("A texture of %u x %u pixels cannot have %u levels.", desc.width, desc.height,
                    desc.levels);
        return false;
    }
    if (desc.usage & USAGE_AUTOGENMIPMAP)
    {
        // The device makes the smaller levels from level 0, which is the only one to lock.
        desc.levels = IsCompressedFormat(desc.format) ? 1 : chain;
    }
    else if (desc.levels == 0)
    {
        desc.levels = chain;
    }
    return true;
}

RenderTexture::RenderTexture(RenderDevice& device, const RenderTextureDesc& desc)
    : RenderResource(device, desc.pool), m_desc(desc),
      m_levelCount((desc.usage & USAGE_AUTOGENMIPMAP) ? 1 : desc.levels)
{
    m_levels.resize(size_t(GetFaceCount()) * m_levelCount);
    for (uint32_t face = 0; face < GetFaceCount(); ++face)
    {
        for (uint32_t level = 0; level < m_levelCount; ++level)
        {
            size_t bytes = size_t(GetTextureLevelPitch(desc.format, GetLevelWidth(level))) *
                           GetTextureLevelRows(desc.format, GetLevelHeight(level));
            m_levels[face * m_levelCount + level].bytes.assign(bytes, 0);
        }
    }
}

RenderTexture::~RenderTexture() = default;

uint32_t RenderTexture::GetLevelWidth(uint32_t level) const
{
    return level < m_levelCount ? std::max(1u, m_desc.width >> level) : 0;
}

uint32_t RenderTexture::GetLevelHeight(uint32_t level) const
{
    return level < m_levelCount ? std::max(1u, m_desc.height >> level) : 0;
}

RenderTexture::Level* RenderTexture::FindLevel(uint32_t face, uint32_t level)
{
    if (face >= GetFaceCount() || level >= m_levelCount)
    {
        return nullptr;
    }
    return &m_levels[face * m_levelCount + level];
}

RenderResult RenderTexture::LockRect(uint32_t level, RenderLockedRect* rect, uint32_t flags,
                                     RenderCubeFace face)
{
    if (rect == nullptr)
    {
        return RenderResult::InvalidCall;
    }
    *rect = RenderLockedRect{0, nullptr};
    Level* found = FindLevel(uint32_t(face), level);
    if (found == nullptr || found->locked)
    {
        PlatformLog("Cannot lock level %u of face %u of a texture with %u levels%s.", level, uint32_t(face),
                    m_levelCount, found ? " (already locked)" : "");
        return RenderResult::InvalidCall;
    }
    if (ConsumeDeviceFault(RenderFault::Lock))
    {
        return RenderResult::OutOfMemory;
    }
    found->locked = true;
    found->readOnly = (flags & LOCK_READONLY) != 0;
    rect->pitch = GetTextureLevelPitch(m_desc.format, GetLevelWidth(level));
    rect->bits = found->bytes.data();
    return RenderResult::Ok;
}

RenderResult RenderTexture::UnlockRect(uint32_t level, RenderCubeFace face)
{
    Level* found = FindLevel(uint32_t(face), level);
    if (found == nullptr || !found->locked)
    {
        return RenderResult::InvalidCall;
    }
    found->locked = false;
    if (!found->readOnly)
    {
        UploadLevel(uint32_t(face), level, found->bytes.data(),
                    GetTextureLevelPitch(m_desc.format, GetLevelWidth(level)));
    }
    return RenderResult::Ok;
}

RenderTextureDesc RenderTextureAlias::DescribeAlias(const RenderTexture& source)
{
    RenderTextureDesc desc;
    desc.width = source.GetLevelWidth(0);
    desc.height = source.GetLevelHeight(0);
    desc.format = source.GetFormat();
    desc.cube = source.IsCube();
    // One lockable level keeps the alias's own memory small; it is never uploaded.
    desc.levels = 1;
    desc.usage = source.GetUsage() & ~uint32_t(USAGE_AUTOGENMIPMAP);
    desc.pool = RenderPool::Managed;
    return desc;
}

RenderTextureAlias::RenderTextureAlias(RenderDevice& device, const std::unique_ptr<RenderTexture>& slot)
    : RenderTexture(device, DescribeAlias(*slot)), m_slot(slot)
{
}

uint32_t RenderTextureAlias::GetNativeHandle() const
{
    return m_slot ? m_slot->GetNativeHandle() : 0;
}

const RenderTexture* RenderTextureAlias::GetDrawnTexture() const
{
    return m_slot ? m_slot->GetDrawnTexture() : nullptr;
}

void RenderTextureAlias::GenerateMipSubLevels()
{
    if (m_slot)
    {
        m_slot->GenerateMipSubLevels();
    }
}

} // namespace platform
