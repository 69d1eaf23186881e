// CHardwareShaderParamPackage: the parameter block, the texture names and entries, the
// bound shader, and the package's chunk form.
#include "render/HardwareShaderParamPackage.h"

#include "core/AsciiCase.h"
#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "files/FileLog.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace shaderpackagechunks
{
// Room for a shader or texture name read back from a chunk.
constexpr size_t kNameRoom = 1024;
constexpr int32_t kFloatWords = ShaderParameterBlock::kStoredWords - ShaderParameterBlock::kTextureSlots;

// The block's floats in stored order, after the eight texture words.
template <typename Block, typename Float> void BlockFloats(Block& block, Float* (&out)[kFloatWords])
{
    int32_t n = 0;
    for (auto& vector : block.vectors)
        for (auto& component : vector)
            out[n++] = &component;
    for (auto& value : block.floats)
        out[n++] = &value;
    out[n] = &block.alphaTestLevel;
}

void EncodeBlock(const ShaderParameterBlock& block, uint8_t* bytes)
{
    const float* floats[kFloatWords];
    BlockFloats(block, floats);
    // Texture handles have no meaning in a file.
    std::memset(bytes, 0, ShaderParameterBlock::kTextureSlots * 4);
    uint8_t* at = bytes + ShaderParameterBlock::kTextureSlots * 4;
    for (const float* value : floats)
    {
        uint32_t word;
        std::memcpy(&word, value, 4);
        PutLe32(at, word);
        at += 4;
    }
}

void DecodeBlock(const uint8_t* bytes, ShaderParameterBlock& block)
{
    float* floats[kFloatWords];
    BlockFloats(block, floats);
    for (TextureHandle*& slot : block.textureSlots)
        slot = nullptr;
    const uint8_t* at = bytes + ShaderParameterBlock::kTextureSlots * 4;
    for (float* value : floats)
    {
        const uint32_t word = GetLe32(at);
        std::memcpy(value, &word, 4);
        at += 4;
    }
}

bool SameName(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return AsciiEqualNoCase(a, b);
}
} // namespace shaderpackagechunks

CHardwareShaderParamPackage::CHardwareShaderParamPackage()
{
    ClearParameters();
    m_parameters.alphaTestLevel = kDefaultAlphaTestLevel;
}

CHardwareShaderParamPackage::~CHardwareShaderParamPackage()
{
    DropShader();
    ReleaseTextures();
    FreeTextureNames();
}

const CPropertyList* CHardwareShaderParamPackage::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CHardwareShaderParamPackage);
}

void CHardwareShaderParamPackage::DropShader()
{
    if (m_shader)
        m_shader->Release();
    m_shader = nullptr;
}

void CHardwareShaderParamPackage::SetShader(CHardwareShader* shader)
{
    // Taken before the old one goes, so that setting the held shader again keeps it alive.
    if (shader)
        shader->AddRef();
    DropShader();
    ReleaseTextures();
    FreeTextureNames();
    ClearParameters();
    if (shader == nullptr)
        return;
    m_shader = shader;
    shader->ApplyDefaultsToPackage(*this, 0);
}

const CPropertyList* CHardwareShaderParamPackage::GetShaderVariables() const
{
    return m_shader ? m_shader->GetPropertyList() : nullptr;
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

int32_t CHardwareShaderParamPackage::GetTextureNameOffset(int32_t slot)
{
    return PROPERTY_OFFSET(CHardwareShaderParamPackage, m_textureNames) +
           slot * static_cast<int32_t>(sizeof(char*));
}

int32_t CHardwareShaderParamPackage::GetAlphaTestLevelOffset()
{
    return PROPERTY_OFFSET(CHardwareShaderParamPackage, m_parameters) +
           static_cast<int32_t>(offsetof(ShaderParameterBlock, alphaTestLevel));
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

int32_t CHardwareShaderParamPackage::GetTextureId(int32_t slot) const
{
    if (slot < 0 || slot >= ShaderParameterBlock::kTextureSlots)
        return 0;
    return m_textureIds[slot];
}

void CHardwareShaderParamPackage::ClearParameters()
{
    std::memset(&m_parameters, 0, sizeof(m_parameters));
}

void CHardwareShaderParamPackage::FreeTextureNames()
{
    for (char*& name : m_textureNames)
        CTextProperty::FreeText(name);
}

void CHardwareShaderParamPackage::CopyToMaterial(CMaterial& material) const
{
    material.parameters = m_parameters;
}

void CHardwareShaderParamPackage::LoadTextures()
{
    ReleaseTextures();
    if (gTextureManager == nullptr)
        return;
    for (int32_t slot = 0; slot < ShaderParameterBlock::kTextureSlots; ++slot)
    {
        if (m_textureNames[slot] == nullptr)
            continue;
        const int32_t registered =
            gTextureManager->RegisterTexture(m_textureNames[slot], TEXTURE_KIND_OBJECT);
        const int32_t id = gTextureManager->LoadTextureIndex(registered, TEXTURE_LOAD_NORMAL);
        // 0 is the dummy standing in for a picture that cannot be read: the slot stays empty.
        if (id <= 0)
            continue;
        CTexture* entry = gTextureManager->GetTexture(id);
        m_textureIds[slot] = id;
        m_parameters.textureSlots[slot] = entry ? entry->Bind(true) : nullptr;
    }
}

void CHardwareShaderParamPackage::ReleaseTextures()
{
    for (int32_t slot = 0; slot < ShaderParameterBlock::kTextureSlots; ++slot)
    {
        const int32_t id = m_textureIds[slot];
        if (id == 0)
            continue;
        if (m_textureNames[slot] && gTextureManager)
        {
            gTextureManager->UnbindTextureIndex(id);
            gTextureManager->UnloadTextureIndex(id, false);
        }
        m_textureIds[slot] = 0;
        m_parameters.textureSlots[slot] = nullptr;
    }
}

void CHardwareShaderParamPackage::ForgetTexture(const TextureHandle* handle)
{
    if (handle == nullptr)
        return;
    for (int32_t slot = 0; slot < ShaderParameterBlock::kTextureSlots; ++slot)
    {
        if (m_parameters.textureSlots[slot] != handle)
            continue;
        m_parameters.textureSlots[slot] = nullptr;
        m_textureIds[slot] = 0;
    }
}

void CHardwareShaderParamPackage::CopyFrom(const CHardwareShaderParamPackage* other, bool keepShader,
                                           int32_t firstTexture)
{
    if (other == this)
        return;
    ReleaseTextures();
    if (other == nullptr)
    {
        if (!keepShader)
        {
            FreeTextureNames();
            DropShader();
        }
        return;
    }
    if (!keepShader)
    {
        FreeTextureNames();
        CHardwareShader* shader = other->m_shader;
        if (shader)
            shader->AddRef();
        DropShader();
        m_shader = shader;
        if (shader)
            shader->ApplyDefaultsToPackage(*this, 0);
    }
    for (int32_t slot = firstTexture < 0 ? 0 : firstTexture; slot < ShaderParameterBlock::kTextureSlots;
         ++slot)
        SetTextureName(slot, other->m_textureNames[slot]);
    m_parameters = other->m_parameters;
    LoadTextures();
}

bool CHardwareShaderParamPackage::Equals(const CHardwareShaderParamPackage& other) const
{
    for (int32_t slot = 0; slot < ShaderParameterBlock::kTextureSlots; ++slot)
    {
        if (!shaderpackagechunks::SameName(m_textureNames[slot], other.m_textureNames[slot]))
            return false;
        if (m_parameters.textureSlots[slot] != other.m_parameters.textureSlots[slot])
            return false;
    }
    // Word for word, as stored: the same bits, not the same numbers.
    uint8_t mine[kStoredBlockBytes];
    uint8_t theirs[kStoredBlockBytes];
    shaderpackagechunks::EncodeBlock(m_parameters, mine);
    shaderpackagechunks::EncodeBlock(other.m_parameters, theirs);
    return std::memcmp(mine, theirs, sizeof(mine)) == 0;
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
    if (reading && name[0] != '\0' && !CShaderProperty::IsPlainShaderName(name))
    {
        // The manager would look for a source file of any name it does not know.
        FileSystemLogColour(
            COLOR_RED, "Error! Saved shader name \"%s\" is not a plain name; the shader is kept\n", name);
        name[0] = '\0';
    }
    if (reading && name[0] != '\0')
        SetShader(gHardwareShaderManager.GetShader(name, true, false));
    if (reading)
        ReleaseTextures();

    uint8_t block[kStoredBlockBytes];
    EncodeBlock(m_parameters, block);
    saver.Process(ChunkSaver::OP_WHOLE, "HSPr", kStoredBlockBytes, block);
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
    if (reading)
        LoadTextures();
}
