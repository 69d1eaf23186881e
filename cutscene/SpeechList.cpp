// Reading speech tables and speech lists, and looking texts up by sample name.
#include "cutscene/SpeechList.h"

#include "core/Console.h"
#include "files/GameStringTable.h"
#include "files/InputFile.h"
#include "files/PathRules.h"
#include "platform/CodePage.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace
{
constexpr char16_t kByteOrderMark = 0xFEFF;
// Enemy samples differ only in the two characters after the prefix.
constexpr std::string_view kEnemyPrefixes[] = {"Enemy_", "enemy_"};
constexpr size_t kEnemyNumberLength = 2;

// The text between the next two double quotes from `at` on; `at` moves past the closing
// one. False when either quote is missing.
template <typename Char>
bool TakeQuoted(std::basic_string_view<Char> line, size_t& at, std::basic_string_view<Char>& text)
{
    const size_t open = line.find(Char('"'), at);
    if (open == line.npos)
        return false;
    const size_t close = line.find(Char('"'), open + 1);
    if (close == line.npos)
        return false;
    text = line.substr(open + 1, close - open - 1);
    at = close + 1;
    return true;
}

bool IsWordSeparator(char16_t unit)
{
    return unit == u' ' || unit == u'\t' || unit == u'\n';
}

// The word that follows `at`, past any separators; empty when the line has none.
std::u16string_view NextWord(std::u16string_view line, size_t at)
{
    while (at < line.size() && IsWordSeparator(line[at]))
        ++at;
    size_t end = at;
    while (end < line.size() && !IsWordSeparator(line[end]))
        ++end;
    return line.substr(at, end - at);
}

std::string ToNarrow(std::u16string_view text)
{
    // The system code page has one byte per unit.
    const std::u16string wide(text);
    std::string narrow(wide.size() + 1, '\0');
    WideToAnsi(narrow.data(), wide.c_str(), int32_t(narrow.size()));
    narrow.resize(std::strlen(narrow.c_str()));
    return narrow;
}

enum class TableLineFault
{
    None,
    Text,
    Sample,
};

TableLineFault ParseTableLine(std::u16string_view line, SpeechTableEntry& entry)
{
    if (line.size() > size_t(kMaxSpeechTableLine))
        return TableLineFault::Text;
    size_t at = 0;
    std::u16string_view text;
    if (!TakeQuoted(line, at, text))
        return TableLineFault::Text;
    const std::u16string_view sample = NextWord(line, at);
    if (sample.empty())
        return TableLineFault::Sample;
    entry.SampleName = ToNarrow(sample);
    entry.Text.assign(text);
    return TableLineFault::None;
}

bool ParseListLine(std::string_view line, SpeechListLine& parsed)
{
    size_t at = 0;
    std::string_view actor, text, sample;
    if (!TakeQuoted(line, at, actor) || !TakeQuoted(line, at, text) || !TakeQuoted(line, at, sample))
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

    // One unit more than a line may hold, so that an over-long line shows.
    constexpr int32_t kBufferUnits = kMaxSpeechTableLine + 2;
    auto buffer = std::make_unique<char16_t[]>(kBufferUnits);
    SpeechTable read;
    for (int32_t number = 1;; ++number)
    {
        buffer[0] = 0;
        const bool ended = input.ReadWideLine(buffer.get(), kBufferUnits * 2);
        const std::u16string_view line(buffer.get());
        // A last line without its CR still counts.
        if (line.empty())
            break;
        SpeechTableEntry entry;
        const TableLineFault fault = ParseTableLine(line, entry);
        if (fault == TableLineFault::Text)
        {
            ConsolePrint(COLOR_RED, "Error in text message, file %s, line %d.", file, number);
            return false;
        }
        if (fault == TableLineFault::Sample)
        {
            ConsolePrint(COLOR_RED, "Error in sample name, file %s, line %d.", file, number);
            return false;
        }
        read.push_back(std::move(entry));
        if (!ended)
            break;
    }
    table.insert(table.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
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
    // One byte more than a line may hold, so that an over-long line shows.
    constexpr int32_t kBufferBytes = kMaxSpeechListLine + 2;
    auto buffer = std::make_unique<char[]>(kBufferBytes);
    std::vector<SpeechListLine> read;
    for (int32_t number = 1; file.IsOpen() && !file.IsEof(); ++number)
    {
        file.ReadLine(buffer.get(), kBufferBytes);
        const std::string_view line(buffer.get());
        if (line.empty())
            break;
        SpeechListLine parsed;
        if (line.size() > size_t(kMaxSpeechListLine) || !ParseListLine(line, parsed))
        {
            ConsolePrint(COLOR_RED, "Error in speech list, file %s, line %d.", fileName, number);
            return false;
        }
        read.push_back(std::move(parsed));
    }
    lines.insert(lines.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return true;
}
