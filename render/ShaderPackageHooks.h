// The renderer's shader parameter package as shader descriptors (files/PropertyDescriptor.h)
// see it: its size, binding a shader by name, the bound shader's name, loading its
// textures and the shader's own variables.
#pragma once

// Makes the renderer's package operations the ones every shader descriptor uses.
void InstallShaderPackageHooks();
