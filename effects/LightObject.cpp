// CLightObject: construction, its descriptor list, editor drawing, the start and stop of
// play, the colour animation and fades, and the chunk "lo_1".
#include "effects/LightObject.h"

#include "core/ByteOrder.h"
#include "core/EngineGlobals.h"
#include "core/RandomStreams.h"
#include "files/ChunkSaver.h"
#include "files/GameDebugFeel.h"
#include "files/SchemaRegistry.h"
#include "render/MeshDataPool.h"
#include "scene/FixedChunk.h"
#include "scene/FrameClock.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "world/LightSelection.h"
#include "world/Terrain.h"

#include <cmath>
#include <cstring>

#include <algorithm>

namespace
{
// Draw requests with this flag never show lights.
constexpr int32_t kNoLightsDrawFlag = 0x200;

// Without a debug settings object the lights count as hidden.
bool DisplayLights()
{
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    return debug != nullptr && debug->Display_lights != 0;
}
} // namespace

const Vector CLightObject::kDynamicEditorColor{0.0f, 0.0f, 0.7f, 1.0f};
const Vector CLightObject::kStaticEditorColor{0.7f, 0.0f, 0.0f, 1.0f};

// Reads or writes the fields of "lo_1" at their offsets: one list of fields serves both
// directions, so the two can never disagree.
class CLightObject::CRecordCodec
{
public:
    // The record is borrowed, not copied, so the buffer must outlive the codec.
    CRecordCodec(uint8_t* record, bool reading) : m_record(record), m_reading(reading) {}

    void Int(int32_t at, int32_t& value)
    {
        if (m_reading)
            value = GetLeI32(m_record + at);
        else
            PutLeI32(m_record + at, value);
    }
    void Float(int32_t at, float& value)
    {
        if (m_reading)
            value = GetLeFloat(m_record + at);
        else
            PutLeFloat(m_record + at, value);
    }
    void Colour(int32_t at, Vector& value)
    {
        for (int32_t i = 0; i < 4; ++i)
            Float(at + 4 * i, value[i]);
    }
    void Time(int32_t at, CGameTime& value)
    {
        if (m_reading)
            value.SetTicks(static_cast<int64_t>(GetLe64(m_record + at)));
        else
            PutLe64(m_record + at, static_cast<uint64_t>(value.GetTicks()));
    }
    // Takes one byte of the record; any value other than 0 reads as true.
    void Flag(int32_t at, bool& value)
    {
        if (m_reading)
            value = m_record[at] != 0;
        else
            m_record[at] = value ? 1 : 0;
    }
    // A fixed text: written up to its end and zero-padded; read whole and always ended.
    void Text(int32_t at, char* text, size_t size)
    {
        if (m_reading)
        {
            std::memcpy(text, m_record + at, size);
            text[size - 1] = '\0';
        }
        else
        {
            std::memset(m_record + at, 0, size);
            // At most size - 1 characters are copied, so the zeros set just before leave a
            // terminator even for a text that fills its room.
            std::memcpy(m_record + at, text, strnlen(text, size - 1));
        }
    }

private:
    uint8_t* m_record;
    bool m_reading;
};

CLightObject::CLightObject()
{
    typeBits |= TYPE_LIGHT;
    // The hooks at the end of the file go from a light record back to its object through this
    // pointer, without testing it for null.
    m_light.owner = this;
    displayColor = kStaticEditorColor;
}

// The light record is a member, so it has to leave the grid before the object goes, or the grid
// would keep a pointer into freed memory.
CLightObject::~CLightObject()
{
    ClearOccluders();
    m_softShadowSampler.reset();
    UnregisterLight();
}

void CLightObject::RegisterLight()
{
    m_light.UpdateInGrid();
}

void CLightObject::UnregisterLight()
{
    m_light.RemoveFromGrid();
}

const CPropertyList* CLightObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLightObject);
}

bool CLightObject::IsRuntimeLight() const
{
    return Dynamic_light != 0 || Affects_characters != 0 || Casts_dynamic_shadows != 0 ||
           Specular_source != 0;
}

bool CLightObject::IsEditorObject() const
{
    return CBaseObject::IsEditorObject() || !IsRuntimeLight();
}

// Pushes edited variables into the light record. The base runs first, then the range, colour,
// flags and model are rebuilt from the variables, so anything set directly in those record fields
// is lost, apart from LIGHT_ON.
void CLightObject::UpdateProperties()
{
    CBaseObject::UpdateProperties();
    UpdateEditorColor();
    CVector3 scale;
    GetScale(scale);
    // Passing the stored range back through SetScale puts a reversed pair in order and updates the
    // record and grid. With a start of 200 and an end of 150, the start equals Start_falloff, so
    // it gives way and becomes 142.5.
    SetScale(scale);
    for (int32_t i = 0; i < 4; ++i)
        m_light.color[i] = Color[i];
    // Starting from LIGHT_ON alone clears the bits of switches that have been turned off, while
    // keeping the light lit or dark as it was.
    uint8_t flags = m_light.flags & LIGHT_ON;
    // A dynamic light is specular too, even when Specular_source is 0.
    if (Dynamic_light)
        flags |= LIGHT_DYNAMIC | LIGHT_SPECULAR;
    if (Prioritize_light)
        flags |= LIGHT_PRIORITIZED;
    if (Casts_dynamic_shadows)
        flags |= LIGHT_CASTS_DYNAMIC_SHADOWS;
    if (Specular_source)
        flags |= LIGHT_SPECULAR;
    if (Affects_characters)
        flags |= LIGHT_AFFECTS_CHARACTERS;
    m_light.flags = flags;
    // A model beyond the list acts as the default one.
    m_light.lightModel = Light_model_mode == LIGHT_MODEL_OPENGL ? LIGHT_MODEL_OPENGL : LIGHT_MODEL_SOFTIMAGE;
    m_currentFlareColor = Flare_color;
    m_currentColor = Color;
    // The soft-shadow settings may have changed: the sampler is built again on demand.
    m_softShadowSampler.reset();
}

void CLightObject::UpdateEditorColor()
{
    if (!IsSelected())
        displayColor = Dynamic_light ? kDynamicEditorColor : kStaticEditorColor;
}

void CLightObject::Select(int32_t mode)
{
    // The base goes first so that IsSelected already answers for the new state when the colour is
    // chosen.
    CBaseObject::Select(mode);
    UpdateEditorColor();
}

void CLightObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CBaseObject::MakeDefaultName(newTemplate);
    m_currentFlareColor = Flare_color;
    m_currentColor = Color;
}

bool CLightObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    if ((flags & kNoLightsDrawFlag) != 0)
        return false;
    if (passKind == RENDER_PASS_GAME && !DisplayLights())
        return false;
    return CBaseObject::IsVisibleInFrustum(frustum, passKind, flags);
}

bool CLightObject::HasVisibleGeometry() const
{
    return DisplayLights();
}

void CLightObject::Render(int32_t passKind, int32_t flags)
{
    CBaseObject::Render(passKind, flags);
    const Vector& colour = displayColor;
    CMeshDataPool::DrawAxisCross(1.0f, colour, locationMatrix);
    const Vector dimmed(colour.x * 0.8f, colour.y * 0.8f, colour.z * 0.8f, colour.w * 0.8f);
    CMeshDataPool::DrawWireSphere(End_falloff, dimmed, locationMatrix, kSphereMeridians, kSphereParallels);
    // Without the corrected range the start is where the light begins to weaken; lightmaps
    // use it either way.
    if (Affects_lightmaps != 0 || !CLightSource::IsRangeCorrected())
        CMeshDataPool::DrawWireSphere(Start_falloff, colour, locationMatrix, kSphereMeridians,
                                      kSphereParallels);
}

void CLightObject::GetMyBoundingBox(CBoundingBox& box)
{
    box.Set(CVector3(-End_falloff, -End_falloff, -End_falloff),
            CVector3(End_falloff, End_falloff, End_falloff));
}

void CLightObject::GetTopCenter(CVector3& point)
{
    // Row 3 of the matrix is the translation.
    point = CVector3(locationMatrix.m[3][0], locationMatrix.m[3][1] + 1.0f, locationMatrix.m[3][2]);
}

bool CLightObject::NeedsUpdate()
{
    return CBaseObject::NeedsUpdate() || Light_animation_mode != LIGHT_ANIMATION_NONE ||
           Flare_animation_mode != LIGHT_ANIMATION_NONE;
}

bool CLightObject::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    // Kind 0 raises "GameStart", whose handler may delete the light.
    CObjectPointer self;
    // The link loses its target if the handler deletes this object; after the base call it must be
    // tested before a member is touched.
    self.Attach(this);
    const bool result = CBaseObject::GameStart(time, kind, flag);
    if (kind == 0 && self.GetTarget() != nullptr)
    {
        if (Light_animation_mode != LIGHT_ANIMATION_NONE || Flare_animation_mode != LIGHT_ANIMATION_NONE)
            RequestFrameUpdates(true);
        // The clocks restart even when neither colour animates.
        RestartAnimationClocks(time);
    }
    return result;
}

void CLightObject::GameStop()
{
    RequestFrameUpdates(false);
    CBaseObject::GameStop();
}

// Turning updates off just clears the flag; the object is not taken off the manager's list here.
void CLightObject::RequestFrameUpdates(bool on)
{
    SetAnimatingFlag(on);
    // The object manager finds the lights to animate on its update list.
    if (on && gObjectManager != nullptr)
        gObjectManager->AddToUpdateList(this);
}

void CLightObject::UpdateLocation(int32_t rebuild, int32_t children)
{
    // The base raises "LocationUpdateCallback" last, and its handler may delete the light.
    CObjectPointer self;
    self.Attach(this);
    CBaseObject::UpdateLocation(rebuild, children);
    if (self.GetTarget() == nullptr)
        return;
    // The place must be set before registering, since the grid squares are chosen from the
    // record's position and range.
    PlaceLightSource();
    RegisterLight();
}

void CLightObject::PlaceLightSource()
{
    m_light.SetFromMatrix(locationMatrix.m);
}

void CLightObject::ApplyColor()
{
    for (int32_t i = 0; i < 4; ++i)
        m_light.color[i] = m_currentColor[i] * m_intensity;
}

// The colour is written to the record even when switching off, so the record holds the present
// colour whether or not it shines.
void CLightObject::Enable(bool enable)
{
    if (enable)
        m_light.flags |= LIGHT_ON;
    else
        m_light.flags &= uint8_t(~LIGHT_ON);
    if (Light_animation_mode == LIGHT_ANIMATION_NONE)
        m_currentColor = Color;
    ApplyColor();
}

void CLightObject::Fade(float time, float intensity)
{
    if (time != 0.0f)
    {
        // Fading from the present intensity lets a new fade take over a running one without a
        // jump: a fade from 1 to 0 interrupted at 0.5 continues from 0.5.
        m_fadeFrom = m_intensity;
        m_fadeTo = intensity;
        m_fadeStartTime = gFrameClock.CurrentFrameTime;
        m_fadeDuration = time;
        RequestFrameUpdates(true);
        Enable(true);
        return;
    }
    // A duration of 0 means no fade, so this also cancels one in progress.
    m_fadeDuration = 0.0f;
    m_intensity = intensity;
    ApplyColor();
    Enable(intensity > 1e-6f);
}

void CLightObject::SetAnimationMode(int32_t mode)
{
    Light_animation_mode = mode;
    Flare_animation_mode = mode;
    RestartAnimationClocks(gFrameClock.CurrentFrameTime);
    if (mode != LIGHT_ANIMATION_NONE)
        RequestFrameUpdates(true);
}

// An offset moves the cycle start back in time: at 10 s with an offset of 0.25 the cycle starts at
// 9.75 and is already a quarter of a second in. A negative offset puts the start in the future,
// and UpdateAnimation leaves the colour alone until then.
void CLightObject::RestartAnimationClocks(const CGameTime& now)
{
    m_lightClock =
        CGameTime::FromTicks(now.GetTicks() - CGameTime::TicksFromSeconds(Light_animation_time_offset));
    m_lightLastChange = m_lightClock;
    m_flareClock =
        CGameTime::FromTicks(now.GetTicks() - CGameTime::TicksFromSeconds(Flare_animation_time_offset));
    m_flareLastChange = m_flareClock;
}

void CLightObject::RunCycle(const CycleSettings& c, const CGameTime& now, const CGameTime& cycleStart,
                            CGameTime& lastChange, float random, Vector& colour) const
{
    // A cycle of no length has no animation to show.
    const int32_t mode = c.cycle <= 0.000001f ? LIGHT_ANIMATION_NONE : c.mode;
    const float elapsed = float(now.TimeDifference(cycleStart));
    // The factor is the share of the base colour: 1 gives the base, 0 the secondary colour.
    auto blend = [&](float t)
    {
        colour = Vector(c.base.x * t + c.second.x * (1.0f - t), c.base.y * t + c.second.y * (1.0f - t),
                        c.base.z * t + c.second.z * (1.0f - t), c.base.w * t + c.second.w * (1.0f - t));
    };
    switch (mode)
    {
    case LIGHT_ANIMATION_SINE:
        // The wave begins and ends at the secondary colour and peaks at the base halfway: with a
        // cycle of 2 s the factor is 0 at 0 s, 1 at 1 s and 0 again at 2 s.
        blend(0.5f - 0.5f * std::cos(2.0f * kPi * elapsed / c.cycle));
        lastChange = now;
        break;
    case LIGHT_ANIMATION_RANDOM:
        // The colour is held between changes, and a new one is mixed once a full cycle has passed
        // since the last.
        if (now.TimeDifference(lastChange) >= c.cycle)
        {
            blend(random);
            lastChange = now;
        }
        break;
    case LIGHT_ANIMATION_SQUARE:
    {
        // The square wave follows the absolute game time, not the cycle start.
        const double seconds = double(now.GetTicks()) / gCounterFrequency;
        // Lights with equal cycles therefore switch together, whatever their offsets. With a cycle
        // of 2 s and a fill of 0.25, second 5 lies at 0.5 of the cycle, past the fill, so the
        // secondary colour shows.
        colour = std::fmod(seconds, double(c.cycle)) / c.cycle < c.fill ? c.base : c.second;
        break;
    }
    case LIGHT_ANIMATION_SYSTEM_1:
        // Runs once from the secondary colour to the base; the clamp holds the end colour after
        // the cycle. The next mode runs the other way.
        blend(std::clamp(elapsed / c.cycle, 0.0f, 1.0f));
        break;
    case LIGHT_ANIMATION_SYSTEM_2:
        blend(1.0f - std::clamp(elapsed / c.cycle, 0.0f, 1.0f));
        break;
    case 6:
    case 7:
    case 8:
    case LIGHT_ANIMATION_CONST_RANDOM_3:
        if (now.TimeDifference(lastChange) >= c.cycle)
        {
            // Modes 6 to 9 pick entries 0 to 3 of the manager's shared values, so lights in the
            // same mode draw on the same number. Without a manager the value 0 gives the secondary
            // colour.
            const int32_t value = gObjectManager ? gObjectManager->randomValues[mode - 6] : 0;
            blend(float(value) / 32767.0f);
            lastChange = now;
        }
        break;
    default:
        colour = c.base;
        break;
    }
}

// Works in a fixed order: flare colour, light colour, fade, then the product of intensity and
// light colour goes to the record. The order matters because the last step uses what the earlier
// ones left.
void CLightObject::UpdateAnimation(const CGameTime& now)
{
    // One draw serves both the flare and the light, so when both change in random mode in the same
    // call they get the same mix.
    const float r = RandomFloat(3);
    auto restart = [&](CGameTime& cycleStart, float cycle, float delay, float spread)
    {
        if (!(now.TimeDifference(cycleStart) > cycle))
            return false;
        // The pause is the delay plus or minus up to the spread for draws from 0 to 1. With a
        // delay of 0.5, a spread of 0.2 and a draw of 0.75 it is 0.6 s.
        const float d = delay + (RandomFloat(3) - 0.5f) * 2.0f * spread;
        // The new start is counted from the old start, not from now, so a late frame does not
        // shift the rhythm. After a long gap each call moves on by one cycle.
        cycleStart = CGameTime::FromTicks(cycleStart.GetTicks() + CGameTime::TicksFromSeconds(cycle + d));
        return true;
    };
    // During the pause the start lies in the future, and the flare keeps its last colour.
    if (!(now < m_flareClock))
    {
        RunCycle({Flare_animation_mode, Flare_color, Flare_secondary_color, Flare_animation_cycle_time,
                  Flare_animation_square_fill},
                 now, m_flareClock, m_flareLastChange, r, m_currentFlareColor);
        const bool oneShot = Flare_animation_mode == LIGHT_ANIMATION_SYSTEM_1 ||
                             Flare_animation_mode == LIGHT_ANIMATION_SYSTEM_2;
        if (oneShot && now.TimeDifference(m_flareClock) > Flare_animation_cycle_time)
        {
            RequestFrameUpdates(false);
        }
        else if (!oneShot)
        {
            restart(m_flareClock, Flare_animation_cycle_time, Flare_delay_time_after_cycle,
                    Flare_delay_time_after_cycle_rnd);
        }
    }

    if (!m_animationEnabled)
    {
        // Switching the animation off shows the base colour, but a fade below still applies.
        m_currentColor = Color;
    }
    else
    {
        int32_t mode = Light_animation_mode;
        if (Light_animation_sync_id >= 0 && gObjectManager != nullptr)
        {
            // A synchronised light takes both start time and mode from a shared slot, overriding
            // its own; id 10 uses slot 2. The slot is read again on every call, so a restart made
            // below lasts until the next one.
            const ObjectManagerSynchData& slot = gObjectManager->synchData[Light_animation_sync_id % 8];
            m_lightClock = slot.time;
            mode = int32_t(slot.value);
        }
        if (!(now < m_lightClock))
        {
            RunCycle(
                {mode, Color, Light_secondary_color, Light_animation_cycle_time, Light_animation_square_fill},
                now, m_lightClock, m_lightLastChange, r, m_currentColor);
            const bool oneShot = mode == LIGHT_ANIMATION_SYSTEM_1 || mode == LIGHT_ANIMATION_SYSTEM_2;
            const float before = Light_delay_time_after_cycle;
            // The restart has to stand before the sine test, since it moves the clock for every
            // repeating mode. A sine light entering its pause then rests on the secondary colour,
            // where its wave ends.
            if (!oneShot &&
                restart(m_lightClock, Light_animation_cycle_time, before, Light_delay_time_after_cycle_rnd) &&
                mode == LIGHT_ANIMATION_SINE && now < m_lightClock)
                m_currentColor = Light_secondary_color;
        }
    }

    if (m_fadeDuration > 0.0f)
    {
        float t = float(now.TimeDifference(m_fadeStartTime)) / m_fadeDuration;
        if (t >= 1.0f)
        {
            t = 1.0f;
            // The colour Enable writes here still uses the previous intensity; the final loop
            // replaces it with the finished value.
            if (m_fadeTo == 0.0f)
                Enable(false);
            if (Light_animation_mode == LIGHT_ANIMATION_NONE)
                RequestFrameUpdates(false);
            m_fadeDuration = 0.0f;
        }
        // A fade from 1 to 0.2 over 4 s has t = 0.25 after 1 s, giving 0.75 + 0.05 = 0.8.
        m_intensity = (1.0f - t) * m_fadeFrom + t * m_fadeTo;
    }
    for (int32_t i = 0; i < 4; ++i)
        m_light.color[i] = m_intensity * m_currentColor[i];
}

void CLightObject::SetScale(const CVector3& scale)
{
    float start = scale.x;
    float end = scale.y;
    if (start > end)
    {
        // The value that was not just moved gives way.
        if (start > Start_falloff)
            end = start * 1.05f;
        else
            start = end * 0.95f;
    }
    Start_falloff = start;
    End_falloff = end;
    // The range is set before the grid update, which depends on it.
    m_light.SetRange(start, end);
    m_light.UpdateInGrid();
}

void CLightObject::GetScale(CVector3& scale) const
{
    // The third value is a filler; SetScale ignores z.
    scale = CVector3(Start_falloff, End_falloff, 1.0f);
}

void CLightObject::Serialize(int32_t phase)
{
    CBaseObject::Serialize(phase);
    SerializeWith(gChunkSaver);
}

void CLightObject::SerializeWith(ChunkSaver& file)
{
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    // Zeroed so that bytes no field covers are written as 0.
    uint8_t record[kRecordSize] = {};
    CRecordCodec codec(record, reading);
    // Writing has to fill the record before the chunk call, and reading can take the fields only
    // after it.
    if (!reading)
        ExchangeRecord(codec);
    // The chunk call stands first so that it runs in both directions; when it fails on reading,
    // the fields are left untouched.
    if (SerializeFixedChunk(file, "lo_1", record, kRecordSize, "CLightObject") && reading)
        ExchangeRecord(codec);
    m_light.SerializeWith(file);
    // A loaded record may place the light elsewhere, or make it another kind of light.
    if (reading)
        RegisterLight();
}

// The offsets are the saved layout, so moving one breaks existing files. The last field starts at
// 356 and takes 4 bytes, ending exactly at kRecordSize, 360.
void CLightObject::ExchangeRecord(CRecordCodec& c)
{
    // Offset 0 is the block's marker and 256, 260, 296 and 344 hold nothing: they stay 0.
    int32_t* const switches[] = {&Dynamic_light,     &Prioritize_light,      &Affects_characters,
                                 &Affects_lightmaps, &Casts_dynamic_shadows, &Light_mode,
                                 &Dynamic_light_mode};
    // The order of the array decides the offsets: the seven switches fill 4 to 31, just before the
    // colour at 32.
    for (int32_t i = 0; i < 7; ++i)
        c.Int(4 + 4 * i, *switches[i]);
    c.Colour(32, Color);
    c.Int(48, Specular_source);
    c.Int(52, Cast_shadows);
    c.Float(56, Soft_shadow_range);
    c.Float(60, Soft_shadow_rangeXmult);
    c.Int(64, Soft_shadow_range_samples);
    c.Float(68, Soft_shadow_blur_range);
    c.Int(72, Light_model_mode);
    c.Float(76, Start_falloff);
    c.Float(80, End_falloff);
    c.Int(84, Light_animation_mode);
    c.Float(88, Light_animation_square_fill);
    c.Float(92, Light_animation_cycle_time);
    c.Float(96, Light_delay_time_after_cycle);
    c.Float(100, Light_delay_time_after_cycle_rnd);
    c.Float(104, Light_animation_time_offset);
    c.Int(108, Light_animation_sync_id);
    c.Colour(112, Light_secondary_color);
    c.Colour(128, Flare_color);
    c.Float(144, Flare_size);
    c.Float(148, Flare_offset);
    // Takes 60 bytes, 152 to 211, so kFlareTextureSize cannot grow without running into the next
    // field.
    c.Text(152, Flare_texture_file, kFlareTextureSize);
    c.Int(212, Flare_animation_mode);
    c.Float(216, Flare_animation_square_fill);
    c.Float(220, Flare_animation_cycle_time);
    c.Float(224, Flare_delay_time_after_cycle);
    c.Float(228, Flare_delay_time_after_cycle_rnd);
    c.Float(232, Flare_animation_time_offset);
    c.Colour(236, Flare_secondary_color);
    // One byte is used; 253 to 255 stay 0.
    c.Flag(252, m_animationEnabled);
    c.Colour(264, m_currentFlareColor);
    c.Colour(280, m_currentColor);
    c.Time(300, m_lightClock);
    c.Time(308, m_lightLastChange);
    c.Time(316, m_flareClock);
    c.Time(324, m_flareLastChange);
    c.Float(332, m_fadeFrom);
    c.Float(336, m_fadeTo);
    c.Float(340, m_intensity);
    c.Time(348, m_fadeStartTime);
    c.Float(356, m_fadeDuration);
}

void InstallLightObjectHooks()
{
    LightObjectHooks hooks;
    hooks.recordOf = [](CBaseObject& object) -> CLightSource*
    {
        // An object that is not a light gives null, so callers can ask about any scene object.
        auto* light = dynamic_cast<CLightObject*>(&object);
        return light ? &light->GetLightSource() : nullptr;
    };
    hooks.dynamicLightMode = [](const CLightSource& record) { return record.owner->Dynamic_light_mode; };
    hooks.isRuntimeLight = [](const CLightSource& record) { return record.owner->IsRuntimeLight(); };
    SetLightObjectHooks(hooks);
}
