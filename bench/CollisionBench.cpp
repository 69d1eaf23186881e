// Costs of the collision shapes and bodies, each beside a plain form of the same work measured
// in the same run:
// - BM_TriangleShapeSegment: CTriangleMeshShape::TestSegment against a 10,000-triangle shape;
//   target under 50 us a segment (counter us_per_segment), beside a plain Moller-Trumbore loop
//   over the same triangles kept as three corners each (counter vs_plain_loop).
// - BM_CompoundRayTest: a compound body of 50 box children (12 triangles each), segments
//   crossing about five; target under 5 us a test (counter us_per_test), beside the slab tests
//   of the same segments against the 50 boxes placed in the world (counter vs_slabs_only).
// - BM_FreeSpaceMapLoad: reading 10,000 body and 1,000 shape records from memory, each body
//   listed in the grid cells of its 17 sample points; target under 50 ms a load (counter
//   ms_per_load), beside a copy of the same bytes into fresh blocks (counter vs_copy).
#include "BenchSupport.h"
#include "core/BoundingBox.h"
#include "core/Matrix.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "world/CollisionBody.h"
#include "world/CollisionShape.h"
#include "world/FreeSpaceMap.h"
#include "world/ModelCollisionBody.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace collisionbench
{

using benchsupport::BenchClock;
using benchsupport::SecondsSince;

// Segments as their start and end points.
using Segments = std::vector<std::pair<CVector3, CVector3>>;

struct SegmentTimes
{
    double ours = 0.0;
    double baseline = 0.0;
    int64_t count = 0;
};

// Each iteration runs `ours` and then `baseline` on every segment, timing the two passes apart.
template <typename Ours, typename Baseline>
SegmentTimes TimeSegments(benchmark::State& state, const Segments& segments, Ours ours, Baseline baseline)
{
    SegmentTimes times;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        for (const auto& [from, to] : segments)
            ours(from, to);
        times.ours += SecondsSince(start);
        start = BenchClock::now();
        for (const auto& [from, to] : segments)
            baseline(from, to);
        times.baseline += SecondsSince(start);
        times.count += static_cast<int64_t>(segments.size());
    }
    return times;
}

// A rolling height field of columns x rows quads (two triangles each), 10 units apart.
void BuildTerrainMesh(CMeshGeometry& mesh, int32_t columns, int32_t rows)
{
    const int32_t vertexCount = (columns + 1) * (rows + 1);
    mesh.AllocateVertices(vertexCount, false);
    for (int32_t r = 0; r <= rows; ++r)
    {
        for (int32_t c = 0; c <= columns; ++c)
        {
            const float height =
                20.0f * std::sin(static_cast<float>(c) * 0.3f) * std::cos(static_cast<float>(r) * 0.2f);
            mesh.GetVertices()[r * (columns + 1) + c] = CMeshGeometryVertex{
                static_cast<float>(c) * 10.0f, height, static_cast<float>(r) * 10.0f, 0, 1, 0, 0, 0};
        }
    }
    const int32_t count = columns * rows * 2;
    auto triangles = std::make_unique<uint16_t[]>(static_cast<size_t>(count) * 3);
    size_t at = 0;
    for (int32_t r = 0; r < rows; ++r)
    {
        for (int32_t c = 0; c < columns; ++c)
        {
            const auto a = static_cast<uint16_t>(r * (columns + 1) + c);
            const auto b = static_cast<uint16_t>(a + 1);
            const auto d = static_cast<uint16_t>(a + columns + 1);
            const auto e = static_cast<uint16_t>(d + 1);
            for (uint16_t index : {a, d, b, b, d, e})
                triangles[at++] = index;
        }
    }
    mesh.SetTriangles(count, std::move(triangles), nullptr);
    auto* material = new CMeshMaterial("ground");
    material->endTriangle = count;
    material->obstacle = 1;
    material->environmentMaterial = 1;
    mesh.SetMaterials(material);
}

struct PlainTriangle
{
    CVector3 a, b, c;
};

// The plain loop: nearest Moller-Trumbore hit along the segment over every triangle.
float PlainNearest(const std::vector<PlainTriangle>& triangles, const CVector3& from, const CVector3& to)
{
    const CVector3 delta = to - from;
    float best = delta.length();
    const CVector3 direction = delta * (1.0f / best);
    for (const PlainTriangle& t : triangles)
    {
        const CVector3 e1 = t.b - t.a;
        const CVector3 e2 = t.c - t.a;
        const CVector3 p(direction.y * e2.z - direction.z * e2.y, direction.z * e2.x - direction.x * e2.z,
                         direction.x * e2.y - direction.y * e2.x);
        const float det = e1.x * p.x + e1.y * p.y + e1.z * p.z;
        if (det > -1e-6f && det < 1e-6f)
            continue;
        const float inverse = 1.0f / det;
        const CVector3 s = from - t.a;
        const float u = (s.x * p.x + s.y * p.y + s.z * p.z) * inverse;
        if (u < 0.0f || u > 1.0f)
            continue;
        const CVector3 q(s.y * e1.z - s.z * e1.y, s.z * e1.x - s.x * e1.z, s.x * e1.y - s.y * e1.x);
        const float v = (direction.x * q.x + direction.y * q.y + direction.z * q.z) * inverse;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        const float distance = (e2.x * q.x + e2.y * q.y + e2.z * q.z) * inverse;
        if (distance >= 0.0f && distance <= best)
            best = distance;
    }
    return best;
}

void BM_TriangleShapeSegment(benchmark::State& state)
{
    CMeshGeometry mesh;
    BuildTerrainMesh(mesh, 100, 50); // 10,000 triangles
    CTriangleMeshShape shape;
    shape.Build(Matrix::IDENTITY, mesh);
    std::vector<PlainTriangle> plain;
    for (int32_t t = 0; t < shape.triangleCount; ++t)
        plain.push_back({shape.vertices[shape.indices[t * 3]], shape.vertices[shape.indices[t * 3 + 1]],
                         shape.vertices[shape.indices[t * 3 + 2]]});
    // Downward segments over the field, in the shape's tenth units.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0.0f, 100.0f);
    std::uniform_real_distribution<float> z(0.0f, 50.0f);
    Segments segments;
    for (int32_t i = 0; i < 64; ++i)
    {
        const CVector3 top(x(random), 5.0f, z(random));
        segments.push_back({top, CVector3(top.x + 2.0f, -5.0f, top.z + 1.0f)});
    }
    int32_t hits = 0;
    float sink = 0.0f;
    const SegmentTimes times = TimeSegments(
        state, segments,
        [&](const CVector3& from, const CVector3& to)
        {
            CCollisionHit hit;
            hits += shape.TestSegment(from, to, hit, 0) ? 1 : 0;
        },
        [&](const CVector3& from, const CVector3& to) { sink += PlainNearest(plain, from, to); });
    benchmark::DoNotOptimize(sink);
    state.counters["us_per_segment"] = times.ours * 1e6 / static_cast<double>(times.count);
    state.counters["vs_plain_loop"] = times.ours / times.baseline;
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(times.count);
}
BENCHMARK(BM_TriangleShapeSegment)->Unit(benchmark::kMicrosecond);

// A closed cube of 12 triangles, 10 mesh units a side around the origin.
void BuildCubeMesh(CMeshGeometry& mesh)
{
    mesh.AllocateVertices(8, false);
    for (int32_t i = 0; i < 8; ++i)
        mesh.GetVertices()[i] = CMeshGeometryVertex{
            (i & 1) ? 5.0f : -5.0f, (i & 2) ? 5.0f : -5.0f, (i & 4) ? 5.0f : -5.0f, 0, 0, 0, 0, 0};
    const uint16_t faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    auto triangles = std::make_unique<uint16_t[]>(36);
    std::copy(faces, faces + 36, triangles.get());
    mesh.SetTriangles(12, std::move(triangles), nullptr);
    auto* material = new CMeshMaterial("cube");
    material->endTriangle = 12;
    material->obstacle = 1;
    material->twoSided = 1;
    mesh.SetMaterials(material);
}

void BM_CompoundRayTest(benchmark::State& state)
{
    CMeshGeometry mesh;
    BuildCubeMesh(mesh);
    CTriangleMeshShape cube;
    cube.SetBounds(CBoundingBox(CVector3(-5, -5, -5), CVector3(5, 5, 5)));
    cube.Build(Matrix::IDENTITY, mesh);
    // 50 cubes in a row 12 units apart; most are not hit (they are offset sideways), so the
    // children crossed by a segment are tested and answer nothing until one is hit.
    CCompoundCollisionBody compound;
    std::vector<CBoundingBox> placedBoxes;
    for (int32_t i = 0; i < 50; ++i)
    {
        auto* child = new CMeshCollisionBody();
        child->SetShape(&cube);
        Matrix at = Matrix::IDENTITY;
        at.m[3][0] = static_cast<float>(i) * 12.0f;
        at.m[3][1] = (i % 3 == 0) ? 0.0f : 7.0f;
        child->SetTransform(at);
        child->UpdateBounds();
        placedBoxes.push_back(child->worldBox);
        compound.AddChild(child);
    }
    // Segments along the row, each crossing about five cube boxes (at 10 times their length).
    std::mt19937 random(9);
    std::uniform_real_distribution<float> start(0.0f, 520.0f);
    Segments segments;
    for (int32_t i = 0; i < 64; ++i)
    {
        const float s = start(random);
        segments.push_back({CVector3(s * 0.1f, 0.2f, 0.1f), CVector3((s + 58.0f) * 0.1f, 0.2f, 0.1f)});
    }
    int64_t crossed = 0;
    int32_t sink = 0;
    const SegmentTimes times = TimeSegments(
        state, segments,
        [&](const CVector3& from, const CVector3& to)
        {
            CCollisionHit hit;
            sink += compound.RayTest(from, to, hit, 0) ? 1 : 0;
        },
        [&](const CVector3& from, const CVector3& to)
        {
            const CVector3 a = from * 10.0f;
            const CVector3 delta = to * 10.0f - a;
            for (const CBoundingBox& box : placedBoxes)
            {
                float tNear = 0.0f;
                float tFar = 0.0f;
                if (box.IntersectRay(a, delta, tNear, tFar) && tNear <= 1.0f)
                    ++crossed;
            }
        });
    benchmark::DoNotOptimize(sink);
    state.counters["us_per_test"] = times.ours * 1e6 / static_cast<double>(times.count);
    state.counters["vs_slabs_only"] = times.ours / times.baseline;
    state.counters["boxes_crossed"] = static_cast<double>(crossed) / static_cast<double>(times.count);
}
BENCHMARK(BM_CompoundRayTest)->Unit(benchmark::kMicrosecond);

void BM_FreeSpaceMapLoad(benchmark::State& state)
{
    // 1,000 shapes (triangle cubes, box lists, bounds) and 10,000 bodies of every plain kind.
    CMeshGeometry mesh;
    BuildCubeMesh(mesh);
    CMeshCollisionBox primitive;
    primitive.kind = 3;
    for (int32_t e = 0; e < 9; ++e)
        primitive.rotation[e] = e % 4 == 0 ? 1.0f : 0.0f;
    primitive.halfExtents[0] = primitive.halfExtents[1] = primitive.halfExtents[2] = 5.0f;
    mesh.AddCollisionBox(primitive);
    std::vector<uint8_t> bytes;
    {
        CFreeSpaceMap source;
        std::vector<CCollisionShape*> triangles;
        std::vector<CCollisionShape*> lists;
        for (int32_t i = 0; i < 1000; ++i)
        {
            std::unique_ptr<CCollisionShape> shape;
            if (i % 2 == 0)
                shape = std::make_unique<CTriangleMeshShape>();
            else if (i % 4 == 1)
                shape = std::make_unique<CShapeList>();
            else
                shape = std::make_unique<CBoundsShape>();
            shape->id = i / 2;
            shape->SetBounds(CBoundingBox(CVector3(-5, -5, -5), CVector3(5, 5, 5)));
            shape->Build(Matrix::IDENTITY, mesh);
            CCollisionShape* added = source.AddShape(std::move(shape));
            (added->kind == SHAPE_LIST ? lists : triangles).push_back(added);
        }
        std::mt19937 random(13);
        std::uniform_real_distribution<float> spread(0.0f, 10000.0f);
        for (int32_t i = 0; i < 10000; ++i)
        {
            std::unique_ptr<CCollisionBody> body;
            switch (i % 4)
            {
            case 0:
            {
                auto model = std::make_unique<CModelCollisionBody>();
                model->SetShape(lists[static_cast<size_t>(i) % lists.size()]);
                model->SetTriangleShape(triangles[static_cast<size_t>(i) % triangles.size()]);
                body = std::move(model);
                break;
            }
            case 1:
                body = std::make_unique<CMeshCollisionBody>();
                body->SetShape(triangles[static_cast<size_t>(i) % triangles.size()]);
                break;
            case 2:
                body = std::make_unique<CBoxCollisionBody>();
                body->SetShape(triangles[static_cast<size_t>(i) % triangles.size()]);
                break;
            default:
                body = std::make_unique<CPathWallCollisionBody>();
                body->SetBox(CBoundingBox(CVector3(-5, -2, -20), CVector3(5, 2, 20)));
                break;
            }
            Matrix at = Matrix::IDENTITY;
            at.m[3][0] = spread(random);
            at.m[3][2] = spread(random);
            body->SetTransform(at);
            source.AddBody(std::move(body));
        }
        source.Write(bytes);
    }
    double loadSeconds = 0.0;
    double copySeconds = 0.0;
    int64_t loads = 0;
    size_t sink = 0;
    CFreeSpaceMap map;
    for (auto _ : state)
    {
        auto begin = BenchClock::now();
        map.Read(bytes.data(), bytes.size());
        loadSeconds += SecondsSince(begin);
        sink += static_cast<size_t>(map.GetBodyCount());
        // The baseline copies the same bytes into one fresh block per record on average size.
        begin = BenchClock::now();
        std::vector<std::unique_ptr<uint8_t[]>> blocks;
        blocks.reserve(11000);
        const size_t piece = bytes.size() / 11000;
        for (size_t at = 0; at + piece <= bytes.size(); at += piece)
        {
            blocks.push_back(std::make_unique<uint8_t[]>(piece));
            std::memcpy(blocks.back().get(), bytes.data() + at, piece);
        }
        sink += blocks.size();
        copySeconds += SecondsSince(begin);
        ++loads;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ms_per_load"] = loadSeconds * 1e3 / static_cast<double>(loads);
    state.counters["vs_copy"] = loadSeconds / copySeconds;
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_FreeSpaceMapLoad)->Unit(benchmark::kMillisecond);

} // namespace collisionbench
