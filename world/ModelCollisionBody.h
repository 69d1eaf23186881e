// CModelCollisionBody: the body of a static model that joins the model's list of oriented
// boxes (its base shape) with a triangle mesh or bounds shape used by ray tests.
#pragma once

#include "world/CollisionBody.h"

class CModelCollisionBody : public CCollisionBody
{
public:
    CModelCollisionBody() : CCollisionBody(BODY_MODEL) {}

    float GetContactScale() const override { return 0.0f; }
    void DebugDraw() const override;
    void WriteToFile(CCollisionFileWriter& file) const override;
    bool ReadFromFile(CCollisionFileReader& file) override;
    // As the base, with the triangle shape.
    bool RayTest(const CVector3& from, const CVector3& to, CCollisionHit& hit, int32_t flags) override;
    // Does nothing.
    virtual void OnAddedToWorld() {}

    // The segment (world space) against the box list; the entry hit nearest, or null.
    const CShapeListEntry* TestPrimitives(const CVector3& from, const CVector3& to, int32_t flags,
                                          CCollisionHit& hit) const;
    // The triangle or bounds shape; its id is written after the base record.
    void SetTriangleShape(CCollisionShape* triangles)
    {
        triangleShape = triangles;
        triangleShapeId = triangles ? triangles->id : -1;
    }
    const CShapeList* GetShapeList() const
    {
        return shape && shape->kind == SHAPE_LIST ? static_cast<const CShapeList*>(shape) : nullptr;
    }

    int32_t triangleShapeId = -1;
    CCollisionShape* triangleShape = nullptr;
    // The model template's number when the free-space map's build made the body (-1 when
    // read from a file, which does not keep it).
    int32_t templateIndex = -1;
};
