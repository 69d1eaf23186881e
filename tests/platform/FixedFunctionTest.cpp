// The fixed-function pipeline's keys, generated programs and value block: which state
// makes a new program and which is folded away, that every stage operation, argument,
// light, fog, coordinate and point set-up builds a program GL accepts, and that the block
// carries the device's values in the layout the programs read.
#include "platform/FixedFunction.h"
#include "platform/FixedFunctionPrograms.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderContext.h"
#include "platform/RenderTexture.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>

namespace fixed_function_test
{

using namespace platform;

uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A device in the state a draw sees, with a texture bound to stage 0.
class FixedFunctionKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_device.SetRecording(false);
        RenderTextureDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.levels = 1;
        m_texture = m_device.CreateTexture(desc);
        ASSERT_NE(m_texture, nullptr);
        m_device.SetTexture(0, m_texture.get());
        m_device.SetFvf(FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | (1u << FVF_TEXCOUNT_SHIFT));
    }

    FixedFunctionKey Key(RenderPrimitive primitive = RenderPrimitive::TriangleList)
    {
        return MakeFixedFunctionKey(m_device, primitive);
    }

    RecordingRenderDevice m_device{64, 64};
    std::unique_ptr<RenderTexture> m_texture;
};

TEST_F(FixedFunctionKeyTest, StateThatCannotMatterLeavesTheKeyAlone)
{
    const FixedFunctionKey base = Key();
    struct Case
    {
        const char* name;
        std::function<void(RenderDevice&)> change;
    };
    const Case cases[] = {
        {"stage after a disabled one", [](RenderDevice& d)
         { d.SetTextureStageState(2, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Add)); }},
        {"fog modes while fog is off",
         [](RenderDevice& d) { d.SetRenderState(RenderState::FogTableMode, uint32_t(RenderFogMode::Exp)); }},
        {"point sprites on triangles",
         [](RenderDevice& d) { d.SetRenderState(RenderState::PointSpriteEnable, 1); }},
        {"values, not program text",
         [](RenderDevice& d)
         {
             d.SetRenderState(RenderState::TextureFactor, 0x11223344u);
             d.SetRenderState(RenderState::AlphaRef, 0x40);
             d.SetRenderState(RenderState::FogStart, FloatBits(3.0f));
             RenderMatrix moved = IdentityRenderMatrix();
             moved.m[3][1] = 5.0f;
             d.SetTransform(RenderTransform::World, moved);
         }},
        {"a light set but not enabled",
         [](RenderDevice& d)
         {
             RenderLight light;
             light.type = RenderLightType::Spot;
             d.SetLight(4, light);
         }},
        {"alpha function while the test is off",
         [](RenderDevice& d) { d.SetRenderState(RenderState::AlphaFunc, uint32_t(RenderCompare::Less)); }},
        {"specular source without a specular colour",
         [](RenderDevice& d) {
             d.SetRenderState(RenderState::AmbientMaterialSource,
                              uint32_t(RenderMaterialColorSource::Color2));
         }},
    };
    for (const Case& c : cases)
    {
        c.change(m_device);
        EXPECT_TRUE(Key() == base) << c.name;
    }
    // Without colour vertex every source is the material, whatever it names.
    m_device.SetRenderState(RenderState::ColorVertex, 0);
    const FixedFunctionKey materialOnly = Key();
    m_device.SetRenderState(RenderState::EmissiveMaterialSource, uint32_t(RenderMaterialColorSource::Color1));
    EXPECT_TRUE(Key() == materialOnly);
}

TEST_F(FixedFunctionKeyTest, StateThatChangesTheProgramChangesTheKey)
{
    struct Case
    {
        const char* name;
        std::function<void(RenderDevice&)> change;
    };
    const Case cases[] = {
        {"colour operation", [](RenderDevice& d)
         { d.SetTextureStageState(0, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Add)); }},
        {"argument modifier", [](RenderDevice& d)
         { d.SetTextureStageState(0, RenderTextureStageState::ColorArg2, TA_CURRENT | TA_COMPLEMENT); }},
        {"alpha operation",
         [](RenderDevice& d) {
             d.SetTextureStageState(0, RenderTextureStageState::AlphaOp, uint32_t(RenderTextureOp::Modulate));
         }},
        {"second stage",
         [](RenderDevice& d) {
             d.SetTextureStageState(1, RenderTextureStageState::ColorOp,
                                    uint32_t(RenderTextureOp::SelectArg1));
         }},
        {"coordinate set",
         [](RenderDevice& d) { d.SetTextureStageState(0, RenderTextureStageState::TexCoordIndex, 1); }},
        {"generated coordinates", [](RenderDevice& d)
         { d.SetTextureStageState(0, RenderTextureStageState::TexCoordIndex, TSS_TCI_CAMERASPACEPOSITION); }},
        {"texture transform", [](RenderDevice& d)
         { d.SetTextureStageState(0, RenderTextureStageState::TextureTransformFlags, TTFF_COUNT2); }},
        {"no texture", [](RenderDevice& d) { d.SetTexture(0, nullptr); }},
        {"lighting off", [](RenderDevice& d) { d.SetRenderState(RenderState::Lighting, 0); }},
        {"a light enabled", [](RenderDevice& d) { d.LightEnable(0, true); }},
        {"vertex diffuse as ambient",
         [](RenderDevice& d) {
             d.SetRenderState(RenderState::AmbientMaterialSource,
                              uint32_t(RenderMaterialColorSource::Color1));
         }},
        {"vertex fog",
         [](RenderDevice& d)
         {
             d.SetRenderState(RenderState::FogEnable, 1);
             d.SetRenderState(RenderState::FogVertexMode, uint32_t(RenderFogMode::Linear));
         }},
        {"alpha test",
         [](RenderDevice& d)
         {
             d.SetRenderState(RenderState::AlphaTestEnable, 1);
             d.SetRenderState(RenderState::AlphaFunc, uint32_t(RenderCompare::Greater));
         }},
        {"clip plane", [](RenderDevice& d) { d.SetRenderState(RenderState::ClipPlaneEnable, 1); }},
        {"specular", [](RenderDevice& d) { d.SetRenderState(RenderState::SpecularEnable, 1); }},
        {"flat shading", [](RenderDevice& d) { d.SetRenderState(RenderState::ShadeMode, 1); }},
        {"vertex layout",
         [](RenderDevice& d) { d.SetFvf(FVF_XYZ | FVF_DIFFUSE | (1u << FVF_TEXCOUNT_SHIFT)); }},
    };
    const uint32_t fvf = m_device.GetFvf();
    for (const Case& c : cases)
    {
        ASSERT_EQ(m_device.Reset(RenderPresentParameters{}), RenderResult::Ok);
        m_device.SetTexture(0, m_texture.get());
        m_device.SetFvf(fvf);
        FixedFunctionKey before = Key();
        c.change(m_device);
        EXPECT_FALSE(Key() == before) << c.name;
    }
}

TEST_F(FixedFunctionKeyTest, PretransformedVerticesIgnoreTransformLightingAndClipping)
{
    m_device.SetFvf(FVF_XYZRHW | FVF_DIFFUSE | (1u << FVF_TEXCOUNT_SHIFT));
    const FixedFunctionKey base = Key();
    m_device.LightEnable(0, true);
    m_device.SetRenderState(RenderState::ClipPlaneEnable, 0x3F);
    m_device.SetTextureStageState(0, RenderTextureStageState::TextureTransformFlags, TTFF_COUNT2);
    m_device.SetTextureStageState(0, RenderTextureStageState::TexCoordIndex, TSS_TCI_CAMERASPACENORMAL);
    m_device.SetRenderState(RenderState::FogEnable, 1);
    m_device.SetRenderState(RenderState::FogVertexMode, uint32_t(RenderFogMode::Linear));
    EXPECT_TRUE(Key() == base);
    // Sprites on point lists do change the program.
    m_device.SetRenderState(RenderState::PointSpriteEnable, 1);
    EXPECT_FALSE(Key(RenderPrimitive::PointList) == base);
}

TEST(FixedFunctionUniformsTest, BlockCarriesTheDeviceValues)
{
    RecordingRenderDevice device(200, 100);
    device.SetRecording(false);
    RenderMatrix world = IdentityRenderMatrix();
    world.m[0][0] = 2.0f; // x stretched: normals shrink in x
    world.m[3][0] = 7.0f;
    device.SetTransform(RenderTransform::World, world);
    RenderMatrix view = IdentityRenderMatrix();
    // A quarter turn about y (row vectors): x goes to -z, z goes to x.
    view.m[0][0] = 0.0f;
    view.m[0][2] = -1.0f;
    view.m[2][0] = 1.0f;
    view.m[2][2] = 0.0f;
    view.m[3][2] = 10.0f;
    device.SetTransform(RenderTransform::View, view);
    RenderLight light;
    light.type = RenderLightType::Spot;
    light.position = {1.0f, 2.0f, 3.0f};
    light.direction = {0.0f, 0.0f, 2.0f};
    light.range = 50.0f;
    light.falloff = 1.5f;
    light.theta = 1.0f;
    light.phi = 2.0f;
    ASSERT_EQ(device.SetLight(5, light), RenderResult::Ok);
    device.SetRenderState(RenderState::AlphaRef, 0x1FF);
    device.SetRenderState(RenderState::FogStart, FloatBits(10.0f));
    device.SetRenderState(RenderState::FogEnd, FloatBits(30.0f));
    device.SetRenderState(RenderState::PointSizeMax, FloatBits(1000.0f));
    device.SetRenderState(RenderState::TextureFactor, 0x80FF4000u);

    FixedFunctionUniforms u;
    FillFixedFunctionUniforms(device, u);
    // World x view: translation 7 in x becomes -7 in z, plus the view's 10.
    EXPECT_FLOAT_EQ(u.worldView[12 + 2], 3.0f);
    EXPECT_FLOAT_EQ(u.world[12], 7.0f);
    // The normal matrix of world x view: x normals halve and turn to -z.
    EXPECT_FLOAT_EQ(u.normalMatrix[0 * 4 + 2], -0.5f);
    EXPECT_FLOAT_EQ(u.normalMatrix[2 * 4 + 0], 1.0f);
    // The light in view space: position (3, 2, -1 + 10), direction +z becomes +x, normalised.
    EXPECT_FLOAT_EQ(u.lightPosition[5][0], 3.0f);
    EXPECT_FLOAT_EQ(u.lightPosition[5][1], 2.0f);
    EXPECT_FLOAT_EQ(u.lightPosition[5][2], 9.0f);
    EXPECT_FLOAT_EQ(u.lightPosition[5][3], 50.0f);
    EXPECT_FLOAT_EQ(u.lightDirection[5][0], 1.0f);
    EXPECT_FLOAT_EQ(u.lightDirection[5][2], 0.0f);
    EXPECT_FLOAT_EQ(u.lightDirection[5][3], 1.5f);
    EXPECT_FLOAT_EQ(u.lightSpot[5][0], std::cos(0.5f));
    EXPECT_FLOAT_EQ(u.lightSpot[5][1], std::cos(1.0f));
    // Unset lights are white directional ones; references keep their low 8 bits.
    EXPECT_FLOAT_EQ(u.lightDiffuse[0][0], 1.0f);
    EXPECT_FLOAT_EQ(u.fogParams[3], 1.0f / 20.0f);
    EXPECT_FLOAT_EQ(u.pointSize[2], device.GetCaps().maxPointSize);
    EXPECT_FLOAT_EQ(u.viewport[2], 200.0f);
    EXPECT_FLOAT_EQ(u.viewport[3], 100.0f);

    // The fragment stage's values: references keep their low 8 bits, colours unpack to 0..1.
    device.SetRenderState(RenderState::FogColor, 0xFF0080FFu);
    ASSERT_EQ(device.SetTextureStageState(3, RenderTextureStageState::Constant, 0x40FF0000u),
              RenderResult::Ok);
    FixedFunctionFragmentUniforms f;
    FillFixedFunctionFragmentUniforms(device, f);
    EXPECT_FLOAT_EQ(f.alphaRef[0], 255.0f);
    EXPECT_FLOAT_EQ(f.textureFactor[0], 1.0f);
    EXPECT_FLOAT_EQ(f.textureFactor[1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(f.textureFactor[3], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(f.fogColor[0], 0.0f);
    EXPECT_FLOAT_EQ(f.fogColor[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(f.fogColor[2], 1.0f);
    EXPECT_FLOAT_EQ(f.stageConstant[3][0], 1.0f);
    EXPECT_FLOAT_EQ(f.stageConstant[3][3], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(f.stageConstant[2][0], 0.0f);
}

// Every generated program must compile and link: one set-up per row, on a GL context.
class FixedFunctionProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_context.CreateHeadless(16, 16));
        m_device.SetRecording(false);
        RenderTextureDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.levels = 1;
        m_plain = m_device.CreateTexture(desc);
        desc.cube = true;
        m_cube = m_device.CreateTexture(desc);
        ASSERT_TRUE(m_plain && m_cube);
    }

    // Builds the program of the device's current state; false when GL refused it.
    bool Builds(FixedFunctionPrograms& programs, RenderPrimitive primitive = RenderPrimitive::TriangleList)
    {
        return programs.GetProgram(MakeFixedFunctionKey(m_device, primitive)) != 0;
    }

    RenderContext m_context;
    RecordingRenderDevice m_device{16, 16};
    std::unique_ptr<RenderTexture> m_plain;
    std::unique_ptr<RenderTexture> m_cube;
};

TEST_F(FixedFunctionProgramTest, EveryStageOperationAndArgumentBuilds)
{
    FixedFunctionPrograms programs;
    m_device.SetFvf(FVF_XYZ | FVF_DIFFUSE | FVF_SPECULAR | (1u << FVF_TEXCOUNT_SHIFT));
    m_device.SetTexture(0, m_plain.get());
    m_device.SetTexture(1, m_cube.get());
    const uint32_t arguments[] = {TA_DIFFUSE,
                                  TA_CURRENT,
                                  TA_TEXTURE | TA_COMPLEMENT,
                                  TA_TFACTOR | TA_ALPHAREPLICATE,
                                  TA_SPECULAR,
                                  TA_TEMP,
                                  TA_CONSTANT | TA_COMPLEMENT | TA_ALPHAREPLICATE};
    for (uint32_t op = uint32_t(RenderTextureOp::SelectArg1); op <= uint32_t(RenderTextureOp::Lerp); ++op)
    {
        for (uint32_t stage = 0; stage < 2; ++stage)
        {
            uint32_t arg = arguments[(op + stage) % 7];
            m_device.SetTextureStageState(stage, RenderTextureStageState::ColorOp, op);
            m_device.SetTextureStageState(stage, RenderTextureStageState::ColorArg1, arg);
            m_device.SetTextureStageState(stage, RenderTextureStageState::ColorArg0, arguments[(op + 3) % 7]);
            m_device.SetTextureStageState(stage, RenderTextureStageState::AlphaOp, op);
            m_device.SetTextureStageState(stage, RenderTextureStageState::AlphaArg2, arg);
            m_device.SetTextureStageState(stage, RenderTextureStageState::ResultArg,
                                          stage == 0 ? TA_TEMP : TA_CURRENT);
        }
        EXPECT_TRUE(Builds(programs)) << "operation " << op;
    }
    // One program per operation: the second stage does not fold into the first.
    EXPECT_EQ(programs.GetProgramCount(), size_t(uint32_t(RenderTextureOp::Lerp) - 1));
}

TEST_F(FixedFunctionProgramTest, LightingFogCoordinatesAndPointsBuild)
{
    FixedFunctionPrograms programs;
    struct Case
    {
        const char* name;
        uint32_t fvf;
        std::function<void(RenderDevice&)> setUp;
        RenderPrimitive primitive;
    };
    const uint32_t lit = FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_SPECULAR | (2u << FVF_TEXCOUNT_SHIFT);
    const Case cases[] = {
        {"three kinds of light", lit,
         [](RenderDevice& d)
         {
             const RenderLightType types[3] = {RenderLightType::Point, RenderLightType::Spot,
                                               RenderLightType::Directional};
             for (uint32_t i = 0; i < 8; ++i)
             {
                 RenderLight light;
                 light.type = types[i % 3];
                 d.SetLight(i, light);
                 d.LightEnable(i, true);
             }
             d.SetRenderState(RenderState::SpecularEnable, 1);
             d.SetRenderState(RenderState::LocalViewer, 0);
             d.SetRenderState(RenderState::NormalizeNormals, 1);
             d.SetRenderState(RenderState::DiffuseMaterialSource,
                              uint32_t(RenderMaterialColorSource::Color2));
             d.SetRenderState(RenderState::EmissiveMaterialSource,
                              uint32_t(RenderMaterialColorSource::Color1));
         },
         RenderPrimitive::TriangleList},
        {"range fog exp2", lit,
         [](RenderDevice& d)
         {
             d.SetRenderState(RenderState::FogEnable, 1);
             d.SetRenderState(RenderState::FogVertexMode, uint32_t(RenderFogMode::Exp2));
             d.SetRenderState(RenderState::RangeFogEnable, 1);
         },
         RenderPrimitive::TriangleList},
        {"table fog exp", lit,
         [](RenderDevice& d)
         {
             d.SetRenderState(RenderState::FogEnable, 1);
             d.SetRenderState(RenderState::FogTableMode, uint32_t(RenderFogMode::Exp));
         },
         RenderPrimitive::TriangleList},
        {"fog from specular alpha", FVF_XYZRHW | FVF_SPECULAR,
         [](RenderDevice& d) { d.SetRenderState(RenderState::FogEnable, 1); }, RenderPrimitive::TriangleList},
        {"generated and projected coordinates", lit,
         [this](RenderDevice& d)
         {
             d.SetTexture(1, m_cube.get());
             d.SetTextureStageState(0, RenderTextureStageState::TexCoordIndex, TSS_TCI_CAMERASPACEPOSITION);
             d.SetTextureStageState(0, RenderTextureStageState::TextureTransformFlags,
                                    TTFF_COUNT4 | TTFF_PROJECTED);
             d.SetTextureStageState(1, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Modulate));
             d.SetTextureStageState(1, RenderTextureStageState::TexCoordIndex,
                                    TSS_TCI_CAMERASPACEREFLECTIONVECTOR);
             d.SetTextureStageState(1, RenderTextureStageState::TextureTransformFlags, TTFF_COUNT3);
         },
         RenderPrimitive::TriangleList},
        {"sphere map and normals", lit,
         [this](RenderDevice& d)
         {
             d.SetTexture(1, m_plain.get());
             d.SetTextureStageState(0, RenderTextureStageState::TexCoordIndex, TSS_TCI_SPHEREMAP);
             d.SetTextureStageState(1, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Modulate));
             d.SetTextureStageState(1, RenderTextureStageState::TexCoordIndex, TSS_TCI_CAMERASPACENORMAL);
             d.SetTextureStageState(1, RenderTextureStageState::TextureTransformFlags,
                                    TTFF_COUNT3 | TTFF_PROJECTED);
         },
         RenderPrimitive::TriangleList},
        {"coordinate sizes 1, 3 and 4",
         FVF_XYZ | (3u << FVF_TEXCOUNT_SHIFT) | (3u << 16) | (1u << 18) | (2u << 20),
         [this](RenderDevice& d)
         {
             d.SetTexture(1, m_plain.get());
             d.SetTexture(2, m_plain.get());
             d.SetTextureStageState(1, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Add));
             d.SetTextureStageState(1, RenderTextureStageState::TexCoordIndex, 1);
             d.SetTextureStageState(1, RenderTextureStageState::TextureTransformFlags, TTFF_COUNT1);
             d.SetTextureStageState(2, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Add));
             d.SetTextureStageState(2, RenderTextureStageState::TexCoordIndex, 2);
             d.SetTextureStageState(2, RenderTextureStageState::TextureTransformFlags,
                                    TTFF_COUNT3 | TTFF_PROJECTED);
         },
         RenderPrimitive::TriangleList},
        {"scaled sprites with a size per vertex",
         FVF_XYZ | FVF_PSIZE | FVF_DIFFUSE | (1u << FVF_TEXCOUNT_SHIFT),
         [](RenderDevice& d)
         {
             d.SetRenderState(RenderState::PointSpriteEnable, 1);
             d.SetRenderState(RenderState::PointScaleEnable, 1);
         },
         RenderPrimitive::PointList},
        {"clip planes, flat shading, alpha test", FVF_XYZB2 | FVF_DIFFUSE,
         [](RenderDevice& d)
         {
             d.SetRenderState(RenderState::ClipPlaneEnable, 0x3F);
             d.SetRenderState(RenderState::ShadeMode, 1);
             d.SetRenderState(RenderState::AlphaTestEnable, 1);
             d.SetRenderState(RenderState::AlphaFunc, uint32_t(RenderCompare::NotEqual));
         },
         RenderPrimitive::TriangleList},
        {"homogeneous positions", FVF_XYZW | FVF_DIFFUSE, [](RenderDevice&) {}, RenderPrimitive::LineStrip},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(m_device.Reset(RenderPresentParameters{}), RenderResult::Ok);
        m_device.SetFvf(c.fvf);
        m_device.SetTexture(0, m_plain.get());
        c.setUp(m_device);
        EXPECT_TRUE(Builds(programs, c.primitive)) << c.name;
    }
    EXPECT_EQ(programs.GetProgramCount(), std::size(cases));
}

TEST_F(FixedFunctionProgramTest, BlockLayoutMatchesTheProgramsBlock)
{
    FixedFunctionPrograms programs;
    m_device.SetFvf(FVF_XYZ | FVF_DIFFUSE);
    GLuint program = programs.GetProgram(MakeFixedFunctionKey(m_device, RenderPrimitive::TriangleList));
    ASSERT_NE(program, 0u);
    GLuint block = glGetUniformBlockIndex(program, "FixedFunctionState");
    ASSERT_NE(block, GL_INVALID_INDEX);
    GLint size = 0;
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    EXPECT_EQ(size_t(size), sizeof(FixedFunctionUniforms));
    struct Member
    {
        const char* name;
        size_t offset;
    };
    const Member members[] = {
        {"uWorldView", offsetof(FixedFunctionUniforms, worldView)},
        {"uTextureMatrix[0]", offsetof(FixedFunctionUniforms, textureMatrix)},
        {"uPixelOffset", offsetof(FixedFunctionUniforms, pixelOffset)},
        {"uFogParams", offsetof(FixedFunctionUniforms, fogParams)},
        {"uClipPlane[0]", offsetof(FixedFunctionUniforms, clipPlanes)},
        {"uLightSpot[0]", offsetof(FixedFunctionUniforms, lightSpot)},
    };
    for (const Member& member : members)
    {
        GLuint index = GL_INVALID_INDEX;
        glGetUniformIndices(program, 1, &member.name, &index);
        ASSERT_NE(index, GL_INVALID_INDEX) << member.name;
        GLint offset = -1;
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        EXPECT_EQ(size_t(offset), member.offset) << member.name;
    }
}

} // namespace fixed_function_test
