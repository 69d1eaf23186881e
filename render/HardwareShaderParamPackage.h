// CHardwareShaderParamPackage: the values one user gives one hardware shader: the
// parameter block copied into materials, the names of up to eight textures with their
// texture-manager entries, and the shader itself (a counted reference). Its variables are
// the bound shader's property list; it saves to chunk files.
#pragma once

#include "files/Item.h"

#include <cstdint>

class CHardwareShader;
class CMaterial;
class ChunkSaver;
struct TextureHandle;

// The parameter block: 57 words in a file, in this order.
struct ShaderParameterBlock
{
    static constexpr int32_t kTextureSlots = 8;
    static constexpr int32_t kVectors = 10;
    static constexpr int32_t kFloats = 8;
    // Words of the stored form: texture slots, vectors, floats, alpha-test level.
    static constexpr int32_t kStoredWords = kTextureSlots + kVectors * 4 + kFloats + 1;

    // Render-API texture handles, used and not owned; a file stores each as a 0 word.
    TextureHandle* textureSlots[kTextureSlots];
    float vectors[kVectors][4];
    float floats[kFloats];
    float alphaTestLevel;
};

class CHardwareShaderParamPackage : public CItem
{
public:
    static constexpr float kDefaultAlphaTestLevel = 0.2f;
    static constexpr int32_t kStoredBlockBytes = ShaderParameterBlock::kStoredWords * 4;

    CHardwareShaderParamPackage();
    // Releases the shader, the textures and the names.
    ~CHardwareShaderParamPackage() override;
    CHardwareShaderParamPackage(const CHardwareShaderParamPackage&) = delete;
    CHardwareShaderParamPackage& operator=(const CHardwareShaderParamPackage&) = delete;

    const char* GetClassName() const override { return "CHardwareShaderParamPackage"; }
    const CPropertyList* GetPropertyList() const override;
    // Edited values take effect by loading the named textures again.
    void UpdateProperties() override { LoadTextures(); }

    // Releases the old shader and the textures, clears the block and the names, takes a
    // reference on the new shader (null: none) and lets it fill in its defaults.
    void SetShader(CHardwareShader* shader);
    CHardwareShader* GetShader() const { return m_shader; }
    // The bound shader's property list; null without a shader.
    const CPropertyList* GetShaderVariables() const;

    ShaderParameterBlock& GetParameters() { return m_parameters; }
    const ShaderParameterBlock& GetParameters() const { return m_parameters; }
    // Byte offsets inside the package, for descriptors of shader variables.
    static int32_t GetVectorOffset(int32_t index);
    static int32_t GetFloatOffset(int32_t index);
    static int32_t GetTextureNameOffset(int32_t slot);
    static int32_t GetAlphaTestLevelOffset();

    // Copies the parameter block into the material's.
    void CopyToMaterial(CMaterial& material) const;

    // Registers, loads and binds every named texture (the previous ones released first)
    // and puts its device texture into the slot; a name that cannot be read leaves the
    // slot empty.
    void LoadTextures();
    // Gives back what LoadTextures took; the slots of released entries become empty.
    void ReleaseTextures();
    // Clears every slot holding that device texture, and the entries behind it.
    void ForgetTexture(const TextureHandle* handle);
    // Takes the other's values: unless keepShader, its shader (with the shader's defaults)
    // and its names; the names of slots firstTexture..7 and the block in any case; then
    // loads the textures. Without other: unless keepShader, drops the names and the shader.
    void CopyFrom(const CHardwareShaderParamPackage* other, bool keepShader, int32_t firstTexture);
    // Same texture names (without regard to case) and the same 57 words.
    bool Equals(const CHardwareShaderParamPackage& other) const;

    // Writes or reads the package through the engine's chunk file (gChunkSaver) inside the
    // chunk the caller opened; nothing when mode is not the chunk file's direction.
    void Serialize(int32_t mode);
    // Chunk "ShdN" (the shader's name, empty without one), "HSPr" (the 228-byte block,
    // little-endian, texture words written as 0 and cleared when read) and "Tx00" ..
    // "Tx07" (texture names, empty for none). A name read takes its shader as SetShader
    // does; an empty or missing name keeps the shader, and so does a name that is not a
    // plain name (logged). Reading loads the textures last.
    void SerializeWith(ChunkSaver& saver);

    // Texture names of slots 0..7 (null: none); setting one does not load it.
    const char* GetTextureName(int32_t slot) const;
    void SetTextureName(int32_t slot, const char* name);
    // Texture-manager entry of a slot (0: none).
    int32_t GetTextureId(int32_t slot) const;

private:
    void ClearParameters();
    void FreeTextureNames();
    void DropShader();

    ShaderParameterBlock m_parameters;
    char* m_textureNames[ShaderParameterBlock::kTextureSlots] = {};
    int32_t m_textureIds[ShaderParameterBlock::kTextureSlots] = {};
    CHardwareShader* m_shader = nullptr;
};
