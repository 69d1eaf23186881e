// The routine table: when the SSE forms are installed, how the plain and SSE forms agree
// on random operands at every alignment, the array blend, the Gaussian pair's draws from
// the 15-bit generator, and MathTest's console line.
#include "core/MathRoutines.h"

#include "ConsoleLogCapture.h"
#include "core/BoundingBox.h"
#include "core/Matrix.h"
#include "platform/CrtRandom.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

namespace mathroutinestest
{

// The fourteen slots in table order, as plain addresses to compare.
void CollectSlots(const MathRoutineTable& table, const void* (&slots)[14])
{
    // The slots have different signatures, so they are cast to one pointer type to be compared in
    // a loop. A slot added to the table needs a line here and a larger count in both functions, or
    // SameTable will not notice a difference in it.
    slots[0] = reinterpret_cast<const void*>(table.MatrixScaleInPlace);
    slots[1] = reinterpret_cast<const void*>(table.Matrix3x4ScaleNoResult);
    slots[2] = reinterpret_cast<const void*>(table.MatrixScale);
    slots[3] = reinterpret_cast<const void*>(table.MatrixProduct);
    slots[4] = reinterpret_cast<const void*>(table.MatrixMult);
    slots[5] = reinterpret_cast<const void*>(table.Matrix3x4Add);
    slots[6] = reinterpret_cast<const void*>(table.Matrix3x4Subtract);
    slots[7] = reinterpret_cast<const void*>(table.Matrix3x4AddInPlace);
    slots[8] = reinterpret_cast<const void*>(table.Matrix3x4SubtractInPlace);
    slots[9] = reinterpret_cast<const void*>(table.Matrix3x4Scale);
    slots[10] = reinterpret_cast<const void*>(table.Matrix3x4Divide);
    slots[11] = reinterpret_cast<const void*>(table.Matrix3x4ScaleInPlace);
    slots[12] = reinterpret_cast<const void*>(table.Matrix3x4DivideInPlace);
    slots[13] = reinterpret_cast<const void*>(table.ExpandBoxByMatrix);
}

// Compares addresses and not results: two routines that compute the same numbers still count as
// different, which is how the tests tell which form is installed.
bool SameTable(const MathRoutineTable& a, const MathRoutineTable& b)
{
    const void* left[14];
    const void* right[14];
    CollectSlots(a, left);
    CollectSlots(b, right);
    for (int i = 0; i < 14; ++i)
    {
        if (left[i] != right[i])
            return false;
    }
    return true;
}

// Operands at a chosen misalignment inside an aligned block.
struct Operands
{
    // Slots 20 floats apart, so an operand moved by up to 3 floats never meets the next.
    alignas(16) float block[4 * 20];
    // A slot is 20 floats or 80 bytes, a multiple of 16, so the offset alone sets the
    // misalignment: 0, 4, 8 or 12 bytes. A 4x4 matrix at offset 3 ends at float 18 of its slot,
    // still inside it.
    float* At(int slot, int offsetFloats) { return block + slot * 20 + offsetFloats; }
};

} // namespace mathroutinestest

namespace mathroutinestest
{

// The value ReadSetting hands to the routines under test; the hook takes no arguments, so the test
// sets it here before each call.
int32_t gSetting = 0;

int32_t ReadSetting()
{
    return gSetting;
}

} // namespace mathroutinestest

class MathRoutinesTableTest : public ::testing::Test
{
protected:
    // The tests overwrite the routine table, the processor kind and the setting hook, which are
    // shared by the whole program. They are saved here and put back in TearDown, which also runs
    // after a failed ASSERT.
    void SetUp() override
    {
        m_savedTable = gMathRoutines;
        m_savedLevel = gSSESupportLevel;
        m_savedHook = GetSseSettingHook();
    }
    void TearDown() override
    {
        gMathRoutines = m_savedTable;
        gSSESupportLevel = m_savedLevel;
        SetSseSettingHook(m_savedHook);
    }

    MathRoutineTable m_savedTable{};
    int32_t m_savedLevel = 0;
    SseSettingHook m_savedHook = nullptr;
};

TEST_F(MathRoutinesTableTest, SseIsInstalledOnlyForKindTwoWithTheSettingOn)
{
    // If the two tables were equal, each comparison below would pass whichever table was
    // installed.
    ASSERT_FALSE(mathroutinestest::SameTable(GetPlainMathRoutines(), GetSseMathRoutines()));
    struct Case
    {
        int32_t kind;
        int32_t setting;
        bool sse;
    };
    // Kind 3 is refused just like 0 and 1, so the kind is matched exactly and not as a minimum.
    // The setting counts as on for any nonzero value, as the row with 7 shows.
    const Case cases[] = {{2, 1, true},  {2, 0, false}, {0, 1, false},
                          {1, 1, false}, {3, 1, false}, {2, 7, true}};
    for (const Case& c : cases)
    {
        // Without this reset, the SSE table installed by the row {2, 1} would still be in place
        // for {2, 0} and hide whether that call refused it.
        gMathRoutines = GetPlainMathRoutines();
        InstallSseMathRoutines(c.kind, c.setting);
        EXPECT_TRUE(
            mathroutinestest::SameTable(gMathRoutines, c.sse ? GetSseMathRoutines() : GetPlainMathRoutines()))
            << c.kind << " " << c.setting;
    }

    // The form without arguments reads the processor kind and the setting's hook.
    gSSESupportLevel = 2;
    // The kind stays at 2 in both passes, so the hook's answer alone decides the result.
    for (int32_t setting : {0, 1})
    {
        mathroutinestest::gSetting = setting;
        SetSseSettingHook(&mathroutinestest::ReadSetting);
        gMathRoutines = GetPlainMathRoutines();
        InstallSseMathRoutines();
        EXPECT_EQ(mathroutinestest::SameTable(gMathRoutines, GetSseMathRoutines()), setting != 0);
        EXPECT_EQ(IsSseMathAllowed(), setting != 0);
    }
    // No hook: no settings group above, so no SSE.
    SetSseSettingHook(nullptr);
    // The kind is still 2 here, so the missing hook is the one thing that can keep SSE out.
    gMathRoutines = GetPlainMathRoutines();
    InstallSseMathRoutines();
    EXPECT_TRUE(mathroutinestest::SameTable(gMathRoutines, GetPlainMathRoutines()));
    EXPECT_FALSE(IsSseMathAllowed());
}

TEST(MathRoutinesTest, PlainAndSseAgreeOnRandomOperandsAtAnyAlignment)
{
    const MathRoutineTable& plain = GetPlainMathRoutines();
    const MathRoutineTable& sse = GetSseMathRoutines();
    // A fixed seed makes a failing round come back on the next run with the same standard library.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    // Operands and plain results live in x, the SSE results in y, so neither form can overwrite
    // what the other has produced.
    mathroutinestest::Operands x;
    mathroutinestest::Operands y;

    for (int round = 0; round < 10000; ++round)
    {
        // Each of the four misalignments gets 2500 of the 10000 rounds.
        const int offset = round % 4;
        float* a = x.At(0, offset);
        float* b = x.At(1, offset);
        for (int i = 0; i < 16; ++i)
        {
            a[i] = value(random);
            b[i] = value(random);
        }
        float s = value(random);
        // s is also the divisor for the two divide slots, so it must not be zero.
        if (s == 0.0f)
            s = 1.0f;

        // Products: within float rounding of the sum of the magnitudes of the terms.
        float* plainOut = x.At(2, offset);
        // The SSE output sits one float further than its inputs, wrapping from offset 3 to 0, so
        // loads and stores never share an alignment in this call.
        float* sseOut = y.At(2, (offset + 1) % 4);
        plain.MatrixProduct(plainOut, a, b);
        sse.MatrixProduct(sseOut, a, b);
        for (int i = 0; i < 4; ++i)
        {
            for (int j = 0; j < 4; ++j)
            {
                // Element (i, j) is the sum over k of b[i][k] * a[k][j]. The tolerance follows the
                // size of the terms and not the result, because terms may cancel: 5000 and -5000
                // sum to 0, yet their magnitude of 10000 allows a difference of about 0.005.
                double magnitude = 0.0;
                for (int k = 0; k < 4; ++k)
                    magnitude += std::fabs(double(b[i * 4 + k]) * a[k * 4 + j]);
                ASSERT_NEAR(plainOut[i * 4 + j], sseOut[i * 4 + j], 4.0 * FLT_EPSILON * magnitude)
                    << "round " << round << " element " << i << j;
            }
        }
        // MatrixMult has to give the same bits as MatrixProduct within one form. For SSE the
        // result is also written at another alignment than before, so alignment must not change
        // the numbers.
        float* direct = y.At(3, offset);
        sse.MatrixMult(direct, a, b);
        ASSERT_EQ(std::memcmp(direct, sseOut, 16 * sizeof(float)), 0);
        plain.MatrixMult(direct, a, b);
        ASSERT_EQ(std::memcmp(direct, plainOut, 16 * sizeof(float)), 0);

        // Element-wise slots round once either way, so they agree to the bit.
        const auto same = [&](int count)
        { return std::memcmp(plainOut, sseOut, count * sizeof(float)) == 0; };
        plain.MatrixScale(plainOut, a, s);
        sse.MatrixScale(sseOut, a, s);
        ASSERT_TRUE(same(16));
        // The in-place slots overwrite their operand, so both forms start from a fresh copy of a.
        std::memcpy(plainOut, a, 16 * sizeof(float));
        std::memcpy(sseOut, a, 16 * sizeof(float));
        plain.MatrixScaleInPlace(plainOut, s);
        sse.MatrixScaleInPlace(sseOut, s);
        ASSERT_TRUE(same(16));
        // Compares 16 floats although the slot works on a 3x4 part, so a form that changed the
        // fourth row differently from the other would be caught.
        plain.Matrix3x4ScaleNoResult(plainOut, s);
        sse.Matrix3x4ScaleNoResult(sseOut, s);
        ASSERT_TRUE(same(16));
        plain.Matrix3x4Add(plainOut, a, b);
        sse.Matrix3x4Add(sseOut, a, b);
        ASSERT_TRUE(same(12));
        plain.Matrix3x4Subtract(plainOut, a, b);
        sse.Matrix3x4Subtract(sseOut, a, b);
        ASSERT_TRUE(same(12));
        // The in-place slots continue from the previous result. Each check has just shown both
        // outputs equal to the bit, so a mismatch belongs to the step right before it.
        plain.Matrix3x4AddInPlace(plainOut, b);
        sse.Matrix3x4AddInPlace(sseOut, b);
        ASSERT_TRUE(same(12));
        plain.Matrix3x4SubtractInPlace(plainOut, a);
        sse.Matrix3x4SubtractInPlace(sseOut, a);
        ASSERT_TRUE(same(12));
        plain.Matrix3x4Scale(plainOut, a, s);
        sse.Matrix3x4Scale(sseOut, a, s);
        ASSERT_TRUE(same(12));
        plain.Matrix3x4Divide(plainOut, a, s);
        sse.Matrix3x4Divide(sseOut, a, s);
        ASSERT_TRUE(same(12));
        plain.Matrix3x4ScaleInPlace(plainOut, s);
        sse.Matrix3x4ScaleInPlace(sseOut, s);
        ASSERT_TRUE(same(12));
        plain.Matrix3x4DivideInPlace(plainOut, s);
        sse.Matrix3x4DivideInPlace(sseOut, s);
        ASSERT_TRUE(same(12));

        // The box grown by a transformed box.
        const CBoundingBox source(CVector3(value(random), value(random), value(random)),
                                  CVector3(value(random), value(random), value(random)));
        // Both forms grow the box they are given, so each needs its own copy of the same starting
        // box.
        CBoundingBox fromPlain(CVector3(0, 0, 0), CVector3(1, 1, 1));
        CBoundingBox fromSse = fromPlain;
        plain.ExpandBoxByMatrix(fromPlain, source, a);
        sse.ExpandBoxByMatrix(fromSse, source, a);
        for (int i = 0; i < 3; ++i)
        {
            // A corner coordinate is a sum of up to four terms, each at most 100 * 100 in size, so
            // the bound is 4 * FLT_EPSILON * 40000, about 0.019.
            const double scale = 4.0 * FLT_EPSILON * 4.0 * 100.0 * 100.0;
            ASSERT_NEAR(fromPlain.min[i], fromSse.min[i], scale) << round;
            ASSERT_NEAR(fromPlain.max[i], fromSse.max[i], scale) << round;
        }
    }
}

TEST(MathRoutinesTest, PlainProductsAccumulateInDoublePrecision)
{
    // 1 + 1e8 - 1e8: in float the 1 is lost, in double it survives.
    const Matrix a(1, 0, 0, 0, 1e8f, 0, 0, 0, -1e8f, 0, 0, 0, 0, 0, 0, 1);
    // Row 0 of b picks up the first column of a, so element (0, 0) is 1 + 1e8 - 1e8. Floats near
    // 1e8 are 8 apart, so adding 1 changes nothing there and the float sum ends at 0.
    const Matrix b(1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    Matrix plain;
    Matrix sse;
    GetPlainMathRoutines().MatrixProduct(plain.m[0], a.m[0], b.m[0]);
    GetSseMathRoutines().MatrixProduct(sse.m[0], a.m[0], b.m[0]);
    EXPECT_EQ(plain.m[0][0], 1.0f);
    // This also pins the order of the additions: if the two large terms met first, they would
    // cancel and the 1 would survive in float as well. Differences like this are why the random
    // test allows products a tolerance.
    EXPECT_EQ(sse.m[0][0], 0.0f);
}

TEST(MathRoutinesTest, ExpandByMatrixIgnoresAnEmptyBoxInBothForms)
{
    for (const MathRoutineTable* table : {&GetPlainMathRoutines(), &GetSseMathRoutines()})
    {
        CBoundingBox box(CVector3(1, 2, 3), CVector3(4, 5, 6));
        // A default-constructed box is empty. Transforming its corners as if they were real would
        // spoil the target, so the target must come out unchanged.
        table->ExpandBoxByMatrix(box, CBoundingBox(), Matrix::IDENTITY.m[0]);
        EXPECT_EQ(box.min.x, 1.0f);
        EXPECT_EQ(box.max.z, 6.0f);
        // A quarter turn about y moves x into -z.
        CBoundingBox grown;
        // The target starts empty, so the result is the transformed box alone. The source's x
        // range 1 to 2 becomes z from -2 to -1, and its z range 0 to 1 becomes x from 0 to 1.
        table->ExpandBoxByMatrix(grown, CBoundingBox(CVector3(1, 0, 0), CVector3(2, 1, 1)),
                                 LoadYRotation(90).m[0]);
        EXPECT_NEAR(grown.min.x, 0.0f, 1e-6f);
        EXPECT_NEAR(grown.max.x, 1.0f, 1e-6f);
        EXPECT_NEAR(grown.min.z, -2.0f, 1e-6f);
        EXPECT_NEAR(grown.max.z, -1.0f, 1e-6f);
    }
}

TEST(MathRoutinesTest, BlendFloatArraysCoversTheTail)
{
    alignas(16) float a[11];
    alignas(16) float b[11];
    alignas(16) float out[11];
    for (int i = 0; i < 11; ++i)
    {
        a[i] = float(i);
        b[i] = float(100 + i);
    }
    // The counts lie below, on and between multiples of four; 11 is two groups of four and three
    // left over, and 0 must write nothing.
    for (int n : {0, 1, 3, 4, 5, 8, 11})
    {
        // No blend of these inputs is negative, so -1 marks an element that was not written and
        // shows a write past n. For i = 2 the blend is 2 * 0.75 + 102 * 0.25 = 27; results are
        // multiples of a quarter, so the comparison can be exact.
        std::fill(out, out + 11, -1.0f);
        BlendFloatArrays(out, a, b, n, 0.25f);
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(out[i], i < n ? a[i] * 0.75f + b[i] * 0.25f : -1.0f) << n << " " << i;
    }
}

TEST(MathRoutinesTest, GaussianRandomPairDrawsFromTheFifteenBitGenerator)
{
    // The same seed as the replica below, so both walk the same stream from its start.
    platform::CrtSrand(4321);
    float first;
    float second;
    GaussianRandomPair(first, second);

    // The same polar method over a copy of the generator's stream.
    platform::CrtRandom replica(4321);
    const float k = 1.0f / 32767.0f;
    float u1;
    float u2;
    float s;
    // Points outside the unit circle are drawn again, both coordinates at a time and u1 first,
    // since another order would use the stream differently. The sum s cannot be 0: a coordinate of
    // 0 would need a draw of 16383.5, so the logarithm stays finite.
    do
    {
        u1 = float(replica.Next()) * k * 2.0f - 1.0f;
        u2 = float(replica.Next()) * k * 2.0f - 1.0f;
        s = u1 * u1 + u2 * u2;
    } while (!(s < 1.0f));
    // The factor is computed in double and each product is rounded to float once. The comparisons
    // below are exact, so the replica has to keep the same precision at each step.
    const double m = std::sqrt(-2.0 * std::log(double(s)) / s);
    EXPECT_EQ(first, float(u1 * m));
    EXPECT_EQ(second, float(u2 * m));
    // Equal next numbers show that both sides used up the same number of draws, rejected pairs
    // included.
    EXPECT_EQ(platform::CrtRand(), replica.Next());

    // Standard normal numbers.
    double sum = 0.0;
    double squares = 0.0;
    const int pairs = 20000;
    for (int i = 0; i < pairs; ++i)
    {
        GaussianRandomPair(first, second);
        sum += double(first) + second;
        squares += double(first) * first + double(second) * second;
    }
    const double mean = sum / (2 * pairs);
    // With 40000 numbers the standard error is 0.005 for the mean and about 0.007 for the
    // variance, so the limits of 0.03 and 0.05 lie roughly six and seven errors out. The stream is
    // fixed by the seed, so the outcome does not vary between runs.
    EXPECT_NEAR(mean, 0.0, 0.03);
    EXPECT_NEAR(squares / (2 * pairs) - mean * mean, 1.0, 0.05);
    // The generator is shared, so it is left at a known seed for the tests that follow.
    platform::CrtSrand(1);
}

TEST(MathRoutinesTest, MathTestPrintsItsTimeForEveryKind)
{
    ConsoleLogCapture capture;
    for (int32_t kind = -1; kind <= 16; ++kind)
        EXPECT_TRUE(std::isfinite(MathTest(kind, 1000))) << kind;
    const std::string log = capture.ReadLogBody();
    for (int32_t kind = -1; kind <= 16; ++kind)
    {
        // The " = " after the number keeps kind 1 from matching the lines of kinds 10 to 16.
        const std::string line = "Math test: " + std::to_string(kind) + " = ";
        const size_t at = log.find(line);
        // Stops here when the line is missing, since the position is the base for the search and
        // the substring below.
        ASSERT_NE(at, std::string::npos) << kind;
        const size_t end = log.find(" sec.", at);
        ASSERT_NE(end, std::string::npos) << kind;
        // Cuts out the text between " = " and " sec."; std::stod throws if it does not begin with
        // a number, which fails the test too.
        const std::string seconds = log.substr(at + line.size(), end - at - line.size());
        EXPECT_GE(std::stod(seconds), 0.0) << seconds;
    }
    platform::CrtSrand(1);
}
