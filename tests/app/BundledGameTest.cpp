// The bundled game end to end: the built game runs headless on the built data folder,
// played by an input script, and is judged by its log lines, a mid-flight screenshot and
// its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestFiles.h"

extern char** environ;

namespace bundled_game_test
{

namespace fs = std::filesystem;

// A whole jump with the game's own time: start, ride, run is long on the software rasterizer.
constexpr auto kRunTimeout = std::chrono::seconds(300);

struct GameRun
{
    bool started = false;
    bool ended = false;
    int status = -1;
    std::string output;

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(output);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }
    bool Has(const std::string& text) const { return output.find(text) != std::string::npos; }
    // The first line starting with `prefix`, or "".
    std::string LineStarting(const std::string& prefix) const
    {
        for (const std::string& line : Lines())
            if (line.rfind(prefix, 0) == 0)
                return line;
        return std::string();
    }
    std::vector<std::string> RedLines() const
    {
        std::vector<std::string> red;
        // A display without a gamma ramp (every headless one) is reported red by the
        // renderer's start; it says nothing about the game's data.
        for (const std::string& line : Lines())
            if (line.rfind("red: ", 0) == 0 && line != "red: SetDeviceGammaRamp failed.")
                red.push_back(line);
        return red;
    }
};

// The built data folder in a scratch folder: archives and the game linked (else copied),
// the settings copied, since the game writes its settings back at its end.
bool PlaceGameData(const fs::path& to)
{
    const fs::path from = ENGINE_BUNDLED_GAME_DATA;
    std::error_code error;
    if (!fs::is_directory(from, error))
        return false;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, error))
    {
        if (!entry.is_regular_file())
            continue;
        const fs::path name = entry.path().filename();
        const std::string extension = name.extension().string();
        std::error_code placed;
        if (extension == ".zip" || name == "skijump")
            fs::create_hard_link(entry.path(), to / name, placed);
        if (placed || (extension != ".zip" && name != "skijump"))
        {
            placed.clear();
            fs::copy_file(entry.path(), to / name, fs::copy_options::overwrite_existing, placed);
        }
        if (placed)
            return false;
    }
    return fs::exists(to / "skijump");
}

std::vector<std::string> HeadlessEnvironment(const fs::path& script)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        if (std::strncmp(*entry, "SDL_VIDEODRIVER=", 16) != 0 && std::strncmp(*entry, "SDL_AUDIODRIVER=", 16) != 0 &&
            std::strncmp(*entry, "SKIJUMP_INPUT_SCRIPT=", 21) != 0)
            variables.emplace_back(*entry);
    }
    variables.emplace_back("SDL_VIDEODRIVER=offscreen");
    variables.emplace_back("SDL_AUDIODRIVER=dummy");
    variables.emplace_back("SKIJUMP_INPUT_SCRIPT=" + script.string());
    return variables;
}

// Runs the game in `folder` with the input script until it ends or the time is up.
GameRun RunGame(const fs::path& folder, const std::string& script)
{
    GameRun run;
    const fs::path scriptPath = folder / "input.txt";
    WriteFileBytes(scriptPath, script);
    const std::string program = (folder / "skijump").string();

    int output[2];
    if (pipe(output) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addclose(&actions, output[1]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> environment = HeadlessEnvironment(scriptPath);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string programArgument = program;
    char* argv[] = {programArgument.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    if (spawned != 0)
    {
        close(output[0]);
        return run;
    }
    run.started = true;

    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline)
    {
        pollfd waiting{output[0], POLLIN, 0};
        if (poll(&waiting, 1, 200) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(output[0], buffer, sizeof(buffer));
        if (got > 0)
            run.output.append(buffer, size_t(got));
        else if (got == 0 || errno != EINTR)
            open = false;
    }
    close(output[0]);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (waitpid(child, &run.status, WNOHANG) == child)
        {
            run.ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!run.ended)
    {
        kill(child, SIGKILL);
        waitpid(child, &run.status, 0);
    }
    return run;
}

// The first number after `label` in `line`; NaN without one.
double NumberAfter(const std::string& line, const std::string& label)
{
    const size_t at = line.find(label);
    if (at == std::string::npos)
        return std::nan("");
    return std::strtod(line.c_str() + at + label.size(), nullptr);
}

enum class TakeOff
{
    OnTheTable, // as soon as the table is reached
    AtTheEdge,  // once the edge is passed: a late, weaker take-off
    Never,
};

// Title, top of the in-run, the ride; the take-off key as asked; flight with the posture
// key and a screenshot; the telemark key on the way down; the replay both ways; back to
// the title; quit. The key timings wait for the game's own lines, not for frames, since
// a frame may take 0.1 ms or 100 ms.
std::string JumpScript(TakeOff takeOff, const fs::path& screenshot)
{
    std::string script = "wait Title: Enter\n"
                         "after 3\n"
                         "tap Return\n"
                         "wait waits at the top\n"
                         "after 3\n"
                         "tap Return\n"
                         "wait Take-off table\n";
    if (takeOff == TakeOff::OnTheTable)
        script += "tap Space\n";
    else if (takeOff == TakeOff::AtTheEdge)
        script += "wait the edge is passed\ntap Space\n";
    script += "wait Flight:\n"
              "down Up\n"
              "after 6\n";
    if (!screenshot.empty())
        script += "screenshot " + screenshot.string() + "\n";
    script += "after 4\n"
              "up Up\n";
    // The telemark key counts in the last metres above the slope: pressed now and then.
    for (int i = 0; i < 30; ++i)
        script += "tap Space\nafter 2\n";
    script += "wait Distance:\n"
              "wait Result kept\n"
              "wait Replay: played forward\n"
              "wait Replay: played backward\n"
              "after 2\n"
              "tap Escape\n"
              "wait Title: Enter\n"
              "after 3\n"
              "tap Escape\n";
    return script;
}

struct Pixel
{
    int r, g, b;
};

// Reads a 32-bit uncompressed TGA, bottom row first; rows come back top first.
bool ReadTga(const fs::path& path, int& width, int& height, std::vector<Pixel>& pixels)
{
    const std::string bytes = ReadFileBytes(path);
    if (bytes.size() < 18 || bytes[2] != 2 || uint8_t(bytes[16]) != 32)
        return false;
    width = uint8_t(bytes[12]) | (uint8_t(bytes[13]) << 8);
    height = uint8_t(bytes[14]) | (uint8_t(bytes[15]) << 8);
    if (bytes.size() < 18 + size_t(width) * size_t(height) * 4)
        return false;
    pixels.assign(size_t(width) * size_t(height), Pixel{0, 0, 0});
    for (int row = 0; row < height; ++row)
    {
        const size_t source = 18 + size_t(height - 1 - row) * size_t(width) * 4;
        for (int x = 0; x < width; ++x)
        {
            const size_t at = source + size_t(x) * 4;
            pixels[size_t(row) * size_t(width) + size_t(x)] =
                Pixel{uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]), uint8_t(bytes[at])};
        }
    }
    return true;
}

// The colour ranges of the flight screenshot: wide enough for the sun's and the ambient
// share of the light and for another rasterizer, narrow enough to tell the three apart and
// from the flags' red.
// The scene's background: a clear blue, (107, 158, 230) drawn.
bool IsSky(const Pixel& p)
{
    return p.b > 170 && p.b > p.r + 70 && p.b > p.g + 30;
}

// The snow texture (238, 243, 250) lit: light, near grey, a little blue in the shade.
bool IsSnow(const Pixel& p)
{
    const int low = std::min(p.r, std::min(p.g, p.b));
    const int high = std::max(p.r, std::max(p.g, p.b));
    return low > 100 && high - low < 60 && p.b - p.r < 50;
}

// The suit texture (235, 80, 20) lit: orange, where the flags' cloth is a deeper red with
// less green.
bool IsSuit(const Pixel& p)
{
    return p.r > 80 && p.g * 100 >= p.r * 22 && p.g * 100 <= p.r * 55 && p.b * 100 < p.r * 20;
}

// Share of the pixels of a rectangle that pass a test.
template <typename Test>
double Share(const std::vector<Pixel>& pixels, int width, int x0, int y0, int x1, int y1, Test test)
{
    int hits = 0;
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            ++count;
            if (test(pixels[size_t(y) * size_t(width) + size_t(x)]))
                ++hits;
        }
    return count ? double(hits) / count : 0.0;
}

class BundledGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Made());
        if (!PlaceGameData(m_folder.Path()))
            GTEST_SKIP() << "the built data folder " << ENGINE_BUNDLED_GAME_DATA << " is incomplete";
    }

    // Every phase line of one jump, in order, and a clean end.
    static void ExpectWholeJump(const GameRun& run)
    {
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.ended) << "the game did not quit by itself; output:\n" << run.output;
        ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        const std::vector<std::string> red = run.RedLines();
        EXPECT_TRUE(red.empty()) << "first red line: " << (red.empty() ? "" : red.front()) << "\n" << run.output;
        const char* phases[] = {"Loading script: globals\\scripts\\Compiled\\global.luc",
                                "Hill profile: take-off edge at",
                                "Title: Enter: jump, Esc: quit",
                                "The jumper waits at the top of the in-run",
                                "In-run: the jumper starts down the in-run",
                                "Take-off table: Space jumps",
                                "Flight: Up leans flat",
                                "Landing: ",
                                "Distance: ",
                                "Points: ",
                                "Result kept: jump 1",
                                "Replay: played forward",
                                "Replay: played backward",
                                "Quit: the game ends"};
        size_t from = 0;
        for (const char* phase : phases)
        {
            const size_t at = run.output.find(phase, from);
            EXPECT_NE(at, std::string::npos) << "missing or out of order: " << phase << "\n" << run.output;
            if (at != std::string::npos)
                from = at;
        }
    }

    // The distance printed, which must lie on the hill: past the edge, within the slope.
    static double Distance(const GameRun& run)
    {
        const double metres = NumberAfter(run.LineStarting("Distance: "), "Distance: ");
        EXPECT_TRUE(metres >= 0.0 && metres <= 250.0) << "distance " << metres;
        return metres;
    }

    TempFolder m_folder{"bundledgame"};
};

TEST_F(BundledGameTest, AJumpRunsThroughEveryPhaseAndTheGameQuits)
{
    const fs::path shot = m_folder.Path() / "flight.tga";
    const GameRun run = RunGame(m_folder.Path(), JumpScript(TakeOff::OnTheTable, shot));
    ExpectWholeJump(run);
    const double distance = Distance(run);
    EXPECT_GT(distance, 10.0) << "a jump with a take-off flies";
    EXPECT_TRUE(run.Has("Take-off: timing")) << run.output;
    EXPECT_TRUE(run.Has("the results list holds 1 jump")) << run.output;

    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;
    ASSERT_TRUE(run.Has("Input script: screenshot")) << run.output;
    ASSERT_TRUE(ReadTga(shot, width, height, pixels));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    // The follow camera looks at the jumper from behind and above: the sky in the top rows,
    // the snow of the slope in the bottom quarter, the jumper's suit near the centre.
    EXPECT_GT(Share(pixels, width, 0, 0, width, height / 20, IsSky), 0.6) << "the sky in the top rows";
    EXPECT_GT(Share(pixels, width, 0, height * 3 / 4, width, height, IsSnow), 0.6) << "the snow below";
    EXPECT_GT(Share(pixels, width, width * 2 / 5, height * 2 / 5, width * 3 / 5, height * 3 / 5, IsSuit), 0.01)
        << "the jumper's suit near the centre";
    EXPECT_LT(Share(pixels, width, 0, 0, width, height / 20, IsSuit), 0.01) << "the suit's colour is the jumper's";
}

TEST_F(BundledGameTest, AnotherTimingGivesAnotherDistance)
{
    const GameRun early = RunGame(m_folder.Path(), JumpScript(TakeOff::OnTheTable, fs::path()));
    ExpectWholeJump(early);
    const GameRun late = RunGame(m_folder.Path(), JumpScript(TakeOff::AtTheEdge, fs::path()));
    ExpectWholeJump(late);
    const std::string earlyTiming = early.LineStarting("Take-off: ");
    const std::string lateTiming = late.LineStarting("Take-off: ");
    EXPECT_NE(earlyTiming, lateTiming);
    EXPECT_NE(Distance(early), Distance(late)) << earlyTiming << " / " << lateTiming;
}

TEST_F(BundledGameTest, WithoutTheTakeOffKeyTheJumperDropsOffTheTable)
{
    const GameRun run = RunGame(m_folder.Path(), JumpScript(TakeOff::Never, fs::path()));
    ExpectWholeJump(run);
    EXPECT_TRUE(run.Has("Take-off: missed, the jumper drops off the table")) << run.output;
    EXPECT_FALSE(run.Has("Take-off: timing")) << run.output;
    Distance(run);
}

TEST_F(BundledGameTest, AStartAndAQuitWriteNothingOutsideTheMountedFolders)
{
    const GameRun run = RunGame(m_folder.Path(), "wait Title: Enter\nafter 3\ntap Escape\n");
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.ended) << "the game did not quit by itself; output:\n" << run.output;
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_TRUE(run.Has("Quit: the game ends")) << run.output;
    // The file system's refusals: a write with no mounted folder, a path leaving its folder.
    EXPECT_FALSE(run.Has("Zapis do pliku:")) << run.output;
    EXPECT_FALSE(run.Has("Proba dostepu do pliku")) << run.output;
    EXPECT_TRUE(run.RedLines().empty()) << run.output;
}

} // namespace bundled_game_test
