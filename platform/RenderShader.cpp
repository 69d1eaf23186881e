// Shader, vertex-declaration and query objects, and the device state of the programmable
// pipeline that every backend shares: bound shaders, declaration and constant registers.
#include "platform/RenderShader.h"

#include "platform/Log.h"

#include <algorithm>
#include <cstring>

namespace platform
{

RenderShader::RenderShader(RenderDevice& device, HlslStage stage, uint32_t registers)
    : RenderResource(device, RenderPool::Managed), m_stage(stage), m_registers(registers)
{
}

RenderVertexDeclaration::RenderVertexDeclaration(RenderDevice& device, const RenderVertexElement* elements,
                                                 uint32_t count)
    : RenderResource(device, RenderPool::Managed)
{
    for (uint32_t i = 0; i < count && elements[i].type != RenderDeclType::Unused; ++i)
    {
        m_elements.push_back(elements[i]);
    }
}

uint32_t RenderVertexDeclaration::GetStreamExtent(uint32_t stream) const
{
    uint32_t extent = 0;
    for (const RenderVertexElement& element : m_elements)
    {
        if (element.stream == stream)
        {
            extent = std::max(extent, uint32_t(element.offset) + GetDeclTypeSize(element.type));
        }
    }
    return extent;
}

RenderQuery::RenderQuery(RenderDevice& device, RenderQueryType type)
    : RenderResource(device, RenderPool::Managed), m_type(type)
{
}

RenderResult RenderDevice::SetVertexShader(RenderShader* shader)
{
    if (shader != nullptr && shader->GetStage() != HlslStage::Vertex)
    {
        PlatformLog("SetVertexShader was given a pixel shader.");
        return RenderResult::InvalidCall;
    }
    if (m_vertexShader != shader)
    {
        m_vertexShader = shader;
        MarkStateChanged();
    }
    return RenderResult::Ok;
}

RenderResult RenderDevice::SetPixelShader(RenderShader* shader)
{
    if (shader != nullptr && shader->GetStage() != HlslStage::Pixel)
    {
        PlatformLog("SetPixelShader was given a vertex shader.");
        return RenderResult::InvalidCall;
    }
    if (m_pixelShader != shader)
    {
        m_pixelShader = shader;
        MarkStateChanged();
    }
    return RenderResult::Ok;
}

namespace
{

RenderResult StoreConstants(float (*file)[4], uint32_t size, uint32_t start, const float* data,
                            uint32_t count, const char* call)
{
    if (data == nullptr || start > size || count > size - start)
    {
        PlatformLog("%s(%u, %u) reaches past the %u registers.", call, start, count, size);
        return RenderResult::InvalidCall;
    }
    std::memcpy(file[start], data, sizeof(float) * 4 * count);
    return RenderResult::Ok;
}

} // namespace

RenderResult RenderDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    const RenderResult result = StoreConstants(m_vertexConstants, kMaxVertexShaderConstants, start, data,
                                               count, "SetVertexShaderConstantF");
    if (result == RenderResult::Ok)
    {
        MarkStateChanged();
    }
    return result;
}

RenderResult RenderDevice::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    const RenderResult result = StoreConstants(m_pixelConstants, kMaxPixelShaderConstants, start, data, count,
                                               "SetPixelShaderConstantF");
    if (result == RenderResult::Ok)
    {
        MarkStateChanged();
    }
    return result;
}

std::unique_ptr<RenderVertexDeclaration>
RenderDevice::CreateVertexDeclaration(const RenderVertexElement* elements, uint32_t count)
{
    if (elements == nullptr)
    {
        return nullptr;
    }
    for (uint32_t i = 0; i < count && elements[i].type != RenderDeclType::Unused; ++i)
    {
        const RenderVertexElement& element = elements[i];
        if (GetDeclTypeSize(element.type) == 0 || element.stream >= kMaxStreams ||
            uint32_t(element.usage) > uint32_t(RenderDeclUsage::Sample))
        {
            PlatformLog("Vertex declaration element %u (stream %u, type %u, usage %u) is not valid.", i,
                        element.stream, uint32_t(element.type), uint32_t(element.usage));
            return nullptr;
        }
    }
    if (ConsumeFault(RenderFault::Create))
    {
        return nullptr;
    }
    return std::make_unique<RenderVertexDeclaration>(*this, elements, count);
}

RenderResult RenderDevice::SetVertexDeclaration(RenderVertexDeclaration* declaration)
{
    if (m_declaration != declaration)
    {
        m_declaration = declaration;
        MarkStateChanged();
    }
    return RenderResult::Ok;
}

uint32_t RenderDevice::GetDrawVertexSize() const
{
    if (m_declaration == nullptr)
    {
        return GetFvfVertexSize(m_fvf);
    }
    for (const RenderVertexElement& element : m_declaration->GetElements())
    {
        if (element.stream == 0 &&
            (element.usage == RenderDeclUsage::Position || element.usage == RenderDeclUsage::PositionT))
        {
            return m_declaration->GetStreamExtent(0);
        }
    }
    return 0;
}

void RenderDevice::ResetProgrammableState()
{
    m_vertexShader = nullptr;
    m_pixelShader = nullptr;
    m_declaration = nullptr;
    std::memset(m_vertexConstants, 0, sizeof m_vertexConstants);
    std::memset(m_pixelConstants, 0, sizeof m_pixelConstants);
}

void RenderDevice::ForgetProgrammableResource(RenderResource& resource)
{
    if (m_vertexShader == &resource)
    {
        m_vertexShader = nullptr;
        MarkStateChanged();
    }
    if (m_pixelShader == &resource)
    {
        m_pixelShader = nullptr;
        MarkStateChanged();
    }
    if (m_declaration == &resource)
    {
        m_declaration = nullptr;
        MarkStateChanged();
    }
}

} // namespace platform
