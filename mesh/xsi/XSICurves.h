// CXSIFCurve and CXSICurveSet: the function curves of one dotXSI model, each a parameter
// kind with keys of a time, up to three values and their slopes, as the scene reader
// leaves them for the clip building; CXSIShapeAnimation: the key shapes of a mesh and the
// curve that blends them.
#pragma once

#include "core/Matrix.h"

#include <cstdint>
#include <string>
#include <vector>

class CXSIShape;
class CXSITokenizer;

// Parameter kinds of a curve.
enum XSICurveParameter : int32_t
{
    XSI_ROTATION_XYZ = 0,
    XSI_ROTATION_X = 1,
    XSI_ROTATION_Y = 2,
    XSI_ROTATION_Z = 3,
    XSI_TRANSLATION_XYZ = 4,
    XSI_TRANSLATION_X = 5,
    XSI_TRANSLATION_Y = 6,
    XSI_TRANSLATION_Z = 7,
    XSI_SCALING_XYZ = 8,
    XSI_SCALING_X = 9,
    XSI_SCALING_Y = 10,
    XSI_SCALING_Z = 11,
    XSI_SHAPE_ANIMATION = 12,
    XSI_UNKNOWN_PARAMETER = 13,
};

// The kind a curve's parameter string names; XSI_UNKNOWN_PARAMETER for any other.
int32_t GetXSICurveParameter(const char* text);

// One key: only as many values and slopes as the curve has dimensions are meaningful.
struct XSIFCurveKey
{
    float time = 0.0f;
    float values[3] = {};
    float inSlopes[3] = {};
    float outSlopes[3] = {};
};

class CXSIFCurve
{
public:
    static constexpr int32_t kHermite = 0;
    static constexpr int32_t kLinear = 1;
    // Cubic keys are read as four numbers per value and kept as Hermite slopes.
    static constexpr int32_t kCubic = 3;
    // Values a key keeps; further dimensions are read and dropped.
    static constexpr int32_t kMaxDimensions = 3;

    // Reads one curve, the tokens standing after "SI_FCurve". False for an interpolation
    // other than "HERMITE", "CUBIC" and "LINEAR" (the curve then has no keys), and when the
    // file ends inside the curve (the keys read so far stay).
    bool Read(CXSITokenizer& tokens);

    int32_t GetKeyCount() const { return int32_t(keys.size()); }
    void ScaleTimes(float factor)
    {
        for (XSIFCurveKey& key : keys)
            key.time *= factor;
    }

    // The animated model, as the curve names it.
    std::string modelName;
    int32_t interpolation = kHermite;
    int32_t parameter = XSI_UNKNOWN_PARAMETER;
    std::vector<XSIFCurveKey> keys;
};

class CXSICurveSet
{
public:
    int32_t GetCurveCount() const { return int32_t(curves.size()); }
    void ScaleTimes(float factor)
    {
        for (CXSIFCurve& curve : curves)
            curve.ScaleTimes(factor);
    }
    // The last curve of that kind, null when none.
    const CXSIFCurve* FindLastCurve(int32_t parameter) const
    {
        for (auto it = curves.rbegin(); it != curves.rend(); ++it)
        {
            if (it->parameter == parameter)
                return &*it;
        }
        return nullptr;
    }

    // Room for n curves met one by one in a model; the curves read so far are dropped.
    void Reserve(int32_t n);
    int32_t GetRoom() const { return m_room; }
    // Reads an "SI_FCurve" met directly in a model into the next free curve; a curve beyond
    // the room is read and dropped. False when the curve could not be read.
    bool ReadCurve(CXSITokenizer& tokens);
    // Reads an "SI_TransformAnimation", the tokens standing after its template word: its
    // curves replace the set's, and only those with keys are kept.
    bool ReadTransformAnimation(CXSITokenizer& tokens);
    // Replaces per-axis curves by one rotation, one translation and one scaling curve; an
    // axis without a curve takes its value from the static transform.
    void CombineAxes(const Matrix& staticTransform);
    // Merges the axis curves (any may be null) into one curve of the base kind with a key at
    // every time of any axis; false when no axis curve exists.
    static bool MergeAxes(int32_t baseKind, const CXSIFCurve* x, const CXSIFCurve* y, const CXSIFCurve* z,
                          const Matrix& staticTransform, CXSIFCurve& out);

    // The name of the transform animation the curves came from.
    std::string name;
    std::vector<CXSIFCurve> curves;

private:
    int32_t m_room = 0;
};

// The shape animation of a mesh: key shapes that start as copies of the base shape's
// positions, and the curve that weighs them.
class CXSIShapeAnimation
{
public:
    CXSIShapeAnimation();
    ~CXSIShapeAnimation();
    CXSIShapeAnimation(const CXSIShapeAnimation&) = delete;
    CXSIShapeAnimation& operator=(const CXSIShapeAnimation&) = delete;

    // Reads an "SI_ShapeAnimation", the tokens standing after its template word; key
    // shapes start from the base shape's positions. False when the file ends inside it.
    bool Read(CXSITokenizer& tokens, const CXSIShape& base);
    int32_t GetKeyShapeCount() const;

    std::string name;
    std::vector<CXSIShape> keyShapes;
    // The shape the key shapes were copied from.
    const CXSIShape* baseShape = nullptr;
    CXSIFCurve curve;
};
