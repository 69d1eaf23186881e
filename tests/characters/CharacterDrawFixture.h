// Characters and the objects they carry drawn on the OpenGL device and read back: quad
// templates read from cache files as game data is (so game mode can release their vertices),
// objects placed along x in plain colours, and frames of the objects that pass the visibility
// test of the game pass, seen from the front over 20 units.
#pragma once

#include "CharacterAnimationFixture.h"

#include "core/EngineMode.h"
#include "mesh/SceneCharacters.h"
#include "render/FrameTextureStats.h"
#include "render/RenderQueue.h"
#include "scene/DrawFilter.h"
#include "tests/mesh/MeshDrawGlFixture.h"
#include "tests/render/GlTestDevice.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

class CharacterDrawFixture : public CharacterAnimationFixture
{
protected:
    static constexpr int kScreen = 64;
    // Pixels as 0x00BBGGRR.
    static constexpr uint32_t kRed = 0x0000FFu;
    static constexpr uint32_t kGreen = 0x00FF00u;
    static constexpr uint32_t kBlack = 0x000000u;
    // The engine modes a drawing test runs in: the editor keeps the vertex data, game mode
    // releases it once it is on the device.
    struct DrawMode
    {
        const char* what;
        int32_t mode;
    };
    static constexpr DrawMode kDrawModes[] = {{"editor", ENGINE_LOCAL_EDITOR}, {"game", ENGINE_LOCAL_GAME}};

    void SetUp() override
    {
        CharacterAnimationFixture::SetUp();
        m_savedMode = gEngineMode;
        m_device.Start("characterdraw", kScreen, kScreen);
    }

    void TearDown() override
    {
        ClearRenderQueue();
        gDrawFilter = 0;
        // The objects' pieces and every template's device data go while the device stands;
        // the fixture ends with an empty template manager.
        gObjectManager->rootObject->DetachAllChildren();
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        m_device.Stop();
        gEngineMode = m_savedMode;
        CharacterAnimationFixture::TearDown();
    }

    // A template of class T of one two-sided quad over x -2..2, y -2..2, its render data
    // built in the engine mode of the moment.
    template <typename T> T* QuadTemplateOf(int32_t id, const char* name, bool shadow)
    {
        auto made = std::make_unique<T>(id, name, nullptr);
        made->SetDefaults();
        made->Dynamic_shadow = shadow ? 1 : 0;
        // Read from a cache file, as game data is: game mode can then let the vertices go.
        CMeshGeometry g;
        BuildTwoSidedQuad(g, -2.0f, 4.0f);
        const std::string path = (m_root / (std::string(name) + ".xbn")).string();
        EXPECT_TRUE(g.WriteXBN(path.c_str()));
        EXPECT_TRUE(made->GetMeshData()->ReadXBN(path.c_str()));
        made->BuildRenderData();
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<T*>(m_templates->GetTemplate(at));
    }

    CBaseCharacterTemplate* QuadTemplate(int32_t id, const char* name, bool shadow)
    {
        return QuadTemplateOf<CBaseCharacterTemplate>(id, name, shadow);
    }

    // The object at (x, 0), always visible, drawn in one colour.
    void Paint(CMeshObject* object, float x, const Vector& colour)
    {
        object->renderMatrix = Matrix::IDENTITY;
        object->renderMatrix.m[3][0] = x;
        object->flagByte1 |= OBJFLAG1_ALWAYS_VISIBLE;
        EXPECT_TRUE(object->EnsureRenderData());
        object->KillSolidShadersAndSwitchToConstantColor(colour);
    }

    // A character of the template at (x, 0), drawn in one colour; a player character when
    // asked.
    CBaseCharacterObject* Place(CBaseCharacterTemplate* quad, float x, const Vector& colour, bool player)
    {
        CBaseCharacterObject* character = MakeCharacter(quad);
        Paint(character, x, colour);
        if (player)
            AddToPlayerCharactersList(*gObjectManager, character);
        return character;
    }

    // One frame of the objects that pass the visibility test; the number of characters
    // drawn by the frame's statistics.
    int32_t DrawFrame(std::initializer_list<CMeshObject*> objects)
    {
        int32_t counted = 0;
        m_device.Frame(10.0f, GlTestDevice::FrontView(),
                       [&]
                       {
                           const int32_t before = gFrameTextureStats.GetCounter(FRAME_COUNTER_CHARACTERS);
                           for (CMeshObject* object : objects)
                           {
                               object->visibilityFrame = -1;
                               if (object->IsVisibleInFrustum(nullptr, RENDER_PASS_GAME, 0))
                                   object->Render(RENDER_PASS_GAME, 0);
                           }
                           counted = gFrameTextureStats.GetCounter(FRAME_COUNTER_CHARACTERS) - before;
                       });
        return counted;
    }

    uint32_t PixelAt(float x, float y)
    {
        return m_device.Pixel(int((x + 10.0f) / 20.0f * kScreen), int((10.0f - y) / 20.0f * kScreen));
    }

    GlTestDevice m_device;
    int32_t m_savedMode = 0;
};
