// The input handle: one file of any mount (folder, ZIP or ZAP) read through the stream
// the file system opens for it, and the formatted reader behind every text format of
// the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class CFileStream;
class CScanfReader;

// One destination of CInputFile::Scanf. The destination's own type decides what is
// stored (a "%hd" into an int32_t stores 32 bits), and text destinations carry their
// capacity, so a word longer than its buffer is cut to fit instead of running past it.
// A plain char* is refused at compile time: pass an array, a std::string or
// ScanfChars(buffer, size).
struct ScanfTarget
{
    enum class Kind : uint8_t
    {
        None,
        Int16,
        UInt16,
        Int32,
        UInt32,
        Float,
        Double,
        Chars,
        String,
    };

    ScanfTarget() = default;
    ScanfTarget(int16_t* value) : kind(Kind::Int16), pointer(value) {}
    ScanfTarget(uint16_t* value) : kind(Kind::UInt16), pointer(value) {}
    ScanfTarget(int32_t* value) : kind(Kind::Int32), pointer(value) {}
    ScanfTarget(uint32_t* value) : kind(Kind::UInt32), pointer(value) {}
    ScanfTarget(float* value) : kind(Kind::Float), pointer(value) {}
    ScanfTarget(double* value) : kind(Kind::Double), pointer(value) {}
    ScanfTarget(std::string* text) : kind(Kind::String), pointer(text) {}
    template <size_t N> ScanfTarget(char (&text)[N]) : kind(Kind::Chars), pointer(text), size(N) {}

    Kind kind = Kind::None;
    void* pointer = nullptr;
    // Bytes of a Chars buffer, the terminating NUL included.
    size_t size = 0;
};

// A text destination given by pointer and size.
inline ScanfTarget ScanfChars(char* buffer, size_t size)
{
    ScanfTarget target;
    target.kind = ScanfTarget::Kind::Chars;
    target.pointer = buffer;
    target.size = buffer ? size : 0;
    return target;
}

class CInputFile
{
public:
    // Whether the game is playing (not loading or starting), asked at every Open so that
    // files opened during play are logged as "Runtime file access". Installed by the
    // game at start-up; unset, no open counts as one.
    using RuntimeAccessQuery = bool (*)();
    static void SetRuntimeAccessQuery(RuntimeAccessQuery query);
    static RuntimeAccessQuery GetRuntimeAccessQuery();

    CInputFile();
    // Opens when a name is given. A null extension or location means none.
    CInputFile(const char* name, bool binary, const char* extension = nullptr,
               const char* location = nullptr);
    ~CInputFile();
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    // Resolves (name, extension, location) through gFileSystem and opens it; on failure
    // the handle is left closed and false returned.
    bool Open(const char* name, bool binary, const char* extension = nullptr, const char* location = nullptr);
    void Close();

    bool IsOpen() const;
    bool IsEof();
    // Size of the file in bytes; 0 when closed.
    int32_t GetSize() const;
    // -1 when closed.
    int32_t Tell();
    // origin 0 start, 1 current position, 2 end. A target before the start or past the end
    // fails; the end itself is allowed.
    bool Seek(int32_t offset, int origin);
    // True only when all n bytes were delivered.
    bool Read(void* buffer, uint32_t n);
    bool ReadChar(char& out)
    {
        int c;
        if (!GetRaw(c))
            return false;
        out = static_cast<char>(c);
        return true;
    }
    // Pushes one character back in front of the input.
    void Unget(int character);
    // One line of at most n - 1 characters, NUL-terminated. LF and CR LF end a line (and are
    // not stored); a lone CR is stored. A longer line is returned in pieces. True when n >= 1.
    bool ReadLine(char* buffer, int32_t n);
    // One UTF-16 (little-endian) line ended by CR; LF units are dropped. n is the buffer's
    // size in bytes. False at the end of the input.
    bool ReadWideLine(char16_t* buffer, int32_t n);
    // The stdio file under a local file; null for archive members and when closed.
    FILE* GetFile();

    // scanf-style formatted read; returns the number of values stored. Conversions: s, d,
    // f (e, E, g, G), c, [set], i, u, x, X, o and n, with "*" to read without storing and an
    // optional width; the size letters h, l and L are accepted and ignored (see
    // ScanfTarget). Whitespace in the format skips any whitespace of the input; any other
    // character must match the next input byte. CR LF in the input reads as one LF.
    template <typename... Targets> int32_t Scanf(const char* format, Targets&&... targets)
    {
        const ScanfTarget list[] = {ScanfTarget(targets)..., ScanfTarget()};
        return ScanfList(format, list, sizeof...(Targets));
    }
    int32_t ScanfList(const char* format, const ScanfTarget* targets, size_t count);

private:
    // Characters given back by the readers. The streams promise only one character of
    // push-back, and a CR LF or a lone CR read ahead may need two.
    static constexpr int kMaxPending = 4;
    // Characters are read from the stream a block at a time into the handle's own buffer:
    // one stream call (and, for a local file, one stdio lock) per block, not per character.
    static constexpr uint32_t kBufferSize = 16 * 1024;

    bool GetRaw(int& c)
    {
        if (m_pendingCount > 0)
        {
            c = static_cast<unsigned char>(m_pending[--m_pendingCount]);
            return true;
        }
        if (m_bufferAt < m_bufferEnd)
        {
            c = static_cast<unsigned char>(m_buffer[m_bufferAt++]);
            return true;
        }
        return Refill(c);
    }
    // Fills the empty buffer from the stream and takes its first character.
    bool Refill(int& c);
    void PushRaw(int c)
    {
        if (m_pendingCount < kMaxPending)
            m_pending[m_pendingCount++] = static_cast<char>(c);
    }
    void DropPending() { m_pendingCount = 0; }
    uint32_t Buffered() const { return m_bufferEnd - m_bufferAt; }
    void DropBuffer()
    {
        m_bufferAt = m_bufferEnd = 0;
        m_bufferOrigin = -1;
    }
    // Puts the stream back where the reader stands, giving up what was buffered ahead.
    void ReturnBuffered();
    // ScanfList's walk of a whole format, kept apart so that the single conversions it
    // takes on its own do not pay for the walk's frame.
    int32_t ScanFormat(CScanfReader& in, const char* format, const ScanfTarget* targets, size_t count);

    CFileStream* m_stream;
    char m_pending[kMaxPending];
    int m_pendingCount = 0;
    std::unique_ptr<char[]> m_buffer;
    uint32_t m_bufferAt = 0;
    uint32_t m_bufferEnd = 0;
    // The stream position of the buffer's first byte; -1 when no block is buffered.
    long m_bufferOrigin = -1;

    friend class CScanfReader;
};
