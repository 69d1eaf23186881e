// The HLSL compile service's back half: SPIRV-Cross turns a stage's SPIR-V into GLSL 4.50
// whose globals are one float4 register file (`vs_c[]` or `ps_c[]`), whose stage interfaces
// are named by semantic so the stages link, and whose inputs sit at the attribute locations
// of their semantics; its reflection gives the constant table.
#include "platform/HlslCompilerInternal.h"

#include "platform/Clock.h"

#include <spirv_cross/spirv_glsl.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

namespace platform::hlsl_compiler
{

namespace
{

// Undoes RenameDollars for a leading prefix: "dlr_World" is reported as "$World". A name without
// the prefix is returned as it is.
std::string EngineName(const std::string& name)
{
    size_t length = std::char_traits<char>::length(kDollarPrefix);
    if (name.compare(0, length, kDollarPrefix) == 0)
    {
        // Appended rather than concatenated: gcc 12 misreads the concatenation's bounds.
        std::string engineName(1, '$');
        engineName.append(name, length, std::string::npos);
        return engineName;
    }
    return name;
}

// Splits a semantic into usage and index, ignoring case: "TexCoord3" gives TexCoord and 3,
// "SV_POSITION" gives Position and 0. On false the usage is untouched but the index has already
// been written, so callers must test the result before using the semantic.
bool ParseSemantic(std::string text, HlslSemantic& semantic)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    size_t digits = text.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1])))
    {
        --digits;
    }
    semantic.index = digits < text.size() ? uint32_t(std::atoi(text.c_str() + digits)) : 0;
    std::string base = text.substr(0, digits);
    if (base.compare(0, 3, "SV_") == 0)
    {
        base = base.substr(3);
    }
    static const struct
    {
        const char* name;
        HlslUsage usage;
    } kUsages[] = {
        {"POSITION", HlslUsage::Position},
        {"BLENDWEIGHT", HlslUsage::BlendWeight},
        {"BLENDINDICES", HlslUsage::BlendIndices},
        {"NORMAL", HlslUsage::Normal},
        {"PSIZE", HlslUsage::PSize},
        {"TEXCOORD", HlslUsage::TexCoord},
        {"TANGENT", HlslUsage::Tangent},
        {"BINORMAL", HlslUsage::Binormal},
        {"TESSFACTOR", HlslUsage::TessFactor},
        {"POSITIONT", HlslUsage::PositionT},
        {"COLOR", HlslUsage::Color},
        {"FOG", HlslUsage::Fog},
        {"DEPTH", HlslUsage::Depth},
        {"SAMPLE", HlslUsage::Sample},
    };
    for (const auto& entry : kUsages)
    {
        // Whole names are compared, so "POSITIONT" is not taken for "POSITION".
        if (base == entry.name)
        {
            semantic.usage = entry.usage;
            return true;
        }
    }
    return false;
}

// Gives vertex outputs and pixel inputs the same name for the same semantic text, as in
// "v_TEXCOORD0", because the two stages link by name. Upper case makes spellings that differ in
// case agree, and any character that GLSL might refuse becomes "_".
std::string InterfaceName(const std::string& semantic)
{
    std::string name = "v_";
    for (char c : semantic)
    {
        name += std::isalnum(static_cast<unsigned char>(c))
                    ? char(std::toupper(static_cast<unsigned char>(c)))
                    : '_';
    }
    return name;
}

// Builds the table entry of one global from its place in the uniform block. `member` must be a
// valid index into block.member_types.
HlslConstantDesc DescribeMember(const spirv_cross::CompilerGLSL& glsl, const spirv_cross::SPIRType& block,
                                uint32_t member)
{
    using spirv_cross::SPIRType;
    HlslConstantDesc desc;
    desc.name = EngineName(glsl.get_member_name(block.self, member));
    const SPIRType& type = glsl.get_type(block.member_types[member]);
    uint32_t offset = glsl.type_struct_member_offset(block, member);
    size_t size = glsl.get_declared_struct_member_size(block, member);
    desc.registerSet = HlslRegisterSet::Float4;
    // A register is 16 bytes. A float3 at offset 32 is register 2, and its 12 bytes round up to
    // one register; a float4x4 of 64 bytes takes four.
    desc.registerIndex = offset / 16;
    desc.registerCount = uint32_t((size + 15) / 16);
    desc.elements = 1;
    for (uint32_t length : type.array)
    {
        // Dimensions multiply, so [2][3] counts 6. A length of 0 counts as 1, which keeps the
        // product and the byte count from becoming 0.
        desc.elements *= std::max(length, 1u);
    }
    switch (type.basetype)
    {
    case SPIRType::Boolean:
        desc.type = HlslParameterType::Bool;
        break;
    case SPIRType::Int:
    case SPIRType::UInt:
        desc.type = HlslParameterType::Int;
        break;
    case SPIRType::Struct:
        desc.type = HlslParameterType::Void;
        break;
    default:
        desc.type = HlslParameterType::Float;
        break;
    }
    if (type.basetype == SPIRType::Struct)
    {
        desc.parameterClass = HlslParameterClass::Struct;
        desc.structMembers = uint32_t(type.member_types.size());
        desc.rows = 1;
        // Counts components without padding. A structure of "float4x3 m; float2 uv[2];" has 12 + 4
        // = 16, so it reports 64 bytes although it fills 5 registers, or 80 bytes, of the file.
        uint32_t components = 0;
        for (uint32_t m = 0; m < type.member_types.size(); ++m)
        {
            const SPIRType& part = glsl.get_type(type.member_types[m]);
            uint32_t count = part.vecsize * part.columns;
            for (uint32_t length : part.array)
            {
                count *= std::max(length, 1u);
            }
            components += count;
        }
        desc.columns = components;
    }
    else if (type.columns > 1)
    {
        // SPIR-V counts HLSL's rows as its columns; HLSL's default column-major layout
        // arrives decorated RowMajor.
        desc.rows = type.columns;
        desc.columns = type.vecsize;
        // A default float4x3 arrives as four SPIR-V columns of three components, decorated
        // RowMajor. It is reported as 4 rows, 3 columns and MatrixColumns, and takes 3 registers,
        // the same count that TypeSizes gave it in the front end.
        bool columnMajor = glsl.has_member_decoration(block.self, member, spv::DecorationRowMajor);
        desc.parameterClass =
            columnMajor ? HlslParameterClass::MatrixColumns : HlslParameterClass::MatrixRows;
    }
    else
    {
        desc.rows = 1;
        desc.columns = type.vecsize;
        desc.parameterClass = type.vecsize > 1 ? HlslParameterClass::Vector : HlslParameterClass::Scalar;
    }
    desc.bytes = 4 * desc.rows * desc.columns * desc.elements;
    return desc;
}

HlslConstantDesc DescribeSampler(const spirv_cross::CompilerGLSL& glsl, const spirv_cross::Resource& resource)
{
    HlslConstantDesc desc;
    desc.name = EngineName(glsl.get_name(resource.id));
    const spirv_cross::SPIRType& type = glsl.get_type(resource.type_id);
    desc.registerSet = HlslRegisterSet::Sampler;
    // The binding is the sampler register: the front end's "register(s3)" reaches this point as
    // binding 3.
    desc.registerIndex = glsl.get_decoration(resource.id, spv::DecorationBinding);
    desc.elements = 1;
    for (uint32_t length : type.array)
    {
        desc.elements *= std::max(length, 1u);
    }
    // One sampler register per array element, so an array of four at s2 covers s2 to s5.
    desc.registerCount = desc.elements;
    desc.parameterClass = HlslParameterClass::Object;
    switch (type.image.dim)
    {
    case spv::Dim1D:
        desc.type = HlslParameterType::Sampler1D;
        break;
    case spv::Dim3D:
        desc.type = HlslParameterType::Sampler3D;
        break;
    case spv::DimCube:
        desc.type = HlslParameterType::SamplerCube;
        break;
    default:
        desc.type = HlslParameterType::Sampler2D;
        break;
    }
    desc.rows = 1;
    desc.columns = 1;
    desc.bytes = 4 * desc.elements;
    return desc;
}

// Compare functions numbered as the render states number them; 0 is no test.
const char* const kAlphaTestGlsl = "    float alpha8 = floor(clamp(dx_Color0.a, 0.0, 1.0) * 255.0 + 0.5);\n"
                                   "    bool pass = true;\n"
                                   "    switch (dx_AlphaFunc)\n    {\n"
                                   "    case 1: pass = false; break;\n"
                                   "    case 2: pass = alpha8 < dx_AlphaRef; break;\n"
                                   "    case 3: pass = alpha8 == dx_AlphaRef; break;\n"
                                   "    case 4: pass = alpha8 <= dx_AlphaRef; break;\n"
                                   "    case 5: pass = alpha8 > dx_AlphaRef; break;\n"
                                   "    case 6: pass = alpha8 != dx_AlphaRef; break;\n"
                                   "    case 7: pass = alpha8 >= dx_AlphaRef; break;\n"
                                   "    default: break;\n    }\n"
                                   "    if (!pass)\n        discard;\n";

// The vertex program's PSIZE output, kept as a plain variable that main() hands on.
constexpr const char* kPointSizeName = "dx_PointSize";

// A pixel input of a point sprite that takes the point's coordinates: its name and width.
struct PointCoordInput
{
    // The GLSL name, which must equal the one given to the input with set_name, since
    // FeedFromPointCoord searches the text for it.
    std::string name;
    uint32_t width = 2;
};

// "in vecN name;" becomes a plain global that main() fills from gl_PointCoord before the
// program runs; false when the declaration is not found.
bool FeedFromPointCoord(std::string& text, const PointCoordInput& input, std::string& assignments)
{
    const std::string type = input.width == 1 ? "float" : "vec" + std::to_string(input.width);
    // The search is for the exact text that SPIRV-Cross prints, for example "in vec2
    // v_TEXCOORD0;". Without a match, both the program and the assignments stay as they were.
    const std::string declaration = "in " + type + " " + input.name + ";";
    const size_t at = text.find(declaration);
    if (at == std::string::npos)
        return false;
    text.replace(at, declaration.size(), type + " " + input.name + ";");
    static const char* const kValues[] = {"gl_PointCoord.x", "gl_PointCoord", "vec3(gl_PointCoord, 0.0)",
                                          "vec4(gl_PointCoord, 0.0, 1.0)"};
    // The index is the width less one: width 1 takes the x coordinate alone, while widths 3 and 4
    // pad the pair to (x, y, 0) and (x, y, 0, 1). The clamp keeps the index inside the table.
    assignments += "    " + input.name + " = " + kValues[std::clamp(input.width, 1u, 4u) - 1] + ";\n";
    return true;
}

bool Translate(std::vector<uint32_t> spirv, HlslStage stage, bool pointSprite, HlslCompileResult& result)
{
    // The reflection, names and decorations below must be settled before compile(), which prints
    // the GLSL from them. What SPIRV-Cross cannot express, such as the new main(), is edited into
    // the text afterwards.
    spirv_cross::CompilerGLSL glsl(std::move(spirv));
    spirv_cross::ShaderResources resources = glsl.get_shader_resources();
    const bool vertex = stage == HlslStage::Vertex;
    const char* file = vertex ? "vs_c" : "ps_c";

    // Constants first (the register file), then samplers, as the engine binds them.
    uint32_t registers = 0;
    for (const spirv_cross::Resource& buffer : resources.uniform_buffers)
    {
        const spirv_cross::SPIRType& block = glsl.get_type(buffer.base_type_id);
        // Holds the indices of block members that the program reads. Globals outside it get no
        // table entry, though they still occupy their place in the register file.
        std::set<uint32_t> active;
        for (const spirv_cross::BufferRange& range : glsl.get_active_buffer_ranges(buffer.id))
        {
            active.insert(range.index);
        }
        for (uint32_t member = 0; member < block.member_types.size(); ++member)
        {
            if (active.count(member) != 0)
            {
                result.constants.push_back(DescribeMember(glsl, block, member));
            }
        }
        // Size of the whole block in registers, unread members included: 100 bytes make (100 + 15)
        // / 16 = 7. The full size is needed because the members keep their offsets.
        registers = std::max(registers, uint32_t((glsl.get_declared_struct_size(block) + 15) / 16));
        // Turns the block into a plain vec4 array. The instance and its type both receive the file
        // name, so the array is called "vs_c" or "ps_c" in the GLSL.
        glsl.flatten_buffer_block(buffer.id);
        glsl.set_name(buffer.id, file);
        glsl.set_name(buffer.base_type_id, file);
        // Only one register file per stage: any other buffer would clash with it.
        break;
    }
    for (const spirv_cross::Resource& sampler : resources.sampled_images)
    {
        result.constants.push_back(DescribeSampler(glsl, sampler));
    }

    std::vector<PointCoordInput> pointCoords;
    for (const spirv_cross::Resource& input : resources.stage_inputs)
    {
        const std::string& semanticText =
            glsl.get_decoration_string(input.id, spv::DecorationHlslSemanticGOOGLE);
        HlslSemantic semantic;
        bool known = ParseSemantic(semanticText, semantic);
        if (vertex)
        {
            int location = known ? GetHlslAttributeLocation(semantic) : -1;
            if (known)
            {
                // A recognised semantic is listed even when it has no attribute location.
                // BINORMAL0, for instance, is reported as an input and also draws the warning
                // below.
                result.inputs.push_back(semantic);
            }
            if (location >= 0)
            {
                // Replaces the location that glslang assigned by itself, which says nothing about
                // the semantic, with the one from GetHlslAttributeLocation.
                glsl.set_decoration(input.id, spv::DecorationLocation, uint32_t(location));
            }
            else
            {
                result.messages +=
                    "warning: vertex input " + semanticText + " has no attribute; it reads 0\n";
                glsl.unset_decoration(input.id, spv::DecorationLocation);
            }
            // Vertex inputs start with "a_", so an input and an output that share a semantic, say
            // TEXCOORD0, do not collide in one program.
            glsl.set_name(input.id, "a_" + InterfaceName(semanticText).substr(2));
        }
        else
        {
            // The stages are compiled apart, so their automatic locations need not agree. With the
            // location gone, OpenGL matches the input to the vertex output by name; the vertex
            // outputs below lose theirs for the same reason.
            glsl.unset_decoration(input.id, spv::DecorationLocation);
            glsl.set_name(input.id, InterfaceName(semanticText));
            if (pointSprite && known && semantic.usage == HlslUsage::TexCoord)
                pointCoords.push_back({InterfaceName(semanticText), glsl.get_type(input.type_id).vecsize});
        }
    }
    bool hasColor0 = false;
    bool writesPointSize = false;
    for (const spirv_cross::Resource& output : resources.stage_outputs)
    {
        const std::string& semanticText =
            glsl.get_decoration_string(output.id, spv::DecorationHlslSemanticGOOGLE);
        if (vertex)
        {
            glsl.unset_decoration(output.id, spv::DecorationLocation);
            HlslSemantic semantic;
            // PSIZE is the point's size in pixels: it goes to gl_PointSize, not to the pixels.
            const bool size = ParseSemantic(semanticText, semantic) && semantic.usage == HlslUsage::PSize;
            glsl.set_name(output.id, size ? kPointSizeName : InterfaceName(semanticText));
            writesPointSize = writesPointSize || size;
        }
        else if (glsl.get_decoration(output.id, spv::DecorationLocation) == 0 &&
                 glsl.get_type(output.type_id).vecsize == 4)
        {
            // A fixed name lets the appended alpha test read the colour. An output at location 0
            // with fewer than four components does not qualify, as the test needs its alpha.
            glsl.set_name(output.id, "dx_Color0");
            hasColor0 = true;
        }
    }

    spirv_cross::CompilerGLSL::Options options;
    options.version = 450;
    options.es = false;
    // Asks for GLSL meant for OpenGL, where uniforms can stand outside blocks, as the flattened
    // register file does.
    options.vulkan_semantics = false;
    options.separate_shader_objects = false;
    glsl.set_common_options(options);
    std::string text = glsl.compile();

    size_t entry = text.find("void main()");
    if (entry == std::string::npos)
    {
        result.messages += "error: the translated program has no main()\n";
        return false;
    }
    // 11 is the length of "void main()". The translated program becomes an ordinary function, and
    // the main() appended below can then run code before and after it.
    text.replace(entry, 11, "void hlsl_main()");
    if (vertex)
    {
        // User clip planes of a draw with a vertex program are given in clip space and
        // measured before the pixel-centre shift, which matches the fixed-function
        // programs' half-pixel move.
        std::string pointSize;
        // An "out float dx_PointSize;" is made a plain global, so the size does not become a
        // varying, and main() copies it to gl_PointSize. If the declaration is not found,
        // `pointSize` stays empty and the text is left alone.
        const std::string sizeDeclaration = std::string("out float ") + kPointSizeName + ";";
        const size_t sizeAt = writesPointSize ? text.find(sizeDeclaration) : std::string::npos;
        if (sizeAt != std::string::npos)
        {
            text.replace(sizeAt, sizeDeclaration.size(), std::string("float ") + kPointSizeName + ";");
            pointSize = std::string("    gl_PointSize = ") + kPointSizeName + ";\n";
        }
        // The order in main() matters: hlsl_main() sets gl_Position, the clip distances are taken
        // from it, and then it is shifted. Multiplying the offset by w cancels the later division,
        // so with w = 4 an offset of 0.001 adds 0.004 and still moves the point by 0.001 on
        // screen.
        text += "\nuniform vec2 dx_PixelOffset;\nuniform vec4 dx_ClipPlanes[6];\n"
                "out float gl_ClipDistance[6];\n\nvoid main()\n{\n    hlsl_main();\n" +
                pointSize +
                "    for (int i = 0; i < 6; ++i)\n"
                "        gl_ClipDistance[i] = dot(gl_Position, dx_ClipPlanes[i]);\n"
                "    gl_Position.xy += dx_PixelOffset * gl_Position.w;\n}\n";
    }
    else
    {
        // These lines go ahead of hlsl_main(), since the program must find the point coordinates
        // already in its former inputs.
        std::string assignments;
        for (const PointCoordInput& input : pointCoords)
        {
            if (!FeedFromPointCoord(text, input, assignments))
                result.messages += "warning: point-sprite input " + input.name + " keeps its interpolated value\n";
        }
        // The alpha test is a render state that still applies after a pixel program.
        text += "\nuniform int dx_AlphaFunc;\nuniform float dx_AlphaRef;\n\nvoid main()\n{\n" + assignments +
                "    hlsl_main();\n";
        if (hasColor0)
        {
            // Alpha is compared on a 0 to 255 scale, so dx_AlphaRef must be given on it too: 0.5
            // becomes floor(127.5 + 0.5) = 128. The test names dx_Color0 and would not compile in
            // a program without that output.
            text += kAlphaTestGlsl;
        }
        text += "}\n";
    }
    result.code.stage = stage;
    result.code.glsl = std::move(text);
    result.code.constantRegisters = registers;
    return true;
}

} // namespace

// Wraps Translate so that an exception from SPIRV-Cross becomes an error message and a false
// result and does not reach the caller of CompileHlsl.
bool TranslateSpirv(std::vector<uint32_t> spirv, HlslStage stage, bool pointSprite, HlslCompileResult& result)
{
    int64_t start = ReadPerformanceCounter();
    bool ok = false;
    try
    {
        ok = Translate(std::move(spirv), stage, pointSprite, result);
    }
    catch (const std::exception& error)
    {
        result.messages += std::string("error: SPIR-V translation failed: ") + error.what() + "\n";
        // The exception may have come midway, so the entries gathered until then are dropped
        // rather than returned as a partial table.
        result.constants.clear();
        result.inputs.clear();
    }
    // Runs after a failure too, because the exception has been handled above, so failed
    // translations count towards the total.
    AddSpirvCrossTime(double(ReadPerformanceCounter() - start) / double(kPerformanceFrequency));
    result.ok = ok;
    return ok;
}

} // namespace platform::hlsl_compiler
