// The lightmap of a lit object page (CObjectLightmapTexture): its image file in the scene's
// lightmap folder, its size and box, and the texel mapping every pass over it follows.
#pragma once

#include "render/LightmapTexture.h"

#include <cstdint>
#include <string>
#include <vector>

class CBaseObject;
class CBoundingBox;
class CVector3;
class Matrix;
class CMeshGeometry;
class CMeshObject;

class CObjectLightmapTexture : public CLightmapTexture
{
public:
    CObjectLightmapTexture(CBaseObject* object, int32_t pageIndex) : m_pageIndex(pageIndex), m_object(object)
    {
    }
    CBaseObject* GetObject() const { return m_object; }
    int32_t GetPageIndex() const { return m_pageIndex; }

    // "<folder>\\<object name>.tga" for page 0, "<folder>\\<object name>__<page>.tga" above.
    bool GetFileName(std::string& path) const override;
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    // The object's world box; empty without an object.
    void GetWorldBoundingBox(CBoundingBox& box) const override;

    // --- Graphics-card receiver ---
    // Draws the object's solid pieces through DrawReceiverMaterials with the renderer's
    // winding turned (the lightmap projection mirrors the surface), after making sure the
    // object's render data exist; the materials drawn (0 without an object).
    int32_t DrawReceiver(int32_t argument) override;
    // --- end graphics-card receiver ---

    // --- Texel mapping ----------------------------------------------------------------
    // Which triangle of `geometry` owns each texel (one map word per texel, index
    // y * width + x) and where on its triangle a texel is sampled. Every pass over an
    // object lightmap (lighting, supersampling, blur, dust) follows these rules, so all of
    // them agree on the texels a triangle owns.
    // Map words: bits 0-23 the triangle; TEXEL_INSIDE when the texel centre lies inside
    // it; TEXEL_EMPTY (all other bits 0) when no triangle owns the texel. A word without
    // either flag is a border texel handed to a neighbouring triangle by dilation.
    static constexpr uint32_t TEXEL_TRIANGLE = 0x00ffffffu;
    static constexpr uint32_t TEXEL_INSIDE = 0x01000000u;
    static constexpr uint32_t TEXEL_EMPTY = 0x02000000u;

    // Inclusive texel bounds of a triangle's lightmap UVs, clamped into the image.
    struct TexelRect
    {
        int32_t x0 = 0;
        int32_t x1 = 0;
        int32_t y0 = 0;
        int32_t y1 = 0;
    };
    // The widest (x1 - x0) and tallest (y1 - y0) triangle the coverage pass took; the
    // first of equally wide ones stays, and a width of 0 is never taken (-1: none).
    struct TexelCoverageExtent
    {
        int32_t widestTriangle = -1;
        int32_t largestWidth = 0;
        int32_t tallestTriangle = -1;
        int32_t largestHeight = 0;
    };

    // False, the rectangle all 0, for a triangle the geometry cannot give lightmap UVs of
    // (no geometry, no lightmap coordinates, index or corner out of range).
    bool GetTriangleTexelRect(int32_t triangle, int32_t& x0, int32_t& x1, int32_t& y0, int32_t& y1) const;
    bool GetTriangleTexelRect(int32_t triangle, TexelRect& rect) const;
    // The triangle's three lightmap UV pairs (u0, v0, u1, v1, u2, v2); false, all 0, as
    // GetTriangleTexelRect.
    bool CopyTriangleLightmapUVs(int32_t triangle, float uv[6]) const;
    // Fills map with width * height words: coverage (texel centres inside a triangle,
    // later triangles overwriting earlier ones), dilation of inside texels into empty
    // neighbours, and the fill of aligned 2 x 2 blocks. Triangles whose material does not
    // use a lightmap are left out. False, with every word TEXEL_EMPTY and a logged line,
    // when the size or the geometry cannot give a map.
    bool BuildTexelTriangleMap(std::vector<uint32_t>& map, TexelCoverageExtent* extent = nullptr) const;
    // The second and third pass of the map on their own (a map smaller than width * height
    // is left alone). Dilation: every inside texel gives its triangle, without a flag, to
    // the empty texels of its 3 x 3 neighbourhood; the first inside texel met in row order
    // wins and dilated words spread no further. Block fill: in each aligned 2 x 2 block the
    // last owned word (top left, top right, bottom left, bottom right) goes unchanged to
    // the block's empty texels; blocks at the edge of an odd size are cut to the image.
    static void DilateTexelTriangleMap(std::vector<uint32_t>& map, int32_t width, int32_t height);
    static void FillTexelBlocks(std::vector<uint32_t>& map, int32_t width, int32_t height);
    // The weights (t of corner 1, s of corner 2; corner 0 takes 1 - t - s) of the sample
    // point of texel (x, y) of a triangle with that rectangle and UVs: the texel centre,
    // moved one texel inwards on each border of the rectangle it lies on. A UV triangle
    // of zero area (or weights that come out infinite) gives the centroid, 1/3 each.
    void ComputeTexelSampleWeights(int32_t x, int32_t y, const TexelRect& rect, const float uv[6], float& t,
                                   float& s) const;
    // Moves (t, s) to the nearest point of the triangle (1, 0), (0, 0), (0, 1): where
    // shadows are tested for texels whose sample point lies outside their triangle.
    static void ClampWeightsToTriangle(float& t, float& s);
    // The triangle's corners as world points (row vectors with w = 1 times world) and
    // its corner normals, each normalised (zero becomes (1, 0, 0)) and turned by rows 0-2
    // of world. False, all zero, as GetTriangleTexelRect.
    bool GetTriangleWorldCorners(int32_t triangle, const Matrix& world, CVector3 points[3],
                                 CVector3 normals[3]) const;
    // (1 - t - s) a + t b + s c.
    static CVector3 InterpolateTexelPoint(const CVector3 corners[3], float t, float s);
    // The interpolated normal, normalised; a zero result becomes (1, 0, 0).
    static CVector3 InterpolateTexelNormal(const CVector3 normals[3], float t, float s);
    // --- end texel mapping ---

    // --- Object lightmap computation --------------------------------------------------
    // What CMeshObject::ComputeLightmap calls: the tool side installs its computation at
    // start-up (tools/ObjectLightmapCompute.h). Without one the object's lightmap is left as
    // it is.
    using ComputeHook = void (*)(CObjectLightmapTexture& lightmap, CMeshObject* object);
    static void SetComputeHook(ComputeHook hook);
    static ComputeHook GetComputeHook();
    // --- end object lightmap computation ---

    // Set by the object lightmap computation; 0 until then.
    int32_t width = 0;
    int32_t height = 0;
    // The geometry of the object's template, taken at the start of every computation
    // (not owned).
    CMeshGeometry* geometry = nullptr;

private:
    int32_t m_pageIndex;
    CBaseObject* m_object;
};

// The image file of an object's lightmap page ("<folder>\\<name>.tga" for page 0,
// "<folder>\\<name>__<page>.tga" above) in the scene's lightmap folder. False, path empty,
// without a scene, and (logged) for an object whose name is not a plain file name.
bool GetObjectLightmapFileName(const CBaseObject* object, int32_t pageIndex, std::string& path);

// The area of the UV triangle (u0, v0), (u1, v1), (u2, v2).
float TriangleArea2D(float u0, float v0, float u1, float v1, float u2, float v2);
