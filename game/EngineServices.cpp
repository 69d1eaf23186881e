// The engine functions behind the package's global script functions.
#include "game/EngineServices.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/LoadingProgress.h"
#include "files/GameFeel.h"
#include "game/Game.h"
#include "game/GammaRamp.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include <cmath>

float getLoadSaveProgress()
{
    return gLoadingProgress.GetProgress();
}

float getGamma()
{
    return gEngineGlobals.GameFeel ? gEngineGlobals.GameFeel->Gamma_correction : 1.0f;
}

void setGamma(float gamma)
{
    if (!std::isfinite(gamma))
    {
        // The ramp arithmetic has no meaning for it; the screen keeps what it shows.
        ConsolePrint(COLOR_RED, "setGamma: %f is no usable gamma; the gamma is kept.", double(gamma));
        return;
    }
    if (gEngineGlobals.GameFeel)
        gEngineGlobals.GameFeel->Gamma_correction = gamma;
    gGammaRamp.Apply();
}

void selectTerrain()
{
    if (!gObjectManager)
        return;
    SceneTerrain().SelectAllTiles();
}

void flipTerrain() {}

void ReportMemmoryAllocation() {}
