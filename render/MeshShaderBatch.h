// CMeshShaderBatch: one part of a mesh drawn with one mesh material and one shader
// definition: the shader (a counted reference) and the definition's package in force, the
// definition's modes, and the bone palette the part uses in hardware skinning.
#pragma once

#include "core/BoundingBox.h"

#include <cstdint>
#include <memory>
#include <vector>

class CHardwareShader;
class CHardwareShaderParamPackage;
class CMaterialShaderDefinition;
class CMeshMaterial;
class CPrimitiveRange;

class CMeshShaderBatch
{
public:
    // A null definition takes the material's active definition with quality.
    CMeshShaderBatch(CMeshMaterial* material, CMaterialShaderDefinition* definition);
    // Releases the shader.
    virtual ~CMeshShaderBatch();
    CMeshShaderBatch(const CMeshShaderBatch&) = delete;
    CMeshShaderBatch& operator=(const CMeshShaderBatch&) = delete;

    // Takes the definition's modes, shader and package; the material's texture goes into the
    // empty slot 0 of its packages. Without a material the batch holds nothing.
    void Assign(CMeshMaterial* material, CMaterialShaderDefinition* definition);
    void SetMaterial(CMeshMaterial* material, CMaterialShaderDefinition* definition);
    void SetBonePalette(int32_t size, const uint8_t* bytes);
    void SetVector(const float vector[3]);
    // The shader skins, or names a skinning replacement.
    bool CanSkin() const;
    // Switches to the shader's skinning replacement when the material needs bones and the
    // replacement is valid, skins and supports at least that many.
    void UpgradeShader();

    CMeshMaterial* GetMaterial() const { return m_material; }
    CMaterialShaderDefinition* GetDefinition() const { return m_definition; }
    CHardwareShader* GetShader() const { return m_shader; }
    CHardwareShaderParamPackage* GetPackage() const { return m_package; }
    const std::vector<uint8_t>& GetBonePalette() const { return m_bonePalette; }
    const float* GetVector() const { return m_vector; }
    // The range of the index buffer the batch draws; the batch owns it.
    void SetGeometry(std::unique_ptr<CPrimitiveRange> geometry);
    CPrimitiveRange* GetGeometry() const { return m_geometry.get(); }

    int32_t alphaTest = 1;
    int32_t blendMode = 0;
    uint8_t receiveShadowMode = 0;
    uint8_t alphaWrite = 0;
    // The box of the vertices the batch draws, in the mesh's space, so an object's piece
    // lying wholly outside the view can be left out; empty where the vertices move
    // (skinned or merged meshes) and only the object's box can tell.
    CBoundingBox bounds;

private:
    void ReleaseShader();

    CMeshMaterial* m_material = nullptr;
    CMaterialShaderDefinition* m_definition = nullptr;
    std::vector<uint8_t> m_bonePalette;
    float m_vector[3] = {};
    CHardwareShader* m_shader = nullptr;
    std::unique_ptr<CPrimitiveRange> m_geometry;
    // The definition's package, not owned.
    CHardwareShaderParamPackage* m_package = nullptr;
};
