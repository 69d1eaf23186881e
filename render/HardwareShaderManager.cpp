// CHardwareShaderManager: the sorted list of shaders, lookup by name and creation on
// demand.
#include "render/HardwareShaderManager.h"

#include "render/HardwareShader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

CHardwareShaderManager gHardwareShaderManager;

namespace HardwareShaderManagerNames
{
// The name without a trailing ".hlsl" or ".cg" (case ignored).
std::string ShaderKey(const char* name)
{
    std::string key(name);
    for (const char* extension : {".hlsl", ".cg"})
    {
        const size_t length = std::strlen(extension);
        if (key.size() >= length && strcasecmp(key.c_str() + key.size() - length, extension) == 0)
        {
            key.resize(key.size() - length);
            break;
        }
    }
    return key;
}

// Built-in shaders in index order.
const char* const kStandardShaderNames[CHardwareShaderManager::kStandardShaderCount] = {
    "#Texture&Light",
    "#Texture&Lightmap",
    "#Texture&ConstantColor",
    "#NoTextureLight",
    "#NoTextureConstantColor",
    "#LightmapOnly",
    "#TwoTerrainTexturesLightmapAndVertexAlpha",
    "#TwoTerrainTexturesLightAndVertexAlpha",
    "#TwoTerrainTexturesVertexAlpha",
    "#ComposeTwoTexturesAndModulate",
    "#Sky-Basic",
    "#AlphaFromTexture&ConstantColor",
    "#ProjectedShadow",
    "#ProjectedShadowAlphaTexture",
    "#StandardShaderShadowToTexture",
    "#CStandardShaderAlphaFromTextureConstantColor&ConstantColor",
    "#SimpleWater",
};
} // namespace HardwareShaderManagerNames

CHardwareShaderManager::~CHardwareShaderManager()
{
    ReleaseAll();
}

CHardwareShader* CHardwareShaderManager::GetShader(const char* name, bool create, bool)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    const std::string key = HardwareShaderManagerNames::ShaderKey(name);
    auto position =
        std::lower_bound(m_shaders.begin(), m_shaders.end(), key,
                         [](const std::unique_ptr<CHardwareShader>& shader, const std::string& wanted)
                         { return strcasecmp(shader->GetName(), wanted.c_str()) < 0; });
    if (position != m_shaders.end() && strcasecmp((*position)->GetName(), key.c_str()) == 0)
        return position->get();
    if (!create)
        return nullptr;
    return m_shaders.insert(position, std::make_unique<CHardwareShader>(key.c_str()))->get();
}

CHardwareShader* CHardwareShaderManager::GetStandardShader(int32_t index, bool)
{
    if (index < 0 || index >= kStandardShaderCount)
        return nullptr;
    return GetShader(HardwareShaderManagerNames::kStandardShaderNames[index], true, false);
}

void CHardwareShaderManager::ReleaseShader(CHardwareShader* shader)
{
    if (shader)
        shader->Release();
}

void CHardwareShaderManager::ReleaseAll()
{
    m_shaders.clear();
}

int32_t CHardwareShaderManager::ReloadLoadedShaders()
{
    int32_t reloaded = 0;
    for (const std::unique_ptr<CHardwareShader>& shader : m_shaders)
    {
        if (!shader->IsLoaded())
            continue;
        shader->Unload();
        shader->Load();
        ++reloaded;
    }
    return reloaded;
}
