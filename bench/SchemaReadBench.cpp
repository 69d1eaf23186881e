// Reading character template variables. BM_ReadCharacterTemplates parses 1,000 character
// templates, each with every entry of the character's list (a value of its own on each
// line), through the property list into a template; BM_TokeniseCharacterTemplateLines,
// the baseline of the same run, reads the same bytes with the plain text reader alone (the
// key as a word, the rest of the line), with no descriptor lookup or parsing. Both read
// one file of the texts, written once to a folder under TMPDIR, so that after the first
// pass the bytes come from memory (the page cache) for both alike. Target: the reading
// rate is at least 0.5x the baseline's.
#include "files/InputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "mesh/BaseCharacterTemplate.h"
#include "schemas/PropertySchemas.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace schemareadbench
{
constexpr int kTemplates = 1000;

// The texts of kTemplates character templates, each its keys and "end-variables",
// in a file of their own folder; the folder goes with the object.
class CharacterTemplateTexts
{
public:
    CharacterTemplateTexts()
    {
        BuildPropertySchemas();
        const char* tmp = std::getenv("TMPDIR");
        m_folder =
            std::filesystem::path(tmp ? tmp : "/tmp") / ("schema_read_bench." + std::to_string(::getpid()));
        std::error_code error;
        std::filesystem::create_directories(m_folder, error);
        m_path = (m_folder / "characters.txt").string();
        const CPropertyList* list = GetClassPropertyList(SchemaClass::CBaseCharacterTemplate);
        std::string text;
        char value[64];
        for (int t = 0; t < kTemplates; ++t)
        {
            int n = 0;
            for (const CPropertyDescriptor* d = list ? list->GetHead() : nullptr; d; d = d->GetNext(), ++n)
            {
                switch (d->GetKind())
                {
                case PROPERTY_FLAG:
                    std::snprintf(value, sizeof(value), "%d", (t + n) & 1);
                    break;
                case PROPERTY_FLOAT:
                    std::snprintf(value, sizeof(value), "%.6f", 0.25f * float(t % 97) + float(n));
                    break;
                case PROPERTY_VECTOR:
                    std::snprintf(value, sizeof(value), "%d 1 0.5 1", t % 7);
                    break;
                case PROPERTY_TEXT:
                    std::snprintf(value, sizeof(value), "Bone_%d_%d", t, n);
                    break;
                default:
                    value[0] = '\0';
                }
                text += "    ";
                text += d->GetName();
                text += ' ';
                text += value;
                text += "\r\n";
                ++m_lines;
            }
            text += "end-variables\r\n";
        }
        std::ofstream(m_path, std::ios::binary) << text;
        m_ok = !error && list != nullptr && list->GetCount() == 110 &&
               std::filesystem::file_size(m_path, error) == text.size();
    }
    ~CharacterTemplateTexts()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    CharacterTemplateTexts(const CharacterTemplateTexts&) = delete;
    CharacterTemplateTexts& operator=(const CharacterTemplateTexts&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Path() const { return m_path; }
    int64_t Lines() const { return m_lines; }

private:
    std::filesystem::path m_folder;
    std::string m_path;
    int64_t m_lines = 0;
    bool m_ok = false;
};
// The next blank-separated word, cut to the buffer, read a character at a time as the
// variables reader takes its keys; the character after it is given back to the input.
// False at the end of the input.
bool ReadKeyWord(CInputFile& in, char* word, size_t size)
{
    char c;
    do
    {
        if (!in.ReadChar(c))
            return false;
    } while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
    size_t length = 0;
    for (;;)
    {
        if (length + 1 < size)
            word[length++] = c;
        if (!in.ReadChar(c))
            break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            in.Unget(static_cast<unsigned char>(c));
            break;
        }
    }
    word[length] = '\0';
    return true;
}
} // namespace schemareadbench

static void BM_ReadCharacterTemplates(benchmark::State& state)
{
    schemareadbench::CharacterTemplateTexts texts;
    if (!texts.Ok())
    {
        state.SkipWithError("the template texts could not be written");
        return;
    }
    auto item = std::make_unique<CBaseCharacterTemplate>(1, "Bench", nullptr);
    item->SetDefaults();
    const CPropertyList* list = item->GetPropertyList();
    for (auto _ : state)
    {
        CInputFile in;
        if (!in.Open(texts.Path().c_str(), false))
        {
            state.SkipWithError("the template texts could not be opened");
            return;
        }
        int read = 0;
        for (int t = 0; t < schemareadbench::kTemplates; ++t)
            read += list->ReadVariables(item.get(), in) ? 1 : 0;
        if (read != schemareadbench::kTemplates)
        {
            state.SkipWithError("a template text did not end with end-variables");
            return;
        }
        benchmark::DoNotOptimize(item->Wall_Idle_Targeting_Time);
    }
    // The template holds the last text's values: the reading parsed every line.
    const std::string lastBone = "Bone_" + std::to_string(schemareadbench::kTemplates - 1) + "_";
    if (item->Being_bone_name == nullptr ||
        std::strncmp(item->Being_bone_name, lastBone.c_str(), lastBone.size()) != 0 ||
        item->Right_arm_rotation_scale[0] != float((schemareadbench::kTemplates - 1) % 7))
        state.SkipWithError("the last template's values were not read");
    state.SetItemsProcessed(state.iterations() * texts.Lines());
}
BENCHMARK(BM_ReadCharacterTemplates)->Unit(benchmark::kMillisecond);

// The baseline: the same bytes through the plain text reader, the key word a character at
// a time and the rest of the line, as the variables reader takes them, without looking
// anything up or parsing a value.
static void BM_TokeniseCharacterTemplateLines(benchmark::State& state)
{
    schemareadbench::CharacterTemplateTexts texts;
    if (!texts.Ok())
    {
        state.SkipWithError("the template texts could not be written");
        return;
    }
    const size_t bufferSize = static_cast<size_t>(CPropertyList::kMaxLineLength) + 1;
    std::unique_ptr<char[]> value(new char[bufferSize]);
    for (auto _ : state)
    {
        CInputFile in;
        if (!in.Open(texts.Path().c_str(), false))
        {
            state.SkipWithError("the template texts could not be opened");
            return;
        }
        char word[CPropertyList::kMaxNameLength + 2];
        int64_t lines = 0;
        int64_t ends = 0;
        size_t bytes = 0;
        while (schemareadbench::ReadKeyWord(in, word, sizeof(word)))
        {
            if (std::strcmp(word, "end-variables") == 0)
            {
                ++ends;
                continue;
            }
            in.ReadLine(value.get(), static_cast<int32_t>(bufferSize));
            bytes += std::strlen(value.get());
            ++lines;
        }
        if (lines != texts.Lines() || ends != schemareadbench::kTemplates)
        {
            state.SkipWithError("the lines were not read whole");
            return;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * texts.Lines());
}
BENCHMARK(BM_TokeniseCharacterTemplateLines)->Unit(benchmark::kMillisecond);
