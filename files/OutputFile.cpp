// The output handle over a stdio file from the file system, written through a safe
// replacement of its target.
#include "files/OutputFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "files/FileSystem.h"

COutputFile::COutputFile(const char* name, bool binary, const char* extension, const char* location)
{
    // The result of Open is dropped here; a caller can tell whether it worked by GetStream being
    // non-null.
    if (name)
        Open(name, binary, extension, location);
}

COutputFile::~COutputFile()
{
    // Also puts the new file in place if no write has failed, so a writer that leaves half way
    // must call Discard first.
    Close();
}

bool COutputFile::Open(const char* name, bool binary, const char* extension, const char* location)
{
    // Finishes the earlier file, its replacement included, before the new name is even checked; a
    // failure of that Close is not reported here.
    Close();
    if (!name)
        return false;
    const CIString path = gFileSystem.ResolvePath(name, extension, location);
    CIString localPath;
    if (!gFileSystem.GetLocalWritePath(path, localPath))
        return false;
    if (platform::IsReplaceableTarget(localPath.str()))
    {
        if (!m_replacement.Begin(localPath.str()))
            return false;
        m_file = m_replacement.DuplicateStream(binary ? "wb" : "w");
        // Without a stream, Close would return early and never finish the replacement that Begin
        // started, so it is given up here.
        if (!m_file)
            m_replacement.Abort();
    }
    else
    {
        // A device, a pipe or a link is written where it is; renaming over it would
        // replace the thing itself.
        m_file = gFileSystem.OpenWrite(path, binary);
    }
    if (!m_file)
        return false;
    m_binary = binary;
    m_owned = true;
    m_failed = false;
    return true;
}

bool COutputFile::Close()
{
    if (!m_file)
        return true;
    // An earlier failed write decides the result at once; otherwise the flush brings out errors
    // that stdio buffering has held back until now.
    bool ok = !m_failed && std::fflush(m_file) == 0 && std::ferror(m_file) == 0;
    if (m_owned)
    {
        // fclose stands left of && so that the stream is closed even when ok is already false. It
        // must also come before Commit, as closing can still fail.
        ok = std::fclose(m_file) == 0 && ok;
        if (m_replacement.IsActive())
        {
            // Tells the replacement of the failure before Commit, so that the incomplete file does
            // not take the target's place.
            if (!ok)
                m_replacement.MarkFailed();
            ok = m_replacement.Commit() && ok;
        }
    }
    m_file = nullptr;
    m_owned = true;
    m_failed = false;
    return ok;
}

void COutputFile::Discard()
{
    if (m_file && m_owned)
        std::fclose(m_file);
    // Runs whether or not a stream is open. A target written directly, without a replacement,
    // keeps the bytes that already reached it.
    m_replacement.Abort();
    m_file = nullptr;
    m_owned = true;
    m_failed = false;
}

void COutputFile::Attach(FILE* file, bool binary)
{
    Close();
    m_file = file;
    m_binary = binary;
    m_owned = false;
    m_failed = false;
}

bool COutputFile::WriteBlock(const char* data, size_t n)
{
    // m_failed stays set until the file is closed, discarded or exchanged, so after one short
    // write later calls return false even if their own bytes go out.
    if (n > 0 && std::fwrite(data, 1, n, m_file) != n)
        m_failed = true;
    return !m_failed;
}

bool COutputFile::WriteText(const char* data, size_t n)
{
    if (m_binary)
        return WriteBlock(data, n);
    const char* end = data + n;
    while (data < end)
    {
        // The search is bounded by the byte count, so data needs no terminator and may hold zero
        // bytes. "a\nb" goes out as "a", CR LF, "b".
        const char* lineEnd =
            static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
        const size_t length = static_cast<size_t>((lineEnd ? lineEnd : end) - data);
        if (!WriteBlock(data, length))
            return false;
        if (!lineEnd)
            break;
        // A CR already in the text is kept, so callers pass a bare "\n"; "\r\n" would come out as
        // CR CR LF.
        if (!WriteBlock("\r\n", 2))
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
    // Goes through WriteText, so the line ends in CR LF in text mode and in a bare LF in binary
    // mode. A null text gives an empty line.
    return WriteText("\n", 1) && std::ferror(m_file) == 0;
}

bool COutputFile::WriteWideLine(std::u16string_view text)
{
    if (!m_file)
        return false;
    // Units go out in blocks of little-endian bytes, whatever the machine's own order.
    constexpr size_t kBlockUnits = 512;
    char bytes[kBlockUnits * 2];
    size_t at = 0;
    while (at < text.size())
    {
        const size_t count = std::min(kBlockUnits, text.size() - at);
        for (size_t i = 0; i < count; ++i)
        {
            bytes[2 * i] = static_cast<char>(text[at + i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(text[at + i] >> 8);
        }
        // Uses WriteBlock rather than WriteText, since a byte of value 10 may be half of a unit
        // and must not be expanded. A text of 1300 units goes out as blocks of 512, 512 and 276.
        if (!WriteBlock(bytes, count * 2))
            return false;
        at += count;
    }
    static const char kLineEnd[4] = {13, 0, 10, 0};
    return WriteBlock(kLineEnd, sizeof(kLineEnd));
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
    // Formats from a copy, because vsnprintf uses up its argument list and a long text needs a
    // second pass over args.
    const int needed = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    // A formatting error is recorded like a failed write; as Printf returns nothing, it shows in
    // HasFailed and Close.
    if (needed < 0)
        m_failed = true;
    else if (static_cast<size_t>(needed) < sizeof(small))
        WriteText(small, static_cast<size_t>(needed));
    else
    {
        // needed leaves out the terminator: 1023 characters still fit the small buffer, while 1024
        // come here and take 1025 bytes.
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
    // Offsets count bytes as written, so in text mode a line end takes two.
    return std::fseek(m_file, offset, kWhence[origin]) == 0;
}

int32_t COutputFile::Tell()
{
    if (!m_file)
        return -1;
    return static_cast<int32_t>(std::ftell(m_file));
}

bool WriteWholeFileKeepingPrevious(const char* name, const char* folder, const void* data, uint32_t size,
                                   const char* logPrefix)
{
    COutputFile file;
    // Close belongs in the chain because only its result tells that the new file took the target's
    // place. After a failed fwrite it is skipped here, and the destructor's Close then sees
    // m_failed.
    const bool written = file.Open(name, true, nullptr, folder) && file.Write(data, size) && file.Close();
    if (!written)
        ConsolePrint(COLOR_RED, "%s%s could not be written; the previous file is kept", logPrefix, name);
    return written;
}
