// Reading the header directives of a shader source into its shader. Every directive is a
// case-sensitive substring of the whole text; lines are read to a bounded length and names
// to the descriptor's name field, so a malformed source is logged, never overrun.
#include "render/ShaderDirectives.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/HLSLHardwareShader.h"
#include "render/HardwareShaderParamPackage.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace shaderdirectives
{

bool ReportShaders()
{
    return gEngineGlobals.GameDebugFeel != nullptr &&
           gEngineGlobals.GameDebugFeel->Report_hardware_shaders != 0;
}

void Log(int32_t colour, const char* format, const char* a, const char* b = nullptr)
{
    ConsolePrint(colour, format, a, b);
}

// The text from `start` up to the first of `ends` (or the end), at most the line limit.
std::string LineFrom(const char* start, const char* ends)
{
    size_t length = std::strcspn(start, ends);
    return std::string(start, std::min(length, kShaderDirectiveLineMax - 1));
}

// "#class" and "#SkinningReplacement": the first occurrence only, and only when one
// whitespace character follows the word.
bool ReadWordLine(const char* text, const char* word, std::string& value)
{
    const char* hit = std::strstr(text, word);
    if (hit == nullptr)
    {
        return false;
    }
    const char* after = hit + std::strlen(word);
    if (!std::isspace(static_cast<unsigned char>(*after)))
    {
        return false;
    }
    value = LineFrom(after + 1, "\r\n");
    return true;
}

void ReadDeclarations(CHLSLHardwareShader& shader, const char* text)
{
    for (const char* hit = std::strstr(text, "#var"); hit != nullptr; hit = std::strstr(hit + 4, "#var"))
    {
        const char* rest = hit + 4;
        int index = -1;
        int nameStart = -1;
        bool isFloat = true;
        if (std::sscanf(rest, " float %d %n", &index, &nameStart) < 1 || nameStart < 0)
        {
            isFloat = false;
            nameStart = -1;
            if (std::sscanf(rest, " vector %d %n", &index, &nameStart) < 1 || nameStart < 0)
            {
                continue;
            }
        }
        const char* name = rest + nameStart;
        size_t length = 0;
        while (name[length] != '\0' && !std::isspace(static_cast<unsigned char>(name[length])))
        {
            ++length;
        }
        if (length == 0)
        {
            continue;
        }
        if (length > kShaderDirectiveNameMax)
        {
            Log(COLOR_RED, "Shader %s: parameter name longer than 255 characters skipped\n",
                shader.GetName());
            continue;
        }
        std::string parameter(name, length);
        if (isFloat && index >= 0 && index < ShaderParameterBlock::kFloats)
        {
            shader.AddFloatParameter(parameter.c_str(), index);
        }
        else if (!isFloat && index >= 0 && index < ShaderParameterBlock::kVectors)
        {
            shader.AddVectorParameter(parameter.c_str(), index);
        }
    }
}

// The package's block as a fresh shader has it: no textures, zeros, alpha-test level 0.2.
void ResetDefaults(CHardwareShaderParamPackage& defaults)
{
    ShaderParameterBlock& block = defaults.GetParameters();
    for (int32_t slot = 0; slot < ShaderParameterBlock::kTextureSlots; ++slot)
    {
        block.textureSlots[slot] = nullptr;
        defaults.SetTextureName(slot, nullptr);
    }
    std::memset(block.vectors, 0, sizeof block.vectors);
    std::memset(block.floats, 0, sizeof block.floats);
    block.alphaTestLevel = CHardwareShaderParamPackage::kDefaultAlphaTestLevel;
}

void ReadDefaults(CHLSLHardwareShader& shader, const char* text)
{
    std::vector<std::pair<const CPropertyDescriptor*, std::string>> pending;
    for (const char* hit = std::strstr(text, "#default"); hit != nullptr;
         hit = std::strstr(hit + 8, "#default"))
    {
        std::string line = LineFrom(hit, "\n");
        // Tokens after "#default": the name, then "=" exactly; the value is what follows
        // the character that ends the "=".
        std::string after = line.substr(std::min<size_t>(8, line.size()));
        const char* blanks = " \t\n";
        size_t nameBegin = after.find_first_not_of(blanks);
        size_t nameEnd =
            nameBegin == std::string::npos ? std::string::npos : after.find_first_of(blanks, nameBegin);
        size_t equalBegin =
            nameEnd == std::string::npos ? std::string::npos : after.find_first_not_of(blanks, nameEnd);
        size_t equalEnd =
            equalBegin == std::string::npos ? std::string::npos : after.find_first_of(blanks, equalBegin);
        std::string equal =
            equalBegin == std::string::npos
                ? std::string()
                : after.substr(equalBegin,
                               (equalEnd == std::string::npos ? after.size() : equalEnd) - equalBegin);
        if (equal != "=")
        {
            Log(COLOR_RED, "Invalid default param def: %s\n", line.c_str());
            continue;
        }
        std::string name = after.substr(nameBegin, nameEnd - nameBegin);
        std::string value = equalEnd == std::string::npos ? std::string() : after.substr(equalEnd + 1);
        if (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
        {
            value.pop_back();
        }
        if (ReportShaders())
        {
            Log(COLOR_WHITE, "Default param: %s = %s\n", name.c_str(), value.c_str());
        }
        void* base = nullptr;
        const CPropertyList* list = shader.GetPropertyList();
        const CPropertyDescriptor* descriptor = list ? list->FindProperty(name.c_str(), base) : nullptr;
        if (descriptor == nullptr)
        {
            Log(COLOR_RED, "Parameter %s not found in the variable manager\n", name.c_str());
            continue;
        }
        pending.emplace_back(descriptor, value);
    }
    CHardwareShaderParamPackage& defaults = shader.GetDefaults();
    ResetDefaults(defaults);
    for (const auto& [descriptor, value] : pending)
    {
        descriptor->Parse(&defaults, value.c_str());
    }
}

} // namespace shaderdirectives

void ReadShaderDirectives(CHLSLHardwareShader& shader, const char* text)
{
    using namespace shaderdirectives;
    if (text == nullptr)
    {
        return;
    }
    std::string value;
    if (ReadWordLine(text, "#class", value))
    {
        shader.SetCategories(value.c_str());
    }
    if (ReadWordLine(text, "#SkinningReplacement", value))
    {
        shader.SetSkinningReplacement(value.c_str());
    }
    if (std::strstr(text, "#hidden") != nullptr)
    {
        shader.SetListed(false);
    }
    if (std::strstr(text, "#invertalpha") != nullptr)
    {
        shader.SetInvertAlpha(true);
    }
    ReadDeclarations(shader, text);
    ReadDefaults(shader, text);
}
