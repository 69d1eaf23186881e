// CLEUserInterfaceElementShader: an element that owns a material with a hardware shader
// and the shader's parameter package, configured by scripts, with a texture tiling and a
// time scale. The element draws nothing itself; its children draw as usual.
#pragma once

#include "ui/UserInterfaceElement.h"

#include <memory>

class CHardwareShaderParamPackage;
class CMaterial;

class CLEUserInterfaceElementShader : public CLEUserInterfaceElement
{
public:
    CLEUserInterfaceElementShader();
    ~CLEUserInterfaceElementShader() override;

    // A fresh material and package for the shader of that name (created when the manager
    // lacks it); the package's defaults reach the material and its textures are loaded.
    void SetShader(const char* name);
    // Parses the value into the package when the shader's own variables hold the name;
    // other names are ignored.
    void SetShaderParameter(const char* name, const char* value);
    void SetTextureTiling(float u = 1.0f, float v = 1.0f);
    void SetTimeScale(float scale = 1.0f, float value = 0.0f);

    void Draw() override {}

    CMaterial* GetMaterial() const { return m_material.get(); }
    CHardwareShaderParamPackage* GetPackage() const { return m_package.get(); }
    float GetTilingU() const { return m_tilingU; }
    float GetTilingV() const { return m_tilingV; }
    float GetTimeScale() const { return m_timeScale; }
    float GetTimeValue() const { return m_timeValue; }

private:
    std::unique_ptr<CMaterial> m_material;
    std::unique_ptr<CHardwareShaderParamPackage> m_package;
    float m_tilingU = 1.0f;
    float m_tilingV = 1.0f;
    float m_timeScale = 1.0f;
    float m_timeValue = 0.0f;
};
