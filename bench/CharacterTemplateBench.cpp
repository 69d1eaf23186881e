// The character template's "animations" section. Target: reading a section of 300 slots and a
// full 11 x 242 mapping table with its index list takes at most 2x the time of the text reader
// scanning as many numbers as the section holds items (BM_ScanAnimationsSectionNumbers, same
// run): the table must cost no more than reading its numbers does.
#include "files/InputFile.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/animation/AnimationSlot.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace charactertemplatebench
{
constexpr int kSlots = 300;

// The section file and a file of as many numbers as it holds items, in their own folder.
class GeneratedSection
{
public:
    GeneratedSection()
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "character_template_bench_XXXXXX").string();
        m_root = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : base / "character_template_bench";
        std::ostringstream text;
        text << "animations\r\n";
        for (int i = 0; i < kSlots; ++i)
        {
            text
                << (i % 10 == 9 ? "  vslot\t" : "  slot\t") << i << "\r\n    Name\tSlot" << i
                << "\r\n    Time\t1.5\r\n    Interp-time\t0.2\r\n    Release-time\t0.25\r\n"
                   "    Randomizer\t0\r\n    Velocity\t1\r\n    Looped\t1\r\n    Start\t0\r\n    End\t100\r\n"
                   "    AnimSounds\r\n*version 1\r\n*soundKeys 0\r\n*endblock\r\n*materials "
                   "0\r\n*endblock\r\n"
                   "*sounds 0\r\n*endblock\r\n*end\r\n"
                   "    bb -1.00000000 -1.00000000 -1.00000000 1.00000000 1.00000000 1.00000000\r\n"
                   "    relativeBB 0.00000000 0.00000000 0.00000000 1.00000000 1.00000000 1.00000000\r\n"
                   "  end-slot\r\n";
        }
        // Every entry a run of three slots.
        text << "animation-mappings\r\n";
        const int entries = CBaseCharacterTemplate::kAnimationSets * CBaseCharacterTemplate::kAnimationKinds;
        for (int e = 0; e < entries; ++e)
            text << e * 3 << " 3 ";
        text << "-1 \r\n" << entries * 3 << " ";
        for (int i = 0; i < entries * 3; ++i)
            text << (i * 7) % kSlots << " ";
        text << "\r\nend-animations\r\n";
        m_section = (m_root / "section.txt").string();
        std::ofstream(m_section, std::ios::binary) << text.str();

        std::istringstream items(text.str());
        std::string item;
        while (items >> item)
            ++m_items;
        m_numbers = (m_root / "numbers.txt").string();
        std::ofstream numbers(m_numbers, std::ios::binary);
        for (int64_t i = 0; i < m_items; ++i)
            numbers << (i * 7) % 1000 << (i % 16 == 15 ? "\r\n" : " ");
    }
    ~GeneratedSection()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    const std::string& Section() const { return m_section; }
    const std::string& Numbers() const { return m_numbers; }
    int64_t Items() const { return m_items; }

private:
    std::filesystem::path m_root;
    std::string m_section;
    std::string m_numbers;
    int64_t m_items = 0;
};
} // namespace charactertemplatebench

static void BM_ReadAnimationsSection(benchmark::State& state)
{
    charactertemplatebench::GeneratedSection file;
    for (auto _ : state)
    {
        CBaseCharacterTemplate item(1, "Bench", nullptr);
        item.SetDefaults();
        CInputFile in;
        in.Open(file.Section().c_str(), false);
        std::string word;
        in.Scanf("%s", &word);
        item.ReadAnimationsSection(in);
        benchmark::DoNotOptimize(item.AnimationIndexList.size());
        ClearPendingClipLoads();
    }
    state.SetItemsProcessed(state.iterations() * file.Items());
}
BENCHMARK(BM_ReadAnimationsSection)->Unit(benchmark::kMillisecond);

// The baseline: the text reader scanning as many numbers as the section holds items.
static void BM_ScanAnimationsSectionNumbers(benchmark::State& state)
{
    charactertemplatebench::GeneratedSection file;
    for (auto _ : state)
    {
        CInputFile in;
        in.Open(file.Numbers().c_str(), false);
        int32_t value = 0;
        int64_t sum = 0;
        while (in.Scanf("%d", &value) == 1)
            sum += value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * file.Items());
}
BENCHMARK(BM_ScanAnimationsSectionNumbers)->Unit(benchmark::kMillisecond);
