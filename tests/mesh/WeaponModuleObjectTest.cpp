// Ammunition modules: the bullets before and after the game starts, the sizes and letters of
// the template, weapons letting go of a module that is deleted or dropped, and the saved
// chunks "CuBu" and "AcMt".
#include "ItemObjectFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace weaponmoduleobjecttest
{
// An item that records the modules it is asked to let go of, with what the scripts had
// heard by then.
class UnloadRecorder : public CItemObject
{
public:
    // Stores the pointer together with the text the global "calls" held at that moment, so a test
    // can tell whether a script handler had already run. The base method is not called, so the
    // recorder itself changes nothing about the module.
    void UnloadModule(const CWeaponModuleObject* module) override
    {
        unloaded.push_back(module);
        lua_State* L = gLua.GetState();
        lua_getglobal(L, "calls");
        // lua_tostring gives null when the global is nil, and a std::string must not be built from
        // null, hence the fallback to an empty text. The pop afterwards leaves the Lua stack as it
        // was found.
        heardBefore.push_back(lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        lua_pop(L, 1);
    }
    std::vector<const CWeaponModuleObject*> unloaded;
    std::vector<std::string> heardBefore;
};

// Turns the object ID in the first script argument into a module. The result is null when the
// object found is of another type, so both callers test it before use.
CWeaponModuleObject* ModuleOfArgument(lua_State* L)
{
    const auto id = static_cast<int32_t>(lua_tointeger(L, 1));
    return dynamic_cast<CWeaponModuleObject*>(gObjectManager->FindObjectByID(id));
}

// bullets(id), setbullets(id, count): a script reading and setting a module's bullets.
int LuaModuleBullets(lua_State* L)
{
    CWeaponModuleObject* module = ModuleOfArgument(L);
    // -100 stands for "no such module" and cannot be confused with -1, the count of a module whose
    // game has not started.
    lua_pushinteger(L, module ? module->CurrentBullets : -100);
    return 1;
}

int LuaSetModuleBullets(lua_State* L)
{
    // An ID that names no module is ignored without a script error. Returning 0 tells Lua that the
    // function has no results.
    if (CWeaponModuleObject* module = ModuleOfArgument(L))
        module->CurrentBullets = static_cast<int32_t>(lua_tointeger(L, 2));
    return 0;
}
} // namespace weaponmoduleobjecttest

using namespace weaponmoduleobjecttest;

class WeaponModuleObjectTest : public ItemObjectFixture
{
protected:
    CWeaponModuleObject* Clip(CBaseObject* parent, const char* name)
    {
        return Make<CWeaponModuleObject>(m_clipTemplate, parent, name);
    }
};

TEST_F(WeaponModuleObjectTest, BulletsAreUnsetUntilTheGameStartsThenFull)
{
    CWeaponModuleObject* clip = Clip(nullptr, "Clip");
    EXPECT_EQ(clip->CurrentBullets, -1);
    EXPECT_EQ(clip->GetGroupCount(), -1);
    clip->GameStart(CGameTime(1.0), -3, false);
    EXPECT_EQ(clip->CurrentBullets, -1) << "not before phase 0";
    clip->GameStart(CGameTime(1.0), 0, false);
    EXPECT_EQ(clip->CurrentBullets, 30);
    EXPECT_EQ(clip->GetGroupCount(), 30);

    // A module carried over from another level keeps its count.
    clip->CurrentBullets = 4;
    clip->GameStart(CGameTime(2.0), 0, true);
    EXPECT_EQ(clip->CurrentBullets, 4);

    // The handlers of the start see the full module and may set another count.
    CTextProperty::AssignText(m_clipTemplate->Item_initializer, "#P 1 half");
    CWeaponModuleObject* half = Clip(nullptr, "Half");
    lua_register(gLua.GetState(), "bullets", LuaModuleBullets);
    lua_register(gLua.GetState(), "setbullets", LuaSetModuleBullets);
    const std::string id = std::to_string(half->GetID());
    // The ID is written into the script text as a number, so the handler reaches this one module.
    // It logs the count it sees first and sets 15 afterwards.
    Run("function CTestModule:OnItemInit() calls = calls .. 'init ' .. bullets(" + id +
        ") .. ';' "
        "setbullets(" +
        id + ", 15) end");
    // Calls() hands over the recorded text and starts it afresh, so the check below sees just what
    // the start adds.
    Calls();
    half->GameStart(CGameTime(1.0), 0, false);
    // The handler saw 30, so the fill comes before it. The count still being 15 afterwards shows
    // that nothing fills the module again once the handler has run.
    EXPECT_EQ(Calls(), "init 30;");
    EXPECT_EQ(half->CurrentBullets, 15);
}

TEST_F(WeaponModuleObjectTest, SizesAndLettersComeFromTheTemplate)
{
    CWeaponModuleObject* clip = Clip(nullptr, "Clip");
    EXPECT_EQ(clip->GetModuleSize(), 30);
    EXPECT_EQ(clip->GetModuleMaxSize(), 30);
    // The template is changed after the clip was made and the clip follows at once, so the sizes
    // are read from the template on each call. The flag lifts the maximum alone; the module size
    // stays 30.
    m_clipTemplate->Infinite_max_size = 1;
    EXPECT_EQ(clip->GetModuleSize(), 30);
    EXPECT_EQ(clip->GetModuleMaxSize(), 2147483647);
    EXPECT_EQ(clip->GetModuleMaxSize(), INT_MAX);

    // The write is bounded by the size of the template's own array, so a longer text would be cut
    // rather than run past it.
    std::snprintf(m_clipTemplate->Ammo_type, sizeof(m_clipTemplate->Ammo_type), "%s", "xyz");
    EXPECT_STREQ(clip->GetAmmoString(), "xyz");
    struct Case
    {
        const char* text;
        bool fits;
    };
    // With the letters "xyz" one shared letter is enough: "z" fits, and "abcx" fits through its
    // last letter. "ab" shares none, and an empty or null text has nothing to share.
    const Case cases[] = {{"z", true}, {"abcx", true}, {"ab", false}, {"", false}, {nullptr, false}};
    for (const Case& c : cases)
        EXPECT_EQ(clip->CheckAmmoString(c.text), c.fits) << (c.text ? c.text : "<none>");

    // Without a module template: nothing fits and the sizes are 0.
    auto* bare = new CWeaponModuleObject();
    // The gem template is not a module template, so each getter has to cope with a template of the
    // wrong kind and not just with valid data.
    Place(bare, m_gemTemplate, nullptr, "Bare");
    EXPECT_EQ(bare->GetModuleSize(), 0);
    EXPECT_EQ(bare->GetModuleMaxSize(), 0);
    EXPECT_STREQ(bare->GetAmmoString(), "");
    EXPECT_FALSE(bare->CheckAmmoString("a"));
}

// Both weapons hang under the same character and each has its own module loaded. That separates
// "unload this module" from "unload every weapon of the holder".
TEST_F(WeaponModuleObjectTest, DeletingALoadedModuleLeavesItsWeaponWithNone)
{
    CBaseCharacterObject* hero = Hero();
    auto* rifle = Make<CWeaponObject>(m_rifleTemplate, hero, "Rifle");
    auto* carbine = Make<CWeaponObject>(m_rifleTemplate, hero, "Carbine");
    CWeaponModuleObject* clip = Clip(hero, "Clip");
    CWeaponModuleObject* spare = Clip(hero, "Spare");
    rifle->SetCurrentAmmo(clip);
    carbine->SetCurrentAmmo(spare);

    // From here on clip points to a deleted object, so the checks look at the weapons and never
    // through clip.
    gObjectManager->DeleteObject(clip);
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);
    EXPECT_EQ(carbine->GetCurrentAmmo(), spare) << "another weapon keeps its own module";
}

TEST_F(WeaponModuleObjectTest, TheWeaponsLetGoBeforeTheDeletionHandlersRun)
{
    Run("function CTestModule:OnDelete() calls = calls .. 'delete ' .. self.Name .. ';' end");
    CBaseCharacterObject* hero = Hero();
    // The recorder is created by hand and passed in. It has to be a child of the hero before the
    // clip is deleted, since the holder's items are the ones asked to let go.
    auto* recorder = Make<UnloadRecorder>(m_gemTemplate, hero, "Recorder", new UnloadRecorder());
    Make(m_gemTemplate, hero, "Gem");
    CWeaponModuleObject* clip = Clip(hero, "Clip");
    // Empties the record, so that an empty heardBefore entry really means that OnDelete had not
    // spoken yet.
    Calls();
    gObjectManager->DeleteObject(clip);
    ASSERT_EQ(recorder->unloaded.size(), 1u);
    // The pointers are compared as values; the module behind them is already gone.
    EXPECT_EQ(recorder->unloaded[0], clip);
    EXPECT_EQ(recorder->heardBefore[0], "");
    // rfind with position 0 is a "starts with" test, so further text after the first entry would
    // not fail it.
    EXPECT_EQ(Calls().rfind("delete Clip;", 0), 0u);

    // Under anything but a character nobody is asked.
    CItemObject* box = Make(m_gemTemplate, nullptr, "Box");
    auto* boxed = Make<UnloadRecorder>(m_gemTemplate, box, "Boxed", new UnloadRecorder());
    gObjectManager->DeleteObject(Clip(box, "Loose"));
    EXPECT_TRUE(boxed->unloaded.empty());

    // A character deleted with its modules and weapons.
    auto* rifle = Make<CWeaponObject>(m_rifleTemplate, hero, "Rifle");
    rifle->SetCurrentAmmo(Clip(hero, "Last"));
    // The rifle still has "Last" loaded while both are deleted along with their holder, so the
    // deletion must get through whichever of the two goes first.
    gObjectManager->DeleteObject(hero);
    EXPECT_EQ(gObjectManager->rootObject->objfirst, box);
}

TEST_F(WeaponModuleObjectTest, DroppingALoadedModuleUnloadsItFromTheHoldersWeapons)
{
    CBaseCharacterObject* hero = Hero();
    auto* rifle = Make<CWeaponObject>(m_rifleTemplate, hero, "Rifle");
    CWeaponModuleObject* clip = Clip(nullptr, "Clip");
    hero->TakeItem(clip);
    rifle->SetCurrentAmmo(clip);
    // Taking again (held) leaves it loaded.
    clip->NotifyHolderChange(hero, true);
    EXPECT_EQ(rifle->GetCurrentAmmo(), clip);
    // TakeItem and the repeated notification together leave a single entry, so being told again
    // about the same holder does not run the pick handler a second time.
    EXPECT_EQ(Calls(), "picked Clip by Hero;");

    hero->DropItem(clip, 1.0f, 0.0f);
    EXPECT_EQ(Calls(), "dropped Clip by Hero;");
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);

    // A holder that is no character: nothing to walk.
    rifle->SetCurrentAmmo(clip);
    // The rifle was loaded again by hand although the clip now lies under the root object. The
    // root is no character, so the notification leaves even this loaded weapon alone.
    clip->NotifyHolderChange(gObjectManager->rootObject, true);
    EXPECT_EQ(rifle->GetCurrentAmmo(), clip);

    // The drop handler deleting the holder.
    CBaseCharacterObject* doomed = Hero("Doomed");
    CWeaponModuleObject* other = Clip(nullptr, "Other");
    doomed->TakeItem(other);
    // The handler destroys the holder while its own DropItem is still running. DropItem therefore
    // must not rely on the holder after the handler, and the test does not touch doomed again
    // either.
    Run("function CTestModule:OnDropped(holder) calls = calls .. 'bye;' destroy(" +
        std::to_string(doomed->GetID()) + ") end");
    Calls();
    doomed->DropItem(other, 0.0f, 0.0f);
    EXPECT_EQ(Calls(), "bye;");
    // The dropped module already belongs to the root when its holder goes, so it is not deleted
    // with the holder's items.
    EXPECT_EQ(other->belongsTo, gObjectManager->rootObject);
}

TEST_F(WeaponModuleObjectTest, BulletAndAccuracyChunksRoundTripByteForByte)
{
    CWeaponModuleObject* clip = Clip(nullptr, "Clip");
    clip->CurrentBullets = 17;
    clip->AccuracyMultiplier = 0.625f;
    // The tail of the file is spelled out byte by byte: twelve zero bytes in "io_1", then the two
    // module chunks in this order. 0.625 is exact in binary, so no rounding can blur the
    // comparison.
    const std::string expected = ChunkBytes("io_1", std::string(12, '\0')) +
                                 ChunkBytes("CuBu", Int32Bytes(17)) + ChunkBytes("AcMt", FloatBytes(0.625f));
    const std::string file = Save(clip);
    EXPECT_EQ(From(file, "io_1"), expected);

    CWeaponModuleObject* loaded = Clip(nullptr, "Loaded");
    Load(loaded, file);
    EXPECT_EQ(loaded->CurrentBullets, 17);
    EXPECT_FLOAT_EQ(loaded->AccuracyMultiplier, 0.625f);
    EXPECT_EQ(From(Save(loaded), "io_1"), expected);

    // A chunk of another size is skipped with one line; the module keeps its value.
    const std::string head = file.substr(0, file.size() - From(file, "CuBu").size());
    CWeaponModuleObject* damaged = Clip(nullptr, "Damaged");
    damaged->CurrentBullets = 9;
    damaged->AccuracyMultiplier = 2.0f;
    NewLog();
    // Both values take 4 bytes. One chunk is too short with 2 and the other too long with 8, and
    // the filler is not zero, so even a partial copy would alter the 9 or the 2.0.
    Load(damaged,
         head + ChunkBytes("CuBu", std::string(2, '\x01')) + ChunkBytes("AcMt", std::string(8, '\x01')));
    const std::string log = NewLog();
    EXPECT_EQ(Count(log, "CuBu"), 1u) << log;
    EXPECT_EQ(Count(log, "AcMt"), 1u) << log;
    EXPECT_EQ(damaged->CurrentBullets, 9);
    EXPECT_FLOAT_EQ(damaged->AccuracyMultiplier, 2.0f);
}
