// The blend action: the object's opacity follows a straight line over the action's time
// span, with the object operations shared with the mesh kinds.
#include "cutscene/CutsceneActionBlend.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "schemas/SchemaBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// The object's blend channel gets a transparency at once, for the object alone and
// whatever its type.
constexpr float kImmediate = 0.0f;
constexpr int32_t kObjectAlone = 0;
constexpr uint32_t kAnyType = 0xFFFFFFFFu;

// Into 0 to 1; a value that is not a number becomes 0.
float ClampOpacity(float value)
{
    // The test for a NaN comes first because std::clamp would pass it through: each of its
    // comparisons with a NaN is false.
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}
} // namespace

CCutsceneActionBlend::CCutsceneActionBlend(CCutscene* cutscene) : CCutsceneAction(cutscene) {}

CCutsceneActionBlend::~CCutsceneActionBlend() = default;

const CPropertyList* CCutsceneActionBlend::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionBlend);
}

const char* CCutsceneActionBlend::GetTypeName() const
{
    // Looked up on the first call and then shared by every blend action.
    static const char* const name = FindCutsceneKindName("Blend");
    return name;
}

const char* CCutsceneActionBlend::GetDisplayName() const
{
    std::snprintf(m_displayName, sizeof(m_displayName), "BLEND [%.2f -> %.2f]@ %s", double(Begin_alpha),
                  double(End_alpha), ActorName);
    return m_displayName;
}

void CCutsceneActionBlend::GetBoundingBox(CBoundingBox& box) const
{
    // This class does not derive from CCutsceneMeshAction, so the shared object operations are
    // static functions that take the action itself.
    CCutsceneMeshAction::GetActorBoundingBox(*this, box);
}

void CCutsceneActionBlend::ResolveTargets()
{
    Ready = FindActionActor(*this, ActorName) != nullptr ? 1 : 0;
}

const char* CCutsceneActionBlend::PlaceFromEditor(CCamera*)
{
    return CCutsceneMeshAction::PlaceActorFromEditor(*this);
}

const char* CCutsceneActionBlend::CheckTargets()
{
    return CCutsceneMeshAction::CheckActor(*this);
}

CCutsceneAction* CCutsceneActionBlend::Clone(CCutsceneAction* target) const
{
    // The base clone runs first and decides which object is filled. The name goes through the
    // virtual SetActorName, so a target of another kind still receives it, while the opacities
    // need a blend action.
    target = CCutsceneAction::Clone(target);
    if (target == nullptr)
        return nullptr;
    target->SetActorName(ActorName);
    if (auto* blend = dynamic_cast<CCutsceneActionBlend*>(target))
    {
        blend->Begin_alpha = Begin_alpha;
        blend->End_alpha = End_alpha;
    }
    return target;
}

int32_t CCutsceneActionBlend::Serialize(ChunkSaver& saver)
{
    const int32_t result = CCutsceneAction::Serialize(saver);
    CCutsceneMeshAction::SerializeActorName(*this, saver);
    saver.Process(ChunkSaver::OP_WHOLE, "BLEb", 4, &Begin_alpha);
    saver.Process(ChunkSaver::OP_WHOLE, "BLEe", 4, &End_alpha);
    return result;
}

void CCutsceneActionBlend::UpdateProperties()
{
    // Both ends are clamped before the base class handles the edit, so 1.5 becomes 1 and -0.2
    // becomes 0.
    Begin_alpha = ClampOpacity(Begin_alpha);
    End_alpha = ClampOpacity(End_alpha);
    CCutsceneAction::UpdateProperties();
}

void CCutsceneActionBlend::SetOpacity(float opacity)
{
    // The channel counts the other way round: an opacity of 0.25 is handed over as a transparency
    // of 0.75. Without an object the call does nothing, so callers need not test for one.
    if (CBaseObject* object = m_actorCache.Get())
        object->BlendObject(kImmediate, 1.0f - opacity, kObjectAlone, kAnyType);
}

void CCutsceneActionBlend::Begin(bool)
{
    // The object is looked up anew at each start, and Update and Finish then work on this link.
    m_actorCache.Attach(FindActionActor(*this, ActorName));
    SetOpacity(Begin_alpha);
}

void CCutsceneActionBlend::Update(float time)
{
    if (m_actorCache.Get() == nullptr)
        return;
    // Leaves before the division below, which a zero length would break.
    if (Length == 0.0f)
    {
        Finish();
        return;
    }
    // With StartTime 2, Length 4 and time 3, b is 0.25, so a fade from 1 to 0 stands at 0.75. b is
    // not clamped, so the time has to lie within the span.
    const float b = (time - StartTime) / Length;
    SetOpacity((1.0f - b) * Begin_alpha + b * End_alpha);
}

void CCutsceneActionBlend::Finish()
{
    // Sets the end value outright, so the result does not depend on how close the last Update came
    // to the end.
    SetOpacity(End_alpha);
}

void CCutsceneActionBlend::ResetTarget()
{
    // Does its own lookup, so it also works when Begin has not run.
    m_actorCache.Attach(FindActionActor(*this, ActorName));
    SetOpacity(1.0f);
}

void BuildCutsceneBlendSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionBlend);
    using Blend = CCutsceneActionBlend;
    builder.Of<Blend>().String<decltype(Blend::ActorName)>("ObjectName", PROPERTY_OFFSET(Blend, ActorName),
                                                           PROPERTY_FLAGS_HEADER);
    SCHEMA_FLOAT(builder, Blend, Begin_alpha);
    SCHEMA_FLOAT(builder, Blend, End_alpha);
}
