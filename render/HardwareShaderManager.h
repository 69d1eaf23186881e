// CHardwareShaderManager (gHardwareShaderManager): the single owner of every shader
// object, kept in one list sorted by name without regard to case.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CHardwareShader;

class CHardwareShaderManager
{
public:
    static constexpr int32_t kStandardShaderCount = 17;
    // The built-in shader that empty sky shader references get.
    static constexpr int32_t kSkyStandardShader = 10;

    CHardwareShaderManager() = default;
    ~CHardwareShaderManager();
    CHardwareShaderManager(const CHardwareShaderManager&) = delete;
    CHardwareShaderManager& operator=(const CHardwareShaderManager&) = delete;

    // The shader of that name (a ".hlsl" or ".cg" extension is cut; case is ignored), or
    // null. With create set, a missing shader is made and inserted in name order. Adds no
    // reference: takers call AddRef.
    CHardwareShader* GetShader(const char* name, bool create, bool wantSkinning);
    // One of the 17 built-in material shaders by index (null outside 0..16), found or made
    // under its "#" name like any other shader. Adds no reference.
    CHardwareShader* GetStandardShader(int32_t index, bool wantSkinning = false);
    // Drops one reference; null is allowed.
    void ReleaseShader(CHardwareShader* shader);
    // Unloads and loads again every loaded shader (after shader files were edited);
    // returns how many were reloaded.
    int32_t ReloadLoadedShaders();
    // Deletes every shader.
    void ReleaseAll();
    int32_t GetShaderCount() const { return static_cast<int32_t>(m_shaders.size()); }

private:
    std::vector<std::unique_ptr<CHardwareShader>> m_shaders;
};

extern CHardwareShaderManager gHardwareShaderManager;
