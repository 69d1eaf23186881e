// The animation action: the play speed that fits the chosen part of a clip into the
// action's length, the start on the actor's mixer, the editor's choice of the actor's
// animations, its chunks and its property list.
#include "cutscene/CutsceneActionAnimation.h"

#include "core/Console.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationSlot.h"
#include "schemas/SchemaBuilder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// A played part shorter than this (as a fraction of the clip) has no play speed.
constexpr float kLeastRange = 1e-6f;
// Blend times are not stretched past a time scale this large (a play speed near 0).
constexpr float kMostBlendScale = 1e6f;

CMeshObject* AsMesh(CBaseObject* object)
{
    return dynamic_cast<CMeshObject*>(object);
}

const CMeshTemplate* TemplateOf(CBaseObject* actor)
{
    const CMeshObject* mesh = AsMesh(actor);
    return mesh ? mesh->GetMeshTemplate() : nullptr;
}

// The index of the template's slot named exactly `name` (slot order), or -1.
int32_t FindExactSlot(const CMeshTemplate* meshTemplate, const char* name)
{
    if (meshTemplate == nullptr || name == nullptr)
        return -1;
    const CDynArray<CAnimationSlot*>& slots = meshTemplate->GetAnimationSlots();
    for (int32_t i = 0; i < slots.GetCount(); ++i)
    {
        const char* slotName = meshTemplate->GetAnimationSlotName(i);
        if (slotName != nullptr && std::strcmp(slotName, name) == 0)
            return i;
    }
    return -1;
}

// The length of the actor's slot named exactly `name`; false when there is none.
bool ExactSlotLength(CBaseObject* actor, const char* name, float& length)
{
    const CMeshTemplate* meshTemplate = TemplateOf(actor);
    const int32_t index = FindExactSlot(meshTemplate, name);
    if (index < 0)
        return false;
    length = meshTemplate->GetAnimationSlots()[index]->time;
    return true;
}

// A blend time of the clip in real seconds: the animation system's default (0 or less)
// is passed on as it is.
float ScaledBlendTime(float time, float scale)
{
    if (!(time > 0.0f))
        return time;
    return scale < kMostBlendScale ? time * scale : 0.0f;
}

void CopyAnimationName(char (&field)[CCutsceneActionAnimation::kAnimationNameSize], const char* name)
{
    std::snprintf(field, sizeof(field), "%s", name ? name : "");
}
} // namespace

CCutsceneActionAnimation::CCutsceneActionAnimation(CCutscene* cutscene) : CCutsceneMeshAction(cutscene)
{
    Length = 1.0f;
    OnTimingChanged(-1);
}

CCutsceneActionAnimation::~CCutsceneActionAnimation() = default;

const CPropertyList* CCutsceneActionAnimation::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionAnimation);
}

const char* CCutsceneActionAnimation::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Animation");
    return name;
}

bool CCutsceneActionAnimation::GetTimeScale(float& scale) const
{
    scale = 1.0f;
    if (Loop != 0)
        return true;
    const float range = Animation_End - Animation_Begin;
    if (!(range > kLeastRange) || !(AnimationLength > 0.0f))
        return false;
    const float fitted = Length / (range * AnimationLength);
    if (!std::isfinite(fitted) || fitted < 0.0f)
        return false;
    scale = fitted;
    return true;
}

const char* CCutsceneActionAnimation::GetDisplayName() const
{
    const int written =
        std::snprintf(m_displayName, sizeof(m_displayName), "Anim [%s]@ %s", AnimationName, ActorName);
    float scale = 1.0f;
    // The share is shown only where the part has a play speed (no division by an empty
    // range or a clip without a length).
    if (Loop != 0 || !GetTimeScale(scale) || written <= 0 || size_t(written) >= sizeof(m_displayName))
        return m_displayName;
    const double share = std::trunc(double(Length) * 100.0 /
                                    (double(AnimationLength) * double(Animation_End - Animation_Begin)));
    if (share != 100.0 && share < double(std::numeric_limits<int>::max()))
        std::snprintf(m_displayName + written, sizeof(m_displayName) - size_t(written), " (%d%%)",
                      int(share));
    return m_displayName;
}

void CCutsceneActionAnimation::ResolveTargets()
{
    Ready = FindExactSlot(TemplateOf(FindActor()), AnimationName) >= 0 ? 1 : 0;
}

CCutsceneAction* CCutsceneActionAnimation::Clone(CCutsceneAction* target) const
{
    target = CCutsceneMeshAction::Clone(target);
    auto* animation = dynamic_cast<CCutsceneActionAnimation*>(target);
    if (animation == nullptr)
        return target;
    animation->Loop = Loop;
    animation->Blend_time = Blend_time;
    animation->Release_time = Release_time;
    CopyAnimationName(animation->AnimationName, AnimationName);
    animation->Animation_Begin = Animation_Begin;
    animation->Animation_End = Animation_End;
    // The clip's length goes along, so the copy plays before it is prepared again.
    animation->AnimationLength = AnimationLength;
    return target;
}

void CCutsceneActionAnimation::Begin(bool)
{
    Started = 0;
    CBaseObject* actor = FindActor();
    ActorCache.Attach(actor);
    CMeshObject* mesh = AsMesh(actor);
    if (mesh == nullptr)
        return;
    float scale = 1.0f;
    if (!GetTimeScale(scale))
    {
        // No finite speed fits the part into the length: play it once at its own speed,
        // and leave the action out of later runs.
        ConsolePrint(COLOR_RED,
                     "Animation: %s on %s has no play speed (part %f to %f of a clip of %f s); "
                     "played at speed 1, then passed over.",
                     AnimationName, ActorName, double(Animation_Begin), double(Animation_End),
                     double(AnimationLength));
        Ready = 0;
        scale = 1.0f;
    }
    const CGameTime start = GameTimeAt(StartTime, Length);
    mesh->StartAnimationByName(AnimationName, Loop != 0 ? ANIM_LOOPED : 0u, 0, &start, scale, Animation_Begin,
                               ScaledBlendTime(Blend_time, scale), ScaledBlendTime(Release_time, scale));
    Started = 1;
    // Begin may run in a frame the scene does not animate the actor in: pose it now. Last:
    // posing may reach a mounted object's location callback, which may end the cutscene.
    mesh->Animate(false);
}

void CCutsceneActionAnimation::Finish()
{
    if (ActorCache.Get() != nullptr)
        Started = 0;
}

void CCutsceneActionAnimation::ResetTarget()
{
    CBaseObject* actor = FindActor();
    ActorCache.Attach(actor);
    if (actor != nullptr)
        PrepareActor(*actor);
}

int32_t CCutsceneActionAnimation::Serialize(ChunkSaver& saver)
{
    CCutsceneMeshAction::Serialize(saver);
    saver.Process(ChunkSaver::OP_WHOLE, "ALop", 4, &Loop);
    saver.Process(ChunkSaver::OP_WHOLE, "AAbt", 4, &Blend_time);
    saver.Process(ChunkSaver::OP_WHOLE, "AArt", 4, &Release_time);
    saver.Process(ChunkSaver::OP_WHOLE, "Aanm", int32_t(kAnimationNameSize), AnimationName);
    AnimationName[kAnimationNameSize - 1] = '\0';
    saver.Process(ChunkSaver::OP_WHOLE, "AAbg", 4, &Animation_Begin);
    saver.Process(ChunkSaver::OP_WHOLE, "AAed", 4, &Animation_End);
    if (saver.GetMode() != ChunkSaver::MODE_READ)
        return 0;
    CBaseObject* actor = FindActor();
    ActorCache.Attach(actor);
    if (actor == nullptr)
        return 0;
    Animation = FindExactSlot(TemplateOf(actor), AnimationName);
    if (Animation < 0)
    {
        AppendCheckLine("Animation: Mesh %s doesn't have animation %s,", ActorName, AnimationName);
    }
    return 0;
}

const char* CCutsceneActionAnimation::PlaceFromEditor(CCamera* camera)
{
    if (const char* error = CCutsceneMeshAction::PlaceFromEditor(camera))
        return error;
    CBaseObject* actor = FindActor();
    ActorCache.Attach(actor);
    CMeshObject* mesh = AsMesh(actor);
    const CMeshTemplate* meshTemplate = mesh ? mesh->GetMeshTemplate() : nullptr;
    int32_t first = -1;
    if (meshTemplate != nullptr)
    {
        const int32_t count = meshTemplate->GetAnimationSlots().GetCount();
        for (int32_t i = 0; i < count && first < 0; ++i)
            if (meshTemplate->HasAnimationSlot(i))
                first = i;
    }
    if (first < 0)
    {
        ClearCheckText();
        AppendCheckLine("%s: %s doesn't have animations", GetTypeName(), ActorName);
        return GetCheckText();
    }
    CopyAnimationName(AnimationName, meshTemplate->GetAnimationSlotName(first));
    Animation = first;
    AnimationLength = mesh->GetAnimationTime(AnimationName);
    if (Loop == 0 && AnimationLength > 0.0f)
    {
        Length = AnimationLength;
        OnTimingChanged(-1);
    }
    return nullptr;
}

const char* CCutsceneActionAnimation::CheckTargets()
{
    if (const char* error = CCutsceneMeshAction::CheckTargets())
        return error;
    CBaseObject* actor = FindActor();
    ActorCache.Attach(actor);
    const CMeshTemplate* meshTemplate = TemplateOf(actor);
    ClearChoiceList();
    if (meshTemplate != nullptr)
    {
        const int32_t count = meshTemplate->GetAnimationSlots().GetCount();
        for (int32_t i = 0; i < count; ++i)
        {
            const char* name = meshTemplate->GetAnimationSlotName(i);
            if (name != nullptr && name[0] != '\0')
                AddChoice(name);
        }
    }
    SortChoiceList();
    const int32_t count = GetChoiceCount();
    if (count == 0)
    {
        AppendCheckLine("%s:: Mesh %s doesn't have animations", GetTypeName(), ActorName);
        return GetCheckText();
    }
    Animation = 0;
    const char* const* choices = GetChoiceList();
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(choices[i], AnimationName) == 0)
        {
            Animation = i;
            return nullptr;
        }
    AppendCheckLine("%s: Mesh %s doesn't have %s animation", GetTypeName(), ActorName, AnimationName);
    return GetCheckText();
}

void CCutsceneActionAnimation::Preload()
{
    CBaseObject* actor = FindActor();
    ActorCache.Attach(actor);
    if (actor != nullptr)
        ExactSlotLength(actor, AnimationName, AnimationLength);
    else
        AnimationLength = Length;
    CCutscene::RequestRestart();
}

void CCutsceneActionAnimation::UpdateProperties()
{
    CBaseObject* actor = FindActor();
    ActorCache.Attach(actor);
    const char* chosen = actor != nullptr ? GetChoice(Animation) : nullptr;
    if (chosen != nullptr && std::strcmp(chosen, AnimationName) != 0)
    {
        CopyAnimationName(AnimationName, chosen);
        ExactSlotLength(actor, AnimationName, AnimationLength);
        CCutscene::RequestRestart();
        Animation_Begin = 0.0f;
        Animation_End = 1.0f;
        if (Loop == 0)
        {
            Length = AnimationLength > 0.0f ? AnimationLength : 0.0f;
            OnTimingChanged(-1);
        }
    }
    else if (Length <= 0.0f)
    {
        Length = 0.0f;
        OnTimingChanged(-1);
        Animation_Begin = 0.0f;
        Animation_End = 1.0f;
    }
    CCutsceneAction::UpdateProperties();
}

void BuildCutsceneAnimationSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionAnimation);
    using Action = CCutsceneActionAnimation;
    builder.Of<Action>().String<decltype(Action::ActorName)>("MeshName", PROPERTY_OFFSET(Action, ActorName),
                                                             PROPERTY_FLAGS_HEADER);
    // The names come from the shared choice list the editor check fills.
    SCHEMA_ENUM(builder, Action, Animation, nullptr);
    SCHEMA_FLAG(builder, Action, Loop);
    SCHEMA_FLOAT(builder, Action, Blend_time);
    SCHEMA_FLOAT(builder, Action, Release_time);
    SCHEMA_FLOAT(builder, Action, Animation_Begin);
    SCHEMA_FLOAT(builder, Action, Animation_End);
}
