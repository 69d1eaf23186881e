// CSceneParamsBoxObject: a test box that carries its own scene settings. Mesh objects that
// enter it fade its ambient colour and its lights in over the fade-in time and out over
// the fade-out time after they leave (CAmbientZoneList keeps their weights).
#pragma once

#include "core/Vector.h"
#include "scene/ObjectLink.h"
#include "world/TestBoxObject.h"

#include <memory>
#include <vector>

class CLightObject;

class CSceneParamsBoxObject : public CTestBoxObject
{
public:
    const char* GetClassName() const override { return "CSceneParamsBoxObject"; }

    // A mesh object came in: its zones take the box when the box weights its lights or
    // overrides the ambient.
    void OnEnter(CBaseObject* object);
    // A mesh object went out: its entry of the box fades out.
    void OnExit(CBaseObject* object);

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
};
