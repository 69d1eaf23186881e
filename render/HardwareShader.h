// CHardwareShader: one shader object as materials and parameter packages see it: a name,
// a reference count, the list of its tunable variables (descriptors placed into a
// package's parameter block) and the default parameters it gives a package that takes it.
#pragma once

#include "files/PropertyList.h"

#include <cstdint>
#include <string>

class CHardwareShaderParamPackage;

class CHardwareShader
{
public:
    explicit CHardwareShader(const char* name);
    virtual ~CHardwareShader() = default;
    CHardwareShader(const CHardwareShader&) = delete;
    CHardwareShader& operator=(const CHardwareShader&) = delete;

    const char* GetName() const { return m_name.c_str(); }

    // The shader's variables; their offsets are relative to a parameter package.
    CPropertyList* GetVariables() { return &m_variables; }
    const CPropertyList* GetVariables() const { return &m_variables; }

    void AddRef() { ++m_refCount; }
    // Drops one reference (never below 0); the manager owns the shader and frees it.
    void Release();
    int32_t GetRefCount() const { return m_refCount; }

    // Whether the shader's program is in use on the device; only loaded shaders are
    // reloaded.
    bool IsLoaded() const { return m_loaded; }
    virtual bool Load();
    virtual void Unload();
    int32_t GetLoadCount() const { return m_loadCount; }

    // Default parameters copied into every package that takes the shader.
    void SetDefaultVector(int32_t index, const float value[4]);
    void SetDefaultFloat(int32_t index, float value);
    // Fills the package's parameter block with the defaults; flags are for subclasses.
    virtual void ApplyDefaultsToPackage(CHardwareShaderParamPackage& package, int32_t flags) const;

private:
    std::string m_name;
    CPropertyList m_variables;
    int32_t m_refCount = 0;
    bool m_loaded = false;
    int32_t m_loadCount = 0;
    float m_defaultVectors[10][4] = {};
    float m_defaultFloats[8] = {};
};
