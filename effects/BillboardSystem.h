// CBillboardSystem: one textured, camera-facing quad with everything that shapes it: its
// texture and shader, size and pivot, camera alignment, colours that change with the
// viewing angle and blink or fade over time, an animated texture window, render states, a
// reflection mode and fades by the distance to the camera. Every owner that shows
// billboards embeds its own copy; the system draws itself into the per-frame pool.
#pragma once

#include "core/BoundingBox.h"
#include "core/GameTime.h"
#include "core/Vector.h"
#include "files/Item.h"
#include "render/HardwareShaderParamPackage.h"

#include <cstdint>

class ChunkSaver;
class CMaterial;
class CMeshDataPool;
class Matrix;

class CBillboardSystem : public CItem
{
public:
    // Bytes of the stored data block "bs_1".
    static constexpr int32_t kBlockSize = 364;
    // Alpha, factors and fades below this are invisible.
    static constexpr float kInvisible = 1.0f / 255.0f;

    enum FaceCamera : int32_t
    {
        FACE_NONE = 0,
        FACE_ROTATE_XYZ = 1,
        FACE_ROTATE_Y = 2,
        FACE_ROTATE_X = 3,
        FACE_ROTATE_Z = 4,
        FACE_REFLECTION = 5,
    };
    // Rows of the blend table the billboard code tells apart.
    static constexpr int32_t kBlendAdd = 1;
    static constexpr int32_t kBlendAddWithAlpha = 2;
    static constexpr int32_t kBlendModulate = 3;
    static constexpr int32_t kBlendAlpha = 4;
    static constexpr int32_t kBlendInvAlpha = 5;
    static constexpr int32_t kBlendRowCount = 10;
    static constexpr int32_t kSortModeCount = 8;
    static constexpr int32_t kAnimationModeCount = 10;

    CBillboardSystem();
    // Releases both textures.
    ~CBillboardSystem() override;

    const char* GetClassName() const override { return "CBillboardSystem"; }
    const CPropertyList* GetPropertyList() const override;

    // Prepares the system after its variables changed or were loaded: current colour from
    // "Color", both textures (re)loaded, the clocks restarted at time zero and the shader
    // package's textures loaded.
    void LoadResources();
    // Gives both textures back; their indices become 0.
    void ReleaseResources();
    // Restarts the clocks at a counter time (less the time offset), the texture window and
    // the node-colour ratios.
    void RestartAnimation(const CGameTime& time);
    // Advances the texture window and the colour animation to `now`; true when the
    // animation has come to rest and the owner may stop its per-frame updates.
    bool UpdateAnimation(const CGameTime& now);
    // The colour to draw with when the billboard is oriented by m.
    Vector ComputeColor(const Matrix& m) const;
    // The quad's reach in its own frame, by the camera alignment.
    CBoundingBox GetLocalBoundingBox() const;
    // The share of light (0..1) that passes the billboard placed by m along a ray from
    // start: ray.w == 0 gives a direction, anything else an end point.
    float GetRayTransmission(const Matrix& m, const Vector& start, const Vector& ray) const;
    bool CastsLightmapShadow() const;

    // Savegame form through the main chunk file: "bs_1", "tx_f", "rt_f", then "AdvS" around
    // the shader package's chunks. The owner calls LoadResources after loading.
    void Serialize();
    // The same through a given chunk file, the package's chunks directly, and
    // LoadResources when reading.
    void SerializeWith(ChunkSaver& file);

    // --- Drawing ---
    // One billboard as its own pool object (gMeshDataPool). fadeIn and fadeOut cut the quad
    // horizontally: the share left of fadeIn fades in, the share right of fadeOut fades out.
    void Draw(const Matrix& m, float alphaScale, float fadeIn = 0.0f, float fadeOut = 1.0f);
    // Writes four world-space vertices (position, colour, one texture set) and six indices
    // into the object the caller opened on the pool; false when nothing was written (the
    // billboard is invisible), so the caller's base index stays.
    bool DrawPacked(CMeshDataPool& pool, const Matrix& m, float alphaScale, float colourScale,
                    int32_t baseVertex);
    // The editor's outline (and the reflection rectangle in the reflection mode).
    void DrawOutline(const Vector& colour, const Matrix& m);
    // The render states, shader and textures the billboard draws with (its colour aside):
    // reflected, the reflection texture in stage 0 and the main one in stage 1; with
    // vertexColours the vertices carry the colour.
    void ApplyMaterial(CMaterial& material, bool reflected, bool vertexColours);
    // --- end drawing ---

    int32_t GetTextureIndex() const { return m_textureIndex; }
    int32_t GetReflectionTextureIndex() const { return m_reflectionTextureIndex; }
    // The distance fade of the last draw.
    float GetDistanceFade() const { return m_distanceFade; }

    // Variables, in list order.
    CHardwareShaderParamPackage Advanced_shader;
    char* Texture_file = nullptr;
    char* Reflection_texture_file = nullptr;
    // The data block "bs_1" runs from here to the node-2 ratio.
    int32_t s_billboardsystem_blk1_begin = 0;
    int32_t Face_camera = FACE_ROTATE_XYZ;
    int32_t Two_sided = 0;
    Vector Color{1.0f, 1.0f, 1.0f, 1.0f};
    float Tiles = 1.0f;
    float Size = 10.0f;
    float Aspect = 1.0f;
    float Offset = 0.0f;
    int32_t Alpha_test = 1;
    int32_t Alpha_write = 0;
    int32_t Color_write = 1;
    float Alpha_test_level = 0.01f;
    int32_t Fogged = 1;
    int32_t Depth_test = 1;
    int32_t Depth_write = 0;
    int32_t Clamp_texture = 1;
    int32_t Forced_sort_mode = 0;
    int32_t Blend_function = kBlendAddWithAlpha;
    int32_t Use_y_angle_only = 0;
    int32_t Ignore_face_camera_in_nodes = 0;
    float Node_1_angle = 90.0f;
    Vector Node_1_color{1.0f, 1.0f, 1.0f, 1.0f};
    float Node_2_angle = 90.0f;
    Vector Node_2_color{1.0f, 1.0f, 1.0f, 0.0f};
    float Texture_center_U = 0.5f;
    float Texture_center_V = 0.5f;
    int32_t Special_blend_mode = 0;
    int32_t Cast_lightmap_shadow = 0;
    float Reflection_source_distance = 5.0f;
    float Reflection_rectangle_aspect = 1.0f;
    float Reflection_texture_size = 1.0f;
    float Reflection_texture_aspect = 1.0f;
    float Reflection_texture_Uofs = 0.0f;
    float Reflection_texture_Vofs = 0.0f;
    int32_t Flare_animation_mode = 0;
    float Flare_animation_square_fill = 0.5f;
    float Flare_animation_cycle_time = 1.0f;
    float Delay_time_after_cycle = 0.0f;
    float Delay_time_after_cycle_rnd = 0.0f;
    float Flare_animation_time_offset = 0.0f;
    Vector Flare_secondary_color{1.0f, 1.0f, 1.0f, 0.1f};
    float Texture_U_drift = 0.0f;
    float Texture_V_drift = 0.0f;
    int32_t Texture_U_repeat = 0;
    int32_t Texture_V_repeat = 0;
    float Texture_animation_cycles = 0.0f;
    float Vertex_Animation_X_Speed = 0.0f;
    float Vertex_Animation_X_Amplitude = 0.0f;
    float Vertex_Animation_Y_Speed = 0.0f;
    float Vertex_Animation_Y_Amplitude = 0.0f;
    float Vertex_Animation_Z_Speed = 0.0f;
    float Vertex_Animation_Z_Amplitude = 0.0f;
    float Center_blend_start = 0.0f;
    float Center_blend_end = 0.0f;
    float Distance_blend_start = 0.0f;
    float Distance_blend_end = 0.0f;

    // Run-time state, saved with the block.
    CGameTime lastChangeTime;
    CGameTime textureStartTime;
    CGameTime cycleStartTime;
    Vector currentColor{0.0f, 0.0f, 0.0f, 0.0f};
    // The texture window shown: origin and tile size.
    float textureU = 0.0f;
    float textureV = 0.0f;
    float textureWidth = 1.0f;
    float textureHeight = 1.0f;
    // The object manager's synchronisation slot the owner follows; -1 for none.
    int32_t syncSlot = -1;
    // The node colours over "Color" per red, green and blue.
    Vector node1Ratio{0.0f, 0.0f, 0.0f, 0.0f};
    Vector node2Ratio{0.0f, 0.0f, 0.0f, 0.0f};

private:
    // The quad in the billboard's own frame, and its texture window.
    struct Quad
    {
        float x0, x1, y0, y1;
        float w, h, cu, cv;
    };
    Quad GetQuad() const;
    // The enumerations as used: a stored value out of range acts as the default.
    int32_t GetFaceCamera() const;
    int32_t GetBlendFunction() const;
    int32_t GetSortMode() const;
    // The block written and read field by field.
    void StoreBlock(uint8_t* out) const;
    void LoadBlock(const uint8_t* in);
    void SerializeParts(ChunkSaver& file, bool wrapShader);
    // The upper edge's sway at the current game time: right, left, up and depth shifts.
    void ComputeSway(float out[4]) const;
    // The distance fade of a draw placed by b (1 without a view camera or fades).
    float ComputeDistanceFade(const Matrix& b) const;

    int32_t m_textureIndex = 0;
    int32_t m_reflectionTextureIndex = 0;
    float m_distanceFade = 0.0f;
};
