// CMountTable: the objects mounted on the bones of one mesh object. The mesh object creates
// it when the first object is mounted, or when a savegame says it had one.
#pragma once

class CMeshObject;

class CMountTable
{
public:
    explicit CMountTable(CMeshObject* tableOwner) : owner(tableOwner) {}
    CMountTable(const CMountTable&) = delete;
    CMountTable& operator=(const CMountTable&) = delete;

    // Places every mounted object at its bone.
    void AlignMountedObjects() {}
    // The table's own chunks after the owner's "MOit"; direction 1 reads.
    void Serialize(int32_t) {}

    CMeshObject* owner;
};
