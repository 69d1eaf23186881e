// Characters drawn on the OpenGL device and read back, in the editor and in game mode (the
// template's vertex data released once on the device): the draw filter hides NPCs or player
// characters, hidden characters count nothing in the frame's statistics, a player character
// the camera looks from is not drawn, the shadow pieces take the character's
// ShadowBlendMult and the debug views draw into the effects pool.
#include "CharacterDrawFixture.h"
#include "CharacterGameHost.h"

#include "core/EngineMode.h"
#include "mesh/SceneCharacters.h"
#include "render/FrameTextureStats.h"
#include "render/MeshDataPool.h"
#include "render/MeshMaterial.h"
#include "render/RenderQueue.h"
#include "scene/DrawFilter.h"
#include "tests/mesh/MeshDrawGlFixture.h"
#include "tests/render/GlTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The tests place characters of a quad template and compare pixels, the character counter, a
// shadow parameter or the pool's usage with expected values. The engine mode has to be chosen
// before the template is made, since the render data is built for the mode of the moment. In the
// two tests that read pixels the red NPC stands at x -5 and the green player at x 5, which PixelAt
// turns into columns 16 and 48 of 64. The draw filter, the camera subject and the debug switches
// live outside the characters, so the loops set them before each frame.
class CharacterDrawTest : public CharacterDrawFixture
{
};

TEST_F(CharacterDrawTest, TheDrawFilterHidesNPCsOrPlayerCharacters)
{
    ASSERT_FALSE(HasFatalFailure());
    int32_t id = 90;
    for (const DrawMode& mode : kDrawModes)
    {
        gEngineMode = mode.mode;
        CBaseCharacterTemplate* quad =
            QuadTemplate(id, mode.mode == ENGINE_LOCAL_GAME ? "quad_game" : "quad_ed", false);
        // The first mode's template stays registered, so the second needs an id of its own: 90 for
        // the editor, 91 for the game.
        ++id;
        if (mode.mode == ENGINE_LOCAL_GAME)
        {
            // The vertices are gone before the first frame, so the game mode pixels below have to
            // come from the device's data.
            EXPECT_EQ(quad->GetMeshData()->GetVertices(), nullptr) << "game mode keeps no vertex copy";
        }
        CBaseCharacterObject* npc = Place(quad, -5.0f, Vector(1.0f, 0.0f, 0.0f, 1.0f), false);
        CBaseCharacterObject* player = Place(quad, 5.0f, Vector(0.0f, 1.0f, 0.0f, 1.0f), true);
        ASSERT_TRUE(player->IsPlayerCharacter()) << mode.what;
        struct Case
        {
            // Bit 1 hides the NPC and bit 2 the player; 3 sets both, which leaves two black pixels
            // and a count of 0.
            uint32_t filter;
            uint32_t npcPixel;
            uint32_t playerPixel;
            int32_t counted;
        };
        const Case cases[] = {
            {0, kRed, kGreen, 2}, {1, kBlack, kGreen, 1}, {2, kRed, kBlack, 1}, {3, kBlack, kBlack, 0}};
        for (const Case& c : cases)
        {
            gDrawFilter = c.filter;
            // The count must drop together with the pixel: filter 1 gives a black left pixel and 1
            // character, not 2.
            EXPECT_EQ(DrawFrame({npc, player}), c.counted) << mode.what << " filter " << c.filter;
            EXPECT_EQ(PixelAt(-5.0f, 0.0f), c.npcPixel) << mode.what << " filter " << c.filter;
            EXPECT_EQ(PixelAt(5.0f, 0.0f), c.playerPixel) << mode.what << " filter " << c.filter;
            // The quads are 4 units wide and cover x -7 to -3 and 3 to 7, so x 0 between them
            // stays background.
            EXPECT_EQ(PixelAt(0.0f, 0.0f), kBlack) << mode.what << " filter " << c.filter;
        }
        gDrawFilter = 0;
        // The root owns both characters, so npc and player must not be used after this.
        gObjectManager->rootObject->DetachAllChildren();
    }
}

TEST_F(CharacterDrawTest, ShadowPiecesTakeTheShadowBlendMult)
{
    ASSERT_FALSE(HasFatalFailure());
    CBaseCharacterTemplate* quad = QuadTemplate(95, "quad_shadow", true);
    CBaseCharacterObject* character = Place(quad, 0.0f, Vector(1.0f, 0.0f, 0.0f, 1.0f), false);
    // The template's Dynamic_shadow is what gives the character its pieces; front() below needs at
    // least one.
    ASSERT_FALSE(character->shadowPieces.empty());
    character->ShadowBlendMult = 0.25f;
    // The alpha 0.8 times ShadowBlendMult 0.25 gives the 0.2 expected in the piece's first
    // parameter. The multiplier has to be set before this call, which works out the product; no
    // frame is drawn.
    character->UpdateRenderAlpha(false, 0.8f);
    EXPECT_FLOAT_EQ(character->shadowPieces.front()->parameters.vectors[0][0], 0.2f);
}

TEST_F(CharacterDrawTest, APlayerTheCameraLooksFromIsNotDrawn)
{
    ASSERT_FALSE(HasFatalFailure());
    CBaseCharacterTemplate* quad = QuadTemplate(96, "quad_camera", false);
    CBaseCharacterObject* npc = Place(quad, -5.0f, Vector(1.0f, 0.0f, 0.0f, 1.0f), false);
    CBaseCharacterObject* player = Place(quad, 5.0f, Vector(0.0f, 1.0f, 0.0f, 1.0f), true);
    // The loop changes the camera subject on this host between frames, so the host has to live
    // until the last one.
    CharacterGameHost host;
    struct Case
    {
        const char* what;
        // Null puts the camera outside both characters.
        const CBaseObject* subject;
        uint32_t npcPixel;
        uint32_t playerPixel;
    };
    // An NPC is drawn whatever the camera looks from.
    const Case cases[] = {{"outside camera", nullptr, kRed, kGreen},
                          {"inside the player", player, kRed, kBlack},
                          {"inside the NPC", npc, kRed, kGreen}};
    for (const Case& c : cases)
    {
        host.cameraSubject = c.subject;
        DrawFrame({npc, player});
        EXPECT_EQ(PixelAt(-5.0f, 0.0f), c.npcPixel) << c.what;
        EXPECT_EQ(PixelAt(5.0f, 0.0f), c.playerPixel) << c.what;
    }
}

TEST_F(CharacterDrawTest, DebugViewsDrawIntoTheEffectsPool)
{
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(gMeshDataPool.Configure(8192, 64));
    CBaseCharacterTemplate* quad = QuadTemplate(97, "quad_debug", false);
    quad->Action_range_1 = 20.0f;
    quad->Visibility_range = 30.0f;
    CBaseCharacterObject* character = Place(quad, -5.0f, Vector(1.0f, 0.0f, 0.0f, 1.0f), false);
    CBaseCharacterObject* other = Place(quad, 5.0f, Vector(0.0f, 1.0f, 0.0f, 1.0f), false);
    for (CBaseCharacterObject* each : {character, other})
    {
        // The lines of sight case expects 4 shapes, two halves for each of the two listed
        // characters, so both must be on the list and neither twice.
        if (!each->IsOnCharactersList)
            AddToCharactersList(*gObjectManager, each);
    }
    character->PathPoints = {PathPoint{0, 0, 0, 0}, PathPoint{1, 0, 0, 0}, PathPoint{2, 0, 0, 0}};
    struct Case
    {
        const char* what;
        int32_t pass;
        // Both characters are NPCs, so linesState, which limits the lines to player characters,
        // takes the count from 4 to 0.
        bool origin, spheres, lines, linesState, paths, dead;
        // Shapes added to the pool: the origin cross is one, the spheres three, a line of
        // sight two halves to each listed character, the path two point sets.
        int32_t shapes;
    };
    const Case cases[] = {
        {"nothing asked", RENDER_PASS_GAME, false, false, false, false, false, false, 0},
        {"editor pass shows the origin", 3, false, false, false, false, false, false, 1},
        {"origin asked", RENDER_PASS_GAME, true, false, false, false, false, false, 1},
        {"action spheres", RENDER_PASS_GAME, false, true, false, false, false, false, 3},
        {"lines of sight", RENDER_PASS_GAME, false, false, true, false, false, false, 4},
        {"lines of sight of player characters only", RENDER_PASS_GAME, false, false, true, true, false, false,
         0},
        {"path", RENDER_PASS_GAME, false, false, false, false, true, false, 2},
        {"dead", RENDER_PASS_GAME, false, true, true, false, true, true, 0},
    };
    for (const Case& c : cases)
    {
        // All the switches and Dead are written in each round, so no case inherits a setting from
        // the one before.
        m_debug.Display_character_origin = c.origin;
        m_debug.Display_character_spheres = c.spheres;
        m_debug.Display_LOS = c.lines;
        m_debug.Display_LOS_state = c.linesState;
        m_debug.Display_paths = c.paths;
        character->Dead = c.dead ? 1 : 0;
        // No case expects -1, so a frame that did not run its callback fails instead of passing as
        // 0 shapes.
        int32_t shapes = -1;
        m_device.Frame(10.0f, GlTestDevice::FrontView(),
                       [&]
                       {
                           const int32_t before = gMeshDataPool.GetMaterialsUsed();
                           // Render is called directly, without DrawFrame's visibility test,
                           // because the pass changes by case.
                           character->Render(c.pass, 0);
                           shapes = gMeshDataPool.GetMaterialsUsed() - before;
                       });
        EXPECT_EQ(shapes, c.shapes) << c.what;
    }
}
