// A scene for the actions bound to an actor: the character fixture's hero and weapon
// templates, mesh objects with and without bones, plain objects of any type, the editor's
// selection, a still game clock, and cutscenes round-tripped through their file bytes.
#pragma once

#include "../characters/WeaponFixture.h"

#include "CutsceneBytes.h"
#include "core/GlobalTimer.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneAction.h"
#include "mesh/MeshObject.h"
#include "scene/ObjectsBindings.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class CutsceneActorFixture : public WeaponFixture
{
protected:
    void SetUp() override
    {
        WeaponFixture::SetUp();
        m_savedPause = gGlobalTimer.GetPauseState();
        gGlobalTimer.SetPauseState(1);
        gGlobalTimer.SetGameTime(CGameTime(100.0));
        CCutsceneAction::ClearCheckText();
    }

    void TearDown() override
    {
        m_copies.clear();
        m_readCutscenes.clear();
        CCutsceneAction::ClearCheckText();
        gGlobalTimer.SetPauseState(m_savedPause);
        WeaponFixture::TearDown();
    }

    // A mesh object of the crane template (it has bones), or of the bone-less box.
    CMeshObject* Mesh(const char* name, CBaseObject* parent = nullptr, bool withBones = true)
    {
        CMeshObject* mesh = MakeMesh(withBones ? m_crane : m_plain, parent);
        mesh->Rename(name);
        return mesh;
    }

    // A plain scene object of the given type bits (a light by default); the parent owns it.
    CBaseObject* Plain(const char* name, uint32_t typeBits = TYPE_LIGHT, CBaseObject* parent = nullptr)
    {
        auto* object = new CBaseObject();
        object->typeBits = typeBits;
        (parent ? parent : gObjectManager->rootObject)->AddChild(object);
        object->Rename(name);
        return object;
    }

    static void Select(std::initializer_list<CBaseObject*> objects)
    {
        for (CBaseObject* object : objects)
            object->Select(SELMODE_SELECT);
    }

    // The action made through the registry, as a file would make it.
    template <typename Action> static std::unique_ptr<Action> Make(const char* kind, CCutscene& cutscene)
    {
        CCutsceneAction* made = CreateCutsceneAction(kind, &cutscene);
        auto* action = dynamic_cast<Action*>(made);
        EXPECT_NE(action, nullptr) << kind;
        if (action == nullptr)
            delete made;
        return std::unique_ptr<Action>(action);
    }

    template <typename Action> static Action* Only(CCutscene& cutscene)
    {
        EXPECT_EQ(cutscene.GetActions().size(), 1u);
        return cutscene.GetActions().empty() ? nullptr
                                             : dynamic_cast<Action*>(cutscene.GetActions()[0].get());
    }

    // The action's two copies: the one its cutscene's file bytes give back (the action
    // joins the cutscene for that) and its clone; both live until the test ends.
    template <typename Action> std::vector<Action*> CopiesOf(std::unique_ptr<Action> action)
    {
        CCutscene& cutscene = *action->GetCutscene();
        m_copies.emplace_back(action->Clone(nullptr));
        cutscene.AddAction(std::move(action));
        m_readCutscenes.push_back(cutscenebytes::RoundTripCutscene(cutscene));
        std::vector<Action*> copies = {Only<Action>(*m_readCutscenes.back()),
                                       dynamic_cast<Action*>(m_copies.back().get())};
        for (Action* copy : copies)
            EXPECT_NE(copy, nullptr);
        return copies;
    }

private:
    int32_t m_savedPause = 0;
    std::vector<std::unique_ptr<CCutsceneAction>> m_copies;
    std::vector<std::unique_ptr<CCutscene>> m_readCutscenes;
};
