// Visualisation parameters: keyed values in step, linear and cubic mode, loops (a loop of
// no length is none), flags, integers, triggers that fire once per key, deep copies, and
// the parameter chunks as real bytes (key arrays taken from the "akey" chunks present and
// sorted, whatever "nOfK" claims).
#include "Efx3DChunkBytes.h"

#include "effects/Efx3DParameter.h"
#include "files/ChunkSaver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace e3b = efx3dchunkbytes;

namespace
{
CGameTime Efx3DPlayAt(double seconds)
{
    return CGameTime(seconds);
}

// A keyed float of one component with the keys (time, value).
void KeyEfx3D(CEfx3DParameter& parameter, std::initializer_list<std::pair<float, float>> keys,
              uint8_t interpolation)
{
    // Only component 0 gets keys here, so the tests that key a colour or a vector set Controller
    // and call AddKey themselves.
    parameter.Controller = EFX3D_CONTROLLER_KEYED;
    parameter.Interpolation = interpolation;
    for (const auto& [time, value] : keys)
        parameter.AddKey(0, time, value);
}

// Evaluate leaves its result in Current. Reading that and not GetValue() keeps the clamp flag out
// of the comparison, so values such as 10 or 40 come back whole.
float Efx3DFloatAt(CEfx3DFloatParameter& parameter, double seconds)
{
    parameter.Evaluate(Efx3DPlayAt(seconds));
    return parameter.Current;
}

// SerializeChunk serves both directions and the mode the file was opened in picks one, so this
// helper and ReadEfx3DParameter differ only in MODE_WRITE and MODE_READ. The checks are EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
std::vector<uint8_t> WriteEfx3DParameter(CEfx3DParameter& parameter, const char* tag)
{
    std::vector<uint8_t> bytes;
    ChunkSaver file;
    EXPECT_TRUE(file.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    parameter.SerializeChunk(tag, file);
    EXPECT_TRUE(file.Close());
    return bytes;
}

// Reads into a parameter that may already hold values, which the tests of missing chunks rely on.
// A failed ASSERT leaves only this helper, and the calling test goes on with the parameter unread.
void ReadEfx3DParameter(CEfx3DParameter& parameter, const char* tag, std::vector<uint8_t>& bytes)
{
    ChunkSaver file;
    ASSERT_TRUE(file.OpenMemory(ChunkSaver::MODE_READ, bytes));
    parameter.SerializeChunk(tag, file);
    file.Close();
}
} // namespace

TEST(Efx3DParameter, KeysInterpolateByStepLinearAndCubicMode)
{
    struct Case
    {
        uint8_t interpolation;
        double seconds;
        float expected;
    };
    // Keys are (0 s, 0) and (2 s, 10). Linear at 0.5 s gives 10 * 0.5 / 2 = 2.5, while step holds
    // the 0 of the first key until the second is reached at 2 s. At 7.5 s, past the last key, its
    // value 10 stays.
    const Case linearAndStep[] = {
        {EFX3D_INTERPOLATION_LINEAR, 1.0, 5.0f},  {EFX3D_INTERPOLATION_STEP, 1.0, 0.0f},
        {EFX3D_INTERPOLATION_LINEAR, 0.0, 0.0f},  {EFX3D_INTERPOLATION_STEP, 0.0, 0.0f},
        {EFX3D_INTERPOLATION_LINEAR, 2.0, 10.0f}, {EFX3D_INTERPOLATION_LINEAR, 7.5, 10.0f},
        {EFX3D_INTERPOLATION_STEP, 2.0, 10.0f},   {EFX3D_INTERPOLATION_LINEAR, 0.5, 2.5f},
    };
    for (const Case& c : linearAndStep)
    {
        // The start value -1 equals no expected result, so an Evaluate that left Current alone
        // would fail each case.
        CEfx3DFloatParameter parameter(-1.0f);
        KeyEfx3D(parameter, {{0.0f, 0.0f}, {2.0f, 10.0f}}, c.interpolation);
        EXPECT_FLOAT_EQ(Efx3DFloatAt(parameter, c.seconds), c.expected)
            << int(c.interpolation) << " at " << c.seconds;
    }

    CEfx3DFloatParameter cubic;
    KeyEfx3D(cubic, {{0.0f, 0.0f}, {1.0f, 10.0f}, {2.0f, 0.0f}, {3.0f, 10.0f}}, EFX3D_INTERPOLATION_CUBIC);
    // A quarter of the way from 10 to 0, with neighbours 0 and 10. The result is that of a
    // Catmull-Rom curve: 0.5 * (20 - 60 * 0.0625 + 40 * 0.015625) = 8.4375, where a straight line
    // would give 7.5.
    EXPECT_FLOAT_EQ(Efx3DFloatAt(cubic, 1.25), 8.4375f);
    // The end keys stand in for the missing neighbours.
    EXPECT_FLOAT_EQ(Efx3DFloatAt(cubic, 0.5), 5.625f);
    // On the last key there is no following segment, and the key's own value comes back.
    EXPECT_FLOAT_EQ(Efx3DFloatAt(cubic, 3.0), 10.0f);

    // Before the first key, the first key's value.
    CEfx3DFloatParameter late;
    KeyEfx3D(late, {{1.0f, 4.0f}, {2.0f, 8.0f}}, EFX3D_INTERPOLATION_LINEAR);
    // Extending the line backwards would give 1 at 0.25 s, so 4 shows that the first key is held.
    EXPECT_FLOAT_EQ(Efx3DFloatAt(late, 0.25), 4.0f);
}

TEST(Efx3DParameter, AComponentWithoutKeysIsZeroAndAConstantTakesItsStoredValue)
{
    // Four different stored values, with a key on component 1 alone. While keyed, components 0 and
    // 3 must turn to 0 and not fall back to 0.1 and 0.4.
    CEfx3DColorParameter colour(0.1f, 0.2f, 0.3f, 0.4f);
    colour.Controller = EFX3D_CONTROLLER_KEYED;
    colour.AddKey(1, 0.0f, 0.75f);
    colour.Evaluate(Efx3DPlayAt(1.0));
    EXPECT_FLOAT_EQ(colour.Current[0], 0.0f);
    EXPECT_FLOAT_EQ(colour.Current[1], 0.75f);
    EXPECT_FLOAT_EQ(colour.Current[3], 0.0f);

    // Back to constant, Evaluate refills Current from the stored values. This also shows that the
    // keyed evaluation above wrote to Current only and left the stored values as they were.
    colour.Controller = EFX3D_CONTROLLER_CONSTANT;
    colour.Evaluate(Efx3DPlayAt(1.0));
    EXPECT_FLOAT_EQ(colour.Current[0], 0.1f);
    EXPECT_FLOAT_EQ(colour.Current[3], 0.4f);

    // A controller neither constant nor keyed changes nothing.
    colour.Current[0] = 9.0f;
    // The 9 put into Current is neither the stored 0.1 nor the 0 of an unkeyed component, so
    // either branch running would show.
    colour.Controller = 7;
    colour.Evaluate(Efx3DPlayAt(1.0));
    EXPECT_FLOAT_EQ(colour.Current[0], 9.0f);
}

TEST(Efx3DParameter, ALoopWrapsTimesFromItsEndAndALoopWithoutLengthIsNone)
{
    CEfx3DFloatParameter looped;
    // The value is ten times the time, so each expected number tells which time was really looked
    // up.
    KeyEfx3D(looped, {{0.0f, 0.0f}, {4.0f, 40.0f}}, EFX3D_INTERPOLATION_LINEAR);
    looped.Loop = 1;
    looped.LoopBegin = 1.0f;
    looped.LoopEnd = 3.0f;
    // The loop from 1 to 3 is 2 s long: 4 s is 3 s past its begin, which leaves 1 s over after one
    // round and lands on 2 s, value 20.
    EXPECT_FLOAT_EQ(Efx3DFloatAt(looped, 4.0), Efx3DFloatAt(looped, 2.0));
    EXPECT_FLOAT_EQ(Efx3DFloatAt(looped, 2.0), 20.0f);
    // Times before the loop begin are played as they are, so the stretch ahead of the loop is
    // heard once.
    EXPECT_FLOAT_EQ(Efx3DFloatAt(looped, 0.5), 5.0f);
    // The end belongs to the next round: 3 s wraps to 1 s and gives 10, not the 30 the keys hold
    // there.
    EXPECT_FLOAT_EQ(Efx3DFloatAt(looped, 3.0), 10.0f);

    // End equal to begin, or below it, or a hair apart: the keys play on unwrapped.
    for (const float end : {1.0f, 0.5f, 1.0f + 5e-7f})
    {
        // The last end, 1 + 5e-7, is still a different float from 1, so a test for equality alone
        // would take it for a real loop.
        looped.LoopEnd = end;
        // Unwrapped, 2.5 s gives 25. Wrapping into a loop of nearly no length would land near 1 s
        // and give about 10, and a remainder by a length of zero would not be finite.
        const float value = Efx3DFloatAt(looped, 2.5);
        EXPECT_TRUE(std::isfinite(value)) << end;
        EXPECT_FLOAT_EQ(value, 25.0f) << end;
    }
}

TEST(Efx3DParameter, FlagsIntegersAndChoicesTakeEvaluatedValuesByTheirOwnRule)
{
    CEfx3DBoolParameter flag(true);
    // The keyed value is the time minus 1: -0.1 at 0.9 s and exactly 0 at 1 s. The flag is on from
    // zero upwards, so 0 counts as on.
    KeyEfx3D(flag, {{0.0f, -1.0f}, {2.0f, 1.0f}}, EFX3D_INTERPOLATION_LINEAR);
    flag.Evaluate(Efx3DPlayAt(0.9));
    EXPECT_EQ(flag.Current, 0);
    flag.Evaluate(Efx3DPlayAt(1.0));
    EXPECT_EQ(flag.Current, 1);
    // The flag is on at this point, so the 0 comes from the NaN, which fails any "at least zero"
    // comparison.
    flag.SetScalarValue(std::nanf(""));
    EXPECT_EQ(flag.Current, 0);

    CEfx3DIntParameter integer;
    CEfx3DEnumParameter choice;
    // Fractions are cut towards zero: -2.9 becomes -2, where rounding down would give -3. 1e12
    // does not fit 32 bits, and converting it directly is undefined in C++, so it must stop at the
    // largest integer.
    for (const auto& [value, expected] : {std::pair{2.9f, 2}, {-2.9f, -2}, {0.5f, 0}, {1e12f, 2147483647}})
    {
        integer.SetScalarValue(value);
        choice.SetScalarValue(value);
        EXPECT_EQ(integer.Current, expected) << value;
        EXPECT_EQ(choice.Current, expected) << value;
    }
    // The same cut must hold when the value comes through the keys and not straight from
    // SetScalarValue.
    KeyEfx3D(integer, {{0.0f, 2.9f}}, EFX3D_INTERPOLATION_LINEAR);
    integer.Evaluate(Efx3DPlayAt(1.0));
    EXPECT_EQ(integer.Current, 2);

    CEfx3DVectorParameter vector(1.0f, 2.0f, 3.0f);
    vector.Controller = EFX3D_CONTROLLER_KEYED;
    // Component c runs from 0 to 10 * (c + 1) in one second, so halfway the components stand at 5,
    // 10 and 15 and a mix-up between them would show.
    for (int32_t c = 0; c < 3; ++c)
    {
        vector.AddKey(c, 0.0f, 0.0f);
        vector.AddKey(c, 1.0f, 10.0f * float(c + 1));
    }
    vector.Evaluate(Efx3DPlayAt(0.5));
    EXPECT_FLOAT_EQ(vector.Current[0], 5.0f);
    EXPECT_FLOAT_EQ(vector.Current[2], 15.0f);
    EXPECT_TRUE(vector.IsAnimatable());
    // A choice accepts scalar values, as above, and yet does not count as animatable.
    EXPECT_FALSE(choice.IsAnimatable());
    EXPECT_FALSE(CEfx3DTextureParameter().IsAnimatable());
    EXPECT_FALSE(CEfx3DStringParameter().IsAnimatable());
}

TEST(Efx3DParameter, ATriggerFiresOnceForItsKeyWhereverTheFramesLand)
{
    // Frame steps that land before 1 s and steps that land exactly on it.
    for (const double step : {0.3, 0.25, 0.1, 1.0})
    {
        // A new trigger for each step size, so no play time or fired state carries over from the
        // previous run.
        CEfx3DTriggerParameter trigger;
        KeyEfx3D(trigger, {{1.0f, 1.0f}}, EFX3D_INTERPOLATION_LINEAR);
        int32_t fired = 0;
        // Adding 0.1 or 0.3 repeatedly drifts by rounding, and the small allowance keeps the frame
        // at 3 s in the run either way. For the same reason ten steps of 0.1 end a hair below 1,
        // not on it.
        for (double t = 0.0; t <= 3.0 + 1e-9; t += step)
        {
            trigger.Evaluate(Efx3DPlayAt(t));
            if (trigger.Fired)
            {
                ++fired;
                // The flag is taken down after each count, so one firing cannot be counted again
                // in the next frame.
                trigger.Fired = 0;
            }
        }
        EXPECT_EQ(fired, 1) << step;
    }

    // Unkeyed, it keeps its stored state; a reset goes back to it and to the start.
    CEfx3DTriggerParameter still(true);
    still.Evaluate(Efx3DPlayAt(2.0));
    EXPECT_EQ(still.Fired, 1);
    // Cleared first, so that the reset has something to bring back.
    still.Fired = 0;
    still.ResetParameter();
    EXPECT_EQ(still.Fired, 1);
    EXPECT_EQ(still.PreviousTime.GetTicks(), 0);
}

TEST(Efx3DParameter, ALoopedTriggerFiresOncePerRoundAndNotForKeysBeforeTheLoop)
{
    // A key just before the loop end fires in the frame that wraps.
    CEfx3DTriggerParameter late;
    // Frames fall at 1.95 s and 2.05 s, and the second wraps to 1.05 s. The key at 1.98 s lies
    // between them, and comparing wrapped times alone would miss it because time seems to run
    // backwards.
    KeyEfx3D(late, {{1.98f, 1.0f}}, EFX3D_INTERPOLATION_LINEAR);
    late.Loop = 1;
    late.LoopBegin = 1.0f;
    late.LoopEnd = 2.0f;
    int32_t lateFired = 0;
    for (int32_t frame = 0; frame < 60; ++frame)
    {
        late.Evaluate(Efx3DPlayAt(frame * 0.1 + 0.05));
        lateFired += late.Fired;
        late.Fired = 0;
    }
    // The key comes round at 1.98, 2.98, 3.98 and 4.98 s. The next would be 5.98 s, after the last
    // frame at 5.95 s.
    EXPECT_EQ(lateFired, 4);

    CEfx3DTriggerParameter trigger;
    // The key at 0.5 s lies before the loop begin at 1 s, so play passes it only on the way in. A
    // wrap must not count it again.
    KeyEfx3D(trigger, {{0.5f, 1.0f}, {1.5f, 1.0f}}, EFX3D_INTERPOLATION_LINEAR);
    trigger.Loop = 1;
    trigger.LoopBegin = 1.0f;
    trigger.LoopEnd = 2.0f;
    std::vector<double> firedAt;
    // Frames off the key times, so each frame sees one side of a key.
    for (int32_t frame = 0; frame < 60; ++frame)
    {
        const double t = frame * 0.1 + 0.05;
        trigger.Evaluate(Efx3DPlayAt(t));
        if (trigger.Fired)
        {
            firedAt.push_back(t);
            trigger.Fired = 0;
        }
    }
    // 0.5 once; then 1.5 in every round (1.5, 2.5, ..., 5.5).
    ASSERT_EQ(firedAt.size(), 6u);
    // Each firing is seen in the first frame after its key: 0.5 s at 0.55 s, 1.5 s at 1.55 s, and
    // so on, one second apart.
    for (size_t i = 0; i < firedAt.size(); ++i)
        EXPECT_NEAR(firedAt[i], 0.55 + double(i), 1e-6) << i;
}

TEST(Efx3DParameter, ACopyTakesSettingsValuesAndItsOwnKeys)
{
    CEfx3DColorParameter source(0.1f, 0.2f, 0.3f, 0.4f);
    source.Controller = EFX3D_CONTROLLER_KEYED;
    source.Interpolation = EFX3D_INTERPOLATION_CUBIC;
    source.Loop = 1;
    source.LoopBegin = 0.5f;
    source.LoopEnd = 2.5f;
    source.Optional = 1;
    source.SwitchedOn = 1;
    source.AddKey(2, 1.0f, 3.0f);
    // Current now differs from the stored 0.1, which tells the two apart in the copy.
    source.Current[0] = 0.9f;

    CEfx3DColorParameter copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.Controller, EFX3D_CONTROLLER_KEYED);
    EXPECT_EQ(copy.Interpolation, EFX3D_INTERPOLATION_CUBIC);
    EXPECT_EQ(copy.Loop, 1);
    EXPECT_FLOAT_EQ(copy.LoopEnd, 2.5f);
    EXPECT_EQ(copy.SwitchedOn, 1);
    EXPECT_FLOAT_EQ(copy.Current[0], 0.9f);
    EXPECT_FLOAT_EQ(copy.Stored[3], 0.4f);
    // A component that was never given a key has no array at all, so GetKeys returns null and
    // callers must check before use.
    ASSERT_NE(copy.GetKeys(2), nullptr);
    EXPECT_EQ(copy.GetKeys(0), nullptr);
    // Adding to the source after the copy must leave the copy at one key, or the two would share
    // an array.
    source.AddKey(2, 2.0f, 5.0f);
    EXPECT_EQ(copy.GetKeys(2)->size(), 1u);

    // A keyed trigger's copy starts unfired; a constant one keeps the state.
    CEfx3DTriggerParameter fired(true);
    fired.Fired = 1;
    CEfx3DTriggerParameter constantCopy;
    constantCopy.CopyFrom(fired);
    EXPECT_EQ(constantCopy.Fired, 1);
    // Only the controller differs from the copy before. Stored is still taken over as 1, so a
    // keyed copy drops just the momentary state.
    fired.Controller = EFX3D_CONTROLLER_KEYED;
    CEfx3DTriggerParameter keyedCopy;
    keyedCopy.CopyFrom(fired);
    EXPECT_EQ(keyedCopy.Fired, 0);
    EXPECT_EQ(keyedCopy.Stored, 1);
}

TEST(Efx3DParameter, AParameterWritesEnvelopesOnlyWhenKeyedOnePerComponent)
{
    CEfx3DColorParameter constant;
    EXPECT_EQ(e3b::CountTag(WriteEfx3DParameter(constant, "colr"), "enve"), 0);

    CEfx3DColorParameter keyed;
    keyed.Controller = EFX3D_CONTROLLER_KEYED;
    keyed.AddKey(0, 0.0f, 1.0f);
    keyed.AddKey(0, 1.0f, 0.5f);
    // Two keys on component 0 and one on component 3 make three key chunks, but four envelopes,
    // since components 1 and 2 get an empty one each.
    keyed.AddKey(3, 2.0f, 0.25f);
    std::vector<uint8_t> bytes = WriteEfx3DParameter(keyed, "colr");
    EXPECT_EQ(e3b::CountTag(bytes, "enve"), 4);
    EXPECT_EQ(e3b::CountTag(bytes, "akey"), 3);

    CEfx3DVectorParameter vector;
    // Keyed without a single key still writes one envelope for each of the three components.
    vector.Controller = EFX3D_CONTROLLER_KEYED;
    EXPECT_EQ(e3b::CountTag(WriteEfx3DParameter(vector, "posi"), "enve"), 3);
}

TEST(Efx3DParameter, ChunksRoundTripByteForByte)
{
    CEfx3DColorParameter colour(0.1f, 0.2f, 0.3f, 0.4f);
    colour.Controller = EFX3D_CONTROLLER_KEYED;
    colour.Interpolation = EFX3D_INTERPOLATION_STEP;
    colour.Loop = 1;
    colour.LoopBegin = 0.25f;
    colour.LoopEnd = 1.75f;
    colour.SwitchedOn = 1;
    colour.AddKey(0, 0.0f, 1.0f);
    colour.AddKey(0, 1.0f, 0.5f);
    colour.AddKey(2, 1.5f, 0.75f);
    std::vector<uint8_t> bytes = WriteEfx3DParameter(colour, "colr");

    CEfx3DColorParameter read;
    ReadEfx3DParameter(read, "colr", bytes);
    EXPECT_EQ(read.Controller, EFX3D_CONTROLLER_KEYED);
    EXPECT_EQ(read.Interpolation, EFX3D_INTERPOLATION_STEP);
    EXPECT_FLOAT_EQ(read.LoopBegin, 0.25f);
    // Evaluate has not run on the parameter just read, so Current holds the stored 0.3 and not the
    // key's 0.75.
    EXPECT_FLOAT_EQ(read.Current[2], 0.3f);
    ASSERT_NE(read.GetKeys(2), nullptr);
    EXPECT_FLOAT_EQ((*read.GetKeys(2))[0].value, 0.75f);
    // Writing again and comparing whole buffers also covers written fields that no expectation
    // above names.
    EXPECT_EQ(WriteEfx3DParameter(read, "colr"), bytes);

    // Each value kind and its stored size.
    CEfx3DIntParameter integer(-7);
    CEfx3DBoolParameter flag(true);
    CEfx3DVectorParameter vector(1.0f, -2.0f, 3.5f);
    CEfx3DStringParameter text;
    text.Text = "hello";
    CEfx3DTriggerParameter trigger(true);
    CEfx3DParameter* written[] = {&integer, &flag, &vector, &text, &trigger};
    CEfx3DIntParameter integerBack;
    CEfx3DBoolParameter flagBack;
    CEfx3DVectorParameter vectorBack;
    CEfx3DStringParameter textBack;
    CEfx3DTriggerParameter triggerBack;
    // Both arrays must list the same classes in the same order, as entry i of one is read into
    // entry i of the other.
    CEfx3DParameter* back[] = {&integerBack, &flagBack, &vectorBack, &textBack, &triggerBack};
    for (size_t i = 0; i < std::size(written); ++i)
    {
        std::vector<uint8_t> one = WriteEfx3DParameter(*written[i], "test");
        ReadEfx3DParameter(*back[i], "test", one);
        EXPECT_EQ(WriteEfx3DParameter(*back[i], "test"), one) << i;
    }
    EXPECT_EQ(integerBack.Current, -7);
    EXPECT_EQ(flagBack.Current, 1);
    EXPECT_FLOAT_EQ(vectorBack.Current[1], -2.0f);
    EXPECT_EQ(textBack.Text, "hello");
    EXPECT_EQ(triggerBack.Fired, 1);
}

TEST(Efx3DParameter, KeysReadAreTheKeyChunksPresentSortedByTime)
{
    auto key = [](float time, float value) {
        return e3b::Nest("akey",
                         {e3b::Chunk("time", e3b::Float(time)), e3b::Chunk("valu", e3b::Float(value))});
    };
    auto header = [](uint8_t controller)
    {
        // The chunks put ahead of the envelope in the bodies built below.
        return e3b::Bytes{e3b::Chunk("parT", {EFX3D_PARAM_FLOAT}),
                          e3b::Chunk("cont", {controller}),
                          e3b::Chunk("inte", {EFX3D_INTERPOLATION_LINEAR}),
                          e3b::Chunk("isEn", {uint8_t(0)}),
                          e3b::Chunk("enLo", {uint8_t(0)}),
                          e3b::Chunk("enLB", e3b::Float(0.0f)),
                          e3b::Chunk("enLE", e3b::Float(0.0f))};
    };
    // "nOfK" claims a million keys; three are there, out of order.
    e3b::Bytes body = header(EFX3D_CONTROLLER_KEYED);
    // Reserving room for the claimed million would show in the capacity check below, and keys left
    // in file order would break the search for neighbours in time.
    body.push_back(e3b::Nest("enve", {e3b::Chunk("nOfK", e3b::Int(1000000)), key(2.0f, 20.0f),
                                      key(0.0f, 0.0f), key(1.0f, 10.0f)}));
    body.push_back(e3b::Chunk("valu", e3b::Float(3.0f)));
    std::vector<uint8_t> bytes = e3b::Nest("test", body);

    CEfx3DFloatParameter parameter;
    ReadEfx3DParameter(parameter, "test", bytes);
    const CEfx3DKeyArray* keys = parameter.GetKeys(0);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->size(), 3u);
    EXPECT_LT(keys->capacity(), 100u);
    EXPECT_FLOAT_EQ((*keys)[0].time, 0.0f);
    EXPECT_FLOAT_EQ((*keys)[2].time, 2.0f);
    // Right only with sorted keys: 0.5 s lies between (0, 0) and (1, 10), and 1.5 s between (1,
    // 10) and (2, 20).
    EXPECT_FLOAT_EQ(Efx3DFloatAt(parameter, 0.5), 5.0f);
    EXPECT_FLOAT_EQ(Efx3DFloatAt(parameter, 1.5), 15.0f);
    EXPECT_FLOAT_EQ(parameter.Stored, 3.0f);

    // "nOfK" 0 with keys present, and a negative count: the keys present count.
    for (const int32_t claimed : {0, -5})
    {
        e3b::Bytes other = header(EFX3D_CONTROLLER_KEYED);
        // A reader that looped up to the claimed count would find no key for 0 or -5.
        other.push_back(e3b::Nest("enve", {e3b::Chunk("nOfK", e3b::Int(claimed)), key(1.0f, 1.0f)}));
        std::vector<uint8_t> otherBytes = e3b::Nest("test", other);
        CEfx3DFloatParameter read;
        ReadEfx3DParameter(read, "test", otherBytes);
        ASSERT_NE(read.GetKeys(0), nullptr) << claimed;
        EXPECT_EQ(read.GetKeys(0)->size(), 1u) << claimed;
    }
}

TEST(Efx3DParameter, AMissingChunkOrValueKeepsWhatTheParameterHeld)
{
    // The buffer is a well-formed chunk under another tag, so the search for "test" finds nothing
    // and the parameter must stay as it was.
    std::vector<uint8_t> empty = e3b::Chunk("othr", std::vector<uint8_t>{});
    CEfx3DFloatParameter untouched(4.5f, true);
    untouched.Interpolation = EFX3D_INTERPOLATION_CUBIC;
    ReadEfx3DParameter(untouched, "test", empty);
    EXPECT_FLOAT_EQ(untouched.Current, 4.5f);
    EXPECT_EQ(untouched.Interpolation, EFX3D_INTERPOLATION_CUBIC);

    // A value chunk of the wrong size is skipped.
    std::vector<uint8_t> shortValue =
        e3b::Nest("test", {e3b::Chunk("cont", {uint8_t(0)}), e3b::Chunk("valu", {uint8_t(1), uint8_t(2)})});
    // The value chunk above has two bytes where a float takes four, so the 2 given here must
    // survive.
    CEfx3DFloatParameter kept(2.0f);
    ReadEfx3DParameter(kept, "test", shortValue);
    EXPECT_FLOAT_EQ(kept.Stored, 2.0f);

    // A stored kind that differs from the class's is not taken over.
    std::vector<uint8_t> foreignKind = e3b::Nest("test", {e3b::Chunk("parT", {EFX3D_PARAM_TEXTURE})});
    ReadEfx3DParameter(kept, "test", foreignKind);
    EXPECT_EQ(kept.Kind, EFX3D_PARAM_FLOAT);

    // The clamp flag limits what users read, not the value.
    untouched.Current = 1.7f;
    // Limiting happens on the way out: 1.7 reads as 1, and with the flag down the same Current
    // reads as 1.7 again.
    EXPECT_FLOAT_EQ(untouched.GetValue(), 1.0f);
    untouched.Clamp = 0;
    EXPECT_FLOAT_EQ(untouched.GetValue(), 1.7f);
}
