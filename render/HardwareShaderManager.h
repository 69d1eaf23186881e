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
    CHardwareShaderManager() = default;
    ~CHardwareShaderManager();
    CHardwareShaderManager(const CHardwareShaderManager&) = delete;
    CHardwareShaderManager& operator=(const CHardwareShaderManager&) = delete;

    // The shader of that name (a ".hlsl" or ".cg" extension is cut; case is ignored), or
    // null. With create set, a missing shader is made and inserted in name order. Adds no
    // reference: takers call AddRef.
    CHardwareShader* GetShader(const char* name, bool create, bool wantSkinning);
    // Drops one reference; null is allowed.
    void ReleaseShader(CHardwareShader* shader);
    // Deletes every shader.
    void ReleaseAll();
    int32_t GetShaderCount() const { return static_cast<int32_t>(m_shaders.size()); }

private:
    std::vector<std::unique_ptr<CHardwareShader>> m_shaders;
};

extern CHardwareShaderManager gHardwareShaderManager;
