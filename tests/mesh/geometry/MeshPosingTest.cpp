// Node posing and skinning: global matrices with scale, posing from a clip that covers
// fewer or more nodes than the mesh has, the skin palette, skinning of vertices, tangents
// and positions, the matrix decomposition and the palette holder's size check.
#include "tests/mesh/geometry/MeshGeometryFixture.h"

#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/geometry/NodeHierarchy.h"

#include <cfloat>
#include <cmath>

namespace meshposingtest
{
// Points are row vectors here, so the translation goes in row 3 of the matrix, not in column 3.
Matrix TranslationMatrix(float x, float y, float z)
{
    Matrix m = Matrix::IDENTITY;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A chain of nodes, each the child of the one before and translated by (1, 0, 0).
std::unique_ptr<CMeshNode[]> MakeChain(const std::vector<const char*>& names)
{
    auto nodes = std::make_unique<CMeshNode[]>(names.size());
    for (size_t i = 0; i < names.size(); ++i)
    {
        nodes[i].SetName(names[i]);
        nodes[i].nodeIndex = uint8_t(i);
        // Parents come before their children in the array, and the indices are narrowed to
        // uint8_t, so a chain must stay short enough for them. With identity rotations, node i
        // ends up at global x = i + 1.
        nodes[i].parentIndex = i == 0 ? CMeshNode::kNoParent : uint8_t(i - 1);
        // This counts direct children: 1 for every node of the chain but the last, which has 0.
        nodes[i].childCount = i + 1 < names.size() ? 1 : 0;
        nodes[i].localMatrix = TranslationMatrix(1.0f, 0.0f, 0.0f);
    }
    return nodes;
}

// One curve per name, each with one rotation key (0, 0, 0) and one position key (0, y, 0).
void FillClip(CAnimationClip& clip, const std::vector<std::pair<const char*, float>>& curves)
{
    clip.Clear();
    clip.length = 1.0f;
    clip.curves.resize(curves.size());
    for (size_t i = 0; i < curves.size(); ++i)
    {
        clip.curves[i].SetName(curves[i].first);
        clip.curves[i].rotationKeyCount = 1;
        clip.curves[i].positionKeyCount = 1;
        // The keys of all curves share one array: the rotation key of a curve comes first, then
        // its position key, curve after curve. The push order must match the counts set above.
        // Coordinates start at the second float, so y is the third.
        clip.keys.push_back({0.0f, 0.0f, 0.0f, 0.0f});
        clip.keys.push_back({0.0f, 0.0f, curves[i].second, 0.0f});
    }
}

// The palette form is the transpose of TranslationMatrix: three rows of four, with the translation
// in column 3.
Matrix3x4 TranslationPalette(float x, float y, float z)
{
    return Matrix3x4(Vector(1, 0, 0, x), Vector(0, 1, 0, y), Vector(0, 0, 1, z));
}
} // namespace meshposingtest

using namespace meshposingtest;

using MeshPosingTest = MeshGeometryFixture;

TEST_F(MeshPosingTest, ScaleIsAppliedOnlyOutsideItsTolerance)
{
    struct Case
    {
        float scale;
        float expected;
    };
    // The second scale lies within the tolerance and must leave exactly 1 on the diagonal; the
    // third lies just outside it and must come through unchanged. Because the local matrix has no
    // rotation, the product is the scale itself and can be compared exactly.
    const Case cases[] = {{1.0f, 1.0f}, {1.0000005f, 1.0f}, {1.00001f, 1.00001f}, {2.0f, 2.0f}};
    for (const Case& c : cases)
    {
        CMeshNode node;
        // The result is written to the global array at the node's own index, so slot 7 is the one
        // read back.
        node.nodeIndex = 7;
        node.localMatrix = Translation(0.0f, 0.0f, 3.0f);
        node.scale = c.scale;
        SetRootMatrix(Matrix::IDENTITY);
        node.ComputeGlobalMatrix();
        EXPECT_EQ(gNodeGlobalMatrices[7].m[0][0], c.expected) << c.scale;
        // The translation row is not scaled.
        EXPECT_EQ(gNodeGlobalMatrices[7].m[3][2], 3.0f) << c.scale;
    }
}

// The chain adds up to (3, 0, 0), which the root then turns into (0, 3, 0). Applying the root
// before the nodes would leave the translation at (3, 0, 0), so the two expected numbers settle
// the order.
TEST_F(MeshPosingTest, GlobalMatricesApplyTheNodeBeforeItsParentAndTheRoot)
{
    CMeshGeometry geometry;
    geometry.SetNodes(3, MakeChain({"A", "B", "C"}));
    Matrix root = Matrix::IDENTITY;
    // The root turns x into y.
    root.m[0][0] = 0.0f;
    root.m[0][1] = 1.0f;
    root.m[1][0] = -1.0f;
    root.m[1][1] = 0.0f;
    SetRootMatrix(root);
    geometry.ResetNodePose();
    EXPECT_FLOAT_EQ(gNodeGlobalMatrices[2].m[3][0], 0.0f);
    EXPECT_FLOAT_EQ(gNodeGlobalMatrices[2].m[3][1], 3.0f);
    // The root matrix stays set until it is replaced, so the identity is put back for whatever
    // poses nodes next.
    SetRootMatrix(Matrix::IDENTITY);
}

// Clip curves and nodes are paired by name. The y values accumulate down the chain: in the first
// case A gives 2, B gives 2 + 3 = 5, and C, having no curve, adds only its local (1, 0, 0) and
// stays at 5.
TEST_F(MeshPosingTest, ClipPosesTheNodesItCoversAndSkipsCurvesTheMeshLacks)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> nodes;
        std::vector<std::pair<const char*, float>> curves;
        // Expected global y of each node.
        std::vector<float> y;
    };
    // In the surplus case X sits between A and B, so its two keys have to be stepped over as well:
    // otherwise B would read 7 in place of 3. In the third case the gap is in the middle, and C
    // must still find its own curve: 2 + 0 + 4 = 6.
    const Case cases[] = {
        {"clip covers the first nodes", {"A", "B", "C"}, {{"A", 2.0f}, {"B", 3.0f}}, {2.0f, 5.0f, 5.0f}},
        {"surplus curves are skipped",
         {"A", "B"},
         {{"A", 2.0f}, {"X", 7.0f}, {"B", 3.0f}, {"Y", 9.0f}},
         {2.0f, 5.0f}},
        {"a node without a curve takes its local matrix",
         {"A", "B", "C"},
         {{"A", 2.0f}, {"C", 4.0f}},
         {2.0f, 2.0f, 6.0f}},
        {"no clip", {"A", "B"}, {}, {0.0f, 0.0f}},
    };
    SetRootMatrix(Matrix::IDENTITY);
    for (const Case& c : cases)
    {
        CMeshGeometry geometry;
        geometry.SetNodes(int32_t(c.nodes.size()), MakeChain(c.nodes));
        CAnimationClip clip;
        FillClip(clip, c.curves);
        // The palette may be null when only the global matrices are wanted. An empty curve list is
        // passed as a null clip rather than as a clip without curves, and every node then takes
        // its local matrix.
        geometry.PoseNodesFromAnimation(nullptr, c.curves.empty() ? nullptr : &clip, 0.0f);
        for (size_t i = 0; i < c.y.size(); ++i)
            EXPECT_FLOAT_EQ(gNodeGlobalMatrices[i].m[3][1], c.y[i]) << c.what << ", node " << i;
    }
}

TEST_F(MeshPosingTest, PaletteRowsAreTheSkinMatrixColumns)
{
    CMeshGeometry geometry;
    auto nodes = MakeChain({"A", "B"});
    // Only the second node is given a palette slot here. Its global translation is (2, 0, 0), one
    // unit from each node of the chain.
    nodes[1].paletteIndex = 0;
    nodes[1].bindMatrix = Translation(-2.0f, 0.0f, 0.0f);
    geometry.SetNodes(2, std::move(nodes));
    SetRootMatrix(Matrix::IDENTITY);
    Matrix3x4 palette[1];
    // Zeroing the slot first means that a palette which was never written fails on the diagonal.
    std::memset(static_cast<void*>(palette), 0, sizeof(palette));
    geometry.PoseNodesFromAnimation(palette, nullptr, 0.0f);
    // bind (-2, 0, 0) then global (2, 0, 0): the identity; the translation sits in column 3.
    for (int32_t r = 0; r < 3; ++r)
    {
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(palette[0].m[r][c], r == c ? 1.0f : 0.0f) << r << "," << c;
    }
    // With an identity bind the slot holds the global matrix alone, so x = 2 must show up in row
    // 0, column 3. A result in row form would leave that element at 0. The bind matrix is read
    // again at each posing.
    geometry.GetNodes()[1].bindMatrix = Translation(0.0f, 0.0f, 0.0f);
    geometry.PoseNodesFromAnimation(palette, nullptr, 0.0f);
    EXPECT_FLOAT_EQ(palette[0].m[0][3], 2.0f);
}

// Expected values: vertex 0 follows entry 1 alone, so y = 2 + 20 = 22. Vertex 1 is half of (11, 2,
// 3) plus half of (1, 22, 3), which is (6, 12, 3). Vertex 2 has no influences, so its sum stays at
// zero.
TEST_F(MeshPosingTest, SkinningWeighsThePaletteAndMovesUninfluencedVerticesToTheOrigin)
{
    CMeshGeometry geometry;
    geometry.AllocateVertices(3, false);
    const CMeshGeometryVertex vertices[3] = {
        {1, 2, 3, 0, 0, 1, 0.25f, 0.5f}, {1, 2, 3, 0, 1, 0, 0.5f, 0.75f}, {5, 5, 5, 1, 0, 0, 1, 1}};
    std::memcpy(static_cast<void*>(geometry.GetVertices()), vertices, sizeof(vertices));
    auto influences = std::make_unique<uint32_t[]>(3);
    // The product is 8388607.5 and is cut to 8388607, so two halves add up to slightly less than
    // one. That is why the blended vertex is compared with a tolerance.
    const uint32_t half = uint32_t(0.5f * 16777215.0f);
    // An influence word holds the weight in its upper 24 bits, with 16777215 standing for 1, and
    // the palette index in its low 8 bits.
    influences[0] = (16777215u << 8) | 1u;
    influences[1] = (half << 8) | 0u;
    influences[2] = (half << 8) | 1u;
    auto spans = std::make_unique<uint32_t[]>(3);
    // A span word holds the index of the first influence in its low 24 bits and the influence
    // count in the top 8. The third span has a count of 0, so its start is never followed.
    spans[0] = 0u | (1u << 24);
    spans[1] = 1u | (2u << 24);
    spans[2] = 3u;
    geometry.SetInfluences(3, std::move(influences), std::move(spans), 2);
    const Matrix3x4 palette[2] = {TranslationPalette(10, 0, 0), TranslationPalette(0, 20, 0)};

    CMeshGeometryVertex out[3];
    geometry.SkinVertices(out, geometry.GetVertices(), palette);
    EXPECT_FLOAT_EQ(out[0].x, 1.0f);
    EXPECT_FLOAT_EQ(out[0].y, 22.0f);
    EXPECT_FLOAT_EQ(out[0].u, 0.25f);
    EXPECT_NEAR(out[1].x, 6.0f, 1e-4f);
    EXPECT_NEAR(out[1].y, 12.0f, 1e-4f);
    EXPECT_NEAR(out[1].z, 3.0f, 1e-4f);
    // Directions ignore the translation; normals are not renormalised.
    EXPECT_NEAR(out[1].ny, 1.0f, 1e-4f);
    for (float value : {out[2].x, out[2].y, out[2].z, out[2].nx, out[2].ny, out[2].nz})
        EXPECT_EQ(value, 0.0f);
    // Texture coordinates are copied, not skinned, so they survive even where position and normal
    // collapse to zero.
    EXPECT_EQ(out[2].u, 1.0f);

    float positions[9];
    // The source stride is in bytes: 32 is one vertex of eight floats. The output is packed at
    // three floats per vertex, so index 3 is the x of vertex 1 and index 6 the x of vertex 2.
    geometry.SkinPositions(positions, &geometry.GetVertices()[0].x, 32, palette);
    EXPECT_FLOAT_EQ(positions[1], 22.0f);
    EXPECT_NEAR(positions[3], 6.0f, 1e-4f);
    EXPECT_EQ(positions[6], 0.0f);

    const float tangents[12] = {1, 0, 0, -1, 0, 0, 1, 1, 0, 1, 0, 1};
    // Each output record has 12 floats: the eight of the vertex, then the four of the tangent at
    // offset 8. The fourth tangent value is carried through unskinned, so -1 returns at index 11,
    // and vertex 2 keeps its 1 although its position is zero.
    float withTangents[36];
    geometry.SkinVerticesWithTangents(withTangents, geometry.GetVertices(), tangents, palette);
    EXPECT_FLOAT_EQ(withTangents[1], 22.0f);
    EXPECT_FLOAT_EQ(withTangents[8], 1.0f);
    EXPECT_FLOAT_EQ(withTangents[11], -1.0f);
    EXPECT_NEAR(withTangents[12], 6.0f, 1e-4f);
    EXPECT_EQ(withTangents[24], 0.0f);
    EXPECT_EQ(withTangents[24 + 11], 1.0f);
}

TEST_F(MeshPosingTest, SkinnedPositionsAreTheWeightedPointsSummedInInfluenceOrder)
{
    // Spans of zero to maxCount - 1 influences, some naming bones outside the palette
    // (skipped): every position is, to the bit, the sum from zero of weight times
    // (m0 x + m1 y) + (m2 z + m3) taken in influence order, whichever way the skinning goes
    // through the vertices: sixteen at a time or one by one (palettes past 32, the last
    // vertices of an uneven count), reading 32-byte records or packed positions, with the
    // spans packed in vertex order or in reverse.
    struct Case
    {
        int32_t vertices;
        int32_t palette;
        // Vertex v gets v % maxCount influences, so vertices with none recur throughout and
        // neighbours differ in count. In the last case only 16 vertices exist, so the counts run
        // from 0 to 15.
        uint32_t maxCount;
        bool packedPositions;
        bool reversedSpans;
    };
    // 1000 is 62 groups of sixteen plus 8, and 1003 leaves 11 over; 16 leaves none. The palette of
    // 40 lies past the limit of 32, while 32 sits right on it.
    const Case cases[] = {
        {40, 5, 10, false, false},  {1000, 32, 6, false, false}, {1003, 32, 5, true, false},
        {200, 17, 9, false, true},  {97, 40, 7, false, false},   {16, 1, 40, false, false},
    };
    for (const Case& c : cases)
    {
        // The generator restarts from the same seed in each case, so a failing case gives the same
        // data whichever cases ran before it. The unsigned arithmetic wraps by design.
        uint32_t seed = 11;
        auto next = [&seed]()
        {
            seed = seed * 1664525u + 1013904223u;
            return seed;
        };
        // The top 24 bits fit a float exactly, so the result is evenly spread over -0.5 up to, but
        // not including, 0.5.
        auto unit = [&next]() { return float(next() >> 8) / 16777216.0f - 0.5f; };
        CMeshGeometry geometry;
        geometry.AllocateVertices(c.vertices, false);
        std::vector<std::vector<uint32_t>> spanWords(size_t(c.vertices));
        for (int32_t v = 0; v < c.vertices; ++v)
        {
            geometry.GetVertices()[v] = {unit() * 9, unit() * 7, unit() * 5, 0, 0, 1, 0, 0};
            const uint32_t count = uint32_t(v) % c.maxCount;
            // Taking the index modulo palette + 2 lets it run up to two past the end: a palette of
            // 5 gives 0 to 6, where 5 and 6 must be skipped. The weights need not sum to one, as
            // only the arithmetic is compared.
            for (uint32_t i = 0; i < count; ++i)
                spanWords[size_t(v)].push_back(((next() >> 8) << 8) | (next() % uint32_t(c.palette + 2)));
        }
        auto spans = std::make_unique<uint32_t[]>(size_t(c.vertices));
        std::vector<uint32_t> words;
        for (int32_t k = 0; k < c.vertices; ++k)
        {
            // In reverse order the last vertex owns the first influences, so the span starts fall
            // as the vertex index rises. Code that assumed one running offset through the
            // influences would fail here.
            const int32_t v = c.reversedSpans ? c.vertices - 1 - k : k;
            spans[v] = uint32_t(words.size()) | (uint32_t(spanWords[size_t(v)].size()) << 24);
            words.insert(words.end(), spanWords[size_t(v)].begin(), spanWords[size_t(v)].end());
        }
        auto influences = std::make_unique<uint32_t[]>(words.size());
        std::copy(words.begin(), words.end(), influences.get());
        geometry.SetInfluences(int32_t(words.size()), std::move(influences), std::move(spans), c.palette);
        // The entries are arbitrary numbers from -1.5 to 1.5, not rigid transforms, so no term of
        // the sum drops out by being 0 or 1.
        std::vector<Matrix3x4> palette(size_t(c.palette));
        for (Matrix3x4& m : palette)
            for (auto& row : m.m)
                for (float& e : row)
                    e = unit() * 3;

        // The packed copy serves twice: as the source of the 12-byte stride cases and as the input
        // to the reference sum below.
        std::vector<float> packed(size_t(c.vertices) * 3);
        for (int32_t v = 0; v < c.vertices; ++v)
            std::memcpy(&packed[size_t(v) * 3], &geometry.GetVertices()[v].x, 3 * sizeof(float));
        std::vector<float> positions(size_t(c.vertices) * 3);
        if (c.packedPositions)
            geometry.SkinPositions(positions.data(), packed.data(), 12, palette.data());
        else
            geometry.SkinPositions(positions.data(), &geometry.GetVertices()[0].x, 32, palette.data());
        int32_t mismatches = 0;
        for (int32_t v = 0; v < c.vertices; ++v)
        {
            const float* p = &packed[size_t(v) * 3];
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (uint32_t word : spanWords[size_t(v)])
            {
                if ((word & 0xFF) >= uint32_t(c.palette))
                    continue;
                const Matrix3x4& m = palette[word & 0xFF];
                // The weight is multiplied by the reciprocal, not divided, and the sum below keeps
                // its grouping. Either change could alter the last bit of a result, and the
                // comparison allows no tolerance.
                const float weight = float(word >> 8) * (1.0f / 16777215.0f);
                for (int r = 0; r < 3; ++r)
                {
                    const float point = (m.m[r][0] * p[0] + m.m[r][1] * p[1]) + (m.m[r][2] * p[2] + m.m[r][3]);
                    sum[r] = sum[r] + weight * point;
                }
            }
            for (int r = 0; r < 3; ++r)
            {
                // The count rises for each differing component, but only the first five of a case
                // are printed; the total is checked after the loop.
                if (positions[size_t(v) * 3 + r] != sum[r] && ++mismatches <= 5)
                    ADD_FAILURE() << c.vertices << " vertices, palette " << c.palette << ": vertex " << v
                                  << ", axis " << r << ": " << positions[size_t(v) * 3 + r] << " against "
                                  << sum[r];
            }
        }
        EXPECT_EQ(mismatches, 0) << c.vertices << " vertices, palette " << c.palette;
    }
}

TEST_F(MeshPosingTest, DecomposeMatrixGivesTheRotationAndUndoesAMirror)
{
    // Each row is a unit quaternion followed by a translation; in the last one, four times 0.5
    // squared gives 1. Replacements must keep unit length, or the rows built from them would not
    // be a pure rotation.
    const CAnimTransform rotations[] = {
        {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.9238795f, 0.3826834f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f},
        {0.7071068f, 0.0f, 0.7071068f, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.5f, 0.5f, 0.5f, 0.5f, -4.0f, 0.0f, 0.5f},
    };
    for (const CAnimTransform& pose : rotations)
    {
        const Matrix3x4 rows = QuaternionToRotationRows(pose);
        const Matrix matrix(rows[0], rows[1], rows[2], Vector(pose.tx, pose.ty, pose.tz, 1.0f));
        Matrix mirrored = matrix;
        // Negating one axis makes the determinant -1, which no quaternion can express. The
        // decomposition has to undo the flip on this same axis for the original rows to come back.
        for (int32_t c = 0; c < 3; ++c)
            mirrored.m[2][c] = -mirrored.m[2][c];
        for (const Matrix* m : std::initializer_list<const Matrix*>{&matrix, &mirrored})
        {
            const CAnimTransform decomposed = DecomposeMatrix(*m);
            // Rotations are compared as matrices because a quaternion and its negative stand for
            // the same rotation. The translation involves no such arithmetic and is compared
            // exactly.
            const Matrix3x4 back = QuaternionToRotationRows(decomposed);
            for (int32_t r = 0; r < 3; ++r)
            {
                for (int32_t c = 0; c < 3; ++c)
                    EXPECT_NEAR(back.m[r][c], rows.m[r][c], 1e-4f) << pose.w << " " << r << "," << c;
            }
            EXPECT_EQ(decomposed.tx, pose.tx);
            EXPECT_EQ(decomposed.tz, pose.tz);
        }
    }
}

TEST_F(MeshPosingTest, NodeHierarchyAboveTheArraysIsLoggedAndKeptWithinThem)
{
    // A node index of -1 is stored as 0. This hierarchy fits, so the log is checked before the
    // large one is built, while the message must still be absent.
    CNodeHierarchy small(12, -1, 3, 4);
    EXPECT_EQ(small.nodeCount, 12);
    EXPECT_EQ(small.upperBodyNode, 0);
    EXPECT_EQ(small.lowerBodyNode, 3);
    EXPECT_EQ(small.flags, 0);
    ASSERT_NE(small.GetPalette(), nullptr);
    EXPECT_EQ(small.GetCapacity(), 4);
    EXPECT_EQ(Log().find("MAX_HIERARCHY_SIZE too low!"), std::string::npos);

    // The count of 300 is cut to the array size, and a capacity of 0 leaves the palette null. The
    // second search starts just past the first hit, to prove that the message is logged once.
    CNodeHierarchy large(300, 1, 2, 0);
    EXPECT_EQ(large.nodeCount, MAX_HIERARCHY_SIZE);
    EXPECT_EQ(large.GetPalette(), nullptr);
    const std::string log = Log();
    const size_t first = log.find("MAX_HIERARCHY_SIZE too low!");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("MAX_HIERARCHY_SIZE too low!", first + 1), std::string::npos);
}

// At rest the bind matrix cancels the bone's global matrix, so skinning must return the stored
// vertices.
TEST_F(MeshPosingTest, PosedVerticesOfASkinnedMeshFollowTheRestPose)
{
    CMeshGeometry geometry;
    BuildSample(geometry);
    // Bone's global translation is (0, 1, 0) and its bind (0, -1, 0): the rest pose.
    std::vector<CMeshGeometryVertex> posed(4);
    SetRootMatrix(Matrix::IDENTITY);
    geometry.BuildPosedVertices(posed.data());
    for (int32_t v = 0; v < 4; ++v)
    {
        EXPECT_NEAR(posed[size_t(v)].x, geometry.GetVertices()[v].x, 1e-5f);
        EXPECT_NEAR(posed[size_t(v)].y, geometry.GetVertices()[v].y, 1e-5f);
    }
    // A mesh without influences is scaled by its template.
    CMeshTemplate owner;
    owner.Scale = 2.0f;
    geometry.SetOwner(&owner);
    // Dropping the influences sends the same geometry down the unskinned path, where the
    // template's scale of 2 takes the x of vertex 2 from 10 to 20. Its texture coordinate is not
    // scaled.
    geometry.SetInfluences(0, nullptr, nullptr, 0);
    geometry.BuildPosedVertices(posed.data());
    EXPECT_EQ(posed[2].x, 20.0f);
    EXPECT_EQ(posed[2].u, 1.0f);
    // The template is declared after the geometry and so is destroyed first; clearing the pointer
    // keeps the geometry from outliving its owner.
    geometry.SetOwner(nullptr);
}

TEST_F(MeshPosingTest, TheRestPoseBoxBoundsEverySkinnedPositionThatIsANumber)
{
    // The box of a skinned geometry is that of its skinned rest-pose positions, however the
    // skinning goes (sixteen at a time, the last vertices of an uneven count, a palette past
    // 32); a vertex whose position is not a number is passed over.
    struct Case
    {
        int32_t vertices;
        int32_t palette;
        // This is the index of the vertex whose x is not a number, or -1 for none. The cases place
        // it at 0, in the first group of sixteen, and at 999, among the last eight vertices.
        int32_t notANumber;
    };
    const Case cases[] = {{1000, 32, -1}, {1003, 32, -1}, {7, 32, -1}, {500, 40, -1}, {1000, 32, 0}, {1000, 32, 999}};
    for (const Case& c : cases)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < c.palette; ++i)
            names.push_back("bone" + std::to_string(i));
        // The pointers are collected only once all names are in place, because growing the vector
        // of strings can move their characters.
        std::vector<const char*> pointers;
        for (const std::string& name : names)
            pointers.push_back(name.c_str());
        CMeshGeometry geometry;
        auto nodes = MakeChain(pointers);
        for (int32_t i = 0; i < c.palette; ++i)
        {
            nodes[i].paletteIndex = uint8_t(i);
            // The z steps of 0, 0.25, 0.5, 0.75 and 1 repeat and add up along the chain, so the
            // bones differ in z as well as in x.
            nodes[i].localMatrix.m[3][2] = 0.25f * float(i % 5);
        }
        geometry.SetNodes(c.palette, std::move(nodes));
        geometry.AllocateVertices(c.vertices, false);
        auto spans = std::make_unique<uint32_t[]>(size_t(c.vertices));
        auto influences = std::make_unique<uint32_t[]>(size_t(c.vertices) * 2);
        uint32_t seed = 5;
        auto next = [&seed]()
        {
            seed = seed * 1664525u + 1013904223u;
            return seed;
        };
        for (int32_t v = 0; v < c.vertices; ++v)
        {
            const float x = v == c.notANumber ? std::nanf("") : float(next() >> 8) / 65536.0f - 128.0f;
            geometry.GetVertices()[v] = {x, float(next() >> 8) / 65536.0f, -float(v), 0, 0, 1, 0, 0};
            // Each vertex has exactly two influences, starting at 2v: vertex 3 uses words 6 and 7.
            spans[v] = uint32_t(2 * v) | (2u << 24);
            influences[2 * v] = ((next() >> 8) << 8) | (next() % uint32_t(c.palette));
            influences[2 * v + 1] = ((next() >> 8) << 8) | (next() % uint32_t(c.palette));
        }
        geometry.SetInfluences(c.vertices * 2, std::move(influences), std::move(spans), c.palette);

        const std::unique_ptr<Matrix3x4[]> palette = geometry.BuildRestPalette();
        std::vector<float> positions(size_t(c.vertices) * 3);
        geometry.SkinPositions(positions.data(), &geometry.GetVertices()[0].x, 32, palette.get());
        // The box starts inside out, so the first real position replaces both ends on each axis.
        CVector3 low(FLT_MAX, FLT_MAX, FLT_MAX);
        CVector3 high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (int32_t v = 0; v < c.vertices; ++v)
        {
            for (int32_t axis = 0; axis < 3; ++axis)
            {
                // All three axes are passed over, not only x: a product with a NaN is NaN even
                // when the matrix element is 0, so it spreads into y and z.
                if (v == c.notANumber)
                    continue;
                low[axis] = std::min(low[axis], positions[size_t(v) * 3 + size_t(axis)]);
                high[axis] = std::max(high[axis], positions[size_t(v) * 3 + size_t(axis)]);
            }
        }
        geometry.UpdateBoundingBox();
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            EXPECT_EQ(geometry.GetBoundingBox().min[axis], low[axis]) << c.vertices << " vertices, axis " << axis;
            EXPECT_EQ(geometry.GetBoundingBox().max[axis], high[axis]) << c.vertices << " vertices, axis " << axis;
        }
        // The bounds taken while skinning are refused where a position is not a number (its
        // place in the order would count) and past 32 bones; elsewhere, where the processor
        // has the sixteen-lane way, they are the same.
        float boundLow[3];
        float boundHigh[3];
        // A refusal returns false and is accepted in any case, since it also depends on the
        // processor; the arrays are read only on success. Success is allowed only without a NaN
        // and with at most 32 bones, and then the bounds must match exactly.
        if (geometry.BoundRestPose(boundLow, boundHigh))
        {
            EXPECT_LT(c.notANumber, 0) << c.vertices << " vertices";
            EXPECT_LE(c.palette, 32);
            for (int32_t axis = 0; axis < 3; ++axis)
            {
                EXPECT_EQ(boundLow[axis], low[axis]) << c.vertices << " vertices, axis " << axis;
                EXPECT_EQ(boundHigh[axis], high[axis]) << c.vertices << " vertices, axis " << axis;
            }
        }
    }
}
