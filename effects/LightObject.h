// CLightObject: the scene object of a light (point, spot and directional lights derive
// from it). It holds its light record and the variables of a light: when and what it
// lights, its soft shadows, its fall-off, the animation of its colour and its lens flare
// with the flare's own animation.
//
// The public data members from s_lightobject_blk1_begin on are the light's variables, in
// the order of its descriptor list (schemas/ObjectSchemas.cpp). The questions the editor's
// lightmap computation asks a light are answered in LightObjectLightmap.cpp.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "effects/LightmapShadowRecords.h"
#include "scene/BaseObject.h"
#include "scene/LightObjectHooks.h"
#include "scene/LightSource.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class ChunkSaver;
class CSceneParamsBoxObject;
class CTerrainGridCell;

// Light_animation_mode and Flare_animation_mode.
constexpr int32_t LIGHT_ANIMATION_NONE = 0;
constexpr int32_t LIGHT_ANIMATION_SINE = 1;
constexpr int32_t LIGHT_ANIMATION_RANDOM = 2;
constexpr int32_t LIGHT_ANIMATION_SQUARE = 3;
constexpr int32_t LIGHT_ANIMATION_SYSTEM_1 = 4;
constexpr int32_t LIGHT_ANIMATION_SYSTEM_2 = 5;
constexpr int32_t LIGHT_ANIMATION_CONST_RANDOM_0 = 6;
constexpr int32_t LIGHT_ANIMATION_CONST_RANDOM_3 = 9;

class CLightObject : public CBaseObject
{
public:
    // Room of the flare texture's file name: 59 characters and the terminator.
    static constexpr size_t kFlareTextureSize = 60;

    // Bytes of the chunk "lo_1".
    static constexpr int32_t kRecordSize = 360;
    // Editor colours of a dynamic light and of any other.
    static const Vector kDynamicEditorColor;
    static const Vector kStaticEditorColor;

    // A light object carries TYPE_LIGHT; its record belongs to it.
    CLightObject();
    ~CLightObject() override;

    const char* GetClassName() const override { return "CLightObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CLightObject)); }

    // The light source follows the variables: its ranges (through SetScale), its colour
    // Color, its flag bits from the switches (Dynamic_light, Prioritize_light,
    // Affects_characters, Casts_dynamic_shadows, Specular_source) and its light model;
    // whether it shines is kept. Both animated colours start again from their bases.
    void UpdateProperties() override;
    // Places the light source by the location matrix (position from the translation, the
    // axis from its z row) and registers it where objects find it.
    void UpdateLocation(int32_t rebuild, int32_t children) override;
    // Names the object; the animated colours start from their bases.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    // A light none of the run-time switches is on for lights nothing while the game runs
    // (the editor's lightmaps use it): the game drops it with the other editor objects.
    bool IsEditorObject() const override;
    // An unselected light shows in blue when dynamic, else in red.
    void Select(int32_t mode) override;

    // Lights are drawn only as editor helpers: never in passes that ask so (flag 0x200),
    // in the game's view only with the Game debug setting "Display_lights".
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    // Lights enter the object grid and the sectors only while "Display_lights" is on.
    bool HasVisibleGeometry() const override;
    // The helper of the kind in its editor colour: for a point light an axis cross, the
    // sphere of End_falloff (dimmed) and, where the start counts, that of Start_falloff.
    void Render(int32_t passKind, int32_t flags) override;
    // A point light's reach: the cube of End_falloff.
    void GetMyBoundingBox(CBoundingBox& box) override;
    // The object's world position, one unit higher.
    void GetTopCenter(CVector3& point) override;

    // The per-frame update is wanted by scripts and while either animation runs.
    bool NeedsUpdate() override;
    // The start of play asks for per-frame updates when either colour animates and starts
    // both animation clocks at the game's start time.
    bool GameStart(const CGameTime& time, int32_t kind, bool flag) override;
    void GameStop() override;
    // Whether the light asks the object manager for its per-frame animation.
    bool WantsFrameUpdates() const { return (flagByte1 & OBJFLAG1_ANIMATING) != 0; }

    // The object's chunks, then "lo_1" and the light source's "li_1" (SerializeWith).
    void Serialize(int32_t phase) override;
    // "lo_1" and "li_1" through a given chunk file, both directions. A chunk of another
    // size is skipped (logged) and the object keeps what it held; the light is listed
    // again where its loaded place puts it.
    virtual void SerializeWith(ChunkSaver& file);

    // Lists the light in the scene's light grid: a directional light in the whole-map cell,
    // others in the squares its range covers (moved there when already listed, and taken
    // out of where its former kind was listed). UnregisterLight takes it out.
    void RegisterLight();
    void UnregisterLight();

    CLightSource& GetLightSource() { return m_light; }
    const CLightSource& GetLightSource() const { return m_light; }
    // What the scene parameter boxes weigh the light's effect by (0 to 1).
    float GetZoneWeight() const { return m_light.zoneWeight; }
    void SetZoneWeight(float weight) { m_light.zoneWeight = weight; }

    // --- The light's own operations, in slot order ---
    // Any of Dynamic_light, Affects_characters, Casts_dynamic_shadows, Specular_source.
    virtual bool IsRuntimeLight() const;
    // The light source's attenuations at a squared distance (a directional light: 1).
    virtual float GetAttenuation(float squaredDistance) const;
    // The light reaching a surface point with a normal from the light's position (w 0: a
    // direction towards the light): the cosine of the incidence times the model
    // attenuation when that is at most 1. A surface facing away gets 0, or with twoSided
    // the mirrored cosine; a point within 1e-6 of the light gets 0.
    virtual float GetIncidentIntensity(const CVector3& point, const CVector3& normal,
                                       const Vector& lightPosition, bool twoSided) const;
    virtual float GetModelAttenuation(float squaredDistance) const;
    // Adds to the occluder list the objects that can shadow the grid cell (x, z) from
    // this light, each once.
    virtual void CollectOccluders(int32_t cellX, int32_t cellZ);
    // Adds the objects that can shadow the box, keeping the list sorted by identity; the
    // reference object places a directional light's far point.
    virtual void CollectOccludersForBox(CBaseObject* reference, const CBoundingBox& receiver);
    // Adds every plain mesh (and lightmap dust box while the scene uses dust) of the grid
    // cells between the light and the object's box, except results of hierarchy
    // optimisation.
    virtual void CollectObjectsNearBox(CBaseObject* object);
    virtual void ClearOccluders();
    // Switches the light source on or off; without an animation mode the current colour
    // goes back to the base colour (Color). The light takes the current colour times the
    // intensity.
    virtual void Enable(bool enable);
    // Whether (and how much) the light counts at a point under the scene parameter boxes
    // by Light_mode: allBoxes are the scene's lightmap boxes, ownBoxes the boxes of the
    // light's object sets (CollectOwnParamsBoxes).
    virtual bool IsInsideZone(const CVector3& point, const std::vector<CSceneParamsBoxObject*>& allBoxes,
                              const std::vector<CSceneParamsBoxObject*>& ownBoxes) const;
    virtual float GetZoneWeightAt(const CVector3& point, const std::vector<CSceneParamsBoxObject*>& allBoxes,
                                  const std::vector<CSceneParamsBoxObject*>& ownBoxes) const;
    // --- end of the light's own operations ---

    // --- Lightmap queries ---
    // The scene's soft shadowing is on and the light has samples and a range.
    bool HasSoftShadows() const;
    // Soft_shadow_range_samples, scaled by the scene's sample scale when it asks so (at
    // least 1 then).
    int32_t GetSoftShadowSamples() const;
    float GetSoftShadowBlurRange() const;
    // The sampler for the present settings, built on demand; null without soft shadows.
    const CSoftShadowSampler* GetSoftShadowSampler();
    // An object deleted while listed is no longer named: the list never holds a deleted
    // object. A pass that may delete objects while it walks the list walks a copy.
    const std::vector<CBaseObject*>& GetOccluders() const { return m_occluders; }
    // The scene parameter boxes among the members of the light's object sets.
    void CollectOwnParamsBoxes(std::vector<CSceneParamsBoxObject*>& boxes);
    // The occluder list names newObject instead of oldObject (drops it for null).
    void RenumberLightReferences(CBaseObject* oldObject, CBaseObject* newObject) override;
    // --- end lightmap queries ---

    // --- Script steering ---
    // A time other than 0 fades the intensity from its present value to `intensity` over
    // that many seconds (the object joins the per-frame update) and switches the light on;
    // time 0 sets the intensity at once, gives the light its current colour times the
    // intensity, and switches it on above 1e-6, else off.
    void Fade(float time, float intensity);
    bool IsEnabled() const { return (m_light.flags & LIGHT_ON) != 0; }
    void EnableAnimation(bool enable) { m_animationEnabled = enable; }
    bool IsAnimationEnabled() const { return m_animationEnabled; }
    void SetBaseColor(const Vector& colour) { Color = colour; }
    void SetBaseColor(float r, float g, float b, float a = 1.0f) { Color = Vector(r, g, b, a); }
    void SetSecondaryColor(const Vector& colour) { Light_secondary_color = colour; }
    void SetSecondaryColor(float r, float g, float b, float a = 1.0f)
    {
        Light_secondary_color = Vector(r, g, b, a);
    }
    // Sets both animation modes, restarts the clocks, and joins the per-frame update for a
    // mode other than 0.
    void SetAnimationMode(int32_t mode);
    // Light cycle and flare cycle start (and their last changes) at now less each time
    // offset.
    void RestartAnimationClocks(const CGameTime& now);
    // The colour animation of the flare and the light and a running fade, at `now`; the
    // light source takes fade factor x current light colour.
    void UpdateAnimation(const CGameTime& now);
    void AnimateAt(const CGameTime& now, bool) override { UpdateAnimation(now); }
    // Point and spot lights: x and y are Start_falloff and End_falloff (the one not just
    // moved gives way so the start stays below the end) and the light's range follows.
    void SetScale(const CVector3& scale) override;
    void GetScale(CVector3& scale) const override;
    float GetIntensity() const { return m_intensity; }
    const Vector& GetCurrentColor() const { return m_currentColor; }
    // The fade in progress: from, to, start and length in seconds (0: none).
    float GetFadeStart() const { return m_fadeFrom; }
    float GetFadeTarget() const { return m_fadeTo; }
    const CGameTime& GetFadeStartTime() const { return m_fadeStartTime; }
    float GetFadeDuration() const { return m_fadeDuration; }
    const CGameTime& GetLightAnimationStart() const { return m_lightClock; }
    const CGameTime& GetFlareAnimationStart() const { return m_flareClock; }
    const Vector& GetCurrentFlareColor() const { return m_currentFlareColor; }
    // --- end script steering ---

    int32_t s_lightobject_blk1_begin = 0;
    int32_t Dynamic_light = 0;
    int32_t Prioritize_light = 0;
    int32_t Affects_characters = 0;
    int32_t Affects_lightmaps = 1;
    int32_t Casts_dynamic_shadows = 0;
    int32_t Light_mode = LIGHT_MODE_ALWAYS;
    int32_t Dynamic_light_mode = LIGHT_MODE_ALWAYS;
    Vector Color{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t Specular_source = 0;
    int32_t Cast_shadows = 1;
    float Soft_shadow_range = 2.0f;
    float Soft_shadow_rangeXmult = 1.5f;
    int32_t Soft_shadow_range_samples = 2;
    float Soft_shadow_blur_range = 1.5f;
    int32_t Light_model_mode = LIGHT_MODEL_SOFTIMAGE;
    float Start_falloff = 50.0f;
    float End_falloff = 150.0f;
    int32_t Light_animation_mode = LIGHT_ANIMATION_NONE;
    float Light_animation_square_fill = 0.5f;
    float Light_animation_cycle_time = 1.0f;
    float Light_delay_time_after_cycle = 0.0f;
    float Light_delay_time_after_cycle_rnd = 0.0f;
    float Light_animation_time_offset = 0.0f;
    int32_t Light_animation_sync_id = -1;
    Vector Light_secondary_color{1.0f, 1.0f, 1.0f, 0.1f};
    Vector Flare_color{1.0f, 1.0f, 1.0f, 0.1f};
    float Flare_size = 1.0f;
    float Flare_offset = 0.0f;
    char Flare_texture_file[kFlareTextureSize] = {};
    int32_t Flare_animation_mode = LIGHT_ANIMATION_NONE;
    float Flare_animation_square_fill = 0.5f;
    float Flare_animation_cycle_time = 1.0f;
    float Flare_delay_time_after_cycle = 0.0f;
    float Flare_delay_time_after_cycle_rnd = 0.0f;
    float Flare_animation_time_offset = 0.0f;
    Vector Flare_secondary_color{1.0f, 1.0f, 1.0f, 0.1f};

protected:
    // The light's point for the occluder search: its position, for a directional light the
    // point 100000 units from the reference point towards the light.
    CVector3 GetOccluderLightPoint(const CVector3& reference) const;
    // The direction towards a directional light, normalised; (1, 0, 0) for none.
    CVector3 GetLightVector() const;
    // Every object of the cell that can throw a lightmap shadow and reaches into the
    // volume joins the occluder list once.
    void CollectOccludersInCell(const CTerrainGridCell& cell, const COccluderVolume& volume);
    // The candidate filter of the occluder search: plain meshes, lightmap dust boxes that do
    // not project themselves (while the scene uses dust) and shadowing billboards, none of
    // them optimised away.
    static bool IsOccluderCandidate(const CBaseObject& object);
    // Whether the object reaches into the volume, by the cheaper test the volume chose.
    static bool ReachesIntoVolume(CBaseObject& object, const COccluderVolume& volume);
    // Appends (or, sorted, inserts) an accepted object and prepares its triangles; false
    // when it was listed already.
    bool AddOccluder(CBaseObject* object, bool sorted);

    // Circles of the wire spheres the editor draws around a light.
    static constexpr int32_t kSphereMeridians = 4;
    static constexpr int32_t kSphereParallels = 3;

    // The light source's position and axis from the location matrix; a directional light
    // takes its own (a direction, w = 0).
    virtual void PlaceLightSource();
    // Asks for (or stops) the per-frame animation: the object manager animates lights
    // that ask for it every frame, in view or not, since what they light shows either way.
    void RequestFrameUpdates(bool on);

private:
    class CRecordCodec;
    // A light's link to one of its occluders, in the occluder's chain of holders: the
    // occluder's deletion takes it out of the light's lists at once.
    class COccluderLink : public CObjectLink
    {
    public:
        COccluderLink() = default;
        ~COccluderLink() override { Detach(); }
        void OnTargetDeleted() override;

        CLightObject* light = nullptr;
    };
    // Lists the object (appended, or inserted in order) and links it; false when it was
    // listed already.
    bool LinkOccluder(CBaseObject* object, bool sorted);
    // Takes the object out of the list and drops its link.
    void DropOccluder(CBaseObject* object);
    // Every field of "lo_1" at its offset, in the codec's direction.
    void ExchangeRecord(CRecordCodec& codec);
    // Gives the light source the current colour times the intensity.
    void ApplyColor();
    // The editor colour by the kind of light, unless the object is selected.
    void UpdateEditorColor();
    // One colour cycle (modes of Light_animation_mode's list) into `colour`; false when the
    // cycle has no restart (the System modes).
    struct CycleSettings
    {
        int32_t mode;
        const Vector& base;
        const Vector& second;
        float cycle;
        float fill;
    };
    void RunCycle(const CycleSettings& settings, const CGameTime& now, const CGameTime& cycleStart,
                  CGameTime& lastChange, float random, Vector& colour) const;

    CLightSource m_light;
    // The objects that can shadow the receiver the lightmap computation works on, and a
    // link to each, keyed by the object, which is also the membership test; cleared before
    // the next receiver. The links keep the list free of deleted objects.
    std::vector<CBaseObject*> m_occluders;
    std::unordered_map<CBaseObject*, COccluderLink> m_occluderLinks;
    std::unique_ptr<CSoftShadowSampler> m_softShadowSampler;
    Vector m_currentColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_intensity = 1.0f;
    float m_fadeFrom = 1.0f;
    float m_fadeTo = 1.0f;
    CGameTime m_fadeStartTime;
    float m_fadeDuration = 0.0f;
    bool m_animationEnabled = true;
    CGameTime m_lightClock;
    CGameTime m_flareClock;
    CGameTime m_lightLastChange;
    CGameTime m_flareLastChange;
    Vector m_currentFlareColor{1.0f, 1.0f, 1.0f, 0.1f};
};

// Lets the world reach light objects through their records (scene/LightObjectHooks.h).
void InstallLightObjectHooks();
