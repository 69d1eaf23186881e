// The scene changes an AI-map generation makes and undoes: "Flat dynamic" meshes placed at
// every flag of their path, so each placement forms layers of its own, and temporary
// collision for immovable meshes and wall paths, so the blocked-tile test meets them.
#include "world/AIMap.h"

#include "core/Console.h"
#include "mesh/MeshTemplate.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetIterator.h"
#include "scene/SceneIterator.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"

#include <cstdio>

namespace
{
constexpr int32_t kWalkableFlatDynamic = 5;

// The mesh template of a mesh object that the generation may change: a mesh, not a
// result of the static-model optimiser, with an immovable template.
const CMeshTemplate* ImmovableMeshTemplate(CBaseObject* object)
{
    if ((object->GetType() & TYPE_MESH) == 0 || object->Optimized == 2)
        return nullptr;
    const auto* meshTemplate = dynamic_cast<const CMeshTemplate*>(object->GetTemplate());
    return meshTemplate != nullptr && meshTemplate->IsImmovable() ? meshTemplate : nullptr;
}

// The first path among the members of the object sets the object belongs to.
CPathObject* FindPathOfObjectSets(CBaseObject* object)
{
    CObjectSetIterator members(object);
    while (CBaseObject* member = members.Next())
    {
        if ((member->GetType() & TYPE_PATH) == 0)
            continue;
        if (auto* path = dynamic_cast<CPathObject*>(member))
            return path;
    }
    return nullptr;
}

void RenameForForceId(CBaseObject* object, int32_t id)
{
    char name[sizeof(CBaseObject::Name)];
    std::snprintf(name, sizeof(name), "AIMapGenForceID=%d", id);
    object->Rename(name);
}

// Places the mesh at the first flag and a copy at every further flag (the loop's return
// to the first flag ends the walk), the copies under the record's group.
void PlaceAtFlags(CAIMap::DynamicObjectRecord& record)
{
    CFlagObject* first = record.Path->GetFirstFlag();
    if (first == nullptr)
        return;
    Matrix placed = record.SavedMatrix;
    const Vector& at = first->renderMatrix[3];
    placed[3] = Vector(at.x, at.y, at.z, 1.0f);
    record.Mesh->SetGlobalLocation(placed);
    RenameForForceId(record.Mesh, first->GetID());

    if (record.Group == nullptr)
        return;
    // A path's flags are its children: more steps than that mean the walk went astray.
    int32_t steps = record.Path->CountAllDowntree();
    for (CFlagObject* flag = first->GetNextFlag(); flag != nullptr && flag != first && steps-- > 0;
         flag = flag->GetNextFlag())
    {
        CBaseObject* copy = record.Mesh->DuplicateMeAndChildren(nullptr);
        if (copy == nullptr)
        {
            ConsolePrint(COLOR_RED, "AI map: could not copy %s to flag %d", record.Mesh->Name, flag->GetID());
            continue;
        }
        RenameForForceId(copy, flag->GetID());
        copy->ChangeParent(record.Group, false, false);
        copy->SetGlobalLocation(flag->renderMatrix);
    }
}
} // namespace

void CAIMap::PrepareDynamicObjects()
{
    DynamicObjectRecords.RemoveAll();
    CSceneIterator walk(CSceneIterator::kWalkAll);
    while (CBaseObject* object = walk.Next())
    {
        const CMeshTemplate* meshTemplate = ImmovableMeshTemplate(object);
        if (meshTemplate == nullptr || meshTemplate->Walkable != kWalkableFlatDynamic)
            continue;
        CPathObject* path = FindPathOfObjectSets(object);
        if (path == nullptr)
            continue;
        DynamicObjectRecord record;
        record.Mesh = object;
        record.Path = path;
        record.SavedMatrix = object->renderMatrix;
        DynamicObjectRecords.Append(record);
    }

    for (DynamicObjectRecord& record : DynamicObjectRecords)
    {
        CBaseObject* mesh = record.Mesh;
        record.SavedName = mesh->Name;
        record.SavedLocal = mesh->locationMatrix;
        record.SavedPosition = mesh->Position;
        record.SavedRotation = mesh->Rotation;
        record.SavedScale = mesh->Scale;
        record.Group = gObjectManager != nullptr
                           ? gObjectManager->CreateObject("Null", nullptr, CVector3(0.0f, 0.0f, 0.0f))
                           : nullptr;
        if (record.Group == nullptr)
            ConsolePrint(COLOR_RED, "AI map: no \"Null\" object to hold the copies of %s", mesh->Name);
        PlaceAtFlags(record);
    }
}

void CAIMap::RestoreDynamicObjects()
{
    for (DynamicObjectRecord& record : DynamicObjectRecords)
    {
        CBaseObject* mesh = record.Mesh;
        // The local placement as it was: the world matrix follows from the unchanged parent
        // bit for bit, where going back through the parent's inverse would round.
        mesh->locationMatrix = record.SavedLocal;
        mesh->Position = record.SavedPosition;
        mesh->Rotation = record.SavedRotation;
        mesh->Scale = record.SavedScale;
        mesh->UpdateLocation(0, 1);
        mesh->Rename(record.SavedName.c_str());
        if (record.Group != nullptr && gObjectManager != nullptr)
            gObjectManager->DeleteObject(record.Group);
        record.Group = nullptr;
    }
    DynamicObjectRecords.RemoveAll();
}

void CAIMap::AddTemporaryPhysics()
{
    int32_t wallCount = 0;
    CSceneIterator walk(CSceneIterator::kWalkAll);
    while (CBaseObject* object = walk.Next())
    {
        const CMeshTemplate* meshTemplate = ImmovableMeshTemplate(object);
        // A mesh that already has its body keeps it: only what the run creates is
        // released at its end.
        if (meshTemplate != nullptr && !meshTemplate->AIPath_DynamicBlockade &&
            object->physicsDoll == nullptr)
        {
            ImmovableMeshes.Append(object);
            object->CreatePhysics(true);
        }
        if ((object->GetType() & TYPE_PATH) != 0)
        {
            auto* path = dynamic_cast<CPathObject*>(object);
            if (path != nullptr && path->IsWallPath())
            {
                WallPaths.Append(path);
                path->wallIndex = wallCount;
                path->TemporaryAddWallToPhysicsEngine();
                ++wallCount;
            }
        }
    }
    WallPathStates.clear();
    WallPathStates.assign(static_cast<size_t>(wallCount), 0);
}

void CAIMap::RemoveTemporaryPhysics()
{
    for (CBaseObject* object : ImmovableMeshes)
        object->ReleasePhysics();
    ImmovableMeshes.RemoveAll();
    for (CPathObject* path : WallPaths)
        path->RemoveWallFromPhysicsEngine();
    WallPaths.RemoveAll();
}
