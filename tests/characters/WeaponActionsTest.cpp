// The player character's free, reload, draw and hide actions: the switch between actions and
// the reaction to action input, the timed sequences with their animations and script events,
// handlers that delete the character or its weapon, and the chunks every action saves, round
// tripped byte for byte through a chunk file, with damaged chunks refused.
#include "CharacterGameHost.h"
#include "ScriptedCharacterFixture.h"

#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponActions.h"
#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "mesh/WeaponModuleObject.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/ChunkObjectResolver.h"
#include "scene/FrameClock.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace weaponactionstest
{
constexpr int32_t kUpper = CBaseCharacterObject::kUpperBodyMask;
constexpr int32_t kLower = CBaseCharacterObject::kLowerBodyMask;

// One animation request of an action.
struct Played
{
    int32_t mask;
    int32_t kind;
    int32_t set;
    // The generated comparison lets a test compare a whole vector of requests, which checks their
    // number and order as well as their values.
    bool operator==(const Played&) const = default;
};

// A player character that records the animations its actions ask for (each kind lasting
// what the test sets) and the animation nodes it is told to release.
class RecordingCharacter : public CBaseCharacterObject
{
public:
    // Nothing is really played. The returned length, in seconds, is what the actions time
    // themselves by, and a kind without an entry lasts 0, which lets a reload start and finish
    // within one step.
    float PlayAnimationKind(int32_t mask, int32_t kind, uint32_t, int32_t, int32_t set, const CGameTime*,
                            float, float, float, float) override
    {
        played.push_back({mask, kind, set});
        const auto found = lengths.find(kind);
        return found != lengths.end() ? found->second : 0.0f;
    }
    void ReleaseAllAnimations(const char* nodeName, bool recursive) override
    {
        released.push_back(std::string(nodeName) + (recursive ? " with children" : ""));
        // The base class still does the real release; the override adds the record and replaces
        // nothing.
        CBaseCharacterObject::ReleaseAllAnimations(nodeName, recursive);
    }

    // Lengths in seconds by animation kind. In these tests the draw asks for kind 49, the hide for
    // 50, the reload for 62 and the crouched reload for 63.
    std::map<int32_t, float> lengths;
    std::vector<Played> played;
    std::vector<std::string> released;
};

// A controller of any id whose reload permission, held reload and end-of-shooting answer the
// test sets.
class TestController : public CMovementController
{
public:
    TestController(CBaseCharacterObject* owner, int32_t id) : CMovementController(owner, id, "test") {}
    bool CanReload() override { return allowReload; }
    void SetReloadPending(bool hold) override
    {
        // The pending flag keeps the latest value, while holds keeps the whole order of calls, so
        // a hold that was set and later let go reads as true, false.
        pending = hold;
        holds.push_back(hold);
    }
    bool IsReloadPending() override { return pending; }
    bool HandlesShootingEnd() override { return handlesEnd; }

    // By default a reload is allowed and the end of shooting is left to the scripts, so a test
    // changes just the answer it is about.
    bool allowReload = true;
    bool pending = false;
    bool handlesEnd = false;
    std::vector<bool> holds;
};

// A weapon that loads the first module of its holder with bullets that fits the request
// (by template, or by a shared ammunition letter; cycling passes over the loaded one), and
// records what it was asked.
class ClipWeapon : public CWeaponObject
{
public:
    bool ReloadAmmo(const char* types, const CWeaponModuleTemplate* moduleTemplate, bool testOnly,
                    bool cycle) override
    {
        // The record names the template if there is one and the ammunition letters otherwise,
        // followed by the flags: "AB test" is a search by letters that loads nothing, "slug_int
        // load" a real load by template.
        std::string text = moduleTemplate != nullptr ? moduleTemplate->GetName() : (types ? types : "<null>");
        asked.push_back(text + (cycle ? " cycle" : "") + (testOnly ? " test" : " load"));
        CWeaponModuleObject* found = nullptr;
        // The search walks the children of the weapon's holder in list order and stops at the
        // first fit. A weapon that belongs to nobody finds nothing.
        for (CBaseObject* child = belongsTo != nullptr ? belongsTo->objfirst : nullptr; child && !found;
             child = child->next)
        {
            auto* module = dynamic_cast<CWeaponModuleObject*>(child);
            // The cast gives null for children that aren't modules, such as the weapon itself.
            // Without cycling, the loaded module counts as a fit too as long as it has bullets.
            if (module == nullptr || module->CurrentBullets <= 0 || (cycle && module == GetCurrentAmmo()))
                continue;
            // A template asks for that exact kind. Letters ask for at least one in common: a
            // module with "A" fits a weapon that takes "AB".
            const bool fits =
                moduleTemplate != nullptr
                    ? module->GetModuleTemplate() == moduleTemplate
                    : types != nullptr && std::strpbrk(module->GetAmmoString(), types) != nullptr;
            if (fits)
                found = module;
        }
        // A test run reports what would be loaded and leaves the loaded module unchanged.
        if (found != nullptr && !testOnly)
            SetCurrentAmmo(found);
        return found != nullptr;
    }

    std::vector<std::string> asked;
};

// A chunk is a four-character tag, the payload's size as a little-endian 32-bit number, and the
// payload. The size doesn't count the eight bytes before it: a chunk holding one int32 says 4 and
// takes 12 bytes.
std::vector<uint8_t> Chunk(const char* tag, const std::vector<uint8_t>& payload)
{
    // Copies four characters without the string's closing zero, so the tag must be at least four
    // characters long.
    std::vector<uint8_t> bytes(tag, tag + 4);
    uint8_t size[4];
    PutLeI32(size, int32_t(payload.size()));
    bytes.insert(bytes.end(), size, size + 4);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// The "ac_C" payload of the values.
std::vector<uint8_t> CommonRecord(bool interruptible, int64_t start, int64_t end, int64_t event, bool blocks)
{
    // The record is 38 bytes. The interruptible flag is at 9, the start, end and event ticks take
    // eight bytes each from 12, 20 and 28, and the movement flag is the last byte at 37. The bytes
    // between them stay zero.
    std::vector<uint8_t> record(38, 0);
    record[9] = interruptible ? 1 : 0;
    PutLe64(record.data() + 12, uint64_t(start));
    PutLe64(record.data() + 20, uint64_t(end));
    PutLe64(record.data() + 28, uint64_t(event));
    record[37] = blocks ? 1 : 0;
    return record;
}

std::vector<uint8_t> Int32(int32_t value)
{
    std::vector<uint8_t> bytes(4);
    PutLeI32(bytes.data(), value);
    return bytes;
}
} // namespace weaponactionstest

using namespace weaponactionstest;

class WeaponActionsTest : public ScriptedCharacterFixture
{
protected:
    void SetUp() override
    {
        ScriptedCharacterFixture::SetUp();
        // The frame clock and the object resolver are global and outlive the test, so their values
        // are kept here and put back in TearDown.
        m_savedTime = gFrameClock.CurrentFrameTime;
        m_savedResolver = ChunkSaver::GetObjectResolver();
        InstallChunkObjectResolver();
        // The clock stands at 10 seconds until a test moves it. Expected times are sums from
        // there: an animation of 1.5 seconds ends at 11.5.
        At(10.0);
        m_host.running = true;
        gLua.RegisterClass("CHero", "CBaseCharacterObject");
        // Each handler appends its name and a semicolon to one script string, so the tests can
        // check the order of events across handlers. Reading it with Calls() also empties it,
        // which is why some tests call that just to drop earlier events.
        Run("calls = '' "
            "for _, name in ipairs({'BlockInventory', 'UnBlockInventory', 'OnOutOfAmmo', "
            "'SwitchToNonDevilWeapon', 'OnFinishShooting', 'StopIdleTargeting'}) do "
            "CHero[name] = function(self) calls = calls .. name .. ';' end end "
            "function CHero:SelectShootMode(primary) calls = calls .. 'SelectShootMode ' .. "
            "tostring(primary) "
            ".. ';' end");

        m_heroTemplate = AddCharacterTemplate(70, "hero_int", true);
        m_rifleTemplate = AddWeaponTemplate(80, "rifle_int", 3, 12, false);
        // The rifle takes both letters, so the clip with "A" and the slugs with "B" below both fit
        // it. That lets tests tell "fits the weapon" from "same kind as the loaded one".
        std::snprintf(m_rifleTemplate->Ammo_types, sizeof(m_rifleTemplate->Ammo_types), "AB");
        m_pistolTemplate = AddWeaponTemplate(81, "pistol_int", 5, 7, true);
        m_clipTemplate = AddModuleTemplate(90, "clip_int", "A", 10);
        m_slugTemplate = AddModuleTemplate(91, "slug_int", "B", 4);

        m_hero = new RecordingCharacter();
        Place(m_hero, m_heroTemplate, nullptr, "Hero");
        // Ties the hero to the script class defined above, so that the events of its actions reach
        // the recording handlers.
        CTextProperty::AssignText(m_hero->LUA_class, "CHero");
        AddToPlayerCharactersList(*gObjectManager, m_hero);
        m_hero->CreateWeaponActions();
        m_controller = UseController(MM_RUN);
    }

    void TearDown() override
    {
        // A test that stops between Open and Close leaves the saver open. This comes before the
        // base TearDown because the load state holds plain pointers into the hero's actions, which
        // must be dropped while the hero still exists.
        gChunkSaver.Abandon();
        gChunkSaver.ReleaseLoadState();
        ScriptedCharacterFixture::TearDown();
        ChunkSaver::SetObjectResolver(m_savedResolver);
        gFrameClock.CurrentFrameTime = m_savedTime;
    }

    static void At(double seconds) { gFrameClock.CurrentFrameTime = CGameTime(seconds); }

    // Makes a controller of that id the hero's current one.
    TestController* UseController(int32_t id)
    {
        // The hero owns the controller, and earlier ones stay in its list, so a test can switch
        // several times and still use an older pointer.
        m_hero->MovementControllers.push_back(std::make_unique<TestController>(m_hero, id));
        auto* controller = static_cast<TestController*>(m_hero->MovementControllers.back().get());
        m_hero->CurrentMovementController = controller;
        return controller;
    }

    CWeaponAction* Action(int32_t id) const { return m_hero->FindWeaponAction(id); }
    // This cast and the two below rely on CreateWeaponActions putting the matching class at each
    // id. The pointers are good until the set is made afresh, so they are looked up at each use.
    CReloadAction* Reload() const { return static_cast<CReloadAction*>(Action(AM_RELOAD)); }
    CDrawWeaponAction* Draw() const { return static_cast<CDrawWeaponAction*>(Action(AM_DRAW_WEAPON)); }
    CHideWeaponAction* Hide() const { return static_cast<CHideWeaponAction*>(Action(AM_HIDE_WEAPON)); }
    int32_t CurrentId() const
    {
        return m_hero->CurrentWeaponAction != nullptr ? m_hero->CurrentWeaponAction->ActionId : -1;
    }
    // The frame's step of the current action.
    void Step(int32_t input = ACTION_NONE) { m_hero->CurrentWeaponAction->Update(input); }
    // Only the pointer is set: no Exit runs, no rule is checked and PreviousAction stays as it
    // was. Tests use this to start from an action without the events of a change.
    void MakeCurrent(int32_t id) { m_hero->CurrentWeaponAction = Action(id); }

    template <typename T = CWeaponObject> T* Weapon(CWeaponTemplate* weaponTemplate, const char* name)
    {
        return Place(new T(), weaponTemplate, m_hero, name);
    }
    CWeaponModuleObject* Module(CWeaponModuleTemplate* moduleTemplate, const char* name, int32_t bullets)
    {
        CWeaponModuleObject* module = Place(new CWeaponModuleObject(), moduleTemplate, m_hero, name);
        // Set after placing, so that a module can hold fewer bullets than its template's full
        // count.
        module->CurrentBullets = bullets;
        return module;
    }
    // The hero holds a clip weapon loaded with `bullets` of a clip of ten (none loaded for -1).
    ClipWeapon* ArmedHero(int32_t bullets)
    {
        auto* rifle = Weapon<ClipWeapon>(m_rifleTemplate, "Rifle");
        // Zero still loads a module, though an empty one. Just a negative count leaves the weapon
        // without any.
        if (bullets >= 0)
            rifle->SetCurrentAmmo(Module(m_clipTemplate, "Loaded", bullets));
        m_hero->SetCurrentWeapon(rifle);
        // Drops whatever arming the hero may have asked, so the record starts with the reload
        // under test.
        rifle->asked.clear();
        return rifle;
    }

    // The hero holds a pistol and has begun to draw a rifle, whose draw lasts a second.
    void StartDrawingRifle(CWeaponObject*& pistol, CWeaponObject*& rifle)
    {
        m_hero->lengths[49] = 1.0f;
        pistol = Weapon(m_pistolTemplate, "Pistol");
        rifle = Weapon(m_rifleTemplate, "Rifle");
        m_hero->SetCurrentWeapon(pistol);
        // The second argument defers the switch: the rifle is queued on the draw action and the
        // pistol stays in hand. The step after it starts the animation, which ends at 11 when the
        // clock stands at 10.
        m_hero->SetCurrentWeapon(rifle, true);
        Step();
    }

    // The action's chunks written to a chunk file in the test's folder; the file's bytes.
    std::vector<uint8_t> Save(CWeaponAction* action)
    {
        const std::string path = (m_root / "action.chunks").string();
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, path.c_str(), nullptr, nullptr));
        action->Serialize(ChunkSaver::MODE_WRITE);
        EXPECT_TRUE(gChunkSaver.Close());
        std::ifstream in(path, std::ios::binary);
        // The braces make the end-of-stream iterator, so the file is read to its last byte.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // The bytes as a chunk file read into the action; the object ids it names are resolved
    // as the savegame does once every object is made.
    void Load(CWeaponAction* action, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (m_root / "action.chunks").string();
        {
            // The inner block closes the stream, which writes its buffer out before the saver
            // opens the same file.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        // A failed assertion here returns from this helper and not from the test that called it.
        ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, path.c_str(), nullptr, nullptr));
        // The limit lies above the next free id, so the ids of the objects a test has made are
        // below it.
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        action->Serialize(ChunkSaver::MODE_READ);
        gChunkSaver.Close();
        // Reading records object ids and where they belong but doesn't connect them. This loop
        // does that afterwards: -1 becomes null, and other ids are looked up among the living
        // objects.
        for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
        {
            CBaseObject* target = fixup.id == -1 ? nullptr : gObjectManager->FindObjectByID(fixup.id);
            if (fixup.kind == FIXUP_OBJECT_HANDLE)
            {
                auto* handle = static_cast<CObjectHandle*>(fixup.destination);
                // The handle may still hold a target from before the load, so it lets go first.
                // Attaching null then leaves it empty, which is how a stored -1 clears a queued
                // weapon.
                handle->Detach();
                handle->Attach(target);
            }
        }
        // The list walked above is part of the load state, so the release has to come after the
        // loop.
        gChunkSaver.ReleaseLoadState();
    }

    CharacterGameHost m_host;
    CGameTime m_savedTime;
    const IChunkObjectResolver* m_savedResolver = nullptr;
    CBaseCharacterTemplate* m_heroTemplate = nullptr;
    CWeaponTemplate* m_rifleTemplate = nullptr;
    CWeaponTemplate* m_pistolTemplate = nullptr;
    CWeaponModuleTemplate* m_clipTemplate = nullptr;
    CWeaponModuleTemplate* m_slugTemplate = nullptr;
    RecordingCharacter* m_hero = nullptr;
    TestController* m_controller = nullptr;
};

// ---- Switching ---------------------------------------------------------------------------------

TEST_F(WeaponActionsTest, UnderTheBlockControllerEveryRequestBecomesTheFreeActionForced)
{
    struct Case
    {
        int32_t from;
        int32_t to;
        bool force;
    };
    // The rows mix forced and plain requests, and the last one asks for the action that is already
    // current. Each ends in the free action, so neither the target nor the force flag counts under
    // this controller.
    const Case cases[] = {{AM_RELOAD, AM_THROW, false},
                          {AM_RELOAD, AM_HIDE_WEAPON, true},
                          {AM_HIDE_WEAPON, AM_RELOAD, false},
                          {AM_DRAW_WEAPON, AM_DRAW_WEAPON, true}};
    m_controller = UseController(MM_BLOCK);
    for (const Case& c : cases)
    {
        MakeCurrent(c.from);
        Action(c.from)->Interruptible = false;
        Action(c.from)->ChangeAction(c.to, c.force);
        EXPECT_EQ(CurrentId(), AM_FREE) << c.from << " to " << c.to;
        EXPECT_EQ(Action(AM_FREE)->PreviousAction, Action(c.from));
        EXPECT_TRUE(Action(c.from)->Interruptible) << "left through its Exit";
    }
}

TEST_F(WeaponActionsTest, AChangeThatIsNotTakenKeepsTheActionWithoutExitAndMakesItItsOwnPrevious)
{
    // The reload's Exit would unblock the inventory: no event shows that it did not run.
    for (const bool interruptible : {true, false})
    {
        MakeCurrent(AM_RELOAD);
        // A stage of 1 marks a reload under way. Exit would set it back to 0, so finding 1
        // afterwards is a second sign that it didn't run.
        Reload()->Stage = 1;
        Reload()->Interruptible = interruptible;
        Reload()->PreviousAction = Action(AM_FREE);
        // The current id, or another without force while the reload may not be left.
        Reload()->ChangeAction(interruptible ? AM_RELOAD : AM_HIDE_WEAPON, false);
        EXPECT_EQ(CurrentId(), AM_RELOAD);
        EXPECT_EQ(Reload()->PreviousAction, Reload());
        EXPECT_EQ(Reload()->Stage, 1);
        EXPECT_EQ(Reload()->Interruptible, interruptible);
        EXPECT_EQ(Calls(), "");
    }
}

TEST_F(WeaponActionsTest, OutsideTheFreeCameraAnyInputLeavesEvenANonInterruptibleAction)
{
    for (const int32_t input : {ACTION_NONE, ACTION_RELOAD, ACTION_DRAW_WEAPON, ACTION_ACTION})
    {
        MakeCurrent(AM_RELOAD);
        Reload()->Interruptible = false;
        m_host.freeCamera = false;
        Reload()->HandleInput(input);
        EXPECT_EQ(CurrentId(), AM_FREE) << input;
        // One event per round, since the reading empties the record. A round whose Exit ran twice
        // or not at all would show here.
        EXPECT_EQ(Calls(), "UnBlockInventory;") << "the reload was left through its Exit";
    }
}

TEST_F(WeaponActionsTest, TheDrawInputReleasesTheUpperBodyAlsoWhenTheDrawIsNotEntered)
{
    const std::string upperNode = m_hero->GetChannelNodeName(kUpper);
    MakeCurrent(AM_RELOAD);
    Reload()->Interruptible = false;
    // The release comes before the request for the change and doesn't depend on its result: the
    // change is refused here, yet the node is released.
    Reload()->HandleInput(ACTION_DRAW_WEAPON);
    EXPECT_EQ(CurrentId(), AM_RELOAD);
    EXPECT_EQ(m_hero->released, std::vector<std::string>{upperNode}) << "the node alone, not its children";

    m_hero->released.clear();
    Reload()->Interruptible = true;
    Reload()->HandleInput(ACTION_DRAW_WEAPON);
    EXPECT_EQ(CurrentId(), AM_DRAW_WEAPON);
    EXPECT_EQ(m_hero->released, std::vector<std::string>{upperNode});

    // The fire inputs ask the scripts for the shoot mode.
    MakeCurrent(AM_FREE);
    Step(ACTION_ACTION);
    Step(ACTION_SECONDACTION);
    // The single UnBlockInventory comes from the second draw request, which did leave the reload.
    // The refused first one adds none. The main fire key passes 1 to SelectShootMode and the
    // second one nil.
    EXPECT_EQ(Calls(), "UnBlockInventory;SelectShootMode 1;SelectShootMode nil;");
}

TEST_F(WeaponActionsTest, TheEndOfShootingIsToldUnlessTheControllerHandlesItOrHoldsAWall)
{
    struct Case
    {
        int32_t controller;
        bool handlesEnd;
        bool allowed;
        const char* calls;
    };
    // The first row is the plain case and the next three each change one thing about it. The
    // controller id -1 stands for no controller at all, which counts as nobody handling the end,
    // so the scripts are told.
    const Case cases[] = {
        {MM_RUN, false, true, "OnFinishShooting;"},
        {MM_RUN, false, false, ""},
        {MM_RUN, true, true, ""},
        {MM_WALL_WALK, false, true, ""},
        {-1, false, true, "OnFinishShooting;"},
    };
    for (const Case& c : cases)
    {
        if (c.controller < 0)
            m_hero->CurrentMovementController = nullptr;
        else
            UseController(c.controller)->handlesEnd = c.handlesEnd;
        Action(AM_FREE)->NotifyFinishShooting(c.allowed);
        EXPECT_EQ(Calls(), c.calls) << c.controller << " " << c.handlesEnd << " " << c.allowed;
    }
}

// ---- Reload ------------------------------------------------------------------------------------

TEST_F(WeaponActionsTest, AReloadWithAFullClipEndsAtOnceWithoutAnAnimation)
{
    ClipWeapon* rifle = ArmedHero(10);
    Module(m_clipTemplate, "Spare", 10);
    Calls();
    // The input just makes the reload current. Its work begins with its first Update, which is the
    // step below.
    Action(AM_FREE)->HandleInput(ACTION_RELOAD);
    ASSERT_EQ(CurrentId(), AM_RELOAD);
    Step();
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_TRUE(m_hero->played.empty());
    // The clip holds 10 of its template's 10 bullets. That is checked before any search, so the
    // spare clip doesn't matter.
    EXPECT_TRUE(rifle->asked.empty()) << "no module was looked for";
    EXPECT_EQ(rifle->GetCurrentAmmo()->CurrentBullets, 10);
    EXPECT_EQ(Calls(), "UnBlockInventory;");
}

TEST_F(WeaponActionsTest, AReloadWithNoOtherBulletsOfTheLoadedKindEndsAtOnce)
{
    ClipWeapon* rifle = ArmedHero(4);
    // The slugs fit the rifle by the letter B, but the loaded clip is of another kind. They don't
    // count as a reason to reload a clip that still has 4 bullets.
    Module(m_slugTemplate, "Slugs", 4);
    Calls();
    MakeCurrent(AM_RELOAD);
    Step();
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_TRUE(m_hero->played.empty());
    EXPECT_EQ(rifle->GetCurrentAmmo()->Name, std::string("Loaded"));
}

TEST_F(WeaponActionsTest, AReloadDeletesThePartlyUsedClipAndLoadsAFreshOneWhenItsAnimationEnds)
{
    m_hero->lengths[62] = 1.5f;
    ClipWeapon* rifle = ArmedHero(3);
    CObjectPointer used;
    // Follows the used clip itself: the pointer turns null on its deletion, whereas a plain
    // pointer would dangle.
    used.Attach(rifle->GetCurrentAmmo());
    CWeaponModuleObject* fresh = Module(m_clipTemplate, "Fresh", 10);
    Calls();

    MakeCurrent(AM_RELOAD);
    Step();
    EXPECT_EQ(CurrentId(), AM_RELOAD);
    EXPECT_EQ(m_hero->played, (std::vector<Played>{{kUpper, 62, -1}}));
    EXPECT_EQ(Reload()->Stage, 1);
    EXPECT_TRUE(Reload()->CanReload);
    EXPECT_FALSE(Reload()->Interruptible) << "the reload runs to its end";
    // The start at 10 plus the animation's 1.5 seconds. The step before asked for "AB test" and no
    // load, so until this time the weapon keeps its used clip.
    EXPECT_EQ(Reload()->EndTime, CGameTime(11.5));
    EXPECT_EQ(Calls(), "BlockInventory;");
    EXPECT_EQ(rifle->asked, (std::vector<std::string>{"AB test"}));

    // Input does not cut it short; the clip is changed when the animation ends.
    Action(AM_RELOAD)->HandleInput(ACTION_HIDE_WEAPON);
    At(11.4);
    Step();
    EXPECT_EQ(CurrentId(), AM_RELOAD);
    EXPECT_EQ(used.GetTarget(), rifle->GetCurrentAmmo());

    // The end time itself already counts as passed: at 11.4 nothing changes, at exactly 11.5 the
    // clip does.
    At(11.5);
    Step();
    EXPECT_EQ(used.GetTarget(), nullptr) << "the used clip was deleted";
    EXPECT_EQ(rifle->GetCurrentAmmo(), fresh);
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_EQ(Reload()->Stage, 0);
    EXPECT_FALSE(Reload()->CanReload);
    EXPECT_TRUE(Reload()->Interruptible);
    // The reload's own last event comes first, then its Exit gives the inventory back as the free
    // action takes over.
    EXPECT_EQ(Calls(), "SwitchToNonDevilWeapon;UnBlockInventory;");
}

TEST_F(WeaponActionsTest, AReloadTakesTheKindTheWeaponLastEmptiedFirst)
{
    ClipWeapon* rifle = ArmedHero(2);
    // The weapon names the kind to load next, which outranks both the loaded clip's kind and the
    // weapon's own letters.
    rifle->NextReloadTemplate = m_slugTemplate;
    Module(m_clipTemplate, "Fresh", 10);
    CWeaponModuleObject* slugs = Module(m_slugTemplate, "Slugs", 4);
    MakeCurrent(AM_RELOAD);
    Step();
    EXPECT_EQ(CurrentId(), AM_FREE) << "no animation: loaded at once";
    EXPECT_EQ(rifle->GetCurrentAmmo(), slugs);
    EXPECT_NE(gObjectManager->FindObjectByName("Loaded"), nullptr)
        << "only a clip of the same kind is thrown away";
    // The three requests go by template: two tests before the load. They fall into one step
    // because no length is set for kind 62, so the animation takes no time.
    EXPECT_EQ(rifle->asked, (std::vector<std::string>{"slug_int test", "slug_int test", "slug_int load"}));
}

TEST_F(WeaponActionsTest, UnderSneakAndLeanTheReloadPlaysItsCrouchedAnimation)
{
    // MM_WALK is the counter-example: it must play the ordinary kind 62 where the other two play
    // 63.
    for (const int32_t controller : {MM_SNEAK, MM_LEAN, MM_WALK})
    {
        m_hero->played.clear();
        ArmedHero(1);
        Module(m_clipTemplate, "Fresh", 10);
        UseController(controller);
        m_hero->lengths[62] = m_hero->lengths[63] = 1.0f;
        MakeCurrent(AM_RELOAD);
        Step();
        ASSERT_EQ(m_hero->played.size(), 1u) << controller;
        EXPECT_EQ(m_hero->played[0].kind, controller == MM_WALK ? 62 : 63);
        EXPECT_EQ(m_hero->played[0].mask, kUpper);
        // The running reload may not be left, so this has to be forced. Its Exit also sets the
        // stage back, so the next round starts a new reload.
        Action(AM_RELOAD)->ChangeAction(AM_FREE, true);
        // The next round makes objects with the same names, and the leftover modules could be
        // found by its reload.
        for (const char* name : {"Rifle", "Loaded", "Fresh"})
            gObjectManager->DeleteObject(gObjectManager->FindObjectByName(name));
    }
}

TEST_F(WeaponActionsTest, AReloadTheControllerHoldsBackWaitsWithoutTellingOfMissingAmmunition)
{
    // With this flag a weapon that finds nothing to load tells the scripts. Setting it makes the
    // missing OnOutOfAmmo below mean something.
    m_rifleTemplate->Visible_only_when_ammo_available = 1;
    ArmedHero(1);
    Module(m_clipTemplate, "Fresh", 10);
    m_controller->allowReload = false;
    Calls();
    MakeCurrent(AM_RELOAD);
    Step();
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_EQ(m_controller->holds, std::vector<bool>{true});
    EXPECT_TRUE(m_hero->played.empty());
    EXPECT_EQ(Calls(), "UnBlockInventory;") << "no OnOutOfAmmo for a held reload";

    // Allowed again with the reload still held: it runs and lets the hold go when done.
    m_controller->allowReload = true;
    MakeCurrent(AM_RELOAD);
    Step();
    // The first reload set the hold and ended; the second one ran and cleared it. It takes a
    // single step, as its animation has no length.
    EXPECT_EQ(m_controller->holds, (std::vector<bool>{true, false}));
    EXPECT_EQ(CurrentId(), AM_FREE);
}

TEST_F(WeaponActionsTest, WithNothingToLoadOnlyAWeaponShownWithAmmunitionTellsTheScripts)
{
    for (const int32_t visibleOnlyWithAmmo : {0, 1})
    {
        m_rifleTemplate->Visible_only_when_ammo_available = visibleOnlyWithAmmo;
        ClipWeapon* rifle = ArmedHero(-1);
        Calls();
        MakeCurrent(AM_RELOAD);
        Step();
        EXPECT_EQ(CurrentId(), AM_FREE);
        EXPECT_EQ(rifle->asked, (std::vector<std::string>{"AB test"}));
        // The event about missing ammunition comes after the Exit, so the reload has already been
        // left and the inventory is free when its handler runs.
        EXPECT_EQ(Calls(), visibleOnlyWithAmmo ? "UnBlockInventory;OnOutOfAmmo;" : "UnBlockInventory;");
        gObjectManager->DeleteObject(rifle);
    }
}

TEST_F(WeaponActionsTest, AReloadCutShortStartsAfreshWhenAskedForAgain)
{
    m_hero->lengths[62] = 2.0f;
    ClipWeapon* rifle = ArmedHero(1);
    CWeaponModuleObject* fresh = Module(m_clipTemplate, "Fresh", 10);
    MakeCurrent(AM_RELOAD);
    Step();
    ASSERT_EQ(Reload()->Stage, 1);
    // A ladder takes the hands: forced to the free action.
    Reload()->ChangeAction(AM_FREE, true);
    EXPECT_EQ(Reload()->Stage, 0);

    // The first reload would have ended at 12. If leaving it had kept stage 1, the next step would
    // find that time long past and finish without an animation.
    At(20.0);
    Calls();
    Action(AM_FREE)->HandleInput(ACTION_RELOAD);
    Step();
    EXPECT_EQ(CurrentId(), AM_RELOAD) << "the reload plays again instead of ending at once";
    EXPECT_EQ(m_hero->played.size(), 2u);
    EXPECT_EQ(Calls(), "BlockInventory;");
    // The second reload has its own end: 20 plus 2 seconds.
    At(22.0);
    Step();
    EXPECT_EQ(rifle->GetCurrentAmmo(), fresh);
}

TEST_F(WeaponActionsTest, ReloadHandlersThatDeleteTheWeaponOrTheHeroEndTheSequenceQuietly)
{
    // The weapon deleted when the inventory is blocked: the reload ends at its time.
    m_hero->lengths[62] = 1.0f;
    const ClipWeapon* rifle = ArmedHero(1);
    Module(m_clipTemplate, "Fresh", 10);
    // The weapon is deleted by id from inside the reload's first step, so the action must cope
    // with a weapon that is gone when the handler returns. The local pointer isn't used after
    // this.
    Run("function CHero:BlockInventory() destroy(" + std::to_string(rifle->GetID()) + ") end");
    MakeCurrent(AM_RELOAD);
    Step();
    At(11.0);
    Step();
    EXPECT_EQ(CurrentId(), AM_FREE);

    // The hero deleted by the last event of the reload.
    At(12.0);
    // BlockInventory is made empty so that the second weapon survives the start. The hero then
    // goes with the event sent when the animation ends, at 12 plus 1 second.
    Run("function CHero:BlockInventory() end "
        "function CHero:SwitchToNonDevilWeapon() destroy(" +
        std::to_string(m_hero->GetID()) + ") end");
    ArmedHero(1);
    CObjectPointer alive;
    alive.Attach(m_hero);
    MakeCurrent(AM_RELOAD);
    Step();
    At(13.0);
    Step();
    // The step returned although the action's owner was deleted inside it. From here on m_hero
    // dangles, so the check goes through the object pointer.
    EXPECT_EQ(alive.GetTarget(), nullptr);
}

// ---- Draw and hide -----------------------------------------------------------------------------

TEST_F(WeaponActionsTest, ADrawWithNoWeaponQueuedReturnsToTheFreeActionAtOnce)
{
    Action(AM_FREE)->HandleInput(ACTION_DRAW_WEAPON);
    ASSERT_EQ(CurrentId(), AM_DRAW_WEAPON);
    Step();
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_TRUE(m_hero->played.empty());
    // A draw that never started hasn't blocked the inventory, so leaving it sends no
    // UnBlockInventory either.
    EXPECT_EQ(Calls(), "");
}

TEST_F(WeaponActionsTest, ALongerBlendTimeStretchesTheDrawAndTheWeaponChangesOnlyWhenItHasPassed)
{
    struct Case
    {
        float animation;
        const char* blendScript;
        double change;
    };
    // The change comes after the longer of the animation and the blend: 0.25 against 0.5 gives
    // 10.5. Without a blend time 0.1 is used, so an animation of no length still gives 10.1. The
    // negative value counts as none, so 0.25 against 0.1 gives 10.25.
    const Case cases[] = {{0.25f, "CHero.WeaponBlendTime = 0.5", 10.5},
                          {0.25f, "CHero.WeaponBlendTime = nil", 10.25},
                          {0.0f, "CHero.WeaponBlendTime = nil", 10.1},
                          {0.25f, "CHero.WeaponBlendTime = -3", 10.25}};
    for (const Case& c : cases)
    {
        At(10.0);
        Run(c.blendScript);
        m_hero->lengths[49] = c.animation;
        m_hero->played.clear();
        CWeaponObject* pistol = Weapon(m_pistolTemplate, "Pistol");
        CWeaponObject* rifle = Weapon(m_rifleTemplate, "Rifle");
        m_hero->SetCurrentWeapon(pistol);
        Calls();
        // A made-up kind, there to show that the weapon change resets the channel to -1.
        m_hero->ChannelAnimKind[1] = 5;

        // The deferred switch queues the rifle on the draw action.
        m_hero->SetCurrentWeapon(rifle, true);
        ASSERT_EQ(CurrentId(), AM_DRAW_WEAPON);
        EXPECT_EQ(Draw()->GetWeaponToDraw(), rifle);
        Step();
        // The 3 is the animation set given to the rifle's template; the pistol, still in hand, has
        // 5.
        EXPECT_EQ(m_hero->played, (std::vector<Played>{{kUpper, 49, 3}})) << "the drawn weapon's set";
        EXPECT_EQ(Calls(), "BlockInventory;");
        EXPECT_EQ(pistol->blend[0].target, 1.0f) << "the held weapon fades out";
        const float blend = std::string(c.blendScript).find("0.5") != std::string::npos ? 0.5f : 0.1f;
        EXPECT_FLOAT_EQ(pistol->blend[0].duration, blend);

        // A millisecond on either side keeps the check clear of rounding, as lengths such as 0.1
        // aren't exact in floating point.
        At(c.change - 0.001);
        Step();
        EXPECT_EQ(m_hero->GetCurrentWeapon(), pistol) << c.change;
        At(c.change + 0.001);
        Step();
        EXPECT_EQ(m_hero->GetCurrentWeapon(), rifle) << c.change;
        EXPECT_EQ(m_hero->ChannelAnimKind[1], -1);
        EXPECT_EQ(rifle->blend[0].from, 1.0f) << "shown from nothing";
        EXPECT_EQ(rifle->blend[0].target, 0.0f);
        EXPECT_FLOAT_EQ(rifle->blend[0].duration, blend);
        EXPECT_EQ(Calls(), "UnBlockInventory;");
        EXPECT_EQ(CurrentId(), AM_FREE);
        EXPECT_EQ(Draw()->GetWeaponToDraw(), nullptr);
        EXPECT_FALSE(Draw()->Started);
        for (const char* name : {"Rifle", "Pistol"})
            gObjectManager->DeleteObject(gObjectManager->FindObjectByName(name));
    }
}

TEST_F(WeaponActionsTest, ADrawCutShortGivesBackTheInventoryAndTheHeldWeapon)
{
    CWeaponObject* pistol = nullptr;
    CWeaponObject* rifle = nullptr;
    StartDrawingRifle(pistol, rifle);
    Calls();
    // A controller without weapon input takes the hands.
    m_controller->enabledFlag = 0;
    Step();
    // The draw's Update doesn't look at the controller or its input, so the step changes nothing.
    // The switch comes from HandleInput, called directly below.
    EXPECT_EQ(CurrentId(), AM_DRAW_WEAPON) << "the draw takes no input";
    Draw()->HandleInput(ACTION_NONE);
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_EQ(Calls(), "UnBlockInventory;");
    // GetBlendValue gives 1 for a weapon in sight, whereas a blend target of 1 means fading out:
    // the two run in opposite directions.
    EXPECT_EQ(pistol->GetBlendValue(2), 1.0f) << "the held weapon is seen again";
    EXPECT_EQ(m_hero->GetCurrentWeapon(), pistol);

    // The next draw starts from the beginning.
    m_controller->enabledFlag = 1;
    m_hero->SetCurrentWeapon(rifle, true);
    Step();
    EXPECT_EQ(Calls(), "BlockInventory;");
    // One animation for the draw that was cut short and one for the new draw, so the second began
    // again instead of going on from the first.
    EXPECT_EQ(m_hero->played.size(), 2u);
}

TEST_F(WeaponActionsTest, AWeaponDeletedDuringItsDrawLeavesTheHeldOneInHandAndSeen)
{
    CWeaponObject* pistol = nullptr;
    CWeaponObject* rifle = nullptr;
    StartDrawingRifle(pistol, rifle);
    gObjectManager->DeleteObject(rifle);
    // The draw runs to its time, 10 plus 1, even though its weapon is gone. It then ends without a
    // change and shows the pistol again.
    At(11.0);
    Step();
    EXPECT_EQ(m_hero->GetCurrentWeapon(), pistol);
    EXPECT_EQ(pistol->GetBlendValue(2), 1.0f);
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_EQ(Calls(), "BlockInventory;UnBlockInventory;");

    // Deleted by the draw's own first handler: the draw ends and unblocks at once.
    rifle = Weapon(m_rifleTemplate, "Rifle");
    // This handler deletes the rifle in the middle of the draw's first step and still records its
    // name. The block is therefore followed by an unblock within that step, without waiting for
    // the one-second animation.
    Run("function CHero:BlockInventory() destroy(" + std::to_string(rifle->GetID()) +
        ") calls = calls .. 'BlockInventory;' end");
    m_hero->SetCurrentWeapon(rifle, true);
    Step();
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_EQ(Calls(), "BlockInventory;UnBlockInventory;");
}

TEST_F(WeaponActionsTest, AHideHolstersAtTheEndOfItsAnimation)
{
    m_hero->lengths[50] = 0.75f;
    CWeaponObject* rifle = Weapon(m_rifleTemplate, "Rifle");
    m_hero->SetCurrentWeapon(rifle);
    // A deferred change to no weapon makes the hide action current and leaves the rifle in hand
    // until the animation ends.
    m_hero->SetCurrentWeapon(nullptr, true);
    ASSERT_EQ(CurrentId(), AM_HIDE_WEAPON);
    Step();
    EXPECT_EQ(m_hero->played, (std::vector<Played>{{kUpper, 50, -1}}));
    EXPECT_EQ(Hide()->StartTime, CGameTime(10.0));
    EXPECT_EQ(Hide()->EventTime, CGameTime(10.75));
    At(10.7);
    Step();
    EXPECT_EQ(m_hero->GetCurrentWeapon(), rifle);
    // 10 plus 0.75 seconds. As with the reload, the time itself is enough.
    At(10.75);
    Step();
    EXPECT_EQ(m_hero->GetCurrentWeapon(), nullptr);
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_FALSE(Hide()->Started);

    // With nothing in hand the hide ends at once, and the next one still holsters.
    MakeCurrent(AM_HIDE_WEAPON);
    Step();
    EXPECT_EQ(CurrentId(), AM_FREE);
    m_hero->SetCurrentWeapon(rifle);
    Action(AM_FREE)->HandleInput(ACTION_HIDE_WEAPON);
    Step();
    // Two hides with a weapon played one animation each. The one with empty hands played none and
    // left nothing behind to disturb the next.
    EXPECT_EQ(m_hero->played.size(), 2u);
}

TEST_F(WeaponActionsTest, AHideCutShortHolstersFullyWhenAskedForAgain)
{
    m_hero->lengths[50] = 1.0f;
    CWeaponObject* rifle = Weapon(m_rifleTemplate, "Rifle");
    m_hero->SetCurrentWeapon(rifle);
    MakeCurrent(AM_HIDE_WEAPON);
    Step();
    Hide()->ChangeAction(AM_FREE, true);
    EXPECT_FALSE(Hide()->Started);

    // The hide that was cut short would have holstered at 11. If Started had survived it, the
    // rifle would be gone after the first step here.
    At(30.0);
    Action(AM_FREE)->HandleInput(ACTION_HIDE_WEAPON);
    Step();
    EXPECT_EQ(m_hero->GetCurrentWeapon(), rifle) << "the holster plays again";
    EXPECT_EQ(Hide()->EventTime, CGameTime(31.0));
}

// ---- Chunks ------------------------------------------------------------------------------------

TEST_F(WeaponActionsTest, EveryActionRoundTripsItsChunksByteForByte)
{
    CWeaponObject* rifle = Weapon(m_rifleTemplate, "Rifle");
    // The three times differ from one another, so two fields swapped in the record would show in
    // the comparison.
    const int64_t start = CGameTime(1.25).GetTicks();
    const int64_t end = CGameTime(2.5).GetTicks();
    const int64_t event = CGameTime(2.0).GetTicks();
    Reload()->Stage = 1;
    Reload()->CanReload = true;
    Reload()->ReleaseHold = false;
    Draw()->Started = true;
    Draw()->SetWeaponToDraw(rifle);
    Hide()->Started = true;

    struct Case
    {
        int32_t id;
        std::vector<uint8_t> own;
    };
    // The reload's record is 10 bytes: the stage at 4, CanReload at 8 and ReleaseHold at 9, which
    // stays 0 for the false set above.
    std::vector<uint8_t> reloadRecord(10, 0);
    PutLeI32(reloadRecord.data() + 4, 1);
    reloadRecord[8] = 1;
    std::vector<uint8_t> drawRecord(8, 0);
    drawRecord[1] = 1;
    std::vector<uint8_t> hideRecord(12, 0);
    hideRecord[1] = 1;
    // The draw action adds a second chunk of its own, with the id of the weapon to draw or -1. Its
    // record and the hide's keep Started at byte 1 but differ in length, 8 and 12 bytes.
    std::vector<uint8_t> drawChunks = Chunk("acCC", drawRecord);
    Append(drawChunks, Chunk("CuWe", Int32(rifle->GetID())));
    const Case cases[] = {{AM_FREE, {}},
                          {AM_RELOAD, Chunk("acCC", reloadRecord)},
                          {AM_DRAW_WEAPON, drawChunks},
                          {AM_HIDE_WEAPON, Chunk("acCC", hideRecord)},
                          {AM_HIT, {}},
                          {AM_MEGAHIT, {}}};
    for (const Case& c : cases)
    {
        CWeaponAction* action = Action(c.id);
        action->Interruptible = false;
        action->StartTime = CGameTime::FromTicks(start);
        action->EndTime = CGameTime::FromTicks(end);
        action->EventTime = CGameTime::FromTicks(event);
        action->BlocksMovement = true;
        action->PreviousAction = Action(AM_ATTACK);
        // The order is fixed: the common record, the previous action's id, then the action's own
        // chunks. Actions without state of their own end after the first two.
        std::vector<uint8_t> expected = Chunk("ac_C", CommonRecord(false, start, end, event, true));
        Append(expected, Chunk("mmod", Int32(AM_ATTACK)));
        Append(expected, c.own);
        const std::vector<uint8_t> saved = Save(action);
        EXPECT_EQ(saved, expected) << action->Name;

        // Read back into a fresh set of actions: the same state, and the same bytes again.
        m_hero->CreateWeaponActions();
        CWeaponAction* loaded = Action(c.id);
        Load(loaded, saved);
        // A fresh set starts interruptible and with zero times, so the values checked from here on
        // can just have come from the chunks.
        EXPECT_FALSE(loaded->Interruptible);
        EXPECT_EQ(loaded->StartTime.GetTicks(), start);
        EXPECT_EQ(loaded->EndTime.GetTicks(), end);
        EXPECT_EQ(loaded->EventTime.GetTicks(), event);
        EXPECT_TRUE(loaded->BlocksMovement);
        // The file holds an id, not a pointer, so the previous action is the one with that id in
        // the new set.
        EXPECT_EQ(loaded->PreviousAction, Action(AM_ATTACK));
        EXPECT_EQ(Save(loaded), expected) << action->Name;

        // Saving the next row needs the state its expected bytes were built from, so it is set up
        // again on another fresh set.
        m_hero->CreateWeaponActions();
        Reload()->Stage = 1;
        Reload()->CanReload = true;
        Reload()->ReleaseHold = false;
        Draw()->Started = true;
        Draw()->SetWeaponToDraw(rifle);
        Hide()->Started = true;
    }
    EXPECT_EQ(NewLog().find("Error"), std::string::npos);
}

TEST_F(WeaponActionsTest, AnUnsetPreviousActionAndNoWeaponToDrawAreSavedAsMinusOne)
{
    Draw()->PreviousAction = nullptr;
    std::vector<uint8_t> expected = Chunk("ac_C", CommonRecord(true, 0, 0, 0, false));
    Append(expected, Chunk("mmod", Int32(-1)));
    Append(expected, Chunk("acCC", std::vector<uint8_t>(8, 0)));
    Append(expected, Chunk("CuWe", Int32(-1)));
    EXPECT_EQ(Save(Draw()), expected);

    CWeaponObject* rifle = Weapon(m_rifleTemplate, "Rifle");
    // The weapon and the previous action are set to something first, so the load has to clear them
    // and can't pass by leaving them alone.
    Draw()->SetWeaponToDraw(rifle);
    Draw()->PreviousAction = Action(AM_HIT);
    Load(Draw(), expected);
    EXPECT_EQ(Draw()->GetWeaponToDraw(), nullptr);
    EXPECT_EQ(Draw()->PreviousAction, nullptr);
}

TEST_F(WeaponActionsTest, ChunksOfTheWrongSizeAreSkippedWithOneLineAndTheStateKept)
{
    struct Case
    {
        int32_t id;
        const char* tag;
        size_t size;
    };
    // The right sizes are 38 for "ac_C", 4 for "mmod", and 10, 8 and 12 for the reload's, draw's
    // and hide's "acCC". The wrong "acCC" sizes are ones another action uses, so the size has to
    // be checked per action.
    const Case cases[] = {{AM_FREE, "ac_C", 37},   {AM_FREE, "ac_C", 39},        {AM_HIT, "mmod", 2},
                          {AM_RELOAD, "acCC", 12}, {AM_DRAW_WEAPON, "acCC", 10}, {AM_HIDE_WEAPON, "acCC", 8}};
    for (const Case& c : cases)
    {
        m_hero->CreateWeaponActions();
        CWeaponAction* action = Action(c.id);
        // The old state is 4 seconds and the throw, the intact chunks say 9 seconds and the hit.
        // The checks can thus tell a kept value from a loaded one.
        action->EndTime = CGameTime(4.0);
        action->PreviousAction = Action(AM_THROW);
        Reload()->Stage = 1;
        Draw()->Started = true;
        Hide()->Started = true;
        // Well-formed chunks but the damaged one, which is filled with ones.
        std::vector<uint8_t> bytes;
        const bool common = std::strcmp(c.tag, "ac_C") == 0;
        const bool previous = std::strcmp(c.tag, "mmod") == 0;
        Append(bytes, common ? Chunk("ac_C", std::vector<uint8_t>(c.size, 1))
                             : Chunk("ac_C", CommonRecord(true, 0, CGameTime(9.0).GetTicks(), 0, false)));
        Append(bytes,
               previous ? Chunk("mmod", std::vector<uint8_t>(c.size, 1)) : Chunk("mmod", Int32(AM_HIT)));
        // This chunk is all zeros. If it were read in spite of its size, Stage or Started would
        // drop to 0 and the last checks would fail.
        if (!common && !previous)
            Append(bytes, Chunk("acCC", std::vector<uint8_t>(c.size, 0)));
        NewLog();
        Load(action, bytes);
        const std::string log = NewLog();
        EXPECT_EQ(Count(log, "Error"), 1u) << c.tag << " " << c.size << ": " << log;
        EXPECT_NE(log.find(c.tag), std::string::npos) << log;
        // A damaged common record keeps the old end time, yet the previous action after it is
        // still loaded: a bad chunk is skipped by its stated size and the reading goes on behind
        // it.
        EXPECT_EQ(action->EndTime, common ? CGameTime(4.0) : CGameTime(9.0)) << c.tag;
        EXPECT_EQ(action->PreviousAction, previous ? Action(AM_THROW) : Action(AM_HIT)) << c.tag;
        EXPECT_EQ(Reload()->Stage, 1);
        EXPECT_TRUE(Draw()->Started);
        EXPECT_TRUE(Hide()->Started);
    }
}

TEST_F(WeaponActionsTest, AStoredReloadStageOutsideItsRangeRestartsTheReload)
{
    // The valid stages are 0 and 1, so -1 and 2 are the nearest wrong values on either side.
    for (const int32_t stage : {-1, 2, 1000})
    {
        std::vector<uint8_t> record(10, 0);
        PutLeI32(record.data() + 4, stage);
        // Both flags are stored opposite to what a restart gives them, so finding CanReload false
        // and ReleaseHold true shows that they were reset along with the stage.
        record[8] = 1;
        record[9] = 0;
        std::vector<uint8_t> bytes =
            Chunk("ac_C", CommonRecord(false, 0, CGameTime(99.0).GetTicks(), 0, false));
        Append(bytes, Chunk("mmod", Int32(AM_FREE)));
        Append(bytes, Chunk("acCC", record));
        NewLog();
        Load(Reload(), bytes);
        EXPECT_EQ(Count(NewLog(), "Error"), 1u) << stage;
        EXPECT_EQ(Reload()->Stage, 0);
        EXPECT_FALSE(Reload()->CanReload);
        EXPECT_TRUE(Reload()->ReleaseHold);
    }

    // Restarted, the reload plays from its beginning.
    m_hero->lengths[62] = 1.0f;
    ArmedHero(1);
    Module(m_clipTemplate, "Fresh", 10);
    MakeCurrent(AM_RELOAD);
    Step();
    EXPECT_EQ(Reload()->Stage, 1);
    // The loaded end time was 99 seconds. The new reload replaces it with 10 plus 1 and doesn't
    // wait for the stored one.
    EXPECT_EQ(Reload()->EndTime, CGameTime(11.0));
}

TEST_F(WeaponActionsTest, APreviousActionTheCharacterLacksAndAWeaponToDrawThatIsNoWeaponBecomeNone)
{
    // The previous action's id names none of the nine.
    std::vector<uint8_t> bytes = Chunk("ac_C", CommonRecord(true, 0, 0, 0, false));
    Append(bytes, Chunk("mmod", Int32(42)));
    Append(bytes, Chunk("acCC", std::vector<uint8_t>(8, 0)));
    // A living object with a valid id but of the wrong class, so the lookup by id succeeds and the
    // class has to be checked when the weapon is asked for.
    CWeaponModuleObject* clip = Module(m_clipTemplate, "Clip", 5);
    Append(bytes, Chunk("CuWe", Int32(clip->GetID())));
    Draw()->PreviousAction = Action(AM_FREE);
    NewLog();
    Load(Draw(), bytes);
    EXPECT_EQ(Draw()->PreviousAction, nullptr);
    // This one line is about the id 42. The module hasn't been complained about yet, as its class
    // isn't looked at while the chunk is read.
    EXPECT_EQ(Count(NewLog(), "Error"), 1u);

    // The module named as the weapon to draw: nothing is drawn, once logged.
    EXPECT_EQ(Draw()->GetWeaponToDraw(), nullptr);
    MakeCurrent(AM_DRAW_WEAPON);
    Step();
    const std::string log = NewLog();
    EXPECT_EQ(Count(log, "Error"), 1u) << log;
    EXPECT_NE(log.find("Clip"), std::string::npos) << log;
    EXPECT_EQ(CurrentId(), AM_FREE);
    // The handle itself is emptied as well, so the wrong object isn't reported again on a later
    // draw. The module stays in the world, as the next check shows.
    EXPECT_EQ(Draw()->WeaponToDraw.GetTarget(), nullptr);
    EXPECT_NE(gObjectManager->FindObjectByName("Clip"), nullptr);
}

TEST_F(WeaponActionsTest, AChunkFileOfTheOtherDirectionIsRefused)
{
    const std::string path = (m_root / "other.chunks").string();
    // The saver is open for writing while the action is asked to read. The action has to notice
    // the mismatch, log it once and touch neither its state nor the file.
    ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, path.c_str(), nullptr, nullptr));
    NewLog();
    Reload()->Stage = 1;
    Reload()->Serialize(ChunkSaver::MODE_READ);
    EXPECT_TRUE(gChunkSaver.Close());
    EXPECT_EQ(Count(NewLog(), "Error"), 1u);
    EXPECT_EQ(Reload()->Stage, 1);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}).size(), 0u) << "nothing written";
}
