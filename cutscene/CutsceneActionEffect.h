// The cutscene actions that start effects which then run on their own: "Efx3dvis" plays a
// visualisation of the visual-effect library at a place for the action's length, and
// "EfxQuake" shakes the game camera for it. Both place the effect on the game clock at the
// moment the action starts on the cutscene's timeline, so an effect begun by a late frame
// still ends on time.
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "cutscene/CutsceneAction.h"
#include "effects/CombatEffect.h"

#include <string>

class CSpecialEffect;

class CCutsceneActionEfx3dvis : public CCutsceneAction
{
public:
    explicit CCutsceneActionEfx3dvis(CCutscene* cutscene);
    // Frees the name and removes a running effect.
    ~CCutsceneActionEfx3dvis() override;

    const char* GetClassName() const override { return "CCutsceneActionEfx3dvis"; }
    const CPropertyList* GetPropertyList() const override;
    // A name ending in ".vis" (any case, longer than the ending) loses the ending; then the
    // base rules.
    void UpdateProperties() override;
    const char* GetTypeName() const override;
    // Position - 5 to Position + 5 on every axis.
    void GetBoundingBox(CBoundingBox& box) const override;
    bool IsSameKind(const CCutsceneAction&) const override { return false; }
    // Ready when the name is one an effect text may carry and the library has the
    // visualisation.
    void ResolveTargets() override;
    // The base clone, then the name, Position and Rotation.
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // Nothing when already over; else StartEffect.
    void Begin(bool alreadyOver) override;
    void ResetTarget() override { StopEffect(); }
    // The common chunks, then "fXn" (the name), "fXp" and "fXr" (12 bytes each).
    int32_t Serialize(ChunkSaver& saver) override;
    // Position becomes the point the camera looks at.
    const char* PlaceFromEditor(CCamera* camera) override;

    // Replaces the running effect by a new one that starts at the action's start game time
    // and plays the visualisation for Length seconds.
    void StartEffect();
    // Stops and removes the running effect when it is still in the scene's effect list.
    void StopEffect();
    // The effect now running; null when none (or it has ended and left the scene).
    CSpecialEffect* GetEffect() const;
    // The placement of the effect: rotations about x, y and z in degrees, then Position.
    static Matrix LocationMatrix(const CVector3& position, const CVector3& rotation);

    // Owned heap text (CTextProperty's allocator): the visualisation's name without ".vis".
    char* visualization = nullptr;
    CVector3 Position{0.0f, 0.0f, 0.0f};
    // Degrees about x, y and z.
    CVector3 Rotation{0.0f, 0.0f, 0.0f};

private:
    // The effect text that plays the visualisation for Length seconds; false (text kept)
    // when the name is empty, refused by the effect text or not in the library.
    bool BuildPlayText(std::string& text) const;

    // Clears itself when the scene deletes the effect.
    CEffectLink m_effect;
};

class CCutsceneActionEfxQuake : public CCutsceneAction
{
public:
    explicit CCutsceneActionEfxQuake(CCutscene* cutscene);
    ~CCutsceneActionEfxQuake() override;

    const char* GetClassName() const override { return "CCutsceneActionEfxQuake"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    // The base clone, then the four values.
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // Nothing when already over; else the camera quakes from the action's start game time
    // for Length seconds.
    void Begin(bool alreadyOver) override;
    // The camera stops quaking.
    void ResetTarget() override;
    // The common chunks, then "EQxa", "EQya", "EQxf", "EQyf" (4 bytes each).
    int32_t Serialize(ChunkSaver& saver) override;

    float xAmplitude = 0.04f;
    float yAmplitude = 0.04f;
    float xFreqMult = 2.0f;
    float yFreqMult = 3.0f;
};
