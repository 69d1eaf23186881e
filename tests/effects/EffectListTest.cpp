// The effect list grammar: the parameter reader and its readers, which items an event,
// condition and material selector start, the list's limits and the preloading of what the
// items name, in templates and in the game settings.
#include "EffectListFixture.h"

#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "files/GlobalFeel.h"
#include "files/PropertyDescriptor.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"

#include <cstring>

using effectlistfixture::Loaded;
using effectlistfixture::ObjectToDelete;

class EffectListTest : public EffectListFixture
{
};

// ---- The reader ------------------------------------------------------------------------

// Each reader takes the values that follow its keyword; a missing value reads as its default
// and leaves the next keyword to be read as one.
TEST_F(EffectListTest, ReadersTakeTheirValuesAndDefaultWhatIsMissing)
{
    struct Case
    {
        const char* text;
        const char* expected;
        const char* nextWord;
    };
    auto read = [](CEffectParams& params) -> std::string
    {
        char out[64];
        float f = -7.0f;
        int32_t i = -7;
        bool b = true;
        float three[3] = {-7.0f, -7.0f, -7.0f};
        Vector colour;
        std::string quoted = "unchanged";
        char word[4] = "xyz";
        if (ReadEffectFloat(params, "f", f))
            std::snprintf(out, sizeof(out), "%g", f);
        else if (ReadEffectInt(params, "i", i))
            std::snprintf(out, sizeof(out), "%d", i);
        else if (ReadEffectBool(params, "b", b))
            std::snprintf(out, sizeof(out), "%s", b ? "true" : "false");
        else if (ReadEffectFloat3(params, "three", three))
            std::snprintf(out, sizeof(out), "%g %g %g", three[0], three[1], three[2]);
        else if (ReadEffectColor(params, "c4", colour, true, true) ||
                 ReadEffectColor(params, "c3", colour, false, true) ||
                 ReadEffectColor(params, "raw3", colour, false, false))
            std::snprintf(out, sizeof(out), "%g %g %g %g", colour.x, colour.y, colour.z, colour.w);
        else if (ReadEffectQuotedString(params, "q", quoted))
            std::snprintf(out, sizeof(out), "[%s]", quoted.c_str());
        else if (ReadEffectWord(params, "w", word, sizeof(word)))
            std::snprintf(out, sizeof(out), "[%s]", word);
        else
            return "no reader";
        return out;
    };
    const Case cases[] = {
        {"f 0.5", "0.5", ""},
        {"F=-2.25", "-2.25", ""},
        {"f", "0", ""},
        {"f life 2", "0", "life"},
        {"f nan", "0", "nan"},
        {"f inf", "0", "inf"},
        {"f +3", "3", ""},
        {"i 3.9", "3", ""},
        {"i -3.9", "-3", ""},
        {"i 1e20", "2147483647", ""},
        {"i -1e20", "-2147483648", ""},
        {"b true", "true", ""},
        {"b TRUE", "true", ""},
        {"b 1", "true", ""},
        {"b 2", "false", ""},
        {"b false", "false", ""},
        {"b", "false", ""},
        {"b useObjPos", "false", "useObjPos"},
        {"three 1,2,3", "1 2 3", ""},
        {"three 1 2", "1 2 0", ""},
        {"c4 256 128 0 256", "1 0.5 0 1", ""},
        {"c3 256 0 64", "1 0 0.25 1", ""},
        {"raw3 0.5 0.25 1", "0.5 0.25 1 1", ""},
        {"q \"x y\" after", "[x y]", "after"},
        {"q=\"x\"", "[x]", ""},
        {"q\"x\"", "[x]", ""},
        {"q plain next", "[plain]", "next"},
        {"q", "[unchanged]", ""},
        {"q \"runs to the end", "[runs to the end]", ""},
        {"w abcdef", "[abc]", ""},
        {"w", "[]", ""},
    };
    for (const Case& c : cases)
    {
        CEffectParams params(c.text);
        ASSERT_TRUE(params.NextWord()) << c.text;
        EXPECT_EQ(read(params), c.expected) << c.text;
        if (params.NextWord())
            EXPECT_STREQ(params.Word(), c.nextWord) << c.text;
        else
            EXPECT_STREQ(c.nextWord, "") << c.text;
    }
}

// Separators, the two characters "\n", quoted texts (never keywords) and the length limit.
TEST_F(EffectListTest, TheReaderSplitsTokensAndSkipsQuotedTexts)
{
    CEffectParams params("a,b=c\td\\nE  \"not a keyword\" f\r\ng");
    std::vector<std::string> words;
    while (params.NextWord())
        words.push_back(params.Word());
    EXPECT_EQ(words, (std::vector<std::string>{"a", "b", "c", "d", "E", "f", "g"}));

    CEffectParams lines("name \"one\\ntwo\"");
    ASSERT_TRUE(lines.NextWord());
    std::string name;
    ASSERT_TRUE(ReadEffectQuotedString(lines, "NAME", name));
    EXPECT_EQ(name, "one\n two");

    const std::string longText(40000, 'x');
    EXPECT_EQ(CEffectParams(longText.c_str()).Text().size(), 32000u);
    EXPECT_EQ(CEffectParams(longText.c_str(), 4095).Text().size(), 4095u);
    EXPECT_EQ(CEffectParams(nullptr).Text().size(), 0u);
    CEffectParams empty("");
    EXPECT_FALSE(empty.NextWord());
    EXPECT_EQ(empty.NextValue(), nullptr);
}

// ---- Matching ----------------------------------------------------------------------------

TEST_F(EffectListTest, AnAttackStartsTheFlareAndAHitTheParticleAtTheHit)
{
    const char* list = "AT[Default](flare) life=1#HT(particle) name=\"P\"";
    EXPECT_EQ(Start(list, EFFECT_EVENT_FIRE), std::vector<std::string>{});

    ASSERT_EQ(Start(list, EFFECT_EVENT_AT, -1, nullptr, 10.0), std::vector<std::string>{"flare"});
    auto* flare = Last();
    EXPECT_EQ(flare->State, CEffectElement::kRegistered);
    EXPECT_EQ(flare->Owner, m_effect.get());
    EXPECT_EQ(flare->EventCode, EFFECT_EVENT_AT);
    EXPECT_EQ(flare->PositionSource, EFFECT_POS_DEFAULT);
    EXPECT_EQ(flare->StartTime, CGameTime(10.0));
    EXPECT_EQ(flare->EndTime, CGameTime(11.0));
    EXPECT_FALSE(flare->AbortWithAttack);
    EXPECT_EQ(flare->text, " life=1");

    ASSERT_EQ(Start(list, EFFECT_EVENT_HT, -1, nullptr, 12.0), std::vector<std::string>{"particle"});
    auto* particle = Last();
    EXPECT_EQ(particle->PositionSource, EFFECT_POS_HIT_T);
    EXPECT_EQ(particle->name, "P");
    EXPECT_EQ(particle->EndTime, CGameTime(kEffectEndless));

    // With a material the "Default" flare stays off; the hit item has no selector.
    EXPECT_EQ(Start(list, EFFECT_EVENT_AT, kMetal), std::vector<std::string>{});
    EXPECT_EQ(Start(list, EFFECT_EVENT_HT, kMetal), std::vector<std::string>{"particle"});

    // A hit item keeps a source its kind or its parameters chose.
    Start("HT(billboard)#HT(flare) useObjPos 1", EFFECT_EVENT_HT);
    EXPECT_EQ(Probe(m_effect->Elements.size() - 2)->PositionSource, EFFECT_POS_OBJ);
    EXPECT_EQ(Last()->PositionSource, EFFECT_POS_OBJ);
}

// Which codes an item's event word answers: none for code 4 only, the name for code 9.
TEST_F(EffectListTest, EachCodeStartsTheItemsOfItsEventWord)
{
    struct Case
    {
        const char* list;
        const char* name;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {
        {"(flare)", nullptr, {4}},
        {"  (flare) life 1", nullptr, {4}},
        {"[Default](flare)", nullptr, {4}},
        {"BE(flare)", nullptr, {0}},
        {"at(flare)", nullptr, {1}},
        {" \tHT [Default] (flare)", nullptr, {2}},
        {"P0(flare)#p3(flare)", nullptr, {5, 8}},
        {"P1(flare)", nullptr, {6}},
        {"Item-drop(flare)", "item-DROP", {9}},
        {"Item-drop(flare)", "Item-floater", {}},
        {"Item-drop(flare)", nullptr, {}},
        {"XX(flare)", nullptr, {}},
        {"AT flare", nullptr, {}},
        {"AT)flare(", nullptr, {}},
        {"AT(flare", nullptr, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<int32_t> started;
        for (int32_t code = -1; code <= 10; ++code)
        {
            if (!Start(c.list, code, -1, c.name).empty())
                started.push_back(code);
        }
        EXPECT_EQ(started, c.codes) << c.list << " name " << (c.name ? c.name : "(none)");
    }
}

// Selectors against the material list: "Default" is no material, a name is the material of
// that index, "-" inverts, and a name the list lacks skips the item either way.
TEST_F(EffectListTest, SelectorsMatchTheEffectsMaterial)
{
    struct Case
    {
        const char* selector;
        int32_t material;
        bool starts;
    };
    const Case cases[] = {
        {"", -1, true},
        {"", kWood, true},
        {"Default", -1, true},
        {"default", kMetal, false},
        {"-Default", -1, false},
        {"-Default", kGlass, true},
        {"Metal", kMetal, true},
        {"METAL", kMetal, true},
        {" Metal ", kMetal, true},
        {"Metal", kWood, false},
        {"Metal", -1, false},
        {"Metal", 99, false},
        {"-Metal", kWood, true},
        {"-Metal", kMetal, false},
        {"-Metal", -1, true},
        {"Stone", kMetal, false},
        {"Stone", -1, false},
        {"-Stone", kMetal, false},
        {"-Stone", -1, false},
        // Letter case as the code page has it: "\xB3uk" is "\xA3UK" in small letters.
        {"\xB3uk", kBow, true},
        {"-\xB3uk", kGlass, true},
        {"\xB3uk", kGlass, false},
    };
    for (const Case& c : cases)
    {
        const std::string list = std::string("AT[") + c.selector + "](flare)";
        EXPECT_EQ(Start(list.c_str(), EFFECT_EVENT_AT, c.material).size(), c.starts ? 1u : 0u)
            << c.selector << " on " << c.material;
    }
    // A selector without its "]" runs to the kind.
    EXPECT_EQ(Start("AT[Wood(flare)", EFFECT_EVENT_AT, kWood).size(), 1u);
    // The list's names are known as soon as they change.
    gMaterialList.Add("Stone");
    EXPECT_EQ(Start("AT[stone](flare)", EFFECT_EVENT_AT, 4).size(), 1u);
    EXPECT_EQ(Start("AT[-Stone](flare)", EFFECT_EVENT_AT, kMetal).size(), 1u);
    gFileSystem.UnmountDirectory("globals");
    gMaterialList.Load();
    EXPECT_EQ(Start("AT[Metal](flare)", EFFECT_EVENT_AT, kMetal).size(), 0u) << "an empty list holds no name";
}

// "<class>" conditions test the condition object's class words; without a condition object
// they are not tested at all.
TEST_F(EffectListTest, ConditionsTestTheConditionObjectsClass)
{
    CBaseObject* rifle = Make(m_crate, nullptr, "Rifle", 0.0f);
    rifle->ModifyClass("Weapon Rifle");
    CBaseObject* stick = Make(m_crate, nullptr, "Stick", 1.0f);
    const char* list =
        "<Weapon>AT(flare)#<-Weapon>AT(particle)#AT(sound)#<Rifle -Pistol> AT [Default] (billboard)";
    EXPECT_EQ(Start(list, EFFECT_EVENT_AT, -1, nullptr, 10.0, rifle),
              (std::vector<std::string>{"flare", "sound", "billboard"}));
    EXPECT_EQ(Start(list, EFFECT_EVENT_AT, -1, nullptr, 10.0, stick),
              (std::vector<std::string>{"particle", "sound"}));
    EXPECT_EQ(Start(list, EFFECT_EVENT_AT),
              (std::vector<std::string>{"flare", "particle", "sound", "billboard"}));
}

// A parser may run scripts that delete the condition object: the later items find it gone
// and fail their condition instead of reading freed memory.
TEST_F(EffectListTest, AConditionObjectDeletedByAParserFailsTheLaterConditions)
{
    CBaseObject* rifle = Make(m_crate, nullptr, "Rifle", 0.0f);
    rifle->ModifyClass("Weapon");
    ObjectToDelete() = rifle;
    EXPECT_EQ(Start("AT(deleter)#<Weapon>AT(flare)#AT(sound)", EFFECT_EVENT_AT, -1, nullptr, 10.0, rifle),
              (std::vector<std::string>{"deleter", "sound"}));
    EXPECT_EQ(Find("Rifle"), nullptr);
}

// A parser's script may delete the effect itself: no element is made after that, and the
// answer still tells of a "no-commons" item further on.
TEST_F(EffectListTest, AnEffectDeletedByAParserTakesNoMoreElements)
{
    auto* doomed = new CCombatEffect();
    effectlistfixture::EffectToDelete() = doomed;
    const int32_t before = effectlistfixture::ProbesMade();
    EXPECT_FALSE(StartEffects(doomed, EFFECT_EVENT_AT,
                              "AT(flare)#AT(doomsday)#AT(flare)#AT(no-commons)#AT(sound)", -1, nullptr,
                              nullptr, nullptr));
    EXPECT_EQ(effectlistfixture::ProbesMade() - before, 2);
    EXPECT_EQ(effectlistfixture::EffectToDelete(), nullptr);
}

TEST_F(EffectListTest, AMatchingNoCommonsItemAnswersFalse)
{
    struct Case
    {
        const char* list;
        int32_t code;
        bool answer;
        size_t started;
    };
    const Case cases[] = {
        {"AT(no-commons)#AT(flare)", EFFECT_EVENT_AT, false, 1},
        {"AT(flare)#AT( NO-COMMONS )", EFFECT_EVENT_AT, false, 1},
        {"HT(no-commons)#AT(flare)", EFFECT_EVENT_AT, true, 1},
        {"AT[Metal](no-commons)", EFFECT_EVENT_AT, true, 0},
        {"AT(fountain)", EFFECT_EVENT_AT, true, 0},
        {"", EFFECT_EVENT_AT, true, 0},
        {"###", EFFECT_EVENT_AT, true, 0},
    };
    for (const Case& c : cases)
    {
        bool answer = !c.answer;
        EXPECT_EQ(Start(c.list, c.code, -1, nullptr, 10.0, nullptr, &answer).size(), c.started) << c.list;
        EXPECT_EQ(answer, c.answer) << c.list;
    }
    EXPECT_TRUE(StartEffects(m_effect.get(), EFFECT_EVENT_AT, nullptr, -1, nullptr, nullptr, nullptr));
    // Without an effect nothing is made, but the answer still tells of "no-commons".
    EXPECT_FALSE(
        StartEffects(nullptr, EFFECT_EVENT_AT, "AT(flare)#AT(no-commons)", -1, nullptr, nullptr, nullptr));
}

// A start without a time starts now; the element's abort flag follows its code.
TEST_F(EffectListTest, AStartWithoutATimeStartsNow)
{
    const CGameTime now = gGlobalTimer.GetGameTime();
    ASSERT_TRUE(
        StartEffects(m_effect.get(), EFFECT_EVENT_FIRE, "(flare) life 2", -1, nullptr, nullptr, nullptr));
    ASSERT_EQ(m_effect->Elements.size(), 1u);
    EXPECT_NEAR(Last()->StartTime.TimeDifference(now), 0.0, 1e-6);
    EXPECT_NEAR(Last()->EndTime.TimeDifference(now), 2.0, 1e-6);
    EXPECT_TRUE(Last()->AbortWithAttack) << "code 4 is above 3";
    EXPECT_EQ(Last()->LastUpdateTime, now);
}

// ---- Limits ------------------------------------------------------------------------------

TEST_F(EffectListTest, ListsAreCutAtTheirLimits)
{
    std::string items;
    for (int32_t i = 0; i < 128; ++i)
        items += "##AT(flare)";
    EXPECT_EQ(Start(items.c_str(), EFFECT_EVENT_AT).size(), 127u) << "the 128th item is ignored";
    ClearElements();

    // An item without a kind still counts as an item.
    std::string withText = "AT note#";
    for (int32_t i = 0; i < 127; ++i)
        withText += "AT(flare)#";
    EXPECT_EQ(Start(withText.c_str(), EFFECT_EVENT_AT).size(), 126u);
    ClearElements();

    const std::string parameters(40000, 'p');
    ASSERT_EQ(Start(("AT(flare) " + parameters).c_str(), EFFECT_EVENT_AT).size(), 1u);
    EXPECT_EQ(Last()->text.size(), 32000u);

    // Kinds and selectors over 254 characters are cut: never a known kind, never a material.
    EXPECT_EQ(Start(("AT(flare" + std::string(300, ' ') + "x)").c_str(), EFFECT_EVENT_AT).size(), 0u);
    EXPECT_EQ(Start(("AT[" + std::string(300, 'M') + "](flare)").c_str(), EFFECT_EVENT_AT, kMetal).size(),
              0u);
    EXPECT_EQ(
        Start(("AT[Metal" + std::string(300, ' ') + "](flare)").c_str(), EFFECT_EVENT_AT, kMetal).size(), 1u);
    // A prefix over 254 characters is cut before its event word.
    EXPECT_EQ(Start((std::string(300, ' ') + "AT(flare)").c_str(), EFFECT_EVENT_AT).size(), 0u);
}

// ---- The report ----------------------------------------------------------------------------

// With effect logging on, every started item is logged; texts from the list are arguments of
// the log format, so "%" in them prints as it stands.
TEST_F(EffectListTest, StartedItemsAreLoggedWithTheirTexts)
{
    CGameDebugFeel debug;
    CGameDebugFeel* saved = gEngineGlobals.GameDebugFeel;
    gEngineGlobals.GameDebugFeel = &debug;
    Start("AT[Default](flare)#(sound)", EFFECT_EVENT_AT, -1, nullptr, 12.5);
    EXPECT_TRUE(LogLines("Effect #").empty()) << "logging is off by default";

    debug.Report_started_effects = 1;
    Start("AT[Default](flare)#HT(particle)", EFFECT_EVENT_AT, -1, nullptr, 12.5);
    Start("(sound)", EFFECT_EVENT_FIRE, -1, nullptr, 3.0);
    Start("AT(%n%s%x)", EFFECT_EVENT_AT, -1, nullptr, 4.0);
    gEngineGlobals.GameDebugFeel = saved;

    EXPECT_EQ(LogLines("12.50: Effect #AT[Default](flare) started").size(), 1u);
    EXPECT_EQ(LogLines("3.00: Effect #[](sound) started").size(), 1u);
    EXPECT_EQ(LogLines("4.00: Effect #AT[](%n%s%x) started").size(), 1u);
    EXPECT_TRUE(LogLines("(particle)").empty());
}

// ---- Preloading ----------------------------------------------------------------------------

TEST_F(EffectListTest, PreloadingRunsEachKindsLoaderOnItsParameters)
{
    CreateEffectResources(
        "AT[Stone](flare) tex=\"a.tga\"#HT(sound) wave=\"w\"#<x>BE(no-commons)#(billboard)#junk#"
        "(fountain) name=\"n\"#P3(particle)");
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"flare: tex=\"a.tga\"", "sound: wave=\"w\"", "particle:"}));
    CreateEffectResources(nullptr);
    CreateEffectResources("");
    EXPECT_EQ(Loaded().size(), 3u);

    Loaded().clear();
    std::string many;
    for (int32_t i = 0; i < 1100; ++i)
        many += "(flare)#";
    CreateEffectResources(many.c_str());
    EXPECT_EQ(Loaded().size(), 1024u);

    Loaded().clear();
    CreateEffectResources(("(flare)" + std::string(5000, 'q')).c_str());
    ASSERT_EQ(Loaded().size(), 1u);
    EXPECT_EQ(Loaded()[0].size(), std::strlen("flare:") + 4095);
    CreateEffectResources(("(" + std::string(120, ' ') + "flare)").c_str());
    EXPECT_EQ(Loaded().size(), 2u);
    CreateEffectResources(("(flare" + std::string(130, ' ') + "x)").c_str());
    EXPECT_EQ(Loaded().size(), 2u);
}

// Templates preload their "Special_effects" (weapons and their modules their attack's list
// too); the manager preloads the game settings' two lists first.
TEST_F(EffectListTest, TemplatesPreloadTheirListsAndTheGameSettingsTheirs)
{
    CTextProperty::AssignText(m_crate->Special_effects, "Item-drop(flare) tex=\"crate\"");
    auto weapon = std::make_unique<CWeaponTemplate>(80, "gun_int", nullptr);
    weapon->SetDefaults();
    CTextProperty::AssignText(weapon->Special_effects, "Item-taken(sound) wave=\"take\"");
    CTextProperty::AssignText(weapon->Effect_params, "AT(flare) tex=\"muzzle\"");
    auto module = std::make_unique<CWeaponModuleTemplate>(81, "clip_int", nullptr);
    module->SetDefaults();
    CTextProperty::AssignText(module->Effect_params, "HT(particle) name=\"dust\"");

    m_crate->PreloadSpecialEffects();
    EXPECT_TRUE(m_crate->stateFlags & TEMPLATE_STATE_EFFECTS_PRELOADED);
    weapon->PreloadSpecialEffects();
    module->PreloadSpecialEffects();
    EXPECT_TRUE(module->stateFlags & TEMPLATE_STATE_EFFECTS_PRELOADED);
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"flare: tex=\"crate\"", "sound: wave=\"take\"",
                                                  "flare: tex=\"muzzle\"", "particle: name=\"dust\""}));

    Loaded().clear();
    CGlobalFeel globals;
    CTextProperty::AssignText(globals.Combat_effects, "HT(sound) wave=\"ricochet\"");
    CTextProperty::AssignText(globals.Special_effects, "Appear-character(flare)");
    CGlobalFeel* saved = gEngineGlobals.GlobalFeel;
    gEngineGlobals.GlobalFeel = &globals;
    m_templates->PreloadAllSpecialEffects(false);
    gEngineGlobals.GlobalFeel = saved;
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"sound: wave=\"ricochet\"", "flare:"}));
}
