// CMountTable: mounting, following the bones and the savegame chunks.
#include "mesh/MountTable.h"

#include "core/Console.h"
#include "core/Vector.h"
#include "files/ChunkSaver.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshNode.h"
#include "scene/ObjectManager.h"

#include <algorithm>
#include <cmath>

namespace mounttable
{
// a x b as rows: a point goes through a first, then b.
Matrix Product(const Matrix& a, const Matrix& b)
{
    // Mult is handed the operands swapped, which lets callers write a chain in the order a point
    // travels it: offset, bone, owner.
    Matrix out;
    out.Mult(b, a);
    return out;
}

Matrix Product(const Matrix& a, const Matrix& b, const Matrix& c)
{
    return Product(Product(a, b), c);
}

// Positions sit in row 3 of a matrix, matching the row order that Product describes.
CVector3 Translation(const Matrix& m)
{
    return CVector3(m.m[3][0], m.m[3][1], m.m[3][2]);
}

// Null when the owner, its template or the mesh data is absent; callers treat that like a bone
// that does not exist.
const CMeshGeometry* GeometryOf(const CMeshObject* owner)
{
    CMeshTemplate* meshTemplate = owner ? owner->GetMeshTemplate() : nullptr;
    return meshTemplate ? meshTemplate->GetMeshData() : nullptr;
}

// The rows Z, X, d and the bone's position: the object looks along the bone, from the
// track position to the bone.
Matrix AimedAlongBone(const CVector3& bone, const CVector3& track)
{
    CVector3 d = bone - track;
    d.normalize();
    // A vertical d is parallel to the Y axis, so the cross product below would vanish and leave no
    // side axis. For a bone at (0, 5, 0) and a track at the origin, d is (0, 1, 0), and the X axis
    // stands in as up.
    const CVector3 up = std::fabs(d.y) >= 0.999999f ? CVector3(1.0f, 0.0f, 0.0f) : CVector3(0.0f, 1.0f, 0.0f);
    CVector3 x = d.cross(up);
    x.normalize();
    // Crossing d with the side axis again gives a third axis square to both, so tilt in the
    // original up vector drops out.
    CVector3 z = d.cross(x);
    z.normalize();
    Matrix aim = Matrix::IDENTITY;
    aim.Set(0, z, 0.0f);
    aim.Set(1, x, 0.0f);
    aim.Set(2, d, 0.0f);
    aim.Set(3, bone, 1.0f);
    return aim;
}

void LogRefusal(const CMeshObject* owner, const CBaseObject* object, const char* reason)
{
    ConsolePrint(COLOR_RED, "%s:Can't mount %s to hierarchy (%s).", owner->Name, object->Name, reason);
}

// Reading: false, after logging, when a stored count is negative or more than the chunk
// can hold.
bool CheckCount(int32_t count, int32_t limit, const char* what)
{
    // Zero and the limit itself pass. Callers start their counts at -1, so a read that stores
    // nothing is refused as well.
    if (count >= 0 && count <= limit)
        return true;
    ConsolePrint(COLOR_RED, "Mount table: damaged %s %d; the table is kept as it was\n", what, count);
    return false;
}
} // namespace mounttable

CMountTable::~CMountTable()
{
    // The table does not own the mounted objects: they only forget the owner here and live on,
    // while the entries are freed with the vector.
    for (const std::unique_ptr<CBoneMount>& entry : entries)
    {
        for (const CMountedObject& mounted : entry->mounted)
        {
            if (mounted.object)
                mounted.object->ClearMountTarget(owner);
        }
    }
}

// Goes two steps up the hierarchy: for bone 7 with parent 4, whose parent is 2, the answer is 2.
// The two failure values must stay distinct, because RestoreAfterLoad drops an entry on -1 but
// keeps it on kNoTrackNode.
int32_t CMountTable::FindTrackNode(int32_t boneIndex) const
{
    const CMeshGeometry* geometry = mounttable::GeometryOf(owner);
    if (!geometry || boneIndex < 0 || boneIndex >= geometry->GetNodeCount())
        return -1;
    const CMeshNode* nodes = geometry->GetNodes();
    const int32_t parent = nodes[boneIndex].parentIndex;
    // A root node, or below a direct child of a root, has no grandparent. A parent index past the
    // node count is treated the same way, so the array is not read beyond its end.
    if (parent == CMeshNode::kNoParent || parent >= geometry->GetNodeCount())
        return kNoTrackNode;
    const int32_t grandparent = nodes[parent].parentIndex;
    if (grandparent == CMeshNode::kNoParent || grandparent >= geometry->GetNodeCount())
        return kNoTrackNode;
    return grandparent;
}

// The raw pointer stays good while the entry is held, even when the vector grows, because the
// vector holds unique_ptrs and the entry itself does not move.
CBoneMount* CMountTable::FindEntry(int32_t boneIndex) const
{
    for (const std::unique_ptr<CBoneMount>& entry : entries)
    {
        if (entry->BoneIndex == boneIndex)
            return entry.get();
    }
    return nullptr;
}

// Erasing destroys the entry, so the caller's pointer must not be used afterwards.
void CMountTable::RemoveEntry(const CBoneMount* entry)
{
    const auto found =
        std::find_if(entries.begin(), entries.end(),
                     [entry](const std::unique_ptr<CBoneMount>& held) { return held.get() == entry; });
    if (found != entries.end())
        entries.erase(found);
}

CBoneMount* CMountTable::GetOrCreateBoneMount(const char* boneName, int32_t flags)
{
    const CMeshGeometry* geometry = mounttable::GeometryOf(owner);
    const int32_t node = geometry && boneName ? geometry->FindNodeByName(boneName) : -1;
    if (node < 0)
        return nullptr;
    // An existing entry is returned as it stands; the flags matter only when a new one is made.
    if (CBoneMount* entry = FindEntry(node))
        return entry;
    auto made = std::make_unique<CBoneMount>();
    made->BoneIndex = node;
    made->TrackNode = FindTrackNode(node);
    // The pointer is taken before the move, which leaves made empty.
    CBoneMount* entry = made.get();
    entries.push_back(std::move(made));
    // The entry has to be in the list by now, since UpdateBoneMounts fills only listed entries.
    // Without a fresh pose, Mount would work out its offset against the identity matrix.
    if (flags & MOUNT_KEEP_WORLD_PLACEMENT)
        owner->RecomputePoseForMounts();
    return entry;
}

int32_t CMountTable::Mount(CBaseObject* object, const char* boneName, int32_t flags, const Matrix* offset)
{
    using namespace mounttable;
    if (!object)
        return -1;
    // This comes before the checks, so an object that is refused further down has already left its
    // former mount.
    object->ClearMountTarget(nullptr);
    const CBaseObject* parent = object->belongsTo;
    const CBaseObject* root = gObjectManager ? gObjectManager->rootObject : nullptr;
    // Accepted parents are none, the scene root and the owner itself.
    if (parent && parent != root && parent != owner)
    {
        LogRefusal(owner, object, "object is parented");
        return -1;
    }
    // The object is asked before the entry is made, so a refusal leaves no empty entry behind. In
    // return, a bad bone name has to undo the target again.
    if (!object->SetMountTarget(owner))
    {
        LogRefusal(owner, object, "object refuse to do it");
        return -1;
    }
    CBoneMount* entry = GetOrCreateBoneMount(boneName, flags);
    if (!entry)
    {
        LogRefusal(owner, object, "bad bone name");
        object->ClearMountTarget(owner);
        return -1;
    }
    CMountedObject mounted;
    mounted.object = object;
    mounted.MountFlags = flags;
    if (flags & MOUNT_KEEP_WORLD_PLACEMENT)
    {
        // Multiplying by the inverse of the bone's world matrix makes offset x bone x owner give
        // back the present placement. Without rotation, an object at x = 10 on a bone at x = 4
        // gets offset 6, and alignment returns it to 10. The offset argument is ignored in this
        // case.
        const Matrix bone = Product(entry->BoneMatrix, owner->renderMatrix);
        mounted.MountOffset = Product(object->renderMatrix, bone.InverseMatrix());
    }
    else
    {
        // A world matrix used as the default is taken as relative to the bone: on an unrotated
        // bone at x = 4, an object at x = 10 is next placed at x = 14 unless it is aimed.
        mounted.MountOffset = offset ? *offset : object->renderMatrix;
    }
    entry->mounted.push_back(mounted);
    return entry->BoneIndex;
}

CBoneMount* CMountTable::FindMountedObject(const CBaseObject* object, int32_t boneIndex,
                                           int32_t& position) const
{
    // A returned entry alone does not prove that the object is on it; callers that need the object
    // must also check that position is not negative.
    position = -1;
    for (const std::unique_ptr<CBoneMount>& entry : entries)
    {
        if (boneIndex >= 0 && entry->BoneIndex != boneIndex)
            continue;
        if (!object)
            return entry.get();
        for (size_t at = 0; at < entry->mounted.size(); ++at)
        {
            if (entry->mounted[at].object == object)
            {
                position = static_cast<int32_t>(at);
                return entry.get();
            }
        }
        // The requested bone was searched without success, so later entries are not looked at.
        if (boneIndex >= 0)
            return entry.get();
    }
    return nullptr;
}

bool CMountTable::Unmount(CBaseObject* object, int32_t boneIndex)
{
    if (!object)
        return false;
    int32_t position = -1;
    CBoneMount* entry = FindMountedObject(object, boneIndex, position);
    if (!entry || position < 0)
        return false;
    // Objects behind this one move down a place, so positions obtained earlier from
    // FindMountedObject no longer hold.
    entry->mounted.erase(entry->mounted.begin() + position);
    // The object's own record is only cleared: it is already off the table.
    object->ClearMountTarget(owner);
    // An entry with uses left stays for its trackers even without objects.
    if (entry->mounted.empty() && entry->UseCount == 0)
        RemoveEntry(entry);
    return true;
}

bool CMountTable::ReleaseBoneMount(int32_t boneIndex)
{
    if (boneIndex < 0)
        return false;
    CBoneMount* entry = FindEntry(boneIndex);
    // Refusing at zero keeps the count from going negative.
    if (!entry || entry->UseCount == 0)
        return false;
    // The count drops first, then the entry is tested: with one use and one object left, the count
    // becomes 0 but the entry stays until Unmount takes the object.
    if (--entry->UseCount == 0 && entry->mounted.empty())
        RemoveEntry(entry);
    return true;
}

void CMountTable::UpdateBoneMounts()
{
    // The node array is shared, so this must run while it still holds the owner's pose. Copying
    // the values lets the entries keep them once the array is reused.
    for (const std::unique_ptr<CBoneMount>& entry : entries)
    {
        CVector3 track(owner->Position.x, owner->Position.y, owner->Position.z);
        // Both -1 (unknown) and 255 (no grandparent) fail this test and keep the owner's position
        // as the track; only 0 to 254 index the array.
        if (entry->TrackNode >= 0 && entry->TrackNode < kNoTrackNode)
            track = mounttable::Translation(gNodeGlobalMatrices[entry->TrackNode]);
        entry->TrackPosition[0] = track.x;
        entry->TrackPosition[1] = track.y;
        entry->TrackPosition[2] = track.z;
        if (entry->BoneIndex >= 0 && entry->BoneIndex < MAX_HIERARCHY_SIZE)
            entry->BoneMatrix = gNodeGlobalMatrices[entry->BoneIndex];
    }
}

void CMountTable::AlignMountedObjects()
{
    using namespace mounttable;
    if (!AlignEnabled)
        return;
    // The pose is brought up to date first, because the bone matrices read below come from it.
    owner->Animate(false);
    const Matrix& ownerWorld = owner->renderMatrix;
    // Moving an object may run its own code, which may change the table: the entries and
    // their lists are walked by index, and an entry that went is left.
    for (size_t index = 0; index < entries.size(); ++index)
    {
        CBoneMount* entry = entries[index].get();
        // Entries used purely as trackers have nothing to place.
        if (entry->mounted.empty())
            continue;
        const Matrix bone = Product(entry->BoneMatrix, ownerWorld);
        // The aimed frame is the same for every object of the entry: made once, when needed.
        Matrix aimed;
        bool aimedMade = false;
        for (size_t at = 0; at < entry->mounted.size(); ++at)
        {
            // A copy, because SetGlobalLocation may change the list and a reference into it could
            // then dangle.
            const CMountedObject mounted = entry->mounted[at];
            if (!mounted.object)
                continue;
            Matrix world;
            // Aiming wins when both it and MOUNT_POSITION_ONLY are set. Track node 255 is allowed
            // here, since UpdateBoneMounts has stored a fallback position for it.
            if ((mounted.MountFlags & MOUNT_AIM_ALONG_BONE) && entry->TrackNode != -1)
            {
                if (!aimedMade)
                {
                    const CVector3 track(entry->TrackPosition[0], entry->TrackPosition[1],
                                         entry->TrackPosition[2]);
                    aimed = Product(AimedAlongBone(Translation(entry->BoneMatrix), track), ownerWorld);
                    aimedMade = true;
                }
                world = Product(mounted.MountOffset, aimed);
            }
            else if (mounted.MountFlags & MOUNT_POSITION_ONLY)
            {
                world = mounted.object->renderMatrix;
                // Only row 3, the position, is replaced; the rows with the object's own rotation
                // stay.
                world[3] = Product(mounted.MountOffset, bone)[3];
            }
            else
            {
                world = Product(mounted.MountOffset, bone);
            }
            mounted.object->SetGlobalLocation(world);
            // The entry may have been destroyed by the move, so its slot is compared before the
            // loop condition reads entry->mounted again.
            if (index >= entries.size() || entries[index].get() != entry)
                break;
        }
    }
}

void CMountTable::GetMountTransform(Matrix& out, const CBaseObject* object, int32_t boneIndex, int32_t kind)
{
    using namespace mounttable;
    owner->Animate(false);
    // Set up front so that each early return below leaves a usable matrix.
    out = Matrix::IDENTITY;
    int32_t position = -1;
    const CBoneMount* entry = FindMountedObject(object, boneIndex, position);
    if (!entry)
        return;
    // The bone's matrix needs no object, so position is not checked for this kind.
    if (kind == 0)
    {
        out = entry->BoneMatrix;
        return;
    }
    if ((kind != 1 && kind != 2) || position < 0)
        return;
    // The mount flags play no part here: this is the plain offset x bone chain, also for objects
    // that AlignMountedObjects aims or moves by position only.
    out = Product(entry->mounted[static_cast<size_t>(position)].MountOffset, entry->BoneMatrix);
    if (kind == 2)
        out = Product(out, owner->renderMatrix);
}

Matrix CMountTable::GetBoneMountMatrix(int32_t boneIndex)
{
    owner->Animate(false);
    const CBoneMount* entry = FindEntry(boneIndex);
    return entry ? entry->BoneMatrix : Matrix::IDENTITY;
}

void CMountTable::Serialize(int32_t direction)
{
    ChunkSaver& file = gChunkSaver;
    const bool reading = direction == 1;
    file.BeginChunk("MOin");
    // A savegame without this chunk leaves the present entries untouched.
    if (reading && file.IsChunkMissing())
    {
        file.EndChunk("MOin");
        return;
    }
    if (!reading)
    {
        int32_t count = 0;
        // Counts exactly the entries that the loop below writes. With three entries, one of them a
        // tracker without objects, 2 is stored; a mismatch would make the reader lose its place.
        for (const std::unique_ptr<CBoneMount>& entry : entries)
            count += entry->mounted.empty() ? 0 : 1;
        file.Process(ChunkSaver::OP_WHOLE, "HMsz", 4, &count);
        for (const std::unique_ptr<CBoneMount>& entry : entries)
        {
            if (entry->mounted.empty())
                continue;
            int32_t objects = static_cast<int32_t>(entry->mounted.size());
            file.Process(ChunkSaver::OP_WHOLE, "HMbi", 4, &entry->BoneIndex);
            file.Process(ChunkSaver::OP_WHOLE, "HMmo", 4, &objects);
            for (CMountedObject& mounted : entry->mounted)
            {
                file.SerializeObjectRef("MDob", &mounted.object);
                file.Process(ChunkSaver::OP_WHOLE, "MDof", 64, &mounted.MountOffset.m[0][0]);
                file.Process(ChunkSaver::OP_WHOLE, "MDfl", 4, &mounted.MountFlags);
            }
        }
        file.EndChunk("MOin");
        return;
    }

    // Read the whole table aside first, so damage leaves the held entries as they are. The
    // chunk's size bounds what it can hold.
    const int32_t payload = std::max(file.GetLastFoundSize(), 0);
    // Remembered so that a damaged table can take back exactly the fixups it added.
    const int32_t fixupsBefore = file.GetFixups().GetCount();
    int32_t count = -1;
    file.Process(ChunkSaver::OP_WHOLE, "HMsz", 4, &count);
    std::vector<std::unique_ptr<CBoneMount>> loaded;
    // An entry takes at least 24 bytes, so a payload of 240 allows at most 10 entries. This stops
    // a damaged count from driving the loop.
    bool sound = mounttable::CheckCount(count, payload / kSavedEntryBytes, "entry count");
    for (int32_t index = 0; sound && index < count; ++index)
    {
        auto entry = std::make_unique<CBoneMount>();
        int32_t objects = -1;
        file.Process(ChunkSaver::OP_WHOLE, "HMbi", 4, &entry->BoneIndex);
        file.Process(ChunkSaver::OP_WHOLE, "HMmo", 4, &objects);
        // Measured against the whole chunk, not what is left of it: at 96 bytes per object, a
        // payload of 240 allows 2. The check must precede the resize, which allocates by this
        // count.
        sound = mounttable::CheckCount(objects, payload / kSavedObjectBytes, "object count");
        if (!sound)
            break;
        // Sized once before any reference is read, because the fixups point into these slots and a
        // later reallocation would leave them dangling.
        entry->mounted.resize(static_cast<size_t>(objects));
        for (CMountedObject& mounted : entry->mounted)
        {
            // The id becomes a pointer once every object of the savegame exists.
            file.SerializeObjectRef("MDob", &mounted.object);
            file.Process(ChunkSaver::OP_WHOLE, "MDof", 64, &mounted.MountOffset.m[0][0]);
            file.Process(ChunkSaver::OP_WHOLE, "MDfl", 4, &mounted.MountFlags);
        }
        loaded.push_back(std::move(entry));
    }
    file.EndChunk("MOin");
    if (!sound)
    {
        // The object ids read so far must not be turned into pointers inside entries
        // that are dropped here.
        CDynArray<ChunkFixup>& fixups = file.GetFixups();
        // Removal runs from the end, so fixups recorded before this table keep their places.
        while (fixups.GetCount() > fixupsBefore)
            fixups.RemoveAt(fixups.GetCount() - 1);
        return;
    }
    // Pointer fixups name the slots of the loaded entries, which move along unchanged.
    entries = std::move(loaded);
}

void CMountTable::RestoreAfterLoad()
{
    // The index advances only when an entry is kept; after an erase the next entry already stands
    // at the same index.
    for (size_t index = 0; index < entries.size();)
    {
        CBoneMount& entry = *entries[index];
        entry.TrackNode = FindTrackNode(entry.BoneIndex);
        if (entry.TrackNode == -1)
        {
            ConsolePrint(COLOR_RED, "%s: mount table: no bone %d; its %d mounted objects are dropped\n",
                         owner->Name, entry.BoneIndex, static_cast<int32_t>(entry.mounted.size()));
            for (const CMountedObject& mounted : entry.mounted)
            {
                // An object whose target is something other than this owner keeps that mount.
                if (mounted.object && mounted.object->mountTarget == owner)
                    mounted.object->ClearMountTarget(owner);
            }
            // The entry reference is dead after this, hence the immediate continue.
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
            continue;
        }
        const size_t before = entry.mounted.size();
        // A slot still null at this point had an id that matched no object. The survivors keep
        // their order.
        std::erase_if(entry.mounted, [](const CMountedObject& mounted) { return mounted.object == nullptr; });
        if (entry.mounted.size() != before)
            ConsolePrint(COLOR_RED, "%s: mount table: %d mounted objects no longer exist\n", owner->Name,
                         static_cast<int32_t>(before - entry.mounted.size()));
        if (entry.mounted.empty() && entry.UseCount == 0)
        {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
            continue;
        }
        ++index;
    }
}
