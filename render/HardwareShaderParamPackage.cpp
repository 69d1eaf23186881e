// CHardwareShaderParamPackage: the parameter block, texture names and bound shader.
#include "render/HardwareShaderParamPackage.h"

#include "files/PropertyDescriptor.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "schemas/PropertySchemas.h"

#include <cstddef>
#include <cstring>

CHardwareShaderParamPackage::CHardwareShaderParamPackage()
{
    ClearParameters();
}

CHardwareShaderParamPackage::~CHardwareShaderParamPackage()
{
    gHardwareShaderManager.ReleaseShader(m_shader);
    m_shader = nullptr;
    FreeTextureNames();
}

const CPropertyList* CHardwareShaderParamPackage::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CHardwareShaderParamPackage);
}

void CHardwareShaderParamPackage::SetShader(CHardwareShader* shader)
{
    gHardwareShaderManager.ReleaseShader(m_shader);
    m_shader = nullptr;
    FreeTextureNames();
    ClearParameters();
    if (shader == nullptr)
        return;
    shader->AddRef();
    m_shader = shader;
    shader->ApplyDefaultsToPackage(*this, 0);
}

const CPropertyList* CHardwareShaderParamPackage::GetShaderVariables() const
{
    return m_shader ? m_shader->GetVariables() : nullptr;
}

int32_t CHardwareShaderParamPackage::GetVectorOffset(int32_t index)
{
    return PROPERTY_OFFSET(CHardwareShaderParamPackage, m_parameters) +
           static_cast<int32_t>(offsetof(ShaderParameterBlock, vectors)) +
           index * 4 * static_cast<int32_t>(sizeof(float));
}

int32_t CHardwareShaderParamPackage::GetFloatOffset(int32_t index)
{
    return PROPERTY_OFFSET(CHardwareShaderParamPackage, m_parameters) +
           static_cast<int32_t>(offsetof(ShaderParameterBlock, floats)) +
           index * static_cast<int32_t>(sizeof(float));
}

const char* CHardwareShaderParamPackage::GetTextureName(int32_t slot) const
{
    if (slot < 0 || slot >= ShaderParameterBlock::kTextureSlots)
        return nullptr;
    return m_textureNames[slot];
}

void CHardwareShaderParamPackage::SetTextureName(int32_t slot, const char* name)
{
    if (slot < 0 || slot >= ShaderParameterBlock::kTextureSlots)
        return;
    CTextProperty::AssignText(m_textureNames[slot], name && name[0] ? name : nullptr);
}

void CHardwareShaderParamPackage::ClearParameters()
{
    std::memset(&m_parameters, 0, sizeof(m_parameters));
    m_parameters.alphaTestLevel = kDefaultAlphaTestLevel;
}

void CHardwareShaderParamPackage::FreeTextureNames()
{
    for (int32_t slot = 0; slot < ShaderParameterBlock::kTextureSlots; ++slot)
    {
        CTextProperty::FreeText(m_textureNames[slot]);
        m_textureIds[slot] = 0;
    }
}
