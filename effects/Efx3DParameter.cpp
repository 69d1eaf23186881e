// Visualisation parameters: evaluation of keys (step, linear, uniform Catmull-Rom), loops,
// triggers, copies and the parameter chunks of visualisation files.
#include "effects/Efx3DParameter.h"

#include "core/Console.h"
#include "effects/ParticleEmitter.h"
#include "effects/ParticleSystemTemplate.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/FixedChunk.h"
#include "scene/TemplateManager.h"
#include "sound/SoundEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Bytes of one "akey" chunk: its header and the "time" and "valu" chunks inside.
constexpr int64_t kEfx3DKeyChunkBytes = 8 + 2 * (8 + 4);

// A fixed-size value chunk: written as it is; read only from a chunk of exactly that
// size (another size is skipped and logged, a missing one passed over). True when read.
bool SerializeEfx3DValue(ChunkSaver& file, const char* tag, void* value, int32_t size)
{
    return SerializeFixedChunk(file, tag, static_cast<uint8_t*>(value), size, "visualisation parameter");
}

bool IsEfx3DReading(const ChunkSaver& file)
{
    return file.GetMode() == ChunkSaver::MODE_READ;
}

// Begins the next chunk of a repeated tag. Reading: false (the chunk closed again) when
// it is missing or the lookup fell back to one before the read position.
bool BeginNextEfx3DChunk(ChunkSaver& file, const char* tag)
{
    // The position is taken before the lookup, so a hit can be checked against it: once a chunk is
    // open the read position stands past its 8-byte header, and taking 8 off gives the chunk's
    // start. A start before this mark is an earlier chunk found again; accepting it would keep a
    // loop over repeated tags from ending.
    const int64_t before = file.GetReadPosition();
    file.BeginChunk(tag);
    if (!IsEfx3DReading(file))
        return true;
    if (file.IsChunkMissing() || file.GetReadPosition() - 8 < before)
    {
        // The failed lookup is still closed here, so a caller closes the chunk only after a true
        // result.
        file.EndChunk(tag);
        return false;
    }
    return true;
}

// A zero-terminated text as the chunk `tag`, both directions. Reading: true when a text
// was read; a missing or empty chunk keeps `text`.
bool SerializeEfx3DText(ChunkSaver& file, const char* tag, std::string& text)
{
    if (!IsEfx3DReading(file))
    {
        // An empty text is handed over as a null pointer, not as a pointer to an empty string. The
        // false result in this direction keeps callers from acting on a text they have just
        // written.
        char* written = text.empty() ? nullptr : text.data();
        file.SerializeHeapString(tag, &written);
        return false;
    }
    char* read = nullptr;
    file.SerializeHeapString(tag, &read);
    const bool found = read != nullptr;
    if (found)
        text = read;
    // The heap string belongs to this function once read; its characters are copied into `text`
    // above before it is released.
    CTextProperty::FreeText(read);
    return found;
}

// Value fields of the value kinds: a scalar or a fixed array.
template <typename T> void AssignEfx3DValue(T& to, const T& from)
{
    to = from;
}
// Arrays cannot be assigned with =, so this overload copies element by element. It lets the shared
// copy and load helpers serve scalar and array fields alike.
template <typename T, size_t N> void AssignEfx3DValue(T (&to)[N], const T (&from)[N])
{
    std::copy(std::begin(from), std::end(from), to);
}

// The current and stored values of another parameter of the same class.
template <typename Parameter> void CopyEfx3DValues(Parameter& to, const CEfx3DParameter& other)
{
    // A parameter of another class does not pass the cast, and both values then stay as they were.
    if (const auto* from = dynamic_cast<const Parameter*>(&other))
    {
        AssignEfx3DValue(to.Current, from->Current);
        AssignEfx3DValue(to.Stored, from->Stored);
    }
}

// The stored value as "valu" (its size is the field's); read back, it is made current.
template <typename Parameter> void SerializeEfx3DStored(ChunkSaver& file, Parameter& parameter)
{
    // The chunk size follows from the type of Stored, so changing that type changes the file
    // format and existing chunks of the old size are skipped. When writing, or when nothing was
    // read, Current is left alone.
    if (SerializeEfx3DValue(file, "valu", &parameter.Stored, static_cast<int32_t>(sizeof(parameter.Stored))))
        AssignEfx3DValue(parameter.Current, parameter.Stored);
}

float ClampEfx3DUnit(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// The fractional part of x (the distance to the integer below).
float Efx3DFraction(float x)
{
    // Rounds down, not toward zero, so the result is not negative for negative input: 2.25 gives
    // 0.25 and -0.25 gives 0.75.
    return x - std::floor(x);
}
} // namespace

// --- Base --------------------------------------------------------------------------------------

CEfx3DParameter::CEfx3DParameter(uint8_t kind, uint8_t layout) : Kind(kind), Layout(layout) {}

CEfx3DParameter::~CEfx3DParameter() = default;

int32_t CEfx3DParameter::GetComponentCount() const
{
    // The layout alone decides how many envelopes are evaluated and stored. Event layouts fall
    // under the default and so have one envelope, component 0, which is the one the trigger reads.
    switch (Layout)
    {
    case EFX3D_LAYOUT_COLOR:
        return 4;
    case EFX3D_LAYOUT_VECTOR:
        return 3;
    default:
        return 1;
    }
}

const CEfx3DKeyArray* CEfx3DParameter::GetKeys(int32_t component) const
{
    // Null stands both for a component out of range and for one that has no keys yet, so callers
    // need a single check.
    return component >= 0 && component < kMaxComponents ? Envelopes[component].get() : nullptr;
}

// Inserts a key so that the envelope stays sorted by time, which InterpolateComponent relies on. A
// component out of range is ignored.
void CEfx3DParameter::AddKey(int32_t component, float time, float value)
{
    if (component < 0 || component >= kMaxComponents)
        return;
    if (!Envelopes[component])
        Envelopes[component] = std::make_unique<CEfx3DKeyArray>();
    CEfx3DKeyArray& keys = *Envelopes[component];
    // Grows by about half, with room for at least three keys: capacities run 3, 6, 10 when keys
    // are added one by one. It must come before the search below, since a reallocation would
    // invalidate the iterator found there.
    if (keys.size() == keys.capacity())
        keys.reserve(keys.size() + 1 + std::max<size_t>(keys.size() / 2, 2));
    // After the keys of the same time, so keys added in time order keep their order.
    const auto at = std::upper_bound(keys.begin(), keys.end(), time,
                                     [](float t, const CEfx3DKey& key) { return t < key.time; });
    // With keys at 0, 1, 1 and 2, a new key at 1 goes in at index 3, behind its equals. Note that
    // the value comes before the time in CEfx3DKey.
    keys.insert(at, CEfx3DKey{value, time});
}

void CEfx3DParameter::RemoveAllKeys()
{
    for (auto& envelope : Envelopes)
        envelope.reset();
}

bool CEfx3DParameter::HasLoop() const
{
    // The length test keeps WrapLoopTime from dividing by a loop that is too short. A NaN bound
    // makes the comparison false and so switches the loop off as well.
    return Loop != 0 && LoopEnd - LoopBegin > kEfx3DShortestLoop;
}

float CEfx3DParameter::WrapLoopTime(float seconds) const
{
    // Times before the loop end pass unchanged, so the stretch ahead of LoopBegin plays once.
    if (!HasLoop() || seconds < LoopEnd)
        return seconds;
    // With a loop from 1 to 3, 7.5 seconds gives fmod(6.5, 2) + 1 = 1.5. Exactly 3 gives 1, so the
    // loop end itself is never returned from here.
    return std::fmod(seconds - LoopBegin, LoopEnd - LoopBegin) + LoopBegin;
}

// Walks to the first key at or after t and blends it with the key before it. Needs keys sorted by
// time; a component without keys gives 0.
float CEfx3DParameter::InterpolateComponent(int32_t component, float t) const
{
    const CEfx3DKeyArray* array = GetKeys(component);
    if (array == nullptr || array->empty())
        return 0.0f;
    const CEfx3DKeyArray& keys = *array;
    const size_t n = keys.size();
    for (size_t i = 0; i < n; ++i)
    {
        const CEfx3DKey& k = keys[i];
        if (k.time < t)
            continue;
        // Before the first key its value is held. Of several keys at exactly t the first one wins,
        // while later times blend from the last of them, so two keys at one time make a jump.
        if (k.time == t || i == 0)
            return k.value;
        const CEfx3DKey& p = keys[i - 1];
        // The old value holds until the next key's time is reached exactly; the test above then
        // returns the new one.
        if (Interpolation == EFX3D_INTERPOLATION_STEP)
            return p.value;
        // The divisor is above zero here: the previous key was passed over because it lies before
        // t, and this key lies after t.
        const float s = Efx3DFraction((t - p.time) / (k.time - p.time));
        // Any interpolation value other than step and cubic is treated as linear. From 10 at 1 s
        // to 20 at 3 s, t = 1.5 gives s = 0.25 and the result 12.5.
        if (Interpolation != EFX3D_INTERPOLATION_CUBIC)
            return p.value + s * (k.value - p.value);
        // Uniform Catmull-Rom: the neighbours outside the keys repeat the end keys.
        const float p0 = keys[i >= 2 ? i - 2 : 0].value;
        const float p1 = p.value;
        const float p2 = k.value;
        const float p3 = keys[i + 1 < n ? i + 1 : n - 1].value;
        // Cubic Hermite blend of p1 and p2 with the slopes (p2 - p0) / 2 and (p3 - p1) / 2; the
        // time spacing of the keys does not enter the slopes. With just two keys, 0 and 4, the
        // ends repeat, and s = 0.25 gives 0.625 + 0.28125 - 0.09375 = 0.8125, where linear would
        // give 1.
        const float s2 = s * s;
        const float s3 = s2 * s;
        return p1 * (2.0f * s3 - 3.0f * s2 + 1.0f) + p2 * (3.0f * s2 - 2.0f * s3) +
               (p2 - p0) * 0.5f * (s3 - 2.0f * s2 + s) + (p3 - p1) * 0.5f * (s3 - s2);
    }
    // t lies after the last key, whose value is held. The array is not empty at this point.
    return keys[n - 1].value;
}

// Brings the current value up to the play time. A constant controller takes the stored value again
// on each call, a keyed one samples the envelopes, and any other leaves the current value as it
// is.
void CEfx3DParameter::Evaluate(const CGameTime& playTime)
{
    if (Controller == EFX3D_CONTROLLER_CONSTANT)
    {
        ApplyStoredValue();
        return;
    }
    if (Controller != EFX3D_CONTROLLER_KEYED)
        return;
    // The ticks are divided in double and narrowed afterwards, because a large tick count would
    // lose precision as a float.
    const float t =
        WrapLoopTime(static_cast<float>(static_cast<double>(playTime.GetTicks()) / gCounterFrequency));
    const int32_t count = GetComponentCount();
    // One component goes through SetScalarValue and several through SetVectorValue, so a value
    // class overrides the one that fits its layout.
    if (count == 1)
    {
        SetScalarValue(InterpolateComponent(0, t));
        return;
    }
    // Sized for the largest layout, so an override may read as many values as its own layout has.
    // A component without keys is passed as 0.
    float values[kMaxComponents] = {};
    for (int32_t c = 0; c < count; ++c)
        values[c] = InterpolateComponent(c, t);
    SetVectorValue(values);
}

// This and the two functions below do nothing by default, so a class without an animated value can
// still be evaluated.
void CEfx3DParameter::SetVectorValue(const float*) {}

void CEfx3DParameter::SetScalarValue(float) {}

void CEfx3DParameter::ApplyStoredValue() {}

bool CEfx3DParameter::IsAnimatable() const
{
    return true;
}

// Copies the animation settings and keys but not Kind, which belongs to the class. The overrides
// call this first and then add their own values.
void CEfx3DParameter::CopyFrom(const CEfx3DParameter& other)
{
    if (&other == this)
        return;
    Controller = other.Controller;
    Interpolation = other.Interpolation;
    Loop = other.Loop;
    LoopBegin = other.LoopBegin;
    LoopEnd = other.LoopEnd;
    Layout = other.Layout;
    Optional = other.Optional;
    SwitchedOn = other.SwitchedOn;
    // Each envelope is cloned, so editing the keys of one parameter does not touch the other. A
    // component the source has no envelope for loses its own here.
    for (int32_t c = 0; c < kMaxComponents; ++c)
        Envelopes[c] = other.Envelopes[c] ? std::make_unique<CEfx3DKeyArray>(*other.Envelopes[c]) : nullptr;
}

void CEfx3DParameter::SerializeChunk(const char* tag, ChunkSaver& file)
{
    file.BeginChunk(tag);
    // When reading, a missing chunk leaves the whole parameter unchanged. The chunk is closed in
    // either case.
    if (!IsEfx3DReading(file) || !file.IsChunkMissing())
        Serialize(file);
    file.EndChunk(tag);
}

// Handles the fields common to all kinds. The overrides call it first, so their own value chunks
// follow the envelopes in the file.
void CEfx3DParameter::Serialize(ChunkSaver& file)
{
    const bool reading = IsEfx3DReading(file);
    // The kind is the class's: a stored kind that differs is not taken over.
    uint8_t kind = Kind;
    SerializeEfx3DValue(file, "parT", &kind, 1);
    SerializeEfx3DValue(file, "cont", &Controller, 1);
    SerializeEfx3DValue(file, "inte", &Interpolation, 1);
    SerializeEfx3DValue(file, "isEn", &SwitchedOn, 1);
    SerializeEfx3DValue(file, "enLo", &Loop, 1);
    SerializeEfx3DValue(file, "enLB", &LoopBegin, 4);
    SerializeEfx3DValue(file, "enLE", &LoopEnd, 4);
    // When reading, Controller has just been loaded, so the file's own setting decides whether
    // envelopes are expected. When writing, the keys of a parameter that is not keyed are not
    // saved.
    if (Controller != EFX3D_CONTROLLER_KEYED)
        return;

    const int32_t components = GetComponentCount();
    for (int32_t c = 0; c < components; ++c)
    {
        // The envelopes carry no component number; their order is what assigns them. If one is
        // missing, it and the components after it keep the keys they had.
        if (!BeginNextEfx3DChunk(file, "enve"))
            break;
        if (!reading)
        {
            // A component without keys is still written, as an envelope with count 0, so that
            // those after it keep their place.
            const CEfx3DKeyArray* keys = Envelopes[c].get();
            int32_t count = keys != nullptr ? static_cast<int32_t>(keys->size()) : 0;
            SerializeEfx3DValue(file, "nOfK", &count, 4);
            for (int32_t i = 0; i < count; ++i)
            {
                // A copy is written because the value helper takes a non-const pointer for both
                // directions.
                CEfx3DKey key = (*keys)[static_cast<size_t>(i)];
                file.BeginChunk("akey");
                SerializeEfx3DValue(file, "time", &key.time, 4);
                SerializeEfx3DValue(file, "valu", &key.value, 4);
                file.EndChunk("akey");
            }
            file.EndChunk("enve");
            continue;
        }
        // The stored count only sizes the array ahead, and only as far as the chunk's
        // bytes can hold keys; the keys are the "akey" chunks that are there.
        int32_t stored = 0;
        SerializeEfx3DValue(file, "nOfK", &stored, 4);
        // One key takes 8 + 2 * 12 = 32 bytes. With 320 bytes left, a stored count of 1000000
        // reserves 10 + 2 places, and a negative count reserves 2.
        const int64_t room = file.GetBytesLeft() / kEfx3DKeyChunkBytes;
        auto keys = std::make_unique<CEfx3DKeyArray>();
        keys->reserve(static_cast<size_t>(std::clamp<int64_t>(stored, 0, room)) + 2);
        // Ends when no further key chunk is found, whatever the stored count says.
        while (BeginNextEfx3DChunk(file, "akey"))
        {
            CEfx3DKey key;
            SerializeEfx3DValue(file, "time", &key.time, 4);
            SerializeEfx3DValue(file, "valu", &key.value, 4);
            file.EndChunk("akey");
            keys->push_back(key);
        }
        // A wrong count is only reported; loading goes on with the keys that were found.
        if (static_cast<int64_t>(keys->size()) != stored)
            ConsolePrint(COLOR_YELLOW,
                         "Visualisation parameter: %d keys stored, %d found; the keys found are kept", stored,
                         static_cast<int32_t>(keys->size()));
        // Evaluation walks the keys in time order.
        std::stable_sort(keys->begin(), keys->end(),
                         [](const CEfx3DKey& a, const CEfx3DKey& b) { return a.time < b.time; });
        // The old envelope is replaced even when no key was found; an empty array evaluates to 0
        // just as a missing one does.
        Envelopes[c] = std::move(keys);
        file.EndChunk("enve");
    }
}

void CEfx3DParameter::ResetParameter() {}

// --- Integer -----------------------------------------------------------------------------------

CEfx3DIntParameter::CEfx3DIntParameter(int32_t value)
    : CEfx3DParameter(EFX3D_PARAM_INT, EFX3D_LAYOUT_SCALAR), Current(value), Stored(value)
{
}

namespace
{
// Toward zero, saturated to the int32 range; NaN gives 0.
int32_t TruncateEfx3DValue(float value)
{
    // The range checks come before the cast because converting NaN or a float outside the int32
    // range is undefined behaviour.
    if (std::isnan(value))
        return 0;
    // This is 2^31 - 128, the largest float below 2^31, so whatever passes this test fits from
    // above.
    if (value >= 2147483520.0f)
        return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int literal.
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int32_t>(value);
}
} // namespace

// Fractions are cut off, not rounded: a blend of 2.9 gives 2, and -2.9 gives -2.
void CEfx3DIntParameter::SetScalarValue(float value)
{
    Current = TruncateEfx3DValue(value);
}

void CEfx3DIntParameter::ApplyStoredValue()
{
    AssignEfx3DValue(Current, Stored);
}

void CEfx3DIntParameter::CopyFrom(const CEfx3DParameter& other)
{
    CEfx3DParameter::CopyFrom(other);
    CopyEfx3DValues(*this, other);
}

// The stored value becomes current on reading even for a keyed parameter; the next Evaluate then
// replaces it with the sampled one.
void CEfx3DIntParameter::Serialize(ChunkSaver& file)
{
    CEfx3DParameter::Serialize(file);
    SerializeEfx3DStored(file, *this);
}

// --- Float -------------------------------------------------------------------------------------

CEfx3DFloatParameter::CEfx3DFloatParameter(float value, bool clamp)
    : CEfx3DParameter(EFX3D_PARAM_FLOAT, EFX3D_LAYOUT_SCALAR), Current(value), Stored(value),
      Clamp(clamp ? 1 : 0)
{
}

void CEfx3DFloatParameter::SetScalarValue(float value)
{
    Current = value;
}

void CEfx3DFloatParameter::ApplyStoredValue()
{
    AssignEfx3DValue(Current, Stored);
}

// The limit to 0..1 applies only to the value handed out. A keyed 1.7 stays 1.7 in Current and is
// returned as 1.
float CEfx3DFloatParameter::GetValue() const
{
    return Clamp != 0 ? ClampEfx3DUnit(Current) : Current;
}

// Clamp is neither copied nor stored in the file; it stays as this object has it.
void CEfx3DFloatParameter::CopyFrom(const CEfx3DParameter& other)
{
    CEfx3DParameter::CopyFrom(other);
    CopyEfx3DValues(*this, other);
}

void CEfx3DFloatParameter::Serialize(ChunkSaver& file)
{
    CEfx3DParameter::Serialize(file);
    SerializeEfx3DStored(file, *this);
}

// --- Colour ------------------------------------------------------------------------------------

CEfx3DColorParameter::CEfx3DColorParameter(float r, float g, float b, float a)
    : CEfx3DParameter(EFX3D_PARAM_COLOR, EFX3D_LAYOUT_COLOR), Current{r, g, b, a}, Stored{r, g, b, a}
{
}

// Expects four floats in the order red, green, blue, alpha, matching the four components of the
// colour layout.
void CEfx3DColorParameter::SetVectorValue(const float* values)
{
    std::copy(values, values + 4, Current);
}

void CEfx3DColorParameter::ApplyStoredValue()
{
    AssignEfx3DValue(Current, Stored);
}

void CEfx3DColorParameter::CopyFrom(const CEfx3DParameter& other)
{
    CEfx3DParameter::CopyFrom(other);
    CopyEfx3DValues(*this, other);
}

void CEfx3DColorParameter::Serialize(ChunkSaver& file)
{
    CEfx3DParameter::Serialize(file);
    SerializeEfx3DStored(file, *this);
}

// --- Texture -----------------------------------------------------------------------------------

CEfx3DTextureParameter::CEfx3DTextureParameter() : CEfx3DParameter(EFX3D_PARAM_TEXTURE, EFX3D_LAYOUT_SCALAR)
{
}

CEfx3DTextureParameter::~CEfx3DTextureParameter()
{
    ReleaseEffectTexture(TextureIndex);
}

// Gives up the texture held so far, then registers and loads the new one. Clamp is read here, so
// it has to be set before the call to take effect.
void CEfx3DTextureParameter::SetTexture(const char* name)
{
    ReleaseEffectTexture(TextureIndex);
    // The name is kept even if the steps below stop early, so it is still written back when the
    // parameter is saved.
    Name = name != nullptr ? name : "";
    if (Name.empty() || gTextureManager == nullptr || !AcceptEffectResourceName(Name.c_str(), "texture"))
        return;
    const int32_t id = gTextureManager->RegisterTexture(Name.c_str(), TEXTURE_KIND_OBJECT);
    if (id <= 0)
        return;
    if (CTexture* entry = gTextureManager->GetTexture(id))
    {
        // Both cases act on the entry, so a clamp option it already has does not outlast a
        // parameter that wants none. This happens ahead of the load.
        if (Clamp != 0)
            entry->ChangeOptions(TEXTURE_OPTION_CLAMP_X, 0);
        else
            entry->ChangeOptions(0, TEXTURE_OPTION_CLAMP_X);
    }
    const int32_t loaded = gTextureManager->LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    // A picture that cannot be read still draws, with the manager's dummy texture.
    TextureIndex = loaded > 0 ? loaded : id;
    if (CTexture* texture = gTextureManager->GetTexture(TextureIndex))
        texture->Bind(false);
}

void CEfx3DTextureParameter::CopyFrom(const CEfx3DParameter& other)
{
    CEfx3DParameter::CopyFrom(other);
    // The copy loads the texture by name instead of taking over the index, because each parameter
    // releases its own index when destroyed. This object's Clamp applies, not the source's.
    if (const auto* source = dynamic_cast<const CEfx3DTextureParameter*>(&other))
        SetTexture(source->Name.c_str());
}

void CEfx3DTextureParameter::Serialize(ChunkSaver& file)
{
    CEfx3DParameter::Serialize(file);
    // Read into a copy, since SetTexture sets Name itself. When writing, the helper returns false,
    // so saving does not reload the texture.
    std::string name = Name;
    if (SerializeEfx3DText(file, "name", name) && !name.empty())
        SetTexture(name.c_str());
}

// --- Flag --------------------------------------------------------------------------------------

CEfx3DBoolParameter::CEfx3DBoolParameter(bool value)
    : CEfx3DParameter(EFX3D_PARAM_BOOL, EFX3D_LAYOUT_SCALAR), Current(value ? 1 : 0), Stored(value ? 1 : 0)
{
}

// Zero counts as on: a keyed flag without keys samples 0 and is therefore on, while -0.5 is off.
void CEfx3DBoolParameter::SetScalarValue(float value)
{
    // NaN compares false: off.
    Current = value >= 0.0f ? 1 : 0;
}

void CEfx3DBoolParameter::ApplyStoredValue()
{
    AssignEfx3DValue(Current, Stored);
}

void CEfx3DBoolParameter::CopyFrom(const CEfx3DParameter& other)
{
    CEfx3DParameter::CopyFrom(other);
    CopyEfx3DValues(*this, other);
}

void CEfx3DBoolParameter::Serialize(ChunkSaver& file)
{
    CEfx3DParameter::Serialize(file);
    SerializeEfx3DStored(file, *this);
}

// --- Choice ------------------------------------------------------------------------------------

CEfx3DEnumParameter::CEfx3DEnumParameter(int32_t value)
    : CEfx3DParameter(EFX3D_PARAM_ENUM, EFX3D_LAYOUT_SCALAR), Current(value), Stored(value)
{
}

// With linear keys the choice runs through the numbers in between: halfway from 1 to 3 it is 2.
// Step keys take only the values of the keys.
void CEfx3DEnumParameter::SetScalarValue(float value)
{
    Current = TruncateEfx3DValue(value);
}

void CEfx3DEnumParameter::ApplyStoredValue()
{
    AssignEfx3DValue(Current, Stored);
}

void CEfx3DEnumParameter::CopyFrom(const CEfx3DParameter& other)
{
    CEfx3DParameter::CopyFrom(other);
    CopyEfx3DValues(*this, other);
}

void CEfx3DEnumParameter::Serialize(ChunkSaver& file)
{
    CEfx3DParameter::Serialize(file);
    SerializeEfx3DStored(file, *this);
}

// --- Vector ------------------------------------------------------------------------------------

CEfx3DVectorParameter::CEfx3DVectorParameter(float x, float y, float z)
    : CEfx3DParameter(EFX3D_PARAM_VECTOR, EFX3D_LAYOUT_VECTOR), Current{x, y, z}, Stored{x, y, z}
{
}

// Expects three floats, matching the three components of the vector layout.
void CEfx3DVectorParameter::SetVectorValue(const float* values)
{
    std::copy(values, values + 3, Current);
}

void CEfx3DVectorParameter::ApplyStoredValue()
{
    AssignEfx3DValue(Current, Stored);
}

void CEfx3DVectorParameter::CopyFrom(const CEfx3DParameter& other)
{
    CEfx3DParameter::CopyFrom(other);
    CopyEfx3DValues(*this, other);
}

void CEfx3DVectorParameter::Serialize(ChunkSaver& file)
{
    CEfx3DParameter::Serialize(file);
    SerializeEfx3DStored(file, *this);
}

// --- Strings -----------------------------------------------------------------------------------

CEfx3DStringParameter::CEfx3DStringParameter() : CEfx3DParameter(EFX3D_PARAM_STRING, EFX3D_LAYOUT_SCALAR) {}

void CEfx3DStringParameter::CopyFrom(const CEfx3DParameter& other)
{
    CEfx3DParameter::CopyFrom(other);
    if (const auto* source = dynamic_cast<const CEfx3DStringParameter*>(&other))
        Text = source->Text;
}

// Kept apart from Serialize so that the sound and template kinds learn whether a text was really
// read and can act on it.
bool CEfx3DStringParameter::SerializeText(ChunkSaver& file)
{
    return SerializeEfx3DText(file, "str", Text);
}

void CEfx3DStringParameter::Serialize(ChunkSaver& file)
{
    CEfx3DParameter::Serialize(file);
    SerializeText(file);
}

CEfx3DSoundParameter::CEfx3DSoundParameter()
{
    // Set in the body because a constructor's initialiser list cannot name a member of the base
    // class.
    StringKind = EFX3D_STRING_SOUND;
}

void CEfx3DSoundParameter::Serialize(ChunkSaver& file)
{
    CEfx3DParameter::Serialize(file);
    // Writing also returns here, since SerializeText is true only after a read; saving thus
    // registers no wave.
    if (!SerializeText(file) || Text.empty())
        return;
    // A name that would leave the sound folder is dropped (logged): the element then
    // never plays, preloads or registers it.
    if (!AcceptEffectResourceName(Text.c_str(), "sound"))
    {
        Text.clear();
        return;
    }
    // The wave stays registered with the sound engine once read.
    ObjectSoundEngine().RegisterWave(Text.c_str(), true);
}

CEfx3DTemplateParameter::CEfx3DTemplateParameter()
{
    StringKind = EFX3D_STRING_TEMPLATE;
}

void CEfx3DTemplateParameter::CopyFrom(const CEfx3DParameter& other)
{
    CEfx3DStringParameter::CopyFrom(other);
    // The template found by the source is taken over directly, without another search by file
    // name.
    if (const auto* source = dynamic_cast<const CEfx3DTemplateParameter*>(&other))
    {
        TemplateIndex = source->TemplateIndex;
        m_template.Set(source->GetTemplate());
    }
}

void CEfx3DTemplateParameter::Serialize(ChunkSaver& file)
{
    CEfx3DParameter::Serialize(file);
    if (SerializeText(file))
        ResolveTemplate();
}

// Looks up the template named by Text. Index and reference are cleared first, so a failed lookup
// leaves -1 and null, not the previous template; both are set together only on success.
void CEfx3DTemplateParameter::ResolveTemplate()
{
    m_template.Set(nullptr);
    TemplateIndex = -1;
    if (Text.empty() || gTemplateManager == nullptr || !AcceptEffectResourceName(Text.c_str(), "template"))
        return;
    const int32_t id = gTemplateManager->FindTemplateByFileName(Text.c_str());
    CBaseTemplate* found = id >= 0 ? gTemplateManager->GetTemplate(id) : nullptr;
    if (found == nullptr)
        return;
    TemplateIndex = id;
    m_template.Set(found);
}

// --- Particle template -------------------------------------------------------------------------

CEfx3DParticleParameter::CEfx3DParticleParameter() = default;

CEfx3DParticleParameter::~CEfx3DParticleParameter()
{
    FreeEmitter();
}

// Also works when there is no emitter. The texture slot is released and the template detached
// while the emitter still exists, since both steps go through it.
void CEfx3DParticleParameter::FreeEmitter()
{
    if (m_emitter)
    {
        CParticleSystemTemplate::ReleaseTextureSlot(m_emitter->TextureIndex());
        m_emitter->SetTemplate(nullptr);
    }
    m_emitter.reset();
    EmitterBuilt = 0;
}

// Null unless the template is there, carries the particle system type bit and really is of that
// class.
const CParticleSystemTemplate* CEfx3DParticleParameter::GetParticleTemplate() const
{
    const CBaseTemplate* found = GetTemplate();
    if (found == nullptr || (found->GetType() & TYPE_PARTICLE_SYSTEM) == 0)
        return nullptr;
    return dynamic_cast<const CParticleSystemTemplate*>(found);
}

// Starts over with a fresh emitter at a default time. The old one goes first, so after a false
// result there is no emitter at all. The texture slot loaded here is the one FreeEmitter gives
// back.
bool CEfx3DParticleParameter::BuildEmitter()
{
    FreeEmitter();
    const CParticleSystemTemplate* particleTemplate = GetParticleTemplate();
    if (particleTemplate == nullptr)
        return false;
    m_emitter = std::make_unique<CParticleEmitter>();
    m_emitter->Start(CGameTime(), particleTemplate, nullptr);
    particleTemplate->LoadTextureSlot(m_emitter->TextureIndex());
    EmitterBuilt = 1;
    return true;
}

// Replaces the base evaluation: controller and keys play no part, the emitter is simply moved to
// the play time.
void CEfx3DParticleParameter::Evaluate(const CGameTime& playTime)
{
    if (CParticleEmitter* emitter = GetEmitter())
    {
        // The template went away: the emitter must not read it any more.
        if (GetParticleTemplate() == nullptr)
        {
            FreeEmitter();
            return;
        }
        emitter->SetTime(playTime);
    }
}

void CEfx3DParticleParameter::CopyFrom(const CEfx3DParameter& other)
{
    CEfx3DTemplateParameter::CopyFrom(other);
    // An emitter is not shared between parameters. The base copy has already brought over the
    // template, so a new emitter can be built from it, but only if the source had one.
    FreeEmitter();
    if (const auto* source = dynamic_cast<const CEfx3DParticleParameter*>(&other);
        source && source->EmitterBuilt)
        BuildEmitter();
}

void CEfx3DParticleParameter::ResetParameter()
{
    // Rebuilding restarts the particles from the beginning. A parameter whose emitter was not
    // built stays without one.
    if (EmitterBuilt)
        BuildEmitter();
}

void CEfx3DParticleParameter::ResolveTemplate()
{
    // The emitter goes before the template changes, so it does not outlive the one it was started
    // with. BuildEmitter then does nothing more if the new template is not a particle system.
    FreeEmitter();
    CEfx3DTemplateParameter::ResolveTemplate();
    BuildEmitter();
}

// --- Trigger -----------------------------------------------------------------------------------

CEfx3DTriggerParameter::CEfx3DTriggerParameter(bool value)
    : CEfx3DParameter(EFX3D_PARAM_TRIGGER, EFX3D_LAYOUT_EVENTS), Fired(value ? 1 : 0), Stored(value ? 1 : 0)
{
}

// Fires when a key lies between the previous evaluation and this one. Fired is only set here and
// not cleared, so it stays on until it is reset or overwritten elsewhere.
void CEfx3DTriggerParameter::Evaluate(const CGameTime& playTime)
{
    if (Controller != EFX3D_CONTROLLER_KEYED)
        return;
    const CEfx3DKeyArray* keys = GetKeys(0);
    auto anyKeyIn = [keys](float from, float to)
    {
        if (keys != nullptr)
            for (const CEfx3DKey& key : *keys)
                if (key.time >= from && key.time < to)
                    return true;
        return false;
    };
    // Both times are wrapped. With a loop from 1 to 3, play times 2.9 and 3.2 become 2.9 and 1.2,
    // and the spans tested are 2.9 to 3 and 1 to 1.2.
    const float previous =
        WrapLoopTime(static_cast<float>(static_cast<double>(PreviousTime.GetTicks()) / gCounterFrequency));
    const float now =
        WrapLoopTime(static_cast<float>(static_cast<double>(playTime.GetTicks()) / gCounterFrequency));
    // The play wrapped since the last frame: the span runs to the loop end and on from
    // the loop begin, so keys before the loop fire only in the first round.
    const bool fired = HasLoop() && now < previous ? anyKeyIn(previous, LoopEnd) || anyKeyIn(LoopBegin, now)
                                                   : anyKeyIn(previous, now);
    if (fired)
        Fired = 1;
    // The unwrapped play time is kept, whether or not a key was found, so the next span joins on
    // to this one.
    PreviousTime = playTime;
}

void CEfx3DTriggerParameter::CopyFrom(const CEfx3DParameter& other)
{
    CEfx3DParameter::CopyFrom(other);
    if (const auto* source = dynamic_cast<const CEfx3DTriggerParameter*>(&other))
    {
        Fired = source->Fired;
        Stored = source->Stored;
        // A keyed copy starts unfired and waits for its own keys; the source's state is kept only
        // for other controllers.
        if (Controller == EFX3D_CONTROLLER_KEYED)
            Fired = 0;
    }
}

void CEfx3DTriggerParameter::Serialize(ChunkSaver& file)
{
    CEfx3DParameter::Serialize(file);
    // A keyed trigger starts unfired after loading, whatever was stored; any other takes the
    // stored state at once.
    if (SerializeEfx3DValue(file, "valu", &Stored, 1))
        Fired = Controller == EFX3D_CONTROLLER_KEYED ? 0 : Stored;
}

void CEfx3DTriggerParameter::ResetParameter()
{
    Fired = Stored;
    // Without this, a play restarted at an earlier time would end before the previous one: with no
    // loop the span would be empty and no key would fire, and with a loop it would pass for a
    // wrap.
    PreviousTime = CGameTime();
}
