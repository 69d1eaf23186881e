// Whole-file reads and writes for tests that check the bytes the engine put on disk, and
// the temporary folders every test writes into.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Creates the parent folders first.
inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

namespace testfiles
{

// The environment variable that hands the run's folder down to child processes.
inline constexpr const char* kRunFolderVariable = "ENGINE_TEST_RUN_FOLDER";

// Made under the temporary folder (TMPDIR, else /tmp) the first time a test asks, and
// removed with everything in it when the test program ends normally. A death test's child
// process inherits it through the environment and never removes it, so what the child
// made goes when the parent ends, although the child itself dies without cleaning up.
class RunFolder
{
public:
    static const std::filesystem::path& Path()
    {
        static RunFolder folder;
        return folder.m_path;
    }

    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

private:
    RunFolder()
    {
        std::error_code error;
        const char* inherited = std::getenv(kRunFolderVariable);
        if (inherited != nullptr && *inherited != '\0' && std::filesystem::is_directory(inherited, error))
        {
            m_path = inherited;
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path(error) / "engine-tests-XXXXXX").string();
        if (error || mkdtemp(pattern.data()) == nullptr)
            return;
        m_path = pattern;
        m_owner = getpid();
        setenv(kRunFolderVariable, pattern.c_str(), 1);
    }

    ~RunFolder()
    {
        // A forked child that exits must not take the parent's folder with it.
        if (m_owner != getpid())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    std::filesystem::path m_path;
    pid_t m_owner = -1;
};

} // namespace testfiles

// A new, empty folder named "<prefix>-XXXXXX" inside the run's temporary folder; empty when
// it cannot be made. The caller may remove it early; the run removes it at the end anyway.
inline std::filesystem::path MakeTempFolder(const std::string& prefix)
{
    const std::filesystem::path& run = testfiles::RunFolder::Path();
    if (run.empty())
        return {};
    std::string pattern = (run / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

// Owns one MakeTempFolder folder and removes it, with everything in it, when it goes.
class TempFolder
{
public:
    explicit TempFolder(const std::string& prefix) : m_path(MakeTempFolder(prefix)) {}
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string String() const { return m_path.string(); }
    bool Made() const { return !m_path.empty(); }

private:
    std::filesystem::path m_path;
};

// Caps the size of every file the process writes (RLIMIT_FSIZE) with SIGXFSZ ignored, so a
// write or flush past the cap fails as on a full disk; the old limit and signal handler
// come back when it goes, also when an assertion leaves the test early.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_active = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_saved;
        small.rlim_cur = bytes;
        m_active = m_active && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_active)
            setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Active() const { return m_active; }

private:
    struct rlimit m_saved = {};
    void (*m_handler)(int) = SIG_DFL;
    bool m_active = false;
};
