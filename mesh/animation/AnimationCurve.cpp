// Sampling, reduction and building of animation curves. Values are blended linearly, the
// Euler angles included; blend factors are single precision.
#include "mesh/animation/AnimationCurve.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "files/GlobalFeel.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/xsi/XSIModel.h"

namespace
{

// Each axis is blended by itself and angles take no shorter way round: halfway from 350 to 10
// degrees is 180, not 0. Keys that cross a full turn must therefore carry on past 360.
void BlendKeyValues(const CAnimationKey& a, const CAnimationKey& b, float f, float value[3])
{
    const float g = 1.0f - f;
    value[0] = g * a.x + f * b.x;
    value[1] = g * a.y + f * b.y;
    value[2] = g * a.z + f * b.z;
}

void CopyKeyValues(const CAnimationKey& key, float value[3])
{
    value[0] = key.x;
    value[1] = key.y;
    value[2] = key.z;
}

// The distance is taken over all three axes together and ignores the times. For rotation keys it
// is in degrees.
float KeyDistance(const CAnimationKey& a, float x, float y, float z)
{
    const float dx = a.x - x;
    const float dy = a.y - y;
    const float dz = a.z - z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The blend over the wrap from the last key back to the first. A loop no longer than
// the keys leaves no gap to blend over: the last key holds.
void SampleWrap(const CAnimationKey& first, const CAnimationKey& last, float numerator, float loopLength,
                float value[3])
{
    // The gap is the part of the loop that no key covers: with a loop of 2.0 and keys from 0.2 to
    // 1.8 it is 0.4. The negated test below also catches a NaN.
    const float denominator = loopLength - (last.time - first.time);
    if (!(denominator > 0.0f))
    {
        CopyKeyValues(last, value);
        return;
    }
    BlendKeyValues(last, first, numerator / denominator, value);
}

} // namespace

void CAnimationCurve::SetName(const char* name)
{
    nameId = gAnimationManager ? static_cast<int16_t>(gAnimationManager->GetNameId(name)) : int16_t(-1);
}

const CAnimationNameRecord* CAnimationCurve::GetNameRecord() const
{
    return gAnimationManager ? gAnimationManager->GetNameRecord(nameId) : nullptr;
}

// The keys must start at this curve's first one, with the rotation block ahead of the position
// block. Each block's last key is taken as its latest, so the keys must be in time order. Without
// keys the result is 0.
float CAnimationCurve::GetEndTime(const CAnimationKey* keys) const
{
    float end = 0.0f;
    if (rotationKeyCount > 0)
        end = std::max(end, keys[rotationKeyCount - 1].time);
    if (positionKeyCount > 0)
        end = std::max(end, keys[rotationKeyCount + positionKeyCount - 1].time);
    return end;
}

// Needs at least one key; Sample skips empty blocks for that reason. Outside the keyed range the
// nearest end key holds, or with wrap the value runs from the last key to the first. The time is
// not brought into the loop here, so with wrap the caller must pass one that lies within it.
void CAnimationCurve::SampleBlock(const CAnimationKey* block, int32_t n, float t, bool wrap, float loopLength,
                                  float value[3])
{
    if (n == 1)
    {
        CopyKeyValues(block[0], value);
        return;
    }
    const CAnimationKey& first = block[0];
    const CAnimationKey& last = block[n - 1];
    if (t < first.time)
    {
        // The time since the last key is the rest of the previous round plus t. With a loop of
        // 2.0, keys from 0.2 to 1.8 and t = 0.1, that is 0.1 + 0.2 = 0.3 of a 0.4 gap, a factor of
        // 0.75.
        if (wrap)
            SampleWrap(first, last, t + (loopLength - last.time), loopLength, value);
        else
            CopyKeyValues(first, value);
        return;
    }
    if (t > last.time)
    {
        if (wrap)
            SampleWrap(first, last, t - last.time, loopLength, value);
        else
            CopyKeyValues(last, value);
        return;
    }
    // The time stays between the keys at lo and hi while the range is halved until they are
    // neighbours. A time exactly on an inner key makes that key hi: for times 0, 1, 2, 3 and t = 2
    // the search ends at 1 and 2, and the factor is 1. With two or more keys here, hi - 1 is a
    // valid index.
    int32_t lo = 0;
    int32_t hi = n - 1;
    // Written as selects, not branches: the halving of a long block would otherwise
    // mispredict about every other step.
    while (hi - lo > 1)
    {
        const int32_t mid = (lo + hi) / 2;
        const bool after = t > block[mid].time;
        lo = after ? mid : lo;
        hi = after ? hi : mid;
    }
    const CAnimationKey& a = block[hi - 1];
    const CAnimationKey& b = block[hi];
    const float span = b.time - a.time;
    // Keys sharing a time (or out of order) have no span to blend over.
    if (!(span > 0.0f))
    {
        CopyKeyValues(a, value);
        return;
    }
    BlendKeyValues(a, b, (t - a.time) / span, value);
}

void CAnimationCurve::Sample(CAnimTransform& out, float time, const CAnimationKey* keys, bool wrap,
                             float loopLength) const
{
    // A missing block counts as zero angles or zero translation, not as the node's rest pose.
    // BuildFromCurveSet puts the rest values in as keys for this reason.
    float angles[3] = {0.0f, 0.0f, 0.0f};
    if (rotationKeyCount > 0)
        SampleBlock(keys, rotationKeyCount, time, wrap, loopLength, angles);
    float position[3] = {0.0f, 0.0f, 0.0f};
    if (positionKeyCount > 0)
        SampleBlock(keys + rotationKeyCount, positionKeyCount, time, wrap, loopLength, position);

    // Keys hold full angles in degrees and the quaternion is built from half angles in radians, so
    // both factors go into one constant: 90 degrees becomes about 0.785.
    constexpr float kHalfDegree = kDegreesToRadians * 0.5f;
    SetRotationFromHalfAngles(out, angles[0] * kHalfDegree, angles[1] * kHalfDegree, angles[2] * kHalfDegree);
    out.tx = position[0];
    out.ty = position[1];
    out.tz = position[2];
}

// One pass drops the keys that a straight line between their neighbours already gives. With x = 0,
// 1, 2, 3 at times 0 to 3, the keys at 1 and 2 go and the two ends stay. Each key is tested
// against the neighbours still present, not against the original curve, so small errors can add up
// over a long run. A block never loses its last remaining key.
int32_t CAnimationCurve::ReduceKeys(std::vector<CAnimationKey>& block, float tolerance)
{
    constexpr float kSameValue = 1e-6f;
    int32_t removed = 0;
    size_t i = 0;
    while (block.size() > 1 && i < block.size())
    {
        bool remove = false;
        if (i == 0)
        {
            // An end key has only one neighbour, so it must match that one almost exactly and the
            // tolerance does not apply. Dropping an equal end key keeps the values sampled without
            // wrap but shortens the time range of the block, and GetEndTime with it.
            remove = KeyDistance(block[0], block[1].x, block[1].y, block[1].z) < kSameValue;
        }
        else if (i == block.size() - 1)
        {
            remove = KeyDistance(block[i], block[i - 1].x, block[i - 1].y, block[i - 1].z) < kSameValue;
        }
        else
        {
            const CAnimationKey& before = block[i - 1];
            const CAnimationKey& after = block[i + 1];
            const float span = after.time - before.time;
            // Neighbours sharing a time give no line to test the key against: it stays.
            if (span > 0.0f)
            {
                const float d = (block[i].time - before.time) / span;
                const float e = 1.0f - d;
                remove = KeyDistance(block[i], e * before.x + d * after.x, e * before.y + d * after.y,
                                     e * before.z + d * after.z) < tolerance;
            }
        }
        // After a removal the index stays, because the next key has moved into its place and has
        // new neighbours to be tested against.
        if (remove)
        {
            block.erase(block.begin() + static_cast<std::ptrdiff_t>(i));
            ++removed;
        }
        else
        {
            ++i;
        }
    }
    return removed;
}

namespace
{

struct ChannelPair
{
    float time;
    float value;
};

// Merges three channels into keys: each key time is the smallest current time; a
// channel whose current pair lies within 0.01 of it gives that value and moves on, the
// others are interpolated between their previous and current pair. The key of the
// closing pairs (at FLT_MAX) is dropped.
std::vector<CAnimationKey> MergeChannels(const std::vector<ChannelPair>* channels)
{
    std::vector<CAnimationKey> keys;
    size_t cursor[3] = {0, 0, 0};
    for (;;)
    {
        // Each channel must end with a pair at FLT_MAX. That time becomes the smallest only when
        // all three channels have reached it, so they run out in the same pass and no real key is
        // lost.
        bool left = true;
        for (int k = 0; k < 3; ++k)
            left = left && cursor[k] < channels[k].size();
        if (!left)
            break;
        float time = FLT_MAX;
        for (int k = 0; k < 3; ++k)
            time = std::min(time, channels[k][cursor[k]].time);
        float values[3];
        for (int k = 0; k < 3; ++k)
        {
            const ChannelPair& current = channels[k][cursor[k]];
            // Pairs at 1.000 and 1.005 thus give one key at 1.000, with no second key right behind
            // it.
            if (std::fabs(current.time - time) <= 0.01f)
            {
                values[k] = current.value;
                ++cursor[k];
                continue;
            }
            // Before its first pair a channel has nothing to blend from, so a pair at time 0 with
            // the same value stands in and the channel holds its first value.
            const ChannelPair previous =
                cursor[k] > 0 ? channels[k][cursor[k] - 1] : ChannelPair{0.0f, current.value};
            const float span = current.time - previous.time;
            // A channel waiting at its closing pair has no more motion, so it holds its last
            // value.
            if (!(span > 0.0f) || current.time == FLT_MAX)
            {
                values[k] = previous.value;
                continue;
            }
            // With pairs of value 0 at time 0 and value 10 at time 2, a key that another channel
            // asks for at time 1 gets a factor of 0.5 and the value 5.
            const float f = (time - previous.time) / span;
            values[k] = (1.0f - f) * previous.value + f * current.value;
        }
        keys.push_back({time, values[0], values[1], values[2]});
    }
    if (!keys.empty())
        keys.pop_back();
    return keys;
}

} // namespace

// The curve set is split into six channels, merged into rotation and position keys, reduced, and
// appended to keyList behind what is already there, so that successive curves lie one after
// another. A null model changes neither the counts nor the list. The name id is not set here.
bool CAnimationCurve::BuildFromCurveSet(const CXSIModel* model, CDynArray<CAnimationKey>& keyList)
{
    if (!model)
        return false;
    rotationKeyCount = 0;
    positionKeyCount = 0;

    std::vector<ChannelPair> channels[6];
    for (const CXSIFCurve& curve : model->curveSet.curves)
    {
        // Channels 0 to 2 are the rotation axes and 3 to 5 the translation axes; curves of other
        // parameters are left out.
        int first = -1;
        if (curve.parameter == XSI_ROTATION_XYZ)
            first = 0;
        else if (curve.parameter == XSI_TRANSLATION_XYZ)
            first = 3;
        if (first < 0)
            continue;
        for (const XSIFCurveKey& key : curve.keys)
        {
            for (int k = 0; k < 3; ++k)
                channels[first + k].push_back({key.time, key.values[k]});
        }
    }
    // The rest pose of the model: the angles and translation its transform was read with
    // (an SRT transform keeps its own angles; a matrix gives its decomposed ones).
    const Vector& restRotation = model->rotation;
    const Vector& restPosition = model->translation;
    const float rest[6] = {restRotation.x, restRotation.y, restRotation.z,
                           restPosition.x, restPosition.y, restPosition.z};
    for (int k = 0; k < 6; ++k)
    {
        // An axis without keys gets its rest value at time 0. A model without usable curves thus
        // ends up with one rotation key and one position key that hold the rest pose.
        if (channels[k].empty())
            channels[k].push_back({0.0f, rest[k]});
        channels[k].push_back({FLT_MAX, channels[k].back().value});
    }

    std::vector<CAnimationKey> rotation = MergeChannels(channels);
    std::vector<CAnimationKey> position = MergeChannels(channels + 3);
    const size_t before = rotation.size() + position.size();

    // These limits apply when no global settings are loaded. The rotation limit is in degrees, the
    // translation limit in the units of the positions.
    float rotationTolerance = 1.0f;
    float translationTolerance = 0.1f;
    if (const CGlobalFeel* globals = gEngineGlobals.GlobalFeel)
    {
        rotationTolerance = globals->Animation_key_tolerance_rotation;
        translationTolerance = globals->Animation_key_tolerance_translation;
    }
    int32_t removed = ReduceKeys(rotation, rotationTolerance);
    removed += ReduceKeys(position, translationTolerance);
    if (removed > 0)
    {
        ConsolePrint(COLOR_WHITE, "Removed %d keys out of %d (%.2f)\n", removed, static_cast<int32_t>(before),
                     100.0 * removed / static_cast<double>(before));
    }

    // A block holds at most 65535 keys; longer ones keep their first keys.
    rotation.resize(std::min<size_t>(rotation.size(), UINT16_MAX));
    position.resize(std::min<size_t>(position.size(), UINT16_MAX));
    rotationKeyCount = static_cast<uint16_t>(rotation.size());
    positionKeyCount = static_cast<uint16_t>(position.size());
    // Rotation keys go in first, since Sample, GetEndTime and DiffersFromMatrix all look for the
    // position keys right after them.
    keyList.Reserve(static_cast<int32_t>(rotation.size() + position.size()));
    for (const CAnimationKey& key : rotation)
        keyList.Append(key);
    for (const CAnimationKey& key : position)
        keyList.Append(key);
    return true;
}

// Walks the key times of both blocks in rising order, samples the curve at each and stops at the
// first pose that is off the reference. Between keys nothing is tested. A curve without keys never
// differs, so RemoveUnusedCurves drops it.
bool CAnimationCurve::DiffersFromMatrix(const Matrix& reference, const CAnimationKey* keys) const
{
    constexpr float kTolerance = 0.01f;
    constexpr float kSameTime = 1e-6f;
    const Matrix inverse = reference.InverseMatrix();
    const CAnimationKey* rotation = keys;
    const CAnimationKey* position = keys + rotationKeyCount;
    int32_t r = 0;
    int32_t p = 0;
    while (r < rotationKeyCount || p < positionKeyCount)
    {
        float time;
        if (p >= positionKeyCount || (r < rotationKeyCount && rotation[r].time <= position[p].time))
        {
            time = rotation[r].time;
            ++r;
            // When both blocks have a key at this time, both move on, so the same pose is not
            // sampled twice.
            if (p < positionKeyCount && std::fabs(position[p].time - time) <= kSameTime)
                ++p;
        }
        else
        {
            time = position[p].time;
            ++p;
            if (r < rotationKeyCount && std::fabs(rotation[r].time - time) <= kSameTime)
                ++r;
        }

        CAnimTransform sampled;
        Sample(sampled, time, keys, false, 0.0f);
        Matrix local = LoadQuaternionRotation(Quaternion(sampled.w, sampled.x, sampled.y, sampled.z));
        local.m[3][0] = sampled.tx;
        local.m[3][1] = sampled.ty;
        local.m[3][2] = sampled.tz;
        local.m[3][3] = 1.0f;
        float largest = 0.0f;
        // Multiplying the pose by the inverse of the reference gives the identity when the two
        // agree, and each element may be off by 0.01. With an identity reference, a shift of 0.02
        // along x shows up in row 3 and counts as movement. The fourth column is left out, as it
        // carries no rotation or translation.
        for (int i = 0; i < 4; ++i)
        {
            for (int j = 0; j < 3; ++j)
            {
                float element = 0.0f;
                for (int k = 0; k < 4; ++k)
                    element += local.m[i][k] * inverse.m[k][j];
                const float identity = i == j ? 1.0f : 0.0f;
                largest = std::max(largest, std::fabs(element - identity));
            }
        }
        if (largest > kTolerance)
            return true;
    }
    return false;
}

// In the file the position count comes first, although rotation keys lead in memory: the bytes 3,
// 0, 5, 0 mean 3 position and 5 rotation keys. With fewer than 4 bytes left, neither the cursor
// nor the counts change.
bool CAnimationCurve::ReadCounts(const uint8_t*& cursor, const uint8_t* end)
{
    if (end - cursor < 4)
        return false;
    positionKeyCount = GetLe16(cursor);
    rotationKeyCount = GetLe16(cursor + 2);
    cursor += 4;
    return true;
}

// Must keep the order that ReadCounts expects; swapped counts would still add up to the same
// total, so the reader could not notice.
void CAnimationCurve::WriteCounts(std::vector<uint8_t>& out) const
{
    AppendLe16(out, positionKeyCount);
    AppendLe16(out, rotationKeyCount);
}
