// The seventeen built-in shaders: one table row per built-in (name, categories, skinning
// replacement, properties and the answers of the interface queries) and one texture-stage
// set-up per type. Each pass records what it changed so that EndPass can put it back.
#include "render/StandardShaders.h"

#include "core/Matrix.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/Material.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "render/VertexBuffer.h"

#include <cmath>
#include <cstring>

namespace standardshaders
{
using platform::RenderState;
using platform::RenderTextureOp;
using platform::RenderTextureStageState;

enum class PropertySet
{
    None,
    ConstantColor,
    Sky,
    Water,
};

struct BuiltInInfo
{
    const char* name;
    const char* categories;
    const char* skinningReplacement;
    PropertySet properties;
    bool lit;
    bool needsDeclaration;
    int32_t lightmapSlot;
    bool shadowLight;
};

constexpr BuiltInInfo kBuiltIns[kStandardShaderCount] = {
    {"#Texture&Light", "Object,Terrain", "Character_TextureVertexDiffuse", PropertySet::None, true, false, -1,
     false},
    {"#Texture&Lightmap", "Object,Terrain", "Character_TextureAndLightmap", PropertySet::None, true, true, 1,
     false},
    {"#Texture&ConstantColor", "Object,Efx", "Character_TextureAndConstantColor", PropertySet::ConstantColor,
     false, false, -1, false},
    {"#NoTextureLight", "Object,Editor", nullptr, PropertySet::ConstantColor, true, false, -1, false},
    {"#NoTextureConstantColor", "Object,Editor", "Character_NoTextureConstantColor",
     PropertySet::ConstantColor, false, false, -1, false},
    {"#LightmapOnly", "Editor", nullptr, PropertySet::None, false, true, 1, false},
    {"#TwoTerrainTexturesLightmapAndVertexAlpha", "Terrain", nullptr, PropertySet::None, true, false, 1,
     false},
    {"#TwoTerrainTexturesLightAndVertexAlpha", "Editor", nullptr, PropertySet::None, true, false, -1, false},
    {"#TwoTerrainTexturesVertexAlpha", "Editor", nullptr, PropertySet::None, false, false, -1, false},
    {"#ComposeTwoTexturesAndModulate", "Efx", nullptr, PropertySet::None, false, false, -1, false},
    {"#Sky-Basic", "Sky", nullptr, PropertySet::Sky, false, false, -1, false},
    {"#AlphaFromTexture&ConstantColor", "SYS", nullptr, PropertySet::None, false, false, -1, false},
    {"#ProjectedShadow", "SYS", nullptr, PropertySet::None, true, false, -1, true},
    {"#ProjectedShadowAlphaTexture", "SYS", nullptr, PropertySet::None, true, false, -1, true},
    {"#StandardShaderShadowToTexture", "SYS", nullptr, PropertySet::None, false, false, -1, true},
    {"#CStandardShaderAlphaFromTextureConstantColor&ConstantColor", "SYS", nullptr, PropertySet::None, false,
     false, -1, true},
    {"#SimpleWater", "Object", nullptr, PropertySet::Water, true, false, -1, false},
};

const char* const kAnimationNames[] = {"No animation", "Sine", "Random", nullptr};

constexpr uint32_t kTexture = platform::TA_TEXTURE;
constexpr uint32_t kCurrent = platform::TA_CURRENT;
constexpr uint32_t kDiffuse = platform::TA_DIFFUSE;
constexpr uint32_t kFactor = platform::TA_TFACTOR;
constexpr uint32_t kTemp = platform::TA_TEMP;

uint32_t Op(RenderTextureOp op)
{
    return uint32_t(op);
}

platform::RenderDevice* Device()
{
    return GetRenderDevice();
}

void StageState(int32_t stage, RenderTextureStageState state, uint32_t value)
{
    if (platform::RenderDevice* device = Device())
        device->SetTextureStageState(uint32_t(stage), state, value);
}

void SendState(RenderState state, uint32_t value)
{
    if (platform::RenderDevice* device = Device())
        device->SetRenderState(state, value);
}

void SetTextureFactor(const float color[4])
{
    SendState(RenderState::TextureFactor, PackTextureFactor(color));
}

int32_t StreamFormat(const CVertexBuffer* buffer)
{
    if (buffer == nullptr)
        return 0;
    return (buffer->GetFormat() & VERTEX_RAW_BYTES) ? buffer->GetDeclaredFormat() : buffer->GetFormat();
}

// Per-vertex colours are used when the material asks for them and the buffer has them.
bool UsesVertexColors(const CMaterial& material)
{
    return (material.flags & MATERIAL_VERTEX_COLORS) && (StreamFormat(material.stream0) & VERTEX_COLOR);
}

int32_t AnimationMode(const ShaderParameterBlock& block)
{
    int32_t mode = 0;
    std::memcpy(&mode, &block.floats[0], sizeof(mode));
    return mode;
}

const BlendRow& MaterialRow(const CMaterial& material)
{
    return gBlendRows[material.blendRow < kBlendRowCount ? material.blendRow : 0];
}

// The opacity the alpha rule and the constant colours use.
float Opacity(const CMaterial& material)
{
    return MaterialRow(material).alphaTestLess ? 1.0f - material.alphaScale : material.alphaScale;
}

// The animated constant colour with its alpha scaled by the opacity.
void ConstantColor(const CMaterial& material, float opacity, float color[4])
{
    const ShaderParameterBlock& block = material.parameters;
    AnimateColor(AnimationMode(block), block.vectors[0], block.vectors[1], block.floats[1], block.floats[2],
                 color);
    color[3] *= opacity;
}

// Left-handed off-centre perspective (row vectors, depth 0..1).
Matrix PerspectiveOffCenterLH(float l, float r, float b, float t, float zn, float zf)
{
    return Matrix(2.0f * zn / (r - l), 0, 0, 0, 0, 2.0f * zn / (t - b), 0, 0, (l + r) / (l - r),
                  (t + b) / (b - t), zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
}

// Inverse by cofactors; a determinant too small to divide by counts as 1.
Matrix InverseByCofactors(const Matrix& source)
{
    const float(*m)[4] = source.m;
    float inv[16];
    const float a[16] = {m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3],
                         m[2][0], m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]};
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    float determinant = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (std::fabs(determinant) < 1e-12f)
        determinant = 1.0f;
    const float scale = 1.0f / determinant;
    Matrix out;
    for (int32_t i = 0; i < 16; ++i)
        out.m[i / 4][i % 4] = inv[i] * scale;
    return out;
}

ProjectedShadowSettings gShadowSettings = {{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f};

// What one pass changed, for EndPass to undo.
struct PassRecord
{
    uint32_t boundStages = 0;      // stages given a texture
    uint32_t usedStages = 0;       // stages above 0 given operations
    uint32_t coordIndexStages = 0; // stages whose coordinate index changed
    uint32_t transformStages = 0;  // stages with a texture transform on
    uint32_t pushedStacks = 0;     // texture stacks pushed (bit n = stack n)
    uint32_t mipFilterStages = 0;  // stages whose mip filter went off
    bool resultToTemp = false;
    bool boundStream0 = false;
    bool boundStream1 = false;
    bool lighting = false;
    bool vertexColor = false;
    bool diffuseSource = false;
    bool lightOn = false;
    bool stage0ByTexEnv = false;
};

class CBuiltInShader : public CStandardShader
{
public:
    explicit CBuiltInShader(int32_t index)
        : CStandardShader(kBuiltIns[index].name), m_index(index), m_info(kBuiltIns[index])
    {
        float* vectors = nullptr;
        if (index == 10)
        {
            vectors = &GetDefaults().GetParameters().vectors[0][0];
            vectors[1 * 4 + 0] = vectors[1 * 4 + 1] = 1.0f;
            vectors[4 * 4 + 0] = vectors[4 * 4 + 1] = 1.0f;
        }
        else if (index == 16)
        {
            vectors = &GetDefaults().GetParameters().vectors[0][0];
            vectors[1 * 4 + 0] = 1.0f;
            vectors[2 * 4 + 1] = 1.0f;
        }
    }

    void BuildPropertyList() override
    {
        CHardwareShader::BuildPropertyList();
        switch (m_info.properties)
        {
        case PropertySet::ConstantColor:
            AddVectorProperty("Constant_color", 0);
            AddVectorProperty("Secondary_color", 1);
            AddEnumProperty("Color_animation", 0, kAnimationNames);
            AddFloatProperty("Cycle_time", 1);
            AddFloatProperty("Cycle_offset", 2);
            break;
        case PropertySet::Sky:
            AddTextureProperty("Texture_1", 0);
            AddVectorProperty("Texture_1_drift", 0);
            AddVectorProperty("Texture_1_scale", 1);
            AddVectorProperty("Texture_1_offset", 2);
            AddTextureProperty("Texture_2", 1);
            AddVectorProperty("Texture_2_drift", 3);
            AddVectorProperty("Texture_2_scale", 4);
            AddVectorProperty("Texture_2_offset", 5);
            break;
        case PropertySet::Water:
            AddVectorProperty("Txt1_drift", 1);
            AddVectorProperty("Txt2_drift", 2);
            break;
        case PropertySet::None:
            break;
        }
    }

    bool NeedsVertexDeclaration() const override { return m_info.needsDeclaration; }
    bool UsesFixedFunctionLighting() const override { return m_info.lit; }
    int32_t GetLightmapSlot() const override { return m_info.lightmapSlot; }
    const char* GetCategories() const override { return m_info.categories; }
    const char* GetSkinningReplacement() const override { return m_info.skinningReplacement; }

    void SetupLights(CMaterial& material) override
    {
        if (!m_info.shadowLight)
            return;
        platform::RenderDevice* device = Device();
        if (device == nullptr)
            return;
        const float* toLight = material.parameters.vectors[8];
        platform::RenderLight light;
        light.type = platform::RenderLightType::Directional;
        light.diffuse = {1000000.0f, 1000000.0f, 1000000.0f, 1.0f};
        light.direction = {-toLight[0], -toLight[1], -toLight[2]};
        light.range = 1000000.0f;
        light.attenuation0 = 1.0f;
        device->SetLight(0, light);
    }

    bool BeginPass(CMaterial& material, int32_t pass) override
    {
        m_pass = PassRecord{};
        switch (m_index)
        {
        case 0:
            return BeginTextureAndLight(material);
        case 1:
            return BeginTextureAndLightmap(material);
        case 2:
            return BeginTextureAndConstantColor(material);
        case 3:
            return BeginNoTextureLight(material);
        case 4:
            return BeginNoTextureConstantColor(material);
        case 5:
            return BeginLightmapOnly(material);
        case 6:
            return BeginTerrainLightmap(material);
        case 7:
            return BeginTerrainLight(material);
        case 8:
            return BeginTerrainVertexAlpha(material);
        case 9:
            return BeginComposeTwoTextures(material);
        case 10:
            return BeginSky(material);
        case 12:
        case 13:
            return BeginProjectedShadow(material, pass);
        case 14:
            return BeginShadowToTexture(material);
        case 15:
            return BeginAlphaFromTextureConstantColor(material);
        case 16:
            // Binds like a lit textured shader, then refuses: nothing is drawn with it.
            if (BindStream0(material, VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0,
                            VERTEX_POSITION16 | VERTEX_NORMAL | VERTEX_TEXCOORD0))
                material.stream0->Bind(VERTEX_TEXCOORD0);
            return false;
        default:
            // Type 11 refuses without touching any state.
            return false;
        }
    }

    void EndPass(CMaterial&) override
    {
        platform::RenderDevice* device = Device();
        for (int32_t stage = 0; stage < 8; ++stage)
        {
            const uint32_t bit = 1u << stage;
            if (m_pass.boundStages & bit)
                rBindTexture(stage, nullptr);
            if (stage > 0 && (m_pass.usedStages & bit))
                DisableTextureStage(stage);
            if (m_pass.coordIndexStages & bit)
                StageState(stage, RenderTextureStageState::TexCoordIndex, uint32_t(stage));
            if (m_pass.transformStages & bit)
                StageState(stage, RenderTextureStageState::TextureTransformFlags, platform::TTFF_DISABLE);
            if ((m_pass.mipFilterStages & bit) && device)
                device->SetSamplerState(uint32_t(stage), platform::RenderSamplerState::MipFilter,
                                        uint32_t(platform::RenderTextureFilter::Linear));
        }
        if (m_pass.pushedStacks)
        {
            const int32_t mode = rGetMatrixMode();
            for (int32_t stack = 0; stack < 4; ++stack)
            {
                if (m_pass.pushedStacks & (1u << stack))
                {
                    rMatrixMode(R_TEXTURE0 + stack);
                    rPopMatrix();
                }
            }
            rMatrixMode(mode);
        }
        if (m_pass.stage0ByTexEnv)
            rTexEnv(0, 0, 0);
        else
            DisableTextureStage(0);
        if (m_pass.resultToTemp)
            StageState(0, RenderTextureStageState::ResultArg, kCurrent);
        if (m_pass.lighting)
            SendState(RenderState::Lighting, 0);
        if (m_pass.vertexColor)
            SendState(RenderState::ColorVertex, 0);
        if (m_pass.diffuseSource)
            SendState(RenderState::DiffuseMaterialSource,
                      uint32_t(platform::RenderMaterialColorSource::Material));
        if (m_pass.lightOn && device)
            device->LightEnable(0, false);
        if (device)
        {
            if (m_pass.boundStream0)
                device->SetStreamSource(0, nullptr, 0, 0);
            if (m_pass.boundStream1)
                device->SetStreamSource(1, nullptr, 0, 0);
        }
        m_pass = PassRecord{};
    }

private:
    // Stream 0 with the mask, or else with the alternative; notes the states Bind set.
    bool BindStream0(const CMaterial& material, int32_t mask, int32_t alternative)
    {
        if (material.stream0 == nullptr)
            return false;
        int32_t bound = mask;
        if (!material.stream0->Bind(mask))
        {
            if (alternative == 0 || !material.stream0->Bind(alternative))
                return false;
            bound = alternative;
        }
        m_pass.boundStream0 = true;
        m_pass.lighting = (bound & VERTEX_NORMAL) != 0;
        m_pass.vertexColor = (bound & VERTEX_COLOR) != 0;
        return true;
    }

    // Both streams of a lightmapped material with every component but the excluded ones,
    // described by the material's vertex declaration. A material with one stream (or
    // without a declaration) draws from stream 0 described by that buffer's vertex format.
    bool BindLightmapStreams(const CMaterial& material, int32_t excluded)
    {
        CVertexBuffer* first = material.stream0;
        platform::RenderDevice* device = Device();
        if (first == nullptr || device == nullptr)
            return false;
        platform::RenderVertexDeclaration* declaration =
            material.stream1 && material.vertexDeclaration != CMaterial::kNoVertexDeclaration
                ? gHardwareShaderManager.GetVertexDeclaration(material.vertexDeclaration)
                : nullptr;
        const int32_t mask0 = StreamFormat(first) & ~excluded;
        if (!(declaration ? first->BindStream(0, mask0) : first->Bind(mask0)))
            return false;
        m_pass.boundStream0 = true;
        m_pass.lighting = (mask0 & VERTEX_NORMAL) != 0;
        if (declaration == nullptr)
            return true;
        const int32_t mask1 = StreamFormat(material.stream1) & ~excluded;
        if (!material.stream1->BindStream(1, mask1))
            return false;
        m_pass.boundStream1 = true;
        m_pass.lighting = m_pass.lighting || (mask1 & VERTEX_NORMAL) != 0;
        device->SetVertexDeclaration(declaration);
        return true;
    }

    bool BindSlot(const CMaterial& material, int32_t slot, int32_t stage)
    {
        if (!BindMaterialTexture(material, slot, stage))
            return false;
        m_pass.boundStages |= 1u << stage;
        if (stage > 0)
            m_pass.usedStages |= 1u << stage;
        return true;
    }

    void UseStage(int32_t stage)
    {
        if (stage > 0)
            m_pass.usedStages |= 1u << stage;
    }

    void SetCoordIndex(int32_t stage, uint32_t index)
    {
        StageState(stage, RenderTextureStageState::TexCoordIndex, index);
        if (index != uint32_t(stage))
            m_pass.coordIndexStages |= 1u << stage;
    }

    // Texture factor alpha = opacity (white colour); the stage's alpha from it, modulated
    // by (or, for inverted rows, added to) the texture alpha when alpha comes from texture.
    void ApplyAlphaRule(const CMaterial& material, int32_t stage)
    {
        const bool inverted = MaterialRow(material).alphaTestLess != 0;
        const float factor[4] = {1.0f, 1.0f, 1.0f, Opacity(material)};
        SetTextureFactor(factor);
        UseStage(stage);
        if (material.flags & MATERIAL_ALPHA_FROM_TEXTURE)
            SetAlphaOpArgs(stage, Op(inverted ? RenderTextureOp::Add : RenderTextureOp::Modulate), kTexture,
                           kFactor);
        else
            SetAlphaOpArg1(stage, Op(RenderTextureOp::SelectArg1), kFactor);
    }

    int32_t WithVertexColors(const CMaterial& material, int32_t mask)
    {
        return UsesVertexColors(material) ? mask | VERTEX_COLOR : mask;
    }

    bool BeginTextureAndLight(CMaterial& material)
    {
        if (material.parameters.textureSlots[0] == nullptr)
            return false;
        const int32_t mask = WithVertexColors(material, VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0);
        const int32_t alternative =
            WithVertexColors(material, VERTEX_POSITION16 | VERTEX_NORMAL | VERTEX_TEXCOORD0);
        if (!BindStream0(material, mask, alternative))
            return false;
        BindSlot(material, 0, 0);
        SetColorOpArgs(0, Op(RenderTextureOp::Modulate), kTexture, kCurrent);
        ApplyAlphaRule(material, 0);
        return true;
    }

    bool BeginTextureAndLightmap(CMaterial& material)
    {
        if (!BindLightmapStreams(material, VERTEX_COLOR))
            return false;
        if (BindSlot(material, 1, 0))
        {
            SetCoordIndex(0, 1);
            SetColorOpArgs(0, Op(RenderTextureOp::Add), kTexture, kCurrent);
            SetAlphaOpArg1(0, Op(RenderTextureOp::SelectArg1), kTexture);
        }
        if (BindSlot(material, 0, 1))
        {
            SetCoordIndex(1, 0);
            SetColorOpArgs(1, Op(RenderTextureOp::Modulate), kTexture, kCurrent);
            ApplyAlphaRule(material, 1);
        }
        return true;
    }

    bool BeginTextureAndConstantColor(CMaterial& material)
    {
        const bool vertexColors = UsesVertexColors(material);
        const int32_t mask = WithVertexColors(material, VERTEX_POSITION | VERTEX_TEXCOORD0);
        const int32_t alternative = WithVertexColors(material, VERTEX_POSITION16 | VERTEX_TEXCOORD0);
        if (!BindStream0(material, mask, alternative))
            return false;
        float color[4];
        ConstantColor(material, Opacity(material), color);
        SetTextureFactor(color);
        const uint32_t alphaOp =
            Op(MaterialRow(material).alphaTestLess ? RenderTextureOp::Add : RenderTextureOp::Modulate);
        BindSlot(material, 0, 0);
        if (!vertexColors)
        {
            SetColorOpArgs(0, Op(RenderTextureOp::Modulate), kTexture, kFactor);
            SetAlphaOpArgs(0, alphaOp, kTexture, kFactor);
            return true;
        }
        SetColorOpArgs(0, Op(RenderTextureOp::Modulate), kTexture, kCurrent);
        if (material.flags & MATERIAL_ALPHA_FROM_TEXTURE)
            SetAlphaOpArgs(0, alphaOp, kTexture, kCurrent);
        else
            SetAlphaOpArg1(0, Op(RenderTextureOp::SelectArg1), kCurrent);
        UseStage(1);
        SetColorOpArgs(1, Op(RenderTextureOp::Modulate), kCurrent, kFactor);
        SetAlphaOpArgs(1, alphaOp, kCurrent, kFactor);
        return true;
    }

    bool BeginNoTextureLight(CMaterial& material)
    {
        if (!BindStream0(material, VERTEX_POSITION | VERTEX_NORMAL, VERTEX_POSITION16 | VERTEX_NORMAL))
            return false;
        float color[4];
        ConstantColor(material, Opacity(material), color);
        SetTextureFactor(color);
        SetColorOpArgs(0, Op(RenderTextureOp::Modulate), kFactor, kCurrent);
        SetAlphaOpArg1(0, Op(RenderTextureOp::SelectArg1), kFactor);
        return true;
    }

    bool BeginNoTextureConstantColor(CMaterial& material)
    {
        const int32_t mask = WithVertexColors(material, VERTEX_POSITION);
        const int32_t alternative = WithVertexColors(material, VERTEX_POSITION16);
        if (!BindStream0(material, mask, alternative))
            return false;
        // Vertex colours reach the target through the disabled stage 0 as they are.
        if (UsesVertexColors(material))
            return true;
        float color[4];
        ConstantColor(material, material.alphaScale, color);
        SetTextureFactor(color);
        SetColorOpArg1(0, Op(RenderTextureOp::SelectArg1), kFactor);
        SetAlphaOpArg1(0, Op(RenderTextureOp::SelectArg1), kFactor);
        return true;
    }

    bool BeginLightmapOnly(CMaterial& material)
    {
        if (!BindLightmapStreams(material, VERTEX_COLOR | VERTEX_NORMAL))
            return false;
        if (BindSlot(material, 1, 0))
        {
            SetCoordIndex(0, 1);
            SetColorOpArg1(0, Op(RenderTextureOp::SelectArg1), kTexture);
            SetAlphaOpArg1(0, Op(RenderTextureOp::SelectArg1), kCurrent);
        }
        return true;
    }

    bool BeginTerrainLightmap(CMaterial& material)
    {
        const int32_t mask = VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0 | VERTEX_TEXCOORD1 |
                             VERTEX_TEXCOORD2 | VERTEX_COLOR;
        if (!BindStream0(material, mask, 0))
            return false;
        if (BindSlot(material, 1, 0))
        {
            SetCoordIndex(0, 1);
            SetColorOpArgs(0, Op(RenderTextureOp::Add), kTexture, kCurrent);
            StageState(0, RenderTextureStageState::ResultArg, kTemp);
            m_pass.resultToTemp = true;
            SetAlphaOpArg1(0, Op(RenderTextureOp::SelectArg1), kTexture);
        }
        if (BindSlot(material, 0, 1))
        {
            SetCoordIndex(1, 0);
            SetColorOpArg1(1, Op(RenderTextureOp::SelectArg1), kTexture);
            SetAlphaOpArg1(1, Op(RenderTextureOp::SelectArg1), kTexture);
        }
        if (BindSlot(material, 2, 2))
        {
            SetColorOpArgs(2, Op(RenderTextureOp::BlendDiffuseAlpha), kTexture, kCurrent);
            SetAlphaOpArgs(2, Op(RenderTextureOp::BlendDiffuseAlpha), kTexture, kCurrent);
        }
        SetDiffuseFromVertexColor();
        UseStage(3);
        SetColorOpArgs(3, Op(RenderTextureOp::Modulate), kCurrent, kTemp);
        ApplyAlphaRule(material, 3);
        return true;
    }

    void SetDiffuseFromVertexColor()
    {
        SendState(RenderState::DiffuseMaterialSource, uint32_t(platform::RenderMaterialColorSource::Color1));
        m_pass.diffuseSource = true;
    }

    // Stage 0 = slot 0, stage 1 = slot 1 on coordinate set 2 blended over it by the vertex
    // alpha: the terrain's two-texture mix.
    void TwoTerrainTextures(const CMaterial& material)
    {
        if (BindSlot(material, 0, 0))
        {
            SetColorOpArg1(0, Op(RenderTextureOp::SelectArg1), kTexture);
            SetAlphaOpArg1(0, Op(RenderTextureOp::SelectArg1), kTexture);
        }
        if (BindSlot(material, 1, 1))
        {
            SetCoordIndex(1, 2);
            SetColorOpArgs3(1, Op(RenderTextureOp::Lerp), kTexture, kCurrent,
                            kDiffuse | platform::TA_ALPHAREPLICATE);
            SetAlphaOpArgs3(1, Op(RenderTextureOp::Lerp), kTexture, kCurrent,
                            kDiffuse | platform::TA_ALPHAREPLICATE);
        }
    }

    bool BeginTerrainLight(CMaterial& material)
    {
        const int32_t mask =
            VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0 | VERTEX_TEXCOORD2 | VERTEX_COLOR;
        if (!BindStream0(material, mask, 0))
            return false;
        TwoTerrainTextures(material);
        UseStage(2);
        SetColorOpArgs(2, Op(RenderTextureOp::Modulate), kCurrent, kDiffuse);
        SetAlphaOpArg1(2, Op(RenderTextureOp::SelectArg1), kCurrent);
        SetDiffuseFromVertexColor();
        return true;
    }

    bool BeginTerrainVertexAlpha(CMaterial& material)
    {
        if (!BindStream0(material, VERTEX_POSITION | VERTEX_TEXCOORD0 | VERTEX_TEXCOORD2 | VERTEX_COLOR, 0))
            return false;
        TwoTerrainTextures(material);
        return true;
    }

    bool BeginComposeTwoTextures(CMaterial& material)
    {
        if (!BindStream0(material, VERTEX_POSITION | VERTEX_TEXCOORD0 | VERTEX_TEXCOORD1, 0))
            return false;
        SetTextureFactor(material.parameters.vectors[0]);
        if (BindSlot(material, 0, 0))
        {
            SetColorOpArgs(0, Op(RenderTextureOp::Modulate), kTexture, kFactor);
            SetAlphaOpArg1(0, Op(RenderTextureOp::SelectArg1), kFactor);
        }
        if (BindSlot(material, 1, 1))
        {
            SetColorOpArg1(1, Op(RenderTextureOp::SelectArg1), kCurrent);
            SetAlphaOpArgs(1, Op(RenderTextureOp::Modulate), kTexture, kCurrent);
        }
        return true;
    }

    // u' = (u - frac(t d.x + f.x)) s.x, v' likewise, as a two-coordinate texture transform.
    void SetSkyTransform(const CMaterial& material, int32_t stage, int32_t firstVector)
    {
        const float* drift = material.parameters.vectors[firstVector];
        const float* scale = material.parameters.vectors[firstVector + 1];
        const float* offset = material.parameters.vectors[firstVector + 2];
        const float t = GetShaderGameTime();
        const float shiftU = std::fmod(t * drift[0] + offset[0], 1.0f);
        const float shiftV = std::fmod(t * drift[1] + offset[1], 1.0f);
        platform::RenderMatrix matrix = platform::IdentityRenderMatrix();
        matrix.m[0][0] = scale[0];
        matrix.m[1][1] = scale[1];
        // Two-coordinate sets enter the transform as (u, v, 1, 0): the shift sits in row 2.
        matrix.m[2][0] = -shiftU * scale[0];
        matrix.m[2][1] = -shiftV * scale[1];
        if (platform::RenderDevice* device = Device())
            device->SetTransform(
                platform::RenderTransform(uint32_t(platform::RenderTransform::Texture0) + stage), matrix);
        rInvalidateTextureMatrices();
        StageState(stage, RenderTextureStageState::TextureTransformFlags, platform::TTFF_COUNT2);
        m_pass.transformStages |= 1u << stage;
    }

    bool BeginSky(CMaterial& material)
    {
        const bool colors = (StreamFormat(material.stream0) & VERTEX_COLOR) != 0;
        const int32_t mask = VERTEX_POSITION | VERTEX_TEXCOORD0 | (colors ? VERTEX_COLOR : 0);
        if (!BindStream0(material, mask, 0))
            return false;
        BindSlot(material, 0, 0);
        SetSkyTransform(material, 0, 0);
        SetColorOpArgs(0, Op(RenderTextureOp::Modulate), kTexture, kCurrent);
        SetAlphaOpArgs(0, Op(RenderTextureOp::Modulate), kTexture, kCurrent);
        int32_t stage = 1;
        // Without a second texture the blend stage would read an empty stage as opaque white
        // and wash the sky out, so it is left off.
        if (BindSlot(material, 1, 1))
        {
            SetCoordIndex(1, 0);
            SetSkyTransform(material, 1, 3);
            SetColorOpArgs(1, Op(RenderTextureOp::BlendTextureAlpha), kTexture, kCurrent);
            SetAlphaOpArg1(1, Op(RenderTextureOp::SelectArg1), kCurrent);
            stage = 2;
        }
        if (material.alphaScale < 1.0f)
        {
            const float factor[4] = {1.0f, 1.0f, 1.0f, material.alphaScale};
            SetTextureFactor(factor);
            UseStage(stage);
            SetColorOpArg1(stage, Op(RenderTextureOp::SelectArg1), kCurrent);
            SetAlphaOpArgs(stage, Op(RenderTextureOp::Modulate), kCurrent, kFactor);
        }
        return true;
    }

    // Camera-space position, four projected coordinates, through the stage's texture stack
    // pushed and loaded with the matrix.
    void ProjectStage(int32_t stage, const Matrix& matrix)
    {
        SetCoordIndex(stage, platform::TSS_TCI_CAMERASPACEPOSITION | uint32_t(stage));
        StageState(stage, RenderTextureStageState::TextureTransformFlags,
                   platform::TTFF_COUNT4 | platform::TTFF_PROJECTED);
        m_pass.transformStages |= 1u << stage;
        const int32_t mode = rGetMatrixMode();
        rMatrixMode(R_TEXTURE0 + stage);
        rPushMatrix();
        rLoadMatrix(matrix);
        rMatrixMode(mode);
        m_pass.pushedStacks |= 1u << stage;
    }

    // The camera-space depth lookup of types 14 and 15.
    void ProjectDepthStage()
    {
        const Matrix depth(0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 0, 1);
        // The projection first, then the depth lookup (A * B applies B first).
        ProjectStage(0, depth * rGetProjectionMatrix());
        rFlushTransforms();
    }

    bool BeginShadowToTexture(CMaterial& material)
    {
        if (!BindStream0(material, VERTEX_POSITION | VERTEX_TEXCOORD0, VERTEX_POSITION16 | VERTEX_TEXCOORD0))
            return false;
        SetTextureFactor(material.parameters.vectors[0]);
        BindSlot(material, 1, 0);
        ProjectDepthStage();
        m_pass.stage0ByTexEnv = true;
        SetColorOpArg1(0, Op(RenderTextureOp::SelectArg1), kFactor);
        SetAlphaOpArg1(0, Op(RenderTextureOp::SelectArg1), kTexture);
        return true;
    }

    bool BeginAlphaFromTextureConstantColor(CMaterial& material)
    {
        if (!BindStream0(material, VERTEX_POSITION | VERTEX_TEXCOORD0, VERTEX_POSITION16 | VERTEX_TEXCOORD0))
            return false;
        SetTextureFactor(material.parameters.vectors[0]);
        BindSlot(material, 0, 0);
        ProjectDepthStage();
        m_pass.stage0ByTexEnv = true;
        SetColorOpArgs(0, Op(RenderTextureOp::Modulate), kTexture | platform::TA_ALPHAREPLICATE, kFactor);
        SetAlphaOpArg1(0, Op(RenderTextureOp::SelectArg1), kTexture);
        BindSlot(material, 1, 1);
        UseStage(1);
        SetColorOpArg1(1, Op(RenderTextureOp::SelectArg1), kCurrent);
        SetAlphaOpArg1(1, Op(RenderTextureOp::SelectArg1), kTexture);
        return true;
    }

    bool BeginProjectedShadow(CMaterial& material, int32_t pass)
    {
        if (!BindStream0(material, VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0,
                         VERTEX_POSITION16 | VERTEX_NORMAL))
            return false;
        platform::RenderDevice* device = Device();
        const ShaderParameterBlock& block = material.parameters;
        const float* color = block.vectors[0];
        const float* depth = block.vectors[1];
        const float* frustum = block.vectors[2];
        const float* range = block.vectors[3];
        const Matrix worldLight(
            block.vectors[4][0], block.vectors[4][1], block.vectors[4][2], block.vectors[4][3],
            block.vectors[5][0], block.vectors[5][1], block.vectors[5][2], block.vectors[5][3],
            block.vectors[6][0], block.vectors[6][1], block.vectors[6][2], block.vectors[6][3],
            block.vectors[7][0], block.vectors[7][1], block.vectors[7][2], block.vectors[7][3]);
        const Matrix inverseWorldView = InverseByCofactors(rGetModelView());

        // 1. The shadow target, projected into its atlas cell.
        if (device)
            device->LightEnable(0, true);
        m_pass.lightOn = true;
        BindSlot(material, 0, 0);
        const float cellX = block.floats[4];
        const float cellY = block.floats[5];
        const float cellSize = block.floats[6];
        const Matrix cell(cellSize / 2, 0, 0, 0, 0, cellSize / 2, 0, 0, 0, 0, 1, 0, cellX + cellSize / 2,
                          cellY + cellSize / 2, 0, 1);
        const Matrix perspective =
            PerspectiveOffCenterLH(frustum[0], frustum[1], frustum[2], frustum[3], range[0], range[1]);
        // A * B applies B first: camera space back to the receiver's, into the light's,
        // projected, then into the atlas cell.
        ProjectStage(0, cell * perspective * worldLight * inverseWorldView);

        // 2. Texture factor: the shadow darkness and the depth alpha bias.
        const float darkness = gShadowSettings.shadowColor[3] * color[3];
        const float factor[4] = {darkness, darkness, darkness, std::fabs(gShadowSettings.depthAlphaBias)};
        SetTextureFactor(factor);

        // 3. Stage 0.
        if (material.flags & MATERIAL_TWO_SIDED)
            SetColorOpArg1(0, Op(RenderTextureOp::SelectArg1), kTexture);
        else
            SetColorOpArgs(0, Op(RenderTextureOp::Modulate), kTexture, kCurrent);
        SetAlphaOpArgs(
            0, Op(gShadowSettings.depthAlphaBias >= 0.0f ? RenderTextureOp::Add : RenderTextureOp::Subtract),
            kTexture, kFactor);

        // 4. The depth gradient fading the shadow with distance from the light.
        BindSlot(material, 2, 1);
        UseStage(1);
        const Matrix gradient(0, 0, 1, 0, 0, 0, 0, 0, range[2], depth[0], 0, 0, range[3], depth[1], 0, 1);
        const Matrix orthographic =
            MakeOrthoOffCenterLH(frustum[0], frustum[1], frustum[2], frustum[3], range[0], range[1]);
        ProjectStage(1, gradient * orthographic * worldLight * inverseWorldView);
        if (device)
            device->SetSamplerState(1, platform::RenderSamplerState::MipFilter,
                                    uint32_t(platform::RenderTextureFilter::None));
        m_pass.mipFilterStages |= 1u << 1;
        SetColorOpArgs(1, Op(RenderTextureOp::Modulate), kTexture, kCurrent);
        SetAlphaOpArgs(1, Op(RenderTextureOp::Subtract), kCurrent, kTexture);

        // 5. Stage 2 and the blend factor.
        UseStage(2);
        SetColorOpArgs(2, Op(RenderTextureOp::Modulate), kCurrent, kFactor);
        SetAlphaOpArg1(2, Op(RenderTextureOp::SelectArg1), kCurrent);
        rFlushTransforms();
        SendState(RenderState::BlendFactor, PackTextureFactor(gShadowSettings.shadowColor));

        // 6. The receiver's own alpha texture cuts the shadow.
        if (m_index == 13 && pass == 0 && device && device->GetCaps().maxSimultaneousTextures >= 4 &&
            BindSlot(material, 1, 3))
        {
            SetCoordIndex(3, 0);
            const uint32_t alpha = kTexture | platform::TA_ALPHAREPLICATE |
                                   (block.floats[0] > 0.0f ? uint32_t(platform::TA_COMPLEMENT) : 0u);
            SetColorOpArgs(3, Op(RenderTextureOp::Modulate), kCurrent, alpha);
            SetAlphaOpArgs(3, Op(RenderTextureOp::Modulate), kCurrent,
                           kTexture | (block.floats[0] > 0.0f ? uint32_t(platform::TA_COMPLEMENT) : 0u));
        }
        return true;
    }

    int32_t m_index;
    const BuiltInInfo& m_info;
    PassRecord m_pass;
};
} // namespace standardshaders

void SetProjectedShadowSettings(const ProjectedShadowSettings& settings)
{
    standardshaders::gShadowSettings = settings;
}

const ProjectedShadowSettings& GetProjectedShadowSettings()
{
    return standardshaders::gShadowSettings;
}

std::unique_ptr<CHardwareShader> MakeStandardShader(int32_t index)
{
    if (index < 0 || index >= kStandardShaderCount)
        return nullptr;
    auto shader = std::make_unique<standardshaders::CBuiltInShader>(index);
    shader->BuildPropertyList();
    return shader;
}

void MakeStandardShaders(std::vector<std::unique_ptr<CHardwareShader>>& out)
{
    for (int32_t index = 0; index < kStandardShaderCount; ++index)
        out.push_back(MakeStandardShader(index));
}

const char* GetStandardShaderName(int32_t index)
{
    if (index < 0 || index >= kStandardShaderCount)
        return nullptr;
    return standardshaders::kBuiltIns[index].name;
}
