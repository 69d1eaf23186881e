// CMeshGeometry: the loading road (cache or dotXSI source), the import driver that turns a
// scene's results into the geometry's arrays and packs the skin influences, the tool-side
// import with its textures, the collision box, validation, texture references and the
// statistics print.
#include "mesh/geometry/MeshGeometry.h"

#include "core/AsciiCase.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "files/GlobalFeel.h"
#include "files/InputFile.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/OptimizedModel.h"
#include "mesh/xsi/XSIScene.h"
#include "render/MeshMaterial.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The extension of the path's last component, with its dot; "" when none.
std::string PathExtension(const char* path)
{
    // A null path counts as empty text, so the result is then "".
    const std::string text = path ? path : "";
    const size_t separator = text.find_last_of("\\/");
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    // The last dot counts only when it lies in the last component: "a.b/mesh" has its dot at 1 and
    // its name starting at 4, so the answer is "" rather than ".b/mesh".
    const size_t dot = text.rfind('.');
    return dot != std::string::npos && dot >= nameStart ? text.substr(dot) : std::string();
}

// The texture name with everything from its first ".pic" (else its first ".jpg") replaced
// by ".tga".
std::string TargaTextureName(const char* name)
{
    // The match is case sensitive and a name with neither extension comes back unchanged.
    // "wall.pic" becomes "wall.tga", and anything after the matched extension is cut off as well.
    std::string text = name ? name : "";
    size_t at = text.find(".pic");
    if (at == std::string::npos)
        at = text.find(".jpg");
    if (at != std::string::npos)
        text = text.substr(0, at) + ".tga";
    return text;
}
} // namespace

// The result tells where the geometry came from, not whether loading worked: true means the cache
// was read, false covers a fresh import as well as a missing or unreadable source. A caller that
// needs to know whether there is a mesh must look at the counts.
bool CMeshGeometry::LoadMesh(const char* sourcePath)
{
    Clear();
    const std::string cachePath = MakeMeshCachePath(sourcePath);
    // A local game takes the cache whatever its age. In the other modes the cache must be strictly
    // newer than the source, so equal times lead to a new import. A failed cache read falls
    // through to the source.
    const bool tryCache =
        gEngineMode == ENGINE_LOCAL_GAME || gFileSystem.GetFileTime(cachePath.c_str(), nullptr, nullptr) >
                                                gFileSystem.GetFileTime(sourcePath, nullptr, nullptr);
    if (tryCache && ReadXBN(cachePath.c_str()))
    {
        gFileSystem.RecordFileUse(cachePath.c_str(), true, nullptr, nullptr);
        return true;
    }

    bool imported = false;
    CInputFile source;
    if (source.Open(sourcePath, false))
    {
        if (AsciiEqualNoCase(PathExtension(sourcePath).c_str(), ".xsi"))
            imported = ImportXSI(source);
        else
            ConsolePrint(COLOR_RED, "Mesh source %s is not a dotXSI scene\n", sourcePath);
        // These two also run when the extension was wrong or the import failed, so an empty
        // geometry goes through the same finishing as a filled one before the owner is told.
        FindSpecialNodes();
        FinishLoad();
        // The template derives what depends on the mesh (cameras, mount points) from the
        // freshly imported geometry; a cache read needs no such step.
        if (m_owner)
            m_owner->OnGeometryLoaded();
    }
    else
    {
        ConsolePrint(COLOR_RED, "Mesh source %s not found\n", sourcePath);
    }
    // This comes before the cache is written, so that a later cache read gives the same skeleton
    // as this import leaves in memory.
    DropUnskinnedSkeleton();
    // An empty geometry is never cached: a later run would take it for the real mesh.
    if (imported && m_vertexCount > 0 && m_triangleCount > 0)
        WriteXBN(cachePath.c_str());
    source.Close();
    // The recorded path is the cache's, not the source's, and it is recorded even when no cache
    // was written.
    gFileSystem.RecordFileUse(cachePath.c_str(), true, nullptr, nullptr);
    return false;
}

// Reads the scene into local vectors, checks them against the limits, and then fills the members.
// The limit and index checks that fail call Empty() first, so no half-built geometry is left. The
// steps at the end depend on their order: influences need the nodes and vertices in place, and
// pruning needs packed influences.
bool CMeshGeometry::ImportXSI(CInputFile& file)
{
    CXSIScene scene;
    if (!scene.Read(file))
    {
        ConsolePrint(COLOR_RED, "The dotXSI scene could not be read\n");
        return false;
    }

    std::vector<CMeshVertex> vertices;
    std::vector<int32_t> indices;
    std::vector<uint8_t> flags;
    std::unique_ptr<CMeshNode[]> nodes;
    std::vector<CBoneInfluenceList> lists;
    const int32_t vertexCount = scene.GetVertices(vertices);
    const int32_t triangleCount = scene.GetTriangles(indices, flags);
    // GetNodes fills both outputs: the nodes, and the influence lists that PackInfluences later
    // looks up by a node's palette index.
    const int32_t nodeCount = scene.GetNodes(nodes, lists);
    // 16-bit indices and the engine-wide node arrays set the limits.
    if (vertexCount > kMaxVertices)
    {
        ConsolePrint(COLOR_RED, "Mesh has %d vertices; at most %d can be imported\n", vertexCount,
                     kMaxVertices);
        Empty();
        return false;
    }
    if (nodeCount > MAX_HIERARCHY_SIZE)
    {
        ConsolePrint(COLOR_RED, "Mesh has %d nodes; at most %d can be imported\n", nodeCount,
                     MAX_HIERARCHY_SIZE);
        Empty();
        return false;
    }

    // The second argument asks for the lightmap array too, which the loop below fills with two
    // floats per vertex: vertex 5 has its pair at 10 and 11.
    AllocateVertices(vertexCount, true);
    bool anyLightmap = false;
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        const CMeshVertex& in = vertices[size_t(i)];
        m_vertices[i] = CMeshGeometryVertex{in.x, in.y, in.z, in.nx, in.ny, in.nz, in.u, in.v};
        m_lightmap[i * 2] = in.lu;
        m_lightmap[i * 2 + 1] = in.lv;
        // One non-zero coordinate anywhere is enough to count as a mapping. A scene whose lightmap
        // coordinates are all zero is treated as having none, and the array is released below.
        anyLightmap = anyLightmap || in.lu != 0.0f || in.lv != 0.0f;
    }
    if (anyLightmap)
    {
        m_hasLightmap = 1;
    }
    else
    {
        m_hasLightmap = 0;
        m_lightmap.reset();
        ConsolePrint(COLOR_YELLOW,
                     "Warning! Mesh contains no lightmap mapping. Automatic one will be generated.\n"
                     "Lightmap quality loss may occur\n");
    }

    for (int32_t i = 0; i < triangleCount * 3; ++i)
    {
        // The index is checked while it is still 32 bits wide. After narrowing, 70000 would wrap
        // to 4464 and could pass for a valid vertex.
        const int32_t index = indices[size_t(i)];
        if (index < 0 || index >= vertexCount)
        {
            ConsolePrint(COLOR_RED, "Mesh triangle %d refers to vertex %d of %d; the scene is not imported\n",
                         i / 3, index, vertexCount);
            Empty();
            return false;
        }
    }
    m_triangleCount = triangleCount;
    m_triangles.reset(new uint16_t[size_t(triangleCount) * 3]);
    for (int32_t i = 0; i < triangleCount * 3; ++i)
        m_triangles[i] = uint16_t(indices[size_t(i)]);
    m_surfaces.reset();
    // The flag bytes, one per triangle, are kept only if at least one is set. A null m_surfaces
    // therefore stands for all flags being zero, and readers must test it before indexing.
    if (std::any_of(flags.begin(), flags.end(), [](uint8_t f) { return f != 0; }))
    {
        m_surfaces = std::make_unique<uint8_t[]>(size_t(triangleCount));
        std::memcpy(m_surfaces.get(), flags.data(), size_t(triangleCount));
        ConsolePrint(COLOR_WHITE, "Triangle flags present\n");
    }

    std::vector<XSICollisionBox> boxes;
    scene.GetCollisionBoxes(boxes);
    // The old boxes go first because AddCollisionBox is called once per scene box and would
    // otherwise add to those of an earlier load.
    FreeCollisionBoxes();
    for (const XSICollisionBox& in : boxes)
    {
        CMeshCollisionBox box;
        box.kind = in.kind;
        box.environmentMaterial = in.material;
        std::memcpy(box.rotation, in.axes, sizeof(box.rotation));
        std::memcpy(box.centre, in.centre, sizeof(box.centre));
        std::memcpy(box.halfExtents, in.halfExtents, sizeof(box.halfExtents));
        AddCollisionBox(box);
    }
    // The nodes must be in the member before FindSpecialNodes and PackInfluences run, since
    // PackInfluences reads m_nodes and m_nodeCount instead of taking them as arguments.
    m_nodes = std::move(nodes);
    m_nodeCount = nodeCount;
    // An empty scene name is stored as null, which is why Validate tests the pointer before
    // printing it.
    m_sceneName.reset();
    if (scene.GetSceneName()[0])
    {
        const size_t length = std::strlen(scene.GetSceneName());
        m_sceneName = std::make_unique<char[]>(length + 1);
        std::memcpy(m_sceneName.get(), scene.GetSceneName(), length + 1);
    }

    CMeshMaterial* runs = nullptr;
    scene.GetTextureRuns(runs);
    SetMaterials(runs);
    for (CMeshMaterial* material = m_materials; material; material = material->GetNext())
    {
        // The material takes the ".tga" name in place of the scene's own, and ImportXSIFile later
        // hands this changed name to the texture manager.
        const std::string texture = TargaTextureName(material->GetName());
        material->SetName(texture.c_str());
        material->textureKind = 1;
        material->SetTexture(texture.c_str(), true);
        material->registered = 1;
    }

    BuildEdgeList();
    FindSpecialNodes();
    if (m_vertexCount > 0)
        PackInfluences(lists);
    lists.clear();
    // Without global settings the built-in defaults decide which weights are too small and how
    // many bones a vertex may keep. Pruning works on the packed arrays, so the lists can be
    // cleared before it.
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    PruneInfluences(globals ? globals->Invalid_weight_threshold : kDefaultInvalidWeightThreshold,
                    globals ? globals->Max_bones_per_vertex : kDefaultMaxBonesPerVertex);
    m_sourceKind = kSourceXsi;
    // Triangles are removed and reordered before the bones per material are counted and the load
    // is finished, so both of those see the final triangle list.
    RemoveDegenerateTriangles();
    OptimizeVertexCacheOrder();
    ComputeMaterialBoneCounts();
    FinishLoad();
    return true;
}

// Turns per-bone lists of vertices into per-vertex runs of influences, in three passes: count per
// vertex, turn the counts into start offsets, then fill. A span holds the start in its low 24 bits
// and the count in its high 8. An influence holds the weight in its high 24 bits and the palette
// index in its low 8. The nodes must already be in m_nodes.
void CMeshGeometry::PackInfluences(const std::vector<CBoneInfluenceList>& lists)
{
    m_spans = std::make_unique<uint32_t[]>(size_t(m_vertexCount));
    m_influenceCount = 0;
    m_influences.reset();
    // Node 0 and its descendants: the nodes up to the end of node 0's subtree.
    int32_t subtreeEnd = m_nodeCount > 0 ? 1 : 0;
    // pending is the number of announced children not yet visited; a visited node uses up one and
    // adds its own. Child counts 2, 1, 0, 0 take pending from 2 through 2 and 1 to 0, with
    // subtreeEnd at 4. This relies on a subtree being stored without gaps, and the bound on
    // m_nodeCount stops a count that promises more nodes than exist.
    for (int32_t pending = m_nodeCount > 0 ? m_nodes[0].childCount : 0;
         pending > 0 && subtreeEnd < m_nodeCount; --pending)
        pending += m_nodes[subtreeEnd++].childCount;
    auto listOf = [&](int32_t node) -> const CBoneInfluenceList*
    {
        // The palette index doubles as the position in lists. A node without one, or with one
        // beyond the lists, gives null and adds no influences.
        const uint8_t palette = m_nodes[node].paletteIndex;
        return palette != CMeshNode::kNoPalette && palette < lists.size() ? &lists[palette] : nullptr;
    };
    // The count byte of a span holds at most 255 influences; further ones are dropped.
    std::vector<uint8_t> counts(size_t(m_vertexCount), 0);
    int32_t palettes = 0;
    for (int32_t n = 0; n < subtreeEnd; ++n)
    {
        if (m_nodes[n].paletteIndex == CMeshNode::kNoPalette)
            continue;
        // A node with a palette index is counted even if its list is absent or empty, so
        // m_paletteSize can exceed the number of bones that influence a vertex.
        ++palettes;
        if (const CBoneInfluenceList* list = listOf(n))
        {
            for (const BoneInfluence& influence : list->influences)
            {
                // Influences on vertices outside the mesh are skipped here and again in the
                // filling pass. Both passes must apply the same tests, or the offsets no longer
                // match what is written.
                if (influence.vertex >= 0 && influence.vertex < m_vertexCount &&
                    counts[size_t(influence.vertex)] < 255)
                {
                    ++counts[size_t(influence.vertex)];
                    ++m_influenceCount;
                }
            }
        }
    }
    uint32_t first = 0;
    for (int32_t v = 0; v < m_vertexCount; ++v)
    {
        // Each vertex starts where the previous one ends, with a count byte of zero: counts 2, 1,
        // 3 give starts 0, 2, 3. The offsets stay within 24 bits, since even 65536 vertices with
        // 255 influences each make 16711680, below 16777216.
        m_spans[v] = first;
        first += counts[size_t(v)];
    }
    // At least one element is allocated, so the pointer is not null even for a mesh without
    // influences; m_influenceCount tells whether there are any.
    m_influences = std::make_unique<uint32_t[]>(size_t(std::max(m_influenceCount, 1)));
    m_paletteSize = palettes;
    for (int32_t n = 0; n < subtreeEnd; ++n)
    {
        const CBoneInfluenceList* list = listOf(n);
        if (list == nullptr)
            continue;
        for (const BoneInfluence& influence : list->influences)
        {
            if (influence.vertex < 0 || influence.vertex >= m_vertexCount)
                continue;
            uint32_t& span = m_spans[influence.vertex];
            // While filling, the high byte is the number already written for this vertex and so
            // also the next free place in its run. It ends up equal to the final count.
            const uint32_t count = span >> 24;
            // Influences past the 255 counted earlier are dropped here. Without this stop they
            // would overwrite the next vertex's run and overflow the count byte. The nodes come in
            // the same order as in the first pass, so the earliest ones are kept.
            if (count >= counts[size_t(influence.vertex)])
                continue;
            // Clamping keeps the scaled weight within 24 bits, so the shift below loses nothing.
            const float weight = std::clamp(influence.weight, 0.0f, 1.0f);
            // The weight is scaled to 0..16777215 and truncated: 0.5 gives 8388607, or 0x7FFFFF,
            // and with palette index 3 the packed value is 0x7FFFFF03.
            m_influences[(span & 0xFFFFFF) + count] =
                (uint32_t(weight * 16777215.0f) << 8) | m_nodes[n].paletteIndex;
            span += 1u << 24;
        }
    }
}

// Returns 0 on success and -1 on failure. Unlike LoadMesh it neither reads nor writes the cache,
// and a texture that can't be imported fails the whole call. By then the mesh arrays are already
// filled, so the caller must go by the result and not by the counts.
int32_t CMeshGeometry::ImportXSIFile(const char* path)
{
    Clear();
    if (!AsciiEqualNoCase(PathExtension(path).c_str(), ".xsi"))
        return -1;
    CInputFile file;
    if (!file.Open(path, false))
        return -1;
    try
    {
        if (!ImportXSI(file))
            return -1;
        if (gTextureManager)
        {
            gTextureManager->BeginTextureImport();
            for (CMeshMaterial* material = m_materials; material; material = material->GetNext())
            {
                // The 1 is the same texture kind that ImportXSI gave the materials.
                const int32_t index = gTextureManager->ImportTexture(material->GetName(), 1);
                if (index == -1)
                {
                    char text[512];
                    std::snprintf(text, sizeof(text), "Import texture %s for model %s", material->GetName(),
                                  path);
                    // Leaves the loop at the first texture that fails; the handler below prints
                    // the text and turns it into -1.
                    throw MeshException(text);
                }
                material->SetTextureIndex(index);
                const CTexture* entry = gTextureManager->GetTexture(index);
                // The material takes over the name under which the manager keeps the texture,
                // which may differ from the one asked for.
                material->SetName(entry ? entry->GetName() : nullptr);
            }
        }
    }
    catch (const MeshException& failure)
    {
        // The text goes through "%s" because it contains file names, and a percent sign in one
        // must not be read as a format.
        ConsolePrint(COLOR_RED, "%s", failure.GetText());
        return -1;
    }
    return 0;
}

// Builds static geometry from one optimized model: vertices, triangles, materials and boxes, with
// no nodes or influences. Everything is checked before the first allocation, so a refused model
// leaves the geometry empty and returns -1. The scene serves only as the material library that the
// runs index into.
int32_t CMeshGeometry::BuildFromOptimizedModel(const COptimizedModel& model, const CXSIScene& scene,
                                               const char* folder, const char* subFolder)
{
    Empty();
    const int32_t vertexCount = model.GetVertexCount();
    const int32_t triangleCount = model.GetTriangleCount();
    // The indices are narrowed to 16 bits further down, so they are tested here at full width,
    // together with the material number of each run.
    const bool indicesFit = std::all_of(model.triangles.begin(), model.triangles.end(),
                                        [&](int32_t index) { return index >= 0 && index < vertexCount; });
    const bool runsFit = std::all_of(model.runs.begin(), model.runs.end(),
                                     [&](const OptimizedMaterialRun& run) {
                                         return run.triangleCount >= 0 && run.material >= 0 &&
                                                size_t(run.material) < scene.materials.size();
                                     });
    if (vertexCount > kMaxVertices || !indicesFit || !runsFit)
    {
        ConsolePrint(COLOR_RED, "Optimized model %s does not fit its vertices or materials\n",
                     model.name.c_str());
        return -1;
    }
    m_sourceKind = kSourceXsiSubscene;
    AllocateVertices(vertexCount, false);
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        const CMeshVertex& in = model.vertices[size_t(i)];
        m_vertices[i] = CMeshGeometryVertex{in.x, in.y, in.z, in.nx, in.ny, in.nz, in.u, in.v};
    }
    m_triangleCount = triangleCount;
    m_triangles.reset(new uint16_t[size_t(triangleCount) * 3]);
    for (int32_t i = 0; i < triangleCount * 3; ++i)
        m_triangles[i] = uint16_t(model.triangles[size_t(i)]);

    CMeshMaterial* first = nullptr;
    // A model without runs still gets one material, nameless and covering all triangles, so code
    // that walks the material list reaches its triangles.
    if (model.runs.empty())
    {
        first = new CMeshMaterial(nullptr);
        first->endTriangle = triangleCount;
    }
    int32_t end = 0;
    for (const OptimizedMaterialRun& run : model.runs)
    {
        const CXSIMaterial& library = scene.materials[size_t(run.material)];
        const CXSIMaterial* found = scene.FindMaterial(library.name.c_str());
        // The parts are joined without a separator, so folder and subFolder must bring their own
        // slash: "tex/" and "a.tga" give "tex/a.tga".
        const std::string path = std::string(folder ? folder : "") + (subFolder ? subFolder : "") +
                                 (found ? found : &library)->name;
        auto* material = new CMeshMaterial(path.c_str());
        // Runs give a triangle count, while materials store the end of their range. Runs of 10, 5
        // and 20 triangles get the ends 10, 15 and 35, and each material starts where the one
        // before it ends.
        end += run.triangleCount;
        material->endTriangle = end;
        if (gTextureManager)
        {
            gTextureManager->RegisterTexture(path.c_str(), 3);
            // Registering first makes the lookup by name and kind possible. A lookup that finds
            // nothing positive falls back to index 0.
            const int32_t index = gTextureManager->FindTextureOfKind(path.c_str(), 3);
            material->SetTextureIndex(index > 0 ? index : 0);
            material->registered = 1;
        }
        if (first)
            first->Append(material);
        else
            first = material;
    }
    SetMaterials(first);
    CBoundingBox relative;
    ComputeBoundingBox(nullptr, m_boundingBox, relative);
    // The query box starts out equal to the bounding box. The collision box comes last because it
    // walks the materials and triangles set above.
    m_queryBox = m_boundingBox;
    ComputeCollisionBox();
    return 0;
}

// Unites the triangles of obstacle materials with the model's own collision boxes. Materials that
// are not obstacles add nothing, but their ranges must still be passed over to find where the next
// one starts.
void CMeshGeometry::ComputeCollisionBox()
{
    CBoundingBox box;
    int32_t stride = 0;
    const float* positions = GetPositionArray(stride);
    int32_t start = 0;
    for (const CMeshMaterial* material = m_materials; material; material = material->GetNext())
    {
        // The end is cut to the real triangle count, so a material range reaching past the array
        // is not read.
        const int32_t end = std::min(material->endTriangle, m_triangleCount);
        if (material->obstacle != 0 && positions && m_triangles)
        {
            for (int32_t t = start; t < end; ++t)
            {
                float p[9];
                GetTrianglePositions(t, p);
                for (int32_t k = 0; k < 3; ++k)
                    box.Expand(p[k * 3], p[k * 3 + 1], p[k * 3 + 2]);
            }
        }
        // The start never moves back: after a material ending at 15, one ending at 10 covers no
        // triangles and the next still begins at 15.
        start = std::max(start, end);
    }
    for (const CMeshCollisionBox* collision = m_collisionBoxes; collision; collision = collision->next)
    {
        const float* r = collision->rotation;
        // The box's axes form the rows of the matrix and its centre the last row, which places the
        // local box, symmetric about the origin, in model space. The result encloses the turned
        // box along the model's axes.
        const Matrix m(r[0], r[1], r[2], 0.0f, r[3], r[4], r[5], 0.0f, r[6], r[7], r[8], 0.0f,
                       collision->centre[0], collision->centre[1], collision->centre[2], 1.0f);
        const CBoundingBox local(
            CVector3(-collision->halfExtents[0], -collision->halfExtents[1], -collision->halfExtents[2]),
            CVector3(collision->halfExtents[0], collision->halfExtents[1], collision->halfExtents[2]));
        box.Expand(local, m);
    }
    // With nothing to collide with, the box was never expanded and is not valid; readers get a box
    // of zero size at the origin instead.
    m_collisionBox =
        box.IsValid() ? box : CBoundingBox(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f));
}

// Only reports: it prints a warning and returns false, but changes nothing and stops no load.
// Arrays that are null are passed over.
bool CMeshGeometry::Validate() const
{
    bool valid = m_vertexCount >= 0 && m_vertexCount <= 10000 && m_edgeCount >= 0 && m_edgeCount <= 10000 &&
                 m_triangleCount >= 0 && m_triangleCount <= 10000;
    // The counts were tested first and valid is part of the loop condition, so a bad count skips
    // both loops and the first bad index ends them. An edge has two vertex indices, a triangle
    // three.
    for (int32_t i = 0; valid && m_edges && i < m_edgeCount * 2; ++i)
        valid = m_edges[i] < m_vertexCount;
    for (int32_t i = 0; valid && m_triangles && i < m_triangleCount * 3; ++i)
        valid = m_triangles[i] < m_vertexCount;
    if (!valid)
    {
        const std::string templateName = m_owner ? m_owner->GetTemplateName() : std::string();
        ConsolePrint(
            COLOR_RED,
            "Possible Error Warning: Template %s (internal name: %s, mesh name: %s) may generate errors.",
            templateName.c_str(), m_owner ? m_owner->GetName() : "", m_sceneName ? m_sceneName.get() : "");
    }
    return valid;
}

void CMeshGeometry::LoadTextures()
{
    if (gTextureManager == nullptr)
        return;
    for (CMeshMaterial* material = m_materials; material; material = material->GetNext())
    {
        // The answer is the index of the texture that will really serve the material. If it
        // differs from the one asked for, it is stored below, so that binding and unloading later
        // reach the texture in use.
        const int32_t answer =
            gTextureManager->LoadTextureIndex(material->GetTextureIndex(), TEXTURE_LOAD_NORMAL);
        if (answer != material->GetTextureIndex())
        {
            // The dummy stood in for a failed load: it is loaded once more for this material.
            gTextureManager->LoadTextureIndex(answer, TEXTURE_LOAD_NORMAL);
            material->SetTextureIndex(answer);
        }
    }
}

// Goes once through the materials, as LoadTextures does, so a texture shared by two materials gets
// two calls. Indices without an entry are skipped.
void CMeshGeometry::UnloadTextures()
{
    if (gTextureManager == nullptr)
        return;
    for (CMeshMaterial* material = m_materials; material; material = material->GetNext())
    {
        if (CTexture* entry = gTextureManager->GetTexture(material->GetTextureIndex()))
            entry->UnloadToDisk();
    }
}

void CMeshGeometry::BindTextures()
{
    if (gTextureManager == nullptr)
        return;
    for (CMeshMaterial* material = m_materials; material; material = material->GetNext())
    {
        CTexture* entry = gTextureManager->GetTexture(material->GetTextureIndex());
        // The device texture is renewed on each call, and a material whose index has no entry gets
        // null instead of keeping an older one.
        material->SetDeviceTexture(entry ? entry->Bind(false) : nullptr);
    }
}

void CMeshGeometry::UnbindTextures()
{
    if (gTextureManager == nullptr)
        return;
    for (CMeshMaterial* material = m_materials; material; material = material->GetNext())
    {
        // Unbinds by the material's current index, so that index must not change between
        // BindTextures and this call, or a different texture is released.
        if (CTexture* entry = gTextureManager->GetTexture(material->GetTextureIndex()))
            entry->Unbind();
    }
}

void CMeshGeometry::PrintStatistics() const
{
    ConsolePrint(COLOR_YELLOW, "Vertices: %d", m_vertexCount);
    ConsolePrint(COLOR_YELLOW, "Triangles: %d", m_triangleCount);
    ConsolePrint(COLOR_YELLOW, "Textures: %d", m_materialCount);
    int32_t collisionTriangles = 0;
    int32_t start = 0;
    for (const CMeshMaterial* material = m_materials; material; material = material->GetNext())
    {
        const CTexture* entry =
            gTextureManager ? gTextureManager->GetTexture(material->GetTextureIndex()) : nullptr;
        // The manager's name is preferred; the material's own serves when there is no manager or
        // no entry.
        ConsolePrint(COLOR_YELLOW, "  %s", entry ? entry->GetName() : material->GetName());
        const int32_t end = std::min(material->endTriangle, m_triangleCount);
        const int32_t o = material->obstacle;
        const uint8_t kind = material->enabled;
        // This count is narrower than the test in ComputeCollisionBox, which takes any non-zero
        // obstacle value. Triangles can therefore widen the collision box and still be absent from
        // this figure.
        if (o != 0 && o != 3 && o != 5 && (kind == 0 || kind == 3 || kind == 6))
            collisionTriangles += std::max(0, end - start);
        start = std::max(start, end);
    }
    ConsolePrint(COLOR_YELLOW, "Collision triangles: %d\n", collisionTriangles);
    if (m_surfaces)
        ConsolePrint(COLOR_YELLOW, "Triangle flags present.");
    if (m_collisionBoxes)
    {
        int32_t boxes = 0;
        for (const CMeshCollisionBox* box = m_collisionBoxes; box; box = box->next)
            ++boxes;
        ConsolePrint(COLOR_YELLOW, "Model boxes: %d\n", boxes);
    }
    switch (m_sourceKind)
    {
    case kSourceHrc:
        ConsolePrint(COLOR_YELLOW, "It's an HRC mesh");
        break;
    case kSourceXsi:
        ConsolePrint(COLOR_YELLOW, "It's an XSI mesh");
        break;
    case kSourceXsiSubscene:
        ConsolePrint(COLOR_YELLOW, "It's an XSI-format subscene mesh");
        break;
    case kSourceOptimizedTemplate:
        ConsolePrint(COLOR_YELLOW, "It's an optimized mesh template");
        break;
    case kSourceOptimizedHierarchy:
        ConsolePrint(COLOR_YELLOW, "It's an optimized hierarchy mesh");
        break;
    default:
        break;
    }
    ConsolePrint(COLOR_YELLOW, "Total subobjects: %d", m_nodeCount);
    if (m_upperBodyNode >= 0)
        ConsolePrint(COLOR_YELLOW, "It has animated upper body part.");
    if (m_lowerBodyNode >= 0)
        ConsolePrint(COLOR_YELLOW, "It has animated lower body part.");
    if (m_upperBodyNode >= 0 || m_lowerBodyNode >= 0)
        ConsolePrint(COLOR_YELLOW, "It is probably a nice humanoid!");
    if (m_influenceCount > 0 && m_influences && m_paletteSize > 0)
    {
        // The palette index is the low byte of an influence, so 256 counters cover every value it
        // can have.
        std::vector<int32_t> perBone(256, 0);
        // The starting values lie far outside the range 0 to 1 of packed weights, so the first
        // influence replaces both.
        float minWeight = 10000.0f;
        float maxWeight = -10000.0f;
        for (int32_t i = 0; i < m_influenceCount; ++i)
        {
            ++perBone[m_influences[i] & 0xFF];
            // The reverse of the packing in PackInfluences: 0xFFFFFF in the high 24 bits gives
            // 1.0.
            const float weight = float(m_influences[i] >> 8) / 16777215.0f;
            minWeight = std::min(minWeight, weight);
            maxWeight = std::max(maxWeight, weight);
        }
        const int32_t largest = *std::max_element(perBone.begin(), perBone.end());
        // The average is taken over all palette entries, including bones without influences: 10
        // influences over 4 entries print as 2.5.
        ConsolePrint(COLOR_YELLOW, "Inflicting Bones: %d with max %d, avg %.1f influences per bone",
                     m_paletteSize, largest, double(m_influenceCount) / double(m_paletteSize));
        ConsolePrint(COLOR_YELLOW, "Min weight: %f, max weight: %f, very small influences: %d\n",
                     double(minWeight), double(maxWeight), 0);
    }
    if (m_spans && m_vertexCount > 0)
    {
        int32_t total = 0;
        int32_t largest = 0;
        int32_t overFour = 0;
        for (int32_t v = 0; v < m_vertexCount; ++v)
        {
            // The high byte of a span is the vertex's influence count; the offset in the low bits
            // is not needed here.
            const int32_t count = int32_t(m_spans[v] >> 24);
            total += count;
            largest = std::max(largest, count);
            overFour += count > 4 ? 1 : 0;
        }
        ConsolePrint(COLOR_YELLOW, "Influences: %d with max %d, avg %.1f influences per vector\n", total,
                     largest, double(total) / double(m_vertexCount));
        ConsolePrint(COLOR_YELLOW, "No of vertices with more than 4 inflicting bones: %d\n", overFour);
    }
}
