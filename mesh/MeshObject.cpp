// CMeshObject: construction and the template's mount points, boxes, the play phases, the
// physics body, the shader-definitions group, the mesh effect and the savegame chunks.
#include "mesh/MeshObject.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/RandomStreams.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "mesh/MeshEffect.h"
#include "mesh/MeshTemplate.h"
#include "mesh/MountTable.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/geometry/NodeHierarchy.h"
#include "render/MeshMaterial.h"
#include "scene/FSEffectManager.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"
#include "script/LuaSystem.h"

#include <cstring>
#include <typeinfo>

// Ties a scene object to its mesh template and looks after the optional parts that hang on it.
// SetUpForTemplate copies the geometry's special matrices into one block, and the mount, marker
// and culling-box queries read that block through mountPoints, mostly combined with renderMatrix.
// The mixer, mount table, zone record, effect and body are made on demand, so methods test for
// them before use. Serialize stores a presence byte or kind for these parts, so that reading can
// make a part before its own data is read, and RestoreAfterLoad then relinks them. GameStart with
// kind -3 links merged objects to their optimised object and GameStop drops the links.
static_assert(CMeshObject::kMountPointCount == SFXM_MAXMESHMOUNTS &&
                  CMeshObject::kBarrelMount == SFXM_BARREL && CMeshObject::kFirstFrameMount == SFXM_FRAME1 &&
                  CMeshObject::kLastFrameMount == SFXM_FRAME4,
              "the mount indices are the scripts' SFXM_ constants");

namespace meshobject
{
// Layout of "mo_1".
constexpr int32_t kRecordSize = 69;
// The offsets follow from the fields before them: eight 4-byte words fill bytes 0 to 31, the box's
// two 12-byte vectors 32 to 55, the ambient colour 56 to 67, and the member byte at 68 brings the
// size to 69.
constexpr int32_t kRecordBoxOffset = 32;
constexpr int32_t kRecordAmbientOffset = 56;
constexpr int32_t kRecordMemberOffset = 68;

// Optimised objects and the objects merged into them.
constexpr int32_t kMergedIntoOptimised = 1;
constexpr int32_t kOptimisedResult = 3;

// Optimizable_hierarchy "Dynamic mesh": the object stays a placed object of the scene.
constexpr int32_t kDynamicMeshHierarchy = 4;

// Writes the fields at fixed little-endian places. DecodeRecord reads the same places back, so a
// change of order here without the same change there would swap fields silently.
void EncodeRecord(const CMeshObject& object, uint8_t (&record)[kRecordSize])
{
    const int32_t words[8] = {
        object.reserved,       object.Mesh_random_number, object.Fogged,    object.Cast_shadow,
        object.Receive_shadow, object.Obstacle,           object.Destroyed, object.Is_Band};
    for (int32_t i = 0; i < 8; ++i)
        PutLeI32(record + 4 * i, words[i]);
    PutLeVector3(record + kRecordBoxOffset, object.CachedBoundingBox.min);
    PutLeVector3(record + kRecordBoxOffset + 12, object.CachedBoundingBox.max);
    PutLeVector3(record + kRecordAmbientOffset, object.ExtraAmbient);
    record[kRecordMemberOffset] = object.MemberIndex;
}

// Overwrites every field of the record at once, so the buffer has to be complete beforehand.
// Serialize sees to that by encoding the object into it before the read.
void DecodeRecord(CMeshObject& object, const uint8_t (&record)[kRecordSize])
{
    int32_t words[8];
    for (int32_t i = 0; i < 8; ++i)
        words[i] = GetLeI32(record + 4 * i);
    object.reserved = words[0];
    object.Mesh_random_number = words[1];
    object.Fogged = words[2];
    object.Cast_shadow = words[3];
    object.Receive_shadow = words[4];
    object.Obstacle = words[5];
    object.Destroyed = words[6];
    object.Is_Band = words[7];
    object.CachedBoundingBox.min = GetLeVector3(record + kRecordBoxOffset);
    object.CachedBoundingBox.max = GetLeVector3(record + kRecordBoxOffset + 12);
    object.ExtraAmbient = GetLeVector3(record + kRecordAmbientOffset);
    object.MemberIndex = record[kRecordMemberOffset];
}

// One-byte presence chunk; answers the stored byte (the present value when writing or when
// the chunk is missing).
bool SerializePresence(ChunkSaver& file, const char* tag, bool present)
{
    // The flag is set before the call because a missing chunk leaves it untouched, which makes the
    // object's present state the answer.
    uint8_t flag = present ? 1 : 0;
    file.Process(ChunkSaver::OP_WHOLE, tag, 1, &flag);
    return flag != 0;
}

int32_t DrawMeshRandomNumber()
{
    return NextRandom(3);
}

// The box moved by a translation.
CBoundingBox Moved(const CBoundingBox& box, const CVector3& by)
{
    return CBoundingBox(box.min + by, box.max + by);
}

// Accepts exactly the kinds for which PhysicsBodyKindOfCollisionType gives a body: 0 and 5 to 11.
// Keep the two in step, or NeedsUpdate and CreatePhysics would disagree about which objects are
// physical.
bool IsDynamicOrImmovableCollision(int32_t collisionType)
{
    return collisionType == 0 || (collisionType >= 5 && collisionType <= 11);
}
} // namespace meshobject

// Translates the template's numbering into the body's. The answer 0 tells CreatePhysics to make
// nothing; kinds 1 to 4 and values outside the table end there.
int32_t PhysicsBodyKindOfCollisionType(int32_t collisionType)
{
    switch (collisionType)
    {
    case 0:
        return 2;
    case 5:
        return 3;
    case 6:
        return 4;
    // This kind breaks the run, so the table can't be replaced by a subtraction: 5 and 6 map to
    // the kind less 2, 8 to 11 to the kind less 3, but 7 maps to 12.
    case 7:
        return 12;
    case 8:
        return 5;
    case 9:
        return 6;
    case 10:
        return 7;
    case 11:
        return 8;
    default:
        return 0;
    }
}

// --- Construction and the template ----------------------------------------------------

CMeshObject::CMeshObject()
{
    // GameStart and GetCullingBoundingBox test this bit besides the class cast before they treat
    // another object as a mesh.
    typeBits |= TYPE_MESH;
    Mesh_random_number = meshobject::DrawMeshRandomNumber();
}

// The parts are released by hand to fix their order; left to the language they would go in reverse
// order of declaration. The shader group name is a plain pointer and would leak without its
// explicit free.
CMeshObject::~CMeshObject()
{
    // Channels stop their sounds on the object's sound stub, which the base part holds.
    animationMixer.reset();
    meshEffect.reset();
    CTextProperty::FreeText(activeShadersDefsGroup);
    destroyFade.reset();
    // Virtual, but called from a destructor: it resolves to the version of this class, since the
    // parts of derived classes are already gone.
    ReleaseRenderData();
    lightmap.reset();
    ambientZones.reset();
    mountBlock.reset();
    mountTable.reset();
}

const CPropertyList* CMeshObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CMeshObject);
}

CMeshTemplate* CMeshObject::GetMeshTemplate() const
{
    // Script queries ask this on every call; a template of exactly this class, the usual
    // case, is told by one type comparison instead of a walk of the class graph.
    if (objectTemplate != nullptr && typeid(*objectTemplate) == typeid(CMeshTemplate))
        return static_cast<CMeshTemplate*>(objectTemplate);
    // Reached for templates derived from the mesh template, for other classes and for null; the
    // last two come out as null, which callers must test.
    return dynamic_cast<CMeshTemplate*>(objectTemplate);
}

// The base call has to come first, because SetUpForTemplate reads the template that the base
// binds.
void CMeshObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CBaseObject::MakeDefaultName(newTemplate);
    SetUpForTemplate();
}

// Works in two passes, counting and then filling, so the block is allocated once and the pointers
// into it stay valid. With special nodes at indices 3 and 9 the count is 2, mountPoints[3] points
// at mountBlock[0], mountPoints[9] at mountBlock[1], and the other twelve stay null.
void CMeshObject::SetUpForTemplate()
{
    // Cleared before the block is freed and before the early returns below, so no path leaves a
    // pointer into released memory.
    for (Matrix*& point : mountPoints)
        point = nullptr;
    mountBlock.reset();
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr)
        return;
    // An existing record is kept, so a caller that changes the geometry must drop the old one
    // first, as ChangeTemplate does.
    if (meshTemplate->UsesLightmap() && !lightmap)
        lightmap = std::make_unique<CObjectLightmapTexture>(this, 0);
    CMeshGeometry* geometry = meshTemplate->GetMeshData();
    int32_t count = 0;
    for (int32_t index = 0; index < kMountPointCount; ++index)
    {
        if (geometry->GetSpecialNode(index) != CMeshGeometry::kNoSpecialNode)
            ++count;
    }
    if (count == 0)
        return;
    mountBlock = std::make_unique<Matrix[]>(static_cast<size_t>(count));
    int32_t next = 0;
    for (int32_t index = 0; index < kMountPointCount; ++index)
    {
        if (geometry->GetSpecialNode(index) == CMeshGeometry::kNoSpecialNode)
            continue;
        // A special node may exist without a matrix. It still gets its place in the block, holding
        // the identity, so the fill matches the count.
        const Matrix* source = geometry->GetSpecialMatrix(index);
        mountBlock[next] = source ? *source : Matrix::IDENTITY;
        mountPoints[index] = &mountBlock[next];
        ++next;
    }
}

bool CMeshObject::IsEditorObject() const
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate && meshTemplate->Optimizable_hierarchy == meshobject::kDynamicMeshHierarchy)
        return false;
    return CBaseObject::IsEditorObject();
}

CBaseObject* CMeshObject::DuplicateMeAndChildren(CBaseObject* parent)
{
    CBaseObject* copy = CBaseObject::DuplicateMeAndChildren(parent);
    // The cast also covers a null copy, which is then simply passed on to the caller.
    if (auto* mesh = dynamic_cast<CMeshObject*>(copy))
        mesh->Mesh_random_number = meshobject::DrawMeshRandomNumber();
    return copy;
}

// The base switches the template first, and its failure leaves the mesh part untouched. The steps
// after it depend on their order: the lightmap goes before SetUpForTemplate, which makes a new one
// only where none is held, and the fresh mixer is bound before the object's own nodes are added to
// it.
bool CMeshObject::ChangeTemplate(const char* templateName)
{
    if (!CBaseObject::ChangeTemplate(templateName))
        return false;
    // The old lightmap belongs to the old geometry.
    lightmap.reset();
    // The mixer's bones and pose belong to the old skeleton: a fresh mixer binds to the new.
    if (animationMixer)
    {
        animationMixer = std::make_unique<CAnimationMixer>();
        animationMixer->BindToObject(this);
        CreateAnimationNodes();
    }
    SetUpForTemplate();
    return true;
}

// --- Mount points -------------------------------------------------------------------------

void CMeshObject::GetMountPosition(Matrix& out, int32_t index, bool animate)
{
    // Animating comes before any matrix is read, so that what it updates is already in the answer.
    if (animate)
        Animate(false);
    // An index such as -1 or 14, or one the template has no matrix for, falls back to the object's
    // own placement. Callers get a usable matrix, but no sign that the mount is missing.
    if (index >= 0 && index < kMountPointCount && mountPoints[index])
        out.Mult(renderMatrix, *mountPoints[index]);
    else
        out = renderMatrix;
}

// Row 3 of a matrix holds its translation, so carrying that one point through renderMatrix saves
// the full product GetMountPosition computes. A mount at (0, 0, 1) under a render matrix that only
// moves by (10, 0, 0) gives (10, 0, 1).
void CMeshObject::GetMountPositionVectorOnly(CVector3& out, int32_t index, bool animate)
{
    if (animate)
        Animate(false);
    if (index >= 0 && index < kMountPointCount && mountPoints[index])
        out = renderMatrix.Mult(CVector3((*mountPoints[index])[3]));
    else
        out = CVector3(renderMatrix[3]);
}

// The reference points into mountBlock, or at the shared identity. SetUpForTemplate frees that
// block, so copy the matrix if it must outlive a change of template.
const Matrix& CMeshObject::GetPureMountPosition(int32_t index, bool animate)
{
    if (animate)
        Animate(false);
    if (index >= 0 && index < kMountPointCount && mountPoints[index])
        return *mountPoints[index];
    return Matrix::IDENTITY;
}

void CMeshObject::AlignChildObjectsToMountPositions()
{
    if (mountTable)
        mountTable->AlignMountedObjects();
}

CMountTable* CMeshObject::EnsureMountTable()
{
    // Made at first need because its mere existence counts: Serialize records it under "MOit", and
    // objects that mount nothing do without it.
    if (!mountTable)
        mountTable = std::make_unique<CMountTable>(this);
    return mountTable.get();
}

namespace
{
// One maker serves all mesh objects. It is null until SetZonesMaker installs one, which
// EnsureZones checks.
CMeshObject::ZonesMaker& ZonesMakerSlot()
{
    static CMeshObject::ZonesMaker maker = nullptr;
    return maker;
}
} // namespace

// Replaces the maker for later requests; objects that already hold a zone record keep it.
void CMeshObject::SetZonesMaker(ZonesMaker maker)
{
    ZonesMakerSlot() = maker;
}

CMeshObjectZones* CMeshObject::EnsureZones()
{
    // Without a maker the answer stays null, which is why Serialize tests the record again after
    // asking for it.
    if (!ambientZones && ZonesMakerSlot() != nullptr)
        ambientZones = ZonesMakerSlot()(*this);
    return ambientZones.get();
}

// --- Mounting objects on bones -------------------------------------------------------------

static_assert(int32_t(MOUNT_KEEP_WORLD_PLACEMENT) == int32_t(HIERARCHY_MOUNT_COMPUTE_REL_POS) &&
                  int32_t(MOUNT_AIM_ALONG_BONE) == int32_t(HIERARCHY_MOUNT_COMPUTE_OFFSET) &&
                  int32_t(MOUNT_POSITION_ONLY) == int32_t(HIERARCHY_MOUNT_POSITION_ONLY),
              "the mount flags are the scripts' HIERARCHY_MOUNT_ constants");

// The table is made before the bone name is looked up, so even a mount that answers -1 leaves the
// object with a table.
int32_t CMeshObject::MountToHierarchy(CBaseObject* object, const char* boneName, int32_t flags,
                                      const Matrix* offset)
{
    return EnsureMountTable()->Mount(object, boneName, flags, offset);
}

bool CMeshObject::UnmountFromHierarchy(CBaseObject* object, int32_t boneIndex)
{
    if (mountTable && mountTable->Unmount(object, boneIndex))
        return true;
    // An object naming this one while on none of its bones must not keep the stale record
    // (it would never be told when this object goes).
    int32_t position = -1;
    // The search uses -1, meaning any bone. If the object sits on bone 4 and the caller named bone
    // 7, the unmount fails but the search finds it on 4 and its record stays. The answer is false
    // even when a record is cleared, since nothing was taken off a bone.
    if (object && object->mountTarget == this &&
        !(mountTable && mountTable->FindMountedObject(object, -1, position) && position >= 0))
        object->mountTarget = nullptr;
    return false;
}

bool CMeshObject::HoldsMountedObject(const CBaseObject* object) const
{
    int32_t position = -1;
    return mountTable && mountTable->FindMountedObject(object, -1, position) && position >= 0;
}

void CMeshObject::LoadHierarchyMountTransform(Matrix& out, const CBaseObject* object, int32_t boneIndex,
                                              int32_t kind)
{
    if (mountTable)
        mountTable->GetMountTransform(out, object, boneIndex, kind);
    else
        out = Matrix::IDENTITY;
}

Matrix CMeshObject::LoadHierarchyMountPureTransform(int32_t boneIndex)
{
    return mountTable ? mountTable->GetBoneMountMatrix(boneIndex) : Matrix::IDENTITY;
}

// The entry may already exist and be shared, so its use count is raised here. Each successful call
// needs one ReleaseHierarchyMountPoint with the key returned; a failed one needs none.
int32_t CMeshObject::AddHierarchyMountPoint(const char* boneName, int32_t flags)
{
    CBoneMount* entry = EnsureMountTable()->GetOrCreateBoneMount(boneName, flags);
    if (!entry)
        return -1;
    ++entry->UseCount;
    return entry->BoneIndex;
}

bool CMeshObject::ReleaseHierarchyMountPoint(int32_t boneIndex)
{
    return mountTable && mountTable->ReleaseBoneMount(boneIndex);
}

void CMeshObject::UpdateHierarchyMounts()
{
    if (mountTable)
        mountTable->UpdateBoneMounts();
}

// The pose is evaluated once per frame. Without the mixer's reset, a bone entry made after that
// evaluation would find the frame already done and get no matrix from it.
void CMeshObject::RecomputePoseForMounts()
{
    // The new bone's matrix comes from a pose evaluated afresh.
    if (animationMixer)
        animationMixer->Reset();
    Animate(false);
}

// --- End of mounting -----------------------------------------------------------------------

bool CMeshObject::IsObstacle() const
{
    // Collision kind 4 overrides the object's own setting: Obstacle 2 with kind 4 answers false,
    // with kind 0 true. Without a mesh template the setting decides alone.
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate && meshTemplate->Collision_Type == 4)
        return false;
    return Obstacle == 1 || Obstacle == 2;
}

// --- Boxes ----------------------------------------------------------------------------------

void CMeshObject::UpdateGlobalBoundingBox()
{
    // GetGlobalBB hands out this stored box without computing it, so it is only as fresh as the
    // last update. It also travels in the saved record.
    GetGlobalBoundingBox(CachedBoundingBox);
}

// The box is in object space; a caller that needs world space must carry it through renderMatrix,
// as GetCenterUsingMarkers does with its centre.
void CMeshObject::GetMyBoundingBox(CBoundingBox& box)
{
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate)
        box = meshTemplate->GetMeshData()->GetBoundingBox();
    else
        CBaseObject::GetMyBoundingBox(box);
}

void CMeshObject::GetNodeRelativeBoundingBox(CBoundingBox& box)
{
    GetMyBoundingBox(box);
}

void CMeshObject::GetCullingBoundingBox(CBoundingBox& box)
{
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    // Only x is compared to tell whether the template sets a shadow box. Equal x values, such as 0
    // and 0, count as unset whatever y and z hold.
    if (meshTemplate && meshTemplate->Shadow_bounding_box_min[0] < meshTemplate->Shadow_bounding_box_max[0])
    {
        const float* low = meshTemplate->Shadow_bounding_box_min;
        const float* high = meshTemplate->Shadow_bounding_box_max;
        const CBoundingBox shadow(CVector3(low[0], low[1], low[2]), CVector3(high[0], high[1], high[2]));
        // The shadow box rides on the barrel mount: a box from (-1, -1, 0) to (1, 1, 2) with the
        // barrel at (0, 0, 3) becomes (-1, -1, 3) to (1, 1, 5). Without that mount the identity
        // leaves it in place. The return below skips the children.
        box = meshobject::Moved(shadow, CVector3(GetPureMountPosition(kBarrelMount, true)[3]));
        return;
    }
    GetNodeRelativeBoundingBox(box);
    // Children enlarge the box only for shadow kinds 3 and 4; with other kinds it covers this
    // object alone.
    if (meshTemplate == nullptr || (meshTemplate->Dynamic_shadow != 3 && meshTemplate->Dynamic_shadow != 4))
        return;
    for (CBaseObject* child = objfirst; child; child = child->next)
    {
        auto* mesh = dynamic_cast<CMeshObject*>(child);
        if (mesh == nullptr || (child->typeBits & TYPE_MESH) == 0)
            continue;
        CBoundingBox childBox;
        mesh->GetCullingBoundingBox(childBox);
        // The child's box, which may already include its own children, is in the child's space.
        // Its location matrix is passed along to bring it into this object's space.
        box.Expand(childBox, child->locationMatrix);
    }
}

bool CMeshObject::HasMarkers() const
{
    // Looks at marker 9 alone and does not animate first. A marker lying exactly at the origin
    // counts as not placed.
    const Matrix* first = mountPoints[kFirstFrameMount];
    return first && ((*first)[3].x != 0.0f || (*first)[3].y != 0.0f || (*first)[3].z != 0.0f);
}

void CMeshObject::GetCenterUsingMarkers(CVector3& point)
{
    if (HasMarkers())
    {
        CVector3 sum(0.0f, 0.0f, 0.0f);
        for (int32_t index = kLastFrameMount; index >= kFirstFrameMount; --index)
        {
            Matrix marker;
            GetMountPosition(marker, index, true);
            sum = sum + CVector3(marker[3]);
        }
        // The factor is one over the four markers 9 to 12 and must change with that range. Markers
        // with x at 0, 4, 0 and 4 sum to 8 and give 2. A missing marker contributes the object's
        // own position, since GetMountPosition falls back to it.
        point = sum * 0.25f;
        return;
    }
    CBoundingBox box;
    GetMyBoundingBox(box);
    // The markers were already in world space, but this centre is local and still needs the render
    // matrix.
    point = renderMatrix.Mult(box.GetCenter());
}

void CMeshObject::GetLocalMarkersBoundingBox(CBoundingBox& box)
{
    if (HasMarkers())
    {
        // Emptied first, or whatever the caller's box held would be included in the result.
        box.Reset();
        for (int32_t index = kFirstFrameMount; index <= kLastFrameMount; ++index)
            box.Expand(CVector3(GetPureMountPosition(index, true)[3]));
        return;
    }
    GetMyBoundingBox(box);
}

// --- States and play phases ---------------------------------------------------------------

bool CMeshObject::TotalDisable(bool disable, bool downTree)
{
    if (!CBaseObject::TotalDisable(disable, downTree))
        return false;
    // Enabling does not set the bit again; an animation has to be started for that.
    if (disable)
        flagByte1 &= static_cast<uint8_t>(~OBJFLAG1_ANIMATING);
    return true;
}

// The base's yes is final. Otherwise a mesh asks for updates when its collision kind makes a body,
// when its template is set for immediate use, or when it has animation slots; a plain static mesh
// stays out.
bool CMeshObject::NeedsUpdate()
{
    if (CBaseObject::NeedsUpdate())
        return true;
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr)
        return false;
    if (meshobject::IsDynamicOrImmovableCollision(meshTemplate->Collision_Type) ||
        meshTemplate->Use_asset_immediatelly != 0)
        return true;
    return meshTemplate->GetAnimationSlots().GetCount() > 0;
}

bool CMeshObject::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    // Kind 0 raises "GameStart", whose handler may delete the object.
    CObjectPointer self;
    // The tracked pointer loses its target when the object is deleted. From then on no member may
    // be touched, so the result is kept in a local and returned at once.
    self.Attach(this);
    const bool result = CBaseObject::GameStart(time, kind, flag);
    if (self.GetTarget() == nullptr)
        return result;
    // Play starts from a fresh pose sized for the geometry the template now holds.
    if (kind == 0 && animationMixer)
        animationMixer->BindToObject(this);
    // What follows belongs to the one phase that links merged objects, so other kinds leave here.
    if (kind != -3)
        return result;
    if (Optimized == meshobject::kOptimisedResult)
    {
        rebuildMergedVisibility = 1;
    }
    else if (Optimized == meshobject::kMergedIntoOptimised && gObjectManager)
    {
        // The ID may find nothing, or an object that is no longer an optimised result. Both cases
        // are skipped and this object then joins no list.
        CBaseObject* target = gObjectManager->FindObjectByID(Optimized_source);
        auto* optimised = dynamic_cast<CMeshObject*>(target);
        if (optimised && (target->typeBits & TYPE_MESH) && target->Optimized == meshobject::kOptimisedResult)
        {
            MergedMember member;
            member.object = this;
            if (CMeshTemplate* merged = optimised->GetMeshTemplate())
            {
                // Finds the placement whose number equals this object's MemberIndex. Without a
                // match the member is still appended with a null placement, so readers of the list
                // must test it. The pointer is borrowed from the optimised object's geometry.
                for (const CMeshPlacement& placement : merged->GetMeshData()->GetPlacements())
                {
                    if (placement.objectNumber == MemberIndex)
                    {
                        member.placement = &placement;
                        break;
                    }
                }
            }
            optimised->mergedMembers.Append(member);
        }
    }
    // A destroy fade of the edit session does not run on into play.
    destroyFade.reset();
    ExtraAmbient = CVector3(0.0f, 0.0f, 0.0f);
    return result;
}

void CMeshObject::GameStop()
{
    CBaseObject::GameStop();
    // The boxes of the last slot played would otherwise size the object in the editor.
    if (animationMixer)
    {
        animationMixer->Reset();
        animationMixer->ResetBoxes();
    }
    hitMarks.Clear();
    // GameStart appends without looking for duplicates, so a list left filled would hold its
    // members twice after the next start.
    mergedMembers.RemoveAll();
    DeleteMeshEffect();
}

void CMeshObject::ReleaseMergedData()
{
    // Hit marks go for any mesh object; the steps after the test concern optimised results alone.
    hitMarks.Clear();
    if (Optimized != meshobject::kOptimisedResult)
        return;
    rebuildMergedVisibility = 1;
    mergedMembers.RemoveAll();
}

void CMeshObject::ResetState()
{
    DeleteMeshEffect();
}

// --- Contacts ---------------------------------------------------------------------------------

namespace meshobject
{
// The arguments of "ContactHitCallback" and "ContactSlideCallback".
int32_t PushHitArguments(const MeshContact& contact, float number)
{
    // Pushes in the order the script receives and answers how many values it pushed, which the
    // caller must hand on unchanged. A contact with the world gives 5: number, 0, point, normal
    // and an empty text. One with another object gives 7, adding the object and a second text.
    gLua.PushNumber(number);
    gLua.PushNumber(contact.other ? 1.0 : 0.0);
    gLua.PushVectorCopy(contact.point);
    gLua.PushVectorCopy(contact.normal);
    gLua.PushString("");
    if (contact.other == nullptr)
        return 5;
    gLua.PushObject(contact.other);
    gLua.PushString("");
    return 7;
}
} // namespace meshobject

void CMeshObject::ContactsCallback(const MeshContact& contact)
{
    // The hook runs even while no script does. The test after it comes before the first push, so
    // nothing is left on the script stack without a call to consume it.
    OnContacts(contact);
    if (gLua.GetState() == nullptr || !gLua.IsRunning())
        return;
    gLua.PushNumber(contact.other ? 1.0 : 0.0);
    gLua.PushVectorCopy(contact.point);
    gLua.PushVectorCopy(contact.normal);
    int32_t count = 3;
    if (contact.other)
    {
        gLua.PushObject(contact.other);
        ++count;
    }
    gLua.CallObjectWithArgs(count, this, "ContactsCallback");
}

// The contact is constant, so a copy takes the world-space point, and both the hook and the script
// see that copy. The normal is passed on as given.
void CMeshObject::ContactHitCallback(const MeshContact& contact, float number)
{
    MeshContact world = contact;
    world.point = renderMatrix.Mult(contact.point);
    OnContactHit(world);
    if (gLua.GetState() == nullptr || !gLua.IsRunning())
        return;
    const int32_t count = meshobject::PushHitArguments(world, number);
    gLua.CallObjectWithArgs(count, this, "ContactHitCallback");
}

void CMeshObject::ContactSlideCallback(const MeshContact& contact, float number)
{
    MeshContact world = contact;
    world.point = renderMatrix.Mult(contact.point);
    OnContactSlide(world);
    if (gLua.GetState() == nullptr || !gLua.IsRunning())
        return;
    const int32_t count = meshobject::PushHitArguments(world, number);
    gLua.CallObjectWithArgs(count, this, "ContactSlideCallback");
}

void CMeshObject::ContactEndCallback()
{
    OnContactEnd();
    gLua.Play(this, "ContactEndCallback");
}

void CMeshObject::ContactSlideEndCallback()
{
    OnContactSlideEnd();
    gLua.Play(this, "ContactSlideEndCallback");
}

void CMeshObject::OnWaterSplash(const CVector3& point, const CVector3& normal, float)
{
    if (gLua.GetState() == nullptr || !gLua.IsRunning())
        return;
    gLua.PushVectorCopy(point);
    gLua.PushVectorCopy(normal);
    gLua.PushString("");
    gLua.CallObjectWithArgs(3, this, "WaterSplashCallback");
}

// --- Physics body -------------------------------------------------------------------------

void CMeshObject::CreatePhysics(bool argument)
{
    // Makes a repeated call harmless, which loading relies on when the object already has a body.
    if (physicsDoll)
        return;
    if (TestClass("NoPhysics") || TestClass("CutsceneOnly"))
        return;
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr)
        return;
    const int32_t kind = PhysicsBodyKindOfCollisionType(meshTemplate->Collision_Type);
    if (kind == 0)
        return;
    physicsDoll = CPhysicsDoll::Create(this);
    physicsDoll->CreateBody(kind, argument ? 1 : 0, 1);
    RefreshGridPlacement();
    // An active body takes the skeleton over through the animation mixer's root node.
    if (physicsDoll->IsActive())
        StartPhysicsAnimation("root", 1, 1.0f, 0.25f);
    if (meshTemplate->Player_can_push)
        physicsDoll->flags |= PHYSICS_DOLL_PLAYER_CAN_PUSH;
    // Sets the flag if at least one material both collides and is not hidden; the first match
    // settles it. Obstacle 2 with enabled 1 qualifies, obstacle 2 with enabled 3 does not.
    for (const CMeshMaterial* material = meshTemplate->GetMeshData()->GetMaterials(); material;
         material = material->GetNext())
    {
        const int32_t collision = material->obstacle;
        const uint8_t drawn = material->enabled;
        const bool colliding = collision == 0 || collision == 2 || collision == 4 || collision == 5;
        const bool hidden = drawn == 0 || drawn == 3 || drawn == 6;
        if (colliding && !hidden)
        {
            physicsDoll->flags |= PHYSICS_DOLL_COLLIDING_MATERIALS;
            break;
        }
    }
}

// --- Shader-definitions group ------------------------------------------------------------

void CMeshObject::ActivateShadersDefsGroup(const char* name)
{
    const bool isDefault = name == nullptr || std::strcmp(name, "Default") == 0;
    if (activeShadersDefsGroup == nullptr && isDefault)
        return;
    // Besides saving a rebuild, this protects a caller who passes the pointer from
    // GetShadersDefsGroup: equal text returns before the free below would release it.
    if (activeShadersDefsGroup && name && std::strcmp(activeShadersDefsGroup, name) == 0)
        return;
    CTextProperty::FreeText(activeShadersDefsGroup);
    // A null name counts as default, so reading its first character is reached only with real
    // text. An empty name stores nothing and so also ends in the default group.
    if (!isDefault && name[0] != '\0')
        CTextProperty::AssignText(activeShadersDefsGroup, name);
    ResetRenderData(true);
}

// --- Mesh effect ----------------------------------------------------------------------------

CMeshEffect* CMeshObject::EnsureMeshEffect(int32_t kind)
{
    // Asking for another kind destroys the present effect, so pointers taken earlier become
    // invalid. This is also how kind 0 deletes.
    if (meshEffect && meshEffect->GetKind() != kind)
        meshEffect.reset();
    if (!meshEffect)
    {
        if (kind == MESH_EFFECT_MOTION_BLUR)
            meshEffect = std::make_unique<CMotionBlurEffect>(this);
        else if (kind == MESH_EFFECT_GIZMO)
            meshEffect = std::make_unique<CGizmoEffect>(this);
    }
    return meshEffect.get();
}

void CMeshObject::DeleteMeshEffect()
{
    meshEffect.reset();
}

void CMeshObject::StartMotionBlur(float time)
{
    if (!gPixelShadersSupported)
        return;
    // The cast holds because EnsureMeshEffect has just replaced an effect of another kind; a
    // running gizmo effect is lost here.
    static_cast<CMotionBlurEffect*>(EnsureMeshEffect(MESH_EFFECT_MOTION_BLUR))->Start(time);
}

void CMeshObject::SetMotionBlurTime(float to, float attack, float hold, float release)
{
    static_cast<CMotionBlurEffect*>(EnsureMeshEffect(MESH_EFFECT_MOTION_BLUR))
        ->SetTime(to, attack, hold, release);
}

void CMeshObject::UpdateMeshEffect()
{
    if (!meshEffect)
        return;
    // An object without a mixer or pose passes null for the node matrices, leaving the effect with
    // the render matrix alone.
    const CNodeHierarchy* pose = animationMixer ? animationMixer->GetPose() : nullptr;
    meshEffect->Update(renderMatrix, pose ? pose->GetPalette() : nullptr);
}

// --- Savegame -------------------------------------------------------------------------------

void CMeshObject::RestoreAfterLoad()
{
    // The order matters: the base part, then the mixer's links, then the mount entries, and the
    // pose last because it uses them all. A totally disabled object skips the pose.
    CBaseObject::RestoreAfterLoad();
    if (animationMixer)
        animationMixer->RelinkAfterLoad();
    // The mount entries check their bones and objects before the pose reaches them.
    if (mountTable)
        mountTable->RestoreAfterLoad();
    if (!IsTotallyDisabled())
        Animate(true);
}

void CMeshObject::Serialize(int32_t phase)
{
    using namespace meshobject;
    CBaseObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;

    // Filled from the object in both directions, so that a savegame without the chunk decodes the
    // present values back into place.
    uint8_t record[kRecordSize];
    EncodeRecord(*this, record);
    file.Process(ChunkSaver::OP_WHOLE, "mo_1", kRecordSize, record);
    if (reading)
        DecodeRecord(*this, record);

    // A character's body belongs to the character's own chunks.
    if ((typeBits & TYPE_BASE_CHARACTER) == 0)
    {
        // A stored 0 does not remove a body the object already has; loading only adds one.
        const bool hadBody = SerializePresence(file, "phWa", physicsDoll != nullptr);
        if (reading && hadBody)
            CreatePhysics(false);
    }

    const bool hadMounts = SerializePresence(file, "MOit", mountTable != nullptr);
    if (reading && hadMounts)
        EnsureMountTable();
    if (mountTable)
        mountTable->Serialize(reading ? 1 : 0);

    const bool hadMixer = SerializePresence(file, "Anim", animationMixer != nullptr);
    if (reading && hadMixer)
        EnsureValidAnimationMixer();
    // When reading, a mixer the savegame knows nothing of is not asked to read chunks that were
    // not written.
    if (animationMixer && (hadMixer || !reading))
        animationMixer->Serialize();

    if (reading)
    {
        // A savegame without the chunk leaves the group as it is.
        char* group = nullptr;
        // Reading goes into a temporary copy of the present name, so the change passes through
        // ActivateShadersDefsGroup and its rebuild. With the chunk missing the names are equal and
        // nothing happens. The copy is freed afterwards because that method keeps its own.
        CTextProperty::AssignText(group, activeShadersDefsGroup);
        file.SerializeHeapString("ASDG", &group);
        ActivateShadersDefsGroup(group);
        CTextProperty::FreeText(group);
    }
    else
    {
        file.SerializeHeapString("ASDG", &activeShadersDefsGroup);
    }

    const bool hadZones = SerializePresence(file, "SpBd", ambientZones != nullptr);
    if (reading && hadZones)
        EnsureZones();
    if (ambientZones)
        ambientZones->Serialize(reading ? 1 : 0);

    // An inactive effect is saved as kind 0, so it does not come back on loading.
    int32_t effectKind = meshEffect && meshEffect->IsActive() ? meshEffect->GetKind() : 0;
    file.Process(ChunkSaver::OP_WHOLE, "REeA", 4, &effectKind);
    // Kind 0 deletes an effect the object has; an unknown kind makes none.
    if (reading)
        EnsureMeshEffect(effectKind);
    if (effectKind != 0 && meshEffect)
        meshEffect->Serialize(reading ? 1 : 0);
}

// --- Texture nodes ------------------------------------------------------------------------

namespace
{
// The first material of the object's geometry, the head of its texture node list.
const CMeshMaterial* FirstTextureNode(const CMeshObject& object)
{
    // A missing template or geometry gives an empty list, so the count becomes 0 and a lookup -1.
    CMeshTemplate* meshTemplate = object.GetMeshTemplate();
    CMeshGeometry* geometry = meshTemplate ? meshTemplate->GetMeshData() : nullptr;
    return geometry ? geometry->GetMaterials() : nullptr;
}
} // namespace

int32_t CMeshObject::GetTextureNodeCount() const
{
    int32_t count = 0;
    for (const CMeshMaterial* m = FirstTextureNode(*this); m; m = m->GetNext())
        ++count;
    return count;
}

int32_t CMeshObject::GetTextureNode(int32_t slot) const
{
    // The slot counts down while the list advances: slot 2 passes two materials and answers the
    // third. A negative slot fails the condition at once and gives -1.
    for (const CMeshMaterial* m = FirstTextureNode(*this); m && slot >= 0; m = m->GetNext(), --slot)
    {
        if (slot == 0)
            return m->GetTextureIndex();
    }
    return -1;
}
