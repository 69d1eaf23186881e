// The variables texts of the scene-object base classes (base, group and light objects),
// of particle-system templates and of the scene settings: their lists and parents, their
// default texts line by line as the settings files hold them (CR LF), byte-for-byte round
// trips of samples with a value other than the default in every key, and the reader's
// rules for markers and keys of other classes.
#include "TestFiles.h"
#include "effects/LightObject.h"
#include "effects/ParticleSystemTemplate.h"
#include "files/Feel.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/GroupObject.h"
#include "scene/SceneMainFeel.h"
#include "schemas/PropertySchemas.h"
#include "tests/render/PlainShader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace objectschemastest
{
// The name under which the test's temporary folder is mounted. Files are written and read through
// the engine's file system by this name, and their bytes are looked at directly in the folder.
constexpr const char* kMount = "objectschemastest";

// The lines of a text, each without its CR LF; a line ending in LF alone is marked.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find('\n', at);
        // A last piece without a line feed gets a mark that no expected line contains, so a text
        // cut short cannot pass as complete.
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(at) + "<no line end>");
            break;
        }
        // The empty line is tested first; otherwise text[end - 1] would read a character of the
        // line before, or one ahead of the text. For "Hidden 0\r\n" at 0, the line feed is at 9
        // and the length 9 - 0 - 1 = 8 drops the CR.
        if (end == at || text[end - 1] != '\r')
            lines.push_back(text.substr(at, end - at) + "<LF only>");
        else
            lines.push_back(text.substr(at, end - at - 1));
        at = end + 1;
    }
    return lines;
}

// "    name value" lines of a group's own settings.
std::vector<std::string> Indented(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        out.push_back("    " + line);
    return out;
}

// Takes the first list by value, so the shared tables stay unchanged and calls can be nested: name
// line, base lines, then the class's own lines.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Sixteen lines; the Name line that a test puts in front makes the 17 of the base object. A key
// with an empty text keeps the blank after its name, and that blank is part of the comparison.
const std::vector<std::string> kBaseObjectLines = {
    "Position 4000 0 4000 1",
    "Rotation 0 0 0 1",
    "Scale 1 1 1 1",
    "Hidden 0",
    "Optimized 0",
    "Optimized_source 0",
    "Frozen 0",
    "Layer 0",
    "Schematic_collapsed 0",
    "Schematic_position_X 0.000000",
    "Schematic_position_Y 0.000000",
    "Object_class_modifier ",
    "LUA_class ",
    "LUA_initializer ",
    "LUA_params ",
    "Icon_string ",
};

// Thirty-six lines. A float key shows six decimals, while the parts of a vector show up to 16
// significant digits, so a stored 0.1f appears as 0.1000000014901161.
const std::vector<std::string> kLightObjectLines = {
    "Dynamic_light 0",
    "Prioritize_light 0",
    "Affects_characters 0",
    "Affects_lightmaps 1",
    "Casts_dynamic_shadows 0",
    "Light_mode 0",
    "Dynamic_light_mode 0",
    "Color 1 1 1 1",
    "Specular_source 0",
    "Cast_shadows 1",
    "Soft_shadow_range 2.000000",
    "Soft_shadow_rangeXmult 1.500000",
    "Soft_shadow_range_samples 2",
    "Soft_shadow_blur_range 1.500000",
    "Light_model_mode 0",
    "Start_falloff 50.000000",
    "End_falloff 150.000000",
    "Light_animation_mode 0",
    "Light_animation_square_fill 0.500000",
    "Light_animation_cycle_time 1.000000",
    "Light_delay_time_after_cycle 0.000000",
    "Light_delay_time_after_cycle_rnd 0.000000",
    "Light_animation_time_offset 0.000000",
    "Light_animation_sync_id -1",
    "Light_secondary_color 1 1 1 0.1000000014901161",
    "Flare_color 1 1 1 0.1000000014901161",
    "Flare_size 1.000000",
    "Flare_offset 0.000000",
    "Flare_texture_file ",
    "Flare_animation_mode 0",
    "Flare_animation_square_fill 0.500000",
    "Flare_animation_cycle_time 1.000000",
    "Flare_delay_time_after_cycle 0.000000",
    "Flare_delay_time_after_cycle_rnd 0.000000",
    "Flare_animation_time_offset 0.000000",
    "Flare_secondary_color 1 1 1 0.1000000014901161",
};

// Just the template's own 75 lines. The lines of its base classes come before them and are not
// spelled out here.
const std::vector<std::string> kParticleSystemLines = {
    "Hardware_shader SimpleParticleSystem",
    "HW_Spawn_rate_multiplicator 1.000000",
    "Render_only_when_FSE_enabled 0",
    "Texture ",
    "Blend_function 2",
    "Forced_sort_mode 0",
    "Alpha_test 1",
    "Alpha_write 0",
    "Color_write 1",
    "Z_test 1",
    "Fog 1",
    "Tiles_x 1",
    "Tiles_y 1",
    "Random_tile 0",
    "BBox_center 0 0 0 1",
    "BBox_scale 1 1 1 1",
    "Face_camera 1",
    "Face_plane_u 0 0 1 1",
    "Face_plane_v 1 0 0 1",
    "Two_sided 0",
    "Dynamic_lighting 0",
    "Line_width 1.000000",
    "Start_color 0 0 0 1",
    "End_color 1 1 1 0",
    "Start_size 1.000000",
    "End_size 1.000000",
    "Node_0 0",
    "Time_0 0.330000",
    "Size_0 1.000000",
    "Color_0 1 1 1 1",
    "Node_1 0",
    "Time_1 0.660000",
    "Size_1 1.000000",
    "Color_1 1 1 1 1",
    "Aspect 1.000000",
    "Global_physics 1",
    "Spawning_rate 10.000000",
    "Life_time 10.000000",
    "Start_velocity 0 1 0 1",
    "Rand_velocity 0.100000",
    "Circle_velocity 0",
    "Circle_vector 1 1 1 1",
    "Circle_min 1.000000",
    "Circle_max 2.000000",
    "Extra_rand_velocity 0 0 0 1",
    "Start_velocity_dumping 0.000000",
    "Start_velocity_dumping_scale 1.000000",
    "Gravity 0 0 0 0",
    "Local_gravity 0 0 0 0",
    "Rotate_system 0 0 0 1",
    "Particle_rotation_speed 0.000000",
    "Particle_system_rotation_speed 0.000000",
    "Random_particle_rotation_speed 1",
    "Particle_rotation_axis 0 0 0 1",
    "Reverse_velocity_and_position 0",
    "Attached_to_camera 0",
    "Orientation_from_camera 0",
    "Camera_distance 1.000000",
    "Camera_clip_box -1 -1 -1 1",
    "Spawn_on_ground 0",
    "Start_in_center 1",
    "Emitter_scale 1.000000",
    "Emitter_displacement 0 0 0 1",
    "Emitter_x_scale 1.000000",
    "Emitter_x_animation 0",
    "Emitter_x_cycle_time 1.000000",
    "Emitter_x_cycle_offset 0.250000",
    "Emitter_y_scale 1.000000",
    "Emitter_y_animation 0",
    "Emitter_y_cycle_time 1.000000",
    "Emitter_y_cycle_offset 0.000000",
    "Emitter_z_scale 1.000000",
    "Emitter_z_animation 0",
    "Emitter_z_cycle_time 1.000000",
    "Emitter_z_cycle_offset 0.000000",
};

// The scene settings' own lines; "<shader-name:>" stands for a shader package line, whose
// shader's parameters follow it.
const std::vector<std::string> kSceneLines = {
    "Disable_AI_Map 0",
    "Scene_ambient_color 0.2000000029802322 0.2000000029802322 0.2000000029802322 1",
    "Game_ambient_color 0.2000000029802322 0.2000000029802322 0.2000000029802322 1",
    "No_lightmap_ambient_color 0.2000000029802322 0.2000000029802322 0.2000000029802322 1",
    "Fog_mode 0",
    "Fog_color 0 0 0 1",
    "Linear_fog_start 10.000000",
    "Linear_fog_end 500.000000",
    "Visibility_end 500.000000",
    "Aiming_limit 1000.000000",
    "Lightmap_blur_radius 3.000000",
    "Lightmap_soft_samples_scale 0.500000",
    "Terrain_lightmap_size 128",
    "Lightmap_compression 1",
    "Screen_tesselation_factor 1",
    "Effect_color 0.5 0.5 0.5 0.5",
    "<Glow_detection_shader:>",
    "Sep0 ",
    "Number_of_glow_passes 2",
    "<Glow_blur_shader:>",
    "Sep2 ",
    "<Full_screen_shader:>",
    "Visible_terrain_size 1",
    "Terrain_degradation_factor 1",
    "Terrain_cell_size 10.000000",
    "Shadow_color 0 0 0 0.5",
    "EAX_Manager_Database eaxmanager.eal",
    "Background_color 0.4000000059604645 0.4000000059604645 0.4000000059604645 0",
    "Alternative_background_color 0 0 0 1",
    "Render_sky 0",
    "Sky_cylinder_down_limit 0.000000",
    "Sky_cylinder_up_limit 5.000000",
    "Sky_cylinder_down_radius 10.000000",
    "Sky_cylinder_up_radius 10.000000",
    "Sep1 ",
    "<Sky_cylinder_basic_shader:>",
    "Sep2 ",
    "Sky_ceiling_level 5.000000",
    "Sky_ceiling_inner_radius 7.000000",
    "Sky_ceiling_outer_radius 10.000000",
    "Sep3 ",
    "<Sky_ceiling_basic_shader:>",
    "SAVE_maximized_viewport 0",
    "SAVE_central_point_X 0.000000",
    "SAVE_central_point_Y 0.000000",
    "SAVE_visibleRolledView 0",
    "SAVE_left_docking_window_size 200",
    "SAVE_rolledViewsVisible 1",
    "Lightmap_shadowing 1",
    "Lightmap_soft_shadowing 0",
    "Lightmap_soft_shadow_scale_samples_nr 0",
    "Lightmap_terrain_shadowing 0",
    "Lightmap_dust 1",
    "Lightmap_supersampling 0",
    "Lightmap_blur 0",
    "Initial_X_position_on_Schematic_View 0.000000",
    "Initial_Y_position_on_Schematic_View 0.000000",
};

// The scene lines with each package line made real: the bound shader's name, then its
// parameters under "key:" as the package prints them.
std::vector<std::string> SceneLines(const CSceneMainFeel& scene)
{
    // The shader parameters depend on the shader that is bound when the test runs, so their lines
    // are built from the live scene and not kept in the table.
    std::vector<std::string> lines;
    for (const std::string& line : kSceneLines)
    {
        if (line.front() != '<')
        {
            lines.push_back("    " + line);
            continue;
        }
        // Drops the leading '<' and the trailing ":>", three characters in all:
        // "<Glow_blur_shader:>" has 19, which leaves the 16 of Glow_blur_shader.
        const std::string key = line.substr(1, line.size() - 3);
        // The lookup and address calls take a plain void pointer, so the const is cast away; the
        // scene is just read through it.
        void* base = const_cast<CSceneMainFeel*>(&scene);
        const CPropertyDescriptor* descriptor = scene.GetPropertyList()->FindProperty(key.c_str(), base);
        // Not a fatal check, because those return nothing and this function returns a list. The
        // missing key is reported and its line left out, so the later comparison fails as well.
        EXPECT_NE(descriptor, nullptr) << key;
        if (descriptor == nullptr)
            continue;
        const auto* package = static_cast<const CHardwareShaderParamPackage*>(descriptor->GetAddress(base));
        const CHardwareShader* shader = package->GetShader();
        // A package with no shader bound still has its line, with the key, a blank and no name.
        lines.push_back("    " + key + " " + (shader ? shader->GetName() : ""));
        const CPropertyList* variables = package->GetShaderVariables();
        // Without a parameter list the package contributes its name line alone.
        if (variables == nullptr)
            continue;
        for (const CPropertyDescriptor* d = variables->GetHead(); d; d = d->GetNext())
        {
            std::string value;
            // A parameter's place is counted from the package, not from the scene, so the package
            // is passed as the base.
            d->Print(package, value);
            lines.push_back("    " + key + ":" + d->GetName() + " " + value);
        }
    }
    return lines;
}

// Every descriptor of a class's chain, root list first, with the address its offset is
// taken from.
std::vector<const CPropertyDescriptor*> Chain(const CPropertyList* list)
{
    std::vector<const CPropertyList*> lists;
    // The walk goes from the class up to its root; putting each list in front of the others turns
    // that into root first, the order in which the text is written.
    for (; list; list = list->GetParent())
        lists.insert(lists.begin(), list);
    std::vector<const CPropertyDescriptor*> descriptors;
    for (const CPropertyList* each : lists)
        for (const CPropertyDescriptor* d = each->GetHead(); d; d = d->GetNext())
            descriptors.push_back(d);
    return descriptors;
}

int32_t WrittenCount(const CPropertyList* list)
{
    // Counts the lines that one list adds to a text, without its parents. Headers and unsaved
    // markers drop out, while entries flagged for tools and separators such as Sep0 count, since
    // both have a line.
    int32_t count = 0;
    for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
        count += d->GetKind() != PROPERTY_GROUP && d->GetFlags() != PROPERTY_FLAGS_NOT_SAVED ? 1 : 0;
    return count;
}
} // namespace objectschemastest

using namespace objectschemastest;

class ObjectSchemasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_folder = MakeTempFolder("objectschemas").string();
        // Fatal, so that an empty path is not mounted when the folder could not be made.
        ASSERT_FALSE(m_folder.empty());
        ASSERT_TRUE(gFileSystem.MountDirectory(kMount, m_folder.c_str()));
    }
    // Frees the mount name, because the next test mounts a new folder under the same one.
    void TearDown() override { gFileSystem.UnmountDirectory(kMount); }

    // The object's variables text as a settings or scene file holds it (text mode, CR LF).
    std::string Write(const CItem& item)
    {
        COutputFile out;
        // A helper that returns a string cannot use fatal checks, so a failed open is reported and
        // shows again in the text that comes back.
        EXPECT_TRUE(out.Open("variables", false, "txt", kMount));
        EXPECT_TRUE(item.GetPropertyList()->WriteVariables(&item, out));
        // Closed first, so that the whole text is in the file before its bytes are read back.
        out.Close();
        return ReadFileBytes(m_folder + "/variables.txt");
    }
    // The same through another list of the object's chain.
    std::string WriteThrough(const CItem& item, const CPropertyList* list)
    {
        // The list passed in decides how far down the chain the text goes. Through the base
        // template's list, a particle system gives its template lines without the 75 of its own
        // class.
        COutputFile out;
        EXPECT_TRUE(out.Open("variables", false, "txt", kMount));
        EXPECT_TRUE(list->WriteVariables(&item, out));
        out.Close();
        return ReadFileBytes(m_folder + "/variables.txt");
    }
    // Reads the bytes into the item; the reader's answer (whether "end-variables" was met).
    bool Read(CItem& item, const std::string& bytes)
    {
        // The bytes go to the file untouched, so a test decides itself about CR LF and about the
        // closing line.
        WriteFileBytes(m_folder + "/input.txt", bytes);
        CInputFile in;
        EXPECT_TRUE(in.Open("input", false, "txt", kMount));
        // The answer is false for a text made by Write, which has no "end-variables", although its
        // keys have been read by then.
        return item.GetPropertyList()->ReadVariables(&item, in);
    }

    std::string m_folder;
};

TEST_F(ObjectSchemasTest, ListsHaveTheirSizesAndParents)
{
    // The second number is smaller by the headers and unsaved markers of the list: the light
    // object has 41 entries, of which 36 are written.
    struct Case
    {
        SchemaClass schemaClass;
        SchemaClass parent;
        int32_t descriptors;
        int32_t written;
    };
    // The group template adds no entry of its own, yet it remains a link in the chain between the
    // base template and the particle system.
    const Case cases[] = {
        {SchemaClass::CBaseObject, SchemaClass::CItem, 20, 17},
        {SchemaClass::CGroupObject, SchemaClass::CBaseObject, 1, 1},
        {SchemaClass::CLightObject, SchemaClass::CBaseObject, 41, 36},
        {SchemaClass::CFeel, SchemaClass::CItem, 1, 1},
        {SchemaClass::CGroupTemplate, SchemaClass::CBaseTemplate, 0, 0},
        {SchemaClass::CParticleSystemTemplate, SchemaClass::CGroupTemplate, 80, 75},
        {SchemaClass::CSceneMainFeel, SchemaClass::CFeel, 74, 57},
    };
    for (const Case& c : cases)
    {
        const CPropertyList* list = GetClassPropertyList(c.schemaClass);
        ASSERT_NE(list, nullptr) << GetSchemaClassName(c.schemaClass);
        EXPECT_EQ(list->GetParent(), GetClassPropertyList(c.parent)) << GetSchemaClassName(c.schemaClass);
        EXPECT_EQ(list->GetCount(), c.descriptors) << GetSchemaClassName(c.schemaClass);
        EXPECT_EQ(WrittenCount(list), c.written) << GetSchemaClassName(c.schemaClass);
    }
    // Every settings group begins with CFeel's one key.
    for (SchemaClass group : {SchemaClass::CGameFeel, SchemaClass::CGameDebugFeel, SchemaClass::CMainFeel,
                              SchemaClass::CEngineFeel, SchemaClass::CRenderingFeel, SchemaClass::CEditFeel,
                              SchemaClass::CSceneMainFeel})
        EXPECT_EQ(GetClassPropertyList(group)->GetParent(), GetClassPropertyList(SchemaClass::CFeel))
            << GetSchemaClassName(group);
    const CPropertyDescriptor* name = GetClassPropertyList(SchemaClass::CFeel)->GetHead();
    EXPECT_STREQ(name->GetName(), "Name");
    EXPECT_EQ(name->GetKind(), PROPERTY_STRING);
    // Sixty bytes, with the terminator included.
    EXPECT_EQ(name->GetSize(), 60);
    // A tools entry is still written, which is why the one key of this list counts as one written
    // line above.
    EXPECT_EQ(name->GetFlags(), PROPERTY_FLAGS_TOOLS);

    // Running every builder again appends nothing.
    std::vector<int32_t> before;
    for (const Case& c : cases)
        before.push_back(GetSchemaList(c.schemaClass).GetCount());
    for (auto builder : {BuildBaseObjectSchema, BuildGroupObjectSchema, BuildLightObjectSchema,
                         BuildFeelSchema, BuildParticleSystemTemplateSchema, BuildSceneMainFeelSchema})
        builder();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(GetSchemaList(cases[i].schemaClass).GetCount(), before[i])
            << GetSchemaClassName(cases[i].schemaClass);
}

TEST_F(ObjectSchemasTest, KindsAndModesOfTheObjectKeys)
{
    struct Case
    {
        SchemaClass schemaClass;
        const char* key;
        int32_t kind;
        int32_t mode;
    };
    const Case cases[] = {
        {SchemaClass::CBaseObject, "s_baseobject_blk1_begin", PROPERTY_INT, PROPERTY_FLAGS_NOT_SAVED},
        {SchemaClass::CBaseObject, "Object_properties", PROPERTY_GROUP, PROPERTY_FLAGS_NONE},
        {SchemaClass::CBaseObject, "Hidden", PROPERTY_FLAG, PROPERTY_FLAGS_NONE},
        {SchemaClass::CBaseObject, "Optimized", PROPERTY_INT, PROPERTY_FLAGS_TOOLS},
        {SchemaClass::CBaseObject, "Frozen", PROPERTY_FLAG, PROPERTY_FLAGS_NONE},
        {SchemaClass::CBaseObject, "Layer", PROPERTY_INT, PROPERTY_FLAGS_TOOLS},
        {SchemaClass::CBaseObject, "Schematic_collapsed", PROPERTY_FLAG, PROPERTY_FLAGS_TOOLS},
        {SchemaClass::CBaseObject, "Schematic_position_Y", PROPERTY_FLOAT, PROPERTY_FLAGS_TOOLS},
        {SchemaClass::CBaseObject, "LUA_params", PROPERTY_TEXT, PROPERTY_FLAGS_NONE},
        {SchemaClass::CBaseObject, "Icon_string", PROPERTY_TEXT, PROPERTY_FLAGS_TOOLS},
        {SchemaClass::CGroupObject, "Render_text", PROPERTY_TEXT, PROPERTY_FLAGS_NONE},
        {SchemaClass::CLightObject, "s_lightobject_blk1_begin", PROPERTY_INT, PROPERTY_FLAGS_NOT_SAVED},
        {SchemaClass::CLightObject, "Light_mode", PROPERTY_ENUM, PROPERTY_FLAGS_NONE},
        {SchemaClass::CLightObject, "Soft_shadow_range_samples", PROPERTY_INT, PROPERTY_FLAGS_NONE},
        {SchemaClass::CLightObject, "Flare_texture_file", PROPERTY_STRING, PROPERTY_FLAGS_NONE},
        {SchemaClass::CLightObject, "Flare_animation_properties", PROPERTY_GROUP, PROPERTY_FLAGS_NONE},
        {SchemaClass::CParticleSystemTemplate, "Hardware_shader", PROPERTY_TEXT, PROPERTY_FLAGS_NONE},
        {SchemaClass::CParticleSystemTemplate, "Emitter_z_animation", PROPERTY_ENUM, PROPERTY_FLAGS_NONE},
        {SchemaClass::CParticleSystemTemplate, "Physics", PROPERTY_GROUP, PROPERTY_FLAGS_NONE},
    };
    for (const Case& c : cases)
    {
        // No record is needed, as the test looks at the descriptor alone and asks for no address.
        void* base = nullptr;
        const CPropertyDescriptor* d = GetClassPropertyList(c.schemaClass)->FindOwnProperty(c.key, base);
        ASSERT_NE(d, nullptr) << c.key;
        EXPECT_EQ(d->GetKind(), c.kind) << c.key;
        EXPECT_EQ(d->GetFlags(), c.mode) << c.key;
    }
    // Script texts are marked for tools as such.
    void* base = nullptr;
    const CPropertyList* objects = GetClassPropertyList(SchemaClass::CBaseObject);
    for (const char* key : {"LUA_initializer", "LUA_params"})
        EXPECT_TRUE(static_cast<const CTextProperty*>(objects->FindOwnProperty(key, base))->IsLongText())
            << key;
    // These are text entries too, so the kind alone does not separate them from scripts; the
    // long-text mark does.
    for (const char* key : {"Object_class_modifier", "LUA_class", "Icon_string"})
        EXPECT_FALSE(static_cast<const CTextProperty*>(objects->FindOwnProperty(key, base))->IsLongText())
            << key;

    // The value names of the shared tables.
    const auto names = [](SchemaClass schemaClass, const char* key)
    {
        // The place of a name in the result is the number a text holds. A missing key or a key
        // without a table gives an empty list instead of a read through null.
        void* at = nullptr;
        const auto* d =
            static_cast<const CEnumProperty*>(GetClassPropertyList(schemaClass)->FindOwnProperty(key, at));
        std::vector<std::string> out;
        // The table has no length of its own; a null pointer ends it.
        for (const char* const* n = d ? d->GetNames() : nullptr; n && *n; ++n)
            out.emplace_back(*n);
        return out;
    };
    // A light's default of 0 for this key therefore means "Always".
    EXPECT_EQ(names(SchemaClass::CLightObject, "Dynamic_light_mode"),
              (std::vector<std::string>{"Always", "Inside boxes", "Inside boxes + outside"}));
    EXPECT_EQ(names(SchemaClass::CLightObject, "Flare_animation_mode").size(), 10u);
    EXPECT_EQ(names(SchemaClass::CLightObject, "Flare_animation_mode")[9], "Const random 3");
    // Index 2 is also the default Blend_function of a particle system.
    EXPECT_EQ(names(SchemaClass::CParticleSystemTemplate, "Blend_function")[2], "R_ADD_WITH_ALPHA");
    EXPECT_EQ(names(SchemaClass::CParticleSystemTemplate, "Forced_sort_mode").size(), 8u);
    EXPECT_EQ(names(SchemaClass::CParticleSystemTemplate, "Emitter_y_animation").back(),
              "Random, align, 2nd side");
}

TEST_F(ObjectSchemasTest, DefaultTextsLineForLine)
{
    CBaseObject object;
    // The name differs from one object to the next, so the expected first line also shows that the
    // text belongs to the right object.
    std::strcpy(object.Name, "Crate-1");
    CGroupObject group;
    std::strcpy(group.Name, "Group-2");
    CLightObject light;
    std::strcpy(light.Name, "Lamp-3");
    CParticleSystemTemplate particles(7, "Smoke", nullptr);
    particles.SetDefaults();
    CSceneMainFeel scene("Current scene");

    const std::vector<std::string> baseLines = Indented(kBaseObjectLines);
    struct Case
    {
        const char* what;
        const CItem& item;
        std::vector<std::string> lines;
        // Expected number of lines; 0 leaves it unchecked in the loop. For the particle system and
        // the scene the tables are counted after the loop instead.
        size_t count;
    };
    // Inherited lines come before a class's own: a light has the name, 16 base lines and 36 light
    // lines, 53 together. The particle system's template lines are taken from the writer itself,
    // so this table fixes just the particle lines word for word.
    const Case cases[] = {
        {"base object", object, Join({"    Name Crate-1"}, baseLines), 17},
        {"group object", group, Join(Join({"    Name Group-2"}, baseLines), {"    Render_text "}), 18},
        {"light object", light, Join(Join({"    Name Lamp-3"}, baseLines), Indented(kLightObjectLines)),
         17 + 36},
        {"particle-system template", particles,
         Join(Lines(WriteThrough(particles, GetClassPropertyList(SchemaClass::CBaseTemplate))),
              Indented(kParticleSystemLines)),
         0},
        {"Current scene", scene, Join({"    Name Current scene"}, SceneLines(scene)), 0},
    };
    for (const Case& c : cases)
    {
        const std::string text = Write(c.item);
        // Compares the whole text line by line, so an extra, missing or moved line fails, and so
        // does a line that ends in LF alone.
        EXPECT_EQ(Lines(text), c.lines) << c.what;
        if (c.count != 0)
        {
            EXPECT_EQ(c.lines.size(), c.count) << c.what;
        }
    }
    // Ties the two tables to the written counts of the list test: 75 for particle systems and 57
    // for the scene.
    EXPECT_EQ(kParticleSystemLines.size(), 75u);
    EXPECT_EQ(kSceneLines.size(), 57u);
    // The template lines come first: the header keys, then the base template's.
    const std::vector<std::string> templateLines =
        Lines(WriteThrough(particles, GetClassPropertyList(SchemaClass::CBaseTemplate)));
    // Must hold before the second line is looked at by index.
    ASSERT_GE(templateLines.size(), 3u);
    EXPECT_EQ(templateLines[1], "    Name Smoke");

    // Every one of them reads back into a fresh object and writes again byte for byte.
    CBaseObject objectCopy;
    CGroupObject groupCopy;
    CLightObject lightCopy;
    CParticleSystemTemplate particlesCopy;
    particlesCopy.SetDefaults();
    CSceneMainFeel sceneCopy("Other");
    // Source and target as base-class pointers, so that one loop covers the five classes.
    const std::pair<const CItem*, CItem*> pairs[] = {{&object, &objectCopy},
                                                     {&group, &groupCopy},
                                                     {&light, &lightCopy},
                                                     {&particles, &particlesCopy},
                                                     {&scene, &sceneCopy}};
    for (const auto& [from, to] : pairs)
    {
        const std::string text = Write(*from);
        // False is the right answer here: Write adds no closing line, and the reader runs to the
        // end of the file. The next check shows that the keys were taken all the same.
        EXPECT_FALSE(Read(*to, text)) << from->GetClassName() << ": no end-variables in the text";
        EXPECT_EQ(Write(*to), text) << from->GetClassName();
    }
}

namespace objectschemastest
{
// A value other than the default for every key an object writes: numbers from the key's
// place, texts with inner and trailing blanks, and the test shader on every package with
// its parameter changed. Returns the keys that were given a value.
int32_t FillEveryKey(CItem& item, const char* shaderName)
{
    int32_t filled = 0;
    // Counts each descriptor on the chain, skipped ones included, so neighbouring keys of one kind
    // get different values and a swap between them would show.
    int32_t place = 0;
    for (const CPropertyDescriptor* d : Chain(item.GetPropertyList()))
    {
        ++place;
        // A separator has a line in the text but holds no value, so it is passed over here, while
        // the writer and Values still include it.
        if (d->GetKind() == PROPERTY_GROUP || d->GetKind() == PROPERTY_SEPARATOR ||
            d->GetFlags() == PROPERTY_FLAGS_NOT_SAVED)
            continue;
        char text[128];
        switch (d->GetKind())
        {
        case PROPERTY_INT:
        case PROPERTY_FLAG:
        case PROPERTY_ENUM:
        case PROPERTY_IDENTIFIER:
            // Starts above 300, while the whole-number defaults in the tables above go no higher
            // than 200. Flags and enums get such numbers too, so the round trip also covers values
            // outside their names.
            std::snprintf(text, sizeof(text), "%d", 300 + place);
            break;
        case PROPERTY_FLOAT:
            // Negative and with a fraction of three eighths, which is exact in binary: place 5
            // gives -5.375, printed as -5.375000 with nothing lost.
            std::snprintf(text, sizeof(text), "%d.375", -place);
            break;
        case PROPERTY_VECTOR:
            // Mixes a fraction, a negative part, an exponent and a whole number in one vector. The
            // value 1e-05 has no exact binary form, so it also tests that the printed digits lead
            // back to the same float.
            std::snprintf(text, sizeof(text), "%d.5 -0.125 1e-05 %d", place, place + 1);
            break;
        case PROPERTY_STRING:
            std::snprintf(text, sizeof(text), "value %d of %s", place, d->GetName());
            break;
        case PROPERTY_TEXT:
            std::snprintf(text, sizeof(text), "  text %d  with blanks ", place);
            break;
        case PROPERTY_SHADER:
            std::snprintf(text, sizeof(text), "%s", shaderName);
            break;
        default:
            // Reports the kind and goes on with the next key, since the buffer holds no value to
            // parse. A new property kind needs a case of its own above.
            ADD_FAILURE() << "unexpected kind " << d->GetKind() << " of " << d->GetName();
            continue;
        }
        // Cuts the text to the field's size less one, 59 characters for a field of 60, so the
        // value given is one the field can hold whole.
        if (d->GetKind() == PROPERTY_STRING && std::strlen(text) >= static_cast<size_t>(d->GetSize()))
            text[d->GetSize() - 1] = '\0';
        d->Parse(&item, text);
        // Comes after Parse, because the parameter list belongs to the shader that Parse has just
        // bound to the package.
        if (d->GetKind() == PROPERTY_SHADER)
        {
            auto* package = static_cast<CHardwareShaderParamPackage*>(d->GetAddress(&item));
            const CPropertyList* variables = package->GetShaderVariables();
            EXPECT_NE(variables, nullptr) << d->GetName();
            // Parameters are parsed into the package, not into the item. With no list the loop
            // does not run, and the check above has reported it.
            for (const CPropertyDescriptor* p = variables ? variables->GetHead() : nullptr; p;
                 p = p->GetNext())
                p->Parse(package, "0.25 0.5 0.75 -1");
        }
        // Reached just for keys that received a value, so the caller can compare the result with a
        // fixed count.
        ++filled;
    }
    return filled;
}

// Every written line's key and printed value (headers with nothing, shader parameters
// under "key:").
std::vector<std::string> Values(const CItem& item)
{
    std::vector<std::string> values;
    for (const CPropertyDescriptor* d : Chain(item.GetPropertyList()))
    {
        // Separators stay in, unlike in FillEveryKey, so that the list has one element for each
        // line of the written text.
        if (d->GetKind() == PROPERTY_GROUP || d->GetFlags() == PROPERTY_FLAGS_NOT_SAVED)
            continue;
        std::string value;
        d->Print(&item, value);
        values.push_back(std::string(d->GetName()) + " " + value);
        if (d->GetKind() != PROPERTY_SHADER)
            continue;
        const auto* package =
            static_cast<const CHardwareShaderParamPackage*>(d->GetAddress(const_cast<CItem*>(&item)));
        const CPropertyList* variables = package->GetShaderVariables();
        for (const CPropertyDescriptor* p = variables ? variables->GetHead() : nullptr; p; p = p->GetNext())
        {
            // The string is used again for each parameter; Print replaces its content and does not
            // append.
            p->Print(package, value);
            values.push_back(std::string(d->GetName()) + ":" + p->GetName() + " " + value);
        }
    }
    return values;
}
} // namespace objectschemastest

TEST_F(ObjectSchemasTest, SamplesWithEveryKeyChangedRoundTripByteForByte)
{
    // A shader of its own with one float parameter, so every package holds a parameter
    // line; made once and kept by the manager like every shader.
    const char* shaderName = "ObjectSchemasTestShader";
    CHardwareShader* shader = PlainShaderWithFloat(shaderName, "Level", 0);
    // Without the shader the packages would have nothing to bind, so the test ends here.
    ASSERT_NE(shader, nullptr);

    struct Case
    {
        const char* what;
        // Makes a fresh item on each call. A case needs three that start alike: the sample to
        // fill, the defaults to compare with, and the copy to read into.
        std::function<std::unique_ptr<CItem>()> make;
        // Keys that FillEveryKey must have set; 0 leaves the count unchecked.
        int32_t keys;
    };
    const Case cases[] = {
        {"base object", [] { return std::make_unique<CBaseObject>(); }, 17},
        {"group object", [] { return std::make_unique<CGroupObject>(); }, 18},
        {"light object", [] { return std::make_unique<CLightObject>(); }, 17 + 36},
        {"particle-system template",
         []
         {
             auto made = std::make_unique<CParticleSystemTemplate>(3, "Sparks", nullptr);
             made->SetDefaults();
             return made;
         },
         0},
        // Name and 57 lines, five of them headers.
        {"Current scene", [] { return std::make_unique<CSceneMainFeel>("Current scene"); }, 53},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CItem> sample = c.make();
        const std::unique_ptr<CItem> defaults = c.make();
        const int32_t filled = FillEveryKey(*sample, shaderName);
        if (c.keys != 0)
        {
            EXPECT_EQ(filled, c.keys) << c.what;
        }
        // Every key holds something other than its default (a key of a package that had
        // no shader before is new anyway).
        std::map<std::string, std::string> before;
        // Keyed by the text before the first blank. The scene has two separators named Sep2, which
        // fall into one entry; that does no harm, as neither holds a value.
        for (const std::string& line : Values(*defaults))
            before[line.substr(0, line.find(' '))] = line;
        const std::vector<std::string> changed = Values(*sample);
        for (const std::string& line : changed)
        {
            const std::string key = line.substr(0, line.find(' '));
            const auto found = before.find(key);
            // Headers hold nothing in either.
            if (found != before.end() && line.size() > key.size() + 1)
            {
                EXPECT_NE(line, found->second) << c.what << ": the sample keeps a default";
            }
        }

        const std::string text = Write(*sample);
        size_t lineEnds = 0;
        // Looks at the raw bytes, since a round trip alone would not notice a change of line ends.
        // The test for at > 0 keeps the look back inside the text.
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        {
            ++lineEnds;
            EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << c.what << ": a line ends in LF alone";
        }
        // As many line ends as values: no key was left out, and no value brought a line break of
        // its own into the text.
        EXPECT_EQ(lineEnds, changed.size()) << c.what;
        std::unique_ptr<CItem> copy = c.make();
        // With the closing line added, the reader must answer true, the opposite of the answer in
        // the default-text test.
        EXPECT_TRUE(Read(*copy, text + "end-variables\r\n")) << c.what;
        // The first comparison looks at the values held in memory and names the key that differs;
        // the second makes sure that the bytes agree too.
        EXPECT_EQ(Values(*copy), changed) << c.what;
        EXPECT_EQ(Write(*copy), text) << c.what;
    }
}

TEST_F(ObjectSchemasTest, ParticleSystemTextSkipsKeysOfMeshTemplates)
{
    // Keys of the mesh-template list belong to another chain: a particle-system template
    // finds no descriptor for them and skips their lines, values and all.
    void* base = nullptr;
    // Shows first that the key exists for mesh templates, so the skip below concerns a real key of
    // another class and not a misspelled one.
    ASSERT_NE(GetClassPropertyList(SchemaClass::CMeshTemplate)->FindProperty("Is_tile", base), nullptr);
    CParticleSystemTemplate particles(4, "Rain", nullptr);
    particles.SetDefaults();
    const std::string before = Write(particles);
    EXPECT_EQ(particles.GetPropertyList()->FindProperty("Is_tile", base), nullptr);
    EXPECT_EQ(particles.GetPropertyList()->FindProperty("Collision_Type", base), nullptr);

    // Foreign lines stand before, between and after the particle system's own keys, and two of
    // them hold Life_time inside their value. The reader has to find the next line's key again
    // after each skipped line.
    EXPECT_TRUE(Read(particles,
                     "    Is_tile 0\r\n    Spawning_rate 3.5\r\n    Collision_Type 7 Life_time\r\n"
                     "    Has_geometry Life_time 9\r\n    Life_time 2\r\n    Mass 5\r\nend-variables\r\n"));
    EXPECT_EQ(particles.Spawning_rate, 3.5f);
    EXPECT_EQ(particles.Life_time, 2.0f);
    // Built from the text before the read with two values exchanged, so the comparison also proves
    // that the skipped lines changed no other key.
    std::string expected = before;
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"Spawning_rate 10.000000", "Spawning_rate 3.500000"},
          {"Life_time 10.000000", "Life_time 2.000000"}})
    {
        const size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    }
    EXPECT_EQ(Write(particles), expected);

    // SetDefaults gives a fresh shader name and drops the texture.
    CTextProperty::AssignText(particles.Texture, "smoke.tga");
    CTextProperty::AssignText(particles.Hardware_shader, "Other");
    particles.SetDefaults();
    EXPECT_EQ(particles.Texture, nullptr);
    ASSERT_NE(particles.Hardware_shader, nullptr);
    EXPECT_STREQ(particles.Hardware_shader, CParticleSystemTemplate::kDefaultHardwareShader);
    // The whole text equals the first one again, so the spawning rate and life time read above are
    // reset as well.
    EXPECT_EQ(Write(particles), before);
}

TEST_F(ObjectSchemasTest, MarkersAreReadWhenNamedAndNeverWritten)
{
    CLightObject light;
    CSceneMainFeel scene("Current scene");
    // The three markers get different values, so a mix-up would show. A header with a value and an
    // unknown key come before Light_mode, which must still be read after them.
    EXPECT_TRUE(Read(light, "    s_baseobject_blk1_begin 17\r\n    s_baseobject_blk1_end -4\r\n"
                            "    s_lightobject_blk1_begin 9\r\n    Hidden 1\r\n    Light_properties 5\r\n"
                            "    Unknown_key 3\r\n    Light_mode 2\r\nend-variables\r\n"));
    EXPECT_EQ(light.s_baseobject_blk1_begin, 17);
    EXPECT_EQ(light.s_baseobject_blk1_end, -4);
    EXPECT_EQ(light.s_lightobject_blk1_begin, 9);
    EXPECT_EQ(light.Hidden, 1);
    EXPECT_EQ(light.Light_mode, 2);
    const std::string lightText = Write(light);
    // A search for the shared part of the names covers the three markers at once, although they
    // hold values now.
    EXPECT_EQ(lightText.find("blk1"), std::string::npos);
    EXPECT_EQ(lightText.find("Light_properties"), std::string::npos);
    EXPECT_NE(lightText.find("    Light_mode 2\r\n"), std::string::npos);

    // A separator with a value stands ahead of Visible_terrain_size, and the reader must get past
    // it.
    EXPECT_TRUE(Read(scene, "    s_scene_blk2_begin 5\r\n    Sep2 x\r\n    Visibility 1\r\n"
                            "    Visible_terrain_size 3\r\nend-variables\r\n"));
    EXPECT_EQ(scene.s_scene_blk2_begin, 5);
    EXPECT_EQ(scene.Visible_terrain_size, 3);
    EXPECT_EQ(Write(scene).find("_blk"), std::string::npos);
}

TEST_F(ObjectSchemasTest, FixedTextsStayInsideTheirFields)
{
    // A name filled to the last byte, as a damaged savegame can leave it: the print stops
    // at the field's width and the text holds nothing beyond it.
    CLightObject light;
    // Fills the whole array and leaves no terminator, so code that treats the field as a plain C
    // string would run on into the next member.
    std::memset(light.Name, 'N', sizeof(light.Name));
    std::memset(light.Flare_texture_file, 'F', sizeof(light.Flare_texture_file));
    light.Position.x = 1.0f; // the byte after Name is not a zero
    void* base = &light;
    const CPropertyList* list = light.GetPropertyList();
    std::string printed;
    list->FindProperty("Name", base)->Print(&light, printed);
    // Sixty characters, the full width of the field: printing drops none of them and adds none.
    EXPECT_EQ(printed, std::string(60, 'N'));
    list->FindProperty("Flare_texture_file", base)->Print(&light, printed);
    EXPECT_EQ(printed, std::string(60, 'F'));

    // Reading a longer value keeps 59 characters and the terminator, and says so.
    CFileLogCapture log;
    // Eighty characters for a field of 60. The reader still answers true, so a value that is too
    // long does not stop the rest of the text.
    EXPECT_TRUE(Read(light, "    Flare_texture_file " + std::string(80, 'g') + "\r\nend-variables\r\n"));
    EXPECT_EQ(std::string(light.Flare_texture_file), std::string(59, 'g'));
    EXPECT_TRUE(log.Contains("Flare_texture_file")) << log.Text();
    EXPECT_EQ(light.Position.x, 1.0f);
}

TEST_F(ObjectSchemasTest, NumbersAreTheSameUnderAGermanLocale)
{
    CLightObject light;
    // Values with a fraction, because the decimal sign is where the locales differ: a number
    // printed by German rules would read 2,750000.
    light.Soft_shadow_range = 2.75f;
    light.Color = Vector{0.5f, 0.25f, 1.0f, 0.125f};
    CSceneMainFeel scene("Current scene");
    // The reference texts are made before the locale changes.
    const std::string lightText = Write(light);
    const std::string sceneText = Write(scene);

    // Copied into a string, since the pointer that setlocale returns may be overwritten by the
    // next call.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Systems spell the same locale in two ways. When both calls fail the locale is unchanged, so
    // the test can be skipped with nothing to put back.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "de_DE.utf8") == nullptr)
        GTEST_SKIP() << "no German locale on this system";
    EXPECT_EQ(Write(light), lightText);
    EXPECT_EQ(Write(scene), sceneText);
    CLightObject copy;
    // Reads under the German locale as well; a parser that expected a comma would stop at the
    // point and store 2 for 2.75. The answer is false because the text has no closing line.
    EXPECT_FALSE(Read(copy, lightText));
    // The locale belongs to the whole process. No fatal check stands between the change and this
    // line, so a failed comparison does not keep it from being restored.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(copy.Soft_shadow_range, 2.75f);
    EXPECT_EQ(copy.Color.w, 0.125f);
    // Written under the old locale again, so this checks the values read and not the printing.
    EXPECT_EQ(Write(copy), lightText);
}
