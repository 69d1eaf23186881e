// The mount action: an object fastened to a bone of the actor from Begin to Finish, its
// chunks, and the editor's bone choice by short name.
#include "cutscene/CutsceneActionMountToHierarchy.h"

#include "core/Console.h"
#include "core/Matrix.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/xsi/XSIScene.h"
#include "schemas/SchemaBuilder.h"

#include <cstring>

namespace
{
// The mount table's mode for cutscene mounts.
constexpr int32_t kMountMode = 2;
// Any bone the object is mounted on.
constexpr int32_t kAnyBone = -1;

// The geometry whose nodes are the mesh's bones; null without one or without nodes.
const CMeshGeometry* BonesOf(CBaseObject* actor)
{
    // The cast gives null for a null actor as well as for an object that is not a mesh, so callers
    // may pass a lookup's result unchecked. A result that is not null has at least one node.
    auto* mesh = dynamic_cast<CMeshObject*>(actor);
    CMeshTemplate* meshTemplate = mesh != nullptr ? mesh->GetMeshTemplate() : nullptr;
    const CMeshGeometry* geometry = meshTemplate != nullptr ? meshTemplate->GetMeshData() : nullptr;
    return geometry != nullptr && geometry->GetNodeCount() > 0 ? geometry : nullptr;
}
} // namespace

CCutsceneActionMountToHierarchy::CCutsceneActionMountToHierarchy(CCutscene* cutscene)
    : CCutsceneMeshAction(cutscene)
{
    // ResolveTargets asks for a length above zero, so a new action can become ready as soon as it
    // has an actor and a bone.
    Length = 1.0f;
}

CCutsceneActionMountToHierarchy::~CCutsceneActionMountToHierarchy()
{
    CTextProperty::FreeText(MountedObjectName);
    CTextProperty::FreeText(BoneName);
}

const CPropertyList* CCutsceneActionMountToHierarchy::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionMountToHierarchy);
}

const char* CCutsceneActionMountToHierarchy::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("MountToHierarchy");
    return name;
}

void CCutsceneActionMountToHierarchy::ResolveTargets()
{
    // The mounted object is not part of the test: an action without one can be ready, and Begin
    // then returns without mounting anything.
    Ready = Length > 0.0f && BoneName != nullptr && FindActor() != nullptr ? 1 : 0;
}

void CCutsceneActionMountToHierarchy::GetMountMatrix(Matrix& out) const
{
    // The rotation is built around a zero translation, then row 3 is replaced as a whole. The w of
    // MountTranslation therefore ends up in the matrix and has to stay 1 for an ordinary offset.
    LoadComplexTransformation(out, CVector3(0.0f, 0.0f, 0.0f),
                              CVector3(MountRotation.x, MountRotation.y, MountRotation.z));
    out[3] = MountTranslation;
}

void CCutsceneActionMountToHierarchy::Begin(bool)
{
    // The link of an earlier run goes first. Each early return below then leaves it empty, and
    // Finish unmounts nothing that this run did not mount.
    m_mountedObject.Detach();
    m_actorCache.Attach(FindActor());
    auto* actor = dynamic_cast<CMeshObject*>(m_actorCache.Get());
    if (BoneName == nullptr || actor == nullptr || MountedObjectName == nullptr)
        return;
    CBaseObject* mounted = FindActionActor(*this, MountedObjectName);
    if (mounted == nullptr)
        return;
    if (mounted == actor)
    {
        ConsolePrint(COLOR_RED, "%s: %s can't be mounted on itself", GetTypeName(), ActorName);
        return;
    }
    // Linked before the mount call, because Finish knows what to unmount only from this link and
    // the actor's.
    m_mountedObject.Attach(mounted);
    Matrix offset;
    GetMountMatrix(offset);
    actor->MountToHierarchy(mounted, BoneName, kMountMode, &offset);
}

void CCutsceneActionMountToHierarchy::Finish()
{
    // Either link may have cleared itself since Begin, so both are tested. Finish empties them at
    // the end, which makes a second call, or a ResetTarget after Finish, do nothing.
    auto* actor = dynamic_cast<CMeshObject*>(m_actorCache.Get());
    CBaseObject* mounted = m_mountedObject.Get();
    if (actor != nullptr && mounted != nullptr)
        actor->UnmountFromHierarchy(mounted, kAnyBone);
    m_actorCache.Detach();
    m_mountedObject.Detach();
}

void CCutsceneActionMountToHierarchy::ResetTarget()
{
    Finish();
}

CCutsceneAction* CCutsceneActionMountToHierarchy::Clone(CCutsceneAction* target) const
{
    target = CCutsceneMeshAction::Clone(target);
    if (auto* mount = dynamic_cast<CCutsceneActionMountToHierarchy*>(target))
    {
        // The copies get their own heap text, since each action frees its texts in its destructor.
        // BoneIndex is not copied here; CheckTargets finds it again from BoneName.
        CTextProperty::AssignText(mount->BoneName, BoneName);
        CTextProperty::DropEmptyText(mount->BoneName);
        CTextProperty::AssignText(mount->MountedObjectName, MountedObjectName);
        CTextProperty::DropEmptyText(mount->MountedObjectName);
        mount->MountTranslation = MountTranslation;
        mount->MountRotation = MountRotation;
    }
    return target;
}

int32_t CCutsceneActionMountToHierarchy::Serialize(ChunkSaver& saver)
{
    const int32_t result = CCutsceneMeshAction::Serialize(saver);
    saver.Process(ChunkSaver::OP_WHOLE, "AMHn", int32_t(kActorNameSize), ActorName);
    // The name is read as a raw block of fixed size, so a file could fill it without a terminator;
    // the last byte is forced to zero.
    ActorName[kActorNameSize - 1] = '\0';
    saver.SerializeHeapString("AMHb", &BoneName);
    saver.SerializeHeapString("AMHo", &MountedObjectName);
    saver.Process(ChunkSaver::OP_WHOLE, "AMHt", 16, &MountTranslation);
    saver.Process(ChunkSaver::OP_WHOLE, "AMHr", 16, &MountRotation);
    // Restores the rule that an empty text is null after a load. ResolveTargets and Begin test
    // only for null and would take "" for a chosen bone.
    CTextProperty::DropEmptyText(BoneName);
    CTextProperty::DropEmptyText(MountedObjectName);
    return result;
}

const char* CCutsceneActionMountToHierarchy::CheckActorBones()
{
    // CheckTargets relies on this link: after a null result it reads the bones from m_actorCache
    // without testing them again.
    m_actorCache.Attach(FindActor());
    const char* error = nullptr;
    if (m_actorCache.Get() == nullptr)
        error = "Can't find mesh";
    else if (BonesOf(m_actorCache.Get()) == nullptr)
        error = "This mesh doesn't have bones";
    if (error == nullptr)
        return nullptr;
    ClearCheckText();
    AppendCheckText(error);
    return GetCheckText();
}

const char* CCutsceneActionMountToHierarchy::PlaceFromEditor(CCamera* camera)
{
    if (const char* error = CCutsceneMeshAction::PlaceFromEditor(camera))
        return error;
    return CheckActorBones();
}

const char* CCutsceneActionMountToHierarchy::CheckTargets()
{
    if (const char* error = CheckActor(*this))
        return error;
    // Cleared before the bone check, so a failure does not leave the names of another action's
    // actor in the shared list.
    ClearChoiceList();
    if (const char* error = CheckActorBones())
        return error;
    const CMeshGeometry* bones = BonesOf(m_actorCache.Get());
    // A bone offers its short name, the part after its last "."; one without a name offers
    // no choice.
    for (int32_t i = 0; i < bones->GetNodeCount(); ++i)
        if (const char* name = bones->GetNodes()[i].GetName())
            AddChoice(GetNameAfterLastDot(name));
    // Sorting moves the entries, so BoneIndex is looked up only afterwards. A position taken
    // earlier could point to another bone.
    SortChoiceList();
    BoneIndex = BoneName != nullptr ? FindChoice(BoneName) : -1;
    return nullptr;
}

void CCutsceneActionMountToHierarchy::UpdateProperties()
{
    // BoneIndex counts only against the list as CheckTargets last filled it. Without a choice at
    // that position BoneName stays as it is, so a bone the actor lacks is not wiped by an
    // unrelated edit.
    const char* chosen = GetChoice(BoneIndex);
    if (chosen != nullptr && (BoneName == nullptr || std::strcmp(BoneName, chosen) != 0))
    {
        CTextProperty::AssignText(BoneName, chosen);
        CTextProperty::DropEmptyText(BoneName);
    }
    CTextProperty::DropEmptyText(MountedObjectName);
    CCutsceneMeshAction::UpdateProperties();
}

void BuildCutsceneMountToHierarchySchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionMountToHierarchy);
    using Mount = CCutsceneActionMountToHierarchy;
    builder.Of<Mount>().String<decltype(Mount::ActorName)>("MeshName", PROPERTY_OFFSET(Mount, ActorName),
                                                           PROPERTY_FLAGS_HEADER);
    // The names come from the shared choice list, which the editor's check fills.
    SCHEMA_ENUM(builder, Mount, BoneIndex, nullptr);
    SCHEMA_TEXT(builder, Mount, MountedObjectName);
    SCHEMA_VECTOR(builder, Mount, MountTranslation);
    SCHEMA_VECTOR(builder, Mount, MountRotation);
}
