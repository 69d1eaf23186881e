// CXSIFCurve and CXSICurveSet: the function curves of one dotXSI model, each a parameter
// kind with keys of a time, up to three values and their slopes, as the scene reader
// leaves them for the clip building.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

    // The name of the transform animation the curves came from.
    std::string name;
    std::vector<CXSIFCurve> curves;
};
