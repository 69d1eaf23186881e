// A player character for the tests of the script requests that switch its movement
// controllers and weapon actions: made with its controllers and weapon actions under the
// script class the test registers, controllers made current without a switch, and probe
// controllers for the ids that have no kind of their own.
#pragma once

#include "ScriptedCharacterFixture.h"

#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace playerrequestfixture
{
// A controller of any id that counts how often it was left and answers whether the
// character may be noticed.
class ProbeController : public CMovementController
{
public:
    ProbeController(CBaseCharacterObject* owner, int32_t id) : CMovementController(owner, id, "probe") {}
    void OnLeave() override { ++leaves; }
    bool IsNoticeable() const override { return noticeable; }
    int32_t leaves = 0;
    bool noticeable = true;
};
} // namespace playerrequestfixture

class PlayerRequestFixture : public ScriptedCharacterFixture
{
protected:
    using ProbeController = playerrequestfixture::ProbeController;

    // The player template and one player of the script class.
    void MakeScene(const char* scriptClass)
    {
        m_scriptClass = scriptClass;
        gLua.RegisterClass(scriptClass, "CBaseCharacterObject");
        m_template = AddCharacterTemplate(300, "requester_int", true);
        m_player = MakePlayer();
    }

    // A player character with its controllers (run current) and weapon actions (free
    // current).
    CBaseCharacterObject* MakePlayer()
    {
        CBaseCharacterObject* player = MakeCharacter(m_template);
        player->Rename("Player");
        CTextProperty::AssignText(player->LUA_class, m_scriptClass);
        AddToPlayerCharactersList(*gObjectManager, player);
        player->CreateMovementControllers();
        player->CreateWeaponActions();
        return player;
    }

    // Makes the controller of the id current without a switch; id 0 leaves none current.
    CMovementController* Use(int32_t id)
    {
        m_player->CurrentMovementController = id == 0 ? nullptr : m_player->FindMovementController(id);
        EXPECT_TRUE(id == 0 || m_player->CurrentMovementController != nullptr) << id;
        return m_player->CurrentMovementController;
    }

    // Adds (or replaces) the controller of the probe's id, keeping the list sorted by id.
    ProbeController* AddProbe(int32_t id)
    {
        auto& list = m_player->MovementControllers;
        auto probe = std::make_unique<ProbeController>(m_player, id);
        ProbeController* made = probe.get();
        const auto at = std::lower_bound(list.begin(), list.end(), id,
                                         [](const std::unique_ptr<CMovementController>& c, int32_t key)
                                         { return c->id < key; });
        if (at != list.end() && (*at)->id == id)
            *at = std::move(probe);
        else
            list.insert(at, std::move(probe));
        return made;
    }

    template <typename Kind> Kind* Controller(int32_t id)
    {
        return dynamic_cast<Kind*>(m_player->FindMovementController(id));
    }

    const char* m_scriptClass = "";
    CBaseCharacterTemplate* m_template = nullptr;
    CBaseCharacterObject* m_player = nullptr;
};
