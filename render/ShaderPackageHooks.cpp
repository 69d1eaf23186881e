// Shader descriptors reach CHardwareShaderParamPackage and the shader manager only through
// these operations.
#include "render/ShaderPackageHooks.h"

#include "files/PropertyDescriptor.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"

namespace shaderpackagehooks
{
CHardwareShaderParamPackage* Package(void* package)
{
    return static_cast<CHardwareShaderParamPackage*>(package);
}

const CHardwareShaderParamPackage* Package(const void* package)
{
    return static_cast<const CHardwareShaderParamPackage*>(package);
}

void Bind(void* package, const char* shaderName)
{
    Package(package)->SetShader(shaderName ? gHardwareShaderManager.GetShader(shaderName, true, false)
                                           : nullptr);
}

void PrintName(const void* package, std::string& out)
{
    const CHardwareShader* shader = Package(package)->GetShader();
    if (shader)
        out.assign(shader->GetName());
    else
        out.clear();
}

void Refresh(void* package)
{
    Package(package)->UpdateProperties();
}

const CPropertyList* Variables(const void* package)
{
    return Package(package)->GetShaderVariables();
}

const ShaderPackageHooks kHooks{static_cast<int32_t>(sizeof(CHardwareShaderParamPackage)), Bind, PrintName,
                                Refresh, Variables};
} // namespace shaderpackagehooks

void InstallShaderPackageHooks()
{
    CShaderProperty::SetPackageHooks(&shaderpackagehooks::kHooks);
}
