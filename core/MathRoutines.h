// The processor-dependent routine table of the math module. Its slots hold the plain
// routines (which accumulate in double and round once per element) until start-up installs
// the four-lane SSE forms; both accept operands at any alignment. Also here: the free
// routines that are SSE by nature (BlendFloatArrays), the Gaussian random pair, and
// MathTest, the timed benchmark scripts can run.
#pragma once

#include <cstdint>

class CBoundingBox;

// Matrices are passed as their floats, row by row: 16 for a Matrix, 12 for a Matrix3x4.
struct MathRoutineTable
{
    // 1: Matrix *= s.
    void (*MatrixScaleInPlace)(float* m, float s);
    // 2: Matrix3x4::Scale (in place, no result).
    void (*Matrix3x4ScaleNoResult)(float* m, float s);
    // 3: out = Matrix * s.
    void (*MatrixScale)(float* out, const float* m, float s);
    // 4: out = a * b (the storage product b . a); out may be a or b.
    void (*MatrixProduct)(float* out, const float* a, const float* b);
    // 5: out = a * b written directly; out must be neither a nor b.
    void (*MatrixMult)(float* out, const float* a, const float* b);
    // 6 and 7: out = a + b, out = a - b.
    void (*Matrix3x4Add)(float* out, const float* a, const float* b);
    void (*Matrix3x4Subtract)(float* out, const float* a, const float* b);
    // 8 and 9: a += b, a -= b.
    void (*Matrix3x4AddInPlace)(float* a, const float* b);
    void (*Matrix3x4SubtractInPlace)(float* a, const float* b);
    // 10 and 11: out = a * s, out = a * (1 / s).
    void (*Matrix3x4Scale)(float* out, const float* a, float s);
    void (*Matrix3x4Divide)(float* out, const float* a, float s);
    // 12 and 13: a *= s, a *= 1 / s.
    void (*Matrix3x4ScaleInPlace)(float* a, float s);
    void (*Matrix3x4DivideInPlace)(float* a, float s);
    // 14: grows box by b's eight corners transformed as points by the matrix m.
    void (*ExpandBoxByMatrix)(CBoundingBox& box, const CBoundingBox& b, const float* m);
};

extern MathRoutineTable gMathRoutines;

const MathRoutineTable& GetPlainMathRoutines();
// The SSE forms; on processors without SSE the plain ones.
const MathRoutineTable& GetSseMathRoutines();

// Processor kind: 2 when SSE runs, 0 otherwise; start-up stage 0 sets it (TestSSESupport).
extern int32_t gSSESupportLevel;

// Installs the SSE forms in slots 1-14 when, and only when, the processor kind is 2 and
// the Engine setting Use_SSE_extension is non-zero; nothing switches back.
void InstallSseMathRoutines(int32_t processorKind, int32_t useSseExtension);
// The same with gSSESupportLevel and the Engine settings group (none: no SSE).
void InstallSseMathRoutines();
// The Engine setting Use_SSE_extension; the settings group lives above this layer, so the
// application installs this at start-up. Unset (null), the setting reads as 0, as without
// the group.
using SseSettingHook = int32_t (*)();
void SetSseSettingHook(SseSettingHook hook);
SseSettingHook GetSseSettingHook();
// The two conditions above, for code with SSE paths of its own.
bool IsSseMathAllowed();

// out[i] = a[i] (1 - t) + b[i] t for i < n; four at a time with SSE, so a, b and out must
// be 16-byte aligned whenever n >= 4.
void BlendFloatArrays(float* out, const float* a, const float* b, int32_t n, float t);

// Two independent standard normal numbers (the polar method) from the run-time 15-bit
// generator.
void GaussianRandomPair(float& first, float& second);

// Times `count` iterations of one math operation (kinds 0-15; others time an empty run),
// prints "Math test: <kind> = <seconds> sec." on the console and returns a number made
// from the results so that the work cannot be skipped.
float MathTest(int32_t kind, int32_t count);
