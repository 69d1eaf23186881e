// The blur of object lightmaps: each triangle is blurred in a small patch image together
// with the neighbours that continue its lightmap mapping, so colour never bleeds across a
// mapping seam, and only its own texels are written back. Also the triangle texel copy
// between two images that fills and empties the patch.
#include "world/ObjectLightmapBlur.h"

#include "core/Console.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/TriangleConnectivity.h"
#include "render/MeshMaterial.h"
#include "scene/BaseObject.h"
#include "scene/SceneMainFeel.h"
#include "world/LightmapFilters.h"
#include "world/SceneParamsBoxObject.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace
{
// Texel coordinates and radii are kept within this range, so a damaged UV or radius
// cannot overflow the arithmetic or ask for a patch larger than any lightmap.
constexpr int32_t kBlurCoordinateLimit = 1 << 20;
// The Gaussian filter caps its radius far below this; a larger margin only wastes memory.
constexpr int32_t kBlurMaxRadius = 1024;
// Neighbour corners match within 0.01, their lightmap UVs within about 0.0316.
constexpr float kBlurCornerMatchSquared = 0.0001f;
constexpr float kBlurUVMatchSquared = 0.001f;
// Used for the connectivity when the object is no mesh or has no template to give its own angle.
constexpr float kDefaultSmoothingAngle = 45.0f;

int32_t TruncateBlurValue(float value, int32_t limit)
{
    if (std::isnan(value))
        return 0;
    if (value >= float(limit))
        return limit;
    if (value <= -float(limit))
        return -limit;
    return int32_t(value);
}

// The value is clamped while still 64 bits wide, so a far-off coordinate cannot wrap when
// narrowed. The size must be at least 1, as std::clamp needs its bounds in order;
// CopyTriangleTexels ensures that by returning early on empty images.
int32_t ClampIndex(int64_t value, int32_t size)
{
    return int32_t(std::clamp<int64_t>(value, 0, int64_t(size) - 1));
}

// A NaN would spread to the texels it is averaged into, so it is stopped at the copy. Infinities
// pass unchanged.
Vector WithoutNaN(const Vector& colour)
{
    Vector out = colour;
    for (float* c : {&out.x, &out.y, &out.z, &out.w})
    {
        if (std::isnan(*c))
            *c = 0.0f;
    }
    return out;
}

// The place along an edge from a to b at row y: x = trunc(a.x + (y - a.y) dx / dy + 0.5) and
// the source point at the same fraction; an edge with dy = 0 gives its end.
struct BlurEdgePoint
{
    int64_t x;
    float sourceX;
    float sourceY;
};

BlurEdgePoint PointOnEdge(const int32_t* a, const int32_t* b, const int32_t* sa, const int32_t* sb, int64_t y)
{
    const int64_t dy = int64_t(b[1]) - a[1];
    BlurEdgePoint point;
    float fraction = 1.0f;
    if (dy == 0)
        point.x = b[0];
    else
    {
        // With a at (0, 0), b at (4, 2) and y = 1 the fraction is 0.5 and x is trunc(2.5) = 2;
        // source corners (10, 10) and (20, 10) then give (15, 10).
        fraction = float(y - a[1]) / float(dy);
        point.x = int64_t(float(a[0]) + float(y - a[1]) * (float(int64_t(b[0]) - a[0]) / float(dy)) + 0.5f);
    }
    point.sourceX = float(sa[0]) + float(int64_t(sb[0]) - sa[0]) * fraction;
    point.sourceY = float(sa[1]) + float(int64_t(sb[1]) - sa[1]) * fraction;
    return point;
}

const CSceneParamsBoxObject* AsSceneParamsBox(const CBaseObject* object)
{
    // The type bit is what justifies the static_cast below. A record without an object ends here
    // too, so the caller tests only the result.
    if (!object || !(object->GetType() & TYPE_SCENE_PARAMETERS_BOX))
        return nullptr;
    return static_cast<const CSceneParamsBoxObject*>(object);
}
} // namespace

CObjectBoxRecord::CObjectBoxRecord(CBaseObject* owner) : object(owner)
{
    if (owner)
        owner->GetGlobalBB(box);
}

// Scans each row between the two triangle edges that cross it, carrying a source point along both.
// Ends are inclusive: corners (0, 0), (4, 0) and (0, 4) fill columns 0 to 4 on row 0, 0 to 2 on
// row 2 and only column 0 on row 4. Triangles that share an edge therefore both write its texels.
void CopyTriangleTexels(const int32_t destinationCorners[3][2], Vector* destination, int32_t destinationWidth,
                        int32_t destinationHeight, const int32_t sourceCorners[3][2], const Vector* source,
                        int32_t sourceWidth, int32_t sourceHeight, int32_t* ids, int32_t id)
{
    if (!destination || !source || destinationWidth <= 0 || destinationHeight <= 0 || sourceWidth <= 0 ||
        sourceHeight <= 0)
        return;
    // Corners sorted by destination row (ties keep their order), the source alike.
    int32_t order[3] = {0, 1, 2};
    // Indices are sorted rather than corners, so that each source corner stays paired with its
    // destination corner.
    std::stable_sort(order, order + 3,
                     [&](int32_t a, int32_t b)
                     { return destinationCorners[a][1] < destinationCorners[b][1]; });
    const int32_t* d[3] = {destinationCorners[order[0]], destinationCorners[order[1]],
                           destinationCorners[order[2]]};
    const int32_t* s[3] = {sourceCorners[order[0]], sourceCorners[order[1]], sourceCorners[order[2]]};

    const int64_t firstRow = std::max<int64_t>(d[0][1], 0);
    const int64_t lastRow = std::min<int64_t>(d[2][1], int64_t(destinationHeight) - 1);
    for (int64_t y = firstRow; y <= lastRow; ++y)
    {
        // The long edge 0-2 and, above and on the middle row, the edge 0-1, below it 1-2.
        const BlurEdgePoint along = PointOnEdge(d[0], d[2], s[0], s[2], y);
        // With a flat top the edge 0-1 has dy = 0 and PointOnEdge returns corner 1, which gives
        // the whole top row. The edge 1-2 is used only below corner 1, so its dy is never 0 here.
        const BlurEdgePoint other =
            y <= d[1][1] ? PointOnEdge(d[0], d[1], s[0], s[1], y) : PointOnEdge(d[1], d[2], s[1], s[2], y);
        const BlurEdgePoint& left = along.x <= other.x ? along : other;
        const BlurEdgePoint& right = along.x <= other.x ? other : along;
        const int64_t leftSourceX = int64_t(left.sourceX + 0.5f);
        const int64_t leftSourceY = int64_t(left.sourceY + 0.5f);
        const int64_t rightSourceX = int64_t(right.sourceX + 0.5f);
        const int64_t rightSourceY = int64_t(right.sourceY + 0.5f);
        // Taken before clipping, so that cutting off columns does not shift the source: on a span
        // from -2 to 6, column 0 is still 2 / 8 = 0.25 of the way.
        const int64_t span = right.x - left.x;
        const int64_t first = std::max<int64_t>(left.x, 0);
        const int64_t last = std::min<int64_t>(right.x, int64_t(destinationWidth) - 1);
        for (int64_t x = first; x <= last; ++x)
        {
            const float fraction = span > 0 ? float(x - left.x) / float(span) : 0.0f;
            // Both ends are clamped before blending, so source ends 2 and 11 in an image 8 wide
            // run from 2 to 7, and halfway gives trunc(2 + 2.5 + 0.5) = 5.
            const int32_t sx = ClampIndex(
                int64_t(float(ClampIndex(leftSourceX, sourceWidth)) +
                        float(ClampIndex(rightSourceX, sourceWidth) - ClampIndex(leftSourceX, sourceWidth)) *
                            fraction +
                        0.5f),
                sourceWidth);
            const int32_t sy = ClampIndex(int64_t(float(ClampIndex(leftSourceY, sourceHeight)) +
                                                  float(ClampIndex(rightSourceY, sourceHeight) -
                                                        ClampIndex(leftSourceY, sourceHeight)) *
                                                      fraction +
                                                  0.5f),
                                          sourceHeight);
            const size_t at = size_t(y) * size_t(destinationWidth) + size_t(x);
            destination[at] = WithoutNaN(source[size_t(sy) * size_t(sourceWidth) + size_t(sx)]);
            if (ids)
                ids[at] = id;
        }
    }
}

namespace
{
// The patch of the triangle being blurred and the walk over its neighbours.
struct BlurContext
{
    const CTriangleConnectivity* connectivity = nullptr;
    int32_t marginX = 0;
    int32_t marginY = 0;
    int32_t patchWidth = 0;
    int32_t patchHeight = 0;
    // The patch's origin in UV space: the rectangle's first texel over the image size.
    float originU = 0.0f;
    float originV = 0.0f;
    // The middle of the triangle's rectangle in patch texels; with radiusSquared it forms the
    // circle a neighbour's corner must reach.
    int32_t centreX = 0;
    int32_t centreY = 0;
    int64_t radiusSquared = 0;
    std::vector<Vector> patch;
    std::vector<Vector> blurred;
    // 1 where a triangle was copied in, 0 elsewhere.
    std::vector<int32_t> ids;
    // Borrowed from BlurObjectLightmapTriangles, whose copy of the unblurred colours must outlive
    // the walks.
    const std::vector<Vector>* source = nullptr;
    // A triangle is marked for the current walk when its entry equals stamp; a new stamp
    // clears every mark at once.
    std::vector<uint32_t> marks;
    uint32_t stamp = 0;
};

using BlurCorners = int32_t[3][2];

// Rounds UVs to texels of the whole lightmap: u = 0.5 at width 64 gives trunc(32.5) = 32.
void ImageCorners(const float uv[6], int32_t width, int32_t height, BlurCorners& out)
{
    for (int32_t k = 0; k < 3; ++k)
    {
        out[k][0] = TruncateBlurValue(float(width) * uv[k * 2] + 0.5f, kBlurCoordinateLimit);
        out[k][1] = TruncateBlurValue(float(height) * uv[k * 2 + 1] + 0.5f, kBlurCoordinateLimit);
    }
}

// The same rounding as ImageCorners after a shift by whole texels, so a triangle keeps its shape
// in the patch. With width 64, a rectangle starting at texel 10 and marginX 3, u = 0.25 gives 16 -
// 10 + 3 = 9, where ImageCorners gives 16.
void PatchCorners(const BlurContext& context, const float uv[6], int32_t width, int32_t height,
                  BlurCorners& out)
{
    for (int32_t k = 0; k < 3; ++k)
    {
        out[k][0] =
            TruncateBlurValue((uv[k * 2] - context.originU) * float(width) + float(context.marginX) + 0.5f,
                              kBlurCoordinateLimit);
        out[k][1] = TruncateBlurValue((uv[k * 2 + 1] - context.originV) * float(height) +
                                          float(context.marginY) + 0.5f,
                                      kBlurCoordinateLimit);
    }
}

// No world matrix is applied, so the corner tolerance of the neighbour walk is in the geometry's
// own units.
void LocalCorners(const CMeshGeometry& geometry, int32_t triangle, CVector3 out[3])
{
    float p[9];
    geometry.GetTrianglePositions(triangle, p);
    for (int32_t k = 0; k < 3; ++k)
        out[k] = CVector3(p[k * 3], p[k * 3 + 1], p[k * 3 + 2]);
}
// Walks from triangle over the edges whose neighbour shares both endpoints and their
// lightmap UVs, copying each neighbour with a corner in the blur circle into the patch with
// id 1 and walking on from it, depth first.
void GatherBlurNeighbours(const CObjectLightmapTexture& lightmap, BlurContext& context, int32_t triangle,
                          const CVector3 positions[3], const float uv[6])
{
    const CMeshGeometry& geometry = *lightmap.geometry;
    const int32_t width = lightmap.width;
    const int32_t height = lightmap.height;
    // Depth first, as a recursive walk would go, but on an explicit stack: a large mesh
    // may chain thousands of triangles.
    struct Frame
    {
        int32_t triangle;
        CVector3 positions[3];
        float uv[6];
        int32_t nextEdge;
    };
    std::vector<Frame> stack;
    Frame start;
    start.triangle = triangle;
    std::copy(positions, positions + 3, start.positions);
    std::copy(uv, uv + 6, start.uv);
    start.nextEdge = 0;
    stack.push_back(start);
    // Rows follow the edge numbers passed to GetEdgeNeighbour; another order here would compare
    // the wrong corners.
    static constexpr int32_t kEdgeCorners[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        if (frame.nextEdge >= 3)
        {
            stack.pop_back();
            continue;
        }
        // Advanced before the neighbour is looked at, so the frame resumes at its next edge once
        // the neighbour's own walk is popped. The push_back below may move the stack and end the
        // life of this reference, so the frame is fetched anew on each turn.
        const int32_t edge = frame.nextEdge++;
        const CTriangleNeighbours* record = context.connectivity->GetNeighbours(frame.triangle);
        uint32_t across = 0;
        if (!record || !record->GetEdgeNeighbour(edge, across) || across >= context.marks.size() ||
            context.marks[across] == context.stamp)
            continue;
        // Marked at first sight, before the tests below, so a ring of triangles cannot be walked
        // endlessly and one turned down here is not looked at again in this walk.
        context.marks[across] = context.stamp;

        Frame next;
        next.triangle = int32_t(across);
        next.nextEdge = 0;
        LocalCorners(geometry, next.triangle, next.positions);
        if (!lightmap.CopyTriangleLightmapUVs(next.triangle, next.uv))
            continue;
        // Both endpoints of the edge must be corners of the neighbour with the same UVs
        // there; otherwise the edge is a mapping seam.
        bool continuous = true;
        for (int32_t end = 0; end < 2 && continuous; ++end)
        {
            // Corners are paired by position, as the neighbour may list the shared edge at other
            // indices.
            const int32_t corner = kEdgeCorners[edge][end];
            int32_t match = -1;
            for (int32_t k = 0; k < 3 && match < 0; ++k)
            {
                if ((next.positions[k] - frame.positions[corner]).length2() < kBlurCornerMatchSquared)
                    match = k;
            }
            if (match < 0)
            {
                continuous = false;
                break;
            }
            const float du = next.uv[match * 2] - frame.uv[corner * 2];
            const float dv = next.uv[match * 2 + 1] - frame.uv[corner * 2 + 1];
            continuous = du * du + dv * dv < kBlurUVMatchSquared;
        }
        if (!continuous)
            continue;

        BlurCorners patchCorners;
        PatchCorners(context, next.uv, width, height, patchCorners);
        bool reaches = false;
        for (int32_t k = 0; k < 3 && !reaches; ++k)
        {
            // These need 64 bits: coordinates go up to 2^20 either way, and the square of a
            // difference near 2^21 is about 2^42.
            const int64_t dx = int64_t(patchCorners[k][0]) - context.centreX;
            const int64_t dy = int64_t(patchCorners[k][1]) - context.centreY;
            reaches = dx * dx + dy * dy <= context.radiusSquared;
        }
        if (!reaches)
            continue;
        BlurCorners imageCorners;
        ImageCorners(next.uv, width, height, imageCorners);
        CopyTriangleTexels(patchCorners, context.patch.data(), context.patchWidth, context.patchHeight,
                           imageCorners, context.source->data(), width, height, context.ids.data(), 1);
        stack.push_back(next);
    }
}

} // namespace

// Works in two stages: the reference triangle fixes the scale, then each triangle that uses the
// lightmap is laid out, gathered, blurred and written back through one reused patch. The checks of
// the first stage return before lightAccumulator is written.
void BlurObjectLightmapTriangles(const CObjectLightmapTexture& lightmap, Vector* lightAccumulator,
                                 CBaseObject* object, int32_t referenceTriangle, int32_t largestWidth,
                                 int32_t largestHeight, float radius,
                                 const std::vector<CObjectBoxRecord>& sceneBoxRecords)
{
    const int32_t width = lightmap.width;
    const int32_t height = lightmap.height;
    CMeshGeometry* geometry = lightmap.geometry;
    if (!lightAccumulator || width <= 0 || height <= 0 || !geometry || !geometry->GetVertices() ||
        !geometry->GetLightmapCoordinates() || !geometry->GetTriangles())
    {
        ConsolePrint(COLOR_RED, "Lightmap gaussian blur skipped: no lightmap or no geometry to read\n");
        return;
    }
    const size_t texelCount = size_t(width) * size_t(height);
    const Matrix world = object ? object->renderMatrix : Matrix::IDENTITY;

    // Texels per world unit, from the reference triangle.
    float uv[6];
    CVector3 points[3];
    CVector3 normals[3];
    if (!lightmap.CopyTriangleLightmapUVs(referenceTriangle, uv) ||
        !lightmap.GetTriangleWorldCorners(referenceTriangle, world, points, normals))
    {
        ConsolePrint(COLOR_RED,
                     "Lightmap gaussian blur skipped: reference triangle %d is not in the geometry\n",
                     referenceTriangle);
        return;
    }
    const float w = float(width);
    const float h = float(height);
    const float texelArea = TriangleArea2D(uv[0] * w, uv[1] * h, uv[2] * w, uv[3] * h, uv[4] * w, uv[5] * h);
    const float worldArea = (points[1] - points[0]).cross(points[2] - points[0]).length() / 2.0f;
    // The roots turn a ratio of areas into one of lengths: 800 square texels over 2 square world
    // units give sqrt(400) = 20 texels per unit.
    const float scale = std::sqrt(texelArea) / std::sqrt(worldArea);
    // Written as a negation so that a NaN area fails too. A texel area of 0 passes: the scale is
    // then 0 and triangles get the smallest radius, 1.
    if (!(worldArea > 0.0f) || !std::isfinite(scale))
    {
        ConsolePrint(COLOR_RED,
                     "Lightmap gaussian blur skipped: reference triangle %d has no area to scale by\n",
                     referenceTriangle);
        return;
    }

    const CMeshTemplate* meshTemplate = object && (object->GetType() & TYPE_MESH)
                                            ? static_cast<CMeshObject*>(object)->GetMeshTemplate()
                                            : nullptr;
    BlurContext context;
    context.connectivity = geometry->GetTriangleConnectivity(
        0, meshTemplate ? meshTemplate->Smoothing_groups_max_normal_diff : kDefaultSmoothingAngle);

    // Sized from the radius argument, while each triangle blurs at the radius of the scene or its
    // box; the margins below are therefore fitted to the room the patch has left.
    const int32_t margin = std::max(TruncateBlurValue(scale * radius, kBlurMaxRadius), 0);
    context.patchWidth = std::clamp(largestWidth, 0, width) + margin + 1;
    context.patchHeight = std::clamp(largestHeight, 0, height) + margin + 1;
    ConsolePrint("Lightmap gaussian blur (area %dx%d, radiusScale=%.2f)\n", context.patchWidth,
                 context.patchHeight, double(scale));

    // Reading from lightAccumulator itself would feed already blurred texels into later triangles
    // and make the result depend on their order.
    const std::vector<Vector> source(lightAccumulator, lightAccumulator + texelCount);
    context.source = &source;
    const size_t patchSize = size_t(context.patchWidth) * size_t(context.patchHeight);
    context.patch.resize(patchSize);
    context.blurred.resize(patchSize);
    context.ids.resize(patchSize);
    const int32_t triangleCount = geometry->GetTriangleCount();
    // The stamp starts at 0 and is raised before the first walk, so zeroed marks count as
    // unmarked.
    context.marks.assign(size_t(triangleCount), 0);
    const float sceneRadius = gSceneMainFeel ? gSceneMainFeel->Lightmap_blur_radius : 0.0f;
    // The Gaussian kernel stays between triangles while its size is unchanged.
    std::unique_ptr<float[]> kernel;
    int32_t kernelSize = 0;
    const Vector zero(0.0f, 0.0f, 0.0f, 0.0f);

    for (int32_t t = 0; t < triangleCount; ++t)
    {
        if (gConsole)
            gConsole->ShowProgress(t, triangleCount);
        const CMeshMaterial* material = geometry->FindSubMeshOfTriangle(t);
        // A triangle for which no material is found is still blurred.
        if (material && !material->UsesLightmap())
            continue;
        if (!lightmap.CopyTriangleLightmapUVs(t, uv) ||
            !lightmap.GetTriangleWorldCorners(t, world, points, normals))
            continue;
        // The patch is reused, so texels and ids left by the previous triangle would otherwise
        // pass for neighbours of this one.
        std::fill(context.patch.begin(), context.patch.end(), zero);
        std::fill(context.blurred.begin(), context.blurred.end(), zero);
        std::fill(context.ids.begin(), context.ids.end(), 0);

        // A triangle inside a scene-parameter box takes the first such box's own radius.
        float triangleRadius = sceneRadius;
        const CVector3 centroid = (points[0] + points[1] + points[2]) * (1.0f / 3.0f);
        for (const CObjectBoxRecord& record : sceneBoxRecords)
        {
            const CSceneParamsBoxObject* box = AsSceneParamsBox(record.object);
            if (box && centroid.XYZ_G(record.box.min) && centroid.XYZ_L(record.box.max))
            {
                triangleRadius = box->GetSceneParams().Lightmap_blur_radius;
                break;
            }
        }
        // At 20 texels per unit a radius of 0.25 gives 5 + 1 = 6. The clamp lifts a negative
        // radius to 1 and keeps the added texel from passing the limit.
        const int32_t blurRadius =
            std::clamp(TruncateBlurValue(triangleRadius * scale, kBlurMaxRadius) + 1, 1, kBlurMaxRadius);
        if (t > 0 && t % 100 == 0)
            ConsolePrint("Blurring triangle %d/%d\n", t, triangleCount);

        CObjectLightmapTexture::TexelRect rect;
        lightmap.GetTriangleTexelRect(t, rect);
        const int32_t rectWidth = rect.x1 - rect.x0 + 1;
        const int32_t rectHeight = rect.y1 - rect.y0 + 1;
        // Half the free width, but no more than the blur radius: in a patch 41 wide, a rectangle
        // of 20 leaves 21 / 2 = 10, cut to a radius of 8, while one of 31 gets 5. A rectangle
        // larger than the patch gets 0, and CopyTriangleTexels drops what falls outside.
        context.marginX = std::max(std::min((context.patchWidth - rectWidth) / 2, blurRadius), 0);
        context.marginY = std::max(std::min((context.patchHeight - rectHeight) / 2, blurRadius), 0);
        context.originU = float(rect.x0) / w;
        context.originV = float(rect.y0) / h;
        context.centreX = context.marginX + rectWidth / 2;
        context.centreY = context.marginY + rectHeight / 2;
        const int32_t halfWidth = rectWidth / 2;
        const int32_t halfHeight = rectHeight / 2;
        // Half the rectangle's diagonal, one more texel and the blur radius: halves 3 and 4 with
        // radius 6 give 5 + 1 + 6 = 12, so radiusSquared is 144.
        const float reach =
            std::sqrt(float(halfWidth * halfWidth + halfHeight * halfHeight)) + 1.0f + float(blurRadius);
        context.radiusSquared = int64_t(reach * reach);

        // Fresh marks for this triangle's walk; after 2^32 - 1 walks the marks start over.
        if (++context.stamp == 0)
        {
            std::fill(context.marks.begin(), context.marks.end(), 0u);
            context.stamp = 1;
        }
        // The triangle marks itself, or a neighbour would lead the walk back to it.
        context.marks[size_t(t)] = context.stamp;
        CVector3 local[3];
        LocalCorners(*geometry, t, local);
        GatherBlurNeighbours(lightmap, context, t, local, uv);

        BlurCorners imageCorners;
        BlurCorners patchCorners;
        ImageCorners(uv, width, height, imageCorners);
        PatchCorners(context, uv, width, height, patchCorners);
        // Copied after the neighbours, so that the triangle's own colours win on texels both
        // cover.
        CopyTriangleTexels(patchCorners, context.patch.data(), context.patchWidth, context.patchHeight,
                           imageCorners, source.data(), width, height, context.ids.data(), 1);
        GaussianBlurColorsCached(context.blurred.data(), context.patch.data(), 0, 0, context.patchWidth - 1,
                                 context.patchHeight - 1, context.patchWidth, blurRadius, context.ids.data(),
                                 1, kernel, kernelSize);
        // The corner sets swap roles, so only texels under this triangle go back and the blurred
        // neighbours are dropped. Texels on an edge that two triangles share in the lightmap are
        // written twice, and the later triangle's value stays.
        CopyTriangleTexels(imageCorners, lightAccumulator, width, height, patchCorners,
                           context.blurred.data(), context.patchWidth, context.patchHeight, nullptr, 0);
    }
}
