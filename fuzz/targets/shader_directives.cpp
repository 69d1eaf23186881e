// Shader source directives: "#class", "#SkinningReplacement", "#hidden", "#invertalpha",
// "#var" and "#default" read from a shader source text into a fresh shader, as the shader
// manager does after a source compiles.
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "fuzz/FuzzSupport.h"
#include "render/HLSLHardwareShader.h"
#include "render/ShaderDirectives.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The source is handed over as a C string: the text up to its first NUL byte.
    const std::string text(reinterpret_cast<const char*>(data), size);
    CHLSLHardwareShader shader("Fuzz");
    ReadShaderDirectives(shader, text.c_str());
    int32_t count = 0;
    for (const CPropertyDescriptor* d = shader.GetPropertyList()->GetHead(); d != nullptr; d = d->GetNext())
        ++count;
    return count < 0;
}
