// Plain shaders registered by hand under a name, for tests that need a shader without a
// source file: a name the manager does not know would become a source shader that looks for
// its file and stays invalid. The manager keeps them, so later tests find the same one.
#pragma once

#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"

#include <memory>

inline CHardwareShader* PlainShader(const char* name)
{
    CHardwareShader* shader = gHardwareShaderManager.GetShader(name, false, false);
    if (shader == nullptr)
        shader = gHardwareShaderManager.Register(name, std::make_unique<CHardwareShader>(name));
    return shader;
}

// A plain shader with one float variable at the given float parameter slot (added once).
inline CHardwareShader* PlainShaderWithFloat(const char* name, const char* variable, int32_t slot)
{
    CHardwareShader* shader = PlainShader(name);
    void* at = nullptr;
    if (shader != nullptr && shader->GetVariables()->FindProperty(variable, at) == nullptr)
        shader->GetVariables()
            ->Append(new CFloatProperty(variable))
            ->Place(CHardwareShaderParamPackage::GetFloatOffset(slot));
    return shader;
}
