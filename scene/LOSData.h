// LOSData: the result record of a line-of-sight query, and sPreciseHitWrp, the record of
// one precise hit, which scripts only pass around. Scripts read and write the
// line-of-sight fields through the objects package.
#pragma once

#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

class CBaseObject;
class CTestBoxObject;

struct LOSData
{
    LOSData() = default;
    // Tells the script host to forget the record and the references into it.
    ~LOSData();
    LOSData(const LOSData&) = default;
    LOSData& operator=(const LOSData&) = default;

    // One of the P_LOS_* values; 0 when nothing is in the way.
    int32_t Type = 0;
    CVector3 Point;
    CVector3 Normal;
    int32_t Material = -1;
    int32_t reserved = 0;
    uint8_t TriangleFlags = 0;
    bool GlassOnTheWay = false;
    bool HitGlass = false;
    bool WallPathOnTheWay = false;
    CTestBoxObject* SmokeObject = nullptr;
    CBaseObject* Target = nullptr;
};

// The hit record of a combat effect: whether it hit, what and where, the way the shot went,
// the hit matrix (third row against the shot) and the hit normal matrix (third row along
// the surface normal), both placed at the hit point, and what the shot passed through.
struct sPreciseHitWrp
{
    bool Hit = false;
    CBaseObject* HitObject = nullptr;
    CVector3 HitPoint{0.0f, 0.0f, 0.0f};
    CVector3 Direction{0.0f, 0.0f, 0.0f};
    Matrix HitMatrix = Matrix::IDENTITY;
    Matrix HitNormalMatrix = Matrix::IDENTITY;
    int32_t TriangleFlags = 0;
    bool GlassOnTheWay = false;
    bool WallPathOnTheWay = false;
};
