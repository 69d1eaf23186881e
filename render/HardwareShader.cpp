// CHardwareShader: name, reference count, variables and default parameters.
#include "render/HardwareShader.h"

#include "render/HardwareShaderParamPackage.h"

#include <cstring>

CHardwareShader::CHardwareShader(const char* name) : m_name(name ? name : "") {}

void CHardwareShader::Release()
{
    if (m_refCount > 0)
        --m_refCount;
}

void CHardwareShader::SetDefaultVector(int32_t index, const float value[4])
{
    if (index >= 0 && index < ShaderParameterBlock::kVectors)
        std::memcpy(m_defaultVectors[index], value, sizeof(m_defaultVectors[index]));
}

void CHardwareShader::SetDefaultFloat(int32_t index, float value)
{
    if (index >= 0 && index < ShaderParameterBlock::kFloats)
        m_defaultFloats[index] = value;
}

void CHardwareShader::ApplyDefaultsToPackage(CHardwareShaderParamPackage& package, int32_t) const
{
    ShaderParameterBlock& block = package.GetParameters();
    std::memcpy(block.vectors, m_defaultVectors, sizeof(block.vectors));
    std::memcpy(block.floats, m_defaultFloats, sizeof(block.floats));
}

bool CHardwareShader::Load()
{
    m_loaded = true;
    ++m_loadCount;
    return true;
}

void CHardwareShader::Unload()
{
    m_loaded = false;
}
