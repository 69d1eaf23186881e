// The teleport action: one placement of the actor at its start, its two chunks and the
// editor command that records the actor's current place.
#include "cutscene/CutsceneActionTeleport.h"

#include "core/BoundingBox.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "schemas/SchemaBuilder.h"

#include <cstdio>

namespace
{
// Half the side of the box the editor shows at the teleport position.
constexpr float kMarkerHalfSize = 5.0f;
} // namespace

CCutsceneActionTeleport::CCutsceneActionTeleport(CCutscene* cutscene) : CCutsceneMeshAction(cutscene) {}

CCutsceneActionTeleport::~CCutsceneActionTeleport() = default;

const CPropertyList* CCutsceneActionTeleport::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionTeleport);
}

const char* CCutsceneActionTeleport::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Teleport");
    return name;
}

// Formats into the action's own buffer, cutting what does not fit, so the pointer lasts as long as
// the action but its text changes with the next call.
const char* CCutsceneActionTeleport::GetDisplayName() const
{
    std::snprintf(m_displayName, sizeof(m_displayName), "TELEPORT@ %s", ActorName);
    return m_displayName;
}

void CCutsceneActionTeleport::GetBoundingBox(CBoundingBox& box) const
{
    const CVector3 half(kMarkerHalfSize, kMarkerHalfSize, kMarkerHalfSize);
    box.Set(TeleportPosition - half, TeleportPosition + half);
}

void CCutsceneActionTeleport::Begin(bool)
{
    // Looked up by name at this moment, as the action keeps no pointer. An actor missing from the
    // scene is passed over quietly.
    CBaseObject* actor = FindActor();
    if (actor == nullptr)
        return;
    // Only the three angles are handed on; w takes no part in the placement.
    const CVector3 rotation(TeleportRotation.x, TeleportRotation.y, TeleportRotation.z);
    actor->Teleport3(TeleportPosition, rotation, true);
}

CCutsceneAction* CCutsceneActionTeleport::Clone(CCutsceneAction* target) const
{
    target = CCutsceneMeshAction::Clone(target);
    if (auto* teleport = dynamic_cast<CCutsceneActionTeleport*>(target))
    {
        teleport->TeleportPosition = TeleportPosition;
        // The actor's name is not copied here because the mesh base's Clone has already set it.
        teleport->TeleportRotation = TeleportRotation;
    }
    return target;
}

int32_t CCutsceneActionTeleport::Serialize(ChunkSaver& saver)
{
    const int32_t result = CCutsceneMeshAction::Serialize(saver);
    // The sizes are the raw fields: three floats make 12 bytes, and the rotation with its w makes
    // 16. Changing either type changes the file format.
    saver.Process(ChunkSaver::OP_WHOLE, "TPps", 12, &TeleportPosition);
    saver.Process(ChunkSaver::OP_WHOLE, "TPrt", 16, &TeleportRotation);
    return result;
}

const char* CCutsceneActionTeleport::PlaceFromEditor(CCamera* camera)
{
    // The base runs first because it stores the selected object's name, which FindActor below
    // relies on. On an error the old position and rotation stay.
    if (const char* error = CCutsceneMeshAction::PlaceFromEditor(camera))
        return error;
    if (CBaseObject* actor = FindActor())
    {
        CVector3 rotation;
        actor->GetPositionCopy(TeleportPosition);
        actor->GetRotationCopy(rotation);
        // The object gives three angles; w is filled with 1 to match the field's default.
        TeleportRotation = Vector(rotation.x, rotation.y, rotation.z, 1.0f);
    }
    return nullptr;
}

void CCutsceneActionTeleport::UpdateProperties()
{
    // The timing notice is sent only when a length really had to be removed, so an ordinary
    // property update causes none.
    if (Length != 0.0f)
    {
        Length = SavedLength = 0.0f;
        OnTimingChanged(-1);
    }
    CCutsceneMeshAction::UpdateProperties();
}

void BuildCutsceneTeleportSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionTeleport);
    using Teleport = CCutsceneActionTeleport;
    // The property is called "MeshName" although the field is ActorName; a search for one name
    // does not find the other.
    builder.Of<Teleport>().String<decltype(Teleport::ActorName)>(
        "MeshName", PROPERTY_OFFSET(Teleport, ActorName), PROPERTY_FLAGS_HEADER);
}
