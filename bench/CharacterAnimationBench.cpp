// Characters playing animations by kind. BM_PlayAnimationKind: the lower body alternates
// between two movement kinds of eight slots each, so every play picks a random slot, keeps
// the legs' phase and starts the slot (target: at most 1.3x the baseline), against
// BM_PlayAnimationSlotBaseline, which starts each kind's first slot directly in the same
// alternation (/0/0), or one fixed slot again and again (/1/0). Range 1 of the kind (and
// /0/1 of the baseline) measures a frame: the play, then the mixer's evaluation, which
// removes the animations that have faded out as the game's frames do.
#include "characters/BaseCharacterObject.h"
#include "core/GameTime.h"
#include "files/PropertyDescriptor.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/FrameTextureStats.h"
#include "render/MeshMaterial.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr int32_t kSlotsPerKind = 8;
constexpr int32_t kFirstKind = 1;
constexpr int32_t kSecondKind = 2;
// Looped, and a slot played again takes its channel back, so the node's channels stay few.
constexpr uint32_t kFlags = ANIM_LOOPED | ANIM_REUSE_CHANNEL;

// A character template with a root, a lower-body bone and an upper-body bone, and two
// movement kinds mapped to eight one-second slots each.
struct CharacterBenchTemplate
{
    CharacterBenchTemplate()
    {
        characterTemplate = std::make_unique<CBaseCharacterTemplate>(1, "characterbench", nullptr);
        characterTemplate->SetDefaults();
        CMeshGeometry& g = *characterTemplate->GetMeshData();
        g.AllocateVertices(3, false);
        auto triangles = std::make_unique<uint16_t[]>(3);
        for (uint16_t i = 0; i < 3; ++i)
            triangles[i] = i;
        g.SetTriangles(1, std::move(triangles), nullptr);
        auto* material = new CMeshMaterial("characterbench");
        material->endTriangle = 1;
        g.SetMaterials(material);
        const char* names[3] = {"Root", "jnt_brzuch", "jnt_klata"};
        auto nodes = std::make_unique<CMeshNode[]>(3);
        for (int32_t i = 0; i < 3; ++i)
        {
            nodes[i].SetName(names[i]);
            nodes[i].nodeIndex = uint8_t(i);
            nodes[i].parentIndex = i == 0 ? CMeshNode::kNoParent : 0;
            nodes[i].childCount = i == 0 ? 2 : 0;
            nodes[i].restPose = DecomposeMatrix(nodes[i].localMatrix);
            nodes[i].typeBits = MESH_NODE_SKIN_BONE;
            nodes[i].paletteIndex = uint8_t(i);
        }
        g.SetNodes(3, std::move(nodes));
        CTextProperty::AssignText(characterTemplate->BodyDown_bone_name, "jnt_brzuch");
        CTextProperty::AssignText(characterTemplate->BodyUp_bone_name, "jnt_klata");
        for (int32_t kind : {kFirstKind, kSecondKind})
        {
            auto& entry = characterTemplate->AnimationMappings[0][kind];
            entry.first = uint16_t(characterTemplate->AnimationIndexList.size());
            entry.count = kSlotsPerKind;
            for (int32_t s = 0; s < kSlotsPerKind; ++s)
                characterTemplate->AnimationIndexList.push_back(uint16_t(AddSlot()));
        }
    }

    ~CharacterBenchTemplate()
    {
        characterTemplate->ClearAnimationSlots();
        characterTemplate.reset();
    }

    // A one-second slot of a still clip of the body bones.
    int32_t AddSlot()
    {
        auto clip = std::make_unique<CAnimationClip>();
        clip->Clear();
        clip->length = 1.0f;
        for (const char* bone : {"Root", "jnt_brzuch", "jnt_klata"})
        {
            CAnimationCurve curve;
            curve.SetName(bone);
            curve.rotationKeyCount = 1;
            curve.positionKeyCount = 1;
            clip->curves.push_back(curve);
            clip->keys.push_back({0.0f, 0.0f, 0.0f, 0.0f});
            clip->keys.push_back({0.0f, 0.0f, 0.0f, 0.0f});
        }
        CDynArray<CAnimationSlot*>& slots = characterTemplate->GetAnimationSlots();
        const int32_t index = slots.GetCount();
        auto* slot = new CAnimationSlot(int16_t(index));
        char name[32];
        std::snprintf(name, sizeof(name), "move%d", int(index));
        slot->SetName(name);
        slot->SetClip(clip.get(), false);
        slot->time = 1.0f;
        slot->timeOffset = 0.1f * float(index % 3);
        slots.Append(slot);
        clips.push_back(std::move(clip));
        return index;
    }

    CAnimationManager registry;
    std::unique_ptr<CBaseCharacterTemplate> characterTemplate;
    std::vector<std::unique_ptr<CAnimationClip>> clips;
};

// A character of the template with its body nodes, not filed in any scene.
std::unique_ptr<CBaseCharacterObject> MakeBenchCharacter(CBaseCharacterTemplate& characterTemplate)
{
    auto character = std::make_unique<CBaseCharacterObject>();
    character->objectTemplate = &characterTemplate;
    character->EnsureValidAnimationMixer();
    return character;
}

// Half a second passes between plays: a released animation (0.2 s) has faded out by the
// next evaluation.
constexpr double kSecondsPerPlay = 0.5;

// The mixer's frame at the time after a play: the pose, and the faded-out animations gone.
void EvaluateAfterPlay(CBaseCharacterObject& character, double seconds)
{
    CAnimationMixer* mixer = character.GetAnimationMixer();
    // The mixer takes one time a frame: a new frame lets it take this one.
    gFrameTextureStats.BeginFrame();
    mixer->SetTime(CGameTime(seconds + 0.3));
    mixer->Evaluate(0, nullptr);
}

void BM_PlayAnimationKind(benchmark::State& state)
{
    CharacterBenchTemplate bench;
    std::unique_ptr<CBaseCharacterObject> character = MakeBenchCharacter(*bench.characterTemplate);
    const bool evaluate = state.range(0) != 0;
    std::srand(1);
    double seconds = 0.0;
    bool second = false;
    for (auto _ : state)
    {
        seconds += kSecondsPerPlay;
        second = !second;
        const CGameTime start(seconds);
        benchmark::DoNotOptimize(character->PlayAnimationKind(CBaseCharacterObject::kLowerBodyMask,
                                                              second ? kSecondKind : kFirstKind, kFlags, 0, 0,
                                                              &start, 0.0f, 1.0f, 0.2f, 0.2f));
        if (evaluate)
            EvaluateAfterPlay(*character, seconds);
    }
    character.reset();
}
BENCHMARK(BM_PlayAnimationKind)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

void BM_PlayAnimationSlotBaseline(benchmark::State& state)
{
    CharacterBenchTemplate bench;
    std::unique_ptr<CBaseCharacterObject> character = MakeBenchCharacter(*bench.characterTemplate);
    const bool alternate = state.range(0) == 0;
    const bool evaluate = state.range(1) != 0;
    double seconds = 0.0;
    bool second = false;
    for (auto _ : state)
    {
        seconds += kSecondsPerPlay;
        second = alternate && !second;
        benchmark::DoNotOptimize(
            character->StartAnimationBySlot(second ? kSlotsPerKind : 0, CGameTime(seconds), kFlags, 0,
                                            CBaseCharacterObject::kLowerBodyMask, 0, 1.0f, 0.0f, 0.2f, 0.2f));
        if (evaluate)
            EvaluateAfterPlay(*character, seconds);
    }
    character.reset();
}
BENCHMARK(BM_PlayAnimationSlotBaseline)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kNanosecond);
} // namespace
