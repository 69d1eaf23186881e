// CSceneMainFeel: the settings group of a scene (scene scope): ambient and fog colours,
// lightmap and terrain parameters, the sky and the shader references of the full-screen
// effects. The engine keeps the group "Current scene"; scene parameter boxes make their
// own, and gCurrentSceneFeel is the one in force. The full-screen effect manager blends
// the groups by their blend values, runs their timed shader-parameter changes and draws
// their skies.
//
// The public data members are the group's variables, in the order of its descriptor list
// (schemas/SceneMainFeelSchema.cpp); the runs between the s_scene_blk markers are what
// savegames carry as the raw chunks "sc_1", "sc1a", "sc_2" and "sc_3".
#pragma once

#include "core/DynArray.h"
#include "core/GameTime.h"
#include "files/Feel.h"
#include "render/HardwareShaderParamPackage.h"

#include <cstdint>
#include <memory>

class CBaseObject;
class CFSEffectItem;
class CIndexBuffer;
class CMaterial;
class CPrimitiveRange;
class CVertexBuffer;

// Easing curves of blends and parameter transitions; other values ease linearly.
constexpr int32_t SCENE_EASING_LINEAR = 0;
constexpr int32_t SCENE_EASING_SINE_IN = 1;
constexpr int32_t SCENE_EASING_SINE_OUT = 2;
constexpr int32_t SCENE_EASING_SINE_IN_OUT = 3;

// The packages the shader parameter setters address.
constexpr int32_t SCENE_PACKAGE_FULL_SCREEN = 0;
constexpr int32_t SCENE_PACKAGE_GLOW_DETECTION = 1;
constexpr int32_t SCENE_PACKAGE_GLOW_BLUR = 2;
constexpr int32_t SCENE_PACKAGE_COUNT = 3;

// The two sky meshes.
constexpr int32_t SCENE_SKY_CYLINDER = 0;
constexpr int32_t SCENE_SKY_CEILING = 1;
constexpr int32_t SCENE_SKY_MESH_COUNT = 2;

// The group's own blend value (its weight among the blended groups).
struct SceneEffectBlend
{
    uint8_t active = 0;
    // The real-time clock instead of the game clock.
    uint8_t realTime = 0;
    CGameTime startTime;
    float duration = 0.0f;
    float startValue = 0.0f;
    float targetValue = 0.0f;
    float currentValue = 0.0f;
    int32_t easing = SCENE_EASING_SINE_IN_OUT;
};

// One timed change of a shader parameter of a package. A float parameter uses the first
// component of the values.
struct SceneParameterTransition
{
    CGameTime startTime;
    float duration = 0.0f;
    uint8_t easing = 0;
    uint8_t isVector = 0;
    uint8_t package = 0;
    uint8_t index = 0;
    uint8_t realTime = 0;
    float startValue[4] = {};
    float targetValue[4] = {};
};

class CSceneMainFeel : public CFeel
{
public:
    // Room of the reverb database's file name: 259 characters and the terminator.
    static constexpr size_t kDatabaseNameSize = 260;
    static constexpr int32_t kFloatParameters = ShaderParameterBlock::kFloats;
    static constexpr int32_t kVectorParameters = ShaderParameterBlock::kVectors;
    // Segments of each sky ring around the vertical axis.
    static constexpr int32_t kSkySegments = 128;
    // Durations and values at or below this count as none.
    static constexpr float kEpsilon = 1e-6f;

    // Sets the editor's remembered view state, then SetDefaults.
    explicit CSceneMainFeel(const char* name);
    // Leaves the full-screen effect manager and clears gSceneMainFeel and
    // gCurrentSceneFeel when they point here.
    ~CSceneMainFeel() override;
    const char* GetClassName() const override { return "CSceneMainFeel"; }
    const CPropertyList* GetPropertyList() const override;
    // Refreshes the descriptors and drops the sky (it is rebuilt from the new values).
    // The group in force then gets the standard sky shader where its sky references are
    // empty, refreshes the scene root and takes over the full-screen effects at once;
    // another group already in the manager has its item rebuilt. "Current scene" passes
    // Terrain_cell_size to the terrain.
    void UpdateProperties() override;
    // The group's chunks in the engine's chunk file (gChunkSaver): mode
    // ChunkSaver::MODE_WRITE or MODE_READ, which must be the chunk file's direction.
    virtual void Serialize(int32_t mode);

    // Leaves the full-screen effect manager, resets the blend, drops the queued parameter
    // transitions and the sky, and gives every variable its default.
    void SetDefaults();
    // Makes the group the one in force and blends the full-screen effects over to it in
    // time seconds on the game clock with the easing.
    void Activate(float time, int32_t easing);

    // Starts the blend from the current value towards target; a duration at or below
    // kEpsilon sets the value at once and stops any blend.
    void SetBlend(float target, float duration, bool realTime, int32_t easing);
    // Advances the blend and the parameter transitions to the clocks' present time
    // (gGame's frame time or system time); finished transitions are dropped. True while
    // the blend runs or its value is above kEpsilon.
    bool UpdateTransition();
    const SceneEffectBlend& GetBlend() const { return m_blend; }
    float GetBlendValue() const { return m_blend.currentValue; }
    // t in 0..1 eased by the curve (SCENE_EASING_*; other values: t).
    static float Ease(int32_t easing, float t);

    // index 0..7 (float) or 0..9 (vector), package SCENE_PACKAGE_*; anything else does
    // nothing. A duration at or below 0 sets the parameter at once in the package and in
    // the bound effect item's material; a positive one replaces any queued transition of
    // that parameter with one from its present value.
    void SetFloatShaderParameter(int32_t index, float value, float duration, int32_t easing, int32_t package,
                                 bool realTime);
    void SetVectorShaderParameter(int32_t index, const float value[4], float duration, int32_t easing,
                                  int32_t package, bool realTime);
    // The index of the package shader's float or vector variable of that name; -1 when
    // missing, without a shader or for a package outside 0..2.
    int32_t GetFloatParameterIndex(int32_t package, const char* name) const;
    int32_t GetVectorParameterIndex(int32_t package, const char* name) const;
    void SetFloatShaderParameterByName(const char* name, float value, float duration, int32_t easing,
                                       int32_t package, bool realTime);
    void SetVectorShaderParameterByName(const char* name, const float value[4], float duration,
                                        int32_t easing, int32_t package, bool realTime);
    // The package the setters call package (SCENE_PACKAGE_*), or null.
    CHardwareShaderParamPackage* GetParameterPackage(int32_t package);
    int32_t GetTransitionCount() const { return m_transitions.GetCount(); }
    const SceneParameterTransition& GetTransition(int32_t i) const { return m_transitions[i]; }

    // Deletes the sky meshes and marks them released.
    void ReleaseSceneResources();
    // Builds the sky cylinder and ceiling (released first), each a ring mesh of
    // kSkySegments segments with its buffers and a material of the group's sky shader.
    void BuildSky();
    // A positive value with Render_sky on builds the sky when needed, stores the value as
    // the sky materials' alpha scale and queues them; otherwise nothing is drawn.
    void RenderSky(float value);
    bool IsSkyBuilt() const { return m_skyBuilt; }
    bool AreSceneResourcesReleased() const { return m_resourcesReleased; }
    // The material of a sky mesh (SCENE_SKY_*), or null while not built.
    const CMaterial* GetSkyMaterial(int32_t mesh) const;

    // The item the manager built for the group; a different item bound before is told to
    // drop the group. Null unbinds.
    void BindEffectItem(CFSEffectItem* item);
    CFSEffectItem* GetEffectItem() const { return m_effectItem; }
    // The scene parameter box that embeds the group; null for "Current scene".
    CBaseObject* GetOwnerBox() const { return m_ownerBox; }
    void SetOwnerBox(CBaseObject* box) { m_ownerBox = box; }

    int32_t s_scene_blk1_begin = 0;
    int32_t Disable_AI_Map = 0;
    float Scene_ambient_color[4] = {};
    float Game_ambient_color[4] = {};
    float No_lightmap_ambient_color[4] = {};
    int32_t Fog_mode = 0;
    float Fog_color[4] = {};
    float Linear_fog_start = 0.0f;
    float Linear_fog_end = 0.0f;
    float Visibility_end = 0.0f;
    float Aiming_limit = 0.0f;
    float Lightmap_blur_radius = 0.0f;
    float Lightmap_soft_samples_scale = 0.0f;
    int32_t Terrain_lightmap_size = 0;
    int32_t Lightmap_compression = 0;
    int32_t Screen_tesselation_factor = 0;
    float Effect_color[4] = {};
    int32_t s_scene_blk1_end = 0;
    CHardwareShaderParamPackage Glow_detection_shader;
    int32_t s_scene_blk1a_begin = 0;
    int32_t Number_of_glow_passes = 0;
    int32_t s_scene_blk1a_end = 0;
    CHardwareShaderParamPackage Glow_blur_shader;
    CHardwareShaderParamPackage Full_screen_shader;
    int32_t s_scene_blk2_begin = 0;
    int32_t Visible_terrain_size = 0;
    int32_t Terrain_degradation_factor = 0;
    float Terrain_cell_size = 0.0f;
    float Shadow_color[4] = {};
    char EAX_Manager_Database[kDatabaseNameSize] = {};
    float Background_color[4] = {};
    float Alternative_background_color[4] = {};
    int32_t Render_sky = 0;
    float Sky_cylinder_down_limit = 0.0f;
    float Sky_cylinder_up_limit = 0.0f;
    float Sky_cylinder_down_radius = 0.0f;
    float Sky_cylinder_up_radius = 0.0f;
    int32_t s_scene_blk2_end = 0;
    CHardwareShaderParamPackage Sky_cylinder_basic_shader;
    int32_t s_scene_blk3_begin = 0;
    float Sky_ceiling_level = 0.0f;
    float Sky_ceiling_inner_radius = 0.0f;
    float Sky_ceiling_outer_radius = 0.0f;
    int32_t s_scene_blk3_end = 0;
    CHardwareShaderParamPackage Sky_ceiling_basic_shader;
    int32_t SAVE_maximized_viewport = 0;
    float SAVE_central_point_X = 0.0f;
    float SAVE_central_point_Y = 0.0f;
    int32_t SAVE_visibleRolledView = 0;
    int32_t SAVE_left_docking_window_size = 0;
    int32_t SAVE_rolledViewsVisible = 0;
    int32_t Lightmap_shadowing = 0;
    int32_t Lightmap_soft_shadowing = 0;
    int32_t Lightmap_soft_shadow_scale_samples_nr = 0;
    int32_t Lightmap_terrain_shadowing = 0;
    int32_t Lightmap_dust = 0;
    int32_t Lightmap_supersampling = 0;
    int32_t Lightmap_blur = 0;
    float Initial_X_position_on_Schematic_View = 0.0f;
    float Initial_Y_position_on_Schematic_View = 0.0f;

private:
    struct SkyMesh
    {
        std::unique_ptr<CVertexBuffer> vertices;
        std::unique_ptr<CIndexBuffer> indices;
        std::unique_ptr<CPrimitiveRange> range;
        std::unique_ptr<CMaterial> material;
    };

    // Empty sky shader references get the built-in sky shader.
    void FillEmptySkyShaders();
    // Writes a parameter into the package and the bound item's material.
    void ApplyFloatParameter(int32_t package, int32_t index, float value);
    void ApplyVectorParameter(int32_t package, int32_t index, const float value[4]);
    // Queues a transition, replacing any of the same kind, package and index.
    void QueueTransition(const SceneParameterTransition& transition);
    void BuildSkyMesh(SkyMesh& mesh, bool ceiling, CHardwareShaderParamPackage& package);
    void SerializeBlend(bool reading);
    void SerializeTransitions(bool reading);

    SceneEffectBlend m_blend;
    CDynArray<SceneParameterTransition> m_transitions;
    SkyMesh m_sky[SCENE_SKY_MESH_COUNT];
    bool m_skyBuilt = false;
    bool m_resourcesReleased = true;
    CFSEffectItem* m_effectItem = nullptr;
    CBaseObject* m_ownerBox = nullptr;
};

// The group "Current scene"; null while it does not exist.
extern CSceneMainFeel* gSceneMainFeel;
// The scene group in force: "Current scene" or the group of an active scene parameter box.
extern CSceneMainFeel* gCurrentSceneFeel;
