// Lightmap image filters. The blur's kernel is a product of one-dimensional Gaussians and,
// without ids, the texels that contribute form a rectangle, so that case runs as two
// one-dimensional passes; with ids the contributing texels follow the id mask and every
// texel sums its whole two-dimensional window.
#include "world/LightmapFilters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Makes sigma a third of the radius, so the window ends at three sigma, where an axis weight has
// fallen to exp(-4.5), about 0.011.
constexpr float kOneThird = 0.33333334f;
constexpr double kInverseGamma = 0.4545454446934474;

// Fills size * size weights, row by row, without normalising them; the blurs divide by the weights
// they really used. The radius must be above 0, or the factor divides by zero. Radius 3 gives
// sigma 1, factor 0.5 and size 7: the centre, index 24, weighs 1 and its direct neighbours about
// 0.607.
void BuildBlurKernel(float* kernel, int32_t radius)
{
    const float sigma = float(radius) * kOneThird;
    const float factor = float(1.0 / (2.0 * double(sigma) * double(sigma)));
    const int32_t size = 2 * radius + 1;
    for (int32_t i = -radius; i <= radius; ++i)
    {
        for (int32_t j = -radius; j <= radius; ++j)
            kernel[(i + radius) * size + (j + radius)] = std::exp(-float(i * i + j * j) * factor);
    }
}

// Both corners are inclusive, so a width is x1 - x0 + 1. The stride is the row length in texels,
// shared by the source, the destination and the ids.
struct BlurRect
{
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
    int32_t stride;
};

// Two one-dimensional passes over the rectangle, each normalised by the weights of the
// texels inside it; the product of the two normalisations is that of the full window.
void BlurSeparable(Vector* dst, const Vector* src, const BlurRect& r, int32_t radius, const float* kernel)
{
    const int32_t size = 2 * radius + 1;
    const float* g = kernel + radius * size + radius; // g[d] = k(0, d), d in [-radius, radius]
    const int32_t width = r.x1 - r.x0 + 1;
    const int32_t height = r.y1 - r.y0 + 1;
    // Holds the whole horizontal pass before dst is first written, which lets dst and src be the
    // same image.
    std::vector<Vector> rows(size_t(width) * size_t(height));

    for (int32_t y = 0; y < height; ++y)
    {
        const Vector* line = src + size_t(r.y0 + y) * size_t(r.stride) + r.x0;
        Vector* out = &rows[size_t(y) * size_t(width)];
        for (int32_t x = 0; x < width; ++x)
        {
            // Cuts the window at the rectangle's sides, so texels outside it add nothing. With
            // width 10, radius 3 and x = 1, d runs from -1 to 3 and five weights are summed.
            const int32_t lo = std::max(-radius, -x);
            const int32_t hi = std::min(radius, width - 1 - x);
            float sx = 0.0f, sy = 0.0f, sz = 0.0f, sw = 0.0f, weight = 0.0f;
            for (int32_t d = lo; d <= hi; ++d)
            {
                const float k = g[d];
                const Vector& c = line[x + d];
                sx += c.x * k;
                sy += c.y * k;
                sz += c.z * k;
                sw += c.w * k;
                weight += k;
            }
            // The weight cannot be 0 here: d = 0 is in range for every texel and its kernel value
            // is 1.
            const float inverse = float(1.0 / double(weight));
            out[x] = Vector(sx * inverse, sy * inverse, sz * inverse, sw * inverse);
        }
    }

    // Four running sums per column let the vertical pass read the rows in memory order instead of
    // walking down each column.
    std::vector<float> sums(size_t(width) * 4);
    for (int32_t y = 0; y < height; ++y)
    {
        const int32_t lo = std::max(-radius, -y);
        const int32_t hi = std::min(radius, height - 1 - y);
        std::fill(sums.begin(), sums.end(), 0.0f);
        float weight = 0.0f;
        for (int32_t d = lo; d <= hi; ++d)
        {
            const float k = g[d];
            const Vector* line = &rows[size_t(y + d) * size_t(width)];
            float* s = sums.data();
            for (int32_t x = 0; x < width; ++x, s += 4)
            {
                s[0] += line[x].x * k;
                s[1] += line[x].y * k;
                s[2] += line[x].z * k;
                s[3] += line[x].w * k;
            }
            weight += k;
        }
        // One factor serves the whole row, since the vertical cut depends on y alone.
        const float inverse = float(1.0 / double(weight));
        Vector* out = dst + size_t(r.y0 + y) * size_t(r.stride) + r.x0;
        const float* s = sums.data();
        for (int32_t x = 0; x < width; ++x, s += 4)
            out[x] = Vector(s[0] * inverse, s[1] * inverse, s[2] * inverse, s[3] * inverse);
    }
}

// Averages, for each texel of the rectangle, the texels in its window that carry the id. The
// texel's own id is not tested: one with another id takes the average of the id's texels within
// reach, so the id's colours spread past its border.
void BlurWithIds(Vector* dst, const Vector* src, const BlurRect& r, int32_t radius, const float* kernel,
                 const int32_t* ids, int32_t id)
{
    const int32_t size = 2 * radius + 1;
    // dst may be src: results go to a copy first.
    const int32_t width = r.x1 - r.x0 + 1;
    std::vector<Vector> out(size_t(width) * size_t(r.y1 - r.y0 + 1));
    for (int32_t y = r.y0; y <= r.y1; ++y)
    {
        // The limits are offsets from y that stay inside the rectangle. With y0 = 4, y = 5 and
        // radius 3, dy starts at -1, which is row 4.
        const int32_t dyLo = std::max(-radius, r.y0 - y);
        const int32_t dyHi = std::min(radius, r.y1 - y);
        for (int32_t x = r.x0; x <= r.x1; ++x)
        {
            const int32_t dxLo = std::max(-radius, r.x0 - x);
            const int32_t dxHi = std::min(radius, r.x1 - x);
            float sx = 0.0f, sy = 0.0f, sz = 0.0f, sw = 0.0f, weight = 0.0f;
            for (int32_t dy = dyLo; dy <= dyHi; ++dy)
            {
                const size_t row = size_t(y + dy) * size_t(r.stride);
                // Points at the middle column of the kernel row for dy, so k[dx] is valid for
                // negative dx too.
                const float* k = kernel + (dy + radius) * size + radius;
                for (int32_t dx = dxLo; dx <= dxHi; ++dx)
                {
                    if (ids[row + size_t(x + dx)] != id)
                        continue;
                    const Vector& c = src[row + size_t(x + dx)];
                    sx += c.x * k[dx];
                    sy += c.y * k[dx];
                    sz += c.z * k[dx];
                    sw += c.w * k[dx];
                    // Counts only the texels that matched, so an area of one colour keeps that
                    // colour however few of them the mask lets through.
                    weight += k[dx];
                }
            }
            const size_t at = size_t(y) * size_t(r.stride) + size_t(x);
            Vector& result = out[size_t(y - r.y0) * size_t(width) + size_t(x - r.x0)];
            // No texel of the id in reach: a division by 0 would put NaN into the image.
            if (weight > 0.0f)
            {
                const float inverse = float(1.0 / double(weight));
                result = Vector(sx * inverse, sy * inverse, sz * inverse, sw * inverse);
            }
            else
                result = src[at];
        }
    }
    // Runs after the last sum is done, because earlier writes would feed blurred texels into later
    // windows when dst is src.
    for (int32_t y = r.y0; y <= r.y1; ++y)
        std::copy_n(&out[size_t(y - r.y0) * size_t(width)], width, dst + size_t(y) * size_t(r.stride) + r.x0);
}

void BlurWithKernel(Vector* dst, const Vector* src, const BlurRect& rect, int32_t radius, const float* kernel,
                    const int32_t* ids, int32_t id)
{
    if (ids)
        BlurWithIds(dst, src, rect, radius, kernel, ids, id);
    else
        BlurSeparable(dst, src, rect, radius, kernel);
}

// False for a rectangle that holds no texel of a row of stride texels.
bool ClipBlurRect(BlurRect& r)
{
    if (r.stride <= 0)
        return false;
    // The bottom edge y1 is not limited, because no image height is passed in; the caller must
    // keep it inside the image.
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, r.stride - 1);
    return r.x0 <= r.x1 && r.y0 <= r.y1;
}
} // namespace

void GaussianBlurColors(Vector* dst, const Vector* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t stride, int32_t radius, const int32_t* ids, int32_t id)
{
    // This kernel lives for one call only. Callers that blur repeatedly with one radius save the
    // rebuild by keeping their own for the cached form.
    std::unique_ptr<float[]> kernel;
    int32_t kernelSize = 0;
    GaussianBlurColorsCached(dst, src, x0, y0, x1, y1, stride, radius, ids, id, kernel, kernelSize);
}

void GaussianBlurColorsCached(Vector* dst, const Vector* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int32_t stride, int32_t radius, const int32_t* ids, int32_t id,
                              std::unique_ptr<float[]>& kernel, int32_t& kernelSize)
{
    // These early returns leave dst untouched: a radius of 0 does not copy src into it.
    if (radius <= 0 || dst == nullptr || src == nullptr)
        return;
    radius = std::min(radius, kMaxLightmapBlurRadius);
    BlurRect rect{x0, y0, x1, y1, stride};
    if (!ClipBlurRect(rect))
        return;
    const int32_t size = 2 * radius + 1;
    // The side length stands for the radius, so a kernel is rebuilt only when the limited radius
    // changes. The caller must keep the pointer and the size together, as a size that does not
    // belong to the buffer would misplace every lookup. Radius 4 gives size 9 and 81 weights.
    if (!kernel || kernelSize != size)
    {
        kernel = std::make_unique<float[]>(size_t(size) * size_t(size));
        kernelSize = size;
        BuildBlurKernel(kernel.get(), radius);
    }
    BlurWithKernel(dst, src, rect, radius, kernel.get(), ids, id);
}

// Sums the channels unweighted and applies a gamma of 1/2.2, so white (1, 1, 1) gives 3^0.4545,
// about 1.65, not 1. The w component is ignored.
float ColorLuminance(const Vector& color)
{
    const float sum = color.x + color.y + color.z;
    // Written as a negated test so that NaN, like zero and negative sums, gives 0 and never
    // reaches pow.
    if (!(sum > 0.0f))
        return 0.0f;
    return float(std::pow(double(sum), kInverseGamma));
}

void ComputeLuminances(const Vector* colors, float* luminances, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        luminances[i] = ColorLuminance(colors[i]);
}

// Gives each texel the largest absolute luminance difference to its up to eight neighbours: own
// 0.5 beside 0.2 and 0.9 yields 0.4. The result must go to a separate array, since later texels
// still read the luminances of earlier ones.
void BuildContrastMap(const float* luminances, float* out, const uint8_t* skip, int32_t width, int32_t height)
{
    for (int32_t y = 0; y < height; ++y)
    {
        for (int32_t x = 0; x < width; ++x)
        {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            // A skipped texel keeps whatever out held before, yet its luminance still counts as a
            // neighbour for the texels around it.
            if (skip[at] != 0)
                continue;
            const float own = luminances[at];
            float contrast = 0.0f;
            for (int32_t dy = -1; dy <= 1; ++dy)
            {
                for (int32_t dx = -1; dx <= 1; ++dx)
                {
                    const int32_t nx = x + dx;
                    const int32_t ny = y + dy;
                    // Neighbours off the image are left out rather than wrapped or clamped, so a
                    // corner compares with three texels and a 1 x 1 image gets contrast 0.
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    contrast = std::max(contrast,
                                        std::fabs(own - luminances[size_t(ny) * size_t(width) + size_t(nx)]));
                }
            }
            out[at] = contrast;
        }
    }
}
