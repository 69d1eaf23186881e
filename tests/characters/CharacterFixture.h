// Characters in a scene on disk: character templates whose geometry comes from a real cache
// file (a skeleton with the bones the character code looks up, and mount points for the
// hands, the barrel, the head and the four frame markers), and characters made from them
// under the scene root, which owns them.
#pragma once

#include "../mesh/MeshObjectFixture.h"

#include "characters/BaseCharacterObject.h"
#include "scene/BaseCharacterTemplate.h"
#include "scene/ObjectManager.h"

#include <memory>
#include <string>
#include <vector>

class CharacterFixture : public MeshObjectFixture
{
protected:
    // The bones of the default character skeleton, under "Root".
    static std::vector<meshobjectfixture::NodeSpec> CharacterNodes()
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
                                                 const std::vector<meshobjectfixture::NodeSpec>& nodes)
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
