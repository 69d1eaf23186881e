// CMeshShaderBatch: taking a definition's shader and modes, and the skinning upgrade.
#include "render/MeshShaderBatch.h"

#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/MaterialShaderDefinition.h"
#include "render/MeshMaterial.h"
#include "render/PrimitiveRange.h"

CMeshShaderBatch::CMeshShaderBatch(CMeshMaterial* material, CMaterialShaderDefinition* definition)
{
    SetMaterial(material, definition);
}

CMeshShaderBatch::~CMeshShaderBatch()
{
    Assign(nullptr, nullptr);
}

void CMeshShaderBatch::ReleaseShader()
{
    if (m_shader)
        m_shader->Release();
    m_shader = nullptr;
    m_package = nullptr;
}

void CMeshShaderBatch::Assign(CMeshMaterial* material, CMaterialShaderDefinition* definition)
{
    ReleaseShader();
    if (material == nullptr)
        return;
    if (definition == nullptr)
        definition = material->GetActiveShaderDefinition(true);
    if (definition == nullptr)
        return;
    alphaTest = definition->alphaTest;
    blendMode = definition->blendMode;
    receiveShadowMode = definition->GetReceiveShadowMode();
    alphaWrite = definition->alphaWrite;
    if (CHardwareShader* shader = definition->GetShader())
    {
        shader->AddRef();
        m_shader = shader;
        m_package = definition->GetPackage();
    }
    material->SetPackageTexture(0, false);
}

void CMeshShaderBatch::SetMaterial(CMeshMaterial* material, CMaterialShaderDefinition* definition)
{
    m_material = material;
    m_definition = definition;
    Assign(material, definition);
}

void CMeshShaderBatch::SetBonePalette(int32_t size, const uint8_t* bytes)
{
    if (size <= 0 || bytes == nullptr)
        m_bonePalette.clear();
    else
        m_bonePalette.assign(bytes, bytes + size);
}

void CMeshShaderBatch::SetVector(const float vector[3])
{
    for (int i = 0; i < 3; ++i)
        m_vector[i] = vector[i];
}

bool CMeshShaderBatch::CanSkin() const
{
    if (m_shader == nullptr)
        return false;
    const char* replacement = m_shader->GetSkinningReplacement();
    return m_shader->IsSkinningShader() || (replacement && replacement[0]);
}

void CMeshShaderBatch::UpgradeShader()
{
    if (m_material == nullptr || m_material->boneCount == 0 || m_shader == nullptr)
        return;
    const char* name = m_shader->GetSkinningReplacement();
    if (name == nullptr || name[0] == '\0')
        return;
    CHardwareShader* replacement = gHardwareShaderManager.GetShader(name, true, false);
    if (replacement == nullptr || replacement == m_shader || !replacement->IsValid() ||
        !replacement->IsSkinningShader() || replacement->GetMaxBones() < m_material->boneCount)
        return;
    replacement->AddRef();
    m_shader->Release();
    m_shader = replacement;
}

void CMeshShaderBatch::SetGeometry(std::unique_ptr<CPrimitiveRange> geometry)
{
    m_geometry = std::move(geometry);
}
