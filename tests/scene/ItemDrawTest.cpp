// Items drawn on the OpenGL device and read back, in the editor and in game mode (the
// templates' vertex data released once on the device): a character's item shows while it is
// in a hand and disappears into the backpack, a loose item shows, and the not-drawn bit hides
// any item.
#include "../characters/CharacterFixture.h"

#include "core/EngineMode.h"
#include "render/RenderQueue.h"
#include "scene/ItemObject.h"
#include "tests/mesh/MeshDrawGlFixture.h"
#include "tests/render/GlTestDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace itemdrawtest
{
constexpr int kScreen = 64;
constexpr uint32_t kRed = 0x0000FFu;
constexpr uint32_t kGreen = 0x00FF00u;
constexpr uint32_t kBlack = 0x000000u;
} // namespace itemdrawtest

using namespace itemdrawtest;

class ItemDrawTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        m_savedMode = gEngineMode;
        m_device.Start("itemdraw", kScreen, kScreen);
    }

    void TearDown() override
    {
        ClearRenderQueue();
        // The objects' pieces and every template's device data go while the device stands.
        gObjectManager->rootObject->DetachAllChildren();
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        m_device.Stop();
        gEngineMode = m_savedMode;
        CharacterFixture::TearDown();
    }

    // Reads one two-sided quad over x -2..2, y -2..2 from a cache file, as game data is
    // read, and builds its render data in the engine mode of the moment.
    template <typename T> T* QuadTemplate(int32_t id, const std::string& name)
    {
        auto made = std::make_unique<T>(id, name.c_str(), nullptr);
        made->SetDefaults();
        CMeshGeometry g;
        BuildTwoSidedQuad(g, -2.0f, 4.0f);
        const std::string path = (m_root / (name + ".xbn")).string();
        EXPECT_TRUE(g.WriteXBN(path.c_str()));
        EXPECT_TRUE(made->GetMeshData()->ReadXBN(path.c_str()));
        made->SetLoaded(true);
        made->BuildRenderData();
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<T*>(m_templates->GetTemplate(at));
    }

    // Places the object at (x, 0) in one colour.
    void Paint(CMeshObject* object, float x, const Vector& colour)
    {
        object->renderMatrix = Matrix::IDENTITY;
        object->renderMatrix.m[3][0] = x;
        object->flagByte1 |= OBJFLAG1_ALWAYS_VISIBLE;
        EXPECT_TRUE(object->EnsureRenderData());
        object->KillSolidShadersAndSwitchToConstantColor(colour);
    }

    // One frame of the objects that pass the visibility test of the game pass.
    void DrawFrame(std::initializer_list<CMeshObject*> objects)
    {
        m_device.Frame(10.0f, GlTestDevice::FrontView(),
                       [&]
                       {
                           for (CMeshObject* object : objects)
                           {
                               object->visibilityFrame = -1;
                               if (object->IsVisibleInFrustum(nullptr, RENDER_PASS_GAME, 0))
                                   object->Render(RENDER_PASS_GAME, 0);
                           }
                       });
    }

    uint32_t PixelAt(float x, float y)
    {
        return m_device.Pixel(int((x + 10.0f) / 20.0f * kScreen), int((10.0f - y) / 20.0f * kScreen));
    }

    GlTestDevice m_device;
    int32_t m_savedMode = 0;
};

TEST_F(ItemDrawTest, AHeldItemShowsInAHandAndNotInTheBackpack)
{
    struct Mode
    {
        const char* what;
        int32_t mode;
    };
    const Mode modes[] = {{"editor", ENGINE_LOCAL_EDITOR}, {"game", ENGINE_LOCAL_GAME}};
    int32_t id = 90;
    for (const Mode& mode : modes)
    {
        gEngineMode = mode.mode;
        const std::string suffix = mode.mode == ENGINE_LOCAL_GAME ? "_game" : "_editor";
        auto* heroTemplate = QuadTemplate<CBaseCharacterTemplate>(id++, "hero" + suffix);
        auto* gemTemplate = QuadTemplate<CItemTemplate>(id++, "gem" + suffix);
        if (mode.mode == ENGINE_LOCAL_GAME)
        {
            EXPECT_EQ(gemTemplate->GetMeshData()->GetVertices(), nullptr) << "game mode keeps no vertex copy";
        }
        CBaseCharacterObject* hero = MakeCharacter(heroTemplate);
        Paint(hero, -5.0f, Vector(1.0f, 0.0f, 0.0f, 1.0f));
        auto* gem = Place(new CItemObject(), gemTemplate, nullptr, "Gem");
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
            DrawFrame({hero, gem});
            EXPECT_EQ(PixelAt(5.0f, 0.0f), step.gemPixel) << mode.what << ": " << step.what;
            EXPECT_EQ(PixelAt(-5.0f, 0.0f), kRed) << mode.what << ": " << step.what;
            EXPECT_EQ(PixelAt(0.0f, 0.0f), kBlack) << mode.what << ": " << step.what;
        }
        gObjectManager->rootObject->DetachAllChildren();
    }
}
