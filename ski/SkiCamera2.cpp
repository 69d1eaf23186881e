// The ski path camera: paths from two points or from a cutscene's camera keys, placing a
// path on the hill, and the per-frame evaluation handed to the simple camera.
#include "ski/SkiCamera2.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "mesh/MeshObject.h"
#include "mesh/animation/BezierCurve.h"
#include "ski/SkiCamera.h"

#include <cmath>

namespace
{
// Spans this short count as no span at all.
constexpr float kEmptySpan = 1e-6f;
// Arc-length tolerance of the speed-controlled Bezier segments.
constexpr float kArcTolerance = 0.01f;

// Weights the four points by the cubic Bernstein polynomials: t = 0 gives p0, t = 1 gives p3, and
// t = 0.5 weighs them 1/8, 3/8, 3/8 and 1/8.
CVector3 BezierPoint(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3, float t)
{
    const float s = 1.0f - t;
    return p0 * (s * s * s) + p1 * (3.0f * s * s * t) + p2 * (3.0f * s * t * t) + p3 * (t * t * t);
}

CVector3 Lerp(const CVector3& a, const CVector3& b, float t)
{
    return a * (1.0f - t) + b * t;
}

// Turns a point about the vertical axis through oldOrigin, then moves it to newOrigin; the height
// difference is kept. At 90 degrees (c = 0, s = 1) an offset of (1, 0, 0) becomes (0, 0, -1).
CVector3 Place(const CVector3& base, const CVector3& newOrigin, const CVector3& oldOrigin, float c, float s)
{
    const CVector3 d = base - oldOrigin;
    return newOrigin + CVector3(d.x * c + d.z * s, d.y, -d.x * s + d.z * c);
}
} // namespace

SkiCamera2::SkiCamera2(CMeshObject* object)
{
    m_object.Attach(object);
}

// Members are copied by name, so a member added to the class has to be added here too, or a copy
// starts with its default.
SkiCamera2::SkiCamera2(const SkiCamera2& other)
    : m_object(other.m_object), m_paths(other.m_paths), m_startTime(other.m_startTime),
      m_current(other.m_current), m_reference(other.m_reference)
{
}

CMeshObject* SkiCamera2::GetObject() const
{
    return static_cast<CMeshObject*>(m_object.GetTarget());
}

// Makes a path of one key. Evaluate then shows that key at any time, as there is no second key to
// move towards.
int32_t SkiCamera2::CreateCamera(const CVector3& position, const CVector3& target, float fov, float roll,
                                 bool follow, bool lookAtPoint)
{
    PathCameraKey key;
    key.position = position;
    key.target = target;
    key.fov = fov;
    key.roll = roll;
    // SetPosition works from the base values, so they have to be filled in along with the key.
    key.basePosition = position;
    key.baseTarget = target;
    PathCamera path;
    path.follow = follow;
    path.lookAtPoint = lookAtPoint;
    path.keys.Append(key);
    return m_paths.Append(path);
}

int32_t SkiCamera2::CreatePathCamera(const char* file, bool follow, bool lookAtPoint)
{
    CCutscene cutscene;
    // A script-chosen name stays inside the data mounts; a refused one reads as missing.
    if (CCutscene::IsSafeName(file))
        cutscene.Read(file, nullptr, false);
    // A path is added and its index returned even when nothing was read. Without keys it shows
    // nothing, since Evaluate reports false for it.
    return AddPathFromCutscene(cutscene, follow, lookAtPoint);
}

int32_t SkiCamera2::AddPathFromCutscene(const CCutscene& cutscene, bool follow, bool lookAtPoint)
{
    PathCamera path;
    for (const std::unique_ptr<CCutsceneAction>& action : cutscene.GetActions())
    {
        // The cast below relies on this test; actions of other kinds add no key.
        if (action->GetKindFlags() != CUTSCENE_KIND_CAMERA_CTRL)
            continue;
        const auto& camera = static_cast<const CCutsceneActionCameraCtrl&>(*action);
        PathCameraKey key;
        key.position = camera.Frame.eye;
        key.target = camera.Frame.target;
        key.fov = camera.Frame.fieldOfView * kRadiansToDegrees;
        key.roll = camera.Frame.roll;
        key.interpolation = camera.Interpolation;
        key.positionBefore = camera.PositionHandleBefore;
        key.positionAfter = camera.PositionHandleAfter;
        key.targetBefore = camera.TargetHandleBefore;
        key.targetAfter = camera.TargetHandleAfter;
        key.speedControl = camera.Speed_control != 0;
        // Evaluate searches the keys by halving, so the actions have to come in rising order of
        // start time; nothing sorts them here.
        key.time = camera.StartTime;
        // The untouched copies from which SetPosition places the path, handles included.
        key.basePosition = key.position;
        key.baseTarget = key.target;
        key.basePositionBefore = key.positionBefore;
        key.basePositionAfter = key.positionAfter;
        key.baseTargetBefore = key.targetBefore;
        key.baseTargetAfter = key.targetAfter;
        for (int32_t i = 0; i < 5; ++i)
        {
            key.positionSpeeds[i] = camera.PositionSpeedIntegral[i];
            key.targetSpeeds[i] = camera.TargetSpeedIntegral[i];
        }
        path.keys.Append(key);
    }
    path.depthOfField = cutscene.ReservedPlayFlag != 0;
    path.follow = follow;
    path.lookAtPoint = lookAtPoint;
    return m_paths.Append(path);
}

bool SkiCamera2::GetLastKeyTime(int32_t path, float& time) const
{
    if (!IsPath(path))
        return false;
    const CDynArray<PathCameraKey>& keys = m_paths[path].keys;
    // A path without keys answers 0 and still counts as success; for a bad index the output is
    // left as it was.
    time = keys.GetCount() > 0 ? keys[keys.GetCount() - 1].time : 0.0f;
    return true;
}

bool SkiCamera2::GetDOF(int32_t path, bool& dof) const
{
    if (!IsPath(path))
        return false;
    dof = m_paths[path].depthOfField;
    return true;
}

bool SkiCamera2::SetLookAtOffset(int32_t path, int32_t key, const CVector3& offset)
{
    if (!IsPath(path))
        return false;
    CDynArray<PathCameraKey>& keys = m_paths[path].keys;
    if (key >= keys.GetCount())
        return false;
    // A negative key means the whole path, while one past the end is refused. The offsets only
    // show on paths with lookAtPoint set.
    if (key >= 0)
    {
        keys[key].lookAtOffset = offset;
        return true;
    }
    for (int32_t i = 0; i < keys.GetCount(); ++i)
        keys[i].lookAtOffset = offset;
    return true;
}

bool SkiCamera2::SetPosition(int32_t path, const CVector3& newOrigin, const CVector3& oldOrigin,
                             const CVector3& rotation)
{
    if (!IsPath(path))
        return false;
    // Only the turn about the vertical axis is used; rotation.x and rotation.z have no effect.
    const float a = rotation.y * kDegreesToRadians;
    const float c = std::cos(a);
    const float s = std::sin(a);
    CDynArray<PathCameraKey>& keys = m_paths[path].keys;
    for (int32_t i = 0; i < keys.GetCount(); ++i)
    {
        PathCameraKey& key = keys[i];
        // Starts from the base values each time, so placing a path again replaces the earlier
        // placement and does not add to it. The handles are points in space like the keys, so they
        // take the same move or the curve would change shape.
        key.position = Place(key.basePosition, newOrigin, oldOrigin, c, s);
        key.target = Place(key.baseTarget, newOrigin, oldOrigin, c, s);
        key.positionBefore = Place(key.basePositionBefore, newOrigin, oldOrigin, c, s);
        key.positionAfter = Place(key.basePositionAfter, newOrigin, oldOrigin, c, s);
        key.targetBefore = Place(key.baseTargetBefore, newOrigin, oldOrigin, c, s);
        key.targetAfter = Place(key.baseTargetAfter, newOrigin, oldOrigin, c, s);
    }
    return true;
}

void SkiCamera2::SetCamera(int32_t path, float startTime, const CVector3& reference)
{
    // The index is not checked here; Evaluate checks it on each call, so -1 simply shows nothing.
    m_current = path;
    m_startTime = startTime;
    m_reference = reference;
}

// Reads the table as the five control values of a quartic curve of distance travelled, whose end
// value, table[4], is the total. For the table 0, 1, 2, 3, 4 and s = 0.5 the distance is 2 and the
// fraction 0.5, an even speed.
float SkiCamera2::SpeedFraction(const float table[5], float s)
{
    // With no distance to share out, the fraction stays 0, which also avoids dividing by zero.
    if (table[4] <= 1e-6f)
        return 0.0f;
    const float r = 1.0f - s;
    const float travelled = table[0] * r * r * r * r + 4.0f * table[1] * r * r * r * s +
                            6.0f * table[2] * r * r * s * s + 4.0f * table[3] * r * s * s * s +
                            table[4] * s * s * s * s;
    return travelled / table[4];
}

// Goes the short way round: from 350 to 10 the difference of -340 becomes 20, so halfway is 360.
// The result is not wrapped back, and one turn of correction is enough for angles up to 540 apart.
float SkiCamera2::AngleBlend(float a, float b, float s)
{
    float d = b - a;
    if (std::fabs(d) > 180.0f)
        d = d > 180.0f ? d - 360.0f : d + 360.0f;
    return a + d * s;
}

bool SkiCamera2::Evaluate(float time, const CVector3& point, View& view) const
{
    if (!IsPath(m_current))
        return false;
    const PathCamera& path = m_paths[m_current];
    const int32_t count = path.keys.GetCount();
    if (count == 0)
        return false;
    const float local = time - m_startTime;

    // Finds the first key whose time is not before local. With keys at 0, 2 and 5, a local time of
    // 3 lies between the second and third, while exactly 2 still belongs to the segment ending at
    // the second.
    int32_t lo = 0;
    int32_t hi = count;
    while (lo < hi)
    {
        const int32_t mid = (lo + hi) / 2;
        if (local > path.keys[mid].time)
            lo = mid + 1;
        else
            hi = mid;
    }
    const PathCameraKey* next = lo < count ? &path.keys[lo] : nullptr;
    const PathCameraKey* prev = lo > 0 ? &path.keys[lo - 1] : nullptr;

    // A following path moves by how far the point has come since the reference given to SetCamera,
    // not by its position.
    const CVector3 offset = path.follow ? point - m_reference : CVector3(0.0f, 0.0f, 0.0f);
    auto single = [&](const PathCameraKey& key)
    {
        view.position = key.position + offset;
        view.target = path.lookAtPoint ? key.lookAtOffset + point : key.target;
        view.fov = key.fov;
        view.roll = key.roll;
    };

    // Past the last key the view rests on it. prev is set here, because an empty path has already
    // returned.
    if (next == nullptr)
    {
        single(*prev);
        return true;
    }
    // The key being approached decides how it is reached: 0 holds the key before it, 2 moves in a
    // straight line and 3 follows a Bezier curve.
    switch (next->interpolation)
    {
    case 0:
        single(prev ? *prev : *next);
        return true;
    case 2:
    case 3:
        break;
    default:
        // A jump, and any mode this camera does not know, shows the next key at once.
        single(*next);
        return true;
    }
    if (prev == nullptr)
    {
        single(*next);
        return true;
    }
    const float span = next->time - prev->time;
    const bool bezier = next->interpolation == 3;
    // Leaves before the division by span below.
    if (span <= kEmptySpan)
    {
        if (!bezier)
        {
            single(*prev);
            return true;
        }
        view.position = prev->position + offset;
        view.target = path.lookAtPoint ? next->lookAtOffset + point : next->target;
        view.fov = prev->fov;
        view.roll = prev->roll;
        return true;
    }
    // Above 0 and at most 1, since local lies after prev and not after next: between keys at 2 and
    // 5, a local time of 3 gives 1/3.
    const float s = (local - prev->time) / span;
    // Position and target can run at different speeds, so each gets its own parameter; field of
    // view and roll keep to plain s.
    float u = s;
    float w = s;
    if (!bezier)
    {
        if (next->speedControl)
        {
            u = SpeedFraction(next->positionSpeeds, s);
            w = SpeedFraction(next->targetSpeeds, s);
        }
        view.position = Lerp(prev->position, next->position, u) + offset;
        view.target = path.lookAtPoint ? Lerp(prev->lookAtOffset, next->lookAtOffset, w) + point
                                       : Lerp(prev->target, next->target, w) + offset;
    }
    else
    {
        // Each curve leaves through the earlier key's after-handle and arrives through the later
        // key's before-handle.
        const CVector3& p0 = prev->position;
        const CVector3& p1 = prev->positionAfter;
        const CVector3& p2 = next->positionBefore;
        const CVector3& p3 = next->position;
        const CVector3& t0 = prev->target;
        const CVector3& t1 = prev->targetAfter;
        const CVector3& t2 = next->targetBefore;
        const CVector3& t3 = next->target;
        if (next->speedControl)
        {
            // Equal steps of a Bezier parameter do not cover equal distances. The speed fraction
            // is therefore turned into a length, and the parameter at that length is looked up:
            // half of a 20-unit curve means the point 10 units along.
            const float length =
                BezierLength(p0, p1, p2, p3, 0.0f, 1.0f) * SpeedFraction(next->positionSpeeds, s);
            u = BezierParameterAt(p0, p1, p2, p3, length, kArcTolerance);
            const float targetLength =
                BezierLength(t0, t1, t2, t3, 0.0f, 1.0f) * SpeedFraction(next->targetSpeeds, s);
            w = BezierParameterAt(t0, t1, t2, t3, targetLength, kArcTolerance);
        }
        view.position = BezierPoint(p0, p1, p2, p3, u) + offset;
        // The look-at offsets have no handles, so they are blended in a straight line even on a
        // Bezier segment. They are relative to the point itself and need no follow offset.
        view.target = path.lookAtPoint ? Lerp(prev->lookAtOffset, next->lookAtOffset, w) + point
                                       : BezierPoint(t0, t1, t2, t3, w) + offset;
    }
    view.fov = prev->fov * (1.0f - s) + next->fov * s;
    view.roll = AngleBlend(prev->roll, next->roll, s);
    return true;
}

void SkiCamera2::UpdateCamera(float time, const CVector3& point)
{
    View view;
    // With no path selected, or an empty one, the sink is not called at all.
    if (!Evaluate(time, point, view))
        return;
    // Shares the sink installed through SkiCamera, so both cameras drive the same simple camera;
    // unlike SkiCamera, this one also passes a roll.
    if (SkiCamera::SimpleCameraSink sink = SkiCamera::GetSimpleCameraSink())
        sink(view.position, view.target, view.fov, view.roll, 0.0f);
}
