// Values and records the render device speaks in. Where a number can reach a file or a
// script (formats, blend factors, compare functions, cull modes, render-state numbers),
// it keeps the value the engine's data was written with.
#pragma once

#include <cstdint>

namespace platform
{

// 0 is success; the engine compares results against 0.
enum class RenderResult : int32_t
{
    Ok = 0,
    DeviceLost = 1,
    InvalidCall = 2,
    OutOfMemory = 3,
    NotAvailable = 4,
};

constexpr uint32_t MakeFourCc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

enum class RenderFormat : uint32_t
{
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A8 = 28,
    L8 = 50,
    D24S8 = 75,
    // Float render-target formats.
    R32F = 114,
    G32R32F = 115,
    A32B32G32R32F = 116,
    Index16 = 101,
    Index32 = 102,
    DXT1 = MakeFourCc('D', 'X', 'T', '1'),
    DXT3 = MakeFourCc('D', 'X', 'T', '3'),
    DXT5 = MakeFourCc('D', 'X', 'T', '5'),
};

enum class RenderPool : uint32_t
{
    Default = 0,
    Managed = 1,
    SystemMemory = 2,
    Scratch = 3,
};

// Usage bits of buffers, surfaces and textures.
enum RenderUsage : uint32_t
{
    USAGE_RENDERTARGET = 0x1,
    USAGE_DEPTHSTENCIL = 0x2,
    USAGE_WRITEONLY = 0x8,
    USAGE_POINTS = 0x40,
    USAGE_DYNAMIC = 0x200,
    USAGE_AUTOGENMIPMAP = 0x400,
};

// Lock flags.
enum RenderLock : uint32_t
{
    LOCK_READONLY = 0x10,
    LOCK_NOSYSLOCK = 0x800,
    LOCK_NOOVERWRITE = 0x1000,
    LOCK_DISCARD = 0x2000,
};

// Clear flags.
enum RenderClear : uint32_t
{
    CLEAR_TARGET = 0x1,
    CLEAR_ZBUFFER = 0x2,
    CLEAR_STENCIL = 0x4,
};

// Flexible vertex format bits: which components a vertex holds, in this order.
enum RenderFvf : uint32_t
{
    FVF_XYZ = 0x2,
    FVF_XYZRHW = 0x4,
    FVF_XYZB1 = 0x6,
    FVF_XYZB2 = 0x8,
    FVF_XYZB3 = 0xA,
    FVF_XYZB4 = 0xC,
    FVF_XYZB5 = 0xE,
    FVF_XYZW = 0x4002,
    FVF_POSITION_MASK = 0x400E,
    FVF_NORMAL = 0x10,
    FVF_PSIZE = 0x20,
    FVF_DIFFUSE = 0x40,
    FVF_SPECULAR = 0x80,
    FVF_TEXCOUNT_MASK = 0xF00,
    FVF_TEXCOUNT_SHIFT = 8,
    FVF_LASTBETA_UBYTE4 = 0x1000,
    FVF_LASTBETA_COLOR = 0x8000,
};

// Bytes of one vertex of an FVF; 0 for a format without a position.
uint32_t GetFvfVertexSize(uint32_t fvf);

enum class RenderBlend : uint32_t
{
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
    BothSrcAlpha = 12,
    BothInvSrcAlpha = 13,
    BlendFactor = 14,
    InvBlendFactor = 15,
};

enum class RenderCompare : uint32_t
{
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class RenderCull : uint32_t
{
    None = 1,
    Clockwise = 2,
    CounterClockwise = 3,
};

enum class RenderFogMode : uint32_t
{
    None = 0,
    Exp = 1,
    Exp2 = 2,
    Linear = 3,
};

// Render-state numbers. Values of float states (fog start, point size, depth bias ...)
// travel as the float's bits.
enum class RenderState : uint32_t
{
    ZEnable = 7,
    FillMode = 8,
    ShadeMode = 9,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    LastPixel = 16,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    ZFunc = 23,
    AlphaRef = 24,
    AlphaFunc = 25,
    DitherEnable = 26,
    AlphaBlendEnable = 27,
    FogEnable = 28,
    SpecularEnable = 29,
    FogColor = 34,
    FogTableMode = 35,
    FogStart = 36,
    FogEnd = 37,
    FogDensity = 38,
    RangeFogEnable = 48,
    StencilEnable = 52,
    StencilFail = 53,
    StencilZFail = 54,
    StencilPass = 55,
    StencilFunc = 56,
    StencilRef = 57,
    StencilMask = 58,
    StencilWriteMask = 59,
    TextureFactor = 60,
    Wrap0 = 128,
    Clipping = 136,
    Lighting = 137,
    Ambient = 139,
    FogVertexMode = 140,
    ColorVertex = 141,
    LocalViewer = 142,
    NormalizeNormals = 143,
    DiffuseMaterialSource = 145,
    SpecularMaterialSource = 146,
    AmbientMaterialSource = 147,
    EmissiveMaterialSource = 148,
    VertexBlend = 151,
    ClipPlaneEnable = 152,
    PointSize = 154,
    PointSizeMin = 155,
    PointSpriteEnable = 156,
    PointScaleEnable = 157,
    PointScaleA = 158,
    PointScaleB = 159,
    PointScaleC = 160,
    MultisampleAntialias = 161,
    MultisampleMask = 162,
    PointSizeMax = 166,
    IndexedVertexBlendEnable = 167,
    ColorWriteEnable = 168,
    TweenFactor = 170,
    BlendOp = 171,
    ScissorTestEnable = 174,
    SlopeScaleDepthBias = 175,
    TwoSidedStencilMode = 185,
    CcwStencilFail = 186,
    CcwStencilZFail = 187,
    CcwStencilPass = 188,
    CcwStencilFunc = 189,
    BlendFactor = 193,
    DepthBias = 195,
    SeparateAlphaBlendEnable = 206,
    SrcBlendAlpha = 207,
    DestBlendAlpha = 208,
    BlendOpAlpha = 209,
    // The width of lines in pixels (a float; 0 and 1 draw the usual one-pixel lines).
    // Widths of 2.5 pixels and more are drawn as quads of that width across each segment.
    LineWidth = 210,
};

// One past the largest render-state number; the device keeps a value for each below it.
constexpr uint32_t kRenderStateCount = 211;

enum class RenderTransform : uint32_t
{
    View = 2,
    Projection = 3,
    Texture0 = 16,
    Texture1 = 17,
    Texture2 = 18,
    Texture3 = 19,
    Texture4 = 20,
    Texture5 = 21,
    Texture6 = 22,
    Texture7 = 23,
    World = 256,
};

enum class RenderPrimitive : uint32_t
{
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// Texture-stage state numbers; each stage keeps a value for each below
// kTextureStageStateCount. Float states (bump-map scale and offset) travel as their bits.
enum class RenderTextureStageState : uint32_t
{
    ColorOp = 1,
    ColorArg1 = 2,
    ColorArg2 = 3,
    AlphaOp = 4,
    AlphaArg1 = 5,
    AlphaArg2 = 6,
    BumpEnvMat00 = 7,
    BumpEnvMat01 = 8,
    BumpEnvMat10 = 9,
    BumpEnvMat11 = 10,
    TexCoordIndex = 11,
    BumpEnvLScale = 22,
    BumpEnvLOffset = 23,
    TextureTransformFlags = 24,
    ColorArg0 = 26,
    AlphaArg0 = 27,
    ResultArg = 28,
    Constant = 32,
};

constexpr uint32_t kTextureStageStateCount = 33;

// Sampler state numbers; each sampler keeps a value for each below kSamplerStateCount.
enum class RenderSamplerState : uint32_t
{
    AddressU = 1,
    AddressV = 2,
    AddressW = 3,
    BorderColor = 4,
    MagFilter = 5,
    MinFilter = 6,
    MipFilter = 7,
    MipMapLodBias = 8,
    MaxMipLevel = 9,
    MaxAnisotropy = 10,
    SrgbTexture = 11,
    ElementIndex = 12,
    DMapOffset = 13,
};

constexpr uint32_t kSamplerStateCount = 14;

// What a texture stage does with its arguments (ColorOp, AlphaOp).
enum class RenderTextureOp : uint32_t
{
    Disable = 1,
    SelectArg1 = 2,
    SelectArg2 = 3,
    Modulate = 4,
    Modulate2x = 5,
    Modulate4x = 6,
    Add = 7,
    AddSigned = 8,
    AddSigned2x = 9,
    Subtract = 10,
    AddSmooth = 11,
    BlendDiffuseAlpha = 12,
    BlendTextureAlpha = 13,
    BlendFactorAlpha = 14,
    BlendTextureAlphaPm = 15,
    BlendCurrentAlpha = 16,
    PreModulate = 17,
    ModulateAlphaAddColor = 18,
    ModulateColorAddAlpha = 19,
    ModulateInvAlphaAddColor = 20,
    ModulateInvColorAddAlpha = 21,
    BumpEnvMap = 22,
    BumpEnvMapLuminance = 23,
    DotProduct3 = 24,
    MultiplyAdd = 25,
    Lerp = 26,
};

// A stage argument: one source in the low bits, optionally with modifiers.
enum RenderTextureArg : uint32_t
{
    TA_SELECTMASK = 0xF,
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
    TA_TFACTOR = 3,
    TA_SPECULAR = 4,
    TA_TEMP = 5,
    TA_CONSTANT = 6,
    TA_COMPLEMENT = 0x10,
    TA_ALPHAREPLICATE = 0x20,
};

// TexCoordIndex: the coordinate set in the low bits, or a generated source in the high ones.
enum RenderTexCoordIndex : uint32_t
{
    TSS_TCI_PASSTHRU = 0,
    TSS_TCI_CAMERASPACENORMAL = 0x10000,
    TSS_TCI_CAMERASPACEPOSITION = 0x20000,
    TSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
    TSS_TCI_SPHEREMAP = 0x40000,
    TSS_TCI_SOURCE_MASK = 0xFFFF0000,
};

// TextureTransformFlags: how many transformed components reach the sampler.
enum RenderTextureTransformFlags : uint32_t
{
    TTFF_DISABLE = 0,
    TTFF_COUNT1 = 1,
    TTFF_COUNT2 = 2,
    TTFF_COUNT3 = 3,
    TTFF_COUNT4 = 4,
    TTFF_PROJECTED = 256,
};

enum class RenderTextureAddress : uint32_t
{
    Wrap = 1,
    Mirror = 2,
    Clamp = 3,
    Border = 4,
    MirrorOnce = 5,
};

enum class RenderTextureFilter : uint32_t
{
    None = 0,
    Point = 1,
    Linear = 2,
    Anisotropic = 3,
    PyramidalQuad = 6,
    GaussianQuad = 7,
};

enum class RenderLightType : uint32_t
{
    Point = 1,
    Spot = 2,
    Directional = 3,
};

// Where lighting takes a material colour from (the *MaterialSource render states).
enum class RenderMaterialColorSource : uint32_t
{
    Material = 0,
    Color1 = 1, // the vertex's diffuse colour
    Color2 = 2, // the vertex's specular colour
};

// Colour write bits of ColorWriteEnable.
enum RenderColorWrite : uint32_t
{
    COLORWRITE_RED = 0x1,
    COLORWRITE_GREEN = 0x2,
    COLORWRITE_BLUE = 0x4,
    COLORWRITE_ALPHA = 0x8,
};

enum class RenderStencilOp : uint32_t
{
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    Incr = 7,
    Decr = 8,
};

enum class RenderBlendOp : uint32_t
{
    Add = 1,
    Subtract = 2,
    RevSubtract = 3,
    Min = 4,
    Max = 5,
};

enum class RenderFillMode : uint32_t
{
    Point = 1,
    Wireframe = 2,
    Solid = 3,
};

struct RenderColorValue
{
    float r;
    float g;
    float b;
    float a;
};

struct RenderVector3
{
    float x;
    float y;
    float z;
};

// A light in world space. Range, falloff, attenuation and the cone angles (radians,
// theta inner and phi outer) matter for point and spot lights only.
struct RenderLight
{
    RenderLightType type = RenderLightType::Directional;
    RenderColorValue diffuse = {};
    RenderColorValue specular = {};
    RenderColorValue ambient = {};
    RenderVector3 position = {};
    RenderVector3 direction = {0.0f, 0.0f, 1.0f};
    float range = 0.0f;
    float falloff = 0.0f;
    float attenuation0 = 0.0f;
    float attenuation1 = 0.0f;
    float attenuation2 = 0.0f;
    float theta = 0.0f;
    float phi = 0.0f;
};

struct RenderMaterial
{
    RenderColorValue diffuse = {};
    RenderColorValue ambient = {};
    RenderColorValue specular = {};
    RenderColorValue emissive = {};
    float power = 0.0f;
};

// Row-vector matrix: a point is a row times the matrix, translation in row 3.
struct RenderMatrix
{
    float m[4][4];
};

RenderMatrix IdentityRenderMatrix();

// Occlusion queries and picking: a rectangle in render-target pixels, y counted from the
// top, right and bottom exclusive.
struct RenderRect
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// In pixels of the render target, y counted from the top; depth range minZ..maxZ.
struct RenderViewport
{
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    float minZ;
    float maxZ;
};

// What the back buffer looks like; kept by the device and changed by Reset.
struct RenderPresentParameters
{
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    RenderFormat backBufferFormat = RenderFormat::Unknown;
    bool windowed = true;
    // 0 presents at once; 1 waits for the display.
    uint32_t presentationInterval = 0;
};

// Capabilities the engine reports and adapts to.
struct RenderDeviceCaps
{
    uint32_t maxSimultaneousTextures = 0;
    uint32_t maxUserClipPlanes = 0;
    float maxPointSize = 1.0f;
    // Clip planes test a point sprite's scaled square rather than only its centre.
    bool clipPlaneScaledPoints = false;
    // A vertex can carry its own point size.
    bool perVertexPointSize = false;
    // Shader models as major * 256 + minor (3.0 is 0x300).
    uint32_t vertexShaderVersion = 0;
    uint32_t pixelShaderVersion = 0;
    uint32_t maxVertexShaderConstants = 0;
    bool depthBias = false;
    bool slopeScaleDepthBias = false;
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
};

struct RenderVertexBufferDesc
{
    uint32_t size = 0;
    uint32_t usage = 0;
    uint32_t fvf = 0;
    RenderPool pool = RenderPool::Default;
};

struct RenderIndexBufferDesc
{
    uint32_t size = 0;
    uint32_t usage = 0;
    RenderFormat format = RenderFormat::Index16;
    RenderPool pool = RenderPool::Default;
};

// Vertex declarations: what a vertex program's inputs read from which stream. Types and
// usages keep the values the engine stores.
enum class RenderDeclType : uint8_t
{
    Float1 = 0,
    Float2 = 1,
    Float3 = 2,
    Float4 = 3,
    Color = 4, // bytes B, G, R, A read as a normalised colour
    UByte4 = 5,
    Short2 = 6,
    Short4 = 7,
    UByte4N = 8,
    Unused = 17, // ends an element list
};

enum class RenderDeclUsage : uint8_t
{
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
};

struct RenderVertexElement
{
    uint16_t stream = 0;
    uint16_t offset = 0;
    RenderDeclType type = RenderDeclType::Float3;
    uint8_t method = 0;
    RenderDeclUsage usage = RenderDeclUsage::Position;
    uint8_t usageIndex = 0;
};

// Bytes one element of the type takes; 0 for Unused or an unknown type.
inline uint32_t GetDeclTypeSize(RenderDeclType type)
{
    switch (type)
    {
    case RenderDeclType::Float1:
    case RenderDeclType::Color:
    case RenderDeclType::UByte4:
    case RenderDeclType::Short2:
    case RenderDeclType::UByte4N:
        return 4;
    case RenderDeclType::Float2:
    case RenderDeclType::Short4:
        return 8;
    case RenderDeclType::Float3:
        return 12;
    case RenderDeclType::Float4:
        return 16;
    default:
        return 0;
    }
}

// Occlusion queries count the samples that pass the depth test between Issue(begin) and
// Issue(end).
enum class RenderQueryType : uint32_t
{
    Occlusion = 9,
};

enum RenderIssueFlags : uint32_t
{
    ISSUE_END = 1,
    ISSUE_BEGIN = 2,
};

} // namespace platform
