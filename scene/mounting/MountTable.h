// CMountTable: the objects mounted on the bones of one mesh object. The mesh object creates
// it when the first object is mounted, or when a savegame says it had one.
#pragma once

#include "core/Matrix.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBaseObject;
class CMeshObject;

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
    Matrix BoneMatrix = Matrix::IDENTITY;
    float TrackPosition[3] = {0.0f, 0.0f, 0.0f};
    // Node index in the owner's geometry; -1 until set.
    int32_t BoneIndex = -1;
    int32_t UseCount = 0;
    // The bone's grandparent node; 255 none, -1 not yet known (loaded entries).
    int32_t TrackNode = -1;
    std::vector<CMountedObject> mounted;
};

class CMountTable
{
public:
    // Most entries, and objects per entry, a savegame may name; more is damage.
    static constexpr int32_t kMaxSavedCount = 4096;

    explicit CMountTable(CMeshObject* tableOwner) : owner(tableOwner) {}
    virtual ~CMountTable() = default;
    CMountTable(const CMountTable&) = delete;
    CMountTable& operator=(const CMountTable&) = delete;

    // Places every mounted object at its bone.
    void AlignMountedObjects() {}
    // "MOin" holding "HMsz" (the entries with mounted objects), then per entry "HMbi" (bone
    // index) and "HMmo" (object count), and per object "MDob" (its id), "MDof" (the offset,
    // 16 floats by rows) and "MDfl" (the flags); direction 1 reads, replacing the entries.
    // A damaged count is logged and leaves the entries held.
    void Serialize(int32_t direction);

    CMeshObject* owner;
    std::vector<std::unique_ptr<CBoneMount>> entries;
    bool AlignEnabled = true;
};
