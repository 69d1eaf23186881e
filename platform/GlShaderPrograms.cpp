// HLSL programs and occlusion queries of the OpenGL backend.
#include "platform/GlShaderPrograms.h"

#include "platform/GlCallCounts.h"
#include "platform/Log.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform
{

namespace
{

// One stage-interface variable of a program ("in vec2 v_TEXCOORD0;").
struct InterfaceVariable
{
    std::string type;
    std::string name;
};

std::vector<InterfaceVariable> ReadInterface(const std::string& glsl, const char* direction)
{
    std::vector<InterfaceVariable> variables;
    std::string prefix = std::string(direction) + " ";
    size_t line = 0;
    while (line < glsl.size())
    {
        size_t end = glsl.find('\n', line);
        end = end == std::string::npos ? glsl.size() : end;
        std::string text = glsl.substr(line, end - line);
        line = end + 1;
        if (text.compare(0, prefix.size(), prefix) != 0 || text.back() != ';')
        {
            continue;
        }
        size_t space = text.find(' ', prefix.size());
        if (space == std::string::npos)
        {
            continue;
        }
        InterfaceVariable variable{text.substr(prefix.size(), space - prefix.size()),
                                   text.substr(space + 1, text.size() - space - 2)};
        if (variable.name.compare(0, 2, "v_") == 0)
        {
            variables.push_back(variable);
        }
    }
    return variables;
}

// `value` (a vec4 expression) cut to the type.
std::string Narrow(const std::string& type, const std::string& value)
{
    if (type == "float")
    {
        return "(" + value + ").x";
    }
    if (type == "vec2")
    {
        return "(" + value + ").xy";
    }
    if (type == "vec3")
    {
        return "(" + value + ").xyz";
    }
    if (type == "vec4")
    {
        return value;
    }
    return type + "(0)";
}

// Where only a pixel program is set, vertices go through the fixed transform and hand their
// colours and texture coordinates to the inputs of that name.
std::string StandInVertexStage(const std::string& pixelGlsl)
{
    std::string out = "#version 450\n"
                      "layout(location = 0) in vec4 a_Position;\n"
                      "layout(location = 3) in vec4 a_Color0;\n"
                      "layout(location = 4) in vec4 a_Color1;\n";
    for (int set = 0; set < 8; ++set)
    {
        out += "layout(location = " + std::to_string(5 + set) + ") in vec4 a_TexCoord" + std::to_string(set) +
               ";\n";
    }
    out += "uniform mat4 dx_Transform;\nuniform vec2 dx_PixelOffset;\n";
    std::string body;
    for (const InterfaceVariable& input : ReadInterface(pixelGlsl, "in"))
    {
        out += "out " + input.type + " " + input.name + ";\n";
        std::string source = "vec4(0.0)";
        if (input.name == "v_COLOR0" || input.name == "v_COLOR1")
        {
            source = input.name == "v_COLOR0" ? "a_Color0" : "a_Color1";
        }
        else if (input.name.compare(0, 10, "v_TEXCOORD") == 0 && input.name.size() == 11 &&
                 input.name[10] >= '0' && input.name[10] <= '7')
        {
            source = "a_TexCoord" + input.name.substr(10);
        }
        body += "    " + input.name + " = " + Narrow(input.type, source) + ";\n";
    }
    out += "void main()\n{\n    gl_Position = a_Position * dx_Transform;\n"
           "    gl_Position.xy += dx_PixelOffset * gl_Position.w;\n" +
           body + "}\n";
    return out;
}

// Where only a vertex program is set, its colour 0 is drawn, modulated by the texture of
// stage 0 at its first texture coordinates when that stage has one.
std::string StandInPixelStage(const std::string& vertexGlsl)
{
    std::string out = "#version 450\nlayout(binding = 0) uniform sampler2D dx_Texture0;\n"
                      "uniform int dx_UseTexture;\nuniform int dx_AlphaFunc;\nuniform float dx_AlphaRef;\n"
                      "layout(location = 0) out vec4 dx_Color0;\n";
    std::string color = "vec4(1.0)";
    std::string coordinates;
    for (const InterfaceVariable& output : ReadInterface(vertexGlsl, "out"))
    {
        out += "in " + output.type + " " + output.name + ";\n";
        std::string wide = output.type == "float"  ? "vec4(" + output.name + ", 0.0, 0.0, 1.0)"
                           : output.type == "vec2" ? "vec4(" + output.name + ", 0.0, 1.0)"
                           : output.type == "vec3" ? "vec4(" + output.name + ", 1.0)"
                                                   : output.name;
        if (output.name == "v_COLOR0")
        {
            color = wide;
        }
        else if (output.name == "v_TEXCOORD0")
        {
            coordinates = "(" + wide + ").xy";
        }
    }
    out += "void main()\n{\n    dx_Color0 = " + color + ";\n";
    if (!coordinates.empty())
    {
        out +=
            "    if (dx_UseTexture != 0)\n        dx_Color0 *= texture(dx_Texture0, " + coordinates + ");\n";
    }
    out += "    float alpha8 = floor(clamp(dx_Color0.a, 0.0, 1.0) * 255.0 + 0.5);\n"
           "    bool pass = dx_AlphaFunc == 0 || dx_AlphaFunc == 8 || (dx_AlphaFunc == 2 && alpha8 < "
           "dx_AlphaRef) ||\n"
           "        (dx_AlphaFunc == 3 && alpha8 == dx_AlphaRef) || (dx_AlphaFunc == 4 && alpha8 <= "
           "dx_AlphaRef) ||\n"
           "        (dx_AlphaFunc == 5 && alpha8 > dx_AlphaRef) || (dx_AlphaFunc == 6 && alpha8 != "
           "dx_AlphaRef) ||\n"
           "        (dx_AlphaFunc == 7 && alpha8 >= dx_AlphaRef);\n"
           "    if (!pass)\n        discard;\n}\n";
    return out;
}

GLuint CompileStage(GLenum type, const std::string& text)
{
    std::string log;
    GLuint shader = CompileGlStage(type, text, log);
    if (shader == 0)
    {
        PlatformLog("A %s program does not compile: %s", type == GL_VERTEX_SHADER ? "vertex" : "pixel",
                    log.c_str());
    }
    return shader;
}

class GlShader : public RenderShader
{
public:
    GlShader(RenderDevice& device, GlShaderPrograms& owner, const HlslShaderCode& code, GLuint shader,
             uint64_t serial)
        : RenderShader(device, code.stage, code.constantRegisters), m_owner(owner), m_shader(shader),
          m_serial(serial), m_glsl(code.glsl)
    {
    }
    ~GlShader() override
    {
        m_owner.Forget(m_serial);
        glDeleteShader(m_shader);
    }
    GLuint GetShader() const { return m_shader; }
    uint64_t GetSerial() const { return m_serial; }
    const std::string& GetGlsl() const { return m_glsl; }

private:
    GlShaderPrograms& m_owner;
    GLuint m_shader;
    uint64_t m_serial;
    std::string m_glsl;
};

class GlQuery : public RenderQuery
{
public:
    explicit GlQuery(RenderDevice& device) : RenderQuery(device, RenderQueryType::Occlusion)
    {
        glCreateQueries(GL_SAMPLES_PASSED, 1, &m_query);
    }
    ~GlQuery() override
    {
        if (m_state == State::Counting)
        {
            glEndQuery(GL_SAMPLES_PASSED);
        }
        glDeleteQueries(1, &m_query);
    }

    RenderResult Issue(uint32_t flags) override
    {
        if (ConsumeDeviceFault(RenderFault::QueryIssue))
        {
            return RenderResult::InvalidCall;
        }
        if (flags & ISSUE_BEGIN)
        {
            if (m_state == State::Counting)
            {
                glEndQuery(GL_SAMPLES_PASSED);
            }
            glBeginQuery(GL_SAMPLES_PASSED, m_query);
            m_state = State::Counting;
            return RenderResult::Ok;
        }
        if ((flags & ISSUE_END) && m_state == State::Counting)
        {
            glEndQuery(GL_SAMPLES_PASSED);
            m_state = State::Ended;
            return RenderResult::Ok;
        }
        return RenderResult::InvalidCall;
    }

    RenderResult GetData(uint32_t& pixels, bool& ready, bool flush) override
    {
        ready = false;
        if (ConsumeDeviceFault(RenderFault::QueryDeviceLost))
        {
            m_state = m_state == State::Counting ? m_state : State::Idle;
            return RenderResult::DeviceLost;
        }
        if (m_state != State::Ended)
        {
            return m_state == State::Counting ? RenderResult::Ok : RenderResult::InvalidCall;
        }
        if (ConsumeDeviceFault(RenderFault::QueryNotReady))
        {
            return RenderResult::Ok;
        }
        GLuint available = GL_FALSE;
        glGetQueryObjectuiv(m_query, GL_QUERY_RESULT_AVAILABLE, &available);
        if (available == GL_TRUE)
        {
            GLuint count = 0;
            glGetQueryObjectuiv(m_query, GL_QUERY_RESULT, &count);
            pixels = count;
            ready = true;
        }
        else if (flush)
        {
            glFlush();
        }
        return RenderResult::Ok;
    }

private:
    enum class State
    {
        Idle,
        Counting,
        Ended,
    };
    GLuint m_query = 0;
    State m_state = State::Idle;
};

void MultiplyRenderMatrices(const RenderMatrix& a, const RenderMatrix& b, RenderMatrix& out)
{
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                sum += a.m[row][k] * b.m[k][column];
            }
            out.m[row][column] = sum;
        }
    }
}

} // namespace

uint32_t CompileGlStage(uint32_t stage, const std::string& source, std::string& log)
{
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        char info[2048] = {};
        glGetShaderInfoLog(shader, sizeof info, nullptr, info);
        log = info;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

uint32_t LinkGlProgram(uint32_t vertex, uint32_t fragment, std::string& log)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        char info[2048] = {};
        glGetProgramInfoLog(program, sizeof info, nullptr, info);
        log = info;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

constexpr GLuint kAttributeCount = 16;

void SetGlVertexDeclaration(uint32_t vertexArray, const RenderVertexDeclaration& declaration)
{
    bool enabled[kAttributeCount] = {};
    for (const RenderVertexElement& element : declaration.GetElements())
    {
        HlslSemantic semantic{element.usage, element.usageIndex};
        int location = GetHlslAttributeLocation(semantic);
        if (location < 0)
        {
            continue;
        }
        GLuint attribute = GLuint(location);
        switch (element.type)
        {
        case RenderDeclType::Float1:
        case RenderDeclType::Float2:
        case RenderDeclType::Float3:
        case RenderDeclType::Float4:
            glVertexArrayAttribFormat(vertexArray, attribute, GLint(element.type) + 1, GL_FLOAT, GL_FALSE,
                                      element.offset);
            break;
        case RenderDeclType::Color:
            // Bytes B, G, R, A in memory; GL_BGRA reads them as red, green, blue, alpha.
            glVertexArrayAttribFormat(vertexArray, attribute, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE,
                                      element.offset);
            break;
        case RenderDeclType::UByte4:
        case RenderDeclType::UByte4N:
            glVertexArrayAttribFormat(vertexArray, attribute, 4, GL_UNSIGNED_BYTE,
                                      element.type == RenderDeclType::UByte4N, element.offset);
            break;
        case RenderDeclType::Short2:
        case RenderDeclType::Short4:
            glVertexArrayAttribFormat(vertexArray, attribute, element.type == RenderDeclType::Short2 ? 2 : 4,
                                      GL_SHORT, GL_FALSE, element.offset);
            break;
        default:
            continue;
        }
        glVertexArrayAttribBinding(vertexArray, attribute, element.stream);
        enabled[attribute] = true;
    }
    for (GLuint attribute = 0; attribute < kAttributeCount; ++attribute)
    {
        if (enabled[attribute])
        {
            glEnableVertexArrayAttrib(vertexArray, attribute);
        }
        else
        {
            glDisableVertexArrayAttrib(vertexArray, attribute);
        }
    }
}

void DisableGlDeclarationAttributes(uint32_t vertexArray)
{
    // Tangent, blend weights and blend indices: above the fixed-function locations.
    for (GLuint attribute = 13; attribute < kAttributeCount; ++attribute)
    {
        glDisableVertexArrayAttrib(vertexArray, attribute);
        glVertexArrayAttribBinding(vertexArray, attribute, 0);
    }
}

GlShaderPrograms::GlShaderPrograms() = default;

GlShaderPrograms::~GlShaderPrograms()
{
    for (auto& entry : m_programs)
    {
        glDeleteProgram(entry.second.program);
    }
}

std::unique_ptr<RenderShader> GlShaderPrograms::CreateShader(RenderDevice& device, const HlslShaderCode& code)
{
    GLuint shader =
        CompileStage(code.stage == HlslStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, code.glsl);
    if (shader == 0)
    {
        return nullptr;
    }
    return std::make_unique<GlShader>(device, *this, code, shader, m_nextSerial++);
}

void GlShaderPrograms::Forget(uint64_t serial)
{
    for (auto it = m_programs.begin(); it != m_programs.end();)
    {
        if (it->first.first == serial || it->first.second == serial)
        {
            glDeleteProgram(it->second.program);
            it = m_programs.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

GlShaderPrograms::Program* GlShaderPrograms::GetProgram(const RenderShader* vertex, const RenderShader* pixel)
{
    auto* glVertex = static_cast<const GlShader*>(vertex);
    auto* glPixel = static_cast<const GlShader*>(pixel);
    std::pair<uint64_t, uint64_t> key(glVertex ? glVertex->GetSerial() : 0,
                                      glPixel ? glPixel->GetSerial() : 0);
    auto found = m_programs.find(key);
    if (found != m_programs.end())
    {
        return found->second.program != 0 ? &found->second : nullptr;
    }
    Program& entry = m_programs[key];
    GLuint standIn = 0;
    if (glVertex == nullptr)
    {
        standIn = CompileStage(GL_VERTEX_SHADER, StandInVertexStage(glPixel->GetGlsl()));
    }
    else if (glPixel == nullptr)
    {
        standIn = CompileStage(GL_FRAGMENT_SHADER, StandInPixelStage(glVertex->GetGlsl()));
    }
    if ((glVertex == nullptr || glPixel == nullptr) && standIn == 0)
    {
        return nullptr;
    }
    std::string log;
    GLuint program = LinkGlProgram(glVertex ? glVertex->GetShader() : standIn,
                                   glPixel ? glPixel->GetShader() : standIn, log);
    if (standIn != 0)
    {
        glDeleteShader(standIn);
    }
    if (program == 0)
    {
        PlatformLog("A vertex and pixel program pair does not link: %s", log.c_str());
        return nullptr; // remembered as unusable: entry.program stays 0
    }
    entry.program = program;
    entry.vertexConstants = glGetUniformLocation(program, "vs_c");
    entry.pixelConstants = glGetUniformLocation(program, "ps_c");
    entry.pixelOffset = glGetUniformLocation(program, "dx_PixelOffset");
    entry.clipPlanes = glGetUniformLocation(program, "dx_ClipPlanes");
    entry.alphaFunction = glGetUniformLocation(program, "dx_AlphaFunc");
    entry.alphaReference = glGetUniformLocation(program, "dx_AlphaRef");
    entry.transform = glGetUniformLocation(program, "dx_Transform");
    entry.useTexture = glGetUniformLocation(program, "dx_UseTexture");
    return &entry;
}

uint32_t GlShaderPrograms::Prepare(const RenderDevice& device, uint64_t stateGeneration)
{
    const RenderShader* vertex = device.GetVertexShader();
    const RenderShader* pixel = device.GetPixelShader();
    Program* program = GetProgram(vertex, pixel);
    if (program == nullptr)
    {
        return 0;
    }
    GLuint id = program->program;
    if (program->transform >= 0)
    {
        // Vertices without colours are white, as in the fixed-function pipeline.
        glVertexAttrib4f(3, 1.0f, 1.0f, 1.0f, 1.0f);
        glVertexAttrib4f(4, 0.0f, 0.0f, 0.0f, 0.0f);
        tGlCallCounts.stateChanges += 2;
    }
    if (program->uploaded && program->uploadedGeneration == stateGeneration)
    {
        return id;
    }
    program->uploaded = true;
    program->uploadedGeneration = stateGeneration;
    if (program->vertexConstants >= 0 && vertex != nullptr)
    {
        uint32_t count = std::min(vertex->GetConstantRegisters(), RenderDevice::kMaxVertexShaderConstants);
        glProgramUniform4fv(id, program->vertexConstants, GLsizei(count), device.GetVertexShaderConstants());
        ++tGlCallCounts.uniformUploads;
    }
    if (program->pixelConstants >= 0 && pixel != nullptr)
    {
        uint32_t count = std::min(pixel->GetConstantRegisters(), RenderDevice::kMaxPixelShaderConstants);
        glProgramUniform4fv(id, program->pixelConstants, GLsizei(count), device.GetPixelShaderConstants());
        ++tGlCallCounts.uniformUploads;
    }
    if (program->clipPlanes >= 0)
    {
        float planes[RenderDevice::kMaxClipPlanes][4] = {};
        for (uint32_t i = 0; i < RenderDevice::kMaxClipPlanes; ++i)
            device.GetClipPlane(i, planes[i]);
        glProgramUniform4fv(id, program->clipPlanes, GLsizei(RenderDevice::kMaxClipPlanes), &planes[0][0]);
        ++tGlCallCounts.uniformUploads;
    }
    if (program->pixelOffset >= 0)
    {
        float x = 0.0f;
        float y = 0.0f;
        device.GetPixelCenterOffset(x, y);
        glProgramUniform2f(id, program->pixelOffset, x, y);
        ++tGlCallCounts.uniformUploads;
    }
    if (program->alphaFunction >= 0)
    {
        uint32_t function = device.GetRenderState(RenderState::AlphaTestEnable) != 0
                                ? device.GetRenderState(RenderState::AlphaFunc)
                                : 0;
        glProgramUniform1i(id, program->alphaFunction, GLint(function <= 8 ? function : 0));
        ++tGlCallCounts.uniformUploads;
        glProgramUniform1f(id, program->alphaReference,
                           float(device.GetRenderState(RenderState::AlphaRef) & 0xFF));
        ++tGlCallCounts.uniformUploads;
    }
    if (program->transform >= 0)
    {
        RenderMatrix worldView;
        RenderMatrix all;
        MultiplyRenderMatrices(device.GetTransform(RenderTransform::World),
                               device.GetTransform(RenderTransform::View), worldView);
        MultiplyRenderMatrices(worldView, device.GetTransform(RenderTransform::Projection), all);
        // Rows of the engine's matrix become GL columns transposed: a row vector times it.
        glProgramUniformMatrix4fv(id, program->transform, 1, GL_TRUE, &all.m[0][0]);
        ++tGlCallCounts.uniformUploads;
    }
    if (program->useTexture >= 0)
    {
        glProgramUniform1i(id, program->useTexture, device.GetTexture(0) != nullptr ? 1 : 0);
        ++tGlCallCounts.uniformUploads;
    }
    return id;
}

std::unique_ptr<RenderQuery> GlShaderPrograms::CreateQuery(RenderDevice& device)
{
    return std::make_unique<GlQuery>(device);
}

} // namespace platform
