// Device state to GL state for the OpenGL backend's draws.
#include "platform/RenderDeviceGlState.h"

#include "platform/FixedFunction.h"
#include "platform/GlCallCounts.h"
#include "platform/GlStateCache.h"
#include "platform/RenderDevice.h"

#include <epoxy/gl.h>

#include <cstring>

namespace platform
{

// Helpers named after this file, so that unity builds never meet a namesake.
namespace render_device_gl_state
{

// Any value outside the seven listed comparisons becomes GL_ALWAYS, so an unexpected state value
// lets fragments pass instead of rejecting them. Depth and stencil set-up share this mapping.
GLenum GlCompare(uint32_t func)
{
    switch (RenderCompare(func))
    {
    case RenderCompare::Never:
        return GL_NEVER;
    case RenderCompare::Less:
        return GL_LESS;
    case RenderCompare::Equal:
        return GL_EQUAL;
    case RenderCompare::LessEqual:
        return GL_LEQUAL;
    case RenderCompare::Greater:
        return GL_GREATER;
    case RenderCompare::NotEqual:
        return GL_NOTEQUAL;
    case RenderCompare::GreaterEqual:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// The two "both" factors have no case here: GlBlendPair catches them in the source slot first, and
// in the destination slot they fall through to GL_ONE like any other unlisted value.
GLenum GlBlendFactor(uint32_t blend)
{
    switch (RenderBlend(blend))
    {
    case RenderBlend::Zero:
        return GL_ZERO;
    case RenderBlend::One:
        return GL_ONE;
    case RenderBlend::SrcColor:
        return GL_SRC_COLOR;
    case RenderBlend::InvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case RenderBlend::SrcAlpha:
        return GL_SRC_ALPHA;
    case RenderBlend::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case RenderBlend::DestAlpha:
        return GL_DST_ALPHA;
    case RenderBlend::InvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case RenderBlend::DestColor:
        return GL_DST_COLOR;
    case RenderBlend::InvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    case RenderBlend::SrcAlphaSat:
        return GL_SRC_ALPHA_SATURATE;
    // The constant colour named here is the one ApplyBlend sends from the BlendFactor state, so
    // the two must stay in step.
    case RenderBlend::BlendFactor:
        return GL_CONSTANT_COLOR;
    case RenderBlend::InvBlendFactor:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

// The two "both" factors set source and destination together.
void GlBlendPair(uint32_t source, uint32_t destination, GLenum& glSource, GLenum& glDestination)
{
    // Only the source is tested for a "both" factor, and when it holds one the destination
    // argument is ignored entirely.
    if (RenderBlend(source) == RenderBlend::BothSrcAlpha)
    {
        glSource = GL_SRC_ALPHA;
        glDestination = GL_ONE_MINUS_SRC_ALPHA;
        return;
    }
    if (RenderBlend(source) == RenderBlend::BothInvSrcAlpha)
    {
        glSource = GL_ONE_MINUS_SRC_ALPHA;
        glDestination = GL_SRC_ALPHA;
        return;
    }
    glSource = GlBlendFactor(source);
    glDestination = GlBlendFactor(destination);
}

GLenum GlBlendEquation(uint32_t op)
{
    switch (RenderBlendOp(op))
    {
    case RenderBlendOp::Subtract:
        return GL_FUNC_SUBTRACT;
    case RenderBlendOp::RevSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case RenderBlendOp::Min:
        return GL_MIN;
    case RenderBlendOp::Max:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// In GL the plain INCR and DECR stop at the ends of the stencil range while the _WRAP forms roll
// over, so the saturating operations map to the plain names. With 8 stencil bits, 255 stays 255
// under IncrSat and becomes 0 under Incr.
GLenum GlStencilOp(uint32_t op)
{
    switch (RenderStencilOp(op))
    {
    case RenderStencilOp::Zero:
        return GL_ZERO;
    case RenderStencilOp::Replace:
        return GL_REPLACE;
    case RenderStencilOp::IncrSat:
        return GL_INCR;
    case RenderStencilOp::DecrSat:
        return GL_DECR;
    case RenderStencilOp::Invert:
        return GL_INVERT;
    case RenderStencilOp::Incr:
        return GL_INCR_WRAP;
    case RenderStencilOp::Decr:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

GLint GlAddress(uint32_t address)
{
    switch (RenderTextureAddress(address))
    {
    case RenderTextureAddress::Mirror:
        return GL_MIRRORED_REPEAT;
    case RenderTextureAddress::Clamp:
        return GL_CLAMP_TO_EDGE;
    case RenderTextureAddress::Border:
        return GL_CLAMP_TO_BORDER;
    case RenderTextureAddress::MirrorOnce:
        return GL_MIRROR_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

// Relies on the order of the enumerators: every filter value from Linear upwards counts as linear,
// so a new value must be placed with that in mind.
bool IsLinear(uint32_t filter)
{
    return filter >= uint32_t(RenderTextureFilter::Linear);
}

// Reinterprets the bits instead of converting the number: 0x3F800000 gives 1.0, where a cast would
// give 1065353216.0. The memcpy does this without breaking the aliasing rules.
float BitsToFloat(uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Sends the complete stencil set-up for both faces. ApplyGlRenderStates calls it only while the
// stencil test is on, so with the test off these values keep whatever an earlier draw left.
void ApplyStencil(const RenderDevice& device, GlStateCache& gl)
{
    auto state = [&](RenderState which) { return device.GetRenderState(which); };
    GLint ref = GLint(state(RenderState::StencilRef));
    GLuint mask = state(RenderState::StencilMask);
    // Clockwise triangles are the front faces (see the cull set-up), so the
    // counter-clockwise stencil states belong to GL's back faces.
    gl.StencilFunc(GL_FRONT, GlCompare(state(RenderState::StencilFunc)), ref, mask);
    gl.StencilOp(GL_FRONT, GlStencilOp(state(RenderState::StencilFail)),
                 GlStencilOp(state(RenderState::StencilZFail)), GlStencilOp(state(RenderState::StencilPass)));
    // In one-sided mode the back face gets the same function and operations as the front, so
    // values from an earlier two-sided draw cannot linger there. The reference and read mask are
    // shared by both faces in either mode.
    bool twoSided = state(RenderState::TwoSidedStencilMode) != 0;
    RenderState func = twoSided ? RenderState::CcwStencilFunc : RenderState::StencilFunc;
    RenderState fail = twoSided ? RenderState::CcwStencilFail : RenderState::StencilFail;
    RenderState zFail = twoSided ? RenderState::CcwStencilZFail : RenderState::StencilZFail;
    RenderState pass = twoSided ? RenderState::CcwStencilPass : RenderState::StencilPass;
    gl.StencilFunc(GL_BACK, GlCompare(state(func)), ref, mask);
    gl.StencilOp(GL_BACK, GlStencilOp(state(fail)), GlStencilOp(state(zFail)), GlStencilOp(state(pass)));
    gl.StencilMask(state(RenderState::StencilWriteMask));
}

void ApplyBlend(const RenderDevice& device, GlStateCache& gl)
{
    auto state = [&](RenderState which) { return device.GetRenderState(which); };
    GLenum source = GL_ONE;
    GLenum destination = GL_ZERO;
    GlBlendPair(state(RenderState::SrcBlend), state(RenderState::DestBlend), source, destination);
    // Alpha starts as a copy of the colour factors and equation, so without
    // SeparateAlphaBlendEnable both follow the same rule. The copies must be taken after
    // GlBlendPair has filled in the colour pair.
    GLenum sourceAlpha = source;
    GLenum destinationAlpha = destination;
    GLenum equation = GlBlendEquation(state(RenderState::BlendOp));
    GLenum equationAlpha = equation;
    if (state(RenderState::SeparateAlphaBlendEnable))
    {
        GlBlendPair(state(RenderState::SrcBlendAlpha), state(RenderState::DestBlendAlpha), sourceAlpha,
                    destinationAlpha);
        equationAlpha = GlBlendEquation(state(RenderState::BlendOpAlpha));
    }
    gl.BlendFunc(source, destination, sourceAlpha, destinationAlpha);
    gl.BlendEquation(equation, equationAlpha);
    float factor[4];
    UnpackRenderColor(state(RenderState::BlendFactor), factor);
    gl.BlendColor(factor);
}

} // namespace render_device_gl_state

uint32_t GetGlPrimitiveMode(RenderPrimitive type)
{
    switch (type)
    {
    case RenderPrimitive::PointList:
        return GL_POINTS;
    case RenderPrimitive::LineList:
        return GL_LINES;
    case RenderPrimitive::LineStrip:
        return GL_LINE_STRIP;
    case RenderPrimitive::TriangleList:
        return GL_TRIANGLES;
    case RenderPrimitive::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case RenderPrimitive::TriangleFan:
        return GL_TRIANGLE_FAN;
    default:
        return 0;
    }
}

// Reads the states afresh from the device on each call and passes them to the cache. The detailed
// stencil, blend, offset and scissor values are sent only when their switch is on. Without a
// depth-stencil buffer, hasDepthStencil forces both tests off whatever the states say;
// pretransformed turns off the clip planes.
void ApplyGlRenderStates(const RenderDevice& device, GlStateCache& gl, bool hasDepthStencil,
                         bool pretransformed)
{
    using namespace render_device_gl_state;
    using Switch = GlStateCache::Switch;
    auto state = [&](RenderState which) { return device.GetRenderState(which); };

    bool depthTest = hasDepthStencil && state(RenderState::ZEnable) != 0;
    gl.Enable(Switch::DepthTest, depthTest);
    gl.DepthFunc(GlCompare(state(RenderState::ZFunc)));
    // Depth writes need the test as well as ZWriteEnable, matching GL, which never writes depth
    // while the test is off. GL's depth mask also governs clears, so a depth clear after a draw
    // with writes off needs the mask on again.
    gl.DepthMask(depthTest && state(RenderState::ZWriteEnable));

    bool stencil = hasDepthStencil && state(RenderState::StencilEnable) != 0;
    gl.Enable(Switch::StencilTest, stencil);
    if (stencil)
    {
        ApplyStencil(device, gl);
    }

    bool blend = state(RenderState::AlphaBlendEnable) != 0;
    gl.Enable(Switch::Blend, blend);
    if (blend)
    {
        ApplyBlend(device, gl);
    }

    // Screen-clockwise triangles face the viewer. The upper-left clip origin keeps GL's
    // facing in the orientation seen on screen, so clockwise is GL's front.
    uint32_t cull = state(RenderState::CullMode);
    // Any cull value other than the two windings turns culling off; the face chosen further down
    // then has no effect.
    gl.Enable(Switch::CullFace,
              cull == uint32_t(RenderCull::Clockwise) || cull == uint32_t(RenderCull::CounterClockwise));
    gl.FrontFace(GL_CW);
    // Since clockwise is front, culling Clockwise drops GL_FRONT and culling CounterClockwise
    // drops GL_BACK. This line and the winding set just above it have to change together.
    gl.CullFace(cull == uint32_t(RenderCull::Clockwise) ? GL_FRONT : GL_BACK);

    uint32_t fill = state(RenderState::FillMode);
    gl.PolygonMode(fill == uint32_t(RenderFillMode::Point)       ? GL_POINT
                   : fill == uint32_t(RenderFillMode::Wireframe) ? GL_LINE
                                                                 : GL_FILL);

    uint32_t writes = state(RenderState::ColorWriteEnable);
    gl.ColorMask((writes & COLORWRITE_RED) != 0, (writes & COLORWRITE_GREEN) != 0,
                 (writes & COLORWRITE_BLUE) != 0, (writes & COLORWRITE_ALPHA) != 0);

    // Depth bias is in units of the 0..1 depth range; GL counts steps of the 24-bit buffer.
    float bias = BitsToFloat(state(RenderState::DepthBias));
    // Both biases are floats stored as raw bits in 32-bit states, so they go through BitsToFloat;
    // a numeric cast would give huge values.
    float slope = BitsToFloat(state(RenderState::SlopeScaleDepthBias));
    bool offset = bias != 0.0f || slope != 0.0f;
    // GL has a separate offset switch for each polygon mode, so all three are set alike and the
    // bias works whichever fill mode was chosen above.
    gl.Enable(Switch::PolygonOffsetFill, offset);
    gl.Enable(Switch::PolygonOffsetLine, offset);
    gl.Enable(Switch::PolygonOffsetPoint, offset);
    if (offset)
    {
        // The factor is 2^24 - 1, the number of steps in a 24-bit depth range: a bias of 0.0001
        // becomes about 1677.7 units. The slope is passed on unscaled.
        gl.PolygonOffset(slope, bias * 16777215.0f);
    }

    uint32_t clipMask = pretransformed ? 0 : state(RenderState::ClipPlaneEnable);
    // Visits every plane, not just those in the mask, so planes left on by an earlier draw are
    // turned off. A mask of 5 enables planes 0 and 2 and disables the rest.
    for (uint32_t plane = 0; plane < RenderDevice::kMaxClipPlanes; ++plane)
    {
        // The arithmetic needs the clip distance switches to be consecutive in the Switch enum,
        // starting at ClipDistance0.
        gl.Enable(Switch(uint32_t(Switch::ClipDistance0) + plane), (clipMask & (1u << plane)) != 0);
    }
    // Occlusion queries and picking: window row 0 is the top here, as the rectangle counts.
    const bool scissorTest = state(RenderState::ScissorTestEnable) != 0;
    gl.Enable(Switch::ScissorTest, scissorTest);
    if (scissorTest)
    {
        const RenderRect& scissor = device.GetScissorRect();
        // Turns edges into origin and size: left 10, top 20, right 110, bottom 70 becomes x 10, y
        // 20, width 100, height 50.
        gl.Scissor(scissor.left, scissor.top, scissor.right - scissor.left, scissor.bottom - scissor.top);
    }
}

namespace
{

// The eight texture coordinate sets must be the last attributes and numbered in a row, because
// this count sizes the layout arrays and the sets are indexed from FFATTR_TEXCOORD0.
constexpr uint32_t kFvfAttributeCount = FFATTR_TEXCOORD0 + 8;

// Where each fixed-function attribute of an FVF lies: its size (floats, or kColorSize for
// a B, G, R, A byte colour) and byte offset; size 0 where the FVF has none.
constexpr GLint kColorSize = -1;
struct FvfLayout
{
    GLint size[kFvfAttributeCount] = {};
    GLuint offset[kFvfAttributeCount] = {};
};

// Walks the vertex in memory order with a running byte offset, so the order of the checks below is
// part of the format and must not change. A three-float position, a diffuse colour and one
// two-float texture set land at offsets 0, 12 and 16.
FvfLayout GetFvfLayout(uint32_t fvf)
{
    FvfLayout layout;
    GLuint offset = 0;
    auto floats = [&](uint32_t attribute, GLint count)
    {
        layout.size[attribute] = count;
        layout.offset[attribute] = offset;
        offset += GLuint(count) * 4;
    };
    auto color = [&](uint32_t attribute)
    {
        layout.size[attribute] = kColorSize;
        layout.offset[attribute] = offset;
        offset += 4;
    };

    // The position type is a code within the masked bits, so it is compared as a whole value, not
    // tested bit by bit like the flags further down.
    uint32_t position = fvf & FVF_POSITION_MASK;
    if (position == FVF_XYZRHW || position == FVF_XYZW)
    {
        floats(FFATTR_POSITION, 4);
    }
    else
    {
        floats(FFATTR_POSITION, 3);
        // The weight count comes from the spacing of the codes: each step of 2 above FVF_XYZRHW
        // adds one float. A code 2 above skips 4 bytes and one 10 above skips 20, which keeps the
        // offsets of the later attributes right.
        if (position >= FVF_XYZB1 && position <= FVF_XYZB5)
        {
            // Blend weights are not used by these pipelines: skip them.
            offset += 4 * ((position - FVF_XYZRHW) / 2);
        }
    }
    if (fvf & FVF_NORMAL)
    {
        floats(FFATTR_NORMAL, 3);
    }
    if (fvf & FVF_PSIZE)
    {
        floats(FFATTR_PSIZE, 1);
    }
    if (fvf & FVF_DIFFUSE)
    {
        color(FFATTR_DIFFUSE);
    }
    if (fvf & FVF_SPECULAR)
    {
        color(FFATTR_SPECULAR);
    }
    uint32_t sets = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    // The limit of 8 keeps the index inside the layout arrays even if the count field holds a
    // larger number.
    for (uint32_t set = 0; set < sets && set < 8; ++set)
    {
        // Each set has a two-bit size code starting at bit 16, so set 1 uses bits 18 and 19. Codes
        // 0, 1, 2 and 3 mean 2, 3, 4 and 1 floats, hence the odd order of the table.
        static const GLint kFloats[4] = {2, 3, 4, 1};
        floats(FFATTR_TEXCOORD0 + set, kFloats[(fvf >> (16 + 2 * set)) & 3]);
    }
    return layout;
}

} // namespace

// Moves a vertex array from the layout of laidOut to that of fvf, issuing only the calls that
// differ. laidOut must be the FVF last set on this same array, or kNoGlVertexFormat if that is
// unknown; a wrong value leaves stale formats or enables behind. Buffers and stride are not set
// here.
void SetGlVertexFormat(uint32_t vertexArray, uint32_t fvf, uint32_t laidOut)
{
    const GLuint array = vertexArray;
    const bool known = laidOut != kNoGlVertexFormat;
    const FvfLayout layout = GetFvfLayout(fvf);
    const FvfLayout before = known ? GetFvfLayout(laidOut) : FvfLayout();
    for (uint32_t attribute = 0; attribute < kFvfAttributeCount; ++attribute)
    {
        const GLint size = layout.size[attribute];
        const bool enabled = size != 0;
        // An attribute that was disabled counts as having no known format, so its format is sent
        // again when it is enabled. Adding a diffuse colour between position and a texture set
        // enables the colour and resends the texture set's format, whose offset moves from 12 to
        // 16.
        const bool wasEnabled = known && before.size[attribute] != 0;
        // Every attribute an FVF layout enabled holds that layout's format; the bindings
        // of a known layout are all 0 already.
        if (enabled && !(wasEnabled && before.size[attribute] == size &&
                         before.offset[attribute] == layout.offset[attribute]))
        {
            // Colours are bytes B, G, R, A in memory; GL_BGRA reads them as red, green, blue, alpha.
            if (size == kColorSize)
                glVertexArrayAttribFormat(array, attribute, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE,
                                          layout.offset[attribute]);
            else
                glVertexArrayAttribFormat(array, attribute, size, GL_FLOAT, GL_FALSE,
                                          layout.offset[attribute]);
            ++tGlCallCounts.stateChanges;
        }
        // GL starts each attribute on the binding point of its own number, so an array in unknown
        // state has them all pointed at binding 0, where one interleaved buffer can feed them.
        // This includes attributes the FVF lacks, which lets later calls skip the step.
        if (!known)
        {
            glVertexArrayAttribBinding(array, attribute, 0);
            ++tGlCallCounts.stateChanges;
        }
        // With an unknown layout nothing is skipped: each attribute is explicitly enabled or
        // disabled.
        if (known && enabled == wasEnabled)
            continue;
        if (enabled)
            glEnableVertexArrayAttrib(array, attribute);
        else
            glDisableVertexArrayAttrib(array, attribute);
        ++tGlCallCounts.stateChanges;
    }
}

// All validity flags start false, so the first Apply on each index writes its full parameter set.
// A GL context must be current here and in the destructor.
GlSamplers::GlSamplers() : m_samplers{}, m_applied{}, m_valid{}
{
    glCreateSamplers(GLsizei(kCount), m_samplers);
}

GlSamplers::~GlSamplers()
{
    glDeleteSamplers(GLsizei(kCount), m_samplers);
}

// Forgets what was written without touching the GL objects; the next Apply on each index then
// sends all its parameters again.
void GlSamplers::Invalidate()
{
    for (bool& valid : m_valid)
    {
        valid = false;
    }
}

// Each slot of the array is the numeric value of a RenderSamplerState. WriteGlSamplingParameters
// looks values up by the same numbering, and Apply compares the array as a whole.
void ReadGlSamplerStates(const RenderDevice& device, uint32_t index, uint32_t states[kSamplerStateCount])
{
    for (uint32_t state = 0; state < kSamplerStateCount; ++state)
    {
        states[state] = device.GetSamplerState(index, RenderSamplerState(state));
    }
}

// Writes one set of states either to a sampler object or to a texture's own parameters, as
// samplerObject says; object must be a name of the matching kind. GL uses a sampler bound to a
// unit in place of the texture's own parameters.
void WriteGlSamplingParameters(const uint32_t states[kSamplerStateCount], uint32_t object, bool samplerObject)
{
    using namespace render_device_gl_state;
    auto integer = [&](GLenum name, GLint value)
    {
        ++tGlCallCounts.stateChanges;
        if (samplerObject)
        {
            glSamplerParameteri(object, name, value);
        }
        else
        {
            glTextureParameteri(object, name, value);
        }
    };
    auto real = [&](GLenum name, GLfloat value)
    {
        ++tGlCallCounts.stateChanges;
        if (samplerObject)
        {
            glSamplerParameterf(object, name, value);
        }
        else
        {
            glTextureParameterf(object, name, value);
        }
    };
    integer(GL_TEXTURE_WRAP_S, GlAddress(states[uint32_t(RenderSamplerState::AddressU)]));
    integer(GL_TEXTURE_WRAP_T, GlAddress(states[uint32_t(RenderSamplerState::AddressV)]));
    integer(GL_TEXTURE_WRAP_R, GlAddress(states[uint32_t(RenderSamplerState::AddressW)]));
    float border[4];
    // The border colour is sent whatever the address modes are; GL uses it only where a coordinate
    // clamps to the border.
    UnpackRenderColor(states[uint32_t(RenderSamplerState::BorderColor)], border);
    ++tGlCallCounts.stateChanges;
    if (samplerObject)
    {
        glSamplerParameterfv(object, GL_TEXTURE_BORDER_COLOR, border);
    }
    else
    {
        glTextureParameterfv(object, GL_TEXTURE_BORDER_COLOR, border);
    }

    bool magLinear = IsLinear(states[uint32_t(RenderSamplerState::MagFilter)]);
    bool minLinear = IsLinear(states[uint32_t(RenderSamplerState::MinFilter)]);
    uint32_t mip = states[uint32_t(RenderSamplerState::MipFilter)];
    // GL packs two choices into one minification filter: how to sample within a level, then how to
    // choose between levels. A linear min filter with a point mip filter gives
    // GL_LINEAR_MIPMAP_NEAREST. If neither mip branch below applies, this plain filter stays and
    // mipmaps are not used.
    GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mip == uint32_t(RenderTextureFilter::Point))
    {
        minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    }
    else if (mip >= uint32_t(RenderTextureFilter::Linear))
    {
        minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    integer(GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    integer(GL_TEXTURE_MIN_FILTER, minFilter);
    // The bias is a float held as raw bits, whereas MaxMipLevel below is a plain integer and is
    // converted by value.
    real(GL_TEXTURE_LOD_BIAS, BitsToFloat(states[uint32_t(RenderSamplerState::MipMapLodBias)]));
    // The most detailed level used: levels above it are skipped.
    real(GL_TEXTURE_MIN_LOD, float(states[uint32_t(RenderSamplerState::MaxMipLevel)]));
    // The parameter is sent only where one of the extensions is reported, since GL raises an error
    // for a parameter name it does not know.
    if (epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
    {
        bool anisotropic =
            states[uint32_t(RenderSamplerState::MinFilter)] == uint32_t(RenderTextureFilter::Anisotropic);
        uint32_t level = states[uint32_t(RenderSamplerState::MaxAnisotropy)];
        // A value goes out even when anisotropy is off, so that 1.0 replaces any higher level set
        // earlier. An Anisotropic min filter with a level of 8 sends 8.0; a Linear one with the
        // same level sends 1.0.
        real(GL_TEXTURE_MAX_ANISOTROPY, anisotropic && level > 1 ? float(level) : 1.0f);
    }
}

// Binds the sampler for one unit and brings its parameters up to date. An index of kCount or more
// is ignored, leaving that unit's binding as it was.
void GlSamplers::Apply(const RenderDevice& device, uint32_t index)
{
    if (index >= kCount)
    {
        return;
    }
    uint32_t states[kSamplerStateCount];
    ReadGlSamplerStates(device, index, states);
    GLuint sampler = m_samplers[index];
    // The binding is not tracked, so it is made on every call, ahead of the early return; only the
    // parameter writes are saved when nothing changed.
    glBindSampler(index, sampler);
    ++tGlCallCounts.stateChanges;
    // The stored copy counts only while its flag is set: the arrays start zeroed, and all-zero
    // device states would otherwise match a sampler that was never written.
    if (m_valid[index] && std::memcmp(states, m_applied[index], sizeof states) == 0)
    {
        return;
    }
    // The copy and flag record what the write below puts into the sampler. Code that changes these
    // samplers by another route must call Invalidate, or a later Apply may skip a needed write.
    std::memcpy(m_applied[index], states, sizeof states);
    m_valid[index] = true;
    WriteGlSamplingParameters(states, sampler, true);
}

} // namespace platform
