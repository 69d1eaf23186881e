// The game run on a built data folder that lost an archive, or holds a damaged one, and
// lost its compiled global script: the engine logs each fault, goes on without what is
// missing, and ends cleanly.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "app/databuild/DataBuild.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace gamedata_bad_input_test
{
namespace fs = std::filesystem;

bool NoArt(const std::string&)
{
    return true;
}

// The console log as plain text: the tags of its HTML form removed.
std::string ConsoleLogText(const fs::path& folder)
{
    const std::string html = ReadFileBytes(folder / "console_output.html");
    std::string text;
    bool inTag = false;
    for (char c : html)
    {
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        else if (!inTag)
            text += c;
    }
    return text;
}

// The game's own settings and ours for the scripts: a global script and a scene whose
// local script says it ran, the sources of every other mount empty: their archives hold
// no members.
void WriteSources(const fs::path& root)
{
    WriteFileBytes(root / "globals" / "scripts" / "global.lua",
                   "gConsole:print('fixture global script ran\\n')\n");
    WriteFileBytes(root / "scenes" / "hill" / "_local.lua",
                   "gConsole:print('fixture local script ran\\n')\n");
    WriteFileBytes(root / "scenes" / "hill" / "scene.sce", "scene\nobject-count 0\n");
    fs::create_directories(root / "locals");
    fs::copy_file(fs::path(ENGINE_DATA_SOURCE_DIR) / "locals" / "standard_game.feel",
                  root / "locals" / "standard_game.feel");
}

struct Case
{
    const char* label;
    const char* archive;
    bool damage; // else removed
};

// Spawns the game headless in `folder` with its output into a file there.
pid_t StartGame(const fs::path& folder)
{
    const fs::path program = folder / "skijump";
    std::error_code error;
    fs::create_hard_link(ENGINE_GAME_EXECUTABLE, program, error);
    if (error)
        fs::copy_file(ENGINE_GAME_EXECUTABLE, program, error);
    if (error)
        return -1;

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "SDL_VIDEODRIVER=", 16) != 0 &&
            std::strncmp(*entry, "SDL_AUDIODRIVER=", 16) != 0 && std::strncmp(*entry, "DISPLAY=", 8) != 0)
            environment.emplace_back(*entry);
    environment.emplace_back("SDL_VIDEODRIVER=offscreen");
    environment.emplace_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const std::string output = (folder / "output.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

// Waits until the log holds `line` or the game ended; true when it holds it.
bool WaitForLogLine(const fs::path& folder, pid_t child, const std::string& line,
                    std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (ConsoleLogText(folder).find(line) != std::string::npos)
            return true;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return ConsoleLogText(folder).find(line) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Asks the game to end; its exit status, or -1 when it did not end by itself in time.
int EndGame(pid_t child)
{
    kill(child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

TEST(GameDataBadInput, AMissingOrDamagedArchiveAndAMissingCompiledScriptAreLoggedAndTheGameGoesOn)
{
    const Case cases[] = {
        {"sounds archive removed", "sounds.zip", false},
        {"compressed textures archive damaged", "compressed textures.zip", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const TempFolder folder("gamedata");
        ASSERT_TRUE(folder.Made());
        WriteSources(folder.Path() / "src");
        databuild::BuildPaths paths;
        paths.sourceRoot = (folder.Path() / "src").string();
        paths.outputFolder = (folder.Path() / "game").string();
        paths.workFolder = (folder.Path() / "work").string();
        paths.generateArt = &NoArt;
        ASSERT_TRUE(databuild::CopyLocals(paths));
        for (const char* mount : databuild::kArchiveMounts)
            ASSERT_TRUE(databuild::BuildArchive(paths, mount)) << mount;

        const fs::path game = paths.outputFolder;
        if (c.damage)
        {
            std::string bytes = ReadFileBytes(game / c.archive);
            bytes.resize(bytes.size() / 2);
            WriteFileBytes(game / c.archive, "PK\x03\x04" + std::string(64, '\x7f') + bytes);
        }
        else
            fs::remove(game / c.archive);
        databuild::ArchiveMembers globals;
        ASSERT_TRUE(databuild::CollectMembers(paths, "globals", globals));
        ASSERT_EQ(globals.erase("scripts/Compiled/global.luc"), 1u);
        ASSERT_TRUE(databuild::WriteArchive((game / "globals.zip").string(), globals));

        const pid_t child = StartGame(game);
        ASSERT_GT(child, 0);
        const bool started =
            WaitForLogLine(game, child, "fixture local script ran", std::chrono::seconds(60));
        const int status = EndGame(child);
        const std::string log = ConsoleLogText(game);
        EXPECT_TRUE(started) << log << ReadFileBytes(game / "output.txt");
        // The game goes on, showing why its start failed, and its end says so too.
        EXPECT_EQ(status, 1) << ReadFileBytes(game / "output.txt");
        EXPECT_NE(
            log.find("Cannot start game: the script globals\\scripts\\Compiled\\global.luc cannot be read"),
            std::string::npos)
            << log;

        // The archive that could not be mounted, named with its full path.
        const std::string archiveLine = "Nie mozna podlaczyc archiwum ";
        const size_t at = log.find(archiveLine);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.archive), std::string::npos) << log;
        EXPECT_EQ(log.find(archiveLine, at + 1), std::string::npos) << "only one archive is bad:\n" << log;

        EXPECT_NE(log.find("LUA: error in 'globals\\scripts\\Compiled\\global.luc'"), std::string::npos)
            << log;
        EXPECT_NE(log.find("LUA: error opening the file."), std::string::npos) << log;
        EXPECT_EQ(log.find("fixture global script ran"), std::string::npos) << log;
    }
}

} // namespace gamedata_bad_input_test
