// CObjectManager's level tools: merging static mesh and billboard hierarchies into
// generated objects and undoing it, hit marks sprayed around a point, the lightmap pack,
// AI-map layers, scene statistics and the class-word usage of templates and objects.
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "core/LoadingProgress.h"
#include "core/RandomStreams.h"
#include "core/Vector.h"
#include "effects/BillboardContainerObject.h"
#include "effects/Efx3DVisualizationLibrary.h"
#include "effects/LightObject.h"
#include "files/FileSystem.h"
#include "files/MainFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "mesh/HitMarkList.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "platform/MessageBox.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/LOSData.h"
#include "scene/SceneIterator.h"
#include "scene/SceneLoader.h"
#include "scene/SceneWorldPart.h"
#include "scene/TemplateManager.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace sceneoptimisation
{
CObjectManager::OptimizationTraitsSource gTraitsSource = nullptr;

// Read by name: only mesh templates carry the setting; every other template has mode 0.
// The material count is that of the template's geometry (0 without one).
CObjectManager::OptimizationTraits TraitsFromProperties(const CBaseTemplate* objectTemplate)
{
    CObjectManager::OptimizationTraits traits{0, 0};
    if (objectTemplate == nullptr)
        return traits;
    if (const CMeshGeometry* geometry = const_cast<CBaseTemplate*>(objectTemplate)->GetMeshData())
        traits.materials = geometry->GetMaterialCount();
    const CPropertyList* list = objectTemplate->GetPropertyList();
    if (list == nullptr)
        return traits;
    void* base = const_cast<CBaseTemplate*>(objectTemplate);
    const CPropertyDescriptor* descriptor = list->FindProperty("Optimizable_hierarchy", base);
    if (descriptor && (descriptor->GetKind() == PROPERTY_ENUM || descriptor->GetKind() == PROPERTY_INT))
        traits.mode = *static_cast<const int32_t*>(descriptor->GetAddress(base));
    return traits;
}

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
    object->Layer = root->Layer;
    object->Position = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    object->Rotation = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    object->Scale = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    object->Optimized = state;
    object->Rename(name.c_str());
}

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

void Restore(CBaseObject* member)
{
    member->Optimized = 0;
    member->Optimized_source = 0;
    member->ResetRenderData(false);
}

bool IsWordBreak(char c)
{
    return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void RecordWords(const char* text, const std::string& label, CObjectManager::NameUsageSink sink,
                 void* context)
{
    if (text == nullptr || std::strcmp(text, "*") == 0)
        return;
    std::string word;
    for (const char* c = text;; ++c)
    {
        if (*c == '\0' || IsWordBreak(*c))
        {
            size_t start = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
            if (word.size() > start)
                sink(context, word.c_str() + start, label.c_str());
            word.clear();
            if (*c == '\0')
                break;
            continue;
        }
        word += *c;
    }
}

float RandomUnit()
{
    return RandomFloat(0) - 0.5f;
}
} // namespace sceneoptimisation

void CObjectManager::SetOptimizationTraitsSource(OptimizationTraitsSource source)
{
    sceneoptimisation::gTraitsSource = source;
}

CObjectManager::OptimizationTraits CObjectManager::GetOptimizationTraits(const CBaseTemplate* objectTemplate)
{
    if (sceneoptimisation::gTraitsSource)
        return sceneoptimisation::gTraitsSource(objectTemplate);
    return sceneoptimisation::TraitsFromProperties(objectTemplate);
}

void CObjectManager::OptimizeScene(bool selectedOnly)
{
    for (int32_t& counter : optimizationStats)
        counter = 0;
    if (rootObject)
    {
        for (CBaseObject* child = rootObject->objfirst; child;)
        {
            // Merging links new objects under the root: the next sibling is taken first.
            CBaseObject* following = child->next;
            if ((!selectedOnly || child->IsSelected()) && child->objfirst != nullptr && child->Optimized == 0)
            {
                const uint32_t type = child->typeBits;
                if ((type & TYPE_MESH) && !(type & (TYPE_BASE_CHARACTER | TYPE_ITEM)))
                    OptimizeMeshHierarchy(child);
                else if (type & (TYPE_BILLBOARD | TYPE_BILLBOARD_SYSTEM))
                    OptimizeBillboardHierarchy(child);
            }
            child = following;
        }
    }
    ConsolePrint(COLOR_WHITE, "Optimized: %d->%d objects, %d->%d materials", optimizationStats[0],
                 optimizationStats[2], optimizationStats[1], optimizationStats[3]);
}

bool CObjectManager::OptimizeMeshHierarchy(CBaseObject* root)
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
    const std::string name = std::string("~") + root->Name;
    const int32_t existing = gTemplateManager->FindTemplateByName(name.c_str());
    CItem* slot = existing >= 0 ? gTemplateManager->GetSlot(existing) : nullptr;
    auto* held = dynamic_cast<CBaseTemplate*>(slot);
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
        if (meshTemplate->BuildFromObjects(list.data(), count, &reason) != 0)
        {
            sceneoptimisation::Warn(reason.c_str(), root, count, root);
            gTemplateManager->RemoveTemplate(generated->GetId());
            return false;
        }
    }
    optimizationStats[0] += count;
    optimizationStats[2] += 1;
    for (int32_t i = 0; i < count; ++i)
        optimizationStats[1] += GetOptimizationTraits(members[i]->GetTemplate()).materials;
    generated->Unique = 1;
    if (source)
        CTextProperty::AssignText(generated->Object_class, source->Object_class);
    generated->SetLoaded(true);
    generated->UpdateProperties();

    CBaseObject* object = generated->NewObject();
    if (object == nullptr)
        object = new CMeshObject();
    object->MakeDefaultName(generated);
    AddToNameIndex(object);
    PlaceObject(object, nullptr);
    const int32_t sourceMode = GetOptimizationTraits(source).mode;
    sceneoptimisation::PlaceGenerated(object, root, sourceMode == 4 ? 3 : 2, name);
    for (int32_t i = 0; i < count; ++i)
        members[i]->CloneObjectSetsTo(object);
    object->UpdateLocation(1, 1);
    object->UpdateProperties();
    optimizationStats[3] += GetOptimizationTraits(generated).materials;
    sceneoptimisation::MarkMembers(members, object, false);
    return true;
}

bool CObjectManager::OptimizeBillboardHierarchy(CBaseObject* root)
{
    if (root == nullptr)
        return false;
    CDynArray<CBaseObject*> members;
    root->CollectHierarchy(members, true);
    const int32_t count = members.GetCount();
    for (int32_t i = 0; i < count; ++i)
    {
        CBaseObject* member = members[i];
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
    optimizationStats[0] += count;
    optimizationStats[1] += count;

    CBaseObject* container = CreateObjectByName("BillboardContainer", nullptr, true, false);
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
    sceneoptimisation::MarkMembers(members, container, true);
    optimizationStats[2] += 1;
    optimizationStats[3] += billboards;
    return true;
}

void CObjectManager::RemoveOptimization(bool selectedOnly)
{
    if (rootObject == nullptr)
        return;
    CDynArray<CBaseObject*> all;
    rootObject->CollectHierarchy(all, false);
    CDynArray<CBaseObject*> doomed;
    if (selectedOnly)
    {
        for (int32_t i = 0; i < all.GetCount(); ++i)
        {
            CBaseObject* result = all[i];
            if (!result->IsSelected() || !result->IsOptimizationResult())
                continue;
            int32_t restored = 0;
            for (int32_t j = 0; j < all.GetCount(); ++j)
            {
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
        const bool runtime =
            objectTemplate && objectTemplate->IsLoaded() && !objectTemplate->HasTemplateFileName();
        const int32_t templateId = objectTemplate ? objectTemplate->GetId() : -1;
        result->Unlink();
        if (result == rootObject)
            rootObject = nullptr;
        delete result;
        if (runtime && gTemplateManager && !IsTemplateInUse(objectTemplate))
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

int32_t CObjectManager::ComputeRandomHitMarks(const CVector3& center, float radius, float size,
                                              const char* markName, int32_t count, int32_t columns,
                                              int32_t rows, float fadeIn, CBaseObject* orientObject,
                                              bool oriented)
{
    if (markName == nullptr || count <= 0 || !(radius > 0.0f) || !CHitMarkList::AreDecalsEnabled())
        return 0;
    // The set's horizontal axes: turned by a random angle of 0..90 degrees for oriented sets,
    // from the heading of the orienting object's centre towards the centre when one is given.
    CVector3 axisA(1.0f, 0.0f, 0.0f);
    if (orientObject != nullptr)
    {
        CBoundingBox box;
        orientObject->GetGlobalBoundingBox(box);
        const CVector3 heading((box.min.x + box.max.x) * 0.5f, 0.0f, (box.min.z + box.max.z) * 0.5f);
        const CVector3 away(center.x - heading.x, 0.0f, center.z - heading.z);
        const float length = away.length();
        if (length > 1e-6f)
            axisA = away * (1.0f / length);
    }
    if (oriented)
    {
        const float turn = RandomFloat(0) * 90.0f * kDegreesToRadians;
        const float c = std::cos(turn);
        const float s = std::sin(turn);
        axisA = CVector3(axisA.x * c - axisA.z * s, 0.0f, axisA.x * s + axisA.z * c);
    }
    const CVector3 axisB(-axisA.z, 0.0f, axisA.x);
    const CVector3 fixedRays[6] = {CVector3(0.0f, -1.0f, 0.0f), axisA, axisB, axisA * -1.0f, axisB * -1.0f,
                                   CVector3(0.0f, 1.0f, 0.0f)};
    int32_t placed = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        CVector3 direction;
        if (oriented && i < 6)
        {
            direction = fixedRays[i];
        }
        else
        {
            direction = CVector3(sceneoptimisation::RandomUnit(), sceneoptimisation::RandomUnit(),
                                 sceneoptimisation::RandomUnit());
            const float length = direction.length();
            direction = length > 1e-6f ? direction * (1.0f / length) : CVector3(0.0f, -1.0f, 0.0f);
            // The first half of the set looks for the ground.
            if (i < count / 2 && direction.y > 0.0f)
                direction.y = -direction.y;
        }
        SceneRayHit hit;
        if (!worldPart || !worldPart->CastRay(center, center + direction * radius, hit))
            continue;
        // Oriented sets shrink marks linearly from 1 unit out, to nothing at the range.
        float intensity = 1.0f;
        const float distance = (hit.point - center).length();
        if (oriented && distance > 1.0f)
            intensity = radius > 1.0f ? 1.0f - (distance - 1.0f) / (radius - 1.0f) : 0.0f;
        if (!(intensity > 0.0f))
            continue;
        CHitMarkList* list = nullptr;
        CBaseObject* owner = nullptr;
        if (hit.ground)
            list = hit.groundMarks;
        else if (auto* mesh = dynamic_cast<CMeshObject*>(hit.target))
        {
            list = &mesh->hitMarks;
            owner = mesh;
        }
        if (list == nullptr)
            continue;
        const int32_t before = list->GetMarkCount();
        if (owner != nullptr)
            list->AddMeshHitMark(owner, hit.point, hit.normal, direction, size * intensity, markName, columns,
                                 rows, fadeIn);
        else
            list->AddTerrainHitMark(nullptr, hit.point, hit.normal, direction, size * intensity, markName,
                                    columns, rows, fadeIn);
        if (list->GetMarkCount() > before)
            ++placed;
    }
    return placed;
}

bool CObjectManager::LoadEfx3DVisualization(const char* name)
{
    return gEfx3DVisualizationLibrary.LoadVisualization(name);
}

void CObjectManager::LoadLightmaps()
{
    gLoadingProgress.StartBlock(LoadingBlock::LOAD_PAKFILES, 5);
    if (gConsole)
        gConsole->BeginProgress("Loading Lightmaps");
    lightmapPak = 0;
    const char* folder = CMainFeel::GetSceneLightmapsDirectory();
    if (folder != nullptr && worldPart)
    {
        // The game uploads straight from the file; the editor keeps the entries and lets each
        // lightmap make its texture from them.
        lightmapPak =
            worldPart->LoadLightmaps(folder, gEngineMode == ENGINE_LOCAL_GAME,
                                     GetTextureSettings().Use_texture_compression_extension_if_available != 0,
                                     gSceneLoader.IsSceneKept());
    }
    if (gConsole)
        gConsole->EndProgress();
}

void CObjectManager::CreateLightmapTextures(const CLightmapsPak& pack)
{
    if (worldPart)
        worldPart->CreateLightmapTextures(
            pack, GetTextureSettings().Use_texture_compression_extension_if_available != 0,
            gSceneLoader.IsSceneKept());
}

int32_t CObjectManager::GetAIMapLayerIndexSlow(const CBaseObject* object) const
{
    return object != nullptr && worldPart ? worldPart->FindAIMapLayerOf(object->id) : -1;
}

void CObjectManager::EnableAIMapLayer(int32_t layer, bool enable)
{
    if (worldPart)
        worldPart->SetAIMapLayerEnabled(layer, enable);
    ConsolePrint(COLOR_PURPLE, "%s AI layer: %d", enable ? "Enabling" : "Disabling", layer);
}

uint8_t CObjectManager::IsAIMapLayerEnabled(int32_t index) const
{
    return worldPart && worldPart->IsAIMapLayerEnabled(index) ? 1 : 0;
}

void CObjectManager::ReportStatistics()
{
    int32_t lights = 0;
    int32_t dynamicLights = 0;
    int32_t lightmapped = 0;
    int64_t texels = 0;
    int64_t triangles = 0;
    if (rootObject)
    {
        CDynArray<CBaseObject*> all;
        rootObject->CollectHierarchy(all, false);
        for (int32_t i = 0; i < all.GetCount(); ++i)
        {
            CBaseObject* object = all[i];
            if (object->typeBits & TYPE_LIGHT)
            {
                ++lights;
                if (const auto* light = dynamic_cast<const CLightObject*>(object);
                    light && light->Dynamic_light)
                    ++dynamicLights;
            }
            if (!(object->typeBits & TYPE_MESH))
                continue;
            auto* meshTemplate = dynamic_cast<CMeshTemplate*>(object->objectTemplate);
            if (meshTemplate == nullptr)
                continue;
            if (const CMeshGeometry* geometry = meshTemplate->GetMeshData())
                triangles += geometry->GetTriangleCount();
            // The size the lightmap pass would give the object (its template's setting, or
            // computed from the triangles under the object's placement).
            if (meshTemplate->UsesLightmap())
                ++lightmapped;
            if (meshTemplate->UsesLightmap() && !meshTemplate->Ignore_uv_mapping)
            {
                int32_t width = 0;
                int32_t height = 0;
                meshTemplate->GetMeshData()->GetLightmapSize(width, height, &object->locationMatrix);
                texels += int64_t(width) * height;
            }
        }
    }
    int32_t tiles = 0;
    const int32_t tilesPerSide = worldPart ? worldPart->GetTilesPerSide() : 0;
    for (int32_t row = 0; row < tilesPerSide; ++row)
        for (int32_t column = 0; column < tilesPerSide; ++column)
            tiles += worldPart->GetTile(column, row) != nullptr ? 1 : 0;
    if (gConsole == nullptr)
        return;
    ConsolePrint(COLOR_WHITE, "Object Manager Statistics");
    ConsolePrint(COLOR_WHITE, "%d lightmapped object(s)", lightmapped);
    ConsolePrint(COLOR_WHITE, "%d texels (%.3fMB)", int32_t(texels), double(texels) * 4.0 / 1048576.0);
    ConsolePrint(COLOR_WHITE, "%d vertex-lighted object(s)", 0);
    ConsolePrint(COLOR_WHITE, "%d object triangles(s)", int32_t(triangles));
    ConsolePrint(COLOR_WHITE, "%d terrain triangles(s)", tiles * 512);
    ConsolePrint(COLOR_WHITE, "%d lights", lights);
    ConsolePrint(COLOR_WHITE, "%d dynamic lights", dynamicLights);
}

void CObjectManager::CollectNameUsage(NameUsageSink sink, void* context)
{
    if (sink == nullptr)
        return;
    if (gTemplateManager)
    {
        int32_t position = 0;
        while (CBaseTemplate* objectTemplate = gTemplateManager->NextTemplate(position))
        {
            if (objectTemplate->HasTemplateFileName())
                sceneoptimisation::RecordWords(objectTemplate->Object_class,
                                               "T:" + objectTemplate->GetTemplateName(), sink, context);
        }
    }
    if (rootObject)
    {
        CDynArray<CBaseObject*> all;
        rootObject->CollectHierarchy(all, false);
        for (int32_t i = 0; i < all.GetCount(); ++i)
            sceneoptimisation::RecordWords(all[i]->Object_class_modifier, std::string("O:") + all[i]->Name,
                                           sink, context);
    }
}

void CObjectManager::CopyObjectSets(CBaseObject* object, CBaseObject* source, bool wholeHierarchy)
{
    if (object == nullptr || source == nullptr)
        return;
    if (!wholeHierarchy)
    {
        source->CloneObjectSetsTo(object);
        return;
    }
    CDynArray<CBaseObject*> members;
    source->CollectHierarchy(members, true);
    for (int32_t i = 0; i < members.GetCount(); ++i)
        members[i]->CloneObjectSetsTo(object);
}
