// Fonts: opening DejaVu Sans at 12 and 40 pixels beside FreeType alone loading and
// rendering every mapped glyph of the same face at the same sizes, and an 80-character
// line drawn with kerning on the recording backend with recording off.
// Targets: BM_FontOpen at most 2x BM_FontOpenFreeTypeBaseline; BM_DrawText at least 2,000
// glyphs per millisecond (items_per_second >= 2e6).
#include "BenchSupport.h"
#include "ui/qeuiFont.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fontbench
{
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A "textures" mount holding ui/DejaVuSans.ttf and a discarding device, for one benchmark.
struct FontBenchState
{
    benchsupport::FontBenchDevice device{"fontbench", kDejaVu, "DejaVuSans.ttf", 1024, 768};
    const bool ok = device.Ready();
};

void BM_FontOpen(benchmark::State& state)
{
    FontBenchState bench;
    if (!bench.ok)
    {
        state.SkipWithError("no DejaVu Sans or no device");
        return;
    }
    for (auto _ : state)
    {
        for (int32_t size : {12, 40})
        {
            qeuiFont font;
            benchmark::DoNotOptimize(font.Open("DejaVuSans.ttf", size, nullptr));
        }
    }
}
BENCHMARK(BM_FontOpen)->Unit(benchmark::kMillisecond);

void BM_FontOpenFreeTypeBaseline(benchmark::State& state)
{
    std::ifstream in(kDejaVu, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    if (bytes.empty())
    {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    for (auto _ : state)
    {
        for (int32_t size : {12, 40})
        {
            FT_Library library = nullptr;
            FT_Face face = nullptr;
            FT_Init_FreeType(&library);
            FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face);
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
            FT_Select_Charmap(face, FT_ENCODING_UNICODE);
            FT_UInt index = 0;
            long pixels = 0;
            for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0;
                 code = FT_Get_Next_Char(face, code, &index))
                if (FT_Load_Char(face, code, FT_LOAD_RENDER) == 0)
                    pixels += long(face->glyph->bitmap.width) * long(face->glyph->bitmap.rows);
            benchmark::DoNotOptimize(pixels);
            FT_Done_Face(face);
            FT_Done_FreeType(library);
        }
    }
}
BENCHMARK(BM_FontOpenFreeTypeBaseline)->Unit(benchmark::kMillisecond);

void BM_DrawText(benchmark::State& state)
{
    FontBenchState bench;
    qeuiFont font;
    if (!bench.ok || !font.Open("DejaVuSans.ttf", 16, nullptr))
    {
        state.SkipWithError("no DejaVu Sans or no device");
        return;
    }
    const std::u16string line =
        u"AVATAR WAVE To Yo: The quick brown fox jumps over the lazy dog, 0123456789 AV.";
    std::u16string text = line;
    while (text.size() < 80)
        text += u'x';
    text.resize(80);
    for (auto _ : state)
    {
        float x = 0.0f;
        float y = 0.0f;
        font.DrawText(text.c_str(), x, y, true, Vector(1, 1, 1, 1), false, 1.0f, 1.0f, 0.0f, 1.0f);
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DrawText);
} // namespace fontbench
