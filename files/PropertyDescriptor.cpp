// Property descriptors: placing, parsing and printing each kind of value. Numbers are
// read and written in the "C" conventions whatever the process locale (std::from_chars /
// std::to_chars), with the results the formatted-input conversions "%d", "%u" and "%f"
// and the outputs "%d", "%u", "%.6f" and "%.16g" give.
#include "files/PropertyDescriptor.h"

#include "core/Console.h"
#include "files/FileLog.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace PropertyDescriptorText
{
inline bool IsScanSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Blanks are the space character only; a tab stays part of a text value.
inline const char* SkipBlanks(const char* text)
{
    while (*text == ' ')
        ++text;
    return text;
}

inline const char* SkipScanSpace(const char* text)
{
    while (IsScanSpace(*text))
        ++text;
    return text;
}

// One "%f" conversion at text: white space, an optional sign, then a decimal number (or
// inf / nan). On success value is set and text moves past the number.
bool ScanFloat(const char*& text, double& value)
{
    const char* start = SkipScanSpace(text);
    const char* number = start;
    bool negative = false;
    if (*number == '+' || *number == '-')
    {
        negative = *number == '-';
        ++number;
    }
    // from_chars takes no sign of its own here, so "+-1" is refused as scanf refuses it.
    if (*number == '+' || *number == '-')
        return false;
    const char* end = number + std::strlen(number);
    double magnitude = 0.0;
    const std::from_chars_result result = std::from_chars(number, end, magnitude, std::chars_format::general);
    if (result.ptr == number)
        return false;
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too large becomes infinity and too small zero, as strtod gives them.
        const std::string digits(number, result.ptr);
        magnitude = std::strtod(digits.c_str(), nullptr);
    }
    value = negative ? -magnitude : magnitude;
    text = result.ptr;
    return true;
}

// "%d" keeps the low 32 bits of what strtol reads; "%u" those of strtoul, so "-1" gives
// all ones.
int32_t ScanInt(const char* text)
{
    return static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(std::strtoll(text, nullptr, 10))));
}

uint32_t ScanUnsigned(const char* text)
{
    return static_cast<uint32_t>(std::strtoull(text, nullptr, 10));
}

template <typename T> void AppendInteger(std::string& out, T value)
{
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

// "%.16g" of a float widened to double.
void AppendGeneral16(std::string& out, float value)
{
    char buffer[40];
    const std::to_chars_result result = std::to_chars(
        buffer, buffer + sizeof(buffer), static_cast<double>(value), std::chars_format::general, 16);
    out.append(buffer, result.ptr);
}

// "%.6f".
void AppendFixed6(std::string& out, float value)
{
    char buffer[64];
    const std::to_chars_result result = std::to_chars(
        buffer, buffer + sizeof(buffer), static_cast<double>(value), std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}
} // namespace PropertyDescriptorText

CPropertyDescriptor::CPropertyDescriptor(const char* name)
{
    size_t length = name ? std::strlen(name) : 0;
    if (length >= kNameSize)
        length = kNameSize - 1;
    if (length > 0)
        std::memcpy(m_name, name, length);
    m_name[length] = '\0';
    m_nameHash = HashName(m_name, length);
}

uint32_t CPropertyDescriptor::HashName(const char* name, size_t length)
{
    // Eight characters a step rather than one: the readers hash every key they read, and a
    // character-at-a-time hash is a chain of dependent multiplies as long as the name.
    // Each step is a bijection of the state, and the closing mix spreads every input bit
    // into the low bits the indexes mask with.
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = 0xCBF29CE484222325ull ^ static_cast<uint64_t>(length);
    size_t at = 0;
    for (; at + 8 <= length; at += 8)
    {
        uint64_t chunk;
        std::memcpy(&chunk, name + at, 8);
        hash = (hash ^ chunk) * kMultiplier;
        hash ^= hash >> 29;
    }
    if (at < length)
    {
        // The last one to seven characters. A name of eight or more takes them from one
        // load of its last eight, the ones already hashed shifted out; a byte-sized copy
        // into the word would stall the load that follows it.
        const size_t rest = length - at;
        uint64_t chunk = 0;
        if (length >= 8)
        {
            std::memcpy(&chunk, name + length - 8, 8);
            chunk >>= 8 * (8 - rest);
        }
        else
        {
            for (size_t i = 0; i < rest; ++i)
                chunk |= static_cast<uint64_t>(static_cast<unsigned char>(name[at + i])) << (8 * i);
        }
        hash = (hash ^ chunk) * kMultiplier;
        hash ^= hash >> 29;
    }
    hash *= 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 32;
    return static_cast<uint32_t>(hash);
}

void CPropertyDescriptor::Place(int32_t offset)
{
    PlaceAligned(offset, GetSize() > 0 ? GetSize() : 1);
}

int32_t CPropertyDescriptor::GetEnd() const
{
    return m_offset + GetSize();
}

void* CPropertyDescriptor::GetAddress(void* base) const
{
    return ValueAt(base);
}

void CPropertyDescriptor::Refresh(void*) const {}

void CPropertyDescriptor::PlaceAligned(int32_t offset, int32_t alignment)
{
    if (alignment <= 1)
    {
        m_offset = offset;
        return;
    }
    m_offset = ((offset + alignment - 1) / alignment) * alignment;
}

// --- vector ---

void CVectorProperty::Parse(void* base, const char* text) const
{
    float components[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const char* cursor = text ? text : "";
    for (float& component : components)
    {
        double value;
        if (!PropertyDescriptorText::ScanFloat(cursor, value))
            break;
        component = static_cast<float>(value);
    }
    std::memcpy(ValueAt(base), components, sizeof(components));
}

void CVectorProperty::Print(const void* base, std::string& out) const
{
    float components[4];
    std::memcpy(components, ValueAt(base), sizeof(components));
    out.clear();
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0)
            out.push_back(' ');
        PropertyDescriptorText::AppendGeneral16(out, components[i]);
    }
}

// --- int, flag, enum ---

void CIntProperty::Parse(void* base, const char* text) const
{
    const int32_t value = text ? PropertyDescriptorText::ScanInt(text) : 0;
    std::memcpy(ValueAt(base), &value, sizeof(value));
}

void CIntProperty::Print(const void* base, std::string& out) const
{
    int32_t value;
    std::memcpy(&value, ValueAt(base), sizeof(value));
    out.clear();
    PropertyDescriptorText::AppendInteger(out, value);
}

CEnumProperty::CEnumProperty(const char* name, const char* const* names) : CIntProperty(name), m_names(names)
{
}

// --- float ---

void CFloatProperty::Parse(void* base, const char* text) const
{
    const char* cursor = text ? text : "";
    double value = 0.0;
    if (!PropertyDescriptorText::ScanFloat(cursor, value))
        value = 0.0;
    const float stored = static_cast<float>(value);
    std::memcpy(ValueAt(base), &stored, sizeof(stored));
}

void CFloatProperty::Print(const void* base, std::string& out) const
{
    float value;
    std::memcpy(&value, ValueAt(base), sizeof(value));
    out.clear();
    PropertyDescriptorText::AppendFixed6(out, value);
}

// --- identifier ---

void CIdentifierProperty::Parse(void* base, const char* text) const
{
    const uint32_t value = text ? PropertyDescriptorText::ScanUnsigned(text) : 0u;
    std::memcpy(ValueAt(base), &value, sizeof(value));
}

void CIdentifierProperty::Print(const void* base, std::string& out) const
{
    uint32_t value;
    std::memcpy(&value, ValueAt(base), sizeof(value));
    out.clear();
    PropertyDescriptorText::AppendInteger(out, value);
}

// --- fixed-width string ---

CStringProperty::CStringProperty(const char* name, int32_t width)
    : CPropertyDescriptor(name), m_width(width > 0 ? width : 0)
{
}

void CStringProperty::Parse(void* base, const char* text) const
{
    if (m_width <= 0)
        return;
    char* value = ValueAt(base);
    const char* source = PropertyDescriptorText::SkipBlanks(text ? text : "");
    const size_t room = static_cast<size_t>(m_width) - 1;
    size_t length = std::strlen(source);
    if (length > room)
    {
        FileSystemLogColour(COLOR_YELLOW, "Warning! Value of %s is %zu characters long, kept %zu\n",
                            GetName(), length, room);
        length = room;
    }
    std::memcpy(value, source, length);
    std::memset(value + length, 0, static_cast<size_t>(m_width) - length);
}

void CStringProperty::Print(const void* base, std::string& out) const
{
    const char* value = ValueAt(base);
    const void* nul = std::memchr(value, '\0', static_cast<size_t>(m_width));
    const size_t length =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - value) : static_cast<size_t>(m_width);
    out.assign(value, length);
}

// --- heap text ---

void CTextProperty::AssignText(char*& slot, const char* text)
{
    // Copied before the old text is freed: text may point into it.
    char* copy = nullptr;
    if (text != nullptr)
    {
        const size_t length = std::strlen(text);
        copy = new char[length + 1];
        std::memcpy(copy, text, length + 1);
    }
    delete[] slot;
    slot = copy;
}

void CTextProperty::FreeText(char*& slot)
{
    delete[] slot;
    slot = nullptr;
}

void CTextProperty::DropEmptyText(char*& slot)
{
    if (slot != nullptr && slot[0] == '\0')
        FreeText(slot);
}

void CTextProperty::Parse(void* base, const char* text) const
{
    char* slot;
    std::memcpy(&slot, ValueAt(base), sizeof(slot));
    const char* rest = PropertyDescriptorText::SkipBlanks(text ? text : "");
    AssignText(slot, *rest ? rest : nullptr);
    std::memcpy(ValueAt(base), &slot, sizeof(slot));
}

void CTextProperty::Print(const void* base, std::string& out) const
{
    const char* slot;
    std::memcpy(&slot, ValueAt(base), sizeof(slot));
    if (slot)
        out.assign(slot);
    else
        out.clear();
}

// --- nested block ---

CBlockProperty::CBlockProperty(const char* name, const CPropertyList* nested)
    : CPropertyDescriptor(name), m_nested(nested)
{
}

// --- shader reference ---

namespace shaderproperty
{
const ShaderPackageHooks* gHooks = nullptr;
} // namespace shaderproperty

void CShaderProperty::SetPackageHooks(const ShaderPackageHooks* hooks)
{
    shaderproperty::gHooks = hooks;
}

const ShaderPackageHooks* CShaderProperty::GetPackageHooks()
{
    return shaderproperty::gHooks;
}

const CPropertyList* CShaderProperty::GetPackageVariables(const void* package)
{
    const ShaderPackageHooks* hooks = shaderproperty::gHooks;
    return hooks && hooks->variables ? hooks->variables(package) : nullptr;
}

CShaderProperty::CShaderProperty(const char* name, uint8_t flag, const char* family)
    : CPropertyDescriptor(name), m_flag(flag), m_family(family)
{
}

int32_t CShaderProperty::GetSize() const
{
    return shaderproperty::gHooks ? shaderproperty::gHooks->packageSize : 0;
}

void CShaderProperty::CopyPackage(void* destination, const void* source)
{
    const ShaderPackageHooks* hooks = shaderproperty::gHooks;
    if (hooks && hooks->copy && destination != source)
        hooks->copy(destination, source);
}

bool CShaderProperty::IsPlainShaderName(const char* name)
{
    return name != nullptr && name[0] != '\0' && std::strpbrk(name, "/\\:") == nullptr &&
           std::strstr(name, "..") == nullptr;
}

void CShaderProperty::Parse(void* base, const char* text) const
{
    const ShaderPackageHooks* hooks = shaderproperty::gHooks;
    if (!hooks || !hooks->bind)
        return;
    const char* name = PropertyDescriptorText::SkipBlanks(text ? text : "");
    if (*name != '\0' && !IsPlainShaderName(name))
    {
        FileSystemLogColour(COLOR_RED,
                            "Error! %s names the shader \"%s\", which is not a plain name; no shader\n",
                            GetName(), name);
        name = "";
    }
    hooks->bind(ValueAt(base), *name == '\0' ? nullptr : name);
}

void CShaderProperty::Print(const void* base, std::string& out) const
{
    const ShaderPackageHooks* hooks = shaderproperty::gHooks;
    if (hooks && hooks->printName)
        hooks->printName(ValueAt(base), out);
    else
        out.clear();
}

void CShaderProperty::Refresh(void* base) const
{
    // A package's property update registers and loads its named textures.
    const ShaderPackageHooks* hooks = shaderproperty::gHooks;
    if (hooks && hooks->refresh)
        hooks->refresh(ValueAt(base));
}
