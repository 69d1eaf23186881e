// The OpenGL backend's HLSL programs: shader objects from the compile service's GLSL, one
// linked program per vertex/pixel pair (a stand-in stage where only one of them is set),
// register files and alpha test uploaded per draw, and occlusion queries. Only the OpenGL
// backend includes this.
#pragma once

#include "platform/RenderShader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace platform
{

// Points vertex array `vertexArray`'s attributes at the declaration's streams (binding n =
// stream n), each at the attribute location of its usage, and enables exactly those.
void SetGlVertexDeclaration(uint32_t vertexArray, const RenderVertexDeclaration& declaration);
// Disables the attributes only declarations use (before an FVF layout takes over).
void DisableGlDeclarationAttributes(uint32_t vertexArray);
// Compiles one GLSL stage (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER); 0, with the GL log in
// `log`, when it does not compile.
uint32_t CompileGlStage(uint32_t stage, const std::string& source, std::string& log);
// Links the two stages into a program; 0, with the GL log in `log`, when they do not link.
// The stages stay the caller's.
uint32_t LinkGlProgram(uint32_t vertex, uint32_t fragment, std::string& log);

class GlShaderPrograms
{
public:
    // The GL context must be current for all of these.
    GlShaderPrograms();
    ~GlShaderPrograms();
    GlShaderPrograms(const GlShaderPrograms&) = delete;
    GlShaderPrograms& operator=(const GlShaderPrograms&) = delete;

    // Null, with the GL log, when the code does not build.
    std::unique_ptr<RenderShader> CreateShader(RenderDevice& device, const HlslShaderCode& code);
    // The program of the device's shader pair with its registers, pixel offset, alpha test
    // and stand-in values uploaded; they are uploaded again only after the device's state
    // generation moved on. 0 when it cannot link. The caller makes it current.
    uint32_t Prepare(const RenderDevice& device, uint64_t stateGeneration);
    // Drops every program built with the shader (it is going away).
    void Forget(uint64_t serial);

    std::unique_ptr<RenderQuery> CreateQuery(RenderDevice& device);

private:
    struct Program
    {
        uint32_t program = 0;
        int vertexConstants = -1;
        int pixelConstants = -1;
        int pixelOffset = -1;
        int clipPlanes = -1;
        int alphaFunction = -1;
        int alphaReference = -1;
        int transform = -1;  // stand-in vertex stage
        int useTexture = -1; // stand-in pixel stage
        bool uploaded = false;
        uint64_t uploadedGeneration = 0; // the device state its values were uploaded from
    };

    Program* GetProgram(const RenderShader* vertex, const RenderShader* pixel);

    uint64_t m_nextSerial = 1;
    std::map<std::pair<uint64_t, uint64_t>, Program> m_programs;
};

} // namespace platform
