// The visualisation elements that work through the world: a particle emitter, a wave
// played on a trigger, a light and a spot light.
#include "effects/Efx3DElement.h"

#include "effects/CombatEffect.h"
#include "effects/EffectElement.h"
#include "effects/ParticleEmitter.h"
#include "effects/ParticleSystemTemplate.h"
#include "render/MeshDataPool.h"
#include "scene/BaseObject.h"
#include "scene/DrawFilter.h"
#include "scene/SceneMainFeel.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStub.h"
#include "world/LightSelection.h"
#include "world/Terrain.h"

#include <algorithm>

namespace
{
// The draw-filter bit under which visualisations play no sounds (cutscenes and dialogs
// set it while they run).
constexpr uint32_t kEfx3DNoSoundsFilterBit = 0x200;

// The light grid cell of a world coordinate, within the grid.
int32_t Efx3DLightGridCell(float coordinate)
{
    const float size = gTerrainTileSize > 0.0f ? gTerrainTileSize : 1.0f;
    const float cell = std::clamp(coordinate / size, 0.0f, static_cast<float>(CTerrain::kTilesPerSide - 1));
    return static_cast<int32_t>(cell);
}

CVector3 Efx3DSceneAmbient()
{
    if (gCurrentSceneFeel == nullptr)
        return CVector3(0.0f, 0.0f, 0.0f);
    const float* c = gCurrentSceneFeel->Scene_ambient_color;
    return CVector3(c[0], c[1], c[2]);
}

// The element matrix of a light element, its light's near and far ranges set from the two
// falloff values (the smaller is near, whichever parameter holds it).
Matrix Efx3DLightMatrixAndRanges(CEfx3DElement& element, const Matrix& parent, CLightSource& light,
                                 const CEfx3DFloatParameter& start, const CEfx3DFloatParameter& end)
{
    Matrix world;
    element.ComputeWorldMatrix(world, parent);
    const float a = start.GetValue();
    const float b = end.GetValue();
    light.SetRange(std::min(a, b), std::max(a, b));
    return world;
}

// Position (translation row) and direction (z row) of the element matrix into the light,
// which then lights the scene from there. The extents pass of a library visualisation
// (quiet) leaves the light out of the grid: a library element is never drawn, and its
// light would otherwise stay in the scene, at the world origin, until the library empties.
void Efx3DPlaceLight(CLightSource& light, const Matrix& world, bool quiet)
{
    const float position[4] = {world.m[3][0], world.m[3][1], world.m[3][2], 1.0f};
    const float direction[4] = {world.m[2][0], world.m[2][1], world.m[2][2], 0.0f};
    light.SetPositionAndDirection(position, direction);
    if (!quiet)
        light.UpdateInGrid();
}
} // namespace

// --- Particle ----------------------------------------------------------------------------------

void CEfx3DParticle::DrawElement(const Matrix& parent, bool draw, float alpha)
{
    CParticleEmitter* emitter = Name.GetEmitter();
    const CParticleSystemTemplate* particleTemplate = Name.GetParticleTemplate();
    if (emitter == nullptr || particleTemplate == nullptr)
        return;
    // The box stays in the element's own frame.
    Box = particleTemplate->GetDefaultBoundingBox();
    if (!draw)
        return;
    Matrix world;
    ComputeWorldMatrix(world, parent);
    const bool lit = particleTemplate->Dynamic_lighting != 0;
    CLightSelection selection;
    if (lit)
    {
        CBoundingBox carried;
        carried.Expand(particleTemplate->GetDefaultBoundingBox(), world);
        selection.SetAmbient(Efx3DSceneAmbient());
        selection.SelectLightsInCells(CVector3(world.m[3][0], world.m[3][1], world.m[3][2]),
                                      Efx3DLightGridCell(carried.min.x), Efx3DLightGridCell(carried.max.x),
                                      Efx3DLightGridCell(carried.min.z), Efx3DLightGridCell(carried.max.z));
    }
    emitter->Draw(world, true, alpha);
    if (lit)
    {
        selection.SetAmbient(Efx3DSceneAmbient());
        selection.LoadIntoCurrentSet();
    }
}

void CEfx3DParticle::ResetElement()
{
    LastGenerate = 0;
}

void CEfx3DParticle::UpdateElement(const Matrix& parent, bool)
{
    CParticleEmitter* emitter = Name.GetEmitter();
    const CParticleSystemTemplate* particleTemplate = Name.GetParticleTemplate();
    if (emitter == nullptr || particleTemplate == nullptr || Generate.Current == LastGenerate)
        return;
    // Starting empties the ring: switching on begins a fresh emission at the play time,
    // switching off drops every particle at once.
    emitter->Start(PlayTime, particleTemplate, nullptr);
    if (Generate.Current != 0)
    {
        emitter->StartSpawning(PlayTime);
        // Nothing is owed yet: this only records where the emission starts, so the first
        // particles spread from the element rather than from the world origin.
        Matrix world;
        ComputeWorldMatrix(world, parent);
        emitter->Spawn(particleTemplate->Global_physics ? world : Matrix::IDENTITY);
    }
    else
    {
        emitter->StopSpawning();
    }
    LastGenerate = Generate.Current;
}

// --- Sound -------------------------------------------------------------------------------------

void CEfx3DSound::UpdateElement(const Matrix& parent, bool quiet)
{
    if (Name.Text.empty() || quiet || PlaySound.Fired == 0)
        return;
    Matrix world;
    ComputeWorldMatrix(world, parent);
    const CVector3 position(world.m[3][0], world.m[3][1], world.m[3][2]);
    CSoundStub* stub = Owner != nullptr ? Owner->CreateSoundStub() : nullptr;
    if (stub != nullptr)
    {
        stub->Range.store(SoundRange.GetValue());
        stub->SmallRangePercent.store(SoundSmallRange.GetValue());
        stub->SetPosition(position);
    }
    if ((gDrawFilter & kEfx3DNoSoundsFilterBit) == 0)
        ObjectSoundEngine().PlayWave(stub, Name.Text.c_str(), false, stub == nullptr, Volume.GetValue(),
                                     FrequencyRandomizer.GetValue(), true, -1);
    PlaySound.Fired = 0;
}

void CEfx3DSound::PreloadElementResources()
{
    if (!Name.Text.empty())
        ObjectSoundEngine()._PreloadFreeWave(Name.Text.c_str(), true);
}

// --- Light -------------------------------------------------------------------------------------

void CEfx3DLight::DrawElement(const Matrix& parent, bool draw, float)
{
    if (!draw || TurnedOn.Current == 0 || (DrawLight.Current == 0 && Highlighted == 0))
        return;
    Matrix world;
    ComputeWorldMatrix(world, parent);
    const Vector colour(Light.color[0], Light.color[1], Light.color[2], Light.color[3]);
    const Vector dimmed(colour.x * 0.8f, colour.y * 0.8f, colour.z * 0.8f, colour.w * 0.8f);
    CMeshDataPool::DrawAxisCross(1.0f, colour, world);
    CMeshDataPool::DrawWireSphere(Light.farRange, dimmed, world, 2, 1);
    CMeshDataPool::DrawWireSphere(Light.nearRange, colour, world, 2, 1);
}

void CEfx3DLight::UpdateElement(const Matrix& parent, bool quiet)
{
    if (TurnedOn.Current == 0)
        return;
    // A play whose effect is attached to an object fades the light with that object.
    float brightness = 1.0f;
    if (Owner != nullptr && Owner->Owner != nullptr)
    {
        if (const CBaseObject* source = Owner->Owner->GetSource())
            brightness = source->GetBlendValue(2);
    }
    const Matrix world = Efx3DLightMatrixAndRanges(*this, parent, Light, StartFalloff, EndFalloff);
    uint8_t flags =
        Light.flags &
        static_cast<uint8_t>(~(LIGHT_DYNAMIC | LIGHT_AFFECTS_CHARACTERS | LIGHT_CASTS_DYNAMIC_SHADOWS));
    if (DynamicLight.Current != 0)
        flags |= LIGHT_DYNAMIC;
    if (AffectsCharacters.Current != 0)
        flags |= LIGHT_AFFECTS_CHARACTERS;
    if (CastsDynamicShadow.Current != 0)
        flags |= LIGHT_CASTS_DYNAMIC_SHADOWS;
    Light.flags = flags;
    // The light's strength is the fade alone; the colour's alpha does not dim it.
    Color.Current[3] = 1.0f;
    Light.SetColor(brightness * Color.Current[0], brightness * Color.Current[1],
                   brightness * Color.Current[2], brightness);
    Efx3DPlaceLight(Light, world, quiet);
}

// --- Spot light --------------------------------------------------------------------------------

void CEfx3DSpotLight::UpdateElement(const Matrix& parent, bool quiet)
{
    if (TurnedOn.Current == 0)
        return;
    const Matrix world = Efx3DLightMatrixAndRanges(*this, parent, Light, StartFalloff, EndFalloff);
    Light.SetColor(Color.Current);
    Light.SetSpot(SpreadAngle.GetValue(), SpotExponent.GetValue());
    Efx3DPlaceLight(Light, world, quiet);
}
