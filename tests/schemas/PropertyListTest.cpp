// Descriptor lists and the schema root: linking, every registered list and its
// parents, run-once builders, lookups through the class tree, descriptors at their
// members' real offsets, and the refresh walk.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cutscene/CutsceneSchemas.h"
#include "files/EditFeel.h"
#include "files/EngineFeel.h"
#include "files/Feel.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "files/MainFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/RenderingFeel.h"
#include "files/UserInterfaceFeel.h"
#include "scene/Scene.h"
#include "scene/SceneMainFeel.h"
#include "schemas/PropertySchemas.h"

namespace PropertyListTestData
{
// Marks a row of kParents that has no parent, which is the CItem row alone. It is not a valid
// index, so EveryListIsLinkedToItsParent compares against it before passing a parent to ListOf.
constexpr SchemaClass kNone = static_cast<SchemaClass>(-1);

// Every list's parent, in step order, as the class tree gives it.
const SchemaClass kParents[kSchemaClassCount] = {
    kNone,                                    // CItem
    SchemaClass::CItem,                       // CCamera
    SchemaClass::CItem,                       // CTemplatePlug
    SchemaClass::CTemplatePlug,               // CBaseTemplate
    SchemaClass::CItem,                       // CBaseObject
    SchemaClass::CGroupTemplate,              // CLightTemplate
    SchemaClass::CBaseObject,                 // CLightObject
    SchemaClass::CBaseTemplate,               // CGroupTemplate
    SchemaClass::CBaseObject,                 // CGroupObject
    SchemaClass::CGroupObject,                // CScene
    SchemaClass::CBaseTemplate,               // CMeshTemplate
    SchemaClass::CBaseObject,                 // CMeshObject
    SchemaClass::CItem,                       // CFeel
    SchemaClass::CFeel,                       // CMainFeel
    SchemaClass::CFeel,                       // CEngineFeel
    SchemaClass::CFeel,                       // CRenderingFeel
    SchemaClass::CFeel,                       // CEditFeel
    SchemaClass::CFeel,                       // CSceneMainFeel
    SchemaClass::CCamera,                     // OrthoCamera
    SchemaClass::OrthoCamera,                 // AlignedCamera
    SchemaClass::CCamera,                     // PerspectiveCamera
    SchemaClass::AlignedCamera,               // SchematicCamera
    SchemaClass::PerspectiveCamera,           // GameCamera
    SchemaClass::GameCamera,                  // TPPGameCamera
    SchemaClass::GameCamera,                  // CutsceneCamera
    SchemaClass::CFeel,                       // CGameFeel
    SchemaClass::CFeel,                       // CGameDebugFeel
    SchemaClass::CMeshTemplate,               // CBaseCharacterTemplate
    SchemaClass::CMeshObject,                 // CBaseCharacterObject
    SchemaClass::CLightObject,                // CPointLightObject
    SchemaClass::CLightObject,                // CSpotLightObject
    SchemaClass::CLightObject,                // CDirectionalLightObject
    SchemaClass::CLightTemplate,              // CPointLightTemplate
    SchemaClass::CLightTemplate,              // CSpotLightTemplate
    SchemaClass::CLightTemplate,              // CDirectionalLightTemplate
    SchemaClass::CGroupTemplate,              // CTestBoxTemplate
    SchemaClass::CBaseObject,                 // CTestBoxObject
    SchemaClass::CTestBoxTemplate,            // CTestSphereTemplate
    SchemaClass::CTestBoxObject,              // CTestSphereObject
    SchemaClass::CGroupTemplate,              // CFlagTemplate
    SchemaClass::CGroupObject,                // CFlagObject
    SchemaClass::CGroupTemplate,              // CPathTemplate
    SchemaClass::CGroupObject,                // CPathObject
    SchemaClass::CGroupTemplate,              // CParticleSystemTemplate
    SchemaClass::CBaseObject,                 // CParticleSystemObject
    SchemaClass::CFeel,                       // CGlobalFeel
    SchemaClass::CMeshTemplate,               // CItemTemplate
    SchemaClass::CMeshObject,                 // CItemObject
    SchemaClass::CGroupTemplate,              // CCameraTemplate
    SchemaClass::CGroupObject,                // CCameraObject
    SchemaClass::CItem,                       // CBillboardSystem
    SchemaClass::CBaseTemplate,               // CBillboardTemplate
    SchemaClass::CBaseObject,                 // CBillboardObject
    SchemaClass::CGroupTemplate,              // CBillboardSystemTemplate
    SchemaClass::CBaseObject,                 // CBillboardSystemObject
    SchemaClass::CItem,                       // CLensFlareSystem
    SchemaClass::CBillboardTemplate,          // CLensFlareTemplate
    SchemaClass::CBillboardObject,            // CLensFlareObject
    SchemaClass::CBillboardSystemTemplate,    // CLensFlareSystemTemplate
    SchemaClass::CBillboardSystemObject,      // CLensFlareSystemObject
    SchemaClass::CMeshTemplate,               // CVehicleTemplate
    SchemaClass::CMeshObject,                 // CVehicleObject
    SchemaClass::CVehicleObject,              // CVehicleWithDriverObject
    SchemaClass::CVehicleObject,              // CCarObject
    SchemaClass::CVehicleObject,              // CHelicopterObject
    SchemaClass::CVehicleWithDriverObject,    // CScooterObject
    SchemaClass::CVehicleWithDriverObject,    // CPontoonObject
    SchemaClass::CVehicleWithDriverObject,    // CMotorcycleObject
    SchemaClass::CVehicleWithDriverObject,    // CQuadVehicleObject
    SchemaClass::CItemTemplate,               // CWeaponTemplate
    SchemaClass::CItemObject,                 // CWeaponObject
    SchemaClass::CItemTemplate,               // CWeaponModuleTemplate
    SchemaClass::CItemObject,                 // CWeaponModuleObject
    SchemaClass::CFeel,                       // CUserInterfaceFeel
    SchemaClass::CItem,                       // CHardwareShaderParamPackage
    SchemaClass::CBaseTemplate,               // CLightmapDustTemplate
    SchemaClass::CBaseObject,                 // CLightmapDustObject
    SchemaClass::CBaseTemplate,               // CLightmapSphereDustTemplate
    SchemaClass::CBaseObject,                 // CLightmapSphereDustObject
    SchemaClass::CGroupTemplate,              // CTerrainTileTemplate
    SchemaClass::CGroupTemplate,              // CBillboardContainerTemplate
    SchemaClass::CBaseObject,                 // CBillboardContainerObject
    SchemaClass::CTestBoxTemplate,            // CSceneParamsBoxTemplate
    SchemaClass::CTestBoxObject,              // CSceneParamsBoxObject
    SchemaClass::CItem,                       // CCutsceneAction
    SchemaClass::CCutsceneAction,             // CCutsceneActionCameraCtrl
    SchemaClass::CCutsceneAction,             // CCutsceneActionCameraFrame
    SchemaClass::CCutsceneAction,             // CCutsceneActionEfx3dvis
    SchemaClass::CCutsceneAction,             // CCutsceneActionEfxQuake
    SchemaClass::CCutsceneAction,             // object-action list
    SchemaClass::CutsceneObjectActionList,    // CCutsceneMeshAction
    SchemaClass::CCutsceneMeshAction,         // character-action list
    SchemaClass::CutsceneCharacterActionList, // CCutsceneActionSpeech
    SchemaClass::CCutsceneAction,             // CCutsceneActionScreenFade
    SchemaClass::CCutsceneMeshAction,         // CCutsceneActionAnimation
    SchemaClass::CCutsceneMeshAction,         // CCutsceneActionTeleport
    SchemaClass::CCutsceneMeshAction,         // CCutsceneActionMove
    SchemaClass::CCutsceneAction,             // CCutsceneActionSound
    SchemaClass::CCutsceneAction,             // CCutsceneActionLuaScript
    SchemaClass::CutsceneObjectActionList,    // CCutsceneActionLuaObjectScript
    SchemaClass::CCutsceneAction,             // CCutsceneActionMusic
    SchemaClass::CutsceneObjectActionList,    // CCutsceneActionBlend
    SchemaClass::CutsceneCharacterActionList, // mimicry base list
    SchemaClass::CutsceneMimicryBaseList,     // CCutsceneActionMimicry
    SchemaClass::CCutsceneMeshAction,         // CCutsceneActionMountToHierarchy
    SchemaClass::CutsceneCharacterActionList, // CCutsceneActionChangeWeapon
    SchemaClass::CCutsceneActionLuaScript,    // CCutsceneActionShowKeyDesc
    SchemaClass::CCutsceneActionLuaScript,    // CCutsceneActionShowUIText
};

// These builders are called directly, going round BuildPropertySchemas, to show that each one
// guards itself against a second run. The table is kept by hand and nothing here checks that it is
// complete, so a new builder gets this coverage only once it is added.
void (*const kBuilders[])() = {
    BuildCameraClassSchema,
    BuildPerspectiveCameraSchema,
    BuildTemplatePlugSchema,
    BuildBaseTemplateSchema,
    BuildBaseObjectSchema,
    BuildLightObjectSchema,
    BuildGroupObjectSchema,
    BuildMeshTemplateSchema,
    BuildMeshObjectSchema,
    BuildFeelSchema,
    BuildMainFeelSchema,
    BuildEngineFeelSchema,
    BuildRenderingFeelSchema,
    BuildEditFeelSchema,
    BuildSceneMainFeelSchema,
    BuildGameFeelSchema,
    BuildGameDebugFeelSchema,
    BuildParticleSystemTemplateSchema,
    BuildCharacterTemplateSchema,
    BuildSpotlightSchema,
    BuildTestBoxTemplateSchema,
    BuildTestBoxSchema,
    BuildFlagSchema,
    BuildPathTemplateSchema,
    BuildPathSchema,
    BuildGlobalFeelSchema,
    BuildItemStatisticsSchema,
    BuildItemObjectSchema,
    BuildCameraSchema,
    BuildBillboardSchema,
    BuildAlignMarkerSchema,
    BuildBillboardSystemTemplateSchema,
    BuildBillboardSystemObjectSchema,
    BuildLensFlareSchema,
    BuildLensFlareObjectSchema,
    BuildLensFlareSystemTemplateSchema,
    BuildVehicleTemplateSchema,
    BuildWeaponStatisticsSchema,
    BuildWeaponModuleSchema,
    BuildCommercialScreensSchema,
    BuildLightmapDustSchema,
    BuildLightmapSphereDustSchema,
    BuildTerrainTileTemplateSchema,
    BuildAnimatedSchema,
    BuildSceneParametersSchema,
    BuildSceneParamsBoxSchema,
    BuildCutsceneEventSchemas,
    BuildCutsceneCameraCtrlSchema,
    BuildCutsceneCameraFrameSchema,
    BuildCutsceneEfx3dvisSchema,
    BuildCutsceneEfxQuakeSchema,
    BuildCutsceneSpeechSchema,
    BuildCutsceneScreenFadeSchema,
    BuildCutsceneAnimationSchema,
    BuildCutsceneTeleportSchema,
    BuildCutsceneMoveSchema,
    BuildCutsceneSoundSchema,
    BuildCutsceneLuaScriptSchema,
    BuildCutsceneLuaObjectScriptSchema,
    BuildCutsceneMusicSchema,
    BuildCutsceneBlendSchema,
    BuildCutsceneMimicrySchema,
    BuildCutsceneMountToHierarchySchema,
    BuildCutsceneChangeWeaponSchema,
};

// Goes through GetClassPropertyList, while EveryListIsLinkedToItsParent also asks GetSchemaList
// for the same class. That test requires both routes to give the same list object, so the other
// tests can rely on this one route.
const CPropertyList* ListOf(SchemaClass schemaClass)
{
    return GetClassPropertyList(schemaClass);
}

// Follows the next links of one list and does not climb to its parent, so the names come back in
// append order. Headings and markers are included: the names of CSceneMainFeel start with the
// marker s_scene_blk1_begin. An empty list gives an empty vector.
std::vector<std::string> OwnNames(const CPropertyList* list)
{
    std::vector<std::string> names;
    for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
        names.push_back(d->GetName());
    return names;
}

// The names of a class's variables, root list first.
std::vector<std::string> ChainNames(const CPropertyList* list)
{
    // The parent links lead from the class up to the root, so each list is inserted at the front
    // to turn the order round. For CScene the walk meets CScene, CGroupObject, CBaseObject and
    // CItem, and the names are then read from CItem down to CScene.
    std::vector<const CPropertyList*> chain;
    for (; list; list = list->GetParent())
        chain.insert(chain.begin(), list);
    std::vector<std::string> names;
    for (const CPropertyList* l : chain)
        for (const std::string& name : OwnNames(l))
            names.push_back(name);
    return names;
}

// Compares addresses, not names, and looks at one list without its parents. Two lists can each
// hold a variable of the same name, such as Name in CTemplatePlug and in CFeel, and a comparison
// by name could not tell which list a lookup stopped at.
bool Owns(const CPropertyList* list, const CPropertyDescriptor* descriptor)
{
    for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
        if (d == descriptor)
            return true;
    return false;
}

// Counts the refresh calls it sees and the base each got.
class CRefreshProbe : public CIntProperty
{
public:
    // The probe keeps a reference to the caller's vector, so the vector has to stay alive for as
    // long as Refresh can be called. Several probes share one vector, which is what records the
    // order of calls across different lists.
    CRefreshProbe(const char* name, std::vector<std::pair<std::string, void*>>& calls)
        : CIntProperty(name), m_calls(calls)
    {
    }
    // Can append although the method is const, because m_calls is a reference and constness does
    // not reach the vector behind it. The base is stored exactly as received, before any member
    // offset is added.
    void Refresh(void* base) const override { m_calls.emplace_back(GetName(), base); }

private:
    std::vector<std::pair<std::string, void*>>& m_calls;
};
} // namespace PropertyListTestData

// Tests that read the registered lists use this fixture. GoogleTest runs SetUpTestSuite once
// before the first of them, so each can also be run alone under a filter. The two plain TEST cases
// make their own local lists and need no build.
class PropertyListSchemaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { BuildPropertySchemas(); }
};

TEST(PropertyListTest, AppendLinksHeadTailAndNeighbours)
{
    using namespace PropertyListTestData;
    // A new list must already be in the empty state, with no head and no tail, because the first
    // Append has to set both ends.
    CPropertyList list;
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);

    // Append returns the descriptor it was given, which lets a caller place it in the same
    // expression, as the refresh test does with Append(...)->Place(4). With a single entry, head
    // and tail are the same descriptor and both of its neighbours are null.
    CPropertyDescriptor* first = list.Append(new CIntProperty("first"));
    EXPECT_EQ(list.GetHead(), first);
    EXPECT_EQ(list.GetTail(), first);
    EXPECT_EQ(first->GetNext(), nullptr);
    EXPECT_EQ(first->GetPrev(), nullptr);

    // Placed at 12 before it is appended, so the later offset check can tell a list that keeps the
    // offset from one that assigns its own.
    CPropertyDescriptor* second = new CFloatProperty("second");
    second->Place(12);
    EXPECT_EQ(list.Append(second), second);
    EXPECT_EQ(list.GetHead(), first);
    EXPECT_EQ(list.GetTail(), second);
    EXPECT_EQ(first->GetNext(), second);
    EXPECT_EQ(second->GetPrev(), first);
    EXPECT_EQ(second->GetNext(), nullptr);
    EXPECT_EQ(second->GetOffset(), 12) << "appending leaves the offset alone";
    EXPECT_EQ(list.GetCount(), 2);

    // Clear must reset the head, the tail and the count together. The pointers first and second
    // are not used after this call, so the test does not depend on what becomes of the
    // descriptors.
    list.Clear();
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(PropertyListSchemaTest, EveryListIsLinkedToItsParent)
{
    using namespace PropertyListTestData;
    // The index serves both as the SchemaClass value and as the row of kParents, so the table has
    // to follow the order of the enum. A class inserted in the middle of the enum without its row
    // would shift every later comparison by one.
    for (int32_t i = 0; i < kSchemaClassCount; ++i)
    {
        const SchemaClass schemaClass = static_cast<SchemaClass>(i);
        const CPropertyList* list = ListOf(schemaClass);
        // An ASSERT and not an EXPECT, because the lines below dereference the list and a null
        // would crash the run in place of reporting the class name.
        ASSERT_NE(list, nullptr) << GetSchemaClassName(schemaClass);
        EXPECT_EQ(list, &GetSchemaList(schemaClass));
        const CPropertyList* expected = kParents[i] == kNone ? nullptr : ListOf(kParents[i]);
        EXPECT_EQ(list->GetParent(), expected) << GetSchemaClassName(schemaClass);

        // Every chain ends at the empty CItem list.
        const CPropertyList* root = list;
        // Bounds the climb. If a wrong parent link closed a loop, the walk would stop after
        // kSchemaClassCount steps and not hang the test run. A correct chain is far shorter:
        // CPointLightTemplate reaches CItem in five steps.
        int32_t depth = 0;
        while (root->GetParent() && depth < kSchemaClassCount)
        {
            root = root->GetParent();
            ++depth;
        }
        EXPECT_EQ(root, ListOf(SchemaClass::CItem)) << GetSchemaClassName(schemaClass);
    }
    EXPECT_EQ(ListOf(SchemaClass::CItem)->GetHead(), nullptr);
    EXPECT_EQ(ListOf(SchemaClass::CHardwareShaderParamPackage)->GetHead(), nullptr);
    EXPECT_STREQ(GetSchemaClassName(SchemaClass::CCutsceneActionShowUIText), "CCutsceneActionShowUIText");
}

TEST_F(PropertyListSchemaTest, BuildersRunOnce)
{
    using namespace PropertyListTestData;
    // The fixture has already built everything, so these are the counts of finished lists. A
    // builder that ran its body again would append its descriptors a second time and raise a count
    // above the one stored here.
    std::vector<int32_t> before;
    for (int32_t i = 0; i < kSchemaClassCount; ++i)
        before.push_back(ListOf(static_cast<SchemaClass>(i))->GetCount());
    // Two repeats are tried: first each builder by itself, then the root, which would call them in
    // its own steps. The counts are compared after both, so a failure names the class whose list
    // grew but not which of the two repeats did it.
    for (auto builder : kBuilders)
        builder();
    BuildPropertySchemas();
    for (int32_t i = 0; i < kSchemaClassCount; ++i)
        EXPECT_EQ(ListOf(static_cast<SchemaClass>(i))->GetCount(), before[i])
            << GetSchemaClassName(static_cast<SchemaClass>(i));
}

// The cutscene actions' builders come from their own tier, registered at start-up; the
// root runs them at their steps and refuses a late builder or one for a class of its own.
TEST_F(PropertyListSchemaTest, RegisteredBuildersRunAtTheirStepsAndLateOnesAreRefused)
{
    using namespace PropertyListTestData;
    EXPECT_EQ(OwnNames(ListOf(SchemaClass::CCutsceneAction)),
              (std::vector<std::string>{"StartTime", "Length"}));
    EXPECT_EQ(OwnNames(ListOf(SchemaClass::CCutsceneActionCameraFrame)),
              (std::vector<std::string>{"Camera_track_number"}));
    // StartTime and Length come from CCutsceneAction, as checked above, and stand first because it
    // is the nearest list to the root that holds variables. The other five names come from the
    // lists between it and the speech action, and from the speech action's own.
    EXPECT_EQ(ChainNames(ListOf(SchemaClass::CCutsceneActionSpeech)),
              (std::vector<std::string>{"StartTime", "Length", "CharacterName", "speech_file", "Volume",
                                        "DisplaySubtitles", "Sound3D"}));

    // Static storage lets the lambda increment the counter without capturing it. A lambda with a
    // capture could not be turned into a plain function pointer.
    static int lateRuns = 0;
    const SchemaBuilderFunction late = [] { ++lateRuns; };
    struct Case
    {
        const char* name;
        SchemaClass schemaClass;
    };
    const Case cases[] = {
        {"a cutscene action after the build", SchemaClass::CCutsceneActionSpeech},
        {"an action class still without a builder", SchemaClass::CCutsceneActionShowUIText},
        {"a class the root builds itself", SchemaClass::CBaseObject},
    };
    // The root is run again after each registration, so a builder that was wrongly accepted would
    // get its chance to run while its own case is being checked.
    for (const Case& c : cases)
    {
        const int32_t before = ListOf(c.schemaClass)->GetCount();
        RegisterSchemaBuilder(c.schemaClass, late);
        BuildPropertySchemas();
        EXPECT_EQ(ListOf(c.schemaClass)->GetCount(), before) << c.name;
    }
    // Start-up registering again changes nothing.
    RegisterCutsceneSchemas();
    BuildPropertySchemas();
    // The count comparison in the loop cannot see a late builder that did run, because this one
    // appends nothing. The counter is what proves that none of the three registrations led to a
    // call.
    EXPECT_EQ(lateRuns, 0);
    EXPECT_EQ(OwnNames(ListOf(SchemaClass::CCutsceneActionCameraFrame)),
              (std::vector<std::string>{"Camera_track_number"}));
}

TEST_F(PropertyListSchemaTest, SceneVariablesAreBaseObjectsThenGroupObjects)
{
    using namespace PropertyListTestData;
    // The expected order is taken from the two lists themselves, so adding a variable to either
    // does not break this comparison. The literal text further down does have to be updated in
    // that case.
    std::vector<std::string> expected = OwnNames(ListOf(SchemaClass::CBaseObject));
    for (const std::string& name : OwnNames(ListOf(SchemaClass::CGroupObject)))
        expected.push_back(name);
    // CScene adds no variables of its own. Together with the empty CItem list this is why its
    // chain holds just the names of CBaseObject followed by those of CGroupObject.
    EXPECT_TRUE(ListOf(SchemaClass::CScene)->GetHead() == nullptr);
    EXPECT_EQ(ChainNames(ListOf(SchemaClass::CScene)), expected);
    EXPECT_EQ(expected.front(), "s_baseobject_blk1_begin");
    EXPECT_EQ(expected.back(), "Render_text");

    // Written, a zeroed scene gives the object's variables and then the group's text;
    // the markers and the heading give no line.
    alignas(16) unsigned char scene[sizeof(CScene)] = {};
    // The memory stream allocates this buffer and updates both variables, but their values can be
    // relied on only after a flush or a close. The stream is therefore closed before the text is
    // compared, and the buffer is then released with free.
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(ListOf(SchemaClass::CScene)->WriteVariablesToStream(scene, stream));
    std::fclose(stream);
    // Zeroed memory is written as 0 for whole numbers, 0.000000 for single floats and nothing for
    // texts. An empty text still leaves the space after its name, so "Name " ends in a blank that
    // must stay in the literal. The marker s_baseobject_blk1_begin is in the list of names above
    // but has no line here.
    EXPECT_EQ(std::string(text, size),
              "    Name \n    Position 0 0 0 0\n    Rotation 0 0 0 0\n    Scale 0 0 0 0\n"
              "    Hidden 0\n    Optimized 0\n    Optimized_source 0\n    Frozen 0\n"
              "    Layer 0\n    Schematic_collapsed 0\n    Schematic_position_X 0.000000\n"
              "    Schematic_position_Y 0.000000\n    Object_class_modifier \n"
              "    LUA_class \n    LUA_initializer \n    LUA_params \n    Icon_string \n"
              "    Render_text \n");
    free(text);
}

TEST_F(PropertyListSchemaTest, TemplateLookupsReachEveryBaseList)
{
    using namespace PropertyListTestData;
    // The class to search from, the name to look for, and the class whose own list must hold the
    // descriptor that is found.
    struct Case
    {
        SchemaClass schemaClass;
        const char* name;
        SchemaClass owner;
    };
    // The rows climb different distances. Character_template_properties is found in the starting
    // list, while Type passes CMeshTemplate and CBaseTemplate before it is met in CTemplatePlug,
    // three parents up. Version takes four steps from CPointLightTemplate, because the light
    // templates go through CGroupTemplate as well.
    const Case cases[] = {
        {SchemaClass::CBaseCharacterTemplate, "Type", SchemaClass::CTemplatePlug},
        {SchemaClass::CBaseCharacterTemplate, "Object_template_properties", SchemaClass::CBaseTemplate},
        {SchemaClass::CBaseCharacterTemplate, "Attributes", SchemaClass::CMeshTemplate},
        {SchemaClass::CBaseCharacterTemplate, "Character_template_properties",
         SchemaClass::CBaseCharacterTemplate},
        {SchemaClass::CPointLightTemplate, "Version", SchemaClass::CTemplatePlug},
        {SchemaClass::CSpotLightTemplate, "Format_version", SchemaClass::CBaseTemplate},
        {SchemaClass::CDirectionalLightTemplate, "Name", SchemaClass::CTemplatePlug},
        {SchemaClass::GameCamera, "camFOV", SchemaClass::PerspectiveCamera},
        {SchemaClass::TPPGameCamera, "drawMode", SchemaClass::CCamera},
        {SchemaClass::CEngineFeel, "Name", SchemaClass::CFeel},
    };
    for (const Case& c : cases)
    {
        // Stands in for an object of the class. Only its address is used in the checks, so a few
        // uninitialised bytes are enough and no real template or camera has to be made.
        unsigned char object[8];
        void* base = object;
        const CPropertyDescriptor* found = ListOf(c.schemaClass)->FindProperty(c.name, base);
        ASSERT_NE(found, nullptr) << GetSchemaClassName(c.schemaClass) << " " << c.name;
        EXPECT_TRUE(Owns(ListOf(c.owner), found)) << c.name;
        // The lookup receives base as a variable it could change. For a variable that belongs
        // directly to the class or one of its parents, the address must still be that of the whole
        // object, however many parents were climbed.
        EXPECT_EQ(base, object);
    }
    // The failing case: Render_text belongs to the group object's list, which is not among the
    // parents of a character template. The lookup must go through the whole chain, return null and
    // leave base as it was.
    unsigned char object[8];
    void* base = object;
    EXPECT_EQ(ListOf(SchemaClass::CBaseCharacterTemplate)->FindProperty("Render_text", base), nullptr);
    EXPECT_EQ(base, object);

    // The template header: three variables with the header flag.
    const CPropertyList* plug = ListOf(SchemaClass::CTemplatePlug);
    EXPECT_EQ(OwnNames(plug), (std::vector<std::string>{"Type", "Name", "Version"}));
    for (const CPropertyDescriptor* d = plug->GetHead(); d; d = d->GetNext())
        EXPECT_EQ(d->GetFlags(), PROPERTY_FLAGS_HEADER);
    EXPECT_EQ(OwnNames(ListOf(SchemaClass::CCamera)),
              (std::vector<std::string>{"cameraType", "cameraKind", "camPosition", "camRotation", "camZoom",
                                        "width", "height", "aspect", "renderMode", "drawMode"}));
}

TEST_F(PropertyListSchemaTest, SettingsGroupListsBeginWithTheirHeads)
{
    using namespace PropertyListTestData;
    // heads holds just the opening names of a list in their order. The list may go on after them,
    // so variables added at the end do not disturb this test, while one inserted among the first
    // names does.
    struct Case
    {
        SchemaClass schemaClass;
        std::vector<std::string> heads;
    };
    const Case cases[] = {
        {SchemaClass::CFeel, {"Name"}},
        {SchemaClass::CMainFeel, {"Main_data_directory", "Data_directories", "Templates_directory"}},
        {SchemaClass::CEngineFeel,
         {"Use_SSE_extension", "Skeletal_normals_animation", "Save_bin_animations"}},
        {SchemaClass::CRenderingFeel, {"Miscellaneous"}},
        {SchemaClass::CEditFeel, {"Capture_focus", "Snap", "Snap_to_ground"}},
        {SchemaClass::CSceneMainFeel, {"s_scene_blk1_begin", "AI", "Disable_AI_Map"}},
        {SchemaClass::CGameFeel, {"Start_game_in_fullscreen", "ScreenWidth", "ScreenHeight"}},
        {SchemaClass::CGameDebugFeel, {"Ask_before_switching", "Precache_effect3dvis", "Force_freelook"}},
        {SchemaClass::CGlobalFeel,
         {"Music_files_extension", "Effects_rendering", "Maximum_number_of_effects_per_frame"}},
        {SchemaClass::CUserInterfaceFeel,
         {"Commercial_screens", "Commercial_screen_params", "Commercial_screen_music"}},
    };
    for (const Case& c : cases)
    {
        const std::vector<std::string> names = OwnNames(ListOf(c.schemaClass));
        // Has to stop the test when a list is too short, because begin() + heads.size() below
        // would otherwise point past the end of names.
        ASSERT_GE(names.size(), c.heads.size()) << GetSchemaClassName(c.schemaClass);
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + c.heads.size()), c.heads)
            << GetSchemaClassName(c.schemaClass);
    }
    // The second variable of the Rendering list (after its heading).
    EXPECT_EQ(OwnNames(ListOf(SchemaClass::CRenderingFeel))[2], "Lightmapped_objects_threshold");

    // Every key variable shares one table of the 144 key names, value = position.
    unsigned char object[8];
    void* base = object;
    // Any key variable would serve for reading the table. Move_forward is looked up here and Jump
    // further down, and the two are then compared.
    const CPropertyDescriptor* key = ListOf(SchemaClass::CGameFeel)->FindProperty("Move_forward", base);
    ASSERT_NE(key, nullptr);
    // The kind is what makes the static_cast below valid. On a descriptor of another kind,
    // GetNames would read memory that is not an enum property's.
    ASSERT_EQ(key->GetKind(), PROPERTY_ENUM);
    const char* const* names = static_cast<const CEnumProperty*>(key)->GetNames();
    ASSERT_NE(names, nullptr);
    // The table ends with a null pointer, which the loop finds but does not count. With 144 names
    // the valid positions are 0 to 143 and the null stands at 144, so the two positions checked
    // below lie inside the table.
    int32_t count = 0;
    while (names[count])
        ++count;
    EXPECT_EQ(count, 144);
    EXPECT_STREQ(names[23], "W");
    EXPECT_STREQ(names[141], "MOUSE KEY 0");
    const CPropertyDescriptor* jump = ListOf(SchemaClass::CGameFeel)->FindProperty("Jump", base);
    ASSERT_NE(jump, nullptr);
    // Compares the addresses of the tables, not their words. Two separate tables with equal
    // contents would fail here.
    EXPECT_EQ(static_cast<const CEnumProperty*>(jump)->GetNames(), names);
}

TEST_F(PropertyListSchemaTest, SettingsDescriptorsSitAtTheirMembers)
{
    using namespace PropertyListTestData;
    struct Case
    {
        SchemaClass schemaClass;
        size_t objectSize;
    };
    // Pairs each settings class with its compiled size, so the descriptors are measured against
    // the real layout. A settings class added to the schemas needs its own row to be covered.
    const Case cases[] = {
        {SchemaClass::CMainFeel, sizeof(CMainFeel)},
        {SchemaClass::CEngineFeel, sizeof(CEngineFeel)},
        {SchemaClass::CRenderingFeel, sizeof(CRenderingFeel)},
        {SchemaClass::CEditFeel, sizeof(CEditFeel)},
        {SchemaClass::CSceneMainFeel, sizeof(CSceneMainFeel)},
        {SchemaClass::CGameFeel, sizeof(CGameFeel)},
        {SchemaClass::CGameDebugFeel, sizeof(CGameDebugFeel)},
        {SchemaClass::CGlobalFeel, sizeof(CGlobalFeel)},
        {SchemaClass::CUserInterfaceFeel, sizeof(CUserInterfaceFeel)},
    };
    for (const Case& c : cases)
    {
        // Root first, members never overlap and all lie inside the object; a text
        // pointer keeps its 8 bytes (its size is a whole pointer).
        std::vector<const CPropertyList*> chain;
        for (const CPropertyList* list = ListOf(c.schemaClass); list; list = list->GetParent())
            chain.insert(chain.begin(), list);
        // The first variable may not start inside the first pointer-sized part of the object. From
        // there, end holds the first byte after the last variable seen, and it carries on from a
        // parent's list into the child's.
        int32_t end = static_cast<int32_t>(sizeof(void*));
        for (const CPropertyList* list : chain)
            for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
            {
                // Entries without storage, such as headings, have size 0 and must not move end.
                // For the others, a 4-byte variable at offset 8 sets end to 12: a next offset of
                // 12 or 16 passes, since padding is allowed, and 10 fails. The lists therefore
                // have to follow the order of the members in memory.
                const int32_t size = d->GetSize();
                if (size == 0)
                    continue;
                EXPECT_GE(d->GetOffset(), end) << GetSchemaClassName(c.schemaClass) << "::" << d->GetName();
                end = d->GetOffset() + size;
            }
        // Since end grew with each variable, checking its last value is enough to keep the final
        // variable inside the object. Equality is allowed when nothing follows that variable.
        EXPECT_LE(end, static_cast<int32_t>(c.objectSize)) << GetSchemaClassName(c.schemaClass);
    }

    unsigned char object[8];
    void* base = object;
    // The overlap check would still pass if a descriptor pointed into a gap or if neighbours were
    // moved together. Comparing with the offset of the named member ties the descriptor to the
    // real field.
    const CPropertyDescriptor* sse =
        ListOf(SchemaClass::CEngineFeel)->FindProperty("Use_SSE_extension", base);
    ASSERT_NE(sse, nullptr);
    EXPECT_EQ(sse->GetOffset(), PROPERTY_OFFSET(CEngineFeel, Use_SSE_extension));
    const CPropertyDescriptor* name = ListOf(SchemaClass::CFeel)->GetHead();
    EXPECT_EQ(name->GetOffset(), PROPERTY_OFFSET(CFeel, Name));
    EXPECT_EQ(name->GetKind(), PROPERTY_STRING);
    EXPECT_EQ(static_cast<const CStringProperty*>(name)->GetWidth(), 60);
    EXPECT_EQ(name->GetFlags(), PROPERTY_FLAGS_TOOLS);
}

TEST(PropertyListTest, RefreshAllWalksOwnListThenParentsAndDescends)
{
    using namespace PropertyListTestData;
    // Declared before the lists, and locals are destroyed in reverse order, so the vector outlives
    // the lists whose probes refer to it.
    std::vector<std::pair<std::string, void*>> calls;
    CPropertyList root;
    CPropertyList nested;
    CPropertyList own;
    own.SetParent(&root);
    root.Append(new CRefreshProbe("root", calls));
    // The probe is given offset 4 inside the nested list so that the test can show this offset is
    // not added to the base that Refresh receives.
    nested.Append(new CRefreshProbe("nested", calls))->Place(4);
    own.Append(new CRefreshProbe("own", calls));
    // The block refers to the nested list and is appended after the probe in own, so its contents
    // are expected second. Its offset of 16 gives the position of the nested data inside the
    // object.
    CBlockProperty* block = new CBlockProperty("Block", &nested);
    block->Place(16);
    own.Append(block);

    alignas(8) unsigned char object[64] = {};
    CPropertyList::RefreshAll(&own, object);
    // The class's own entries are refreshed in list order, the block is entered at its place among
    // them, and the parent comes last, the opposite of the root-first order of ChainNames. The
    // nested probe gets object + 16, the block's address, and not object + 20, because adding the
    // descriptor's own offset of 4 is left to Refresh.
    const std::vector<std::pair<std::string, void*>> expected = {
        {"own", object}, {"nested", object + 16}, {"root", object}};
    EXPECT_EQ(calls, expected);
}
