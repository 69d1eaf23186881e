// The routine table with its plain and SSE forms, SSE detection and installation, the
// SSE array blend, the Gaussian random pair, and MathTest.
#include "core/MathRoutines.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "platform/CrtRandom.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

// Offers the same matrix and box operations twice, in a portable form and in a four-lane SSE form,
// and lets callers reach whichever set is active through one table of function pointers. The table
// starts with the portable set and is replaced as a whole, at most from portable to SSE. That
// decision needs this level to be 2 and the setting hook to return non-zero, so both must be in
// place before the argument-less install call. The blend and the benchmark's slerp instead pick
// their SSE path at compile time and ignore the table.
int32_t gSSESupportLevel = 0;

namespace
{

// --- Plain forms: double accumulation, one rounding per element ----------------------------

void PlainMatrixScaleInPlace(float* m, float s)
{
    for (int i = 0; i < 16; ++i)
        m[i] *= s;
}

void PlainMatrix3x4ScaleInPlace(float* m, float s)
{
    for (int i = 0; i < 12; ++i)
        m[i] *= s;
}

void PlainMatrixScale(float* out, const float* m, float s)
{
    for (int i = 0; i < 16; ++i)
        out[i] = m[i] * s;
}

#if defined(__SSE2__)

// out[i][j] = sum over k of b[i][k] a[k][j], in double, two columns per register. Every row
// is computed before the first store, so out may be a or b.
void PlainMatrixMult(float* out, const float* a, const float* b)
{
    // low[k] keeps columns 0 and 1 of row k of a, high[k] columns 2 and 3. A product of two floats
    // is exact in double, so only the additions and the final narrowing round.
    __m128d low[4];
    __m128d high[4];
    for (int k = 0; k < 4; ++k)
    {
        const __m128 row = _mm_loadu_ps(a + 4 * k);
        low[k] = _mm_cvtps_pd(row);
        high[k] = _mm_cvtps_pd(_mm_movehl_ps(row, row));
    }
    __m128 rows[4];
    for (int i = 0; i < 4; ++i)
    {
        __m128d sumLow = _mm_mul_pd(_mm_set1_pd(b[4 * i]), low[0]);
        __m128d sumHigh = _mm_mul_pd(_mm_set1_pd(b[4 * i]), high[0]);
        for (int k = 1; k < 4; ++k)
        {
            const __m128d factor = _mm_set1_pd(b[4 * i + k]);
            sumLow = _mm_add_pd(sumLow, _mm_mul_pd(factor, low[k]));
            sumHigh = _mm_add_pd(sumHigh, _mm_mul_pd(factor, high[k]));
        }
        // Each narrowing leaves two floats in the lower half of its register; the move joins them
        // into one row, columns 0 and 1 first.
        rows[i] = _mm_movelh_ps(_mm_cvtpd_ps(sumLow), _mm_cvtpd_ps(sumHigh));
    }
    for (int i = 0; i < 4; ++i)
        _mm_storeu_ps(out + 4 * i, rows[i]);
}

void PlainMatrixProduct(float* out, const float* a, const float* b)
{
    // No temporary is needed here, because this PlainMatrixMult stores nothing until all four rows
    // are finished.
    PlainMatrixMult(out, a, b);
}

#else

// out[i][j] = sum over k of b[i][k] a[k][j].
void PlainMatrixMult(float* out, const float* a, const float* b)
{
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            // The result is stored while later rows still read a and b. With out equal to a,
            // out[0] would be overwritten at i = 0 and then read again as a[0] at i = 1, which is
            // why this form needs a separate destination.
            const double sum = double(b[i * 4 + 0]) * a[0 * 4 + j] + double(b[i * 4 + 1]) * a[1 * 4 + j] +
                               double(b[i * 4 + 2]) * a[2 * 4 + j] + double(b[i * 4 + 3]) * a[3 * 4 + j];
            out[i * 4 + j] = float(sum);
        }
    }
}

void PlainMatrixProduct(float* out, const float* a, const float* b)
{
    // The local copy makes overlap harmless: a and b are fully read before out is touched.
    float product[16];
    PlainMatrixMult(product, a, b);
    std::memcpy(out, product, sizeof(product));
}

#endif

void PlainMatrix3x4Add(float* out, const float* a, const float* b)
{
    for (int i = 0; i < 12; ++i)
        out[i] = a[i] + b[i];
}

void PlainMatrix3x4Subtract(float* out, const float* a, const float* b)
{
    for (int i = 0; i < 12; ++i)
        out[i] = a[i] - b[i];
}

void PlainMatrix3x4AddInPlace(float* a, const float* b)
{
    for (int i = 0; i < 12; ++i)
        a[i] += b[i];
}

void PlainMatrix3x4SubtractInPlace(float* a, const float* b)
{
    for (int i = 0; i < 12; ++i)
        a[i] -= b[i];
}

void PlainMatrix3x4Scale(float* out, const float* a, float s)
{
    for (int i = 0; i < 12; ++i)
        out[i] = a[i] * s;
}

void PlainMatrix3x4Divide(float* out, const float* a, float s)
{
    // Takes the reciprocal once and multiplies, so the last bit can differ from a true division.
    // With s = 0 the factor is infinite, and elements that are 0 become NaN.
    PlainMatrix3x4Scale(out, a, 1.0f / s);
}

void PlainMatrix3x4DivideInPlace(float* a, float s)
{
    PlainMatrix3x4ScaleInPlace(a, 1.0f / s);
}

// Grows box by a value on one axis: both tests are made, so NaN changes nothing.
void GrowBoxAxis(CBoundingBox& box, int axis, float value)
{
    // The second test is not an else branch, because one value can move both bounds: a box whose
    // min starts above its max takes its first point as min and max alike.
    if (value < box.min[axis])
        box.min[axis] = value;
    if (value > box.max[axis])
        box.max[axis] = value;
}

void PlainExpandBoxByMatrix(CBoundingBox& box, const CBoundingBox& b, const float* m)
{
    // A source box that fails the validity test adds no corners, and box keeps its bounds.
    if (!b.IsValid())
        return;
    for (int corner = 0; corner < 8; ++corner)
    {
        const CVector3 p = b.GetCorner(corner);
        for (int j = 0; j < 3; ++j)
        {
            // The point is a row vector multiplied from the left, so row 3 of m is the
            // translation. Column 3 is ignored and there is no division by w. The sum is narrowed
            // to float before the compare, so the tested value is exactly the one stored.
            const double value = double(p.x) * m[0 * 4 + j] + double(p.y) * m[1 * 4 + j] +
                                 double(p.z) * m[2 * 4 + j] + double(m[3 * 4 + j]);
            GrowBoxAxis(box, j, float(value));
        }
    }
}

// The initialisers are positional and must follow the slot order of MathRoutineTable. Several
// slots share a signature, so a swapped pair would still compile. Slots 2 and 12 hold the same
// routine.
constexpr MathRoutineTable kPlainRoutines = {
    PlainMatrixScaleInPlace,
    PlainMatrix3x4ScaleInPlace,
    PlainMatrixScale,
    PlainMatrixProduct,
    PlainMatrixMult,
    PlainMatrix3x4Add,
    PlainMatrix3x4Subtract,
    PlainMatrix3x4AddInPlace,
    PlainMatrix3x4SubtractInPlace,
    PlainMatrix3x4Scale,
    PlainMatrix3x4Divide,
    PlainMatrix3x4ScaleInPlace,
    PlainMatrix3x4DivideInPlace,
    PlainExpandBoxByMatrix,
};

#if defined(__SSE__)

// --- SSE forms: single precision, four lanes; aligned loads when every operand allows --------

bool IsAligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

// The choice is made at compile time, so the row loops carry no alignment branch. The aligned form
// faults on an address that is not a multiple of 16, so callers test every pointer first.
template <bool Aligned> __m128 Load4(const float* p)
{
    if constexpr (Aligned)
        return _mm_load_ps(p);
    else
        return _mm_loadu_ps(p);
}

template <bool Aligned> void Store4(float* p, __m128 v)
{
    if constexpr (Aligned)
        _mm_store_ps(p, v);
    else
        _mm_storeu_ps(p, v);
}

// Each row is loaded before it is stored at the same index, so out may equal m; the in-place
// routines depend on this. rows is 4 for a Matrix and 3 for a Matrix3x4.
template <bool Aligned> void SseScaleRows(float* out, const float* m, float s, int rows)
{
    const __m128 k = _mm_set1_ps(s);
    for (int i = 0; i < rows; ++i)
        Store4<Aligned>(out + 4 * i, _mm_mul_ps(Load4<Aligned>(m + 4 * i), k));
}

void SseScale(float* out, const float* m, float s, int rows)
{
    // One unaligned operand sends the whole call down the unaligned path. Testing the start is
    // enough, since rows are 16 bytes apart.
    if (IsAligned16(out) && IsAligned16(m))
        SseScaleRows<true>(out, m, s, rows);
    else
        SseScaleRows<false>(out, m, s, rows);
}

void SseMatrixScaleInPlace(float* m, float s)
{
    SseScale(m, m, s, 4);
}

void SseMatrix3x4ScaleInPlace(float* m, float s)
{
    SseScale(m, m, s, 3);
}

void SseMatrixScale(float* out, const float* m, float s)
{
    SseScale(out, m, s, 4);
}

void SseMatrix3x4Scale(float* out, const float* a, float s)
{
    SseScale(out, a, s, 3);
}

void SseMatrix3x4Divide(float* out, const float* a, float s)
{
    SseScale(out, a, 1.0f / s, 3);
}

void SseMatrix3x4DivideInPlace(float* a, float s)
{
    SseScale(a, a, 1.0f / s, 3);
}

// Every row of a is held in registers before the first store, so out may be a or b.
template <bool Aligned> void SseMatrixMultRows(float* out, const float* a, const float* b)
{
    const __m128 a0 = Load4<Aligned>(a);
    const __m128 a1 = Load4<Aligned>(a + 4);
    const __m128 a2 = Load4<Aligned>(a + 8);
    const __m128 a3 = Load4<Aligned>(a + 12);
    __m128 rows[4];
    for (int i = 0; i < 4; ++i)
    {
        // Each shuffle copies one element of b's row into all four lanes, to scale the matching
        // row of a. The sum is formed as (0 + 1) + (2 + 3) in single precision, whereas the plain
        // form adds left to right in double, so the two can differ in the last bits.
        const __m128 r = Load4<Aligned>(b + 4 * i);
        const __m128 first = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 0, 0, 0)), a0),
                                        _mm_mul_ps(_mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 1, 1, 1)), a1));
        const __m128 second = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 2, 2, 2)), a2),
                                         _mm_mul_ps(_mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 3, 3)), a3));
        rows[i] = _mm_add_ps(first, second);
    }
    for (int i = 0; i < 4; ++i)
        Store4<Aligned>(out + 4 * i, rows[i]);
}

void SseMatrixMult(float* out, const float* a, const float* b)
{
    if (IsAligned16(out) && IsAligned16(a) && IsAligned16(b))
        SseMatrixMultRows<true>(out, a, b);
    else
        SseMatrixMultRows<false>(out, a, b);
}

template <bool Aligned, bool Subtract> void SseCombineRows(float* out, const float* a, const float* b)
{
    for (int i = 0; i < 3; ++i)
    {
        const __m128 x = Load4<Aligned>(a + 4 * i);
        const __m128 y = Load4<Aligned>(b + 4 * i);
        // Subtract is a template constant, so the operation is fixed for each instantiation. Rows
        // are read before they are written, which lets the in-place forms pass a as out.
        Store4<Aligned>(out + 4 * i, Subtract ? _mm_sub_ps(x, y) : _mm_add_ps(x, y));
    }
}

template <bool Subtract> void SseCombine(float* out, const float* a, const float* b)
{
    if (IsAligned16(out) && IsAligned16(a) && IsAligned16(b))
        SseCombineRows<true, Subtract>(out, a, b);
    else
        SseCombineRows<false, Subtract>(out, a, b);
}

void SseMatrix3x4Add(float* out, const float* a, const float* b)
{
    SseCombine<false>(out, a, b);
}

void SseMatrix3x4Subtract(float* out, const float* a, const float* b)
{
    SseCombine<true>(out, a, b);
}

void SseMatrix3x4AddInPlace(float* a, const float* b)
{
    SseCombine<false>(a, a, b);
}

void SseMatrix3x4SubtractInPlace(float* a, const float* b)
{
    SseCombine<true>(a, a, b);
}

// The eight corners are sums of one x, one y and one z term (the translation folded into
// the x terms), so they come from six products.
void SseExpandBoxByMatrix(CBoundingBox& box, const CBoundingBox& b, const float* m)
{
    if (!b.IsValid())
        return;
    // Loads are unaligned throughout, so m needs no alignment. The fourth lane goes through the
    // same arithmetic but is dropped when the bounds are written back.
    const __m128 r0 = _mm_loadu_ps(m);
    const __m128 r1 = _mm_loadu_ps(m + 4);
    const __m128 r2 = _mm_loadu_ps(m + 8);
    const __m128 r3 = _mm_loadu_ps(m + 12);
    const __m128 xs[2] = {_mm_add_ps(_mm_mul_ps(_mm_set1_ps(b.min.x), r0), r3),
                          _mm_add_ps(_mm_mul_ps(_mm_set1_ps(b.max.x), r0), r3)};
    const __m128 ys[2] = {_mm_mul_ps(_mm_set1_ps(b.min.y), r1), _mm_mul_ps(_mm_set1_ps(b.max.y), r1)};
    const __m128 zs[2] = {_mm_mul_ps(_mm_set1_ps(b.min.z), r2), _mm_mul_ps(_mm_set1_ps(b.max.z), r2)};
    // The corner goes first: a NaN lane then keeps the bound, as the plain compares do.
    __m128 lo = _mm_setr_ps(box.min.x, box.min.y, box.min.z, 0.0f);
    __m128 hi = _mm_setr_ps(box.max.x, box.max.y, box.max.z, 0.0f);
    for (int corner = 0; corner < 8; ++corner)
    {
        // The bits of corner select min or max for each axis: corner 5 is binary 101 and takes
        // max.x, min.y and max.z.
        const __m128 p = _mm_add_ps(_mm_add_ps(xs[corner & 1], ys[(corner >> 1) & 1]), zs[(corner >> 2) & 1]);
        lo = _mm_min_ps(p, lo);
        hi = _mm_max_ps(p, hi);
    }
    alignas(16) float low[4];
    alignas(16) float high[4];
    _mm_store_ps(low, lo);
    _mm_store_ps(high, hi);
    box.min = CVector3(low[0], low[1], low[2]);
    box.max = CVector3(high[0], high[1], high[2]);
}

// Both multiply slots can share SseMatrixMult, because it tolerates out being a or b.
constexpr MathRoutineTable kSseRoutines = {
    SseMatrixScaleInPlace,
    SseMatrix3x4ScaleInPlace,
    SseMatrixScale,
    SseMatrixMult,
    SseMatrixMult,
    SseMatrix3x4Add,
    SseMatrix3x4Subtract,
    SseMatrix3x4AddInPlace,
    SseMatrix3x4SubtractInPlace,
    SseMatrix3x4Scale,
    SseMatrix3x4Divide,
    SseMatrix3x4ScaleInPlace,
    SseMatrix3x4DivideInPlace,
    SseExpandBoxByMatrix,
};

#endif

} // namespace

// Initialised from a constant, so the table is already usable by constructors of static objects in
// other translation units.
MathRoutineTable gMathRoutines = kPlainRoutines;

const MathRoutineTable& GetPlainMathRoutines()
{
    return kPlainRoutines;
}

const MathRoutineTable& GetSseMathRoutines()
{
#if defined(__SSE__)
    // Decided by the build target alone; whether the running processor qualifies is checked by
    // InstallSseMathRoutines.
    return kSseRoutines;
#else
    return kPlainRoutines;
#endif
}

void InstallSseMathRoutines(int32_t processorKind, int32_t useSseExtension)
{
    // The whole table is assigned at once, so the slots never mix the two sets after this call. If
    // either condition fails, the table stays as it was.
    if (processorKind == 2 && useSseExtension != 0)
        gMathRoutines = GetSseMathRoutines();
}

namespace
{

SseSettingHook gSseSettingHook = nullptr;

int32_t SseSetting()
{
    // The hook is asked on every call and nothing is cached, so a hook set after installation does
    // not change the table by itself.
    return gSseSettingHook != nullptr ? gSseSettingHook() : 0;
}

} // namespace

void SetSseSettingHook(SseSettingHook hook)
{
    gSseSettingHook = hook;
}

SseSettingHook GetSseSettingHook()
{
    return gSseSettingHook;
}

void InstallSseMathRoutines()
{
    InstallSseMathRoutines(gSSESupportLevel, SseSetting());
}

bool IsSseMathAllowed()
{
    // Reads the setting afresh, so the answer follows later changes of the setting, while the
    // installed table does not. The hook is not called when the level is not 2.
    return gSSESupportLevel == 2 && SseSetting() != 0;
}

void BlendFloatArrays(float* out, const float* a, const float* b, int32_t n, float t)
{
    int32_t i = 0;
#if defined(__SSE__)
    const __m128 wa = _mm_set1_ps(1.0f - t);
    const __m128 wb = _mm_set1_ps(t);
    // Takes only full groups of four and leaves the rest to the scalar loop: n = 10 blends 0 to 7
    // here and 8 and 9 below. A zero or negative n writes nothing.
    for (; i + 4 <= n; i += 4)
        _mm_store_ps(out + i,
                     _mm_add_ps(_mm_mul_ps(_mm_load_ps(a + i), wa), _mm_mul_ps(_mm_load_ps(b + i), wb)));
#endif
    for (; i < n; ++i)
        out[i] = a[i] * (1.0f - t) + b[i] * t;
}

void GaussianRandomPair(float& first, float& second)
{
    // Maps 0..32767 onto -1..1. The divisor is odd, so no integer lands on 0: the nearest values
    // are about 0.00003 away. That keeps s above 0 and the logarithm below finite.
    const float k = 1.0f / 32767.0f;
    float u1;
    float u2;
    float s;
    do
    {
        u1 = float(platform::CrtRand()) * k * 2.0f - 1.0f;
        u2 = float(platform::CrtRand()) * k * 2.0f - 1.0f;
        s = u1 * u1 + u2 * u2;
    } while (!(s < 1.0f));
    // For u1 = 0.6 and u2 = 0.3, s is 0.45 and m is sqrt(1.597 / 0.45), about 1.88, which gives
    // 1.13 and 0.57.
    const double m = std::sqrt(-2.0 * std::log(double(s)) / s);
    first = float(u1 * m);
    second = float(u2 * m);
}

// --- MathTest ----------------------------------------------------------------------------------

namespace
{

// Makes the optimiser assume the value is read and changed, so no iteration is dropped
// or hoisted.
template <typename T> void MathTestTouch(T& value)
{
    // Emits no instruction. The address operand and the memory clobber make the compiler store the
    // value before this point and reload it afterwards.
    asm volatile("" : : "r"(&value) : "memory");
}

float MathTestRandomUnit()
{
    return float(platform::CrtRand()) / 32767.0f;
}

Quaternion MathTestRandomQuaternion()
{
    Quaternion q;
    // The third component lies between 0.1 and 1.1, so the axis can never be the zero vector.
    q.SetAxisAlpha(
        CVector3(MathTestRandomUnit() - 0.5f, MathTestRandomUnit() - 0.5f, MathTestRandomUnit() + 0.1f),
        MathTestRandomUnit() * 3.0f);
    return q;
}

// slerp's weights, blended four lanes at a time.
void MathTestSlerpLanes(Quaternion& out, const Quaternion& a, const Quaternion& b, float t)
{
    double d = a.dot(b);
    float sign = 1.0f;
    // q and -q are the same rotation, so a negative dot product is flipped to take the shorter
    // arc; the sign is applied to b's weight at the end.
    if (d < 0.0)
    {
        d = -d;
        sign = -1.0f;
    }
    double wa = 1.0 - t;
    double wb = t;
    // Near-equal inputs keep the linear weights, because sin(theta) approaches 0. This also keeps
    // a dot product rounded above 1 away from acos. Otherwise, with d = 0.5 and t = 0.5, theta is
    // 60 degrees and both weights are sin 30 / sin 60, about 0.577.
    if (1.0 - d > 0.001)
    {
        const double theta = std::acos(d);
        const double inverseSin = 1.0 / std::sin(theta);
        wa = std::sin((1.0 - t) * theta) * inverseSin;
        wb = std::sin(t * theta) * inverseSin;
    }
#if defined(__SSE__)
    // Reads four consecutive floats starting at c, so c must come first in the quaternion and the
    // object must be 16-byte aligned.
    const __m128 qa = _mm_load_ps(&a.c);
    const __m128 qb = _mm_load_ps(&b.c);
    _mm_store_ps(&out.c, _mm_add_ps(_mm_mul_ps(qa, _mm_set1_ps(float(wa))),
                                    _mm_mul_ps(qb, _mm_set1_ps(float(wb) * sign))));
#else
    out = a * float(wa) + b * (float(wb) * sign);
#endif
}

} // namespace

float MathTest(int32_t kind, int32_t count)
{
    // All operands are prepared before the clock is read, so the random draws are not part of the
    // measured time.
    Matrix a = LoadXRotation(float(platform::CrtRand()));
    Matrix b = LoadXRotation(float(platform::CrtRand()));
    Matrix product = a;
    const Matrix3x4 ma(a);
    const Matrix3x4 mb(b);
    Matrix3x4 m34 = ma;
    // Barely above 1, because kind 6 feeds its result back in: a million rounds grow v less than
    // about threefold instead of overflowing.
    const float s = 1.0f + MathTestRandomUnit() * 1e-6f;
    const float t = MathTestRandomUnit();
    Vector v(MathTestRandomUnit(), MathTestRandomUnit(), MathTestRandomUnit(), 1.0f);
    CVector3 c1(MathTestRandomUnit(), MathTestRandomUnit(), MathTestRandomUnit());
    const CVector3 c2(MathTestRandomUnit(), MathTestRandomUnit(), MathTestRandomUnit());
    const Quaternion q1 = MathTestRandomQuaternion();
    const Quaternion q2 = MathTestRandomQuaternion();
    Quaternion q = q1;
    const MathRoutineTable& plain = GetPlainMathRoutines();

    const CGameTime start = gGlobalTimer.GetUniversalTime();
    switch (kind)
    {
    case 0:
        for (int32_t i = 0; i < count; ++i)
        {
            product = a * b;
            MathTestTouch(product);
        }
        break;
    case 1:
        for (int32_t i = 0; i < count; ++i)
        {
            // Calls the plain table directly, so this kind times the plain product even when the
            // SSE set is installed.
            plain.MatrixProduct(product.m[0], a.m[0], b.m[0]);
            MathTestTouch(product);
        }
        break;
    case 2:
        for (int32_t i = 0; i < count; ++i)
        {
            product = a * s;
            MathTestTouch(product);
        }
        break;
    case 4:
        for (int32_t i = 0; i < count; ++i)
        {
            m34 = ma * s;
            MathTestTouch(m34);
        }
        break;
    case 5:
        for (int32_t i = 0; i < count; ++i)
        {
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 4; ++k)
                    m34.m[r][k] = ma.m[r][k] * s;
            MathTestTouch(m34);
        }
        break;
    case 6:
        for (int32_t i = 0; i < count; ++i)
        {
            v = v * s;
            MathTestTouch(v);
        }
        break;
    case 7:
        for (int32_t i = 0; i < count; ++i)
        {
            m34 = ma + mb;
            MathTestTouch(m34);
        }
        break;
    case 8:
        for (int32_t i = 0; i < count; ++i)
        {
            plain.Matrix3x4Add(m34.m[0], ma.m[0], mb.m[0]);
            MathTestTouch(m34);
        }
        break;
    case 9:
        for (int32_t i = 0; i < count; ++i)
        {
            c1 = c1 * t + c2 * (1.0f - t);
            MathTestTouch(c1);
        }
        break;
    case 10:
        for (int32_t i = 0; i < count; ++i)
        {
            c1.InterpolateFree(c1, c2, t);
            MathTestTouch(c1);
        }
        break;
    case 11:
        for (int32_t i = 0; i < count; ++i)
        {
            q = q1 * q2;
            MathTestTouch(q);
        }
        break;
    case 12:
        for (int32_t i = 0; i < count; ++i)
        {
            q.MultInPlace(q2);
            MathTestTouch(q);
        }
        break;
    case 13:
    case 15:
        for (int32_t i = 0; i < count; ++i)
        {
            q.slerp(q1, q2, t);
            MathTestTouch(q);
        }
        break;
    case 14:
        for (int32_t i = 0; i < count; ++i)
        {
            MathTestSlerpLanes(q, q1, q2, t);
            MathTestTouch(q);
        }
        break;
    case 3:
        // Measures the bare loop and the touch, a baseline to subtract from the other kinds.
        for (int32_t i = 0; i < count; ++i)
            MathTestTouch(i);
        break;
    default:
        // Other kinds run nothing: the time of an empty run.
        break;
    }
    const CGameTime end = gGlobalTimer.GetUniversalTime();
    // The ticks are subtracted before the division: 5,000,000 ticks at a frequency of 10,000,000
    // are 0.5 seconds.
    const double seconds = double(end.GetTicks() - start.GetTicks()) / gCounterFrequency;

    if (gConsole)
        *gConsole << "Math test: " << kind << " = " << float(seconds) << " sec." << EOLN;

    // Takes something from every result variable. All of them are initialised above, so the sum is
    // defined whichever kind ran.
    return product.m[0][0] + product.m[3][3] + m34.m[0][0] + m34.m[2][3] + v.x + c1.x + q.c + q.x;
}
