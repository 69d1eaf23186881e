// The OpenGL 4.5 backend of the render device. It draws into the RenderContext's back
// buffer (top row first, depth 0..1), so viewport and clear rectangles are taken as they
// come, y counted from the top. The context's own depth buffer is left unattached: the
// back buffer has depth only through a surface the engine sets, of any size.
#include "platform/DxtDecoder.h"
#include "platform/FixedFunctionPrograms.h"
#include "platform/GlCallCounts.h"
#include "platform/GlShaderPrograms.h"
#include "platform/GlStateCache.h"
#include "platform/GlStreamBuffer.h"
#include "platform/Log.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "platform/RenderDeviceGlState.h"
#include "platform/RenderShader.h"
#include "platform/RenderTexture.h"

#include <epoxy/gl.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <malloc.h>
#include <vector>

namespace platform
{

namespace
{

// --- Wide lines ------------------------------------------------------------------------------
// The core profile draws one-pixel lines only. A line of a wider width becomes, per segment,
// a quad of that width across the segment's screen direction (two triangles), drawn with
// the draw's own vertex format: each corner is its end vertex moved so that it lands the
// half width off the line on the screen.

// Widths below this draw as ordinary lines.
constexpr float kWideLineThreshold = 2.5f;
constexpr uint32_t kCullModeNone = 1;

// a . b, row vectors.
RenderMatrix MultiplyMatrices(const RenderMatrix& a, const RenderMatrix& b)
{
    RenderMatrix out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}

// The inverse by Gauss-Jordan elimination with partial pivoting; false when singular.
bool InvertMatrix(const RenderMatrix& in, RenderMatrix& out)
{
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            a[r][c] = in.m[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (std::fabs(a[pivot][c]) < 1e-20)
            return false;
        if (pivot != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[c][k], a[pivot][k]);
        const double scale = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] *= scale;
        for (int r = 0; r < 4; ++r)
        {
            if (r == c)
                continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = float(a[r][c + 4]);
    return true;
}

void TransformRow(const float v[4], const RenderMatrix& m, float out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + v[3] * m.m[3][c];
}

// Builds the triangles of the segments (pairs of vertex numbers in `ends`) of vertices
// whose position is three floats at offset 0: transformed (`pretransformed` false, through
// `toClip` and its inverse) or already in pixels (x, y first). Segments with an end behind
// the eye are left out.
std::vector<uint8_t> BuildWideLineTriangles(const uint8_t* vertices, uint32_t stride,
                                            const std::vector<uint32_t>& ends, bool pretransformed,
                                            const RenderMatrix& toClip, const RenderMatrix& fromClip,
                                            float viewportWidth, float viewportHeight, float width)
{
    std::vector<uint8_t> out;
    out.reserve(ends.size() / 2 * 6 * stride);
    const float half = width * 0.5f;
    for (size_t i = 0; i + 1 < ends.size(); i += 2)
    {
        const uint8_t* ends2[2] = {vertices + size_t(ends[i]) * stride,
                                   vertices + size_t(ends[i + 1]) * stride};
        float p[2][4];
        float clip[2][4];
        bool usable = true;
        for (int e = 0; e < 2; ++e)
        {
            std::memcpy(p[e], ends2[e], 3 * sizeof(float));
            p[e][3] = 1.0f;
            if (pretransformed)
                std::memcpy(clip[e], p[e], sizeof(clip[e]));
            else
            {
                TransformRow(p[e], toClip, clip[e]);
                usable = usable && clip[e][3] > 1e-6f;
            }
        }
        if (!usable)
            continue;
        // Screen positions in pixels (the y direction does not matter for the normal).
        float sx[2];
        float sy[2];
        for (int e = 0; e < 2; ++e)
        {
            sx[e] = pretransformed ? clip[e][0] : clip[e][0] / clip[e][3] * viewportWidth * 0.5f;
            sy[e] = pretransformed ? clip[e][1] : clip[e][1] / clip[e][3] * viewportHeight * 0.5f;
        }
        float dx = sx[1] - sx[0];
        float dy = sy[1] - sy[0];
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length > 1e-6f)
        {
            dx /= length;
            dy /= length;
        }
        else
        {
            dx = 1.0f;
            dy = 0.0f;
        }
        // Pixels across the line.
        const float nx = -dy * half;
        const float ny = dx * half;
        float corner[2][2][3];
        for (int e = 0; e < 2; ++e)
        {
            for (int side = 0; side < 2; ++side)
            {
                const float sign = side == 0 ? 1.0f : -1.0f;
                if (pretransformed)
                {
                    corner[e][side][0] = p[e][0] + sign * nx;
                    corner[e][side][1] = p[e][1] + sign * ny;
                    corner[e][side][2] = p[e][2];
                    continue;
                }
                const float moved[4] = {clip[e][0] + sign * nx * 2.0f / viewportWidth * clip[e][3],
                                        clip[e][1] + sign * ny * 2.0f / viewportHeight * clip[e][3],
                                        clip[e][2], clip[e][3]};
                float back[4];
                TransformRow(moved, fromClip, back);
                const float w = std::fabs(back[3]) > 1e-12f ? back[3] : 1.0f;
                for (int k = 0; k < 3; ++k)
                    corner[e][side][k] = back[k] / w;
            }
        }
        // (a+, b+, b-) and (a+, b-, a-).
        const int order[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        for (const auto& at : order)
        {
            const size_t start = out.size();
            out.insert(out.end(), ends2[at[0]], ends2[at[0]] + stride);
            std::memcpy(out.data() + start, corner[at[0]][at[1]], 3 * sizeof(float));
        }
    }
    return out;
}

class GlRenderDevice;

class GlDepthStencilSurface : public RenderSurface
{
public:
    GlDepthStencilSurface(GlRenderDevice& device, uint32_t width, uint32_t height, GLuint renderbuffer);
    ~GlDepthStencilSurface() override;
    GLuint GetRenderbuffer() const { return m_renderbuffer; }

private:
    GlRenderDevice& m_gl;
    GLuint m_renderbuffer;
};

// Vertex and index buffers are the same GL object; only their description differs.
template <class Base, class Desc> class GlBuffer : public Base
{
public:
    GlBuffer(RenderDevice& device, const Desc& desc, GLuint buffer) : Base(device, desc), m_buffer(buffer) {}
    ~GlBuffer() override
    {
        if (this->IsLocked())
        {
            glUnmapNamedBuffer(m_buffer);
        }
        glDeleteBuffers(1, &m_buffer);
    }
    GLuint GetBuffer() const { return m_buffer; }

protected:
    void* MapRange(uint32_t offset, uint32_t size, uint32_t flags) override
    {
        GLbitfield access = 0;
        if (flags & LOCK_READONLY)
        {
            access = GL_MAP_READ_BIT;
        }
        else
        {
            access = GL_MAP_WRITE_BIT;
            // Reading back is allowed unless the usage or the lock rules it out (GL refuses
            // reads of unsynchronised or invalidated ranges).
            if (!(this->GetUsage() & USAGE_WRITEONLY) && !(flags & (LOCK_DISCARD | LOCK_NOOVERWRITE)))
            {
                access |= GL_MAP_READ_BIT;
            }
            if (flags & LOCK_DISCARD)
            {
                access |= GL_MAP_INVALIDATE_BUFFER_BIT;
            }
            // The caller promises not to touch what may still be drawn from: no waiting.
            if (flags & LOCK_NOOVERWRITE)
            {
                access |= GL_MAP_UNSYNCHRONIZED_BIT;
            }
        }
        void* data = glMapNamedBufferRange(m_buffer, GLintptr(offset), GLsizeiptr(size), access);
        if (data == nullptr)
        {
            PlatformLog("Mapping %u bytes of a GL buffer failed (GL error 0x%x).", size, glGetError());
        }
        return data;
    }
    void UnmapRange() override { glUnmapNamedBuffer(m_buffer); }

private:
    GLuint m_buffer;
};

using GlVertexBuffer = GlBuffer<RenderVertexBuffer, RenderVertexBufferDesc>;
using GlIndexBuffer = GlBuffer<RenderIndexBuffer, RenderIndexBufferDesc>;

GLuint CreateGlBuffer(uint32_t size)
{
    while (glGetError() != GL_NO_ERROR)
    {
    }
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, GLsizeiptr(size), nullptr,
                         GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT);
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
    {
        PlatformLog("Creating a GL buffer of %u bytes failed (GL error 0x%x).", size, error);
        glDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

// How a texture format's memory layout reaches GL.
struct GlTextureFormat
{
    GLenum internalFormat;
    GLenum format; // 0 for a compressed format
    GLenum type;
    GLint swizzle[4];
};

std::vector<RenderFormat>& RefusedGlTextureFormats()
{
    static std::vector<RenderFormat> refused;
    return refused;
}

bool& KeepsGlCompressedTextures()
{
    static bool keep = false;
    return keep;
}

bool IsGlTextureFormatRefused(RenderFormat format)
{
    const std::vector<RenderFormat>& refused = RefusedGlTextureFormats();
    return std::find(refused.begin(), refused.end(), format) != refused.end();
}

bool GetGlTextureFormat(RenderFormat format, GlTextureFormat& out)
{
    const GLint identity[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    std::copy(identity, identity + 4, out.swizzle);
    out.format = 0;
    out.type = 0;
    switch (format)
    {
    case RenderFormat::A8R8G8B8:
        out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        return true;
    case RenderFormat::X8R8G8B8:
        out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        return true;
    case RenderFormat::R8G8B8:
        out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        return true;
    case RenderFormat::X1R5G5B5:
        out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        return true;
    case RenderFormat::A1R5G5B5:
        out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        return true;
    case RenderFormat::R5G6B5:
        out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        return true;
    case RenderFormat::A8:
        // Alpha-only textures read as black with that alpha.
        out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
        return true;
    case RenderFormat::L8:
        out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}};
        return true;
    // Float formats read their missing channels as 1.
    case RenderFormat::R32F:
        out = {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
        return true;
    case RenderFormat::G32R32F:
        out = {GL_RG32F, GL_RG, GL_FLOAT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
        return true;
    case RenderFormat::A32B32G32R32F:
        out = {GL_RGBA32F, GL_RGBA, GL_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        return true;
    case RenderFormat::DXT1:
        out.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        return true;
    case RenderFormat::DXT3:
        out.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        return true;
    case RenderFormat::DXT5:
        out.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        return true;
    default:
        return false;
    }
}

class GlTexture : public RenderTexture
{
public:
    // `decoded`: a DXT texture the device keeps as 32-bit pixels (`format` says how).
    GlTexture(RenderDevice& device, const RenderTextureDesc& desc, const GlTextureFormat& format,
              GLuint texture, bool decoded)
        : RenderTexture(device, desc), m_format(format), m_texture(texture),
          m_autoMips((desc.usage & USAGE_AUTOGENMIPMAP) != 0 && desc.levels > 1), m_glLevels(desc.levels),
          m_decoded(decoded)
    {
    }
    ~GlTexture() override { glDeleteTextures(1, &m_texture); }
    uint32_t GetNativeHandle() const override { return m_texture; }
    // Makes the sampler states the texture's own sampling parameters, when they differ.
    void ApplySampling(const uint32_t states[kSamplerStateCount]) const
    {
        if (m_samplingValid && std::memcmp(states, m_sampling, sizeof m_sampling) == 0)
        {
            return;
        }
        std::memcpy(m_sampling, states, sizeof m_sampling);
        m_samplingValid = true;
        WriteGlSamplingParameters(states, m_texture, false);
    }
    void GenerateMipSubLevels() override
    {
        if (m_glLevels > 1)
        {
            glGenerateTextureMipmap(m_texture);
        }
    }

protected:
    void UploadLevel(uint32_t face, uint32_t level, const uint8_t* data, uint32_t pitch) override
    {
        GLsizei width = GLsizei(GetLevelWidth(level));
        GLsizei height = GLsizei(GetLevelHeight(level));
        std::vector<uint8_t> pixels;
        if (m_decoded)
        {
            pixels.resize(size_t(width) * size_t(height) * 4);
            DecodeDxtLevel(GetFormat(), data, pitch, uint32_t(width), uint32_t(height), pixels.data());
            data = pixels.data();
        }
        GLint unpackAlignment = 4;
        GLint unpackBuffer = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (m_format.format == 0)
        {
            GLsizei bytes = GLsizei(pitch * GetTextureLevelRows(GetFormat(), uint32_t(height)));
            if (IsCube())
            {
                glCompressedTextureSubImage3D(m_texture, GLint(level), 0, 0, GLint(face), width, height, 1,
                                              m_format.internalFormat, bytes, data);
            }
            else
            {
                glCompressedTextureSubImage2D(m_texture, GLint(level), 0, 0, width, height,
                                              m_format.internalFormat, bytes, data);
            }
        }
        else if (IsCube())
        {
            glTextureSubImage3D(m_texture, GLint(level), 0, 0, GLint(face), width, height, 1, m_format.format,
                                m_format.type, data);
        }
        else
        {
            glTextureSubImage2D(m_texture, GLint(level), 0, 0, width, height, m_format.format, m_format.type,
                                data);
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
        if (m_autoMips && level == 0)
        {
            glGenerateTextureMipmap(m_texture);
        }
    }

private:
    GlTextureFormat m_format;
    GLuint m_texture;
    bool m_autoMips;
    uint32_t m_glLevels;
    bool m_decoded;
    // The sampler states last made the texture's own parameters (a cache beside its data).
    mutable uint32_t m_sampling[kSamplerStateCount] = {};
    mutable bool m_samplingValid = false;
};

// One block of fixed-function values: the bytes sent last, where they lie and what its
// uniform binding holds, so that a draw sends the block only when its values changed and
// binds it only when it moved. The values go into the streaming ring (a buffer the draws in
// flight read is never written over, so nothing waits), else into the block's own buffer.
class GlUniformBlock
{
public:
    GlUniformBlock(uint32_t binding, uint32_t size) : m_binding(binding), m_sent(size) {}

    // The values sent afresh at the next draw: after a reset.
    void Invalidate() { m_valid = false; }
    // The binding set afresh at the next draw: GL drawn beside the device may have moved it.
    void ForgetBinding() { m_bound = {kNoBuffer, 0}; }

    // Whether the values sent last are still where they were written: the ring may have
    // come round to them while the state stayed, as it moves on under them.
    bool IsCurrent(const GlStreamBuffer& ring) const
    {
        if (!m_valid || m_source.buffer != ring.GetBuffer())
        {
            return m_valid;
        }
        const uint64_t laps = ring.GetWrapCount() - m_lap;
        return laps == 0 || (laps == 1 && ring.GetPosition() <= m_source.offset);
    }

    void Send(const void* values, GlStreamBuffer& ring, uint32_t alignment, GLuint ownBuffer)
    {
        const uint32_t size = uint32_t(m_sent.size());
        if (IsCurrent(ring) && std::memcmp(values, m_sent.data(), size) == 0)
        {
            return;
        }
        m_valid = true;
        ++tGlCallCounts.uniformUploads;
        std::memcpy(m_sent.data(), values, size);
        const uint32_t offset = ring.Write(values, size, alignment);
        if (offset != GlStreamBuffer::kNoSpace)
        {
            m_source = {ring.GetBuffer(), offset};
            m_lap = ring.GetWrapCount();
            return;
        }
        glNamedBufferSubData(ownBuffer, 0, GLsizeiptr(size), values);
        m_source = {ownBuffer, 0};
    }

    void Bind()
    {
        if (m_bound.buffer == m_source.buffer && m_bound.offset == m_source.offset)
        {
            return;
        }
        glBindBufferRange(GL_UNIFORM_BUFFER, m_binding, m_source.buffer, GLintptr(m_source.offset),
                          GLsizeiptr(m_sent.size()));
        ++tGlCallCounts.bufferBinds;
        m_bound = m_source;
    }

private:
    static constexpr GLuint kNoBuffer = 0xFFFFFFFFu;
    struct Place
    {
        GLuint buffer;
        uint32_t offset;
    };

    uint32_t m_binding;
    std::vector<uint8_t> m_sent;
    Place m_source = {0, 0};        // where the values sent last are
    Place m_bound = {kNoBuffer, 0}; // what the binding holds
    uint64_t m_lap = 0;             // the ring's lap the values were written in
    bool m_valid = false;
};

class GlRenderDevice : public RenderDevice
{
public:
    GlRenderDevice(RenderContext& context, const RenderPresentParameters& parameters)
        : m_context(context), m_softwareRasterizer(IsSoftwareRenderer(context.GetRendererName()))
    {
        m_present = parameters;
        m_present.backBufferWidth = uint32_t(context.GetWidth());
        m_present.backBufferHeight = uint32_t(context.GetHeight());
        m_present.backBufferFormat = RenderFormat::X8R8G8B8;
        ReadCaps();
        ApplyPresentationInterval();
        ResetDeviceState();
        ApplyDefaults();
        glCreateVertexArrays(1, &m_vertexArray);
        GLuint buffers[4] = {};
        glCreateBuffers(4, buffers);
        m_uniformBuffer = buffers[0];
        m_userVertices = buffers[1];
        m_userIndices = buffers[2];
        m_fragmentUniformBuffer = buffers[3];
        glNamedBufferData(m_uniformBuffer, sizeof(FixedFunctionUniforms), nullptr, GL_DYNAMIC_DRAW);
        glNamedBufferData(m_fragmentUniformBuffer, sizeof(FixedFunctionFragmentUniforms), nullptr,
                          GL_DYNAMIC_DRAW);
        m_samplers = std::make_unique<GlSamplers>();
        m_programs = std::make_unique<FixedFunctionPrograms>();
        m_shaderPrograms = std::make_unique<GlShaderPrograms>();
        m_stream = std::make_unique<GlStreamBuffer>(kUserDataStreamBytes);
        GLint uniformAlignment = 256;
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uniformAlignment);
        m_uniformAlignment = uint32_t(std::max(uniformAlignment, 16));
        // The first vertex of a flat-shaded primitive gives its colour; points take their
        // size from the vertex stage.
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        glEnable(GL_PROGRAM_POINT_SIZE);
        glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    }

    ~GlRenderDevice() override
    {
        m_context.MakeCurrent();
        UnbindSamplers();
        m_stream.reset();
        m_shaderPrograms.reset();
        m_programs.reset();
        m_samplers.reset();
        GLuint buffers[4] = {m_uniformBuffer, m_userVertices, m_userIndices, m_fragmentUniformBuffer};
        glDeleteBuffers(4, buffers);
        glDeleteVertexArrays(1, &m_vertexArray);
        if (m_targetFramebuffer != 0)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, m_context.GetBackBuffer());
            glDeleteFramebuffers(1, &m_targetFramebuffer);
        }
        glBindVertexArray(0);
        glUseProgram(0);
    }

    bool CheckTextureFormat(RenderFormat format) override
    {
        if (IsGlTextureFormatRefused(format))
            return false;
        switch (format)
        {
        case RenderFormat::A8R8G8B8:
        case RenderFormat::X8R8G8B8:
        case RenderFormat::R8G8B8:
        case RenderFormat::X1R5G5B5:
        case RenderFormat::A1R5G5B5:
        case RenderFormat::R5G6B5:
        case RenderFormat::A8:
        case RenderFormat::L8:
        case RenderFormat::R32F:
        case RenderFormat::G32R32F:
        case RenderFormat::A32B32G32R32F:
            return true;
        case RenderFormat::DXT1:
        case RenderFormat::DXT3:
        case RenderFormat::DXT5:
            return epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
        default:
            return false;
        }
    }

    RenderResult BeginScene() override
    {
        if (m_inScene || ConsumeFault(RenderFault::BeginScene) || !m_context.MakeCurrent())
        {
            return RenderResult::InvalidCall;
        }
        m_inScene = true;
        ForgetContextState();
        // Making the context current selects the back buffer again.
        ApplyRenderTargets();
        return RenderResult::Ok;
    }

    RenderResult EndScene() override
    {
        if (!m_inScene)
        {
            return RenderResult::InvalidCall;
        }
        m_inScene = false;
        return RenderResult::Ok;
    }

    RenderResult Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override
    {
        if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && m_depthStencil == nullptr)
        {
            return RenderResult::InvalidCall;
        }
        // The masks and the scissor test change here: the next draw sends its states again.
        m_renderStatesSent.valid = false;
        GLbitfield mask = 0;
        if (flags & CLEAR_TARGET)
        {
            m_glState.ColorMask(true, true, true, true);
            glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                         float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & CLEAR_ZBUFFER)
        {
            m_glState.DepthMask(true);
            glClearDepthf(std::clamp(z, 0.0f, 1.0f));
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if (flags & CLEAR_STENCIL)
        {
            m_glState.StencilMask(0xFFFFFFFFu);
            glClearStencil(GLint(stencil));
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask == 0)
        {
            return RenderResult::InvalidCall;
        }
        // A clear covers the viewport only. A scissor rectangle smaller than a buffer makes the
        // driver clear by drawing a rectangle instead of its fast clear, and the depth-stencil
        // surface is often larger than the target: a viewport over the whole target needs none,
        // as the framebuffer ends where the target ends.
        uint32_t width = 0;
        uint32_t height = 0;
        GetRenderTargetSize(width, height);
        const bool wholeTarget = m_viewport.x == 0 && m_viewport.y == 0 && m_viewport.width >= width &&
                                 m_viewport.height >= height;
        m_glState.Enable(GlStateCache::Switch::ScissorTest, !wholeTarget);
        if (!wholeTarget)
        {
            m_glState.Scissor(GLint(m_viewport.x), GLint(m_viewport.y), GLsizei(m_viewport.width),
                              GLsizei(m_viewport.height));
        }
        glClear(mask);
        // GL drawn beside the device after a clear finds the scissor test off.
        m_glState.Enable(GlStateCache::Switch::ScissorTest, false);
        return RenderResult::Ok;
    }

    RenderResult Present() override
    {
        if (ConsumeFault(RenderFault::Present) || !m_context.Present())
        {
            return RenderResult::DeviceLost;
        }
        return RenderResult::Ok;
    }

    bool ReadTextureFloats(const RenderTexture& texture, std::vector<float>& rgba) override
    {
        rgba.clear();
        const RenderTexture* drawn = texture.GetDrawnTexture();
        if (drawn == nullptr || drawn->IsCube() || drawn->GetFormat() != RenderFormat::A32B32G32R32F ||
            drawn->GetNativeHandle() == 0)
        {
            PlatformLog("Only a plain four-float texture can be read back as floats.");
            return false;
        }
        if (!m_context.MakeCurrent())
            return false;
        while (glGetError() != GL_NO_ERROR)
        {
        }
        const uint32_t width = drawn->GetLevelWidth(0);
        const uint32_t height = drawn->GetLevelHeight(0);
        GLint packBuffer = 0;
        GLint packAlignment = 4;
        GLint packRowLength = 0;
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &packRowLength);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        rgba.resize(size_t(width) * height * 4);
        glGetTextureImage(GLuint(drawn->GetNativeHandle()), 0, GL_RGBA, GL_FLOAT,
                          GLsizei(rgba.size() * sizeof(float)), rgba.data());
        glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength);
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR)
        {
            PlatformLog("Reading a float texture failed (GL error 0x%x).", error);
            rgba.clear();
            return false;
        }
        return true;
    }

    bool ReadRenderTarget(uint32_t width, uint32_t height, std::vector<uint8_t>& bgrBottomUp) override
    {
        bgrBottomUp.clear();
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        GetRenderTargetSize(targetWidth, targetHeight);
        if (width == 0 || height == 0 || width > targetWidth || height > targetHeight)
        {
            PlatformLog("Cannot read %u x %u pixels of a %u x %u render target.", width, height, targetWidth,
                        targetHeight);
            return false;
        }
        if (!m_context.MakeCurrent())
            return false;
        ApplyRenderTargets();
        while (glGetError() != GL_NO_ERROR)
        {
        }
        GLint drawBinding = 0;
        GLint readBinding = 0;
        GLint packBuffer = 0;
        GLint packAlignment = 4;
        GLint packRowLength = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &packRowLength);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(drawBinding));
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        const size_t rowBytes = size_t(width) * 3;
        bgrBottomUp.resize(rowBytes * height);
        glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGR, GL_UNSIGNED_BYTE, bgrBottomUp.data());
        // Window row 0 is the top row here: the rows are turned over in place.
        for (uint32_t row = 0; row < height / 2; ++row)
        {
            uint8_t* upper = bgrBottomUp.data() + rowBytes * row;
            std::swap_ranges(upper, upper + rowBytes, bgrBottomUp.data() + rowBytes * (height - 1 - row));
        }
        glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength);
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readBinding));
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR)
        {
            PlatformLog("Reading the render target failed (GL error 0x%x).", error);
            bgrBottomUp.clear();
            return false;
        }
        return true;
    }

    RenderResult Reset(const RenderPresentParameters& parameters) override
    {
        if (ConsumeFault(RenderFault::Reset))
        {
            return RenderResult::DeviceLost;
        }
        if (GetDefaultPoolResourceCount() != 0)
        {
            PlatformLog("Device reset refused: %d default-pool resources are still alive.",
                        GetDefaultPoolResourceCount());
            return RenderResult::InvalidCall;
        }
        RenderPresentParameters wanted = parameters;
        // A windowed back buffer of 0 x 0 keeps the current size, as it follows the window.
        if (wanted.backBufferWidth == 0)
        {
            wanted.backBufferWidth = uint32_t(m_context.GetWidth());
        }
        if (wanted.backBufferHeight == 0)
        {
            wanted.backBufferHeight = uint32_t(m_context.GetHeight());
        }
        if (wanted.backBufferWidth != uint32_t(m_context.GetWidth()) ||
            wanted.backBufferHeight != uint32_t(m_context.GetHeight()))
        {
            if (!m_context.Resize(int(wanted.backBufferWidth), int(wanted.backBufferHeight)))
            {
                return RenderResult::DeviceLost;
            }
        }
        else if (!m_context.MakeCurrent())
        {
            return RenderResult::DeviceLost;
        }
        m_present = wanted;
        m_present.backBufferFormat = RenderFormat::X8R8G8B8;
        ApplyPresentationInterval();
        ResetDeviceState();
        ApplyDefaults();
        m_samplers->Invalidate();
        m_vertexBlock.Invalidate();
        m_fragmentBlock.Invalidate();
        ForgetContextState();
        return RenderResult::Ok;
    }

    RenderResult EvictManagedResources() override { return RenderResult::Ok; }

    std::unique_ptr<RenderSurface> CreateDepthStencilSurface(uint32_t width, uint32_t height,
                                                             RenderFormat format) override
    {
        if (format != RenderFormat::D24S8)
        {
            PlatformLog("Depth-stencil surfaces are D24S8 only (format %u asked for).", uint32_t(format));
            return nullptr;
        }
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
        if (width == 0 || height == 0 || width > uint32_t(maxSize) || height > uint32_t(maxSize))
        {
            PlatformLog("Cannot create a depth-stencil surface of %u x %u pixels.", width, height);
            return nullptr;
        }
        if (ConsumeFault(RenderFault::Create))
        {
            return nullptr;
        }
        GLuint renderbuffer = 0;
        glCreateRenderbuffers(1, &renderbuffer);
        glNamedRenderbufferStorage(renderbuffer, GL_DEPTH24_STENCIL8, GLsizei(width), GLsizei(height));
        return std::make_unique<GlDepthStencilSurface>(*this, width, height, renderbuffer);
    }

    RenderResult SetDepthStencilSurface(RenderSurface* surface) override
    {
        auto* glSurface = static_cast<GlDepthStencilSurface*>(surface);
        AttachDepthStencil(glSurface ? glSurface->GetRenderbuffer() : 0);
        m_depthStencil = surface;
        ApplyRenderTargets();
        return RenderResult::Ok;
    }

    RenderResult SetViewport(const RenderViewport& viewport) override
    {
        uint32_t width = 0;
        uint32_t height = 0;
        GetRenderTargetSize(width, height);
        if (viewport.x > width || viewport.width > width - viewport.x || viewport.y > height ||
            viewport.height > height - viewport.y || viewport.minZ < 0.0f || viewport.maxZ > 1.0f ||
            viewport.minZ > viewport.maxZ)
        {
            PlatformLog("Viewport (%u, %u, %u x %u, depth %g..%g) does not fit the %u x %u render target.",
                        viewport.x, viewport.y, viewport.width, viewport.height, double(viewport.minZ),
                        double(viewport.maxZ), width, height);
            return RenderResult::InvalidCall;
        }
        m_viewport = viewport;
        MarkStateChanged();
        ApplyViewport();
        return RenderResult::Ok;
    }

    RenderResult SetRenderState(RenderState state, uint32_t value) override
    {
        if (uint32_t(state) >= kRenderStateCount)
        {
            return RenderResult::InvalidCall;
        }
        StoreRenderState(state, value);
        return RenderResult::Ok;
    }

    RenderResult SetTransform(RenderTransform kind, const RenderMatrix& matrix) override
    {
        StoreTransform(kind, matrix);
        return RenderResult::Ok;
    }

    RenderResult SetClipPlane(uint32_t index, const float plane[4]) override
    {
        return StoreClipPlane(index, plane) ? RenderResult::Ok : RenderResult::InvalidCall;
    }

    std::unique_ptr<RenderVertexBuffer> CreateVertexBuffer(const RenderVertexBufferDesc& desc) override
    {
        if (desc.size == 0 || ConsumeFault(RenderFault::Create))
        {
            return nullptr;
        }
        GLuint buffer = CreateGlBuffer(desc.size);
        return buffer ? std::make_unique<GlVertexBuffer>(*this, desc, buffer) : nullptr;
    }

    std::unique_ptr<RenderIndexBuffer> CreateIndexBuffer(const RenderIndexBufferDesc& desc) override
    {
        if (desc.size == 0 ||
            (desc.format != RenderFormat::Index16 && desc.format != RenderFormat::Index32) ||
            ConsumeFault(RenderFault::Create))
        {
            return nullptr;
        }
        GLuint buffer = CreateGlBuffer(desc.size);
        return buffer ? std::make_unique<GlIndexBuffer>(*this, desc, buffer) : nullptr;
    }

    RenderResult SetFvf(uint32_t fvf) override
    {
        if (m_fvf != fvf)
        {
            m_fvf = fvf;
            MarkStateChanged();
        }
        RenderDevice::SetVertexDeclaration(nullptr);
        return RenderResult::Ok;
    }

    RenderResult SetStreamSource(uint32_t stream, RenderVertexBuffer* buffer, uint32_t offset,
                                 uint32_t stride) override
    {
        return StoreStreamSource(stream, buffer, offset, stride) ? RenderResult::Ok
                                                                 : RenderResult::InvalidCall;
    }

    RenderResult SetIndices(RenderIndexBuffer* buffer) override
    {
        m_indices = buffer;
        return RenderResult::Ok;
    }

    std::unique_ptr<RenderTexture> CreateTexture(const RenderTextureDesc& desc) override
    {
        RenderTextureDesc complete = desc;
        GlTextureFormat format;
        if (!GetGlTextureFormat(desc.format, format) || !CheckTextureFormat(desc.format))
        {
            PlatformLog("Textures cannot have format %u here.", uint32_t(desc.format));
            return nullptr;
        }
        if (!RenderTexture::CompleteDesc(complete, m_caps.maxTextureWidth) ||
            ConsumeFault(RenderFault::Create))
        {
            return nullptr;
        }
        // A software rasterizer decodes a compressed texel on every lookup of every pixel:
        // there the device keeps compressed textures decoded, as 32-bit pixels.
        const bool decoded = format.format == 0 && m_softwareRasterizer && !KeepsGlCompressedTextures();
        if (decoded)
        {
            format = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        }
        while (glGetError() != GL_NO_ERROR)
        {
        }
        GLuint texture = 0;
        glCreateTextures(complete.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, GLsizei(complete.levels), format.internalFormat, GLsizei(complete.width),
                           GLsizei(complete.height));
        glTextureParameteri(texture, GL_TEXTURE_MAX_LEVEL, GLint(complete.levels - 1));
        glTextureParameteriv(texture, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle);
        GLenum error = glGetError();
        if (error != GL_NO_ERROR)
        {
            PlatformLog("Creating a texture of %u x %u pixels failed (GL error 0x%x).", complete.width,
                        complete.height, error);
            glDeleteTextures(1, &texture);
            return nullptr;
        }
        return std::make_unique<GlTexture>(*this, complete, format, texture, decoded);
    }

    RenderResult SetTexture(uint32_t stage, RenderTexture* texture) override
    {
        return StoreTexture(stage, texture) ? RenderResult::Ok : RenderResult::InvalidCall;
    }

    RenderResult SetRenderTarget(uint32_t index, const RenderTargetView& view) override
    {
        const RenderTargetView before = GetRenderTarget(index);
        RenderResult result = RenderDevice::SetRenderTarget(index, view);
        if (result == RenderResult::Ok)
        {
            ApplyRenderTargets();
            ApplyViewport();
            // A mip-mapped target drawn into gets its smaller levels rebuilt once drawing
            // into it ends, so that minified reads show what was drawn.
            if (before.texture != nullptr && before.texture != view.texture && before.level == 0 &&
                (before.texture->GetUsage() & USAGE_AUTOGENMIPMAP) != 0 && !IsRenderTarget(before.texture))
            {
                before.texture->GenerateMipSubLevels();
            }
        }
        return result;
    }

    bool IsRenderTarget(const RenderTexture* texture) const
    {
        for (uint32_t index = 0; index < kMaxRenderTargets; ++index)
        {
            if (GetRenderTarget(index).texture == texture)
            {
                return true;
            }
        }
        return false;
    }

    RenderResult SetTextureStageState(uint32_t stage, RenderTextureStageState state, uint32_t value) override
    {
        return StoreTextureStageState(stage, state, value) ? RenderResult::Ok : RenderResult::InvalidCall;
    }

    RenderResult SetSamplerState(uint32_t sampler, RenderSamplerState state, uint32_t value) override
    {
        return StoreSamplerState(sampler, state, value) ? RenderResult::Ok : RenderResult::InvalidCall;
    }

    RenderResult SetLight(uint32_t index, const RenderLight& light) override
    {
        return StoreLight(index, light) ? RenderResult::Ok : RenderResult::InvalidCall;
    }

    RenderResult LightEnable(uint32_t index, bool enable) override
    {
        return StoreLightEnable(index, enable) ? RenderResult::Ok : RenderResult::InvalidCall;
    }

    RenderResult SetMaterial(const RenderMaterial& material) override
    {
        StoreMaterial(material);
        return RenderResult::Ok;
    }

    RenderResult DrawPrimitive(RenderPrimitive type, uint32_t startVertex, uint32_t primitiveCount) override
    {
        RenderResult result = ValidateDrawPrimitive(type, startVertex, primitiveCount);
        if (result != RenderResult::Ok)
        {
            return result;
        }
        if (WantsWideLines(type))
        {
            uint32_t offset = 0;
            uint32_t stride = 0;
            RenderVertexBuffer* buffer = GetStreamSource(0, &offset, &stride);
            const uint32_t count = GetPrimitiveVertexCount(type, primitiveCount);
            std::vector<uint8_t> bytes(size_t(count) * stride);
            glGetNamedBufferSubData(static_cast<GlVertexBuffer*>(buffer)->GetBuffer(),
                                    GLintptr(offset + uint64_t(startVertex) * stride),
                                    GLsizeiptr(bytes.size()), bytes.data());
            std::vector<uint32_t> order(count);
            for (uint32_t i = 0; i < count; ++i)
                order[i] = i;
            return DrawWideLines(type, bytes.data(), stride, order);
        }
        if (!PrepareStreamZeroDraw(type))
        {
            return RenderResult::InvalidCall;
        }
        glDrawArrays(GetGlPrimitiveMode(type), GLint(startVertex),
                     GLsizei(GetPrimitiveVertexCount(type, primitiveCount)));
        ++tGlCallCounts.draws;
        FinishDraw();
        return RenderResult::Ok;
    }

    RenderResult DrawIndexedPrimitive(RenderPrimitive type, int32_t baseVertex, uint32_t minIndex,
                                      uint32_t numVertices, uint32_t startIndex,
                                      uint32_t primitiveCount) override
    {
        RenderResult result =
            ValidateDrawIndexedPrimitive(type, baseVertex, minIndex, numVertices, startIndex, primitiveCount);
        if (result != RenderResult::Ok)
        {
            return result;
        }
        if (WantsWideLines(type))
        {
            return DrawWideIndexedLines(type, baseVertex, startIndex, primitiveCount);
        }
        if (!PrepareStreamZeroDraw(type))
        {
            return RenderResult::InvalidCall;
        }
        bool wide = m_indices->GetDesc().format == RenderFormat::Index32;
        uintptr_t firstByte = uintptr_t(startIndex) * (wide ? 4 : 2);
        BindElements(static_cast<GlIndexBuffer*>(m_indices)->GetBuffer());
        glDrawElementsBaseVertex(GetGlPrimitiveMode(type),
                                 GLsizei(GetPrimitiveVertexCount(type, primitiveCount)),
                                 wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(firstByte), GLint(baseVertex));
        ++tGlCallCounts.draws;
        FinishDraw();
        return RenderResult::Ok;
    }

    RenderResult DrawPrimitiveUP(RenderPrimitive type, uint32_t primitiveCount, const void* vertices,
                                 uint32_t stride) override
    {
        RenderResult result = ValidateDrawPrimitiveUP(type, primitiveCount, vertices, stride);
        if (result != RenderResult::Ok)
        {
            return result;
        }
        uint32_t vertexCount = GetPrimitiveVertexCount(type, primitiveCount);
        if (WantsWideLines(type))
        {
            std::vector<uint32_t> order(vertexCount);
            for (uint32_t i = 0; i < vertexCount; ++i)
                order[i] = i;
            return DrawWideLines(type, static_cast<const uint8_t*>(vertices), stride, order);
        }
        UnbindAfterUserPointerDraw();
        const UserVertices sent = SendUserVertices(vertices, uint64_t(vertexCount) * stride, stride);
        if (!PrepareDraw(type, sent.buffer, sent.offset, stride))
        {
            m_stream->FenceLeftSegments();
            return RenderResult::InvalidCall;
        }
        glDrawArrays(GetGlPrimitiveMode(type), GLint(sent.firstVertex), GLsizei(vertexCount));
        ++tGlCallCounts.draws;
        FinishDraw();
        return RenderResult::Ok;
    }

    RenderResult DrawIndexedPrimitiveUP(RenderPrimitive type, uint32_t minIndex, uint32_t numVertices,
                                        uint32_t primitiveCount, const uint16_t* indices,
                                        const void* vertices, uint32_t stride) override
    {
        RenderResult result = ValidateDrawIndexedPrimitiveUP(type, minIndex, numVertices, primitiveCount,
                                                             indices, vertices, stride);
        if (result != RenderResult::Ok)
        {
            return result;
        }
        uint32_t indexCount = GetPrimitiveVertexCount(type, primitiveCount);
        if (WantsWideLines(type))
        {
            return DrawWideLines(type, static_cast<const uint8_t*>(vertices), stride,
                                 std::vector<uint32_t>(indices, indices + indexCount));
        }
        UnbindAfterUserPointerDraw();
        // Indices count from the start of the caller's vertices; only the ones they reach are sent.
        const UserVertices sent =
            SendUserVertices(vertices, (uint64_t(minIndex) + numVertices) * stride, stride);
        const uint32_t indexBytes = indexCount * 2;
        GLuint indexBuffer = m_stream->GetBuffer();
        uint32_t indexOffset = m_stream->Write(indices, indexBytes, 4);
        if (indexOffset == GlStreamBuffer::kNoSpace)
        {
            glNamedBufferData(m_userIndices, GLsizeiptr(indexBytes), indices, GL_STREAM_DRAW);
            indexBuffer = m_userIndices;
            indexOffset = 0;
        }
        if (!PrepareDraw(type, sent.buffer, sent.offset, stride))
        {
            m_stream->FenceLeftSegments();
            return RenderResult::InvalidCall;
        }
        BindElements(indexBuffer);
        glDrawElementsBaseVertex(GetGlPrimitiveMode(type), GLsizei(indexCount), GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t(indexOffset)),
                                 GLint(sent.firstVertex));
        ++tGlCallCounts.draws;
        FinishDraw();
        return RenderResult::Ok;
    }

    uint32_t GetFixedFunctionProgramCount() const override { return uint32_t(m_programs->GetProgramCount()); }

    // Programmable pipeline
    std::unique_ptr<RenderShader> CreateVertexShader(const HlslShaderCode& code) override
    {
        return CreateShader(code, HlslStage::Vertex);
    }

    std::unique_ptr<RenderShader> CreatePixelShader(const HlslShaderCode& code) override
    {
        return CreateShader(code, HlslStage::Pixel);
    }

    std::unique_ptr<RenderQuery> CreateQuery(RenderQueryType type) override
    {
        if (type != RenderQueryType::Occlusion || ConsumeFault(RenderFault::Create) ||
            !m_context.MakeCurrent())
        {
            return nullptr;
        }
        return m_shaderPrograms->CreateQuery(*this);
    }

    void DetachIfBound(GlDepthStencilSurface* surface)
    {
        if (m_depthStencil == surface)
        {
            AttachDepthStencil(0);
            m_depthStencil = nullptr;
        }
    }

private:
    // Where a draw's vertices from the caller's memory went: the buffer, the byte offset to
    // bind it at and the first vertex to draw from there.
    struct UserVertices
    {
        GLuint buffer;
        uint32_t offset;
        uint32_t firstVertex;
    };

    // Copies the caller's vertices into the streaming ring, or into a buffer of their own
    // when the ring cannot take them. Without a vertex declaration only stream 0 is read, so
    // the binding stays at the ring's start and the draw starts at a later vertex (GL keeps
    // the vertex layout as it was); a declaration may read other streams, which must start
    // at their own first vertex, so there the binding moves instead.
    UserVertices SendUserVertices(const void* vertices, uint64_t bytes, uint32_t stride)
    {
        // Offsets stay whole vertices and whole words.
        const uint32_t alignment = stride % 4 == 0 ? stride : (stride % 2 == 0 ? stride * 2 : stride * 4);
        const uint32_t offset = bytes <= m_stream->GetLargestWrite()
                                    ? m_stream->Write(vertices, uint32_t(bytes), alignment)
                                    : GlStreamBuffer::kNoSpace;
        if (offset == GlStreamBuffer::kNoSpace)
        {
            glNamedBufferData(m_userVertices, GLsizeiptr(bytes), vertices, GL_STREAM_DRAW);
            return {m_userVertices, 0, 0};
        }
        if (GetVertexDeclaration() != nullptr)
        {
            return {m_stream->GetBuffer(), offset, 0};
        }
        return {m_stream->GetBuffer(), 0, offset / stride};
    }

    std::unique_ptr<RenderShader> CreateShader(const HlslShaderCode& code, HlslStage stage)
    {
        if (code.stage != stage || code.glsl.empty())
        {
            PlatformLog("A %s shader cannot be made from this code.",
                        stage == HlslStage::Vertex ? "vertex" : "pixel");
            return nullptr;
        }
        if (ConsumeFault(RenderFault::Create) || !m_context.MakeCurrent())
        {
            return nullptr;
        }
        return m_shaderPrograms->CreateShader(*this, code);
    }

    // The draw through HLSL programs: every stage's texture is bound to its sampler, the
    // vertex layout comes from the declaration when one is set.
    bool PrepareShaderDraw(GLuint buffer, uint32_t offset, uint32_t stride)
    {
        const GLuint program = m_shaderPrograms->Prepare(*this, GetStateGeneration());
        if (program == 0)
        {
            return false;
        }
        BindProgram(program);
        BindStageTextures(0xFFu);
        // User clip planes are the fixed-function vertex stage's: programs do not write them.
        ApplyRenderStates(true);
        BindVertexArray();
        RenderVertexDeclaration* declaration = GetVertexDeclaration();
        if (declaration == nullptr)
        {
            UseFvfLayout();
            BindStreamZero(buffer, offset, stride);
            return true;
        }
        if (m_layoutDeclaration != declaration)
        {
            SetGlVertexDeclaration(m_vertexArray, *declaration);
            m_layoutDeclaration = declaration;
            m_vertexFormat = kNoFvfLayout;
        }
        BindStreamZero(buffer, offset, stride);
        for (uint32_t stream = 1; stream < kMaxStreams; ++stream)
        {
            if (declaration->GetStreamExtent(stream) == 0)
            {
                continue;
            }
            uint32_t streamOffset = 0;
            uint32_t streamStride = 0;
            RenderVertexBuffer* source = GetStreamSource(stream, &streamOffset, &streamStride);
            if (source == nullptr || source->IsLocked() ||
                streamStride < declaration->GetStreamExtent(stream))
            {
                PlatformLog("The vertex declaration reads stream %u, which has no usable vertex buffer.",
                            stream);
                return false;
            }
            glVertexArrayVertexBuffer(m_vertexArray, stream,
                                      static_cast<GlVertexBuffer*>(source)->GetBuffer(),
                                      GLintptr(streamOffset), GLsizei(streamStride));
            ++tGlCallCounts.bufferBinds;
        }
        return true;
    }

    // The fixed-function values of the current state, each block sent only when it differs
    // from the last one sent.
    void UploadUniforms()
    {
        FillFixedFunctionUniforms(*this, *m_uniforms);
        FillFixedFunctionFragmentUniforms(*this, m_fragmentUniforms);
        m_uniformGeneration = GetStateGeneration();
        m_vertexBlock.Send(m_uniforms.get(), *m_stream, m_uniformAlignment, m_uniformBuffer);
        m_fragmentBlock.Send(&m_fragmentUniforms, *m_stream, m_uniformAlignment, m_fragmentUniformBuffer);
    }

    // Everything the device set on the context: the bindings and the GL state.
    void ForgetContextState()
    {
        ForgetContextBindings();
        m_glState.Invalidate();
        m_renderStatesSent.valid = false;
    }

    // The render states of a draw, sent through the cache; skipped whole while nothing they
    // come from changed since they were sent and nothing else set the GL state since.
    void ApplyRenderStates(bool pretransformed)
    {
        const bool depthStencil = m_depthStencil != nullptr;
        if (m_renderStatesSent.valid && m_renderStatesSent.generation == GetStateGeneration() &&
            m_renderStatesSent.depthStencil == depthStencil &&
            m_renderStatesSent.pretransformed == pretransformed)
        {
            return;
        }
        ApplyGlRenderStates(*this, m_glState, depthStencil, pretransformed);
        m_renderStatesSent = {true, GetStateGeneration(), depthStencil, pretransformed};
    }

    // Context bindings: the program, the uniform blocks and the vertex array.
    void ForgetContextBindings()
    {
        m_bound.program = kUnbound;
        m_vertexBlock.ForgetBinding();
        m_fragmentBlock.ForgetBinding();
        m_bound.vertexArray = false;
    }

    // What the device's own vertex array holds: stream 0's buffer and the index buffer.
    void ForgetVertexArrayBindings()
    {
        m_bound.vertexBuffer = kUnbound;
        m_bound.elementBuffer = kUnbound;
    }

    void BindProgram(GLuint program)
    {
        if (m_bound.program != program)
        {
            glUseProgram(program);
            ++tGlCallCounts.stateChanges;
            m_bound.program = program;
        }
    }

    void BindVertexArray()
    {
        if (!m_bound.vertexArray)
        {
            glBindVertexArray(m_vertexArray);
            ++tGlCallCounts.bufferBinds;
            m_bound.vertexArray = true;
        }
    }

    void BindStreamZero(GLuint buffer, uint32_t offset, uint32_t stride)
    {
        if (m_bound.vertexBuffer != buffer || m_bound.vertexOffset != offset ||
            m_bound.vertexStride != stride)
        {
            glVertexArrayVertexBuffer(m_vertexArray, 0, buffer, GLintptr(offset), GLsizei(stride));
            ++tGlCallCounts.bufferBinds;
            m_bound.vertexBuffer = buffer;
            m_bound.vertexOffset = offset;
            m_bound.vertexStride = stride;
        }
    }

    void BindElements(GLuint buffer)
    {
        if (m_bound.elementBuffer != buffer)
        {
            glVertexArrayElementBuffer(m_vertexArray, buffer);
            ++tGlCallCounts.bufferBinds;
            m_bound.elementBuffer = buffer;
        }
    }

    void UseFvfLayout()
    {
        if (m_layoutDeclaration != nullptr)
        {
            DisableGlDeclarationAttributes(m_vertexArray);
            m_layoutDeclaration = nullptr;
            m_vertexFormat = kNoFvfLayout;
        }
        if (m_vertexFormat != m_fvf)
        {
            SetGlVertexFormat(m_vertexArray, m_fvf, m_vertexFormat);
            m_vertexFormat = m_fvf;
        }
    }

    // Whether a draw of this kind goes as wide-line quads: a line draw of the fixed-function
    // pipeline, at a width of 2.5 pixels or more, of vertices with a three-float position.
    bool WantsWideLines(RenderPrimitive type) const
    {
        if (type != RenderPrimitive::LineList && type != RenderPrimitive::LineStrip)
            return false;
        if (GetVertexShader() != nullptr || GetPixelShader() != nullptr)
            return false;
        const uint32_t position = GetFvf() & FVF_POSITION_MASK;
        if (position != FVF_XYZ && position != FVF_XYZRHW)
            return false;
        float width = 0.0f;
        const uint32_t bits = GetRenderState(RenderState::LineWidth);
        std::memcpy(&width, &bits, sizeof(width));
        return width >= kWideLineThreshold;
    }

    // The indexed line draw from the bound buffers, read back and drawn as wide lines.
    RenderResult DrawWideIndexedLines(RenderPrimitive type, int32_t baseVertex, uint32_t startIndex,
                                      uint32_t primitiveCount)
    {
        const uint32_t indexCount = GetPrimitiveVertexCount(type, primitiveCount);
        const bool wide = m_indices->GetDesc().format == RenderFormat::Index32;
        const uint32_t indexSize = wide ? 4 : 2;
        std::vector<uint8_t> raw(size_t(indexCount) * indexSize);
        glGetNamedBufferSubData(static_cast<GlIndexBuffer*>(m_indices)->GetBuffer(),
                                GLintptr(uint64_t(startIndex) * indexSize), GLsizeiptr(raw.size()),
                                raw.data());
        std::vector<uint32_t> order(indexCount);
        uint32_t last = 0;
        for (uint32_t i = 0; i < indexCount; ++i)
        {
            if (wide)
                std::memcpy(&order[i], raw.data() + size_t(i) * 4, 4);
            else
            {
                uint16_t index = 0;
                std::memcpy(&index, raw.data() + size_t(i) * 2, 2);
                order[i] = index;
            }
            last = std::max(last, order[i]);
        }
        uint32_t offset = 0;
        uint32_t stride = 0;
        RenderVertexBuffer* buffer = GetStreamSource(0, &offset, &stride);
        const int64_t first = int64_t(offset) + int64_t(baseVertex) * int64_t(stride);
        if (first < 0 || stride == 0)
            return RenderResult::InvalidCall;
        std::vector<uint8_t> bytes((size_t(last) + 1) * stride);
        glGetNamedBufferSubData(static_cast<GlVertexBuffer*>(buffer)->GetBuffer(), GLintptr(first),
                                GLsizeiptr(bytes.size()), bytes.data());
        return DrawWideLines(type, bytes.data(), stride, order);
    }

    // The line draw's vertices (numbered by `order`, in drawing order) as wide-line quads,
    // drawn as triangles of the same vertex format with culling off.
    RenderResult DrawWideLines(RenderPrimitive type, const uint8_t* vertices, uint32_t stride,
                               const std::vector<uint32_t>& order)
    {
        std::vector<uint32_t> ends;
        if (type == RenderPrimitive::LineList)
            ends.assign(order.begin(), order.end() - ptrdiff_t(order.size() % 2));
        else
            for (size_t i = 0; i + 1 < order.size(); ++i)
            {
                ends.push_back(order[i]);
                ends.push_back(order[i + 1]);
            }
        float width = 0.0f;
        const uint32_t bits = GetRenderState(RenderState::LineWidth);
        std::memcpy(&width, &bits, sizeof(width));
        const bool pretransformed = (GetFvf() & FVF_POSITION_MASK) == FVF_XYZRHW;
        const RenderMatrix toClip = MultiplyMatrices(
            MultiplyMatrices(GetTransform(RenderTransform::World), GetTransform(RenderTransform::View)),
            GetTransform(RenderTransform::Projection));
        RenderMatrix fromClip{};
        if (!pretransformed && !InvertMatrix(toClip, fromClip))
            return RenderResult::Ok;
        const RenderViewport& viewport = GetViewport();
        const std::vector<uint8_t> triangles = BuildWideLineTriangles(
            vertices, stride, ends, pretransformed, toClip, fromClip, float(std::max(viewport.width, 1u)),
            float(std::max(viewport.height, 1u)), width);
        if (triangles.empty())
            return RenderResult::Ok;
        const uint32_t cull = GetRenderState(RenderState::CullMode);
        SetRenderState(RenderState::CullMode, kCullModeNone);
        const RenderResult result = DrawPrimitiveUP(
            RenderPrimitive::TriangleList, uint32_t(triangles.size() / stride / 3), triangles.data(), stride);
        SetRenderState(RenderState::CullMode, cull);
        return result;
    }

    // PrepareDraw for the vertex buffer on stream 0, which the draw's validation found set.
    bool PrepareStreamZeroDraw(RenderPrimitive type)
    {
        uint32_t offset = 0;
        uint32_t stride = 0;
        RenderVertexBuffer* buffer = GetStreamSource(0, &offset, &stride);
        return PrepareDraw(type, static_cast<GlVertexBuffer*>(buffer)->GetBuffer(), offset, stride);
    }

    // Program, values, textures, GL states and vertex layout of a draw from `buffer`.
    bool PrepareDraw(RenderPrimitive type, GLuint buffer, uint32_t offset, uint32_t stride)
    {
        if (m_context.GetOutsideDrawingCount() != m_outsideDrawingSeen)
        {
            m_outsideDrawingSeen = m_context.GetOutsideDrawingCount();
            ForgetContextState();
        }
        if (GetVertexShader() != nullptr || GetPixelShader() != nullptr)
        {
            return PrepareShaderDraw(buffer, offset, stride);
        }
        // Key, program and values are derived again only after the state changed.
        bool points = type == RenderPrimitive::PointList;
        if (!m_programValid || m_programGeneration != GetStateGeneration() || m_programForPoints != points)
        {
            m_key = MakeFixedFunctionKey(*this, type);
            m_program = m_programs->GetProgram(m_key);
            m_programGeneration = GetStateGeneration();
            m_programForPoints = points;
            m_programValid = true;
        }
        if (m_program == 0)
        {
            return false;
        }
        BindProgram(m_program);
        // Checked after this draw's vertices went into the ring: they may be what came round.
        if (m_uniformGeneration != GetStateGeneration() || !m_vertexBlock.IsCurrent(*m_stream) ||
            !m_fragmentBlock.IsCurrent(*m_stream))
        {
            UploadUniforms();
        }
        m_vertexBlock.Bind();
        m_fragmentBlock.Bind();
        uint32_t stages = 0;
        for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage)
        {
            stages |= m_key.stageColor[stage] != 0 ? 1u << stage : 0u;
        }
        BindStageTextures(stages);

        ApplyRenderStates((m_fvf & FVF_POSITION_MASK) == FVF_XYZRHW);

        BindVertexArray();
        UseFvfLayout();
        BindStreamZero(buffer, offset, stride);
        return true;
    }

    // Binds the texture of each stage in `stages` to its unit. The stage's sampler states
    // become the texture's own sampling parameters, set only when they change; the driver
    // drops a binding that did not change. A texture that an earlier stage of the same draw
    // reads with other states is read through a sampler object instead, for this draw alone.
    void BindStageTextures(uint32_t stages)
    {
        if (StageTexturesUnchanged(stages))
        {
            return;
        }
        StageTexturesSent sent;
        sent.stages = stages;
        sent.stateGeneration = GetStateGeneration();
        sent.samplerGeneration = GetSamplerGeneration();
        bool anyConflict = false;
        const GlTexture* bound[kMaxTextureStages] = {};
        uint32_t states[kMaxTextureStages][kSamplerStateCount];
        for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage)
        {
            RenderTexture* texture = GetTexture(stage);
            if (texture == nullptr || (stages & (1u << stage)) == 0)
            {
                continue;
            }
            // An alias stands for the texture its slot holds now (none while it is empty).
            const auto* glTexture = static_cast<const GlTexture*>(texture->GetDrawnTexture());
            sent.drawn[stage] = glTexture;
            m_glState.BindTexture(stage, glTexture != nullptr ? glTexture->GetNativeHandle() : 0);
            if (glTexture == nullptr)
            {
                continue;
            }
            ReadGlSamplerStates(*this, stage, states[stage]);
            bool conflict = false;
            for (uint32_t earlier = 0; earlier < stage; ++earlier)
            {
                conflict =
                    conflict || (bound[earlier] == glTexture &&
                                 std::memcmp(states[earlier], states[stage], sizeof states[stage]) != 0);
            }
            if (conflict)
            {
                m_samplers->Apply(*this, stage);
                m_samplersBound |= 1u << stage;
                anyConflict = true;
                continue;
            }
            bound[stage] = glTexture;
            glTexture->ApplySampling(states[stage]);
        }
        // A sampler object stays bound for one draw only, so such a draw is never taken as
        // unchanged.
        sent.valid = !anyConflict;
        sent.bindingEpoch = m_glState.GetTextureBindingEpoch();
        m_stageTexturesSent = sent;
    }

    // Whether the units already hold what BindStageTextures(stages) would bind, with the
    // same sampling: the same stages of the same state and sampler states, no unit binding
    // sent or forgotten since, and every stage drawing the same texture (an alias may stand
    // for another one by now). A texture's own sampling parameters change only here.
    bool StageTexturesUnchanged(uint32_t stages) const
    {
        const StageTexturesSent& sent = m_stageTexturesSent;
        if (!sent.valid || sent.stages != stages || sent.stateGeneration != GetStateGeneration() ||
            sent.samplerGeneration != GetSamplerGeneration() ||
            sent.bindingEpoch != m_glState.GetTextureBindingEpoch())
        {
            return false;
        }
        for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage)
        {
            const RenderTexture* texture = GetTexture(stage);
            if ((stages & (1u << stage)) != 0 && texture != nullptr && texture->GetDrawnTexture() != sent.drawn[stage])
            {
                return false;
            }
        }
        return true;
    }

    // Sampler objects override a texture's own filtering and wrapping: one is left bound
    // only during the draw that needed it, so GL drawn around the device sees its textures
    // as they are.
    void FinishDraw()
    {
        m_stream->FenceLeftSegments();
        if (m_samplersBound != 0)
        {
            UnbindSamplers();
        }
    }

    void UnbindSamplers()
    {
        for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage)
        {
            if (m_samplersBound & (1u << stage))
            {
                glBindSampler(stage, 0);
                ++tGlCallCounts.stateChanges;
            }
        }
        m_samplersBound = 0;
    }

    void ReadCaps()
    {
        GLint value = 0;
        glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &value);
        m_caps.maxSimultaneousTextures = uint32_t(std::min(value, 8));
        glGetIntegerv(GL_MAX_CLIP_DISTANCES, &value);
        m_caps.maxUserClipPlanes = uint32_t(std::min(value, int(kMaxClipPlanes)));
        GLfloat pointRange[2] = {1.0f, 1.0f};
        glGetFloatv(GL_POINT_SIZE_RANGE, pointRange);
        m_caps.maxPointSize = pointRange[1];
        // Clip distances are computed at the point's centre; its size comes from the vertex stage.
        m_caps.clipPlaneScaledPoints = false;
        m_caps.perVertexPointSize = true;
        m_caps.vertexShaderVersion = 0x300;
        m_caps.pixelShaderVersion = 0x300;
        glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &value);
        m_caps.maxVertexShaderConstants = uint32_t(std::min(value, 256));
        m_caps.depthBias = true;
        m_caps.slopeScaleDepthBias = true;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
        m_caps.maxTextureWidth = uint32_t(value);
        m_caps.maxTextureHeight = uint32_t(value);
    }

    void ApplyPresentationInterval()
    {
        if (!m_context.IsHeadless())
        {
            SDL_GL_SetSwapInterval(int(m_present.presentationInterval));
        }
    }

    // A new or reset device: no depth-stencil surface, the whole back buffer as viewport.
    void ApplyDefaults()
    {
        AttachDepthStencil(0);
        ApplyRenderTargets();
        ApplyViewport();
    }

    // Draws into the back buffer while render target 0 is none, else into a framebuffer
    // holding the target levels and the current depth-stencil surface.
    void ApplyRenderTargets()
    {
        if (GetRenderTarget(0).texture == nullptr)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, m_context.GetBackBuffer());
            return;
        }
        if (m_targetFramebuffer == 0)
        {
            glCreateFramebuffers(1, &m_targetFramebuffer);
        }
        GLenum drawBuffers[kMaxRenderTargets];
        for (uint32_t index = 0; index < kMaxRenderTargets; ++index)
        {
            const RenderTargetView target = GetRenderTarget(index);
            const GLenum attachment = GL_COLOR_ATTACHMENT0 + index;
            const GLuint texture = target.texture ? target.texture->GetNativeHandle() : 0;
            if (texture != 0 && target.texture->IsCube())
            {
                glNamedFramebufferTextureLayer(m_targetFramebuffer, attachment, texture, GLint(target.level),
                                               GLint(target.face));
            }
            else
            {
                glNamedFramebufferTexture(m_targetFramebuffer, attachment, texture, GLint(target.level));
            }
            drawBuffers[index] = texture != 0 ? attachment : GL_NONE;
        }
        glNamedFramebufferDrawBuffers(m_targetFramebuffer, GLsizei(kMaxRenderTargets), drawBuffers);
        auto* depth = static_cast<GlDepthStencilSurface*>(m_depthStencil);
        glNamedFramebufferRenderbuffer(m_targetFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                       depth ? depth->GetRenderbuffer() : 0);
        const GLenum status = glCheckNamedFramebufferStatus(m_targetFramebuffer, GL_DRAW_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
        {
            PlatformLog("A render-target texture cannot be drawn into (framebuffer status 0x%x).", status);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, m_targetFramebuffer);
    }

    void OnResourceDestroyed(RenderResource& resource) override
    {
        ForgetVertexArrayBindings();
        ForgetContextBindings();
        m_glState.ForgetTextures();
        if (&resource == m_layoutDeclaration)
        {
            // A new declaration may come to live at the same address: lay it out afresh.
            DisableGlDeclarationAttributes(m_vertexArray);
            m_layoutDeclaration = nullptr;
            m_vertexFormat = kNoFvfLayout;
        }
        const RenderTexture* before = GetRenderTarget(0).texture;
        RenderDevice::OnResourceDestroyed(resource);
        if (before != nullptr && GetRenderTarget(0).texture == nullptr)
        {
            ApplyRenderTargets();
            ApplyViewport();
        }
    }

    void ApplyViewport()
    {
        glViewport(GLint(m_viewport.x), GLint(m_viewport.y), GLsizei(m_viewport.width),
                   GLsizei(m_viewport.height));
        glDepthRangef(m_viewport.minZ, m_viewport.maxZ);
        tGlCallCounts.stateChanges += 2;
    }

    void AttachDepthStencil(GLuint renderbuffer)
    {
        glNamedFramebufferRenderbuffer(m_context.GetBackBuffer(), GL_DEPTH_STENCIL_ATTACHMENT,
                                       GL_RENDERBUFFER, renderbuffer);
    }

    // Whether the renderer is one of Mesa's rasterizers on the processor.
    static bool IsSoftwareRenderer(const std::string& renderer)
    {
        return renderer.find("llvmpipe") != std::string::npos ||
               renderer.find("softpipe") != std::string::npos;
    }

    RenderContext& m_context;
    bool m_softwareRasterizer;
    GLuint m_vertexArray = 0;
    GLuint m_uniformBuffer = 0;         // the vertex block's values when the ring cannot take them
    GLuint m_fragmentUniformBuffer = 0; // and the fragment block's
    // What DrawPrimitiveUP and DrawIndexedPrimitiveUP send goes through the ring; data too big
    // for it goes through these two buffers, filled afresh each time.
    std::unique_ptr<GlStreamBuffer> m_stream;
    GLuint m_userVertices = 0;
    GLuint m_userIndices = 0;
    GLuint m_targetFramebuffer = 0; // what render-target textures are drawn through
    static constexpr uint32_t kNoFvfLayout = kNoGlVertexFormat;
    uint32_t m_vertexFormat = kNoFvfLayout;                       // the FVF the vertex array is laid out for
    const RenderVertexDeclaration* m_layoutDeclaration = nullptr; // or the declaration
    std::unique_ptr<GlShaderPrograms> m_shaderPrograms;
    std::unique_ptr<GlSamplers> m_samplers;
    std::unique_ptr<FixedFunctionPrograms> m_programs;
    std::unique_ptr<FixedFunctionUniforms> m_uniforms = std::make_unique<FixedFunctionUniforms>();
    FixedFunctionFragmentUniforms m_fragmentUniforms = {};
    GlUniformBlock m_vertexBlock{0, sizeof(FixedFunctionUniforms)};
    GlUniformBlock m_fragmentBlock{1, sizeof(FixedFunctionFragmentUniforms)};
    uint32_t m_uniformAlignment = 256;
    uint64_t m_uniformGeneration = 0; // the state the blocks were filled from
    FixedFunctionKey m_key;
    GLuint m_program = 0;
    bool m_programValid = false;
    bool m_programForPoints = false;
    uint64_t m_programGeneration = 0;
    uint32_t m_samplersBound = 0; // texture units with a sampler object during a draw
    // What the device bound last, so that draws repeat no binding. The context bindings
    // (program, uniform blocks, vertex array) may be changed by GL drawn beside the device:
    // they are forgotten when a scene begins, after a reset and when the context reports
    // such drawing. The buffers held by the device's own vertex array are forgotten when any
    // resource dies, as GL may give a dead object's name to a new one (the context bindings
    // too, for programs).
    static constexpr GLuint kUnbound = 0xFFFFFFFFu;
    struct BoundState
    {
        GLuint program = kUnbound;
        bool vertexArray = false;
        GLuint vertexBuffer = kUnbound;
        uint32_t vertexOffset = 0;
        uint32_t vertexStride = 0;
        GLuint elementBuffer = kUnbound;
    };
    BoundState m_bound;
    // The GL state set last, forgotten with the context bindings (the unit bindings also
    // when any resource dies).
    GlStateCache m_glState;
    // What the stage textures were last bound from (see StageTexturesUnchanged).
    struct StageTexturesSent
    {
        bool valid = false;
        uint32_t stages = 0;
        uint64_t stateGeneration = 0;
        uint64_t samplerGeneration = 0;
        uint64_t bindingEpoch = 0;
        const RenderTexture* drawn[kMaxTextureStages] = {};
    };
    StageTexturesSent m_stageTexturesSent;
    // What the render states were last sent from.
    struct RenderStatesSent
    {
        bool valid = false;
        uint64_t generation = 0;
        bool depthStencil = false;
        bool pretransformed = false;
    };
    RenderStatesSent m_renderStatesSent;
    uint64_t m_outsideDrawingSeen = 0;
};

GlDepthStencilSurface::GlDepthStencilSurface(GlRenderDevice& device, uint32_t width, uint32_t height,
                                             GLuint renderbuffer)
    : RenderSurface(device, width, height, RenderFormat::D24S8), m_gl(device), m_renderbuffer(renderbuffer)
{
}

GlDepthStencilSurface::~GlDepthStencilSurface()
{
    m_gl.DetachIfBound(this);
    glDeleteRenderbuffers(1, &m_renderbuffer);
}

} // namespace

namespace
{
constexpr size_t kSoftwareHeapTopPad = size_t(16) << 20;
} // namespace

std::unique_ptr<RenderDevice> CreateGlRenderDevice(RenderContext& context,
                                                   const RenderPresentParameters& parameters)
{
    if (!context.IsCreated() || !context.MakeCurrent())
    {
        PlatformLog("Cannot create a render device without a usable OpenGL context.");
        return nullptr;
    }
    int width = parameters.backBufferWidth != 0 ? int(parameters.backBufferWidth) : context.GetWidth();
    int height = parameters.backBufferHeight != 0 ? int(parameters.backBufferHeight) : context.GetHeight();
    if ((width != context.GetWidth() || height != context.GetHeight()) && !context.Resize(width, height))
    {
        PlatformLog("Cannot create a render device with a %d x %d back buffer.", width, height);
        return nullptr;
    }
    // The software rasterizer allocates and frees a large block around every draw; with the
    // C library's default it hands the heap's top back to the system after each draw and
    // asks for it again on the next (two system calls and fresh zeroed pages per draw).
    // Keeping some headroom at the heap's top ends that.
    static const bool padded = [&]
    {
        const std::string& renderer = context.GetRendererName();
        return renderer.find("llvmpipe") != std::string::npos &&
               mallopt(M_TOP_PAD, int(kSoftwareHeapTopPad)) == 1;
    }();
    (void)padded;
    return std::make_unique<GlRenderDevice>(context, parameters);
}

void KeepGlCompressedTextures(bool keep)
{
    KeepsGlCompressedTextures() = keep;
}

void RefuseGlTextureFormat(RenderFormat format, bool refuse)
{
    std::vector<RenderFormat>& refused = RefusedGlTextureFormats();
    refused.erase(std::remove(refused.begin(), refused.end(), format), refused.end());
    if (refuse)
        refused.push_back(format);
}

} // namespace platform
