// The parameters of visualisation elements. A parameter holds a typed value that either
// stays at its stored constant (controller 0) or follows keys laid out over the play time
// (controller 1): step, linear or uniform Catmull-Rom between keys, optionally looped
// between two times. Each parameter reads and writes itself as a chunk of a visualisation
// file and copies itself when a play is made from a loaded visualisation.
#pragma once

#include "core/GameTime.h"
#include "effects/EffectElementKinds.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChunkSaver;
class CParticleEmitter;
class CParticleSystemTemplate;

// Kinds (saved as "parT").
constexpr uint8_t EFX3D_PARAM_INT = 0;
constexpr uint8_t EFX3D_PARAM_FLOAT = 1;
constexpr uint8_t EFX3D_PARAM_COLOR = 2;
constexpr uint8_t EFX3D_PARAM_TEXTURE = 3;
constexpr uint8_t EFX3D_PARAM_BOOL = 4;
constexpr uint8_t EFX3D_PARAM_ENUM = 5;
constexpr uint8_t EFX3D_PARAM_VECTOR = 6;
constexpr uint8_t EFX3D_PARAM_STRING = 7;
constexpr uint8_t EFX3D_PARAM_TRIGGER = 10;

// Sub-kinds of the string kind (not saved).
constexpr uint8_t EFX3D_STRING_PLAIN = 8;
constexpr uint8_t EFX3D_STRING_TEMPLATE = 9;
constexpr uint8_t EFX3D_STRING_SOUND = 11;

// Controllers (saved as "cont").
constexpr uint8_t EFX3D_CONTROLLER_CONSTANT = 0;
constexpr uint8_t EFX3D_CONTROLLER_KEYED = 1;

// Interpolations (saved as "inte").
constexpr uint8_t EFX3D_INTERPOLATION_STEP = 0;
constexpr uint8_t EFX3D_INTERPOLATION_LINEAR = 1;
constexpr uint8_t EFX3D_INTERPOLATION_CUBIC = 2;

// Layouts, fixed by the kind.
constexpr uint8_t EFX3D_LAYOUT_SCALAR = 0;
constexpr uint8_t EFX3D_LAYOUT_COLOR = 1;
constexpr uint8_t EFX3D_LAYOUT_VECTOR = 2;
constexpr uint8_t EFX3D_LAYOUT_EVENTS = 3;

// A loop this short or shorter is no loop (its wrap would divide by nothing).
constexpr float kEfx3DShortestLoop = 1e-6f;

// One key of a component: its value and its time in seconds from the start of the play.
struct CEfx3DKey
{
    float value = 0.0f;
    float time = 0.0f;
};

// The keys of one component, sorted by time.
using CEfx3DKeyArray = std::vector<CEfx3DKey>;

class CEfx3DParameter
{
public:
    static constexpr int32_t kMaxComponents = 4;

    CEfx3DParameter(uint8_t kind, uint8_t layout);
    CEfx3DParameter(const CEfx3DParameter&) = delete;
    CEfx3DParameter& operator=(const CEfx3DParameter&) = delete;

    // Sets the current value for a play time (timer ticks since the play started).
    virtual void Evaluate(const CGameTime& playTime);
    virtual ~CEfx3DParameter();
    // An evaluated value of several components (colour: four, vector: three).
    virtual void SetVectorValue(const float* values);
    // An evaluated single value: integer and choice truncate toward zero, a flag is true
    // for values that are not negative (false for NaN).
    virtual void SetScalarValue(float value);
    // Current value := stored value.
    virtual void ApplyStoredValue();
    virtual bool IsAnimatable() const;
    // Settings, keys and values of a parameter of the same kind; kind and sub-kind stay.
    virtual void CopyFrom(const CEfx3DParameter& other);
    // The parameter as the chunk `tag`; reading a file without it keeps the settings.
    virtual void SerializeChunk(const char* tag, ChunkSaver& file);
    // The chunk body, both directions.
    virtual void Serialize(ChunkSaver& file);
    // After an extents pass: the trigger re-arms, the particle rebuilds its emitter.
    virtual void ResetParameter();

    // Components the keys and evaluation run over: 1, 3 (vector) or 4 (colour).
    int32_t GetComponentCount() const;
    // The keys of a component; null when none were loaded or added.
    const CEfx3DKeyArray* GetKeys(int32_t component) const;
    // Adds a key to a component, keeping its keys sorted by time.
    void AddKey(int32_t component, float time, float value);
    void RemoveAllKeys();
    // The value of one component's keys at t seconds (t already wrapped by the loop).
    float InterpolateComponent(int32_t component, float seconds) const;
    // Whether the loop applies: switched on and longer than kEfx3DShortestLoop.
    bool HasLoop() const;
    // t wrapped into the loop when the loop applies and t is at or past its end.
    float WrapLoopTime(float seconds) const;

    uint8_t Kind;
    uint8_t StringKind = EFX3D_STRING_PLAIN;
    uint8_t Controller = EFX3D_CONTROLLER_CONSTANT;
    std::unique_ptr<CEfx3DKeyArray> Envelopes[kMaxComponents];
    uint8_t Interpolation = EFX3D_INTERPOLATION_LINEAR;
    uint8_t Loop = 0;
    float LoopBegin = 0.0f;
    float LoopEnd = 0.0f;
    uint8_t Layout;
    // The parameter can be switched on and off; SwitchedOn is that switch.
    uint8_t Optional = 0;
    uint8_t SwitchedOn = 0;
};

class CEfx3DIntParameter : public CEfx3DParameter
{
public:
    explicit CEfx3DIntParameter(int32_t value = 0);
    void SetScalarValue(float value) override;
    void ApplyStoredValue() override;
    void CopyFrom(const CEfx3DParameter& other) override;
    void Serialize(ChunkSaver& file) override;

    int32_t Current = 0;
    int32_t Stored = 0;
};

class CEfx3DFloatParameter : public CEfx3DParameter
{
public:
    explicit CEfx3DFloatParameter(float value = 0.0f, bool clamp = false);
    void SetScalarValue(float value) override;
    void ApplyStoredValue() override;
    void CopyFrom(const CEfx3DParameter& other) override;
    void Serialize(ChunkSaver& file) override;

    // The current value, clamped to 0..1 when the clamp flag is set.
    float GetValue() const;

    float Current = 0.0f;
    float Stored = 0.0f;
    uint8_t Clamp = 0;
};

class CEfx3DColorParameter : public CEfx3DParameter
{
public:
    CEfx3DColorParameter(float r = 1.0f, float g = 1.0f, float b = 1.0f, float a = 1.0f);
    void SetVectorValue(const float* values) override;
    void ApplyStoredValue() override;
    void CopyFrom(const CEfx3DParameter& other) override;
    void Serialize(ChunkSaver& file) override;

    float Current[4] = {};
    float Stored[4] = {};
};

class CEfx3DTextureParameter : public CEfx3DParameter
{
public:
    CEfx3DTextureParameter();
    // Gives back the texture.
    ~CEfx3DTextureParameter() override;
    bool IsAnimatable() const override { return false; }
    void CopyFrom(const CEfx3DParameter& other) override;
    void Serialize(ChunkSaver& file) override;

    // Registers, loads and binds the named texture (the dummy texture when it cannot be
    // read), giving back the one held before; an empty name holds none.
    void SetTexture(const char* name);

    // The texture manager's index; 0 for none.
    int32_t TextureIndex = 0;
    std::string Name;
    // Copied into the clamp-x option bit of the texture entry when registered.
    uint8_t Clamp = 0;
};

class CEfx3DBoolParameter : public CEfx3DParameter
{
public:
    explicit CEfx3DBoolParameter(bool value = false);
    void SetScalarValue(float value) override;
    void ApplyStoredValue() override;
    void CopyFrom(const CEfx3DParameter& other) override;
    void Serialize(ChunkSaver& file) override;

    uint8_t Current = 0;
    uint8_t Stored = 0;
};

class CEfx3DEnumParameter : public CEfx3DParameter
{
public:
    explicit CEfx3DEnumParameter(int32_t value = 0);
    void SetScalarValue(float value) override;
    void ApplyStoredValue() override;
    bool IsAnimatable() const override { return false; }
    void CopyFrom(const CEfx3DParameter& other) override;
    void Serialize(ChunkSaver& file) override;

    int32_t Current = 0;
    int32_t Stored = 0;
};

class CEfx3DVectorParameter : public CEfx3DParameter
{
public:
    CEfx3DVectorParameter(float x = 0.0f, float y = 0.0f, float z = 0.0f);
    void SetVectorValue(const float* values) override;
    void ApplyStoredValue() override;
    void CopyFrom(const CEfx3DParameter& other) override;
    void Serialize(ChunkSaver& file) override;

    float Current[3] = {};
    float Stored[3] = {};
    // Editing marks, not saved.
    uint8_t IsPosition = 0;
    uint8_t IsRotation = 0;
};

class CEfx3DStringParameter : public CEfx3DParameter
{
public:
    CEfx3DStringParameter();
    bool IsAnimatable() const override { return false; }
    void CopyFrom(const CEfx3DParameter& other) override;
    void Serialize(ChunkSaver& file) override;

    std::string Text;

protected:
    // Reading: the "str" chunk into Text; true when the chunk was there.
    bool SerializeText(ChunkSaver& file);
};

// A wave name; reading it registers the wave with the sound engine as a 3D wave.
class CEfx3DSoundParameter : public CEfx3DStringParameter
{
public:
    CEfx3DSoundParameter();
    void Serialize(ChunkSaver& file) override;
};

// A template's file name, resolved through the template manager and referenced while held.
class CEfx3DTemplateParameter : public CEfx3DStringParameter
{
public:
    CEfx3DTemplateParameter();
    void CopyFrom(const CEfx3DParameter& other) override;
    void Serialize(ChunkSaver& file) override;

    // Lets go of the template held, finds the one Text names and references it.
    virtual void ResolveTemplate();
    // The template held; null for none (or once it went away).
    CBaseTemplate* GetTemplate() const { return m_template.Get(); }

    // The template manager's index; -1 for none.
    int32_t TemplateIndex = -1;

protected:
    CEffectTemplateUse m_template;
};

// A particle-system template and the emitter built from it.
class CEfx3DParticleParameter : public CEfx3DTemplateParameter
{
public:
    CEfx3DParticleParameter();
    ~CEfx3DParticleParameter() override;
    // Advances the emitter, when built, to the play time.
    void Evaluate(const CGameTime& playTime) override;
    void CopyFrom(const CEfx3DParameter& other) override;
    void ResetParameter() override;
    void ResolveTemplate() override;

    // The template when it is a particle-system template; null otherwise.
    const CParticleSystemTemplate* GetParticleTemplate() const;
    // The emitter; null until built.
    CParticleEmitter* GetEmitter() const { return EmitterBuilt ? m_emitter.get() : nullptr; }
    // Builds the emitter anew from the particle-system template; false (none built) without one.
    bool BuildEmitter();

    uint8_t EmitterBuilt = 0;

private:
    void FreeEmitter();

    std::unique_ptr<CParticleEmitter> m_emitter;
};

// Fires when the play passes one of its keys; stays fired until its user clears it.
class CEfx3DTriggerParameter : public CEfx3DParameter
{
public:
    explicit CEfx3DTriggerParameter(bool value = false);
    void Evaluate(const CGameTime& playTime) override;
    void CopyFrom(const CEfx3DParameter& other) override;
    void Serialize(ChunkSaver& file) override;
    void ResetParameter() override;

    uint8_t Fired = 0;
    uint8_t Stored = 0;
    CGameTime PreviousTime;
};
