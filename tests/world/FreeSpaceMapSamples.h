// A free-space map holding every shape and body kind, for the map's tests and the fuzz seeds
// of its reader. Free of the test framework, so the seed writer builds the same map.
#pragma once

#include "core/BoundingBox.h"
#include "core/Matrix.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshRecords.h"
#include "tests/mesh/geometry/MeshGeometrySamples.h"
#include "tests/world/CollisionMeshes.h"
#include "world/CollisionBody.h"
#include "world/CollisionShape.h"
#include "world/FreeSpaceMap.h"
#include "world/ModelCollisionBody.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace freespacemapsamples
{
// A placement at (x, y, z) turned by `yaw` degrees about y.
inline Matrix Placed(float x, float y, float z, float yaw)
{
    Matrix m;
    LoadComplexTransformation(m, CVector3(x, y, z), CVector3(0.0f, yaw, 0.0f));
    return m;
}

// Every shape kind (a triangle mesh with triangle materials and its mirrored twin, a
// bounds shape, a box list, an empty triangle mesh), built from `mesh`, and every body kind,
// with a compound of two box children. The box body and the compound's first child stand
// for the object `objectId`.
inline void FillEveryKind(CFreeSpaceMap& map, CMeshGeometry& mesh, int32_t objectId)
{
    BuildCollisionMesh(
        mesh, {{100.0f, 1, 2, 1, 0, 0}, {50.0f, 4, CMeshMaterial::kNoEnvironmentMaterial, 0, 6, 0x05}});
    CMeshCollisionBox primitive = meshsamples::UnturnedCollisionBox(2, 3);
    primitive.halfExtents[0] = primitive.halfExtents[1] = primitive.halfExtents[2] = 4.0f;
    mesh.AddCollisionBox(primitive);
    primitive.kind = 3;
    primitive.centre[1] = 9.0f;
    mesh.AddCollisionBox(primitive);
    const CBoundingBox modelBox(CVector3(-50, -50, 50), CVector3(50, 50, 100));

    auto triangles = std::make_unique<CTriangleMeshShape>();
    triangles->id = 10;
    triangles->SetBounds(modelBox);
    triangles->Build(Matrix::IDENTITY, mesh);
    CCollisionShape* plain = map.AddShape(std::move(triangles));
    auto mirroredTriangles = std::make_unique<CTriangleMeshShape>();
    mirroredTriangles->id = 10;
    mirroredTriangles->SetBounds(modelBox);
    Matrix mirror = Matrix::IDENTITY;
    mirror.m[2][2] = -1.0f;
    mirroredTriangles->Build(mirror, mesh);
    CCollisionShape* mirrored = map.AddShape(std::move(mirroredTriangles));
    auto bounds = std::make_unique<CBoundsShape>();
    bounds->id = 11;
    bounds->SetBounds(CBoundingBox(CVector3(-1, 0, -1), CVector3(1, 0, 1)));
    CCollisionShape* box = map.AddShape(std::move(bounds));
    auto list = std::make_unique<CShapeList>();
    list->id = 10;
    list->Build(Matrix::IDENTITY, mesh);
    CCollisionShape* primitives = map.AddShape(std::move(list));
    auto empty = std::make_unique<CTriangleMeshShape>();
    empty->id = 12;
    map.AddShape(std::move(empty));

    auto boxBody = std::make_unique<CBoxCollisionBody>();
    boxBody->SetShape(box);
    boxBody->SetTransform(Placed(10, 0, 10, 30));
    boxBody->SetObject(objectId);
    boxBody->material = 3;
    map.AddBody(std::move(boxBody));

    auto meshBody = std::make_unique<CMeshCollisionBody>();
    meshBody->SetShape(mirrored);
    meshBody->SetTransform(mirror);
    meshBody->AddFlags(BODY_WALL | BODY_SMALL_WALL);
    map.AddBody(std::move(meshBody));

    auto tile = std::make_unique<CTerrainTileCollisionBody>();
    tile->tileColumn = 2;
    tile->tileRow = 3;
    tile->SetBox(CBoundingBox(CVector3(320, -5, 480), CVector3(480, 40, 640)));
    map.AddBody(std::move(tile));

    auto model = std::make_unique<CModelCollisionBody>();
    model->SetShape(primitives);
    model->SetTriangleShape(plain);
    model->SetTransform(Placed(500, 0, 500, 90));
    model->AddFlags(BODY_WALL);
    map.AddBody(std::move(model));

    auto wall = std::make_unique<CPathWallCollisionBody>();
    wall->SetBox(CBoundingBox(CVector3(-5, -2, -20), CVector3(5, 2, 20)));
    wall->AddFlags(BODY_PATH_WALL_OFF_1 | BODY_SENSORS_IGNORE);
    wall->SetTransform(Placed(700, 0, 100, 45));
    map.AddBody(std::move(wall));

    auto compound = std::make_unique<CCompoundCollisionBody>();
    compound->SetBox(CBoundingBox(CVector3(0, 0, 0), CVector3(200, 50, 200)));
    compound->SetTransform(Placed(900, 0, 900, 0));
    compound->material = 6;
    // Compounds merge box bodies; one child stands for the object, one lies far off in the
    // last row of the grid.
    auto* childBox = new CBoxCollisionBody();
    childBox->SetShape(box);
    childBox->SetObject(objectId);
    childBox->SetTransform(Placed(950, 0, 950, 0));
    auto* farChild = new CBoxCollisionBody();
    farChild->SetShape(box);
    farChild->SetTransform(Placed(880, 0, 10200, 0));
    for (CCollisionBody* child : std::initializer_list<CCollisionBody*>{childBox, farChild})
    {
        child->AddFlags(BODY_COMPOUND_MEMBER);
        child->UpdateBounds();
        compound->AddChild(child);
    }
    map.AddBody(std::move(compound));
}
// The map of the checked-in file "tests/data/world/freespacemap_golden.data": a box, a
// model whose mesh collides by its faces and has collision boxes (a mesh body with the
// triangle shape and a model body with the box list, as a build makes them), a terrain
// tile and a path segment. Placements only move, so every stored number is exact. The box
// and the mesh body stand for the object `objectId`.
inline void FillGoldenMap(CFreeSpaceMap& map, CMeshGeometry& mesh, int32_t objectId)
{
    BuildCollisionMesh(
        mesh, {{100.0f, 1, 2, 1, 0, 0}, {60.0f, 4, CMeshMaterial::kNoEnvironmentMaterial, 0, 6, 0x05}});
    CMeshCollisionBox primitive = meshsamples::UnturnedCollisionBox(1, 3);
    primitive.halfExtents[0] = 50.0f;
    primitive.halfExtents[1] = 50.0f;
    primitive.halfExtents[2] = 2.0f;
    primitive.centre[2] = 100.0f;
    mesh.AddCollisionBox(primitive);
    primitive.kind = 3;
    primitive.centre[2] = 60.0f;
    mesh.AddCollisionBox(primitive);
    const CBoundingBox modelBox(CVector3(-50, -50, 60), CVector3(50, 50, 100));

    auto bounds = std::make_unique<CBoundsShape>();
    bounds->id = 4;
    bounds->SetBounds(CBoundingBox(CVector3(-10, 0, -10), CVector3(10, 20, 10)));
    CCollisionShape* box = map.AddShape(std::move(bounds));
    auto triangles = std::make_unique<CTriangleMeshShape>();
    triangles->id = 7;
    triangles->SetBounds(modelBox);
    triangles->Build(Matrix::IDENTITY, mesh);
    CCollisionShape* faces = map.AddShape(std::move(triangles));
    auto list = std::make_unique<CShapeList>();
    list->id = 7;
    list->SetBounds(modelBox);
    list->Build(Matrix::IDENTITY, mesh);
    CCollisionShape* boxes = map.AddShape(std::move(list));

    auto boxBody = std::make_unique<CBoxCollisionBody>();
    boxBody->SetShape(box);
    boxBody->SetTransform(Placed(100, 0, 100, 0));
    boxBody->SetObject(objectId);
    boxBody->material = 1;
    boxBody->AddFlags(BODY_SPECIAL_FOR_CHARACTER);
    map.AddBody(std::move(boxBody));

    auto meshBody = std::make_unique<CMeshCollisionBody>();
    meshBody->SetShape(faces);
    meshBody->SetTransform(Placed(300, 0, 200, 0));
    meshBody->SetObject(objectId);
    meshBody->material = 2;
    map.AddBody(std::move(meshBody));

    auto model = std::make_unique<CModelCollisionBody>();
    model->SetShape(boxes);
    model->SetTriangleShape(faces);
    model->SetTransform(Placed(300, 0, 200, 0));
    model->AddFlags(BODY_WALL);
    model->material = 2;
    map.AddBody(std::move(model));

    auto tile = std::make_unique<CTerrainTileCollisionBody>();
    tile->tileColumn = 2;
    tile->tileRow = 3;
    tile->SetBox(CBoundingBox(CVector3(320, -5, 480), CVector3(480, 40, 640)));
    map.AddBody(std::move(tile));

    auto segment = std::make_unique<CPathWallCollisionBody>();
    segment->SetBox(CBoundingBox(CVector3(-1, -2, -20), CVector3(1, 2, 20)));
    segment->AddFlags(BODY_PATH_WALL_OFF_1 | BODY_SENSORS_IGNORE | BODY_BAND);
    segment->SetTransform(Placed(700, 2, 100, 0));
    map.AddBody(std::move(segment));
}
} // namespace freespacemapsamples
