// CMountTable: the objects mounted on the bones of one mesh object (the owner). Each bone in
// use has one entry that follows the bone's current matrix; each mounted object keeps its
// offset relative to that bone and, after the owner has been animated in a frame, is moved
// to offset x bone x owner. Effects use the same entries as counted bone trackers without
// mounting anything. The mesh object creates the table on first use, or when a savegame
// says it had one, and keeps it until it is destroyed.
#pragma once

#include "core/Matrix.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBaseObject;
class CMeshObject;

// How a mounted object follows its bone.
enum MountFlag : int32_t
{
    // Mounting: the offset keeps the object where it is in the world. Creating an entry:
    // the owner's pose is brought up to date first.
    MOUNT_KEEP_WORLD_PLACEMENT = 0x1,
    // Aim the object along the bone (from its grandparent) instead of taking its rotation.
    MOUNT_AIM_ALONG_BONE = 0x4,
    // Keep the object's own world rotation; only its position follows the bone.
    MOUNT_POSITION_ONLY = 0x8,
};

// One object on a bone: its location relative to the bone and how it follows it.
struct CMountedObject
{
    CBaseObject* object = nullptr;
    Matrix MountOffset = Matrix::IDENTITY;
    int32_t MountFlags = 0;
};

// One bone in use.
struct CBoneMount
{
    // The bone's global matrix in the owner's model space.
    Matrix BoneMatrix = Matrix::IDENTITY;
    // Model-space position of the bone's grandparent node, or the owner's position when it
    // has none.
    float TrackPosition[3] = {0.0f, 0.0f, 0.0f};
    // Node index in the owner's geometry; -1 until set.
    int32_t BoneIndex = -1;
    // References taken by AddHierarchyMountPoint (mounting takes none).
    int32_t UseCount = 0;
    // The bone's grandparent node; kNoTrackNode none, -1 not yet known.
    int32_t TrackNode = -1;
    std::vector<CMountedObject> mounted;
};

class CMountTable
{
public:
    static constexpr int32_t kNoTrackNode = 255;
    // Reading a savegame: the smallest bytes an entry ("HMbi", "HMmo") and a mounted object
    // ("MDob", "MDof", "MDfl") take, which bound the counts a chunk of a given size can hold.
    static constexpr int32_t kSavedEntryBytes = 2 * (8 + 4);
    static constexpr int32_t kSavedObjectBytes = (8 + 4) + (8 + 64) + (8 + 4);

    explicit CMountTable(CMeshObject* tableOwner) : owner(tableOwner) {}
    // Every mounted object lets go of the owner.
    virtual ~CMountTable();
    CMountTable(const CMountTable&) = delete;
    CMountTable& operator=(const CMountTable&) = delete;

    // The entry of the owner geometry's node of that name, made when missing (identity
    // matrix, no objects, use count 0, the grandparent as track node); with
    // MOUNT_KEEP_WORLD_PLACEMENT a new entry gets the current pose at once. Null for a name
    // the geometry does not have.
    CBoneMount* GetOrCreateBoneMount(const char* boneName, int32_t flags);
    // Puts the object on the named bone; offset null means the object's world matrix. The
    // object first leaves any table it was on. Answers the bone's node index, or -1 after a
    // red log line when the object is parented to a third object, refuses, or the bone name
    // is unknown.
    int32_t Mount(CBaseObject* object, const char* boneName, int32_t flags, const Matrix* offset);
    // Entries in order, those of another bone skipped when boneIndex >= 0. A null object
    // answers the first such entry; otherwise the first entry holding the object with its
    // position there, or, for boneIndex >= 0, that bone's entry with position -1.
    CBoneMount* FindMountedObject(const CBaseObject* object, int32_t boneIndex, int32_t& position) const;
    // Takes the object off (any bone for -1); an entry left with no object and no use count
    // goes. False when the object is null or not mounted there.
    bool Unmount(CBaseObject* object, int32_t boneIndex);
    // Drops one use; the entry goes when neither uses nor objects remain. False for a bone
    // without entry or an entry without uses.
    bool ReleaseBoneMount(int32_t boneIndex);
    // After the owner's pose is computed: each entry takes its bone's and its track node's
    // matrices from the shared node-matrix array.
    void UpdateBoneMounts();
    // Places every mounted object at its bone (nothing while AlignEnabled is false).
    void AlignMountedObjects();
    // Kind 0 the bone's matrix, 1 the object relative to the owner, 2 the object in the
    // world; identity for a missing entry, another kind, or kinds 1 and 2 when the object
    // is not on that bone.
    void GetMountTransform(Matrix& out, const CBaseObject* object, int32_t boneIndex, int32_t kind);
    // The bone entry's matrix after the owner's pose is brought up to date, or the identity.
    Matrix GetBoneMountMatrix(int32_t boneIndex);
    // "MOin" holding "HMsz" (the entries with mounted objects), then per entry "HMbi" (bone
    // index) and "HMmo" (object count), and per object "MDob" (its id), "MDof" (the offset,
    // 16 floats by rows) and "MDfl" (the flags); direction 1 reads, replacing the entries.
    // A count larger than the chunk can hold is logged and leaves the entries held.
    void Serialize(int32_t direction);
    // Once the savegame's ids are pointers: entries of a bone the owner does not have and
    // objects that no longer exist are dropped (logged), and the track nodes are found
    // again.
    void RestoreAfterLoad();

    CMeshObject* owner;
    std::vector<std::unique_ptr<CBoneMount>> entries;
    bool AlignEnabled = true;

private:
    // The grandparent of the node, or kNoTrackNode; -1 when the node is not in the geometry.
    int32_t FindTrackNode(int32_t boneIndex) const;
    CBoneMount* FindEntry(int32_t boneIndex) const;
    void RemoveEntry(const CBoneMount* entry);
};
