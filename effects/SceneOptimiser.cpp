// CSceneOptimiser: mesh hierarchies merged into one object of a generated mesh template,
// billboard hierarchies packed into one billboard container, and the merge undone.
#include "effects/SceneOptimiser.h"

#include "core/Console.h"
#include "core/Vector.h"
#include "effects/BillboardContainerObject.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "platform/MessageBox.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"

#include <string>
#include <vector>

namespace sceneoptimisation
{
// Merges the objects of a hierarchy into one generated object and can take the merge back.
// OptimizeScene walks the root's children and hands each eligible hierarchy to the mesh or the
// billboard path, which checks the members, builds the result and then marks them. The Optimized
// field carries the state between the two directions: 0 is untouched, 1 is a merged member, 2 or 3
// is a generated object. Members also store the result's id, by which RemoveOptimization finds
// them again. Template traits come from the installed source or, without one, from the template's
// own properties.
CSceneOptimiser::OptimizationTraitsSource gTraitsSource = nullptr;

// Read by name: only mesh templates carry the setting; every other template has mode 0.
// The material count is that of the template's geometry (0 without one).
CSceneOptimiser::OptimizationTraits TraitsFromProperties(const CBaseTemplate* objectTemplate)
{
    CSceneOptimiser::OptimizationTraits traits{0, 0};
    if (objectTemplate == nullptr)
        return traits;
    // GetMeshData is not const, hence the cast; the material count is set before the property
    // lookup, so a template without the setting still reports its materials.
    if (const CMeshGeometry* geometry = const_cast<CBaseTemplate*>(objectTemplate)->GetMeshData())
        traits.materials = geometry->GetMaterialCount();
    const CPropertyList* list = objectTemplate->GetPropertyList();
    if (list == nullptr)
        return traits;
    void* base = const_cast<CBaseTemplate*>(objectTemplate);
    const CPropertyDescriptor* descriptor = list->FindProperty("Optimizable_hierarchy", base);
    // The value is read straight from the property's address as an int32_t, so a property of
    // another kind is passed over and the mode stays 0.
    if (descriptor && (descriptor->GetKind() == PROPERTY_ENUM || descriptor->GetKind() == PROPERTY_INT))
        traits.mode = *static_cast<const int32_t*>(descriptor->GetAddress(base));
    return traits;
}

// Names both the root and the member that stopped the merge, so that a level builder can find the
// object to change.
void Warn(const char* reason, CBaseObject* root, int32_t members, CBaseObject* failing)
{
    ConsolePrint(COLOR_YELLOW, "hierarchy of %s (%d objects) cannot be optimized (reason: %s, i.e. %s)",
                 root->Name, members, reason, failing->Name);
}

void Log(int32_t colour, const char* text)
{
    ConsolePrint(colour, "%s", text);
}

// Where a generated object starts: at the origin, unrotated and unscaled, on the root's layer.
void PlaceGenerated(CBaseObject* object, const CBaseObject* root, int32_t state, const std::string& name)
{
    // The result takes no transform from the root, because a mesh result's geometry is merged
    // under the members' transforms already; only the layer is carried over.
    object->Layer = root->Layer;
    object->Position = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    object->Rotation = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    object->Scale = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    object->Optimized = state;
    object->Rename(name.c_str());
}

// Ties the members to their result through its id, so the result must have its final id before
// this runs. Members stay in the scene; with releaseRenderData they also give up their render
// data, which Restore resets.
void MarkMembers(CDynArray<CBaseObject*>& members, const CBaseObject* result, bool releaseRenderData)
{
    for (int32_t i = 0; i < members.GetCount(); ++i)
    {
        members[i]->Optimized = 1;
        members[i]->Optimized_source = result->id;
        if (releaseRenderData)
            members[i]->ReleaseRenderData();
    }
}

// Clears both marks, so a later OptimizeScene accepts the object again, and resets the render data
// whether or not the merge had released it.
void Restore(CBaseObject* member)
{
    member->Optimized = 0;
    member->Optimized_source = 0;
    member->ResetRenderData(false);
}
} // namespace sceneoptimisation

void CSceneOptimiser::SetOptimizationTraitsSource(OptimizationTraitsSource source)
{
    sceneoptimisation::gTraitsSource = source;
}

CSceneOptimiser::OptimizationTraits
CSceneOptimiser::GetOptimizationTraits(const CBaseTemplate* objectTemplate)
{
    if (sceneoptimisation::gTraitsSource)
        return sceneoptimisation::gTraitsSource(objectTemplate);
    return sceneoptimisation::TraitsFromProperties(objectTemplate);
}

CSceneOptimiser::CSceneOptimiser(CObjectManager& manager) : manager(manager) {}

void CSceneOptimiser::OptimizeScene(bool selectedOnly)
{
    // The merge methods only add to these totals, so they are cleared here for the report to cover
    // this pass alone.
    objectsBefore = materialsBefore = objectsAfter = materialsAfter = 0;
    if (manager.rootObject)
    {
        for (CBaseObject* child = manager.rootObject->objfirst; child;)
        {
            // Merging links new objects under the root: the next sibling is taken first.
            CBaseObject* following = child->next;
            // A child without children has nothing to merge with, and a nonzero Optimized means it
            // is already a merged member or itself a result.
            if ((!selectedOnly || child->IsSelected()) && child->objfirst != nullptr && child->Optimized == 0)
            {
                const uint32_t type = child->typeBits;
                // This tests single bits and only picks the path; the merge methods compare the
                // whole typeBits value of each member and may still refuse the hierarchy.
                // Characters and items carrying the mesh bit are kept out of the mesh path.
                if ((type & TYPE_MESH) && !(type & (TYPE_BASE_CHARACTER | TYPE_ITEM)))
                    OptimizeMeshHierarchy(child);
                else if (type & (TYPE_BILLBOARD | TYPE_BILLBOARD_SYSTEM))
                    OptimizeBillboardHierarchy(child);
            }
            child = following;
        }
    }
    ConsolePrint(COLOR_WHITE, "Optimized: %d->%d objects, %d->%d materials", objectsBefore, objectsAfter,
                 materialsBefore, materialsAfter);
}

bool CSceneOptimiser::OptimizeMeshHierarchy(CBaseObject* root)
{
    if (root == nullptr || gTemplateManager == nullptr)
        return false;
    CDynArray<CBaseObject*> members;
    root->CollectHierarchy(members, true);
    const int32_t count = members.GetCount();
    for (int32_t i = 0; i < count; ++i)
    {
        CBaseObject* member = members[i];
        const OptimizationTraits traits = GetOptimizationTraits(member->GetTemplate());
        const char* reason = nullptr;
        // The comparison is exact: a member with any bit besides TYPE_MESH stops the merge. Of the
        // rest, one that needs updates passes only in mode 2 or 4, and one that does not passes in
        // any mode but 0. For example, an updating member of mode 1 is refused, while the same
        // member in mode 2 is merged.
        if (member->typeBits != TYPE_MESH)
            reason = "contains other types of objects";
        else if (member->NeedsUpdate() && traits.mode != 2 && traits.mode != 4)
            reason = "UPDATE list members";
        else if (traits.mode == 0)
            reason = "not optimizable members";
        if (reason)
        {
            sceneoptimisation::Warn(reason, root, count, member);
            return false;
        }
    }

    ConsolePrint(COLOR_WHITE, "optimizing hierarchy of %s (%d objects)", root->Name, count);
    // The generated template is found again by this name: a root called Wall gives ~Wall. The
    // result object gets the same name.
    const std::string name = std::string("~") + root->Name;
    const int32_t existing = gTemplateManager->FindTemplateByName(name.c_str());
    CItem* slot = existing >= 0 ? gTemplateManager->GetSlot(existing) : nullptr;
    auto* held = dynamic_cast<CBaseTemplate*>(slot);
    // A loaded template of this name counts as a live result and stops the merge. An unloaded one,
    // such as RemoveOptimization leaves behind, has its slot reused below.
    if (held && held->IsLoaded())
    {
        const std::string text =
            "Mesh optimizer error. Contact the nearest programmer immediately! Mesh name: " + name + "\n";
        platform::MessageBox("This is realy no good, man", text.c_str());
        return false;
    }

    CBaseTemplate* source = root->GetTemplate();
    CBaseTemplate* generated =
        existing >= 0 ? gTemplateManager->CreateTemplateAt(existing, TYPE_MESH, name.c_str(), nullptr)
                      : gTemplateManager->CreateTemplate(TYPE_MESH, name.c_str(), nullptr);
    if (generated == nullptr)
    {
        sceneoptimisation::Log(COLOR_RED, "Mesh optimizer: the generated template cannot be made");
        return false;
    }
    // The generated template holds the members' geometry merged under their transforms.
    if (auto* meshTemplate = dynamic_cast<CMeshTemplate*>(generated))
    {
        std::vector<CBaseObject*> list;
        for (int32_t i = 0; i < count; ++i)
            list.push_back(members[i]);
        std::string reason;
        // A nonzero return is a failure with its cause in reason. The new template is removed
        // again, and since the totals and the members are touched only further down, both stay as
        // they were.
        if (meshTemplate->BuildFromObjects(list.data(), count, &reason) != 0)
        {
            sceneoptimisation::Warn(reason.c_str(), root, count, root);
            gTemplateManager->RemoveTemplate(generated->GetId());
            return false;
        }
    }
    objectsBefore += count;
    objectsAfter += 1;
    // Sums the members' materials, so three members with 2, 1 and 1 materials add 4; the generated
    // template's own count goes to materialsAfter below.
    for (int32_t i = 0; i < count; ++i)
        materialsBefore += GetOptimizationTraits(members[i]->GetTemplate()).materials;
    generated->Unique = 1;
    if (source)
        CTextProperty::AssignText(generated->Object_class, source->Object_class);
    generated->SetLoaded(true);
    generated->UpdateProperties();

    // A template that yields no object still gets a plain mesh object, so the merge goes on with a
    // valid result.
    CBaseObject* object = generated->NewObject();
    if (object == nullptr)
        object = new CMeshObject();
    object->MakeDefaultName(generated);
    manager.AddToNameIndex(object);
    manager.PlaceObject(object, nullptr);
    const int32_t sourceMode = GetOptimizationTraits(source).mode;
    // The root template's mode picks the mark of the result: mode 4 gives 3, the other modes give
    // 2.
    sceneoptimisation::PlaceGenerated(object, root, sourceMode == 4 ? 3 : 2, name);
    for (int32_t i = 0; i < count; ++i)
        members[i]->CloneObjectSetsTo(object);
    object->UpdateLocation(1, 1);
    object->UpdateProperties();
    materialsAfter += GetOptimizationTraits(generated).materials;
    sceneoptimisation::MarkMembers(members, object, false);
    return true;
}

bool CSceneOptimiser::OptimizeBillboardHierarchy(CBaseObject* root)
{
    if (root == nullptr)
        return false;
    CDynArray<CBaseObject*> members;
    root->CollectHierarchy(members, true);
    const int32_t count = members.GetCount();
    for (int32_t i = 0; i < count; ++i)
    {
        CBaseObject* member = members[i];
        // The root may need updates here; only the objects below it are refused for that.
        if (member != root && member->NeedsUpdate())
        {
            sceneoptimisation::Warn("UPDATE list members", root, count, member);
            return false;
        }
        if (member->typeBits != TYPE_BILLBOARD && member->typeBits != TYPE_BILLBOARD_SYSTEM)
        {
            sceneoptimisation::Warn("contains non-billboard objects", root, count, member);
            return false;
        }
    }
    ConsolePrint(COLOR_WHITE, "optimizing hierarchy of %s (%d objects)", root->Name, count);
    objectsBefore += count;
    // Each billboard object counts as one material, so 12 members add 12 to both totals;
    // afterwards the container's stubs are counted as its materials.
    materialsBefore += count;

    CBaseObject* container = manager.CreateObjectByName("BillboardContainer", nullptr, true, false);
    if (container == nullptr)
        return false;
    sceneoptimisation::PlaceGenerated(container, root, 2, std::string("~") + root->Name);
    CTextProperty::AssignText(container->Object_class_modifier, root->Object_class_modifier);
    int32_t billboards = 0;
    if (auto* packed = dynamic_cast<CBillboardContainerObject*>(container))
    {
        packed->Fill(members);
        billboards = packed->GetStubCount();
    }
    for (int32_t i = 0; i < count; ++i)
        members[i]->CloneObjectSetsTo(container);
    container->UpdateLocation(1, 1);
    container->UpdateProperties();
    // Unlike the mesh path, this one releases the members' render data.
    sceneoptimisation::MarkMembers(members, container, true);
    objectsAfter += 1;
    materialsAfter += billboards;
    return true;
}

void CSceneOptimiser::RemoveOptimization(bool selectedOnly)
{
    if (manager.rootObject == nullptr)
        return;
    CDynArray<CBaseObject*> all;
    manager.rootObject->CollectHierarchy(all, false);
    // Results are gathered here and deleted only after the scans, because all still points at them
    // while members are being matched.
    CDynArray<CBaseObject*> doomed;
    if (selectedOnly)
    {
        for (int32_t i = 0; i < all.GetCount(); ++i)
        {
            CBaseObject* result = all[i];
            // The generated object itself must be selected; selecting one of its merged members
            // restores nothing.
            if (!result->IsSelected() || !result->IsOptimizationResult())
                continue;
            int32_t restored = 0;
            for (int32_t j = 0; j < all.GetCount(); ++j)
            {
                // A result with id 40 gets back the members marked 1 whose Optimized_source is 40.
                // A result that matches none is kept and reported, since deleting it would leave
                // nothing in its place.
                if (all[j]->Optimized == 1 && all[j]->Optimized_source == result->id)
                {
                    sceneoptimisation::Restore(all[j]);
                    ++restored;
                }
            }
            if (restored > 0)
                doomed.Append(result);
            else
                ConsolePrint(COLOR_RED,
                             "Error. Cannot remove optimization of %s. Mesh was built by previous version of "
                             "optimizer.",
                             result->Name);
        }
    }
    else
    {
        for (int32_t i = 0; i < all.GetCount(); ++i)
        {
            // With the whole scene undone no matching is needed: merged members are restored
            // whatever their source, and results are gathered for deletion.
            if (all[i]->Optimized == 1)
                sceneoptimisation::Restore(all[i]);
            else if (all[i]->IsOptimizationResult())
                doomed.Append(all[i]);
        }
    }

    for (int32_t i = 0; i < doomed.GetCount(); ++i)
    {
        CBaseObject* result = doomed[i];
        CBaseTemplate* objectTemplate = result->GetTemplate();
        // Only a loaded template without a file name is a candidate for removal. This and the id
        // are read now, while the result still exists.
        const bool runtime =
            objectTemplate && objectTemplate->IsLoaded() && !objectTemplate->HasTemplateFileName();
        const int32_t templateId = objectTemplate ? objectTemplate->GetId() : -1;
        result->Unlink();
        if (result == manager.rootObject)
            manager.rootObject = nullptr;
        delete result;
        // Asked after the delete, so that the deleted object no longer stands as a user; a
        // template that other objects still use is left alone.
        if (runtime && gTemplateManager && !manager.IsTemplateInUse(objectTemplate))
        {
            gTemplateManager->RemoveTemplate(templateId);
            // The manager keeps file-less templates; one left behind must not count as a
            // live result when the hierarchy is merged again under the same name.
            auto* kept = dynamic_cast<CBaseTemplate*>(gTemplateManager->GetSlot(templateId));
            if (kept == objectTemplate)
                kept->SetLoaded(false);
        }
    }
}
