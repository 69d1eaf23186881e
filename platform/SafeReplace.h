// Safe replacement of a file: the new content goes into a temporary file made beside the
// target (mkstemp: a fresh name, O_EXCL, mode 0600), is flushed to disk and renamed over
// the target only when every write and the close succeeded. On any failure the
// temporary is removed and the old file stays as it was.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform
{

class SafeReplacement
{
public:
    SafeReplacement() = default;
    // Abandons an uncommitted replacement.
    ~SafeReplacement();
    SafeReplacement(const SafeReplacement&) = delete;
    SafeReplacement& operator=(const SafeReplacement&) = delete;

    // Resolves the target (its folder must exist; the name's case is matched on disk) and
    // creates the temporary beside it. False (nothing created) on failure.
    bool Begin(std::string_view target);
    // False once any write failed; later writes are refused, and Commit fails.
    bool Write(const void* data, size_t size);
    // A duplicate of the temporary's descriptor, positioned at its current end, for a
    // writer that closes what it is given (a compressed stream). -1 on failure.
    int DuplicateDescriptor();
    // The same duplicate under a stdio stream opened with mode ("wb" or "w"), for writers
    // that format through stdio; the caller closes it before Commit. Null on failure.
    FILE* DuplicateStream(const char* mode);
    // Marks the replacement failed, so Commit refuses: for writers that checked their
    // own results.
    void MarkFailed() { m_failed = true; }
    // fsync, close and rename over the target. False, with the temporary removed and the
    // target untouched, when anything failed.
    bool Commit();
    // Closes and removes the temporary.
    void Abort();

    bool IsActive() const { return m_descriptor >= 0; }
    const std::string& GetTargetPath() const { return m_target; }
    const std::string& GetTemporaryPath() const { return m_temporary; }

private:
    int m_descriptor = -1;
    bool m_failed = false;
    std::string m_target;
    std::string m_temporary;
};

// True when the target is missing or a plain file: what a replacement may rename over.
// A device, a pipe or a symbolic link is written in place instead.
bool IsReplaceableTarget(std::string_view target);

// The whole content at once through a SafeReplacement.
bool ReplaceFileContents(std::string_view target, const void* data, size_t size);

// A new empty file with a unique name "<prefix>XXXXXX" in the system's temporary folder
// ($TMPDIR, else $TMP, else /tmp; fallbackFolder when none is usable), created with O_EXCL and
// mode 0600 and opened for reading and writing. Null on failure.
FILE* CreateTemporaryFile(const char* prefix, std::string_view fallbackFolder, std::string& path);

// A duplicate of the descriptor under a stdio file, positioned where the file's
// descriptor is; -1 for null or on failure. The caller owns it.
int DuplicateFileDescriptor(FILE* file);

} // namespace platform
