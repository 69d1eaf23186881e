// The cutscene action base: defaults, common chunks, timing rules, cloning, the shared
// check text, and the registry of kind names.
#include "cutscene/CutsceneAction.h"

#include "characters/BaseCharacterObject.h"
#include "core/BoundingBox.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionAnimation.h"
#include "cutscene/CutsceneActionBlend.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "cutscene/CutsceneActionCameraFrame.h"
#include "cutscene/CutsceneActionChangeWeapon.h"
#include "cutscene/CutsceneActionEffect.h"
#include "cutscene/CutsceneActionMimicry.h"
#include "cutscene/CutsceneActionMountToHierarchy.h"
#include "cutscene/CutsceneActionMove.h"
#include "cutscene/CutsceneActionMusic.h"
#include "cutscene/CutsceneActionScreenFade.h"
#include "cutscene/CutsceneActionScript.h"
#include "cutscene/CutsceneActionSound.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "cutscene/CutsceneActionTeleport.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "mesh/MeshObject.h"
#include "mesh/animation/AnimationMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

namespace
{
// Lengths closer than this count as equal in UpdateProperties, so rounding noise alone does not
// rewrite a length or notify the kind.
constexpr float kLengthTolerance = 1e-6f;
constexpr size_t kCheckTextSize = 4096;

// One buffer serves all actions: the pointer GetCheckText hands out stays valid, but its text
// changes with the next clear or append.
char gCheckText[kCheckTextSize] = {};

using ActionFactory = CCutsceneAction* (*)(CCutscene*);

// Gives every kind's constructor the same function signature, so the registry can hold them in one
// table.
template <typename Action> CCutsceneAction* Make(CCutscene* cutscene)
{
    return new Action(cutscene);
}

struct KindEntry
{
    const char* name;
    ActionFactory factory;
};

// The registry: the order is part of the file format's documentation and of the editor's
// lists; names compare byte for byte.
const KindEntry kKinds[kCutsceneKindCount] = {
    {"CameraCtrl", &Make<CCutsceneActionCameraCtrl>},
    {"CameraFrame", &Make<CCutsceneActionCameraFrame>},
    {"Animation", &Make<CCutsceneActionAnimation>},
    {"Blend", &Make<CCutsceneActionBlend>},
    {"ChangeWeapon", &Make<CCutsceneActionChangeWeapon>},
    {"Efx3dvis", &Make<CCutsceneActionEfx3dvis>},
    {"EfxQuake", &Make<CCutsceneActionEfxQuake>},
    {"Lua script", &Make<CCutsceneActionLuaScript>},
    {"Lua object script", &Make<CCutsceneActionLuaObjectScript>},
    {"Mimicry", &Make<CCutsceneActionMimicry>},
    {"Move", &Make<CCutsceneActionMove>},
    {"MountToHierarchy", &Make<CCutsceneActionMountToHierarchy>},
    {"Music", &Make<CCutsceneActionMusic>},
    {"Screen fade", &Make<CCutsceneActionScreenFade>},
    {"Sound", &Make<CCutsceneActionSound>},
    {"Speech", &Make<CCutsceneActionSpeech>},
    {"Teleport", &Make<CCutsceneActionTeleport>},
    {"ShowKeys", &Make<CCutsceneActionShowKeyDesc>},
    {"ShowUIText", &Make<CCutsceneActionShowUIText>},
};

// Built from kKinds, so both tables share the same text pointers. The null at the end lets callers
// walk the list without a count. A new kind needs its entry here too: raising only the count would
// leave a null name and end the list early.
const char* const kKindNames[kCutsceneKindCount + 1] = {
    kKinds[0].name,  kKinds[1].name,  kKinds[2].name,  kKinds[3].name,  kKinds[4].name,
    kKinds[5].name,  kKinds[6].name,  kKinds[7].name,  kKinds[8].name,  kKinds[9].name,
    kKinds[10].name, kKinds[11].name, kKinds[12].name, kKinds[13].name, kKinds[14].name,
    kKinds[15].name, kKinds[16].name, kKinds[17].name, kKinds[18].name, nullptr};

const KindEntry* FindKind(const char* name)
{
    // strcmp must not be given null, so a null name is answered as unknown.
    if (name == nullptr)
        return nullptr;
    for (const KindEntry& entry : kKinds)
        if (std::strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}
} // namespace

const char* const* GetCutsceneKindNames()
{
    return kKindNames;
}

const char* FindCutsceneKindName(const char* kindName)
{
    // Returns the table's pointer, not the caller's. IsSameKind compares type names by address,
    // which works only when GetTypeName answers this text.
    const KindEntry* entry = FindKind(kindName);
    return entry ? entry->name : nullptr;
}

CCutsceneAction* CreateCutsceneAction(const char* kindName, CCutscene* cutscene)
{
    const KindEntry* entry = FindKind(kindName);
    return entry && entry->factory ? entry->factory(cutscene) : nullptr;
}

CCutsceneAction::CCutsceneAction(CCutscene* cutscene) : Cutscene(cutscene) {}

// m_owned remembers whether there was a cutscene at the start. Without it, an empty link could
// mean either a deleted cutscene or an action that never had one, and Alive could not tell them
// apart.
CCutsceneActionAlive::CCutsceneActionAlive(const CCutsceneAction& action)
    : m_cutscene(action.Cutscene), m_owned(action.Cutscene != nullptr)
{
}

CCutsceneActionAlive::~CCutsceneActionAlive() = default;

const CPropertyList* CCutsceneAction::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneAction);
}

void CCutsceneAction::UpdateProperties()
{
    CItem::UpdateProperties();
    if (StartTime < 0.0f)
        SetStartTime(0.0f);
    // For a kind with a fixed length, an edited Length is undone: with SavedLength 2.5 and Length
    // changed to 4, both end at 2.5.
    if (!HasAdjustableLength() && std::fabs(SavedLength - Length) > kLengthTolerance)
    {
        Length = SavedLength = std::max(SavedLength, 0.0f);
        OnTimingChanged(-1);
    }
    CCutscene::RequestRestart();
}

void CCutsceneAction::GetBoundingBox(CBoundingBox& box) const
{
    box.Reset();
}

void CCutsceneAction::SetStartTime(float time)
{
    StartTime = time > 0.0f ? time : 0.0f;
}

CCutsceneAction* CCutsceneAction::Clone(CCutsceneAction* target) const
{
    // GetTypeName is virtual, so the new action has the kind of the source even though this code
    // runs in the base class.
    if (target == nullptr)
        target = CreateCutsceneAction(GetTypeName(), Cutscene);
    if (target == nullptr)
        return nullptr;
    target->SetStartTime(StartTime);
    // Written directly because SetLength does nothing for kinds with a fixed length.
    target->Length = target->SavedLength = std::max(Length, 0.0f);
    target->OnTimingChanged(-1);
    target->Track = std::max(Track, 0);
    // Curves are copied after the timing notice, so whatever the target does to its own curves in
    // OnTimingChanged comes before the copy.
    CopyKeyCurves(*this, *target);
    return target;
}

int32_t CCutsceneAction::Serialize(ChunkSaver& saver)
{
    m_serializeError = nullptr;
    saver.Process(ChunkSaver::OP_WHOLE, "StTm", 4, &StartTime);
    saver.Process(ChunkSaver::OP_WHOLE, "LenG", 4, &Length);
    saver.Process(ChunkSaver::OP_WHOLE, "TrNo", 4, &Track);
    saver.Process(ChunkSaver::OP_WHOLE, "AcEn", 1, &Enabled);
    saver.Process(ChunkSaver::OP_WHOLE, "AcEv", 1, &CurvesShown);
    // Runs in both directions: after writing as well as reading, the current length is the one
    // UpdateProperties restores.
    SavedLength = Length;
    return 0;
}

void CCutsceneAction::SetLength(float length)
{
    if (!HasAdjustableLength())
        return;
    // SavedLength stays as it was; SetLengthAndSaved is the call that moves both and also works
    // for fixed lengths.
    Length = length > 0.0f ? length : 0.0f;
    OnTimingChanged(-1);
}

void CCutsceneAction::SetLengthAndSaved(float length)
{
    Length = SavedLength = std::max(length, 0.0f);
    OnTimingChanged(-1);
}

void CCutsceneAction::FitCurveToLength(int32_t index, float newLength, bool)
{
    KeyCurve* curve = GetCurve(index);
    if (curve == nullptr || curve->GetCount() == 0)
        return;
    if (newLength < 0.0f)
        newLength = std::max(Length, 0.0f);
    KeyCurve& keys = *curve;
    const int32_t last = keys.GetCount() - 1;
    const float oldLast = keys[last].Time;
    // With the last key at 0 there is no scale: the inner keys keep their times, within
    // the new length.
    const bool scaled = oldLast != 0.0f;
    // Keys at 0, 1 and 4 fitted to length 2 get scale 0.5 and land at 0, 0.5 and 2.
    const float scale = scaled ? newLength / oldLast : 1.0f;
    for (int32_t i = 1; i < last; ++i)
        keys[i].Time = scaled ? keys[i].Time * scale : std::clamp(keys[i].Time, 0.0f, newLength);
    // The ends are set exactly, free of rounding from the scale. A curve with a single key has
    // last equal to 0, so the second assignment wins and the key lands at newLength.
    keys[0].Time = 0.0f;
    keys[last].Time = newLength;
}

const char* CCutsceneAction::GetCheckText()
{
    return gCheckText;
}

void CCutsceneAction::ClearCheckText()
{
    gCheckText[0] = '\0';
}

void CCutsceneAction::AppendCheckText(const char* text)
{
    if (text == nullptr)
        return;
    const size_t used = std::strlen(gCheckText);
    const size_t added = std::strlen(text);
    // The strict comparison leaves room for the terminator, which added + 1 copies along. With
    // 4000 characters used, 95 more fit and 96 are dropped whole, never cut.
    if (used + added < kCheckTextSize)
        std::memcpy(gCheckText + used, text, added + 1);
}

void PrepareCutsceneActor(CBaseObject& object)
{
    if (auto* character = dynamic_cast<CBaseCharacterObject*>(&object))
        std::fill(std::begin(character->RememberedAnimations), std::end(character->RememberedAnimations), -1);
    auto* mesh = dynamic_cast<CMeshObject*>(&object);
    if (mesh != nullptr)
        mesh->ResetAnimations();
    object.SetAnimatingFlag(false);
    // A mesh object may have no mixer, hence the second check. The skinned vertices are
    // invalidated before the Animate call below, which poses the object from its reset state.
    if (mesh != nullptr && mesh->GetAnimationMixer() != nullptr)
        mesh->GetAnimationMixer()->skinnedVerticesValid = 0;
    object.Animate(false);
}
