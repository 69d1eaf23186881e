// Characters with a real skeleton to animate: a character template whose skeleton splits
// into the lower body (jnt_brzuch with the feet) and the upper body (jnt_klata > szyja >
// glowa > Wlosy), animation slots with clips built in code, and a mapping table filled by
// the test. Characters of it hang under the scene root, which owns them.
#pragma once

#include "../mesh/animation/AnimationMixerFixture.h"

#include "characters/BaseCharacterObject.h"
#include "characters/CharacterMimicry.h"
#include "files/PropertyDescriptor.h"
#include "mesh/BaseCharacterTemplate.h"
#include "scene/ObjectManager.h"

#include <cstdlib>
#include <memory>
#include <vector>

class CharacterAnimationFixture : public AnimationMixerFixture
{
protected:
    void SetUp() override
    {
        AnimationMixerFixture::SetUp();
        std::srand(1);
        m_character = AddCharacterSkeletonTemplate(80, "walker_int");
    }

    // A registered character template with the split skeleton and its bone-name variables
    // set; every vertex is bound to the root.
    CBaseCharacterTemplate* AddCharacterSkeletonTemplate(int32_t id, const char* name)
    {
        auto made = std::make_unique<CBaseCharacterTemplate>(id, name, nullptr);
        made->SetDefaults();
        CMeshGeometry& g = *made->GetMeshData();
        meshobjectfixture::BuildGeometry(g, {});
        const animfixture::BoneRow bones[] = {{"Root", CMeshNode::kNoParent, 2, {0, 0, 0}},
                                              {"jnt_brzuch", 0, 2, {0, 8, 0}},
                                              {"L__stopa", 1, 0, {1, -8, 1}},
                                              {"R_stopa", 1, 0, {-1, -8, 1}},
                                              {"jnt_klata", 0, 1, {0, 12, 0}},
                                              {"szyja", 4, 1, {0, 3, 0}},
                                              {"glowa", 5, 1, {0, 2, 0}},
                                              {"Wlosy", 6, 0, {0, -1, 1}}};
        const int32_t count = int32_t(std::size(bones));
        animfixture::SetSkeleton(g, bones, count);
        auto influences = std::make_unique<uint32_t[]>(4);
        auto spans = std::make_unique<uint32_t[]>(4);
        for (uint32_t v = 0; v < 4; ++v)
        {
            influences[v] = 16777215u << 8;
            spans[v] = v | (1u << 24);
        }
        g.SetInfluences(4, std::move(influences), std::move(spans), count);
        CTextProperty::AssignText(made->BodyDown_bone_name, "jnt_brzuch");
        CTextProperty::AssignText(made->BodyUp_bone_name, "jnt_klata");
        CTextProperty::AssignText(made->Head_bone_name, "glowa");
        CTextProperty::AssignText(made->JawsDown_bone_name, "Wlosy");
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CBaseCharacterTemplate*>(m_templates->GetTemplate(at));
    }

    // A character of the template under the root, named and filed as the factory does.
    CBaseCharacterObject* MakeCharacter(CBaseCharacterTemplate* characterTemplate = nullptr)
    {
        auto* character = new CBaseCharacterObject();
        character->MakeDefaultName(characterTemplate ? characterTemplate : m_character);
        gObjectManager->rootObject->AddChild(character);
        return character;
    }

    // A slot of the character template playing a still clip of the root, with its Time and
    // Time-offset.
    int32_t AddCharacterSlot(const char* name, float time, float timeOffset = 0.0f)
    {
        using animfixture::Key;
        CAnimationClip* clip = MakeClip({{"Root", {Key(0, 0, 0, 0)}, Key(0, 0, 0, 0)}}, time);
        const int32_t index = AddSlot(m_character, name, clip, time, 0.2f, 0.25f);
        m_character->GetAnimationSlots()[index]->timeOffset = timeOffset;
        return index;
    }

    // Maps the kind of the set to the slots (a run at the end of the index list).
    void Map(int32_t set, int32_t kind, const std::vector<int32_t>& slots)
    {
        auto& entry = m_character->AnimationMappings[set][kind];
        entry.first = uint16_t(m_character->AnimationIndexList.size());
        entry.count = uint16_t(slots.size());
        for (int32_t slot : slots)
            m_character->AnimationIndexList.push_back(uint16_t(slot));
    }

    // The channel of the key on the node, or null.
    static CAnimationChannel* Channel(CBaseCharacterObject* character, int32_t key, const char* node)
    {
        CAnimationMixer* mixer = character->GetAnimationMixer();
        return mixer ? mixer->FindChannelByKey(key, node) : nullptr;
    }

    // Channels on the node (0 without the node).
    static size_t ChannelCount(CBaseCharacterObject* character, const char* node)
    {
        CAnimationMixer* mixer = character->GetAnimationMixer();
        CAnimationNode* found = mixer ? mixer->FindNode(node) : nullptr;
        return found ? found->channels.size() : 0;
    }

    CBaseCharacterTemplate* m_character = nullptr;
};
