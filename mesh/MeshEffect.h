// Mesh effects: the one extra drawing a mesh object may carry, fed by its animation steps
// and saved with it. Motion blur (kind 1) smears the object towards a past pose; the gizmo
// (kind 2) outlines a static mesh. The owner makes them on demand (EnsureMeshEffect).
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class CMeshObject;
class Matrix3x4;

constexpr int32_t MESH_EFFECT_MOTION_BLUR = 1;
constexpr int32_t MESH_EFFECT_GIZMO = 2;

class CMeshEffect
{
public:
    explicit CMeshEffect(CMeshObject* effectOwner) : owner(effectOwner) {}
    virtual ~CMeshEffect() = default;
    CMeshEffect(const CMeshEffect&) = delete;
    CMeshEffect& operator=(const CMeshEffect&) = delete;

    virtual int32_t GetKind() const = 0;
    // True when the owner is to skip its own pieces in the main pass.
    virtual bool ReplacesObjectDrawing() const { return false; }
    virtual void Render() {}
    // An inactive effect is not saved: the owner writes kind 0 for it.
    virtual bool IsActive() const { return true; }
    // The effect's own chunks after the owner's "REeA"; direction 1 reads.
    virtual void Serialize(int32_t) {}
    // After each animation step of the owner, with its render matrix and node matrices.
    virtual void Update(const Matrix&, const Matrix3x4*) {}

    CMeshObject* owner;
};

class CMotionBlurEffect : public CMeshEffect
{
public:
    // Longest history drawn when set by Start or a timed curve, in seconds.
    static constexpr float kMaxBlurTime = 0.5f;

    using CMeshEffect::CMeshEffect;

    int32_t GetKind() const override { return MESH_EFFECT_MOTION_BLUR; }
    bool IsActive() const override { return blurTime > 0.0f; }

    // Drawing waits for a weight above 0, which SetTime gives.
    void Start(float time)
    {
        weight = 0.0f;
        blurTime = std::min(time, kMaxBlurTime);
    }
    // Without attack, hold and release the blur time is taken as given, unlimited, at full
    // weight; otherwise the curve from the present blur time towards `to` runs.
    void SetTime(float to, float attack, float hold, float release)
    {
        if (blurTime <= 0.0f)
            weight = 0.0f;
        curveFrom = blurTime;
        curveTo = std::min(to, kMaxBlurTime);
        curveAttack = attack;
        curveHold = hold;
        curveRelease = release;
        curveActive = attack > 0.0f || hold > 0.0f || release > 0.0f;
        if (!curveActive)
        {
            blurTime = to;
            weight = 1.0f;
        }
    }

    float blurTime = 0.0f;
    float weight = 0.0f;
    bool curveActive = false;
    float curveFrom = 0.0f;
    float curveTo = 0.0f;
    float curveAttack = 0.0f;
    float curveHold = 0.0f;
    float curveRelease = 0.0f;

    // --- Saved history ------------------------------------------------------------------
    // One recorded pose: its time, the owner's render matrix and its node matrices (3x4
    // floats each).
    struct Sample
    {
        CGameTime time;
        Matrix matrix = Matrix::IDENTITY;
        std::vector<float> nodes;
    };
    static constexpr int32_t kRingSize = 16;
    // Largest ring a savegame may name; a larger one is damage.
    static constexpr int32_t kMaxRingSize = 1024;

    // "bc_1" (72 bytes: ring, indices, times, curve and weight), then per sample "bck1"
    // (84 bytes: time, matrix, node count) and "Mtrc" with its node matrices. On load the
    // history is made afresh, each sample sized for the owner's geometry. A damaged chunk
    // is logged and leaves what the effect held.
    void Serialize(int32_t direction) override;
    // Ring-size fresh samples with as many node matrices as the owner's geometry has nodes.
    void ResetHistory();

    int32_t ringSize = kRingSize;
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    CGameTime nextSampleTime;
    CGameTime curveStartTime;
    std::vector<Sample> history;
};

class CGizmoEffect : public CMeshEffect
{
public:
    using CMeshEffect::CMeshEffect;

    int32_t GetKind() const override { return MESH_EFFECT_GIZMO; }
};
