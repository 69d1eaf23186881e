// Reading speech tables and speech lists, and looking texts up by sample name.
#include "cutscene/SpeechList.h"

#include "core/Console.h"
#include "files/GameStringTable.h"
#include "files/InputFile.h"
#include "files/PathRules.h"
#include "platform/CodePage.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace
{
constexpr char16_t kByteOrderMark = 0xFEFF;
// Enemy samples differ only in the two characters after the prefix.
constexpr std::string_view kEnemyPrefixes[] = {"Enemy_", "enemy_"};
constexpr size_t kEnemyNumberLength = 2;

// The text between the next two double quotes of a NUL-ended line from `at` on; `at`
// moves past the closing one. False when either quote is missing.
template <typename Char> bool TakeQuoted(const Char*& at, std::basic_string_view<Char>& text)
{
    while (*at != 0 && *at != Char('"'))
        ++at;
    if (*at == 0)
        return false;
    const Char* const begin = ++at;
    while (*at != 0 && *at != Char('"'))
        ++at;
    if (*at == 0)
        return false;
    text = std::basic_string_view<Char>(begin, size_t(at - begin));
    ++at;
    return true;
}

bool IsWordSeparator(char16_t unit)
{
    return unit == u' ' || unit == u'\t' || unit == u'\n';
}

// The word that follows `at` in a NUL-ended line, past any separators, NUL-ended in place
// (it is the last thing a line is read for); empty when none.
std::u16string_view TakeLastWord(char16_t* at)
{
    while (IsWordSeparator(*at))
        ++at;
    char16_t* end = at;
    while (*end != 0 && !IsWordSeparator(*end))
        ++end;
    *end = 0;
    return std::u16string_view(at, size_t(end - at));
}

// A NUL-ended text in the system code page, which has one byte per unit.
void ToNarrow(std::u16string_view text, std::string& narrow)
{
    narrow.resize(text.size() + 1);
    WideToAnsi(narrow.data(), text.data(), int32_t(narrow.size()));
    narrow.resize(std::strlen(narrow.c_str()));
}

// A line buffer one character longer than a line may be, with a sentinel in that last
// place: a line that overwrites it was too long. The buffer is NUL-ended after each read.
template <typename Char> class LineBuffer
{
public:
    explicit LineBuffer(int32_t maxLength)
        : m_maxLength(maxLength), m_data(std::make_unique<Char[]>(size_t(maxLength) + 2))
    {
    }
    Char* Prepare()
    {
        m_data[0] = 0;
        m_data[size_t(m_maxLength)] = 0;
        return m_data.get();
    }
    int32_t Bytes() const { return (m_maxLength + 2) * int32_t(sizeof(Char)); }
    bool OverLong() const { return m_data[size_t(m_maxLength)] != 0; }
    Char* Line() const { return m_data.get(); }

private:
    int32_t m_maxLength;
    std::unique_ptr<Char[]> m_data;
};

enum class TableLineFault
{
    None,
    Text,
    Sample,
};

TableLineFault ParseTableLine(char16_t* line, SpeechTableEntry& entry)
{
    const char16_t* at = line;
    std::u16string_view text;
    if (!TakeQuoted(at, text))
        return TableLineFault::Text;
    const std::u16string_view sample = TakeLastWord(line + (at - line));
    if (sample.empty())
        return TableLineFault::Sample;
    ToNarrow(sample, entry.SampleName);
    entry.Text.assign(text);
    return TableLineFault::None;
}

bool ParseListLine(const char* at, SpeechListLine& parsed)
{
    std::string_view actor, text, sample;
    if (!TakeQuoted(at, actor) || !TakeQuoted(at, text) || !TakeQuoted(at, sample))
        return false;
    parsed.ActorName.assign(actor);
    parsed.Text.assign(text);
    parsed.SampleName.assign(sample);
    return true;
}
} // namespace

bool IsNameInsideMount(const char* name, const char* mount)
{
    if (!IsConfinedRelativePath(name))
        return false;
    return mount == nullptr || mount[0] == '\0' || IsConfinedRelativePath(mount);
}

const char* SampleFileName(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const char* name = path;
    for (const char* at = path; *at; ++at)
    {
        if (*at == '\\' || *at == '/')
            name = at + 1;
    }
    return name;
}

bool ReadSpeechTable(const char* file, const char* mount, SpeechTable& table)
{
    if (file == nullptr || !IsNameInsideMount(file, mount))
    {
        ConsolePrint(COLOR_RED, "Speech table %s is not a file of its mount.", file ? file : "");
        return false;
    }
    CInputFile input;
    if (!input.Open(file, true, nullptr, mount))
    {
        ConsolePrint(COLOR_RED, "Can't open speech table %s.", file);
        return false;
    }
    unsigned char mark[2] = {};
    if (!input.Read(mark, 2) || char16_t(mark[0] | (mark[1] << 8)) != kByteOrderMark)
    {
        ConsolePrint(COLOR_RED, "Speech table %s is not UTF-16 text: it has no byte-order mark.", file);
        return false;
    }

    LineBuffer<char16_t> buffer(kMaxSpeechTableLine);
    const size_t before = table.size();
    for (int32_t number = 1;; ++number)
    {
        const bool ended = input.ReadWideLine(buffer.Prepare(), buffer.Bytes());
        // A last line without its CR still counts.
        if (buffer.Line()[0] == 0)
            break;
        SpeechTableEntry& entry = table.emplace_back();
        const TableLineFault fault =
            buffer.OverLong() ? TableLineFault::Text : ParseTableLine(buffer.Line(), entry);
        if (fault != TableLineFault::None)
        {
            const char* format = fault == TableLineFault::Text ? "Error in text message, file %s, line %d."
                                                               : "Error in sample name, file %s, line %d.";
            ConsolePrint(COLOR_RED, format, file, number);
            table.erase(table.begin() + std::ptrdiff_t(before), table.end());
            return false;
        }
        if (!ended)
            break;
    }
    return true;
}

const std::u16string* FindTextForSample(const SpeechTable& table, const char* sampleFile)
{
    const char* name = SampleFileName(sampleFile);
    if (name == nullptr)
        return nullptr;
    std::string key(name);
    for (std::string_view prefix : kEnemyPrefixes)
    {
        // Only a name long enough to hold the number is changed.
        if (key.size() >= prefix.size() + kEnemyNumberLength && key.compare(0, prefix.size(), prefix) == 0)
        {
            key.replace(prefix.size(), kEnemyNumberLength, kEnemyNumberLength, 'x');
            break;
        }
    }
    for (const SpeechTableEntry& entry : table)
    {
        if (!entry.SampleName.empty() && platform::CodePageEqualsNoCase(entry.SampleName, key))
            return &entry.Text;
    }
    return nullptr;
}

bool ReadSpeechList(CInputFile& file, const char* fileName, std::vector<SpeechListLine>& lines)
{
    if (fileName == nullptr)
        fileName = "";
    LineBuffer<char> buffer(kMaxSpeechListLine);
    const size_t before = lines.size();
    for (int32_t number = 1; file.IsOpen() && !file.IsEof(); ++number)
    {
        file.ReadLine(buffer.Prepare(), buffer.Bytes());
        if (buffer.Line()[0] == 0)
            break;
        SpeechListLine& parsed = lines.emplace_back();
        if (buffer.OverLong() || !ParseListLine(buffer.Line(), parsed))
        {
            ConsolePrint(COLOR_RED, "Error in speech list, file %s, line %d.", fileName, number);
            lines.erase(lines.begin() + std::ptrdiff_t(before), lines.end());
            return false;
        }
    }
    return true;
}
