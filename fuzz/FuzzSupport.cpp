// The fuzz targets' shared set-up.
#include "fuzz/FuzzSupport.h"

#include "app/EngineHooks.h"
#include "files/FileSystem.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

namespace fuzz
{
namespace
{
std::string& TempDirStorage()
{
    static std::string dir;
    return dir;
}

void RemoveTempDir()
{
    std::error_code ignored;
    if (!TempDirStorage().empty())
        std::filesystem::remove_all(TempDirStorage(), ignored);
}
} // namespace

void InitEngine()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    InstallEngineHooks();
}

const std::string& TempDir()
{
    std::string& dir = TempDirStorage();
    if (dir.empty())
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/enginefuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
        {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = pattern;
        std::atexit(RemoveTempDir);
    }
    return dir;
}

std::string WriteFile(const char* name, const uint8_t* data, size_t size)
{
    std::string path = TempDir() + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        std::perror(path.c_str());
        std::abort();
    }
    if (size != 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    return path;
}
void MountTempDir(const char* mount)
{
    static std::set<std::string> mounted;
    if (mounted.insert(mount).second && !gFileSystem.MountDirectory(mount, TempDir().c_str()))
    {
        std::fprintf(stderr, "cannot mount %s\n", TempDir().c_str());
        std::abort();
    }
}
} // namespace fuzz
