// CSceneMainFeel: defaults, the blend and the timed shader-parameter changes, the sky
// meshes, the chunk form, and the pointers to the groups in use.
#include "scene/SceneMainFeel.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/SchemaRegistry.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"
#include "scene/BaseObject.h"
#include "scene/FSEffectManager.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "scene/SceneWorldPart.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Keeps one scene's look settings (ambient light, fog, sky, effect shaders) and changes them over
// time. Activate and UpdateProperties hand the group to gFSEffectManager; UpdateTransition moves
// the blend value and the queued shader-parameter changes forward. Parameter values go into the
// shader packages and, while an effect item is bound, into its materials too. The sky meshes are
// built by the first RenderSky that needs them and dropped when the settings behind them are
// reset, edited or read. Serialize moves the settings through gChunkSaver, which must already be
// open in the same direction.
CSceneMainFeel* gSceneMainFeel = nullptr;
// Activate points this at a group, and that group's destructor clears it again, so it does not
// outlive the group it names.
CSceneMainFeel* gCurrentSceneFeel = nullptr;

namespace scenemainfeel
{
// Chunk sizes of the raw blocks, the blend and one transition record.
constexpr int32_t kBlock1Bytes = 128;
// Two ints of 4 bytes. Each raw block size must match the bytes its CodeBlock routine moves: the
// codec checks no length, so a field added there without raising the size would run past the
// image.
constexpr int32_t kBlock1aBytes = 8;
// 32 bytes up to Shadow_color, 36 for the two background colours and Render_sky, and 16 for the
// cylinder floats make 84, which leaves 260 for the database name.
constexpr int32_t kBlock2Bytes = 344;
constexpr int32_t kBlock3Bytes = 16;
constexpr int32_t kBlendBytes = 32;
// The vector form sets this size: its four target floats start at byte 44 and end at 44 + 16 = 60.
constexpr int32_t kTransitionBytes = 60;

// Every package the setters address has at most this many parameters of both kinds, so
// a valid queue never holds more transitions than this.
constexpr int32_t kMaxTransitions =
    SCENE_PACKAGE_COUNT * (CSceneMainFeel::kFloatParameters + CSceneMainFeel::kVectorParameters);

void StoreTicks(uint8_t* at, const CGameTime& time)
{
    // The cast keeps the bit pattern, so a negative tick count also survives the round trip
    // through LoadTicks.
    PutLe64(at, static_cast<uint64_t>(time.GetTicks()));
}

CGameTime LoadTicks(const uint8_t* at)
{
    return CGameTime::FromTicks(static_cast<int64_t>(GetLe64(at)));
}

// Moves the fields of one raw block between the group and its little-endian image, in
// field order: one routine for both directions.
class RawBlockCodec
{
public:
    // Keeps a bare pointer into the caller's buffer and no length. The buffer must outlive the
    // codec and be large enough for the fields passed through it.
    RawBlockCodec(uint8_t* bytes, bool decode) : m_at(bytes), m_decode(decode) {}

    // Returns the codec so that calls chain. The position moves on by 4 in both directions, which
    // keeps later fields at the same offsets whether reading or writing.
    RawBlockCodec& Int(int32_t& value)
    {
        if (m_decode)
            value = static_cast<int32_t>(GetLe32(m_at));
        else
            PutLe32(m_at, static_cast<uint32_t>(value));
        m_at += 4;
        return *this;
    }
    RawBlockCodec& Float(float& value)
    {
        if (m_decode)
            value = GetLeFloat(m_at);
        else
            PutLeFloat(m_at, value);
        m_at += 4;
        return *this;
    }
    RawBlockCodec& Color(float (&value)[4])
    {
        // No step of its own is needed here: Float advances 4 bytes per component, 16 for the
        // colour.
        for (float& component : value)
            Float(component);
        return *this;
    }
    template <size_t N> RawBlockCodec& Text(char (&text)[N], const char* variable, const char* tag)
    {
        if (m_decode)
        {
            std::memcpy(text, m_at, N);
            // A stored name need not end in the block; the variable always does.
            EndStoredText(text, N, variable, tag);
        }
        else
        {
            // The full array is written, including what follows the terminator, so the fields
            // behind it stay at fixed offsets.
            std::memcpy(m_at, text, N);
        }
        m_at += N;
        return *this;
    }

private:
    uint8_t* m_at;
    bool m_decode;
};

// The order and types of these calls are the stored layout, so reordering them makes existing
// files read into the wrong fields. The bytes add up as 8 + 48 + 20 + 16 + 8 + 12 + 16 = 128.
void CodeBlock1(CSceneMainFeel& g, RawBlockCodec&& c)
{
    c.Int(g.s_scene_blk1_begin).Int(g.Disable_AI_Map);
    c.Color(g.Scene_ambient_color).Color(g.Game_ambient_color).Color(g.No_lightmap_ambient_color);
    c.Int(g.Fog_mode).Color(g.Fog_color);
    c.Float(g.Linear_fog_start).Float(g.Linear_fog_end).Float(g.Visibility_end).Float(g.Aiming_limit);
    c.Float(g.Lightmap_blur_radius).Float(g.Lightmap_soft_samples_scale);
    c.Int(g.Terrain_lightmap_size).Int(g.Lightmap_compression).Int(g.Screen_tesselation_factor);
    c.Color(g.Effect_color);
}

void CodeBlock1a(CSceneMainFeel& g, RawBlockCodec&& c)
{
    c.Int(g.s_scene_blk1a_begin).Int(g.Number_of_glow_passes);
}

void CodeBlock2(CSceneMainFeel& g, RawBlockCodec&& c)
{
    c.Int(g.s_scene_blk2_begin).Int(g.Visible_terrain_size).Int(g.Terrain_degradation_factor);
    c.Float(g.Terrain_cell_size).Color(g.Shadow_color);
    c.Text(g.EAX_Manager_Database, "EAX_Manager_Database", "sc_2");
    c.Color(g.Background_color).Color(g.Alternative_background_color).Int(g.Render_sky);
    c.Float(g.Sky_cylinder_down_limit).Float(g.Sky_cylinder_up_limit);
    c.Float(g.Sky_cylinder_down_radius).Float(g.Sky_cylinder_up_radius);
}

void CodeBlock3(CSceneMainFeel& g, RawBlockCodec&& c)
{
    c.Int(g.s_scene_blk3_begin).Float(g.Sky_ceiling_level);
    c.Float(g.Sky_ceiling_inner_radius).Float(g.Sky_ceiling_outer_radius);
}

// One raw chunk. Reading starts from the image of the present values, so a missing or
// short chunk keeps what it does not hold.
template <int32_t Size>
void SerializeRawBlock(CSceneMainFeel& group, const char* tag, bool reading,
                       void (*code)(CSceneMainFeel&, RawBlockCodec&&))
{
    uint8_t image[Size] = {};
    code(group, RawBlockCodec(image, false));
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, tag, Size, image);
    if (reading)
        code(group, RawBlockCodec(image, true));
}

// The stored form of one transition (chunk "ssi1"); bytes not listed stay 0.
void EncodeTransition(const SceneParameterTransition& t, uint8_t (&bytes)[kTransitionBytes])
{
    // Bytes 0 to 7 and 25 to 27 carry no field, nor do 36 to 59 of a float record. Clearing them
    // gives equal transitions equal images, and SerializeTransitions compares whole images when it
    // reads.
    std::memset(bytes, 0, sizeof(bytes));
    StoreTicks(bytes + 8, t.startTime);
    PutLeFloat(bytes + 16, t.duration);
    bytes[20] = t.easing;
    bytes[21] = t.isVector;
    bytes[22] = t.package;
    bytes[23] = t.index;
    bytes[24] = t.realTime;
    // The target's place depends on the kind: a vector has its start at 28 to 43 and its target at
    // 44 to 59, a float has them at 28 and 32. A reader therefore needs byte 21 before it can take
    // the values.
    if (t.isVector)
    {
        for (int i = 0; i < 4; ++i)
        {
            PutLeFloat(bytes + 28 + 4 * i, t.startValue[i]);
            PutLeFloat(bytes + 44 + 4 * i, t.targetValue[i]);
        }
    }
    else
    {
        PutLeFloat(bytes + 28, t.startValue[0]);
        PutLeFloat(bytes + 32, t.targetValue[0]);
    }
}

void DecodeTransition(const uint8_t (&bytes)[kTransitionBytes], SceneParameterTransition& t)
{
    // Starting from a fresh record leaves components 1 to 3 of a float transition at their
    // defaults; UpdateTransition computes with all four components even for a float.
    t = SceneParameterTransition();
    t.startTime = LoadTicks(bytes + 8);
    t.duration = GetLeFloat(bytes + 16);
    t.easing = bytes[20];
    // Reduced to 0 or 1 because QueueTransition compares isVector for equality: records storing 1
    // and 2 must count as the same kind, or one parameter could be queued twice.
    t.isVector = bytes[21] != 0 ? 1 : 0;
    t.package = bytes[22];
    t.index = bytes[23];
    t.realTime = bytes[24] != 0 ? 1 : 0;
    if (t.isVector)
    {
        for (int i = 0; i < 4; ++i)
        {
            t.startValue[i] = GetLeFloat(bytes + 28 + 4 * i);
            t.targetValue[i] = GetLeFloat(bytes + 44 + 4 * i);
        }
    }
    else
    {
        t.startValue[0] = GetLeFloat(bytes + 28);
        t.targetValue[0] = GetLeFloat(bytes + 32);
    }
}

bool IsValidTransition(const SceneParameterTransition& t)
{
    // Package and index come from single file bytes, so they may be as high as 255, and an upper
    // bound is enough for them. Records pass here before they are queued.
    if (t.package >= SCENE_PACKAGE_COUNT)
        return false;
    // The limit depends on the kind, so an index that is valid for one kind may be refused for the
    // other.
    return t.index < (t.isVector ? CSceneMainFeel::kVectorParameters : CSceneMainFeel::kFloatParameters);
}

// A start time means something only against the clock it was taken from. That is why the blend and
// the transitions store realTime and pass the same choice back when progress is measured.
CGameTime ClockNow(bool realTime)
{
    return realTime ? gFrameClock.CurrentSystemTime : gFrameClock.CurrentFrameTime;
}

// The eased progress of something started at start for duration seconds; finished is set
// once it has run its course. A duration too short to divide by (or not a number)
// finishes at once.
float Progress(const CGameTime& start, float duration, bool realTime, int32_t easing, bool& finished)
{
    // Begins as finished, so a duration that fails the test below gives the end value without a
    // division.
    float t = 1.0f;
    if (duration > CSceneMainFeel::kEpsilon)
    {
        const double elapsed = ClockNow(realTime).TimeDifference(start);
        // For example, 0.5 seconds into a change of 2 seconds gives t = 0.25.
        t = static_cast<float>(elapsed / duration);
        // Written as a negated comparison so that a value that is not a number also becomes 0. A
        // start time later than the clock gives 0 as well, so the change waits at its start value.
        if (!(t >= 0.0f))
            t = 0.0f;
    }
    finished = t >= 1.0f;
    // A late frame overshoots: 2.1 seconds into a change of 2 gives 1.05. Cutting it to 1 keeps
    // the caller's mix from running past the target.
    if (finished)
        t = 1.0f;
    return CSceneMainFeel::Ease(easing, t);
}

// A variable of the package's shader of that kind at a parameter slot; -1 otherwise.
int32_t FindParameterIndex(const CHardwareShaderParamPackage* package, const char* name, int32_t kind)
{
    if (package == nullptr || name == nullptr)
        return -1;
    const CPropertyList* variables = package->GetShaderVariables();
    if (variables == nullptr)
        return -1;
    void* base = nullptr;
    const CPropertyDescriptor* descriptor = variables->FindOwnProperty(name, base);
    // A variable of the right name but the other kind is refused, since floats and vectors have
    // separate slot arrays with separate limits.
    if (descriptor == nullptr || descriptor->GetKind() != kind)
        return -1;
    const bool vector = kind == PROPERTY_VECTOR;
    const int32_t first = vector ? CHardwareShaderParamPackage::GetVectorOffset(0)
                                 : CHardwareShaderParamPackage::GetFloatOffset(0);
    const int32_t stride = vector ? 16 : 4;
    const int32_t count = vector ? CSceneMainFeel::kVectorParameters : CSceneMainFeel::kFloatParameters;
    // Turns a byte offset into a slot number. A vector 32 bytes behind the first one is slot 32 /
    // 16 = 2; one 36 bytes behind is refused, because 36 is not a multiple of 16.
    const int32_t offset = descriptor->GetOffset() - first;
    if (offset < 0 || offset % stride != 0 || offset / stride >= count)
        return -1;
    return offset / stride;
}

// Ring vertices: position, colour (R, G, B, A bytes) and angle-based texture coordinates.
struct RingVertices
{
    std::vector<float> positions;
    std::vector<uint8_t> colors;
    std::vector<float> uv;

    int32_t Count() const { return static_cast<int32_t>(positions.size() / 3); }
    // Adds to the three arrays together, 3 floats, 4 bytes and 2 floats per vertex. BuildSkyMesh
    // passes them on with one vertex count, so they must stay in step.
    void Add(float x, float y, float z, uint8_t alpha, float u, float v)
    {
        positions.insert(positions.end(), {x, y, z});
        colors.insert(colors.end(), {255, 255, 255, alpha});
        uv.insert(uv.end(), {u, v});
    }
    // kSkySegments + 1 vertices: the seam is doubled so u runs from 0 to 1.
    int32_t AddRing(float height, float radius, uint8_t alpha, float v)
    {
        // The index of the ring's first vertex is returned, and AddBand finds the ring's other
        // vertices by adding to it.
        const int32_t first = Count();
        for (int32_t i = 0; i <= CSceneMainFeel::kSkySegments; ++i)
        {
            const float u = static_cast<float>(i) / CSceneMainFeel::kSkySegments;
            // One turn over the ring: a quarter of the way round u is 0.25 and the angle is half
            // of pi, which puts the vertex at x = 0 and z = radius, apart from rounding.
            const float angle = u * 2.0f * kPi;
            Add(radius * std::cos(angle), height, radius * std::sin(angle), alpha, u, v);
        }
        return first;
    }
};

// Two triangles per segment between two rings.
void AddBand(std::vector<uint16_t>& indices, int32_t lower, int32_t upper)
{
    // Reaches vertex i + 1 of both rings, so each must hold the kSkySegments + 1 vertices AddRing
    // makes. With a shorter ring the last segment would join on to foreign vertices.
    for (int32_t i = 0; i < CSceneMainFeel::kSkySegments; ++i)
    {
        // Indices are 16 bits wide, so the vertices of one mesh, 2 * (kSkySegments + 1) plus a
        // centre for the ceiling, must stay within that range.
        const auto a = static_cast<uint16_t>(lower + i);
        const auto b = static_cast<uint16_t>(lower + i + 1);
        const auto c = static_cast<uint16_t>(upper + i);
        const auto d = static_cast<uint16_t>(upper + i + 1);
        indices.insert(indices.end(), {a, c, b, b, c, d});
    }
}
} // namespace scenemainfeel

// ---------------------------------------------------------------------------------------
// Life

CSceneMainFeel::CSceneMainFeel(const char* name) : CFeel(FEEL_SCOPE_SCENE, name)
{
    // These three values are set here and not in SetDefaults, so a later reset of the scene
    // settings leaves them alone.
    SAVE_visibleRolledView = 0;
    SAVE_left_docking_window_size = 200;
    SAVE_rolledViewsVisible = 1;
    // Calls into gFSEffectManager and gHardwareShaderManager, so both must be usable before a
    // group is constructed.
    SetDefaults();
}

CSceneMainFeel::~CSceneMainFeel()
{
    gFSEffectManager.RemoveEffect(this);
    // Tells a bound item to drop its link to this group, so that the item does not keep pointing
    // at a destroyed object.
    BindEffectItem(nullptr);
    ReleaseSceneResources();
    if (gCurrentSceneFeel == this)
    {
        gCurrentSceneFeel = nullptr;
    }
    if (gSceneMainFeel == this)
    {
        gSceneMainFeel = nullptr;
    }
}

const CPropertyList* CSceneMainFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CSceneMainFeel);
}

// Besides the values, this takes the group out of the effect manager, ends the blend and the
// queued changes, and drops the sky meshes. gCurrentSceneFeel stays as it is: a current group
// remains current, and Activate or UpdateProperties adds it to the effect manager again.
void CSceneMainFeel::SetDefaults()
{
    gFSEffectManager.RemoveEffect(this);
    m_blend = SceneEffectBlend();
    m_transitions.RemoveAll();
    ReleaseSceneResources();

    const auto setColor = [](float(&color)[4], float r, float g, float b, float a)
    {
        color[0] = r;
        color[1] = g;
        color[2] = b;
        color[3] = a;
    };
    Disable_AI_Map = 0;
    setColor(Scene_ambient_color, 0.2f, 0.2f, 0.2f, 1.0f);
    setColor(Game_ambient_color, 0.2f, 0.2f, 0.2f, 1.0f);
    setColor(No_lightmap_ambient_color, 0.2f, 0.2f, 0.2f, 1.0f);
    Fog_mode = 0;
    setColor(Fog_color, 0.0f, 0.0f, 0.0f, 1.0f);
    Linear_fog_start = 10.0f;
    Linear_fog_end = 500.0f;
    Visibility_end = 500.0f;
    Aiming_limit = 1000.0f;
    Lightmap_blur_radius = 3.0f;
    Lightmap_soft_samples_scale = 0.5f;
    Terrain_lightmap_size = 128;
    Lightmap_compression = 1;
    Screen_tesselation_factor = 1;
    setColor(Effect_color, 0.5f, 0.5f, 0.5f, 0.5f);
    Number_of_glow_passes = 2;
    Visible_terrain_size = 1;
    Terrain_degradation_factor = 1;
    Terrain_cell_size = 10.0f;
    setColor(Shadow_color, 0.0f, 0.0f, 0.0f, 0.5f);
    std::snprintf(EAX_Manager_Database, sizeof(EAX_Manager_Database), "%s", "eaxmanager.eal");
    setColor(Background_color, 0.4f, 0.4f, 0.4f, 0.0f);
    setColor(Alternative_background_color, 0.0f, 0.0f, 0.0f, 1.0f);
    Render_sky = 0;
    Sky_cylinder_down_limit = 0.0f;
    Sky_cylinder_up_limit = 5.0f;
    Sky_cylinder_down_radius = 10.0f;
    Sky_cylinder_up_radius = 10.0f;
    Sky_ceiling_level = 5.0f;
    Sky_ceiling_inner_radius = 7.0f;
    Sky_ceiling_outer_radius = 10.0f;
    Lightmap_shadowing = 1;
    Lightmap_soft_shadowing = 0;
    Lightmap_soft_shadow_scale_samples_nr = 0;
    Lightmap_terrain_shadowing = 0;
    Lightmap_dust = 1;
    Lightmap_supersampling = 0;
    Lightmap_blur = 0;

    Glow_detection_shader.SetShader(nullptr);
    // Of the five packages this one alone gets a shader by default. The two sky packages stay
    // empty until the group comes into use and FillEmptySkyShaders supplies the standard one.
    Glow_blur_shader.SetShader(gHardwareShaderManager.GetShader("FSE_Gauss", true, false));
    Full_screen_shader.SetShader(nullptr);
    Sky_cylinder_basic_shader.SetShader(nullptr);
    Sky_ceiling_basic_shader.SetShader(nullptr);
}

void CSceneMainFeel::FillEmptySkyShaders()
{
    for (CHardwareShaderParamPackage* package : {&Sky_cylinder_basic_shader, &Sky_ceiling_basic_shader})
    {
        // Fills an empty package only, so a sky shader chosen for the scene is kept.
        if (package->GetShader() == nullptr)
            package->SetShader(
                gHardwareShaderManager.GetStandardShader(CHardwareShaderManager::kSkyStandardShader, false));
    }
}

void CSceneMainFeel::UpdateProperties()
{
    CFeel::UpdateProperties();
    // The sky heights, radii and shaders are built into the meshes, so an edit shows only after a
    // rebuild. Dropping them here makes the next RenderSky build them from the new values.
    ReleaseSceneResources();
    if (gCurrentSceneFeel == this)
    {
        FillEmptySkyShaders();
        if (gObjectManager != nullptr && gObjectManager->rootObject != nullptr)
            gObjectManager->rootObject->UpdateProperties();
        gFSEffectManager.AddEffect(this, 0.0f, 0, true, SCENE_EASING_SINE_IN_OUT);
    }
    else if (gFSEffectManager.ContainsEffect(this))
    {
        // A group that is not current but is still held by the effect manager is added again too,
        // with false where the current group passes true.
        gFSEffectManager.AddEffect(this, 0.0f, 0, false, SCENE_EASING_SINE_IN_OUT);
    }
    // The terrain follows the main group alone; editing another group, even the current one, does
    // not change the cell size.
    if (gSceneMainFeel == this && gObjectManager != nullptr && gObjectManager->worldPart)
        gObjectManager->worldPart->SetTerrainCellSize(Terrain_cell_size);
}

void CSceneMainFeel::Activate(float time, int32_t easing)
{
    // Set before the root object updates, so that code reached from there which looks at the
    // pointer finds the new group.
    gCurrentSceneFeel = this;
    FillEmptySkyShaders();
    if (gObjectManager != nullptr && gObjectManager->rootObject != nullptr)
        gObjectManager->rootObject->UpdateProperties();
    gFSEffectManager.AddEffect(this, time, 0, true, easing);
}

void CSceneMainFeel::BindEffectItem(CFSEffectItem* item)
{
    // The previous item is cut loose before the new one is stored. Binding the same item again
    // must skip this, or the item would lose its effect object while the group still points to it.
    if (m_effectItem != nullptr && m_effectItem != item)
        m_effectItem->ClearEffectObject();
    m_effectItem = item;
}

// ---------------------------------------------------------------------------------------
// Blend and transitions

float CSceneMainFeel::Ease(int32_t easing, float t)
{
    // At t = 0.5 SINE_IN gives about 0.71, SINE_OUT about 0.29 and SINE_IN_OUT 0.5: the first
    // moves fast and then slows, the second is its mirror, the third is slow at both ends. Unknown
    // values fall through to linear. All run from 0 to 1 for t in that range.
    switch (easing)
    {
    case SCENE_EASING_SINE_IN:
        return std::sin(t * kPi / 2.0f);
    case SCENE_EASING_SINE_OUT:
        return 1.0f - std::sin((1.0f - t) * kPi / 2.0f);
    case SCENE_EASING_SINE_IN_OUT:
        return (std::sin((t - 0.5f) * kPi) + 1.0f) / 2.0f;
    default:
        return t;
    }
}

void CSceneMainFeel::SetBlend(float target, float duration, bool realTime, int32_t easing)
{
    m_blend.targetValue = target;
    m_blend.easing = easing;
    m_blend.realTime = realTime ? 1 : 0;
    // A duration that is too short, negative or not a number sets the target at once. startValue
    // may stay stale here, because UpdateTransition does not read it while active is 0.
    if (!(duration > kEpsilon))
    {
        m_blend.currentValue = target;
        m_blend.duration = 0.0f;
        m_blend.active = 0;
        return;
    }
    m_blend.active = 1;
    m_blend.startTime = scenemainfeel::ClockNow(realTime);
    m_blend.duration = duration;
    // Starts from the value reached so far, so reversing a blend does not jump: a rise from 0 to 1
    // that is turned back at 0.4 falls from 0.4.
    m_blend.startValue = m_blend.currentValue;
}

// One step of the group's animation, measured from the stored start times rather than summed up,
// so uneven or skipped calls do not shift the end of a change.
bool CSceneMainFeel::UpdateTransition()
{
    using namespace scenemainfeel;
    if (m_blend.active)
    {
        bool finished = false;
        const float eased =
            Progress(m_blend.startTime, m_blend.duration, m_blend.realTime != 0, m_blend.easing, finished);
        // A plain mix: from 0.2 to 1.0 at an eased progress of 0.25 it gives 0.75 * 0.2 + 0.25 *
        // 1.0 = 0.4.
        m_blend.currentValue = (1.0f - eased) * m_blend.startValue + eased * m_blend.targetValue;
        if (finished)
            m_blend.active = 0;
    }

    for (int32_t i = 0; i < m_transitions.GetCount();)
    {
        const SceneParameterTransition& t = m_transitions[i];
        bool finished = false;
        const float eased = Progress(t.startTime, t.duration, t.realTime != 0, t.easing, finished);
        float value[4];
        for (int c = 0; c < 4; ++c)
            value[c] = (1.0f - eased) * t.startValue[c] + eased * t.targetValue[c];
        if (t.isVector)
            ApplyVectorParameter(t.package, t.index, value);
        else
            ApplyFloatParameter(t.package, t.index, value[0]);
        // Removed only after its value was applied, so the target itself is written in the last
        // step. The index stays put after a removal, as another entry may now stand there. The
        // reference t must not be used past this point.
        if (finished)
            m_transitions.RemoveAt(i);
        else
            ++i;
    }
    // True while the blend runs or has left a visible amount, so a finished fade to 0 gives false.
    // Queued parameter changes do not count: with the blend at rest at 0 the result is false even
    // if some remain.
    return m_blend.active != 0 || m_blend.currentValue > kEpsilon;
}

// Only these three packages can be changed by number; the sky packages cannot. The null result for
// other numbers is what the setters use to refuse a bad package.
CHardwareShaderParamPackage* CSceneMainFeel::GetParameterPackage(int32_t package)
{
    switch (package)
    {
    case SCENE_PACKAGE_FULL_SCREEN:
        return &Full_screen_shader;
    case SCENE_PACKAGE_GLOW_DETECTION:
        return &Glow_detection_shader;
    case SCENE_PACKAGE_GLOW_BLUR:
        return &Glow_blur_shader;
    default:
        return nullptr;
    }
}

void CSceneMainFeel::ApplyFloatParameter(int32_t package, int32_t index, float value)
{
    CHardwareShaderParamPackage* target = GetParameterPackage(package);
    if (target == nullptr || index < 0 || index >= kFloatParameters)
        return;
    // The package keeps the value for saving and for later rebuilds, and the bound item's material
    // below gets its own copy, so the change does not have to wait for a rebuild.
    target->GetParameters().floats[index] = value;
    if (m_effectItem != nullptr)
    {
        if (CMaterial* material = m_effectItem->GetPackageMaterial(package))
            material->parameters.floats[index] = value;
    }
}

void CSceneMainFeel::ApplyVectorParameter(int32_t package, int32_t index, const float value[4])
{
    CHardwareShaderParamPackage* target = GetParameterPackage(package);
    if (target == nullptr || index < 0 || index >= kVectorParameters)
        return;
    // Copies four floats, so value must point to at least that many; a null pointer is caught in
    // SetVectorShaderParameter, not here.
    std::memcpy(target->GetParameters().vectors[index], value, 4 * sizeof(float));
    if (m_effectItem != nullptr)
    {
        if (CMaterial* material = m_effectItem->GetPackageMaterial(package))
            std::memcpy(material->parameters.vectors[index], value, 4 * sizeof(float));
    }
}

// Keeps at most one change per parameter, which is the rule behind kMaxTransitions: a new change
// replaces the one under way. The argument must not be an element of m_transitions, since removing
// and adding entries could alter it before it is copied.
void CSceneMainFeel::QueueTransition(const SceneParameterTransition& transition)
{
    for (int32_t i = 0; i < m_transitions.GetCount();)
    {
        const SceneParameterTransition& queued = m_transitions[i];
        if (queued.isVector == transition.isVector && queued.package == transition.package &&
            queued.index == transition.index)
            m_transitions.RemoveAt(i);
        else
            ++i;
    }
    const int32_t at = m_transitions.Add(1, true, true);
    m_transitions[at] = transition;
}

void CSceneMainFeel::SetFloatShaderParameter(int32_t index, float value, float duration, int32_t easing,
                                             int32_t package, bool realTime)
{
    CHardwareShaderParamPackage* target = GetParameterPackage(package);
    if (target == nullptr || index < 0 || index >= kFloatParameters)
        return;
    // Zero, negative or not-a-number durations apply the value at once. A tiny positive one is
    // still queued, and Progress ends it at the next UpdateTransition.
    if (!(duration > 0.0f))
    {
        ApplyFloatParameter(package, index, value);
        return;
    }
    SceneParameterTransition transition;
    transition.startTime = scenemainfeel::ClockNow(realTime);
    transition.duration = duration;
    transition.easing = static_cast<uint8_t>(easing);
    transition.isVector = 0;
    transition.package = static_cast<uint8_t>(package);
    transition.index = static_cast<uint8_t>(index);
    transition.realTime = realTime ? 1 : 0;
    // The start is the package's present value, which UpdateTransition keeps up to date, so
    // replacing a half-finished change continues from where it stands.
    transition.startValue[0] = target->GetParameters().floats[index];
    transition.targetValue[0] = value;
    QueueTransition(transition);
}

void CSceneMainFeel::SetVectorShaderParameter(int32_t index, const float value[4], float duration,
                                              int32_t easing, int32_t package, bool realTime)
{
    CHardwareShaderParamPackage* target = GetParameterPackage(package);
    if (target == nullptr || value == nullptr || index < 0 || index >= kVectorParameters)
        return;
    if (!(duration > 0.0f))
    {
        ApplyVectorParameter(package, index, value);
        return;
    }
    SceneParameterTransition transition;
    transition.startTime = scenemainfeel::ClockNow(realTime);
    transition.duration = duration;
    transition.easing = static_cast<uint8_t>(easing);
    transition.isVector = 1;
    transition.package = static_cast<uint8_t>(package);
    transition.index = static_cast<uint8_t>(index);
    transition.realTime = realTime ? 1 : 0;
    // Both values are copied into the record, so the caller's array need not live as long as the
    // change.
    std::memcpy(transition.startValue, target->GetParameters().vectors[index], sizeof(transition.startValue));
    std::memcpy(transition.targetValue, value, sizeof(transition.targetValue));
    QueueTransition(transition);
}

int32_t CSceneMainFeel::GetFloatParameterIndex(int32_t package, const char* name) const
{
    // The cast only reaches the non-const GetParameterPackage; the lookup takes the package as
    // const and changes nothing.
    return scenemainfeel::FindParameterIndex(const_cast<CSceneMainFeel*>(this)->GetParameterPackage(package),
                                             name, PROPERTY_FLOAT);
}

int32_t CSceneMainFeel::GetVectorParameterIndex(int32_t package, const char* name) const
{
    return scenemainfeel::FindParameterIndex(const_cast<CSceneMainFeel*>(this)->GetParameterPackage(package),
                                             name, PROPERTY_VECTOR);
}

void CSceneMainFeel::SetFloatShaderParameterByName(const char* name, float value, float duration,
                                                   int32_t easing, int32_t package, bool realTime)
{
    // The name is looked up in the shader the package has now, and the result is not kept. A name
    // that is unknown or of another kind gives -1 and the call does nothing.
    const int32_t index = GetFloatParameterIndex(package, name);
    if (index >= 0)
        SetFloatShaderParameter(index, value, duration, easing, package, realTime);
}

void CSceneMainFeel::SetVectorShaderParameterByName(const char* name, const float value[4], float duration,
                                                    int32_t easing, int32_t package, bool realTime)
{
    const int32_t index = GetVectorParameterIndex(package, name);
    if (index >= 0)
        SetVectorShaderParameter(index, value, duration, easing, package, realTime);
}

// ---------------------------------------------------------------------------------------
// Sky

void CSceneMainFeel::ReleaseSceneResources()
{
    for (SkyMesh& mesh : m_sky)
    {
        // Released in the reverse of the order BuildSkyMesh makes them: the material was given raw
        // pointers to the range and the vertices, and the range one to the indices, so each goes
        // before what it points to.
        mesh.material.reset();
        mesh.range.reset();
        mesh.indices.reset();
        mesh.vertices.reset();
    }
    // Makes the next RenderSky with a visible sky build the meshes anew. Calling this with nothing
    // built is harmless, as resetting an empty pointer does nothing.
    m_skyBuilt = false;
    m_resourcesReleased = true;
}

void CSceneMainFeel::BuildSkyMesh(SkyMesh& mesh, bool ceiling, CHardwareShaderParamPackage& package)
{
    using namespace scenemainfeel;
    RingVertices rings;
    std::vector<uint16_t> indices;
    if (ceiling)
    {
        // A disc at the ceiling level, opaque out to the inner ring, fading to the outer.
        const float outer = Sky_ceiling_outer_radius;
        // The texture v grows with the distance from the centre: with the default radii 7 and 10
        // the inner ring gets 0.7 and the edge 1. An outer radius of 0 would divide by zero, so v
        // is 0 then.
        const float innerV = outer != 0.0f ? Sky_ceiling_inner_radius / outer : 0.0f;
        // The centre must be added first, because the triangles of the inner disc below name it as
        // vertex 0.
        rings.Add(0.0f, Sky_ceiling_level, 0.0f, 255, 0.0f, 0.0f);
        const int32_t inner = rings.AddRing(Sky_ceiling_level, Sky_ceiling_inner_radius, 255, innerV);
        const int32_t edge = rings.AddRing(Sky_ceiling_level, outer, 0, 1.0f);
        for (int32_t i = 0; i < kSkySegments; ++i)
            indices.insert(indices.end(),
                           {0, static_cast<uint16_t>(inner + i + 1), static_cast<uint16_t>(inner + i)});
        AddBand(indices, inner, edge);
    }
    else
    {
        // The bottom ring gets v = 1 and the top ring v = 0, both opaque. The radii are separate,
        // so unequal ones give a cone-shaped wall.
        const int32_t down = rings.AddRing(Sky_cylinder_down_limit, Sky_cylinder_down_radius, 255, 1.0f);
        const int32_t up = rings.AddRing(Sky_cylinder_up_limit, Sky_cylinder_up_radius, 255, 0.0f);
        AddBand(indices, down, up);
    }

    mesh.vertices = std::make_unique<CVertexBuffer>(true, 0);
    mesh.vertices->SetVertexArrays(rings.Count(), rings.positions.data(), nullptr, rings.uv.data(), nullptr,
                                   rings.colors.data(), nullptr, true);
    mesh.vertices->CopyToDevice(false);
    mesh.indices = std::make_unique<CIndexBuffer>(true, 0);
    mesh.indices->SetData(static_cast<int32_t>(indices.size()), indices.data(), true);
    mesh.indices->CopyToDevice(false);
    mesh.range = std::make_unique<CPrimitiveRange>(mesh.indices.get(), PRIMITIVE_TRIANGLE_LIST);
    // With n segments the wall has 6n indices over 2(n + 1) vertices, and the ceiling 3n + 6n = 9n
    // over 2(n + 1) + 1.
    mesh.range->SetRange(0, static_cast<int32_t>(indices.size()), static_cast<uint16_t>(rings.Count()));
    mesh.material = std::make_unique<CMaterial>(mesh.range.get(), mesh.vertices.get(), nullptr);
    mesh.material->SetShader(package.GetShader());
    package.CopyToMaterial(*mesh.material);
    // The sky surrounds the eye: drawn first, around the camera, seen from inside, and
    // never hiding what follows.
    mesh.material->sortClass = SORT_CLASS_SKY;
    mesh.material->forcedSortClass = SORT_CLASS_SKY;
    mesh.material->flags = static_cast<uint16_t>(
        (mesh.material->flags | MATERIAL_CAMERA_ANCHORED | MATERIAL_TWO_SIDED) & ~MATERIAL_DEPTH_WRITE);
}

// Builds both meshes or neither, because RenderSky goes through m_sky without testing the
// materials once m_skyBuilt is set.
void CSceneMainFeel::BuildSky()
{
    ReleaseSceneResources();
    BuildSkyMesh(m_sky[SCENE_SKY_CYLINDER], false, Sky_cylinder_basic_shader);
    BuildSkyMesh(m_sky[SCENE_SKY_CEILING], true, Sky_ceiling_basic_shader);
    m_skyBuilt = true;
    m_resourcesReleased = false;
}

void CSceneMainFeel::RenderSky(float value)
{
    // Written as a negated comparison so that a value that is not a number also draws nothing.
    // Leaving before the build means a scene with its sky switched off makes no meshes here.
    if (!(value > 0.0f) || Render_sky == 0)
        return;
    if (!m_skyBuilt)
        BuildSky();
    for (SkyMesh& mesh : m_sky)
    {
        // The strength goes into the material on each call, so fading the sky needs no rebuild.
        mesh.material->alphaScale = value;
        QueueMaterial(mesh.material.get());
    }
}

const CMaterial* CSceneMainFeel::GetSkyMaterial(int32_t mesh) const
{
    if (mesh < 0 || mesh >= SCENE_SKY_MESH_COUNT)
        return nullptr;
    // Null until the sky has been built, and again after ReleaseSceneResources, so callers must
    // test the result and not hold on to it across a change of settings.
    return m_sky[mesh].material.get();
}

// ---------------------------------------------------------------------------------------
// Chunk form

void CSceneMainFeel::Serialize(int32_t mode)
{
    using namespace scenemainfeel;
    // Other modes are left without a message; a read or write that does not match the open chunk
    // file is reported and changes nothing.
    if (mode != ChunkSaver::MODE_WRITE && mode != ChunkSaver::MODE_READ)
        return;
    if (gChunkSaver.GetMode() != mode)
    {
        ConsolePrint(COLOR_RED, "Error - scene settings \"%s\": the chunk file is not open for %s\n", Name,
                     mode == ChunkSaver::MODE_READ ? "reading" : "writing");
        return;
    }
    const bool reading = mode == ChunkSaver::MODE_READ;

    // Reading and writing go through the same calls in the same order: the raw blocks, the blend,
    // the five packages, then the transitions.
    SerializeRawBlock<kBlock1Bytes>(*this, "sc_1", reading, CodeBlock1);
    SerializeRawBlock<kBlock1aBytes>(*this, "sc1a", reading, CodeBlock1a);
    SerializeRawBlock<kBlock2Bytes>(*this, "sc_2", reading, CodeBlock2);
    SerializeRawBlock<kBlock3Bytes>(*this, "sc_3", reading, CodeBlock3);
    SerializeBlend(reading);

    const struct
    {
        const char* tag;
        CHardwareShaderParamPackage& package;
    } packages[] = {{"gdfs", Glow_detection_shader},
                    {"gffs", Glow_blur_shader},
                    {"scfs", Full_screen_shader},
                    {"Scls", Sky_cylinder_basic_shader},
                    {"Scgs", Sky_ceiling_basic_shader}};
    for (const auto& entry : packages)
    {
        // Each package writes its own contents inside a chunk of its own, so the tag tells the
        // five apart. The tags are part of the stored form and must not change.
        gChunkSaver.BeginChunk(entry.tag);
        entry.package.Serialize(mode);
        gChunkSaver.EndChunk(entry.tag);
    }

    SerializeTransitions(reading);

    if (reading)
    {
        // The sky follows the values just read; the item is rebuilt from the packages.
        ReleaseSceneResources();
        gFSEffectManager.AddEffect(this, 0.0f, 0, false, SCENE_EASING_SINE_IN_OUT);
    }
}

void CSceneMainFeel::SerializeBlend(bool reading)
{
    using namespace scenemainfeel;
    uint8_t image[kBlendBytes] = {};
    // Filled from the present blend even when reading, so a missing chunk leaves the blend as it
    // was. Bytes 0 and 3 carry no field and stay 0.
    image[1] = m_blend.active;
    image[2] = m_blend.realTime;
    StoreTicks(image + 4, m_blend.startTime);
    PutLeFloat(image + 12, m_blend.duration);
    PutLeFloat(image + 16, m_blend.startValue);
    PutLeFloat(image + 20, m_blend.targetValue);
    PutLeFloat(image + 24, m_blend.currentValue);
    PutLe32(image + 28, static_cast<uint32_t>(m_blend.easing));
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "sc_4", kBlendBytes, image);
    if (!reading)
        return;
    // Other nonzero bytes become 1, so the flags hold just 0 or 1 after loading.
    m_blend.active = image[1] != 0 ? 1 : 0;
    m_blend.realTime = image[2] != 0 ? 1 : 0;
    m_blend.startTime = LoadTicks(image + 4);
    m_blend.duration = GetLeFloat(image + 12);
    m_blend.startValue = GetLeFloat(image + 16);
    m_blend.targetValue = GetLeFloat(image + 20);
    m_blend.currentValue = GetLeFloat(image + 24);
    m_blend.easing = static_cast<int32_t>(GetLe32(image + 28));
}

void CSceneMainFeel::SerializeTransitions(bool reading)
{
    using namespace scenemainfeel;
    if (!reading)
    {
        // The number goes first in a chunk of its own, followed by one "ssi1" chunk per
        // transition; the reader uses it as the upper limit of its loop.
        uint8_t count[4];
        PutLe32(count, static_cast<uint32_t>(m_transitions.GetCount()));
        gChunkSaver.Process(ChunkSaver::OP_WHOLE, "PiTs", 4, count);
        for (const SceneParameterTransition& transition : m_transitions)
        {
            uint8_t image[kTransitionBytes];
            EncodeTransition(transition, image);
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "ssi1", kTransitionBytes, image);
        }
        return;
    }

    // Zeroed, so a file without this chunk counts as having no transitions. The old queue is still
    // cleared below, unlike the raw blocks, which keep their present values.
    uint8_t countImage[4] = {};
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "PiTs", 4, countImage);
    // Taken as signed, so stored bytes of FF FF FF FF give -1 and are refused as a negative count.
    int32_t count = static_cast<int32_t>(GetLe32(countImage));
    if (count < 0)
    {
        ConsolePrint(COLOR_RED, "Error - scene settings \"%s\": %d parameter transitions; none loaded\n",
                     Name, count);
        count = 0;
    }
    m_transitions.RemoveAll();
    // The count comes from the file: room is taken for no more than a valid queue holds.
    m_transitions.SetCapacity(count < kMaxTransitions ? count : kMaxTransitions);

    // Holds the first record as raw bytes, before it is checked, so the end of the run is still
    // recognised when that record itself is dropped as invalid.
    uint8_t first[kTransitionBytes] = {};
    int32_t read = 0;
    for (; read < count; ++read)
    {
        // Repeated chunks are taken in file order. Past the last one the chunk file would
        // find the first again, so a record equal to the first one ends the run; a valid
        // queue never holds two records of one parameter.
        gChunkSaver.BeginChunk("ssi1");
        if (gChunkSaver.IsChunkMissing())
        {
            gChunkSaver.EndChunk("ssi1");
            break;
        }
        uint8_t image[kTransitionBytes] = {};
        const int32_t stored = gChunkSaver.GetLastFoundSize();
        // At most the image size is read, so an oversized chunk cannot overrun it; a shorter one
        // leaves the remaining bytes 0.
        gChunkSaver.Process(ChunkSaver::OP_RAW, nullptr,
                            stored < kTransitionBytes ? stored : kTransitionBytes, image);
        gChunkSaver.EndChunk("ssi1");
        if (read == 0)
            std::memcpy(first, image, sizeof(first));
        else if (std::memcmp(first, image, sizeof(first)) == 0)
            break;

        // With 5 announced and 3 stored, the fourth pass meets the first record again and stops
        // with read at 3, and the warning below reports 5 announced and 3 found.
        SceneParameterTransition transition;
        DecodeTransition(image, transition);
        if (!IsValidTransition(transition))
        {
            ConsolePrint(COLOR_YELLOW,
                         "Warning - scene settings \"%s\": dropped a %s parameter transition of package %d, "
                         "index %d\n",
                         Name, transition.isVector ? "vector" : "float", transition.package,
                         transition.index);
            // The loop still counts this record, so a dropped one is reported here and does not
            // show up again as missing.
            continue;
        }
        // Goes through the same replacement as a live change, so a file that repeats a parameter
        // keeps its last record and the queue stays within kMaxTransitions whatever count was
        // announced.
        QueueTransition(transition);
    }
    if (read < count)
        ConsolePrint(COLOR_YELLOW,
                     "Warning - scene settings \"%s\": %d parameter transitions announced, %d found\n", Name,
                     count, read);
}
