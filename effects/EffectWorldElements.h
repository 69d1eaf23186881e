// The kinds of the effect lists that hand their work to the world: "light" puts a temporary
// point light into the scene's light grid, fading its colour and following its mount if
// asked; "hit-mark" leaves a decal chosen by the struck surface's material on the mesh
// object or the terrain tile that was hit; "quake" and "shock-camera" start the camera's
// quake and back-shock through the game.
#pragma once

#include "effects/EffectElementKinds.h"
#include "scene/LightSource.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CTerrainTile;

// "light": a point light at the element for its life.
class CEffectElementLight : public CEffectElement
{
public:
    ~CEffectElementLight() override;

    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    // Fades the colour towards the fade colour over the fade, and follows the element with
    // "linkWithMount".
    void Update(CCombatEffect* effect, const CGameTime& time) override;
    // Leaves the light grid.
    void Destroy(CCombatEffect* effect) override;
    // The fade start moves with the end.
    void SetEndTimeSeconds(double seconds) override;
    bool IsDrawable() const override { return false; }

    // The colour at a time: the start colour before the fade starts, then moving linearly to
    // the fade colour at the end (alpha 1).
    Vector ColourAt(const CGameTime& time) const;

    CLightSource Light;
    Vector StartColour{1.0f, 1.0f, 1.0f, 1.0f};
    Vector FadeColour{0.0f, 0.0f, 0.0f, 1.0f};
    bool Fade = false;
    // How long the fade lasts before the end.
    float FadeSeconds = 0.0f;
    CGameTime FadeStart;
    // The common "posvec": the light stands there in the element's frame.
    CVector3 LightOffset{0.0f, 0.0f, 0.0f};
    bool LinkWithMount = false;
    // Read, not used further.
    bool DrawMark = false;
    float UseBoff = 0.0f;

private:
    // The fade starts its length before the end, not before the start.
    void PlaceFadeStart();
    void PlaceLight();
};

// What a hit-mark element asks of a hit-mark list: the mesh object or the terrain tile the
// decal goes onto and the decal itself.
struct HitMarkRequest
{
    CBaseObject* meshObject = nullptr;
    CTerrainTile* tile = nullptr;
    CVector3 point{0.0f, 0.0f, 0.0f};
    CVector3 normal{0.0f, 1.0f, 0.0f};
    CVector3 direction{0.0f, 0.0f, 1.0f};
    float size = 0.0f;
    std::string texture;
    int32_t columns = 1;
    int32_t rows = 1;
};
// Test seam: called with every decal a hit-mark element lays, before it reaches the list
// (an empty function removes it).
void SetHitMarkElementObserver(std::function<void(const HitMarkRequest&)> observer);

// "hit-mark": a decal where the effect hit, its texture chosen by the struck material.
class CEffectElementHitMark : public CEffectElement
{
public:
    static constexpr int32_t kMaxCandidates = 16;
    static constexpr size_t kNameLength = 259;

    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    bool IsDrawable() const override { return false; }

    const std::vector<std::string>& GetCandidates() const { return m_candidates; }

    float Size = 1.0f;
    float SizeVariation = 0.0f;
    int32_t UTile = 1;
    int32_t VTile = 1;
    // The decal laid (empty when none was).
    std::string Texture;

private:
    // Hands the decal to the hit-mark list of what the effect hit; false when the hit was on
    // neither a mesh object nor the terrain.
    bool LayDecal(const CCombatEffect& effect, float size);

    std::vector<std::string> m_candidates;
};

// "quake": starts the camera's quake at the element's start and lasts as long.
class CEffectElementQuake : public CEffectElement
{
public:
    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    bool IsDrawable() const override { return false; }

    float Life = 2.0f;
    float XAmplitude = 0.02f;
    float YAmplitude = 0.0f;
    float XFrequency = 1.0f;
    float YFrequency = 1.0f;
};

// "shock-camera": starts the camera's back-shock and ends at once.
class CEffectElementShockCamera : public CEffectElement
{
public:
    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    bool IsDrawable() const override { return false; }

    float Life = 1.0f;
    float Amplitude = 10.0f;
    float Split = 0.0f;
};
