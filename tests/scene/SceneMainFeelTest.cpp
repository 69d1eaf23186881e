// The scene settings group: its defaults, the blend and the timed shader-parameter
// changes on the game and real-time clocks, the full-screen effect items it binds, the
// sky meshes, and its chunks written and read back byte for byte, including damaged and
// fuzzed transition chunks.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "files/ChunkSaver.h"
#include "files/FileLog.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "game/Game.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"
#include "scene/FSEffectManager.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "schemas/PropertySchemas.h"
#include "tests/core/ConsoleLogCapture.h"
#include "tests/files/ChunkSaverScope.h"
#include "tests/render/PlainShader.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace scenemainfeeltest
{

// Tests CSceneMainFeel by setting the two frame clocks by hand, calling its update, draw and
// serialise methods and comparing the results with worked values. The helpers here build chunk
// files byte by byte and take saved ones apart, so the file layout is checked without the saver's
// own reading code. The fixture saves the global groups, manager, clocks and terrain sizes and
// restores them, because a group in force writes to them. The serialising tests go through the
// fixture's Save and Load, which share one file in a temporary folder, so each Save replaces what
// the next Load without bytes will read.
std::string Int(int32_t value)
{
    std::string bytes(4, '\0');
    // Lowest byte first, whatever the machine's own order: 258 becomes 02 01 00 00. The cast to
    // unsigned keeps the shift well defined for negative values.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
    return bytes;
}

// Stores the bit pattern, not a converted number: 1.0f is 0x3F800000 and gives the bytes 00 00 80
// 3F. Copying with memcpy avoids reading a float through an integer pointer.
std::string Float(float value)
{
    int32_t word;
    std::memcpy(&word, &value, 4);
    return Int(word);
}

// A chunk is a four-character tag, the payload's size and the payload. The size leaves out the
// eight header bytes, so Chunk("tail", "xx") is 10 bytes long and stores 2. The tag must have at
// least four characters, since exactly four are read.
std::string Chunk(const char* tag, const std::string& payload)
{
    return std::string(tag, 4) + Int(static_cast<int32_t>(payload.size())) + payload;
}

// The inverse of Int. Each byte goes through uint8_t first, because a signed char of 0x80 or more
// would otherwise spread ones over the higher bytes. The caller must make sure that four bytes
// follow the given position.
int32_t LoadInt(const std::string& bytes, size_t at)
{
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return static_cast<int32_t>(word);
}

float LoadFloat(const std::string& bytes, size_t at)
{
    const int32_t word = LoadInt(bytes, at);
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// The chunks directly inside a payload, in file order.
std::vector<std::pair<std::string, std::string>> Children(const std::string& payload)
{
    // Steps from header to header without opening nested payloads; a caller that wants the next
    // level passes a payload back in.
    std::vector<std::pair<std::string, std::string>> children;
    size_t at = 0;
    while (at + 8 <= payload.size())
    {
        const int32_t size = LoadInt(payload, at + 4);
        // A negative size, or one that reaches past the end, stops the walk. What was read so far
        // is returned, so a damaged file shows up as a wrong number of chunks.
        if (size < 0 || at + 8 + static_cast<size_t>(size) > payload.size())
            break;
        children.emplace_back(payload.substr(at, 4), payload.substr(at + 8, static_cast<size_t>(size)));
        at += 8 + static_cast<size_t>(size);
    }
    return children;
}

// A stored transition record ("ssi1").
std::string Record(float duration, uint8_t easing, uint8_t isVector, uint8_t package, uint8_t index,
                   const float start[4], const float target[4], int64_t startTicks = 0)
{
    // Layout of the 60 bytes: start time in ticks at 8, duration at 16, then one byte each for
    // easing, vector flag, package and index at 20 to 23, and the values from 28. The clock flag
    // at 24 stays zero, so these records run on the game clock.
    std::string bytes(60, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = static_cast<char>(static_cast<uint64_t>(startTicks) >> (8 * i));
    bytes.replace(16, 4, Float(duration));
    bytes[20] = static_cast<char>(easing);
    bytes[21] = static_cast<char>(isVector);
    bytes[22] = static_cast<char>(package);
    bytes[23] = static_cast<char>(index);
    for (int i = 0; i < (isVector ? 4 : 1); ++i)
    {
        bytes.replace(28 + 4 * i, 4, Float(start[i]));
        // The target's place depends on the kind. A float has its start at 28 and its target at
        // 32; a vector has its start at 28 to 43 and its target at 44 to 59, which fills the
        // record exactly.
        bytes.replace((isVector ? 44 : 32) + 4 * i, 4, Float(target[i]));
    }
    return bytes;
}

// Taking the array by reference keeps its length in the type, so only a colour of four floats
// compiles. The expected list must hold four values as well, as it is indexed without a check.
void ExpectColor(const float (&actual)[4], const std::vector<float>& expected, const char* what)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[static_cast<size_t>(i)]) << what << "[" << i << "]";
}

std::string Printed(CSceneMainFeel& group, const char* variable)
{
    void* base = &group;
    const CPropertyDescriptor* descriptor = group.GetPropertyList()->FindProperty(variable, base);
    // An unknown variable gives a readable text instead of a null pointer being followed, and the
    // caller's comparison then fails with the variable's name.
    if (descriptor == nullptr)
        return "<missing>";
    std::string text;
    descriptor->Print(base, text);
    return text;
}

// A shader with named variables at known parameter slots, for the lookups by name.
CHardwareShader* ShaderWithVariables()
{
    CHardwareShader* shader = PlainShader("SceneFeelTestFSE");
    CPropertyList* variables = shader->GetVariables();
    void* base = nullptr;
    // A shader that already has the variables is not given them a second time, so the helper can
    // be called repeatedly.
    if (variables->FindProperty("Glow_strength", base) == nullptr)
    {
        auto* strength = new CFloatProperty("Glow_strength");
        // The variable is placed at the byte offset of float slot 5, and Tint below at that of
        // vector slot 7. The lookups by name have to turn these offsets back into 5 and 7.
        strength->Place(CHardwareShaderParamPackage::GetFloatOffset(5));
        variables->Append(strength);
        auto* tint = new CVectorProperty("Tint");
        tint->Place(CHardwareShaderParamPackage::GetVectorOffset(7));
        variables->Append(tint);
    }
    return shader;
}
} // namespace scenemainfeeltest

// Gives each test a state without a group in force, a manager or queued draws, and with known
// clock times. The tests change globals freely and rely on TearDown to restore them.
class SceneMainFeelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_savedCurrent = gCurrentSceneFeel;
        m_savedMain = gSceneMainFeel;
        m_savedManager = gObjectManager;
        m_savedCellSize = gTerrainCellSize;
        m_savedTileSize = gTerrainTileSize;
        m_savedFrameTime = gFrameClock.CurrentFrameTime;
        m_savedSystemTime = gFrameClock.CurrentSystemTime;
        gCurrentSceneFeel = nullptr;
        gSceneMainFeel = nullptr;
        gObjectManager = nullptr;
        // The clocks start at different values, 100 for the game and 500 for real time, so a start
        // time taken from the wrong one is noticed.
        SetClocks(100.0, 500.0);
        ClearRenderQueue();
        const std::string folder = MakeTempFolder("scenefeel").string();
        ASSERT_FALSE(folder.empty());
        // Taken over only once the folder is known to exist, because TearDown deletes whatever
        // m_dir names.
        m_dir = folder;
    }

    void TearDown() override
    {
        // Draws left by a test of the sky must not reach the next test, and they refer to
        // materials of a group that has already ended.
        ClearRenderQueue();
        gCurrentSceneFeel = m_savedCurrent;
        gSceneMainFeel = m_savedMain;
        gObjectManager = m_savedManager;
        // The group in force sets the terrain's cell size for every later scene.
        gTerrainCellSize = m_savedCellSize;
        gTerrainTileSize = m_savedTileSize;
        gFrameClock.CurrentFrameTime = m_savedFrameTime;
        gFrameClock.CurrentSystemTime = m_savedSystemTime;
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        fs::remove_all(m_dir, ignored);
    }

    // Time moves only when a test calls this. Blends and transitions work from the difference
    // between the clock and their start time, so a jump of any length can be tested without
    // waiting.
    static void SetClocks(double gameSeconds, double realSeconds)
    {
        gFrameClock.CurrentFrameTime = CGameTime(gameSeconds);
        gFrameClock.CurrentSystemTime = CGameTime(realSeconds);
    }

    std::string Path() const { return m_dir + "/scene.chunks"; }

    // The group inside an outer chunk, as a savegame holds it.
    std::string Save(CSceneMainFeel& group)
    {
        // EXPECT is used instead of ASSERT because ASSERT returns without a value, which a
        // function returning a string does not allow.
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, Path().c_str(), nullptr, nullptr));
        gChunkSaver.BeginChunk("SCNS");
        group.Serialize(ChunkSaver::MODE_WRITE);
        gChunkSaver.EndChunk("SCNS");
        EXPECT_TRUE(gChunkSaver.Close());
        // Read only after Close, when the whole file is on disk. Binary mode keeps the bytes from
        // being translated on any platform.
        std::ifstream in(Path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // Without bytes it reads whatever the last Save left in the file; with bytes it replaces the
    // file first. SCNS has to be opened as the outer chunk, just as Save wrote it, before the
    // group reads its own chunks.
    void Load(CSceneMainFeel& group, const std::string* bytes = nullptr)
    {
        // The stream is a temporary, so it is flushed and closed at the end of the statement,
        // before the chunk saver opens the same file.
        if (bytes)
            std::ofstream(Path(), std::ios::binary | std::ios::trunc) << *bytes;
        ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, Path().c_str(), nullptr, nullptr));
        gChunkSaver.BeginChunk("SCNS");
        group.Serialize(ChunkSaver::MODE_READ);
        gChunkSaver.EndChunk("SCNS");
        gChunkSaver.Close();
    }

    // The payloads of the group's chunks in a saved file.
    static std::vector<std::pair<std::string, std::string>> SavedChunks(const std::string& file)
    {
        const auto outer = scenemainfeeltest::Children(file);
        // The file must consist of exactly one outer chunk. Otherwise the result is an empty list,
        // and the caller's check of the number of chunks fails.
        if (outer.size() != 1)
            return {};
        return scenemainfeeltest::Children(outer[0].second);
    }

    // A group whose every block, package, blend and queue differs from the defaults.
    void FillWithNonDefaults(CSceneMainFeel& g)
    {
        g.Disable_AI_Map = 1;
        g.Scene_ambient_color[1] = 0.75f;
        g.Game_ambient_color[2] = 0.125f;
        g.Fog_mode = 2;
        g.Fog_color[0] = 0.5f;
        g.Linear_fog_start = 42.0f;
        g.Aiming_limit = 1234.5f;
        g.Terrain_lightmap_size = 256;
        g.Screen_tesselation_factor = 4;
        g.Effect_color[3] = 0.9f;
        g.Number_of_glow_passes = 6;
        g.Visible_terrain_size = 3;
        g.Terrain_cell_size = 12.5f;
        g.Shadow_color[3] = 0.25f;
        std::snprintf(g.EAX_Manager_Database, sizeof(g.EAX_Manager_Database), "%s", "caves\\hill.eal");
        g.Background_color[0] = 0.1f;
        g.Render_sky = 1;
        g.Sky_cylinder_up_radius = 14.0f;
        g.Sky_ceiling_level = 9.0f;
        g.Sky_ceiling_outer_radius = 15.0f;

        g.Full_screen_shader.SetShader(PlainShader("SceneFeelTestFull"));
        g.Full_screen_shader.GetParameters().floats[2] = 0.625f;
        g.Full_screen_shader.SetTextureName(3, "textures\\noise.tga");
        g.Glow_blur_shader.GetParameters().vectors[5][1] = 2.5f;
        g.Sky_ceiling_basic_shader.SetShader(
            gHardwareShaderManager.GetStandardShader(CHardwareShaderManager::kSkyStandardShader));

        // Three seconds on the real-time clock keep the blend running, so the save has an active
        // blend to store. A duration of zero would finish it at once.
        g.SetBlend(1.0f, 3.0f, true, SCENE_EASING_SINE_OUT);
        const float vector[4] = {1.0f, 2.0f, 3.0f, 4.0f};
        // Both durations are above zero, so these stay in the queue. They differ in kind, package
        // and clock, and their order here is the order of the two ssi1 records in the file.
        g.SetFloatShaderParameter(4, 8.0f, 2.0f, SCENE_EASING_SINE_IN, SCENE_PACKAGE_FULL_SCREEN, false);
        g.SetVectorShaderParameter(9, vector, 5.0f, SCENE_EASING_LINEAR, SCENE_PACKAGE_GLOW_BLUR, true);
    }

    CSceneMainFeel* m_savedCurrent = nullptr;
    CSceneMainFeel* m_savedMain = nullptr;
    CObjectManager* m_savedManager = nullptr;
    float m_savedCellSize = 0.0f;
    float m_savedTileSize = 0.0f;
    CGameTime m_savedFrameTime;
    CGameTime m_savedSystemTime;
    std::string m_dir;
    ChunkSaverScope m_chunks;
};

TEST_F(SceneMainFeelTest, DefaultsAreTheGroupsStartingValues)
{
    CSceneMainFeel group("Current scene");
    struct Printed
    {
        const char* variable;
        const char* text;
    };
    // The values are read through the property list and compared as text, so this also checks that
    // each variable is listed under this name. Floats print with six decimals, and a shader prints
    // its name.
    const Printed printed[] = {
        {"Disable_AI_Map", "0"},
        {"Fog_mode", "0"},
        {"Linear_fog_start", "10.000000"},
        {"Linear_fog_end", "500.000000"},
        {"Visibility_end", "500.000000"},
        {"Aiming_limit", "1000.000000"},
        {"Lightmap_blur_radius", "3.000000"},
        {"Lightmap_soft_samples_scale", "0.500000"},
        {"Terrain_lightmap_size", "128"},
        {"Lightmap_compression", "1"},
        {"Screen_tesselation_factor", "1"},
        {"Number_of_glow_passes", "2"},
        {"Visible_terrain_size", "1"},
        {"Terrain_degradation_factor", "1"},
        {"Terrain_cell_size", "10.000000"},
        {"EAX_Manager_Database", "eaxmanager.eal"},
        {"Render_sky", "0"},
        {"Sky_cylinder_down_limit", "0.000000"},
        {"Sky_cylinder_up_limit", "5.000000"},
        {"Sky_cylinder_down_radius", "10.000000"},
        {"Sky_cylinder_up_radius", "10.000000"},
        {"Sky_ceiling_level", "5.000000"},
        {"Sky_ceiling_inner_radius", "7.000000"},
        {"Sky_ceiling_outer_radius", "10.000000"},
        {"Glow_blur_shader", "FSE_Gauss"},
        {"Glow_detection_shader", ""},
        {"Full_screen_shader", ""},
        {"Sky_cylinder_basic_shader", ""},
        {"Sky_ceiling_basic_shader", ""},
        {"SAVE_visibleRolledView", "0"},
        {"SAVE_left_docking_window_size", "200"},
        {"SAVE_rolledViewsVisible", "1"},
        {"Lightmap_shadowing", "1"},
        {"Lightmap_dust", "1"},
        {"Lightmap_soft_shadowing", "0"},
        {"Lightmap_terrain_shadowing", "0"},
        {"Lightmap_supersampling", "0"},
        {"Lightmap_blur", "0"},
    };
    for (const Printed& p : printed)
        EXPECT_EQ(scenemainfeeltest::Printed(group, p.variable), p.text) << p.variable;

    struct Color
    {
        // Refers to the array inside the group and copies nothing, so the group has to outlive the
        // table.
        const float (&value)[4];
        std::vector<float> expected;
        const char* name;
    };
    const Color colors[] = {
        {group.Scene_ambient_color, {0.2f, 0.2f, 0.2f, 1.0f}, "Scene_ambient_color"},
        {group.Game_ambient_color, {0.2f, 0.2f, 0.2f, 1.0f}, "Game_ambient_color"},
        {group.No_lightmap_ambient_color, {0.2f, 0.2f, 0.2f, 1.0f}, "No_lightmap_ambient_color"},
        {group.Fog_color, {0.0f, 0.0f, 0.0f, 1.0f}, "Fog_color"},
        {group.Effect_color, {0.5f, 0.5f, 0.5f, 0.5f}, "Effect_color"},
        {group.Shadow_color, {0.0f, 0.0f, 0.0f, 0.5f}, "Shadow_color"},
        {group.Background_color, {0.4f, 0.4f, 0.4f, 0.0f}, "Background_color"},
        {group.Alternative_background_color, {0.0f, 0.0f, 0.0f, 1.0f}, "Alternative_background_color"},
    };
    for (const Color& c : colors)
        scenemainfeeltest::ExpectColor(c.value, c.expected, c.name);

    // A new group has no blend running and stands at 0, so it contributes nothing until it is
    // blended in or activated.
    const SceneEffectBlend& blend = group.GetBlend();
    EXPECT_EQ(blend.active, 0);
    EXPECT_EQ(blend.startTime, CGameTime::ZERO);
    EXPECT_EQ(blend.currentValue, 0.0f);
    EXPECT_EQ(blend.targetValue, 0.0f);
    EXPECT_EQ(blend.easing, SCENE_EASING_SINE_IN_OUT);
    EXPECT_EQ(group.GetTransitionCount(), 0);
    EXPECT_FALSE(group.IsSkyBuilt());
}

TEST_F(SceneMainFeelTest, SetDefaultsRestoresValuesAndLeavesTheEffectManager)
{
    CSceneMainFeel group("Box");
    FillWithNonDefaults(group);
    group.SAVE_left_docking_window_size = 321;
    // The effect item and the sky are both created and asserted first. Without that, their absence
    // after SetDefaults would prove nothing.
    gFSEffectManager.AddEffect(&group, 0.0f, 0, false, SCENE_EASING_SINE_IN_OUT);
    ASSERT_TRUE(gFSEffectManager.ContainsEffect(&group));
    // FillWithNonDefaults switched Render_sky on; with it off, this call would build no sky.
    group.RenderSky(1.0f);
    ASSERT_TRUE(group.IsSkyBuilt());

    group.SetDefaults();
    EXPECT_FALSE(gFSEffectManager.ContainsEffect(&group));
    EXPECT_EQ(group.GetEffectItem(), nullptr);
    EXPECT_FALSE(group.IsSkyBuilt());
    EXPECT_EQ(group.GetTransitionCount(), 0);
    EXPECT_EQ(group.GetBlend().active, 0);
    EXPECT_EQ(group.GetBlendValue(), 0.0f);
    EXPECT_EQ(group.Fog_mode, 0);
    EXPECT_EQ(group.Render_sky, 0);
    EXPECT_STREQ(group.EAX_Manager_Database, "eaxmanager.eal");
    EXPECT_EQ(group.Full_screen_shader.GetShader(), nullptr);
    EXPECT_EQ(group.Full_screen_shader.GetTextureName(3), nullptr);
    // The blur package is not simply emptied like the full-screen one: it goes back to its own
    // default shader.
    ASSERT_NE(group.Glow_blur_shader.GetShader(), nullptr);
    EXPECT_STREQ(group.Glow_blur_shader.GetShader()->GetName(), "FSE_Gauss");
    // The editor's remembered view state belongs to the constructor, not to the defaults.
    EXPECT_EQ(group.SAVE_left_docking_window_size, 321);
}

TEST_F(SceneMainFeelTest, BlendSetsAtOnceOrRunsOnItsClock)
{
    struct Case
    {
        const char* what;
        float start;
        float target;
        float duration;
        bool realTime;
        double advance;
        float expected;
        bool activeAfter;
        bool updateResult;
    };
    // UpdateTransition answers whether the group still has to be drawn: true while the blend runs
    // or its value is above zero. A finished fade to 0.7 therefore gives true and a finished fade
    // to 0 gives false. In between the value is linear: 1 of 4 real seconds gives 0.25, and 2 of 4
    // seconds from 1 down to 0 gives 0.5.
    const Case cases[] = {
        {"duration 0 to 0", 0.6f, 0.0f, 0.0f, false, 0.0, 0.0f, false, false},
        {"duration 0 to 0.7", 0.0f, 0.7f, 0.0f, false, 0.0, 0.7f, false, true},
        {"below 1e-6 sets at once", 0.0f, 1.0f, 1e-7f, false, 0.0, 1.0f, false, true},
        {"negative duration", 0.5f, 0.25f, -3.0f, false, 0.0, 0.25f, false, true},
        {"halfway on the game clock", 0.0f, 1.0f, 2.0f, false, 1.0, 0.5f, true, true},
        {"halfway down", 1.0f, 0.0f, 4.0f, false, 2.0, 0.5f, true, true},
        {"past the end", 0.0f, 1.0f, 2.0f, false, 5.0, 1.0f, false, true},
        {"faded out", 1.0f, 0.0f, 2.0f, false, 2.0, 0.0f, false, false},
        {"real-time clock", 0.0f, 1.0f, 4.0f, true, 1.0, 0.25f, true, true},
    };
    for (const Case& c : cases)
    {
        SetClocks(100.0, 500.0);
        CSceneMainFeel group(nullptr);
        // A duration of zero puts the start value in place at once; the second call then begins
        // from it.
        group.SetBlend(c.start, 0.0f, false, SCENE_EASING_LINEAR);
        group.SetBlend(c.target, c.duration, c.realTime, SCENE_EASING_LINEAR);
        // Durations up to 1e-6, negative ones included, take effect inside SetBlend, before any
        // update has run.
        if (c.duration <= 1e-6f)
        {
            EXPECT_EQ(group.GetBlend().active, 0) << c.what;
            EXPECT_FLOAT_EQ(group.GetBlendValue(), c.target) << c.what;
        }
        // The other clock stands still; only the chosen one moves the blend.
        if (c.realTime)
            SetClocks(100.0 + 50.0, 500.0 + c.advance);
        else
            SetClocks(100.0 + c.advance, 500.0 + 50.0);
        EXPECT_EQ(group.UpdateTransition(), c.updateResult) << c.what;
        EXPECT_NEAR(group.GetBlendValue(), c.expected, 1e-5f) << c.what;
        EXPECT_EQ(group.GetBlend().active != 0, c.activeAfter) << c.what;
    }
}

TEST_F(SceneMainFeelTest, FourEasingsShapeTheProgress)
{
    struct Case
    {
        int32_t easing;
        float t;
        float expected;
    };
    const float half = std::sin(kPi / 4.0f);
    // The expected values follow from sin(t * pi / 2) for SINE_IN, 1 - cos(t * pi / 2) for
    // SINE_OUT and (1 - cos(t * pi)) / 2 for SINE_IN_OUT. At t = 0.5 the first gives 0.7071 and
    // the second 0.2929. Numbers that are no easing, such as 7 and -1, behave as linear.
    const Case cases[] = {
        {SCENE_EASING_LINEAR, 0.25f, 0.25f},
        {SCENE_EASING_SINE_IN, 0.5f, half},
        {SCENE_EASING_SINE_IN, 1.0f / 3.0f, 0.5f},
        {SCENE_EASING_SINE_OUT, 0.5f, 1.0f - half},
        {SCENE_EASING_SINE_OUT, 2.0f / 3.0f, 0.5f},
        {SCENE_EASING_SINE_IN_OUT, 0.25f, (1.0f - half) / 2.0f},
        {SCENE_EASING_SINE_IN_OUT, 0.5f, 0.5f},
        {SCENE_EASING_SINE_IN_OUT, 0.75f, (1.0f + half) / 2.0f},
        {7, 0.4f, 0.4f},
        {-1, 0.6f, 0.6f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(CSceneMainFeel::Ease(c.easing, c.t), c.expected, 1e-6f) << c.easing << " at " << c.t;
        // Whatever the curve, it must start at 0 and end at 1, or a blend would jump when it
        // begins or finishes.
        for (float end : {0.0f, 1.0f})
            EXPECT_NEAR(CSceneMainFeel::Ease(c.easing, end), end, 1e-6f) << c.easing;

        // The same curve drives the blend: a quarter, half or so of 8 seconds.
        SetClocks(10.0, 0.0);
        CSceneMainFeel group(nullptr);
        // The group starts at 0 and goes to 2 in 8 seconds. For the linear case at t = 0.25 the
        // clock moves 2 seconds and the value must be 2 * 0.25 = 0.5.
        group.SetBlend(2.0f, 8.0f, false, c.easing);
        SetClocks(10.0 + 8.0 * c.t, 0.0);
        group.UpdateTransition();
        EXPECT_NEAR(group.GetBlendValue(), 2.0f * c.expected, 1e-4f) << c.easing << " at " << c.t;
    }
}

TEST_F(SceneMainFeelTest, SettingOneParameterTwiceQueuesOneTransition)
{
    CSceneMainFeel group(nullptr);
    group.Full_screen_shader.GetParameters().floats[3] = 0.5f;
    group.SetFloatShaderParameter(3, 1.0f, 2.0f, SCENE_EASING_LINEAR, SCENE_PACKAGE_FULL_SCREEN, false);
    SetClocks(101.0, 500.0);
    // Same kind, package and index, so this replaces the queued transition with its own target,
    // duration, easing and clock. No update ran in the second that passed, so the parameter still
    // holds 0.5 and the new transition starts there.
    group.SetFloatShaderParameter(3, 2.0f, 4.0f, SCENE_EASING_SINE_IN, SCENE_PACKAGE_FULL_SCREEN, true);
    ASSERT_EQ(group.GetTransitionCount(), 1);
    const SceneParameterTransition& t = group.GetTransition(0);
    EXPECT_EQ(t.isVector, 0);
    EXPECT_EQ(t.package, SCENE_PACKAGE_FULL_SCREEN);
    EXPECT_EQ(t.index, 3);
    EXPECT_EQ(t.realTime, 1);
    EXPECT_EQ(t.easing, SCENE_EASING_SINE_IN);
    EXPECT_FLOAT_EQ(t.duration, 4.0f);
    EXPECT_FLOAT_EQ(t.startValue[0], 0.5f) << "starts from the parameter's present value";
    EXPECT_FLOAT_EQ(t.targetValue[0], 2.0f);
    // The replacement runs on real time, so its start time comes from the 500 clock and not from
    // the game clock at 101.
    EXPECT_EQ(t.startTime, gFrameClock.CurrentSystemTime);
    // Queued, not applied.
    EXPECT_FLOAT_EQ(group.Full_screen_shader.GetParameters().floats[3], 0.5f);

    // Another kind, package or index is another transition.
    const float vector[4] = {1, 1, 1, 1};
    group.SetVectorShaderParameter(3, vector, 1.0f, 0, SCENE_PACKAGE_FULL_SCREEN, false);
    group.SetFloatShaderParameter(3, 1.0f, 1.0f, 0, SCENE_PACKAGE_GLOW_BLUR, false);
    group.SetFloatShaderParameter(4, 1.0f, 1.0f, 0, SCENE_PACKAGE_FULL_SCREEN, false);
    group.SetVectorShaderParameter(3, vector, 3.0f, 0, SCENE_PACKAGE_FULL_SCREEN, false);
    // One float in slot 3 of the full-screen package, one vector in the same slot, one float in
    // the blur package and one float in slot 4 make four. The last call only replaces the vector
    // already queued.
    EXPECT_EQ(group.GetTransitionCount(), 4);
}

TEST_F(SceneMainFeelTest, ParameterSettersRefuseWhatIsOutOfRange)
{
    struct Case
    {
        bool vector;
        int32_t index;
        int32_t package;
    };
    // Valid are float indices 0 to 7, vector indices 0 to 9 and packages 0 to 2. Each case breaks
    // one of these limits; the last has a good vector index, 9, with a bad package.
    const Case cases[] = {{false, 8, 0}, {false, -1, 0}, {false, 0, 3}, {false, 0, -1},
                          {true, 10, 0}, {true, -1, 1},  {true, 9, 3}};
    const float vector[4] = {5, 6, 7, 8};
    for (const Case& c : cases)
    {
        CSceneMainFeel group(nullptr);
        // Whole parameter blocks of all three packages are kept for comparison, so a write that
        // landed in a neighbouring slot or package would show as well.
        ShaderParameterBlock before[3];
        for (int32_t p = 0; p < 3; ++p)
            before[p] = group.GetParameterPackage(p)->GetParameters();
        // A duration of zero takes the path that writes at once, and 2 the path that queues. Both
        // must refuse the same arguments.
        for (float duration : {0.0f, 2.0f})
        {
            if (c.vector)
                group.SetVectorShaderParameter(c.index, vector, duration, 0, c.package, false);
            else
                group.SetFloatShaderParameter(c.index, 5.0f, duration, 0, c.package, false);
        }
        EXPECT_EQ(group.GetTransitionCount(), 0) << c.index << "/" << c.package;
        for (int32_t p = 0; p < 3; ++p)
            EXPECT_EQ(
                std::memcmp(&before[p], &group.GetParameterPackage(p)->GetParameters(), sizeof(before[p])), 0)
                << c.index << "/" << c.package;
    }
}

TEST_F(SceneMainFeelTest, ParametersReachThePackageAndTheBoundItemsMaterial)
{
    CSceneMainFeel group(nullptr);
    group.Full_screen_shader.SetShader(PlainShader("SceneFeelTestFull"));
    group.Glow_detection_shader.SetShader(PlainShader("SceneFeelTestDetect"));
    // The default blur shader is a source file this test does not have.
    group.Glow_blur_shader.SetShader(PlainShader("SceneFeelTestBlur"));
    // The shaders are in place before this call, which builds the item whose three package
    // materials are looked up next.
    CFSEffectItem* item = gFSEffectManager.AddEffect(&group, 0.0f, 0, false, SCENE_EASING_SINE_IN_OUT);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(group.GetEffectItem(), item);
    CMaterial* full = item->GetPackageMaterial(SCENE_PACKAGE_FULL_SCREEN);
    CMaterial* detect = item->GetPackageMaterial(SCENE_PACKAGE_GLOW_DETECTION);
    CMaterial* blur = item->GetPackageMaterial(SCENE_PACKAGE_GLOW_BLUR);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(detect, nullptr);
    ASSERT_NE(blur, nullptr);

    // At once: the package and the material.
    group.SetFloatShaderParameter(2, 0.75f, 0.0f, 0, SCENE_PACKAGE_FULL_SCREEN, false);
    const float tint[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    group.SetVectorShaderParameter(6, tint, -1.0f, 0, SCENE_PACKAGE_GLOW_DETECTION, false);
    EXPECT_FLOAT_EQ(group.Full_screen_shader.GetParameters().floats[2], 0.75f);
    EXPECT_FLOAT_EQ(full->parameters.floats[2], 0.75f);
    EXPECT_FLOAT_EQ(group.Glow_detection_shader.GetParameters().vectors[6][2], 0.3f);
    EXPECT_FLOAT_EQ(detect->parameters.vectors[6][2], 0.3f);
    // The vector went to the detection package only; the same slot of the blur material stays
    // zero.
    EXPECT_FLOAT_EQ(blur->parameters.vectors[6][2], 0.0f);

    // Over time: linear from 0 to 4 in 2 s, then finished and dropped.
    group.SetFloatShaderParameter(1, 4.0f, 2.0f, SCENE_EASING_LINEAR, SCENE_PACKAGE_GLOW_BLUR, false);
    const float target[4] = {2.0f, 4.0f, 6.0f, 8.0f};
    group.SetVectorShaderParameter(0, target, 4.0f, SCENE_EASING_LINEAR, SCENE_PACKAGE_FULL_SCREEN, true);
    // One second passes on both clocks. The float is halfway through its 2 seconds, 4 / 2 = 2. The
    // vector is a quarter through its 4 seconds, so its components 4 and 8 have reached 1 and 2.
    SetClocks(101.0, 501.0);
    group.UpdateTransition();
    EXPECT_FLOAT_EQ(group.Glow_blur_shader.GetParameters().floats[1], 2.0f);
    EXPECT_FLOAT_EQ(blur->parameters.floats[1], 2.0f);
    EXPECT_FLOAT_EQ(group.Full_screen_shader.GetParameters().vectors[0][3], 2.0f);
    EXPECT_FLOAT_EQ(full->parameters.vectors[0][1], 1.0f);
    EXPECT_EQ(group.GetTransitionCount(), 2);
    // The float is now past its end, so it is set to its target of 4 and leaves the queue. The
    // vector is halfway, with its second component at 2, and moves up to position 0.
    SetClocks(102.5, 502.0);
    group.UpdateTransition();
    EXPECT_FLOAT_EQ(group.Glow_blur_shader.GetParameters().floats[1], 4.0f);
    ASSERT_EQ(group.GetTransitionCount(), 1);
    EXPECT_EQ(group.GetTransition(0).isVector, 1);
    EXPECT_FLOAT_EQ(full->parameters.vectors[0][1], 2.0f);
    SetClocks(200.0, 600.0);
    group.UpdateTransition();
    EXPECT_EQ(group.GetTransitionCount(), 0);
    EXPECT_FLOAT_EQ(full->parameters.vectors[0][3], 8.0f);

    // Removing the effect also clears the group's link to its item, so the material pointers
    // fetched above must not be used from here on.
    gFSEffectManager.RemoveEffect(&group);
    EXPECT_EQ(group.GetEffectItem(), nullptr);
}

TEST_F(SceneMainFeelTest, ParametersAreFoundByName)
{
    CSceneMainFeel group(nullptr);
    group.Full_screen_shader.SetShader(scenemainfeeltest::ShaderWithVariables());
    struct Case
    {
        int32_t package;
        const char* name;
        int32_t floatIndex;
        int32_t vectorIndex;
    };
    // The answer is -1 for an unknown name, a variable of the other kind, a package without a
    // shader and a package number outside 0 to 2. Only a matching name and kind give the slot, 5
    // or 7.
    const Case cases[] = {
        {SCENE_PACKAGE_FULL_SCREEN, "Glow_strength", 5, -1},
        {SCENE_PACKAGE_FULL_SCREEN, "Tint", -1, 7},
        {SCENE_PACKAGE_FULL_SCREEN, "Missing", -1, -1},
        {SCENE_PACKAGE_GLOW_DETECTION, "Glow_strength", -1, -1},
        {3, "Glow_strength", -1, -1},
        {-1, "Tint", -1, -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(group.GetFloatParameterIndex(c.package, c.name), c.floatIndex)
            << c.package << " " << c.name;
        EXPECT_EQ(group.GetVectorParameterIndex(c.package, c.name), c.vectorIndex)
            << c.package << " " << c.name;
    }

    group.SetFloatShaderParameterByName("Glow_strength", 3.5f, 0.0f, 0, SCENE_PACKAGE_FULL_SCREEN, false);
    EXPECT_FLOAT_EQ(group.Full_screen_shader.GetParameters().floats[5], 3.5f);
    const float tint[4] = {1, 0, 1, 0};
    group.SetVectorShaderParameterByName("Tint", tint, 1.0f, 0, SCENE_PACKAGE_FULL_SCREEN, false);
    ASSERT_EQ(group.GetTransitionCount(), 1);
    EXPECT_EQ(group.GetTransition(0).index, 7);
    // Neither call may queue or write anything: the first name does not exist, and the second
    // belongs to a float while a vector is being set.
    group.SetFloatShaderParameterByName("Missing", 1.0f, 0.0f, 0, SCENE_PACKAGE_FULL_SCREEN, false);
    group.SetVectorShaderParameterByName("Glow_strength", tint, 1.0f, 0, SCENE_PACKAGE_FULL_SCREEN, false);
    EXPECT_EQ(group.GetTransitionCount(), 1);
}

TEST_F(SceneMainFeelTest, SkyRingsHave128Segments)
{
    CSceneMainFeel group(nullptr);
    group.Render_sky = 1;
    group.Sky_cylinder_down_limit = -1.0f;
    group.Sky_cylinder_up_limit = 6.0f;
    group.Sky_cylinder_down_radius = 8.0f;
    group.Sky_cylinder_up_radius = 12.0f;
    group.Sky_ceiling_level = 6.5f;
    group.Sky_ceiling_inner_radius = 9.0f;
    group.Sky_ceiling_outer_radius = 13.0f;
    group.Sky_cylinder_basic_shader.SetShader(gHardwareShaderManager.GetStandardShader(10));

    // An opacity of zero or less draws nothing and does not build the meshes either.
    group.RenderSky(0.0f);
    group.RenderSky(-1.0f);
    EXPECT_EQ(GetRenderQueueLength(), 0);
    EXPECT_FALSE(group.IsSkyBuilt());

    // The first visible draw builds both meshes and then queues them, the cylinder before the
    // ceiling.
    group.RenderSky(0.25f);
    ASSERT_TRUE(group.IsSkyBuilt());
    EXPECT_FALSE(group.AreSceneResourcesReleased());
    ASSERT_EQ(GetRenderQueueLength(), 2);
    EXPECT_EQ(GetQueuedMaterial(0), group.GetSkyMaterial(SCENE_SKY_CYLINDER));
    EXPECT_EQ(GetQueuedMaterial(1), group.GetSkyMaterial(SCENE_SKY_CEILING));

    struct Ring
    {
        int32_t mesh;
        int32_t firstVertex;
        float height;
        float radius;
        uint8_t alpha;
    };
    // 128 segments need 129 vertices per ring, because the last one repeats the first position
    // with texture coordinate 1 instead of 0. The cylinder's upper ring therefore starts at vertex
    // 129. The ceiling has one vertex ahead of its rings, which moves them to 1 and 130. Its outer
    // ring has alpha 0, so the ceiling fades out towards the edge.
    const Ring rings[] = {
        {SCENE_SKY_CYLINDER, 0, -1.0f, 8.0f, 255},
        {SCENE_SKY_CYLINDER, 129, 6.0f, 12.0f, 255},
        {SCENE_SKY_CEILING, 1, 6.5f, 9.0f, 255},
        {SCENE_SKY_CEILING, 130, 6.5f, 13.0f, 0},
    };
    struct Mesh
    {
        int32_t mesh;
        int32_t vertices;
        int32_t indices;
        const char* shader;
    };
    // The cylinder uses two triangles per segment: 128 * 6 = 768 indices over 258 vertices. The
    // ceiling adds an inner fan of 128 triangles: 384 + 768 = 1152 indices over 259 vertices. Only
    // the cylinder package was given a shader, so the ceiling's material has none.
    const Mesh meshes[] = {{SCENE_SKY_CYLINDER, 2 * 129, 128 * 6, "#Sky-Basic"},
                           {SCENE_SKY_CEILING, 1 + 2 * 129, 128 * 3 + 128 * 6, nullptr}};
    for (const Mesh& m : meshes)
    {
        const CMaterial* material = group.GetSkyMaterial(m.mesh);
        ASSERT_NE(material, nullptr);
        EXPECT_FLOAT_EQ(material->alphaScale, 0.25f);
        if (m.shader)
        {
            ASSERT_NE(material->GetShader(), nullptr);
            EXPECT_STREQ(material->GetShader()->GetName(), m.shader);
        }
        else
        {
            EXPECT_EQ(material->GetShader(), nullptr);
        }
        ASSERT_NE(material->stream0, nullptr);
        ASSERT_NE(material->ranges, nullptr);
        EXPECT_EQ(material->stream0->GetVertexCount(), m.vertices);
        EXPECT_EQ(material->stream0->GetFormat(), VERTEX_POSITION | VERTEX_COLOR | VERTEX_TEXCOORD0);
        const CIndexBuffer* indices = material->ranges->GetIndexBuffer();
        ASSERT_NE(indices, nullptr);
        EXPECT_EQ(material->ranges->GetKind(), PRIMITIVE_TRIANGLE_LIST);
        EXPECT_EQ(material->ranges->GetElementCount(), m.indices);
        EXPECT_EQ(material->ranges->GetVertexCount(), m.vertices);
        ASSERT_EQ(indices->GetCount(), m.indices);
        // An index equal to or above the vertex count would make the draw read past the end of the
        // vertex buffer.
        for (int32_t i = 0; i < indices->GetCount(); ++i)
            ASSERT_LT(indices->GetIndices()[i], m.vertices) << i;
    }

    for (const Ring& r : rings)
    {
        const CVertexBuffer* vb = group.GetSkyMaterial(r.mesh)->stream0;
        for (int32_t i = 0; i <= CSceneMainFeel::kSkySegments; ++i)
        {
            float position[3];
            // The component pointer addresses raw bytes inside an interleaved vertex, so the
            // floats are copied out and not read through a cast pointer.
            std::memcpy(position, vb->GetComponent(VERTEX_POSITION, r.firstVertex + i), sizeof(position));
            float uv[2];
            std::memcpy(uv, vb->GetComponent(VERTEX_TEXCOORD0, r.firstVertex + i), sizeof(uv));
            const uint8_t* color = vb->GetComponent(VERTEX_COLOR, r.firstVertex + i);
            // The rings lie in the XZ plane, starting on the positive X axis. Vertex 32 is a
            // quarter turn on: X is about 0 and Z equals the radius.
            const float angle = 2.0f * kPi * static_cast<float>(i) / 128.0f;
            EXPECT_NEAR(position[0], r.radius * std::cos(angle), 1e-4f) << r.mesh << " " << i;
            EXPECT_NEAR(position[2], r.radius * std::sin(angle), 1e-4f) << r.mesh << " " << i;
            EXPECT_FLOAT_EQ(position[1], r.height);
            EXPECT_FLOAT_EQ(uv[0], static_cast<float>(i) / 128.0f);
            EXPECT_EQ(color[3], r.alpha) << r.mesh << " " << i;
            EXPECT_EQ(color[0], 255);
        }
    }

    // Changed values are picked up: the next draw builds again.
    group.Sky_cylinder_up_radius = 20.0f;
    // The built meshes keep the old radius until they are released; assigning the field alone does
    // not move a vertex.
    group.ReleaseSceneResources();
    EXPECT_TRUE(group.AreSceneResourcesReleased());
    EXPECT_EQ(group.GetSkyMaterial(SCENE_SKY_CYLINDER), nullptr);
    ClearRenderQueue();
    // With Render_sky off, even full opacity queues nothing. Switching it on again makes the next
    // call rebuild the sky.
    group.Render_sky = 0;
    group.RenderSky(1.0f);
    EXPECT_EQ(GetRenderQueueLength(), 0);
    group.Render_sky = 1;
    group.RenderSky(1.0f);
    float position[3];
    std::memcpy(position,
                group.GetSkyMaterial(SCENE_SKY_CYLINDER)->stream0->GetComponent(VERTEX_POSITION, 129),
                sizeof(position));
    // Vertex 129 is the first of the upper ring, at angle 0, so its X is the new radius itself.
    EXPECT_FLOAT_EQ(position[0], 20.0f);
}

TEST_F(SceneMainFeelTest, GroupInForceTakesTheEffectsAndTheTerrainCellSize)
{
    CObjectManager manager;
    gObjectManager = &manager;
    CSceneMainFeel current("Current scene");
    gSceneMainFeel = &current;
    gCurrentSceneFeel = &current;
    current.Terrain_cell_size = 12.0f;
    current.Render_sky = 1;
    current.RenderSky(1.0f);
    ASSERT_TRUE(current.IsSkyBuilt());

    // For the scene's own group in force, this drops the sky, passes the cell size to the terrain,
    // enters the group in the effect manager at full strength and fills in the missing sky
    // shaders.
    current.UpdateProperties();
    EXPECT_FALSE(current.IsSkyBuilt()) << "the sky is rebuilt from the new values";
    EXPECT_FLOAT_EQ(SceneTerrain(manager).GetCellSize(), 12.0f);
    // A tile is 16 cells wide, so a cell size of 12 gives 192.
    EXPECT_FLOAT_EQ(SceneTerrain(manager).GetTileSize(), 192.0f);
    ASSERT_TRUE(gFSEffectManager.ContainsEffect(&current));
    EXPECT_FLOAT_EQ(current.GetBlendValue(), 1.0f);
    for (const CHardwareShaderParamPackage* sky :
         {&current.Sky_cylinder_basic_shader, &current.Sky_ceiling_basic_shader})
    {
        ASSERT_NE(sky->GetShader(), nullptr);
        EXPECT_STREQ(sky->GetShader()->GetName(), "#Sky-Basic");
    }

    // A box's group becomes the one in force over 2 s; the scene's group fades out.
    CSceneMainFeel box(nullptr);
    // Set apart from the 12 in use, so that the later checks show the box's value never reached
    // the terrain.
    box.Terrain_cell_size = 30.0f;
    box.Activate(2.0f, SCENE_EASING_LINEAR);
    EXPECT_EQ(gCurrentSceneFeel, &box);
    EXPECT_TRUE(gFSEffectManager.ContainsEffect(&box));
    EXPECT_TRUE(gFSEffectManager.ContainsEffect(&current));
    EXPECT_NE(box.Sky_ceiling_basic_shader.GetShader(), nullptr);
    // Halfway through the 2 seconds the two groups cross: the new one has risen to 0.5 and the old
    // one has fallen to 0.5. Both must be updated, since each runs its own blend.
    SetClocks(101.0, 500.0);
    box.UpdateTransition();
    current.UpdateTransition();
    EXPECT_FLOAT_EQ(box.GetBlendValue(), 0.5f);
    EXPECT_FLOAT_EQ(current.GetBlendValue(), 0.5f);

    // Only "Current scene" sets the terrain. A group out of force that the manager holds
    // has its item rebuilt; one it does not hold stays out.
    current.UpdateProperties();
    EXPECT_FLOAT_EQ(SceneTerrain(manager).GetCellSize(), 12.0f);
    EXPECT_TRUE(gFSEffectManager.ContainsEffect(&current));
    CSceneMainFeel idle(nullptr);
    idle.UpdateProperties();
    EXPECT_FALSE(gFSEffectManager.ContainsEffect(&idle));

    // The group in force takes over at once: the faded-out group's item is deleted.
    box.UpdateProperties();
    EXPECT_FLOAT_EQ(SceneTerrain(manager).GetCellSize(), 12.0f);
    EXPECT_FLOAT_EQ(box.GetBlendValue(), 1.0f);
    EXPECT_FALSE(gFSEffectManager.ContainsEffect(&current));
    EXPECT_EQ(current.GetEffectItem(), nullptr);
    ASSERT_TRUE(gFSEffectManager.ContainsEffect(&box));

    {
        // The inner scope ends the group while it is in force. Its destructor has to clear
        // gCurrentSceneFeel and take its item out of the manager, or both would point at a dead
        // object.
        CSceneMainFeel gone(nullptr);
        gone.Activate(0.0f, SCENE_EASING_LINEAR);
        EXPECT_TRUE(gFSEffectManager.ContainsEffect(&gone));
    }
    EXPECT_EQ(gCurrentSceneFeel, nullptr) << "a deleted group in force is forgotten";
    for (int32_t i = 0; i < gFSEffectManager.GetItemCount(); ++i)
        EXPECT_NE(gFSEffectManager.GetItem(i)->GetEffect(), nullptr);
    gFSEffectManager.RemoveEffect(&box);
    // The manager is a local of this test, so the global lets go of it before it is destroyed.
    gObjectManager = nullptr;
}

TEST_F(SceneMainFeelTest, BindingAnotherItemUnbindsTheFirst)
{
    CSceneMainFeel group(nullptr);
    CFSEffectItem first;
    CFSEffectItem second;
    first.Build(&group);
    EXPECT_EQ(first.GetEffect(), &group);
    EXPECT_EQ(group.GetEffectItem(), &first);
    // A group has at most one item. Building the second takes the group over and clears the first
    // item's effect, so that two items do not claim the same group.
    second.Build(&group);
    EXPECT_EQ(first.GetEffect(), nullptr);
    EXPECT_EQ(group.GetEffectItem(), &second);
    // The first item no longer owns the binding, so releasing it must not clear the group's
    // pointer to the second.
    first.Release();
    EXPECT_EQ(group.GetEffectItem(), &second) << "a stale item leaves the binding alone";
    second.Release();
    EXPECT_EQ(group.GetEffectItem(), nullptr);
}

TEST_F(SceneMainFeelTest, ChunksRoundTripByteForByte)
{
    CSceneMainFeel written(nullptr);
    FillWithNonDefaults(written);
    const std::string bytes = Save(written);

    // The chunk table: tags, sizes and where the values lie.
    const auto chunks = SavedChunks(bytes);
    // A size of 0 means that only the tag and its place are checked; this is used for the five
    // shader packages. The sizes of the others are fixed: PiTs holds only the number of
    // transitions, and each transition then follows as its own ssi1 chunk of 60 bytes.
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"sc_1", 128}, {"sc1a", 8}, {"sc_2", 344}, {"sc_3", 16}, {"sc_4", 32}, {"gdfs", 0}, {"gffs", 0},
        {"scfs", 0},   {"Scls", 0}, {"Scgs", 0},   {"PiTs", 4},  {"ssi1", 60}, {"ssi1", 60}};
    ASSERT_EQ(chunks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(chunks[i].first, expected[i].first) << i;
        if (expected[i].second != 0)
        {
            EXPECT_EQ(chunks[i].second.size(), expected[i].second) << chunks[i].first;
        }
    }
    using scenemainfeeltest::LoadFloat;
    using scenemainfeeltest::LoadInt;
    EXPECT_EQ(LoadInt(chunks[0].second, 4), 1) << "Disable_AI_Map";
    // The colour starts at byte 8 and green is its second float, so it lies at 12.
    EXPECT_FLOAT_EQ(LoadFloat(chunks[0].second, 8 + 4), 0.75f) << "Scene_ambient_color green";
    EXPECT_EQ(LoadInt(chunks[0].second, 56), 2) << "Fog_mode";
    EXPECT_FLOAT_EQ(LoadFloat(chunks[0].second, 76), 42.0f) << "Linear_fog_start";
    EXPECT_EQ(LoadInt(chunks[0].second, 108), 4) << "Screen_tesselation_factor";
    EXPECT_FLOAT_EQ(LoadFloat(chunks[0].second, 124), 0.9f) << "Effect_color alpha";
    EXPECT_EQ(LoadInt(chunks[1].second, 4), 6) << "Number_of_glow_passes";
    EXPECT_FLOAT_EQ(LoadFloat(chunks[2].second, 12), 12.5f) << "Terrain_cell_size";
    // The length is passed explicitly so that the terminating zero counts: 14 characters and the
    // zero make 15 bytes from offset 32.
    EXPECT_EQ(chunks[2].second.substr(32, 15), std::string("caves\\hill.eal\0", 15));
    EXPECT_EQ(LoadInt(chunks[2].second, 324), 1) << "Render_sky";
    EXPECT_FLOAT_EQ(LoadFloat(chunks[2].second, 340), 14.0f) << "Sky_cylinder_up_radius";
    EXPECT_FLOAT_EQ(LoadFloat(chunks[3].second, 4), 9.0f) << "Sky_ceiling_level";
    // In the 32 bytes of the blend, byte 1 is the active flag and byte 2 the clock flag, followed
    // by the start time from 4, the duration at 12, the target at 20 and the easing at 28. The
    // read at 4 compares the low four bytes of the ticks.
    const std::string& blend = chunks[4].second;
    EXPECT_EQ(blend[0], 0);
    EXPECT_EQ(blend[1], 1) << "active";
    EXPECT_EQ(blend[2], 1) << "real-time clock";
    EXPECT_EQ(blend[3], 0);
    EXPECT_EQ(LoadInt(blend, 4), static_cast<int32_t>(CGameTime(500.0).GetTicks()));
    EXPECT_FLOAT_EQ(LoadFloat(blend, 12), 3.0f);
    EXPECT_FLOAT_EQ(LoadFloat(blend, 20), 1.0f);
    EXPECT_EQ(LoadInt(blend, 28), SCENE_EASING_SINE_OUT);
    EXPECT_EQ(LoadInt(chunks[10].second, 0), 2);
    const std::string& floatRecord = chunks[11].second;
    EXPECT_EQ(floatRecord.substr(0, 8), std::string(8, '\0'));
    EXPECT_FLOAT_EQ(LoadFloat(floatRecord, 16), 2.0f);
    // Bytes 20 to 24 are easing, vector flag, package, index and clock flag: here sine-in, float,
    // package 0, slot 4, game clock. The explicit length is needed because the text contains
    // zeros, which would otherwise end it.
    EXPECT_EQ(floatRecord.substr(20, 5), std::string("\x01\x00\x00\x04\x00", 5));
    EXPECT_FLOAT_EQ(LoadFloat(floatRecord, 32), 8.0f);
    // A float uses only one start and one target value; the remaining 24 bytes must be written as
    // zeros, so that equal groups give equal files.
    EXPECT_EQ(floatRecord.substr(36), std::string(24, '\0'));
    const std::string& vectorRecord = chunks[12].second;
    EXPECT_EQ(vectorRecord.substr(20, 5), std::string("\x00\x01\x02\x09\x01", 5));
    EXPECT_FLOAT_EQ(LoadFloat(vectorRecord, 44), 1.0f);
    EXPECT_FLOAT_EQ(LoadFloat(vectorRecord, 56), 4.0f);

    // Into a group with the defaults, then written again: the same bytes.
    CSceneMainFeel read(nullptr);
    Load(read);
    // Saving overwrites the file that was just loaded, so the comparison uses the bytes kept from
    // the first save. A field that was written but not read back would return as its default and
    // change them.
    EXPECT_EQ(Save(read), bytes);
    EXPECT_EQ(read.Disable_AI_Map, 1);
    EXPECT_STREQ(read.EAX_Manager_Database, "caves\\hill.eal");
    EXPECT_FLOAT_EQ(read.Sky_ceiling_outer_radius, 15.0f);
    ASSERT_NE(read.Full_screen_shader.GetShader(), nullptr);
    EXPECT_STREQ(read.Full_screen_shader.GetShader()->GetName(), "SceneFeelTestFull");
    EXPECT_FLOAT_EQ(read.Full_screen_shader.GetParameters().floats[2], 0.625f);
    EXPECT_STREQ(read.Full_screen_shader.GetTextureName(3), "textures\\noise.tga");
    EXPECT_FLOAT_EQ(read.Glow_blur_shader.GetParameters().vectors[5][1], 2.5f);
    ASSERT_NE(read.Sky_ceiling_basic_shader.GetShader(), nullptr);
    EXPECT_STREQ(read.Sky_ceiling_basic_shader.GetShader()->GetName(), "#Sky-Basic");
    EXPECT_EQ(read.GetBlend().active, 1);
    EXPECT_EQ(read.GetBlend().startTime, written.GetBlend().startTime);
    ASSERT_EQ(read.GetTransitionCount(), 2);
    EXPECT_EQ(read.GetTransition(1).realTime, 1);
    EXPECT_FLOAT_EQ(read.GetTransition(1).targetValue[2], 3.0f);
    // Loading hands the group to the full-screen effect manager again.
    EXPECT_TRUE(gFSEffectManager.ContainsEffect(&read));
    ASSERT_NE(read.GetEffectItem(), nullptr);
    EXPECT_NE(read.GetEffectItem()->GetPackageMaterial(SCENE_PACKAGE_FULL_SCREEN), nullptr);
}

TEST_F(SceneMainFeelTest, MissingChunksKeepWhatTheyWouldHold)
{
    using scenemainfeeltest::Chunk;
    CSceneMainFeel group(nullptr);
    FillWithNonDefaults(group);
    // Differs from both the default 0 and the 2 set by the fill, so the check after loading shows
    // that this very value was kept.
    group.Fog_mode = 3;
    const SceneEffectBlend before = group.GetBlend();
    // Only "sc1a": the blend, the other blocks and the packages stay; no "PiTs" means no
    // transitions.
    const std::string file =
        Chunk("SCNS", Chunk("sc1a", scenemainfeeltest::Int(0) + scenemainfeeltest::Int(9)));
    Load(group, &file);
    // The chunk's second word is the number of glow passes, so 9 replaces the 6 from the fill
    // while everything without a chunk stays.
    EXPECT_EQ(group.Number_of_glow_passes, 9);
    EXPECT_EQ(group.Fog_mode, 3);
    EXPECT_EQ(group.GetBlend().active, before.active);
    EXPECT_EQ(group.GetBlend().duration, before.duration);
    // The queue is the exception to keeping old values: without a PiTs chunk the two transitions
    // from the fill are dropped.
    EXPECT_EQ(group.GetTransitionCount(), 0);
    EXPECT_NE(group.Full_screen_shader.GetShader(), nullptr);

    // A short block fills what it holds.
    const std::string shortBlock =
        Chunk("SCNS", Chunk("sc_3", scenemainfeeltest::Int(0) + scenemainfeeltest::Float(2.0f)));
    // The block holds 8 of its usual 16 bytes, enough for the first word and the ceiling level.
    // The outer radius lies beyond them and keeps its 15.
    Load(group, &shortBlock);
    EXPECT_FLOAT_EQ(group.Sky_ceiling_level, 2.0f);
    EXPECT_FLOAT_EQ(group.Sky_ceiling_outer_radius, 15.0f);
}

TEST_F(SceneMainFeelTest, DamagedTransitionChunksAreBoundedAndChecked)
{
    using scenemainfeeltest::Chunk;
    using scenemainfeeltest::Record;
    const float start[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float target[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    struct Case
    {
        const char* what;
        int32_t count;
        std::vector<std::string> records;
        int32_t loaded;
        bool warns;
    };
    // The stored count is only an upper limit. Reading stops at the first chunk that is no record,
    // so a count of 1000000000 with two records loads two and warns. Records beyond the count are
    // ignored silently, and so is an earlier record for the same parameter. A package or slot out
    // of range drops that record alone, and the one after it is still read.
    const Case cases[] = {
        {"a huge count with two records",
         1000000000,
         {Record(1.0f, 0, 0, 0, 1, start, target), Record(1.0f, 0, 1, 2, 9, start, target)},
         2,
         true},
        {"a count without records", 5, {}, 0, true},
        {"a negative count", -3, {Record(1.0f, 0, 0, 0, 1, start, target)}, 0, true},
        {"more records than counted",
         1,
         {Record(1.0f, 0, 0, 0, 1, start, target), Record(1.0f, 0, 0, 0, 2, start, target)},
         1,
         false},
        {"package 3 dropped",
         2,
         {Record(1.0f, 0, 0, 3, 1, start, target), Record(1.0f, 0, 0, 2, 7, start, target)},
         1,
         true},
        {"float index 8 dropped", 1, {Record(1.0f, 0, 0, 0, 8, start, target)}, 0, true},
        {"vector index 10 dropped",
         2,
         {Record(1.0f, 0, 1, 1, 10, start, target), Record(1.0f, 0, 1, 1, 9, start, target)},
         1,
         true},
        {"a repeated parameter keeps the later record",
         2,
         {Record(1.0f, 0, 0, 1, 4, start, target), Record(3.0f, 0, 0, 1, 4, start, target)},
         1,
         false},
    };
    for (const Case& c : cases)
    {
        ConsoleLogCapture log;
        std::string inner = Chunk("PiTs", scenemainfeeltest::Int(c.count));
        for (const std::string& record : c.records)
            inner += Chunk("ssi1", record);
        // An unrelated chunk after the records shows that the loader stops at a foreign tag and
        // does not take it for a transition.
        inner += Chunk("tail", "xx");
        const std::string file = Chunk("SCNS", inner);
        CSceneMainFeel group(nullptr);
        const float value[4] = {1, 1, 1, 1};
        // A transition queued before loading must vanish, because the loaded queue replaces the
        // old one. If it stayed, the cases that expect 0 would find 1.
        group.SetVectorShaderParameter(0, value, 5.0f, 0, 0, false);
        Load(group, &file);
        ASSERT_EQ(group.GetTransitionCount(), c.loaded) << c.what;
        for (int32_t i = 0; i < group.GetTransitionCount(); ++i)
        {
            const SceneParameterTransition& t = group.GetTransition(i);
            EXPECT_LT(t.package, 3) << c.what;
            EXPECT_LT(t.index, t.isVector ? 10 : 8) << c.what;
        }
        const std::string body = log.ReadLogBody();
        EXPECT_EQ(body.find("Warning - scene settings") != std::string::npos ||
                      body.find("Error - scene settings") != std::string::npos,
                  c.warns)
            << c.what << "\n"
            << body;
    }
}

TEST_F(SceneMainFeelTest, StoredNamesEndAndShortDurationsFinishAtOnce)
{
    using scenemainfeeltest::Chunk;
    using scenemainfeeltest::Float;
    using scenemainfeeltest::Int;
    const float start[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float target[4] = {6.0f, 7.0f, 8.0f, 9.0f};
    // The fields before the name take 32 bytes: four words of 4 and 16 bytes of zeros. The name
    // takes 260 and the rest is filled up to 344, which leaves 52.
    std::string block2 = Int(0) + Int(1) + Int(1) + Float(10.0f) + std::string(16, '\0');
    block2 += std::string(260, 'A') + std::string(344 - 32 - 260, '\0');
    std::string blend(32, '\0');
    // An active blend with duration 0, current value 0 and target 0.8. SetBlend would have
    // finished such a blend at once, so it can reach the group only through a file.
    blend[1] = 1;
    blend.replace(12, 4, Float(0.0f));
    blend.replace(16, 4, Float(0.0f));
    blend.replace(20, 4, Float(0.8f));
    // Every ordered comparison with NaN is false, so the update has to be written so that such a
    // duration still ends the transition and does not divide by it.
    const float nan = std::nanf("");
    const std::string file =
        Chunk("SCNS", Chunk("sc_2", block2) + Chunk("sc_4", blend) + Chunk("PiTs", Int(3)) +
                          Chunk("ssi1", scenemainfeeltest::Record(1e-9f, 0, 0, 0, 2, start, target)) +
                          Chunk("ssi1", scenemainfeeltest::Record(nan, 3, 1, 1, 4, start, target)) +
                          Chunk("ssi1", scenemainfeeltest::Record(0.0f, 1, 0, 2, 0, start, target)));
    CSceneMainFeel group(nullptr);
    CFileLogCapture log;
    Load(group, &file);
    EXPECT_EQ(std::strlen(group.EAX_Manager_Database), 259u);
    EXPECT_TRUE(log.Contains("EAX_Manager_Database")) << log.Text();
    // Loading only fills the queue and the blend; nothing is finished before the first update.
    EXPECT_EQ(group.GetTransitionCount(), 3);
    EXPECT_EQ(group.GetBlend().active, 1);

    // One update ends everything, and the answer is true because the blend comes to rest at 0.8
    // and not at zero.
    EXPECT_TRUE(group.UpdateTransition());
    EXPECT_EQ(group.GetBlend().active, 0);
    EXPECT_FLOAT_EQ(group.GetBlendValue(), 0.8f);
    EXPECT_EQ(group.GetTransitionCount(), 0);
    EXPECT_FLOAT_EQ(group.Full_screen_shader.GetParameters().floats[2], 6.0f);
    EXPECT_FLOAT_EQ(group.Glow_detection_shader.GetParameters().vectors[4][3], 9.0f);
    EXPECT_FLOAT_EQ(group.Glow_blur_shader.GetParameters().floats[0], 6.0f);
}

TEST_F(SceneMainFeelTest, FuzzedTransitionChunksNeverBreakTheQueue)
{
    CSceneMainFeel written(nullptr);
    FillWithNonDefaults(written);
    const float vector[4] = {1, 2, 3, 4};
    // Adds ten vectors spread over the three packages and both clocks. With the two transitions
    // from the fill that makes 12 distinct records to damage.
    for (int32_t index = 0; index < 10; ++index)
        written.SetVectorShaderParameter(index, vector, 1.0f + index, 0, index % 3, index % 2 == 0);
    const std::string clean = Save(written);
    // The transitions' chunks lie after the packages: from the "PiTs" header on.
    const size_t pits = clean.find("PiTs");
    ASSERT_NE(pits, std::string::npos);

    // A fixed seed makes each run damage the same bytes, and the sequence of mt19937 is laid down
    // by the C++ standard, so a failing round can be repeated anywhere by its number.
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round)
    {
        std::string bytes = clean;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int f = 0; f < flips; ++f)
        {
            // Picks a position from just after the PiTs tag to the last byte. The sizes, the
            // count, the record tags and the record contents can all be hit, but the chunks before
            // them stay whole.
            const size_t at = pits + 4 + random() % (bytes.size() - pits - 4);
            bytes[at] = static_cast<char>(random() & 0xFF);
        }
        CSceneMainFeel group(nullptr);
        Load(group, &bytes);
        // At most one transition per parameter: 3 packages with 8 floats and 10 vectors each make
        // 54.
        ASSERT_LE(group.GetTransitionCount(), 54) << round;
        for (int32_t i = 0; i < group.GetTransitionCount(); ++i)
        {
            const SceneParameterTransition& t = group.GetTransition(i);
            ASSERT_LT(t.package, 3) << round;
            ASSERT_LT(t.index, t.isVector ? 10 : 8) << round;
            for (int32_t j = 0; j < i; ++j)
            {
                const SceneParameterTransition& other = group.GetTransition(j);
                // Two entries for the same parameter would both write to it on each update, so
                // damaged files must not produce such a pair either.
                EXPECT_FALSE(other.isVector == t.isVector && other.package == t.package &&
                             other.index == t.index)
                    << round;
            }
        }
        // Whatever the damaged durations and times, advancing stays defined.
        SetClocks(1e6, 1e6);
        group.UpdateTransition();
        EXPECT_LE(group.GetTransitionCount(), 54) << round;
        // Set back so that the next round loads at the same times as this one.
        SetClocks(100.0, 500.0);
    }
}

TEST_F(SceneMainFeelTest, StoredDatabaseNameWithoutAnEndIsEndedAndLogged)
{
    using scenemainfeeltest::Chunk;
    using scenemainfeeltest::Float;
    using scenemainfeeltest::Int;
    // These 32 bytes lie before the name. The second word is Visible_terrain_size, set to 2 so
    // that the check below shows the rest of the block is read although the name is cut.
    const std::string head = Int(0) + Int(2) + Int(3) + Float(12.0f) + std::string(16, '\0');
    const std::string tail(344 - 32 - 260, '\0');
    struct Case
    {
        std::string name;
        std::string stored;
        bool logged;
    };
    // The last byte decides: a zero there is a proper end, anything else is dropped.
    const Case cases[] = {
        {std::string(259, 'D'), std::string(260, 'D'), true},
        {"short.eal", std::string("short.eal") + std::string(250, '\0') + "Z", true},
        {"short.eal", std::string("short.eal") + std::string(251, '\0'), false},
    };
    for (const Case& c : cases)
    {
        const std::string file = Chunk("SCNS", Chunk("sc_2", head + c.stored + tail));
        CSceneMainFeel group(nullptr);
        CFileLogCapture log;
        Load(group, &file);
        EXPECT_EQ(std::string(group.EAX_Manager_Database), c.name);
        EXPECT_EQ(group.EAX_Manager_Database[259], '\0');
        EXPECT_EQ(group.Visible_terrain_size, 2);
        EXPECT_EQ(log.Contains("EAX_Manager_Database in chunk \"sc_2\" does not end in a zero"), c.logged)
            << log.Text();
    }
}
