// The counters of the current frame that the game shows in its statistics display:
// texture binds, distinct textures with the memory they stand for, primitives drawn and
// bytes copied to device buffers.
#pragma once

#include <cstdint>
#include <map>

struct TextureHandle;

// Further counters the statistics panels show, counted by the parts that do the work.
constexpr int32_t FRAME_COUNTER_TERRAIN_TRIANGLES = 0;
constexpr int32_t FRAME_COUNTER_ANIMATED_OBJECTS = 1;
constexpr int32_t FRAME_COUNTER_DRAWN_OBJECTS = 2;
constexpr int32_t FRAME_COUNTER_OCCLUSION_RECORDS = 3;
constexpr int32_t FRAME_COUNTER_OCCLUSION_ENTERED = 4;
constexpr int32_t FRAME_COUNTER_OCCLUSION_EXITED = 5;
constexpr int32_t FRAME_COUNTER_SHADER_PASSES = 6;
constexpr int32_t FRAME_COUNTER_SELECTED_LIGHTS = 7;
constexpr int32_t FRAME_COUNTER_LIT_OBJECTS = 8;
constexpr int32_t FRAME_COUNTER_CHARACTERS = 9;
constexpr int32_t FRAME_COUNTER_CHARACTER_TRIANGLES = 10;

class CFrameTextureStats
{
public:
    static constexpr int32_t kFurtherCounterCount = 13;

    CFrameTextureStats();

    // Zeroes the frame's counters and advances the frame number; returns 0. The record of
    // which handle was counted in which frame stays.
    int32_t BeginFrame();
    // Counts one bind of the handle (null allowed). While counting is on, a handle not yet
    // counted this frame adds its texture memory, which is returned; otherwise 0.
    int32_t AddTexture(const TextureHandle* handle);
    void AddUploadedBytes(int32_t bytes) { m_uploadedBytes += bytes; }
    void AddPrimitives(int32_t n) { m_primitives += n; }
    // Per-frame counters of other parts (0..kFurtherCounterCount-1; others are ignored).
    void AddToCounter(int32_t index, int32_t n);
    int32_t GetCounter(int32_t index) const;

    // Distinct textures are searched for only while this is on (off at construction).
    void SetCounting(bool on) { m_counting = on; }
    bool IsCounting() const { return m_counting; }

    int32_t GetFrameNumber() const { return m_frameNumber; }
    const TextureHandle* GetLastTexture() const { return m_lastTexture; }
    int32_t GetBinds() const { return m_binds; }
    int32_t GetPrimitives() const { return m_primitives; }
    int32_t GetTextureBytes() const { return m_textureBytes; }
    int32_t GetDistinctTextures() const { return m_distinctTextures; }
    int32_t GetUploadedBytes() const { return m_uploadedBytes; }

    // The memory a texture stands for: faces x bits x width x height / 8, a third more
    // with mip levels; 0 for null or a handle without a texture.
    static int32_t GetTextureMemory(const TextureHandle* handle);

private:
    // The frame in which each handle was last counted.
    std::map<const TextureHandle*, int32_t> m_textureFrames;
    int32_t m_frameNumber;
    bool m_counting;
    const TextureHandle* m_lastTexture;
    int32_t m_binds;
    int32_t m_primitives;
    int32_t m_textureBytes;
    int32_t m_distinctTextures;
    int32_t m_uploadedBytes;
    int32_t m_furtherCounters[kFurtherCounterCount];
};

extern CFrameTextureStats gFrameTextureStats;
