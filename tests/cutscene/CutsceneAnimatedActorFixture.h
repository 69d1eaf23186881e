// What the tests of single cutscene action kinds on animated actors share: a scene with
// animated actors and a cutscene to add prepared actions to.
#pragma once

#include "../characters/CharacterAnimationFixture.h"

#include "cutscene/Cutscene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

// Mesh templates with animations (the skeleton), a character template with its slots, and a
// secondary cutscene; the shared check text is emptied at the end.
class CutsceneAnimatedActorFixture : public CharacterAnimationFixture
{
protected:
    void SetUp() override
    {
        CharacterAnimationFixture::SetUp();
        m_cutscene = std::make_unique<CCutscene>(true);
    }

    void TearDown() override
    {
        m_cutscene.reset();
        CCutsceneAction::ClearCheckText();
        CharacterAnimationFixture::TearDown();
    }

    static void Rename(CBaseObject* object, const char* name)
    {
        std::snprintf(object->Name, sizeof(object->Name), "%s", name);
    }

    // A new action of the kind on the actor, set up, added to the cutscene and prepared as
    // a cutscene read for playing prepares it.
    template <typename Action>
    Action* AddPrepared(const char* actor, const std::function<void(Action&)>& setUp)
    {
        auto made = std::make_unique<Action>(m_cutscene.get());
        made->SetActorName(actor);
        setUp(*made);
        Action* action = made.get();
        m_cutscene->AddAction(std::move(made));
        action->Preload();
        action->ResolveTargets();
        return action;
    }

    std::unique_ptr<CCutscene> m_cutscene;
};
