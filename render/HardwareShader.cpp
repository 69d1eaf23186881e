// CHardwareShader and CStandardShader: the root answers of the shader interface, the
// default package, the category match, the texture-stage helpers, the colour animation and
// the shader time values.
#include "render/HardwareShader.h"

#include "core/RandomStreams.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/Material.h"
#include "render/RenderApi.h"

#include <cmath>
#include <cstring>
#include <string>

namespace hardwareshader
{
float gTimeValues[3] = {0.0001f, 0.0f, 0.0f};

bool IsCategorySeparator(char c)
{
    return c == ',' || c == ';' || c == ' ';
}

void SendStageState(int32_t stage, platform::RenderTextureStageState state, uint32_t value)
{
    if (platform::RenderDevice* device = GetRenderDevice())
        device->SetTextureStageState(uint32_t(stage), state, value);
}
} // namespace hardwareshader

CHardwareShader::CHardwareShader(const char* name)
    : m_name(name ? name : ""), m_defaults(std::make_unique<CHardwareShaderParamPackage>())
{
}

CHardwareShader::~CHardwareShader() = default;

void CHardwareShader::BuildPropertyList()
{
    m_properties = std::make_unique<CPropertyList>();
    CPropertyDescriptor* level = new CFloatProperty("Alpha_test_level");
    level->Place(CHardwareShaderParamPackage::GetAlphaTestLevelOffset());
    m_properties->Append(level);
}

void CHardwareShader::SetCategories(const char*) {}
void CHardwareShader::SetSkinningReplacement(const char*) {}

bool CHardwareShader::AddRef()
{
    ++m_refCount;
    return true;
}

void CHardwareShader::Release()
{
    if (m_refCount > 0)
        --m_refCount;
}

void CHardwareShader::ApplyDefaultsToMaterial(CMaterial& material, int32_t firstTexture) const
{
    ApplyDefaultsToBlock(material.parameters, firstTexture);
}

void CHardwareShader::ApplyDefaultsToBlock(ShaderParameterBlock& block, int32_t firstTexture) const
{
    const ShaderParameterBlock& defaults = m_defaults->GetParameters();
    for (int32_t slot = firstTexture < 0 ? 0 : firstTexture; slot < ShaderParameterBlock::kTextureSlots;
         ++slot)
        block.textureSlots[slot] = defaults.textureSlots[slot];
    std::memcpy(block.vectors, defaults.vectors, sizeof(block.vectors));
    std::memcpy(block.floats, defaults.floats, sizeof(block.floats));
    block.alphaTestLevel = defaults.alphaTestLevel;
}

void CHardwareShader::ApplyDefaultsToPackage(CHardwareShaderParamPackage& package, int32_t firstTexture) const
{
    package.CopyFrom(m_defaults.get(), true, firstTexture);
}

bool CHardwareShader::Load()
{
    ++m_loadCount;
    return true;
}

void CHardwareShader::Unload() {}

bool CHardwareShader::IsBuiltIn() const
{
    return false;
}

bool CHardwareShader::NeedsVertexDeclaration() const
{
    return false;
}

bool CHardwareShader::UsesLightmap() const
{
    return GetLightmapSlot() >= 0;
}

bool CHardwareShader::UsesFixedFunctionLighting() const
{
    return false;
}

bool CHardwareShader::UsesFixedFunctionTransform() const
{
    return true;
}

void CHardwareShader::SetupLights(CMaterial&) {}

bool CHardwareShader::UsesHardwareSkinning() const
{
    return false;
}

int32_t CHardwareShader::GetPassCount(const CMaterial&) const
{
    return 1;
}

bool CHardwareShader::BeginPass(CMaterial&, int32_t)
{
    return false;
}

void CHardwareShader::EndPass(CMaterial&) {}

bool CHardwareShader::IsValid() const
{
    return true;
}

bool CHardwareShader::IsLoaded() const
{
    return true;
}

CPropertyList* CHardwareShader::GetPropertyList()
{
    // Users may ask before the creator built the list; they get an empty one, never null.
    if (!m_properties)
        m_properties = std::make_unique<CPropertyList>();
    return m_properties.get();
}

bool CHardwareShader::InvertsAlpha() const
{
    return m_invertAlpha;
}

const char* CHardwareShader::GetCategories() const
{
    return nullptr;
}

const char* CHardwareShader::GetSkinningReplacement() const
{
    return nullptr;
}

bool CHardwareShader::MatchesCategories(const char* list) const
{
    const char* own = GetCategories();
    const bool ownEmpty = own == nullptr || *own == '\0';
    if (list == nullptr || *list == '\0')
        return ownEmpty;
    if (ownEmpty)
        return false;

    const size_t ownLength = std::strlen(own);
    const char* cursor = list;
    while (*cursor)
    {
        while (*cursor && hardwareshader::IsCategorySeparator(*cursor))
            ++cursor;
        const char* wordStart = cursor;
        while (*cursor && !hardwareshader::IsCategorySeparator(*cursor))
            ++cursor;
        const size_t length = size_t(cursor - wordStart);
        if (length == 0)
            continue;
        // Only the first occurrence of each word counts.
        const std::string word(wordStart, length);
        const char* found = std::strstr(own, word.c_str());
        if (found == nullptr)
            continue;
        const bool startsWord = found == own || hardwareshader::IsCategorySeparator(found[-1]);
        const size_t end = size_t(found - own) + length;
        const bool endsWord = end == ownLength || hardwareshader::IsCategorySeparator(own[end]);
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

int32_t CHardwareShader::GetDiffuseSlot() const
{
    return -1;
}

int32_t CHardwareShader::GetLightmapSlot() const
{
    return -1;
}

bool CHardwareShader::IsSkinningShader() const
{
    return false;
}

int32_t CHardwareShader::GetMaxBones() const
{
    return 0;
}

bool CHardwareShader::UsesTangents() const
{
    return false;
}

bool CHardwareShader::UsesSpecularSource() const
{
    return false;
}

bool CHardwareShader::UsesPointSprites() const
{
    return false;
}

bool CHardwareShader::HasVertexProgram() const
{
    return false;
}

bool CHardwareShader::HandlesFog() const
{
    return false;
}

void CHardwareShader::SetDefaultVector(int32_t index, const float value[4])
{
    if (index >= 0 && index < ShaderParameterBlock::kVectors)
        std::memcpy(m_defaults->GetParameters().vectors[index], value, sizeof(float) * 4);
}

void CHardwareShader::SetDefaultFloat(int32_t index, float value)
{
    if (index >= 0 && index < ShaderParameterBlock::kFloats)
        m_defaults->GetParameters().floats[index] = value;
}

void CHardwareShader::AddVectorProperty(const char* name, int32_t vector)
{
    CPropertyDescriptor* descriptor = new CVectorProperty(name);
    descriptor->Place(CHardwareShaderParamPackage::GetVectorOffset(vector));
    GetPropertyList()->Append(descriptor);
}

void CHardwareShader::AddFloatProperty(const char* name, int32_t index)
{
    CPropertyDescriptor* descriptor = new CFloatProperty(name);
    descriptor->Place(CHardwareShaderParamPackage::GetFloatOffset(index));
    GetPropertyList()->Append(descriptor);
}

void CHardwareShader::AddEnumProperty(const char* name, int32_t floatIndex, const char* const* names)
{
    CPropertyDescriptor* descriptor = new CEnumProperty(name, names);
    descriptor->Place(CHardwareShaderParamPackage::GetFloatOffset(floatIndex));
    GetPropertyList()->Append(descriptor);
}

void CHardwareShader::AddTextureProperty(const char* name, int32_t slot)
{
    // The package keeps its texture names as heap text, the form text descriptors edit.
    CPropertyDescriptor* descriptor = new CTextProperty(name);
    descriptor->Place(CHardwareShaderParamPackage::GetTextureNameOffset(slot));
    GetPropertyList()->Append(descriptor);
}

CStandardShader::CStandardShader(const char* name) : CHardwareShader(name) {}

bool CStandardShader::IsBuiltIn() const
{
    return true;
}

void SetColorOpArgs3(int32_t stage, uint32_t operation, uint32_t argument1, uint32_t argument2,
                     uint32_t argument0)
{
    hardwareshader::SendStageState(stage, platform::RenderTextureStageState::ColorOp, operation);
    hardwareshader::SendStageState(stage, platform::RenderTextureStageState::ColorArg1, argument1);
    hardwareshader::SendStageState(stage, platform::RenderTextureStageState::ColorArg2, argument2);
    hardwareshader::SendStageState(stage, platform::RenderTextureStageState::ColorArg0, argument0);
}

void SetAlphaOpArgs3(int32_t stage, uint32_t operation, uint32_t argument1, uint32_t argument2,
                     uint32_t argument0)
{
    hardwareshader::SendStageState(stage, platform::RenderTextureStageState::AlphaOp, operation);
    hardwareshader::SendStageState(stage, platform::RenderTextureStageState::AlphaArg1, argument1);
    hardwareshader::SendStageState(stage, platform::RenderTextureStageState::AlphaArg2, argument2);
    hardwareshader::SendStageState(stage, platform::RenderTextureStageState::AlphaArg0, argument0);
}

bool BindMaterialTexture(const CMaterial& material, int32_t slot, int32_t stage)
{
    if (slot < 0 || slot >= ShaderParameterBlock::kTextureSlots)
        return false;
    const TextureHandle* texture = material.parameters.textureSlots[slot];
    if (texture == nullptr)
        return false;
    rBindTexture(stage, texture);
    return true;
}

void AnimateColor(int32_t mode, const float colorA[4], const float colorB[4], float cycleTime,
                  float cycleOffset, float result[4])
{
    float c = 0.0f;
    if (mode == 1)
    {
        const float t = GetShaderGameTime();
        // A zero cycle would divide by zero; such a cycle never moves off colour A.
        c = cycleTime != 0.0f ? (std::cos(2.0f * kPi * (t - cycleOffset) / cycleTime) + 1.0f) * 0.5f : 1.0f;
    }
    else if (mode == 2)
    {
        c = RandomFloat(3);
    }
    else
    {
        std::memcpy(result, colorA, sizeof(float) * 4);
        return;
    }
    for (int32_t i = 0; i < 4; ++i)
        result[i] = c * colorA[i] + (1.0f - c) * colorB[i];
}

uint32_t PackTextureFactor(const float color[4])
{
    auto component = [](float value) -> uint32_t
    {
        const float scaled = value * 255.0f;
        if (!(scaled > 0.0f))
            return 0;
        if (scaled >= 255.0f)
            return 255;
        return uint32_t(scaled);
    };
    return component(color[3]) << 24 | component(color[0]) << 16 | component(color[1]) << 8 |
           component(color[2]);
}

void SetShaderTimeValues(float timerSeconds, float gameSeconds)
{
    hardwareshader::gTimeValues[1] = timerSeconds;
    hardwareshader::gTimeValues[2] = gameSeconds;
}

const float* GetShaderTimeValues()
{
    return hardwareshader::gTimeValues;
}

float GetShaderGameTime()
{
    return hardwareshader::gTimeValues[2];
}
