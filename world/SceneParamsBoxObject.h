// CSceneParamsBoxObject: a test box that carries its own complete set of scene parameters
// (SceneParams: ambient colours, fog, full-screen shaders). Scripts make the set the active
// one with a timed transition and hand it back when the box is left. For lighting, the box
// lists the run-time lights of its object sets; mesh objects inside it fade its lights and
// ambient in over Dynamic_attack_time and out over Dynamic_release_time (their
// CAmbientZoneList keeps the weights), and the lightmap computation asks the boxes for an
// ambient colour at a point.
#pragma once

#include "core/Vector.h"
#include "scene/ObjectLink.h"
#include "scene/SceneMainFeel.h"
#include "world/TestBoxObject.h"

#include <memory>
#include <vector>

class CLightObject;
class CSceneParamsBoxTemplate;

class CSceneParamsBoxObject : public CTestBoxObject
{
public:
    // The size of the "sp_1" record: the block marker and the thirteen values from
    // Affects_shaders to Dynamic_release_time, four bytes each.
    static constexpr int32_t kVariableRecordSize = 56;

    CSceneParamsBoxObject();
    // Drops the set's full-screen effects; an active set hands over to the standard set at
    // once.
    ~CSceneParamsBoxObject() override;

    const char* GetClassName() const override { return "CSceneParamsBoxObject"; }
    const CPropertyList* GetPropertyList() const override;
    // The test box's, then the set's.
    void UpdateProperties() override;
    // A box whose set may never become active serves only the editor.
    bool IsEditorObject() const override;
    void OnTemplateChanged(bool) override { ApplyTemplateParams(); }
    bool NeedsUpdate() override { return Affects_shaders != 0; }
    // The start phase (kind 0, not restored) takes the template's parameters when the
    // template says so; every phase lists the box's lights again.
    bool GameStart(const CGameTime& time, int32_t kind, bool restored) override;
    // Forgets the lights; a set still active or blending hands over to the standard set.
    void GameStop() override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CSceneParamsBoxObject)); }
    // After the test box's chunks: "sp_1", the set's own chunks, then "ActV" (1 byte, 1
    // while the set is the active one). A set saved active is active again after loading,
    // without a transition.
    void Serialize(int32_t phase) override;

    // The test box's events, then a mesh object enters or leaves the box's zone.
    void OnEnter(CBaseObject* object) override;
    void OnExit(CBaseObject* object) override;

    // --- The box's parameter set (the active one is gCurrentSceneFeel, the scene's
    // standard one gSceneMainFeel) ---
    // With Affects_shaders set, makes the box's set the active one, blending in over
    // Attack_time with Attack_interpolation (at once when immediate).
    void SetAsActiveParams(bool immediate = false);
    // When the box's set is active or still weighted above 0: the set of next (the
    // standard set for null) becomes the active one, blending in over Release_time with
    // Release_interpolation when a standard set exists and Affects_shaders is set.
    void RemoveAsActiveParams(bool immediate = false, CSceneParamsBoxObject* next = nullptr);
    // The standard set becomes the active one with its values applied at once; nothing
    // without a standard set.
    static void SelectStandardSceneParams();
    // Shader parameters of the box's set: see CSceneMainFeel; curves are FSPARAM_* and
    // packages SMF_SHADER_*.
    void SetFloatShaderParameter(int32_t index, float value, float time = 0.0f, int32_t curve = 1,
                                 int32_t package = 0, bool systemTime = false);
    void SetFloatShaderParameterByName(const char* name, float value, float time = 0.0f, int32_t curve = 1,
                                       int32_t package = 0, bool systemTime = false);
    int32_t GetFloatParameterIndex(const char* name, int32_t package = 0);
    void SetVectorShaderParameter(int32_t index, const Vector& value, float time = 0.0f, int32_t curve = 1,
                                  int32_t package = 0, bool systemTime = false);
    void SetVectorShaderParameterByName(const char* name, const Vector& value, float time = 0.0f,
                                        int32_t curve = 1, int32_t package = 0, bool systemTime = false);
    int32_t GetVectorParameterIndex(const char* name, int32_t package = 0);
    // The same on the scene's standard set (nothing, or -1, without one).
    static void SetMainFloatShaderParameter(int32_t index, float value, float time = 0.0f, int32_t curve = 1,
                                            int32_t package = 0, bool systemTime = false);
    static void SetMainFloatShaderParameterByName(const char* name, float value, float time = 0.0f,
                                                  int32_t curve = 1, int32_t package = 0,
                                                  bool systemTime = false);
    static int32_t GetMainFloatParameterIndex(const char* name, int32_t package = 0);
    static void SetMainVectorShaderParameter(int32_t index, const Vector& value, float time = 0.0f,
                                             int32_t curve = 1, int32_t package = 0, bool systemTime = false);
    static void SetMainVectorShaderParameterByName(const char* name, const Vector& value, float time = 0.0f,
                                                   int32_t curve = 1, int32_t package = 0,
                                                   bool systemTime = false);
    static int32_t GetMainVectorParameterIndex(const char* name, int32_t package = 0);
    // The template's set, property by property, and its seven transition values.
    void CopyParamsFromTemplate();
    // Unless the box's set is the active one, the active set property by property, except
    // Name and the names the exclusion text holds in single quotes.
    void CopyParamsFromCurrentSettings(const char* exclude = nullptr);
    // With the template's Use_template_parameters on: CopyParamsFromTemplate, then the
    // set's UpdateProperties. Nothing otherwise.
    void ApplyTemplateParams();
    CSceneMainFeel& GetSceneParams() { return SceneParams; }
    const CSceneMainFeel& GetSceneParams() const { return SceneParams; }
    bool RestoresShadersOnExit() const { return Restore_shaders_on_exit != 0; }
    // Whether the box's set is the active one.
    bool IsActiveParams() const { return gCurrentSceneFeel == &SceneParams; }
    // --- end parameter set ---

    // --- Lights and zones ---
    // Lists every member of the box's object sets that is a run-time light; lights deleted
    // later drop out by themselves.
    void CollectBoxLights();
    // Adds the weight to the zone weight of every light the box lists (each capped at 1)
    // and puts the light on the object manager's temporary list, so the caller can scale
    // and afterwards reset what it changed.
    void AddWeightToLights(float weight);
    int32_t GetLightCount() const { return static_cast<int32_t>(lights.size()); }
    // The light of the index-th reference; null once deleted or outside the list.
    CLightObject* GetLight(int32_t index) const;
    // The scene parameter boxes in the object's object sets that are their own top box.
    static void CollectSceneParamsBoxes(CBaseObject* object, std::vector<CSceneParamsBoxObject*>& list);
    // The scene's parameter boxes the lightmap computation uses: each its own top box,
    // with Affects_lightmap_lights or Affects_lightmap_ambient on and a placed extent on
    // every axis.
    static void CollectLightmapParamsBoxes(std::vector<CSceneParamsBoxObject*>& list);
    // The lightmap ambient at the point: the boxes with Affects_lightmap_ambient weigh
    // their Scene_ambient_color by their influence there; weights of 1 or more in all
    // give the weighted mean, less leaves the rest to the standard set's colour (black
    // without a standard set).
    static CVector3 ComputeAmbientAtPoint(const CVector3& point,
                                          const std::vector<CSceneParamsBoxObject*>& boxes);
    // --- end lights and zones ---

    // --- Variables (the property list; "sp_1" stores them from the marker on) ---
    int32_t s_sceneparamsboxobject_blk1_begin = 0;
    // Effect_transition.
    int32_t Affects_shaders = 1;
    int32_t Restore_shaders_on_exit = 1;
    int32_t Override_local_ambient = 0;
    float Attack_time = 0.0f;
    // Curves: 0 linear, 1 half sine, 2 inversed half sine, 3 sine.
    int32_t Attack_interpolation = 1;
    float Release_time = 0.0f;
    int32_t Release_interpolation = 1;
    // Lighting.
    int32_t Affects_lightmap_lights = 1;
    int32_t Affects_lightmap_ambient = 1;
    // Mesh objects inside take the box's light weights and its ambient colours
    // (Game_ambient_color for characters, No_lightmap_ambient_color for the others).
    int32_t Affects_dynamic_lights = 1;
    int32_t Affects_dynamic_ambient = 1;
    // Seconds a mesh object takes to blend the box fully in after entering and fully out
    // after leaving.
    float Dynamic_attack_time = 1.0f;
    float Dynamic_release_time = 1.0f;
    int32_t s_sceneparamsboxobject_blk1_end = 0;
    int32_t Crap_align = 0;
    // The box's own scene parameters: a scene-scope group without a name.
    CSceneMainFeel SceneParams{nullptr};

private:
    const CSceneParamsBoxTemplate* BoxParamsTemplate() const;
    // The standard set becomes the active one; with transition, it blends in over
    // Release_time with Release_interpolation when it exists and the box affects shaders.
    void HandBackParams(bool transition);

    std::vector<std::unique_ptr<CObjectPointer>> lights;
};
