// Items drawn on the OpenGL device and read back, in the editor and in game mode (the
// templates' vertex data released once on the device): a character's item shows while it is
// in a hand and disappears into the backpack, a loose item shows, and the not-drawn bit hides
// any item.
#include "../characters/CharacterDrawFixture.h"

#include "mesh/ItemObject.h"
#include "mesh/ItemTemplate.h"

#include <gtest/gtest.h>

#include <string>

class ItemDrawTest : public CharacterDrawFixture
{
};

TEST_F(ItemDrawTest, AHeldItemShowsInAHandAndNotInTheBackpack)
{
    int32_t id = 90;
    for (const DrawMode& mode : kDrawModes)
    {
        gEngineMode = mode.mode;
        const std::string suffix = mode.mode == ENGINE_LOCAL_GAME ? "_game" : "_editor";
        CBaseCharacterTemplate* heroTemplate = QuadTemplate(id++, ("hero" + suffix).c_str(), false);
        auto* gemTemplate = QuadTemplateOf<CItemTemplate>(id++, ("gem" + suffix).c_str(), false);
        if (mode.mode == ENGINE_LOCAL_GAME)
        {
            EXPECT_EQ(gemTemplate->GetMeshData()->GetVertices(), nullptr) << "game mode keeps no vertex copy";
        }
        CBaseCharacterObject* hero = Place(heroTemplate, -5.0f, Vector(1.0f, 0.0f, 0.0f, 1.0f), false);
        auto* gem = new CItemObject();
        gem->MakeDefaultName(gemTemplate);
        gObjectManager->rootObject->AddChild(gem);
        Paint(gem, 5.0f, Vector(0.0f, 1.0f, 0.0f, 1.0f));

        struct Step
        {
            const char* what;
            void (*act)(CBaseCharacterObject*, CItemObject*);
            uint32_t gemPixel;
        };
        const Step steps[] = {
            {"lying loose", [](CBaseCharacterObject*, CItemObject*) {}, kGreen},
            {"taken into the backpack", [](CBaseCharacterObject* h, CItemObject* g) { h->TakeItem(g); },
             kBlack},
            {"in the hand", [](CBaseCharacterObject*, CItemObject* g) { g->GoToHand(false); }, kGreen},
            {"in the hand, not drawn",
             [](CBaseCharacterObject*, CItemObject* g) { g->flags |= CItemObject::kItemNotDrawn; }, kBlack},
            {"in the hand again",
             [](CBaseCharacterObject*, CItemObject* g) { g->flags &= ~CItemObject::kItemNotDrawn; }, kGreen},
            {"back in the backpack", [](CBaseCharacterObject*, CItemObject* g) { g->GoToBackpack(); },
             kBlack},
            {"dropped", [](CBaseCharacterObject* h, CItemObject* g) { h->DropItemInPlace(g); }, kGreen},
        };
        for (const Step& step : steps)
        {
            step.act(hero, gem);
            // Taking and dropping move the item; it is drawn where the test put it.
            gem->renderMatrix = Matrix::IDENTITY;
            gem->renderMatrix.m[3][0] = 5.0f;
            EXPECT_EQ(DrawFrame({hero, gem}), 1) << mode.what << ": " << step.what;
            EXPECT_EQ(PixelAt(5.0f, 0.0f), step.gemPixel) << mode.what << ": " << step.what;
            EXPECT_EQ(PixelAt(-5.0f, 0.0f), kRed) << mode.what << ": " << step.what;
            EXPECT_EQ(PixelAt(0.0f, 0.0f), kBlack) << mode.what << ": " << step.what;
        }
        gObjectManager->rootObject->DetachAllChildren();
    }
}
