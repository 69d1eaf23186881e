// Items, weapons and ammunition modules carried by characters in a scene on disk, with a
// running script host whose handlers of the test classes write what they hear into the
// global `calls`, and the chunk file helpers that save one object and read it back into
// another.
#pragma once

#include "../characters/ScriptedCharacterFixture.h"

#include "characters/WeaponObject.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "mesh/ItemObject.h"
#include "mesh/WeaponModuleObject.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <string>

class ItemObjectFixture : public ScriptedCharacterFixture
{
protected:
    void SetUp() override
    {
        ScriptedCharacterFixture::SetUp();
        gLua.RegisterClass("CTestItem", "CItemObject");
        gLua.RegisterClass("CTestWeapon", "CWeaponObject");
        gLua.RegisterClass("CTestModule", "CWeaponModuleObject");
        Run("calls = '' "
            "for _, class in ipairs({CTestItem, CTestWeapon, CTestModule}) do "
            "function class:OnPickedUp(holder) calls = calls .. 'picked ' .. self.Name .. ' by ' .. "
            "holder.Name .. ';' end "
            "function class:OnDropped(holder) calls = calls .. 'dropped ' .. self.Name .. ' by ' .. "
            "holder.Name .. ';' end "
            "function class:OnItemInit() calls = calls .. 'init ' .. self.Name .. ';' end end");
        m_heroTemplate = AddCharacterTemplate(70, "hero_item", false);
        m_gemTemplate = AddItemTemplate(71, "gem_item");
        m_shieldTemplate = AddItemTemplate(72, "shield_item");
        m_shieldTemplate->Uses_left_hand = 1;
        m_rifleTemplate = AddWeaponTemplate(73, "rifle_item", 3, 12, false);
        std::snprintf(m_rifleTemplate->Ammo_types, sizeof(m_rifleTemplate->Ammo_types), "%s", "ab");
        m_clipTemplate = AddModuleTemplate(74, "clip_item", "a", 30);
    }

    // An object of the class, named by the template, under the parent (the root when null),
    // renamed and given the script class that records its handlers.
    template <typename T = CItemObject>
    T* Make(CBaseTemplate* objectTemplate, CBaseObject* parent, const char* name, T* object = nullptr)
    {
        if (object == nullptr)
            object = new T();
        Place(object, objectTemplate, parent, name);
        const char* scriptClass = (object->typeBits & TYPE_WEAPON)          ? "CTestWeapon"
                                  : (object->typeBits & TYPE_WEAPON_MODULE) ? "CTestModule"
                                                                            : "CTestItem";
        CTextProperty::AssignText(object->LUA_class, scriptClass);
        return object;
    }

    CBaseCharacterObject* Hero(const char* name = "Hero")
    {
        CBaseCharacterObject* hero = MakeCharacter(m_heroTemplate);
        hero->Rename(name);
        return hero;
    }

    // The object's chunks, saved into the test's chunk file.
    std::string Save(CBaseObject* object)
    {
        gObjectManager->SnapshotObjectPointers(true);
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, ChunkPath().c_str(), nullptr, nullptr));
        object->Serialize(0);
        EXPECT_TRUE(gChunkSaver.Close());
        gObjectManager->SnapshotObjectPointers(false);
        return ReadFile(ChunkPath());
    }

    // Reads the object's chunks from bytes written into the test's chunk file.
    void Load(CBaseObject* object, const std::string& bytes)
    {
        WriteFile(ChunkPath(), bytes);
        ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, ChunkPath().c_str(), nullptr, nullptr));
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        object->Serialize(1);
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
    }

    // Chunk bytes as the chunk file writes them: a tag, the payload size, the payload.
    static std::string Int32Bytes(int32_t value)
    {
        return std::string(reinterpret_cast<const char*>(&value), 4);
    }
    static std::string FloatBytes(float value)
    {
        return std::string(reinterpret_cast<const char*>(&value), 4);
    }
    static std::string ChunkBytes(const char* tag, const std::string& payload)
    {
        return std::string(tag, 4) + Int32Bytes(static_cast<int32_t>(payload.size())) + payload;
    }

    // The bytes from the chunk `tag` on ("" when the file has none).
    static std::string From(const std::string& file, const char* tag)
    {
        const size_t at = file.find(std::string(tag, 4));
        return at == std::string::npos ? std::string() : file.substr(at);
    }

    std::string ChunkPath() const { return (m_root / "item.chunks").string(); }

    CBaseCharacterTemplate* m_heroTemplate = nullptr;
    CItemTemplate* m_gemTemplate = nullptr;
    CItemTemplate* m_shieldTemplate = nullptr;
    CWeaponTemplate* m_rifleTemplate = nullptr;
    CWeaponModuleTemplate* m_clipTemplate = nullptr;
};
