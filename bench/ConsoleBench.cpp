// The console's costs: what printing an 80-character line costs the calling thread while
// the console thread runs, and how many lines per second the console thread appends to
// the HTML log, beside fprintf of the same composed lines to one open file.
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/EngineFeel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace console_bench
{

// A started console in game mode (no window); with settings, logging into a temp folder.
// A new folder under the temporary folder (TMPDIR, else /tmp); a fixed one there when
// none can be made, so the removal at the end never reaches anything else.
std::string MakeBenchFolder()
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "console_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
        return pattern;
    const std::filesystem::path fallback = base / "console_bench";
    std::filesystem::create_directories(fallback);
    return fallback.string();
}

class BenchConsole
{
public:
    BenchConsole(bool fileLog, bool unsafeButFast)
        : m_savedMode(gEngineMode), m_savedEngine(gEngineGlobals.EngineFeel), m_savedConsole(gConsole)
    {
        m_folder = MakeBenchFolder() + "/";
        gEngineMode = ENGINE_LOCAL_GAME;
        if (fileLog)
        {
            m_engine = std::make_unique<CEngineFeel>();
            m_engine->Save_console_to_file = 1;
            m_engine->Unsafe_but_fast_console_saving = unsafeButFast ? 1 : 0;
            gEngineGlobals.EngineFeel = m_engine.get();
        }
        else
        {
            gEngineGlobals.EngineFeel = nullptr;
        }
        console.SetLogFolder(m_folder.c_str());
        gConsole = &console;
        console.Start(0);
    }
    ~BenchConsole()
    {
        console.Stop();
        gConsole = m_savedConsole;
        gEngineGlobals.EngineFeel = m_savedEngine;
        gEngineMode = m_savedMode;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    CConsole console;
    const std::string& Folder() const { return m_folder; }

private:
    int32_t m_savedMode;
    CEngineFeel* m_savedEngine;
    CConsole* m_savedConsole;
    std::string m_folder;
    std::unique_ptr<CEngineFeel> m_engine;
};

// 80 characters once formatted with its number.
const char* const kLineFormat =
    "Loading texture textures\\terrain\\snow_block_%05d.dds into slot 17 of 64 ...";

void BM_ConsolePrintCaller(benchmark::State& state)
{
    BenchConsole bench(false, false);
    int line = 0;
    for (auto _ : state)
        bench.console.print(kLineFormat, ++line % 100000);
    state.SetItemsProcessed(state.iterations());
    bench.console.PostCodeAndWait(CONSOLE_MESSAGE_REDRAW);
}
BENCHMARK(BM_ConsolePrintCaller);

// Lines appended per second: timed from the first print until the console thread has
// written the last one. Argument: Unsafe_but_fast_console_saving.
void BM_ConsoleFileLines(benchmark::State& state)
{
    BenchConsole bench(true, state.range(0) != 0);
    int line = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
            bench.console.print(COLOR_YELLOW, kLineFormat, ++line % 100000);
        bench.console.PostCodeAndWait(CONSOLE_MESSAGE_REDRAW);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ConsoleFileLines)->Arg(1)->Arg(0)->UseRealTime();

// The same composed lines written with fprintf to one open file.
void BM_ConsoleFileLinesFprintfBaseline(benchmark::State& state)
{
    const std::string folder = MakeBenchFolder() + "/";
    FILE* file = std::fopen((folder + "baseline.html").c_str(), "wb");
    if (file == nullptr)
    {
        state.SkipWithError("cannot open the baseline file");
        return;
    }
    char text[512];
    int line = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
        {
            std::snprintf(text, sizeof(text), kLineFormat, ++line % 100000);
            std::fprintf(file, "<font color=\"#%02X%02X%02X\">%s</font>%s\r\n", 0xFF, 0xFF, 0x00, text,
                         "<br>");
        }
    }
    std::fclose(file);
    state.SetItemsProcessed(state.iterations() * 1000);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_ConsoleFileLinesFprintfBaseline)->UseRealTime();

} // namespace console_bench
