// CHardwareShaderParamPackage: the values one user gives one hardware shader: the
// parameter block copied into materials, the names of up to eight textures and the shader
// itself (a counted reference). Its variables are the bound shader's variable list.
#pragma once

#include "scene/Item.h"

#include <cstdint>

class CHardwareShader;
class CMaterial;
class ChunkSaver;

// The parameter block, 57 words in this order.
struct ShaderParameterBlock
{
    static constexpr int32_t kTextureSlots = 8;
    static constexpr int32_t kVectors = 10;
    static constexpr int32_t kFloats = 8;

    // Render-API texture handles; they have no meaning in a file.
    uint32_t textureSlots[kTextureSlots];
    float vectors[kVectors][4];
    float floats[kFloats];
    float alphaTestLevel;
};

class CHardwareShaderParamPackage : public CItem
{
public:
    static constexpr float kDefaultAlphaTestLevel = 0.2f;

    CHardwareShaderParamPackage();
    // Releases the shader and frees the texture names.
    ~CHardwareShaderParamPackage() override;

    const char* GetClassName() const override { return "CHardwareShaderParamPackage"; }
    const CPropertyList* GetPropertyList() const override;

    // Releases the old shader, clears the block and the texture names, takes a reference
    // on the new shader (null: none) and lets it fill in its defaults.
    void SetShader(CHardwareShader* shader);
    CHardwareShader* GetShader() const { return m_shader; }
    // The bound shader's variable list; null without a shader.
    const CPropertyList* GetShaderVariables() const;

    ShaderParameterBlock& GetParameters() { return m_parameters; }
    const ShaderParameterBlock& GetParameters() const { return m_parameters; }
    // Byte offsets inside the package, for descriptors of shader variables.
    static int32_t GetVectorOffset(int32_t index);
    static int32_t GetFloatOffset(int32_t index);

    // Writes or reads the package through the engine's chunk file (gChunkSaver) inside the
    // chunk the caller opened; nothing when mode is not the chunk file's direction.
    void Serialize(int32_t mode);
    // Chunk "ShdN" (the shader's name, empty without one), "HSPr" (the 228-byte block,
    // little-endian, texture handles written as 0 and cleared when read) and "Tx00" ..
    // "Tx07" (texture names, empty for none). A name read takes its shader as SetShader
    // does; an empty or missing name keeps the shader, and a missing chunk its values.
    void SerializeWith(ChunkSaver& saver);
    // Copies the parameter block into the material's.
    void CopyToMaterial(CMaterial& material) const;

    // Texture names of slots 0..7 (null: none).
    const char* GetTextureName(int32_t slot) const;
    void SetTextureName(int32_t slot, const char* name);

private:
    void ClearParameters();
    void FreeTextureNames();

    ShaderParameterBlock m_parameters;
    char* m_textureNames[ShaderParameterBlock::kTextureSlots] = {};
    int32_t m_textureIds[ShaderParameterBlock::kTextureSlots] = {};
    CHardwareShader* m_shader = nullptr;
};
