// The mimicry action: the expression's base name handed to the character's mimicry
// channel, its own conflict test, the editor's choice of the character's mimicry
// animations, its chunks and its property list.
#include "cutscene/CutsceneActionMimicry.h"

#include "characters/BaseCharacterObject.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "schemas/SchemaBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
constexpr char kMimicryPrefix[] = "Mimicry_";
// The terminator is not counted, which leaves 8 characters to compare or to cut off.
constexpr size_t kMimicryPrefixLength = sizeof(kMimicryPrefix) - 1;
// A second pose variant: a name longer than this whose last six characters begin "_pose".
constexpr size_t kShortestPoseVariant = 14;
constexpr char kPoseVariant[] = "_pose";
// The tail is "_pose" plus exactly one character, so "_pose2" is recognized and "_pose12" is not.
constexpr size_t kPoseVariantTail = 6;

CBaseCharacterObject* AsCharacter(CBaseObject* object)
{
    return dynamic_cast<CBaseCharacterObject*>(object);
}

// The second pose variants ("Mimicry_smile_pose2") that speech mimicry plays itself.
bool IsPoseVariant(const char* name)
{
    const size_t length = std::strlen(name);
    // The length test comes first because it keeps the tail pointer inside the string.
    // "Mimicry_smile_pose2" has 19 characters and its last six begin with "_pose", so it is a
    // variant. "Mimicry__pose2" has just 14 and is not, as nothing stands between prefix and tail.
    return length > kShortestPoseVariant &&
           std::strncmp(name + length - kPoseVariantTail, kPoseVariant, sizeof(kPoseVariant) - 1) == 0;
}

void CopyMimicryName(char (&field)[CCutsceneActionMimicry::kMimicryNameSize], const char* name)
{
    // The array reference lets sizeof give the field's real size. A longer name is cut and still
    // terminated, and null gives an empty name.
    std::snprintf(field, sizeof(field), "%s", name ? name : "");
}
} // namespace

CCutsceneActionMimicry::CCutsceneActionMimicry(CCutscene* cutscene) : CCutsceneMeshAction(cutscene) {}

CCutsceneActionMimicry::~CCutsceneActionMimicry() = default;

const CPropertyList* CCutsceneActionMimicry::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionMimicry);
}

const char* CCutsceneActionMimicry::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Mimicry");
    return name;
}

bool CCutsceneActionMimicry::AcceptsObject(const CBaseObject& object) const
{
    return (object.GetType() & TYPE_BASE_CHARACTER) != 0;
}

const char* CCutsceneActionMimicry::GetDisplayName() const
{
    std::snprintf(m_displayName, sizeof(m_displayName), "Mimicry @ %s", ActorName);
    return m_displayName;
}

bool CCutsceneActionMimicry::IsSameKind(const CCutsceneAction& other) const
{
    // Every bit of the mask must be set, so sharing only some of them is not enough.
    if ((other.GetKindFlags() & CUTSCENE_KIND_ACTOR_ACTION) != CUTSCENE_KIND_ACTOR_ACTION)
        return false;
    const auto* mimicry = dynamic_cast<const CCutsceneActionMimicry*>(&other);
    // Actors are compared by name, case included, and not by object, so the test also works while
    // the character does not exist. Two mimicry actions on different channels do not conflict.
    return mimicry != nullptr && mimicry->GetConflictCategory() == CUTSCENE_CONFLICT_MIMICRY &&
           mimicry->ConflictChannel == ConflictChannel && std::strcmp(mimicry->ActorName, ActorName) == 0;
}

std::string CCutsceneActionMimicry::GetMimicryBaseName(const char* slotName)
{
    std::string name = slotName ? slotName : "";
    // A name too short to hold the prefix is taken as it is.
    if (name.size() >= kMimicryPrefixLength)
        name.erase(0, kMimicryPrefixLength);
    const size_t underscore = name.rfind('_');
    // "Mimicry_smile_pose2" is "smile_pose2" by now and ends as "smile", while "Mimicry_smile" has
    // no underscore left and stays "smile". An underscore in first place is not a cut point, as
    // cutting there would leave nothing.
    if (underscore != std::string::npos && underscore > 0)
        name.resize(underscore);
    return name;
}

CCutsceneAction* CCutsceneActionMimicry::Clone(CCutsceneAction* target) const
{
    target = CCutsceneMeshAction::Clone(target);
    auto* mimicry = dynamic_cast<CCutsceneActionMimicry*>(target);
    if (mimicry == nullptr)
        return target;
    mimicry->ConflictChannel = ConflictChannel;
    mimicry->Speech_mimicry = Speech_mimicry;
    mimicry->Speech_jaw_scale = Speech_jaw_scale;
    mimicry->Mimicry_animation_loop = Mimicry_animation_loop;
    mimicry->Mimicry_animation_blend_with_prev = Mimicry_animation_blend_with_prev;
    CopyMimicryName(mimicry->MimicryName, MimicryName);
    mimicry->Mimicry_animation_blend_time = Mimicry_animation_blend_time;
    // Without this the next UpdateProperties would take copied values for edits; a loop flag
    // differing from the remembered one could overwrite the copied length.
    mimicry->RememberEditedValues();
    return target;
}

void CCutsceneActionMimicry::Begin(bool)
{
    CBaseObject* actor = FindActor();
    ActorCache.Attach(actor);
    // The flag for an action already over is ignored, so the expression is set in that case too.
    // Anything but a character is passed over without a message.
    if (CBaseCharacterObject* character = AsCharacter(actor))
        character->ChangeMimicry(GetMimicryBaseName(MimicryName).c_str(), Speech_jaw_scale, nullptr);
}

void CCutsceneActionMimicry::ResetTarget()
{
    CBaseObject* actor = FindActor();
    ActorCache.Attach(actor);
    // An empty name and a jaw scale of 1 replace what Begin handed over, whichever expression it
    // was.
    if (CBaseCharacterObject* character = AsCharacter(actor))
        character->ChangeMimicry("", 1.0f, nullptr);
}

int32_t CCutsceneActionMimicry::Serialize(ChunkSaver& saver)
{
    CCutsceneMeshAction::Serialize(saver);
    saver.Process(ChunkSaver::OP_WHOLE, "Acci", 4, &ConflictChannel);
    saver.SerializeString("MYcn", ActorName);
    saver.Process(ChunkSaver::OP_WHOLE, "MYsm", 4, &Speech_mimicry);
    saver.Process(ChunkSaver::OP_WHOLE, "MYsj", 4, &Speech_jaw_scale);
    saver.Process(ChunkSaver::OP_WHOLE, "MYal", 4, &Mimicry_animation_loop);
    saver.Process(ChunkSaver::OP_WHOLE, "MYab", 4, &Mimicry_animation_blend_with_prev);
    saver.SerializeString("MYmn", MimicryName);
    saver.Process(ChunkSaver::OP_WHOLE, "MYbt", 4, &Mimicry_animation_blend_time);
    // Values just read are not edits, so they become the new baseline. Writing leaves the baseline
    // alone, and a pending edit is still noticed afterwards.
    if (saver.GetMode() == ChunkSaver::MODE_READ)
        RememberEditedValues();
    return 0;
}

void CCutsceneActionMimicry::TakeMimicryLength(CBaseObject* character)
{
    auto* mesh = dynamic_cast<CMeshObject*>(character);
    // Without a mesh or a name the length is 0, so a length from an earlier actor does not linger.
    MimicryLength = mesh != nullptr && MimicryName[0] != '\0' ? mesh->GetAnimationTime(MimicryName) : 0.0f;
}

void CCutsceneActionMimicry::Preload()
{
    CBaseObject* actor = FindActor();
    ActorCache.Attach(actor);
    // MimicryLength is not among the chunks above, so it has to be measured again on the actor's
    // mesh.
    TakeMimicryLength(actor);
}

const char* CCutsceneActionMimicry::FillMimicryChoices(CBaseObject& character)
{
    ActorCache.Attach(&character);
    // The list is shared, so whatever another action had put there is lost and has to be refilled
    // before its indexes are used again.
    ClearChoiceList();
    auto* mesh = dynamic_cast<CMeshObject*>(&character);
    const CMeshTemplate* meshTemplate = mesh ? mesh->GetMeshTemplate() : nullptr;
    if (meshTemplate != nullptr)
    {
        const int32_t count = meshTemplate->GetAnimationSlots().GetCount();
        for (int32_t i = 0; i < count; ++i)
        {
            const char* name = meshTemplate->GetAnimationSlotName(i);
            if (name == nullptr || std::strncmp(name, kMimicryPrefix, kMimicryPrefixLength) != 0)
                continue;
            // With speech mimicry on, "Mimicry_smile_pose2" is not offered, though "Mimicry_smile"
            // still is.
            if (Speech_mimicry != 0 && IsPoseVariant(name))
                continue;
            AddChoice(name);
        }
    }
    const int32_t count = GetChoiceCount();
    if (count == 0)
    {
        AppendCheckLine("%s:: Character %s doesn't have mimicry animations", GetTypeName(), ActorName);
        return GetCheckText();
    }
    // Mimicry is an index into the sorted list, so sorting must come before any index is worked
    // out.
    SortChoiceList();
    const char* const* choices = GetChoiceList();
    Mimicry = 0;
    // Both values move together; otherwise UpdateProperties would take this reset for a choice
    // made in the editor.
    m_seenMimicry = Mimicry;
    if (MimicryName[0] == '\0')
    {
        // An empty name quietly takes the first choice, which matches the index 0 set above.
        CopyMimicryName(MimicryName, choices[0]);
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(choices[i], MimicryName) == 0)
        {
            Mimicry = m_seenMimicry = i;
            return nullptr;
        }
    // The message is written before the name is replaced, because it has to show the missing one.
    // The replacement is in the list, so a repeated check with the same choices finds it and
    // returns null.
    AppendCheckLine("%s: Character %s doesn't have mimicry %s", GetTypeName(), ActorName, MimicryName);
    CopyMimicryName(MimicryName, choices[0]);
    return GetCheckText();
}

const char* CCutsceneActionMimicry::CheckTargets()
{
    if (const char* error = CCutsceneMeshAction::CheckTargets())
        return error;
    CBaseObject* actor = FindActor();
    // A missing actor is not reported at this point; only the base check above can have complained
    // about it.
    if (actor == nullptr)
        return nullptr;
    if (const char* error = FillMimicryChoices(*actor))
        return error;
    ActorCache.Attach(actor);
    TakeMimicryLength(actor);
    return nullptr;
}

void CCutsceneActionMimicry::UpdateProperties()
{
    CBaseObject* actor = FindActor();
    ActorCache.Attach(actor);
    // The chosen index belongs to the list as it was shown, so it is turned into a name before
    // FillMimicryChoices below can rebuild that list.
    const char* chosen = Mimicry != m_seenMimicry ? GetChoice(Mimicry) : nullptr;
    if (chosen != nullptr)
    {
        CopyMimicryName(MimicryName, chosen);
        TakeMimicryLength(actor);
        // A looping action keeps the length it was given; otherwise the length follows the newly
        // chosen animation. The lower bound of 0 keeps a negative animation time from becoming a
        // length.
        if (Mimicry_animation_loop == 0)
            SetLengthAndSaved(std::max(MimicryLength, 0.0f));
    }
    // Switching speech mimicry adds or removes pose variants and so shifts the indexes; the refill
    // finds the index again by name. Its message is not passed on from here.
    if (Speech_mimicry != m_seenSpeechMimicry && actor != nullptr)
        FillMimicryChoices(*actor);
    // Only the change from looping to not looping sets the length, so one edited later by hand
    // survives further updates.
    if (m_seenLoop != 0 && Mimicry_animation_loop == 0)
        SetLengthAndSaved(std::max(MimicryLength, 0.0f));
    // The baseline is renewed after all the comparisons; any earlier and the edits would go
    // unnoticed.
    RememberEditedValues();
    CCutsceneAction::UpdateProperties();
}

// These three values are what UpdateProperties compares against to tell which field was edited, so
// each path that fills them by other means has to end here.
void CCutsceneActionMimicry::RememberEditedValues()
{
    m_seenMimicry = Mimicry;
    m_seenSpeechMimicry = Speech_mimicry;
    m_seenLoop = Mimicry_animation_loop;
}

void BuildCutsceneMimicrySchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionMimicry);
    using Action = CCutsceneActionMimicry;
    // ActorName appears under the property name "CharacterName", so renaming the member does not
    // alter the property.
    builder.Of<Action>().String<decltype(Action::ActorName)>(
        "CharacterName", PROPERTY_OFFSET(Action, ActorName), PROPERTY_FLAGS_HEADER);
    // The names come from the shared choice list the editor check fills.
    SCHEMA_ENUM(builder, Action, Mimicry, nullptr);
    SCHEMA_FLAG(builder, Action, Speech_mimicry);
    SCHEMA_FLOAT(builder, Action, Speech_jaw_scale);
    SCHEMA_FLAG(builder, Action, Mimicry_animation_loop);
    SCHEMA_FLAG(builder, Action, Mimicry_animation_blend_with_prev);
    SCHEMA_FLOAT(builder, Action, Mimicry_animation_blend_time);
}
