// Reverb environments and occlusion of 3D sound: the 113 numbered room presets, filling the
// 112-byte reverb record, applying it and a stub's occlusion through a 3D buffer's property
// set, and the script's sound material CEAXMaterial.
#pragma once

#include "platform/SoundOutput.h"
#include "sound/EAXMaterial.h"

#include <cstdint>

namespace platform
{
class SoundBuffer;
}

class CSoundDevice;
class CSoundSource;
class CSoundStream;

// Held by the device while reverb is supported; every reverb and occlusion call needs it.
class CEAXManager
{
public:
    // 0 when ready.
    int32_t Init() { return 0; }
    void Release() {}
};

constexpr int32_t kReverbPresetCount = 113;
// The editor's names of environments 0..52.
constexpr int32_t kReverbEnvironmentNameCount = 53;
extern const char* const kReverbEnvironmentNames[kReverbEnvironmentNameCount];

// The record of environment (0..112; anything else gives the generic room). Environment 0 is
// the stone room with its room level taken from genericRoomLevel.
void FillReverbPreset(platform::SoundReverbProperties* out, int32_t environment, int32_t genericRoomLevel);
// Sets the reverb through the buffer's property set; the query's error when it has none.
int32_t ApplyReverbPreset(platform::SoundBuffer* buffer, int32_t environment, int32_t genericRoomLevel);
// Occlusion through the property set: an occluding material (type 0) sends the level
// (truncated to whole hundredths of a decibel), the LF ratio and the room ratio; any other
// type sets nothing.
int32_t SetBufferOcclusion(platform::SoundBuffer* buffer, int32_t materialType, float level, float lfRatio,
                           float roomRatio);
// The guarded forms: only for a placed (3D) buffer while the device holds its EAX manager.
void ApplyReverbToSource(CSoundSource* source, int32_t environment);
void SetSourceOcclusion(CSoundSource* source, int32_t materialType, float level, float lfRatio,
                        float roomRatio);
void ApplyReverbToStream(CSoundStream* stream, int32_t environment);
void SetStreamOcclusion(CSoundStream* stream, int32_t materialType, float level, float lfRatio,
                        float roomRatio);
// Applies environment 0 through a short-lived 3D buffer (device start, EAX switched off,
// buffers rebuilt); nothing without the EAX manager.
void ResetDeviceEnvironment(CSoundDevice& device);
