// SkiCamera2: the scripted camera paths of the jump scenes. A path is a single fixed view
// or the camera keys of a cutscene file; the scripts choose the current path and its
// start time, may move and turn a path to fit the hill, and once per frame the camera
// evaluates the path (hold, jump, linear or Bezier, with optional speed curves) and hands
// the view to the player control's simple camera.
#pragma once

#include "core/DynArray.h"
#include "core/Vector.h"
#include "ski/SkiJumperData.h"

#include <cstdint>

class CCutscene;
class CMeshObject;

class SkiCamera2
{
public:
    struct PathCameraKey
    {
        CVector3 position{0.0f, 0.0f, 0.0f};
        CVector3 target{0.0f, 0.0f, 0.0f};
        // Degrees.
        float fov = 0.0f;
        float roll = 0.0f;
        // How the camera comes from the previous key: 0 hold, 1 jump, 2 linear, 3 Bezier.
        int32_t interpolation = 0;
        CVector3 positionBefore{0.0f, 0.0f, 0.0f};
        CVector3 positionAfter{0.0f, 0.0f, 0.0f};
        CVector3 targetBefore{0.0f, 0.0f, 0.0f};
        CVector3 targetAfter{0.0f, 0.0f, 0.0f};
        bool speedControl = false;
        // Seconds from the path's start.
        float time = 0.0f;
        CVector3 lookAtOffset{0.0f, 0.0f, 0.0f};
        // The six points as created; SetPosition places the working points from these.
        CVector3 basePosition{0.0f, 0.0f, 0.0f};
        CVector3 baseTarget{0.0f, 0.0f, 0.0f};
        CVector3 basePositionBefore{0.0f, 0.0f, 0.0f};
        CVector3 basePositionAfter{0.0f, 0.0f, 0.0f};
        CVector3 baseTargetBefore{0.0f, 0.0f, 0.0f};
        CVector3 baseTargetAfter{0.0f, 0.0f, 0.0f};
        // Cumulative travel at the segment's start and quarter points.
        float positionSpeeds[5] = {};
        float targetSpeeds[5] = {};
    };

    struct PathCamera
    {
        CDynArray<PathCameraKey> keys;
        // Positions (and interpolated targets) move with the point given to UpdateCamera.
        bool follow = false;
        // The target is the key's look-at offset plus the point.
        bool lookAtPoint = false;
        bool depthOfField = false;
    };

    // The view handed to the simple camera.
    struct View
    {
        CVector3 position{0.0f, 0.0f, 0.0f};
        CVector3 target{0.0f, 0.0f, 0.0f};
        float fov = 0.0f;
        float roll = 0.0f;
    };

    explicit SkiCamera2(CMeshObject* object = nullptr);
    SkiCamera2(const SkiCamera2& other);
    SkiCamera2& operator=(const SkiCamera2&) = delete;

    // A one-key path; its index.
    int32_t CreateCamera(const CVector3& position, const CVector3& target, float fov, float roll,
                         bool follow = false, bool lookAtPoint = false);
    // A path of the camera keys of a cutscene file, named inside the data mounts; a file
    // that cannot be read (or a name that leaves the mounts) gives a path without keys.
    int32_t CreatePathCamera(const char* file, bool follow = false, bool lookAtPoint = false);
    // A path of the cutscene's camera keys, in the cutscene's order.
    int32_t AddPathFromCutscene(const CCutscene& cutscene, bool follow = false, bool lookAtPoint = false);

    // False (nothing read or changed) for a path or key outside the existing ones.
    bool GetLastKeyTime(int32_t path, float& time) const;
    bool GetDOF(int32_t path, bool& dof) const;
    bool SetLookAtOffset(int32_t path, int32_t key, const CVector3& offset);
    bool SetPosition(int32_t path, const CVector3& newOrigin, const CVector3& oldOrigin,
                     const CVector3& rotation);
    void SetCamera(int32_t path, float startTime, const CVector3& reference = CVector3(0.0f, 0.0f, 0.0f));
    // Evaluates the current path at time - start time and hands the view to the simple
    // camera; nothing without a current path or keys.
    void UpdateCamera(float time, const CVector3& point);
    // The view UpdateCamera would hand on; false when it would do nothing.
    bool Evaluate(float time, const CVector3& point, View& view) const;

    // The travelled fraction of a segment at s from its cumulative speed table.
    static float SpeedFraction(const float table[5], float s);
    // a + the shorter-way difference to b (one correction of 360) times s.
    static float AngleBlend(float a, float b, float s);

    CMeshObject* GetObject() const;
    int32_t GetPathCount() const { return m_paths.GetCount(); }
    const PathCamera& GetPath(int32_t index) const { return m_paths[index]; }
    int32_t GetCurrentPath() const { return m_current; }
    float GetStartTime() const { return m_startTime; }

private:
    bool IsPath(int32_t path) const { return path >= 0 && path < m_paths.GetCount(); }

    SkiObjectLink m_object;
    CDynArray<PathCamera> m_paths;
    float m_startTime = 0.0f;
    int32_t m_current = -1;
    CVector3 m_reference{0.0f, 0.0f, 0.0f};
};
