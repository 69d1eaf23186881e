// The kind table of the effect lists, what the kinds share (names from lists, templates
// held by elements, textures of flares and rings), and the "sound" and "flash-screen"
// elements. The drawn kinds live in EffectMeshElement.cpp, EffectSystemElements.cpp and
// EffectFlareElements.cpp.
#include "effects/EffectElementKinds.h"

#include "core/Console.h"
#include "effects/CombatEffect.h"
#include "effects/ScreenEffectHost.h"
#include "files/FileSystem.h"
#include "files/MaterialList.h"
#include "files/PathRules.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/TemplateManager.h"
#include "script/LuaSystem.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStub.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace
{
// One instance per element class gives the table a plain function pointer to call. The element
// comes back with only its defaults; its parameters are read later by ParseParameters.
template <typename Kind> CEffectElement* MakeKind()
{
    return new Kind();
}

// Every kind of the effect lists, with the duration it is started with and its resource
// loader.
const CEffectKindInfo kEffectKinds[] = {
    {"mesh", kEffectEndless, &MakeKind<CMeshEffectElement>, &LoadMeshEffectResources},
    {"sound", 0.05, &MakeKind<CSoundEffectElement>, &LoadSoundEffectResources},
    {"flare", kEffectEndless, &MakeKind<CFlareEffectElement>, &LoadFlareEffectResources},
    {"particle", kEffectEndless, &MakeKind<CParticleEffectElement>, &LoadTemplateEffectResources},
    {"billboard", kEffectEndless, &MakeKind<CBillboardEffectElement>, &LoadTemplateEffectResources},
    {"flash-screen", kEffectEndless, &MakeKind<CFlashScreenEffectElement>, nullptr},
    {"knock-stars", kEffectEndless, &MakeKind<CKnockStarsEffectElement>, nullptr},
    {"sword-line", kEffectEndless, &MakeSwordLineElement, &LoadSwordLineEffectResources},
    {"bullet-line", kEffectEndless, &MakeBulletLineElement, &LoadTemplateEffectResources},
    {"particle-line", kEffectEndless, &MakeParticleLineElement, &LoadTemplateEffectResources},
    {"light", kEffectEndless, &MakeLightElement, nullptr},
    {"hit-mark", 0.05, &MakeHitMarkElement, &LoadHitMarkEffectResources},
    {"quake", kEffectEndless, &MakeQuakeElement, nullptr},
    {"shock-camera", kEffectEndless, &MakeShockCameraElement, nullptr},
    {"efx3dvis", kEffectEndless, &MakeEfx3DVisElement, &LoadEfx3DVisEffectResources},
};

// Longest parameter text a loader reads when a template preloads its lists.
constexpr int32_t kPreloadParameterLength = 4095;

// The flare textures preloaded so far.
CPreloadedEffectTextures gFlareTextures;

} // namespace

// A linear search that ignores case, so "Flash-Screen" finds "flash-screen". The result points
// into the static table: it stays valid for the whole run and is not the caller's to free.
const CEffectKindInfo* FindEffectKind(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const CEffectKindInfo& kind : kEffectKinds)
        if (strcasecmp(kind.name, name) == 0)
            return &kind;
    return nullptr;
}

// Follows the material list's parent link by one step. With material 7 whose parent is 3 the
// answer is 3; with a negative parent it stays 7. No effect, or an index outside the list, gives
// -1, which the sound parser treats as "no material".
int32_t RedirectedEffectMaterial(const CCombatEffect* effect)
{
    const int32_t material = effect != nullptr ? effect->Material : -1;
    if (material < 0 || material >= gMaterialList.GetCount())
        return -1;
    const int32_t redirect = gMaterialList.GetParent(material);
    return redirect >= 0 ? redirect : material;
}

// The gate for names that come out of effect list text: the lookups and loads below ask it before
// a name reaches a manager or the sound engine. A refusal is reported here, so callers just skip
// the item.
bool AcceptEffectResourceName(const char* name, const char* what)
{
    if (IsConfinedRelativePath(name))
        return true;
    // A null name is printed as empty text, since "%s" must not be given a null pointer.
    ConsolePrint(COLOR_RED, "Effect element: %s name '%s' is not a plain name inside its folder; ignored",
                 what, name != nullptr ? name : "");
    return false;
}

// Counts from the element's start time, not from now. A life of 0 ends it at its start; a negative
// life leaves the end time as it was.
void EndAfterLife(CEffectElement& element, float life)
{
    if (life >= 0.0f)
        element.EndTime = EffectTimeAfter(element.StartTime, life);
}

Matrix EffectRotation(const float degrees[3])
{
    Matrix rotation;
    LoadComplexTransformation(rotation, CVector3(0.0f, 0.0f, 0.0f),
                              CVector3(degrees[0], degrees[1], degrees[2]));
    return rotation;
}

// Null means no usable template: no name, no manager, a refused name, an unknown file or the wrong
// type. The empty name is tested first, so an item that names nothing prints no refusal. No
// reference is taken here; CEffectTemplateUse::Set does that.
CBaseTemplate* FindEffectTemplateOfType(const std::string& name, uint32_t typeBit)
{
    if (name.empty() || gTemplateManager == nullptr || !AcceptEffectResourceName(name.c_str(), "template"))
        return nullptr;
    const int32_t id = gTemplateManager->FindTemplateByFileName(name.c_str());
    CBaseTemplate* found = id >= 0 ? gTemplateManager->GetTemplate(id) : nullptr;
    // The type is tested as a bit mask, so one shared bit is enough: type 6 passes for typeBit 4
    // and fails for typeBit 1.
    return found != nullptr && (found->GetType() & typeBit) != 0 ? found : nullptr;
}

// Keeps one reference on the template in use. Setting another gives the old one back first;
// setting null only gives back.
void CEffectTemplateUse::Set(CBaseTemplate* usedTemplate)
{
    if (CBaseTemplate* previous = m_handle.Get())
    {
        // The reference is dropped before UpdateResidency, so that call already runs without this
        // use.
        previous->Release();
        previous->UpdateResidency();
    }
    m_handle.Set(usedTemplate);
    if (usedTemplate != nullptr)
        usedTemplate->AddRef();
}

// --- Textures of flares and rings ------------------------------------------------------------

int32_t AcquireEffectTexture(const char* name)
{
    // The result is 0 for no texture, otherwise an index that is bound once and must go back
    // through ReleaseEffectTexture.
    if (gTextureManager == nullptr || !AcceptEffectResourceName(name, "texture"))
        return 0;
    const int32_t id = gTextureManager->RegisterTexture(name, TEXTURE_KIND_SFX);
    if (id <= 0)
        return 0;
    // The load can answer with an index other than the registered id, and then that one is bound
    // and returned.
    const int32_t loaded = gTextureManager->LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    // A picture that cannot be read still draws, with the manager's dummy texture.
    const int32_t index = loaded > 0 ? loaded : id;
    if (CTexture* texture = gTextureManager->GetTexture(index))
        texture->Bind(false);
    return index;
}

// Undoes AcquireEffectTexture. The index is taken by reference and set to 0, so a second call does
// nothing; without a manager it is only forgotten.
void ReleaseEffectTexture(int32_t& index)
{
    if (index > 0 && gTextureManager != nullptr)
    {
        // The binding goes before the unload, the reverse of the order in which they were taken.
        gTextureManager->UnbindTextureIndex(index);
        gTextureManager->UnloadTextureIndex(index, false);
    }
    index = 0;
}

// --- Resource loaders ------------------------------------------------------------------------

namespace
{
// Calls visit with every quoted value of the keyword in the parameter text.
template <typename Visit> void ForEachQuoted(const char* parameters, const char* keyword, Visit visit)
{
    // Text past the preload limit is cut off, so keywords beyond it are not visited.
    CEffectParams params(parameters, kPreloadParameterLength);
    // NextWord steps over quoted text, so a quoted value that happens to spell the keyword is not
    // mistaken for it.
    while (params.NextWord())
    {
        // Made anew for each word: a keyword with nothing after it passes on an empty string, not
        // the value before it.
        std::string value;
        if (ReadEffectQuotedString(params, keyword, value))
            visit(value);
    }
}
} // namespace

// Unlike LoadTemplateEffectResources, this handles every "name" in the text, and one bad name does
// not stop the rest.
void LoadMeshEffectResources(const char* parameters)
{
    if (gTemplateManager == nullptr)
        return;
    ForEachQuoted(parameters, "name",
                  [](const std::string& name)
                  {
                      if (!AcceptEffectResourceName(name.c_str(), "template"))
                          return;
                      const int32_t id = gTemplateManager->FindTemplateByFileName(name.c_str());
                      if (id < 0)
                          ConsolePrint(COLOR_YELLOW,
                                       "Effect contains reference to nonexistent template \"%s\"",
                                       name.c_str());
                      else
                          gTemplateManager->GetTemplate(id);
                  });
}

// Only the last "name" counts: with name "a" name "b" just b is fetched. A template that is not
// found is passed over without a message.
void LoadTemplateEffectResources(const char* parameters)
{
    if (gTemplateManager == nullptr)
        return;
    std::string last;
    ForEachQuoted(parameters, "name", [&last](const std::string& name) { last = name; });
    if (last.empty() || !AcceptEffectResourceName(last.c_str(), "template"))
        return;
    const int32_t id = gTemplateManager->FindTemplateByFileName(last.c_str());
    if (id >= 0)
        gTemplateManager->GetTemplate(id);
}

// The last "tex" value wins, and defaultName stands in when there is none. It must not be null, as
// it is copied into a std::string.
void CPreloadedEffectTextures::Preload(const char* parameters, const char* defaultName)
{
    if (gTextureManager == nullptr)
        return;
    std::string name = defaultName;
    ForEachQuoted(parameters, "tex", [&name](const std::string& value) { name = value; });
    if (!AcceptEffectResourceName(name.c_str(), "texture"))
        return;
    const int32_t id = gTextureManager->RegisterTexture(name.c_str(), TEXTURE_KIND_SFX);
    if (id <= 0)
        return;
    // Going through Ids() first drops ids that belong to an earlier manager; otherwise an equal
    // number from that manager would suppress the hold below.
    const std::vector<int32_t>& held = Ids();
    if (std::find(held.begin(), held.end(), id) != held.end())
        return;
    // Reached once per id and manager, so a texture named by many lists is held a single time.
    gTextureManager->HoldTextureForRun(id);
    // The list grows as the engine's arrays do: doubling from 2 when it is nearly full.
    if (m_ids.size() + 1 > m_ids.capacity() * 9 / 10)
        m_ids.reserve(m_ids.capacity() < 2 ? 2 : m_ids.capacity() * 2);
    // Room has been made before this point: from empty, the first id reserves 2, the second 4, the
    // fourth 8 and the eighth 16.
    m_ids.push_back(id);
}

// Ids mean something only to the manager that gave them, so the list is emptied when the global
// manager has changed. That makes even a read able to clear it.
const std::vector<int32_t>& CPreloadedEffectTextures::Ids()
{
    if (m_manager != gTextureManager)
    {
        m_manager = gTextureManager;
        m_ids.clear();
    }
    return m_ids;
}

void LoadFlareEffectResources(const char* parameters)
{
    gFlareTextures.Preload(parameters, kDefaultEffectFlareTexture);
}

const std::vector<int32_t>& GetPreloadedFlareTextures()
{
    return gFlareTextures.Ids();
}

// Registers the waves of all "material" blocks, since the effect's material is not known from the
// text alone.
void LoadSoundEffectResources(const char* parameters)
{
    bool twoDimensional = false;
    std::vector<std::string> waves;
    CEffectParams params(parameters, kPreloadParameterLength);
    while (params.NextWord())
    {
        std::string wave;
        if (ReadEffectQuotedString(params, "wave", wave))
            waves.push_back(wave);
        else
            ReadEffectBool(params, "wave2d", twoDimensional);
    }
    // Runs after the whole text is read because "wave2d" may follow the waves it applies to: wave
    // "a" wave2d true still registers a as two-dimensional.
    for (const std::string& wave : waves)
    {
        if (!AcceptEffectResourceName(wave.c_str(), "wave"))
            continue;
        gFileSystem.RecordFileUse(wave.c_str(), false, nullptr, "sounds");
        ObjectSoundEngine().RegisterWave(wave.c_str(), !twoDimensional);
    }
}

// --- "sound" ---------------------------------------------------------------------------------

void CSoundEffectElement::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    const int32_t material = RedirectedEffectMaterial(effect);
    // The waves are collected block by block: before any "material" every wave counts; a
    // "Default" block counts until a block of the effect's own material has been met; the
    // block of the effect's material throws away what came before it and counts; blocks
    // of other materials count for nothing.
    enum class Block
    {
        Any,
        Default,
        Matching,
        Other,
    };
    // For wave "a" material "Default" wave "b" material "Wood" wave "c", an effect of material
    // Wood keeps only c, and one of another material keeps a and b.
    Block block = Block::Any;
    bool matched = false;
    ParseKindParameters(*this, effect, params,
                        [&](CEffectParams& p)
                        {
                            std::string text;
                            if (ReadEffectQuotedString(p, "material", text))
                            {
                                // "Default" is compared before the material list is asked. The
                                // material >= 0 test keeps an effect without a material from
                                // matching a name through a negative index.
                                if (strcasecmp(text.c_str(), "Default") == 0)
                                    block = Block::Default;
                                else if (material >= 0 && gMaterialList.FindIndex(text.c_str()) == material)
                                {
                                    block = Block::Matching;
                                    // Stays set for the rest of the text, so a later "Default"
                                    // block adds nothing.
                                    matched = true;
                                    // A second block of the same material clears the first one's
                                    // waves too, so the last such block decides.
                                    m_candidates.clear();
                                }
                                else
                                    block = Block::Other;
                                return true;
                            }
                            if (ReadEffectQuotedString(p, "wave", text))
                            {
                                const bool counts = block == Block::Any || block == Block::Matching ||
                                                    (block == Block::Default && !matched);
                                // A refused name uses up no place among the candidates. The cut to
                                // length comes after the name was accepted.
                                if (counts && int32_t(m_candidates.size()) < kMaxCandidates &&
                                    AcceptEffectResourceName(text.c_str(), "wave"))
                                    m_candidates.push_back(text.substr(0, kCandidateLength));
                                // The word is reported as taken even when the wave does not count,
                                // so it is not passed on as unknown.
                                return true;
                            }
                            // The first reader whose keyword matches ends the chain; false says
                            // the word is none of this kind's.
                            return ReadEffectBool(p, "wave2d", TwoDimensional) ||
                                   ReadEffectBool(p, "loop", Loop) || ReadEffectFloat(p, "volume", Volume) ||
                                   ReadEffectFloat(p, "freq-randomizer", FrequencyRandomiser) ||
                                   ReadEffectFloat(p, "range", Range) ||
                                   ReadEffectFloat(p, "small-range", SmallRange);
                        });
    // Set after parsing, so this fixed life replaces an end time given earlier, for looping waves
    // as well.
    EndTime = StartTime + kLifeSeconds;
    if (m_candidates.empty())
        return;
    // The empty case has returned above, so the remainder never divides by zero. With 3 candidates
    // a random 7 picks index 1; a wave listed twice is picked more often.
    WaveName = m_candidates[size_t(std::rand()) % m_candidates.size()];
    if (Delay > 0.0f)
        PlayLater = true;
    else
        Play();
}

// The position is read when the wave starts, so a delayed sound is placed where the element stands
// by then.
void CSoundEffectElement::Play()
{
    CSoundStub* stub = CreateSoundStub();
    if (stub != nullptr)
    {
        // Ranges and position are stored before PlayWave, so the wave starts with them in place.
        stub->Range.store(Range);
        stub->SmallRangePercent.store(SmallRange);
        const Matrix m = GetMatrix();
        stub->SetPosition(CVector3(m.m[3][0], m.m[3][1], m.m[3][2]));
    }
    // The id is kept so that Finish can stop this particular wave.
    PlayId = ObjectSoundEngine().PlayWave(stub, WaveName.c_str(), Loop, TwoDimensional, Volume,
                                          FrequencyRandomiser, true, -1);
}

void CSoundEffectElement::Update(CCombatEffect* effect, const CGameTime& time)
{
    // The base goes first because it waits out the delay and moves the state to running, which the
    // test below needs.
    CEffectElement::Update(effect, time);
    if (PlayLater && State == kRunning)
    {
        // Cleared so that later updates do not start the wave again.
        PlayLater = false;
        Play();
    }
}

// Does nothing for a wave that does not loop, which plays to its own end; a delayed one keeps
// waiting for its start.
void CSoundEffectElement::Finish(const CGameTime& time)
{
    if (!Loop)
        return;
    CEffectElement::Finish(time);
    // A looping wave still waiting for its delay must not begin after the finish.
    PlayLater = false;
    if (SoundStub != nullptr && PlayId >= 0)
        ObjectSoundEngine().StopStubWaves(SoundStub, PlayId);
}

// Cancels a delayed wave whether it loops or not, which Finish does only for loops.
void CSoundEffectElement::OnEndEvent(const CGameTime& time, int32_t eventId)
{
    PlayLater = false;
    CEffectElement::OnEndEvent(time, eventId);
}

// --- "flash-screen" --------------------------------------------------------------------------

void CFlashScreenEffectElement::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    ParseKindParameters(*this, effect, params,
                        [this](CEffectParams& p)
                        {
                            // Components are divided by 256: color 128 64 0 256 becomes 0.5, 0.25,
                            // 0, 1. With three numbers the alpha is 1.
                            return ReadEffectColor(p, "color", Color, true, true) ||
                                   ReadEffectFloat(p, "attackTime", AttackTime) ||
                                   ReadEffectFloat(p, "sustainTime", SustainTime) ||
                                   ReadEffectFloat(p, "releaseTime", ReleaseTime);
                        });
    // The element has no duration of its own; the three times are handed to the script, which is
    // called once from here.
    EndTime = StartTime;
    CLuaElement* element = screeneffects::GetUserInterfaceElement();
    // The colour goes over as a copy the script side owns; without an element or a running
    // script host there is no one to call.
    if (element == nullptr || !gLua.IsRunning() || gLua.GetState() == nullptr)
        return;
    // Pushed only after the checks above, so an early return leaves nothing on the script stack.
    gLua.PushVectorCopy(Color);
    gLua.PushNumber(AttackTime);
    gLua.PushNumber(SustainTime);
    gLua.PushNumber(ReleaseTime);
    // The 4 must equal the number of values pushed above, and their order is the argument order
    // FlashScreen receives.
    gLua.PlayElementWithArgs(4, element, "FlashScreen");
}
