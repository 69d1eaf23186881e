// The kinds of the effect lists that hand their work to the world: "light" (a temporary
// point light), "hit-mark" (a decal chosen by the surface material), "quake" and
// "shock-camera" (the camera's quake and back-shock).
#include "effects/EffectWorldElements.h"

#include "effects/CombatEffect.h"
#include "effects/ScreenEffectHost.h"
#include "files/MaterialList.h"
#include "mesh/HitMarkList.h"
#include "mesh/MeshObject.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace effectworld
{
// A decal that appears at once: the hit is already over when it is laid.
constexpr float kDecalFadeIn = 0.0f;

// There is one observer at a time; an empty function means none, which LayDecal tests before
// calling.
std::function<void(const HitMarkRequest&)> gHitMarkObserver;

// Longest parameter text a loader reads when a template preloads its lists.
constexpr int32_t kPreloadParameterLength = 4095;

// Parsing and preloading cut names the same way, so both ask the texture manager for the same name
// even when the text is too long.
void CutName(std::string& name)
{
    if (name.size() > CEffectElementHitMark::kNameLength)
        name.resize(CEffectElementHitMark::kNameLength);
}
} // namespace effectworld

// Like the three makers after it, returns a new element by plain pointer, which the caller then
// owns.
CEffectElement* MakeLightElement()
{
    return new CEffectElementLight();
}

CEffectElement* MakeHitMarkElement()
{
    return new CEffectElementHitMark();
}

CEffectElement* MakeQuakeElement()
{
    return new CEffectElementQuake();
}

CEffectElement* MakeShockCameraElement()
{
    return new CEffectElementShockCamera();
}

// --- "light" -----------------------------------------------------------------------------------

CEffectElementLight::~CEffectElementLight()
{
    // Light is a member of the element, so it has to leave the grid before its storage goes away.
    Light.RemoveFromGrid();
}

// Reads the words into locals first, then sets the end time, the fade and the light, in that
// order, because the fade is counted back from the end. Without "sfall" and "efall" the range is
// 0.01 to 30.
void CEffectElementLight::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    float life = -1.0f;
    float nearFall = 0.01f;
    float farFall = 30.0f;
    float draw = 0.0f;
    float fade[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // "posvec" is a common word: the common parser takes its three values, once, and they
    // place the light in the element's frame.
    ParseKindParameters(*this, effect, params,
                        [&](CEffectParams& p)
                        {
                            // The first three numbers are the colour to fade to and the fourth is
                            // the fade's length in seconds. The word itself switches fading on,
                            // whatever its values.
                            if (ReadEffectFloat4(p, "fade", fade))
                            {
                                Fade = true;
                                return true;
                            }
                            return ReadEffectFloat(p, "life", life) ||
                                   ReadEffectFloat(p, "sfall", nearFall) ||
                                   ReadEffectFloat(p, "efall", farFall) || ReadEffectFloat(p, "draw", draw) ||
                                   ReadEffectFloat(p, "useboff", UseBoff) ||
                                   ReadEffectColor(p, "color", StartColour, false, true) ||
                                   ReadEffectBool(p, "linkWithMount", LinkWithMount);
                        });
    LightOffset = PosVec;
    EndAfterLife(*this, life);
    DrawMark = draw != 0.0f;
    if (Fade)
    {
        // Colour values are divided by 256, so 128 becomes 0.5 and 255 just under 1. Alpha is
        // fixed at 1.
        FadeColour = Vector(fade[0] / 256.0f, fade[1] / 256.0f, fade[2] / 256.0f, 1.0f);
        FadeSeconds = fade[3];
        PlaceFadeStart();
    }
    // Range, colour and the dynamic flag are set before PlaceLight enters the light in the grid.
    Light.SetRange(nearFall, farFall);
    Light.SetColor(StartColour.x, StartColour.y, StartColour.z, StartColour.w);
    Light.flags = uint8_t(Light.flags | LIGHT_DYNAMIC);
    PlaceLight();
    GetBoundingBox();
}

// Counts back from EndTime, so it has to be called again whenever the end moves. With a start at
// 10 and an end at 12, a fade of 0.5 begins at 11.5; a fade of 5 would begin at 7 and is held at
// 10.
void CEffectElementLight::PlaceFadeStart()
{
    FadeStart = EndTime - FadeSeconds;
    if (FadeStart < StartTime)
        FadeStart = StartTime;
}

// The light takes its new matrix first, so that the grid is updated for the new position and not
// the old one.
void CEffectElementLight::PlaceLight()
{
    const Matrix m = GetMatrix();
    Light.SetFromMatrix(m.m);
    Light.UpdateInGrid();
}

// Gives the start colour until FadeStart, then a straight blend to FadeColour. Halfway from 1.0 to
// 0.5 a channel is 0.75. Alpha is the start colour's before the fade and 1 during it.
Vector CEffectElementLight::ColourAt(const CGameTime& time) const
{
    if (!Fade || time < FadeStart)
        return StartColour;
    const double span = EndTime.TimeDifference(FadeStart);
    // When the fade has no length the target colour is returned at once, which also avoids a
    // division by zero.
    if (!(span > 0.0))
        return FadeColour;
    // The clamp holds the light at FadeColour if it is still updated after EndTime.
    const float s = float(std::clamp(time.TimeDifference(FadeStart) / span, 0.0, 1.0));
    return Vector(StartColour.x + s * (FadeColour.x - StartColour.x),
                  StartColour.y + s * (FadeColour.y - StartColour.y),
                  StartColour.z + s * (FadeColour.z - StartColour.z), 1.0f);
}

void CEffectElementLight::Update(CCombatEffect* effect, const CGameTime& time)
{
    // Read before the base update, which can move the element on to running. That way waiting is
    // true only on the update in which the element starts, and the fade start is recomputed then.
    const bool waiting = State == kRegistered;
    CEffectElement::Update(effect, time);
    if (State != kRunning)
        return;
    // The delay moved the end: the fade keeps its length before it.
    if (waiting && Fade)
        PlaceFadeStart();
    // Before the fade begins the light keeps the colour set while parsing, so there is nothing to
    // write.
    if (Fade && !(time < FadeStart))
    {
        const Vector colour = ColourAt(time);
        Light.SetColor(colour.x, colour.y, colour.z, colour.w);
    }
    // A light without linkWithMount stays where ParseParameters placed it; a linked one is moved,
    // and its grid entry updated, on each running update.
    if (LinkWithMount)
        PlaceLight();
}

// The light leaves the grid before the base class tears the element down.
void CEffectElementLight::Destroy(CCombatEffect* effect)
{
    Light.RemoveFromGrid();
    CEffectElement::Destroy(effect);
}

void CEffectElementLight::SetEndTimeSeconds(double seconds)
{
    CEffectElement::SetEndTimeSeconds(seconds);
    // The end has moved, so the fade start moves with it and the fade keeps its length, unless the
    // start of the element cuts it short.
    if (Fade)
        PlaceFadeStart();
}

// --- "hit-mark" --------------------------------------------------------------------------------

void SetHitMarkElementObserver(std::function<void(const HitMarkRequest&)> observer)
{
    // Replaces the previous observer; passing an empty function turns observing off.
    effectworld::gHitMarkObserver = std::move(observer);
}

// Collects textures and sizes for the struck material, then picks one texture at random and lays
// the decal straight away. Texture ends up empty when no candidate is accepted or nothing can
// carry the mark.
void CEffectElementHitMark::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    const int32_t material = RedirectedEffectMaterial(effect);
    // Words apply while the block they stand in is on. The block is on from the start and
    // in a "Default" block; a block of the struck material drops what was collected before
    // it, so the matching material's words replace the others; any other material turns it
    // off.
    bool on = true;
    ParseKindParameters(*this, effect, params,
                        [&](CEffectParams& p)
                        {
                            std::string text;
                            if (ReadEffectQuotedString(p, "material", text))
                            {
                                effectworld::CutName(text);
                                if (strcasecmp(text.c_str(), "Default") == 0)
                                {
                                    on = true;
                                }
                                else
                                {
                                    // A negative material matches no named block, which leaves
                                    // just the words outside blocks and in "Default" ones. With
                                    // stone struck, "Default" a, "stone" b, "wood" c ends with b
                                    // alone: a is cleared on entering stone, and c is skipped.
                                    on = material >= 0 && gMaterialList.FindIndex(text.c_str()) == material;
                                    if (on)
                                    {
                                        // Textures and tile counts start afresh, but Size and
                                        // SizeVariation carry over from earlier blocks unless this
                                        // one sets them. A "Default" block after the matching one
                                        // clears nothing, so its textures join the list.
                                        m_candidates.clear();
                                        UTile = VTile = 1;
                                    }
                                }
                                return true;
                            }
                            if (ReadEffectQuotedString(p, "texture", text))
                            {
                                effectworld::CutName(text);
                                // A texture in a block that is off, an empty name or one beyond
                                // the limit is dropped, yet the word still counts as taken.
                                if (on && int32_t(m_candidates.size()) < kMaxCandidates && !text.empty())
                                    m_candidates.push_back(text);
                                return true;
                            }
                            // Values are read into temporaries, so a block that is off can have
                            // its words consumed without changing the members.
                            float number = 0.0f;
                            int32_t count = 0;
                            if (ReadEffectFloat(p, "size", number))
                                Size = on ? number : Size;
                            else if (ReadEffectFloat(p, "sizeVar", number))
                                SizeVariation = on ? number : SizeVariation;
                            else if (ReadEffectInt(p, "uTile", count))
                                UTile = on ? count : UTile;
                            else if (ReadEffectInt(p, "vTile", count))
                                VTile = on ? count : VTile;
                            else
                                return false;
                            return true;
                        });
    // LayDecal needs the effect's hit data, and the random pick below takes a remainder by the
    // list's size, which must not be zero.
    if (m_candidates.empty() || effect == nullptr)
        return;
    const float size = Size + float(std::rand()) * SizeVariation / 32767.0f;
    const std::string& chosen = m_candidates[size_t(std::rand()) % m_candidates.size()];
    if (!AcceptEffectResourceName(chosen.c_str(), "texture"))
        return;
    // Set before the call because LayDecal copies Texture into its request; it is cleared again
    // when LayDecal finds no target.
    Texture = chosen;
    if (!LayDecal(*effect, size))
        Texture.clear();
}

// Chooses the target, fills one request and passes that same request's values to the observer and
// to the mark list. Returns false, before the observer is told, when there is neither a mesh
// object nor a terrain tile.
bool CEffectElementHitMark::LayDecal(const CCombatEffect& effect, float size)
{
    HitMarkRequest request;
    CBaseObject* struck = effect.Hit.HitObject;
    // A struck mesh takes precedence over the ground. The terrain tile under the hit point is
    // looked up only when no mesh was struck, the hit is a static one and an object manager
    // exists.
    if (struck != nullptr && (struck->GetType() & TYPE_MESH) != 0)
        request.meshObject = struck;
    else if (effect.Hit.Hit && effect.HasStaticHit() && gObjectManager != nullptr)
        request.tile = SceneTerrain().FindTileAtPosition(effect.Hit.HitPoint.x, effect.Hit.HitPoint.z);
    if (request.meshObject == nullptr && request.tile == nullptr)
        return false;
    request.point = effect.Hit.HitPoint;
    // The surface normal is row 2 of the hit's normal matrix.
    request.normal = CVector3(effect.Hit.HitNormalMatrix[2]);
    request.direction = effect.Hit.Direction;
    request.size = size;
    request.texture = Texture;
    // An atlas has at least one cell each way.
    request.columns = std::max(UTile, 1);
    request.rows = std::max(VTile, 1);
    // The observer runs before the mark is added, so it sees the request and not the finished
    // decal.
    if (effectworld::gHitMarkObserver)
        effectworld::gHitMarkObserver(request);
    // For a terrain hit meshObject is null, the cast gives null as well, and the tile branch takes
    // over.
    if (auto* mesh = dynamic_cast<CMeshObject*>(request.meshObject))
        mesh->hitMarks.AddMeshHitMark(mesh, request.point, request.normal, request.direction, request.size,
                                      request.texture.c_str(), request.columns, request.rows,
                                      effectworld::kDecalFadeIn);
    else if (request.tile != nullptr)
        request.tile->hitMarks.AddTerrainHitMark(nullptr, request.point, request.normal, request.direction,
                                                 request.size, request.texture.c_str(), request.columns,
                                                 request.rows, effectworld::kDecalFadeIn);
    return true;
}

// Walks the same parameter text as the element but looks only at "texture" words. Material blocks
// are ignored, so the textures of all materials are warmed up, not just those of one surface.
void LoadHitMarkEffectResources(const char* parameters)
{
    if (gTextureManager == nullptr)
        return;
    CEffectParams params(parameters, effectworld::kPreloadParameterLength);
    while (params.NextWord())
    {
        std::string name;
        if (!ReadEffectQuotedString(params, "texture", name))
            continue;
        effectworld::CutName(name);
        // Names that are empty or refused are skipped, and the loop goes on with the next word.
        if (name.empty() || !AcceptEffectResourceName(name.c_str(), "texture"))
            continue;
        // Registered and loaded once, then let go: the picture stays in the texture cache
        // for the decals that will ask for it.
        const int32_t id = gTextureManager->RegisterTexture(name.c_str(), TEXTURE_KIND_OBJECT);
        if (id <= 0)
            continue;
        const int32_t loaded = gTextureManager->LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
        // Loading can return a different index from the registered one. A positive result is used
        // from here on; otherwise the registered id is, so that binding, unbinding and unloading
        // all address the same entry.
        const int32_t index = loaded > 0 ? loaded : id;
        if (CTexture* texture = gTextureManager->GetTexture(index))
            texture->Bind(false);
        gTextureManager->UnbindTextureIndex(index);
        gTextureManager->UnloadTextureIndex(index, false);
    }
}

// --- "quake" and "shock-camera" -----------------------------------------------------------------

void CEffectElementQuake::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    // The words are read straight into the members, so one that is absent leaves its member's
    // value in place. The quake can be started only after this, since it takes those values.
    ParseKindParameters(*this, effect, params,
                        [this](CEffectParams& p)
                        {
                            return ReadEffectFloat(p, "life", Life) ||
                                   ReadEffectFloat(p, "xamplitude", XAmplitude) ||
                                   ReadEffectFloat(p, "yamplitude", YAmplitude) ||
                                   ReadEffectFloat(p, "xfreq", XFrequency) ||
                                   ReadEffectFloat(p, "yfreq", YFrequency);
                        });
    screeneffects::StartCameraQuake(StartTime, Life, XAmplitude, YAmplitude, XFrequency, YFrequency);
    // The camera runs the quake by itself; the element goes with it, so that the effect
    // that carries it is not held for ever.
    EndAfterLife(*this, std::max(Life, 0.0f));
    GetBoundingBox();
}

// The camera receives StartTime and Life and runs the shock itself, so the element has no work
// left once parsing is done.
void CEffectElementShockCamera::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    ParseKindParameters(*this, effect, params,
                        [this](CEffectParams& p)
                        {
                            return ReadEffectFloat(p, "life", Life) ||
                                   ReadEffectFloat(p, "amplitude", Amplitude) ||
                                   ReadEffectFloat(p, "split", Split);
                        });
    // The element ends at its own start time, whatever Life is; Life goes to the camera alone and
    // does not keep the effect alive.
    EndTime = StartTime;
    screeneffects::StartCameraBackShock(StartTime, Life, Amplitude, Split);
    GetBoundingBox();
}
