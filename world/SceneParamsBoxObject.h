// CSceneParamsBoxObject: a test box that carries its own scene settings. Mesh objects that
// enter it fade its ambient colour and its lights in over the fade-in time and out over
// the fade-out time after they leave (CAmbientZoneList keeps their weights). Its own set
// of scene parameters (fog, lighting, the shader packages) becomes the active one, blended
// in and out by its transition values, when scripts ask for it.
#pragma once

#include "core/Vector.h"
#include "scene/ObjectLink.h"
#include "scene/SceneMainFeel.h"
#include "world/TestBoxObject.h"

#include <memory>
#include <vector>

class CLightObject;

class CSceneParamsBoxObject : public CTestBoxObject
{
public:
    CSceneParamsBoxObject();

    const char* GetClassName() const override { return "CSceneParamsBoxObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CSceneParamsBoxObject)); }

    // --- The box's parameter set (the active one is gCurrentSceneFeel, the scene's
    // standard one gSceneMainFeel) ---
    // With Affects_shaders set, makes the box's set the active one, blending in over
    // Attack_time with Attack_interpolation (at once when immediate).
    void SetAsActiveParams(bool immediate = false);
    // When the box's set is active or still weighted above 0: the set of next (the
    // standard set for null) becomes the active one, blending in over Release_time with
    // Release_interpolation when a standard set exists and Affects_shaders is set.
    void RemoveAsActiveParams(bool immediate = false, CSceneParamsBoxObject* next = nullptr);
    // The standard set becomes the active one with its values applied at once.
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
    CSceneMainFeel& GetSceneParams() { return params; }
    bool RestoresShadersOnExit() const { return Restore_shaders_on_exit != 0; }

    // The transition values (Effect_transition).
    int32_t Affects_shaders = 1;
    int32_t Restore_shaders_on_exit = 1;
    int32_t Override_local_ambient = 0;
    float Attack_time = 0.0f;
    int32_t Attack_interpolation = 1;
    float Release_time = 0.0f;
    int32_t Release_interpolation = 1;
    // --- end parameter set ---

    // A mesh object came in: its zones take the box when the box weights its lights or
    // overrides the ambient.
    void OnEnter(CBaseObject* object) override;
    // A mesh object went out: its entry of the box fades out.
    void OnExit(CBaseObject* object) override;

    // Adds the weight to the zone weight of every light the box lists (each capped at 1)
    // and puts the light on the object manager's temporary list, so the caller can scale
    // and afterwards reset what it changed.
    void AddWeightToLights(float weight);
    // Lists a light the box weights; lights deleted later drop out by themselves.
    void AddLight(CLightObject* light);
    int32_t GetLightCount() const { return static_cast<int32_t>(lights.size()); }

    // Whether the box scales the lights it lists, and whether its colours replace the
    // scene's ambient colour.
    bool weightsLights = false;
    bool overridesAmbient = false;
    // Seconds a full fade in or out takes.
    float fadeInTime = 0.0f;
    float fadeOutTime = 0.0f;
    // The box's own scene settings: Game_ambient_color (for characters) and
    // No_lightmap_ambient_color (for other objects).
    CVector3 gameAmbientColour{0.0f, 0.0f, 0.0f};
    CVector3 noLightmapAmbientColour{0.0f, 0.0f, 0.0f};

private:
    std::vector<std::unique_ptr<CObjectPointer>> lights;
    // The box's own scene parameters: a scene-scope group without a name.
    CSceneMainFeel params{nullptr};
};
