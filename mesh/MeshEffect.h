// Mesh effects: the one extra drawing a mesh object may carry, fed by its animation steps
// and saved with it. Motion blur (kind 1) smears the object towards a past pose; the gizmo
// (kind 2) outlines a static mesh. The owner makes them on demand (EnsureMeshEffect).
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"

#include <cstdint>
#include <memory>
#include <vector>

class CHardwareShader;
class CIndexBuffer;
class CMaterial;
class CMeshObject;
class CMeshPieceMaterial;
class CPrimitiveRange;
class CVertexBuffer;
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
    // In the owner's main pass, after its own pieces.
    virtual void Render() {}
    // An inactive effect is not saved: the owner writes kind 0 for it.
    virtual bool IsActive() const { return true; }
    // The effect's own chunks after the owner's "REeA"; direction 1 reads.
    virtual void Serialize(int32_t) {}
    // After each animation step of the owner, with its render matrix and node matrices
    // (null without a pose).
    virtual void Update(const Matrix&, const Matrix3x4*) {}

    CMeshObject* owner;
};

class CMotionBlurEffect : public CMeshEffect
{
public:
    // Longest history drawn when set by Start or a timed curve, in seconds.
    static constexpr float kMaxBlurTime = 0.5f;
    static constexpr int32_t kRingSize = 16;
    // Largest ring a savegame may name; anything outside 1 to this is damage.
    static constexpr int32_t kMaxRingSize = 64;
    static constexpr int32_t kNodeFloats = 12;

    // Takes the two blur shaders when they exist and sizes the ring for the owner's nodes.
    explicit CMotionBlurEffect(CMeshObject* effectOwner);
    ~CMotionBlurEffect() override;

    int32_t GetKind() const override { return MESH_EFFECT_MOTION_BLUR; }
    bool IsActive() const override { return blurTime > 0.0f; }

    // Empties the ring and starts sampling now; drawing waits for a weight above 0, which
    // SetTime gives.
    void Start(float time);
    // Without attack, hold and release the blur time is taken as given, unlimited, at full
    // weight; otherwise the curve from the present blur time towards `to` runs.
    void SetTime(float to, float attack, float hold, float release);
    // One step of the timed curve at `now` (only while it is active).
    void RunCurve(const CGameTime& now);
    // Records a sample when one is due (at most 30 a second) and the blur time is above 0.
    void Update(const Matrix& renderMatrix, const Matrix3x4* nodes) override;
    // The pose `blurTime` seconds ago, once per renderer frame; false when nothing is to
    // be drawn (no blur, no weight or an empty ring).
    bool ComputeBlurredSample();
    // A copy of each drawn piece with the blur shader, queued after the owner's pieces.
    void Render() override;

    // "bc_1" (72 bytes: ring, indices, times, curve and weight), then per sample "bck1"
    // (84 bytes: time, matrix, node count) and "Mtrc" with its node matrices. On load the
    // history is made afresh, each sample sized for the owner's geometry. A ring outside 1
    // to 64 resets the effect; indices are clamped into the ring and node matrices beyond
    // the allocated ones are skipped.
    void Serialize(int32_t direction) override;
    // Ring-size fresh samples with as many node matrices as the owner's geometry has nodes.
    void ResetHistory();
    // Back to a new effect: ring of 16, no blur, no curve.
    void ResetState();
    // The owner's node count (0 without a mesh template).
    int32_t OwnerNodeCount() const;

    float blurTime = 0.0f;
    float weight = 0.0f;
    bool curveActive = false;
    float curveFrom = 0.0f;
    float curveTo = 0.0f;
    float curveAttack = 0.0f;
    float curveHold = 0.0f;
    float curveRelease = 0.0f;

    // One recorded pose: its time, the owner's render matrix and its node matrices (3x4
    // floats each).
    struct Sample
    {
        CGameTime time;
        Matrix matrix = Matrix::IDENTITY;
        std::vector<float> nodes;
    };

    int32_t ringSize = kRingSize;
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    CGameTime nextSampleTime;
    CGameTime curveStartTime;
    std::vector<Sample> history;

    // The interpolated pose of the frame, and the first three columns of the current and
    // of the blurred matrix (four floats each) for the shader.
    Sample blurred;
    float currentColumns[12] = {};
    float blurredColumns[12] = {};
    // Renderer frame of the blurred sample (-1: none yet) and whether it is drawable.
    int32_t blurredFrame = -1;
    bool blurredValid = false;

    CHardwareShader* shader = nullptr;
    CHardwareShader* shadowShader = nullptr;
    // The queued copies of the frame; they must live until the queue is flushed.
    std::vector<std::unique_ptr<CMeshPieceMaterial>> drawn;
};

class CGizmoEffect : public CMeshEffect
{
public:
    // Builds the outline of a static mesh; an animated one is refused with a console line.
    explicit CGizmoEffect(CMeshObject* effectOwner);
    ~CGizmoEffect() override;

    int32_t GetKind() const override { return MESH_EFFECT_GIZMO; }
    void Render() override;

    // The welded positions and the kept edges (two welded indices each), in buffer order.
    std::vector<float> positions;
    std::vector<uint16_t> edges;
    // Null when the gizmo is not built.
    std::unique_ptr<CVertexBuffer> vertexBuffer;
    std::unique_ptr<CIndexBuffer> indexBuffer;
    std::unique_ptr<CPrimitiveRange> range;
    std::unique_ptr<CMaterial> material;

private:
    void Build();
};
