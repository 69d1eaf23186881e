// The output handle: one file of a mounted folder written through stdio. Text mode
// writes each "\n" as CR LF, the line end the engine's text files have always had.
// A file is written into a temporary beside its target and takes the target's place only
// when Close finds every write, the flush and the close succeeded, so a failed save
// (full disk, quota, size limit) leaves the old file as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/SafeReplace.h"

class COutputFile
{
public:
    COutputFile() = default;
    // Opens when a name is given. A null extension or location means none.
    COutputFile(const char* name, bool binary, const char* extension = nullptr,
                const char* location = nullptr);
    // Closes as Close does; a caller that needs to know whether the bytes arrived calls
    // Close itself.
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Closes any open file, resolves (name, extension, location) through gFileSystem and
    // starts the file's replacement; only mounted folders are written.
    bool Open(const char* name, bool binary, const char* extension = nullptr, const char* location = nullptr);
    // Flushes and closes, then puts the written file in place of the target. False when
    // any write, the flush, the close or the replacement failed: the target then keeps its
    // old content. True when no file was open. An attached stream is flushed, not closed.
    bool Close();
    // Closes without replacing the target: for a writer that gives up half way.
    void Discard();
    // Writes into a stream the caller opened and keeps: Close and the destructor leave it
    // open. Text-mode writing turns each "\n" into CR LF, binary writes bytes as given.
    void Attach(FILE* file, bool binary);

    // True when all n bytes were written; false when no file is open.
    bool Write(const void* data, uint32_t n);
    // The text up to its end or its first "\n", then one line end; true when the file
    // reports no error.
    bool WriteLine(const char* text);
    // One UTF-16 little-endian line: the units of the text as they are, then CR LF (the
    // units 13 and 10), in either mode; the counterpart of CInputFile::ReadWideLine. True
    // when every byte was written.
    bool WriteWideLine(std::u16string_view text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // origin 0 start, 1 current position, 2 end.
    bool Seek(int32_t offset, int origin);
    // -1 when no file is open.
    int32_t Tell();
    // The open stream, for a writer that formats through stdio itself; Close still checks
    // it. Null when no file is open.
    FILE* GetStream() const { return m_file; }
    // True once a write of the open file failed; Close will then fail too.
    bool HasFailed() const { return m_failed; }

private:
    // Writes text-mode bytes, each "\n" as CR LF; a failure is remembered for Close.
    bool WriteText(const char* data, size_t n);
    bool WriteBlock(const char* data, size_t n);

    FILE* m_file = nullptr;
    bool m_binary = false;
    bool m_owned = true;
    bool m_failed = false;
    platform::SafeReplacement m_replacement;
};

// Writes size bytes as the whole of the binary file (name in the folder, resolved as Open
// does). On any failure logs "<logPrefix><name> could not be written; the previous file is
// kept" in red and returns false: the old file then stays as it was.
bool WriteWholeFileKeepingPrevious(const char* name, const char* folder, const void* data, uint32_t size,
                                   const char* logPrefix = "");
