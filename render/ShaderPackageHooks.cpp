// Shader descriptors reach CHardwareShaderParamPackage and the shader manager only through
// these operations.
#include "render/ShaderPackageHooks.h"

#include "core/Console.h"
#include "files/FileLog.h"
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

// The shader manager creates a shader for any name it does not know and looks for its
// source file, so a name that could leave the shader folder never reaches it. The
// descriptor refuses such names with its key first; this is the last guard.
void Bind(void* package, const char* shaderName)
{
    if (shaderName && !CShaderProperty::IsPlainShaderName(shaderName))
    {
        FileSystemLogColour(COLOR_RED, "Error! Shader name \"%s\" is not a plain name; no shader\n",
                            shaderName);
        shaderName = nullptr;
    }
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
