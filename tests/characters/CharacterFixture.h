// Characters in a scene on disk: character templates whose geometry comes from a real cache
// file (a skeleton with the bones the character code looks up, and mount points for the
// hands, the barrel, the head and the four frame markers), and characters made from them
// under the scene root, which owns them; weapon, module and item templates for what they
// carry.
#pragma once

#include "../mesh/MeshObjectFixture.h"

#include "characters/BaseCharacterObject.h"
#include "files/ChunkSaver.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/ItemTemplate.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "scene/ObjectManager.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CharacterFixture : public MeshObjectFixture
{
protected:
    // The bones of the default character skeleton, under "Root".
    static std::vector<meshobjectfixture::NodeLayout> CharacterNodes()
    {
        return {{"Root", {0, 0, 0}},
                {"jnt_brzuch", {0, 8, 0}},
                {"jnt_klata", {0, 12, 0}},
                {"szyja", {0, 15, 0}},
                {"glowa", {0, 17, 0}},
                {"Wlosy", {0, 16, 1}},
                {"L_bark", {2, 14, 0}},
                {"R_bark", {-2, 14, 0}},
                {"L__stopa", {1, 0, 1}},
                {"R_stopa", {-1, 0, 1}},
                {"reka_L", {3, 10, 1}},
                {"reka_R", {-3, 10, 1}},
                {"frame_corner_1", {-1, 0, -1}},
                {"frame_corner_2", {1, 0, -1}},
                {"frame_corner_3", {1, 18, 1}},
                {"frame_corner_4", {-1, 18, 1}}};
    }

    // A registered character template (type word 0x48) with the given skeleton, read from
    // a cache file; player marks it "Player_character".
    CBaseCharacterTemplate* AddCharacterTemplate(int32_t id, const char* name, bool player,
                                                 const std::vector<meshobjectfixture::NodeLayout>& nodes)
    {
        const std::string path = (m_root / (std::string(name) + ".xbn")).string();
        {
            CMeshGeometry source;
            meshobjectfixture::BuildGeometry(source, nodes);
            EXPECT_TRUE(source.WriteXBN(path.c_str()));
        }
        auto made = std::make_unique<CBaseCharacterTemplate>(id, name, nullptr);
        made->SetDefaults();
        made->Player_character = player ? 1 : 0;
        EXPECT_TRUE(made->GetMeshData()->ReadXBN(path.c_str()));
        // The geometry is in: the template makes characters without reading a file.
        made->SetLoaded(true);
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CBaseCharacterTemplate*>(m_templates->GetTemplate(at));
    }
    CBaseCharacterTemplate* AddCharacterTemplate(int32_t id, const char* name, bool player)
    {
        return AddCharacterTemplate(id, name, player, CharacterNodes());
    }

    // A weapon template whose model has a barrel, a tip and a head mount; the hand matrix
    // turns the weapon 90 degrees about y and moves it (0, 0, 2) in the hand.
    CWeaponTemplate* AddWeaponTemplate(int32_t id, const char* name, int32_t category, int32_t type,
                                       bool leftHand)
    {
        auto made = std::make_unique<CWeaponTemplate>(id, name, nullptr);
        made->SetDefaults();
        ReadGeometry(*made, name,
                     {{"Root", {0, 0, 0}}, {"lufa", {0, 1, 4}}, {"czubek", {0, 1, 6}}, {"glowa", {0, 2, 0}}});
        made->Category = category;
        made->Weapon_type = type;
        made->Uses_left_hand = leftHand ? 1 : 0;
        made->HandMatrix = Matrix(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 1);
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CWeaponTemplate*>(m_templates->GetTemplate(at));
    }

    CItemTemplate* AddItemTemplate(int32_t id, const char* name)
    {
        auto made = std::make_unique<CItemTemplate>(id, name, nullptr);
        made->SetDefaults();
        ReadGeometry(*made, name, {});
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CItemTemplate*>(m_templates->GetTemplate(at));
    }

    void ReadGeometry(CMeshTemplate& target, const char* name,
                      const std::vector<meshobjectfixture::NodeLayout>& nodes)
    {
        const std::string path = (m_root / (std::string(name) + ".xbn")).string();
        CMeshGeometry source;
        meshobjectfixture::BuildGeometry(source, nodes);
        ASSERT_TRUE(source.WriteXBN(path.c_str()));
        ASSERT_TRUE(target.GetMeshData()->ReadXBN(path.c_str()));
    }

    // A weapon module template with its ammunition letters and size; "Size" bullets at the
    // game start.
    CWeaponModuleTemplate* AddModuleTemplate(int32_t id, const char* name, const char* ammoType, int32_t size)
    {
        auto made = std::make_unique<CWeaponModuleTemplate>(id, name, nullptr);
        made->SetDefaults();
        ReadGeometry(*made, name, {});
        std::snprintf(made->Ammo_type, sizeof(made->Ammo_type), "%s", ammoType);
        made->Size = size;
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CWeaponModuleTemplate*>(m_templates->GetTemplate(at));
    }

    // An object of the template's class, named by it, under the parent (the root when null)
    // and renamed; the parent owns it.
    template <typename T>
    T* Place(T* object, CBaseTemplate* objectTemplate, CBaseObject* parent, const char* name)
    {
        object->MakeDefaultName(objectTemplate);
        (parent ? parent : gObjectManager->rootObject)->AddChild(object);
        object->Rename(name);
        return object;
    }

    // The bytes `write` puts into an in-memory chunk file, written as a savegame writes:
    // with the objects' pointers snapshotted so that references go out as ids.
    template <typename Write> std::vector<uint8_t> SaveToMemory(Write write)
    {
        std::vector<uint8_t> bytes;
        gObjectManager->SnapshotObjectPointers(true);
        EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
        write();
        EXPECT_TRUE(gChunkSaver.Close());
        gObjectManager->SnapshotObjectPointers(false);
        return bytes;
    }

    // A character of the template under the root (or the parent), made by the template as
    // the object manager has it made: named and filed on the Characters list.
    CBaseCharacterObject* MakeCharacter(CBaseCharacterTemplate* characterTemplate,
                                        CBaseObject* parent = nullptr)
    {
        auto* character = static_cast<CBaseCharacterObject*>(characterTemplate->NewObject());
        (parent ? parent : gObjectManager->rootObject)->AddChild(character);
        return character;
    }
};
