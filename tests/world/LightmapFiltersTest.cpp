// Lightmap image filters: the Gaussian blur of a rectangle (with and without ids, cached
// kernel, radius limits), luminance and the contrast map.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "world/LightmapFilters.h"

namespace
{
// A stride x height image of random colours (alpha too).
std::vector<Vector> RandomImage(int32_t stride, int32_t height, uint32_t seed)
{
    // The fixed seed gives the engine the same number sequence on every run, so a failing texel
    // can be looked at again with the same image. Tests pass different seeds to get different
    // images.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Vector> image(size_t(stride) * size_t(height));
    // The order in which the four arguments draw their numbers is up to the compiler, so no test
    // may rely on a particular colour at a particular texel. Expected values are worked out from
    // the generated image instead.
    for (Vector& c : image)
        c = Vector(unit(random), unit(random), unit(random), unit(random));
    return image;
}

// The blur written out as its definition, in double: the weighted mean of the texels of the
// rectangle (and id) within the window.
Vector ReferenceBlur(const std::vector<Vector>& src, int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1, int32_t stride, int32_t radius, const int32_t* ids, int32_t id)
{
    // The third of the radius is taken in float and only then widened, so the reference has the
    // rounding of a float sigma. Radius 3 gives a sigma of about 1, radius 40 about 13.33.
    const double sigma = double(float(radius) * 0.33333334f);
    double sum[4] = {0, 0, 0, 0};
    double weight = 0;
    for (int32_t dy = -radius; dy <= radius; ++dy)
    {
        for (int32_t dx = -radius; dx <= radius; ++dx)
        {
            const int32_t sx = x + dx;
            const int32_t sy = y + dy;
            // The window is cut to the rectangle, not to the image. With the rectangle 5,5 to 5,9
            // and radius 3, the texel at 5,5 takes rows 5 to 8 of column 5, four texels out of a
            // window of 49.
            if (sx < x0 || sx > x1 || sy < y0 || sy > y1)
                continue;
            const size_t at = size_t(sy) * size_t(stride) + size_t(sx);
            // The id is tested on the sampled texel, not on the centre. A centre of another id
            // therefore still gets the mean of the matching texels within reach.
            if (ids && ids[at] != id)
                continue;
            const double k = std::exp(-double(dx * dx + dy * dy) / (2 * sigma * sigma));
            for (int32_t c = 0; c < 4; ++c)
                sum[c] += k * src[at][c];
            // Weights are summed only for texels that passed both tests. Dividing by this sum
            // makes up for the part of the window that was cut off, so borders don't darken.
            weight += k;
        }
    }
    // This can happen only with ids: without them a centre inside the rectangle adds exp(0) = 1.
    // The smallest weight, at a window corner, is about exp(-9), so a sum of exactly 0 means that
    // no texel contributed.
    if (weight == 0)
        return src[size_t(y) * size_t(stride) + size_t(x)];
    return Vector(float(sum[0] / weight), float(sum[1] / weight), float(sum[2] / weight),
                  float(sum[3] / weight));
}

// A tolerance of 0 demands equal values, and a NaN in either colour fails at any tolerance. The
// two integers only label the message, so some callers pass a radius or a texel index in place of
// coordinates.
void ExpectSameColor(const Vector& a, const Vector& b, float tolerance, const char* what, int32_t x,
                     int32_t y)
{
    for (int32_t c = 0; c < 4; ++c)
        EXPECT_NEAR(a[c], b[c], tolerance) << what << " at " << x << "," << y << " component " << c;
}

// Random images hold components from 0 to 1, and a weighted mean of them stays in that range. A
// texel that still reads -7 was therefore never written.
const Vector kUntouched(-7.0f, -7.0f, -7.0f, -7.0f);
} // namespace

TEST(LightmapFiltersTest, BlurOfARectangleMatchesItsDefinition)
{
    // A rectangle inside a larger image: texels outside it neither change nor contribute.
    struct Case
    {
        int32_t x0, y0, x1, y1, radius;
    };
    // The cases are an inner rectangle, the whole image, a single column, a single row, and a
    // radius of 40 whose 81-texel window is larger than the 20 x 15 image on every side.
    const Case cases[] = {
        {3, 2, 17, 12, 2}, {0, 0, 19, 14, 4}, {5, 5, 5, 9, 3}, {2, 7, 18, 7, 1}, {0, 0, 19, 14, 40}};
    const int32_t stride = 20;
    const int32_t height = 15;
    const std::vector<Vector> src = RandomImage(stride, height, 3);
    for (const Case& c : cases)
    {
        std::vector<Vector> dst(src.size(), kUntouched);
        GaussianBlurColors(dst.data(), src.data(), c.x0, c.y0, c.x1, c.y1, stride, c.radius, nullptr, 0);
        for (int32_t y = 0; y < height; ++y)
        {
            for (int32_t x = 0; x < stride; ++x)
            {
                const Vector& got = dst[size_t(y * stride + x)];
                // Both corners belong to the rectangle, so a case with x0 equal to x1 still blurs
                // one column. Outside it the marker has to survive exactly; inside, 2e-5 allows
                // for float sums against the double reference.
                if (x < c.x0 || x > c.x1 || y < c.y0 || y > c.y1)
                    ExpectSameColor(got, kUntouched, 0.0f, "outside", x, y);
                else
                    ExpectSameColor(
                        got, ReferenceBlur(src, x, y, c.x0, c.y0, c.x1, c.y1, stride, c.radius, nullptr, 0),
                        2e-5f, "inside", x, y);
            }
        }
    }
}

TEST(LightmapFiltersTest, BlurRadiusLimits)
{
    const int32_t size = 12;
    const std::vector<Vector> src = RandomImage(size, size, 5);
    // Radius 0 and below leave the destination untouched.
    for (int32_t radius : {0, -3})
    {
        std::vector<Vector> dst(src.size(), kUntouched);
        GaussianBlurColors(dst.data(), src.data(), 0, 0, size - 1, size - 1, size, radius, nullptr, 0);
        for (const Vector& c : dst)
            ExpectSameColor(c, kUntouched, 0.0f, "radius", radius, 0);
    }
    // Radius 200 acts as 127; 126 differs (its sigma differs).
    auto blur = [&](int32_t radius)
    {
        std::vector<Vector> dst(src.size(), kUntouched);
        GaussianBlurColors(dst.data(), src.data(), 0, 0, size - 1, size - 1, size, radius, nullptr, 0);
        return dst;
    };
    const std::vector<Vector> at127 = blur(127);
    const std::vector<Vector> at200 = blur(200);
    const std::vector<Vector> at126 = blur(126);
    // One differing red component is enough. At size 12 both windows cover the whole image from
    // any texel, so radius 126 and 127 can differ only through sigma, 42 against about 42.33.
    bool differs = false;
    for (size_t i = 0; i < src.size(); ++i)
    {
        ExpectSameColor(at200[i], at127[i], 0.0f, "200 as 127", int32_t(i), 0);
        differs |= at126[i].x != at127[i].x;
    }
    EXPECT_TRUE(differs);
}

TEST(LightmapFiltersTest, BlurWithIdsMixesOnlyTexelsOfTheId)
{
    const int32_t stride = 16;
    const int32_t height = 10;
    const std::vector<Vector> src = RandomImage(stride, height, 9);
    // Two regions (left columns id 1, right columns id 2), a lone id-1 texel inside region 2
    // and a lone id-3 texel with no other id-3 texel in reach.
    std::vector<int32_t> ids(src.size());
    // The regions meet between columns 6 and 7, and the radius below is 3, so windows near that
    // edge hold both ids. For id 1, a centre in column 7 belongs to region 2 but still reaches
    // columns 4 to 6.
    for (int32_t y = 0; y < height; ++y)
    {
        for (int32_t x = 0; x < stride; ++x)
            ids[size_t(y * stride + x)] = x < 7 ? 1 : 2;
    }
    // The window of 12,5 spans columns 9 to 15 and rows 2 to 8, well clear of region 1, so this
    // texel is the one id-1 sample in it.
    ids[size_t(5 * stride + 12)] = 1;
    ids[size_t(2 * stride + 3)] = 3;
    for (int32_t id : {1, 2, 3})
    {
        std::vector<Vector> dst(src.size(), kUntouched);
        // The rectangle is the whole image whichever id is asked for, so texels of the other ids
        // are written as well and are compared with the reference too.
        GaussianBlurColors(dst.data(), src.data(), 0, 0, stride - 1, height - 1, stride, 3, ids.data(), id);
        for (int32_t y = 0; y < height; ++y)
        {
            for (int32_t x = 0; x < stride; ++x)
            {
                const Vector& got = dst[size_t(y * stride + x)];
                ASSERT_FALSE(std::isnan(got.x)) << x << "," << y;
                ExpectSameColor(
                    got, ReferenceBlur(src, x, y, 0, 0, stride - 1, height - 1, stride, 3, ids.data(), id),
                    2e-5f, "ids", x, y);
            }
        }
        // A texel among other ids keeps its own colour: its own weight is the only one.
        if (id == 1)
            ExpectSameColor(dst[size_t(5 * stride + 12)], src[size_t(5 * stride + 12)], 1e-6f, "lone", 12, 5);
        // With no texel of the id in reach the source colour is kept, never a NaN.
        if (id == 3)
            ExpectSameColor(dst[size_t(8 * stride + 15)], src[size_t(8 * stride + 15)], 0.0f, "empty window",
                            15, 8);
    }
}

TEST(LightmapFiltersTest, BlurInPlaceAndCachedKernelGiveTheSameImage)
{
    const int32_t stride = 24;
    const int32_t height = 18;
    const std::vector<Vector> src = RandomImage(stride, height, 13);
    std::vector<int32_t> ids(src.size());
    // Ids come in runs of five, 0, 1, 2 and again. The period of 15 does not divide the stride of
    // 24, so the runs shift from row to row and id edges fall at varying places.
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = int32_t((i / 5) % 3);
    // The casts give both list elements one type, which the braced list needs for its type to be
    // deduced. The first pass runs without ids, the second blurs the texels of id 1.
    for (const int32_t* idList :
         {static_cast<const int32_t*>(nullptr), static_cast<const int32_t*>(ids.data())})
    {
        std::vector<Vector> expected(src.size(), kUntouched);
        GaussianBlurColors(expected.data(), src.data(), 1, 2, 20, 15, stride, 5, idList, 1);
        std::vector<Vector> inPlace = src;
        // Source and destination are the same buffer here. A filter that read texels it had
        // already blurred would differ from the separate-buffer result, which is compared exactly
        // below.
        GaussianBlurColors(inPlace.data(), inPlace.data(), 1, 2, 20, 15, stride, 5, idList, 1);
        std::unique_ptr<float[]> kernel;
        int32_t kernelSize = 0;
        std::vector<Vector> cached(src.size(), kUntouched);
        GaussianBlurColorsCached(cached.data(), src.data(), 1, 2, 20, 15, stride, 5, idList, 1, kernel,
                                 kernelSize);
        // The kernel is square with side 2 * radius + 1, so radius 5 gives 11.
        EXPECT_EQ(kernelSize, 11);
        // The bare address is kept to show that the second call reuses the buffer. It is not read
        // after the radius changes, since the kernel may then be another allocation.
        const float* first = kernel.get();
        ASSERT_NE(first, nullptr);
        // Index 60 is the middle of the 121 weights. The stored weights are not normalised, so the
        // centre holds exp(0) = 1.
        EXPECT_FLOAT_EQ(first[5 * 11 + 5], 1.0f) << "the centre weight";
        GaussianBlurColorsCached(cached.data(), src.data(), 1, 2, 20, 15, stride, 5, idList, 1, kernel,
                                 kernelSize);
        EXPECT_EQ(kernel.get(), first) << "kept for the same radius";
        // Only the rectangle is compared: outside it the in-place image still holds source colours
        // while the expected one holds the marker.
        for (int32_t y = 2; y <= 15; ++y)
        {
            for (int32_t x = 1; x <= 20; ++x)
            {
                const size_t at = size_t(y * stride + x);
                ExpectSameColor(inPlace[at], expected[at], 0.0f, "in place", x, y);
                ExpectSameColor(cached[at], expected[at], 0.0f, "cached", x, y);
            }
        }
        GaussianBlurColorsCached(cached.data(), src.data(), 1, 2, 20, 15, stride, 2, idList, 1, kernel,
                                 kernelSize);
        EXPECT_EQ(kernelSize, 5) << "rebuilt for another radius";
    }
}

TEST(LightmapFiltersTest, BlurKeepsAFlatImageFlat)
{
    // With radius 6 the window is 13 texels wide, more than the 9 of the image, so every window is
    // cut off. The image stays flat only if each sum is divided by the weights actually used.
    const int32_t size = 9;
    std::vector<Vector> src(size_t(size * size), Vector(0.25f, 0.5f, 0.75f, 1.0f));
    std::vector<Vector> dst(src.size(), kUntouched);
    GaussianBlurColors(dst.data(), src.data(), 0, 0, size - 1, size - 1, size, 6, nullptr, 0);
    for (const Vector& c : dst)
        ExpectSameColor(c, Vector(0.25f, 0.5f, 0.75f, 1.0f), 1e-6f, "flat", 0, 0);
}

TEST(LightmapFiltersTest, Luminance)
{
    struct Case
    {
        Vector color;
        float luminance;
    };
    // The expected value is the sum of red, green and blue raised to 0.4545; alpha plays no part.
    // The second colour sums to 1 and stays 1, the third gives 3 to that power, and the last sums
    // to -0.3, whose fractional power would be NaN.
    const Case cases[] = {
        {Vector(0, 0, 0, 1), 0.0f},
        {Vector(0.25f, 0.25f, 0.5f, 0), 1.0f},
        {Vector(1, 1, 1, 1), float(std::pow(3.0, 0.4545454446934474))},
        {Vector(0.1f, 0.0f, 0.0f, 1), float(std::pow(0.1, 0.4545454446934474))},
        {Vector(-0.5f, 0.1f, 0.1f, 1), 0.0f}, // a negative sum gives 0, not NaN
    };
    std::vector<Vector> colors;
    for (const Case& c : cases)
    {
        EXPECT_NEAR(ColorLuminance(c.color), c.luminance, 1e-6f) << c.color.x;
        colors.push_back(c.color);
    }
    // The extra last slot holds -1 so that a write past the given count shows up.
    std::vector<float> out(colors.size() + 1, -1.0f);
    ComputeLuminances(colors.data(), out.data(), int32_t(colors.size()));
    for (size_t i = 0; i < colors.size(); ++i)
        EXPECT_EQ(out[i], ColorLuminance(colors[i]));
    EXPECT_EQ(out.back(), -1.0f) << "only count luminances are written";
}

TEST(LightmapFiltersTest, ContrastMap)
{
    // 1 x 1: no neighbours, contrast 0.
    {
        const float lum = 0.7f;
        const uint8_t skip = 0;
        float out = -1.0f;
        BuildContrastMap(&lum, &out, &skip, 1, 1);
        EXPECT_EQ(out, 0.0f);
    }
    // 4 x 3, skipped texels keep their output and still serve as neighbours.
    const float lum[12] = {0.0f, 0.1f, 0.1f, 0.1f, //
                           0.1f, 0.1f, 0.1f, 0.9f, //
                           0.1f, 0.1f, 0.4f, 0.1f};
    // A nonzero value skips the texel. Indices 5 and 11 are the texels 1,1 and 3,2.
    const uint8_t skip[12] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    float out[12];
    for (float& value : out)
        value = -1.0f;
    BuildContrastMap(lum, out, skip, 4, 3);
    // Each value is the largest absolute difference to any of the up to eight neighbours. Texel
    // 2,0 has 0.1 on its left, on its right and below, and gets 0.8 only from the 0.9 diagonally
    // at 3,1. Texel 2,2 gets 0.4 against 0.9, so 0.5.
    const float expected[12] = {0.1f, 0.1f,  0.8f, 0.8f, //
                                0.1f, -1.0f, 0.8f, 0.8f, //
                                0.0f, 0.3f,  0.5f, -1.0f};
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;
}
