// A character carrying weapons and ammunition modules under a running script host: a hero,
// a rifle template taking letters "A" and "B", an item template, the helpers that place
// weapons and modules, and the two halves of a savegame in memory (writing a weapon's
// chunks, then reading them back and resolving the references by id).
#pragma once

#include "CharacterFixture.h"
#include "ScriptedCharacterFixture.h"

#include "characters/WeaponObject.h"
#include "files/ChunkSaver.h"
#include "mesh/WeaponModuleObject.h"
#include "scene/ChunkObjectResolver.h"
#include "scene/ObjectLink.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace weaponfixture
{
// destroy(id): a script deleting an object.
inline int DestroyById(lua_State* L)
{
    const auto id = static_cast<int32_t>(lua_tointeger(L, 1));
    if (CBaseObject* object = gObjectManager ? gObjectManager->FindObjectByID(id) : nullptr)
        gObjectManager->DeleteObject(object);
    return 0;
}
} // namespace weaponfixture

class WeaponFixture : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        m_savedResolver = ChunkSaver::GetObjectResolver();
        InstallChunkObjectResolver();
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        lua_register(gLua.GetState(), "destroy", weaponfixture::DestroyById);
        m_rifle = AddWeaponTemplate(80, "rifle_int", 3, 12, false);
        SetLetters(m_rifle, "AB");
        m_gem = AddItemTemplate(89, "gem_int");
        m_hero = MakeCharacter(AddCharacterTemplate(70, "hero_int", false));
        m_hero->Rename("Hero");
    }

    void TearDown() override
    {
        scriptedcharacterfixture::CloseSceneAndScripts();
        ChunkSaver::SetObjectResolver(m_savedResolver);
        CharacterFixture::TearDown();
    }

    void Run(const std::string& text) { scriptedcharacterfixture::RunScript(text); }

    // The console lines written since the last call.
    std::string NewLog()
    {
        const std::string log = Log();
        std::string fresh = log.substr(std::min(m_logSeen, log.size()));
        m_logSeen = log.size();
        return fresh;
    }

    static void SetLetters(CWeaponTemplate* weaponTemplate, const char* letters)
    {
        std::snprintf(weaponTemplate->Ammo_types, sizeof(weaponTemplate->Ammo_types), "%s", letters);
    }

    // Items join their parent at the front of its children: the one made last comes first
    // in child order.
    CWeaponObject* Weapon(CBaseObject* parent, const char* name = "Rifle", CWeaponTemplate* kind = nullptr)
    {
        return Place(new CWeaponObject(), kind ? kind : m_rifle, parent, name);
    }

    CWeaponModuleObject* Module(CWeaponModuleTemplate* kind, int32_t bullets, CBaseObject* parent,
                                const char* name)
    {
        CWeaponModuleObject* module = Place(new CWeaponModuleObject(), kind, parent, name);
        module->CurrentBullets = bullets;
        return module;
    }

    // The bytes `write` puts into a chunk file (a weapon's chunks, or hand-made ones).
    template <typename Write> std::vector<uint8_t> Save(Write write)
    {
        return SaveToMemory(write);
    }

    // Reads the weapon from the bytes, then resolves its references by id and finishes the
    // load as a savegame does.
    void Load(CWeaponObject* weapon, std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        weapon->Serialize(1);
        gChunkSaver.Close();
        for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
        {
            CBaseObject* target = fixup.id == -1 ? nullptr : gObjectManager->FindObjectByID(fixup.id);
            if (fixup.kind == FIXUP_OBJECT_HANDLE)
            {
                auto* handle = static_cast<CObjectHandle*>(fixup.destination);
                handle->Detach();
                handle->Attach(target);
            }
            else if (fixup.kind == FIXUP_OBJECT_POINTER)
            {
                *static_cast<CBaseObject**>(fixup.destination) = target;
            }
        }
        gChunkSaver.ReleaseLoadState();
        weapon->RestoreAfterLoad();
    }

    const IChunkObjectResolver* m_savedResolver = nullptr;
    CWeaponTemplate* m_rifle = nullptr;
    CItemTemplate* m_gem = nullptr;
    CBaseCharacterObject* m_hero = nullptr;
    size_t m_logSeen = 0;
};
