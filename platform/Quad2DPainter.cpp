// 2D quads over OpenGL 4.5: one small program for flat and textured quads, a vertex buffer
// rewritten per quad and one texture that holds the picture drawn last.
#include "platform/Quad2DPainter.h"

#include <epoxy/gl.h>

#include "platform/GlCallCounts.h"
#include "platform/Log.h"
#include "platform/RenderContext.h"

namespace platform
{

namespace
{

// Positions arrive as normalised device coordinates; Draw has already converted them from virtual
// units.
const char* const kQuadVertexShader = R"(#version 450 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_texCoord;
out vec2 v_texCoord;
void main()
{
    v_texCoord = a_texCoord;
    gl_Position = vec4(a_position, 0.0, 1.0);
}
)";

// A flat quad uses white in place of the picture, so u_colour alone decides its colour; for a
// textured quad it is a tint. u_picture is never set and keeps its default of texture unit 0, the
// unit Draw binds to.
const char* const kQuadFragmentShader = R"(#version 450 core
in vec2 v_texCoord;
out vec4 o_colour;
uniform sampler2D u_picture;
uniform vec4 u_colour;
uniform int u_textured;
void main()
{
    vec4 picture = u_textured != 0 ? texture(u_picture, v_texCoord) : vec4(1.0);
    o_colour = picture * u_colour;
}
)";

// Returns 0 on failure, with the compiler's message logged and the shader object already deleted.
GLuint CompileQuadShader(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled)
    {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        PlatformLog("The 2D quad shader does not compile: %s", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

// Lives from a successful Begin to End, and its presence is what IsBegun reports. The context is
// borrowed, not owned, and End still calls it, so it must outlive this state.
struct Quad2DPainter::State
{
    RenderContext* context = nullptr;
    float virtualWidth = 1.0f;
    float virtualHeight = 1.0f;
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint texture = 0;
    GLint colourLocation = -1;
    GLint texturedLocation = -1;
    // The picture the texture holds.
    const uint8_t* uploadedPixels = nullptr;
    int uploadedWidth = 0;
    int uploadedHeight = 0;
    int uploadedBytesPerPixel = 0;
};

Quad2DPainter::Quad2DPainter() = default;

Quad2DPainter::~Quad2DPainter() = default;

bool Quad2DPainter::IsBegun() const
{
    return m_state != nullptr;
}

bool Quad2DPainter::Begin(RenderContext& context, int virtualWidth, int virtualHeight)
{
    // Releases what an earlier Begin made. It runs before the checks, so a Begin that fails leaves
    // the painter not begun.
    End();
    if (!context.IsCreated() || !context.MakeCurrent() || virtualWidth <= 0 || virtualHeight <= 0)
    {
        return false;
    }
    GLuint vertex = CompileQuadShader(GL_VERTEX_SHADER, kQuadVertexShader);
    GLuint fragment = CompileQuadShader(GL_FRAGMENT_SHADER, kQuadFragmentShader);
    if (vertex == 0 || fragment == 0)
    {
        // One of the two may have compiled; glDeleteShader ignores a 0.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return false;
    }
    auto state = std::make_unique<State>();
    state->program = glCreateProgram();
    glAttachShader(state->program, vertex);
    glAttachShader(state->program, fragment);
    glLinkProgram(state->program);
    // Attached shaders are only marked for deletion here and go away together with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(state->program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        PlatformLog("The 2D quad program does not link.");
        glDeleteProgram(state->program);
        return false;
    }
    state->colourLocation = glGetUniformLocation(state->program, "u_colour");
    state->texturedLocation = glGetUniformLocation(state->program, "u_textured");
    glCreateVertexArrays(1, &state->vertexArray);
    glCreateBuffers(1, &state->vertexBuffer);
    // Room for four vertices of four floats, 64 bytes; Draw fills it for each quad.
    glNamedBufferData(state->vertexBuffer, 4 * 4 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
    glVertexArrayVertexBuffer(state->vertexArray, 0, state->vertexBuffer, 0, 4 * sizeof(float));
    glEnableVertexArrayAttrib(state->vertexArray, 0);
    glEnableVertexArrayAttrib(state->vertexArray, 1);
    glVertexArrayAttribFormat(state->vertexArray, 0, 2, GL_FLOAT, GL_FALSE, 0);
    // Each vertex is x, y, s, t: the texture coordinates start 8 bytes into the 16-byte stride.
    glVertexArrayAttribFormat(state->vertexArray, 1, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float));
    glVertexArrayAttribBinding(state->vertexArray, 0, 0);
    glVertexArrayAttribBinding(state->vertexArray, 1, 0);
    glCreateTextures(GL_TEXTURE_2D, 1, &state->texture);
    state->context = &context;
    state->virtualWidth = float(virtualWidth);
    state->virtualHeight = float(virtualHeight);
    // Handed over last, so Draw never sees a half-built state; the failure paths above drop the
    // local one.
    m_state = std::move(state);
    return true;
}

void Quad2DPainter::End()
{
    if (!m_state)
    {
        return;
    }
    // The GL names can be deleted only while their context is current. If it is gone or cannot be
    // made current, just the state is dropped.
    if (m_state->context->IsCreated() && m_state->context->MakeCurrent())
    {
        glDeleteTextures(1, &m_state->texture);
        glDeleteBuffers(1, &m_state->vertexBuffer);
        glDeleteVertexArrays(1, &m_state->vertexArray);
        glDeleteProgram(m_state->program);
    }
    m_state.reset();
}

void Quad2DPainter::Draw(const QuadDesc& quad)
{
    // Another context may have become current since the last quad, so this is asked for every
    // time.
    if (!m_state || !m_state->context->MakeCurrent())
    {
        return;
    }
    State& state = *m_state;
    const QuadPicture& picture = quad.picture;
    // A picture that fails these tests does not cancel the quad; it is drawn in its flat colour
    // instead.
    const bool textured =
        picture.pixels != nullptr && picture.width > 0 && picture.height > 0 &&
        (picture.bytesPerPixel == 1 || picture.bytesPerPixel == 3 || picture.bytesPerPixel == 4);
    if (textured &&
        (picture.pixels != state.uploadedPixels || picture.width != state.uploadedWidth ||
         picture.height != state.uploadedHeight || picture.bytesPerPixel != state.uploadedBytesPerPixel))
    {
        const GLenum format =
            picture.bytesPerPixel == 4 ? GL_RGBA : (picture.bytesPerPixel == 3 ? GL_RGB : GL_RED);
        glBindTexture(GL_TEXTURE_2D, state.texture);
        // Rows are read as tightly packed. With the default alignment of 4, an RGB row 3 pixels
        // wide would be taken as 12 bytes instead of 9.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, picture.bytesPerPixel == 1 ? GL_R8 : GL_RGBA8, picture.width,
                     picture.height, 0, format, GL_UNSIGNED_BYTE, picture.pixels);
        if (picture.bytesPerPixel == 1)
        {
            // The single channel feeds all four: a byte of 255 reads as opaque white and 0 as
            // fully transparent black, so with blending the picture acts as its own mask.
            const GLint grey[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, grey);
        }
        else
        {
            // The same texture object is reused, so a grey swizzle left by an earlier one-byte
            // picture has to be undone.
            const GLint straight[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, straight);
        }
        // Keeps linear filtering at the border from mixing in pixels of the opposite edge.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        state.uploadedPixels = picture.pixels;
        state.uploadedWidth = picture.width;
        state.uploadedHeight = picture.height;
        state.uploadedBytesPerPixel = picture.bytesPerPixel;
    }
    if (textured)
    {
        // Set for every textured quad, since the same uploaded picture may be drawn with either
        // filter. Only level 0 exists, so the default minifying filter, which needs mipmaps, would
        // leave the texture incomplete.
        const GLint filter = quad.linearFilter ? GL_LINEAR : GL_NEAREST;
        glBindTextureUnit(0, state.texture);
        glTextureParameteri(state.texture, GL_TEXTURE_MIN_FILTER, filter);
        glTextureParameteri(state.texture, GL_TEXTURE_MAG_FILTER, filter);
    }

    // Virtual units to normalised device units; +1 is the top row of the back buffer. The
    // picture's first row in memory is its bottom row, so the top edge samples t = 1.
    auto toX = [&](float x) { return x / state.virtualWidth * 2.0f - 1.0f; };
    // In a 640 by 480 virtual area, x = 160 gives 160 / 640 * 2 - 1 = -0.5 and y = 120 gives 1 -
    // 120 / 480 * 2 = 0.5.
    auto toY = [&](float y) { return 1.0f - y / state.virtualHeight * 2.0f; };
    // The order top left, top right, bottom left, bottom right makes two triangles as a strip.
    const float vertices[16] = {
        toX(quad.left), toY(quad.top),    0.0f, 1.0f, toX(quad.right), toY(quad.top),    1.0f, 1.0f,
        toX(quad.left), toY(quad.bottom), 0.0f, 0.0f, toX(quad.right), toY(quad.bottom), 1.0f, 0.0f,
    };
    glNamedBufferSubData(state.vertexBuffer, 0, sizeof(vertices), vertices);

    // The viewport covers the whole back buffer, so the virtual area is stretched to it. The
    // settings that follow override what other drawing left behind and could otherwise hide or
    // clip the quad.
    glViewport(0, 0, state.context->GetWidth(), state.context->GetHeight());
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (quad.blend)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    else
    {
        glDisable(GL_BLEND);
    }
    glUseProgram(state.program);
    // Scales 0 to 255 down to 0 to 1; 255 in all four leaves a picture unchanged.
    glUniform4f(state.colourLocation, quad.colour[0] / 255.0f, quad.colour[1] / 255.0f,
                quad.colour[2] / 255.0f, quad.colour[3] / 255.0f);
    glUniform1i(state.texturedLocation, textured ? 1 : 0);
    glBindVertexArray(state.vertexArray);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++tGlCallCounts.draws;
    // The vertex array, the program and blending are reset here; the viewport, depth test,
    // culling, scissor test and colour mask stay as set above.
    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    state.context->NoteOutsideDrawing();
}

} // namespace platform
