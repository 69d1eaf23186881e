// CHardwareShaderParamPackage: the parameter block, texture names and bound shader.
#include "render/HardwareShaderParamPackage.h"

#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "schemas/PropertySchemas.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace shaderpackagechunks
{
// Room for a shader or texture name read back from a chunk.
constexpr size_t kNameRoom = 1024;
constexpr int32_t kBlockWords = 57;
constexpr int32_t kBlockBytes = kBlockWords * 4;
static_assert(sizeof(ShaderParameterBlock) == kBlockBytes);

void StoreWord(uint8_t* at, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(word >> (8 * i));
}

uint32_t LoadWord(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The block's floats in file order, after the eight texture words.
void BlockFloats(ShaderParameterBlock& block,
                 float* (&out)[kBlockWords - ShaderParameterBlock::kTextureSlots])
{
    int32_t n = 0;
    for (auto& vector : block.vectors)
        for (float& component : vector)
            out[n++] = &component;
    for (float& value : block.floats)
        out[n++] = &value;
    out[n] = &block.alphaTestLevel;
}

void EncodeBlock(const ShaderParameterBlock& source, uint8_t* bytes)
{
    ShaderParameterBlock block = source;
    float* floats[kBlockWords - ShaderParameterBlock::kTextureSlots];
    BlockFloats(block, floats);
    std::memset(bytes, 0, ShaderParameterBlock::kTextureSlots * 4);
    uint8_t* at = bytes + ShaderParameterBlock::kTextureSlots * 4;
    for (float* value : floats)
    {
        uint32_t word;
        std::memcpy(&word, value, 4);
        StoreWord(at, word);
        at += 4;
    }
}

void DecodeBlock(const uint8_t* bytes, ShaderParameterBlock& block)
{
    float* floats[kBlockWords - ShaderParameterBlock::kTextureSlots];
    BlockFloats(block, floats);
    // Texture handles have no meaning in a file.
    for (uint32_t& slot : block.textureSlots)
        slot = 0;
    const uint8_t* at = bytes + ShaderParameterBlock::kTextureSlots * 4;
    for (float* value : floats)
    {
        const uint32_t word = LoadWord(at);
        std::memcpy(value, &word, 4);
        at += 4;
    }
}
} // namespace shaderpackagechunks

CHardwareShaderParamPackage::CHardwareShaderParamPackage()
{
    ClearParameters();
}

CHardwareShaderParamPackage::~CHardwareShaderParamPackage()
{
    gHardwareShaderManager.ReleaseShader(m_shader);
    m_shader = nullptr;
    FreeTextureNames();
}

const CPropertyList* CHardwareShaderParamPackage::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CHardwareShaderParamPackage);
}

void CHardwareShaderParamPackage::SetShader(CHardwareShader* shader)
{
    gHardwareShaderManager.ReleaseShader(m_shader);
    m_shader = nullptr;
    FreeTextureNames();
    ClearParameters();
    if (shader == nullptr)
        return;
    shader->AddRef();
    m_shader = shader;
    shader->ApplyDefaultsToPackage(*this, 0);
}

const CPropertyList* CHardwareShaderParamPackage::GetShaderVariables() const
{
    return m_shader ? m_shader->GetVariables() : nullptr;
}

int32_t CHardwareShaderParamPackage::GetVectorOffset(int32_t index)
{
    return PROPERTY_OFFSET(CHardwareShaderParamPackage, m_parameters) +
           static_cast<int32_t>(offsetof(ShaderParameterBlock, vectors)) +
           index * 4 * static_cast<int32_t>(sizeof(float));
}

int32_t CHardwareShaderParamPackage::GetFloatOffset(int32_t index)
{
    return PROPERTY_OFFSET(CHardwareShaderParamPackage, m_parameters) +
           static_cast<int32_t>(offsetof(ShaderParameterBlock, floats)) +
           index * static_cast<int32_t>(sizeof(float));
}

const char* CHardwareShaderParamPackage::GetTextureName(int32_t slot) const
{
    if (slot < 0 || slot >= ShaderParameterBlock::kTextureSlots)
        return nullptr;
    return m_textureNames[slot];
}

void CHardwareShaderParamPackage::SetTextureName(int32_t slot, const char* name)
{
    if (slot < 0 || slot >= ShaderParameterBlock::kTextureSlots)
        return;
    CTextProperty::AssignText(m_textureNames[slot], name && name[0] ? name : nullptr);
}

void CHardwareShaderParamPackage::ClearParameters()
{
    std::memset(&m_parameters, 0, sizeof(m_parameters));
    m_parameters.alphaTestLevel = kDefaultAlphaTestLevel;
}

void CHardwareShaderParamPackage::FreeTextureNames()
{
    for (int32_t slot = 0; slot < ShaderParameterBlock::kTextureSlots; ++slot)
    {
        CTextProperty::FreeText(m_textureNames[slot]);
        m_textureIds[slot] = 0;
    }
}

void CHardwareShaderParamPackage::Serialize(int32_t mode)
{
    if (mode != gChunkSaver.GetMode())
        return;
    SerializeWith(gChunkSaver);
}

void CHardwareShaderParamPackage::SerializeWith(ChunkSaver& saver)
{
    using namespace shaderpackagechunks;
    const bool reading = saver.GetMode() == ChunkSaver::MODE_READ;
    if (!reading && saver.GetMode() != ChunkSaver::MODE_WRITE)
        return;

    char name[kNameRoom] = {};
    if (!reading && m_shader)
        std::snprintf(name, sizeof(name), "%s", m_shader->GetName());
    saver.SerializeString("ShdN", name, sizeof(name));
    if (reading && name[0] != '\0')
        SetShader(gHardwareShaderManager.GetShader(name, true, false));

    uint8_t block[kBlockBytes];
    EncodeBlock(m_parameters, block);
    saver.Process(ChunkSaver::OP_WHOLE, "HSPr", kBlockBytes, block);
    if (reading)
        DecodeBlock(block, m_parameters);

    for (int32_t slot = 0; slot < ShaderParameterBlock::kTextureSlots; ++slot)
    {
        char tag[8];
        std::snprintf(tag, sizeof(tag), "Tx%02d", static_cast<int>(slot));
        std::snprintf(name, sizeof(name), "%s", m_textureNames[slot] ? m_textureNames[slot] : "");
        saver.SerializeString(tag, name, sizeof(name));
        if (reading)
            SetTextureName(slot, name);
    }
}

void CHardwareShaderParamPackage::CopyToMaterial(CMaterial& material) const
{
    material.parameters = m_parameters;
}
