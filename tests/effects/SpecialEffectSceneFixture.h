// A scene for special-effect tests: the scene folder fixture's object manager with the game
// clock paused at 10 s (moved only by SetNow) and a look at the manager's effect list. The
// clock is put back afterwards.
#pragma once

#include "../scene/SceneFolderFixture.h"

#include "core/GlobalTimer.h"
#include "effects/SceneEffects.h"
#include "effects/SpecialEffect.h"
#include "scene/ObjectManager.h"

#include <vector>

class SpecialEffectSceneFixture : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        m_savedPause = gGlobalTimer.GetPauseState();
        gGlobalTimer.SetPauseState(1);
        m_savedGameTime = gGlobalTimer.GetGameTime();
        SetNow(10.0);
    }

    void TearDown() override
    {
        gGlobalTimer.SetGameTime(m_savedGameTime);
        gGlobalTimer.SetPauseState(m_savedPause);
        SceneFolderFixture::TearDown();
    }

    static void SetNow(double seconds) { gGlobalTimer.SetGameTime(CGameTime(seconds), false); }

    // The manager's special effects, first to last.
    static std::vector<CSpecialEffect*> Effects()
    {
        std::vector<CSpecialEffect*> effects;
        for (CSpecialEffect* effect = SceneEffects().SpecialEffects_first; effect;
             effect = effect->SpecialEffects_next)
            effects.push_back(effect);
        return effects;
    }

private:
    int m_savedPause = 0;
    CGameTime m_savedGameTime;
};
