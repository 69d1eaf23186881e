// IScreenEffectHost: what effects (and the cutscene actions that start them) do to the
// player's screen: shake the camera and flash the user interface's main script element.
// The game installs it at start-up; without a game nothing shakes and there is no
// interface to flash.
#pragma once

class CGameTime;
class CLuaElement;

class IScreenEffectHost
{
public:
    virtual ~IScreenEffectHost() = default;
    // The camera's shakes: a quake of (life, amplitudes, frequencies) and a back-shock of
    // (life, amplitude, split), each from a game time on.
    virtual void StartCameraQuake(const CGameTime& start, float life, float xAmplitude, float yAmplitude,
                                  float xFrequency, float yFrequency) const
    {
        (void)start;
        (void)life;
        (void)xAmplitude;
        (void)yAmplitude;
        (void)xFrequency;
        (void)yFrequency;
    }
    // Ends a running quake of the camera (a cutscene cut short).
    virtual void StopCameraQuake() const {}
    virtual void StartCameraBackShock(const CGameTime& start, float life, float amplitude, float split) const
    {
        (void)start;
        (void)life;
        (void)amplitude;
        (void)split;
    }
    // The user interface's main script element, the one effects hand a screen flash to;
    // null when there is none.
    virtual CLuaElement* GetUserInterfaceElement() const { return nullptr; }
};

// The host effects ask; null uninstalls it. Not owned.
void SetScreenEffectHost(const IScreenEffectHost* host);
const IScreenEffectHost* GetScreenEffectHost();

// The host's answers; nothing without a game.
namespace screeneffects
{
inline void StartCameraQuake(const CGameTime& start, float life, float xAmplitude, float yAmplitude,
                             float xFrequency, float yFrequency)
{
    if (const IScreenEffectHost* host = GetScreenEffectHost())
        host->StartCameraQuake(start, life, xAmplitude, yAmplitude, xFrequency, yFrequency);
}

inline void StopCameraQuake()
{
    if (const IScreenEffectHost* host = GetScreenEffectHost())
        host->StopCameraQuake();
}

inline void StartCameraBackShock(const CGameTime& start, float life, float amplitude, float split)
{
    if (const IScreenEffectHost* host = GetScreenEffectHost())
        host->StartCameraBackShock(start, life, amplitude, split);
}

inline CLuaElement* GetUserInterfaceElement()
{
    const IScreenEffectHost* host = GetScreenEffectHost();
    return host ? host->GetUserInterfaceElement() : nullptr;
}
} // namespace screeneffects
