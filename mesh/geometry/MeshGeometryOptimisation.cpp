// CMeshGeometry: the static-model optimiser. The lightmap size of a geometry, the packing
// of object lightmaps into one atlas, the merging of mesh objects under their transforms
// (materials joined, unmapped vertices welded, unused ones dropped) and the open edges
// encoded into the lightmap coordinates.
#include "mesh/geometry/MeshGeometry.h"

#include "core/Console.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
// Lightmap resolution settings: a value s > 0 is 1 << (s - 1) texels; 12 is 2048.
constexpr int32_t kLargestResolutionSetting = 12;
// Compared with the Optimizable_hierarchy of each mapped object's template; a match gives the
// object a number and a stored placement that FindPlacement can return.
constexpr int32_t kOptimizableDynamicMesh = 4;
// Tested on the first object's template alone, so that object decides for the whole merged
// geometry whether the edges are encoded.
constexpr int32_t kOptimizableEncodeEdges = 3;
// Compared per axis and strictly, so two corners exactly this far apart along one axis stay
// separate.
constexpr float kWeldDistance = 0.01f;
constexpr float kEdgeCornerDistance = 0.0001f;

// Which destination material a source material was joined into during one optimisation.
struct MaterialMergeEntry
{
    const CMeshMaterial* source;
    CMeshMaterial* destination;
    // First triangle of the destination's run. It has to move whenever triangles are inserted into
    // an earlier run.
    int32_t start;
    // Tells the entries of different geometries apart, since they all share one list.
    const CMeshGeometry* geometry;
};

// Within one geometry the entries stand in the order of its material chain and therefore of its
// triangle runs, because AppendGeometry adds to both at the same moment. The shifting of later
// starts relies on this.
std::vector<MaterialMergeEntry> gMaterialMergeList;
// Size in texels of the atlas packed last, whichever geometry packed it; each packing that gets
// past its argument check overwrites it.
int32_t gAtlasWidth = 0;
int32_t gAtlasHeight = 0;

Matrix ZeroMatrix()
{
    Matrix m;
    std::memset(m.m, 0, sizeof(m.m));
    return m;
}

int32_t TexelsOfSetting(int32_t setting)
{
    // The setting must be at least 1, or the shift count would be negative. Setting 9 gives 256,
    // while 12 and anything above it give 2048.
    return 1 << (std::min(setting, kLargestResolutionSetting) - 1);
}

// Row-vector convention: the translation sits in row 3. The output must not overlap the input,
// because out[0] is written before in[0] is read for the next component.
void TransformPoint(const Matrix& m, const float* in, float* out)
{
    for (int32_t c = 0; c < 3; ++c)
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + m.m[3][c];
}

double Distance(const float* a, const float* b)
{
    const double dx = double(a[0]) - b[0];
    const double dy = double(a[1]) - b[1];
    const double dz = double(a[2]) - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Points hashed by cells of one side, so the points closer than that side in every axis
// to a given one lie in its cell or the 26 around it.
class PointGrid
{
public:
    // The cell side doubles as the search distance of FindLowest, so one grid serves a single
    // tolerance.
    explicit PointGrid(float cell) : m_cell(double(cell)) {}

    void Add(const float* p, int32_t index)
    {
        m_cells[Key(Cell(p[0]), Cell(p[1]), Cell(p[2]))].push_back(index);
    }

    // The lowest index whose point differs from p by less than the cell side in each axis;
    // -1 when none.
    int32_t FindLowest(const float* p, const float* positions, int32_t stride) const
    {
        int32_t best = -1;
        const int64_t cx = Cell(p[0]), cy = Cell(p[1]), cz = Cell(p[2]);
        const float side = float(m_cell);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz)
                {
                    // Different cells can hash to the same key, so a bucket may hold distant
                    // points too. That does no harm, as the coordinates of each candidate are
                    // compared below.
                    auto found = m_cells.find(Key(cx + dx, cy + dy, cz + dz));
                    if (found == m_cells.end())
                        continue;
                    for (int32_t index : found->second)
                    {
                        // An index that cannot lower the result is skipped before its position is
                        // read.
                        if (best >= 0 && index >= best)
                            continue;
                        const float* q = positions + size_t(index) * size_t(stride);
                        if (std::fabs(q[0] - p[0]) < side && std::fabs(q[1] - p[1]) < side &&
                            std::fabs(q[2] - p[2]) < side)
                            best = index;
                    }
                }
        return best;
    }

private:
    // Rounds down rather than towards zero, so cells keep equal size across the origin: with a
    // side of 0.01, -0.005 falls in cell -1 and 0.005 in cell 0.
    int64_t Cell(float v) const { return int64_t(std::floor(double(v) / m_cell)); }
    static uint64_t Key(int64_t x, int64_t y, int64_t z)
    {
        return (uint64_t(x) * 73856093u) ^ (uint64_t(y) * 19349663u) ^ (uint64_t(z) * 83492791u);
    }

    double m_cell;
    std::unordered_map<uint64_t, std::vector<int32_t>> m_cells;
};

// The atlas tree: a node either holds an item, is free, or has two children.
struct PackItem
{
    Matrix* slot;
    int32_t width;
    int32_t height;
};

struct PackNode
{
    // Both are -1 in a leaf and both are set in a split node; Insert tests only the first.
    int32_t child[2] = {-1, -1};
    // Points into the vector given to Pack, which must outlive the packer and must not be resized
    // meanwhile.
    const PackItem* item = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;
    // The item lies with its width along the node's height, so its lightmap coordinates have to be
    // swapped when the slot matrix is built.
    bool rotated = false;
};

class LightmapPacker
{
public:
    explicit LightmapPacker(size_t items) { m_nodes.reserve(items * 4 + 4); }

    // Needs at least one item, since the first one sets the starting root to exactly its own size.
    // The caller sorts by falling area. Example: 64x64 then 32x32. The root is taken, so Grow
    // makes it 128x64 with a free 64x64 at (64, 0); that node is split to 64x32, then to 32x32,
    // and the item lands at (64, 0).
    void Pack(const std::vector<PackItem>& items)
    {
        m_root = NewNode(0, 0, items[0].width, items[0].height);
        m_nodes[size_t(m_root)].item = &items[0];
        for (size_t i = 1; i < items.size(); ++i)
        {
            while (Insert(m_root, items[i]) < 0)
                Grow();
        }
    }

    const PackNode& Root() const { return m_nodes[size_t(m_root)]; }
    const std::vector<PackNode>& Nodes() const { return m_nodes; }

private:
    int32_t NewNode(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        PackNode node;
        node.x = x;
        node.y = y;
        node.width = width;
        node.height = height;
        m_nodes.push_back(node);
        return int32_t(m_nodes.size() - 1);
    }

    // Twice as large along the shorter side, the old root first, a free node beside it.
    void Grow()
    {
        // Copied by value, because NewNode may reallocate m_nodes and leave a reference dangling.
        const PackNode old = m_nodes[size_t(m_root)];
        // A square root grows in width: 64x64 becomes 128x64, then 128x128. The old root stays at
        // (0, 0), so the positions of items already placed remain valid.
        const bool taller = old.height < old.width;
        const int32_t root =
            NewNode(0, 0, taller ? old.width : old.width * 2, taller ? old.height * 2 : old.height);
        const int32_t beside = taller ? NewNode(0, old.height, old.width, old.height)
                                      : NewNode(old.width, 0, old.width, old.height);
        m_nodes[size_t(root)].child[0] = m_root;
        m_nodes[size_t(root)].child[1] = beside;
        m_root = root;
    }

    // Searches depth first for room and returns the index of the node that took the item, or -1.
    // Pack answers -1 by growing the tree and trying again.
    int32_t Insert(int32_t at, const PackItem& item)
    {
        if (m_nodes[size_t(at)].child[0] >= 0)
        {
            const int32_t placed = Insert(m_nodes[size_t(at)].child[0], item);
            return placed >= 0 ? placed : Insert(m_nodes[size_t(at)].child[1], item);
        }
        PackNode& node = m_nodes[size_t(at)];
        if (node.item)
            return -1;
        const int32_t w = node.width;
        const int32_t h = node.height;
        // Shorter side is compared with shorter and longer with longer, so a node that could hold
        // the item only when turned is not ruled out here.
        if (std::min(w, h) < std::min(item.width, item.height) ||
            std::max(w, h) < std::max(item.width, item.height))
            return -1;
        if (w == item.width && h == item.height)
        {
            node.item = &item;
            return at;
        }
        // An item is turned only where the node has exactly its swapped size, such as a 32x64 item
        // in a 64x32 node.
        if (w == item.height && h == item.width)
        {
            node.item = &item;
            node.rotated = true;
            return at;
        }
        // Read out before the splits: NewNode can move m_nodes, after which the node reference
        // above is no longer valid.
        const int32_t x = node.x;
        const int32_t y = node.y;
        int32_t first;
        int32_t second;
        // The cut goes across the axis with more room to spare, which leaves the larger remainder
        // in one piece. A 32x32 item in a 128x64 node has 96 spare in width and 32 in height, so a
        // 32x64 strip is cut off and 96x64 stays free.
        if (h - item.height < w - item.width)
        {
            first = NewNode(x, y, item.width, h);
            second = NewNode(x + item.width, y, w - item.width, h);
        }
        else
        {
            first = NewNode(x, y, w, item.height);
            second = NewNode(x, y + item.height, w, h - item.height);
        }
        m_nodes[size_t(at)].child[0] = first;
        m_nodes[size_t(at)].child[1] = second;
        // For an item that fits unturned, the first child already matches it along one side, so
        // the next call either places it or makes one more cut.
        return Insert(first, item);
    }

    std::vector<PackNode> m_nodes;
    int32_t m_root = -1;
};

// 1 + the halvings that bring the size to 1, clamped to the largest setting.
int32_t ResolutionSettingOf(int32_t size, const char* clampMessage)
{
    // A size of 1024 takes 10 halvings and gives setting 11; 4096 would give 13 and is clamped to
    // 12. Sizes of 0 and 1 both give setting 1.
    int32_t halvings = 0;
    for (int32_t s = size; s > 1; s >>= 1)
        ++halvings;
    if (1 + halvings > kLargestResolutionSetting)
    {
        // The message must hold two integer placeholders, for the requested size and the clamped
        // one.
        ConsolePrint(COLOR_YELLOW, clampMessage, size, TexelsOfSetting(kLargestResolutionSetting));
        return kLargestResolutionSetting;
    }
    return 1 + halvings;
}
} // namespace

// The entries hold plain pointers to this geometry's materials, so they have to go before a new
// merge starts and once one ends or is refused. Entries of other geometries stay.
void CMeshGeometry::ForgetMaterialMerges() const
{
    gMaterialMergeList.erase(std::remove_if(gMaterialMergeList.begin(), gMaterialMergeList.end(),
                                            [&](const MaterialMergeEntry& e) { return e.geometry == this; }),
                             gMaterialMergeList.end());
}

// An explicit setting of the owner wins on each axis. A missing height follows the width, not the
// computed size: width setting 9 with height setting 0 gives 256x256. Without an owner both come
// from ComputeLightmapSize.
void CMeshGeometry::GetLightmapSize(int32_t& width, int32_t& height, const Matrix* transform) const
{
    const int32_t sx = m_owner ? m_owner->Lightmap_resolution_x : 0;
    const int32_t sy = m_owner ? m_owner->Lightmap_resolution_y : 0;
    width = sx > 0 ? TexelsOfSetting(sx) : ComputeLightmapSize(transform);
    height = sy > 0 ? TexelsOfSetting(sy) : width;
}

// Derives a square size from the enabled, lightmapped triangles: one estimate from their number,
// one from their total area, and the larger wins. The result is 0 without such triangles,
// otherwise a power of two of at least 8.
int32_t CMeshGeometry::ComputeLightmapSize(const Matrix* transform) const
{
    int32_t triangles = 0;
    double area = 0.0;
    int32_t start = 0;
    const int32_t count = m_triangles ? m_triangleCount : 0;
    for (const CMeshMaterial* material = m_materials; material; material = material->GetNext())
    {
        // Runs lie back to back and endTriangle is exclusive. The clamp keeps a run from going
        // backwards or past the triangle array.
        const int32_t end = std::clamp(material->endTriangle, start, count);
        if (material->enabled != 0 && material->UsesLightmap())
        {
            for (int32_t t = start; t < end; ++t)
            {
                float p[9];
                GetTrianglePositions(t, p);
                // With a transform the area is measured as the object stands in the scene, so a
                // scaled-up object gets a larger lightmap.
                if (transform)
                {
                    for (int32_t k = 0; k < 3; ++k)
                    {
                        float corner[3];
                        TransformPoint(*transform, p + k * 3, corner);
                        std::memcpy(p + k * 3, corner, sizeof(corner));
                    }
                }
                const double a = Distance(p, p + 3);
                const double b = Distance(p + 3, p + 6);
                const double c = Distance(p + 6, p);
                const double s = (a + b + c) * 0.5;
                // Heron's formula. For a sliver triangle rounding can make the product slightly
                // negative, and the clamp keeps the square root from yielding NaN, which would
                // spoil the whole sum.
                area += std::sqrt(std::max(0.0, s * (s - a) * (s - b) * (s - c)));
                ++triangles;
            }
        }
        start = end;
    }
    if (triangles == 0)
        return 0;
    // Example: 200 triangles give sqrt(100) = 10, rounded up to 16, hence 128 texels after the
    // final factor of 8. A single triangle gives 1, hence 8 texels.
    const int32_t byCount = int32_t(std::pow(2.0, std::ceil(std::log2(std::sqrt(triangles * 0.5)))));
    // Example: an area of 1000 gives sqrt(300), about 17.3, rounded up to 32 and divided by 8 to
    // 4, hence 32 texels. Small areas truncate to 0 and leave the choice to the triangle count.
    const int32_t byArea =
        area > 0.0 ? int32_t(std::pow(2.0, std::ceil(std::log2(std::sqrt(area * 0.3))) - 3.0)) : 0;
    return std::max(byCount, byArea) * 8;
}

void CMeshGeometry::GetLastAtlasSize(int32_t& width, int32_t& height)
{
    width = gAtlasWidth;
    height = gAtlasHeight;
}

// Fills one matrix per object that maps the object's own 0..1 lightmap coordinates into its
// rectangle of the atlas, and stores the atlas size in the owner's settings. The slots array needs
// room for count matrices; when the arguments are refused it is left untouched.
void CMeshGeometry::PackObjectLightmaps(CMeshObject* const* objects, int32_t count, Matrix* slots)
{
    if (objects == nullptr || slots == nullptr || count <= 0)
        return;
    std::vector<PackItem> items;
    items.reserve(size_t(count));
    int64_t totalArea = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        CMeshTemplate* meshTemplate = objects[i] ? objects[i]->GetMeshTemplate() : nullptr;
        // Set before the tests below, so every skipped object, including a null one, has all its
        // lightmap coordinates sent to (0, 0).
        slots[i] = ZeroMatrix();
        if (meshTemplate == nullptr || !meshTemplate->UsesLightmap() || meshTemplate->Ignore_uv_mapping)
            continue;
        int32_t w = 0;
        int32_t h = 0;
        meshTemplate->GetMeshData()->GetLightmapSize(w, h, &objects[i]->locationMatrix);
        // A lightmap without texels has no place in the atlas: it keeps the zero matrix.
        if (w <= 0 || h <= 0)
            continue;
        totalArea += int64_t(w) * h;
        items.push_back({&slots[i], w, h});
    }
    // Large items first, so that small ones fill the gaps. The stable sort keeps equal areas in
    // object order, which makes the layout repeatable.
    std::stable_sort(items.begin(), items.end(),
                     [](const PackItem& a, const PackItem& b)
                     { return int64_t(a.width) * a.height > int64_t(b.width) * b.height; });
    // Pack reads items[0], so an empty list gets a placeholder. Its null slot is skipped below,
    // and the atlas size becomes 0x0.
    if (items.empty())
        items.push_back({nullptr, 0, 0});

    LightmapPacker packer(items.size());
    packer.Pack(items);
    const PackNode& root = packer.Root();
    const double rootArea = double(root.width) * double(root.height);
    // Percentage of the atlas left uncovered; the test avoids dividing by zero for the
    // placeholder. Items of 64x64 and 32x32 cover 5120 of 8192 texels in a 128x64 atlas, so the
    // slack is 37.5 and is printed in yellow.
    const double slack = rootArea > 0.0 ? (1.0 - double(totalArea) / rootArea) * 100.0 : 0.0;
    ConsolePrint(slack <= 30.0 ? COLOR_WHITE : COLOR_YELLOW, "Lightmap slack space: %f\n", slack);
    gAtlasWidth = root.width;
    gAtlasHeight = root.height;

    for (const PackNode& node : packer.Nodes())
    {
        if (node.item == nullptr || node.item->slot == nullptr)
            continue;
        Matrix m = Matrix::IDENTITY;
        // Swaps the axes: u now feeds the second output coordinate and v the first.
        if (node.rotated)
        {
            m[0] = Vector(0.0f, 1.0f, 0.0f, 0.0f);
            m[1] = Vector(1.0f, 0.0f, 0.0f, 0.0f);
        }
        // Taken from the node, not the item, because the scale applies to the output axes after
        // any swap. A node 32 wide at x = 64 in a 128 wide atlas yields u * 0.25 + 0.5.
        const float sx = float(node.width) / float(gAtlasWidth);
        const float sy = float(node.height) / float(gAtlasHeight);
        for (int32_t r = 0; r < 4; ++r)
        {
            m.m[r][0] *= sx;
            m.m[r][1] *= sy;
        }
        m.m[3][0] = float(node.x) / float(gAtlasWidth);
        m.m[3][1] = float(node.y) / float(gAtlasHeight);
        *node.item->slot = m;
    }

    // Both settings end up above 0, so GetLightmapSize on this geometry returns the packed size
    // from now on, capped at the largest setting, instead of computing one.
    if (m_owner)
    {
        m_owner->Lightmap_resolution_x =
            ResolutionSettingOf(gAtlasWidth, "Clamping lightmap width from %d to %d");
        m_owner->Lightmap_resolution_y =
            ResolutionSettingOf(gAtlasHeight, "Clamping lightmap height from %d to %d");
    }
}

// Adds one object's geometry to this one: choose the material runs, append transformed vertices,
// then insert the triangles into joined or new runs. It returns false for its own geometry or too
// many vertices, in both cases before anything here has changed. The merge list must already match
// this geometry's materials.
bool CMeshGeometry::AppendGeometry(CMeshObject& object, const CMeshGeometry& source,
                                   const Matrix& lightmapTransform, bool notObstacle, bool filter)
{
    if (&source == this)
        return false;
    const Matrix& location = object.locationMatrix;
    // A negative determinant means the location mirrors the object, which reverses the winding.
    // Corners 0 and 2 are swapped further down to restore it.
    const bool flip = location.Det() < 0.0f;
    const CMeshTemplate* sourceTemplate = object.GetMeshTemplate();
    const bool randomDestruction = sourceTemplate && sourceTemplate->Random_destruction_shader;
    const int32_t sourceTriangles = source.m_triangles ? source.m_triangleCount : 0;

    // The runs of the source, each with whether the object takes it.
    struct Run
    {
        const CMeshMaterial* material;
        int32_t start;
        int32_t end;
        bool included;
    };
    std::vector<Run> runs;
    // IsIncludedFor is given the total from its first call on, so the counting needs a pass of its
    // own.
    int32_t kind4Count = 0;
    for (const CMeshMaterial* material = source.m_materials; material; material = material->GetNext())
        kind4Count += material->enabled == 4 ? 1 : 0;
    int32_t kind4Seen = 0;
    int32_t start = 0;
    bool needSurfaces = m_surfaces != nullptr;
    for (const CMeshMaterial* material = source.m_materials; material; material = material->GetNext())
    {
        const int32_t end = std::clamp(material->endTriangle, start, sourceTriangles);
        const bool included = material->IsIncludedFor(object.IsDestroyed(), object.Mesh_random_number,
                                                      randomDestruction, kind4Seen, kind4Count);
        // Surface bytes are worth carrying only if a material that will be used asks for them;
        // bytes already present in the destination are kept in any case.
        if ((included || !filter) && material->environmentMaterial >= 128 && source.m_surfaces)
            needSurfaces = true;
        runs.push_back({material, start, end, included});
        start = end;
    }

    const int32_t firstVertex = m_vertexCount;
    const int32_t sourceVertices = source.m_vertexCount;
    // Summed in 64 bits so the test itself cannot overflow. It also comes before the arrays are
    // touched, so a refusal leaves the geometry as it was.
    if (int64_t(firstVertex) + sourceVertices > kMaxVertices)
    {
        ConsolePrint(COLOR_RED, "Mesh optimizer: %s would make %d vertices, more than %d\n", object.Name,
                     firstVertex + sourceVertices, kMaxVertices);
        return false;
    }

    // Vertices: the destination's, then the source's under the location matrix.
    std::vector<CMeshGeometryVertex> kept(m_vertices, m_vertices + (m_vertices ? firstVertex : 0));
    std::vector<float> keptLightmap;
    if (m_lightmap)
        keptLightmap.assign(m_lightmap.get(), m_lightmap.get() + size_t(firstVertex) * 2);
    // One side having lightmap coordinates is enough; the vertices of the other side then get (0,
    // 0).
    const bool withLightmap = m_lightmap != nullptr || source.m_lightmap != nullptr;
    AllocateVertices(firstVertex + sourceVertices, withLightmap);
    if (!kept.empty())
        std::memcpy(static_cast<void*>(m_vertices), kept.data(), kept.size() * sizeof(CMeshGeometryVertex));
    if (withLightmap)
    {
        std::fill(m_lightmap.get(), m_lightmap.get() + size_t(m_vertexCount) * 2, 0.0f);
        std::copy(keptLightmap.begin(), keptLightmap.end(), m_lightmap.get());
    }
    int32_t stride = 0;
    const float* sourcePositions = source.GetPositionArray(stride);
    // GetPositionArray reports the stride in bytes, whereas the indexing below counts floats.
    stride /= int32_t(sizeof(float));
    for (int32_t i = 0; i < sourceVertices; ++i)
    {
        // Zeroed first, so a source without positions or full vertices still yields defined
        // values.
        CMeshGeometryVertex out = {};
        const float* p = sourcePositions ? sourcePositions + size_t(i) * size_t(stride) : nullptr;
        if (p)
            TransformPoint(location, p, &out.x);
        if (source.m_vertices)
        {
            const CMeshGeometryVertex& in = source.m_vertices[i];
            // Normals take only the upper 3x3 part of the location, since a direction must not be
            // shifted by the translation.
            float n[3];
            for (int32_t c = 0; c < 3; ++c)
                n[c] = in.nx * location.m[0][c] + in.ny * location.m[1][c] + in.nz * location.m[2][c];
            // A normal that is practically zero is left as it is, which avoids a division by zero.
            if (std::fabs(n[0]) > 1e-6f || std::fabs(n[1]) > 1e-6f || std::fabs(n[2]) > 1e-6f)
            {
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                for (float& c : n)
                    c /= length;
            }
            out.nx = n[0];
            out.ny = n[1];
            out.nz = n[2];
            out.u = in.u;
            out.v = in.v;
        }
        m_vertices[firstVertex + i] = out;
        if (withLightmap && source.m_lightmap)
        {
            const float u = source.m_lightmap[size_t(i) * 2];
            const float v = source.m_lightmap[size_t(i) * 2 + 1];
            float* uv = &m_lightmap[size_t(firstVertex + i) * 2];
            // The slot matrix from PackObjectLightmaps is applied here. A zero matrix sends every
            // vertex to (0, 0).
            uv[0] = u * lightmapTransform.m[0][0] + v * lightmapTransform.m[1][0] + lightmapTransform.m[3][0];
            uv[1] = u * lightmapTransform.m[0][1] + v * lightmapTransform.m[1][1] + lightmapTransform.m[3][1];
        }
    }

    // Triangles by material: a material equal to one merged before joins its run, the newest
    // triangles first; any other appends a run of its own.
    const int32_t oldTriangles = m_triangles ? m_triangleCount : 0;
    std::vector<uint16_t> triangles(m_triangles.get(), m_triangles.get() + size_t(oldTriangles) * 3);
    std::vector<uint8_t> surfaces;
    if (needSurfaces)
    {
        // There is one byte per triangle, so triangles merged before any surfaces were needed are
        // filled in with 0.
        surfaces.assign(size_t(oldTriangles), 0);
        if (m_surfaces)
            std::copy(m_surfaces.get(), m_surfaces.get() + oldTriangles, surfaces.begin());
    }
    for (const Run& run : runs)
    {
        const CMeshMaterial& material = *run.material;
        // With the filter on, a disabled material is dropped altogether. One that is enabled but
        // not included still gets its material entry, with no triangles added.
        if (material.enabled == 0 && filter)
            continue;
        const int32_t obstacle = notObstacle ? 0 : material.GetObstacleClass();
        std::unique_ptr<CMeshMaterial> probe;
        // Destinations made for non-obstacles carry obstacle class 0, so the source is compared
        // through a copy with the same value. Otherwise materials differing only in that class
        // would not be joined.
        if (notObstacle)
        {
            probe = std::make_unique<CMeshMaterial>(nullptr);
            probe->CopyFrom(material);
            probe->obstacle = 0;
        }
        const CMeshMaterial& compared = probe ? *probe : material;
        auto joined = std::find_if(gMaterialMergeList.begin(), gMaterialMergeList.end(),
                                   [&](const MaterialMergeEntry& e)
                                   { return e.geometry == this && e.destination->Equals(compared); });
        const int32_t copied = (run.included || !filter) ? run.end - run.start : 0;
        int32_t at;
        if (joined == gMaterialMergeList.end())
        {
            auto* destination = new CMeshMaterial(nullptr);
            destination->CopyFrom(material);
            destination->obstacle = obstacle;
            // A new run starts behind all existing triangles, which keeps the runs contiguous and
            // in chain order.
            at = int32_t(triangles.size() / 3);
            destination->endTriangle = at + copied;
            if (m_materials)
                m_materials->Append(destination);
            else
                m_materials = destination;
            ++m_materialCount;
            gMaterialMergeList.push_back({&material, destination, at, this});
        }
        else
        {
            // The joined entry keeps its own start, while later runs move up. With A at 0..10 and
            // B at 10..15, adding 4 triangles to A inserts them at 0, A then ends at 14 and B
            // covers 14..19.
            at = joined->start;
            for (auto later = joined + 1; later != gMaterialMergeList.end(); ++later)
            {
                if (later->geometry == this)
                    later->start += copied;
            }
            // Turns true at the joined material and stays so, which raises its end and the ends of
            // all materials behind it.
            bool raise = false;
            for (CMeshMaterial* m = m_materials; m; m = m->GetNext())
            {
                raise = raise || m == joined->destination;
                if (raise)
                    m->endTriangle += copied;
            }
        }
        // Opens the gap at the same position in both arrays, so each surface byte stays with its
        // triangle.
        triangles.insert(triangles.begin() + std::ptrdiff_t(at) * 3, size_t(copied) * 3, uint16_t(0));
        if (needSurfaces)
            surfaces.insert(surfaces.begin() + at, size_t(copied), uint8_t(0));
        for (int32_t t = 0; t < copied; ++t)
        {
            const uint16_t* in = &source.m_triangles[size_t(run.start + t) * 3];
            uint16_t* out = &triangles[size_t(at + t) * 3];
            // Source indices count from the source's first vertex, so they are moved past the
            // vertices that were here before.
            out[0] = uint16_t(in[flip ? 2 : 0] + firstVertex);
            out[1] = uint16_t(in[1] + firstVertex);
            out[2] = uint16_t(in[flip ? 0 : 2] + firstVertex);
            if (needSurfaces && source.m_surfaces)
                surfaces[size_t(at + t)] = source.m_surfaces[run.start + t];
        }
    }
    const int32_t triangleCount = int32_t(triangles.size() / 3);
    std::unique_ptr<uint16_t[]> triangleArray;
    if (triangleCount > 0)
    {
        triangleArray = std::make_unique<uint16_t[]>(triangles.size());
        std::memcpy(triangleArray.get(), triangles.data(), triangles.size() * sizeof(uint16_t));
    }
    std::unique_ptr<uint8_t[]> surfaceArray;
    if (needSurfaces && triangleCount > 0)
    {
        surfaceArray = std::make_unique<uint8_t[]>(surfaces.size());
        std::memcpy(surfaceArray.get(), surfaces.data(), surfaces.size());
    }
    SetTriangles(triangleCount, std::move(triangleArray), std::move(surfaceArray));
    return true;
}

// Rebuilds this geometry from a list of objects. Objects with their own mapping are packed and
// appended first, the others afterwards with their corners welded; then unused vertices go and the
// derived data is rebuilt. An empty list returns true and changes nothing. A refusal returns
// false, leaves the geometry empty and fills in the reason if asked.
bool CMeshGeometry::OptimizeObjectsIntoGeometry(CBaseObject* const* objects, int32_t count, bool filter,
                                                std::string* reasonOut)
{
    if (objects == nullptr || count <= 0)
        return true;
    Empty();
    ForgetMaterialMerges();
    // The first entry must not be null: its name is read before the type checks, even if it turns
    // out not to be a mesh object.
    m_sceneName = std::make_unique<char[]>(std::strlen(objects[0]->Name) + 1);
    std::strcpy(m_sceneName.get(), objects[0]->Name);
    m_sourceKind = kSourceOptimizedTemplate;

    std::vector<CMeshObject*> mapped;
    std::vector<CMeshObject*> unmapped;
    for (int32_t i = 0; i < count; ++i)
    {
        // Leaves out anything that is not a mesh object with a template, and objects whose mesh
        // data is this very geometry, as that has just been emptied.
        auto* object = dynamic_cast<CMeshObject*>(objects[i]);
        if (object == nullptr || !(object->typeBits & TYPE_MESH) || object->GetMeshTemplate() == nullptr ||
            object->GetMeshTemplate()->GetMeshData() == this)
            continue;
        (object->GetMeshTemplate()->Ignore_uv_mapping ? unmapped : mapped).push_back(object);
    }

    // Objects appended before the failure are discarded as well, so no half-built geometry or
    // leftover merge entry remains.
    auto refuse = [&](const char* reason)
    {
        Empty();
        ForgetMaterialMerges();
        if (reasonOut)
            *reasonOut = reason;
        return false;
    };

    std::vector<Matrix> placements(mapped.size(), Matrix::IDENTITY);
    PackObjectLightmaps(mapped.data(), int32_t(mapped.size()), placements.data());
    std::vector<int32_t> weld;
    uint8_t nextObjectNumber = 0;
    for (size_t i = 0; i < mapped.size(); ++i)
    {
        CMeshObject& object = *mapped[i];
        CMeshTemplate& objectTemplate = *object.GetMeshTemplate();
        if (!AppendGeometry(object, *objectTemplate.GetMeshData(), placements[i], !object.IsObstacle(),
                            filter))
            return refuse("too many vertices");
        if (objectTemplate.Optimizable_hierarchy == kOptimizableDynamicMesh)
        {
            object.MemberIndex = nextObjectNumber++;
            CMeshPlacement placement;
            placement.objectNumber = object.MemberIndex;
            std::memcpy(placement.matrix, placements[i].m, sizeof(placement.matrix));
            m_placements.push_back(placement);
        }
        // Vertices of mapped objects stand for themselves. Corners that coincide may belong to
        // different atlas rectangles, so joining them would mix up lightmap coordinates.
        while (int32_t(weld.size()) < m_vertexCount)
            weld.push_back(int32_t(weld.size()));
    }
    // FindPlacement searches by bisection and depends on this order.
    if (m_placements.size() > 1)
        std::stable_sort(m_placements.begin(), m_placements.end(),
                         [](const CMeshPlacement& a, const CMeshPlacement& b)
                         { return a.objectNumber < b.objectNumber; });

    // Objects without their own lightmap mapping share corners that lie together.
    PointGrid grid(kWeldDistance);
    // Number of vertices already in the grid. It starts at 0, so the first unmapped object also
    // brings in the mapped vertices, and unmapped corners can weld to those.
    int32_t gridded = 0;
    for (CMeshObject* object : unmapped)
    {
        if (!AppendGeometry(*object, *object->GetMeshTemplate()->GetMeshData(), ZeroMatrix(),
                            !object->IsObstacle(), filter))
            return refuse("too many vertices");
        int32_t stride = 0;
        // Fetched again for each object, because AppendGeometry reallocates the vertices.
        const float* positions = GetPositionArray(stride);
        stride /= int32_t(sizeof(float));
        for (; gridded < m_vertexCount; ++gridded)
        {
            const float* p = positions + size_t(gridded) * size_t(stride);
            if (gridded >= int32_t(weld.size()))
            {
                const int32_t earlier = grid.FindLowest(p, positions, stride);
                // Takes the target of the vertex found, not its index, so each entry leads
                // straight to a final vertex. For x = 0, 0.008 and 0.016, the second welds to
                // vertex 0; the third is near only the second, yet also gets 0.
                weld.push_back(earlier >= 0 ? weld[size_t(earlier)] : gridded);
            }
            // Added after the search so a vertex cannot find itself. Welded vertices are added
            // too, which lets a chain of close corners collapse into one.
            grid.Add(p, gridded);
        }
    }

    // Marks the weld targets that triangles refer to, so welded duplicates and unreferenced
    // vertices drop out together.
    std::vector<uint8_t> used(size_t(m_vertexCount), 0);
    for (int32_t i = 0; i < m_triangleCount * 3; ++i)
        used[size_t(weld[m_triangles[i]])] = 1;
    const int32_t left = int32_t(std::count(used.begin(), used.end(), 1));
    // If every vertex is in use, each is its own weld target, so the indices are right as they
    // stand.
    if (left < m_vertexCount)
    {
        std::vector<int32_t> newIndex(size_t(m_vertexCount), -1);
        std::vector<CMeshGeometryVertex> vertices;
        std::vector<float> lightmap;
        vertices.reserve(size_t(left));
        lightmap.reserve(size_t(left) * 2);
        for (int32_t v = 0; v < m_vertexCount; ++v)
        {
            if (!used[size_t(v)])
                continue;
            newIndex[size_t(v)] = int32_t(vertices.size());
            vertices.push_back(m_vertices[v]);
            lightmap.push_back(m_lightmap ? m_lightmap[size_t(v) * 2] : 0.0f);
            lightmap.push_back(m_lightmap ? m_lightmap[size_t(v) * 2 + 1] : 0.0f);
        }
        // Two steps: old index to weld target, then to compacted position. With weld targets 0, 1,
        // 0, 3 and vertex 2 dropped, the triangle (2, 1, 3) becomes (0, 1, 2).
        for (int32_t i = 0; i < m_triangleCount * 3; ++i)
            m_triangles[i] = uint16_t(newIndex[size_t(weld[m_triangles[i]])]);
        const int32_t removed = m_vertexCount - left;
        // The survivors were copied out above and are written back after this call. Lightmap
        // coordinates are requested even if there were none, and are then zeros.
        AllocateVertices(left, true);
        if (left > 0)
        {
            std::memcpy(static_cast<void*>(m_vertices), vertices.data(),
                        vertices.size() * sizeof(CMeshGeometryVertex));
            std::memcpy(m_lightmap.get(), lightmap.data(), lightmap.size() * sizeof(float));
        }
        ConsolePrint(COLOR_WHITE, "[Removed vertices: %d, left: %d]", removed, left);
    }

    m_hasLightmap = m_lightmap ? 1 : 0;
    ForgetMaterialMerges();
    CBoundingBox relative;
    ComputeBoundingBox(nullptr, m_boundingBox, relative);
    m_queryBox = m_boundingBox;
    OptimizeVertexCacheOrder();
    BuildEdgeList();
    // Runs last, as it replaces the atlas coordinates in the finished vertex array.
    auto* first = dynamic_cast<CMeshObject*>(objects[0]);
    if (first && (first->typeBits & TYPE_MESH) && first->GetMeshTemplate() &&
        first->GetMeshTemplate()->Optimizable_hierarchy == kOptimizableEncodeEdges)
        EncodeEdgesIntoLightmapCoordinates();
    return true;
}

// Overwrites the lightmap coordinates with an edge mark: (1, 1) at the vertices recorded for open
// edges and (0, 0) elsewhere. The atlas mapping is lost in the process.
void CMeshGeometry::EncodeEdgesIntoLightmapCoordinates()
{
    if (!m_lightmap && m_vertexCount > 0)
        m_lightmap = std::make_unique<float[]>(size_t(m_vertexCount) * 2);
    if (m_lightmap)
        std::fill(m_lightmap.get(), m_lightmap.get() + size_t(m_vertexCount) * 2, 0.0f);
    int32_t stride = 0;
    const float* positions = GetPositionArray(stride);
    stride /= int32_t(sizeof(float));
    if (positions == nullptr || m_triangles == nullptr)
        return;

    // Each corner stands for the lowest vertex at its position.
    PointGrid grid(kEdgeCornerDistance);
    for (int32_t v = 0; v < m_vertexCount; ++v)
        grid.Add(positions + size_t(v) * size_t(stride), v);
    // Edges are compared by these indices, so triangles that meet at a seam with duplicated
    // vertices still count as neighbours.
    std::vector<int32_t> canonical(static_cast<size_t>(m_vertexCount));
    for (int32_t v = 0; v < m_vertexCount; ++v)
        canonical[size_t(v)] = grid.FindLowest(positions + size_t(v) * size_t(stride), positions, stride);

    // An edge met twice (either way round) is shared; what is left is open.
    std::unordered_set<uint32_t> open;
    open.reserve(size_t(m_triangleCount) * 3);
    for (int32_t t = 0; t < m_triangleCount; ++t)
    {
        for (int32_t k = 0; k < 3; ++k)
        {
            const uint32_t a = uint32_t(canonical[m_triangles[t * 3 + k]]);
            const uint32_t b = uint32_t(canonical[m_triangles[t * 3 + (k + 1) % 3]]);
            // Each meeting toggles the edge, so a third triangle on it opens it again. Triangles
            // (0, 1, 2) and (2, 1, 3) cancel the edge between 1 and 2 and leave four open edges.
            // The key packs two indices of 16 bits each.
            if (open.erase((a << 16) | b) == 0 && open.erase((b << 16) | a) == 0)
                open.insert((a << 16) | b);
        }
    }
    ConsolePrint(COLOR_WHITE, "Surface edge count: %d\n", int32_t(open.size()));
    for (uint32_t key : open)
    {
        for (uint32_t end : {key >> 16, key & 0xFFFFu})
        {
            m_lightmap[size_t(end) * 2] = 1.0f;
            m_lightmap[size_t(end) * 2 + 1] = 1.0f;
        }
    }
    m_hasLightmap = 1;
}

// Returns null for an unknown number. The pointer leads into m_placements, so it is valid only
// until that vector changes.
const float* CMeshGeometry::FindPlacement(uint32_t objectNumber) const
{
    auto found =
        std::lower_bound(m_placements.begin(), m_placements.end(), objectNumber,
                         [](const CMeshPlacement& p, uint32_t number) { return p.objectNumber < number; });
    if (found == m_placements.end() || found->objectNumber != objectNumber)
        return nullptr;
    return found->matrix;
}
