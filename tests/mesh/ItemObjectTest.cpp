// Items carried by characters: the hand an item goes to and what it replaces there, the
// backpack, the handlers of taking and dropping, leaving a character, when an item is drawn,
// the game-start phases (initializer, inventory, placing), the physics brought in line with
// the held state, the inventory icons, the lighting subject, the small inventory answers and
// the saved chunks "iNam" and "io_1".
#include "ItemObjectFixture.h"

#include "effects/EffectElement.h"
#include "effects/SceneEffects.h"
#include "effects/SpecialEffect.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/PhysicsDoll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace itemobjecttest
{
// An item that counts the times it is placed in the world.
class PlaceCountingItem : public CItemObject
{
public:
    // Counts instead of placing: the base method is not called, so whatever else an item gains at
    // game start does not come from here.
    void PlaceItem() override { ++placed; }
    int32_t placed = 0;
};

// An element of a special effect that counts the times its effect stops it.
class StopCountingElement : public CEffectElement
{
public:
    // The base ending still runs, so the effect sees a normal element; the count rises by one for
    // each call that reaches this override.
    void Finish(const CGameTime& time) override
    {
        CEffectElement::Finish(time);
        ++stops;
    }
    int32_t stops = 0;
};
} // namespace itemobjecttest

using namespace itemobjecttest;

class ItemObjectTest : public ItemObjectFixture
{
};

// The hand follows from two switches, the template's Uses_left_hand and the argument of GoToHand:
// the item ends up in the left hand exactly when one of them is set and the other is not. For
// example, the shield template with the other hand asked for gives the right hand.
TEST_F(ItemObjectTest, GoToHandTakesTheTemplatesHandOrTheOther)
{
    struct Case
    {
        const char* what;
        bool leftHanded;
        bool otherHand;
        bool inLeft;
    };
    const Case cases[] = {
        {"right-handed item", false, false, false},
        {"right-handed item, other hand", false, true, true},
        {"Uses_left_hand item", true, false, true},
        {"Uses_left_hand item, other hand", true, true, false},
    };
    for (const Case& c : cases)
    {
        CBaseCharacterObject* hero = Hero();
        // The item is made directly under the hero and not through TakeItem, because a character
        // as the parent is what GoToHand needs.
        CItemObject* item = Make(c.leftHanded ? m_shieldTemplate : m_gemTemplate, hero, "Thing");
        item->GoToHand(c.otherHand);
        EXPECT_EQ(item->HandState, CItemObject::kInHand) << c.what;
        // Both hands are checked in every case, so an item entered in two hands at once fails as
        // well as one in the wrong hand.
        EXPECT_EQ(hero->GetLeftHandItem(), c.inLeft ? item : nullptr) << c.what;
        EXPECT_EQ(hero->GetRightHandItem(), c.inLeft ? nullptr : item) << c.what;
        // A new hero for the next case starts with empty hands, so no result depends on the case
        // before.
        gObjectManager->DeleteObject(hero);
    }
}

TEST_F(ItemObjectTest, GoToHandReplacesTheHeldItemWithoutTellingIt)
{
    CBaseCharacterObject* hero = Hero();
    CItemObject* first = Make(m_gemTemplate, nullptr, "First");
    CItemObject* second = Make(m_gemTemplate, nullptr, "Second");
    hero->TakeItem(first);
    hero->TakeItem(second);
    // Reading the calls also empties the record, which is why the later comparisons with "" cover
    // just the steps since the last reading.
    EXPECT_EQ(Calls(), "picked First by Hero;picked Second by Hero;");

    first->GoToHand(false);
    // Both items come from the right-handed gem template, so the second one goes to the hand that
    // the first one occupies.
    second->GoToHand(false);
    EXPECT_EQ(hero->GetRightHandItem(), second);
    EXPECT_EQ(hero->GetLeftHandItem(), nullptr);
    // The replaced item hears nothing and keeps what it had.
    EXPECT_EQ(first->HandState, CItemObject::kInHand);
    // The character's hand and the item's own state can disagree after a replacement: the hero now
    // names Second, while First still says held and in hand. Code that needs the real holder of a
    // hand has to ask the character.
    EXPECT_EQ(first->flags, CItemObject::kItemHeld);
    EXPECT_EQ(Calls(), "");
    // Going to the hand it is already in changes nothing.
    second->GoToHand(false);
    EXPECT_EQ(hero->GetRightHandItem(), second);

    // Into the backpack: only the hand that holds this item empties.
    CItemObject* shield = Make(m_shieldTemplate, hero, "Shield");
    // The shield's template uses the left hand, so both hands are full and the next steps can show
    // which one is emptied.
    shield->GoToHand(false);
    // First still has the state kInHand although Second is in the right hand. Going to the
    // backpack must therefore compare the hand's item with itself; emptying the hand by the state
    // alone would take Second away from the hero.
    first->GoToBackpack();
    EXPECT_EQ(first->HandState, CItemObject::kInBackpack);
    EXPECT_EQ(hero->GetRightHandItem(), second);
    EXPECT_EQ(hero->GetLeftHandItem(), shield);
    second->GoToBackpack();
    EXPECT_EQ(hero->GetRightHandItem(), nullptr);
    EXPECT_EQ(hero->GetLeftHandItem(), shield);
    EXPECT_EQ(Calls(), "");
}

TEST_F(ItemObjectTest, HandsAndBackpackNeedACharacterAsTheParent)
{
    CItemObject* loose = Make(m_gemTemplate, nullptr, "Loose");
    CItemObject* holder = Make(m_gemTemplate, nullptr, "Box");
    CItemObject* inside = Make(m_gemTemplate, holder, "Inside");
    // Two parents that are not characters: the scene root for Loose and another item for Inside.
    for (CItemObject* item : {loose, inside})
    {
        item->GoToHand(false);
        EXPECT_EQ(item->HandState, CItemObject::kNowhere) << item->Name;
        // The state is forced because GoToHand has just refused to set it. If GoToBackpack acted
        // without a character, the value would change to kInBackpack; finding kInHand afterwards
        // shows that it left the item alone.
        item->HandState = CItemObject::kInHand;
        item->GoToBackpack();
        EXPECT_EQ(item->HandState, CItemObject::kInHand) << item->Name;
    }
}

TEST_F(ItemObjectTest, TakingAndDroppingTellTheItemWithItsHolderUnlessSilent)
{
    m_gemTemplate->Collision_Type = 0;
    CBaseCharacterObject* hero = Hero();
    CItemObject* gem = Make(m_gemTemplate, nullptr, "Gem");
    gem->CreatePhysics(false);
    // The item needs a body before it is taken, otherwise the later check that taking removes it
    // would pass without proving anything.
    ASSERT_NE(gem->physicsDoll, nullptr);

    {
        // Taking stops the special effects aimed at the item, unless silent.
        CSpecialEffect aimed;
        // The gem is made a participant of the effect, which is what ties the effect to the item
        // being taken.
        aimed.SetParticipants(gem, nullptr, nullptr);
        auto* element = new StopCountingElement();
        element->Register(&aimed);
        SceneEffects().AddToSpecialEffectsList(&aimed);

        hero->TakeItem(gem);
        EXPECT_EQ(Calls(), "picked Gem by Hero;");
        EXPECT_EQ(gem->physicsDoll, nullptr) << "a held item has no body";
        EXPECT_EQ(element->stops, 1);
        hero->DropItem(gem, 1.0f, 0.0f);
        EXPECT_EQ(Calls(), "dropped Gem by Hero;");
        EXPECT_NE(gem->physicsDoll, nullptr) << "a dropped item gets its body back";

        // Silent: the body follows, the scripts hear nothing and the effects go on.
        hero->TakeItem(gem, true);
        EXPECT_EQ(gem->physicsDoll, nullptr);
        // The held bit is cleared by hand and the notification called directly to get a silent
        // release. The order matters: the body is brought in line with the bit, so with kItemHeld
        // still set no body would come back.
        gem->flags &= ~CItemObject::kItemHeld;
        gem->NotifyHolderChange(hero, true);
        EXPECT_NE(gem->physicsDoll, nullptr);
        EXPECT_EQ(Calls(), "");
        // The count is still the 1 from the first taking, so neither the drop, nor the silent
        // taking, nor the silent release stopped the element.
        EXPECT_EQ(element->stops, 1);
    }

    // A handler deleting the item it runs for.
    CItemObject* doomed = Make(m_gemTemplate, nullptr, "Doomed");
    // The id is kept because the pointer must not be used once the handler has destroyed the item;
    // the lookup by id then proves that it is gone.
    const int32_t id = doomed->GetID();
    // This definition replaces the recording handler of the fixture, so "gone;" stands alone in
    // the calls. It runs inside TakeItem, which therefore has to cope with an item that no longer
    // exists when the handler returns.
    Run("function CTestItem:OnPickedUp(holder) calls = calls .. 'gone;' destroy(" + std::to_string(id) +
        ") end");
    hero->TakeItem(doomed);
    EXPECT_EQ(Calls(), "gone;");
    EXPECT_EQ(gObjectManager->FindObjectByID(id), nullptr);
}

TEST_F(ItemObjectTest, LeavingACharacterEmptiesItsHandsAndItsWeapon)
{
    CBaseCharacterObject* hero = Hero();
    CBaseCharacterObject* other = Hero("Other");
    auto* rifle = Make<CWeaponObject>(m_rifleTemplate, hero, "Rifle");
    CItemObject* shield = Make(m_shieldTemplate, hero, "Shield");
    // Making the rifle the current weapon also puts it in the right hand, as the assertion below
    // confirms; no GoToHand is needed for it.
    hero->SetCurrentWeapon(rifle);
    shield->GoToHand(false);
    ASSERT_EQ(hero->GetRightHandItem(), rifle);
    ASSERT_EQ(hero->GetLeftHandItem(), shield);

    // Moving under the same character keeps everything.
    shield->ChangeParent(hero, false, false);
    EXPECT_EQ(hero->GetLeftHandItem(), shield);

    // The shield was never dropped: a bare change of parent is enough to empty the hand, so the
    // hero keeps no pointer to an item that belongs elsewhere.
    shield->ChangeParent(gObjectManager->rootObject, false, false);
    EXPECT_EQ(hero->GetLeftHandItem(), nullptr);
    EXPECT_EQ(shield->belongsTo, gObjectManager->rootObject);
    // Going to another character counts as leaving too. The rifle is referred to twice by the
    // hero, as current weapon and as right hand item, and both references must be cleared.
    rifle->ChangeParent(other, false, false);
    EXPECT_EQ(hero->GetCurrentWeapon(), nullptr);
    EXPECT_EQ(hero->GetRightHandItem(), nullptr);
    EXPECT_EQ(rifle->belongsTo, other);
}

TEST_F(ItemObjectTest, OnlyAnItemInAHandIsDrawnWhileHeld)
{
    CItemObject* item = Make(m_gemTemplate, nullptr, "Gem");
    // With this bit set and no frustum given, the answers below depend on the item's own flags and
    // hand state.
    item->flagByte1 |= OBJFLAG1_ALWAYS_VISIBLE;
    struct Case
    {
        int32_t flags;
        int32_t handState;
        bool drawn;
    };
    constexpr int32_t held = CItemObject::kItemHeld;
    constexpr int32_t hidden = CItemObject::kItemNotDrawn;
    // The not-drawn bit wins over everything. Without it, a held item is drawn just in the state
    // kInHand, and an item that is not held is drawn whatever its hand state says: flags 0 with
    // kInBackpack gives true, the held bit with kInBackpack gives false.
    const Case cases[] = {
        {0, CItemObject::kNowhere, true},        {0, CItemObject::kInBackpack, true},
        {hidden, CItemObject::kNowhere, false},  {hidden | held, CItemObject::kInHand, false},
        {held, CItemObject::kInBackpack, false}, {held, CItemObject::kNowhere, false},
        {held, CItemObject::kInHand, true},
    };
    for (const Case& c : cases)
    {
        item->flags = c.flags;
        item->HandState = c.handState;
        // Reset before the call, so that nothing noted for the frame by the previous case can
        // answer for this one.
        item->visibilityFrame = -1;
        EXPECT_EQ(item->IsVisibleInFrustum(nullptr, RENDER_PASS_GAME, 0), c.drawn)
            << "flags " << c.flags << " hand state " << c.handState;
    }
    // The mesh object still decides for an item that may be drawn.
    item->Hidden = 1;
    item->visibilityFrame = -1;
    EXPECT_FALSE(item->IsVisibleInFrustum(nullptr, RENDER_PASS_GAME, 0));
}

TEST_F(ItemObjectTest, ItemsAlwaysJoinTheUpdateAndAreLitAsTheirHolder)
{
    // A still mesh without collision or animation stays off the update list; an item of the
    // same template does not.
    m_gemTemplate->Collision_Type = 4;
    auto* mesh = new CMeshObject();
    Place(mesh, m_gemTemplate, nullptr, "Statue");
    EXPECT_FALSE(mesh->NeedsUpdate());
    CItemObject* gem = Make(m_gemTemplate, nullptr, "Gem");
    EXPECT_TRUE(gem->NeedsUpdate());

    EXPECT_EQ(gem->GetAmbientSubject(), gem);
    CBaseCharacterObject* hero = Hero();
    hero->TakeItem(gem);
    EXPECT_EQ(gem->GetAmbientSubject(), hero);
    // Inside hangs under the gem, which hangs under the hero, and it still answers with itself:
    // the direct parent decides and the chain is not followed up to the character.
    CItemObject* inside = Make(m_gemTemplate, gem, "Inside");
    EXPECT_EQ(inside->GetAmbientSubject(), inside) << "only a character stands for its items";
}

TEST_F(ItemObjectTest, GameStartRunsTheInitializerThenTakesOrPlacesTheItem)
{
    m_gemTemplate->Collision_Type = 0;
    // This template line comes out in the item as "red ", with a blank at the end, which the
    // comparisons below include.
    CTextProperty::AssignText(m_gemTemplate->Item_initializer, "#P 1 red");
    const CGameTime time(12.5);
    CBaseCharacterObject* hero = Hero();
    auto* carried = Make<PlaceCountingItem>(m_gemTemplate, hero, "Carried");
    auto* loose = Make<PlaceCountingItem>(m_gemTemplate, nullptr, "Loose");
    // The held bit is set on an item without a holder, so that phase 1 has something wrong to
    // clear.
    loose->flags = CItemObject::kItemHeld;
    // Discards what was recorded during the setup.
    Calls();

    // Phase 0 chooses the initializer text and raises "OnItemInit".
    for (PlaceCountingItem* item : {carried, loose})
    {
        EXPECT_EQ(item->InitializerText, nullptr);
        item->GameStart(time, -3, false);
        EXPECT_EQ(item->InitializerText, nullptr) << "not before phase 0";
        item->GameStart(time, 0, false);
        ASSERT_NE(item->InitializerText, nullptr);
        EXPECT_STREQ(item->InitializerText, "red ");
    }
    EXPECT_EQ(Calls(), "init Carried;init Loose;");

    // Phase 1 of a kept (carried over) item changes nothing.
    carried->GameStart(time, 1, true);
    // The last argument marks the item as kept. Carried stays at flags 0 although it is under the
    // hero, and Loose keeps its stale held bit, so neither the taking nor the placing ran.
    loose->GameStart(time, 1, true);
    EXPECT_EQ(carried->flags, 0);
    EXPECT_EQ(loose->flags, CItemObject::kItemHeld);
    EXPECT_EQ(loose->placed, 0);

    // Phase 1: the character takes its item silently, into the backpack, without a body.
    carried->GameStart(time, 1, false);
    EXPECT_EQ(carried->flags, CItemObject::kItemHeld);
    EXPECT_EQ(carried->HandState, CItemObject::kInBackpack);
    EXPECT_EQ(carried->belongsTo, hero);
    EXPECT_EQ(carried->physicsDoll, nullptr);
    EXPECT_EQ(carried->placed, 0);
    // Any other item is no longer held and is placed in the world.
    loose->GameStart(time, 1, false);
    EXPECT_EQ(loose->flags, 0);
    EXPECT_EQ(loose->placed, 1);
    // PlaceItem is overridden here and builds nothing, so the body of the loose item is made by
    // the game start itself and not by the placing.
    EXPECT_NE(loose->physicsDoll, nullptr);
    EXPECT_EQ(Calls(), "");
}

TEST_F(ItemObjectTest, AHandlerDeletingTheItemEndsItsGameStart)
{
    CTextProperty::AssignText(m_gemTemplate->Item_initializer, "#P 1 red");
    CBaseCharacterObject* hero = Hero();
    CItemObject* first = Make(m_gemTemplate, hero, "First");
    CItemObject* second = Make(m_gemTemplate, hero, "Second");
    // Both ids are read before the start, since the two pointers are dead afterwards.
    const int32_t ids[2] = {first->GetID(), second->GetID()};
    // The items die at different points: First in its GameStart handler, Second later in
    // OnItemInit. GameStart must check after each of these handlers whether the item still exists.
    Run("function CTestItem:GameStart() calls = calls .. 'start ' .. self.Name .. ';' "
        "if self.Name == 'First' then destroy(" +
        std::to_string(ids[0]) +
        ") end end "
        "function CTestItem:OnItemInit() calls = calls .. 'init ' .. self.Name .. ';' destroy(" +
        std::to_string(ids[1]) + ") end");
    Calls();
    first->GameStart(CGameTime(1.0), 0, false);
    second->GameStart(CGameTime(1.0), 0, false);
    // First has no "init" entry: its start ended with the deletion, before the initializer step
    // was reached. Second passes its GameStart handler and is destroyed one step later.
    EXPECT_EQ(Calls(), "start First;start Second;init Second;");
    for (int32_t id : ids)
        EXPECT_EQ(gObjectManager->FindObjectByID(id), nullptr);
    // The hero's list of children is empty, so the deleted items were also unlinked from their
    // parent.
    EXPECT_EQ(hero->objfirst, nullptr);
}

TEST_F(ItemObjectTest, PrecachingBringsTheBodyInLineWithTheHeldState)
{
    m_gemTemplate->Collision_Type = 0;
    CBaseCharacterObject* hero = Hero();
    CItemObject* held = Make(m_gemTemplate, hero, "Held");
    held->flags = CItemObject::kItemHeld;
    // Creating the body directly, despite the held bit, makes a state that contradicts itself;
    // Loose below is the opposite case, not held and without a body. Precaching has to correct
    // both.
    held->CreatePhysics(false);
    ASSERT_NE(held->physicsDoll, nullptr);
    CItemObject* loose = Make(m_gemTemplate, nullptr, "Loose");
    ASSERT_EQ(loose->physicsDoll, nullptr);
    Calls();

    held->PrecacheRenderData(CGameTime(1.0));
    loose->PrecacheRenderData(CGameTime(1.0));
    EXPECT_EQ(held->physicsDoll, nullptr);
    EXPECT_NE(loose->physicsDoll, nullptr);
    EXPECT_EQ(Calls(), "") << "precaching tells the scripts nothing";
}

TEST_F(ItemObjectTest, NamingAnItemLoadsItsTemplatesInventoryIcons)
{
    CTextureManager textures;
    CTextureManager* saved = gTextureManager;
    // The global manager is swapped for a local one, so the count of textures below sees just what
    // this test registers; the saved one is put back at the end.
    gTextureManager = &textures;
    CItemTemplate* iconic = AddItemTemplate(79, "iconic_item");
    CTextProperty::AssignText(iconic->Item_inventory_icon, "iconic_icon");
    CTextProperty::AssignText(iconic->Item_background_inventory_icon, "iconic_back");
    ASSERT_EQ(iconic->InventoryIconTexture, -1);
    ASSERT_EQ(iconic->BackgroundIconTexture, -1);

    Make(iconic, nullptr, "Iconic");
    // Unreadable pictures answer with the dummy texture, registered under their names.
    EXPECT_GE(iconic->InventoryIconTexture, 0);
    EXPECT_GE(iconic->BackgroundIconTexture, 0);
    int32_t named = 0;
    for (int32_t id = 0; id < textures.GetTextureCount(); ++id)
    {
        const CTexture* texture = textures.GetTexture(id);
        // Empty slots and textures without a name are passed over. The icon name is searched for
        // as a part of the texture's name, so a path or an extension around it does no harm.
        if (texture && texture->GetName() &&
            (std::strstr(texture->GetName(), "iconic_icon") ||
             std::strstr(texture->GetName(), "iconic_back")))
            ++named;
    }
    // One texture for each of the two icons; a second registration of the same picture would raise
    // the number.
    EXPECT_EQ(named, 2);

    // The template gives its textures back while their manager stands.
    iconic->SetDefaults();
    EXPECT_EQ(iconic->InventoryIconTexture, -1);
    gTextureManager = saved;
}

TEST_F(ItemObjectTest, InventoryAnswersFollowTheTemplate)
{
    CItemObject* gem = Make(m_gemTemplate, nullptr, "Gem");
    EXPECT_EQ(gem->GetGroupCount(), 0);
    EXPECT_FLOAT_EQ(gem->InventoryPriority(), 0.0f);
    EXPECT_TRUE(gem->VisibleInInventory());
    // The template is changed after the item was made, and the same item gives the new answers, so
    // these values are read from the template at each call and not copied into the item.
    m_gemTemplate->Item_groupable = 1;
    m_gemTemplate->Item_inventory_priority = 2.5f;
    m_gemTemplate->Virtual_item = 1;
    EXPECT_EQ(gem->GetGroupCount(), 1);
    EXPECT_FLOAT_EQ(gem->InventoryPriority(), 2.5f);
    EXPECT_FALSE(gem->VisibleInInventory());
}

TEST_F(ItemObjectTest, InitializerAndStateChunksRoundTripByteForByte)
{
    CItemObject* gem = Make(m_gemTemplate, nullptr, "Gem");
    CTextProperty::AssignText(gem->InitializerText, "red big ");
    gem->flags = CItemObject::kItemHeld | CItemObject::kItemNotDrawn;
    gem->HandState = CItemObject::kInHand;
    // The length 9 is the eight characters of the text plus its closing zero byte, which belongs
    // to the payload. The state chunk holds three integers, 12 bytes: a 0, then the flags (held
    // and not drawn together make 3), then the hand state, 2 for kInHand.
    const std::string expected = ChunkBytes("iNam", std::string("red big ", 9)) +
                                 ChunkBytes("io_1", Int32Bytes(0) + Int32Bytes(3) + Int32Bytes(2));
    const std::string file = Save(gem);
    // The compared part runs to the end of the file, so this also proves that nothing is written
    // after "io_1".
    EXPECT_EQ(From(file, "iNam"), expected);
    EXPECT_NE(From(file, "mo_1").find("iNam"), std::string::npos) << "the mesh chunks come first";

    CItemObject* loaded = Make(m_gemTemplate, nullptr, "Loaded");
    Load(loaded, file);
    ASSERT_NE(loaded->InitializerText, nullptr);
    EXPECT_STREQ(loaded->InitializerText, "red big ");
    EXPECT_EQ(loaded->flags, 3);
    EXPECT_EQ(loaded->HandState, CItemObject::kInHand);
    EXPECT_EQ(From(Save(loaded), "iNam"), expected);

    // No initializer text: an empty "iNam", read back as none.
    CItemObject* plain = Make(m_gemTemplate, nullptr, "Plain");
    const std::string plainFile = Save(plain);
    // Without a text the payload is empty, with no closing zero byte either, and the untouched
    // state is three zero integers.
    EXPECT_EQ(From(plainFile, "iNam"), ChunkBytes("iNam", "") + ChunkBytes("io_1", std::string(12, '\0')));
    // The target still holds the text, flags and hand state of the first load, so this shows that
    // an empty "iNam" clears an old text instead of leaving it.
    Load(loaded, plainFile);
    EXPECT_EQ(loaded->InitializerText, nullptr);
    EXPECT_EQ(loaded->flags, 0);
    EXPECT_EQ(loaded->HandState, CItemObject::kNowhere);
}

TEST_F(ItemObjectTest, AStateChunkOfAnotherSizeIsSkippedWithOneLine)
{
    CItemObject* gem = Make(m_gemTemplate, nullptr, "Gem");
    CTextProperty::AssignText(gem->InitializerText, "blue ");
    const std::string file = Save(gem);
    // Everything before "io_1" is kept from a real save; since that chunk is the last one, cutting
    // off its length leaves a valid beginning to which a chunk of another size can be added.
    const std::string head = file.substr(0, file.size() - From(file, "io_1").size());
    // The right size is 12 bytes, so these are an empty, a shorter and a longer chunk.
    for (int32_t size : {0, 8, 16})
    {
        CItemObject* loaded = Make(m_gemTemplate, nullptr, "Loaded");
        // Values that differ both from a new item's state and from the filler bytes, so a reset
        // would be noticed as well as a partial read.
        loaded->flags = CItemObject::kItemHeld;
        loaded->HandState = CItemObject::kInBackpack;
        // Drops the lines logged so far, so the count below covers this load alone.
        NewLog();
        Load(loaded, head + ChunkBytes("io_1", std::string(size_t(size), '\x7f')));
        const std::string log = NewLog();
        EXPECT_EQ(Count(log, "io_1"), 1u) << size << ": " << log;
        EXPECT_EQ(loaded->flags, CItemObject::kItemHeld) << size;
        EXPECT_EQ(loaded->HandState, CItemObject::kInBackpack) << size;
        ASSERT_NE(loaded->InitializerText, nullptr) << size;
        // The chunk before the skipped one still counts: the text is loaded although the state is
        // not.
        EXPECT_STREQ(loaded->InitializerText, "blue ") << size;
        gObjectManager->DeleteObject(loaded);
    }
}

TEST_F(ItemObjectTest, AnItemCreatedInPlayUnderACharacterStartsInItsInventory)
{
    m_gemTemplate->Collision_Type = 0;
    CTextProperty::AssignText(m_gemTemplate->Item_initializer, "#P 1 red");
    CBaseCharacterObject* hero = Hero();
    CItemObject* carried = Make(m_gemTemplate, hero, "Carried");
    CItemObject* loose = Make(m_gemTemplate, nullptr, "Loose");
    Calls();

    // The whole start sequence of an object made during play.
    gObjectManager->InitCreatedObject(carried, CVector3(0.0f, 0.0f, 0.0f), nullptr, false);
    gObjectManager->InitCreatedObject(loose, CVector3(3.0f, 0.0f, 0.0f), nullptr, false);
    // Just the "init" entries appear; a "picked Carried by Hero;" would mean that the character
    // took the item aloud.
    EXPECT_EQ(Calls(), "init Carried;init Loose;") << "taken silently";
    EXPECT_TRUE(carried->IsOnUpdateList);
    EXPECT_EQ(carried->belongsTo, hero);
    EXPECT_EQ(carried->flags, CItemObject::kItemHeld);
    EXPECT_EQ(carried->HandState, CItemObject::kInBackpack);
    EXPECT_EQ(carried->physicsDoll, nullptr);
    ASSERT_NE(carried->InitializerText, nullptr);
    EXPECT_STREQ(carried->InitializerText, "red ");
    EXPECT_EQ(loose->flags, 0);
    EXPECT_NE(loose->physicsDoll, nullptr);
}
