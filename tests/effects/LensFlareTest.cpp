// Lens flares: the variable lists with their numbered element groups, template files that
// carry the elements, the intensity falloff on the virtual 1024 x 768 screen, each
// element's quad and material, the element line through the screen centre, textures only
// with occlusion queries, the registration with the culler and its callback, the
// "Face_camera" reset, and the "lft1" .. "lft8" chunks with their damaged forms.
#include "core/ConsoleLogCapture.h"
#include "effects/LensFlareObject.h"
#include "effects/LensFlareSystem.h"
#include "effects/LensFlareSystemObject.h"
#include "effects/LensFlareSystemTemplate.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/Material.h"
#include "render/OcclusionQuerySystem.h"
#include "render/VertexBuffer.h"
#include "scene/ObjectManager.h"
#include "scene/OcclusionCuller.h"
#include "schemas/PropertySchemas.h"
#include "tests/effects/BillboardTestBench.h"
#include "tests/files/ObjectChunkFile.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace lensflaretest
{
using namespace billboardtestbench;

// The screen the culler describes: a viewport and the matrix that maps the normalised
// screen square (here the identity).
COcclusionFrame Screen(int32_t width, int32_t height, int32_t x = 0, int32_t y = 0)
{
    COcclusionFrame frame;
    frame.viewportX = x;
    frame.viewportY = y;
    frame.viewportWidth = width;
    frame.viewportHeight = height;
    // With the identity here, the corners DrawElement produces stay in normalised screen units, so
    // tests can compare captured vertices with values in -1..1 directly, without undoing a camera.
    frame.inverseWorldViewProjection = Matrix::IDENTITY;
    return frame;
}

// The quad's corners (x, y) of a captured element.
struct Quad
{
    // x0, y0 come from vertex 0 and x1, y1 from vertex 2, so half their sum is the quad's centre
    // and their difference its signed width and height.
    float x0, y0, x1, y1;
};

// The object must hold at least three vertices of that layout: bytes 40 and 44 are x and y of
// vertex 2, since 2 x 20 = 40. A format with normals or colours would shift them.
Quad QuadOf(const CapturedObject& object)
{
    // Position and one texture set: 20 bytes a vertex; corners 0 and 2 are opposite.
    return {FloatAt(object.vertices, 0), FloatAt(object.vertices, 4), FloatAt(object.vertices, 40),
            FloatAt(object.vertices, 44)};
}

// Names in list order, which the schema test compares as well as the names themselves. A null list
// gives an empty vector, so a class without a list fails a comparison instead of crashing.
std::vector<std::string> OwnNames(const CPropertyList* list)
{
    std::vector<std::string> names;
    for (const CPropertyDescriptor* d = list ? list->GetHead() : nullptr; d; d = d->GetNext())
        names.emplace_back(d->GetName());
    return names;
}

// Writes the texture names through the shared gChunkSaver into a memory buffer. The checks are
// EXPECT because gtest's ASSERT macros only work in functions returning void.
std::vector<uint8_t> SaveNames(CLensFlareSystem& flares)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    flares.SerializeWith(gChunkSaver);
    EXPECT_TRUE(gChunkSaver.Close());
    return bytes;
}

// The counterpart of SaveNames, run through the same SerializeWith; the saver's mode decides the
// direction. A failed ASSERT leaves only this helper, so the calling test still runs on to its own
// checks.
void LoadNames(CLensFlareSystem& flares, std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    flares.SerializeWith(gChunkSaver);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
}

// Gives each test a started bench, whose capture records what is drawn, and an object manager of
// its own whose culler takes the flares' registrations. Tests clear capture.objects before the
// draw they want to count.
class LensFlareTest : public testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        bench.Start("lensflare");
        // A fatal failure inside bench.Start returns from Start only, so it has to be asked for
        // here before the renderer's globals are used.
        if (HasFatalFailure())
            return;
        ASSERT_NE(gOcclusionQueries, nullptr);
        // Kept so that TearDown can put the global back: each test works with its own manager and
        // must not leave a dangling pointer for the next one.
        m_savedManager = gObjectManager;
        // Made after the renderer, so its culler has queries.
        manager = std::make_unique<CObjectManager>();
        ASSERT_NE(manager->occlusionCuller, nullptr);
    }
    void TearDown() override
    {
        // The order is the reverse of the setup. Culler records point at the queryClient inside a
        // flare, so flares go while the manager still exists, and the manager goes before the
        // bench that carries the renderer.
        objects.clear();
        manager.reset();
        gObjectManager = m_savedManager;
        bench.Stop();
    }

    // A lens-flare object at (x, y, z) with the main billboard and elements 1, 2 and 5
    // textured.
    CLensFlareObject* Flare(float x, float y, float z)
    {
        auto object = std::make_unique<CLensFlareObject>();
        CBillboardSystem& glow = object->billboardSystem;
        glow.Size = 1.0f;
        glow.Alpha_test = 0;
        // A name alone loads nothing; all names have to be set before UpdateProperties below,
        // which takes the textures.
        CTextProperty::AssignText(glow.Texture_file, "spark.tga");
        for (int32_t element : {0, 1, 4})
            CTextProperty::AssignText(object->LensFlareSystem.elements[element].Texture_file, "smoke.tga");
        object->SetPosition(x, y, z);
        object->UpdateLocation(1, 1);
        object->UpdateProperties();
        objects.push_back(std::move(object));
        // The fixture keeps ownership. The pointer stays good when more flares are added, because
        // the vector moves only the unique_ptrs, and it ends with objects.clear().
        return static_cast<CLensFlareObject*>(objects.back().get());
    }

    BillboardTestBench bench;
    // A reference into bench, so bench has to be declared first.
    Capture& capture = bench.capture;
    std::unique_ptr<CObjectManager> manager;
    // Held by base type because both plain flares and objects made from a template are stored
    // here.
    std::vector<std::unique_ptr<CBaseObject>> objects;

private:
    CObjectManager* m_savedManager = nullptr;
};

TEST(LensFlareSchemaTest, ElementGroupsCarryTheirNumberAndDefaults)
{
    BuildPropertySchemas();
    const std::vector<std::string> names = OwnNames(GetClassPropertyList(SchemaClass::CLensFlareSystem));
    // Six variables shared by the whole flare, then eight groups of eight entries: a
    // "Lens_flare_N" heading and seven variables, 70 names in all.
    ASSERT_EQ(names.size(), 6u + 8u * 8u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7),
              (std::vector<std::string>{"Scale_main_billboard_intensity", "Zero_intensity_radius",
                                        "Full_intensity_radius", "Intensity_radius_aspect",
                                        "Software_lightquad_screen_size", "Hardware_lightquad_screen_size",
                                        "Lens_flare_1"}));
    // The last eight names are one complete group, which shows that the numbering reaches 8 and
    // that nothing follows the groups.
    EXPECT_EQ(std::vector<std::string>(names.end() - 8, names.end()),
              (std::vector<std::string>{"Lens_flare_8", "Texture_file_8", "Blend_mode_8", "Color_8",
                                        "Position_8", "Size_8", "Aspect_8", "Alpha_test_ref_val_8"}));
    EXPECT_EQ(OwnNames(GetClassPropertyList(SchemaClass::CLensFlareObject)),
              (std::vector<std::string>{"Flare_Align_marker", "LensFlareSystem"}));
    EXPECT_EQ(OwnNames(GetClassPropertyList(SchemaClass::CLensFlareSystemTemplate)),
              (std::vector<std::string>{"Crap_align", "LensFlareSystem"}));

    // The keys reach the object's own elements, unprefixed among its variables.
    CLensFlareObject flare;
    // Position is a factor on the way from the screen centre to the light: 0.8 lies just short of
    // the light, negative values lie on the far side, and -1 is the light's mirror image.
    const float positions[8] = {0.8f, 0.6f, -0.7f, -0.8f, -1.0f, -1.0f, -1.0f, -1.0f};
    for (int32_t n = 0; n < 8; ++n)
    {
        const std::string digit = std::to_string(n + 1);
        EXPECT_FLOAT_EQ(flare.GetFloatObjectAttribute(("Position_" + digit).c_str()), positions[n]) << n;
        EXPECT_FLOAT_EQ(flare.GetFloatObjectAttribute(("Size_" + digit).c_str()), 100.0f) << n;
        EXPECT_NEAR(flare.GetFloatObjectAttribute(("Alpha_test_ref_val_" + digit).c_str()), 1.0f / 255.0f,
                    1e-6f);
        // Blend_mode is a whole number in the element, but the float accessor reads it as well.
        // Row 2 is the default that the draw tests below rely on.
        EXPECT_FLOAT_EQ(flare.GetFloatObjectAttribute(("Blend_mode_" + digit).c_str()), 2.0f) << n;
    }
    // Variable numbers start at 1 and array indices at 0, so the suffix _6 has to arrive in
    // elements[5].
    flare.SetObjectAttribute("Size_6", "48");
    flare.SetObjectAttribute("Texture_file_6", "ring.tga");
    flare.SetObjectAttribute("Color_6", "1 0.5 0.25 0.75");
    flare.SetObjectAttribute("Zero_intensity_radius", "300");
    EXPECT_EQ(flare.LensFlareSystem.elements[5].Size, 48.0f);
    EXPECT_STREQ(flare.LensFlareSystem.elements[5].Texture_file, "ring.tga");
    EXPECT_EQ(flare.LensFlareSystem.elements[5].Color.z, 0.25f);
    EXPECT_EQ(flare.LensFlareSystem.Zero_intensity_radius, 300.0f);
    EXPECT_EQ(flare.LensFlareSystem.elements[4].Size, 100.0f) << "the neighbour keeps its own";
}

TEST(LensFlareSchemaTest, TemplateFilesCarryTheLensFlareElements)
{
    BuildPropertySchemas();
    TempFolder folder("lensflaretemplate");
    const std::string path = (folder.Path() / "sun.txt").string();
    CLensFlareSystemTemplate source;
    source.SetDefaults();
    // The values differ from what an untouched element holds (size 64 against 100, blend row 1
    // against 2), so finding them in the copy shows that they travelled through the file.
    source.LensFlareSystem.Zero_intensity_radius = 250.0f;
    source.LensFlareSystem.elements[2].Size = 64.0f;
    source.LensFlareSystem.elements[7].Blend_mode = 1;
    CTextProperty::AssignText(source.LensFlareSystem.elements[2].Texture_file, "halo.tga");
    ASSERT_TRUE(source.SaveToFile(path.c_str()));

    CLensFlareSystemTemplate copy;
    copy.SetDefaults();
    ASSERT_TRUE(copy.LoadFromFile(path.c_str()));
    EXPECT_EQ(copy.LensFlareSystem.Zero_intensity_radius, 250.0f);
    EXPECT_EQ(copy.LensFlareSystem.elements[2].Size, 64.0f);
    EXPECT_EQ(copy.LensFlareSystem.elements[7].Blend_mode, 1);
    EXPECT_STREQ(copy.LensFlareSystem.elements[2].Texture_file, "halo.tga");
    // An element that was given no texture comes back with a null name, not with an empty string.
    EXPECT_EQ(copy.LensFlareSystem.elements[3].Texture_file, nullptr);
}

// Between the two radii the intensity falls linearly, (zero - distance) / (zero - full) held to
// 0..1, and multiplies the value passed in. With radii 100 and 300 a distance of 200 gives 0.5, so
// an input of 0.8 gives 0.4.
TEST(LensFlareIntensityTest, ElementsFadeBetweenTheFullAndTheZeroRadius)
{
    CLensFlareSystem flares;
    flares.Full_intensity_radius = 100.0f;
    flares.Zero_intensity_radius = 300.0f;
    // dx and dy are real pixels from the viewport's centre, while the radii count in virtual ones;
    // intensity is the expected factor before the 0.8 is applied.
    struct Case
    {
        int32_t width, height;
        float dx, dy;
        float aspect;
        float intensity;
    };
    // For 150, 250 the axes alone would give 0.75 and 0.25, and the smaller one is taken, not
    // their product. On the 384-high screen 100 pixels count as 100 x 768 / 384 = 200. With aspect
    // 2 a height of 400 also counts as 200.
    const Case cases[] = {
        {1024, 768, 200, 0, 1.0f, 0.5f},
        {1024, 768, 300, 0, 1.0f, 0.0f},
        {1024, 768, 400, 0, 1.0f, 0.0f},
        {1024, 768, -100, 0, 1.0f, 1.0f},
        {1024, 768, 0, -200, 1.0f, 0.5f},
        {1024, 768, 0, 0, 1.0f, 1.0f},
        // The nearer axis decides.
        {1024, 768, 150, 250, 1.0f, 0.25f},
        // Measured on the virtual screen: 400 of 2048 pixels is 200 virtual ones.
        {2048, 768, 400, 0, 1.0f, 0.5f},
        {1024, 384, 0, 100, 1.0f, 0.5f},
        // The aspect divides the vertical distance; none at all counts as 1.
        {1024, 768, 0, 400, 2.0f, 0.5f},
        {1024, 768, 0, 200, 0.0f, 0.5f},
        {1024, 768, 0, 200, 1e-7f, 0.5f},
    };
    for (const Case& c : cases)
    {
        flares.Intensity_radius_aspect = c.aspect;
        // The viewport starts at (10, 20) instead of the origin, so a distance measured from the
        // window's corner rather than from the viewport's centre would miss the expected values.
        const COcclusionFrame screen = Screen(c.width, c.height, 10, 20);
        const float x = 10.0f + float(c.width / 2) + c.dx;
        const float y = 20.0f + float(c.height / 2) + c.dy;
        EXPECT_NEAR(flares.ComputeIntensity(screen, x, y, 0.8f), 0.8f * c.intensity, 1e-5f)
            << c.width << "x" << c.height << " " << c.dx << "," << c.dy << " aspect " << c.aspect;
    }
    // Full at or above zero switches the falloff off.
    for (float full : {300.0f, 400.0f})
    {
        // With both radii at 300 the fade has no width, and the division would be by zero. The
        // point used lies 488 pixels right of the centre, outside the zero radius, yet the input
        // 0.6 has to come back unchanged.
        flares.Full_intensity_radius = full;
        EXPECT_EQ(flares.ComputeIntensity(Screen(1024, 768), 1000.0f, 700.0f, 0.6f), 0.6f) << full;
    }
}

TEST_F(LensFlareTest, AnElementIsAScreenQuadOfItsSizeAndMaterial)
{
    CLensFlareSystem::Element element;
    // The light is in the screen centre, so the quad is symmetric around 0. Its half width is 2048
    // / (2 x 1024) = 1 and its half height 2048 / (2 x 768), about 1.33, which reaches past the
    // screen's edge.
    element.Size = 2048.0f;
    element.Color = Vector(1.0f, 0.5f, 0.25f, 0.5f);
    const int32_t texture = 1;
    CLensFlareSystem::DrawElement(Screen(1024, 768), 512.0f, 384.0f, texture, element, 1.0f);
    ASSERT_EQ(capture.objects.size(), 1u);
    const CapturedObject& drawn = capture.objects[0];
    EXPECT_EQ(drawn.format, VERTEX_POSITION | VERTEX_TEXCOORD0);
    EXPECT_EQ(drawn.vertexCount, 4);
    Quad q = QuadOf(drawn);
    EXPECT_NEAR(q.x0, -1.0f, 1e-6f) << "size 2048 spans the whole width";
    EXPECT_NEAR(q.x1, 1.0f, 1e-6f);
    EXPECT_NEAR(q.y0, -2048.0f / 1536.0f, 1e-5f);
    // Byte 8 of the first vertex is its z, the fixed depth at which the quad lies in normalised
    // space.
    EXPECT_NEAR(FloatAt(drawn.vertices, 8), 0.01f, 1e-7f);
    EXPECT_EQ(drawn.blendRow, CLensFlareSystem::kBlendAddWithAlpha);
    EXPECT_EQ(drawn.flags & MATERIAL_DEPTH_WRITE, 0);
    EXPECT_EQ(drawn.flags & MATERIAL_FOG, 0);
    EXPECT_NE(drawn.flags & MATERIAL_TWO_SIDED, 0);
    EXPECT_EQ(drawn.colour[3], 0.5f);

    // Square on a wide screen: the height follows the screen's shape.
    capture.objects.clear();
    element.Size = 100.0f;
    // Pixel 1200 of 1600 is 1200 / 1600 x 2 - 1 = 0.5 in normalised units, and 300 of 600 is 0,
    // which is why the centre is expected at 0.5.
    CLensFlareSystem::DrawElement(Screen(1600, 600), 1200.0f, 300.0f, texture, element, 1.0f);
    ASSERT_EQ(capture.objects.size(), 1u);
    q = QuadOf(capture.objects[0]);
    EXPECT_NEAR((q.x0 + q.x1) * 0.5f, 0.5f, 1e-6f);
    // Normalised units span two per screen side, so the pixel size is the difference times half
    // the side; the half is left out on both sides of the comparison.
    EXPECT_NEAR((q.x1 - q.x0) * 1600.0f, (q.y1 - q.y0) * 600.0f, 1e-3f) << "square in pixels";
}

// Row 2 fades by alpha alone: at 0.5 the colour stays and alpha 0.5 becomes 0.25. Rows 1 and 4
// scale all four components, so red 1.0 becomes 0.5 as well.
TEST_F(LensFlareTest, IntensityFadesAlphaOrColourByTheBlendRow)
{
    struct Case
    {
        int32_t blend;
        float intensity;
        bool drawn;
        float colour[4];
    };
    // The two cases not drawn have almost nothing left to show: alpha 0.5 x 0.001 = 0.0005 for row
    // 2, and a largest component of 0.003 for row 1, both under one 8-bit step of about 0.0039.
    const Case cases[] = {
        {2, 0.5f, true, {1.0f, 0.5f, 0.25f, 0.25f}},
        {2, 0.001f, false, {}},
        {1, 0.5f, true, {0.5f, 0.25f, 0.125f, 0.25f}},
        {1, 0.003f, false, {}},
        {4, 0.5f, true, {0.5f, 0.25f, 0.125f, 0.25f}},
        // A row from a damaged file draws as the default row.
        {42, 0.5f, true, {1.0f, 0.5f, 0.25f, 0.25f}},
    };
    for (const Case& c : cases)
    {
        capture.objects.clear();
        CLensFlareSystem::Element element;
        element.Blend_mode = c.blend;
        element.Color = Vector(1.0f, 0.5f, 0.25f, 0.5f);
        CLensFlareSystem::DrawElement(Screen(1024, 768), 512.0f, 384.0f, 1, element, c.intensity);
        // Fatal on purpose, since the checks below index objects[0].
        ASSERT_EQ(capture.objects.size(), c.drawn ? 1u : 0u) << c.blend << " " << c.intensity;
        if (!c.drawn)
            continue;
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(capture.objects[0].colour[i], c.colour[i], 1e-6f) << c.blend << " component " << i;
        EXPECT_EQ(capture.objects[0].blendRow, c.blend == 42 ? 2 : c.blend);
    }
}

TEST_F(LensFlareTest, ElementsLieOnTheLineFromTheLightThroughTheCentre)
{
    CLensFlareObject* flare = Flare(0.0f, 0.0f, 10.0f);
    CLensFlareSystem& flares = flare->LensFlareSystem;
    EXPECT_GT(flares.GetTextureIndex(0), 0);
    EXPECT_GT(flares.GetTextureIndex(1), 0);
    EXPECT_EQ(flares.GetTextureIndex(2), 0) << "no name, no element";
    EXPECT_GT(flares.GetTextureIndex(4), 0);
    capture.objects.clear();
    // A light 256 pixels right and 192 up of the centre of a 1024 x 768 viewport at (10, 20).
    const COcclusionFrame screen = Screen(1024, 768, 10, 20);
    // In normalised units the light is at (256 / 512, 192 / 384) = (0.5, 0.5), so each element is
    // expected at its Position times 0.5 on both axes.
    flares.DrawFlares(screen, 10.0f + 512.0f + 256.0f, 20.0f + 384.0f + 192.0f, 1.0f);
    ASSERT_EQ(capture.objects.size(), 3u);
    // Elements without a texture leave no gap in the capture: the three entries belong to elements
    // 1, 2 and 5, with positions 0.8, 0.6 and -1.
    const float expected[3][2] = {{0.8f * 0.5f, 0.8f * 0.5f}, {0.6f * 0.5f, 0.6f * 0.5f}, {-0.5f, -0.5f}};
    for (size_t i = 0; i < 3; ++i)
    {
        const Quad q = QuadOf(capture.objects[i]);
        EXPECT_NEAR((q.x0 + q.x1) * 0.5f, expected[i][0], 1e-5f) << i;
        EXPECT_NEAR((q.y0 + q.y1) * 0.5f, expected[i][1], 1e-5f) << i;
    }
}

TEST_F(LensFlareTest, WithoutOcclusionQueriesNoElementTextureLoads)
{
    CLensFlareObject* flare = Flare(0.0f, 0.0f, 10.0f);
    // Establishes that the texture was there, so the zeros below mean that UpdateProperties let it
    // go and not that it never loaded.
    ASSERT_GT(flare->LensFlareSystem.GetTextureIndex(0), 0);
    COcclusionQuerySystem* saved = gOcclusionQueries;
    gOcclusionQueries = nullptr;
    flare->UpdateProperties();
    // Put back before any check, because later steps and the teardown use the global again.
    gOcclusionQueries = saved;
    for (int32_t i = 0; i < CLensFlareSystem::kElementCount; ++i)
        EXPECT_EQ(flare->LensFlareSystem.GetTextureIndex(i), 0) << i;
    EXPECT_GT(flare->billboardSystem.GetTextureIndex(), 0) << "the main billboard still has its texture";
    capture.objects.clear();
    flare->LensFlareSystem.DrawFlares(Screen(1024, 768), 600.0f, 400.0f, 1.0f);
    EXPECT_TRUE(capture.objects.empty());

    // Nor without an object manager.
    CObjectManager* manager = gObjectManager;
    gObjectManager = nullptr;
    // The queries are back by now and the names are still set, so the missing manager is the one
    // thing left that can keep the index at 0.
    flare->LensFlareSystem.LoadResources();
    gObjectManager = manager;
    EXPECT_EQ(flare->LensFlareSystem.GetTextureIndex(0), 0);
}

// UpdateProperties overwrites whatever Face_camera held. A test that needs another mode has to set
// it and then avoid that call, as LensFlareDrawGlTest does by calling LoadResources directly.
TEST_F(LensFlareTest, EditingAlwaysTurnsTheGlowToTheCamera)
{
    CLensFlareObject* flare = Flare(0.0f, 0.0f, 10.0f);
    for (int32_t face :
         {CBillboardSystem::FACE_NONE, CBillboardSystem::FACE_ROTATE_Y, CBillboardSystem::FACE_REFLECTION})
    {
        flare->billboardSystem.Face_camera = face;
        flare->UpdateProperties();
        EXPECT_EQ(flare->billboardSystem.Face_camera, CBillboardSystem::FACE_ROTATE_XYZ) << face;
    }
}

TEST_F(LensFlareTest, AVisibleFlareJoinsTheCullerAndItsCallbackDrawsTheElements)
{
    COcclusionCuller& culler = *manager->occlusionCuller;
    CLensFlareObject* flare = Flare(0.0f, 0.0f, 10.0f);

    // Another pass, or a draw with flags, draws the glow but asks for no record.
    flare->Render(RENDER_PASS_GAME, 4);
    flare->Render(5, 0);
    // Registration needs both conditions at once, the game pass and flags of 0; each call above
    // breaks one of them.
    EXPECT_EQ(culler.GetActiveCount(), 0);
    capture.objects.clear();
    flare->Render(RENDER_PASS_GAME, 0);
    ASSERT_EQ(capture.objects.size(), 1u) << "the main billboard";
    ASSERT_EQ(culler.GetActiveCount(), 1);
    EXPECT_EQ(culler.GetActive(0)->client, &flare->queryClient);
    EXPECT_EQ(flare->queryClient.GetSoftwareSampleSize(), 1.0f);
    // Changed after the flare has registered: the client reads the system's present value, so an
    // edit takes effect without a new registration.
    flare->LensFlareSystem.Hardware_lightquad_screen_size = 7.0f;
    EXPECT_EQ(flare->queryClient.GetHardwareSampleSize(), 7.0f);

    // The callback: three elements at the visible share.
    capture.objects.clear();
    // The light is at the screen centre, where the radius falloff is full, so the 0.5 found in the
    // alpha comes from the visible share alone.
    flare->queryClient.DrawVisible(Screen(1024, 768), 512.0f, 384.0f, 0.5f);
    ASSERT_EQ(capture.objects.size(), 3u);
    EXPECT_NEAR(capture.objects[0].colour[3], 0.5f, 1e-6f);

    // With the main billboard scaled, the game pass leaves it to the callback.
    flare->LensFlareSystem.Scale_main_billboard_intensity = 1;
    capture.objects.clear();
    // If the pass drew the glow here too, it would appear twice in a frame: once at full strength
    // and once from the callback at the visible share.
    flare->Render(RENDER_PASS_GAME, 0);
    EXPECT_TRUE(capture.objects.empty());
    flare->queryClient.DrawVisible(Screen(1024, 768), 512.0f, 384.0f, 0.5f);
    ASSERT_EQ(capture.objects.size(), 4u) << "the glow, then the elements";
    EXPECT_NEAR(capture.objects[0].colour[3], 0.5f, 1e-6f) << "the glow at the visible share";
    // An editor pass still draws the glow itself.
    capture.objects.clear();
    flare->Render(CLensFlareQueryClient::kEditorFlarePassA, 0);
    EXPECT_FALSE(capture.objects.empty());
}

TEST_F(LensFlareTest, AFlareFadedOutByDistanceIsNotQueried)
{
    COcclusionCuller& culler = *manager->occlusionCuller;
    // The distance to the camera is 50. A fade from 10 to 20 is over long before that, so no query
    // is spent on a flare that could not be seen.
    CLensFlareObject* flare = Flare(0.0f, 0.0f, 50.0f);
    flare->billboardSystem.Distance_blend_start = 10.0f;
    flare->billboardSystem.Distance_blend_end = 20.0f;
    flare->Render(RENDER_PASS_GAME, 0);
    EXPECT_EQ(culler.GetActiveCount(), 0);

    flare->billboardSystem.Distance_blend_end = 90.0f;
    flare->Render(RENDER_PASS_GAME, 0);
    EXPECT_EQ(culler.GetActiveCount(), 1);
    // The elements take the distance fade too.
    capture.objects.clear();
    flare->queryClient.DrawVisible(Screen(1024, 768), 512.0f, 384.0f, 1.0f);
    ASSERT_EQ(capture.objects.size(), 3u);
    // The visible share is 1, so this is the distance fade alone: (50 - 10) / (90 - 10) = 0.5 is
    // gone and 0.5 remains.
    EXPECT_NEAR(capture.objects[0].colour[3], 1.0f - 40.0f / 80.0f, 1e-5f);
}

TEST_F(LensFlareTest, ASystemObjectCopiesItsTemplatesElements)
{
    CLensFlareSystemTemplate sun(2, "Sun", nullptr);
    sun.SetDefaults();
    sun.LensFlareSystem.elements[3].Position = 0.1f;
    CTextProperty::AssignText(sun.LensFlareSystem.elements[3].Texture_file, "smoke.tga");
    CTextProperty::AssignText(sun.billboardSystem.Texture_file, "spark.tga");
    auto* object = dynamic_cast<CLensFlareSystemObject*>(sun.NewObject());
    ASSERT_NE(object, nullptr);
    // NewObject hands out a raw pointer, and the fixture takes it over here, after the null check,
    // so that it is destroyed with the other objects.
    objects.emplace_back(object);
    EXPECT_EQ(object->GetType() & kLensFlareTypeBit, kLensFlareTypeBit);
    EXPECT_EQ(object->LensFlareSystem.elements[3].Position, 0.1f);
    // The test never asks for resources itself; an object made from a template has its element
    // textures as soon as NewObject returns.
    EXPECT_GT(object->LensFlareSystem.GetTextureIndex(3), 0);
    object->SetPosition(0.0f, 0.0f, 10.0f);
    object->UpdateLocation(1, 1);
    object->Render(RENDER_PASS_GAME, 0);
    EXPECT_EQ(manager->occlusionCuller->GetActiveCount(), 1);
    // The objects hold references on the template, which dies with this test.
    objects.clear();
}

TEST_F(LensFlareTest, TextureNamesRoundTripInLftChunks)
{
    CLensFlareSystem flares;
    CTextProperty::AssignText(flares.elements[0].Texture_file, "smoke.tga");
    CTextProperty::AssignText(flares.elements[2].Texture_file, "flares\\ring.tga");
    CTextProperty::AssignText(flares.elements[7].Texture_file, "spark.tga");
    std::vector<uint8_t> bytes = SaveNames(flares);
    const char* tags[8] = {"lft1", "lft2", "lft3", "lft4", "lft5", "lft6", "lft7", "lft8"};
    // Sizes include the terminating zero: "smoke.tga" is 9 + 1 = 10 bytes and "flares\ring.tga" 15
    // + 1 = 16. Elements without a name count 0.
    const int32_t sizes[8] = {10, 0, 16, 0, 0, 0, 0, 10};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(chunkbytes::TaggedSize(bytes, tags[i]), sizes[i]) << tags[i];
    // The payload starts 8 bytes after the start of the tag; comparing 16 bytes takes in the
    // terminator.
    EXPECT_EQ(std::memcmp(bytes.data() + chunkbytes::FindTag(bytes, "lft3") + 8, "flares\\ring.tga", 16), 0);

    CLensFlareSystem loaded;
    // Set beforehand to show that reading an empty chunk clears an old name instead of leaving it
    // in place.
    CTextProperty::AssignText(loaded.elements[1].Texture_file, "stale.tga");
    LoadNames(loaded, bytes);
    EXPECT_STREQ(loaded.elements[0].Texture_file, "smoke.tga");
    EXPECT_EQ(loaded.elements[1].Texture_file, nullptr) << "an empty chunk is no name";
    EXPECT_STREQ(loaded.elements[2].Texture_file, "flares\\ring.tga");
    EXPECT_STREQ(loaded.elements[7].Texture_file, "spark.tga");
    EXPECT_GT(loaded.GetTextureIndex(0), 0) << "textures taken after reading";
    EXPECT_EQ(SaveNames(loaded), bytes) << "byte for byte";
}

TEST_F(LensFlareTest, ADamagedLftChunkIsSkippedWithALine)
{
    // As long as the limit allows but without a terminating zero, so it gets past the size check
    // and fails on its content.
    const std::string tooLong(CLensFlareSystem::kMaxNameBytes, 'a');
    struct Case
    {
        std::vector<uint8_t> payload;
        const char* line;
    };
    // A payload is a name only if its single zero is the last byte: "abc" has none, and the last
    // case has one in the middle. The 300 zeros are refused for their length before the content
    // matters.
    const Case cases[] = {
        {std::vector<uint8_t>(tooLong.begin(), tooLong.end()), "chunk lft2 holds no texture name; skipped"},
        {std::vector<uint8_t>(300, 0), "chunk lft2 holds 300 bytes, at most 262 expected; skipped"},
        {{'a', 'b', 'c'}, "chunk lft2 holds no texture name; skipped"},
        {{'a', 0, 'c', 0}, "chunk lft2 holds no texture name; skipped"},
    };
    for (const Case& c : cases)
    {
        // The damaged chunk sits between two good ones, so reading has to continue at the right
        // place after the skip for "end" to arrive in element 3.
        std::vector<uint8_t> bytes = objectchunkfile::ChunkFile(
            {{"lft1", {'n', 'e', 'w', 0}}, {"lft2", c.payload}, {"lft3", {'e', 'n', 'd', 0}}});
        CLensFlareSystem flares;
        CTextProperty::AssignText(flares.elements[1].Texture_file, "kept.tga");
        ConsoleLogCapture log;
        LoadNames(flares, bytes);
        EXPECT_NE(log.ReadLogBody().find(c.line), std::string::npos) << log.ReadLogBody();
        // A skipped chunk leaves the old name alone, unlike an empty one, which clears it.
        EXPECT_STREQ(flares.elements[1].Texture_file, "kept.tga") << c.line;
        EXPECT_STREQ(flares.elements[0].Texture_file, "new") << "the chunks around are read";
        EXPECT_STREQ(flares.elements[2].Texture_file, "end");
    }
}

TEST_F(LensFlareTest, ObjectsSaveTheirNamesAfterTheBillboardChunks)
{
    CLensFlareObject* flare = Flare(0.0f, 0.0f, 10.0f);
    std::vector<uint8_t> bytes = objectchunkfile::Save(*flare);
    // The tags' offsets in the saved bytes give the order: the billboard's part is written before
    // the flare's names.
    EXPECT_LT(chunkbytes::FindTag(bytes, "bs_1"), chunkbytes::FindTag(bytes, "lft1"));
    EXPECT_EQ(chunkbytes::TaggedSize(bytes, "lft5"), 10);

    CLensFlareObject loaded;
    objectchunkfile::Load(loaded, bytes);
    // Completes the load before the checks; the texture index below is valid without a call to
    // UpdateProperties.
    loaded.RestoreAfterLoad();
    EXPECT_STREQ(loaded.LensFlareSystem.elements[4].Texture_file, "smoke.tga");
    EXPECT_GT(loaded.LensFlareSystem.GetTextureIndex(4), 0);
}
} // namespace lensflaretest
