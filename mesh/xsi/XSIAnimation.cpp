// The animation of a dotXSI scene: reading function curves (Hermite, cubic and linear keys),
// the curve sets of models, the merge of per-axis curves into three-value curves, shape
// animation, and CXSIScene::BuildAnimation, the animation clip of a scene's model tree.
#include "mesh/xsi/XSIScene.h"

#include "core/Console.h"
#include "core/DynArray.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/xsi/XSIMesh.h"
#include "mesh/xsi/XSIModel.h"
#include "mesh/xsi/XSITokenizer.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace
{

// Reads the animation of a dotXSI scene and turns it into a clip. Curves are parsed from the token
// stream into a model's curve set, either one by one or as a whole transform animation, and
// per-axis curves can then be merged into three-value curves on a common list of key times. Shape
// animations are read the same way, as key shapes followed by one curve. BuildAnimation finally
// walks the model tree, giving each model without a mesh a clip curve and gathering all keys in
// one shared list.
struct ParameterName
{
    const char* text;
    int32_t kind;
};
constexpr ParameterName kParameterNames[] = {
    {"ROTATION-XYZ", XSI_ROTATION_XYZ},
    {"ROTATION-X", XSI_ROTATION_X},
    {"ROTATION-Y", XSI_ROTATION_Y},
    {"ROTATION-Z", XSI_ROTATION_Z},
    {"TRANSLATION-XYZ", XSI_TRANSLATION_XYZ},
    {"TRANSLATION-X", XSI_TRANSLATION_X},
    {"TRANSLATION-Y", XSI_TRANSLATION_Y},
    {"TRANSLATION-Z", XSI_TRANSLATION_Z},
    {"SCALING-XYZ", XSI_SCALING_XYZ},
    {"SCALING-X", XSI_SCALING_X},
    {"SCALING-Y", XSI_SCALING_Y},
    {"SCALING-Z", XSI_SCALING_Z},
    {"SHPANIM-1", XSI_SHAPE_ANIMATION},
};

// The value axis k of a merged curve takes where its curve is missing.
float StaticComponent(int32_t baseKind, const Matrix& transform, int32_t k)
{
    Vector position;
    Vector rotation;
    Vector scale;
    transform.DecomposeLocationMatrix(position, rotation, scale);
    const Vector& source = baseKind == XSI_ROTATION_XYZ      ? rotation
                           : baseKind == XSI_TRANSLATION_XYZ ? position
                                                             : scale;
    return k == 0 ? source.x : k == 1 ? source.y : source.z;
}

// The model, its children, then its later siblings: each model without mesh fills the
// next curve and appends its keys.
void BuildClipCurves(CXSIModel* first, CAnimationClip& clip, CDynArray<CAnimationKey>& keyList)
{
    for (CXSIModel* model = first; model; model = model->GetNextSibling())
    {
        if (!model->hasMesh)
        {
            // Taken before the push, so the count is the index this model's curve is about to get.
            model->clipCurveIndex = clip.GetCurveCount();
            CAnimationCurve curve;
            curve.SetName(model->GetName());
            curve.BuildFromCurveSet(model, keyList);
            clip.curves.push_back(curve);
        }
        // Recursion goes down one level per generation while siblings are handled by the loop.
        // Children of a model with a mesh are still visited, although the model itself gets no
        // curve.
        if (model->GetFirstChild())
            BuildClipCurves(model->GetFirstChild(), clip, keyList);
    }
}

} // namespace

int32_t GetXSICurveParameter(const char* text)
{
    if (text == nullptr)
        return XSI_UNKNOWN_PARAMETER;
    // The whole string must match, case included, so the order of the table does not matter even
    // though some names begin alike.
    for (const ParameterName& name : kParameterNames)
    {
        if (std::strcmp(text, name.text) == 0)
            return name.kind;
    }
    return XSI_UNKNOWN_PARAMETER;
}

bool CXSIFCurve::Read(CXSITokenizer& tokens)
{
    // Cleared before anything can fail, so a curve whose header is rejected has no keys.
    // ReadTransformAnimation relies on that to drop it.
    keys.clear();
    if (tokens.FindToken("{") != 1)
        return false;
    std::string text;
    if (!tokens.ReadQuotedString(modelName))
        return false;
    if (!tokens.ReadQuotedString(text))
        return false;
    parameter = GetXSICurveParameter(text.c_str());
    if (!tokens.ReadQuotedString(text))
        return false;
    int32_t kind;
    if (text == "HERMITE")
        kind = kHermite;
    else if (text == "CUBIC")
        kind = kCubic;
    else if (text == "LINEAR")
        kind = kLinear;
    else
        return false;
    // Cubic slopes are turned into Hermite ones as they are read.
    interpolation = kind == kCubic ? kHermite : kind;

    int32_t dimensions = 0;
    int32_t unused = 0;
    int32_t keyCount = 0;
    // The second number is read only to move the tokens on to the key count.
    if (!tokens.ReadInt(dimensions) || !tokens.ReadInt(unused) || !tokens.ReadInt(keyCount))
        return false;
    dimensions = std::max(dimensions, 0);
    for (int32_t i = 0; i < keyCount; ++i)
    {
        XSIFCurveKey key;
        if (!tokens.ReadFloat(key.time))
            return false;
        // The first key is moved to time 0 whatever the file says: keys at 10 and 20 become 0 and
        // 20. Axis curves of one model therefore share their first time when they are merged.
        if (i == 0)
            key.time = 0.0f;
        for (int32_t j = 0; j < dimensions; ++j)
        {
            // Values beyond the third are read and dropped.
            float value = 0.0f;
            float inSlope = 0.0f;
            float outSlope = 0.0f;
            if (!tokens.ReadFloat(value))
                return false;
            if (kind == kHermite)
            {
                if (!tokens.ReadFloat(inSlope) || !tokens.ReadFloat(outSlope))
                    return false;
            }
            else if (kind == kCubic)
            {
                float a, b, c, d;
                if (!tokens.ReadFloat(a) || !tokens.ReadFloat(b) || !tokens.ReadFloat(c) ||
                    !tokens.ReadFloat(d))
                    return false;
                // Each pair is a step in time and a step in value, and their quotient is the
                // slope: 2 and 6 give 3. A zero first number gives slope 0 instead of a division
                // by zero.
                inSlope = a != 0.0f ? b / a : 0.0f;
                outSlope = c != 0.0f ? d / c : 0.0f;
            }
            if (j < kMaxDimensions)
            {
                key.values[j] = value;
                key.inSlopes[j] = inSlope;
                key.outSlopes[j] = outSlope;
            }
        }
        // Reached only when all dimensions of the key were read, so a file ending inside a key
        // leaves the complete keys before it and not the partial one.
        keys.push_back(key);
    }
    tokens.ExpectToken("}");
    return true;
}

void CXSICurveSet::Reserve(int32_t n)
{
    curves.clear();
    // The room starts at 0, so ReadCurve stores nothing until this has been called with a positive
    // count.
    m_room = std::max(n, 0);
}

bool CXSICurveSet::ReadCurve(CXSITokenizer& tokens)
{
    CXSIFCurve curve;
    // The curve is read before the room is checked, so the tokens move past it even when it is
    // dropped. With room for 2, a third curve is consumed and reported but not stored.
    const bool read = curve.Read(tokens);
    if (GetCurveCount() >= m_room)
    {
        ConsolePrint(COLOR_YELLOW, "XSI curve of %s has no room in its model and is skipped\n",
                     curve.modelName.c_str());
        return read;
    }
    // Stored even when reading failed, with whatever keys it got; the caller learns of the failure
    // from the result.
    curves.push_back(std::move(curve));
    return read;
}

bool CXSICurveSet::ReadTransformAnimation(CXSITokenizer& tokens)
{
    if (!tokens.ReadToken())
        return false;
    name = tokens.GetToken();
    tokens.ExpectToken("{");
    int32_t count = 0;
    if (!tokens.ReadInt(count))
        return false;
    // Curves are collected aside, so returning early on a bad header or count leaves the set's
    // earlier curves in place.
    std::vector<CXSIFCurve> read;
    bool complete = true;
    for (int32_t i = 0; i < count && complete; ++i)
    {
        tokens.ExpectToken("SI_FCurve");
        CXSIFCurve curve;
        // A curve that stops inside its keys ends the animation; a curve of an unknown
        // interpolation has no keys and is dropped below.
        const bool ok = curve.Read(tokens);
        if (!ok && curve.keys.empty() && tokens.AtEnd())
            complete = false;
        read.push_back(std::move(curve));
    }
    // The replacement happens before the completeness check, so an animation cut short still
    // leaves its usable curves in the set while false is returned.
    curves.clear();
    for (CXSIFCurve& curve : read)
    {
        if (!curve.keys.empty())
            curves.push_back(std::move(curve));
    }
    if (!complete)
        return false;
    tokens.ExpectToken("}");
    return true;
}

// The set ends up with at most three curves, in the order rotation, translation, scaling; kinds
// that are not per-axis are not carried over. A second call would find no per-axis curves and
// leave the set empty, so it belongs once after reading.
void CXSICurveSet::CombineAxes(const Matrix& staticTransform)
{
    if (curves.empty())
        return;
    struct Merge
    {
        int32_t base;
        int32_t axes[3];
    };
    constexpr Merge kMerges[] = {
        {XSI_ROTATION_XYZ, {XSI_ROTATION_X, XSI_ROTATION_Y, XSI_ROTATION_Z}},
        {XSI_TRANSLATION_XYZ, {XSI_TRANSLATION_X, XSI_TRANSLATION_Y, XSI_TRANSLATION_Z}},
        {XSI_SCALING_XYZ, {XSI_SCALING_X, XSI_SCALING_Y, XSI_SCALING_Z}},
    };
    // Built beside the old curves because the pointers from FindLastCurve point into them and must
    // stay valid until all three merges are done.
    std::vector<CXSIFCurve> made;
    for (const Merge& merge : kMerges)
    {
        CXSIFCurve curve;
        if (MergeAxes(merge.base, FindLastCurve(merge.axes[0]), FindLastCurve(merge.axes[1]),
                      FindLastCurve(merge.axes[2]), staticTransform, curve))
            made.push_back(std::move(curve));
    }
    curves = std::move(made);
}

bool CXSICurveSet::MergeAxes(int32_t baseKind, const CXSIFCurve* x, const CXSIFCurve* y, const CXSIFCurve* z,
                             const Matrix& staticTransform, CXSIFCurve& out)
{
    const CXSIFCurve* axes[3] = {x, y, z};
    const CXSIFCurve* first = x ? x : y ? y : z;
    if (first == nullptr)
        return false;
    // The sum of all key counts is the upper limit for merged keys, reached when no two axes share
    // a time.
    size_t room = 0;
    for (const CXSIFCurve* axis : axes)
        room += axis ? axis->keys.size() : 0;
    out = CXSIFCurve();
    out.parameter = baseKind;
    out.interpolation = first->interpolation;
    out.modelName = first->modelName;
    out.keys.reserve(room);

    // The times: every time of any axis, once, in order.
    size_t cursor[3] = {0, 0, 0};
    auto keysLeft = [&]()
    {
        for (int32_t k = 0; k < 3; ++k)
        {
            if (axes[k] && cursor[k] < axes[k]->keys.size())
                return true;
        }
        return false;
    };
    while (keysLeft())
    {
        // Normally each pass moves at least one cursor, so this limit is not hit. A time that is
        // not a number never equals the minimum and its cursor would stay put; the limit then ends
        // the loop.
        if (out.keys.size() >= room)
        {
            ConsolePrint(
                COLOR_RED,
                "Bad things happened when reading the animation file. Contact the nearest programmer.");
            break;
        }
        float time = FLT_MAX;
        for (int32_t k = 0; k < 3; ++k)
        {
            if (axes[k] && cursor[k] < axes[k]->keys.size())
                time = std::min(time, axes[k]->keys[cursor[k]].time);
        }
        // Every axis standing at this time moves on together, which merges equal times. The
        // comparison is exact: times 0, 10 and 0, 5 give 0, 5, 10, while times differing by a
        // rounding error stay separate keys.
        for (int32_t k = 0; k < 3; ++k)
        {
            if (axes[k] && cursor[k] < axes[k]->keys.size() && axes[k]->keys[cursor[k]].time == time)
                ++cursor[k];
        }
        XSIFCurveKey key;
        key.time = time;
        out.keys.push_back(key);
    }
    // Axis curves that exist but hold no keys still count as a merge, giving a curve of the base
    // kind without keys.
    if (out.keys.empty())
        return true;

    // The values: each axis interpolated at every time, a missing one from the transform.
    float fixed[3];
    for (int32_t k = 0; k < 3; ++k)
    {
        // The cursors ran to the end while collecting times; from here each marks the key at the
        // start of its axis's current segment.
        cursor[k] = 0;
        fixed[k] = StaticComponent(baseKind, staticTransform, k);
    }
    for (XSIFCurveKey& key : out.keys)
    {
        const float t = key.time;
        for (int32_t k = 0; k < 3; ++k)
        {
            if (!axes[k] || axes[k]->keys.empty())
            {
                key.values[k] = fixed[k];
                continue;
            }
            const std::vector<XSIFCurveKey>& keys = axes[k]->keys;
            const size_t at = std::min(cursor[k], keys.size() - 1);
            const size_t next = at + 1 < keys.size() ? at + 1 : at;
            const float ta = keys[at].time;
            const float tb = keys[next].time;
            const float a = keys[at].values[0];
            const float b = keys[next].values[0];
            // Linear between the two keys, whatever the curve's interpolation: keys 0 at time 0
            // and 20 at time 10 give 0 + 5 / 10 * 20 = 10 at time 5. On the last key both ends are
            // the same key, so its value is held and nothing is divided by zero.
            key.values[k] = tb == ta ? a : a + (t - ta) / (tb - ta) * (b - a);
            // Moves on only after the value at the segment's end has been computed, so the next
            // time falls into the following segment.
            if (t == tb && cursor[k] + 1 < keys.size())
                ++cursor[k];
        }
    }
    return true;
}

// Defined here, where the full shape type is included: the header only declares it, and a vector
// of it cannot be created, destroyed or measured there.
CXSIShapeAnimation::CXSIShapeAnimation() = default;

CXSIShapeAnimation::~CXSIShapeAnimation() = default;

int32_t CXSIShapeAnimation::GetKeyShapeCount() const
{
    return int32_t(keyShapes.size());
}

bool CXSIShapeAnimation::Read(CXSITokenizer& tokens, const CXSIShape& base)
{
    keyShapes.clear();
    // Only the address is kept, so the base shape must outlive this object and must not move.
    baseShape = &base;
    if (!tokens.ReadToken())
        return false;
    name = tokens.GetToken();
    tokens.ExpectToken("{");
    // This token is compared with its quotes, unlike a curve's interpolation, which is read as a
    // quoted string and compared without them.
    tokens.ExpectToken("\"LINEAR\"");
    int32_t count = 0;
    if (!tokens.ReadInt(count))
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        // Key shapes start from the base positions, so an indexed shape changes only the
        // positions it lists.
        keyShapes.emplace_back();
        keyShapes.back().positions = base.positions;
        tokens.ExpectToken("SI_Shape");
        // A key shape that fails before the end of the file keeps its place in the list and
        // reading goes on, so later shapes keep their index.
        if (!keyShapes.back().Read(tokens) && tokens.AtEnd())
            return false;
    }
    tokens.ExpectToken("SI_FCurve");
    const bool read = curve.Read(tokens);
    tokens.ExpectToken("}");
    return read;
}

// Refills and returns the given clip, or returns a new one that the caller must delete.
CAnimationClip* CXSIScene::BuildAnimation(CAnimationClip* clip, CMeshGeometry* geometry)
{
    if (clip)
        clip->Clear();
    else
        clip = new CAnimationClip();
    clip->curves.reserve(static_cast<size_t>(m_root.CountAnimatedNodes()));
    clip->length = GetLengthInSeconds();
    // One list serves the whole tree, so the keys of all curves end up back to back in the order
    // the models are visited. It is copied into the clip once the walk is done.
    CDynArray<CAnimationKey> keyList;
    BuildClipCurves(&m_root, *clip, keyList);
    clip->keys.assign(keyList.begin(), keyList.end());
    // Without a geometry there are no nodes to match: every curve stays.
    if (geometry)
        clip->RemoveUnusedCurves(geometry);
    return clip;
}
