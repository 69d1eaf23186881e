// The shader element: its material and parameter package made for a named hardware
// shader, parameters set by name through the shader's own variables, and the stored
// tiling and time scale.
#include "ui/UserInterfaceElementShader.h"

#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/Material.h"

// Scripts first name a shader, which builds a new material and parameter package, and may then set
// parameters one by one. Each accepted parameter is parsed into the package, the textures are
// loaded again and the package is copied into the material. Until SetShader has run both pointers
// are null and parameter calls return without effect. The tiling and time values are stored and
// handed out by the getters; no code here applies them to the material.
CLEUserInterfaceElementShader::CLEUserInterfaceElementShader()
{
    SetTag("CLEUserInterfaceElementShader");
}

CLEUserInterfaceElementShader::~CLEUserInterfaceElementShader() = default;

void CLEUserInterfaceElementShader::SetShader(const char* name)
{
    // Replacing both objects drops every parameter set before, so SetShaderParameter has to follow
    // SetShader.
    m_material.reset();
    m_package.reset();
    m_material = std::make_unique<CMaterial>();
    m_package = std::make_unique<CHardwareShaderParamPackage>();
    CHardwareShader* shader = gHardwareShaderManager.GetShader(name, true, false);
    m_material->SetShader(shader);
    m_package->SetShader(shader);
    m_package->CopyToMaterial(*m_material);
    m_package->LoadTextures();
}

void CLEUserInterfaceElementShader::SetShaderParameter(const char* name, const char* value)
{
    if (m_material == nullptr || m_material->GetShader() == nullptr || m_package == nullptr ||
        name == nullptr)
        return;
    const CPropertyList* variables = m_package->GetShaderVariables();
    if (variables == nullptr)
        return;
    // The descriptor is found relative to the package and writes into it, so the same base pointer
    // serves the lookup and the parsing.
    void* base = m_package.get();
    const CPropertyDescriptor* descriptor = variables->FindOwnProperty(name, base);
    if (descriptor == nullptr)
        return;
    // A null value is parsed as an empty string.
    descriptor->Parse(base, value != nullptr ? value : "");
    m_package->ReleaseTextures();
    m_package->LoadTextures();
    m_package->CopyToMaterial(*m_material);
}

void CLEUserInterfaceElementShader::SetTextureTiling(float u, float v)
{
    m_tilingU = u;
    m_tilingV = v;
}

void CLEUserInterfaceElementShader::SetTimeScale(float scale, float value)
{
    m_timeScale = scale;
    m_timeValue = value;
}
