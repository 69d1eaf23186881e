// CMaterial: defaults and the counted shader reference.
#include "render/Material.h"

#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"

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

CMaterial::~CMaterial()
{
    gHardwareShaderManager.ReleaseShader(m_shader);
}

void CMaterial::Reset()
{
    SetShader(nullptr);
    sortClass = SORT_CLASS_OPAQUE;
    forcedSortClass = 0;
    parameters = ShaderParameterBlock{};
    for (float& component : parameters.vectors[0])
        component = 1.0f;
    parameters.alphaTestLevel = CHardwareShaderParamPackage::kDefaultAlphaTestLevel;
    alphaTest = 0;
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
}

void CMaterial::SetShader(CHardwareShader* shader)
{
    gHardwareShaderManager.ReleaseShader(m_shader);
    m_shader = shader;
    if (m_shader)
        m_shader->AddRef();
    vertexDeclaration = kNoVertexDeclaration;
}
