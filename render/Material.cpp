// CMaterial: defaults, the counted shader reference, blend rows and sort classes, and the
// device-state material that sends only the render states that change between materials.
#include "render/Material.h"

#include "core/Console.h"
#include "core/Vector.h"
#include "platform/RenderDevice.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/RenderApi.h"
#include "render/RenderContexts.h"
#include "render/RenderStates.h"

#include <algorithm>
#include <cstring>

bool gMirroredView = false;

namespace materialstates
{
using platform::RenderState;

void Send(RenderState state, uint32_t value)
{
    if (platform::RenderDevice* device = GetRenderStateDevice())
        device->SetRenderState(state, value);
}

void SendFloat(RenderState state, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    Send(state, bits);
}

const platform::RenderDeviceCaps* Caps()
{
    platform::RenderDevice* device = GetRenderStateDevice();
    return device ? &device->GetCaps() : nullptr;
}

// A row index the table holds; anything else reads as the first opaque row.
const BlendRow& Row(int32_t row)
{
    return gBlendRows[row >= 0 && row < kBlendRowCount ? row : 0];
}

bool RowBlends(const BlendRow& row)
{
    return row.destBlend != int32_t(platform::RenderBlend::Zero);
}

void SendFogColor(bool black)
{
    static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float* color = black ? kBlack : gCurrentFogState->color;
    SetFogColor(Vector(color));
}

void SendDepthBias(float bias)
{
    const platform::RenderDeviceCaps* caps = Caps();
    if (caps == nullptr)
        return;
    if (caps->depthBias)
        SendFloat(RenderState::DepthBias, bias * 0.0001f);
    if (caps->slopeScaleDepthBias)
        SendFloat(RenderState::SlopeScaleDepthBias, bias * 0.0001f);
}

uint32_t CullMode(uint16_t flags)
{
    if (flags & MATERIAL_TWO_SIDED)
        return uint32_t(platform::RenderCull::None);
    return uint32_t((flags & MATERIAL_WINDING) ? platform::RenderCull::Clockwise
                                               : platform::RenderCull::CounterClockwise);
}

// The alpha-test function and reference a testing material asks for.
void AlphaTestSetting(const CMaterial& material, int32_t& function, float& reference)
{
    if (material.alphaTest == MATERIAL_ALPHA_TEST_LESS)
    {
        function = int32_t(platform::RenderCompare::Less);
        reference = 1.0f - material.alphaScale + material.parameters.alphaTestLevel;
    }
    else
    {
        function = int32_t(platform::RenderCompare::Greater);
        reference = material.alphaScale * material.parameters.alphaTestLevel;
    }
}
} // namespace materialstates

CMaterial::CMaterial()
{
    Reset();
}

CMaterial::CMaterial(CPrimitiveRange* rangeChain, CVertexBuffer* firstStream, CVertexBuffer* secondStream)
{
    Reset();
    ranges = rangeChain;
    stream0 = firstStream;
    stream1 = secondStream;
}

CMaterial::CMaterial(const CMaterial& other)
    : vertexDeclaration(other.vertexDeclaration), sortClass(other.sortClass),
      forcedSortClass(other.forcedSortClass), bounds(other.bounds), selectionId(other.selectionId),
      shadowReceiver(other.shadowReceiver), parameters(other.parameters), alphaTest(other.alphaTest),
      lights(other.lights), alphaScale(other.alphaScale), depthBias(other.depthBias),
      startTime(other.startTime), pointSize(other.pointSize), depthFunc(other.depthFunc),
      blendRow(other.blendRow), ranges(other.ranges), stream0(other.stream0), stream1(other.stream1),
      flags(other.flags), rawFormat0(other.rawFormat0), rawFormat1(other.rawFormat1),
      rawLayout0(other.rawLayout0), rawLayout1(other.rawLayout1), worldMatrix(other.worldMatrix),
      boneMatrices(other.boneMatrices), sortTieBreak(other.sortTieBreak), boneCount(other.boneCount),
      clipPlaneCount(other.clipPlaneCount), bonePalette(other.bonePalette), clipPlanes(other.clipPlanes),
      m_shader(other.m_shader)
{
    if (m_shader)
    {
        m_shader->AddRef();
        TakeVertexDeclaration();
    }
}

CMaterial::~CMaterial()
{
    // The device-state material never holds a shader and may outlive the manager.
    if (m_shader)
        gHardwareShaderManager.ReleaseShader(m_shader);
}

void CMaterial::Reset()
{
    SetShader(nullptr);
    sortClass = SORT_CLASS_OPAQUE;
    forcedSortClass = 0;
    bounds.Reset();
    selectionId = 0;
    shadowReceiver = nullptr;
    parameters = ShaderParameterBlock{};
    for (float& component : parameters.vectors[0])
        component = 1.0f;
    parameters.alphaTestLevel = CHardwareShaderParamPackage::kDefaultAlphaTestLevel;
    alphaTest = MATERIAL_ALPHA_TEST_OFF;
    lights = nullptr;
    alphaScale = 1.0f;
    depthBias = 0.0f;
    startTime = 0.0f;
    pointSize = 1.0f;
    depthFunc = kDefaultDepthFunc;
    blendRow = 0;
    ranges = nullptr;
    stream0 = nullptr;
    stream1 = nullptr;
    flags = MATERIAL_DEFAULT_FLAGS;
    rawFormat0 = 0;
    rawFormat1 = 0;
    rawLayout0 = 0;
    rawLayout1 = 0;
    worldMatrix = nullptr;
    boneMatrices = nullptr;
    sortTieBreak = 0;
    boneCount = 0;
    clipPlaneCount = 0;
    bonePalette = nullptr;
    clipPlanes = nullptr;
}

void CMaterial::SetShader(CHardwareShader* shader)
{
    // Taken before the old one goes, so that setting the held shader again keeps it alive.
    if (shader)
        shader->AddRef();
    gHardwareShaderManager.ReleaseShader(m_shader);
    m_shader = shader;
    vertexDeclaration = kNoVertexDeclaration;
    TakeVertexDeclaration();
}

void CMaterial::SetShaderByName(const char* name)
{
    SetShader(gHardwareShaderManager.GetShader(name, true, false));
}

void CMaterial::TakeVertexDeclaration()
{
    if (m_shader && m_shader->NeedsVertexDeclaration())
        vertexDeclaration = gHardwareShaderManager.GetVertexDeclarationIndex(*this);
}

void CMaterial::SetBlendMode(int32_t row, bool allowAlphaTest)
{
    if (row < 0 || row >= kBlendRowCount)
    {
        ConsolePrint(COLOR_RED, "Material blend mode %d is out of range; the opaque mode is used.", row);
        row = 0;
    }
    blendRow = uint8_t(row);
    const BlendRow& values = gBlendRows[row];
    if (values.noDepthWrite)
        flags &= uint16_t(~MATERIAL_DEPTH_WRITE);
    if (allowAlphaTest && values.alphaTestable)
        alphaTest = values.alphaTestLess ? MATERIAL_ALPHA_TEST_LESS : MATERIAL_ALPHA_TEST_GREATER;
    UpdateSortClass();
}

void CMaterial::UpdateSortClass()
{
    if (forcedSortClass != 0)
        sortClass = forcedSortClass;
    else if (materialstates::RowBlends(materialstates::Row(blendRow)))
        sortClass = SORT_CLASS_BLENDED;
    else if (flags & MATERIAL_KEEP_ALPHA)
        sortClass = SORT_CLASS_OPAQUE_KEEP_ALPHA;
    else
        sortClass = SORT_CLASS_OPAQUE;
}

void CMaterial::SetPointBounds(const CVector3& point)
{
    bounds.Set(point, point);
}

void CMaterial::SetDefaultDeviceState()
{
    using platform::RenderTextureOp;
    Reset();
    blendRow = 10;

    SetColorWriteMask(flags & MATERIAL_COLOR_WRITE, flags & MATERIAL_COLOR_WRITE,
                      flags & MATERIAL_COLOR_WRITE, flags & MATERIAL_ALPHA_WRITE);
    flags &= uint16_t(~MATERIAL_FOG);
    materialstates::SendFogColor(false);

    for (int32_t plane = 0; plane < kMaxClipPlanes; ++plane)
        DisableClipPlane(plane);

    materialstates::Send(platform::RenderState::Lighting, 0);
    materialstates::Send(platform::RenderState::AlphaBlendEnable, 0);
    // The alpha factors are part of every blend set-up, so they always apply on their own.
    materialstates::Send(platform::RenderState::SeparateAlphaBlendEnable, 1);
    materialstates::Send(platform::RenderState::AlphaTestEnable, 0);
    materialstates::Send(platform::RenderState::BlendOp, uint32_t(platform::RenderBlendOp::Add));
    materialstates::Send(platform::RenderState::BlendOpAlpha, uint32_t(platform::RenderBlendOp::Add));
    materialstates::Send(platform::RenderState::CullMode, uint32_t(platform::RenderCull::Clockwise));
    materialstates::Send(platform::RenderState::ColorVertex, 0);
    materialstates::Send(platform::RenderState::FogEnable, 0);

    SetColorOpArgs(0, uint32_t(RenderTextureOp::Modulate), platform::TA_TEXTURE, platform::TA_CURRENT);
    SetAlphaOpArgs(0, uint32_t(RenderTextureOp::Modulate), platform::TA_TEXTURE, platform::TA_CURRENT);
    DisableTextureStage(1);

    if (platform::RenderDevice* device = GetRenderStateDevice())
    {
        const uint32_t units = device->GetCaps().maxSimultaneousTextures;
        for (uint32_t unit = 0; unit < units; ++unit)
        {
            for (platform::RenderSamplerState filter :
                 {platform::RenderSamplerState::MinFilter, platform::RenderSamplerState::MagFilter,
                  platform::RenderSamplerState::MipFilter})
                device->SetSamplerState(unit, filter, uint32_t(platform::RenderTextureFilter::Linear));
        }
    }
    materialstates::SendDepthBias(0.0f);

    SetAlphaFunc(int32_t(platform::RenderCompare::Greater), parameters.alphaTestLevel);
    SetZEnable(1);
    SetZFunc(depthFunc);
    SetZWrite((flags & MATERIAL_DEPTH_WRITE) ? 1 : 0);
}

void CMaterial::ApplyDifferences(const CMaterial& next)
{
    using platform::RenderBlend;

    // 1. Blend row and the alpha-keeping variant.
    if (next.blendRow != blendRow || ((next.flags ^ flags) & MATERIAL_KEEP_ALPHA))
    {
        const BlendRow& oldRow = materialstates::Row(blendRow);
        const BlendRow& row = materialstates::Row(next.blendRow);
        blendRow = next.blendRow;
        if (row.fogBlack != oldRow.fogBlack)
            materialstates::SendFogColor(row.fogBlack != 0);
        flags = uint16_t((flags & ~MATERIAL_KEEP_ALPHA) | (next.flags & MATERIAL_KEEP_ALPHA));
        if (row.maxOperation != oldRow.maxOperation)
        {
            const uint32_t operation =
                uint32_t(row.maxOperation ? platform::RenderBlendOp::Max : platform::RenderBlendOp::Add);
            materialstates::Send(platform::RenderState::BlendOp, operation);
            materialstates::Send(platform::RenderState::BlendOpAlpha, operation);
        }
        if (!materialstates::RowBlends(row))
        {
            materialstates::Send(platform::RenderState::AlphaBlendEnable, 0);
        }
        else
        {
            materialstates::Send(platform::RenderState::AlphaBlendEnable, 1);
            materialstates::Send(platform::RenderState::SrcBlend, uint32_t(row.srcBlend));
            materialstates::Send(platform::RenderState::DestBlend, uint32_t(row.destBlend));
            if (row.separateAlpha)
            {
                materialstates::Send(platform::RenderState::SrcBlendAlpha, uint32_t(row.srcBlendAlpha));
                materialstates::Send(platform::RenderState::DestBlendAlpha, uint32_t(row.destBlendAlpha));
            }
            else
            {
                const RenderBlend sourceAlpha =
                    (next.flags & MATERIAL_KEEP_ALPHA) ? RenderBlend::One : RenderBlend::Zero;
                materialstates::Send(platform::RenderState::SrcBlendAlpha, uint32_t(sourceAlpha));
                materialstates::Send(platform::RenderState::DestBlendAlpha, uint32_t(row.destBlend));
            }
        }
    }

    // 2. Colour, alpha and depth writes.
    constexpr uint16_t kWriteBits = MATERIAL_COLOR_WRITE | MATERIAL_ALPHA_WRITE | MATERIAL_DEPTH_WRITE;
    const uint16_t writeChanges = uint16_t((next.flags ^ flags) & kWriteBits);
    if (writeChanges)
    {
        if (writeChanges & (MATERIAL_COLOR_WRITE | MATERIAL_ALPHA_WRITE))
        {
            const bool color = (next.flags & MATERIAL_COLOR_WRITE) != 0;
            SetColorWriteMask(color, color, color, (next.flags & MATERIAL_ALPHA_WRITE) != 0);
        }
        if (writeChanges & MATERIAL_DEPTH_WRITE)
            SetZWrite((next.flags & MATERIAL_DEPTH_WRITE) ? 1 : 0);
        flags = uint16_t((flags & ~kWriteBits) | (next.flags & kWriteBits));
    }

    // 3. Culling; a mirrored view turns the winding.
    const uint16_t winding =
        uint16_t(((next.flags & MATERIAL_WINDING) != 0) != gMirroredView ? MATERIAL_WINDING : 0);
    const uint16_t wantedCull = uint16_t((next.flags & MATERIAL_TWO_SIDED) | winding);
    if ((flags & (MATERIAL_TWO_SIDED | MATERIAL_WINDING)) != wantedCull)
    {
        flags = uint16_t((flags & ~(MATERIAL_TWO_SIDED | MATERIAL_WINDING)) | wantedCull);
        materialstates::Send(platform::RenderState::CullMode, materialstates::CullMode(flags));
    }

    // 4. A mark with no device state.
    flags = uint16_t((flags & ~MATERIAL_USER_MARK) | (next.flags & MATERIAL_USER_MARK));

    // 5. Depth function.
    if (next.depthFunc != depthFunc)
    {
        depthFunc = next.depthFunc;
        SetZFunc(depthFunc);
    }

    // 6. Alpha test: the reference follows the material's fade value, so it is compared too.
    const bool wasTesting = alphaTest != MATERIAL_ALPHA_TEST_OFF;
    const bool testing = next.alphaTest != MATERIAL_ALPHA_TEST_OFF;
    if (testing != wasTesting)
        materialstates::Send(platform::RenderState::AlphaTestEnable, testing ? 1 : 0);
    if (testing)
    {
        int32_t function = 0;
        float reference = 0.0f;
        materialstates::AlphaTestSetting(next, function, reference);
        int32_t oldFunction = 0;
        float oldReference = 0.0f;
        materialstates::AlphaTestSetting(*this, oldFunction, oldReference);
        if (!wasTesting || function != oldFunction || reference != oldReference)
            SetAlphaFunc(function, reference);
        alphaScale = next.alphaScale;
        parameters.alphaTestLevel = next.parameters.alphaTestLevel;
    }
    alphaTest = next.alphaTest;

    // 7. Fog, unless the shader fogs by itself.
    const CHardwareShader* shader = next.GetShader();
    const bool fog = (next.flags & MATERIAL_FOG) && gCurrentFogState->on && !(shader && shader->HandlesFog());
    if (fog != ((flags & MATERIAL_FOG) != 0))
    {
        materialstates::Send(platform::RenderState::FogEnable, fog ? 1 : 0);
        flags = uint16_t(fog ? (flags | MATERIAL_FOG) : (flags & ~MATERIAL_FOG));
    }

    // 8. User clip planes.
    if (next.clipPlaneCount != clipPlaneCount || next.clipPlanes != clipPlanes)
    {
        const int32_t count = std::min<int32_t>(next.clipPlaneCount, kMaxClipPlanes);
        const int32_t oldCount = std::min<int32_t>(clipPlaneCount, kMaxClipPlanes);
        for (int32_t plane = 0; plane < count && next.clipPlanes; ++plane)
            EnableClipPlane(plane, Vector(next.clipPlanes + plane * 4));
        for (int32_t plane = next.clipPlanes ? count : 0; plane < oldCount; ++plane)
            DisableClipPlane(plane);
        clipPlaneCount = next.clipPlaneCount;
        clipPlanes = next.clipPlanes;
    }

    // 9. Depth bias.
    if (next.depthBias != depthBias)
    {
        depthBias = next.depthBias;
        materialstates::SendDepthBias(depthBias);
    }
}

CMeshPieceMaterial::CMeshPieceMaterial(const CMeshPieceMaterial& other)
    : CMaterial(other), passKind(other.passKind), baseBlendRow(other.baseBlendRow),
      baseSortClass(other.baseSortClass), pieceMark(other.pieceMark),
      source(other.source == &other ? this : other.source)
{
}

void CMeshPieceMaterial::SetBlendMode(int32_t row, bool allowAlphaTest)
{
    CMaterial::SetBlendMode(row, allowAlphaTest);
    baseBlendRow = blendRow;
    baseSortClass = sortClass;
    const BlendRow& values = materialstates::Row(blendRow);
    if (alphaTest != MATERIAL_ALPHA_TEST_OFF || values.tieBreakMark)
        sortTieBreak = 1;
    else
        flags &= uint16_t(~MATERIAL_ALPHA_FROM_TEXTURE);
}

CMaterial& GetDeviceStateMaterial()
{
    static CMaterial deviceState;
    return deviceState;
}
