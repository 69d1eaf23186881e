// The state switches of scene objects: counted total disabling with its events and log
// lines, hiding and selection rules, the property update, blending over time, the game
// start kinds, the editor icons and reading and writing variables by name.
#include "../script/ScriptHostFixture.h"

#include "core/GlobalTimer.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "schemas/PropertySchemas.h"
#include "scene/ObjectsBindings.h"

#include <cmath>
#include <filesystem>
#include <string>

namespace baseobjectstatetest
{
// Gives the templates of these tests a line colour that differs from every default.
void PaintTemplate(CBaseTemplate& objectTemplate)
{
    // The three parts are all different, so a check on one channel shows that a colour came from
    // the template. Later tests expect 0.75 in z and 0.5 in y, while a selected object shows 1.0
    // in x instead of 0.25.
    objectTemplate.Wireframe_color[0] = 0.25f;
    objectTemplate.Wireframe_color[1] = 0.5f;
    objectTemplate.Wireframe_color[2] = 0.75f;
}
} // namespace baseobjectstatetest

// Fixture for objects that share one template. The template is a member here and objects keep only
// a plain pointer to it, so each test must be finished with its objects before the fixture goes
// away.
class BaseObjectStateTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        BuildPropertySchemas();
        // The root is the scene, where walks up the tree stop.
        root.typeBits = TYPE_SCENE;
        baseobjectstatetest::PaintTemplate(crateTemplate);
    }

    // An object of crateTemplate (holding a reference, as template-made objects do).
    std::unique_ptr<CBaseObject> MakeCrate(int32_t id, const char* name, const char* scriptClass = "")
    {
        // MakeObject knows nothing of the template, so the pointer is set by hand and the
        // reference must be counted by hand too. A dying object gives one reference back, and
        // without AddRef the template's count would no longer match.
        auto object = MakeObject(id, name, scriptClass);
        object->objectTemplate = &crateTemplate;
        crateTemplate.AddRef();
        // Type masks are compared with these bits. The selection filter and the blending test rely
        // on the crate answering to TYPE_NULL and not to TYPE_MESH.
        object->typeBits = TYPE_NULL;
        return object;
    }

    // Unlinking needs the live object, so it comes before the reset. The pointer is taken by
    // reference and is null in the caller afterwards.
    void Drop(std::unique_ptr<CBaseObject>& object)
    {
        Unlink(object.get());
        object.reset();
    }

    CBaseTemplate crateTemplate{9, "crate", nullptr};
};

TEST_F(BaseObjectStateTest, TotalDisableNestsAndChangesStateOnce)
{
    // The class has to be registered before the script runs, because "function CDisabled:..."
    // stores into a table that must already exist.
    gLua.RegisterClass("CDisabled", "CBaseObject");
    Run("disables = 0 enables = 0 "
        "function CDisabled:OnTotalDisable() disables = disables + 1 end "
        "function CDisabled:OnTotalEnable() enables = enables + 1 end");
    auto crate = MakeCrate(50, "Crate", "CDisabled");
    // Throws away what creating the object may have printed, so the counts below cover only the
    // switching.
    console.TakeLines();

    // The result says whether the state changed, not whether the call was counted. The count goes
    // 0, 1, 2, 1 over these three calls, and only the first step leaves zero, so only that one
    // returns true.
    EXPECT_TRUE(crate->TotalDisable(true, false));
    EXPECT_FALSE(crate->TotalDisable(true, false));
    EXPECT_FALSE(crate->TotalDisable(false, false));
    EXPECT_TRUE(crate->IsTotallyDisabled());
    EXPECT_TRUE(crate->IsHidden());
    EXPECT_EQ(crate->TotallyDisabledCount(), 1);
    // The template counts disabled objects, not calls: two disables of the same crate still give
    // 1.
    EXPECT_EQ(crateTemplate.disabledRefCount, 1);
    EXPECT_EQ(GlobalText("disables"), "1");
    EXPECT_EQ(GlobalText("enables"), "0");

    // A disabled object is never shown by Hide, but may still be hidden.
    crate->Hide(false, false);
    EXPECT_TRUE(crate->IsHidden());

    // This takes the count from 1 to 0, which is the real change back: the object is shown again,
    // the template's count drops and OnTotalEnable runs once.
    EXPECT_TRUE(crate->TotalDisable(false, false));
    EXPECT_FALSE(crate->IsTotallyDisabled());
    EXPECT_FALSE(crate->IsHidden());
    EXPECT_EQ(crateTemplate.disabledRefCount, 0);
    EXPECT_EQ(GlobalText("enables"), "1");

    // One enable too many. The count is already zero, so nothing changes, the result is false and
    // a single red line reports it.
    EXPECT_FALSE(crate->TotalDisable(false, false));
    // Taking the lines also empties the console, so they are kept in a variable for the several
    // checks that follow.
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(lines, "Total disable: Crate"), 1);
    EXPECT_EQ(ScriptConsole::Count(lines, "Total enable: Crate"), 1);
    // Five calls were made but only two changed the state, and the number of timing lines matches
    // the changes.
    EXPECT_EQ(ScriptConsole::Count(lines, "TotalDisable time = "), 2);
    ASSERT_EQ(ScriptConsole::Count(lines, "Crate: TotallyDisabledCounter reached zero"), 1);
    for (const ConsoleLine& line : lines)
    {
        // The search minds case and the space, so it finds "Total disable: Crate" but neither
        // "TotalDisable time" nor "TotallyDisabledCounter".
        if (line.text.find("Total disable") != std::string::npos)
        {
            EXPECT_EQ(line.colour, COLOR_YELLOW);
        }
        if (line.text.find("reached zero") != std::string::npos)
        {
            EXPECT_EQ(line.colour, COLOR_RED);
        }
    }
    Drop(crate);
}

TEST_F(BaseObjectStateTest, TotalDisableCounterStopsAt255AndWalksTheSubtree)
{
    auto crate = MakeCrate(51, "Stacked");
    // Setting the counter directly gets near the limit without 254 calls. It also skips the
    // hiding, the events and the template's count, which this part does not look at.
    crate->TotallyDisabledCounter = 254;
    // 254 becomes 255. The object already counted as disabled, so the result is false although the
    // counter moved.
    EXPECT_FALSE(crate->TotalDisable(true, false));
    console.TakeLines();
    // At 255 the counter stays where it is instead of wrapping round to zero, which would make the
    // object look enabled. The refusal is reported once.
    EXPECT_FALSE(crate->TotalDisable(true, false));
    EXPECT_EQ(crate->TotallyDisabledCount(), 255);
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "Stacked: TotallyDisabledCounter cannot exceed 255"),
              1);
    // Back to zero by hand, so that the next disable is a real change and returns true.
    crate->TotallyDisabledCounter = 0;

    // The crate takes over the child with AddChild and destroys it when dropped, so the test never
    // deletes it.
    auto* child = new CBaseObject();
    child->SetID(52);
    crate->AddChild(child);
    // The second argument carries the switch down the tree, and the child is disabled and hidden
    // along with its parent.
    EXPECT_TRUE(crate->TotalDisable(true, true));
    EXPECT_TRUE(child->IsTotallyDisabled());
    EXPECT_TRUE(child->IsHidden());
    EXPECT_TRUE(crate->TotalDisable(false, true));
    EXPECT_FALSE(child->IsTotallyDisabled());
    crate->TotallyDisabledCounter = 0;
    Drop(crate);
}

TEST_F(BaseObjectStateTest, SelectionRefusesWhatTheEditorMayNotPick)
{
    // Each case pairs a label for the failure message with a step that makes the crate unpickable.
    // The step is a plain function pointer, so the lambdas cannot capture and are handed the
    // object and the manager instead.
    struct Case
    {
        const char* what;
        void (*prepare)(CBaseObject&, CObjectManager&);
    };
    // The first three cases mark the object itself, the last two change the manager. The filter
    // case works because MakeCrate gives the crate the type TYPE_NULL.
    const Case refused[] = {
        {"frozen", [](CBaseObject& o, CObjectManager&) { o.Frozen = 1; }},
        {"group member", [](CBaseObject& o, CObjectManager&) { o.flagByte1 |= OBJFLAG1_GROUP_MEMBER; }},
        {"merged", [](CBaseObject& o, CObjectManager&) { o.Optimized = 1; }},
        {"locked layer", [](CBaseObject&, CObjectManager& m) { m.SetLayerFlag(0, 1, true); }},
        {"filtered", [](CBaseObject&, CObjectManager& m) { m.SetSelectionFilter(TYPE_NULL, false, false); }},
    };
    for (const Case& c : refused)
    {
        auto crate = MakeCrate(53, "Picked");
        c.prepare(*crate, manager);
        crate->Select(SELMODE_SELECT);
        EXPECT_FALSE(crate->IsSelected()) << c.what;
        // The template is attached after the object is made, and the frozen case only sets a
        // field, so the 0.75 must arrive through Select. A refused selection still refreshes the
        // object's normal colour.
        EXPECT_EQ(crate->displayColor.z, 0.75f) << c.what;
        // The manager outlives each turn of the loop, so its layer flag and filter are put back.
        // The marks on the crate vanish with it.
        manager.SetLayerFlag(0, 1, false);
        manager.SetSelectionFilter(0, false, false);
        Drop(crate);
    }

    auto crate = MakeCrate(54, "Free");
    auto* child = new CBaseObject();
    child->SetID(55);
    crate->AddChild(child);
    // SELMODE_DOWNTREE is combined with the mode and selects the child too.
    crate->Select(SELMODE_SELECT | SELMODE_DOWNTREE);
    EXPECT_TRUE(crate->IsSelected());
    EXPECT_TRUE(child->IsSelected());
    EXPECT_EQ(crate->displayColor.x, 1.0f);
    // Without SELMODE_DOWNTREE the toggle touches the crate alone, so the child stays selected.
    crate->Select(SELMODE_TOGGLE);
    EXPECT_FALSE(crate->IsSelected());
    EXPECT_TRUE(child->IsSelected());
    // Selects the crate again, so that freezing has a selection to take away.
    crate->Select(SELMODE_TOGGLE);
    crate->Freeze(true);
    EXPECT_FALSE(crate->IsSelected());
    crate->Select(SELMODE_SELECT);
    // The child is still selected from the down-tree call above, so it is the hiding of the
    // subtree that deselects it.
    crate->Hide(true, true);
    EXPECT_FALSE(child->IsSelected());
    EXPECT_TRUE(child->IsHidden());

    // With no colour of its own the crate answers with the template's. Once editorColor is set,
    // the child, which has no template, gets the parent's 0.1 when asked with true.
    EXPECT_EQ(crate->GetEditorColor().z, 0.75f);
    crate->editorColor = Vector(0.1f, 0.2f, 0.3f, 1.0f);
    EXPECT_EQ(child->GetEditorColor(true).x, 0.1f);
    Drop(crate);
}

TEST_F(BaseObjectStateTest, PropertyUpdateCleansNameClampsLayerAndRotation)
{
    auto crate = MakeCrate(56, "Old");
    // Writes straight into the name field, past Rename, so that UpdateProperties has to clean the
    // name and make the object findable under it. The space, the dot and the question mark each
    // turn into an underscore.
    std::snprintf(crate->Name, sizeof(crate->Name), "%s", "a b.c?d");
    // Layer 7 is not kept and falls back to 0, whereas layer 2 is accepted in the test of
    // attributes by name.
    crate->Layer = 7;
    // Angles are brought into one turn: -90 + 360 = 270 and 370 - 360 = 10.
    crate->Rotation = Vector(-90.0f, 370.0f, 0.0f, 1.0f);
    crate->UpdateProperties();
    EXPECT_STREQ(crate->Name, "a_b_c_d");
    EXPECT_EQ(manager.FindObjectByName("a_b_c_d"), crate.get());
    EXPECT_EQ(crate->Layer, 0);
    EXPECT_FLOAT_EQ(crate->Rotation.x, 270.0f);
    EXPECT_FLOAT_EQ(crate->Rotation.y, 10.0f);
    EXPECT_EQ(crate->displayColor.y, 0.5f);
    Drop(crate);
}

TEST_F(BaseObjectStateTest, BlendingFadesFromTheCurrentValue)
{
    auto crate = MakeCrate(57, "Faded");
    // An object that was never blended is fully opaque.
    EXPECT_EQ(crate->GetBlendValue(2), 1.0f);
    // The second argument is the alpha to fade out to, so opacity is its opposite: alpha 1 ends at
    // opacity 0. The mask with all bits set lets every type through.
    crate->BlendObject(2.0f, 1.0f, 0, 0xFFFFFFFFu);
    // Samples are taken relative to the stored start, so they do not depend on how far the clock
    // has moved. After 1 of 2 seconds the opacity is 1 - 1/2 = 0.5, and past the end it stays at
    // 0.
    const CGameTime start = crate->blend[0].start;
    const struct
    {
        double seconds;
        float opacity;
    } samples[] = {{0.0, 1.0f}, {1.0, 0.5f}, {2.0, 0.0f}, {5.0, 0.0f}};
    for (const auto& s : samples)
        EXPECT_NEAR(crate->GetBlendValueAt(2, start + static_cast<float>(s.seconds)), s.opacity, 1e-5)
            << s.seconds;
    EXPECT_EQ(crate->GetBlendDestAlpha(0), 1.0f);
    // The camera's channel is separate: the fade just started on channel 0 does not show in its
    // target.
    EXPECT_EQ(crate->GetBlendDestAlpha(BLEND_FLAG_AUTOMATIC_CAMERA), 0.0f);

    // Halfway a second blend starts from where the first one is.
    crate->blend[0].start = gGlobalTimer.GetGameTime() - 1.0f;
    crate->BlendObject(2.0f, 0.0f, 0, TYPE_NULL);
    EXPECT_NEAR(crate->blend[0].from, 0.5f, 0.01f);

    // After this very short blend the value reads exactly 1.0, with no tolerance, although the
    // earlier fade stood near 0.5.
    crate->BlendObject(0.01f, 2.0f, 0, TYPE_NULL);
    EXPECT_EQ(crate->GetBlendValue(0), 1.0f);
    // The crate's type is TYPE_NULL, so a blend meant for TYPE_MESH passes it by.
    crate->BlendObject(1.0f, 0.3f, 0, TYPE_MESH);
    EXPECT_EQ(crate->GetBlendValue(0), 1.0f);

    // The camera's channel leaves templates that never blend automatically alone.
    auto* child = new CBaseObject();
    child->SetID(58);
    child->typeBits = TYPE_NULL;
    crate->AddChild(child);
    crateTemplate.Never_blend_automatically = 1;
    // A zero duration takes effect at once: 1 - 0.6 = 0.4. The crate is skipped because of its
    // template, but the walk still goes on to the child, which has no template to forbid it.
    crate->BlendObject(0.0f, 0.6f, BLEND_FLAG_DOWNTREE | BLEND_FLAG_AUTOMATIC_CAMERA, 0xFFFFFFFFu);
    EXPECT_EQ(crate->blend[1].active, 0);
    EXPECT_EQ(child->blend[1].active, 1);
    EXPECT_NEAR(child->GetBlendValue(2), 0.4f, 1e-6);
    Drop(crate);
}

TEST_F(BaseObjectStateTest, GameStartKinds)
{
    gLua.RegisterClass("CStarted", "CBaseObject");
    // The template names the classes and the object's modifier edits them: "-Enemy" takes one out
    // and "+Guard" adds one. The result is " CutsceneOnly Guard ", with a space at both ends.
    CTextProperty::AssignText(crateTemplate.Object_class, "Enemy CutsceneOnly");
    auto crate = MakeCrate(59, "Actor", "CStarted");
    CTextProperty::AssignText(crate->Object_class_modifier, "-Enemy +Guard");
    // Marks a blend as running, to show that it is no longer active after the start of kind 0.
    crate->blend[0].active = 1;

    crate->GameStart(CGameTime(), -3, false);
    EXPECT_EQ(crate->IsOnUpdateList, 1);
    EXPECT_TRUE(crate->IsSavedInGame());
    crate->GameStart(CGameTime(), 0, false);
    EXPECT_STREQ(crate->CurrentClass, " CutsceneOnly Guard ");
    EXPECT_EQ(crate->blend[0].active, 0);
    // A start of kind 3 leaves this object totally disabled and takes it off the update list that
    // the first start put it on.
    crate->GameStart(CGameTime(), 3, false);
    EXPECT_TRUE(crate->IsTotallyDisabled());
    EXPECT_EQ(crate->IsOnUpdateList, 0);

    crate->GameStop();
    EXPECT_EQ(crate->IsOnVisibleList, 0);
    // Both counts are cleared together. An object that dies disabled lowers its template's count,
    // so the two have to agree when the crate is dropped.
    crate->TotallyDisabledCounter = 0;
    crateTemplate.disabledRefCount = 0;
    Drop(crate);
}

TEST_F(BaseObjectStateTest, AttributesByName)
{
    auto crate = MakeCrate(60, "Attributed");
    crate->SetObjectAttribute("LUA_params", "speed=3");
    EXPECT_STREQ(crate->GetStringObjectAttribute("LUA_params"), "speed=3");
    EXPECT_STREQ(crate->GetStringObjectAttribute("Name"), "Attributed");
    // Position exists but is not text, so it gives null just as an unknown name does. A caller
    // cannot tell the two apart from the result.
    EXPECT_EQ(crate->GetStringObjectAttribute("Position"), nullptr);
    EXPECT_EQ(crate->GetStringObjectAttribute("NoSuchVariable"), nullptr);

    crate->SetObjectAttribute("Position", "1.5 2 3 1");
    // Reading a vector as a single number gives its first part, here 1.5.
    EXPECT_FLOAT_EQ(crate->GetFloatObjectAttribute("Position"), 1.5f);
    const Vector position = crate->GetVectorObjectAttribute("Position");
    EXPECT_FLOAT_EQ(position.z, 3.0f);
    // Layer is not a vector, so the fallback comes back: zero with w at 1.
    const Vector none = crate->GetVectorObjectAttribute("Layer");
    EXPECT_EQ(none.w, 1.0f);
    EXPECT_EQ(none.x, 0.0f);
    crate->SetObjectAttribute("Layer", "2");
    EXPECT_EQ(crate->Layer, 2);
    EXPECT_EQ(crate->GetFloatObjectAttribute("NoSuchVariable"), 0.0f);
    // Writing to an unknown name is allowed and has no result to check; the test only needs the
    // call to return.
    crate->SetObjectAttribute("NoSuchVariable", "5");

    // This writes to the template itself through the object, so any other object sharing the
    // template would see 42.5 as well.
    crate->SetTemplateAttribute("Max_selection_distance", "42.5");
    EXPECT_FLOAT_EQ(crate->GetFloatTemplateAttribute("Max_selection_distance"), 42.5f);
    EXPECT_FLOAT_EQ(crate->GetMaxSelectionDistance(), 42.5f);
    EXPECT_EQ(crate->GetStringTemplateAttribute("Max_selection_distance"), nullptr);
    Drop(crate);
}

TEST_F(BaseObjectStateTest, FlagsDebugTextAndOptimisationQueries)
{
    auto crate = MakeCrate(61, "Flags");
    crate->SetNoticeable(true);
    crate->SetUsable(true);
    crate->SetAnimatingFlag(true);
    EXPECT_TRUE(crate->IsNoticeable());
    EXPECT_TRUE(crate->IsUsable());
    EXPECT_NE(crate->flagByte1 & OBJFLAG1_ANIMATING, 0);
    crate->SetAlwaysVisible(true);
    EXPECT_TRUE(crate->IsAlwaysVisible());
    crate->EnableCollision(false, 0, 0, false);
    EXPECT_EQ(crate->flagByte1 & OBJFLAG1_COLLISION_ENABLED, 0);

    // The debug text falls back to the name as long as no debug string is set, and an empty string
    // brings the fallback back.
    EXPECT_STREQ(crate->GetDebugText(), "Flags");
    crate->SetDebugString("busy");
    EXPECT_STREQ(crate->GetDebugText(), "busy");
    crate->SetDebugString("");
    EXPECT_STREQ(crate->GetDebugText(), "Flags");

    crate->Optimized = 1;
    // 61 is the crate's own ID, so the source can be found. No object here has ID 999, and
    // validation then returns false.
    crate->Optimized_source = 61;
    EXPECT_TRUE(crate->ValidateOptimizedObject());
    crate->Optimized_source = 999;
    EXPECT_FALSE(crate->ValidateOptimizedObject());
    crate->Optimized = 3;
    EXPECT_TRUE(crate->IsOptimizationResult());

    crate->AddIconTexture("");
    EXPECT_EQ(crate->Icon_string, nullptr) << "an empty first name makes no icon string";
    // The comma goes in front of a name once the string exists, so two names give one comma and
    // "Light" alone gives none.
    crate->AddIconTexture("Light");
    crate->AddIconTexture("Sound");
    EXPECT_STREQ(crate->Icon_string, "Light,Sound");
    crate->AddIconTexture("");
    EXPECT_STREQ(crate->Icon_string, "Light,Sound,") << "with icons, an empty name still adds its separator";
    crate->ClearIconTextureString();
    EXPECT_EQ(crate->Icon_string, nullptr);

    EXPECT_FALSE(crate->SpecialBlendMode());
    // The answer is read from the template at each call, so changing the template changes it for
    // an existing object.
    crateTemplate.Special_blend_mode = 1;
    EXPECT_TRUE(crate->SpecialBlendMode());

    crate->ResetRenderData(true);
    EXPECT_EQ(crate->renderDataHeld, 1);
    // Once the template's resources are released, the same reset leaves no render data held, and
    // asking for it again is refused.
    crateTemplate.stateFlags |= TEMPLATE_STATE_RESOURCES_RELEASED;
    crate->ResetRenderData(true);
    EXPECT_EQ(crate->renderDataHeld, 0);
    EXPECT_FALSE(crate->EnsureRenderData());
    Drop(crate);
}

TEST_F(BaseObjectStateTest, IconNamesLoadOneIconEachOutsideTheGame)
{
    namespace fs = std::filesystem;
    const fs::path system = folder.Root() / "system";
    fs::create_directories(system / "ObjectIcons");
    fs::create_directories(folder.Root() / "textures" / "system");
    // A 2 x 2 uncompressed 24-bit picture.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    tga += std::string(12, '\x40');
    // "Missing" is left out on purpose, since the icon list below names it.
    for (const char* name : {"Light", "Sound", "Cutscene", "Path"})
        folder.Write(std::string("system/ObjectIcons/") + name + ".tga", tga);
    folder.Write("textures/system/dummy.tga", tga);
    ASSERT_TRUE(gFileSystem.MountDirectory("system", system.string().c_str()));
    ASSERT_TRUE(gFileSystem.MountDirectory("textures", (folder.Root() / "textures").string().c_str()));
    ASSERT_EQ(InitEngineCoreWithDevice(std::make_unique<platform::RecordingRenderDevice>(64, 64)), 0);
    CTextureManager textures;
    textures.RegisterSystemTextures();
    // The global will point at a local object, so the old value is kept and put back before that
    // object ends.
    CTextureManager* savedTextures = gTextureManager;
    gTextureManager = &textures;

    auto crate = MakeCrate(62, "Iconic");
    // Comma, space and both together separate names, which gives four. Missing has no file and
    // takes no slot, so three icons remain and Path is at index 2.
    CTextProperty::AssignText(crate->Icon_string, "Light, Sound,Missing Path");
    console.TakeLines();
    crate->UpdateProperties();
    ASSERT_EQ(crate->iconTextures.GetCount(), 3);
    const int32_t light = crate->iconTextures[0];
    EXPECT_EQ(textures.GetTexture(light)->GetBindRefs(), 1);
    // The manager's name for the texture is in lower case with backslashes, unlike the path
    // written to disk above.
    EXPECT_STREQ(textures.GetTexture(crate->iconTextures[2])->GetName(), "system\\objecticons\\path.tga");
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "Cannot load texture"), 1);

    // A cutscene-only object shows the one cutscene icon; the old icons are given back.
    CTextProperty::AssignText(crateTemplate.Object_class, "CutsceneOnly");
    crate->UpdateProperties();
    ASSERT_EQ(crate->iconTextures.GetCount(), 1);
    EXPECT_EQ(textures.GetTexture(light)->GetBindRefs(), 0);
    // Icon_string was never changed, so removing the class again is enough to bring back all three
    // icons.
    CTextProperty::AssignText(crate->Object_class_modifier, "-CutsceneOnly");
    crate->UpdateProperties();
    EXPECT_EQ(crate->iconTextures.GetCount(), 3);

    // Names that would leave the icon folder are refused.
    CTextProperty::AssignText(crate->Icon_string, "..\\..\\secret");
    crate->UpdateProperties();
    EXPECT_EQ(crate->iconTextures.GetCount(), 0);

    // The game shows no icons.
    CTextProperty::AssignText(crate->Icon_string, "Light");
    const int32_t savedMode = gEngineMode;
    gEngineMode = ENGINE_LOCAL_GAME;
    crate->UpdateProperties();
    gEngineMode = savedMode;
    EXPECT_EQ(crate->iconTextures.GetCount(), 0);

    // The crate goes while the global still points at the textures. The textures are shut down
    // before the engine core, and the folders are unmounted last.
    Drop(crate);
    gTextureManager = savedTextures;
    textures.Shutdown();
    CloseEngineCore();
    gFileSystem.UnmountDirectory("system");
    gFileSystem.UnmountDirectory("textures");
}
