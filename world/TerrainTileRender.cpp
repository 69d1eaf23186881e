// CTerrainTile: drawing for a render pass and the editor's picking. The tile culls itself
// against the view, builds its render data on the first draw after a change, chooses its
// lights where the pass is lit and queues the materials of the pass kind; the editor's
// points and pick ids go through the effects pool.
#include "core/BoundingBox.h"
#include "core/EngineGlobals.h"
#include "core/Vector.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshObject.h"
#include "render/FrameTextureStats.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "world/AmbientZoneList.h"
#include "world/LightSelection.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"

#include <algorithm>

namespace
{
// The uses of a light the terrain is lit by.
constexpr uint8_t kTerrainLightUses =
    LIGHT_DYNAMIC | LIGHT_AFFECTS_CHARACTERS | LIGHT_SPECULAR | LIGHT_CASTS_DYNAMIC_SHADOWS;
// Sort classes of the editor's points: the grid points, then the selection over them.
constexpr uint8_t kGridPointClass = 5;
constexpr uint8_t kSelectedPointClass = 7;
constexpr int32_t kTileDepthAlways = 8;
constexpr float kPointSize = 5.0f;

// Null entries are accepted and rejected here, so the callers can pass light list slots unchecked.
// A light counts when it is switched on and has at least one of the terrain uses; it need not have
// them all.
bool TakesTerrainLight(const CLightSource* light)
{
    return light != nullptr && (light->flags & LIGHT_ON) != 0 && (light->flags & kTerrainLightUses) != 0;
}

// Linear search by pointer, so the first occurrence keeps its place and the order of gathering is
// preserved.
void AppendOnce(std::vector<CLightSource*>& out, CLightSource* light)
{
    if (std::find(out.begin(), out.end(), light) == out.end())
        out.push_back(light);
}

// The scene's ambient colour of lightmapped surfaces.
CVector3 SceneAmbient()
{
    return gSceneLighting.lightmappedAmbient;
}

// The editor's points: no vertex colours, no depth writes, always passing the depth test.
void SetPointMaterial(CMaterial* material, float r, float g, float b, uint8_t sortClass)
{
    material->pointSize = kPointSize;
    float* colour = material->parameters.vectors[0];
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = 1.0f;
    // The bitwise operators promote the 16-bit flags to int, hence the cast back. Flags other than
    // the two cleared keep their value.
    material->flags =
        static_cast<uint16_t>(material->flags & ~(MATERIAL_VERTEX_COLORS | MATERIAL_DEPTH_WRITE));
    material->depthFunc = kTileDepthAlways;
    material->sortClass = sortClass;
    material->forcedSortClass = sortClass;
}

// Queues the tile's surface materials, counting the triangles they draw.
void QueueAll(const std::vector<CMaterial*>& materials)
{
    for (CMaterial* material : materials)
    {
        // The lists handed over by Render may hold empty slots; they are skipped before their
        // ranges are read.
        if (material == nullptr)
            continue;
        for (const CPrimitiveRange* range = material->ranges; range; range = range->GetNext())
        {
            // Other primitive kinds are drawn but not counted. A triangle list uses three elements
            // per triangle, so a range of 96 elements adds 32.
            if (range->GetKind() == PRIMITIVE_TRIANGLE_LIST)
                gFrameTextureStats.AddToCounter(FRAME_COUNTER_TERRAIN_TRIANGLES,
                                                range->GetElementCount() / 3);
        }
        QueueMaterial(material);
    }
}
} // namespace

// Packs the tile into the high 16 bits and the vertex into the low 16, with i and j taking a byte
// each. Tile (2, 3), vertex (4, 5) gives (516 << 16) + 1029 = 0x02040405. The + 1 keeps the ids of
// tile (0, 0) from starting at zero, so whoever unpacks an id must subtract it before splitting
// tileX from tileZ.
int32_t CTerrainTile::GetVertexPickId(int32_t tileX, int32_t tileZ, int32_t i, int32_t j)
{
    return ((tileX * 256 + tileZ + 1) << 16) + i * 256 + j;
}

CVector3 CTerrainTile::GetBoxCentre() const
{
    // Without a grid cell there are no heights to use, so the answer is the middle of the tile's
    // square at height 0.
    if (m_gridCell == nullptr)
        return CVector3(originX + 0.5f * gTerrainTileSize, 0.0f, originZ + 0.5f * gTerrainTileSize);
    const CBoundingBox& box = m_gridCell->rect;
    return CVector3(0.5f * (box.min.x + box.max.x), 0.5f * (box.min.y + box.max.y),
                    0.5f * (box.min.z + box.max.z));
}

// Replaces the contents of out. The cell's own lights come first, then those of the whole map, and
// a light listed in both enters once. A tile without a cell still gets the whole map's lights.
void CTerrainTile::GatherLights(std::vector<CLightSource*>& out) const
{
    out.clear();
    if (m_gridCell != nullptr)
    {
        for (int32_t k = 0; k < m_gridCell->lights.GetCount(); ++k)
            if (TakesTerrainLight(m_gridCell->lights[k]))
                AppendOnce(out, m_gridCell->lights[k]);
    }
    const CTerrainGridCell& whole = m_terrain->GetWholeMapCell();
    for (int32_t k = 0; k < whole.lights.GetCount(); ++k)
        if (TakesTerrainLight(whole.lights[k]))
            AppendOnce(out, whole.lights[k]);
}

namespace
{
// The tile's lights: the switched-on lights of its grid cell and of the whole map, over the
// ambient; the ambient alone without lights or a cell.
void SelectCellLights(CTerrainTile& tile, const CVector3& ambient, bool withLights)
{
    CLightSelection selection;
    selection.SetAmbient(ambient);
    if (withLights && tile.GetGridCell() != nullptr)
        selection.SelectLightsForSector(*tile.GetGridCell());
    else
        selection.LoadIntoCurrentSet();
    // Both branches leave their result in the global current set, so it has to be taken over here
    // before another selection replaces it.
    tile.lightSet = gCurrentLightSet;
}
} // namespace

void CTerrainTile::UpdateLights()
{
    CMeshObject* player = nullptr;
    // The cast gives null when there is no player or it is not a mesh object; the overload then
    // lights the tile without zone weighting.
    if (gObjectManager != nullptr)
        player = dynamic_cast<CMeshObject*>(gObjectManager->GetFirstPlayerCharacter());
    UpdateLights(player);
}

// Weights the light objects by the ambient zones around zoneHolder, selects the tile's lights with
// those weights, then undoes the temporary state. A null zoneHolder means full weight for every
// owner. The weights live on the shared light records, so the order of weighting, selecting and
// releasing matters.
void CTerrainTile::UpdateLights(CMeshObject* zoneHolder)
{
    std::vector<CLightSource*> lights;
    GatherLights(lights);
    // The records of light objects, each once (an object's record is its own).
    std::vector<CLightSource*> owners;
    owners.reserve(lights.size());
    for (CLightSource* light : lights)
        if (light->owner != nullptr && std::find(owners.begin(), owners.end(), light) == owners.end())
            owners.push_back(light);
    CAmbientZoneList* list = zoneHolder != nullptr ? CAmbientZoneList::Of(*zoneHolder) : nullptr;
    // A holder that tracks zones but has no list is still weighted: its owners start at 0 and are
    // raised with the full 1.
    const bool weighted = zoneHolder != nullptr && (list != nullptr || zoneHolder->TracksAmbientZones());
    // Weighted lights start from nothing so that only the boxes and the raise below contribute.
    for (CLightSource* owner : owners)
        owner->SetZoneWeight(weighted ? 0.0f : 1.0f);
    if (weighted)
    {
        // The boxes' lights at the boxes' weights (scaled back when they add to more than
        // 1); the lights outside the boxes raised by what the boxes leave.
        float raise = 1.0f;
        if (list != nullptr)
        {
            // The sum is read before the scaling that depends on it. A sum of 0.3 leaves a raise
            // of 0.7 for the outside lights; a sum of 1.5 would leave -0.5, which is clamped to 0.
            const float boxWeight = list->SumLightWeights();
            zonelights::ScaleTemporary(boxWeight);
            raise = std::max(1.0f - boxWeight, 0.0f);
        }
        zonelights::Raise(owners, raise);
    }
    // Must run while the weights are in place; after the reset and release below the selection
    // would no longer see them.
    SelectCellLights(*this, SceneAmbient(), true);
    // A non-null list implies the weighted branch ran, so this pairs exactly with ScaleTemporary.
    if (list != nullptr)
        zonelights::ResetTemporary();
    zonelights::Release(owners);
}

namespace
{
// The lighting views: every switched-on light around the tile, over the given ambient.
void SelectViewLights(CTerrainTile& tile, const CVector3& ambient, bool withLights)
{
    // Leaves the zone weights alone, unlike UpdateLights.
    SelectCellLights(tile, ambient, withLights);
}
} // namespace

// Returns false only when the tile has no cell or is out of view. True means the tile was handled,
// even if the pass had no material to queue.
bool CTerrainTile::Render(int32_t kind)
{
    if (m_gridCell == nullptr || !m_gridCell->rect.IsInViewFrustum())
        return false;
    // Comes after the culling so that tiles out of view put off their rebuild, and before the
    // material lists are read, since building may change them.
    EnsureBuilt();
    // Gives QueueAll plain pointers in the same order; the tile keeps ownership.
    auto list = [](const std::vector<std::unique_ptr<CMaterial>>& materials)
    {
        std::vector<CMaterial*> out;
        out.reserve(materials.size());
        for (const auto& material : materials)
            out.push_back(material.get());
        return out;
    };
    switch (kind)
    {
    case 0:
    case 2:
        if (m_gridMaterial != nullptr)
        {
            float* colour = m_gridMaterial->parameters.vectors[0];
            if (aiGround && aiArea)
            {
                // Stands in when the engine has no rendering settings loaded; constructed once, on
                // first use.
                static const CRenderingFeel defaults;
                const CRenderingFeel* rendering =
                    gEngineGlobals.RenderingFeel != nullptr ? gEngineGlobals.RenderingFeel : &defaults;
                std::copy(rendering->Terrain_wireframe_color, rendering->Terrain_wireframe_color + 4, colour);
                m_gridMaterial->flags |= MATERIAL_VERTEX_COLORS;
            }
            else
            {
                // Reached with at most one of the two flags set: ground alone is red, area alone
                // green, neither black.
                colour[0] = aiGround ? 1.0f : 0.0f;
                colour[1] = aiArea ? 1.0f : 0.0f;
                colour[2] = 0.0f;
                colour[3] = 1.0f;
                // The material persists between draws, so the flag set by the other branch has to
                // be cleared when the tile's flags change.
                m_gridMaterial->flags =
                    static_cast<uint16_t>(m_gridMaterial->flags & ~MATERIAL_VERTEX_COLORS);
            }
            QueueMaterial(m_gridMaterial.get());
        }
        break;
    case 1:
        SelectViewLights(*this, SceneAmbient(), true);
        QueueAll(list(m_lightingMaterials));
        break;
    case 3:
        QueueAll(list(m_unlitMaterials));
        break;
    case 4:
        SelectViewLights(*this, SceneAmbient(), true);
        QueueAll(list(m_vertexLitMaterials));
        break;
    case 6:
        if (m_lightmapMaterial != nullptr)
            QueueAll({m_lightmapMaterial.get()});
        break;
    case 8:
        // The same materials as kind 1, but lit by ambient alone with its second component raised:
        // (0.1, 0.1, 0.1) becomes (0.1, 0.4, 0.1).
        SelectViewLights(*this, SceneAmbient() + CVector3(0.0f, 0.3f, 0.0f), false);
        QueueAll(list(m_lightingMaterials));
        break;
    case 14:
        DrawVertexPoints();
        break;
    case 15:
        DrawVertexPickIds();
        break;
    // The only pass that applies the zone weights, through the player.
    default:
        UpdateLights();
        QueueAll(list(m_materials));
        break;
    }
    // Runs after every kind. The cell is known to be non-null from the check at the top.
    hitMarks.Render(1.0f, &m_gridCell->rect);
    return true;
}

// True only when the mask was queued; a culled tile and a tile without a mask both give false.
bool CTerrainTile::DrawPaintMask()
{
    if (m_gridCell == nullptr || !m_gridCell->rect.IsInViewFrustum())
        return false;
    EnsureBuilt();
    if (m_paintMaskMaterial == nullptr)
        return false;
    QueueMaterial(m_paintMaskMaterial.get());
    return true;
}

void CTerrainTile::DrawVertexPoints()
{
    CMeshDataPool& pool = gMeshDataPool;
    // The grid points follow the tile's current detail. With 16 cells per side a step of 4 gives n
    // = 4 and 25 points, a step of 1 gives 289; the extra row and column close the far edges.
    const int32_t step = GetQuadStep();
    const int32_t n = kCellsPerSide / step;
    const int32_t count = (n + 1) * (n + 1);
    if (pool.BeginObject(VERTEX_POSITION, count, 0))
    {
        SetPointMaterial(pool.GetCurrentMaterial(), 1.0f, 1.0f, 1.0f, kGridPointClass);
        if (pool.BeginRange(PRIMITIVE_POINT_LIST))
        {
            for (int32_t i = 0; i <= n; ++i)
            {
                for (int32_t j = 0; j <= n; ++j)
                {
                    const CTerrainPoint p = GetVertexPosition(i * step, j * step);
                    pool.AddPosition(p.x, p.y, p.z);
                }
            }
            pool.EndRange(0);
        }
        // An object that was begun is ended even if its range could not be started.
        pool.EndObject(false);
    }
    const int32_t selected = m_selection.GetCount();
    if (selected == 0 || !pool.BeginObject(VERTEX_POSITION, selected, 0))
        return;
    SetPointMaterial(pool.GetCurrentMaterial(), 1.0f, 0.0f, 0.0f, kSelectedPointClass);
    if (pool.BeginRange(PRIMITIVE_POINT_LIST))
    {
        for (int32_t k = 0; k < selected; ++k)
        {
            // Selection entries index the full vertex grid whatever the step, with i running
            // fastest: at 17 vertices per side, entry 40 is i = 6, j = 2.
            const int32_t e = m_selection[k];
            const CTerrainPoint p = GetVertexPosition(e % kVerticesPerSide, e / kVerticesPerSide);
            pool.AddPosition(p.x, p.y, p.z);
        }
        pool.EndRange(0);
    }
    pool.EndObject(false);
}

void CTerrainTile::DrawVertexPickIds()
{
    // Row and column 16 belong to the neighbouring tiles. Each point is its own object so
    // that it carries its own selection id.
    CMeshDataPool& pool = gMeshDataPool;
    for (int32_t i = 0; i < kCellsPerSide; ++i)
    {
        for (int32_t j = 0; j < kCellsPerSide; ++j)
        {
            // Set before the object is begun, so that the object takes this id. A failed begin
            // abandons the remaining points.
            pool.SetSelectionId(static_cast<uint32_t>(GetVertexPickId(m_tileX, m_tileZ, i, j)));
            if (!pool.BeginObject(VERTEX_POSITION | VERTEX_COLOR, 1, 0))
                return;
            CMaterial* material = pool.GetCurrentMaterial();
            material->pointSize = kPointSize;
            material->depthFunc = kTileDepthAlways;
            if (pool.BeginRange(PRIMITIVE_POINT_LIST))
            {
                const CTerrainPoint p = GetVertexPosition(i, j);
                pool.SetColor(0xFFFFFFFFu);
                pool.AddPosition(p.x, p.y, p.z);
                pool.EndRange(0);
            }
            pool.EndObject(false);
        }
    }
}

// Draws each cell as its own two-triangle object carrying the cell's pick id, at full resolution
// regardless of the quad step.
void CTerrainTile::DrawCellPickIds()
{
    CMeshDataPool& pool = gMeshDataPool;
    static constexpr uint16_t kFan[6] = {0, 1, 2, 0, 2, 3};
    for (int32_t i = 0; i < kCellsPerSide; ++i)
    {
        for (int32_t j = 0; j < kCellsPerSide; ++j)
        {
            pool.SetSelectionId(static_cast<uint32_t>(GetCellPickId(m_tileX, m_tileZ, i, j)));
            if (!pool.BeginObject(VERTEX_POSITION | VERTEX_TEXCOORD0, 4, 6))
                return;
            pool.GetCurrentMaterial()->depthFunc = kTileDepthAlways;
            if (pool.BeginRange(PRIMITIVE_TRIANGLE_LIST))
            {
                // Goes round the cell's edge, so the two triangles of kFan share the diagonal from
                // the first corner to the third. Cell (3, 5) gives (4, 5), (3, 5), (3, 6), (4, 6).
                const int32_t corners[4][2] = {{i + 1, j}, {i, j}, {i, j + 1}, {i + 1, j + 1}};
                for (const auto& corner : corners)
                {
                    const CTerrainPoint p = GetVertexPosition(corner[0], corner[1]);
                    // The vertex format declares a texture coordinate, so each vertex is given
                    // one, though its value is constant.
                    pool.SetTexCoord(0, 0.0f, 0.0f);
                    pool.AddPosition(p.x, p.y, p.z);
                }
                pool.AddIndices(kFan, 6, 0);
                pool.EndIndexedRange();
            }
            pool.EndObject(false);
        }
    }
}
