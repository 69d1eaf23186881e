// The game executable runs headless, draws frames and ends with status 0 on SIGTERM or SIGINT.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestFiles.h"

extern char** environ;

namespace game_executable_test
{

// The child's environment: ours, with the headless video driver forced.
std::vector<std::string> HeadlessEnvironment()
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        if (std::strncmp(*entry, "SDL_VIDEODRIVER=", 16) != 0 &&
            std::strncmp(*entry, "SDL_AUDIODRIVER=", 16) != 0)
        {
            variables.emplace_back(*entry);
        }
    }
    variables.emplace_back("SDL_VIDEODRIVER=offscreen");
    variables.emplace_back("SDL_AUDIODRIVER=dummy");
    return variables;
}

// Waits for the child to end; false when it did not within the timeout.
bool WaitForExit(pid_t child, int& status, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
        {
            return true;
        }
        if (done < 0 && errno != EINTR)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Reads the child's output until a line has come or the timeout passed.
std::string ReadFirstLine(int fd, std::chrono::milliseconds timeout)
{
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text.find('\n') == std::string::npos)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            break;
        }
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, int(left.count())) <= 0)
        {
            continue;
        }
        char buffer[256];
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got <= 0)
        {
            break;
        }
        text.append(buffer, size_t(got));
    }
    return text;
}

// The game writes its save folder, settings and console log beside its executable and
// reads its data from the working folder, so it runs as a link (else a copy) in a scratch
// folder that is also its working folder, with the built data's archives and settings
// beside it: without its data the game refuses to start.
std::filesystem::path PlaceGameIn(const std::filesystem::path& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ENGINE_BUNDLED_GAME_DATA, error))
    {
        const std::filesystem::path name = entry.path().filename();
        if (name.extension() != ".zip" && name.extension() != ".feel")
            continue;
        // The archives are only read; the settings are written back at the end, so copied.
        std::error_code placedError;
        if (name.extension() == ".zip")
            std::filesystem::create_hard_link(entry.path(), folder / name, placedError);
        if (placedError || name.extension() != ".zip")
        {
            placedError.clear();
            std::filesystem::copy_file(entry.path(), folder / name, placedError);
        }
        if (placedError)
            return std::filesystem::path();
    }
    if (error)
        return std::filesystem::path();
    const std::filesystem::path built = ENGINE_GAME_EXECUTABLE;
    const std::filesystem::path placed = folder / built.filename();
    std::filesystem::create_hard_link(built, placed, error);
    if (error)
        std::filesystem::copy_file(built, placed, error);
    return error ? std::filesystem::path() : placed;
}

// Starts the game, lets it draw a few frames and sends it `signal`: it ends within the
// harness limit, with status 0.
void RunFramesAndEndOn(int signal)
{
    const TempFolder folder("game");
    ASSERT_TRUE(folder.Made());
    const std::string workFolder = folder.String();
    std::string program = PlaceGameIn(folder.Path()).string();
    ASSERT_FALSE(program.empty()) << "the game could not be placed in " << folder.String();

    int output[2];
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addclose(&actions, output[1]);
    posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());

    std::vector<std::string> environment = HeadlessEnvironment();
    std::vector<char*> envp;
    for (std::string& variable : environment)
    {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};

    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);

    // The first line comes after the first frame was presented.
    std::string line = ReadFirstLine(output[0], std::chrono::seconds(20));
    EXPECT_NE(line.find("running"), std::string::npos) << "output: " << line;
    // A few more frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(kill(child, signal), 0);

    int status = 0;
    bool ended = WaitForExit(child, status, std::chrono::seconds(10));
    if (!ended)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(output[0]);
    ASSERT_TRUE(ended) << "the game did not end within 10 s of the signal";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(GameExecutable, RunsFramesAndEndsCleanlyOnSigtermAndSigint)
{
    for (const int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        RunFramesAndEndOn(signal);
    }
}

} // namespace game_executable_test
