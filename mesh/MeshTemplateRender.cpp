// CMeshTemplate render data: material ranges merged into batches, the shader decisions
// that choose static, software or hardware skinning, bone palettes, tangent frames, the
// editor's edge batches and the merged buffers of optimised groups.
#include "mesh/MeshTemplate.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/RenderingFeel.h"
#include "mesh/animation/AnimationSlot.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/MaterialShaderDefinition.h"
#include "render/MeshMaterial.h"
#include "render/RenderStates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Stands for no restriction: node numbers are single bytes, so a range can use at most 256
// different nodes and never reaches 1024.
constexpr int32_t kNoBoneLimit = 1024;
// The Optimizable_hierarchy value that makes BuildRenderData keep the vertices after the build.
constexpr int32_t kDynamicMesh = 4;

// The nodes that move a vertex: every influence it has, at most four.
template <typename Visit> void ForEachVertexNode(const CMeshGeometry& geometry, int32_t vertex, Visit visit)
{
    // Visits nothing when the geometry has no skinning arrays or the vertex number is past the
    // end, so callers may pass raw triangle indices unchecked. Such a vertex simply contributes no
    // nodes.
    const uint32_t* spans = geometry.GetSpans();
    const uint32_t* influences = geometry.GetInfluences();
    if (spans == nullptr || influences == nullptr || vertex >= geometry.GetVertexCount())
        return;
    // A span packs the first influence in its low 24 bits and the count in the high 8. For example
    // 0x03000010 means three influences starting at number 16. Counts above four are cut, because
    // a skinning record has four slots.
    const uint32_t span = spans[vertex];
    const uint32_t first = span & 0xFFFFFF;
    const uint32_t count = std::min<uint32_t>(span >> 24, 4);
    for (uint32_t i = 0; i < count; ++i)
    {
        // A span that runs past the influence array ends the visit early; the influences before
        // that point have already been delivered.
        if (int64_t(first + i) >= geometry.GetInfluenceCount())
            return;
        // The low byte is the node and the upper 24 bits are the weight, where 0xFFFFFF is 1.0.
        // For example 0x80000005 is node 5 with a weight of about 0.5.
        const uint32_t word = influences[first + i];
        visit(int32_t(i), uint8_t(word & 0xFF), float(word >> 8) / 16777215.0f);
    }
}

bool SkinsWithBones(const CHardwareShader* shader)
{
    return shader && shader->IsLoaded() && shader->IsSkinningShader();
}

// The skinning shader a definition stands for: its own, else the one its shader names.
CHardwareShader* SkinningShaderOf(const CMaterialShaderDefinition& definition)
{
    // Returns null when neither the definition's own shader nor its named replacement is loaded
    // and skins. The bone limit and the shader decision both go through this lookup, so they judge
    // the same shader.
    CHardwareShader* shader = definition.GetShader();
    if (SkinsWithBones(shader))
        return shader;
    if (shader == nullptr)
        return nullptr;
    const char* replacement = shader->GetSkinningReplacement();
    if (replacement == nullptr || replacement[0] == '\0')
        return nullptr;
    CHardwareShader* named = gHardwareShaderManager.GetShader(replacement, false, false);
    // The replacement must itself be a loaded skinning shader; a replacement that it names in turn
    // is not followed.
    return SkinsWithBones(named) ? named : nullptr;
}

template <typename Visit> void ForEachEnabledDefinition(const CMeshMaterial& material, Visit visit)
{
    // Hidden definitions are skipped, so a shader that is switched off neither lowers the bone
    // limit nor vetoes shaders.
    for (CMaterialShaderDefinition* at = material.GetFirstShaderDefinition(); at; at = at->GetNext())
    {
        if (at->visible)
            visit(*at);
    }
}

bool AllowsMerging(const CMeshMaterial& material)
{
    // All definitions count here, hidden ones too: a single one with a blend mode other than 0
    // keeps the material in a batch of its own. A material without definitions may merge.
    bool allowed = true;
    for (CMaterialShaderDefinition* at = material.GetFirstShaderDefinition(); at; at = at->GetNext())
        allowed = allowed && at->blendMode == 0;
    return allowed;
}

// The sort kind a definition's batches end in: forced, else from the alpha test.
int32_t EffectiveSortKind(const CMeshMaterial& material, const CMaterialShaderDefinition& definition)
{
    // A forced mode wins over the alpha test. Without one, alpha test 1 gives 3, alpha test 2
    // gives 4 and anything else gives 2, the one kind that BuildShaderBatches accepts for uniform
    // batches.
    if (material.forcedSortMode != 0)
        return material.forcedSortMode;
    if (definition.alphaTest == 1)
        return 3;
    if (definition.alphaTest == 2)
        return 4;
    return 2;
}

bool IsPlainBlendMode(int32_t mode)
{
    // Modes outside the table are not plain; the test must come before the row is read.
    if (mode < 0 || mode >= kBlendRowCount)
        return false;
    const BlendRow& row = gBlendRows[mode];
    return row.destBlend == 1 || row.destBlend == -1;
}

bool IsGroupNameLess(const std::unique_ptr<ShaderDefsGroup>& group, const char* name)
{
    // Groups are kept in strcmp order of their names. The binary searches below depend on it, so a
    // new group has to go in through EnsureGroup or be the first in an empty list.
    return std::strcmp(group->name.c_str(), name) < 0;
}

void CopyToDeviceForMode(CVertexBuffer& buffer)
{
    // The flag is true in game mode alone. Other modes pass false, since the editor's edge batches
    // and later rebuilds work from data held in memory.
    buffer.CopyToDevice(gEngineMode == ENGINE_LOCAL_GAME);
}
} // namespace

// Brings the template back to its state before a build, and is also the first step of each
// rebuild. The flags get their starting values here because the build steps mostly just raise
// them, or in the case of uniformBatches lower it.
void CMeshTemplate::ReleaseRenderData()
{
    // Called first, while the groups and buffers still exist for whoever needs to let go of them.
    OnReleaseRenderData();
    // Batches go before the buffers: their primitive ranges hold plain pointers to the index
    // buffers released below.
    shaderDefsGroups.clear();
    edgeBatches.clear();
    vertexBuffer.reset();
    lightmapVertexBuffer.reset();
    indexBuffer.reset();
    edgeIndexBuffer.reset();
    tangentFrames.reset();
    renderRanges.clear();
    rangeGeometry.clear();
    usedVertexCount = 0;
    hardwareSkinning = 0;
    needsDominantLight = 0;
    objectsMerged = 0;
    usesLightmapCoordinates = 0;
    staticMesh = 0;
    // Starts at 1 because CollectMaterialRanges and BuildShaderBatches only ever clear it; left at
    // 0 it would stay 0 through the next build.
    uniformBatches = 1;
    ReleaseTextures();
}

void CMeshTemplate::RefreshShaderBatches()
{
    for (const auto& group : shaderDefsGroups)
    {
        for (const auto& batch : group->batches)
        {
            // Hands the batch its own material and definition again, then repeats the upgrade, in
            // the same order as BuildShaderBatches makes and upgrades a batch. Geometry, bounds
            // and palettes are not rebuilt.
            batch->Assign(batch->GetMaterial(), batch->GetDefinition());
            if (hardwareSkinning)
                batch->UpgradeShader();
        }
    }
}

void CMeshTemplate::RebuildIfMerged()
{
    // BuildMergedObjects overwrites the template's own index and vertex buffers, so a template
    // that was merged cannot be patched up and needs a full reload. Unmerged templates are left
    // alone.
    if (objectsMerged)
        ReloadResources(true);
}

ShaderDefsGroup* CMeshTemplate::FindDefaultShaderDefsGroup() const
{
    // Gives null when nothing has been built, which callers must check.
    const auto at =
        std::lower_bound(shaderDefsGroups.begin(), shaderDefsGroups.end(), "Default", IsGroupNameLess);
    return at != shaderDefsGroups.end() && (*at)->name == "Default" ? at->get() : nullptr;
}

ShaderDefsGroup* CMeshTemplate::FindShaderDefsGroup(const char* name) const
{
    // A null name means the default group, and so does a name that no group has. The result is
    // therefore null only when the default group is missing as well.
    if (name == nullptr || std::strcmp(name, "Default") == 0)
        return FindDefaultShaderDefsGroup();
    const auto at = std::lower_bound(shaderDefsGroups.begin(), shaderDefsGroups.end(), name, IsGroupNameLess);
    if (at != shaderDefsGroups.end() && (*at)->name == name)
        return at->get();
    return FindDefaultShaderDefsGroup();
}

namespace
{
ShaderDefsGroup* EnsureGroup(std::vector<std::unique_ptr<ShaderDefsGroup>>& groups, const char* name)
{
    // Inserting at the lower bound keeps the list sorted, and a name that several materials share
    // ends in one group. Insertion moves the owning pointers but not the groups, so pointers to a
    // group stay valid.
    const auto at = std::lower_bound(groups.begin(), groups.end(), name, IsGroupNameLess);
    if (at != groups.end() && (*at)->name == name)
        return at->get();
    auto group = std::make_unique<ShaderDefsGroup>();
    group->name = name;
    return groups.insert(at, std::move(group))->get();
}

// Four floats a vertex: the direction of growing v in the triangle planes, with the
// mirroring sign of the triangles' flag byte.
std::unique_ptr<float[]> ComputeTangentFrames(const CMeshGeometry& geometry,
                                              const CMeshGeometryVertex* vertices)
{
    // Works in two passes: each triangle adds its normalised direction to its three corners, then
    // each vertex sum is scaled by its length. Vertices shared by several triangles thus get a
    // blend of their directions.
    const int32_t vertexCount = geometry.GetVertexCount();
    auto frames = std::make_unique<float[]>(size_t(vertexCount) * 4);
    const uint16_t* triangles = geometry.GetTriangles();
    const uint8_t* surfaces = geometry.GetTriangleSurfaces();
    for (int32_t t = 0; t < geometry.GetTriangleCount(); ++t)
    {
        const uint16_t* corner = triangles + t * 3;
        // Triangles with a corner outside the vertex array are left out, as reading them would run
        // past both arrays.
        if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount)
            continue;
        const CMeshGeometryVertex& P = vertices[corner[0]];
        const CMeshGeometryVertex& Q = vertices[corner[1]];
        const CMeshGeometryVertex& R = vertices[corner[2]];
        // The two edges from Q are weighted so that their v differences cancel. With Q at the
        // origin and uv 0,0, P at x = 1 with uv 1,0 and R at y = 1 with uv 0,1, T becomes (1, 0,
        // 0), and the corners below each receive (-1, 0, 0).
        float T[3] = {(P.x - Q.x) * (R.v - Q.v) - (R.x - Q.x) * (P.v - Q.v),
                      (P.y - Q.y) * (R.v - Q.v) - (R.y - Q.y) * (P.v - Q.v),
                      (P.z - Q.z) * (R.v - Q.v) - (R.z - Q.z) * (P.v - Q.v)};
        // Normalising gives large and small triangles equal say. A triangle with no usable texture
        // mapping has a T near zero and is not divided, which would blow up its rounding noise.
        if (std::fabs(T[0]) > 1e-6f || std::fabs(T[1]) > 1e-6f || std::fabs(T[2]) > 1e-6f)
        {
            const float length = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
            for (float& c : T)
                c /= length;
        }
        // Bit 0x80 of the triangle's surface byte selects -1. Geometry without surface bytes gets
        // +1 throughout.
        const float sign = surfaces && (surfaces[t] & 0x80) ? -1.0f : 1.0f;
        for (int32_t k = 0; k < 3; ++k)
        {
            float* frame = frames.get() + size_t(corner[k]) * 4;
            frame[0] -= T[0];
            frame[1] -= T[1];
            frame[2] -= T[2];
            // Assigned, not summed: where triangles with different signs share a vertex, the last
            // one in triangle order decides.
            frame[3] = sign;
        }
    }
    for (int32_t v = 0; v < vertexCount; ++v)
    {
        float* frame = frames.get() + size_t(v) * 4;
        const float length = std::sqrt(frame[0] * frame[0] + frame[1] * frame[1] + frame[2] * frame[2]);
        // Reached by vertices that no triangle uses and by sums that cancel out exactly. They get
        // a fixed x direction, which avoids a division by zero.
        if (length == 0.0f)
        {
            frame[0] = 1.0f;
            frame[1] = 0.0f;
            frame[2] = 0.0f;
            continue;
        }
        for (int32_t k = 0; k < 4; ++k)
            frame[k] /= length;
    }
    return frames;
}

std::unique_ptr<CVertexBuffer> MakeLightmapBuffer(const CMeshGeometry& geometry, int32_t count)
{
    // Always an owned copy: in game mode the geometry frees its arrays after the upload,
    // and the copy itself goes once the device holds it.
    auto buffer = std::make_unique<CVertexBuffer>(true, 0);
    // The count is the template's used vertex count, the same as in the main vertex buffer, so one
    // index addresses both buffers. The caller makes sure that the coordinates exist.
    buffer->SetData(VERTEX_TEXCOORD1, count, geometry.GetLightmapCoordinates(), true);
    CopyToDeviceForMode(*buffer);
    return buffer;
}
} // namespace

// Restores the vertices, throws away the old render data, builds the new and lastly lets go of
// vertices the game no longer needs. A template whose resources are released is left untouched.
void CMeshTemplate::BuildRenderData()
{
    if (stateFlags & TEMPLATE_STATE_RESOURCES_RELEASED)
        return;
    if (!m_geometry.RestoreVertexData(m_meshFileName.c_str()))
    {
        // Nothing is built on vertices that are not there.
        ConsolePrint(COLOR_RED, "Render data of mesh %s not built: its vertices could not be restored\n",
                     GetTemplateName().c_str());
        ReleaseRenderData();
        return;
    }
    // Comes after the restore and before AcquireTextures: releasing ends with ReleaseTextures, so
    // the other order would drop the textures just acquired.
    ReleaseRenderData();
    AcquireTextures();
    m_geometry.ComputeCollisionBox();

    // Stays false when there is no geometry to draw or when the mesh is skinned in software;
    // ReleaseVertexData is told which case it was.
    bool builtVertexBuffer = false;
    const int32_t vertexCount = m_geometry.GetVertexCount();
    const int32_t triangleCount = m_geometry.GetTriangleCount();
    // An empty mesh is reported and gets no buffers or batches, but the build still runs on to
    // OnRenderDataBuilt. A template that has no geometry by design gets no message.
    if (Has_geometry && (vertexCount == 0 || triangleCount == 0 || m_geometry.GetVertices() == nullptr ||
                         m_geometry.GetTriangles() == nullptr))
    {
        ConsolePrint(COLOR_RED, "Warning! Mesh %s has %d vertices, %d triangles.\n",
                     GetTemplateName().c_str(), vertexCount, triangleCount);
    }
    else if (Has_geometry)
    {
        builtVertexBuffer = BuildDeviceData();
    }

    // Runs before the vertices may be released below, so the hook still finds them in memory.
    OnRenderDataBuilt();
    // A software-skinned mesh keeps its vertices: its objects skin them every frame.
    if (Optimizable_hierarchy != kDynamicMesh && gEngineMode == ENGINE_LOCAL_GAME)
        m_geometry.ReleaseVertexData(builtVertexBuffer, false);
}

namespace
{
// Material ranges: every drawn or destructible group, in geometry order. A hidden or
// destroyed group makes the batches other than uniform.
std::vector<MeshRenderRange> CollectMaterialRanges(CMeshGeometry& geometry, uint8_t& uniformBatches,
                                                   int32_t& totalTriangles)
{
    const int32_t triangleCount = geometry.GetTriangleCount();
    std::vector<MeshRenderRange> ranges;
    int32_t start = 0;
    for (CMeshMaterial* material = geometry.GetMaterials(); material; material = material->GetNext())
    {
        // A material stores just its end; its start is the end of the one before. The clamp keeps
        // ranges in order and inside the mesh: with 20 triangles, ends of 10, 8 and 25 give 0 to
        // 10, an empty range, and 10 to 20.
        const int32_t end = std::clamp(material->endTriangle, start, triangleCount);
        if (material->enabled == 0 || material->enabled == 6)
        {
            // The group yields no range, yet start still moves past its triangles below; otherwise
            // the next material would draw them.
            uniformBatches = 0;
        }
        else
        {
            // The zero is the first index, which MergeEqualRanges fills in once it knows where the
            // range lands in the output.
            ranges.push_back({material, start, 0, end - start});
            totalTriangles += end - start;
        }
        start = end;
    }
    return ranges;
}

// The fewest bones any skinning shader of the ranges' definitions takes.
int32_t FindBoneLimit(const std::vector<MeshRenderRange>& ranges)
{
    // The strictest shader decides for the whole mesh. With shaders that take 28 and 20 bones the
    // limit is 20; with no skinning shader it stays at 1024 and merging is not held back.
    int32_t boneLimit = kNoBoneLimit;
    for (const MeshRenderRange& range : ranges)
    {
        ForEachEnabledDefinition(*range.material,
                                 [&](CMaterialShaderDefinition& definition)
                                 {
                                     if (CHardwareShader* shader = SkinningShaderOf(definition))
                                         boneLimit = std::min(boneLimit, shader->GetMaxBones());
                                 });
    }
    return boneLimit;
}

// Equal materials are drawn as one batch when they blend nothing and, on an animated
// mesh, their bones together still fit the shaders. The merged ranges' indices are
// appended to output.
std::vector<MeshRenderRange> MergeEqualRanges(const CMeshGeometry& geometry,
                                              const std::vector<MeshRenderRange>& ranges, bool staticMesh,
                                              int32_t boneLimit, std::vector<uint16_t>& output)
{
    const uint16_t* triangles = geometry.GetTriangles();
    auto collectNodes = [&](const MeshRenderRange& range, std::vector<uint8_t>& nodes)
    {
        // Adds the nodes the range's corners use that are not in the list yet, so calling it on a
        // list already filled for another range gives the union of both.
        for (int32_t i = range.firstTriangle * 3; i < (range.firstTriangle + range.triangleCount) * 3; ++i)
        {
            ForEachVertexNode(geometry, triangles[i],
                              [&](int32_t, uint8_t node, float)
                              {
                                  if (std::find(nodes.begin(), nodes.end(), node) == nodes.end())
                                      nodes.push_back(node);
                              });
        }
    };
    auto appendIndices = [&](const MeshRenderRange& range)
    {
        output.insert(output.end(), triangles + range.firstTriangle * 3,
                      triangles + (range.firstTriangle + range.triangleCount) * 3);
    };
    std::vector<MeshRenderRange> merged;
    std::vector<bool> taken(ranges.size(), false);
    // Greedy and in order: the first free range opens a batch and takes in later equal ones.
    // Batches therefore follow the order of their first materials.
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        if (taken[i])
            continue;
        MeshRenderRange range = ranges[i];
        // From here on the batch is located by firstIndex in the output. firstTriangle still
        // points into the geometry and, after a merge, describes just the first of the joined
        // ranges.
        range.firstIndex = int32_t(output.size());
        appendIndices(range);
        if (AllowsMerging(*range.material))
        {
            std::vector<uint8_t> nodes;
            if (!staticMesh)
                collectNodes(range, nodes);
            for (size_t j = i + 1; j < ranges.size(); ++j)
            {
                if (taken[j] || !range.material->Equals(*ranges[j].material))
                    continue;
                if (!staticMesh)
                {
                    std::vector<uint8_t> together = nodes;
                    collectNodes(ranges[j], together);
                    // Skips this range but keeps looking. With a limit of 20, a batch of 12 nodes
                    // refuses an equal range that adds 10 (22), yet still takes a later one that
                    // adds 5 (17). The refused range opens its own batch in a later turn of the
                    // outer loop.
                    if (int32_t(together.size()) > boneLimit)
                        continue;
                    // The larger list is kept only after the range has been accepted, so refused
                    // ranges leave no nodes behind.
                    nodes.swap(together);
                }
                // The indices go directly behind those already in the batch. Nothing else is
                // appended until this batch is finished, which is what lets firstIndex and
                // triangleCount describe it as one run.
                appendIndices(ranges[j]);
                range.triangleCount += ranges[j].triangleCount;
                taken[j] = true;
            }
        }
        merged.push_back(range);
    }
    // A range that exceeds the bone limit by itself is still returned here; BuildBonePalettes is
    // where an oversized palette is reported.
    return merged;
}

// Whether the batches draw with the materials' object shaders, skin by vertex programs, and
// whether vertex programs may skin at all.
struct ShaderDecision
{
    bool useShaders = false;
    // True only together with useShaders and canSkin.
    bool hwSkin = false;
    // Can be true while the other two are false, when skinning is forced but object shaders are
    // off.
    bool canSkin = false;
};

// Shader decisions: object shaders, and skinning by vertex programs.
ShaderDecision DecideShaders(const std::vector<MeshRenderRange>& renderRanges, bool staticMesh)
{
    // Begins with what the settings and the device permit, then lets the definitions veto it. The
    // loop never turns useShaders or hwSkin on, so the order of the ranges does not matter.
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    const bool shadersInObjects = rendering && rendering->Enable_shaders_in_objects != 0;
    const bool forceSkinning = rendering && rendering->Force_hardware_skinning != 0;
    bool useShaders = shadersInObjects && gHardwareShaderManager.PixelShadersEnabled();
    const bool canSkin = (shadersInObjects || forceSkinning) && gHardwareShaderManager.VertexShadersEnabled();
    bool hwSkin = false;
    bool allPlain = true;
    // A static mesh never asks for skinning programs; for an animated one both shaders and vertex
    // programs must be available.
    if (!staticMesh)
        hwSkin = useShaders && canSkin;
    if (useShaders || hwSkin || (!staticMesh && canSkin))
    {
        for (const MeshRenderRange& range : renderRanges)
        {
            ForEachEnabledDefinition(*range.material,
                                     [&](CMaterialShaderDefinition& definition)
                                     {
                                         CHardwareShader* shader = definition.GetShader();
                                         if (shader == nullptr)
                                         {
                                             // One visible definition without a shader turns
                                             // shaders and hardware skinning off for the whole
                                             // template. The return leaves just this visit; the
                                             // remaining definitions are still looked at.
                                             useShaders = false;
                                             hwSkin = false;
                                             return;
                                         }
                                         if (staticMesh)
                                         {
                                             // A static mesh has no bone palettes, so a skinning
                                             // shader rules out object shaders just as an unloaded
                                             // one does.
                                             if (!shader->IsLoaded() || shader->IsSkinningShader())
                                                 useShaders = false;
                                             return;
                                         }
                                         CHardwareShader* skinning = SkinningShaderOf(definition);
                                         // Measured against the bone count of the material that
                                         // leads the range. One definition without a suitable
                                         // skinning shader is enough to give up hardware skinning
                                         // for all batches.
                                         if (skinning == nullptr ||
                                             skinning->GetMaxBones() < range.material->boneCount)
                                             hwSkin = false;
                                         if (!shader->IsLoaded() || shader->IsSkinningShader())
                                             allPlain = false;
                                     });
        }
        // An animated mesh on a device without vertex programs keeps its object shaders only if
        // they are all loaded and none of them skins; software skinning can then feed them ready
        // vertices.
        if (!staticMesh && !hwSkin && !canSkin && !allPlain)
            useShaders = false;
    }
    return {useShaders, hwSkin, canSkin};
}

// One group for every named definition other than a material's base one.
void AddNamedShaderGroups(const std::vector<MeshRenderRange>& renderRanges,
                          std::vector<std::unique_ptr<ShaderDefsGroup>>& groups)
{
    for (const MeshRenderRange& range : renderRanges)
    {
        const CMaterialShaderDefinition* base = range.material->GetActiveShaderDefinition(true);
        for (CMaterialShaderDefinition* at = range.material->GetFirstShaderDefinition(); at;
             at = at->GetNext())
        {
            // The base definition is drawn by the Default group already. A hidden definition still
            // gets its group, where its own batch is left out later.
            if (at != base)
                EnsureGroup(groups, at->GetName());
        }
    }
}

// What the batches asked of the vertex data: tangents, and how many of them skin in hardware
// with the fewest bones of those skinning shaders.
struct BatchNeeds
{
    // Set by a shader that reads tangents; makes UploadVertexData compute frames, which are
    // otherwise not built.
    bool wantsTangents = false;
    int32_t batchCount = 0;
    // Compared with batchCount in BuildDeviceData: equal means hardware skinning, zero means none,
    // and anything between is the unsupported mix.
    int32_t skinningBatches = 0;
    int32_t paletteLimit = kNoBoneLimit;
};

// One batch per group and range, drawing the group's definition (the base one where the
// material has none of that name); marks what the template's shaders use.
BatchNeeds BuildShaderBatches(CMeshTemplate& mesh, const CMeshGeometry& geometry,
                              const ShaderDecision& decision)
{
    // All batches get the centre of the whole mesh's box, not the centre of their own triangles.
    const CVector3 centre = geometry.GetBoundingBox().GetCenter();
    const float centreVector[3] = {centre.x, centre.y, centre.z};
    BatchNeeds needs;
    const CMeshMaterial* firstMaterial = geometry.GetMaterials();
    for (const auto& group : mesh.shaderDefsGroups)
    {
        const bool isDefault = group->name == "Default";
        for (const MeshRenderRange& range : mesh.renderRanges)
        {
            CMeshMaterial& material = *range.material;
            CMaterialShaderDefinition* base = material.GetActiveShaderDefinition(decision.useShaders);
            CMaterialShaderDefinition* definition = base;
            if (!isDefault)
            {
                // A material that lacks the group's definition falls back to its base one, so
                // switching groups does not make such materials vanish.
                if (CMaterialShaderDefinition* named = material.FindShaderDefinition(group->name.c_str()))
                    definition = named;
            }
            // A group can therefore hold fewer batches than there are ranges. Code that pairs the
            // two has to compare materials, as BuildBonePalettes does, not positions.
            if (definition == nullptr || !definition->visible)
                continue;
            auto batch = std::make_unique<CMeshShaderBatch>(&material, definition);
            // Must precede the shader checks below, so that they ask the shader the batch will
            // draw with and not the one it replaces.
            if (decision.useShaders && decision.hwSkin)
                batch->UpgradeShader();
            auto primitives =
                std::make_unique<CPrimitiveRange>(mesh.indexBuffer.get(), PRIMITIVE_TRIANGLE_LIST);
            // The range refers to the index buffer before that is filled; BuildDeviceData sets the
            // indices afterwards. usedVertexCount has to be final by now.
            primitives->SetRange(range.firstIndex, range.triangleCount * 3, uint16_t(mesh.usedVertexCount));
            batch->SetGeometry(std::move(primitives));
            batch->SetVector(centreVector);
            if (const CHardwareShader* shader = batch->GetShader())
            {
                if (shader->UsesSpecularSource())
                    mesh.needsDominantLight = 1;
                if (shader->UsesLightmap() && geometry.HasLightmapCoordinates())
                    mesh.usesLightmapCoordinates = 1;
                if (shader->UsesTangents())
                    needs.wantsTangents = true;
                // Skinning programs count only where vertex programs may run at all.
                if (decision.canSkin && shader->IsSkinningShader())
                {
                    ++needs.skinningBatches;
                    // Keeps the fewest bones any skinning shader takes, the limit every range's
                    // palette is later held to.
                    needs.paletteLimit = std::min(needs.paletteLimit, shader->GetMaxBones());
                }
            }
            // Compared with the first material of the geometry, which may itself be hidden and
            // have no range.
            const bool sameLook =
                firstMaterial == nullptr || (material.twoSided == firstMaterial->twoSided &&
                                             material.colorWrite == firstMaterial->colorWrite);
            // One batch that differs in look, kind, sort kind or blending is enough to make the
            // template non-uniform; the flag is never raised again here.
            if (!sameLook || material.enabled == 0 || material.enabled == 3 ||
                material.enabled == CMeshMaterial::kKindDestroyedLook ||
                EffectiveSortKind(material, *definition) != 2 || !IsPlainBlendMode(definition->blendMode))
                mesh.uniformBatches = 0;
            ++needs.batchCount;
            group->batches.push_back(std::move(batch));
        }
    }
    return needs;
}

// Each batch's box over the vertices its indices reach, taken while the vertices are still
// held (game mode releases them after the upload). A static mesh only: skinned vertices
// move every frame.
void SetBatchBounds(CMeshTemplate& mesh, const CMeshGeometryVertex* vertices)
{
    const CIndexBuffer* indexBuffer = mesh.indexBuffer.get();
    const uint16_t* indices = indexBuffer ? indexBuffer->GetIndices() : nullptr;
    // The vertex buffer must exist already, so this runs after the upload step has made it. In
    // other cases the boxes are left as Reset leaves them.
    const bool fixedVertices = mesh.staticMesh && !mesh.hardwareSkinning && mesh.vertexBuffer;
    for (const auto& group : mesh.shaderDefsGroups)
    {
        for (const auto& batch : group->batches)
        {
            batch->bounds.Reset();
            const CPrimitiveRange* range = batch->GetGeometry();
            if (!fixedVertices || indices == nullptr || vertices == nullptr || range == nullptr)
                continue;
            // The range is cut to the index buffer. With 30 indices, a range from 24 with 12
            // elements is read from 24 to 30.
            const int32_t first = std::clamp(range->GetFirst(), 0, indexBuffer->GetCount());
            const int32_t end = std::clamp(first + range->GetElementCount(), first, indexBuffer->GetCount());
            for (int32_t i = first; i < end; ++i)
            {
                if (indices[i] >= mesh.usedVertexCount)
                    continue;
                const CMeshGeometryVertex& vertex = vertices[indices[i]];
                batch->bounds.Expand(vertex.x, vertex.y, vertex.z);
            }
        }
    }
}

// Vertex data: a static skinned mesh is uploaded in its rest pose; a hardware-skinned mesh
// gets its palettes, a static one its vertex buffer.
void UploadVertexData(CMeshTemplate& mesh, CMeshGeometry& geometry, const BatchNeeds& needs)
{
    std::unique_ptr<CMeshGeometryVertex[]> posed;
    const CMeshGeometryVertex* vertices = geometry.GetVertices();
    // Influences without movement: the vertices are posed once and the result is used like
    // ordinary static data. This is also the path for a mesh made static because its skinning
    // shaders were mixed.
    if (mesh.staticMesh && geometry.GetInfluences() != nullptr && geometry.GetSpans() != nullptr &&
        geometry.GetNodeCount() > 0)
    {
        posed = std::make_unique<CMeshGeometryVertex[]>(size_t(geometry.GetVertexCount()));
        geometry.BuildPosedVertices(posed.get());
        vertices = posed.get();
    }
    // Uses the same vertices as the upload, so the tangents of a posed mesh match its posed
    // surface and not the raw one.
    if (needs.wantsTangents)
        mesh.tangentFrames = ComputeTangentFrames(geometry, vertices);
    if (mesh.hardwareSkinning)
    {
        // On failure the template is no longer marked as hardware-skinned, which also keeps its
        // tangent frames at the end of this function.
        if (!mesh.BuildBonePalettes(vertices, needs.paletteLimit))
            mesh.hardwareSkinning = 0;
    }
    else if (mesh.staticMesh)
    {
        mesh.vertexBuffer = std::make_unique<CVertexBuffer>(true, 0);
        if (mesh.tangentFrames)
            mesh.vertexBuffer->SetPackedVertices(mesh.usedVertexCount, vertices, mesh.tangentFrames.get(),
                                                 nullptr, true);
        else
            // An owned copy: in game mode the geometry keeps only positions after the upload,
            // so a borrowed array would be left dangling; the copy goes once uploaded.
            mesh.vertexBuffer->SetData(VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0,
                                       mesh.usedVertexCount, vertices, true);
        CopyToDeviceForMode(*mesh.vertexBuffer);
    }
    // After the buffer exists, which the function tests for, and before the posed array goes out
    // of scope.
    SetBatchBounds(mesh, vertices);
    // The frames are packed into the vertex buffer by now. A software-skinned mesh has no such
    // buffer and keeps them.
    if (mesh.staticMesh || mesh.hardwareSkinning)
        mesh.tangentFrames.reset();
}
} // namespace

// The order is fixed by what each step reads: ranges, then shader decisions, used vertex count,
// batches, indices, vertices. Returns whether a vertex buffer was made, which is not the case for
// a software-skinned mesh.
bool CMeshTemplate::BuildDeviceData()
{
    CMeshGeometry& geometry = m_geometry;
    staticMesh = IsStaticMesh() ? 1 : 0;

    int32_t totalTriangles = 0;
    const std::vector<MeshRenderRange> ranges =
        CollectMaterialRanges(geometry, uniformBatches, totalTriangles);
    std::vector<uint16_t> output;
    output.reserve(size_t(totalTriangles) * 3);
    // A static mesh has no palette to fit, so its equal materials merge without a node count.
    const int32_t boneLimit = staticMesh ? kNoBoneLimit : FindBoneLimit(ranges);
    renderRanges = MergeEqualRanges(geometry, ranges, staticMesh != 0, boneLimit, output);

    // The Default group goes in while the list is empty; EnsureGroup then places the named ones
    // around it in sorted order.
    shaderDefsGroups.push_back(std::make_unique<ShaderDefsGroup>());
    shaderDefsGroups.back()->name = "Default";
    const ShaderDecision decision = DecideShaders(renderRanges, staticMesh != 0);
    if (decision.useShaders)
        AddNamedShaderGroups(renderRanges, shaderDefsGroups);

    // Vertices after the last one an index reaches are not uploaded.
    usedVertexCount = 0;
    // The highest index plus one: if the largest index is 41, 42 vertices are uploaded even when
    // some lower ones are unused, since indices are not renumbered.
    for (uint16_t index : output)
        usedVertexCount = std::max(usedVertexCount, int32_t(index) + 1);

    indexBuffer = std::make_unique<CIndexBuffer>(true, 0);
    const BatchNeeds needs = BuildShaderBatches(*this, geometry, decision);
    if (needs.skinningBatches > 0 && needs.skinningBatches < needs.batchCount)
    {
        ConsolePrint(COLOR_RED,
                     "Error. Mixing hw & sw skinning shaders not supported (%s). Animation will not work\n",
                     GetTemplateName().c_str());
        // Treating the mesh as static makes UploadVertexData send it in its rest pose, so it is
        // still drawn, without movement.
        staticMesh = 1;
    }
    else if (needs.skinningBatches > 0)
    {
        hardwareSkinning = 1;
    }

    // Has to come before UploadVertexData: both the bone palettes and the batch boxes read the
    // indices back from this buffer.
    indexBuffer->SetData(int32_t(output.size()), output.data(), true);
    UploadVertexData(*this, geometry, needs);

    if (usesLightmapCoordinates && geometry.HasLightmapCoordinates() && geometry.GetLightmapCoordinates())
        lightmapVertexBuffer = MakeLightmapBuffer(geometry, usedVertexCount);

    // Passes false even in game mode, unlike the vertex data; BuildEdgeBatchesPerBatch reads these
    // indices after the build.
    indexBuffer->CopyToDevice(false);
    for (const MeshRenderRange& range : renderRanges)
    {
        // One plain range per merged material range, independent of shader groups and of whether a
        // definition is visible.
        auto wire = std::make_unique<CPrimitiveRange>(indexBuffer.get(), PRIMITIVE_TRIANGLE_LIST);
        wire->SetRange(range.firstIndex, range.triangleCount * 3, uint16_t(usedVertexCount));
        rangeGeometry.push_back(std::move(wire));
    }
    if (gEngineMode != ENGINE_LOCAL_GAME)
        BuildEdgeBatches();
    return vertexBuffer != nullptr;
}

bool CMeshTemplate::BuildBonePalettes(const CMeshGeometryVertex* vertices, int32_t paletteLimit)
{
    vertexBuffer.reset();
    // Nothing to skin counts as success, and no vertex buffer is made.
    if (usedVertexCount == 0 || m_geometry.GetNodeCount() == 0 || shaderDefsGroups.empty())
        return true;
    bool failed = false;
    // Only the first problem is printed, so one bad mesh does not flood the console, but any of
    // them makes the result false.
    auto fail = [&](const char* format, int32_t value)
    {
        if (!failed)
            ConsolePrint(COLOR_RED, format, value);
        failed = true;
    };
    // A vertex without influences, or one no index reaches, keeps all weights at zero.
    std::vector<MeshSkinningRecord> records(size_t(usedVertexCount),
                                            MeshSkinningRecord{{0, 0, 0, 0}, {0, 0, 0, 0}});
    // The number of the range that wrote each vertex's record, counted from 1 so that 0 can mean
    // not claimed yet.
    std::vector<int32_t> owner(size_t(usedVertexCount), 0);
    const uint16_t* indices = indexBuffer->GetIndices();
    if (indices == nullptr)
        return false;
    // For each group, the first batch that has not received its palette yet. Batches were made in
    // range order, so the cursors only move forward.
    std::vector<size_t> nextBatch(shaderDefsGroups.size(), 0);
    for (size_t r = 0; r < renderRanges.size(); ++r)
    {
        const MeshRenderRange& range = renderRanges[r];
        const int32_t number = int32_t(r) + 1;
        std::vector<uint8_t> palette;
        // Maps a node to its palette place for this range, -1 while unused. With 256 entries any
        // node byte is a valid subscript.
        int16_t nodeToPalette[256];
        std::fill(std::begin(nodeToPalette), std::end(nodeToPalette), int16_t(-1));
        for (int32_t i = range.firstIndex; i < range.firstIndex + range.triangleCount * 3; ++i)
        {
            const uint16_t vertex = indices[i];
            if (vertex >= usedVertexCount)
                continue;
            if (owner[vertex] == number)
                continue;
            if (owner[vertex] != 0)
            {
                // A record stores palette places, and these differ between ranges: node 17 may be
                // place 2 in one and place 0 in another. One vertex cannot serve both, so the
                // first range keeps it and the mesh fails.
                fail("Mesh is not suitable for hardware skinning. Two textures are sharing a vertex\n", 0);
                continue;
            }
            owner[vertex] = number;
            ForEachVertexNode(m_geometry, vertex,
                              [&](int32_t slot, uint8_t node, float weight)
                              {
                                  if (nodeToPalette[node] < 0)
                                  {
                                      // Places are given in order of first use: nodes met as 7, 3,
                                      // 7 give the palette 7, 3 and the places 0, 1, 0.
                                      nodeToPalette[node] = int16_t(palette.size());
                                      palette.push_back(node);
                                  }
                                  records[vertex].bones[slot] = uint8_t(nodeToPalette[node]);
                                  records[vertex].weights[slot] = weight;
                              });
        }
        if (int32_t(palette.size()) > paletteLimit)
            fail("Mesh is not suitable for hardware skinning. At least one shader is influenced by more than "
                 "%d "
                 "bones\n",
                 paletteLimit);
        for (size_t g = 0; g < shaderDefsGroups.size(); ++g)
        {
            auto& batches = shaderDefsGroups[g]->batches;
            // Matching by material steps over groups whose batch for this range was skipped as
            // hidden: their cursor stays put until its own material comes up.
            while (nextBatch[g] < batches.size() && batches[nextBatch[g]]->GetMaterial() == range.material)
                batches[nextBatch[g]++]->SetBonePalette(int32_t(palette.size()), palette.data());
        }
    }
    vertexBuffer = std::make_unique<CVertexBuffer>(true, 0);
    // The tangent pointer is null when no shader asked for tangents. Records and vertices are both
    // indexed by the original vertex number.
    vertexBuffer->SetPackedVertices(usedVertexCount, vertices, tangentFrames.get(), records.data(), true);
    CopyToDeviceForMode(*vertexBuffer);
    return !failed;
}

namespace
{
std::unique_ptr<CMeshShaderBatch> MakeEdgeBatch(CIndexBuffer* buffer, int32_t first, int32_t count,
                                                int32_t vertexCount)
{
    // Edge batches carry neither material nor definition.
    auto batch = std::make_unique<CMeshShaderBatch>(nullptr, nullptr);
    auto lines = std::make_unique<CPrimitiveRange>(buffer, PRIMITIVE_LINE_LIST);
    // Capped before narrowing: a count of 65536 would otherwise turn into 0.
    lines->SetRange(first, count, uint16_t(std::min(vertexCount, 0xFFFF)));
    batch->SetGeometry(std::move(lines));
    return batch;
}
} // namespace

void CMeshTemplate::BuildEdgeBatches()
{
    // Old batches go first, as they point into the edge index buffer. They are gone even if the
    // function returns early for lack of edges or triangles.
    edgeBatches.clear();
    edgeIndexBuffer.reset();
    const int32_t vertexCount = m_geometry.GetVertexCount();
    const uint16_t* triangles = m_geometry.GetTriangles();
    const uint16_t* edges = m_geometry.GetEdges();
    if (edges == nullptr || triangles == nullptr || vertexCount == 0)
        return;
    // Marks the vertices used by materials that are shown; an edge is drawn when both its ends are
    // marked, even if the two ends belong to different materials.
    std::vector<uint8_t> marked(size_t(vertexCount), 0);
    int32_t start = 0;
    for (CMeshMaterial* material = m_geometry.GetMaterials(); material; material = material->GetNext())
    {
        const int32_t end = std::clamp(material->endTriangle, start, m_geometry.GetTriangleCount());
        if (!IsHiddenMaterialKind(material->enabled))
        {
            for (int32_t i = start * 3; i < end * 3; ++i)
            {
                if (triangles[i] < vertexCount)
                    marked[triangles[i]] = 1;
            }
        }
        start = end;
    }
    std::vector<uint16_t> pairs;
    for (int32_t e = 0; e < m_geometry.GetEdgeCount(); ++e)
    {
        const uint16_t a = edges[e * 2];
        const uint16_t b = edges[e * 2 + 1];
        if (a < vertexCount && b < vertexCount && marked[a] && marked[b])
        {
            pairs.push_back(a);
            pairs.push_back(b);
        }
    }
    // Without a visible edge, no buffer and no batch exist; code that draws edges must cope with
    // an empty list.
    if (pairs.empty())
        return;
    edgeIndexBuffer = std::make_unique<CIndexBuffer>(true, 0);
    edgeIndexBuffer->SetData(int32_t(pairs.size()), pairs.data(), true);
    edgeIndexBuffer->CopyToDevice(true);
    edgeBatches.push_back(MakeEdgeBatch(edgeIndexBuffer.get(), 0, int32_t(pairs.size()), vertexCount));
}

// Replaces the single edge batch with one per default batch, so that lines can use the palette of
// the triangles they lie on. If a precondition is missing, the present edge batches stay as they
// are.
void CMeshTemplate::BuildEdgeBatchesPerBatch()
{
    ShaderDefsGroup* group = FindDefaultShaderDefsGroup();
    const int32_t vertexCount = m_geometry.GetVertexCount();
    const uint16_t* edges = m_geometry.GetEdges();
    if (group == nullptr || group->batches.empty() || edges == nullptr || indexBuffer == nullptr ||
        indexBuffer->GetIndices() == nullptr)
        return;
    // Every vertex belongs to the last batch whose range uses it; unused ones to the first.
    std::vector<int32_t> owner(size_t(vertexCount), 0);
    const uint16_t* indices = indexBuffer->GetIndices();
    for (size_t b = 0; b < group->batches.size(); ++b)
    {
        const CPrimitiveRange* range = group->batches[b]->GetGeometry();
        if (range == nullptr)
            continue;
        for (int32_t i = range->GetFirst(); i < range->GetFirst() + range->GetElementCount(); ++i)
        {
            if (i < indexBuffer->GetCount() && indices[i] < vertexCount)
                owner[indices[i]] = int32_t(b);
        }
    }
    std::vector<std::vector<uint16_t>> runs(group->batches.size());
    for (int32_t e = 0; e < m_geometry.GetEdgeCount(); ++e)
    {
        const uint16_t a = edges[e * 2];
        const uint16_t b = edges[e * 2 + 1];
        // An edge whose ends belong to different batches is dropped, since no one palette covers
        // both ends.
        if (a < vertexCount && b < vertexCount && owner[a] == owner[b])
        {
            runs[size_t(owner[a])].push_back(a);
            runs[size_t(owner[a])].push_back(b);
        }
    }
    std::vector<uint16_t> pairs;
    // Runs are joined in batch order, the order the loop below relies on to work out where each
    // begins.
    for (const auto& run : runs)
        pairs.insert(pairs.end(), run.begin(), run.end());
    if (pairs.empty())
        return;
    // Cleared before the buffer is replaced, because the old batches point into it.
    edgeBatches.clear();
    edgeIndexBuffer = std::make_unique<CIndexBuffer>(true, 0);
    edgeIndexBuffer->SetData(int32_t(pairs.size()), pairs.data(), true);
    edgeIndexBuffer->CopyToDevice(true);
    int32_t first = 0;
    for (size_t b = 0; b < runs.size(); ++b)
    {
        // Empty runs get no batch and do not move first. Runs of 6, 0 and 4 indices give batches
        // at 0 with 6 and at 6 with 4.
        if (runs[b].empty())
            continue;
        auto batch = MakeEdgeBatch(edgeIndexBuffer.get(), first, int32_t(runs[b].size()), vertexCount);
        // The vertex records hold places in this palette, so the lines need the same one to move
        // with their triangles.
        const std::vector<uint8_t>& palette = group->batches[b]->GetBonePalette();
        batch->SetBonePalette(int32_t(palette.size()), palette.data());
        edgeBatches.push_back(std::move(batch));
        first += int32_t(runs[b].size());
    }
}

// Bakes all members of a group into the Default group's batches, in world space. One pass counts
// the indices per batch, a second fills them, and the shared buffers are replaced only after the
// size check. Other groups are not touched.
void CMeshTemplate::BuildMergedObjects(const std::vector<MergedMeshMember>& members)
{
    ShaderDefsGroup* group = FindDefaultShaderDefsGroup();
    if (group == nullptr || group->batches.empty() || indexBuffer == nullptr)
        return;
    for (const auto& batch : group->batches)
    {
        // Emptied up front, so every early return below leaves batches that draw nothing instead
        // of stale ranges.
        if (CPrimitiveRange* range = batch->GetGeometry())
            range->SetRange(0, 0, 0);
        // The members' vertices stand where the members do: only the object's box holds them.
        batch->bounds.Reset();
    }
    const CMeshGeometry& geometry = m_geometry;
    const CMeshGeometryVertex* vertices = geometry.GetVertices();
    const uint16_t* triangles = geometry.GetTriangles();
    // 64-bit products, since a large mesh times many members could overflow 32 bits.
    const int64_t memberVertices = int64_t(geometry.GetVertexCount()) * int64_t(members.size());
    const int64_t memberTriangles = int64_t(geometry.GetTriangleCount()) * int64_t(members.size());
    if (memberVertices == 0 || memberTriangles == 0 || vertices == nullptr || triangles == nullptr)
        return;

    auto shows = [](const CMeshMaterial& material, bool destroyed)
    {
        // Decides for one member: hidden kinds never show, the destroyed look shows on destroyed
        // members, the intact look on the others, and any remaining kind on both.
        if (IsHiddenMaterialKind(material.enabled))
            return false;
        if (material.enabled == CMeshMaterial::kKindDestroyedLook)
            return destroyed;
        if (material.enabled == CMeshMaterial::kKindIntactLook)
            return !destroyed;
        return true;
    };
    auto batchOf = [&](const CMeshMaterial& material) -> int32_t
    {
        for (size_t b = 0; b < group->batches.size(); ++b)
        {
            // Looks by equality, not by pointer, because merged ranges keep only the first of
            // several equal materials. The first match wins; -1 means no batch draws this
            // material.
            if (group->batches[b]->GetMaterial() && group->batches[b]->GetMaterial()->Equals(material))
                return int32_t(b);
        }
        return -1;
    };

    // First pass: how many indices each batch receives, and where its run begins.
    std::vector<int64_t> counts(group->batches.size(), 0);
    for (const MergedMeshMember& member : members)
    {
        int32_t start = 0;
        for (CMeshMaterial* material = geometry.GetMaterials(); material; material = material->GetNext())
        {
            const int32_t end = std::clamp(material->endTriangle, start, geometry.GetTriangleCount());
            if (shows(*material, member.destroyed))
            {
                const int32_t b = batchOf(*material);
                if (b < 0)
                {
                    // The flag limits the message to once per template. Triangles of such a
                    // material are left out in both passes.
                    if (!mergeListReported)
                        ConsolePrint(
                            COLOR_RED,
                            "Mesh template %s has damaged objects list, please regenerate optimization.\n",
                            GetTemplateName().c_str());
                    mergeListReported = 1;
                }
                else
                {
                    counts[size_t(b)] += int64_t(end - start) * 3;
                }
            }
            start = end;
        }
    }
    std::vector<int64_t> firsts(counts.size(), 0);
    int64_t totalIndices = 0;
    for (size_t b = 0; b < counts.size(); ++b)
    {
        // Running sum: counts of 30, 0 and 12 give starts of 0, 30 and 30 and a total of 42.
        firsts[b] = totalIndices;
        totalIndices += counts[b];
    }

    // Second pass: each member's used vertices placed in the world, its indices renumbered.
    std::vector<CMeshGeometryVertex> mergedVertices;
    std::vector<float> mergedLightmap;
    std::vector<uint16_t> mergedIndices(size_t(totalIndices), 0);
    // The next free slot in each batch's run. Both passes use the same tests for what is shown and
    // which batch gets it, so a run never grows past its count.
    std::vector<int64_t> cursor = firsts;
    const bool withLightmap = geometry.HasLightmapCoordinates() && geometry.GetLightmapCoordinates();
    std::vector<int32_t> remap(size_t(geometry.GetVertexCount()));
    for (const MergedMeshMember& member : members)
    {
        // Cleared for each member, because the same source vertex lands at a different place for
        // each. Within a member, corners that share a vertex share its copy, even across
        // materials.
        std::fill(remap.begin(), remap.end(), -1);
        const Matrix world = member.renderMatrix ? *member.renderMatrix : Matrix::IDENTITY;
        int32_t start = 0;
        for (CMeshMaterial* material = geometry.GetMaterials(); material; material = material->GetNext())
        {
            const int32_t end = std::clamp(material->endTriangle, start, geometry.GetTriangleCount());
            const int32_t b = shows(*material, member.destroyed) ? batchOf(*material) : -1;
            for (int32_t i = start * 3; b >= 0 && i < end * 3; ++i)
            {
                const uint16_t vertex = triangles[i];
                if (vertex >= geometry.GetVertexCount())
                    continue;
                if (remap[vertex] < 0)
                {
                    remap[vertex] = int32_t(mergedVertices.size());
                    CMeshGeometryVertex placed = vertices[vertex];
                    const CVector3 position = world.Mult(CVector3(placed.x, placed.y, placed.z));
                    CVector3 normal = world.Mult3(CVector3(placed.nx, placed.ny, placed.nz));
                    // The matrix may scale, so the normal is brought back to length 1. A near-zero
                    // normal is left as it is to avoid dividing by zero.
                    if (std::fabs(normal.x) > 1e-6f || std::fabs(normal.y) > 1e-6f ||
                        std::fabs(normal.z) > 1e-6f)
                        normal = normal * (1.0f / normal.length());
                    placed.x = position.x;
                    placed.y = position.y;
                    placed.z = position.z;
                    placed.nx = normal.x;
                    placed.ny = normal.y;
                    placed.nz = normal.z;
                    mergedVertices.push_back(placed);
                    if (withLightmap)
                    {
                        float u = geometry.GetLightmapCoordinates()[vertex * 2];
                        float v = geometry.GetLightmapCoordinates()[vertex * 2 + 1];
                        if (member.lightmapPlacement)
                        {
                            const Matrix& m = *member.lightmapPlacement;
                            // Both results are computed before u or v changes, as each needs the
                            // old pair. With a scale of 0.5 and an offset of 0.25, a u of 1
                            // becomes 0.75.
                            const float pu = u * m.m[0][0] + v * m.m[1][0] + m.m[3][0];
                            const float pv = u * m.m[0][1] + v * m.m[1][1] + m.m[3][1];
                            u = pu;
                            v = pv;
                        }
                        mergedLightmap.push_back(u);
                        mergedLightmap.push_back(v);
                    }
                }
                // Cut to 16 bits; a number too large for that is caught by the size check after
                // the loop, before anything is uploaded.
                mergedIndices[size_t(cursor[size_t(b)]++)] = uint16_t(remap[vertex] & 0xFFFF);
            }
            start = end;
        }
    }
    // 16-bit indices cannot reach further: the merged group is left unbuilt.
    if (mergedVertices.size() > size_t(CMeshGeometry::kMaxVertices) || totalIndices > 0xFFFF)
    {
        ConsolePrint(
            COLOR_RED,
            "Mesh template %s: %d merged vertices do not fit 16-bit indices; the group is not built\n",
            GetTemplateName().c_str(), int32_t(mergedVertices.size()));
        // The ranges were emptied at the start and the buffers have not been touched, so the
        // batches draw nothing.
        return;
    }
    const int32_t mergedCount = int32_t(mergedVertices.size());
    for (size_t b = 0; b < group->batches.size(); ++b)
    {
        if (CPrimitiveRange* range = group->batches[b]->GetGeometry())
        {
            // The start fits 16 bits because the check above limits the total number of indices to
            // 0xFFFF.
            range->SetRange(uint16_t(firsts[b]), int32_t(counts[b]), uint16_t(mergedCount));
        }
    }
    // The buffers are refilled in place: objects and ranges keep pointing at them.
    if (vertexBuffer == nullptr)
        vertexBuffer = std::make_unique<CVertexBuffer>(true, 0);
    // Merged vertices carry position, normal and one texture coordinate; tangents and bone weights
    // are not written.
    vertexBuffer->SetData(VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0, mergedCount,
                          mergedVertices.data(), true);
    vertexBuffer->CopyToDevice(true);
    if (lightmapVertexBuffer && withLightmap)
    {
        lightmapVertexBuffer->SetData(VERTEX_TEXCOORD1, mergedCount, mergedLightmap.data(), true);
        lightmapVertexBuffer->CopyToDevice(true);
    }
    // This replaces the indices of the template's own mesh, so its former ranges no longer apply
    // to the buffer.
    indexBuffer->SetData(int32_t(mergedIndices.size()), mergedIndices.data(), true);
    indexBuffer->CopyToDevice(true);
    for (const auto& batch : group->batches)
    {
        if (CPrimitiveRange* range = batch->GetGeometry())
            range->SetIndexBuffer(indexBuffer.get());
    }
    usedVertexCount = mergedCount;
    // Lets RebuildIfMerged know that the original buffers are gone; ReleaseRenderData clears it
    // again.
    objectsMerged = 1;
}
