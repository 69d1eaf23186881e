// User name from the user database, executable folder from /proc/self/exe.
#include "platform/SystemInfo.h"

#include "platform/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform
{

// Asks the OS about the process through calls that fill a caller-supplied buffer, doubling it and
// retrying when the answer may not fit, up to a cap.
std::string GetCurrentUserName()
{
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer was too small; 16384 doubles six times to 1 MiB, the last size tried
    // from there. On failure `found` stays null and the environment decides.
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // `pw_name` points into `buffer`, so it must be copied out before returning.
    if (found && found->pw_name && found->pw_name[0])
        return found->pw_name;

    for (const char* variable : {"USER", "LOGNAME"})
    {
        const char* value = getenv(variable);
        if (value && value[0])
            return value;
    }
    return "user";
}

std::string GetExecutableFolder()
{
    std::vector<char> buffer(4096);
    for (;;)
    {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0 || buffer.size() > (1u << 20))
        {
            PlatformLog("Cannot find the executable's folder: %s\n",
                        length < 0 ? strerror(errno) : "path too long");
            return std::string();
        }
        // A full buffer may hold a cut path, so 4096 bytes in 4096 are read again with 8192.
        if (static_cast<size_t>(length) < buffer.size())
        {
            // readlink writes no terminator; `length` bounds the string.
            std::string path(buffer.data(), static_cast<size_t>(length));
            const size_t slash = path.rfind('/');
            if (slash == std::string::npos)
                return std::string();
            // "/opt/app/run" gives "/opt/app"; "/run" gives "/", as empty means failure.
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        // readlink truncates silently; grow until the whole path fits.
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace platform
