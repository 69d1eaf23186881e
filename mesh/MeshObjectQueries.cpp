// CMeshObject's read-only queries on its template's geometry, materials and slots, the
// physics-body calls scripts make (answered without a physics engine) and the statistics
// print of the debug console.
#include "mesh/MeshObject.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "files/MaterialList.h"
#include "mesh/CollisionTypeNames.h"
#include "mesh/MeshTemplate.h"
#include "mesh/MeshTemplateRender.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/animation/AnimSoundKeys.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshNode.h"
#include "render/MeshMaterial.h"
#include "render/MeshShaderBatch.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "scene/PhysicsDoll.h"

#include <chrono>
#include <cstring>
#include <strings.h>
#include <vector>

namespace meshobjectqueries
{
constexpr int32_t kCollisionNone = 4;

// Null when the object has no template or the template no mesh data; callers test this one pointer
// instead of both.
const CMeshGeometry* GeometryOf(const CMeshObject& object)
{
    CMeshTemplate* meshTemplate = object.GetMeshTemplate();
    return meshTemplate ? meshTemplate->GetMeshData() : nullptr;
}

// The material group holding the triangle; null when none does.
const CMeshMaterial* GroupOfTriangle(const CMeshGeometry& geometry, int32_t triangle)
{
    if (triangle < 0)
        return nullptr;
    // The groups hold consecutive triangle ranges and endTriangle is exclusive, so the first group
    // whose end lies above the number is the right one. With ends 10 and 25, triangle 9 is in the
    // first group, 10 in the second and 25 in none. This relies on the list being in ascending
    // order.
    for (const CMeshMaterial* m = geometry.GetMaterials(); m; m = m->GetNext())
        if (triangle < m->endTriangle)
            return m;
    return nullptr;
}
} // namespace meshobjectqueries

int32_t CMeshObject::GetMeshTriangleCount() const
{
    const CMeshGeometry* geometry = meshobjectqueries::GeometryOf(*this);
    return geometry ? geometry->GetTriangleCount() : 0;
}

bool CMeshObject::IsCollidingTriangleSlow(int32_t triangle) const
{
    const CMeshGeometry* geometry = meshobjectqueries::GeometryOf(*this);
    const CMeshMaterial* group = geometry ? meshobjectqueries::GroupOfTriangle(*geometry, triangle) : nullptr;
    if (group == nullptr)
        return false;
    // Obstacle kinds 0, 3 and 5 do not collide; any other value does. A triangle outside all
    // groups was already answered with false.
    return group->obstacle != 0 && group->obstacle != 3 && group->obstacle != 5;
}

// Gives the position of one corner (0 to 2) of a triangle as stored in the geometry, with no
// object placement applied. On false, out is left as it was.
bool CMeshObject::GetMeshVertex(int32_t triangle, int32_t corner, CVector3& out) const
{
    const CMeshGeometry* geometry = meshobjectqueries::GeometryOf(*this);
    if (geometry == nullptr || triangle < 0 || triangle >= geometry->GetTriangleCount() || corner < 0 ||
        corner > 2 || geometry->GetTriangles() == nullptr)
        return false;
    // In the game a static mesh keeps only its positions once its render data is built.
    int32_t stride = 0;
    const float* positions = geometry->GetPositionArray(stride);
    // Three indices are stored per triangle: triangle 2, corner 1 reads entry 7.
    const uint16_t index = geometry->GetTriangles()[triangle * 3 + corner];
    if (positions == nullptr || index >= geometry->GetVertexCount())
        return false;
    // The stride is in bytes, so the step is made on a byte pointer before reading the three
    // floats. It depends on which array GetPositionArray returned and must not be assumed to be
    // the size of a full vertex.
    const float* p = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(positions) +
                                                    size_t(index) * size_t(stride));
    out = CVector3(p[0], p[1], p[2]);
    return true;
}

// Returns the node's matrix in the object's own space, or the identity for an unknown node, a null
// name or missing geometry.
Matrix CMeshObject::GetNullLocalPositionSlow(const char* nodeName)
{
    Animate(true);
    const CMeshGeometry* geometry = meshobjectqueries::GeometryOf(*this);
    const int32_t node = geometry && nodeName ? geometry->FindNodeByName(nodeName) : -1;
    // Missing geometry has already given -1, so the first half of the test keeps the second from
    // using a null pointer.
    if (node < 0 || node >= geometry->GetNodeCount())
        return Matrix::IDENTITY;
    if (animationMixer)
    {
        // The shared node matrices may hold another object's pose by now. Setting the frame to -1
        // makes AnimateStep's once-per-frame test see a new frame, so the second Animate can fill
        // them for this object again.
        animationMixer->evaluationFrame = -1;
        Animate(true);
    }
    else
    {
        // Without a mixer there is nothing to evaluate, so the geometry itself sets the node
        // matrices that are read below.
        geometry->ResetNodePose();
    }
    return gNodeGlobalMatrices[node];
}

// An unknown node gives the identity from the local query, so the result is then the object's own
// renderMatrix.
Matrix CMeshObject::GetNullPositionSlow(const char* nodeName)
{
    const Matrix local = GetNullLocalPositionSlow(nodeName);
    return local * renderMatrix;
}

int32_t CMeshObject::GetTotalTextureSize() const
{
    const CMeshGeometry* geometry = meshobjectqueries::GeometryOf(*this);
    if (geometry == nullptr)
        return 0;
    std::vector<int32_t> seen;
    int32_t total = 0;
    for (const CMeshMaterial* m = geometry->GetMaterials(); m; m = m->GetNext())
    {
        const int32_t id = m->GetTextureIndex();
        // Several materials can share one texture, so each index is counted once: textures 4, 7
        // and 4 add up the sizes of 4 and 7 only. An index without a loaded texture adds nothing.
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        seen.push_back(id);
        const CTexture* texture = gTextureManager ? gTextureManager->GetTexture(id) : nullptr;
        if (texture)
            total += texture->GetDeviceBytes();
    }
    return total;
}

int32_t CMeshObject::GetMaterialCount() const
{
    const CMeshGeometry* geometry = meshobjectqueries::GeometryOf(*this);
    int32_t count = 0;
    // The materials form a linked list without a stored count, so each call walks it; keep the
    // result instead of calling this in a loop condition.
    for (const CMeshMaterial* m = geometry ? geometry->GetMaterials() : nullptr; m; m = m->GetNext())
        ++count;
    return count;
}

// True as soon as one material has the value 0 in enabled. That field holds a material kind, as
// its use with IsHiddenMaterialKind in GetDebugString shows, and is not a plain on/off switch.
bool CMeshObject::HasCollidingTexture() const
{
    const CMeshGeometry* geometry = meshobjectqueries::GeometryOf(*this);
    for (const CMeshMaterial* m = geometry ? geometry->GetMaterials() : nullptr; m; m = m->GetNext())
        if (m->enabled == 0)
            return true;
    return false;
}

// Separates two cases: null means that the group does not exist, while "n/a" means that the group
// exists but has no usable environment material.
const char* CMeshObject::GetEnvMaterialNameSlow(int32_t group) const
{
    const CMeshGeometry* geometry = meshobjectqueries::GeometryOf(*this);
    const CMeshMaterial* m = geometry ? geometry->GetMaterials() : nullptr;
    // Stops early at the end of the list, leaving null for a number that is too large. A negative
    // number does not move at all and would name the first group, hence the extra test below.
    for (int32_t i = 0; m && i < group; ++i)
        m = m->GetNext();
    if (m == nullptr || group < 0)
        return nullptr;
    // Stored as a signed byte: 255 is "none".
    const int32_t index = int8_t(m->environmentMaterial);
    // Values from 128 to 255 become negative through the cast, so they are all answered like
    // "none", as is an index past the material list.
    if (index < 0 || index >= gMaterialList.GetCount())
        return "n/a";
    const char* name = gMaterialList.GetName(index);
    return name && name[0] ? name : "n/a";
}

const CAnimationSlot* CMeshObject::FindAnimationSlotByName(const char* slotName) const
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr || slotName == nullptr)
        return nullptr;
    const int32_t index = meshTemplate->FindAnimationSlot(slotName, false);
    const auto& slots = meshTemplate->GetAnimationSlots();
    // The index is checked against the list on both sides, since a failed search gives a negative
    // one.
    return index >= 0 && index < slots.GetCount() ? slots[index] : nullptr;
}

float CMeshObject::GetAnimationTime(const char* slotName) const
{
    const CAnimationSlot* slot = FindAnimationSlotByName(slotName);
    // An unknown slot and a slot of length 0 both give 0, so the result cannot tell whether the
    // animation exists.
    return slot ? slot->time : 0.0f;
}

float CMeshObject::GetAnimationInterpolationTime(const char* slotName) const
{
    const CAnimationSlot* slot = FindAnimationSlotByName(slotName);
    return slot ? slot->interpolationTime : 0.0f;
}

float CMeshObject::GetEventTime(const char* slotName, const char* eventName) const
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr || slotName == nullptr)
        return 0.0f;
    // An unknown slot name is passed on as a negative index, which GetEventTimeInSlot answers with
    // 0.
    return GetEventTimeInSlot(meshTemplate->FindAnimationSlot(slotName, false), eventName);
}

// Finds the key that raises the event and returns its time. The result is 0 for a missing slot or
// event, just as for an event at the very start.
float CMeshObject::GetEventTimeInSlot(int32_t slotIndex, const char* eventName) const
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr || eventName == nullptr || slotIndex < 0)
        return 0.0f;
    const CDynArray<CAnimationSlot*>& slots = meshTemplate->GetAnimationSlots();
    const CAnimationSlot* slot = slotIndex < slots.GetCount() ? slots[slotIndex] : nullptr;
    if (slot == nullptr)
        return 0.0f;
    // The event a key raises, not the key's own name: keys are often named after the
    // sound they play.
    const int32_t key = slot->soundKeys.GetKeyIndexByEvent(eventName);
    return key >= 0 ? GetAnimationEventTime(slots, slotIndex, key) : 0.0f;
}

const char* CMeshObject::GetCollisionTypeString() const
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    const int32_t kind = meshTemplate ? meshTemplate->Collision_Type : -1;
    // Without a template the kind is -1, so this range test covers that case as well as values
    // outside the name table.
    if (kind < 0 || kind >= kCollisionTypeCount)
        return "";
    return kCollisionTypeNames[kind];
}

bool CMeshObject::HasCollisionGeometry() const
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    return meshTemplate && meshTemplate->HasCollisionGeometry();
}

const char* CMeshObject::CheckMeshTextures() const
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    return meshTemplate ? meshTemplate->GetMaterialCheckText() : "";
}

bool CMeshObject::EnableAIPathBlockade(bool)
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    // The argument has no influence: the answer only tells whether the template asks for a dynamic
    // blockade and the object has a physics doll.
    return meshTemplate && meshTemplate->AIPath_DynamicBlockade != 0 && physicsDoll != nullptr;
}

bool CMeshObject::CastsLightmapShadow() const
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    // Both sides must agree: the object's own switch and the template's lightmap setting.
    // UsesLightmap follows the same rule for receiving.
    return Cast_shadow != 0 && meshTemplate && meshTemplate->Cast_lightmap_shadow != 0;
}

bool CMeshObject::UsesLightmap() const
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    return Receive_shadow != 0 && meshTemplate && meshTemplate->Receive_lightmap_shadow != 0;
}

void CMeshObject::ComputeLightmap()
{
    // The lightmap is computed in the bind pose: an animated pose must not move or widen
    // the lit surface.
    if (animationMixer)
        animationMixer->ResetBoxes();
    // Tested only after the boxes were reset, so the reset takes place for objects without a
    // lightmap too.
    if (lightmap == nullptr)
        return;
    if (const auto compute = CObjectLightmapTexture::GetComputeHook())
        compute(*lightmap, this);
}

void CMeshObject::LoadLightmap(const LightmapImage& image, bool compressed)
{
    if (lightmap && gTextureManager)
        gTextureManager->CreateLightmapTexture(*lightmap, image, compressed);
    // Done even when no lightmap was created, so the render data is rebuilt in either case.
    ResetRenderData(false);
}

// --- Physics body ---------------------------------------------------------------------------

bool CMeshObject::IsUsingDoll() const
{
    return physicsDoll != nullptr && physicsDoll->IsActive();
}

// Tries to hand the pose to the ragdoll. The result is false on every path, so callers cannot read
// from it whether the doll took over.
bool CMeshObject::ActivatePhysicsAnimation(int32_t, int32_t, int32_t, CMeshObject* other)
{
    if (physicsDoll == nullptr)
        return false;
    const auto started = std::chrono::steady_clock::now();
    // The doll is told the active state of the other object's doll; a missing object or doll
    // counts as 0.
    const int32_t otherActive = other && other->physicsDoll ? other->physicsDoll->active : 0;
    const bool took = physicsDoll->StartRagdoll(2, 0.0f, 0.0f, 0.0f, otherActive);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ConsolePrint(COLOR_YELLOW, "UseDoll:  = %.3f sec.", seconds);
    // The physics channel is started only if the doll took over. It sits on the root node with
    // full weight and fades in over 0.25, which blends from the current pose instead of jumping.
    if (took)
        StartPhysicsAnimation("root", 1, 1.0f, 0.25f);
    return false;
}

bool CMeshObject::DeactivatePhysicsAnimation()
{
    // Both must exist, or nothing is cleared. The channels are removed first, then the mixer is
    // reset, and the boxes go back last so that no animation's boxes remain.
    if (physicsDoll && animationMixer)
    {
        animationMixer->RemoveAllAnimations(nullptr);
        animationMixer->Reset();
        animationMixer->ResetBoxes();
    }
    return false;
}

// --- Statistics ------------------------------------------------------------------------------

void CMeshObject::GetDebugString()
{
    CBaseObject::GetDebugString();
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr || gConsole == nullptr)
        return;
    const CMeshGeometry& geometry = *meshTemplate->GetMeshData();
    geometry.PrintStatistics();
    const ShaderDefsGroup* group = meshTemplate->FindDefaultShaderDefsGroup();
    ConsolePrint(COLOR_YELLOW, "Shader count: %d, static: %d\n", group ? int32_t(group->batches.size()) : 0,
                 meshTemplate->staticMesh ? 1 : 0);
    ConsolePrint(COLOR_YELLOW, "Solid shader count: %d\n", int32_t(solidPieces.size()));
    // The same buffer decides in AnimateStep: only a template without it is skinned in software
    // into the animation buffer.
    if (meshTemplate->vertexBuffer)
        ConsolePrint(COLOR_YELLOW, "Vertex buffer size: %d\n", meshTemplate->vertexBuffer->GetDeviceSize());
    else
        ConsolePrint(COLOR_YELLOW, "No static vertex buffer present. Animation buffer in use.\n");
    int32_t largest = 0;
    int32_t index = 0;
    int32_t start = 0;
    for (const CMeshMaterial* m = geometry.GetMaterials(); m; m = m->GetNext(), ++index)
    {
        // Each group starts where the previous one ended. Taking the larger value keeps a range
        // from turning negative: ends 10, 8 and 25 give 0 to 10, an empty range and 10 to 25.
        const int32_t end = std::max(m->endTriangle, start);
        // Hidden kinds are not counted, but start still moves past their triangles, and index
        // rises too, so the printed numbers match the positions in the material list.
        if (!IsHiddenMaterialKind(m->enabled))
        {
            const int32_t bones = meshTemplate->CountNodesOfTriangles(start, end - start);
            ConsolePrint(COLOR_WHITE, "    Shader %02d: %d bones\n", index, bones);
            // The largest bone count of one visible group is kept for the summary, as each group
            // is printed as a shader of its own.
            largest = std::max(largest, bones);
        }
        start = end;
    }
    ConsolePrint(COLOR_YELLOW, "Max bones per shader: %d\n", largest);
    ConsolePrint(COLOR_YELLOW, "%s skinning in use",
                 meshTemplate->hardwareSkinning ? "Hardware" : "Software");
}
