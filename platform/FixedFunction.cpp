// The fixed-function pipeline as GLSL: how device state becomes a key, and how a key
// becomes the text of a vertex and a fragment program.
#include "platform/FixedFunction.h"

#include "platform/RenderDevice.h"
#include "platform/RenderTexture.h"

#include <cstdarg>
#include <cstdio>

namespace platform
{

// Helpers named after this file, so that unity builds never meet a namesake.
namespace fixed_function_helpers
{

// Fields of FixedFunctionKey::vertex.
constexpr uint32_t kPositionMask = 0x3; // 0 xyz, 1 pre-transformed, 2 xyzw
constexpr uint32_t kPositionXyz = 0;
constexpr uint32_t kPositionRhw = 1;
constexpr uint32_t kPositionXyzw = 2;
constexpr uint32_t kHasNormal = 1u << 2;
constexpr uint32_t kHasPointSize = 1u << 3;
constexpr uint32_t kHasDiffuse = 1u << 4;
constexpr uint32_t kHasSpecular = 1u << 5;
constexpr uint32_t kLighting = 1u << 6;
constexpr uint32_t kSpecularEnable = 1u << 7;
constexpr uint32_t kLocalViewer = 1u << 8;
constexpr uint32_t kNormalizeNormals = 1u << 9;
constexpr uint32_t kDiffuseSourceShift = 10; // 2 bits each: 0 material, 1 diffuse, 2 specular
constexpr uint32_t kAmbientSourceShift = 12;
constexpr uint32_t kSpecularSourceShift = 14;
constexpr uint32_t kEmissiveSourceShift = 16;
constexpr uint32_t kFlatShading = 1u << 18;
constexpr uint32_t kPointScale = 1u << 19;

// Fields of FixedFunctionKey::pixel.
constexpr uint32_t kFogKindMask = 0x3;
constexpr uint32_t kFogOff = 0;
constexpr uint32_t kFogVertex = 1;   // factor per vertex
constexpr uint32_t kFogTable = 2;    // factor per pixel from the interpolated distance
constexpr uint32_t kFogSpecular = 3; // factor from the specular colour's alpha
constexpr uint32_t kFogModeShift = 2;
constexpr uint32_t kRangeFog = 1u << 4;
constexpr uint32_t kAlphaFuncShift = 5; // 4 bits; 0 means no test
constexpr uint32_t kClipMaskShift = 9;  // 6 bits
constexpr uint32_t kPointSprite = 1u << 15;

// Fields of the stage words: operation in bits 0-4, arguments 1, 2 and 0 in 6-bit fields.
constexpr uint32_t kArg1Shift = 5;
constexpr uint32_t kArg2Shift = 11;
constexpr uint32_t kArg0Shift = 17;
constexpr uint32_t kResultTemp = 1u << 23;
constexpr uint32_t kTextureKindShift = 24; // 0 none, 1 plain, 2 cube
constexpr uint32_t kTextureNone = 0;
constexpr uint32_t kTextureCube = 2;

// Fields of the stage coordinate words.
constexpr uint32_t kCoordSetMask = 0x7;
constexpr uint32_t kCoordGenShift = 3; // 0 the set, then the camera-space sources 1-4
constexpr uint32_t kTransformCountShift = 6;
constexpr uint32_t kProjected = 1u << 9;

uint32_t Field(uint32_t word, uint32_t shift, uint32_t mask)
{
    return (word >> shift) & mask;
}

bool IsKnownTextureOp(uint32_t op)
{
    return op >= uint32_t(RenderTextureOp::Disable) && op <= uint32_t(RenderTextureOp::Lerp);
}

uint32_t StageWord(const RenderDevice& device, uint32_t stage, RenderTextureStageState op,
                   RenderTextureStageState arg1, RenderTextureStageState arg2, RenderTextureStageState arg0)
{
    return device.GetTextureStageState(stage, op) |
           ((device.GetTextureStageState(stage, arg1) & 0x3F) << kArg1Shift) |
           ((device.GetTextureStageState(stage, arg2) & 0x3F) << kArg2Shift) |
           ((device.GetTextureStageState(stage, arg0) & 0x3F) << kArg0Shift);
}

// A material colour source as it takes effect: the vertex colour only when the vertex has it.
uint32_t EffectiveSource(uint32_t source, bool colorVertex, bool hasDiffuse, bool hasSpecular)
{
    if (!colorVertex)
    {
        return 0;
    }
    if (source == uint32_t(RenderMaterialColorSource::Color1))
    {
        return hasDiffuse ? 1 : 0;
    }
    if (source == uint32_t(RenderMaterialColorSource::Color2))
    {
        return hasSpecular ? 2 : 0;
    }
    return 0;
}

uint32_t FogMode(uint32_t value)
{
    return value <= uint32_t(RenderFogMode::Linear) ? value : 0;
}

// Appends printf-style text to a program's source.
void Emit(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Emit(std::string& out, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0)
    {
        size_t start = out.size();
        out.resize(start + size_t(length) + 1);
        std::vsnprintf(&out[start], size_t(length) + 1, format, arguments);
        out.resize(start + size_t(length));
    }
    va_end(arguments);
}

const char* const kVertexBlock = R"(layout(std140, binding = 0) uniform FixedFunctionState
{
    mat4 uWorld;
    mat4 uWorldView;
    mat4 uProjection;
    mat4 uNormalMatrix;
    mat4 uTextureMatrix[8];
    vec4 uViewport;
    vec4 uPixelOffset;
    vec4 uAmbient;
    vec4 uMaterialDiffuse;
    vec4 uMaterialAmbient;
    vec4 uMaterialSpecular;
    vec4 uMaterialEmissive;
    vec4 uMaterialPower;
    vec4 uFogParams;
    vec4 uPointSize;
    vec4 uPointScale;
    vec4 uClipPlane[6];
    vec4 uLightDiffuse[8];
    vec4 uLightSpecular[8];
    vec4 uLightAmbient[8];
    vec4 uLightPosition[8];
    vec4 uLightDirection[8];
    vec4 uLightAttenuation[8];
    vec4 uLightSpot[8];
};
)";

const char* const kFragmentBlock = R"(layout(std140, binding = 1) uniform FixedFunctionFragmentState
{
    vec4 uFogColor;
    vec4 uPixelFogParams;
    vec4 uTextureFactor;
    vec4 uAlphaRef;
    vec4 uStageConstant[8];
};
)";

// How much of a colour stays under fog at a distance; the vertex stage fogs per vertex, the
// fragment stage per pixel, each with the parameters of its own block.
const char* const kFogFactor = R"(float FogFactor(int mode, float distance, vec4 params)
{
    if (mode == 3)
    {
        if (params.w == 0.0)
        {
            return distance < params.y ? 1.0 : 0.0;
        }
        return clamp((params.y - distance) * params.w, 0.0, 1.0);
    }
    float density = params.z * distance;
    return clamp(mode == 1 ? exp(-density) : exp(-density * density), 0.0, 1.0);
}
)";

// The texture coordinates a stage reads, as the vertex program's expression.
std::string CoordinateSource(const FixedFunctionKey& key, uint32_t coords)
{
    bool pretransformed = (key.vertex & kPositionMask) == kPositionRhw;
    uint32_t generated = pretransformed ? 0 : Field(coords, kCoordGenShift, 0x7);
    switch (generated)
    {
    case 1:
        return "vec4(eyeNormal, 1.0)";
    case 2:
        return "vec4(eyePosition, 1.0)";
    case 3:
        return "vec4(reflection, 1.0)";
    case 4:
        return "vec4(reflection.xy / (2.0 * sqrt(max(dot(reflection.xy, reflection.xy) + "
               "(reflection.z + 1.0) * (reflection.z + 1.0), 1e-12))) + 0.5, 1.0, 0.0)";
    default:
        break;
    }
    uint32_t set = coords & kCoordSetMask;
    uint32_t count = key.texCoords & 0xF;
    if (set >= count)
    {
        return "vec4(0.0, 0.0, 1.0, 0.0)";
    }
    // Missing components follow the fixed-function rule: a 1 after the last one given, so
    // that a 2D set's translation sits in the matrix's third row.
    char text[64];
    switch (Field(key.texCoords, 8 + 2 * set, 0x3))
    {
    case 1:
        std::snprintf(text, sizeof text, "vec4(inTexCoord%u.xyz, 1.0)", set);
        break;
    case 2:
        std::snprintf(text, sizeof text, "inTexCoord%u", set);
        break;
    case 3:
        std::snprintf(text, sizeof text, "vec4(inTexCoord%u.x, 1.0, 0.0, 0.0)", set);
        break;
    default:
        std::snprintf(text, sizeof text, "vec4(inTexCoord%u.xy, 1.0, 0.0)", set);
        break;
    }
    return text;
}

// Which stages sample a texture: those before the first disabled one that have one bound.
bool StageSamples(const FixedFunctionKey& key, uint32_t stage)
{
    return key.stageColor[stage] != 0 && Field(key.stageColor[stage], kTextureKindShift, 0x3) != kTextureNone;
}

void EmitLighting(const FixedFunctionKey& key, std::string& out)
{
    static const char* const kSources[3] = {"", "diffuse", "specular"};
    auto source = [&](uint32_t shift, const char* material)
    {
        uint32_t value = Field(key.vertex, shift, 0x3);
        return value == 0 || value > 2 ? std::string(material) : std::string(kSources[value]);
    };
    Emit(out, "    vec4 matDiffuse = %s;\n", source(kDiffuseSourceShift, "uMaterialDiffuse").c_str());
    Emit(out, "    vec4 matAmbient = %s;\n", source(kAmbientSourceShift, "uMaterialAmbient").c_str());
    Emit(out, "    vec4 matSpecular = %s;\n", source(kSpecularSourceShift, "uMaterialSpecular").c_str());
    Emit(out, "    vec4 matEmissive = %s;\n", source(kEmissiveSourceShift, "uMaterialEmissive").c_str());
    out += "    vec3 ambientSum = uAmbient.rgb;\n"
           "    vec3 diffuseSum = vec3(0.0);\n"
           "    vec3 specularSum = vec3(0.0);\n";
    if (key.vertex & kLocalViewer)
    {
        out +=
            "    vec3 toEye = length(eyePosition) > 0.0 ? -normalize(eyePosition) : vec3(0.0, 0.0, -1.0);\n";
    }
    else
    {
        out += "    vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
    }
    for (uint32_t light = 0; light < 8; ++light)
    {
        uint32_t type = Field(key.lights, 2 * light, 0x3);
        if (type == 0)
        {
            continue;
        }
        Emit(out, "    {\n");
        if (type == uint32_t(RenderLightType::Directional))
        {
            Emit(out, "        vec3 L = -uLightDirection[%u].xyz;\n        float attenuation = 1.0;\n",
                 light);
        }
        else
        {
            Emit(out,
                 "        vec3 toLight = uLightPosition[%u].xyz - eyePosition;\n"
                 "        float dist = length(toLight);\n"
                 "        vec3 L = dist > 0.0 ? toLight / dist : vec3(0.0, 0.0, -1.0);\n"
                 "        float denominator = dot(uLightAttenuation[%u].xyz, vec3(1.0, dist, dist * dist));\n"
                 "        float attenuation = dist > uLightPosition[%u].w ? 0.0\n"
                 "                          : (denominator > 0.0 ? 1.0 / denominator : 1.0);\n",
                 light, light, light);
            if (type == uint32_t(RenderLightType::Spot))
            {
                Emit(out,
                     "        float rho = dot(-L, uLightDirection[%u].xyz);\n"
                     "        float inner = uLightSpot[%u].x;\n"
                     "        float outer = uLightSpot[%u].y;\n"
                     "        if (rho <= outer)\n"
                     "            attenuation = 0.0;\n"
                     "        else if (rho < inner)\n"
                     "            attenuation *= pow(clamp((rho - outer) / max(inner - outer, 1e-6), 0.0, "
                     "1.0),\n"
                     "                               uLightDirection[%u].w);\n",
                     light, light, light, light);
            }
        }
        Emit(out,
             "        ambientSum += attenuation * uLightAmbient[%u].rgb;\n"
             "        float NdotL = dot(eyeNormal, L);\n"
             "        if (NdotL > 0.0)\n"
             "        {\n"
             "            diffuseSum += attenuation * NdotL * uLightDiffuse[%u].rgb;\n",
             light, light);
        if (key.vertex & kSpecularEnable)
        {
            Emit(out,
                 "            float NdotH = dot(eyeNormal, normalize(L + toEye));\n"
                 "            if (NdotH > 0.0)\n"
                 "                specularSum += attenuation * pow(NdotH, uMaterialPower.x) * "
                 "uLightSpecular[%u].rgb;\n",
                 light);
        }
        out += "        }\n    }\n";
    }
    out += "    vDiffuse = vec4(clamp(matAmbient.rgb * ambientSum + matDiffuse.rgb * diffuseSum + "
           "matEmissive.rgb,\n"
           "                          0.0, 1.0), matDiffuse.a);\n"
           "    vSpecular = vec4(clamp(matSpecular.rgb * specularSum, 0.0, 1.0), matSpecular.a);\n";
}

// One argument of a stage as a vec4 expression of the fragment program.
std::string StageArgument(uint32_t stage, uint32_t arg)
{
    std::string value;
    switch (arg & TA_SELECTMASK)
    {
    case TA_DIFFUSE:
        value = "diffuse";
        break;
    case TA_CURRENT:
        value = "current";
        break;
    case TA_TEXTURE:
        value = "tex" + std::to_string(stage);
        break;
    case TA_TFACTOR:
        value = "uTextureFactor";
        break;
    case TA_SPECULAR:
        value = "specular";
        break;
    case TA_TEMP:
        value = "temp";
        break;
    case TA_CONSTANT:
        value = "uStageConstant[" + std::to_string(stage) + "]";
        break;
    default:
        value = "vec4(0.0)";
        break;
    }
    if (arg & TA_ALPHAREPLICATE)
    {
        value = "(" + value + ").aaaa";
    }
    if (arg & TA_COMPLEMENT)
    {
        value = "(vec4(1.0) - " + value + ")";
    }
    return value;
}

// The operation on arguments x (1), y (2) and z (0), on the components given (".rgb" or ".a").
std::string StageOperation(uint32_t op, uint32_t stage, const char* part)
{
    std::string x = std::string("x") + part;
    std::string y = std::string("y") + part;
    std::string z = std::string("z") + part;
    std::string tex = "tex" + std::to_string(stage);
    switch (RenderTextureOp(op))
    {
    case RenderTextureOp::SelectArg1:
    case RenderTextureOp::PreModulate:
        return x;
    case RenderTextureOp::SelectArg2:
        return y;
    case RenderTextureOp::Modulate:
        return x + " * " + y;
    case RenderTextureOp::Modulate2x:
        return "2.0 * " + x + " * " + y;
    case RenderTextureOp::Modulate4x:
        return "4.0 * " + x + " * " + y;
    case RenderTextureOp::Add:
        return x + " + " + y;
    case RenderTextureOp::AddSigned:
        return x + " + " + y + " - 0.5";
    case RenderTextureOp::AddSigned2x:
        return "2.0 * (" + x + " + " + y + " - 0.5)";
    case RenderTextureOp::Subtract:
        return x + " - " + y;
    case RenderTextureOp::AddSmooth:
        return x + " + " + y + " - " + x + " * " + y;
    case RenderTextureOp::BlendDiffuseAlpha:
        return "mix(" + y + ", " + x + ", diffuse.a)";
    case RenderTextureOp::BlendTextureAlpha:
        return "mix(" + y + ", " + x + ", " + tex + ".a)";
    case RenderTextureOp::BlendFactorAlpha:
        return "mix(" + y + ", " + x + ", uTextureFactor.a)";
    case RenderTextureOp::BlendTextureAlphaPm:
        return x + " + " + y + " * (1.0 - " + tex + ".a)";
    case RenderTextureOp::BlendCurrentAlpha:
        return "mix(" + y + ", " + x + ", current.a)";
    case RenderTextureOp::ModulateAlphaAddColor:
        return x + " + x.a * " + y;
    case RenderTextureOp::ModulateColorAddAlpha:
        return x + " * " + y + " + x.a";
    case RenderTextureOp::ModulateInvAlphaAddColor:
        return "(1.0 - x.a) * " + y + " + " + x;
    case RenderTextureOp::ModulateInvColorAddAlpha:
        return "(1.0 - " + x + ") * " + y + " + x.a";
    case RenderTextureOp::DotProduct3:
        return "dot(x.rgb * 2.0 - 1.0, y.rgb * 2.0 - 1.0)";
    case RenderTextureOp::MultiplyAdd:
        return z + " + " + x + " * " + y;
    case RenderTextureOp::Lerp:
        return "mix(" + y + ", " + x + ", " + z + ")";
    default:
        // Bump mapping perturbs a later stage's coordinates, which these programs do not
        // do: the stage passes its input on.
        return std::string("current") + part;
    }
}

const char* CompareExpression(uint32_t func)
{
    switch (RenderCompare(func))
    {
    case RenderCompare::Never:
        return "false";
    case RenderCompare::Less:
        return "alpha8 < uAlphaRef.x";
    case RenderCompare::Equal:
        return "alpha8 == uAlphaRef.x";
    case RenderCompare::LessEqual:
        return "alpha8 <= uAlphaRef.x";
    case RenderCompare::Greater:
        return "alpha8 > uAlphaRef.x";
    case RenderCompare::NotEqual:
        return "alpha8 != uAlphaRef.x";
    case RenderCompare::GreaterEqual:
        return "alpha8 >= uAlphaRef.x";
    default:
        return "true";
    }
}

} // namespace fixed_function_helpers

FixedFunctionKey MakeFixedFunctionKey(const RenderDevice& device, RenderPrimitive primitive)
{
    using namespace fixed_function_helpers;
    FixedFunctionKey key;
    uint32_t fvf = device.GetFvf();
    uint32_t position = fvf & FVF_POSITION_MASK;
    bool pretransformed = position == FVF_XYZRHW;
    bool hasNormal = (fvf & FVF_NORMAL) != 0 && !pretransformed;
    bool hasDiffuse = (fvf & FVF_DIFFUSE) != 0;
    bool hasSpecular = (fvf & FVF_SPECULAR) != 0;
    key.vertex = pretransformed ? kPositionRhw : (position == FVF_XYZW ? kPositionXyzw : kPositionXyz);
    key.vertex |= hasNormal ? kHasNormal : 0;
    key.vertex |= (fvf & FVF_PSIZE) ? kHasPointSize : 0;
    key.vertex |= hasDiffuse ? kHasDiffuse : 0;
    key.vertex |= hasSpecular ? kHasSpecular : 0;
    key.vertex |= device.GetRenderState(RenderState::SpecularEnable) ? kSpecularEnable : 0;
    key.vertex |= device.GetRenderState(RenderState::ShadeMode) == 1 ? kFlatShading : 0;
    if (!pretransformed)
    {
        key.vertex |= device.GetRenderState(RenderState::PointScaleEnable) ? kPointScale : 0;
    }

    uint32_t texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    texCount = texCount > 8 ? 8 : texCount;
    key.texCoords = texCount;
    for (uint32_t set = 0; set < texCount; ++set)
    {
        key.texCoords |= ((fvf >> (16 + 2 * set)) & 0x3) << (8 + 2 * set);
    }

    if (device.GetRenderState(RenderState::Lighting) && !pretransformed)
    {
        key.vertex |= kLighting;
        key.vertex |= device.GetRenderState(RenderState::LocalViewer) ? kLocalViewer : 0;
        key.vertex |= device.GetRenderState(RenderState::NormalizeNormals) ? kNormalizeNormals : 0;
        bool colorVertex = device.GetRenderState(RenderState::ColorVertex) != 0;
        const struct
        {
            RenderState state;
            uint32_t shift;
        } sources[] = {
            {RenderState::DiffuseMaterialSource, kDiffuseSourceShift},
            {RenderState::AmbientMaterialSource, kAmbientSourceShift},
            {RenderState::SpecularMaterialSource, kSpecularSourceShift},
            {RenderState::EmissiveMaterialSource, kEmissiveSourceShift},
        };
        for (const auto& source : sources)
        {
            key.vertex |=
                EffectiveSource(device.GetRenderState(source.state), colorVertex, hasDiffuse, hasSpecular)
                << source.shift;
        }
        for (uint32_t light = 0; light < RenderDevice::kMaxLights; ++light)
        {
            RenderLight value;
            if (device.GetLightEnable(light) && device.GetLight(light, value))
            {
                key.lights |= (uint32_t(value.type) & 0x3) << (2 * light);
            }
        }
    }

    if (device.GetRenderState(RenderState::FogEnable))
    {
        uint32_t table = FogMode(device.GetRenderState(RenderState::FogTableMode));
        uint32_t vertex = FogMode(device.GetRenderState(RenderState::FogVertexMode));
        if (table != 0)
        {
            key.pixel |= kFogTable | (table << kFogModeShift);
        }
        else if (vertex != 0 && !pretransformed)
        {
            key.pixel |= kFogVertex | (vertex << kFogModeShift);
            key.pixel |= device.GetRenderState(RenderState::RangeFogEnable) ? kRangeFog : 0;
        }
        else if (hasSpecular)
        {
            key.pixel |= kFogSpecular;
        }
    }
    if (device.GetRenderState(RenderState::AlphaTestEnable))
    {
        uint32_t func = device.GetRenderState(RenderState::AlphaFunc);
        if (func >= uint32_t(RenderCompare::Never) && func < uint32_t(RenderCompare::Always))
        {
            key.pixel |= func << kAlphaFuncShift;
        }
    }
    if (!pretransformed)
    {
        key.pixel |= (device.GetRenderState(RenderState::ClipPlaneEnable) & 0x3F) << kClipMaskShift;
    }
    if (primitive == RenderPrimitive::PointList && device.GetRenderState(RenderState::PointSpriteEnable))
    {
        key.pixel |= kPointSprite;
    }

    for (uint32_t stage = 0; stage < FixedFunctionKey::kStages; ++stage)
    {
        uint32_t colorOp = device.GetTextureStageState(stage, RenderTextureStageState::ColorOp);
        if (colorOp == uint32_t(RenderTextureOp::Disable) || !IsKnownTextureOp(colorOp))
        {
            break;
        }
        key.stageColor[stage] =
            StageWord(device, stage, RenderTextureStageState::ColorOp, RenderTextureStageState::ColorArg1,
                      RenderTextureStageState::ColorArg2, RenderTextureStageState::ColorArg0);
        uint32_t alphaOp = device.GetTextureStageState(stage, RenderTextureStageState::AlphaOp);
        if (IsKnownTextureOp(alphaOp))
        {
            key.stageAlpha[stage] =
                StageWord(device, stage, RenderTextureStageState::AlphaOp, RenderTextureStageState::AlphaArg1,
                          RenderTextureStageState::AlphaArg2, RenderTextureStageState::AlphaArg0);
        }
        if ((device.GetTextureStageState(stage, RenderTextureStageState::ResultArg) & TA_SELECTMASK) ==
            TA_TEMP)
        {
            key.stageColor[stage] |= kResultTemp;
        }
        const RenderTexture* texture = device.GetTexture(stage);
        if (texture != nullptr)
        {
            key.stageColor[stage] |= (texture->IsCube() ? kTextureCube : 1u) << kTextureKindShift;
            uint32_t index = device.GetTextureStageState(stage, RenderTextureStageState::TexCoordIndex);
            uint32_t flags =
                device.GetTextureStageState(stage, RenderTextureStageState::TextureTransformFlags);
            uint32_t generated = pretransformed ? 0 : (index & TSS_TCI_SOURCE_MASK) >> 16;
            uint32_t count = pretransformed ? 0 : (flags & 0x7);
            key.stageCoords[stage] = (index & kCoordSetMask) |
                                     ((generated <= 4 ? generated : 0) << kCoordGenShift) |
                                     ((count <= 4 ? count : 0) << kTransformCountShift);
            if ((flags & TTFF_PROJECTED) && count >= 2 && count <= 4)
            {
                key.stageCoords[stage] |= kProjected;
            }
        }
    }
    return key;
}

std::string MakeFixedFunctionVertexShader(const FixedFunctionKey& key)
{
    using namespace fixed_function_helpers;
    uint32_t position = key.vertex & kPositionMask;
    bool pretransformed = position == kPositionRhw;
    bool lighting = (key.vertex & kLighting) != 0;
    bool flat = (key.vertex & kFlatShading) != 0;
    uint32_t fogKind = key.pixel & kFogKindMask;
    uint32_t clipMask = Field(key.pixel, kClipMaskShift, 0x3F);

    std::string out = "#version 450 core\n";
    out += kVertexBlock;
    out += kFogFactor;
    out += "layout(location = 0) in vec4 inPosition;\n";
    if (key.vertex & kHasNormal)
    {
        out += "layout(location = 1) in vec3 inNormal;\n";
    }
    if (key.vertex & kHasPointSize)
    {
        out += "layout(location = 2) in float inPointSize;\n";
    }
    if (key.vertex & kHasDiffuse)
    {
        out += "layout(location = 3) in vec4 inDiffuse;\n";
    }
    if (key.vertex & kHasSpecular)
    {
        out += "layout(location = 4) in vec4 inSpecular;\n";
    }
    for (uint32_t set = 0; set < (key.texCoords & 0xF); ++set)
    {
        Emit(out, "layout(location = %u) in vec4 inTexCoord%u;\n", FFATTR_TEXCOORD0 + set, set);
    }
    out += "out gl_PerVertex\n{\n    vec4 gl_Position;\n    float gl_PointSize;\n    float "
           "gl_ClipDistance[6];\n};\n";
    Emit(out, "layout(location = 0) %sout vec4 vDiffuse;\n", flat ? "flat " : "");
    Emit(out, "layout(location = 1) %sout vec4 vSpecular;\n", flat ? "flat " : "");
    out += "layout(location = 2) out float vFog;\n";
    for (uint32_t stage = 0; stage < FixedFunctionKey::kStages; ++stage)
    {
        if (StageSamples(key, stage))
        {
            Emit(out, "layout(location = %u) out vec4 vTexCoord%u;\n", 3 + stage, stage);
        }
    }

    out += "void main()\n{\n";
    out += (key.vertex & kHasDiffuse) ? "    vec4 diffuse = inDiffuse;\n" : "    vec4 diffuse = vec4(1.0);\n";
    out += (key.vertex & kHasSpecular) ? "    vec4 specular = inSpecular;\n"
                                       : "    vec4 specular = vec4(0.0);\n";
    if (pretransformed)
    {
        // Screen pixels with the engine's centres on whole numbers; 1 / rhw restores w so
        // that colours and coordinates interpolate with perspective.
        out +=
            "    float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;\n"
            "    vec2 ndc = vec2((inPosition.x - uViewport.x) / uViewport.z * 2.0 - 1.0,\n"
            "                    1.0 - (inPosition.y - uViewport.y) / uViewport.w * 2.0) + uPixelOffset.xy;\n"
            "    gl_Position = vec4(ndc * w, inPosition.z * w, w);\n"
            "    vec3 eyePosition = vec3(0.0);\n";
    }
    else
    {
        out += position == kPositionXyzw ? "    vec4 modelPosition = inPosition;\n"
                                         : "    vec4 modelPosition = vec4(inPosition.xyz, 1.0);\n";
        out += "    vec4 eye = uWorldView * modelPosition;\n"
               "    vec3 eyePosition = eye.xyz;\n"
               "    gl_Position = uProjection * eye;\n"
               "    gl_Position.xy += uPixelOffset.xy * gl_Position.w;\n";
        if (clipMask != 0)
        {
            out += "    vec4 worldPosition = uWorld * modelPosition;\n";
            for (uint32_t plane = 0; plane < 6; ++plane)
            {
                if (clipMask & (1u << plane))
                {
                    Emit(out, "    gl_ClipDistance[%u] = dot(uClipPlane[%u], worldPosition);\n", plane,
                         plane);
                }
            }
        }
    }
    out += (key.vertex & kHasNormal) ? "    vec3 eyeNormal = mat3(uNormalMatrix) * inNormal;\n"
                                     : "    vec3 eyeNormal = vec3(0.0);\n";
    if (key.vertex & kNormalizeNormals)
    {
        out += "    if (dot(eyeNormal, eyeNormal) > 0.0)\n        eyeNormal = normalize(eyeNormal);\n";
    }
    out += "    vec3 reflection = reflect(length(eyePosition) > 0.0 ? normalize(eyePosition) : vec3(0.0, "
           "0.0, 1.0), "
           "eyeNormal);\n";

    if (lighting)
    {
        EmitLighting(key, out);
    }
    else
    {
        out += "    vDiffuse = diffuse;\n    vSpecular = specular;\n";
    }

    out += (key.vertex & kHasPointSize) ? "    float pointSize = inPointSize;\n"
                                        : "    float pointSize = uPointSize.x;\n";
    if (key.vertex & kPointScale)
    {
        out += "    float eyeDistance = length(eyePosition);\n"
               "    pointSize = uViewport.w * pointSize * sqrt(1.0 / max(uPointScale.x + uPointScale.y * "
               "eyeDistance + "
               "uPointScale.z * eyeDistance * eyeDistance, 1e-12));\n";
    }
    out += "    gl_PointSize = clamp(pointSize, uPointSize.y, uPointSize.z);\n";

    switch (fogKind)
    {
    case kFogVertex:
        Emit(out, "    vFog = FogFactor(%u, %s, uFogParams);\n", Field(key.pixel, kFogModeShift, 0x3),
             (key.pixel & kRangeFog) ? "length(eyePosition)" : "abs(eyePosition.z)");
        break;
    case kFogTable:
        out += pretransformed ? "    vFog = inPosition.z;\n" : "    vFog = abs(eyePosition.z);\n";
        break;
    case kFogSpecular:
        out += "    vFog = specular.a;\n";
        break;
    default:
        out += "    vFog = 1.0;\n";
        break;
    }

    for (uint32_t stage = 0; stage < FixedFunctionKey::kStages; ++stage)
    {
        if (!StageSamples(key, stage))
        {
            continue;
        }
        uint32_t coords = key.stageCoords[stage];
        uint32_t count = Field(coords, kTransformCountShift, 0x7);
        Emit(out, "    {\n        vec4 source = %s;\n", CoordinateSource(key, coords).c_str());
        if (count == 0)
        {
            Emit(out, "        vTexCoord%u = vec4(source.xyz, 1.0);\n", stage);
        }
        else
        {
            Emit(out, "        vec4 moved = uTextureMatrix[%u] * source;\n", stage);
            if (coords & kProjected)
            {
                // The divide happens per pixel, after interpolation.
                static const char* const kDivisor[5] = {"", "", "moved.y", "moved.z", "moved.w"};
                Emit(out, "        vTexCoord%u = vec4(moved.xy, %s, %s);\n", stage,
                     count == 4 ? "moved.z" : "0.0", kDivisor[count]);
            }
            else
            {
                static const char* const kKept[5] = {"", "vec3(moved.x, 0.0, 0.0)", "vec3(moved.xy, 0.0)",
                                                     "moved.xyz", "moved.xyz"};
                Emit(out, "        vTexCoord%u = vec4(%s, 1.0);\n", stage, kKept[count]);
            }
        }
        out += "    }\n";
    }
    out += "}\n";
    return out;
}

std::string MakeFixedFunctionFragmentShader(const FixedFunctionKey& key)
{
    using namespace fixed_function_helpers;
    bool flat = (key.vertex & kFlatShading) != 0;
    uint32_t fogKind = key.pixel & kFogKindMask;
    uint32_t alphaFunc = Field(key.pixel, kAlphaFuncShift, 0xF);

    std::string out = "#version 450 core\n";
    out += kFragmentBlock;
    out += kFogFactor;
    Emit(out, "layout(location = 0) %sin vec4 vDiffuse;\n", flat ? "flat " : "");
    Emit(out, "layout(location = 1) %sin vec4 vSpecular;\n", flat ? "flat " : "");
    out += "layout(location = 2) in float vFog;\n";
    for (uint32_t stage = 0; stage < FixedFunctionKey::kStages; ++stage)
    {
        if (StageSamples(key, stage))
        {
            bool cube = Field(key.stageColor[stage], kTextureKindShift, 0x3) == kTextureCube;
            Emit(out, "layout(location = %u) in vec4 vTexCoord%u;\n", 3 + stage, stage);
            Emit(out, "layout(binding = %u) uniform %s uTexture%u;\n", stage,
                 cube ? "samplerCube" : "sampler2D", stage);
        }
    }
    out += "layout(location = 0) out vec4 outColor;\n";
    out += "void main()\n{\n"
           "    vec4 diffuse = vDiffuse;\n"
           "    vec4 specular = vSpecular;\n"
           "    vec4 current = diffuse;\n"
           "    vec4 temp = vec4(0.0);\n";
    for (uint32_t stage = 0; stage < FixedFunctionKey::kStages && key.stageColor[stage] != 0; ++stage)
    {
        uint32_t color = key.stageColor[stage];
        uint32_t alpha = key.stageAlpha[stage];
        Emit(out, "    {\n");
        if (StageSamples(key, stage))
        {
            bool cube = Field(color, kTextureKindShift, 0x3) == kTextureCube;
            std::string coords = "vTexCoord" + std::to_string(stage);
            if (key.pixel & kPointSprite)
            {
                coords = "vec4(gl_PointCoord, 0.0, 1.0)";
            }
            else if (key.stageCoords[stage] & kProjected)
            {
                coords = "vec4(" + coords + ".xyz / " + coords + ".w, 1.0)";
            }
            Emit(out, "        vec4 tex%u = texture(uTexture%u, (%s).%s);\n", stage, stage, coords.c_str(),
                 cube ? "xyz" : "xy");
        }
        else
        {
            // A stage without a texture reads it as opaque white, so untextured geometry
            // shows its colours through the default stage set-up.
            Emit(out, "        vec4 tex%u = vec4(1.0);\n", stage);
        }
        uint32_t colorOp = color & 0x1F;
        Emit(out, "        vec4 x = %s;\n        vec4 y = %s;\n        vec4 z = %s;\n",
             StageArgument(stage, Field(color, kArg1Shift, 0x3F)).c_str(),
             StageArgument(stage, Field(color, kArg2Shift, 0x3F)).c_str(),
             StageArgument(stage, Field(color, kArg0Shift, 0x3F)).c_str());
        if (colorOp == uint32_t(RenderTextureOp::DotProduct3))
        {
            // The dot product goes to every channel, alpha included.
            Emit(out, "        vec4 result = vec4(clamp(%s, 0.0, 1.0));\n",
                 StageOperation(colorOp, stage, ".rgb").c_str());
        }
        else
        {
            Emit(out, "        vec4 result;\n        result.rgb = clamp(%s, 0.0, 1.0);\n",
                 StageOperation(colorOp, stage, ".rgb").c_str());
            uint32_t alphaOp = alpha & 0x1F;
            if (alphaOp == 0 || alphaOp == uint32_t(RenderTextureOp::Disable))
            {
                out += "        result.a = current.a;\n";
            }
            else
            {
                Emit(out, "        x = %s;\n        y = %s;\n        z = %s;\n",
                     StageArgument(stage, Field(alpha, kArg1Shift, 0x3F)).c_str(),
                     StageArgument(stage, Field(alpha, kArg2Shift, 0x3F)).c_str(),
                     StageArgument(stage, Field(alpha, kArg0Shift, 0x3F)).c_str());
                Emit(out, "        result.a = clamp(%s, 0.0, 1.0);\n",
                     StageOperation(alphaOp, stage, ".a").c_str());
            }
        }
        out += (color & kResultTemp) ? "        temp = result;\n" : "        current = result;\n";
        out += "    }\n";
    }
    out += "    vec4 color = current;\n";
    if (key.vertex & kSpecularEnable)
    {
        out += "    color.rgb = clamp(color.rgb + specular.rgb, 0.0, 1.0);\n";
    }
    if (alphaFunc != 0)
    {
        Emit(out,
             "    float alpha8 = floor(clamp(color.a, 0.0, 1.0) * 255.0 + 0.5);\n    if (!(%s))\n        "
             "discard;\n",
             CompareExpression(alphaFunc));
    }
    if (fogKind == kFogTable)
    {
        Emit(out, "    color.rgb = mix(uFogColor.rgb, color.rgb, FogFactor(%u, vFog, uPixelFogParams));\n",
             Field(key.pixel, kFogModeShift, 0x3));
    }
    else if (fogKind != kFogOff)
    {
        out += "    color.rgb = mix(uFogColor.rgb, color.rgb, clamp(vFog, 0.0, 1.0));\n";
    }
    out += "    outColor = color;\n}\n";
    return out;
}

} // namespace platform
