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

// The descriptor hands over plain names only (it refuses the rest with its key), so the
// shader manager never looks for a source file outside its folder.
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
    Package(package)->LoadTextures();
}

const CPropertyList* Variables(const void* package)
{
    return Package(package)->GetShaderVariables();
}

void Copy(void* destination, const void* source)
{
    Package(destination)->CopyFrom(Package(source), false, 0);
}

// The package takes its real size in the owner: the schemas place every variable on its
// member by offset, so the room reported here only has to cover the whole package.
const ShaderPackageHooks kHooks{
    static_cast<int32_t>(sizeof(CHardwareShaderParamPackage)), Bind, PrintName, Refresh, Variables, Copy};
} // namespace shaderpackagehooks

void InstallShaderPackageHooks()
{
    CShaderProperty::SetPackageHooks(&shaderpackagehooks::kHooks);
}
