// IRendererHost: what the renderer asks of the world model and the game above it (the
// statistics panels, whether the game's clock runs, the scene's lightmap compression, the
// fonts, the scene's full-screen effects and lights, the objects' device data). The game
// installs it once at start-up; until then the renderer behaves as if there were no game
// and no scene: nothing is counted, the clock is the universal one, no effects run.
#pragma once

#include <cstdint>

class CLightSet;
class CPerfCounter;

// What shader constants read of a material's light set, in world space: per held light
// its position (w 0 for a directional light's vector towards it), its colour as the set
// weighs it and its attenuation (c, l, q, 1 / range; (1, 0, 0, 0) when directional); the
// ambient colour; the dominant light.
struct ShaderLightSet
{
    static constexpr int32_t kMaxLights = 4;
    int32_t count = 0;
    float positions[kMaxLights][4] = {};
    float colors[kMaxLights][4] = {};
    float attenuations[kMaxLights][4] = {};
    float ambient[4] = {};
    float dominantPosition[4] = {};
    float dominantColor[4] = {};
    float dominantAttenuation[4] = {};
};

class IRendererHost
{
public:
    virtual ~IRendererHost() = default;
    // The timer of a statistics panel (FindStatisticsPanel); null times nothing.
    virtual CPerfCounter* StatisticsCounter(int32_t panel) const = 0;
    // Shows a value on a statistics panel.
    virtual void SetStatisticsValue(int32_t panel, float value) const = 0;
    // The game runs: shader times follow the game clock.
    virtual bool IsGameRunning() const = 0;
    // The game is running and in play (not starting): a texture named now stalls the play.
    virtual bool IsGameInPlay() const = 0;
    // The current scene's Lightmap_compression; false without a scene.
    virtual bool LightmapCompression(int32_t& compression) const = 0;
    // The number of loaded fonts, for the texture statistics.
    virtual int32_t FontCount() const = 0;
    // Starts and closes the scene's full-screen effects with the render core.
    virtual void StartSceneEffects() const = 0;
    virtual void CloseSceneEffects() const = 0;
    // A frame was shown on a reset device: the scene's objects rebuild their render data.
    virtual void OnDeviceReset() const = 0;
    // Sends a material's light set to the device lights, or switches them off again.
    virtual void ApplyLights(const CLightSet& lights) const = 0;
    virtual void DisableLights(const CLightSet& lights) const = 0;
    // Fills the shader view of a light set; false (no lights for shaders) by default.
    virtual bool ReadLights(const CLightSet&, ShaderLightSet&) const { return false; }
};

// The host every renderer part asks; null uninstalls it. Not owned.
void SetRendererHost(const IRendererHost* host);
const IRendererHost* GetRendererHost();

// The host's answers, with those of a missing game and scene when none is installed.
namespace rendererhost
{
inline CPerfCounter* StatisticsCounter(int32_t panel)
{
    const IRendererHost* host = GetRendererHost();
    return panel >= 0 && host ? host->StatisticsCounter(panel) : nullptr;
}

inline void SetStatisticsValue(int32_t panel, float value)
{
    if (const IRendererHost* host = GetRendererHost(); panel >= 0 && host)
        host->SetStatisticsValue(panel, value);
}

inline bool IsGameRunning()
{
    const IRendererHost* host = GetRendererHost();
    return host && host->IsGameRunning();
}

inline bool IsGameInPlay()
{
    const IRendererHost* host = GetRendererHost();
    return host && host->IsGameInPlay();
}

inline int32_t FontCount()
{
    const IRendererHost* host = GetRendererHost();
    return host ? host->FontCount() : 0;
}

// False without a light set or a host that reads it.
inline bool ReadLights(const CLightSet* lights, ShaderLightSet& out)
{
    const IRendererHost* host = GetRendererHost();
    return lights != nullptr && host != nullptr && host->ReadLights(*lights, out);
}
} // namespace rendererhost
