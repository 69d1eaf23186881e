// Source shaders: loading and compiling through the platform's HLSL service with
// entry-point fallbacks, the bindings made from the programs' constant tables, and the
// per-draw upload of engine values into constant registers.
#include "render/HLSLHardwareShader.h"
#include "render/RendererHost.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/Vector.h"
#include "files/GameDebugFeel.h"
#include "files/InputFile.h"
#include "platform/HlslCompiler.h"
#include "platform/RenderDevice.h"
#include "platform/RenderShader.h"
#include "render/EngineCore.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/Material.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "render/ShaderDirectives.h"
#include "render/VertexBuffer.h"
#include "render/ViewCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace hlslhardwareshader
{

constexpr const char* kShaderFolder = "globals\\HardwareShaders";
// What a failed compile reports as its code.
constexpr int32_t kCompileFailed = int32_t(0x80004005u);

struct EntryPoint
{
    uint32_t version;
    const char* suffix;
    const char* major;
    const char* minor;
};

const EntryPoint kVertexEntries[] = {
    {0x200, "", "2", "0"},
    {0x200, "2_0", "2", "0"},
    {0x101, "1_1", "1", "0"},
};

const EntryPoint kPixelEntries[] = {
    {0x300, "3_0", "3", "0"}, {0x200, "", "2", "0"},    {0x200, "2_0", "2", "0"}, {0x104, "1_4", "1", "1"},
    {0x103, "1_3", "1", "1"}, {0x102, "1_2", "1", "1"}, {0x101, "1_1", "1", "1"},
};

bool ReportShaders()
{
    return gEngineGlobals.GameDebugFeel != nullptr &&
           gEngineGlobals.GameDebugFeel->Report_hardware_shaders != 0;
}

// The format is always one of the callers' literals; with no arguments clang cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Args> void Log(int32_t colour, const char* format, Args... args)
{
    ConsolePrint(colour, format, args...);
}
#pragma GCC diagnostic pop

// Includes resolve through the engine's file system, from the shader folder.
class EngineIncludes : public platform::HlslIncludeHandler
{
public:
    bool Open(const char* name, std::string& contents) override
    {
        CInputFile file;
        if (!file.Open(name, true, nullptr, kShaderFolder))
        {
            return false;
        }
        contents.resize(size_t(std::max(file.GetSize(), 0)));
        return contents.empty() || file.Read(contents.data(), uint32_t(contents.size()));
    }
};

// ---- 4 x 4 helpers over the engine's row-vector matrices ----

struct M4
{
    float m[4][4];
};

M4 ToM4(const Matrix& matrix)
{
    M4 out;
    std::memcpy(out.m, matrix.m, sizeof out.m);
    return out;
}

M4 Identity()
{
    M4 out{};
    for (int i = 0; i < 4; ++i)
    {
        out.m[i][i] = 1.0f;
    }
    return out;
}

// a then b: a point p goes to p a b.
M4 Multiply(const M4& a, const M4& b)
{
    M4 out{};
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            out.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
        }
    }
    return out;
}

// By cofactors; a determinant whose magnitude is below 1e-12 counts as 1.
M4 Inverse(const M4& a)
{
    const float* m = &a.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (std::fabs(det) < 1e-12f)
    {
        det = 1.0f;
    }
    M4 out;
    for (int i = 0; i < 16; ++i)
    {
        (&out.m[0][0])[i] = inv[i] / det;
    }
    return out;
}

void SetVector(float out[4], float x, float y, float z, float w)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// The macro list of one compile: the entry's pairs (at most kMaxMacros) and, under
// skinning correction, SKINNING_INDEX_CORRECTION = 1.
std::vector<platform::HlslMacro> BuildMacroList(const std::vector<platform::HlslMacro>& entryMacros)
{
    std::vector<platform::HlslMacro> list;
    for (const platform::HlslMacro& macro : entryMacros)
    {
        if (int32_t(list.size()) >= CHLSLHardwareShader::kMaxMacros)
        {
            Log(COLOR_RED, "CHLSLHardwareShader: TO many macros in shader compilation");
            return list;
        }
        list.push_back(macro);
    }
    if (gHardwareShaderManager.IsSkinningCorrectionEnabled() &&
        int32_t(list.size()) < CHLSLHardwareShader::kMaxMacros)
    {
        list.push_back({"SKINNING_INDEX_CORRECTION", "1"});
    }
    return list;
}

// Samplers bound by the last BeginPass, unbound by EndPass: passes never overlap.
std::vector<int32_t> gBoundSamplers;

} // namespace hlslhardwareshader

CHLSLHardwareShader::CHLSLHardwareShader(const char* name) : CHardwareShader(name)
{
    CHLSLHardwareShader::BuildPropertyList();
}

CHLSLHardwareShader::~CHLSLHardwareShader() = default;

void CHLSLHardwareShader::SetCategories(const char* text)
{
    m_hasCategories = text != nullptr;
    m_categories = text ? text : "";
}

void CHLSLHardwareShader::SetSkinningReplacement(const char* name)
{
    m_hasSkinningReplacement = name != nullptr;
    m_skinningReplacement = name ? name : "";
}

const char* CHLSLHardwareShader::GetCategories() const
{
    return m_hasCategories ? m_categories.c_str() : nullptr;
}

const char* CHLSLHardwareShader::GetSkinningReplacement() const
{
    return m_hasSkinningReplacement ? m_skinningReplacement.c_str() : nullptr;
}

bool CHLSLHardwareShader::AddRef()
{
    CHardwareShader::AddRef();
    return m_loaded ? true : Load();
}

void CHLSLHardwareShader::AddFloatParameter(const char* name, int32_t index)
{
    AddFloatProperty(name, index);
}

void CHLSLHardwareShader::AddVectorParameter(const char* name, int32_t index)
{
    AddVectorProperty(name, index);
}

void CHLSLHardwareShader::AddTextureParameter(const char* name, int32_t slot)
{
    AddTextureProperty(name, slot);
}

void CHLSLHardwareShader::ResetState()
{
    m_pixelProgram.reset();
    m_vertexProgram.reset();
    m_hasCategories = false;
    m_categories.clear();
    m_hasSkinningReplacement = false;
    m_skinningReplacement.clear();
    SetListed(true);
    m_usesTangents = false;
    m_usesSpecularSource = false;
    m_usesLightmap = false;
    m_usesPointSprites = false;
    m_handlesFog = false;
    m_boneCount = 0;
    m_bindings.clear();
    BuildPropertyList();
    m_loaded = false;
    m_valid = false;
}

void CHLSLHardwareShader::Unload()
{
    using namespace hlslhardwareshader;
    if (!m_loaded)
    {
        return;
    }
    if (ReportShaders())
    {
        Log(COLOR_WHITE, "Unloading HLSL pixel shader: %s\n", GetName());
    }
    ResetState();
}

bool CHLSLHardwareShader::Load()
{
    using namespace hlslhardwareshader;
    if (ReportShaders())
    {
        Log(COLOR_WHITE, "Loading HLSL  shader: %s\n", GetName());
    }
    ResetState();
    CInputFile file;
    std::string source;
    if (!file.Open(GetName(), true, "hlsl", kShaderFolder))
    {
        Log(COLOR_RED, "Can't open shader file %s.hlsl", m_name.empty() ? "(null)" : GetName());
    }
    else if (file.GetSize() > 0)
    {
        source.resize(size_t(file.GetSize()));
        if (!file.Read(source.data(), uint32_t(source.size())))
        {
            source.clear();
        }
        // Text ends at its first zero byte, as a C string would.
        source.resize(std::strlen(source.c_str()));
    }
    if (!source.empty())
    {
        bool vertex = CompileStage(Stage::Vertex, source);
        bool pixel = vertex && CompileStage(Stage::Pixel, source);
        m_valid = vertex && pixel && (m_vertexProgram != nullptr || m_pixelProgram != nullptr);
        if (m_valid)
        {
            ReadShaderDirectives(*this, source.c_str());
            m_usesLightmap = source.find("#Lightmap") != std::string::npos;
            m_handlesFog = m_handlesFog || source.find("#NoFog") != std::string::npos;
        }
    }
    m_loaded = true;
    if (ReportShaders() && !m_valid)
    {
        Log(COLOR_YELLOW, "Program invalid for active profile\n");
    }
    ++m_loadCount;
    return m_valid;
}

bool CHLSLHardwareShader::CompileStage(Stage stage, const std::string& source)
{
    using namespace hlslhardwareshader;
    const bool vertex = stage == Stage::Vertex;
    const bool pointSprites = vertex && gHardwareShaderManager.PointSpritesEnabled();
    const char* primary = vertex ? (pointSprites ? "vertexPS" : "vertex") : "main";
    const char* secondary = pointSprites ? "vertex" : nullptr;
    const char* profileText =
        vertex ? gHardwareShaderManager.GetVertexProfile() : gHardwareShaderManager.GetPixelProfile();
    const EntryPoint* entries = vertex ? kVertexEntries : kPixelEntries;
    const int32_t entryCount =
        vertex ? int32_t(std::size(kVertexEntries)) : int32_t(std::size(kPixelEntries));
    const uint32_t card = CHardwareShaderManager::ParseProfile(profileText);

    int32_t first = 0;
    while (first < entryCount && entries[first].version > card)
    {
        ++first;
    }
    int32_t attempts = 0;
    for (int32_t i = first; card != 0 && i < entryCount; ++i)
    {
        char profile[8] = {};
        CHardwareShaderManager::FormatProfile(vertex, entries[i].version, profile);
        char name[32];
        char pattern[40];
        bool primaryUsed = false;
        std::snprintf(name, sizeof name, "%s%s", primary, entries[i].suffix);
        std::snprintf(pattern, sizeof pattern, "%s(", name);
        if (source.find(pattern) != std::string::npos)
        {
            primaryUsed = true;
        }
        else if (secondary != nullptr)
        {
            std::snprintf(name, sizeof name, "%s%s", secondary, entries[i].suffix);
            std::snprintf(pattern, sizeof pattern, "%s(", name);
            if (source.find(pattern) == std::string::npos)
            {
                continue;
            }
        }
        else
        {
            continue;
        }
        ++attempts;
        CompileEntry(stage, source, name, profile, i);
        bool made = vertex ? m_vertexProgram != nullptr : m_pixelProgram != nullptr;
        if (!made)
        {
            continue;
        }
        if (vertex)
        {
            m_usesPointSprites = pointSprites && primaryUsed;
            if (m_usesPointSprites && ReportShaders())
            {
                Log(COLOR_WHITE, "Vertex shader [%s] uses point sprites", GetName());
            }
        }
        return true;
    }
    if (attempts == 0 && source.find(vertex ? "vertex(" : "main(") == std::string::npos)
    {
        // The shader simply has no program of this stage.
        return true;
    }
    if (ReportShaders())
    {
        Log(COLOR_WHITE, "No suitable %s shader found for profile %s", vertex ? "vertex" : "pixel",
            profileText);
    }
    return false;
}

bool CHLSLHardwareShader::CompileEntry(Stage stage, const std::string& source, const char* entry,
                                       const char* profile, int32_t entryIndex)
{
    using namespace hlslhardwareshader;
    const bool vertex = stage == Stage::Vertex;
    const EntryPoint& table = vertex ? kVertexEntries[entryIndex] : kPixelEntries[entryIndex];
    std::vector<platform::HlslMacro> entryMacros = {
        {vertex ? "VS_VER_MAJOR" : "PS_VER_MAJOR", table.major},
        {vertex ? "VS_VER_MINOR" : "PS_VER_MINOR", table.minor},
    };
    EngineIncludes includes;
    platform::HlslCompileRequest request;
    request.source = source.c_str();
    request.length = source.size();
    request.macros = BuildMacroList(entryMacros);
    request.includes = &includes;
    request.entryPoint = entry;
    request.profile = profile;
    // The vertex stage is compiled first: a point-sprite program's pixels read the point's
    // coordinates.
    request.pointSprite = !vertex && m_usesPointSprites;
    platform::HlslCompileResult result;
    if (!platform::CompileHlsl(request, result))
    {
        Log(COLOR_RED, "HLSL Error! shader[%s], profile[%s], code[%d]", GetName(), profile, kCompileFailed);
        if (!result.messages.empty())
        {
            Log(COLOR_RED, "%s", result.messages.c_str());
        }
        return false;
    }
    if (!result.messages.empty())
    {
        Log(COLOR_RED, "HLSL Warninig! shader[%s] profile[%s]", GetName(), profile);
        Log(COLOR_RED, "%s", result.messages.c_str());
    }
    platform::RenderDevice* device = GetRenderDevice();
    if (vertex)
    {
        for (const platform::HlslSemantic& input : result.inputs)
        {
            m_usesTangents = m_usesTangents || input.usage == platform::HlslUsage::Tangent;
        }
        m_vertexProgram = device ? device->CreateVertexShader(result.code) : nullptr;
        if (m_vertexProgram == nullptr)
        {
            return false;
        }
        if (ReportShaders())
        {
            Log(COLOR_WHITE, "Vertex shader successfully compiled [%s]", profile);
        }
    }
    else
    {
        m_pixelProgram = device ? device->CreatePixelShader(result.code) : nullptr;
        if (m_pixelProgram == nullptr)
        {
            return false;
        }
        if (ReportShaders())
        {
            Log(COLOR_WHITE, "Pixel shader successfully compiled [%s]", profile);
        }
    }
    for (const platform::HlslConstantDesc& desc : result.constants)
    {
        CreateBinding(desc, vertex);
    }
    return true;
}

namespace hlslhardwareshader
{

// What a constant of a program's table can hold, from its class, type and size.
struct ConstantShape
{
    bool scalar = false;
    bool vector = false;
    bool array4 = false;
    bool matrix = false;
    bool bones = false;
    bool sampler = false;
    bool record = false;
    // The registers an array may fill: the fewer of its registers and its elements.
    int32_t limited = 0;
};

ConstantShape ClassifyConstant(const platform::HlslConstantDesc& desc)
{
    using platform::HlslParameterClass;
    using platform::HlslParameterType;
    using platform::HlslRegisterSet;
    const bool isFloat = desc.type == HlslParameterType::Float && desc.registerSet == HlslRegisterSet::Float4;
    ConstantShape shape;
    shape.scalar = isFloat && desc.rows == 1 && desc.columns == 1 && desc.elements >= 1;
    shape.vector = isFloat && desc.rows == 1 && desc.elements == 1 && desc.registerCount == 1;
    shape.array4 = isFloat && desc.rows == 1 && desc.columns == 4 && desc.elements >= 1;
    shape.matrix = isFloat && desc.parameterClass == HlslParameterClass::MatrixColumns && desc.rows == 4 &&
                   desc.columns == 4 && desc.elements == 1 && desc.registerCount == 4;
    shape.bones = isFloat && desc.parameterClass == HlslParameterClass::MatrixColumns && desc.rows == 4 &&
                  desc.columns == 3;
    shape.sampler =
        desc.registerSet == HlslRegisterSet::Sampler &&
        (desc.type == HlslParameterType::Sampler2D || desc.type == HlslParameterType::SamplerCube);
    shape.record = desc.parameterClass == HlslParameterClass::Struct && desc.rows == 1 &&
                   desc.columns == 12 && desc.bytes == 48 * desc.elements;
    shape.limited = int32_t(std::min(desc.registerCount, desc.elements));
    return shape;
}

// The engine values bound by a constant's whole name.
struct NamedBinding
{
    const char* name;
    int32_t kind;
};

const NamedBinding kVectorConstants[] = {
    {"$Viewport", CHLSLHardwareShader::BIND_VIEWPORT},
    {"$EyeInObjectSpace", CHLSLHardwareShader::BIND_EYE_IN_OBJECT_SPACE},
    {"$EyeInWorldSpace", CHLSLHardwareShader::BIND_EYE_IN_WORLD_SPACE},
    {"$FogParams", CHLSLHardwareShader::BIND_FOG_PARAMS},
    {"$Blend", CHLSLHardwareShader::BIND_BLEND},
    {"$Ambient", CHLSLHardwareShader::BIND_AMBIENT},
    {"$FrameTime", CHLSLHardwareShader::BIND_FRAME_TIME},
    {"$Time", CHLSLHardwareShader::BIND_TIME},
    {"$BestLightsIntensityVector", CHLSLHardwareShader::BIND_BEST_LIGHTS_INTENSITY},
    {"$BlendFactors", CHLSLHardwareShader::BIND_BLEND_FACTORS},
    {"$ConstantColor", CHLSLHardwareShader::BIND_CONSTANT_COLOR},
};
const NamedBinding kArrayConstants[] = {
    {"$LightColorTable", CHLSLHardwareShader::BIND_LIGHT_COLOR_TABLE},
    {"$LightLocalPositionTable", CHLSLHardwareShader::BIND_LIGHT_POSITION_TABLE},
    {"$LightAttenuationTable", CHLSLHardwareShader::BIND_LIGHT_ATTENUATION_TABLE},
    {"$VectorParams", CHLSLHardwareShader::BIND_VECTOR_PARAMS},
    {"$ScreenPlanes", CHLSLHardwareShader::BIND_SCREEN_PLANES},
};
const NamedBinding kMatrixConstants[] = {
    {"$ModelViewMatrix", CHLSLHardwareShader::BIND_MODEL_VIEW},
    {"$ModelViewProjMatrix", CHLSLHardwareShader::BIND_MODEL_VIEW_PROJ},
    {"$ModelToWorldMatrix", CHLSLHardwareShader::BIND_MODEL_TO_WORLD},
    {"$ProjectionMatrix", CHLSLHardwareShader::BIND_PROJECTION},
};

// The kind the table gives the name; BIND_NONE when the table does not hold it.
template <size_t N> int32_t FindNamedKind(const std::string& name, const NamedBinding (&table)[N])
{
    for (const NamedBinding& entry : table)
    {
        if (name == entry.name)
            return entry.kind;
    }
    return CHLSLHardwareShader::BIND_NONE;
}

} // namespace hlslhardwareshader

void CHLSLHardwareShader::CreateBinding(const platform::HlslConstantDesc& desc, bool vertexStage)
{
    using namespace hlslhardwareshader;
    const std::string& name = desc.name;
    const auto [scalar, vector, array4, matrix, bones, sampler, record, limited] = ClassifyConstant(desc);

    Binding binding;
    binding.registerIndex = int32_t(desc.registerIndex);
    binding.vertexStage = vertexStage ? 1 : 0;
    binding.registerCount = desc.registerCount;
    auto add = [&](int32_t kind, int32_t argument)
    {
        binding.kind = kind;
        binding.argument = argument;
        m_bindings.push_back(binding);
    };
    char suffix[256] = {};
    int index = -1;
    auto scan = [&](const char* format)
    {
        suffix[0] = '\0';
        index = -1;
        return std::sscanf(name.c_str(), format, &index, suffix) >= 1;
    };

    if (name == "$FrameTime" && (scalar || vector))
    {
        add(BIND_FRAME_TIME, 0);
        return;
    }
    if (name.find("FloatParams") != std::string::npos)
    {
        if (scalar)
        {
            add(BIND_FLOAT_PARAMS, limited);
        }
        return;
    }
    if (name.find("FloatParam") != std::string::npos)
    {
        if (scalar && scan("$FloatParam%d_%255s") && index >= 0 && index < ShaderParameterBlock::kFloats)
        {
            add(std::strcmp(suffix, "TimeSine") == 0 ? BIND_FLOAT_PARAM_TIME_SINE : BIND_FLOAT_PARAM, index);
            if (suffix[0] != '\0')
            {
                AddFloatProperty(suffix, index);
            }
        }
        return;
    }
    if (const int32_t kind = FindNamedKind(name, kArrayConstants); kind != BIND_NONE)
    {
        if (array4)
        {
            add(kind, limited);
        }
        return;
    }
    if (name.find("VectorParam") != std::string::npos)
    {
        if (vector && scan("$VectorParam%d_%255s") && index >= 0 && index < ShaderParameterBlock::kVectors)
        {
            add(std::strcmp(suffix, "ReflectionDrift") == 0 ? BIND_VECTOR_PARAM_REFLECTION_DRIFT
                                                            : BIND_VECTOR_PARAM,
                index);
            if (suffix[0] != '\0')
            {
                AddVectorProperty(suffix, index);
            }
        }
        return;
    }
    if (name.find("RotationParam") != std::string::npos)
    {
        if (vector && scan("$RotationParam%d_%255s") && index >= 0 && index < ShaderParameterBlock::kFloats)
        {
            add(BIND_ROTATION_PARAM, index);
            if (suffix[0] != '\0')
            {
                AddFloatProperty(suffix, index);
            }
        }
        return;
    }
    if ((name == "$Time" || name == "$Blend") && scalar)
    {
        add(name == "$Time" ? BIND_TIME : BIND_BLEND, 0);
        return;
    }
    if (const int32_t kind = FindNamedKind(name, kVectorConstants); kind != BIND_NONE)
    {
        if (vector)
        {
            add(kind, 0);
        }
        return;
    }
    if (name.find("FogColor") != std::string::npos)
    {
        if (vector)
        {
            add(BIND_FOG_COLOR, 0);
            m_handlesFog = m_handlesFog || !vertexStage;
        }
        return;
    }
    if (const int32_t kind = FindNamedKind(name, kMatrixConstants); kind != BIND_NONE)
    {
        if (matrix)
        {
            add(kind, 0);
        }
        return;
    }
    if (name == "$BoneMatrices")
    {
        if (bones)
        {
            m_boneCount = int32_t(desc.elements);
            add(BIND_BONE_MATRICES, int32_t(desc.elements));
        }
        return;
    }
    if (name == "$BoneMatrices2")
    {
        if (bones)
        {
            if (m_boneCount != int32_t(desc.elements))
            {
                Log(COLOR_RED, "BoneMatrice2 requires BoneMatrices array of the same size");
                return;
            }
            add(BIND_BONE_MATRICES2, m_boneCount);
        }
        return;
    }
    if (sampler && scan("$Texture%d_%255s") && index >= 0 && index < ShaderParameterBlock::kTextureSlots)
    {
        add(BIND_TEXTURE, index);
        if (suffix[0] != '\0')
        {
            AddTextureProperty(name.c_str() + 1, index);
        }
        return;
    }
    if (name == "$SpecularSource" && record)
    {
        m_usesSpecularSource = true;
        add(BIND_SPECULAR_SOURCE, -1);
        return;
    }
    if (name == "$Lights" && record)
    {
        add(BIND_LIGHTS, std::min(int32_t(desc.elements), 4));
    }
}

namespace hlslhardwareshader
{

// What one draw's constants are worked out from: the material, the shader clock, the world
// matrix (its inverse made once, on first need) and the material's light set.
class DrawInputs
{
public:
    explicit DrawInputs(CMaterial& drawMaterial)
        : material(drawMaterial), block(drawMaterial.parameters), world(Identity())
    {
        const float* times = GetShaderTimeValues();
        t = times[1];
        g = times[2];
        s = material.startTime;
        world = material.worldMatrix ? ToM4(*material.worldMatrix) : Identity();
        lit = rendererhost::ReadLights(material.lights, lights);
    }

    const M4& InverseWorld()
    {
        if (!m_haveInverse)
        {
            m_inverseWorld = Inverse(world);
            m_haveInverse = true;
        }
        return m_inverseWorld;
    }

    // Q: the inverse view-projection carried by the inverse of W (object space).
    M4 ObjectFromClip()
    {
        M4 viewProjection = Multiply(ToM4(GetViewMatrix()), ToM4(rGetProjectionMatrix()));
        return Multiply(Inverse(viewProjection), InverseWorld());
    }

    // A light's position in object space; a directional light stands a million units out
    // along its vector.
    void LocalPosition(const float position[4], float out[4])
    {
        float p[4] = {position[0], position[1], position[2], position[3]};
        if (p[3] == 0.0f)
        {
            for (int32_t c = 0; c < 3; ++c)
                p[c] *= 1000000.0f;
            p[3] = 1.0f;
        }
        const M4& w = InverseWorld();
        for (int32_t c = 0; c < 4; ++c)
            out[c] = p[0] * w.m[0][c] + p[1] * w.m[1][c] + p[2] * w.m[2][c] + p[3] * w.m[3][c];
    }

    CMaterial& material;
    const ShaderParameterBlock& block;
    float t = 0.0f;
    float g = 0.0f;
    float s = 0.0f;
    M4 world;
    // The material's lights as the shader constants read them.
    ShaderLightSet lights;
    bool lit = false;

private:
    bool m_haveInverse = false;
    M4 m_inverseWorld;
};

using ConstantValues = float[16][4];

void SetEmptyAttenuation(float out[4])
{
    SetVector(out, 1.0f, 0.0f, 0.0f, 0.0f);
}

// A program's matrices are packed by columns: register i holds column i, so that
// mul(position, matrix) takes the row vector through the matrix.
void FillMatrixColumns(int32_t kind, const M4& world, ConstantValues& values)
{
    M4 matrix = kind == CHLSLHardwareShader::BIND_MODEL_VIEW        ? ToM4(rGetModelView())
                : kind == CHLSLHardwareShader::BIND_MODEL_VIEW_PROJ ? ToM4(rGetModelViewProjection())
                : kind == CHLSLHardwareShader::BIND_MODEL_TO_WORLD  ? world
                                                                    : ToM4(rGetProjectionMatrix());
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            values[column][row] = matrix.m[row][column];
}

// The material's times and parameter block; returns the registers filled.
uint32_t FillParameterValues(int32_t kind, int32_t n, const DrawInputs& draw, ConstantValues& values)
{
    const float t = draw.t;
    const float g = draw.g;
    const float s = draw.s;
    const ShaderParameterBlock& block = draw.block;
    uint32_t registers = 1;
    switch (kind)
    {
    case CHLSLHardwareShader::BIND_TIME:
        SetVector(values[0], t - s, t - s, t - s, t - s);
        break;
    case CHLSLHardwareShader::BIND_FLOAT_PARAM_TIME_SINE:
    {
        float a = 2.0f * kPi * (t - s) * block.floats[n];
        SetVector(values[0], std::sin(a), std::cos(a), 0.0f, 0.0f);
        break;
    }
    case CHLSLHardwareShader::BIND_FRAME_TIME:
        SetVector(values[0], g, g, g, g);
        break;
    case CHLSLHardwareShader::BIND_FLOAT_PARAM:
        SetVector(values[0], block.floats[n], block.floats[n], block.floats[n], block.floats[n]);
        break;
    case CHLSLHardwareShader::BIND_FLOAT_PARAMS:
        registers = uint32_t(std::min(n, ShaderParameterBlock::kFloats));
        for (uint32_t k = 0; k < registers; ++k)
        {
            values[k][0] = block.floats[k];
        }
        break;
    case CHLSLHardwareShader::BIND_VECTOR_PARAM:
    case CHLSLHardwareShader::BIND_CONSTANT_COLOR:
        std::memcpy(values[0], block.vectors[n], sizeof values[0]);
        break;
    case CHLSLHardwareShader::BIND_VECTOR_PARAMS:
        registers = uint32_t(std::min(n, ShaderParameterBlock::kVectors));
        std::memcpy(values, block.vectors, sizeof(float) * 4 * registers);
        break;
    case CHLSLHardwareShader::BIND_VECTOR_PARAM_REFLECTION_DRIFT:
    {
        float a = block.vectors[n][1] * kPi / 180.0f + (g - s) * block.vectors[n][0];
        SetVector(values[0], std::sin(a), std::cos(a), -std::sin(a), -std::cos(a));
        break;
    }
    case CHLSLHardwareShader::BIND_ROTATION_PARAM:
    {
        float a = block.floats[n] * kPi / 180.0f;
        SetVector(values[0], std::sin(a), std::cos(a), -std::sin(a), -std::cos(a));
        break;
    }
    default:
        break;
    }
    return registers;
}

// Sends a bone binding's matrices (three registers each) straight to the device, through the
// material's palette; nothing is sent when the set is missing or a palette entry is out of range.
void UploadBoneMatrices(platform::RenderDevice& device, const CHLSLHardwareShader::Binding& binding,
                        const CMaterial& material)
{
    const int32_t n = binding.argument;
    const bool toVertex = binding.vertexStage != 0;
    const bool second = binding.kind == CHLSLHardwareShader::BIND_BONE_MATRICES2;
    const float* set = second ? ((material.flags & MATERIAL_SECOND_BONE_SET) ? material.clipPlanes : nullptr)
                              : material.boneMatrices;
    if (set == nullptr)
    {
        Log(COLOR_RED, second ? "Bone matrices (2nd set) required but not provided"
                              : "Bone matrices required but not provided");
        return;
    }
    int32_t m = std::min(n, int32_t(material.boneCount));
    std::vector<float> bones(size_t(m) * 12);
    for (int32_t k = 0; k < m; ++k)
    {
        int32_t source = material.bonePalette ? material.bonePalette[k] : k;
        if (source >= int32_t(material.boneCount))
        {
            // A palette entry past the material's matrices would read foreign memory.
            Log(COLOR_RED, "Bone palette entry %d selects bone %d of %d: no bones sent", int(k), int(source),
                int(material.boneCount));
            m = -1;
            break;
        }
        std::memcpy(&bones[size_t(k) * 12], set + size_t(source) * 12, sizeof(float) * 12);
    }
    if (m <= 0 || uint32_t(m) * 3 > binding.registerCount)
    {
        return;
    }
    toVertex ? device.SetVertexShaderConstantF(uint32_t(binding.registerIndex), bones.data(), uint32_t(m) * 3)
             : device.SetPixelShaderConstantF(uint32_t(binding.registerIndex), bones.data(), uint32_t(m) * 3);
}

// The clip planes in object space, the first ones (and the third of three) normalised;
// returns the registers filled.
uint32_t FillScreenPlanes(int32_t n, DrawInputs& draw, ConstantValues& values)
{
    M4 q = draw.ObjectFromClip();
    const uint32_t registers = uint32_t(std::min(n, 4));
    for (uint32_t row = 0; row < registers; ++row)
    {
        std::memcpy(values[row], q.m[row], sizeof values[row]);
        if (row < 2 || (row == 2 && n == 3))
        {
            float length =
                std::sqrt(q.m[row][0] * q.m[row][0] + q.m[row][1] * q.m[row][1] + q.m[row][2] * q.m[row][2]);
            if (length > 0.0f)
            {
                SetVector(values[row], q.m[row][0] / length, q.m[row][1] / length, q.m[row][2] / length,
                          0.0f);
            }
            else
            {
                SetVector(values[row], 1.0f, 0.0f, 0.0f, 0.0f);
            }
        }
    }
    return registers;
}

// The viewport and the eye, in object or world space.
void FillViewValues(int32_t kind, DrawInputs& draw, ConstantValues& values)
{
    switch (kind)
    {
    case CHLSLHardwareShader::BIND_VIEWPORT:
    {
        ViewportRect viewport = GetViewport();
        SetVector(values[0], float(viewport.x), float(viewport.y), float(viewport.width),
                  float(viewport.height));
        break;
    }
    case CHLSLHardwareShader::BIND_EYE_IN_OBJECT_SPACE:
        std::memcpy(values[0], draw.ObjectFromClip().m[3], sizeof values[0]);
        break;
    case CHLSLHardwareShader::BIND_EYE_IN_WORLD_SPACE:
        if (gViewCamera != nullptr)
        {
            CVector3 eye = gViewCamera->GetPosition();
            SetVector(values[0], eye.x, eye.y, eye.z, 1.0f);
        }
        else
        {
            SetVector(values[0], 0.0f, 0.0f, 0.0f, 1.0f);
        }
        break;
    default:
        break;
    }
}

// Entries beyond the held lights (all of them without a light set) are empty:
// zeros, attenuation (1, 0, 0, 0). Returns the registers filled.
uint32_t FillLightTable(int32_t kind, int32_t n, DrawInputs& draw, std::vector<float>& table)
{
    const uint32_t registers = uint32_t(std::max(n, 0));
    table.assign(size_t(registers) * 4, 0.0f);
    for (uint32_t k = 0; k < registers; ++k)
    {
        float* entry = &table[size_t(k) * 4];
        const bool held = draw.lit && int32_t(k) < draw.lights.count;
        if (kind == CHLSLHardwareShader::BIND_LIGHT_ATTENUATION_TABLE && held)
            std::memcpy(entry, draw.lights.attenuations[k], 16);
        else if (kind == CHLSLHardwareShader::BIND_LIGHT_ATTENUATION_TABLE)
            SetEmptyAttenuation(entry);
        else if (held && kind == CHLSLHardwareShader::BIND_LIGHT_COLOR_TABLE)
            std::memcpy(entry, draw.lights.colors[k], 16);
        else if (held)
            draw.LocalPosition(draw.lights.positions[k], entry);
    }
    return registers;
}

// The light set's values other than its tables; returns the registers filled, none for a
// record that needs a light set the material lacks.
uint32_t FillLightValues(int32_t kind, int32_t n, DrawInputs& draw, ConstantValues& values)
{
    const ShaderLightSet& lights = draw.lights;
    const bool lit = draw.lit;
    switch (kind)
    {
    case CHLSLHardwareShader::BIND_AMBIENT:
        // The light set's ambient colour; without one plain white.
        if (lit)
            std::memcpy(values[0], lights.ambient, sizeof values[0]);
        else
            SetVector(values[0], 1.0f, 1.0f, 1.0f, 1.0f);
        return 1;
    case CHLSLHardwareShader::BIND_BEST_LIGHTS_INTENSITY:
        for (int32_t k = 0; lit && k < lights.count && k < 4; ++k)
            values[0][k] =
                0.239f * lights.colors[k][0] + 0.686f * lights.colors[k][1] + 0.075f * lights.colors[k][2];
        return 1;
    case CHLSLHardwareShader::BIND_SPECULAR_SOURCE:
        if (!lit)
            return 0;
        draw.LocalPosition(lights.dominantPosition, values[0]);
        std::memcpy(values[1], lights.dominantColor, sizeof values[1]);
        std::memcpy(values[2], lights.dominantAttenuation, sizeof values[2]);
        values[2][3] = 0.0f;
        return 3;
    case CHLSLHardwareShader::BIND_LIGHTS:
        // One record (position, colour, attenuation) per light; only with a light set.
        if (!lit)
            return 0;
        for (int32_t k = 0; k < std::clamp(n, 0, 4); ++k)
        {
            if (k < lights.count)
            {
                draw.LocalPosition(lights.positions[k], values[3 * k]);
                std::memcpy(values[3 * k + 1], lights.colors[k], sizeof values[0]);
                std::memcpy(values[3 * k + 2], lights.attenuations[k], sizeof values[0]);
            }
            else
            {
                SetEmptyAttenuation(values[3 * k + 2]);
            }
        }
        return uint32_t(std::clamp(n, 0, 4)) * 3;
    default:
        return 1;
    }
}

// The fog colour, and the fog range scaled into object space (far away without fog).
void FillFogValues(int32_t kind, const DrawInputs& draw, ConstantValues& values)
{
    const FogState* fog = gCurrentFogState;
    if (kind == CHLSLHardwareShader::BIND_FOG_COLOR)
    {
        if (fog != nullptr && fog->on)
        {
            SetVector(values[0], fog->color[0], fog->color[1], fog->color[2], 1.0f);
        }
        return;
    }
    if (fog != nullptr && fog->on)
    {
        const M4& world = draw.world;
        float k = 1.0f;
        if (draw.material.worldMatrix != nullptr)
        {
            float length = std::sqrt(world.m[0][0] * world.m[0][0] + world.m[0][1] * world.m[0][1] +
                                     world.m[0][2] * world.m[0][2]);
            k = length > 0.0f ? 1.0f / length : 1.0f;
        }
        SetVector(values[0], k * fog->start, k * fog->end, k * (fog->end - fog->start), k * fog->end);
    }
    else
    {
        SetVector(values[0], 100000.0f, 1000000.0f, 1000000.0f, 1000000.0f);
    }
}

// The material's alpha scale, and the blend factors its alpha test and alpha source give.
void FillBlendValues(int32_t kind, const CMaterial& material, ConstantValues& values)
{
    if (kind == CHLSLHardwareShader::BIND_BLEND)
    {
        SetVector(values[0], material.alphaScale,
                  (material.flags & MATERIAL_ALPHA_FROM_TEXTURE) ? 1.0f : 0.0f, 0.0f, 0.0f);
        return;
    }
    const bool less = material.blendRow < kBlendRowCount && gBlendRows[material.blendRow].alphaTestLess != 0;
    const float a = material.alphaScale;
    if (material.flags & MATERIAL_ALPHA_FROM_TEXTURE)
    {
        less ? SetVector(values[0], a, 1.0f - a, 0.0f, 1.0f) : SetVector(values[0], a, 0.0f, 0.0f, 0.0f);
    }
    else
    {
        SetVector(values[0], 0.0f, less ? 1.0f - a : a, 0.0f, 0.0f);
    }
}

} // namespace hlslhardwareshader

void CHLSLHardwareShader::SetParameters(CMaterial& material)
{
    using namespace hlslhardwareshader;
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
    {
        return;
    }
    DrawInputs draw(material);
    std::vector<float> table;
    for (const Binding& binding : m_bindings)
    {
        ConstantValues values = {};
        const float* data = &values[0][0];
        uint32_t registers = 1;
        bool toVertex = binding.vertexStage != 0;
        const int32_t n = binding.argument;
        switch (binding.kind)
        {
        case BIND_MODEL_VIEW:
        case BIND_MODEL_VIEW_PROJ:
        case BIND_MODEL_TO_WORLD:
        case BIND_PROJECTION:
            FillMatrixColumns(binding.kind, draw.world, values);
            registers = 4;
            toVertex = true;
            break;
        case BIND_TIME:
        case BIND_FLOAT_PARAM_TIME_SINE:
        case BIND_FRAME_TIME:
        case BIND_FLOAT_PARAM:
        case BIND_FLOAT_PARAMS:
        case BIND_VECTOR_PARAM:
        case BIND_CONSTANT_COLOR:
        case BIND_VECTOR_PARAMS:
        case BIND_VECTOR_PARAM_REFLECTION_DRIFT:
        case BIND_ROTATION_PARAM:
            registers = FillParameterValues(binding.kind, n, draw, values);
            break;
        case BIND_TEXTURE:
            rBindTexture(binding.registerIndex, draw.block.textureSlots[n]);
            gBoundSamplers.push_back(binding.registerIndex);
            continue;
        case BIND_BONE_MATRICES:
        case BIND_BONE_MATRICES2:
            UploadBoneMatrices(*device, binding, material);
            continue;
        case BIND_SCREEN_PLANES:
            registers = FillScreenPlanes(n, draw, values);
            break;
        case BIND_VIEWPORT:
        case BIND_EYE_IN_OBJECT_SPACE:
        case BIND_EYE_IN_WORLD_SPACE:
            FillViewValues(binding.kind, draw, values);
            break;
        case BIND_LIGHT_COLOR_TABLE:
        case BIND_LIGHT_POSITION_TABLE:
        case BIND_LIGHT_ATTENUATION_TABLE:
            registers = FillLightTable(binding.kind, n, draw, table);
            data = table.data();
            break;
        case BIND_AMBIENT:
        case BIND_BEST_LIGHTS_INTENSITY:
        case BIND_SPECULAR_SOURCE:
        case BIND_LIGHTS:
            registers = FillLightValues(binding.kind, n, draw, values);
            break;
        case BIND_FOG_COLOR:
        case BIND_FOG_PARAMS:
            FillFogValues(binding.kind, draw, values);
            break;
        case BIND_BLEND:
        case BIND_BLEND_FACTORS:
            FillBlendValues(binding.kind, material, values);
            break;
        default:
            continue;
        }
        // Never past the register room the program has for the constant.
        registers = std::min(registers, std::max(binding.registerCount, 1u));
        if (registers == 0 || binding.registerIndex < 0)
        {
            continue;
        }
        toVertex ? device->SetVertexShaderConstantF(uint32_t(binding.registerIndex), data, registers)
                 : device->SetPixelShaderConstantF(uint32_t(binding.registerIndex), data, registers);
    }
}

bool CHLSLHardwareShader::BeginPass(CMaterial& material, int32_t)
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
    {
        return true;
    }
    if (m_vertexProgram)
    {
        device->SetVertexShader(m_vertexProgram.get());
    }
    if (m_pixelProgram)
    {
        device->SetPixelShader(m_pixelProgram.get());
    }
    SetParameters(material);
    if (material.stream0 != nullptr)
    {
        material.stream0->BindStream(0, 0);
    }
    if (material.stream1 != nullptr)
    {
        material.stream1->BindStream(1, 0);
    }
    if (material.vertexDeclaration != CMaterial::kNoVertexDeclaration)
    {
        device->SetVertexDeclaration(gHardwareShaderManager.GetVertexDeclaration(material.vertexDeclaration));
    }
    if (m_usesPointSprites)
    {
        device->SetRenderState(platform::RenderState::PointSpriteEnable, 1);
    }
    return true;
}

void CHLSLHardwareShader::EndPass(CMaterial& material)
{
    using namespace hlslhardwareshader;
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
    {
        gBoundSamplers.clear();
        return;
    }
    if (m_usesPointSprites)
    {
        device->SetRenderState(platform::RenderState::PointScaleEnable, 0);
        device->SetRenderState(platform::RenderState::PointSpriteEnable, 0);
    }
    if (material.stream0 != nullptr)
    {
        device->SetStreamSource(0, nullptr, 0, 0);
    }
    if (material.stream1 != nullptr)
    {
        device->SetStreamSource(1, nullptr, 0, 0);
    }
    for (int32_t sampler : gBoundSamplers)
    {
        rBindTexture(sampler, nullptr);
    }
    gBoundSamplers.clear();
    if (m_vertexProgram)
    {
        device->SetVertexShader(nullptr);
    }
    if (m_pixelProgram)
    {
        device->SetPixelShader(nullptr);
    }
}
