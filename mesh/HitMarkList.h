// CHitMarkList: the hit marks (decals of shots and effects) laid on the surface of one mesh
// object or one terrain tile. Marks are kept in one batch per mark texture: the batch holds
// the ready geometry of all its marks (vertices in the owner's space, 16-bit triangle-list
// indices) and one entry per mark with its time, fade-in time and alpha. Marks fade in, stay,
// fade out by age and are removed; each batch is drawn as one object of the per-frame pool.
// Marks are never saved.
#pragma once

#include "core/DynArray.h"
#include "core/GameTime.h"
#include "core/Vector.h"

#include <cstdint>

class CBaseObject;
class CBoundingBox;
class CTerrain;
class Matrix;
struct HitMarkFadeClock;

// One vertex of a mark as the pool takes it (position, colour, first texture set): 24 bytes.
struct HitMarkVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Alpha in the high byte; red, green and blue always 0xFF.
    uint32_t colour = 0xFFFFFFFFu;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(HitMarkVertex) == 24, "the pool copies hit-mark vertices as 24-byte records");

// One mark of a batch: it owns one run of the batch's vertices and one run of its indices,
// the runs lying in entry order.
struct HitMarkEntry
{
    // When the mark was made; once its fade-in has completed, when that happened.
    CGameTime time;
    // Seconds; at or below kInstantFade the mark shows at full alpha at once.
    float fadeIn = 0.0f;
    // The mark's full opacity (0.5 to 1 for projected marks).
    float alpha = 1.0f;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    // Set once the fade-in has completed; from then on the age counts from `time`.
    bool fadedIn = false;
};

// The terrain around a terrain mark as the terrain form cuts it: the 4 x 4 grid vertices of
// the 3 x 3 cells centred on the cell under the point (first index along x, second along z),
// and per cell whether it exists, whether it is split along its other diagonal, and which of
// its two triangles are hidden.
struct HitMarkTerrainPatch
{
    struct Cell
    {
        bool present = false;
        bool diagonal = false;
        bool hideFirst = false;
        bool hideSecond = false;
    };
    CVector3 vertices[4][4];
    Cell cells[3][3];
};

struct CHitMarkBatch
{
    // The texture manager entry the marks are drawn with (the dummy's when the picture
    // could not be read).
    int32_t texture = 0;
    // Entries whose fade-in has completed.
    int32_t fadedInCount = 0;
    // Set by UpdateFading when every entry has faded in, then `oldestFadedIn` is no later
    // than any entry's time; cleared by each new entry. A settled batch whose oldest time
    // is younger than the fade-out start has nothing to repaint, so its entries are not
    // visited at all (most batches, most frames).
    bool settled = false;
    CGameTime oldestFadedIn;
    // True while the batch holds one load and one bind reference of its texture.
    bool holdsTexture = false;
    CDynArray<HitMarkEntry> entries;
    CDynArray<HitMarkVertex> vertices;
    CDynArray<uint16_t> indices;
};

class CHitMarkList
{
public:
    // A batch takes a new mark only while it holds fewer indices (the mark that crosses
    // the limit is still made whole).
    static constexpr int32_t kMaxBatchIndices = 4096;
    // Vertices a batch may hold: every one must be reachable by a 16-bit index. A mark that
    // would take a batch beyond this is not made.
    static constexpr int32_t kMaxBatchVertices = 65535;
    // Position, colour and one texture set.
    static constexpr int32_t kVertexFormat = 0x45;
    // Material row "R_ALPHA": blended by source alpha.
    static constexpr int32_t kBlendRow = 4;
    static constexpr uint8_t kSortByte = 2;
    // In the renderer's depth-bias steps: pulls the marks towards the viewer.
    static constexpr float kDepthBias = -1.0f;
    // The built-in shader: texture times vertex colour times a constant colour.
    static constexpr int32_t kStandardShader = 2;
    // Fade-in and fade-out lengths at or below this count as none.
    static constexpr float kInstantFade = 1e-6f;

    // A mesh object passes its render matrix, so that its marks, kept in its own space,
    // follow it; a terrain tile passes null, its marks lying in world space.
    explicit CHitMarkList(const Matrix* worldMatrix = nullptr) : m_worldMatrix(worldMatrix) {}
    // Fills the patch around the point from the terrain; false when there is nothing to cut.
    // The world installs it at start-up; unset, terrain marks cut nothing.
    using TerrainPatchReader = bool (*)(const CTerrain& terrain, const CVector3& point,
                                        HitMarkTerrainPatch& patch);
    static void SetTerrainPatchReader(TerrainPatchReader reader);
    // The terrain whose cells the terrain form cuts marks from (a terrain tile's own).
    void SetTerrain(const CTerrain* terrain) { m_terrain = terrain; }
    const CTerrain* GetTerrain() const { return m_terrain; }
    // The Rendering setting Enable_decal_textures (on while no settings are loaded).
    static bool AreDecalsEnabled();
    // Clear.
    ~CHitMarkList();
    CHitMarkList(const CHitMarkList&) = delete;
    CHitMarkList& operator=(const CHitMarkList&) = delete;

    // The batch of the texture (registered as an object texture), made on first use with
    // one load and one bind reference of the texture; -1 when the texture cannot be
    // registered.
    int32_t FindOrAddBatch(const char* texture);
    // Files the entry of a mark whose geometry has just been appended to the batch; every
    // new entry goes behind all entries, so entries and geometry keep one order.
    void AddEntry(int32_t batch, const HitMarkEntry& entry);
    // Fades marks in and out by age (the Globals settings Hit_mark_start_blend_time and
    // Hit_mark_blend_time) and removes expired marks wherever they lie in their batch.
    void UpdateFading();
    // With the Rendering setting Enable_decal_textures on: UpdateFading, then one pool object
    // per batch that has indices, in batch order, at the opacity (0..1) and with the box as
    // the material bounds (in the space of the world matrix) when given. Answers the batches
    // drawn.
    int32_t Render(float opacity, const CBoundingBox* box);
    // Gives back every batch's texture references and frees the batches.
    void Clear();

    int32_t GetBatchCount() const { return m_batches.GetCount(); }
    CHitMarkBatch* GetBatch(int32_t index) const
    {
        return index >= 0 && index < m_batches.GetCount() ? m_batches[index] : nullptr;
    }
    // Marks held over all batches.
    int32_t GetMarkCount() const;
    const Matrix* GetWorldMatrix() const { return m_worldMatrix; }

    // A mark of the size cut out of the owner's surface triangles that face the shot
    // (direction, towards the surface), centred on the world point across the normal,
    // turned by a random angle, one random cell of a columns x rows texture atlas, fading in
    // over fadeIn seconds (HitMarkProjection.cpp). The mesh form works in a mesh object's own
    // space on its template's geometry; the terrain form works in world space on the terrain
    // cells around the point (through the terrain patch reader) and reads nothing of the
    // owner (null is fine).
    void AddMeshHitMark(CBaseObject* owner, const CVector3& point, const CVector3& normal,
                        const CVector3& direction, float size, const char* texture, int32_t columns,
                        int32_t rows, float fadeIn);
    void AddTerrainHitMark(CBaseObject* owner, const CVector3& point, const CVector3& normal,
                           const CVector3& direction, float size, const char* texture, int32_t columns,
                           int32_t rows, float fadeIn);

private:
    // Removes the marked entries of the batch with their vertices and indices; the indices
    // of later entries drop by the vertices removed before them.
    static void RemoveEntries(CHitMarkBatch& batch, const bool* expired);
    // UpdateFading for one batch.
    static void FadeBatch(CHitMarkBatch& batch, const HitMarkFadeClock& clock);

    const Matrix* m_worldMatrix;
    const CTerrain* m_terrain = nullptr;
    CDynArray<CHitMarkBatch*> m_batches;
};

// A plane of the volume a mark is cut with: the signed distance of X is normal . X + d, the
// normal pointing into the volume.
struct HitMarkClipPlane
{
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float d = 0.0f;
};

// The point A + t (B - A) with t = -(normal . A + d) / (normal . (B - A)): where the segment
// meets the plane. A segment parallel to the plane answers A.
CVector3 IntersectSegmentWithPlane(const CVector3& a, const CVector3& b, const HitMarkClipPlane& plane);

// The axes across a mark's normal before its random turn: T = normal x up and
// B = normal x T, up being (1, 0, 0) for a normal within 0.00001 of vertical and (0, 1, 0)
// otherwise; each normalised when it has a component above 0.000001.
void ComputeHitMarkAxes(const CVector3& normal, CVector3& t, CVector3& b);
