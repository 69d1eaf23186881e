// The HLSL compile service and the programmable pipeline of the render device: constant
// tables placed like Direct3D 9 registers, effect syntax, macros, includes and errors; HLSL
// programs drawn on the software rasteriser with constants, samplers, declarations, the alpha
// test and occlusion queries, read back as pixels; and the recording backend's lines.
#include "platform/HlslCompiler.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "platform/RenderShader.h"
#include "platform/RenderTexture.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hlsl_compiler_test
{

using namespace platform;

// A DX9-style pair as the engine's shader files write them: "$" names, an effect texture,
// a sampler state, a technique, semantics and initialisers on globals.
const char* const kPairSource = R"(
// #class Object
float4x4 $ModelViewProjMatrix : WORLDVIEWPROJECTION;
float $Time;
float $FloatParam2_Speed = 1.0;
float4 $ConstantColor;
float4x3 $BoneMatrices[2];
struct LightRecord { float4 position; float4 color; float4 attenuation; };
LightRecord $Lights[4];
texture diffuseTexture;
sampler2D $Texture0_Diffuse = sampler_state { Texture = <diffuseTexture>; MinFilter = Linear; };

struct VS_IN { float4 pos : POSITION; float2 uv : TEXCOORD0; float3 tangent : TANGENT; };
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 color : COLOR0; };

VS_OUT vertex(VS_IN i)
{
    VS_OUT o;
    o.pos = mul(i.pos, $ModelViewProjMatrix);
    o.uv = i.uv + $Time * $FloatParam2_Speed * 0.0 + i.tangent.xy * 0.0;
    o.color = float4(1, 1, 1, 1) + mul(i.pos, $BoneMatrices[1]).xyzz * 0.0 + $Lights[3].color * 0.0;
    return o;
}

float4 main(VS_OUT i) : COLOR0
{
    return tex2D($Texture0_Diffuse, i.uv) * i.color * $ConstantColor;
}

technique Default { pass P0 { VertexShader = compile vs_2_0 vertex(); PixelShader = compile ps_2_0 main(); } }
)";

// Builds a request from the usual arguments. The request only points at the source text, which the
// caller's string keeps alive during the call. The bool from CompileHlsl is dropped because
// callers read the outcome from result.ok and result.messages.
HlslCompileResult Compile(const std::string& source, const char* entry, const char* profile,
                          std::vector<HlslMacro> macros = {}, HlslIncludeHandler* includes = nullptr)
{
    HlslCompileRequest request;
    request.source = source.c_str();
    request.length = source.size();
    request.entryPoint = entry;
    request.profile = profile;
    request.macros = std::move(macros);
    request.includes = includes;
    HlslCompileResult result;
    CompileHlsl(request, result);
    return result;
}

// Returns a pointer into result.constants, or nullptr when the table has no such name. It stays
// valid only while that result lives and its table is unchanged, so do not pass a temporary and
// keep the pointer.
const HlslConstantDesc* Find(const HlslCompileResult& result, const std::string& name)
{
    for (const HlslConstantDesc& desc : result.constants)
    {
        if (desc.name == name)
        {
            return &desc;
        }
    }
    return nullptr;
}

// Serves include files from memory, so the tests need no files on disk.
class MapIncludes : public HlslIncludeHandler
{
public:
    bool Open(const char* name, std::string& contents) override
    {
        // Logged before the lookup, so that refused names are listed as well.
        opened.push_back(name);
        auto found = files.find(name);
        if (found == files.end())
        {
            return false;
        }
        contents = found->second;
        return true;
    }
    std::map<std::string, std::string> files;
    std::vector<std::string> opened;
};

// Compiles both entry points of the same source and compares their tables. A global keeps the same
// register in both programs, even where one of them does not use it.
TEST(HlslCompilerTest, ConstantTablePlacesGlobalsLikeDirect3D9Registers)
{
    HlslCompileResult vertex = Compile(kPairSource, "vertex", "vs_2_0");
    ASSERT_TRUE(vertex.ok) << vertex.messages;
    struct Case
    {
        const char* name;
        HlslRegisterSet set;
        // Index and count are in registers of four floats; bytes below is the size of the data, so
        // a lone float has count 1 but 4 bytes.
        uint32_t index, count;
        HlslParameterClass kind;
        uint32_t rows, columns, elements, members, bytes;
    };
    // Every constant starts a register; a column-major float4x3 takes three per element; a
    // structure of three float4 takes three per element.
    const Case cases[] = {
        {"$ModelViewProjMatrix", HlslRegisterSet::Float4, 0, 4, HlslParameterClass::MatrixColumns, 4, 4, 1, 0,
         64},
        {"$Time", HlslRegisterSet::Float4, 4, 1, HlslParameterClass::Scalar, 1, 1, 1, 0, 4},
        {"$FloatParam2_Speed", HlslRegisterSet::Float4, 5, 1, HlslParameterClass::Scalar, 1, 1, 1, 0, 4},
        {"$BoneMatrices", HlslRegisterSet::Float4, 7, 6, HlslParameterClass::MatrixColumns, 4, 3, 2, 0, 96},
        {"$Lights", HlslRegisterSet::Float4, 13, 12, HlslParameterClass::Struct, 1, 12, 4, 3, 192},
    };
    // The indices add up: the matrix takes 0 to 3, $Time 4 and the speed 5. Register 6 belongs to
    // $ConstantColor although this program leaves it out, so the bones start at 7. Two elements of
    // three registers end at 12, and the lights follow at 13 with 4 * 3 = 12 registers, or 12 * 16
    // = 192 bytes.
    for (const Case& c : cases)
    {
        const HlslConstantDesc* desc = Find(vertex, c.name);
        ASSERT_NE(desc, nullptr) << c.name;
        EXPECT_EQ(desc->registerSet, c.set) << c.name;
        EXPECT_EQ(desc->registerIndex, c.index) << c.name;
        EXPECT_EQ(desc->registerCount, c.count) << c.name;
        EXPECT_EQ(desc->parameterClass, c.kind) << c.name;
        EXPECT_EQ(desc->rows, c.rows) << c.name;
        EXPECT_EQ(desc->columns, c.columns) << c.name;
        EXPECT_EQ(desc->elements, c.elements) << c.name;
        EXPECT_EQ(desc->structMembers, c.members) << c.name;
        EXPECT_EQ(desc->bytes, c.bytes) << c.name;
    }
    // The vertex program does not read the colour: it is not in its table.
    EXPECT_EQ(Find(vertex, "$ConstantColor"), nullptr);
    // The source multiplies the tangent by 0.0, yet the program must still list it as an input,
    // since the vertex declaration is matched against semantics.
    bool tangent = false;
    for (const HlslSemantic& input : vertex.inputs)
    {
        tangent = tangent || input.usage == HlslUsage::Tangent;
    }
    EXPECT_TRUE(tangent);
    // The generated GLSL reads its constants from one register array per stage: vs_c here and ps_c
    // in the pixel program.
    EXPECT_NE(vertex.code.glsl.find("vs_c["), std::string::npos);

    HlslCompileResult pixel = Compile(kPairSource, "main", "ps_2_0");
    ASSERT_TRUE(pixel.ok) << pixel.messages;
    const HlslConstantDesc* color = Find(pixel, "$ConstantColor");
    ASSERT_NE(color, nullptr);
    // The same 6 that the vertex table skipped.
    EXPECT_EQ(color->registerIndex, 6u);
    EXPECT_EQ(color->parameterClass, HlslParameterClass::Vector);
    const HlslConstantDesc* sampler = Find(pixel, "$Texture0_Diffuse");
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->registerSet, HlslRegisterSet::Sampler);
    EXPECT_EQ(sampler->type, HlslParameterType::Sampler2D);
    // Samplers are numbered in their own set, so this is 0 although float register 0 belongs to
    // the matrix.
    EXPECT_EQ(sampler->registerIndex, 0u);
    EXPECT_NE(pixel.code.glsl.find("ps_c["), std::string::npos);
    // Reading register 6 needs at least the registers 0 to 6, which makes seven.
    EXPECT_GE(pixel.code.constantRegisters, 7u);
}

// Globals without a register clause fill the lowest free place instead of continuing after an
// explicit one: $B gets 0 and not 11, and $Texture0_Base gets sampler 0 although sampler 3 is
// declared before it.
TEST(HlslCompilerTest, RegistersAndSamplersKeepExplicitPlacesAndCubesAreReported)
{
    const std::string source =
        "float4 $A : register(c10);\nfloat4 $B;\n"
        "samplerCUBE $Texture1_Env : register(s3);\nsampler2D $Texture0_Base;\n"
        "float4 main(float3 n : TEXCOORD0) : COLOR0 { return $A + $B + texCUBE($Texture1_Env, n)"
        " + tex2D($Texture0_Base, n.xy); }\n";
    HlslCompileResult pixel = Compile(source, "main", "ps_2_0");
    ASSERT_TRUE(pixel.ok) << pixel.messages;
    struct Case
    {
        const char* name;
        uint32_t index;
        HlslParameterType type;
    };
    const Case cases[] = {{"$A", 10, HlslParameterType::Float},
                          {"$B", 0, HlslParameterType::Float},
                          {"$Texture1_Env", 3, HlslParameterType::SamplerCube},
                          {"$Texture0_Base", 0, HlslParameterType::Sampler2D}};
    for (const Case& c : cases)
    {
        const HlslConstantDesc* desc = Find(pixel, c.name);
        ASSERT_NE(desc, nullptr) << c.name;
        EXPECT_EQ(desc->registerIndex, c.index) << c.name;
        EXPECT_EQ(desc->type, c.type) << c.name;
    }
}

// The vertex program hands its size to the rasteriser, and the pixel program takes its texture
// coordinates from the point only when the request asks for point sprites.
TEST(HlslCompilerTest, PointSpriteProgramsSizeThePointAndReadItsCoordinates)
{
    const std::string source = "struct VO { float4 pos : POSITION; float size : PSIZE; float2 uv : TEXCOORD0; };\n"
                               "struct PI { float4 uv : TEXCOORD0; float4 tint : COLOR0; };\n"
                               "VO vertexPS(float4 pos : POSITION)\n"
                               "{ VO o; o.pos = pos; o.size = 8; o.uv = pos.xy; return o; }\n"
                               "float4 main(PI i) : COLOR0 { return i.uv * i.tint; }\n";
    const HlslCompileResult vertex = Compile(source, "vertexPS", "vs_2_0");
    ASSERT_TRUE(vertex.ok) << vertex.messages;
    // PSIZE must end in the GLSL built-in. The pixel input structure has no such member, so a
    // varying for it would have no reader.
    EXPECT_NE(vertex.code.glsl.find("gl_PointSize = dx_PointSize;"), std::string::npos) << vertex.code.glsl;
    EXPECT_EQ(vertex.code.glsl.find("out float dx_PointSize"), std::string::npos) << "no varying for the size";
    EXPECT_NE(vertex.code.glsl.find("out vec2 v_TEXCOORD0;"), std::string::npos);

    // Compiles the same pixel source both ways. The request is filled in by hand because Compile
    // has no argument for pointSprite.
    for (bool sprite : {false, true})
    {
        HlslCompileRequest request;
        request.source = source.c_str();
        request.length = source.size();
        request.entryPoint = "main";
        request.profile = "ps_2_0";
        request.pointSprite = sprite;
        HlslCompileResult pixel;
        ASSERT_TRUE(CompileHlsl(request, pixel)) << pixel.messages;
        const std::string& text = pixel.code.glsl;
        // Only texture coordinates come from the point; the colour stays interpolated.
        EXPECT_EQ(text.find("v_TEXCOORD0 = vec4(gl_PointCoord, 0.0, 1.0);") != std::string::npos, sprite) << text;
        // The input declaration and the assignment from gl_PointCoord exclude each other: a GLSL
        // input cannot be written, so the name must stop being an input when the point supplies
        // it.
        EXPECT_EQ(text.find("in vec4 v_TEXCOORD0;") != std::string::npos, !sprite) << text;
        EXPECT_NE(text.find("in vec4 v_COLOR0;"), std::string::npos) << text;
    }
}

// One good compile first, then a table of failures that each break one thing.
TEST(HlslCompilerTest, MacrosIncludesAndFailures)
{
    MapIncludes includes;
    // The include supplies both a global and a macro, so a successful compile shows that its
    // declarations and its defines both reach the including source.
    includes.files["common.hlsl"] = "float4 $Tint;\n#define SCALE 2.0\n";
    const std::string withInclude =
        "#include \"common.hlsl\"\n"
        "float4 main() : COLOR0 {\n#if PS_VER_MAJOR >= 2\n return $Tint * SCALE;\n"
        "#else\n return undefined_name;\n#endif\n}\n";
    // The macro value 2 makes the #if true, which leaves undefined_name out of the compiled text.
    HlslCompileResult ok = Compile(withInclude, "main", "ps_2_0", {{"PS_VER_MAJOR", "2"}}, &includes);
    EXPECT_TRUE(ok.ok) << ok.messages;
    EXPECT_NE(Find(ok, "$Tint"), nullptr);
    // Checked before the failure table, whose first case uses the same handler and would add a
    // second name.
    ASSERT_EQ(includes.opened.size(), 1u);
    EXPECT_EQ(includes.opened[0], "common.hlsl");

    struct Case
    {
        // Printed with a failed check, to tell which row went wrong.
        const char* what;
        std::string source;
        const char* entry;
        const char* profile;
        std::vector<HlslMacro> macros;
        HlslIncludeHandler* includes;
    };
    // The first two rows reuse the source that compiled above: with the macro at 1 the #else
    // branch with undefined_name is taken, and with no handler the #include cannot be resolved.
    // The other rows are complete programs apart from the one fault that "what" names.
    const Case failures[] = {
        {"the macro picks the broken branch",
         withInclude,
         "main",
         "ps_2_0",
         {{"PS_VER_MAJOR", "1"}},
         &includes},
        {"the include cannot be opened", withInclude, "main", "ps_2_0", {{"PS_VER_MAJOR", "2"}}, nullptr},
        {"syntax error",
         "float4 main() : COLOR0 { return float4(1, 1, 1, 1) }",
         "main",
         "ps_2_0",
         {},
         nullptr},
        {"missing entry point", "float4 main() : COLOR0 { return 1; }", "main2_0", "ps_2_0", {}, nullptr},
        {"unknown profile", "float4 main() : COLOR0 { return 1; }", "main", "xs_2_0", {}, nullptr},
        {"empty source", "", "main", "ps_2_0", {}, nullptr},
    };
    // A failed compile must say why and must leave no GLSL behind, so that a caller cannot build a
    // shader from half a result.
    for (const Case& c : failures)
    {
        HlslCompileResult result = Compile(c.source, c.entry, c.profile, c.macros, c.includes);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_FALSE(result.messages.empty()) << c.what;
        EXPECT_TRUE(result.code.glsl.empty()) << c.what;
    }
}

// ---- Drawing on the software rasteriser ----

struct TexturedVertex
{
    // The member order is the vertex layout that kTexturedFvf describes: position first, then one
    // pair of texture coordinates, 20 bytes in all. Change both together.
    float x, y, z;
    float u, v;
};

// The count of texture coordinate sets is stored shifted inside the format word; 1 means one set,
// which has two floats by default.
constexpr uint32_t kTexturedFvf = FVF_XYZ | (1u << FVF_TEXCOUNT_SHIFT);

// Packs a colour the way ReadPixels returns it, with red in the lowest byte: Rgba(128, 0, 0) is
// 0xFF000080. Clear colours, texels and vertex colours in these tests use the other order,
// 0xAARRGGBB, so the two kinds of constant cannot be swapped.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}

::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 2)
{
    // Compares byte by byte, because a difference of one in a high channel would be huge for the
    // whole number. The tolerance absorbs rounding: half of 255 is 127.5 and may be stored as 127
    // or 128.
    for (int shift = 0; shift < 32; shift += 8)
    {
        // Converted to int before subtracting; unsigned 127 - 128 would wrap around to a huge
        // value.
        if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance)
        {
            return ::testing::AssertionFailure()
                   << std::hex << "pixel 0x" << actual << ", expected 0x" << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

// Opens a headless 16 x 16 target and a device on it, and keeps one scene open for the whole test.
// Tests draw, then read single pixels back.
class HlslDrawTest : public ::testing::Test
{
protected:
    static constexpr int kSize = 16;

    void SetUp() override
    {
        ASSERT_TRUE(m_context.CreateHeadless(kSize, kSize));
        m_device = CreateGlRenderDevice(m_context);
        ASSERT_NE(m_device, nullptr);
        ASSERT_EQ(m_device->BeginScene(), RenderResult::Ok);
        // Opaque black, so a pixel that nothing has drawn reads as zero in its colour channels.
        ASSERT_EQ(m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0), RenderResult::Ok);
        // Without culling the quads are drawn whichever way their triangles wind.
        m_device->SetRenderState(RenderState::CullMode, uint32_t(RenderCull::None));
        m_device->SetRenderState(RenderState::Lighting, 0);
    }

    void TearDown() override
    {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // TearDown also runs when SetUp stopped at a failed assertion, so there may be no device
        // or no open scene.
        if (m_device && m_device->IsInScene())
        {
            m_device->EndScene();
        }
    }

    // Compiles and creates a shader, and copies out the compile result when the caller needs
    // register numbers. ASSERT macros work only in functions returning void, so failures are
    // recorded with EXPECT and callers test the pointer themselves.
    std::unique_ptr<RenderShader> MakeShader(const char* source, const char* entry, const char* profile,
                                             HlslCompileResult* table = nullptr)
    {
        HlslCompileResult result = Compile(source, entry, profile);
        EXPECT_TRUE(result.ok) << result.messages;
        // The stage recorded in the compiled code picks the create call, so the profile is the one
        // place where a test states the stage.
        std::unique_ptr<RenderShader> shader = result.code.stage == HlslStage::Vertex
                                                   ? m_device->CreateVertexShader(result.code)
                                                   : m_device->CreatePixelShader(result.code);
        EXPECT_NE(shader, nullptr);
        if (table != nullptr)
        {
            *table = result;
        }
        return shader;
    }

    // Left and right halves of a 2 x 1 texture: red and blue.
    std::unique_ptr<RenderTexture> MakeTwoTexelTexture()
    {
        RenderTextureDesc desc;
        desc.width = 2;
        desc.height = 1;
        desc.levels = 1;
        desc.format = RenderFormat::A8R8G8B8;
        std::unique_ptr<RenderTexture> texture = m_device->CreateTexture(desc);
        EXPECT_NE(texture, nullptr);
        RenderLockedRect rect;
        EXPECT_EQ(texture->LockRect(0, &rect, 0), RenderResult::Ok);
        // As 32-bit words in A8R8G8B8 these are opaque red and opaque blue. The texture has one
        // row, so the copy need not step by the row pitch.
        const uint32_t texels[2] = {0xFFFF0000u, 0xFF0000FFu};
        std::memcpy(rect.bits, texels, sizeof texels);
        EXPECT_EQ(texture->UnlockRect(0), RenderResult::Ok);
        // Point filtering keeps both halves a solid colour instead of blending red into blue. The
        // filters are set on sampler 0 of the device and not on the texture, so they apply only if
        // the texture is bound there.
        m_device->SetSamplerState(0, RenderSamplerState::MinFilter, uint32_t(RenderTextureFilter::Point));
        m_device->SetSamplerState(0, RenderSamplerState::MagFilter, uint32_t(RenderTextureFilter::Point));
        return texture;
    }

    RenderResult DrawFullQuad()
    {
        // Strip order is top left, top right, bottom left, bottom right. The corners lie at -1 and
        // 1, so with an identity transform the quad fills the target, and u runs from 0 at the
        // left edge to 1 at the right.
        const TexturedVertex quad[4] = {
            {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
        // This format has no tangent, although the vertex program of kPairSource declares one; the
        // program multiplies it by 0.0, so the picture does not depend on it.
        m_device->SetFvf(kTexturedFvf);
        return m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]);
    }

    // Reads one pixel, with y counted from the top. A failed read is recorded and gives 0, which
    // keeps the caller from indexing an empty vector.
    uint32_t Pixel(int x, int y)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(x, y, 1, 1, rgba));
        return rgba.empty() ? 0 : rgba[0];
    }

    // Declared before the device, which is created from it, so that the device is destroyed first.
    RenderContext m_context;
    std::unique_ptr<RenderDevice> m_device;
};

// Takes the register numbers from the compiled tables, so compile, table, register upload and draw
// are tested as one chain.
TEST_F(HlslDrawTest, ProgramPairDrawsTextureTimesConstantThroughRegisters)
{
    HlslCompileResult vertexTable;
    HlslCompileResult pixelTable;
    std::unique_ptr<RenderShader> vertex = MakeShader(kPairSource, "vertex", "vs_2_0", &vertexTable);
    std::unique_ptr<RenderShader> pixel = MakeShader(kPairSource, "main", "ps_2_0", &pixelTable);
    ASSERT_TRUE(vertex && pixel);
    std::unique_ptr<RenderTexture> texture = MakeTwoTexelTexture();
    ASSERT_EQ(m_device->SetVertexShader(vertex.get()), RenderResult::Ok);
    ASSERT_EQ(m_device->SetPixelShader(pixel.get()), RenderResult::Ok);
    ASSERT_EQ(m_device->SetTexture(Find(pixelTable, "$Texture0_Diffuse")->registerIndex, texture.get()),
              RenderResult::Ok);
    // Identity in four registers; the colour halves red and keeps blue.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(m_device->SetVertexShaderConstantF(Find(vertexTable, "$ModelViewProjMatrix")->registerIndex,
                                                 identity, 4),
              RenderResult::Ok);
    const float color[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(m_device->SetPixelShaderConstantF(Find(pixelTable, "$ConstantColor")->registerIndex, color, 1),
              RenderResult::Ok);
    ASSERT_EQ(DrawFullQuad(), RenderResult::Ok);
    // The centre of column 2 has u = 2.5 / 16 = 0.16, the red texel, and 255 * 0.5 gives about
    // 128. Column 13 has u = 0.84, the blue texel, which the constant multiplies by 1.
    EXPECT_TRUE(Near(Pixel(2, 8), Rgba(128, 0, 0)));
    EXPECT_TRUE(Near(Pixel(13, 8), Rgba(0, 0, 255)));

    // A translation in the matrix moves the quad: row 3 of the engine's matrix is register 3,
    // read by mul(pos, M) as the fourth column.
    m_device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // The fourth value of the first register adds w = 1 to x, so the quad now spans 0 to 2 and the
    // left half stays black. Column 10 lies at x = 0.31, which was -0.69 before the shift, so it
    // shows the red texel that column 2 showed.
    const float shifted[16] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_device->SetVertexShaderConstantF(0, shifted, 4);
    ASSERT_EQ(DrawFullQuad(), RenderResult::Ok);
    EXPECT_TRUE(Near(Pixel(2, 8), Rgba(0, 0, 0)));
    EXPECT_TRUE(Near(Pixel(10, 8), Rgba(128, 0, 0)));
}

// With a vertex program bound, a clip plane is compared with the position that the program writes,
// not with a world position.
TEST_F(HlslDrawTest, UserClipPlanesOfProgramDrawsAreInClipSpace)
{
    HlslCompileResult vertexTable;
    HlslCompileResult pixelTable;
    std::unique_ptr<RenderShader> vertex = MakeShader(kPairSource, "vertex", "vs_2_0", &vertexTable);
    std::unique_ptr<RenderShader> pixel = MakeShader(kPairSource, "main", "ps_2_0", &pixelTable);
    ASSERT_TRUE(vertex && pixel);
    std::unique_ptr<RenderTexture> texture = MakeTwoTexelTexture();
    m_device->SetVertexShader(vertex.get());
    m_device->SetPixelShader(pixel.get());
    m_device->SetTexture(Find(pixelTable, "$Texture0_Diffuse")->registerIndex, texture.get());
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_device->SetVertexShaderConstantF(Find(vertexTable, "$ModelViewProjMatrix")->registerIndex, identity, 4);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    m_device->SetPixelShaderConstantF(Find(pixelTable, "$ConstantColor")->registerIndex, white, 1);
    // Keep y >= 0 in clip space: the upper half of the target only. The world transform
    // is deliberately not the identity: with a vertex program it must not matter.
    RenderMatrix moved{};
    for (int i = 0; i < 4; ++i)
        moved.m[i][i] = 1.0f;
    moved.m[3][0] = 100.0f;
    m_device->SetTransform(RenderTransform::World, moved);
    // A point is kept when the dot product of plane and position is not negative, and here that
    // product is y. Row 2 has its centre at y = 1 - 2.5 / 8 = 0.69 and stays; row 13 lies at -0.69
    // and is cut.
    const float keepUpper[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    ASSERT_EQ(m_device->SetClipPlane(0, keepUpper), RenderResult::Ok);
    m_device->SetRenderState(RenderState::ClipPlaneEnable, 1);
    ASSERT_EQ(DrawFullQuad(), RenderResult::Ok);
    EXPECT_TRUE(Near(Pixel(2, 2), Rgba(255, 0, 0))) << "upper half drawn";
    EXPECT_TRUE(Near(Pixel(2, 13), Rgba(0, 0, 0))) << "lower half clipped";
}

// No vertex shader is bound, so the fixed vertex stage must feed TEXCOORD0 to the pixel program.
// No transform is set either: the test relies on the defaults leaving the quad where it is.
TEST_F(HlslDrawTest, PixelProgramAloneTakesTheFixedTransformAndAlphaTestStillApplies)
{
    const char* source = "float4 $ConstantColor;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR0\n"
                         "{ return float4($ConstantColor.rgb, uv.x); }\n";
    std::unique_ptr<RenderShader> pixel = MakeShader(source, "main", "ps_2_0");
    ASSERT_NE(pixel, nullptr);
    m_device->SetPixelShader(pixel.get());
    const float green[4] = {0, 1, 0, 1};
    // The only global of the program, so it sits in register 0 and needs no lookup.
    m_device->SetPixelShaderConstantF(0, green, 1);
    // Alpha is u: only the right half passes "greater than 128".
    m_device->SetRenderState(RenderState::AlphaTestEnable, 1);
    // The centre of column 2 gives alpha 0.16 * 255 = 40, which fails the test and leaves black.
    // Column 14 gives 0.91 * 255 = 231 and passes.
    m_device->SetRenderState(RenderState::AlphaFunc, uint32_t(RenderCompare::Greater));
    m_device->SetRenderState(RenderState::AlphaRef, 128);
    ASSERT_EQ(DrawFullQuad(), RenderResult::Ok);
    EXPECT_EQ(Pixel(2, 8) & 0xFFFFFFu, 0u);
    // The mask drops the alpha byte, so the expected colour is built with alpha 0 to match.
    EXPECT_TRUE(Near(Pixel(14, 8) & 0xFFFFFFu, Rgba(0, 255, 0, 0)));
}

// Positions come from the array passed to the draw call and colours from a bound buffer, joined by
// one declaration. The occlusion query around the draw then counts what was covered.
TEST_F(HlslDrawTest, DeclarationFeedsTwoStreamsAndQueryCountsPixels)
{
    const char* source = "struct I { float4 pos : POSITION; float4 color : COLOR0; };\n"
                         "struct O { float4 pos : POSITION; float4 color : COLOR0; };\n"
                         "O vertex(I i) { O o; o.pos = i.pos; o.color = i.color; return o; }\n"
                         "float4 main(O i) : COLOR0 { return i.color; }\n";
    std::unique_ptr<RenderShader> vertex = MakeShader(source, "vertex", "vs_2_0");
    std::unique_ptr<RenderShader> pixel = MakeShader(source, "main", "ps_2_0");
    ASSERT_TRUE(vertex && pixel);
    // Positions on stream 0 cover the left half; colours come from stream 1.
    const float positions[4][3] = {{-1, 1, 0.5f}, {0, 1, 0.5f}, {-1, -1, 0.5f}, {0, -1, 0.5f}};
    // Yellow as 0xAARRGGBB. The four corners are equal, so interpolation cannot change the colour
    // that is read back.
    const uint32_t colors[4] = {0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u};
    RenderVertexBufferDesc desc;
    desc.size = sizeof colors;
    desc.pool = RenderPool::Managed;
    std::unique_ptr<RenderVertexBuffer> colorBuffer = m_device->CreateVertexBuffer(desc);
    ASSERT_NE(colorBuffer, nullptr);
    void* data = nullptr;
    ASSERT_EQ(colorBuffer->Lock(0, 0, &data, 0), RenderResult::Ok);
    std::memcpy(data, colors, sizeof colors);
    colorBuffer->Unlock();
    // The element with stream 0xFF ends the list. It is included in the count of 3 passed to the
    // device, but GetElements returns only the two real ones.
    const RenderVertexElement elements[] = {
        {0, 0, RenderDeclType::Float3, 0, RenderDeclUsage::Position, 0},
        {1, 0, RenderDeclType::Color, 0, RenderDeclUsage::Color, 0},
        {0xFF, 0, RenderDeclType::Unused, 0, RenderDeclUsage::Position, 0},
    };
    std::unique_ptr<RenderVertexDeclaration> declaration = m_device->CreateVertexDeclaration(elements, 3);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->GetElements().size(), 2u);
    std::unique_ptr<RenderQuery> query = m_device->CreateQuery(RenderQueryType::Occlusion);
    ASSERT_NE(query, nullptr);

    m_device->SetVertexShader(vertex.get());
    m_device->SetPixelShader(pixel.get());
    // The stride of 4 is one packed colour per vertex. DrawPrimitiveUP supplies stream 0 itself,
    // so only stream 1 is bound here.
    m_device->SetStreamSource(1, colorBuffer.get(), 0, 4);
    m_device->SetVertexDeclaration(declaration.get());
    ASSERT_EQ(query->Issue(ISSUE_BEGIN), RenderResult::Ok);
    ASSERT_EQ(m_device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, positions, sizeof positions[0]),
              RenderResult::Ok);
    ASSERT_EQ(query->Issue(ISSUE_END), RenderResult::Ok);
    EXPECT_TRUE(Near(Pixel(3, 8), Rgba(255, 255, 0)));
    EXPECT_EQ(Pixel(12, 8) & 0xFFFFFFu, 0u);
    uint32_t pixels = 0;
    bool ready = false;
    // A query result may arrive later than the draw, so GetData is asked again until ready. The
    // limit of 100 makes a result that never comes a failed test instead of a hang.
    for (int attempt = 0; attempt < 100 && !ready; ++attempt)
    {
        ASSERT_EQ(query->GetData(pixels, ready), RenderResult::Ok);
    }
    ASSERT_TRUE(ready);
    // The quad covers the left 8 of 16 columns over 16 rows: 128 pixels.
    EXPECT_EQ(pixels, uint32_t(kSize * kSize / 2));
    // An end without a begin is refused.
    EXPECT_EQ(query->Issue(ISSUE_END), RenderResult::InvalidCall);
}

// Calls that the device must turn down, each beside a valid use of the same shader or register
// file.
TEST_F(HlslDrawTest, RefusedShadersAndRegisterWrites)
{
    HlslCompileResult pixel = Compile("float4 main() : COLOR0 { return 1; }", "main", "ps_2_0");
    ASSERT_TRUE(pixel.ok) << pixel.messages;
    // A stage's code makes only that stage's shader; broken GLSL makes none.
    EXPECT_EQ(m_device->CreateVertexShader(pixel.code), nullptr);
    HlslShaderCode broken = pixel.code;
    // Replaces only the GLSL text; stage and tables stay those of a good compile, so the refusal
    // must come from building the text.
    broken.glsl = "#version 450\nvoid main() { nonsense }\n";
    EXPECT_EQ(m_device->CreatePixelShader(broken), nullptr);
    std::unique_ptr<RenderShader> shader = m_device->CreatePixelShader(pixel.code);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(m_device->SetVertexShader(shader.get()), RenderResult::InvalidCall);

    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The range is checked as a whole: the first register is the last valid one, but the second
    // lies past the end. The pixel call below starts past the end already.
    EXPECT_EQ(m_device->SetVertexShaderConstantF(RenderDevice::kMaxVertexShaderConstants - 1, values, 2),
              RenderResult::InvalidCall);
    EXPECT_EQ(m_device->SetPixelShaderConstantF(RenderDevice::kMaxPixelShaderConstants, values, 1),
              RenderResult::InvalidCall);
    EXPECT_EQ(m_device->SetPixelShaderConstantF(2, values, 2), RenderResult::Ok);
    // Two registers written from 2 fill 2 and 3. The flat index 2 * 4 + 5 = 13 is the second float
    // of register 3, which came from values[5].
    EXPECT_EQ(m_device->GetPixelShaderConstants()[2 * 4 + 5], 6.0f);
    // Destroying a bound shader unbinds it.
    m_device->SetPixelShader(shader.get());
    shader.reset();
    EXPECT_EQ(m_device->GetPixelShader(), nullptr);
}

// The recording device writes calls down as text, and it still keeps register contents and answers
// queries.
TEST(HlslRecordingTest, RecordingBackendWritesShaderCallsAndKeepsRegisters)
{
    RecordingRenderDevice device(64, 64);
    HlslCompileResult pixel = Compile("float4 $C;\nfloat4 main() : COLOR0 { return $C; }", "main", "ps_2_0");
    ASSERT_TRUE(pixel.ok) << pixel.messages;
    std::unique_ptr<RenderShader> shader = device.CreatePixelShader(pixel.code);
    ASSERT_NE(shader, nullptr);
    // Drops what was logged while the shader was created, so the list below starts at the first
    // call under test.
    device.ClearCalls();
    device.SetPixelShader(shader.get());
    const float values[8] = {1, 2, 3, 4, 0.5f, 0, 0, 1};
    device.SetVertexShaderConstantF(8, values, 2);
    device.SetPixelShader(nullptr);
    // Registers are written in groups of four values separated by semicolons, after the start
    // register and the count. Changing this text format breaks the exact comparison.
    const std::vector<std::string> expected = {"SetPixelShader(shader)",
                                               "SetVertexShaderConstantF(8, 2, [1 2 3 4; 0.5 0 0 1])",
                                               "SetPixelShader(null)"};
    EXPECT_EQ(device.GetCalls(), expected);
    // The write began at register 8, so values[4] is the first float of register 9, at flat index
    // 36.
    EXPECT_EQ(device.GetVertexShaderConstants()[9 * 4], 0.5f);

    // Sets the number that the query will report, in place of a count of drawn pixels.
    device.SetQueryPixels(42);
    std::unique_ptr<RenderQuery> query = device.CreateQuery(RenderQueryType::Occlusion);
    ASSERT_NE(query, nullptr);
    uint32_t pixels = 0;
    // Starts as true so that the check below proves GetData wrote false. Asking before the end is
    // no error: the call returns Ok and only ready says that there is no result yet.
    bool ready = true;
    EXPECT_EQ(query->Issue(ISSUE_BEGIN), RenderResult::Ok);
    EXPECT_EQ(query->GetData(pixels, ready), RenderResult::Ok);
    EXPECT_FALSE(ready);
    EXPECT_EQ(query->Issue(ISSUE_END), RenderResult::Ok);
    EXPECT_EQ(query->GetData(pixels, ready), RenderResult::Ok);
    EXPECT_TRUE(ready);
    EXPECT_EQ(pixels, 42u);
}

} // namespace hlsl_compiler_test
