// The output handle: one file of a mounted folder written through stdio. Text mode
// writes each "\n" as CR LF, the line end the engine's text files have always had.
#pragma once

#include <cstdint>
#include <cstdio>

class COutputFile
{
public:
    COutputFile() = default;
    // Opens when a name is given. A null extension or location means none.
    COutputFile(const char* name, bool binary, const char* extension = nullptr,
                const char* location = nullptr);
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Closes any open file, resolves (name, extension, location) through gFileSystem and
    // creates or empties the file; only mounted folders are written.
    bool Open(const char* name, bool binary, const char* extension = nullptr, const char* location = nullptr);
    void Close();
    // Writes into a stream the caller opened and keeps: Close and the destructor leave it
    // open. Text-mode writing turns each "\n" into CR LF, binary writes bytes as given.
    void Attach(FILE* file, bool binary);

    // True when all n bytes were written; false when no file is open.
    bool Write(const void* data, uint32_t n);
    // The text up to its end or its first "\n", then one line end; true when the file
    // reports no error.
    bool WriteLine(const char* text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // origin 0 start, 1 current position, 2 end.
    bool Seek(int32_t offset, int origin);
    // -1 when no file is open.
    int32_t Tell();

private:
    // Writes text-mode bytes, each "\n" as CR LF.
    bool WriteText(const char* data, size_t n);

    FILE* m_file = nullptr;
    bool m_binary = false;
    bool m_owned = true;
};
