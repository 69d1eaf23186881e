// Safe replacement over POSIX: mkostemp beside the target, write, fsync, close, rename;
// unlink the temporary on every failure. Also the temporary files of the system folder.
#include "platform/SafeReplace.h"

#include "platform/LocalFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

// Builds a file's new content in a temporary beside the target and swaps it in with one rename, so
// a reader opens either the old file or the finished new one. Begin opens the temporary, Write or
// a duplicated descriptor fills it, and Commit or Abort ends the round, with the destructor
// aborting a round left open. A non-negative m_descriptor marks a round in progress, and m_failed
// makes Commit discard it. Free functions cover one-call replacement, system temporaries and
// descriptor duplication.
SafeReplacement::~SafeReplacement()
{
    Abort();
}

bool SafeReplacement::Begin(std::string_view target)
{
    Abort();
    std::string real;
    // An empty path or one ending in a slash names no file, so there is nothing to rename over.
    if (!ResolveLocalPath(target, real, true) || real.empty() || real.back() == '/')
        return false;
    const size_t slash = real.rfind('/');
    // Staying in the target's folder keeps the later rename within one directory. "/data/save.dat"
    // gives slash 5 and "/data/.save.dat.tmp-XXXXXX"; without a slash, npos + 1 wraps to 0 and the
    // whole string is the name.
    std::string temporary = real.substr(0, slash + 1) + "." + real.substr(slash + 1) + ".tmp-XXXXXX";
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;
    m_descriptor = descriptor;
    m_failed = false;
    m_target = std::move(real);
    m_temporary = std::move(temporary);
    return true;
}

bool SafeReplacement::Write(const void* data, size_t size)
{
    if (m_descriptor < 0 || m_failed)
        return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        // The kernel may take less than asked: if 4096 of 5000 bytes go, the loop comes back with
        // the remaining 904.
        const ssize_t written = write(m_descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            m_failed = true;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

int SafeReplacement::DuplicateDescriptor()
{
    if (m_descriptor < 0 || m_failed)
        return -1;
    // The duplicate shares the file offset with m_descriptor, so bytes written through either one
    // follow on from the other.
    return fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0);
}

FILE* SafeReplacement::DuplicateStream(const char* mode)
{
    const int descriptor = DuplicateDescriptor();
    if (descriptor < 0)
        return nullptr;
    FILE* stream = fdopen(descriptor, mode);
    // A failed fdopen does not take over the descriptor, so it is closed here.
    if (!stream)
        close(descriptor);
    return stream;
}

bool SafeReplacement::Commit()
{
    if (m_descriptor < 0)
        return false;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    bool ok = !m_failed && fsync(m_descriptor) == 0;
    // close stands left of && so that it runs even when an earlier step failed.
    ok = close(m_descriptor) == 0 && ok;
    m_descriptor = -1;
    if (ok)
        ok = rename(m_temporary.c_str(), m_target.c_str()) == 0;
    if (!ok)
        unlink(m_temporary.c_str());
    m_temporary.clear();
    return ok;
}

void SafeReplacement::Abort()
{
    if (m_descriptor < 0)
        return;
    close(m_descriptor);
    m_descriptor = -1;
    unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool IsReplaceableTarget(std::string_view target)
{
    std::string real;
    if (!ResolveLocalPath(target, real, true))
        return false;
    struct stat info = {};
    // lstat judges a symbolic link itself, not what it points to. Errors other than a missing file
    // count as not replaceable.
    if (lstat(real.c_str(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

bool ReplaceFileContents(std::string_view target, const void* data, size_t size)
{
    SafeReplacement replacement;
    if (!replacement.Begin(target))
        return false;
    // With size 0 Write is skipped, and the commit leaves an empty file.
    if (size > 0 && !replacement.Write(data, size))
    {
        replacement.Abort();
        return false;
    }
    return replacement.Commit();
}

FILE* CreateTemporaryFile(const char* prefix, std::string_view fallbackFolder, std::string& path)
{
    std::string folder;
    struct stat info = {};
    for (const char* variable : {"TMPDIR", "TMP"})
    {
        const char* fromEnvironment = std::getenv(variable);
        // The folder.empty() test lets the first usable variable win, so TMP counts only when
        // TMPDIR is unset, empty or no directory.
        if (folder.empty() && fromEnvironment && *fromEnvironment && stat(fromEnvironment, &info) == 0 &&
            S_ISDIR(info.st_mode))
            folder = fromEnvironment;
    }
    if (folder.empty())
    {
        if (stat("/tmp", &info) == 0 && S_ISDIR(info.st_mode))
            folder = "/tmp";
        else if (!ResolveLocalPath(fallbackFolder, folder, false))
            return nullptr;
    }
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    std::string name = folder + (prefix ? prefix : "") + "XXXXXX";
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    FILE* file = fdopen(descriptor, "w+b");
    if (!file)
    {
        close(descriptor);
        unlink(name.c_str());
        return nullptr;
    }
    // The caller's path changes only on success.
    path = std::move(name);
    return file;
}

int DuplicateFileDescriptor(FILE* file)
{
    if (!file)
        return -1;
    return fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
}

} // namespace platform
