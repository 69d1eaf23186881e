// CCutsceneActionCameraCtrl: a camera key. It holds one whole camera frame, the Bezier
// handles of the position and target paths towards its neighbours on its camera track,
// how the camera reaches it from the previous key, and two speed curves that shape the
// motion of the segment ending at it. The player evaluates the keys around the time; the
// ski cameras read the keys of a cutscene file directly.
#pragma once

#include "core/Vector.h"
#include "cutscene/CutsceneAction.h"
#include "cutscene/CutsceneHost.h"

class CCutsceneActionCameraCtrl : public CCutsceneAction
{
public:
    // Interpolation modes: how the camera reaches this key from the previous one.
    static constexpr int32_t kJump = 0;
    static constexpr int32_t kInstantJump = 1;
    static constexpr int32_t kLinear = 2;
    static constexpr int32_t kBezier = 3;

    explicit CCutsceneActionCameraCtrl(CCutscene* cutscene);
    // Leaves its camera track.
    ~CCutsceneActionCameraCtrl() override;

    const char* GetClassName() const override { return "CCutsceneActionCameraCtrl"; }
    const CPropertyList* GetPropertyList() const override;
    void UpdateProperties() override;
    // The box spanned by the eye and the target.
    void GetBoundingBox(CBoundingBox& box) const override;
    int32_t GetKindFlags() const override { return CUTSCENE_KIND_CAMERA_CTRL; }
    // Also refreshes the speed curves of the neighbours whose motion is speed-controlled.
    void SetStartTime(float time) override;
    bool HasAdjustableLength() const override { return false; }
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    void ResetTarget() override { UpdateSpeedIntegrals(); }
    const char* GetTypeName() const override;
    int32_t Serialize(ChunkSaver& saver) override;
    const char* GetCurveName(int32_t curve) const override;
    void OnTimingChanged(int32_t curve) override;
    // from: the end time of the previous key of the track (0 without one); to: this key's.
    // True while the speed curves shape the motion (curve -1, 0 or 1).
    bool GetCurveRange(int32_t curve, float& from, float& to) const override;
    int32_t GetCurveMode(int32_t) const override { return 3; }
    bool IsCurveEditable(int32_t) const override { return false; }

    // The frame of the camera at a cutscene time between the last enabled key that has
    // begun (prev) and the first that has not (next); at least one of them is given.
    static void EvaluateCameraKeys(const CCutsceneActionCameraCtrl* prev, float time,
                                   const CCutsceneActionCameraCtrl* next, CameraFrame& out);
    // The Bernstein coefficients of the integral of a cubic speed curve: 0, then a quarter
    // of each running sum of its first four values.
    static void BuildSpeedIntegral(const KeyCurve& speeds, float integral[5]);
    void UpdateSpeedIntegrals();
    // 0: the position integral; any other value: the target integral.
    const float* GetSpeedIntegral(int32_t which) const;
    // The length of the path from the previous key of the track: straight for a linear
    // key, the Bezier arc for a Bezier key, 0 otherwise or without a previous key.
    float GetPositionPathLength() const;
    float GetTargetPathLength() const;
    // Handles a quarter of the way towards the neighbours (this key's points without one),
    // when this key or a neighbour is a Bezier key.
    void ComputeAutomaticHandles(const CCutsceneActionCameraCtrl* prev,
                                 const CCutsceneActionCameraCtrl* next);
    void RefreshAutomaticHandles();
    // The requested planes when they form a range, else the default far plane and a
    // thousandth of it.
    void DerivePlanes();

    int32_t Interpolation = kLinear;
    // Stored and saved; nothing reads it.
    int32_t Smooth = 0;
    int32_t Speed_control = 0;
    int32_t Speed_smooth = 0;
    float Near_plane_distance = 0.0f;
    float Far_plane_distance = 0.0f;
    // The planes are derived, never saved.
    CameraFrame Frame;
    CVector3 PositionHandleBefore{0.0f, 0.0f, 0.0f};
    CVector3 PositionHandleAfter{0.0f, 0.0f, 0.0f};
    CVector3 TargetHandleBefore{0.0f, 0.0f, 0.0f};
    CVector3 TargetHandleAfter{0.0f, 0.0f, 0.0f};
    // Speeds along the path at the normalized times 0, 1/3, 2/3 and 1 of the segment.
    KeyCurve PositionSpeedCurve;
    KeyCurve TargetSpeedCurve;
    float PositionSpeedIntegral[5] = {};
    float TargetSpeedIntegral[5] = {};

private:
    // The key before this one on its camera track, or null.
    const CCutsceneActionCameraCtrl* PreviousOnTrack() const;
    float PathLength(bool position) const;

    // The values seen at the last UpdateProperties.
    int32_t m_seenInterpolation = kLinear;
    int32_t m_seenSpeedControl = 0;
    int32_t m_seenSpeedSmooth = 0;
};
