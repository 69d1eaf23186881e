// CCutsceneActionScreenFade: darkens or tints the picture. Every fade writes the one colour
// the cutscene player draws over each frame (CCutscene::ScreenFadeColour): its colour when
// it begins, then an alpha running from BeginAlpha to EndAlpha over its length. While the
// cutscene is being skipped the player drives that colour itself and fades leave it alone.
#pragma once

#include "core/Vector.h"
#include "cutscene/CutsceneAction.h"

class CCutsceneActionScreenFade : public CCutsceneAction
{
public:
    explicit CCutsceneActionScreenFade(CCutscene* cutscene);
    ~CCutsceneActionScreenFade() override;

    const char* GetClassName() const override { return "CCutsceneActionScreenFade"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // The fade's colour with BeginAlpha (also for a fade that is already over).
    void Begin(bool alreadyOver) override;
    // The alpha at the time: BeginAlpha at the start, EndAlpha at the end, linear between;
    // a fade without length is at EndAlpha at once.
    void Update(float time) override;
    void Finish() override;
    // The picture is uncovered.
    void ResetTarget() override;
    // The common chunks, then "SCFc" (16 bytes), "SCFb" and "SCFe" (4 bytes each).
    int32_t Serialize(ChunkSaver& saver) override;

    // Red, green and blue of the fade; the fourth component is kept and stored, not used.
    Vector Color = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    float BeginAlpha = 0.0f;
    float EndAlpha = 1.0f;

private:
    bool IsCutsceneSkipping() const;
    // The alpha at the time, as Update sets it.
    float AlphaAt(float time) const;
};
