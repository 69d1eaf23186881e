// The ski data store at work: loading a 1 MB hills list (target: at least 0.25x the rate
// of splitting the same bytes at ";" and blanks in memory), saving and loading 1,000
// players (target: at least 0.3x the rate of writing the same bytes durably, through a
// temporary file, fsync and rename as the saves do, and reading them back) and
// looking a player up by id from Lua over 1,000 players (target: under 2 µs a call), and
// saving and loading a 6,000-frame replay (target: at least 0.3x the rate of the same
// durable write and plain read of the same 384,004 bytes).
#include "ScriptBenchSupport.h"

#include "files/FileSystem.h"
#include "ski/SkiDataContainer.h"
#include "ski/SkiReplay.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kHillsBytes = 1u << 20;
constexpr int kPlayers = 1000;

// A scratch folder with "Locals" and "Scenes" mounted under those names; gone with it.
class SkiBenchFolder
{
public:
    SkiBenchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "skidatabench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_root = pattern;
        fs::create_directories(m_root / "Locals");
        fs::create_directories(m_root / "Scenes");
        m_ready = gFileSystem.MountDirectory("Locals", (m_root / "Locals").c_str()) &&
                  gFileSystem.MountDirectory("Scenes", (m_root / "Scenes").c_str());
    }
    ~SkiBenchFolder()
    {
        gFileSystem.UnmountDirectory("Locals");
        gFileSystem.UnmountDirectory("Scenes");
        if (!m_root.empty())
            fs::remove_all(m_root);
    }
    // Whether the folders are made and mounted; when not, the benchmark is skipped.
    bool ReadyFor(benchmark::State& state) const
    {
        if (!m_ready)
            state.SkipWithError("cannot create and mount a temporary folder");
        return m_ready;
    }
    fs::path Path(const char* folder, const char* name) const { return m_root / folder / name; }

private:
    fs::path m_root;
    bool m_ready = false;
};

std::string HillsText()
{
    std::string text;
    text.reserve(kHillsBytes + 256);
    char line[256];
    for (int i = 0; text.size() < kHillsBytes; ++i)
    {
        std::snprintf(
            line, sizeof(line),
            "Hill number %d;%d %d %d Record Holder %d;0.%d 1.25 -2.5 0.001 %d.5 3 scene_%d.scn;\r\n", i,
            90 + i % 150, 80 + i % 120, 100 + i % 140, i, i % 97, i % 7, i);
        text += line;
    }
    return text;
}

// The reference: the same bytes split into tokens at ";" and bytes 0 to 32 by a plain
// loop over memory.
size_t SplitTokens(const std::string& bytes)
{
    size_t tokens = 0;
    size_t length = 0;
    for (const char c : bytes)
    {
        if (c == ';' || static_cast<unsigned char>(c) <= 32)
        {
            tokens += length > 0 ? 1 : 0;
            length = 0;
        }
        else
        {
            ++length;
        }
    }
    return tokens + (length > 0 ? 1 : 0);
}

void BM_LoadTextList(benchmark::State& state)
{
    SkiBenchFolder folder;
    if (!folder.ReadyFor(state))
        return;
    const std::string text = HillsText();
    std::ofstream(folder.Path("Scenes", "skocznias2.list"), std::ios::binary) << text;
    SkiDataContainer container{SkiDataContainer::Empty{}};
    if (!container.LoadSkocznias() || container.GetSkoczniasSize() < 1000)
        state.SkipWithError("the hills list did not load");

    double loadSeconds = 0;
    double splitSeconds = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(container.LoadSkocznias());
        const auto middle = Clock::now();
        state.PauseTiming();
        benchmark::DoNotOptimize(SplitTokens(text));
        const auto end = Clock::now();
        state.ResumeTiming();
        loadSeconds += std::chrono::duration<double>(middle - start).count();
        splitSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double bytes = static_cast<double>(text.size()) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["split_MBps"] = bytes / splitSeconds / 1e6;
    // Target: at least 0.25.
    state.counters["vs_split"] = splitSeconds / loadSeconds;
}
BENCHMARK(BM_LoadTextList)->Unit(benchmark::kMillisecond);

// The baseline of a save: the same bytes written as the engine's saves write them (a
// temporary beside the target, fwrite, fflush, fsync, close, rename over the target), so
// the comparison counts only what the engine adds, not the durability it owes the player.
bool PlainDurableWrite(const std::string& path, const std::string& bytes)
{
    const std::string temporary = path + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = std::fflush(out) == 0 && ok;
    ok = ::fsync(::fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool PlainRead(const std::string& path, std::string& bytes)
{
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    const bool ok = std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    std::fclose(in);
    return ok;
}

// A list of kPlayers players in list 0 of the container.
void FillPlayers(SkiDataContainer& container)
{
    for (int i = 0; i < kPlayers; ++i)
    {
        PlayerInfo player;
        player.age = static_cast<int8_t>(18 + i % 20);
        player.form = static_cast<float>(i) * 0.01f;
        container.AddEntryToPlayersEnd(0, player, ("Name" + std::to_string(i)).c_str(),
                                       ("Surname" + std::to_string(i)).c_str(), false);
    }
}

void BM_PlayersSaveLoad(benchmark::State& state)
{
    SkiBenchFolder folder;
    if (!folder.ReadyFor(state))
        return;
    SkiDataContainer container{SkiDataContainer::Empty{}};
    FillPlayers(container);
    if (!container.SavePlayers(0) || !container.LoadPlayers(0) || container.GetPlayersSize(0) != kPlayers)
        state.SkipWithError("the players did not round-trip");
    const std::string bytes = [&]
    {
        std::ifstream in(folder.Path("Locals", "players.list"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const std::string plainPath = folder.Path("Locals", "plain.bin").string();
    std::string readBack(bytes.size(), '\0');

    double listSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(container.SavePlayers(0));
        benchmark::DoNotOptimize(container.LoadPlayers(0));
        const auto middle = Clock::now();
        state.PauseTiming();
        benchmark::DoNotOptimize(PlainDurableWrite(plainPath, bytes));
        benchmark::DoNotOptimize(PlainRead(plainPath, readBack));
        const auto end = Clock::now();
        state.ResumeTiming();
        listSeconds += std::chrono::duration<double>(middle - start).count();
        plainSeconds += std::chrono::duration<double>(end - middle).count();
    }
    if (container.GetPlayersSize(0) != kPlayers)
        state.SkipWithError("the players did not round-trip");
    state.counters["plain_durable_ms"] = plainSeconds / static_cast<double>(state.iterations()) * 1e3;
    // Target: at least 0.3.
    state.counters["vs_plain_durable"] = plainSeconds / listSeconds;
}
BENCHMARK(BM_PlayersSaveLoad)->Unit(benchmark::kMillisecond);

// A jumper that moves a little every frame.
class BenchJumper : public SkiReplayJumper
{
public:
    CVector3 GetPosition() const override { return m_position; }
    void SetPosition(const CVector3& position) override { m_position = position; }
    CVector3 GetVelocity() const override { return m_velocity; }
    void SetVelocity(const CVector3& velocity) override { m_velocity = velocity; }
    bool HasObject() const override { return true; }
    CVector3 GetObjectRotation() const override { return m_rotation; }
    void SetObjectPosition(const CVector3&) override {}
    void SetObjectRotation(const CVector3& rotation) override { m_rotation = rotation; }
    void RemoveAllAnimations(const char*) override {}
    void StartAnimation(const char*, const char*, const CGameTime&, int32_t, float, float, float, float,
                        float, float) override
    {
    }
    void ChangeAnimationWeight(const char*, const char*, float, float) override {}

private:
    CVector3 m_position{0.0f, 0.0f, 0.0f};
    CVector3 m_velocity{0.0f, 0.0f, 0.0f};
    CVector3 m_rotation{0.0f, 0.0f, 0.0f};
};

void BM_ReplaySaveLoad(benchmark::State& state)
{
    SkiBenchFolder folder;
    if (!folder.ReadyFor(state))
        return;
    SkiDataContainer container{SkiDataContainer::Empty{}};
    BenchJumper jumper;
    SkiReplay replay(&jumper, &container);
    replay.AllocateReplayMemory(120.0f, 0.02f);
    for (int i = 0; i < 6000; ++i)
    {
        jumper.SetPosition(CVector3(0.1f * float(i), -0.05f * float(i), 2.0f * float(i)));
        jumper.SetVelocity(CVector3(0.0f, -1.0f, 200.0f));
        replay.AddNewReplayFrame(0.02f * float(i), i % 3, i, -i);
    }
    const std::string bytes = replay.SerializeFrames();
    if (bytes.size() != 384004u || !replay.SaveReplay("Locals\\bench.rpl") ||
        !replay.LoadReplay("Locals\\bench.rpl"))
        state.SkipWithError("the replay did not round-trip");
    const std::string plainPath = folder.Path("Locals", "plain.bin").string();
    std::string readBack(bytes.size(), '\0');

    double replaySeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(replay.SaveReplay("Locals\\bench.rpl"));
        benchmark::DoNotOptimize(replay.LoadReplay("Locals\\bench.rpl"));
        const auto middle = Clock::now();
        state.PauseTiming();
        benchmark::DoNotOptimize(PlainDurableWrite(plainPath, bytes));
        benchmark::DoNotOptimize(PlainRead(plainPath, readBack));
        const auto end = Clock::now();
        state.ResumeTiming();
        replaySeconds += std::chrono::duration<double>(middle - start).count();
        plainSeconds += std::chrono::duration<double>(end - middle).count();
    }
    if (replay.GetFrames().size() != 6000u)
        state.SkipWithError("the replay did not round-trip");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                            static_cast<int64_t>(bytes.size()));
    state.counters["plain_durable_ms"] = plainSeconds / static_cast<double>(state.iterations()) * 1e3;
    // Target: at least 0.3.
    state.counters["vs_plain_durable"] = plainSeconds / replaySeconds;
}
BENCHMARK(BM_ReplaySaveLoad)->Unit(benchmark::kMillisecond);

void BM_GetPlayerById(benchmark::State& state)
{
    SkiBenchFolder folder;
    if (!folder.ReadyFor(state))
        return;
    {
        SkiDataContainer container{SkiDataContainer::Empty{}};
        FillPlayers(container);
        if (!container.SavePlayers(0, SkiDataContainer::kComPlayersFile))
            state.SkipWithError("cannot write the computer players");
    }
    lua_State* L = scriptbenchsupport::OpenPackagedState(state);
    if (L == nullptr)
        return;
    if (luaL_dostring(L,
                      "c = SkiDataContainer:instance() "
                      "assert(c:GetPlayersSize(1) == 1000 and c:GetPlayer(1, 1000).playerId == 1000)") != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    constexpr int kCalls = 100000;
    const std::string lookups = "local c = c for i = 1, " + std::to_string(kCalls) +
                                " do local p = c:GetPlayer(1, i % 1000 + 1) end return 0";
    // The same loop calling a bound function that looks nothing up, for comparison.
    const std::string plainCalls =
        "local c = c for i = 1, " + std::to_string(kCalls) + " do local n = c:GetSuitsCount() end return 0";
    double lookupSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state)
    {
        lookupSeconds += scriptbenchsupport::RunTimedChunk(L, lookups, state);
        state.PauseTiming();
        plainSeconds += scriptbenchsupport::RunTimedChunk(L, plainCalls, state);
        lua_gc(L, LUA_GCCOLLECT, 0);
        state.ResumeTiming();
    }
    const double calls = static_cast<double>(kCalls) * static_cast<double>(state.iterations());
    // Target: under 2.
    state.counters["us_per_call"] = lookupSeconds / calls * 1e6;
    state.counters["plain_call_us"] = plainSeconds / calls * 1e6;
    lua_close(L);
}
BENCHMARK(BM_GetPlayerById)->Unit(benchmark::kMillisecond);

} // namespace
