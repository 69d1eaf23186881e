// CProjectedShadowManager (gProjectedShadowManager): dynamic shadows of mesh objects. In
// the "Projected" mode every caster is drawn from its light into a cell of a shared 512 x
// 512 atlas, the atlas is softened, and every receiving surface inside a projector's
// volume is drawn again with the shadow projected onto it; in the "Texture" mode casters
// lay a flat circle under themselves instead. The passes live in ProjectedShadowPasses.cpp.
#pragma once

#include "core/BoundingBox.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class CIndexBuffer;
class CMaterial;
class CMeshPieceMaterial;
class CPrimitiveRange;
class CRenderTextureTarget;
class CHardwareShader;
class CVertexBuffer;
struct CShadowProjector;
struct TextureHandle;

// The Rendering setting Dynamic_shadows.
constexpr int32_t DYNAMIC_SHADOWS_NONE = 0;
constexpr int32_t DYNAMIC_SHADOWS_TEXTURE = 1;
constexpr int32_t DYNAMIC_SHADOWS_PROJECTED = 2;
constexpr int32_t DYNAMIC_SHADOWS_VOLUMES = 3;

// What a shadow-casting object answers (the mesh object implements it).
class CShadowCaster
{
public:
    virtual ~CShadowCaster() = default;
    // The atlas cell side it asks for, in texels.
    virtual int32_t GetShadowTextureSize() const = 0;
    // Draws the silhouette into the current target with the current matrices.
    virtual void DrawShadow(int32_t mode, float alpha) = 0;
    // Its template's Shadow_gradient_factor.
    virtual float GetShadowGradientFactor() const = 0;
};

// One render piece of a receiving mesh as the receiver pass reads it.
struct ShadowReceiverPiece
{
    // Its queued material: stream 0 with raw format and layout, the index range, flags,
    // sort class and texture slot 0.
    const CMeshPieceMaterial* material = nullptr;
    // 1 receives no shadow, 2 receives it without the alpha texture, 4 is flagged.
    uint8_t receiveMode = 0;
    // Non-zero: the piece is drawn by a hardware shader.
    int32_t shaderValue = 0;
};

// What a receiving mesh answers (the mesh object implements it).
class CShadowReceiverMesh
{
public:
    virtual ~CShadowReceiverMesh() = default;
    // Its own box, in its local space.
    virtual CBoundingBox GetShadowBoundingBox() const = 0;
    virtual const Matrix& GetShadowWorldMatrix() const = 0;
    virtual const Matrix& GetShadowInverseWorldMatrix() const = 0;
    virtual int32_t GetShadowPieceCount() const = 0;
    virtual const ShadowReceiverPiece* GetShadowPiece(int32_t index) const = 0;
    // The template draws the mesh as one merged piece over its whole index buffer.
    virtual bool DrawsMergedPiece() const = 0;
    virtual CIndexBuffer* GetMergedIndexBuffer() const = 0;
    virtual int32_t GetMergedIndexCount() const = 0;
    virtual bool UsesHardwareShaders() const = 0;
    // The mesh object's second-pass flag.
    virtual bool IsSecondPass() const = 0;
};

// A single piece of geometry already in world space (a terrain piece).
struct ShadowReceiverGeometry
{
    CBoundingBox worldBox;
    CVertexBuffer* vertexBuffer = nullptr;
    uint16_t rawFormat = 0;
    intptr_t rawLayout = 0;
    CIndexBuffer* indexBuffer = nullptr;
    int32_t firstIndex = 0;
    int32_t baseVertex = 0;
    int32_t indexCount = 0;
};

// Owned by a drawable and linked from each of its queued materials.
class CShadowReceiver
{
public:
    // Whether the receiver touches the projector's volume; cached per manager stamp.
    bool TestProjector(const CShadowProjector& projector);
    // One receiver material per qualifying piece.
    void AddReceiverMaterials(const CShadowProjector& projector, const Matrix& lightView,
                              const float projection[4], const float depthRange[4],
                              TextureHandle* atlasTexture);

    int32_t stamp = 0;
    uint8_t visible = 0;
    CShadowReceiverMesh* mesh = nullptr;
    const ShadowReceiverGeometry* piece = nullptr;
    Vector lightInLocal{0.0f, 0.0f, 0.0f, 1.0f};
};

struct CShadowProjector
{
    float casterBox[6] = {3.4028235e38f,  3.4028235e38f,  3.4028235e38f,
                          -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    CShadowCaster* caster = nullptr;
    CVector3 lightPosition;
    CVector3 centre;
    CVector3 right;
    CVector3 up;
    float opacity = 0.0f;
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    float worldPlanes[6][4] = {};
    float clipPlanes[6][4] = {};
    int32_t atlasX = 0;
    int32_t atlasY = 0;
    // The requested size on entry to packing; afterwards the usable side, 0 without a cell.
    int32_t atlasCellSize = 0;

    // Corner i (0..3) of the projection rectangle.
    CVector3 GetCorner(int32_t i) const;
};

// The Globals values the shadows read; the defaults are the group's.
struct ProjectedShadowTuning
{
    float shadowGradientFactor = 1.0f;
    int32_t maxShadowSmoothingSamples = 8;
    float shadowSmoothingFactor = 0.05f;
    float shadowVolumeBlendBegin = 30.0f;
    float shadowVolumeBlendEnd = 65.0f;
    float shadowVolumeLen = 70.0f;
    float circleShadowIntensityMultiplier = 0.5f;
    float shadowDepthBias = 0.0f;
    float shadowDepthAlphaBias = 0.0f;
    // Shadows of mesh objects fade out between these camera distances.
    float shadowBlendStart = 400.0f;
    float shadowBlendEnd = 700.0f;
    float maxShadowLenFactor = 0.7f;
};

class CProjectedShadowManager
{
public:
    static constexpr int32_t kAtlasSize = 512;
    static constexpr int32_t kMaxBlurTaps = 7;

    CProjectedShadowManager();
    virtual ~CProjectedShadowManager();
    CProjectedShadowManager(const CProjectedShadowManager&) = delete;
    CProjectedShadowManager& operator=(const CProjectedShadowManager&) = delete;

    // Deletes both targets and makes them again in the "Projected" mode.
    void Init();
    // Makes each missing target; the full-screen effects call it for their glow buffers.
    void CreateTargets();
    void Close();

    void BeginFrame();
    void AddProjector(CShadowCaster* caster, const float casterBox[6], const CVector3& lightPosition,
                      const CVector3& centre, const CVector3& right, const CVector3& up, float minX,
                      float minY, float maxX, float maxY, float nearPlane, float farPlane, float opacity);
    void AddCircleShadow(const CVector3& point, float halfSize, float strength);
    // The frame's passes; the render-queue flush calls it before sorting the queue.
    void Render();
    void EndFrame();
    // Gives every projector its atlas cell (atlasCellSize 0 when none fits).
    void PackAtlas();

    // Passes (ProjectedShadowPasses.cpp).
    void RenderProjector(CShadowProjector& projector);
    // The projector's volume (far corners, world planes) and the candidates inside it;
    // returns how many receivers it has.
    int32_t CollectReceivers(CShadowProjector& projector);
    // Lists each receiver of this frame's queued materials once.
    void GatherCandidates();
    void BlurAtlas();
    // The receiver material; false when the pool refused it.
    bool BuildReceiverMaterial(const CShadowProjector& projector, const Matrix* worldMatrix,
                               const Matrix& base, const float projection[4], const float depthRange[4],
                               CVertexBuffer* vertexBuffer, uint16_t rawFormat, intptr_t rawLayout,
                               int32_t firstIndex, CIndexBuffer* indexBuffer, int32_t baseVertex,
                               int32_t indexCount, TextureHandle* atlasTexture, TextureHandle* alphaTexture,
                               bool twoSided, bool hardwareProjection);

    // Taps of the blur pass for the device's texture units (at least 1).
    int32_t GetBlurTapCount() const;

    std::vector<CShadowProjector>& GetProjectors() { return m_projectors; }
    const std::vector<CShadowReceiver*>& GetCandidates() const { return m_candidates; }
    const std::vector<CShadowReceiver*>& GetReceivers() const { return m_receivers; }
    // (projector, intensity) pairs blurred by the last Render.
    struct DrawnCell
    {
        CShadowProjector* projector;
        float intensity;
    };
    const std::vector<DrawnCell>& GetDrawn() const { return m_drawn; }
    int32_t GetAtlasSize() const { return m_atlasSize; }
    CRenderTextureTarget* GetAtlas() const { return m_atlas.get(); }
    CRenderTextureTarget* GetCasterAtlas() const { return m_casterAtlas.get(); }
    int32_t GetStamp() const { return m_stamp; }
    int32_t GetTriangleCount() const { return m_triangleCount; }
    // Shadow triangles of the last finished frame (the frame statistics' counter).
    int32_t GetFrameShadowTriangles() const { return m_frameShadowTriangles; }
    const CVector3* GetVolumePoints() const { return m_volumePoints; }
    const Matrix& GetClipPlaneMatrix() const { return m_clipPlaneMatrix; }
    CHardwareShader* GetProjectionShader(bool alpha) const
    {
        return alpha ? m_projectionAlphaShader : m_projectionShader;
    }
    // The system textures (ids in the texture manager; -1 until the first frame).
    int32_t GetGradientTexture() const { return m_gradientTexture; }
    int32_t GetMaskTexture() const { return m_maskTexture; }
    int32_t GetCircleTexture() const { return m_circleTexture; }
    // What the last blur pass drew for each cell: its intensity, the tap spread O, the
    // gradient coordinate g and the vertex weight; kept until the next blur.
    struct BlurRecord
    {
        float intensity;
        float spread;
        float gradient;
        int32_t weight;
    };
    const std::vector<BlurRecord>& GetLastBlur() const { return m_lastBlur; }
    int32_t GetLastBlurTaps() const { return m_lastBlurTaps; }

    ProjectedShadowTuning tuning;

private:
    void DeleteTargets();
    // Ranges that receiver materials draw from other objects' index buffers, kept until
    // the next frame starts.
    CPrimitiveRange* AllocReceiverRange(CIndexBuffer* indexBuffer);

    std::vector<CShadowProjector> m_projectors;
    std::vector<CShadowReceiver*> m_candidates;
    std::vector<CShadowReceiver*> m_receivers;
    std::vector<DrawnCell> m_drawn;
    int32_t m_atlasSize = kAtlasSize;
    std::unique_ptr<CRenderTextureTarget> m_atlas;
    std::unique_ptr<CRenderTextureTarget> m_casterAtlas;
    CHardwareShader* m_projectionShader = nullptr;
    CHardwareShader* m_projectionAlphaShader = nullptr;
    int32_t m_triangleCount = 0;
    int32_t m_frameShadowTriangles = 0;
    int32_t m_stamp = 0;
    int32_t m_gradientTexture = -1;
    int32_t m_maskTexture = -1;
    int32_t m_circleTexture = -1;
    uint8_t m_clearAtlas = 0;
    uint8_t m_clearCasterAtlas = 0;
    CVector3 m_volumePoints[5];
    Matrix m_clipPlaneMatrix = Matrix::IDENTITY;
    std::vector<std::unique_ptr<CPrimitiveRange>> m_receiverRanges;
    int32_t m_receiverRangesUsed = 0;
    int32_t m_lastBlurTaps = 0;
    std::vector<BlurRecord> m_lastBlur;
};

extern CProjectedShadowManager gProjectedShadowManager;
