// Item, weapon, weapon-module and vehicle templates: defaults and type words, the object
// class by vehicle type, the helicopter's AI control, the hand matrix, inventory icons
// and the item initializer with its forced choices, limits and script event.
#include "script/ScriptHostFixture.h"

#include "characters/WeaponObject.h"
#include "core/RandomStreams.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "mesh/ItemObject.h"
#include "mesh/ItemTemplate.h"
#include "mesh/VehicleTemplate.h"
#include "mesh/WeaponModuleObject.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "movement/VehicleKinds.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "schemas/PropertySchemas.h"

#include <cstring>
#include <memory>
#include <string>

namespace itemtemplatetest
{

// A template as the template manager makes it from a file that has been read.
template <typename T> std::unique_ptr<T> MakeLoaded(const char* name)
{
    // The id 7 and the "(null)" argument are the same for each template made here, so tests tell
    // templates apart by type and name alone.
    auto made = std::make_unique<T>(7, name, "(null)");
    made->SetDefaults();
    // Without this flag NewObject returns null even when the defaults are set, as
    // FamilyMakesItsObjectClasses checks with an unread template.
    made->SetLoaded(true);
    return made;
}

// destroy(): a script deleting the item it runs for.
int DestroySelf(lua_State* L)
{
    // The object is found by id rather than by pointer, so a script passes self.id; an id that
    // matches nothing leaves the function without effect.
    CBaseObject* object =
        gObjectManager ? gObjectManager->FindObjectByID(static_cast<int32_t>(lua_tointeger(L, 1))) : nullptr;
    if (object)
    {
        // Unlinking comes before the delete because TearDown walks the root's child list and would
        // otherwise depend on the destructor to take the freed object out of it.
        if (object->belongsTo)
            object->belongsTo->RemoveChild(object);
        delete object;
    }
    return 0;
}

} // namespace itemtemplatetest

using namespace itemtemplatetest;

// Runs item templates against a live script host. Each item made by MakeItem hangs under root and
// uses the script class CBaseObject, whose OnItemInit event counts its runs in the Lua global
// "calls". Init drives one whole initializer run on a new item, and Calls reads the counter, which
// adds up over the whole test.
class ItemTemplateTest : public ScriptHostFixture
{
protected:
    ItemTemplateTest() : ScriptHostFixture(ENGINE_LOCAL_GAME) {}

    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        BuildPropertySchemas();
        // This needs the Lua state that the base SetUp prepares, so it cannot move above that
        // call. A test may define OnItemInit again to replace the counting version.
        Run("calls = 0\nfunction CBaseObject:OnItemInit() calls = calls + 1 end");
        lua_register(L(), "destroy", DestroySelf);
        itemTemplate = MakeLoaded<CItemTemplate>("Gem");
    }

    void TearDown() override
    {
        // The head of the list is read again on each pass because RemoveChild changes it. The
        // items go before the template, since an object keeps a pointer to the template that made
        // it.
        while (CBaseObject* child = root.objfirst)
        {
            root.RemoveChild(child);
            delete child;
        }
        itemTemplate.reset();
        ScriptHostFixture::TearDown();
    }

    CItemObject* MakeItem(const char* forced = nullptr)
    {
        // The cast is unchecked: it holds because CItemTemplate makes a CItemObject, and because
        // the template was marked as loaded.
        auto* item = static_cast<CItemObject*>(itemTemplate->NewObject());
        // From here root's list is what keeps the item reachable for deletion, so callers must not
        // delete it themselves.
        root.AddChild(item);
        CTextProperty::AssignText(item->LUA_class, "CBaseObject");
        CTextProperty::AssignText(item->Forced_initializer, forced);
        return item;
    }

    // Each call makes another item, and the earlier ones stay under root until TearDown. A null
    // initializer result comes back as "<null>", which keeps it distinct from an empty text.
    std::string Init(const char* initializer, const char* forced = nullptr)
    {
        CTextProperty::AssignText(itemTemplate->Item_initializer, initializer);
        CItemObject* item = MakeItem(forced);
        const char* result = itemTemplate->OnItemInit(item);
        // Both sides are pointers, so this compares addresses: the returned text is the item's own
        // InitializerText and not a separate copy. It also reads the item after the event, so a
        // script that deletes the item cannot be tested through Init.
        EXPECT_EQ(result, item->InitializerText);
        return result ? result : "<null>";
    }

    int Calls()
    {
        lua_getglobal(L(), "calls");
        const int n = static_cast<int>(lua_tointeger(L(), -1));
        // Takes the value pushed by lua_getglobal off again, so repeated calls do not grow the Lua
        // stack.
        lua_pop(L(), 1);
        return n;
    }

    std::unique_ptr<CItemTemplate> itemTemplate;
};

TEST_F(ItemTemplateTest, DefaultsAndTypeWordsOfTheFamily)
{
    auto weapon = MakeLoaded<CWeaponTemplate>("Gun");
    auto module = MakeLoaded<CWeaponModuleTemplate>("Clip");
    auto vehicle = MakeLoaded<CVehicleTemplate>("Jeep");
    // The weapon and module words are the item word plus one bit: 0x2008 + 0x80000 = 0x82008 and
    // 0x2008 + 0x400000 = 0x402008. The vehicle word shares only the 0x8 bit with them and lacks
    // 0x2000.
    EXPECT_EQ(itemTemplate->Type, 0x2008u);
    EXPECT_EQ(weapon->Type, 0x82008u);
    EXPECT_EQ(module->Type, 0x402008u);
    EXPECT_EQ(vehicle->Type, 0x40008u);

    EXPECT_EQ(itemTemplate->Collision_Type, 4);
    EXPECT_EQ(itemTemplate->Is_tile, 0);
    EXPECT_EQ(itemTemplate->Never_blend_automatically, 1);
    EXPECT_EQ(itemTemplate->InventoryIconTexture, -1);
    EXPECT_FLOAT_EQ(weapon->Blind_shooting_tangent, 0.005f);
    EXPECT_FLOAT_EQ(weapon->Distance_perc_for_min_damage, 100.0f);
    EXPECT_EQ(weapon->Allow_shooting_without_target, 1);
    EXPECT_FLOAT_EQ(weapon->ImpulseForce, 0.0f);
    EXPECT_EQ(weapon->Collision_Type, 4);
    EXPECT_FLOAT_EQ(module->ImpulseForce, 1000.0f);
    EXPECT_FLOAT_EQ(module->Bullet_movement_speed, 50.0f);
    EXPECT_EQ(module->Delete_when_empty, 1);
    EXPECT_EQ(vehicle->Receive_dynamic_shadows, 0);
    EXPECT_FLOAT_EQ(vehicle->Differential_ratio, 3.4f);
    EXPECT_EQ(vehicle->Max_RPM, 6000);
    const float view[4] = {0.0f, 40.0f, -100.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(vehicle->View0_position[i], view[i]);
    EXPECT_FLOAT_EQ(vehicle->Extra_ideal_angvel_blend[1], 0.4f);

    // The lists reach every variable by name, through the base classes too.
    struct Named
    {
        CBaseTemplate* owner;
        const char* name;
        // A negative kind marks a name that must not be found: Gears_number belongs to vehicles,
        // so looking it up on the weapon has to give null.
        int32_t kind;
    };
    const Named named[] = {
        {itemTemplate.get(), "Item_inventory_icon", PROPERTY_TEXT},
        {itemTemplate.get(), "Item_background_inventory_icon", PROPERTY_TEXT},
        {itemTemplate.get(), "Hand_rotation", PROPERTY_VECTOR},
        {weapon.get(), "Ammo_types", PROPERTY_STRING},
        {weapon.get(), "Item_initializer", PROPERTY_TEXT},
        {weapon.get(), "Gears_number", -1},
        {module.get(), "Ammo_trajectory", PROPERTY_ENUM},
        {vehicle.get(), "Vehicle_type", PROPERTY_ENUM},
        {vehicle.get(), "Gears_number", PROPERTY_INT},
        {vehicle.get(), "Collision_Type", PROPERTY_ENUM},
    };
    for (const Named& n : named)
    {
        void* base = n.owner;
        const CPropertyDescriptor* found = n.owner->GetPropertyList()->FindProperty(n.name, base);
        if (n.kind < 0)
        {
            EXPECT_EQ(found, nullptr) << n.name;
            continue;
        }
        ASSERT_NE(found, nullptr) << n.name;
        EXPECT_EQ(found->GetKind(), n.kind) << n.name;
    }
}

TEST_F(ItemTemplateTest, FamilyMakesItsObjectClasses)
{
    auto weapon = MakeLoaded<CWeaponTemplate>("Gun");
    auto module = MakeLoaded<CWeaponModuleTemplate>("Clip");
    // These objects are not put under root, so the smart pointers own them. Being declared after
    // the templates, the gun and the clip are destroyed before the templates they came from.
    std::unique_ptr<CBaseObject> item(itemTemplate->NewObject());
    std::unique_ptr<CBaseObject> gun(weapon->NewObject());
    std::unique_ptr<CBaseObject> clip(module->NewObject());
    EXPECT_NE(dynamic_cast<CItemObject*>(item.get()), nullptr);
    EXPECT_NE(dynamic_cast<CWeaponObject*>(gun.get()), nullptr);
    EXPECT_NE(dynamic_cast<CWeaponModuleObject*>(clip.get()), nullptr);
    EXPECT_EQ(item->GetTemplate(), itemTemplate.get());
    EXPECT_STREQ(clip->GetClassName(), "CWeaponModuleObject");

    // A template whose file could not be read makes nothing.
    auto unread = std::make_unique<CWeaponTemplate>(8, "Unread", "(null)");
    unread->SetDefaults();
    EXPECT_EQ(unread->NewObject(), nullptr);
}

TEST_F(ItemTemplateTest, VehicleTypeChoosesTheClass)
{
    auto vehicle = MakeLoaded<CVehicleTemplate>("Jeep");
    struct Case
    {
        int32_t type;
        const char* name;
    };
    const Case cases[] = {{0, "CCarObject"},     {1, "CHelicopterObject"}, {2, "CScooterObject"},
                          {3, "CPontoonObject"}, {4, "CMotorcycleObject"}, {5, "CQuadVehicleObject"}};
    for (const Case& c : cases)
    {
        vehicle->Vehicle_type = c.type;
        EXPECT_STREQ(vehicle->GetObjectClassName(), c.name);
        std::unique_ptr<CBaseObject> made(vehicle->NewObject());
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_STREQ(made->GetClassName(), c.name);
        EXPECT_NE(dynamic_cast<CVehicleObject*>(made.get()), nullptr);
    }
    // Drops earlier output so that the single line expected below can only come from the bad type.
    console.TakeLines();
    vehicle->Vehicle_type = 6;
    // An unknown type still yields a class name, the common base, although NewObject then returns
    // null; the name alone does not show that an object can be made.
    EXPECT_STREQ(vehicle->GetObjectClassName(), "CVehicleObject");
    EXPECT_EQ(vehicle->NewObject(), nullptr);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (ConsoleLine{COLOR_RED, "CVehicleTemplate: bad vehicle type 6"}));

    // The helicopter is flown by its own AI control; other vehicles by the common one.
    CHelicopterObject helicopter;
    CPontoonObject pontoon;
    EXPECT_STREQ(helicopter.CreateAIControl()->GetClassName(), "CHelicopterAIControl");
    EXPECT_STREQ(pontoon.CreateAIControl()->GetClassName(), "CVehicleAIControl");
    EXPECT_EQ(helicopter.GetAIControl()->GetVehicle(), &helicopter);
}

TEST_F(ItemTemplateTest, HandMatrixIsTranslationThenXThenYThenZ)
{
    struct Case
    {
        const char* name;
        float offset[3];
        float angles[3];
        float rows[4][3];
    };
    // Rows are the images of the x, y and z axes, and the last row is the translation. In the
    // first case the offset (1, 2, 3) is itself turned: 90 degrees about x sends y to z and z to
    // -y, giving (1, -3, 2). In the third, x stays put under the x turn and then goes to -z;
    // turning about y first would send it to +y instead.
    const Case cases[] = {
        {"x by 90 after the offset", {1, 2, 3}, {90, 0, 0}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, -3, 2}}},
        {"z by 90", {0, 0, 0}, {0, 0, 90}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}}},
        {"x then y", {0, 0, 0}, {90, 90, 0}, {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        for (int i = 0; i < 3; ++i)
        {
            itemTemplate->Hand_offset[i] = c.offset[i];
            itemTemplate->Hand_rotation[i] = c.angles[i];
        }
        // HandMatrix is derived from the offset and angles, and this call rebuilds it after they
        // change.
        itemTemplate->UpdateProperties();
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(itemTemplate->HandMatrix.m[r][k], c.rows[r][k], 1e-5f) << c.name << " " << r << k;
        EXPECT_NEAR(itemTemplate->HandMatrix.m[3][3], 1.0f, 1e-6f);
    }
}

TEST_F(ItemTemplateTest, InventoryIconsRegisterAsInterfaceTextures)
{
    CTextureManager textures;
    CTextureManager* saved = gTextureManager;
    gTextureManager = &textures;
    CTextProperty::AssignText(itemTemplate->Item_inventory_icon, "gem_icon");
    itemTemplate->UpdateProperties();
    int32_t registered = -1;
    for (int32_t id = 0; id < textures.GetTextureCount(); ++id)
    {
        const CTexture* texture = textures.GetTexture(id);
        if (texture && texture->GetName() && std::strstr(texture->GetName(), "gem_icon"))
            registered = texture->GetKind();
    }
    EXPECT_EQ(registered, TEXTURE_KIND_UI);
    // An unreadable picture answers with the dummy, which the item then shows.
    EXPECT_GE(itemTemplate->InventoryIconTexture, 0);
    EXPECT_EQ(itemTemplate->BackgroundIconTexture, 0);
    // Loading again gives the previous textures back first.
    itemTemplate->LoadInventoryIcons();
    EXPECT_GE(itemTemplate->InventoryIconTexture, 0);
    // The template goes while the local manager is still the global one, because it holds textures
    // from that manager, which is destroyed at the end of the test.
    itemTemplate.reset();
    gTextureManager = saved;
}

TEST_F(ItemTemplateTest, InitializerDrawsByWeightAndNeverAZeroWeightChoice)
{
    // Each choice is a word followed by three numbers, the middle one being its weight: a has 1, b
    // has 3, and c, with no numbers, has 0. So b is due in 3 / (1 + 3) = 0.75 of the draws.
    CTextProperty::AssignText(itemTemplate->Item_initializer, "#P 1 a 0 1 0 b 0 3 0 c");
    CItemObject* item = MakeItem();
    int a = 0;
    int b = 0;
    constexpr int kDraws = 4000;
    for (int i = 0; i < kDraws; ++i)
    {
        const char* result = itemTemplate->OnItemInit(item);
        ASSERT_NE(result, nullptr);
        const std::string text = result;
        // The result carries a blank after each chosen word, hence "a " and not "a".
        a += text == "a " ? 1 : 0;
        b += text == "b " ? 1 : 0;
    }
    EXPECT_EQ(a + b, kDraws);
    // The spread of this share over 4000 draws is about 0.007, so 0.04 leaves nearly six standard
    // deviations of room.
    EXPECT_NEAR(double(b) / kDraws, 0.75, 0.04);
    EXPECT_EQ(Calls(), kDraws);
}

TEST_F(ItemTemplateTest, ForcedInitializerPicksFieldsAndLogsMisses)
{
    const char* twoGroups = "#P 1 a 0 1 0 b 0 1 0 \"*\"\n#P 1 b 0 1 0 * 0 1 0 z";
    // Semicolons split the forced text into one field per group: b is picked in the first and the
    // * choice in the second. The * choice adds no word, but its group still runs the event, which
    // makes two calls.
    EXPECT_EQ(Init(twoGroups, "b;*"), "b ");
    EXPECT_EQ(Calls(), 2);
    console.TakeLines();

    EXPECT_EQ(Init(twoGroups, "x"), "<null>");
    const std::vector<ConsoleLine> lines = console.TakeLines();
    // Both groups report a miss although the forced text holds a single field.
    EXPECT_EQ(ScriptConsole::Count(lines, "Error: Item Gem"), 2);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].colour, COLOR_RED);
    EXPECT_NE(lines[0].text.find("has invalid forced initializer"), std::string::npos);

    // S groups run their event but add no words; quoted texts keep their blanks.
    EXPECT_EQ(Init("#S 1 q 0 1 0\\n#p 2 \"big \"\"red\"\" gem\"", nullptr), "big \"red\" gem ");
}

TEST_F(ItemTemplateTest, InitializerWithoutGroupsClearsTheResult)
{
    CItemObject* item = MakeItem();
    CTextProperty::AssignText(item->InitializerText, "old ");
    // No initializer at all: nothing changes.
    EXPECT_EQ(itemTemplate->OnItemInit(item), nullptr);
    EXPECT_STREQ(item->InitializerText, "old ");
    // An initializer without P or S groups: the result becomes null, no event runs.
    CTextProperty::AssignText(itemTemplate->Item_initializer, "plain text #x 1 a");
    EXPECT_EQ(itemTemplate->OnItemInit(item), nullptr);
    EXPECT_EQ(item->InitializerText, nullptr);
    EXPECT_EQ(Calls(), 0);
    // A subject naming no scene object skips the group.
    EXPECT_EQ(Init("#P nobody a 0 1 0 b"), "<null>");
    auto* lamp = new CBaseObject();
    std::snprintf(lamp->Name, sizeof(lamp->Name), "%s", "Lamp");
    root.AddChild(lamp);
    // The group's subject is looked up by name, so the lamp is entered in the index here. It need
    // not be an item, and the chosen word still lands in the text of the item being initialized.
    manager.AddToNameIndex(lamp);
    EXPECT_EQ(Init("#P Lamp a"), "a ");
}

TEST_F(ItemTemplateTest, InitializerStopsWhenTheScriptDeletesTheItem)
{
    Run("function CBaseObject:OnItemInit() calls = calls + 1 destroy(self.id) end");
    CTextProperty::AssignText(itemTemplate->Item_initializer, "#P 1 a\n#P 1 b");
    CItemObject* item = MakeItem();
    item->SetID(900);
    // The item is freed during this call, so nothing below may touch the pointer; the checks go
    // through the counter and the id instead.
    EXPECT_EQ(itemTemplate->OnItemInit(item), nullptr);
    // Two groups would mean two events; a count of one shows that the second group was not run
    // after the deletion.
    EXPECT_EQ(Calls(), 1);
    EXPECT_EQ(manager.FindObjectByID(900), nullptr);
}

TEST_F(ItemTemplateTest, InitializerLimitsHold)
{
    // 70 choices: the surplus is ignored, the last kept one (the 64th) can be forced.
    std::string many = "#P 1";
    for (int i = 0; i < 70; ++i)
        many += " c" + std::to_string(i) + " 0 1 0";
    EXPECT_EQ(Init(many.c_str(), "c63"), "c63 ");
    EXPECT_EQ(Init(many.c_str(), "c64"), "<null>");

    // Over-long texts and forced fields are cut, never overrun.
    const std::string longWord(1500, 'w');
    const std::string cut = Init(("#P 1 " + longWord).c_str());
    EXPECT_EQ(cut.size(), 1023u);
    const std::string longField(400, 'w');
    // The 400-character choice fits whole, but the forced field is cut shorter and so no longer
    // matches it, which counts as a miss.
    EXPECT_EQ(Init(("#P 1 " + longField).c_str(), longField.c_str()), "<null>");
    std::string manyGroups;
    for (int i = 0; i < 8; ++i)
        manyGroups += "#P 1 " + std::string(200, char('a' + i)) + " ";
    // Eight words of 200 characters, each with its blank, would make 1608 characters; the limit
    // applies to the joined result and not just to a single word.
    EXPECT_EQ(Init(manyGroups.c_str()).size(), 1023u);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_GE(ScriptConsole::Count(lines, "exceeds its limits"), 3);
}

TEST(ItemTemplateDeathTest, TemplatesMadeWithoutANameCannotMakeObjects)
{
    // In this style the test binary is started afresh for the child process, instead of continuing
    // from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        []() noexcept
        {
            // Default construction leaves the template uninitialized, which is fatal in NewObject,
            // unlike a named template that is merely unread. The noexcept lambda turns an escaping
            // exception into termination, which EXPECT_DEATH needs, since a throw that leaves the
            // statement does not count as a death.
            CWeaponModuleTemplate bare;
            bare.NewObject();
        }(),
        "Exception: Not initialised base-character template used");
    EXPECT_DEATH(
        []() noexcept
        {
            // Vehicles report this state with their own message, while the weapon module gives the
            // base-character one.
            CVehicleTemplate bare;
            bare.NewObject();
        }(),
        "Exception: Not initialised vehicle template used");
}
