// The HLSL compile service: DX9-style vertex and pixel shader sources (with effect-file
// syntax, "$" names, macros and includes) become GLSL programs for the OpenGL backend, with a
// constant table shaped like the one the engine reads: every global lives in a float4
// register file (`vs_c[]` / `ps_c[]`) exactly where Direct3D 9 would put it.
#pragma once

#include "platform/RenderTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform
{

enum class HlslStage
{
    Vertex,
    Pixel,
};

struct HlslMacro
{
    std::string name;
    std::string value;
};

// Opens the file an #include names; false when it cannot be read.
class HlslIncludeHandler
{
public:
    virtual ~HlslIncludeHandler() = default;
    virtual bool Open(const char* name, std::string& contents) = 0;
};

enum class HlslRegisterSet
{
    Bool,
    Int4,
    Float4,
    Sampler,
};

enum class HlslParameterClass
{
    Scalar,
    Vector,
    MatrixRows,
    MatrixColumns,
    Object,
    Struct,
};

enum class HlslParameterType
{
    Void,
    Bool,
    Int,
    Float,
    Sampler1D,
    Sampler2D,
    Sampler3D,
    SamplerCube,
};

// One constant as the engine binds it. Rows and columns are those of the HLSL type
// (float4x3: 4 rows, 3 columns); a structure reports rows 1 and its total component count as
// columns. Bytes = 4 x rows x columns x elements.
struct HlslConstantDesc
{
    std::string name;
    HlslRegisterSet registerSet = HlslRegisterSet::Float4;
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0;
    HlslParameterClass parameterClass = HlslParameterClass::Scalar;
    HlslParameterType type = HlslParameterType::Float;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint32_t elements = 0;
    uint32_t structMembers = 0;
    uint32_t bytes = 0;
};

// Vertex input usages: a shader's input semantics are matched against the engine's vertex
// declarations, so they are one numbering.
using HlslUsage = RenderDeclUsage;

struct HlslSemantic
{
    HlslUsage usage = HlslUsage::Position;
    uint32_t index = 0;
};

// Vertex attribute location of an input semantic in the programs this service makes
// (the fixed-function pipeline's locations where it has that input); -1 for none.
int GetHlslAttributeLocation(const HlslSemantic& semantic);

// What a device needs to create a shader object: GLSL 4.50 text of one stage, the size of
// its register file and the texture unit each sampler register reads.
struct HlslShaderCode
{
    HlslStage stage = HlslStage::Vertex;
    std::string glsl;
    uint32_t constantRegisters = 0;
};

struct HlslCompileRequest
{
    const char* source = nullptr;
    size_t length = 0;
    std::vector<HlslMacro> macros;
    HlslIncludeHandler* includes = nullptr; // null: every #include fails
    const char* entryPoint = "main";
    const char* profile = "ps_2_0"; // vs_* or ps_* chooses the stage
    // Pixel stage of a point-sprite program: its texture coordinates are the point's own
    // (gl_PointCoord), as point sprites replace every set across the point.
    bool pointSprite = false;
};

struct HlslCompileResult
{
    bool ok = false;
    std::string messages; // errors and warnings of every step, empty when there were none
    HlslShaderCode code;
    std::vector<HlslConstantDesc> constants; // the constants the program reads, in declaration order
    std::vector<HlslSemantic> inputs;        // vertex stage: the input semantics it reads
};

// Compiles one stage. A failed compile leaves ok false with the reasons in messages.
bool CompileHlsl(const HlslCompileRequest& request, HlslCompileResult& result);

// Time spent in each step since the process started (seconds): our front end, glslang and
// SPIRV-Cross. For measurements only.
struct HlslCompileTimes
{
    double frontEnd = 0.0;
    double glslang = 0.0;
    double spirvCross = 0.0;
};
HlslCompileTimes GetHlslCompileTimes();

} // namespace platform
