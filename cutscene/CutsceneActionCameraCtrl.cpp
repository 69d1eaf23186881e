// Camera keys: their chunks, the evaluation of the camera between two keys, the speed
// integrals, the path lengths, the automatic Bezier handles and the derived planes.
#include "cutscene/CutsceneActionCameraCtrl.h"

#include "core/BoundingBox.h"
#include "cutscene/Cutscene.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "mesh/animation/BezierCurve.h"
#include "render/ViewCamera.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kTimeEpsilon = 1e-6f;
constexpr float kIntegralEpsilon = 1e-6f;
constexpr float kPlaneEpsilon = 1e-6f;
constexpr float kNearPlaneShare = 0.001f;
constexpr float kBezierTolerance = 0.01f;
constexpr int32_t kSpeedKeys = 4;
// The normalized times of the four speed keys, as single-precision steps of a third.
constexpr float kSpeedKeyStep = 0.33333334f;

CVector3 Lerp(const CVector3& a, const CVector3& b, float t)
{
    // At t = 0 this gives a and at t = 1 it gives b. t is not clamped, so values outside 0 to 1
    // run past the ends.
    return a * (1.0f - t) + b * t;
}

float Lerp(float a, float b, float t)
{
    return (1.0f - t) * a + t * b;
}

CVector3 BezierPoint(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3, float s)
{
    // The four weights add up to 1. At s = 0.5 they are 1/8, 3/8, 3/8 and 1/8; at s = 0 and s = 1
    // the point is p0 or p3 exactly, so the handles p1 and p2 pull the curve without lying on it
    // in general.
    const float r = 1.0f - s;
    return p0 * (r * r * r) + p1 * (3.0f * r * r * s) + p2 * (3.0f * r * s * s) + p3 * (s * s * s);
}

// The share of the segment travelled at normalized time u under a speed integral.
float TravelledFraction(const float c[5], float u)
{
    // Speeds that add up to nothing would mean a division by zero, so the camera stays at the
    // start of the segment instead.
    if (c[4] <= kIntegralEpsilon)
        return 0.0f;
    const float t = 1.0f - u;
    // A fourth-degree Bernstein polynomial over the five sums of BuildSpeedIntegral. Speeds 0, 1,
    // 1, 0 give the sums 0, 0, 0.25, 0.5, 0.5; at u = 0.25 the value is 0.078125, and divided by
    // c[4] it is 0.15625, a slow start. Four equal speeds give back u itself.
    const float value = c[0] * t * t * t * t + 4.0f * c[1] * u * t * t * t + 6.0f * c[2] * u * u * t * t +
                        4.0f * c[3] * u * u * u * t + c[4] * u * u * u * u;
    return value / c[4];
}

void FillSpeedCurve(KeyCurve& curve)
{
    // Appends without clearing, so the curve has to be empty. BuildSpeedIntegral later finds the
    // keys by index, not by time.
    for (int32_t i = 0; i < kSpeedKeys; ++i)
    {
        CurveKey key;
        key.Time = float(i) * kSpeedKeyStep;
        key.Value = 0.0f;
        curve.Append(key);
    }
}

void SetSpeedValues(KeyCurve& curve, float value)
{
    // The smaller of the two counts keeps the index valid for a curve with fewer than four keys;
    // keys after the fourth keep their values.
    for (int32_t i = 0; i < std::min(curve.GetCount(), kSpeedKeys); ++i)
        curve[i].Value = value;
}

void CopyCurve(const KeyCurve& from, KeyCurve& to)
{
    // The destination is emptied first, so the two arguments must be different curves.
    to.RemoveAll();
    for (const CurveKey& key : from)
        to.Append(key);
}

// True for the kinds that move the camera along a path between two keys; jumps have no path length
// and no use for speeds.
bool UsesPath(int32_t interpolation)
{
    return interpolation == CCutsceneActionCameraCtrl::kLinear ||
           interpolation == CCutsceneActionCameraCtrl::kBezier;
}
} // namespace

CCutsceneActionCameraCtrl::CCutsceneActionCameraCtrl(CCutscene* cutscene) : CCutsceneAction(cutscene)
{
    // Both curves get their four keys here because SetSpeedValues only changes keys that exist and
    // adds none.
    FillSpeedCurve(PositionSpeedCurve);
    FillSpeedCurve(TargetSpeedCurve);
}

CCutsceneActionCameraCtrl::~CCutsceneActionCameraCtrl()
{
    // The key takes itself off the camera track before it goes, so the track is not left with a
    // pointer to a deleted key.
    if (Cutscene != nullptr)
        Cutscene->RemoveFromCameraTrack(this);
}

const CPropertyList* CCutsceneActionCameraCtrl::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionCameraCtrl);
}

const char* CCutsceneActionCameraCtrl::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("CameraCtrl");
    return name;
}

void CCutsceneActionCameraCtrl::UpdateProperties()
{
    // The m_seen fields hold the values last acted on, so an edit of some other property does not
    // recompute the handles or speeds. Handles come before the timing step, since the Bezier path
    // lengths measured there depend on them.
    if (Interpolation != m_seenInterpolation)
    {
        m_seenInterpolation = Interpolation;
        if (Interpolation == kBezier)
            RefreshAutomaticHandles();
    }
    if (Speed_control != m_seenSpeedControl || Speed_smooth != m_seenSpeedSmooth)
    {
        m_seenSpeedControl = Speed_control;
        m_seenSpeedSmooth = Speed_smooth;
        OnTimingChanged(-1);
    }
    // A camera key marks a moment, so any length that an edit gave it is taken back to 0.
    if (Length != 0.0f)
        SetLengthAndSaved(0.0f);
    DerivePlanes();
    CCutsceneAction::UpdateProperties();
}

void CCutsceneActionCameraCtrl::GetBoundingBox(CBoundingBox& box) const
{
    // The box spans the eye and the target. Each axis is sorted by itself, since either point may
    // have the smaller coordinate: eye x 5 and target x 2 give 2 to 5.
    const CVector3& a = Frame.eye;
    const CVector3& b = Frame.target;
    box.Set(CVector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
            CVector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
}

void CCutsceneActionCameraCtrl::SetStartTime(float time)
{
    // The new time is set before OnTimingChanged, which works out the range from the previous key
    // to this one.
    CCutsceneAction::SetStartTime(time);
    OnTimingChanged(-1);
    if (Cutscene == nullptr)
        return;
    CCutsceneAction* previous = nullptr;
    CCutsceneAction* next = nullptr;
    Cutscene->GetNeighbourActions(previous, this, next);
    for (CCutsceneAction* neighbour : {previous, next})
    {
        // The cast gives null both for a missing neighbour and for an action of another kind, so
        // one test covers the two cases.
        auto* key = dynamic_cast<CCutsceneActionCameraCtrl*>(neighbour);
        if (key != nullptr && key->Speed_control != 0 && UsesPath(key->Interpolation))
            key->OnTimingChanged(-1);
    }
}

CCutsceneAction* CCutsceneActionCameraCtrl::Clone(CCutsceneAction* target) const
{
    target = CCutsceneAction::Clone(target);
    // The base class may hand back null or an action of another kind; that result is returned as
    // it is, without the camera fields.
    auto* copy = dynamic_cast<CCutsceneActionCameraCtrl*>(target);
    if (copy == nullptr)
        return target;
    copy->Interpolation = Interpolation;
    copy->Frame = Frame;
    copy->PositionHandleBefore = PositionHandleBefore;
    copy->PositionHandleAfter = PositionHandleAfter;
    copy->TargetHandleBefore = TargetHandleBefore;
    copy->TargetHandleAfter = TargetHandleAfter;
    copy->Speed_control = Speed_control;
    copy->Speed_smooth = Speed_smooth;
    CopyCurve(PositionSpeedCurve, copy->PositionSpeedCurve);
    CopyCurve(TargetSpeedCurve, copy->TargetSpeedCurve);
    // The integrals are derived from the curves just copied, so they are rebuilt rather than
    // copied.
    copy->UpdateSpeedIntegrals();
    return copy;
}

int32_t CCutsceneActionCameraCtrl::Serialize(ChunkSaver& saver)
{
    CCutsceneAction::Serialize(saver);
    saver.Process(ChunkSaver::OP_WHOLE, "Cipn", 4, &Interpolation);
    saver.Process(ChunkSaver::OP_WHOLE, "Csmh", 4, &Smooth);
    saver.Process(ChunkSaver::OP_WHOLE, "Cpos", 12, &Frame.eye);
    saver.Process(ChunkSaver::OP_WHOLE, "Ctgt", 12, &Frame.target);
    saver.Process(ChunkSaver::OP_WHOLE, "CFOV", 4, &Frame.fieldOfView);
    saver.Process(ChunkSaver::OP_WHOLE, "CpsB", 12, &PositionHandleBefore);
    saver.Process(ChunkSaver::OP_WHOLE, "CpsA", 12, &PositionHandleAfter);
    saver.Process(ChunkSaver::OP_WHOLE, "CtgB", 12, &TargetHandleBefore);
    saver.Process(ChunkSaver::OP_WHOLE, "CtgA", 12, &TargetHandleAfter);
    // The tag says yaw, but the value kept under it is the roll of the frame.
    saver.Process(ChunkSaver::OP_WHOLE, "CYaw", 4, &Frame.roll);
    saver.Process(ChunkSaver::OP_WHOLE, "CVlc", 4, &Speed_control);
    saver.Process(ChunkSaver::OP_WHOLE, "CVls", 4, &Speed_smooth);
    const char* error = nullptr;
    // The && stops at the first curve that fails, so error keeps that curve's message and the
    // target curve is not processed after a failed position curve.
    const bool curvesWhole = SerializeKeyCurve(PositionSpeedCurve, saver, error) &&
                             SerializeKeyCurve(TargetSpeedCurve, saver, error);
    // After a failed curve the two plane chunks are skipped as well.
    if (curvesWhole)
    {
        saver.Process(ChunkSaver::OP_WHOLE, "CPnr", 4, &Near_plane_distance);
        saver.Process(ChunkSaver::OP_WHOLE, "CPfr", 4, &Far_plane_distance);
    }
    if (saver.GetMode() == ChunkSaver::MODE_READ)
    {
        // The loaded values count as already seen. Otherwise the first UpdateProperties would take
        // them for an edit and could replace the loaded Bezier handles with automatic ones or the
        // loaded speeds with constant ones.
        m_seenInterpolation = Interpolation;
        m_seenSpeedControl = Speed_control;
        m_seenSpeedSmooth = Speed_smooth;
        // The planes in Frame and the speed integrals have no chunks of their own, so they are
        // worked out from what was read.
        DerivePlanes();
        UpdateSpeedIntegrals();
    }
    if (!curvesWhole)
    {
        SetSerializeError(error);
        return -1;
    }
    return 0;
}

const char* CCutsceneActionCameraCtrl::GetCurveName(int32_t curve) const
{
    // The numbers match the curve argument of GetCurveRange: 0 for the position, 1 for the target.
    // Any other number has no name.
    switch (curve)
    {
    case 0:
        return "Pos speed";
    case 1:
        return "Tgt speed";
    default:
        return nullptr;
    }
}

// Under speed control the speeds belong to the user, so only the integrals are rebuilt from them.
// In the other case the speed values themselves are overwritten.
void CCutsceneActionCameraCtrl::OnTimingChanged(int32_t curve)
{
    float from = 0.0f;
    float to = 0.0f;
    // GetCurveRange fills from and to even when it returns false, and the code below relies on
    // that.
    if (GetCurveRange(curve, from, to))
    {
        UpdateSpeedIntegrals();
        return;
    }
    // Without speed control: the constant speed that covers each path between the keys.
    const float d = to - from;
    // A path of 10 units between keys at 2 and 6 seconds gives 2.5 for all four keys. A range that
    // is empty or reversed gives 0 instead of a division by zero or a negative speed.
    SetSpeedValues(PositionSpeedCurve, d > kTimeEpsilon ? GetPositionPathLength() / d : 0.0f);
    SetSpeedValues(TargetSpeedCurve, d > kTimeEpsilon ? GetTargetPathLength() / d : 0.0f);
}

bool CCutsceneActionCameraCtrl::GetCurveRange(int32_t curve, float& from, float& to) const
{
    const CCutsceneActionCameraCtrl* previous = PreviousOnTrack();
    // The range starts where the previous key ends, or at 0 for the first key on the track.
    from = previous ? previous->StartTime + previous->Length : 0.0f;
    to = StartTime + Length;
    // The result tells whether the curve can be edited, not whether the range is usable. A curve
    // of -1 stands for both curves at once.
    return Speed_control != 0 && UsesPath(Interpolation) && curve >= -1 && curve <= 1;
}

// The interpolation kind is read from the key being approached, so `next` decides how the camera
// travels from `prev` to it. Where no case applies, `out` keeps what the caller put in it.
void CCutsceneActionCameraCtrl::EvaluateCameraKeys(const CCutsceneActionCameraCtrl* prev, float time,
                                                   const CCutsceneActionCameraCtrl* next, CameraFrame& out)
{
    // After the last key the camera holds that key's frame; with no key on either side `out` is
    // left alone.
    if (next == nullptr)
    {
        if (prev != nullptr)
            out = prev->Frame;
        return;
    }
    switch (next->Interpolation)
    {
    case kJump:
        // This kind holds the previous frame until the key is reached, whereas kInstantJump shows
        // the new frame for the whole stretch before it.
        out = prev ? prev->Frame : next->Frame;
        return;
    case kInstantJump:
        out = next->Frame;
        return;
    case kLinear:
    case kBezier:
        break;
    default:
        return;
    }
    // Before the first key there is nothing to move from, so its own frame is shown.
    if (prev == nullptr)
    {
        out = next->Frame;
        return;
    }
    const float span = next->StartTime - prev->StartTime;
    // Keys at the same moment would make the division below fail.
    if (span <= kTimeEpsilon)
    {
        out = prev->Frame;
        return;
    }
    // The share of time passed: keys at 2 and 6 and a time of 3 give 0.25. Under speed control p
    // and q turn it into shares of the path, separately for the eye and the target, so the two may
    // run at different paces.
    const float u = (time - prev->StartTime) / span;
    const bool speed = next->Speed_control != 0;
    const float p = speed ? TravelledFraction(next->PositionSpeedIntegral, u) : u;
    const float q = speed ? TravelledFraction(next->TargetSpeedIntegral, u) : u;
    if (next->Interpolation == kLinear)
    {
        out.eye = Lerp(prev->Frame.eye, next->Frame.eye, p);
        out.target = Lerp(prev->Frame.target, next->Frame.target, q);
    }
    else
    {
        // The curve leaves `prev` through its handle after and reaches `next` through its handle
        // before, so each segment takes one handle from either key.
        const CVector3& p0 = prev->Frame.eye;
        const CVector3& p1 = prev->PositionHandleAfter;
        const CVector3& p2 = next->PositionHandleBefore;
        const CVector3& p3 = next->Frame.eye;
        const CVector3& t0 = prev->Frame.target;
        const CVector3& t1 = prev->TargetHandleAfter;
        const CVector3& t2 = next->TargetHandleBefore;
        const CVector3& t3 = next->Frame.target;
        // Without speed control the time share is used directly as the curve parameter. That does
        // not give an even speed along the curve, because equal parameter steps cover unequal
        // lengths.
        float s = u;
        float r = u;
        if (speed)
        {
            // The lengths of the very curves walked: `prev` is the nearest enabled key, which
            // need not be the key just before `next` on its track. Each curve's table of
            // lengths finds its parameter with a few steps instead of a bisection, and holds
            // the length over four steps that BezierLength would measure.
            const CBezierArcTable eyePath(p0, p1, p2, p3);
            const CBezierArcTable targetPath(t0, t1, t2, t3);
            s = eyePath.ParameterAt(eyePath.GetFourStepLength() * p, kBezierTolerance);
            r = targetPath.ParameterAt(targetPath.GetFourStepLength() * q, kBezierTolerance);
        }
        out.eye = BezierPoint(p0, p1, p2, p3, s);
        out.target = BezierPoint(t0, t1, t2, t3, r);
    }
    // The planes, the field of view and the roll follow the plain time share even under speed
    // control, which governs only the two paths.
    out.nearPlane = Lerp(prev->Frame.nearPlane, next->Frame.nearPlane, u);
    out.farPlane = Lerp(prev->Frame.farPlane, next->Frame.farPlane, u);
    out.fieldOfView = Lerp(prev->Frame.fieldOfView, next->Frame.fieldOfView, u);
    // Turns the short way round. From 10 to 350 degrees the difference of 340 becomes -20, so
    // halfway the roll is 0 and not 180. The result is not wrapped and ends at -10, the same angle
    // as 350.
    float delta = next->Frame.roll - prev->Frame.roll;
    if (std::fabs(delta) > 180.0f)
        delta += delta > 180.0f ? -360.0f : 360.0f;
    out.roll = prev->Frame.roll + u * delta;
}

// Running sums of the speeds, each times a quarter: the coefficients of the integral of a cubic
// Bernstein polynomial whose own coefficients are the four speeds. Speeds 1, 2, 3, 4 give 0, 0.25,
// 0.75, 1.5, 2.5, and the last is the average speed.
void CCutsceneActionCameraCtrl::BuildSpeedIntegral(const KeyCurve& speeds, float integral[5])
{
    float sum = 0.0f;
    integral[0] = 0.0f;
    for (int32_t i = 0; i < kSpeedKeys; ++i)
    {
        // A missing key counts as speed 0, so a short curve still fills all five entries.
        sum += i < speeds.GetCount() ? speeds[i].Value : 0.0f;
        integral[i + 1] = 0.25f * sum;
    }
}

// Has to run after any change to the speed values, since EvaluateCameraKeys reads the integrals
// and not the curves.
void CCutsceneActionCameraCtrl::UpdateSpeedIntegrals()
{
    BuildSpeedIntegral(PositionSpeedCurve, PositionSpeedIntegral);
    BuildSpeedIntegral(TargetSpeedCurve, TargetSpeedIntegral);
}

const float* CCutsceneActionCameraCtrl::GetSpeedIntegral(int32_t which) const
{
    return which == 0 ? PositionSpeedIntegral : TargetSpeedIntegral;
}

const CCutsceneActionCameraCtrl* CCutsceneActionCameraCtrl::PreviousOnTrack() const
{
    if (Cutscene == nullptr)
        return nullptr;
    CCutsceneAction* previous = nullptr;
    CCutsceneAction* next = nullptr;
    // GetNeighbourActions takes a pointer that is not const, hence the cast; this method changes
    // nothing in the key itself.
    Cutscene->GetNeighbourActions(previous, const_cast<CCutsceneActionCameraCtrl*>(this), next);
    return dynamic_cast<const CCutsceneActionCameraCtrl*>(previous);
}

// Length of the path that arrives at this key from the one before it on the track. It is 0 for the
// first key and for kinds without a path, which OnTimingChanged turns into a speed of 0.
float CCutsceneActionCameraCtrl::PathLength(bool position) const
{
    const CCutsceneActionCameraCtrl* previous = PreviousOnTrack();
    if (previous == nullptr)
        return 0.0f;
    const CVector3& from = position ? previous->Frame.eye : previous->Frame.target;
    const CVector3& to = position ? Frame.eye : Frame.target;
    if (Interpolation == kLinear)
        return (to - from).length();
    if (Interpolation == kBezier)
        return position
                   ? BezierLength(from, previous->PositionHandleAfter, PositionHandleBefore, to, 0.0f, 1.0f)
                   : BezierLength(from, previous->TargetHandleAfter, TargetHandleBefore, to, 0.0f, 1.0f);
    return 0.0f;
}

float CCutsceneActionCameraCtrl::GetPositionPathLength() const
{
    return PathLength(true);
}

float CCutsceneActionCameraCtrl::GetTargetPathLength() const
{
    return PathLength(false);
}

void CCutsceneActionCameraCtrl::ComputeAutomaticHandles(const CCutsceneActionCameraCtrl* prev,
                                                        const CCutsceneActionCameraCtrl* next)
{
    // A key that is not Bezier itself still needs handles when a neighbour is, because a Bezier
    // segment also uses the handle after of the key it starts from.
    const bool bezier = Interpolation == kBezier || (prev && prev->Interpolation == kBezier) ||
                        (next && next->Interpolation == kBezier);
    if (!bezier)
        return;
    // Each handle lies a quarter of the way to the neighbour: with this eye at x = 8 and the
    // previous one at x = 0 the handle before is at 6. Without a neighbour on that side the handle
    // falls on the key itself.
    PositionHandleBefore = prev ? prev->Frame.eye * 0.25f + Frame.eye * 0.75f : Frame.eye;
    TargetHandleBefore = prev ? prev->Frame.target * 0.25f + Frame.target * 0.75f : Frame.target;
    PositionHandleAfter = next ? next->Frame.eye * 0.25f + Frame.eye * 0.75f : Frame.eye;
    TargetHandleAfter = next ? next->Frame.target * 0.25f + Frame.target * 0.75f : Frame.target;
}

void CCutsceneActionCameraCtrl::RefreshAutomaticHandles()
{
    if (Cutscene == nullptr)
    {
        ComputeAutomaticHandles(nullptr, nullptr);
        return;
    }
    CCutsceneAction* previous = nullptr;
    CCutsceneAction* next = nullptr;
    Cutscene->GetNeighbourActions(previous, this, next);
    auto* before = dynamic_cast<CCutsceneActionCameraCtrl*>(previous);
    auto* after = dynamic_cast<CCutsceneActionCameraCtrl*>(next);
    ComputeAutomaticHandles(before, after);
    for (CCutsceneActionCameraCtrl* neighbour : {before, after})
    {
        // Bezier neighbours keep the handles they have, which may have been set by hand. Other
        // neighbours get theirs computed now, since the new Bezier segment may need them.
        if (neighbour == nullptr || neighbour->Interpolation == kBezier)
            continue;
        CCutsceneAction* left = nullptr;
        CCutsceneAction* right = nullptr;
        // The neighbour's handles depend on the keys around it, so its own neighbours are looked
        // up before the call.
        Cutscene->GetNeighbourActions(left, neighbour, right);
        neighbour->ComputeAutomaticHandles(dynamic_cast<CCutsceneActionCameraCtrl*>(left),
                                           dynamic_cast<CCutsceneActionCameraCtrl*>(right));
    }
}

void CCutsceneActionCameraCtrl::DerivePlanes()
{
    // The key's own distances count only as a valid pair, with near above 0 and far beyond near;
    // 0.5 and 1000 are taken as they are. If either test fails, both are dropped, so an own plane
    // is not mixed with a default one.
    if (Near_plane_distance > kPlaneEpsilon && Far_plane_distance > Near_plane_distance + kPlaneEpsilon)
    {
        Frame.nearPlane = Near_plane_distance;
        Frame.farPlane = Far_plane_distance;
        return;
    }
    Frame.farPlane = gFarPlaneDistance;
    // The default near plane is a thousandth of the far one, so a far distance of 5000 gives 5.
    Frame.nearPlane = gFarPlaneDistance * kNearPlaneShare;
}
