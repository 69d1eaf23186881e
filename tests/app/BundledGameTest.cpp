// The bundled game end to end: the built game runs headless on the built data folder,
// played by an input script on a fixed clock, and is judged by its log lines, screenshots
// of every phase and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestFiles.h"
#include "files/ZipFixture.h"
#include "script/CompiledChunk.h"

#include <functional>
#include <minizip/unzip.h>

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
        for (const std::string& line : Lines())
            if (line.rfind("red: ", 0) == 0)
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
        // Results of a game played in the built folder are no part of the shipped data.
        if (name == "results.dat")
            continue;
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
        if (std::strncmp(*entry, "SDL_VIDEODRIVER=", 16) != 0 &&
            std::strncmp(*entry, "SDL_AUDIODRIVER=", 16) != 0 &&
            std::strncmp(*entry, "SKIJUMP_INPUT_SCRIPT=", 21) != 0)
            variables.emplace_back(*entry);
    }
    variables.emplace_back("SDL_VIDEODRIVER=offscreen");
    variables.emplace_back("SDL_AUDIODRIVER=dummy");
    if (!script.empty())
        variables.emplace_back("SKIJUMP_INPUT_SCRIPT=" + script.string());
    return variables;
}

// Runs the game in `folder` with the input script until it ends or the time is up (an
// empty script: none, so no key ever reaches the game); it starts in `workingFolder`
// when one is given, else in its own folder.
GameRun RunGame(const fs::path& folder, const std::string& script, const fs::path& workingFolder = fs::path(),
                std::chrono::seconds timeout = kRunTimeout)
{
    GameRun run;
    const fs::path scriptPath = script.empty() ? fs::path() : folder / "input.txt";
    if (!script.empty())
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
    const fs::path startIn = workingFolder.empty() ? folder : workingFolder;
    posix_spawn_file_actions_addchdir_np(&actions, startIn.c_str());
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

    const auto deadline = std::chrono::steady_clock::now() + timeout;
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

// Rewrites an archive member by member: `change` may alter a member's bytes, or drop it by
// answering false, and `added` are written besides. The archive is written anew (a hard
// link to the built one is replaced, not written through).
bool RewriteArchive(const fs::path& archive,
                    const std::function<bool(const std::string&, std::string&)>& change,
                    const std::vector<zipfixture::Entry>& added = {})
{
    std::vector<zipfixture::Entry> entries;
    unzFile zip = unzOpen64(archive.c_str());
    if (zip == nullptr)
        return false;
    bool ok = unzGoToFirstFile(zip) == UNZ_OK;
    while (ok)
    {
        char name[512];
        unz_file_info64 info{};
        ok = unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) == UNZ_OK &&
             unzOpenCurrentFile(zip) == UNZ_OK;
        if (!ok)
            break;
        std::string data(size_t(info.uncompressed_size), '\0');
        ok = data.empty() || unzReadCurrentFile(zip, data.data(), unsigned(data.size())) == int(data.size());
        ok = unzCloseCurrentFile(zip) == UNZ_OK && ok;
        if (ok && change(name, data))
            entries.push_back(zipfixture::Entry{name, data});
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        ok = ok && next == UNZ_OK;
    }
    unzClose(zip);
    entries.insert(entries.end(), added.begin(), added.end());
    std::error_code removed;
    return ok && fs::remove(archive, removed) && zipfixture::WriteArchive(archive.string(), entries);
}

// Whether an archive member's name ends with `tail`, separators and case aside.
bool NameEndsWith(std::string name, const std::string& tail)
{
    for (char& c : name)
        c = c == '\\' ? '/' : char(std::tolower(uint8_t(c)));
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// The first number after `label` in `line`; NaN without one.
double NumberAfter(const std::string& line, const std::string& label)
{
    const size_t at = line.find(label);
    if (at == std::string::npos)
        return std::nan("");
    return std::strtod(line.c_str() + at + label.size(), nullptr);
}

// How one jump is played: the steps once the take-off table is reached, and once the
// flight has begun. Every run keeps a clock of 30 frames a second, so that the same steps
// give the same jump whatever the machine's speed.
struct JumpPlan
{
    const char* name;
    std::string onTheTable;
    std::string inTheAir;
    // The telemark key pressed towards the landing.
    bool telemark = true;
};

// Take-off steps. The table's line comes as the jumper reaches its last 6 m; a frame is
// about 0.7 m of the ride.
const char* const kPressAtTheEdge = "after 6\ntap Space\n";
const char* const kPressSoon = "after 4\ntap Space\n";
const char* const kPressAtOnce = "tap Space\n";
const char* const kPressLate = "wait the edge is passed\ntap Space\n";
const char* const kNoPress = "";
// Up held from the table on, through the take-off and the whole flight.
const char* const kLeanBeforeTheEdge = "down Up\nafter 6\ntap Space\n";
// Flight steps: Up held to the end, a short tap of it (a third of a second), no key, or
// Down held.
const char* const kLeanHeld = "down Up\n";
const char* const kLeanTapped = "down Up\nafter 9\nup Up\n";
const char* const kNoLean = "";
const char* const kStandUp = "down Down\n";

// The telemark key counts only in the last metres above the slope: pressed again and
// again from two seconds into the flight to beyond the longest landing.
std::string TelemarkTaps()
{
    std::string steps = "after 60\n";
    for (int i = 0; i < 40; ++i)
        steps += "tap Space\nafter 3\n";
    return steps;
}

// Title, top of the in-run, the ride, the take-off and the flight as planned, the telemark
// key, the result, the replay both ways, back to the title, quit. With a shots folder, a
// screenshot of each phase: title, top, inrun, flight, result, replay (its flight). Key
// timings wait for the game's own lines; the frames counted after them are the clock's.
std::string JumpScript(const JumpPlan& plan, const fs::path& shots)
{
    // The shot is of the frame drawn next; a key pressed in that frame would already show.
    auto shot = [&](const char* name)
    {
        return shots.empty()
                   ? std::string()
                   : "screenshot " + (shots / (std::string(name) + ".tga")).string() + "\nafter 1\n";
    };
    std::string script = "clock 30\n"
                         "wait Title: Enter\n"
                         "after 3\n" +
                         shot("title") +
                         "tap Return\n"
                         "wait waits at the top\n"
                         "after 3\n" +
                         shot("top") +
                         "tap Return\n"
                         "wait In-run:\n"
                         "after 30\n" +
                         shot("inrun") + "wait Take-off table\n" + plan.onTheTable + "wait Flight:\n";
    script += plan.inTheAir;
    if (!shots.empty())
        script += "after 45\n" + shot("flight");
    if (plan.telemark)
        script += TelemarkTaps();
    script += "wait Distance:\n"
              "after 3\n" +
              shot("result") +
              "wait Result kept\n";
    // The replay plays three times as fast: 15 frames into its flight are the 45 of the
    // live shot.
    if (!shots.empty())
        script += "wait Replay: the flight from beside the jumper\n"
                  "after 15\n" +
                  shot("replay");
    script += "wait Replay: played forward\n"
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

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;
    const Pixel& At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Reads a 32-bit uncompressed TGA, bottom row first; rows come back top first.
bool ReadTga(const fs::path& path, Image& image)
{
    const std::string bytes = ReadFileBytes(path);
    if (bytes.size() < 18 || bytes[2] != 2 || uint8_t(bytes[16]) != 32)
        return false;
    const int width = uint8_t(bytes[12]) | (uint8_t(bytes[13]) << 8);
    const int height = uint8_t(bytes[14]) | (uint8_t(bytes[15]) << 8);
    if (bytes.size() < 18 + size_t(width) * size_t(height) * 4)
        return false;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * size_t(height), Pixel{0, 0, 0});
    for (int row = 0; row < height; ++row)
    {
        const size_t source = 18 + size_t(height - 1 - row) * size_t(width) * 4;
        for (int x = 0; x < width; ++x)
        {
            const size_t at = source + size_t(x) * 4;
            image.pixels[size_t(row) * size_t(width) + size_t(x)] =
                Pixel{uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]), uint8_t(bytes[at])};
        }
    }
    return true;
}

// The colour ranges of the screenshots: wide enough for the sun's and the ambient share
// of the light and for another rasterizer, narrow enough to tell them apart.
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

// The on-screen text: a golden yellow (255, 217, 38), unlit; the helmet's yellow is the
// only other one, and it stays near the middle of the screen with the jumper.
bool IsText(const Pixel& p)
{
    return p.r > 200 && p.g > 150 && p.g < 240 && p.b < 110 && p.r - p.g > 12;
}

// The page of a failed start: its dark blue backdrop, and the reason's white text.
bool IsFailureBackdrop(const Pixel& p)
{
    return p.r < 50 && p.g < 50 && p.b < 70 && p.b > p.r;
}

bool IsWhiteText(const Pixel& p)
{
    return p.r > 190 && p.g > 190 && p.b > 190;
}

struct Box
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1, y1 past the last column and row
    int Width() const { return x1 - x0; }
    int Height() const { return y1 - y0; }
};

// Share of the pixels of a rectangle that pass a test.
template <typename Test> double Share(const Image& image, const Box& box, Test test)
{
    int hits = 0;
    int count = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
        {
            ++count;
            if (test(image.At(x, y)))
                ++hits;
        }
    return count ? double(hits) / count : 0.0;
}

// The bounding box of the pixels that pass a test; empty without any.
template <typename Test> Box Bounds(const Image& image, Test test)
{
    Box box{image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (test(image.At(x, y)))
            {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x + 1);
                box.y1 = std::max(box.y1, y + 1);
            }
    return box.x1 > box.x0 ? box : Box{};
}

// Where the game's two text lines stand on an 800 x 600 screen: the title centred near
// the top, the status line centred near the bottom.
const Box kTitleBand{200, 15, 600, 110};
const Box kStatusBand{40, 515, 760, 590};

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
        ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n"
                                           << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        const std::vector<std::string> red = run.RedLines();
        EXPECT_TRUE(red.empty()) << "first red line: " << (red.empty() ? "" : red.front()) << "\n"
                                 << run.output;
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
                                "Replay: the in-run from behind",
                                "Replay: the flight from beside the jumper",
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

// One good jump, a screenshot at every phase, judged as the player sees it: the title
// screen with the hill and the game's name, the jumper upright at the top and crouched on
// the in-run, flat in the air over the slope falling away, the prompts, the distance and
// the points where the script places them.
TEST_F(BundledGameTest, AJumpShowsEveryPhaseOnScreenAndTheGameQuits)
{
    const fs::path shots = m_folder.Path();
    const GameRun run = RunGame(m_folder.Path(), JumpScript({"good", kPressSoon, kLeanHeld}, shots));
    ExpectWholeJump(run);
    const double distance = Distance(run);
    EXPECT_TRUE(distance > 85.0 && distance < 100.0) << "a good jump lands around K (90 m): " << distance;
    EXPECT_TRUE(run.Has("Take-off: timing")) << run.output;
    EXPECT_TRUE(run.Has("Landing: telemark")) << run.output;
    EXPECT_TRUE(run.Has("the results list holds 1 jump")) << run.output;

    std::map<std::string, Image> images;
    for (const char* name : {"title", "top", "inrun", "flight", "result"})
    {
        Image& image = images[name];
        ASSERT_TRUE(ReadTga(shots / (std::string(name) + ".tga"), image)) << name << "\n" << run.output;
        ASSERT_EQ(image.width, 800) << name;
        ASSERT_EQ(image.height, 600) << name;
    }
    const Box whole{0, 0, 800, 600};

    // The title: sky and the snow of the hill, the name above, the prompt below.
    const Image& title = images["title"];
    EXPECT_GT(Share(title, whole, IsSky), 0.1) << "the sky on the title screen";
    EXPECT_GT(Share(title, whole, IsSnow), 0.2) << "the hill on the title screen";
    // Every phase's lines where the script puts them, and nothing of them elsewhere.
    struct Lines
    {
        const char* shot;
        bool title;
        bool status;
    };
    const Lines lines[] = {{"title", true, true},
                           {"top", true, true},
                           {"inrun", true, true},
                           {"flight", true, true},
                           {"result", true, true}};
    for (const Lines& l : lines)
    {
        const Image& image = images[l.shot];
        EXPECT_EQ(Share(image, kTitleBand, IsText) > 0.02, l.title) << l.shot << ": the title line";
        EXPECT_EQ(Share(image, kStatusBand, IsText) > 0.01, l.status) << l.shot << ": the status line";
        EXPECT_LT(Share(image, Box{0, 150, 800, 480}, IsText), 0.002) << l.shot << ": text off its lines";
    }

    // The jumper: upright at the top, crouched on the in-run (the follow camera keeps its
    // distance, so the figure's height compares); in the air, from the side, flat over the skis.
    const Box upright = Bounds(images["top"], IsSuit);
    const Box crouched = Bounds(images["inrun"], IsSuit);
    const Box flying = Bounds(images["flight"], IsSuit);
    ASSERT_GT(upright.Height(), 20) << "the jumper at the top";
    ASSERT_GT(crouched.Height(), 5) << "the jumper on the in-run";
    ASSERT_GT(flying.Width(), 5) << "the jumper in the air";
    EXPECT_LT(crouched.Height() * 10, upright.Height() * 8)
        << "crouched " << crouched.Height() << " px against upright " << upright.Height() << " px";
    EXPECT_GT(flying.Width(), flying.Height() * 3 / 2)
        << "in the air " << flying.Width() << " x " << flying.Height() << " px";
    EXPECT_GT(upright.Height(), upright.Width()) << "standing at the top";
    // The camera behind the jumper looks down past the start platform's back edge: ground
    // under it, no sky.
    EXPECT_LT(Share(images["top"], Box{0, upright.y1, 800, 600}, IsSky), 0.002)
        << "sky under the start platform";

    // In the air: sky above, the slope below and beside the jumper, falling away.
    const Image& flight = images["flight"];
    EXPECT_GT(Share(flight, Box{0, 0, 800, 30}, IsSky), 0.6) << "the sky in the top rows";
    EXPECT_GT(Share(flight, Box{0, 450, 400, 510}, IsSnow), 0.6) << "the slope below, behind the jumper";
    EXPECT_GT(Share(flight, Box{flying.x0, flying.y1 + 5, flying.x1, flying.y1 + 35}, IsSky), 0.5)
        << "the air under the jumper: the slope has fallen away";
}

// The results list outlives the game: the next start reads the jumps made and the
// longest jump, and shows the next jump's number. A damaged results file is logged, the
// list starts empty and the file is left as it was until a jump replaces it.
TEST_F(BundledGameTest, ResultsAreKeptBetweenStartsAndADamagedFileStartsEmpty)
{
    const GameRun first = RunGame(m_folder.Path(), JumpScript({"kept", kPressSoon, kLeanHeld}, fs::path()));
    ExpectWholeJump(first);
    ASSERT_TRUE(first.Has("Results: none kept yet")) << first.output;
    const double distance = Distance(first);
    const fs::path results = m_folder.Path() / "results.dat";
    ASSERT_TRUE(fs::exists(results)) << first.output;

    const std::string startAndQuit = "clock 30\nwait Title: Enter\nafter 3\ntap Return\n"
                                     "wait waits at the top\nafter 2\ntap Escape\n"
                                     "wait Title: Enter\nafter 2\ntap Escape\n";
    const GameRun second = RunGame(m_folder.Path(), startAndQuit);
    ASSERT_TRUE(second.ended) << second.output;
    char longest[64];
    std::snprintf(longest, sizeof(longest), "longest %.1f m (jump 1)", distance);
    EXPECT_TRUE(second.Has(std::string("Results: 1 jump(s) made, ") + longest)) << second.output;
    EXPECT_TRUE(second.Has("Game closed after 1 jump(s)")) << second.output;

    struct Damage
    {
        const char* name;
        std::string bytes;
    };
    const std::string kept = ReadFileBytes(results);
    const Damage damages[] = {{"cut short", kept.substr(0, kept.size() - 3)},
                              {"another file", std::string("not a results file at all")},
                              {"empty", std::string()},
                              {"bytes after the list", kept + "xyz!"}};
    for (const Damage& damage : damages)
    {
        WriteFileBytes(results, damage.bytes);
        const GameRun damaged = RunGame(m_folder.Path(), startAndQuit);
        ASSERT_TRUE(damaged.ended) << damage.name << "\n" << damaged.output;
        EXPECT_EQ(WEXITSTATUS(damaged.status), 0) << damage.name << "\n" << damaged.output;
        EXPECT_TRUE(damaged.Has("Results: Locals\\results.dat is damaged")) << damage.name << "\n"
                                                                            << damaged.output;
        EXPECT_TRUE(damaged.Has("the results list starts empty")) << damage.name;
        EXPECT_TRUE(damaged.Has("Game closed after 0 jump(s)")) << damage.name << "\n" << damaged.output;
        EXPECT_TRUE(damaged.RedLines().empty()) << damage.name << "\n" << damaged.output;
        EXPECT_EQ(ReadFileBytes(results), damage.bytes) << damage.name << ": the file was changed";
    }
}

// The distance follows the take-off timing and the flight, the style points the take-off,
// the flight and the landing: the table of plans with the ranges each must land in, and
// the order they must keep.
TEST_F(BundledGameTest, TimingLeanAndLandingDecideDistanceAndStyle)
{
    struct Case
    {
        JumpPlan plan;
        double low, high;
        double styleLow, styleHigh;
        const char* takeOffLine;
    };
    const Case cases[] = {
        {{"perfect", kPressAtTheEdge, kLeanHeld}, 95.0, 105.0, 54.0, 60.0, "Take-off: timing 1.00"},
        {{"good", kPressSoon, kLeanHeld}, 88.0, 98.0, 54.0, 60.0, "Take-off: timing 0.8"},
        {{"early", kPressAtOnce, kLeanHeld}, 68.0, 86.0, 51.0, 58.0, "Take-off: timing"},
        {{"late", kPressLate, kLeanHeld}, 80.0, 93.0, 52.0, 59.0, "Take-off: timing"},
        {{"no take-off", kNoPress, kLeanHeld},
         55.0,
         75.0,
         48.0,
         57.0,
         "Take-off: missed, the jumper drops off the table"},
        {{"lean tapped", kPressAtTheEdge, kLeanTapped}, 75.0, 90.0, 45.0, 54.0, "Take-off: timing 1.00"},
        {{"no lean", kPressAtTheEdge, kNoLean}, 62.0, 78.0, 45.0, 54.0, "Take-off: timing 1.00"},
        {{"lean too soon", kLeanBeforeTheEdge, kNoLean},
         74.0,
         90.0,
         50.0,
         59.0,
         "Take-off: leaning before the jump"},
        {{"no telemark", kPressAtTheEdge, kLeanHeld, false},
         95.0,
         105.0,
         32.0,
         42.0,
         "Take-off: timing 1.00"},
    };
    std::map<std::string, double> distances;
    std::map<std::string, double> style;
    for (const Case& c : cases)
    {
        const fs::path folder = m_folder.Path() / c.plan.name;
        ASSERT_TRUE(fs::create_directory(folder));
        ASSERT_TRUE(PlaceGameData(folder));
        const GameRun run = RunGame(folder, JumpScript(c.plan, fs::path()));
        ExpectWholeJump(run);
        const double metres = Distance(run);
        EXPECT_TRUE(metres >= c.low && metres <= c.high)
            << c.plan.name << ": " << metres << " m, not in " << c.low << " to " << c.high << "\n"
            << run.LineStarting("Take-off: ");
        EXPECT_TRUE(run.Has(c.takeOffLine)) << c.plan.name << "\n" << run.output;
        EXPECT_TRUE(run.Has(c.plan.telemark ? "Landing: telemark" : "Landing: two-footed")) << c.plan.name;
        distances[c.plan.name] = metres;
        style[c.plan.name] = NumberAfter(run.LineStarting("Points: "), "style ");
        EXPECT_TRUE(style[c.plan.name] >= c.styleLow && style[c.plan.name] <= c.styleHigh)
            << c.plan.name << ": style " << style[c.plan.name] << ", not in " << c.styleLow << " to "
            << c.styleHigh << "\n"
            << run.LineStarting("Landing: ");
    }
    // The take-off: the best timing is the longest jump, a press a little early or late
    // still a fair one, and any press beats none.
    EXPECT_GT(distances["perfect"], distances["good"]);
    EXPECT_GT(distances["good"], distances["late"]);
    EXPECT_GT(distances["perfect"], distances["early"] + 10.0);
    EXPECT_GT(distances["perfect"], distances["late"] + 5.0);
    EXPECT_GT(distances["early"], distances["no take-off"] + 5.0);
    // The lean: held through the flight it carries furthest; a tap is soon lost.
    EXPECT_GT(distances["perfect"], distances["lean tapped"] + 10.0);
    EXPECT_GT(distances["lean tapped"], distances["no lean"] + 5.0);
    // Too much lean too soon: held from before the jump it costs far more than it gains.
    EXPECT_GT(distances["perfect"], distances["lean too soon"] + 10.0);
    // A landing without a telemark, still leaning flat, and a flight off the best posture
    // cost each judge points.
    EXPECT_GE(style["perfect"], style["no telemark"] + 12.0);
    EXPECT_GE(style["perfect"], style["lean tapped"] + 4.5);
    EXPECT_GT(style["perfect"], style["no take-off"]);
}

// The drawn flight pose follows the lean: Up held lies flat over the skis, Down held
// stands up in the air, seen from the camera that flies beside the jumper; the replay
// shows the flight from that camera too.
TEST_F(BundledGameTest, TheFlightPoseFollowsTheLean)
{
    std::map<std::string, Box> figures;
    for (const JumpPlan& plan :
         {JumpPlan{"flat", kPressAtTheEdge, kLeanHeld}, JumpPlan{"upright", kPressAtTheEdge, kStandUp}})
    {
        const fs::path folder = m_folder.Path() / plan.name;
        ASSERT_TRUE(fs::create_directory(folder));
        ASSERT_TRUE(PlaceGameData(folder));
        const GameRun run = RunGame(folder, JumpScript(plan, folder));
        ExpectWholeJump(run);
        Image flight;
        ASSERT_TRUE(ReadTga(folder / "flight.tga", flight)) << plan.name << "\n" << run.output;
        figures[plan.name] = Bounds(flight, IsSuit);
        ASSERT_GT(figures[plan.name].Height(), 5) << plan.name << ": the jumper in the air";
        Image replay;
        ASSERT_TRUE(ReadTga(folder / "replay.tga", replay)) << plan.name << "\n" << run.output;
        figures[std::string(plan.name) + " replay"] = Bounds(replay, IsSuit);
    }
    const Box& flat = figures["flat"];
    const Box& upright = figures["upright"];
    // The replay shows the same flight from the same camera beside the jumper: the same
    // flat figure, about as large (from behind he would be a narrow figure far smaller).
    const Box& replayed = figures["flat replay"];
    EXPECT_GT(replayed.Width(), replayed.Height() * 3 / 2)
        << "replay: " << replayed.Width() << " x " << replayed.Height() << " px";
    EXPECT_TRUE(replayed.Width() * 3 >= flat.Width() * 2 && replayed.Width() * 2 <= flat.Width() * 3)
        << "replay " << replayed.Width() << " px wide, live " << flat.Width() << " px";
    EXPECT_GT(flat.Width(), flat.Height() * 3 / 2)
        << "flat: " << flat.Width() << " x " << flat.Height() << " px";
    // Width over height, compared across: the upright figure is at least half again as
    // tall for its width.
    EXPECT_GT(flat.Width() * upright.Height() * 2, upright.Width() * flat.Height() * 3)
        << "flat " << flat.Width() << " x " << flat.Height() << " px, upright " << upright.Width() << " x "
        << upright.Height() << " px";
}

// Esc leaves a jump at any moment for the title, whatever the phase, and the jump is not
// scored when it ended before its landing; Esc on the title then ends the game with status 0.
TEST_F(BundledGameTest, EscGoesBackToTheTitleInEveryPhaseAndQuitsFromIt)
{
    struct Case
    {
        const char* phase;
        // Whether the jumper first rides down and takes off; then the steps to the moment
        // Esc is pressed.
        bool rides;
        const char* steps;
        bool scored;
    };
    const std::string ride = "tap Return\nwait Take-off table\nafter 5\ntap Space\nwait Flight:\n";
    const Case cases[] = {
        {"top", false, "", false},
        {"in-run", false, "tap Return\nwait In-run:\nafter 10\n", false},
        {"take-off table", false, "tap Return\nwait Take-off table\n", false},
        {"flight", true, "after 10\n", false},
        {"out-run", true, "wait Landing:\nafter 2\n", true},
        {"replay", true, "wait Replay: playing forward\nafter 5\n", true},
        {"after the replay", true, "wait Replay: done\nafter 2\n", true},
    };
    for (const Case& c : cases)
    {
        const fs::path folder = m_folder.Path() / c.phase;
        ASSERT_TRUE(fs::create_directory(folder));
        ASSERT_TRUE(PlaceGameData(folder));
        const std::string script =
            "clock 30\nwait Title: Enter\nafter 3\ntap Return\nwait waits at the top\nafter 3\n" +
            (c.rides ? ride : std::string()) + c.steps +
            "tap Escape\nwait Title: Enter\nafter 3\ntap Escape\n";
        const GameRun run = RunGame(folder, script, fs::path(), std::chrono::seconds(120));
        ASSERT_TRUE(run.ended) << c.phase << ": the game did not quit by itself\n" << run.output;
        ASSERT_TRUE(WIFEXITED(run.status)) << c.phase << "\n" << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << c.phase << "\n" << run.output;
        const size_t left = run.output.find("Jump left: back to the title");
        ASSERT_NE(left, std::string::npos) << c.phase << "\n" << run.output;
        EXPECT_NE(run.output.find("Title: Enter", left), std::string::npos) << c.phase;
        EXPECT_NE(run.output.find("Quit: the game ends", left), std::string::npos) << c.phase;
        // Nothing of the jump goes on after Esc, and one left before its end is not scored.
        EXPECT_EQ(run.Has("Distance: "), c.scored) << c.phase << "\n" << run.output;
        EXPECT_EQ(run.output.find("Landing: ", left), std::string::npos) << c.phase;
        EXPECT_EQ(run.output.find("Replay: played", left), std::string::npos) << c.phase;
        EXPECT_TRUE(run.RedLines().empty()) << c.phase << "\n" << run.output;
    }
}

// A wrong installation ends at once, before its window, saying why in English, with a
// non-zero status.
TEST_F(BundledGameTest, WithoutItsDataTheGameSaysWhyAndEnds)
{
    struct Case
    {
        const char* what;
        const char* archive; // removed or damaged; nullptr: none
        bool damage;         // cut to half instead of removed
        bool elsewhere;      // started from another folder
        const char* reason;
    };
    const Case cases[] = {
        {"no data archives", nullptr, false, false, nullptr},
        {"a damaged archive", "globals.zip", true, false, "./globals.zip is missing or damaged"},
        {"a missing archive", "templates.zip", false, false, "./templates.zip is missing or damaged"},
        // The fonts of every line the game writes are in the textures.
        {"a missing textures archive", "textures.zip", false, false, "./textures.zip is missing or damaged"},
        {"a damaged textures archive", "textures.zip", true, false, "./textures.zip is missing or damaged"},
        {"started from another folder", nullptr, false, true, "start it from the folder that holds globals.zip"},
    };
    for (const Case& c : cases)
    {
        const fs::path folder = m_folder.Path() / (std::string("case ") + c.what);
        ASSERT_TRUE(fs::create_directories(folder / "elsewhere"));
        ASSERT_TRUE(PlaceGameData(folder));
        if (c.archive == nullptr && !c.elsewhere)
        {
            for (const char* mount : {"globals", "scenes", "textures", "compressed textures", "animations",
                                      "templates", "sounds"})
                fs::remove(folder / (std::string(mount) + ".zip"));
        }
        else if (c.archive != nullptr)
        {
            const fs::path archive = folder / c.archive;
            const std::string bytes = ReadFileBytes(archive);
            fs::remove(archive);
            if (c.damage)
                WriteFileBytes(archive, bytes.substr(0, bytes.size() / 2));
        }
        const GameRun run = RunGame(folder, "wait Title: Enter\ntap Escape\n",
                                    c.elsewhere ? folder / "elsewhere" : fs::path());
        ASSERT_TRUE(run.started) << c.what;
        ASSERT_TRUE(run.ended) << c.what << ": the game did not end by itself\n" << run.output;
        ASSERT_TRUE(WIFEXITED(run.status)) << c.what << "\n" << run.output;
        EXPECT_NE(WEXITSTATUS(run.status), 0) << c.what;
        EXPECT_TRUE(run.Has("Cannot start game: the game's data cannot be read: ")) << c.what << "\n"
                                                                                    << run.output;
        if (c.reason != nullptr)
        {
            EXPECT_TRUE(run.Has(c.reason)) << c.what << "\n" << run.output;
        }
        EXPECT_FALSE(run.Has("Title: Enter")) << c.what;
    }
}

// A start that leaves the game nothing to run once the window is open (a missing first
// scene, a missing or damaged main script) says why on standard error, in the log and on
// a page in the window; Esc then quits, whatever state the scripts were left in, and the
// exit status is not 0.
TEST_F(BundledGameTest, AFailedStartShowsWhyInTheWindowAndEscQuits)
{
    const std::string compiledGlobal = "scripts/compiled/global.luc";
    struct Case
    {
        const char* what;
        // Changes the main script's bytes, or drops it (false); null leaves the archive.
        std::function<bool(std::string&)> script;
        const char* firstScene; // null keeps the bundled one
        const char* reason;
    };
    const Case cases[] = {
        {"a missing first scene", nullptr, "nohill", "the first scene scenes\\nohill.scene cannot be loaded"},
        {"a missing main script", [](std::string&) { return false; }, nullptr, "global.luc cannot be read"},
        {"a damaged main script",
         [](std::string& bytes)
         {
             bytes.resize(bytes.size() / 3);
             return true;
         },
         nullptr, "script error: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const fs::path folder = m_folder.Path() / (std::string("failed ") + c.what);
        ASSERT_TRUE(fs::create_directories(folder));
        ASSERT_TRUE(PlaceGameData(folder));
        if (c.script)
        {
            ASSERT_TRUE(RewriteArchive(folder / "globals.zip", [&](const std::string& name, std::string& data)
                                       { return !NameEndsWith(name, compiledGlobal) || c.script(data); }));
        }
        if (c.firstScene != nullptr)
        {
            const fs::path settings = folder / "standard_game.feel";
            std::string text = ReadFileBytes(settings);
            const size_t at = text.find("First_level_scene hill");
            ASSERT_NE(at, std::string::npos);
            text.replace(at, 22, std::string("First_level_scene ") + c.firstScene);
            WriteFileBytes(settings, text);
        }
        const fs::path shot = folder / "failure.tga";
        const GameRun run = RunGame(folder,
                                    "wait Cannot start game\nafter 3\nscreenshot " + shot.string() +
                                        "\nafter 1\ntap Escape\n",
                                    fs::path(), std::chrono::seconds(120));
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.ended) << "Esc did not end the game\n" << run.output;
        ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
        // Standard error's line, and the same in the log.
        const std::string line = run.LineStarting("Cannot start game: ");
        EXPECT_NE(line.find(c.reason), std::string::npos) << line << "\n" << run.output;
        EXPECT_TRUE(run.Has("red: Cannot start game: ")) << run.output;
        EXPECT_TRUE(run.Has("Quit: Esc after a failed start")) << run.output;
        EXPECT_FALSE(run.Has("Title: Enter")) << run.output;

        // The page: the dark backdrop, the headline and the prompt in gold, the reason in
        // white below the headline.
        Image image;
        ASSERT_TRUE(ReadTga(shot, image)) << run.output;
        ASSERT_EQ(image.width, 800);
        ASSERT_EQ(image.height, 600);
        EXPECT_GT(Share(image, Box{0, 0, 800, 600}, IsFailureBackdrop), 0.8);
        EXPECT_GT(Share(image, Box{250, 165, 550, 205}, IsText), 0.03) << "the headline";
        EXPECT_GT(Share(image, Box{60, 230, 740, 330}, IsWhiteText), 0.005) << "the reason";
        EXPECT_GT(Share(image, Box{300, 425, 500, 465}, IsText), 0.02) << "the prompt";
        EXPECT_LT(Share(image, Box{0, 0, 800, 150}, IsWhiteText), 0.001) << "text off its places";
    }
}

// Without its settings file the game knows no first scene: the reason names the file, on
// standard error and in the log, and Esc quits with status 1.
TEST_F(BundledGameTest, WithoutItsSettingsFileTheFailureNamesTheFile)
{
    const fs::path folder = m_folder.Path() / "no settings";
    ASSERT_TRUE(fs::create_directories(folder));
    ASSERT_TRUE(PlaceGameData(folder));
    ASSERT_TRUE(fs::remove(folder / "standard_game.feel"));
    const GameRun run = RunGame(folder, "wait Cannot start game\nafter 2\ntap Escape\n", fs::path(),
                                std::chrono::seconds(120));
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.ended) << "Esc did not end the game\n" << run.output;
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    const std::string line = run.LineStarting("Cannot start game: ");
    EXPECT_NE(line.find("the settings file standard_game.feel is missing or damaged"), std::string::npos)
        << line << "\n"
        << run.output;
    EXPECT_EQ(line.find("[First level scene]"), std::string::npos) << line;
    EXPECT_TRUE(run.Has("red: Cannot start game: the settings file standard_game.feel")) << run.output;
    EXPECT_TRUE(run.Has("Quit: Esc after a failed start")) << run.output;
    EXPECT_FALSE(fs::exists(folder / "standard_game.feel")) << "a start on defaults writes no settings";
}

// A main script that runs a script that fails and one that is missing goes on: the host
// reports both in red, the scripts after them run, and the game plays and quits with 0.
TEST_F(BundledGameTest, ScriptErrorsAtTheStartAreReportedAndTheGameRuns)
{
    const std::string compiledGlobal = "scripts/compiled/global.luc";
    const std::string failing = CompileChunk("error('failing on purpose')");
    const std::string wrapper =
        CompileChunk("gLua:PlayFile('failing')\ngLua:PlayFile('missing')\ngLua:PlayFile('game')\n");
    ASSERT_FALSE(failing.empty());
    ASSERT_FALSE(wrapper.empty());
    // Filled while the members are read, and written after them.
    std::vector<zipfixture::Entry> added;
    ASSERT_TRUE(RewriteArchive(
        m_folder.Path() / "globals.zip",
        [&](const std::string& name, std::string& data)
        {
            if (!NameEndsWith(name, compiledGlobal))
                return true;
            // The game's own main script runs third, as "game", beside it.
            const std::string folder = name.substr(0, name.size() - std::string("global.luc").size());
            added.push_back(zipfixture::Entry{folder + "game.luc", data});
            added.push_back(zipfixture::Entry{folder + "failing.luc", failing});
            data = wrapper;
            return true;
        },
        added));
    ASSERT_EQ(added.size(), 2u) << "the main script is in the archive";

    const GameRun run = RunGame(m_folder.Path(), "wait Title: Enter\nafter 3\ntap Escape\n");
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.ended) << "the game did not quit by itself\n" << run.output;
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_TRUE(run.Has("Title: Enter")) << run.output;
    EXPECT_FALSE(run.Has("Cannot start game")) << run.output;
    EXPECT_TRUE(run.Has("failing on purpose")) << run.output;
    EXPECT_TRUE(run.Has("red: LUA: error in 'globals\\scripts\\Compiled\\missing.luc'")) << run.output;
}

// Headless and without an input script no key can reach the game: a start that fails
// ends at once with status 1 instead of waiting for an Esc that cannot come.
TEST_F(BundledGameTest, AFailedStartWithoutAKeyboardEndsAtOnce)
{
    const std::string compiledGlobal = "scripts/compiled/global.luc";
    ASSERT_TRUE(RewriteArchive(m_folder.Path() / "globals.zip", [&](const std::string& name, std::string&)
                               { return !NameEndsWith(name, compiledGlobal); }));
    // Bounded here: a run that waited for a key would be ended by the timeout and fail.
    const GameRun run = RunGame(m_folder.Path(), "", fs::path(), std::chrono::seconds(120));
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.ended) << "the game waited for a key that cannot come\n" << run.output;
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_NE(run.LineStarting("Cannot start game: ").find("global.luc cannot be read"), std::string::npos)
        << run.output;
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
    // Nothing changed the settings: their file keeps the bytes it shipped with.
    EXPECT_EQ(ReadFileBytes(m_folder.Path() / "standard_game.feel"),
              ReadFileBytes(fs::path(ENGINE_BUNDLED_GAME_DATA) / "standard_game.feel"));
}

} // namespace bundled_game_test
