// The frame capture for the peer comparison: the draw calls of the OpenGL device are
// reached through libepoxy's dispatch pointers, which are swapped for watchers while the
// frame runs; each watcher reads back what the draw is about to use, then draws.
#include "FrameCapture.h"

#include "platform/FixedFunction.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

namespace framecapture
{

namespace
{

struct Vertex
{
    float position[4];
    float uv[2];
    uint8_t colour[4];
};

struct Draw
{
    uint32_t texture = 0;
    uint8_t screenSpace = 0;
    uint8_t depthTest = 0;
    uint8_t depthWrite = 0;
    uint8_t blend = 0;
    uint8_t cull = 0;
    uint32_t blendSource = 0;
    uint32_t blendDestination = 0;
    uint32_t cullFace = 0;
    uint32_t frontFace = 0;
    float worldView[16] = {};
    float projection[16] = {};
    float viewport[4] = {};
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
};

struct Texture
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t minFilter = 0;
    uint32_t magFilter = 0;
    uint32_t wrapS = 0;
    uint32_t wrapT = 0;
    std::vector<uint8_t> rgba;
};

struct Capture
{
    std::vector<Draw> draws;
    std::map<uint32_t, Texture> textures;
    std::map<uint32_t, bool> screenSpacePrograms;
    PFNGLDRAWELEMENTSBASEVERTEXPROC drawElements = nullptr;
    PFNGLDRAWARRAYSPROC drawArrays = nullptr;
};

Capture* gCapture = nullptr;

// Whether the program's vertex stage takes positions in screen pixels (pre-transformed).
bool IsScreenSpaceProgram(uint32_t program)
{
    auto found = gCapture->screenSpacePrograms.find(program);
    if (found != gCapture->screenSpacePrograms.end())
        return found->second;
    GLuint shaders[4] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 4, &count, shaders);
    bool screen = false;
    for (GLsizei i = 0; i < count; ++i)
    {
        GLint kind = 0;
        glGetShaderiv(shaders[i], GL_SHADER_TYPE, &kind);
        GLint length = 0;
        glGetShaderiv(shaders[i], GL_SHADER_SOURCE_LENGTH, &length);
        if (kind != GL_VERTEX_SHADER || length <= 0)
            continue;
        std::string source(size_t(length), '\0');
        glGetShaderSource(shaders[i], length, nullptr, source.data());
        screen = source.find("uViewport.z") != std::string::npos;
    }
    gCapture->screenSpacePrograms[program] = screen;
    return screen;
}

void ReadTexture(uint32_t name)
{
    if (name == 0 || gCapture->textures.count(name) != 0)
        return;
    Texture texture;
    GLint width = 0;
    GLint height = 0;
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_HEIGHT, &height);
    if (width <= 0 || height <= 0)
        return;
    texture.width = uint32_t(width);
    texture.height = uint32_t(height);
    GLint value = 0;
    glGetTextureParameteriv(name, GL_TEXTURE_MIN_FILTER, &value);
    texture.minFilter = uint32_t(value);
    glGetTextureParameteriv(name, GL_TEXTURE_MAG_FILTER, &value);
    texture.magFilter = uint32_t(value);
    glGetTextureParameteriv(name, GL_TEXTURE_WRAP_S, &value);
    texture.wrapS = uint32_t(value);
    glGetTextureParameteriv(name, GL_TEXTURE_WRAP_T, &value);
    texture.wrapT = uint32_t(value);
    // A texture level has no mipmaps beyond what its levels hold: say so by the filter.
    GLint maxLevel = 0;
    glGetTextureParameteriv(name, GL_TEXTURE_IMMUTABLE_LEVELS, &maxLevel);
    if (maxLevel == 1 && texture.minFilter != GL_NEAREST && texture.minFilter != GL_LINEAR)
        texture.minFilter =
            (texture.minFilter == GL_NEAREST_MIPMAP_NEAREST || texture.minFilter == GL_NEAREST_MIPMAP_LINEAR)
                ? GL_NEAREST
                : GL_LINEAR;
    std::vector<uint8_t> raw(size_t(width) * size_t(height) * 4);
    glGetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(raw.size()), raw.data());
    // The swizzle the device gave the texture (one-channel formats read as alpha, say).
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    glGetTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    texture.rgba.resize(raw.size());
    for (size_t pixel = 0; pixel < raw.size(); pixel += 4)
    {
        for (int channel = 0; channel < 4; ++channel)
        {
            uint8_t out = 0;
            switch (swizzle[channel])
            {
            case GL_RED:
                out = raw[pixel];
                break;
            case GL_GREEN:
                out = raw[pixel + 1];
                break;
            case GL_BLUE:
                out = raw[pixel + 2];
                break;
            case GL_ALPHA:
                out = raw[pixel + 3];
                break;
            case GL_ONE:
                out = 255;
                break;
            default:
                out = 0;
                break;
            }
            texture.rgba[pixel + size_t(channel)] = out;
        }
    }
    gCapture->textures[name] = std::move(texture);
}

// One attribute of the bound vertex array: where its values are and how they are stored.
struct Attribute
{
    bool enabled = false;
    GLint size = 0;
    GLint type = 0;
    GLint normalized = 0;
    GLint relativeOffset = 0;
    GLint buffer = 0;
    GLint64 offset = 0;
    GLint stride = 0;
};

Attribute ReadAttribute(GLuint vertexArray, GLuint index)
{
    Attribute attribute;
    GLint enabled = 0;
    glGetVertexArrayIndexediv(vertexArray, index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    if (!enabled)
        return attribute;
    glGetVertexArrayIndexediv(vertexArray, index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &attribute.size);
    glGetVertexArrayIndexediv(vertexArray, index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &attribute.type);
    glGetVertexArrayIndexediv(vertexArray, index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &attribute.normalized);
    glGetVertexArrayIndexediv(vertexArray, index, GL_VERTEX_ATTRIB_RELATIVE_OFFSET,
                              &attribute.relativeOffset);
    GLint binding = 0;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_BINDING, &binding);
    glGetIntegeri_v(GL_VERTEX_BINDING_BUFFER, GLuint(binding), &attribute.buffer);
    glGetInteger64i_v(GL_VERTEX_BINDING_OFFSET, GLuint(binding), &attribute.offset);
    glGetIntegeri_v(GL_VERTEX_BINDING_STRIDE, GLuint(binding), &attribute.stride);
    attribute.enabled = attribute.buffer != 0 && attribute.stride > 0;
    return attribute;
}

// The bytes of vertices first..last of an attribute's buffer.
std::vector<uint8_t> ReadVertexBytes(const Attribute& attribute, uint32_t first, uint32_t last)
{
    const GLint64 begin = attribute.offset + GLint64(first) * attribute.stride;
    const GLint64 size = GLint64(last - first + 1) * attribute.stride;
    GLint64 bufferSize = 0;
    glGetNamedBufferParameteri64v(GLuint(attribute.buffer), GL_BUFFER_SIZE, &bufferSize);
    std::vector<uint8_t> bytes(size_t(size), 0);
    if (begin >= 0 && begin + size <= bufferSize)
        glGetNamedBufferSubData(GLuint(attribute.buffer), GLintptr(begin), GLsizeiptr(size), bytes.data());
    return bytes;
}

void ReadFloats(const Attribute& attribute, const uint8_t* vertex, float* out, int count)
{
    if (attribute.type != GL_FLOAT)
        return;
    const int available = std::min(count, int(attribute.size));
    std::memcpy(out, vertex + attribute.relativeOffset, size_t(available) * sizeof(float));
}

void ReadColour(const Attribute& attribute, const uint8_t* vertex, uint8_t out[4])
{
    if (attribute.type != GL_UNSIGNED_BYTE)
        return;
    const uint8_t* in = vertex + attribute.relativeOffset;
    if (attribute.size == GL_BGRA)
    {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
    }
    else
    {
        std::memcpy(out, in, 4);
    }
}

// The triangle list of a draw of `count` vertices of that mode, as positions in its
// vertex order; false for points and lines, which the frame does not hold.
bool TriangleList(GLenum mode, const std::vector<uint32_t>& order, std::vector<uint32_t>& triangles)
{
    triangles.clear();
    switch (mode)
    {
    case GL_TRIANGLES:
        triangles.assign(order.begin(), order.begin() + std::ptrdiff_t(order.size() / 3 * 3));
        return true;
    case GL_TRIANGLE_STRIP:
        for (size_t i = 2; i < order.size(); ++i)
        {
            const bool odd = (i & 1) != 0;
            triangles.insert(triangles.end(),
                             {order[odd ? i - 1 : i - 2], order[odd ? i - 2 : i - 1], order[i]});
        }
        return true;
    case GL_TRIANGLE_FAN:
        for (size_t i = 2; i < order.size(); ++i)
            triangles.insert(triangles.end(), {order[0], order[i - 1], order[i]});
        return true;
    default:
        return false;
    }
}

// Reads what the coming draw uses; `order` holds its vertex numbers in draw order.
void Record(GLenum mode, const std::vector<uint32_t>& order)
{
    Draw draw;
    std::vector<uint32_t> triangles;
    if (order.empty() || !TriangleList(mode, order, triangles) || triangles.empty())
        return;
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    GLint vertexArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    if (program == 0 || vertexArray == 0)
        return;
    const Attribute position = ReadAttribute(GLuint(vertexArray), platform::FFATTR_POSITION);
    if (!position.enabled || position.type != GL_FLOAT)
        return;
    const Attribute colour = ReadAttribute(GLuint(vertexArray), platform::FFATTR_DIFFUSE);
    const Attribute uv = ReadAttribute(GLuint(vertexArray), platform::FFATTR_TEXCOORD0);

    // The fixed-function block: the camera's matrices and the viewport.
    GLint uniformBuffer = 0;
    GLint64 uniformStart = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &uniformBuffer);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_START, 0, &uniformStart);
    if (uniformBuffer != 0)
    {
        platform::FixedFunctionUniforms uniforms{};
        glGetNamedBufferSubData(GLuint(uniformBuffer), GLintptr(uniformStart), sizeof(uniforms), &uniforms);
        std::memcpy(draw.worldView, uniforms.worldView, sizeof(draw.worldView));
        std::memcpy(draw.projection, uniforms.projection, sizeof(draw.projection));
        std::memcpy(draw.viewport, uniforms.viewport, sizeof(draw.viewport));
    }
    draw.screenSpace = IsScreenSpaceProgram(GLuint(program)) ? 1 : 0;

    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glActiveTexture(GLenum(active));
    draw.texture = uint32_t(texture);
    ReadTexture(draw.texture);

    GLint value = 0;
    draw.depthTest = glIsEnabled(GL_DEPTH_TEST) ? 1 : 0;
    glGetIntegerv(GL_DEPTH_WRITEMASK, &value);
    draw.depthWrite = value ? 1 : 0;
    draw.blend = glIsEnabled(GL_BLEND) ? 1 : 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    draw.blendSource = uint32_t(value);
    glGetIntegerv(GL_BLEND_DST_RGB, &value);
    draw.blendDestination = uint32_t(value);
    draw.cull = glIsEnabled(GL_CULL_FACE) ? 1 : 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    draw.cullFace = uint32_t(value);
    glGetIntegerv(GL_FRONT_FACE, &value);
    draw.frontFace = uint32_t(value);

    const auto [low, high] = std::minmax_element(triangles.begin(), triangles.end());
    const uint32_t first = *low;
    const uint32_t last = *high;
    const std::vector<uint8_t> positions = ReadVertexBytes(position, first, last);
    const std::vector<uint8_t> colours =
        colour.enabled ? ReadVertexBytes(colour, first, last) : std::vector<uint8_t>();
    const std::vector<uint8_t> uvs = uv.enabled ? ReadVertexBytes(uv, first, last) : std::vector<uint8_t>();
    draw.vertices.resize(size_t(last - first + 1));
    for (size_t i = 0; i < draw.vertices.size(); ++i)
    {
        Vertex& vertex = draw.vertices[i];
        vertex = Vertex{{0, 0, 0, 1}, {0, 0}, {255, 255, 255, 255}};
        ReadFloats(position, positions.data() + i * size_t(position.stride), vertex.position, 4);
        if (colour.enabled)
            ReadColour(colour, colours.data() + i * size_t(colour.stride), vertex.colour);
        if (uv.enabled)
            ReadFloats(uv, uvs.data() + i * size_t(uv.stride), vertex.uv, 2);
    }
    draw.indices.reserve(triangles.size());
    for (const uint32_t index : triangles)
        draw.indices.push_back(index - first);
    gCapture->draws.push_back(std::move(draw));
}

void APIENTRY WatchDrawElements(GLenum mode, GLsizei count, GLenum type, const void* offset, GLint baseVertex)
{
    GLint vertexArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    GLint elements = 0;
    if (vertexArray != 0)
        glGetVertexArrayiv(GLuint(vertexArray), GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
    if (elements != 0 && count > 0 && (type == GL_UNSIGNED_SHORT || type == GL_UNSIGNED_INT))
    {
        const size_t size = type == GL_UNSIGNED_SHORT ? 2 : 4;
        std::vector<uint8_t> bytes(size * size_t(count));
        glGetNamedBufferSubData(GLuint(elements), GLintptr(reinterpret_cast<uintptr_t>(offset)),
                                GLsizeiptr(bytes.size()), bytes.data());
        std::vector<uint32_t> order(static_cast<size_t>(count));
        for (size_t i = 0; i < order.size(); ++i)
        {
            uint32_t index = 0;
            if (size == 2)
            {
                uint16_t shortIndex = 0;
                std::memcpy(&shortIndex, bytes.data() + i * 2, 2);
                index = shortIndex;
            }
            else
            {
                std::memcpy(&index, bytes.data() + i * 4, 4);
            }
            order[i] = uint32_t(int64_t(index) + baseVertex);
        }
        Record(mode, order);
    }
    gCapture->drawElements(mode, count, type, offset, baseVertex);
}

void APIENTRY WatchDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    std::vector<uint32_t> order(size_t(std::max(count, 0)));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = uint32_t(first) + uint32_t(i);
    Record(mode, order);
    gCapture->drawArrays(mode, first, count);
}

template <typename T> void Put(std::ofstream& out, const T& value)
{
    out.write(reinterpret_cast<const char*>(&value), sizeof(value));
}

bool Write(const Capture& capture, const FrameSize& size)
{
    std::ofstream out(size.path, std::ios::binary | std::ios::trunc);
    out.write("BJF1", 4);
    Put(out, size.width);
    Put(out, size.height);
    for (const float channel : size.clear)
        Put(out, channel);
    Put(out, uint32_t(capture.textures.size()));
    for (const auto& [name, texture] : capture.textures)
    {
        for (const uint32_t field : {name, texture.width, texture.height, texture.minFilter,
                                     texture.magFilter, texture.wrapS, texture.wrapT})
            Put(out, field);
        out.write(reinterpret_cast<const char*>(texture.rgba.data()), std::streamsize(texture.rgba.size()));
    }
    Put(out, uint32_t(capture.draws.size()));
    for (const Draw& draw : capture.draws)
    {
        Put(out, draw.texture);
        for (const uint8_t flag : {draw.screenSpace, draw.depthTest, draw.depthWrite, draw.blend, draw.cull})
            Put(out, flag);
        for (const uint32_t field : {draw.blendSource, draw.blendDestination, draw.cullFace, draw.frontFace})
            Put(out, field);
        out.write(reinterpret_cast<const char*>(draw.worldView), sizeof(draw.worldView));
        out.write(reinterpret_cast<const char*>(draw.projection), sizeof(draw.projection));
        out.write(reinterpret_cast<const char*>(draw.viewport), sizeof(draw.viewport));
        Put(out, uint32_t(draw.vertices.size()));
        for (const Vertex& vertex : draw.vertices)
        {
            out.write(reinterpret_cast<const char*>(vertex.position), sizeof(vertex.position));
            out.write(reinterpret_cast<const char*>(vertex.uv), sizeof(vertex.uv));
            out.write(reinterpret_cast<const char*>(vertex.colour), sizeof(vertex.colour));
        }
        Put(out, uint32_t(draw.indices.size()));
        out.write(reinterpret_cast<const char*>(draw.indices.data()),
                  std::streamsize(draw.indices.size() * 4));
    }
    out.close();
    return !out.fail();
}

} // namespace

bool CaptureFrame(const std::function<void()>& frame, const FrameSize& size, std::string& error)
{
    Capture capture;
    gCapture = &capture;
    capture.drawElements = epoxy_glDrawElementsBaseVertex;
    capture.drawArrays = epoxy_glDrawArrays;
    epoxy_glDrawElementsBaseVertex = &WatchDrawElements;
    epoxy_glDrawArrays = &WatchDrawArrays;
    frame();
    epoxy_glDrawElementsBaseVertex = capture.drawElements;
    epoxy_glDrawArrays = capture.drawArrays;
    gCapture = nullptr;
    if (capture.draws.empty())
    {
        error = "the frame drew no triangles that could be read back";
        return false;
    }
    if (!Write(capture, size))
    {
        error = "cannot write " + size.path;
        return false;
    }
    return true;
}

} // namespace framecapture
