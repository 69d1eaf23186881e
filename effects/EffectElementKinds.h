// The element kinds of the effect lists: mesh, sound, flare, particle, billboard,
// flash-screen and knock-stars. Each parser offers every word to ParseCommonParameter
// first, then reads the kind's own keywords, then offers the word to ParseExtraParameter,
// and registers the element with its effect. The resource loaders preload what an item's
// parameters name when a template loads its lists.
#pragma once

#include "effects/BillboardSystem.h"
#include "effects/EffectElement.h"
#include "effects/ParticleEmitter.h"
#include "mesh/LightSet.h"
#include "scene/BaseTemplate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMeshTemplate;
class CNodeHierarchy;
class CParticleSystemTemplate;

// The texture every flare and knock-stars ring draws with unless "tex" names another.
constexpr const char* kDefaultEffectFlareTexture = "flare_A.tga";

// Whether a name read from an effect list may reach a manager as it is: not empty, no ".."
// component, no leading separator and no drive. A refused name is logged once (what it was
// meant to be, and the name) and the element falls back as if nothing had been named.
bool AcceptEffectResourceName(const char* name, const char* what);

// The material of an effect that its items' material blocks are chosen by: the effect's
// own, or the entry it is redirected to in the material list; -1 for none or an index
// outside the list.
int32_t RedirectedEffectMaterial(const CCombatEffect* effect);

// Makers and resource loaders of the kinds built in their own files: the line kinds
// (EffectLineElements.cpp), the kinds that hand their work to the world (light, hit-mark,
// quake, shock-camera: EffectWorldElements.cpp) and the visualisation play
// (Efx3DVisualizationPlay.cpp).
CEffectElement* MakeSwordLineElement();
CEffectElement* MakeBulletLineElement();
CEffectElement* MakeParticleLineElement();
void LoadSwordLineEffectResources(const char* parameters);
CEffectElement* MakeLightElement();
CEffectElement* MakeHitMarkElement();
CEffectElement* MakeQuakeElement();
CEffectElement* MakeShockCameraElement();
void LoadHitMarkEffectResources(const char* parameters);
CEffectElement* MakeEfx3DVisElement();
void LoadEfx3DVisEffectResources(const char* parameters);

// The parser every kind runs: the owner set first (the common parameters look at the effect),
// each word offered to the common parameters, then to the kind's own reader (true when the
// word was its), then to ParseExtraParameter; the element registered with the effect last.
template <typename OwnWord>
void ParseKindParameters(CEffectElement& element, CCombatEffect* effect, CEffectParams& params,
                         OwnWord ownWord)
{
    element.Owner = effect;
    while (params.NextWord())
    {
        if (!element.ParseCommonParameter(params) && !ownWord(params))
            element.ParseExtraParameter(params);
    }
    element.Register(effect);
}
// The end a "life" sets: the start plus the life, when one was read (negative: none).
void EndAfterLife(CEffectElement& element, float life);

// Degrees about X, then Y, then Z (the "rotation" of mesh and billboard elements).
Matrix EffectRotation(const float degrees[3]);
// The template of an element's "name": found by file name, loaded, and of the class and
// type bit asked for; null otherwise (a name that is not plain is logged).
template <typename Template> Template* FindEffectTemplate(const std::string& name, uint32_t typeBit);
CBaseTemplate* FindEffectTemplateOfType(const std::string& name, uint32_t typeBit);
template <typename Template> Template* FindEffectTemplate(const std::string& name, uint32_t typeBit)
{
    return dynamic_cast<Template*>(FindEffectTemplateOfType(name, typeBit));
}

// A texture of the effects folder registered, loaded and bound for an element (0 when the
// name is refused or there is no texture manager), and given back again (index set to 0).
int32_t AcquireEffectTexture(const char* name);
void ReleaseEffectTexture(int32_t& index);

// Textures a kind's resource loader keeps loaded and bound for the rest of the run, each
// once, in the texture manager that holds them (a new manager starts a new list, since the
// ids of the old one mean nothing to it).
class CPreloadedEffectTextures
{
public:
    // Registers the last "tex" texture of the parameters (the default without one) as an
    // effects texture and holds it for the run unless it is held already.
    void Preload(const char* parameters, const char* defaultName);
    const std::vector<int32_t>& Ids();

private:
    const class CTextureManager* m_manager = nullptr;
    std::vector<int32_t> m_ids;
};

// A template an element uses: held through a handle that clears itself when the template
// goes, and referenced so that its resources stay while the element lives.
class CEffectTemplateUse
{
public:
    CEffectTemplateUse() = default;
    ~CEffectTemplateUse() { Set(nullptr); }
    CEffectTemplateUse(const CEffectTemplateUse&) = delete;
    CEffectTemplateUse& operator=(const CEffectTemplateUse&) = delete;

    // Lets go of the previous one (its resources may go) and takes the new one.
    void Set(CBaseTemplate* usedTemplate);
    CBaseTemplate* Get() const { return m_handle.Get(); }

private:
    CTemplateHandle m_handle;
};

// "mesh": a mesh template's geometry placed at the element, animated and lit; drawing the
// instance belongs to the mesh code, which reads Placement, the pose and Lights.
class CMeshEffectElement : public CEffectElement
{
public:
    static constexpr int32_t kMaxCandidates = 16;
    static constexpr size_t kCandidateLength = 199;

    CMeshEffectElement();
    ~CMeshEffectElement() override;

    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    // Places the instance, advances its animation and loads the lights of the grid cells
    // its box covers into the current light set (kept in Lights).
    void Draw(float fade) override;
    // Drops the instance and lets the template release its resources.
    void Destroy(CCombatEffect* effect) override;
    // The box of the animation being played, else the template's box (the element's own
    // while the template has no geometry).
    CBoundingBox GetLocalBoundingBox() override;

    CMeshTemplate* GetMeshTemplate() const;
    const CNodeHierarchy* GetInstance() const { return m_instance.get(); }
    const std::vector<std::string>& GetCandidates() const { return m_candidates; }

    float Rotation[3] = {0.0f, 0.0f, 0.0f};
    Vector Color{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t AnimationIndex = -1;
    bool AnimationLoop = false;
    float AnimationTime = 0.0f;
    Matrix Placement = Matrix::IDENTITY;
    // The lights the last Draw selected.
    CLightSet Lights;

private:
    // Draws one candidate and takes its template when it is a mesh template.
    void MakeVisualisation(const char* animationName);

    CEffectTemplateUse m_template;
    std::unique_ptr<CNodeHierarchy> m_instance;
    std::vector<std::string> m_candidates;
};

// "sound": one wave of the effect's material played on the element's sound stub, now or
// when the delay is over.
class CSoundEffectElement : public CEffectElement
{
public:
    static constexpr int32_t kMaxCandidates = 16;
    static constexpr size_t kCandidateLength = 199;
    // How long a sound element lasts past its start.
    static constexpr float kLifeSeconds = 0.5f;

    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    // Plays a sound that waited for the delay once the element runs.
    void Update(CCombatEffect* effect, const CGameTime& time) override;
    // Only a looping sound is cut.
    void Finish(const CGameTime& time) override;
    // Any event also cancels a sound still waiting for its delay.
    void OnEndEvent(const CGameTime& time, int32_t eventId) override;
    bool IsDrawable() const override { return false; }

    const std::vector<std::string>& GetCandidates() const { return m_candidates; }

    bool TwoDimensional = false;
    bool Loop = false;
    float Volume = 1.0f;
    float FrequencyRandomiser = 0.0f;
    float Range = 200.0f;
    float SmallRange = 5.0f;
    std::string WaveName;
    bool PlayLater = false;
    // The play id of the wave (-1: none played).
    int32_t PlayId = -1;

private:
    void Play();

    std::vector<std::string> m_candidates;
};

// "flare": a texture and its size at the element; it makes no geometry of its own.
class CFlareEffectElement : public CEffectElement
{
public:
    ~CFlareEffectElement() override;

    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    // Follows the element matrix and ends the size animation once it has run its time.
    void Draw(float fade) override;
    // Releases the texture.
    void Destroy(CCombatEffect* effect) override;

    int32_t TextureIndex = 0;
    Vector Color{1.0f, 1.0f, 1.0f, 1.0f};
    float Size = 20.0f;
    float Animate = 0.0f;
    float SizeInAnimation = 0.0f;
};

// "particle": a particle system of a template spawning from the element.
class CParticleEffectElement : public CEffectElement
{
public:
    ~CParticleEffectElement() override;

    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    // Keeps the emitter's clock and stops spawning when the spawning time is over.
    void Update(CCombatEffect* effect, const CGameTime& time) override;
    void Draw(float fade) override;
    // Stops spawning and releases the texture slot.
    void Destroy(CCombatEffect* effect) override;
    // Spawning stops at the time; the element lasts the template's Life_time longer, so
    // the particles alive then live out their life.
    void Finish(const CGameTime& time) override;
    void OnAttack(const CGameTime& time) override;
    void SetEndTimeSeconds(double seconds) override;
    void DropAssociation(CBaseObject* object) override { (void)object; }

    const CParticleSystemTemplate* GetParticleTemplate() const;
    CParticleEmitter& GetEmitter() { return m_emitter; }
    bool IsSpawning() const { return m_spawning; }

    bool ScaleToCharBB = false;
    float Scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool DrawBB = false;
    float LocalRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};

protected:
    void StopSpawning();

private:
    // The template's Life_time; 0 without one.
    float TemplateLifeTime() const;
    // The local rotation (and scale) carried by the element matrix.
    Matrix SystemMatrix();

    CEffectTemplateUse m_template;
    CParticleEmitter m_emitter;
    bool m_spawning = false;
    // Whether the emitter has been told where the element stands since it began to run.
    bool m_placed = false;
};

// "billboard": a copy of a billboard template's system drawn at the element.
class CBillboardEffectElement : public CEffectElement
{
public:
    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    void Update(CCombatEffect* effect, const CGameTime& time) override;
    void Draw(float fade) override;

    CBillboardSystem BillboardSystem;
    float Rotation[3] = {0.0f, 0.0f, 0.0f};
    bool Running = false;
};

// "flash-screen": hands a full-screen flash to the user interface's main script element.
class CFlashScreenEffectElement : public CEffectElement
{
public:
    static constexpr float kDefaultTime = 0.2f;

    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    bool IsDrawable() const override { return false; }

    Vector Color{1.0f, 1.0f, 1.0f, 1.0f};
    float AttackTime = kDefaultTime;
    float SustainTime = kDefaultTime;
    float ReleaseTime = kDefaultTime;
};

// One star of a knock-stars ring: its centre in the ring's frame and its half-size.
struct KnockStar
{
    CVector3 centre;
    float halfSize = 0.0f;
};

// "knock-stars": a ring of camera-facing stars spinning about the element, drawn additively
// without depth writes.
class CKnockStarsEffectElement : public CEffectElement
{
public:
    static constexpr int32_t kMaxStars = 360;

    ~CKnockStarsEffectElement() override;

    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    // Draws the ring and turns it on by the rotation speed.
    void Draw(float fade) override;
    // Releases the texture.
    void Destroy(CCombatEffect* effect) override;

    // The stars of the ring at the present spin: with s = 360 div N, one star for each
    // whole a = 0, s, 2s, ... below 360, at ring angle 0.7 a + spin. A count outside
    // 1..360 has no step and no ring.
    static int32_t ComputeStars(int32_t numberOfStars, float spin, float starScale, float starEndScale,
                                std::vector<KnockStar>& out);

    Vector Color{1.0f, 1.0f, 1.0f, 1.0f};
    float RingScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float RingPosVec[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float StarScale = 0.7f;
    float StarEndScale = 0.0f;
    float Spin = 0.0f;
    float RotationSpeed = 1500.0f;
    int32_t NumberOfStars = 14;
    int32_t TextureIndex = 0;

private:
    std::vector<KnockStar> m_stars;
};

// The resource loaders CreateEffectResources runs on an item's parameter text.
void LoadMeshEffectResources(const char* parameters);
void LoadTemplateEffectResources(const char* parameters);
void LoadFlareEffectResources(const char* parameters);
void LoadSoundEffectResources(const char* parameters);
// The flare textures preloaded so far (each once), held for the run by the texture
// manager they were loaded into.
const std::vector<int32_t>& GetPreloadedFlareTextures();
