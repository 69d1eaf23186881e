// The picture screens shown between start-up stages 2 and 3: up to four pictures
// "commercial_screen_%d.tga", each faded in, held and faded out over a background colour,
// optionally with music; and the wait that keeps them on for a minimum time once the
// first scene has loaded.
#pragma once

#include "core/GameTime.h"

#include <cstdint>

class CGame;
class CRender2D;
class CSoundEngine;
class CTextureManager;

constexpr int32_t kCommercialScreenCount = 4;
// The virtual screen the pictures are placed on.
constexpr int32_t kCommercialScreenWidth = 1024;
constexpr int32_t kCommercialScreenHeight = 768;
// Sleep between two frames of a screen.
constexpr uint32_t kCommercialScreenFrameSleepMs = 10;

// Seconds of one screen.
struct CommercialScreenTiming
{
    float delay = 0.1f;
    float fadeIn = 0.5f;
    float still = 1.0f;
    float fadeOut = 0.5f;

    // fadeIn + still + the fade-out when it is not negative.
    float GetTotal() const;
};

// The defaults, replaced by every entry "P<n>Delay", "P<n>In", "P<n>Still" and "P<n>Out"
// of the params text that is followed by " = " and a number. Null params: the defaults.
CommercialScreenTiming GetCommercialScreenTiming(const char* params, int32_t screen);
// How much of the picture shows t seconds into a screen: 0..1.
float ComputeCommercialScreenVisibility(float t, const CommercialScreenTiming& timing);

// What the screens use that tests replace. The defaults are the engine's own.
struct CommercialScreenServices
{
    // Null: gTextureManager when the screens run.
    CTextureManager* textureManager = nullptr;
    CSoundEngine* soundEngine = nullptr;
    CRender2D* renderer = nullptr;
    CGame* game = nullptr;
    void (*sleepMs)(uint32_t ms) = nullptr;
    CGameTime (*universalTime)() = nullptr;
};

CommercialScreenServices GetDefaultCommercialScreenServices();
// Null members take the defaults.
void SetCommercialScreenServices(const CommercialScreenServices& services);

// Called once by the shell after stage 2.
void ShowCommercialScreens();
// Called by the shell after the first scene has loaded: sleeps what is left of the User
// interface setting Min_display_time since the screens began.
void WaitCommercialScreensMinimum();
