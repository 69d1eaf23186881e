// The output handle over a stdio file from the file system.
#include "files/OutputFile.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "files/FileSystem.h"

COutputFile::COutputFile(const char* name, bool binary, const char* extension, const char* location)
{
    if (name)
        Open(name, binary, extension, location);
}

COutputFile::~COutputFile()
{
    Close();
}

bool COutputFile::Open(const char* name, bool binary, const char* extension, const char* location)
{
    Close();
    if (!name)
        return false;
    const CIString path = gFileSystem.ResolvePath(name, extension, location);
    m_file = gFileSystem.OpenWrite(path, binary);
    m_binary = binary;
    m_owned = true;
    return m_file != nullptr;
}

void COutputFile::Close()
{
    if (m_file && m_owned)
        std::fclose(m_file);
    m_file = nullptr;
    m_owned = true;
}

void COutputFile::Attach(FILE* file, bool binary)
{
    Close();
    m_file = file;
    m_binary = binary;
    m_owned = false;
}

bool COutputFile::WriteText(const char* data, size_t n)
{
    if (m_binary)
        return n == 0 || std::fwrite(data, 1, n, m_file) == n;
    const char* end = data + n;
    while (data < end)
    {
        const char* lineEnd =
            static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
        const size_t length = static_cast<size_t>((lineEnd ? lineEnd : end) - data);
        if (length > 0 && std::fwrite(data, 1, length, m_file) != length)
            return false;
        if (!lineEnd)
            break;
        if (std::fwrite("\r\n", 1, 2, m_file) != 2)
            return false;
        data = lineEnd + 1;
    }
    return true;
}

bool COutputFile::Write(const void* data, uint32_t n)
{
    if (!m_file || (!data && n > 0))
        return false;
    return WriteText(static_cast<const char*>(data), n);
}

bool COutputFile::WriteLine(const char* text)
{
    if (!m_file)
        return false;
    if (text)
    {
        const char* lineEnd = std::strchr(text, '\n');
        const size_t length = lineEnd ? static_cast<size_t>(lineEnd - text) : std::strlen(text);
        if (!WriteText(text, length))
            return false;
    }
    WriteText("\n", 1);
    return std::ferror(m_file) == 0;
}

void COutputFile::Printf(const char* format, ...)
{
    if (!m_file || !format)
        return;
    char small[1024];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (needed >= 0 && static_cast<size_t>(needed) < sizeof(small))
        WriteText(small, static_cast<size_t>(needed));
    else if (needed >= 0)
    {
        std::vector<char> large(static_cast<size_t>(needed) + 1);
        std::vsnprintf(large.data(), large.size(), format, args);
        WriteText(large.data(), static_cast<size_t>(needed));
    }
    va_end(args);
}

bool COutputFile::Seek(int32_t offset, int origin)
{
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!m_file || origin < 0 || origin > 2)
        return false;
    return std::fseek(m_file, offset, kWhence[origin]) == 0;
}

int32_t COutputFile::Tell()
{
    if (!m_file)
        return -1;
    return static_cast<int32_t>(std::ftell(m_file));
}
