// Compressed stream files over zlib's raw deflate: the two size words, a gzip header and
// trailer written by hand, and a reader bounded by the member's end so that a stream
// opened inside a larger file never reads into what follows it.
#include "files/CzFile.h"
#include "core/ByteOrder.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/types.h>
#include <zlib.h>

namespace czfile
{
// Size of both stream buffers. DoFlush and czsetparams work out the pending output as kBufferSize
// minus avail_out, so outBuffer must be allocated with exactly this size.
constexpr unsigned kBufferSize = 16384;
constexpr size_t kMaxModeLength = 80;
constexpr int kPrintfBufferSize = 4096;
constexpr int kDefaultMemLevel = 8;

const unsigned char kMagic[2] = {0x1f, 0x8b};
// Header flag bits.
constexpr int kHeadCrc = 0x02;
constexpr int kExtraField = 0x04;
constexpr int kOrigName = 0x08;
constexpr int kComment = 0x10;
// CheckHeader refuses a header with any of these bits set: fields it doesn't know how to skip
// would otherwise be taken for compressed data.
constexpr int kReserved = 0xE0;
constexpr unsigned char kOsCode = 0x0b;

// Errors after which a reading stream delivers nothing more.
bool IsHardError(int code)
{
    // Z_BUF_ERROR is negative but only means that inflate could make no progress, as at the end of
    // a truncated member. czread then returns the bytes it did get instead of -1.
    return code < 0 && code != Z_BUF_ERROR;
}
} // namespace czfile

// State of one open stream, reading or writing but not both. On disk a stream is two 32-bit
// little-endian words (unpacked size, then the byte count of all that follows), a 10-byte gzip
// header when written here, raw deflate data, and a trailer of checksum and unpacked size.
struct czFile_s
{
    // The zeroed allocator members make zlib use its own allocation functions. total_in (writing)
    // and total_out (reading) double as the uncompressed position that czseek reports.
    z_stream stream{};
    // Set once zlib's init call has succeeded; Destroy ends the deflater or inflater only then.
    bool streamReady = false;
    // Last zlib code, or Z_ERRNO for a file failure. Z_STREAM_END is kept here as well, which
    // makes further czread calls return 0.
    int error = Z_OK;
    // A bad header stays a data error through rewinds.
    int headerError = Z_OK;
    // Set when a refill brings nothing or when the trailer has been dealt with. It concerns the
    // input, so the inflater may still hold output when it becomes true.
    bool eof = false;
    FILE* file = nullptr;
    // Reading: bytes fetched from the file but not yet consumed. Writing: allocated by czseek on
    // first use as a block of zeros.
    std::unique_ptr<unsigned char[]> inBuffer;
    // Writing: deflated bytes waiting for the file. Reading: allocated by czseek on first use, as
    // a place to throw away skipped data.
    std::unique_ptr<unsigned char[]> outBuffer;
    // Running CRC-32 of the uncompressed bytes, compared with the trailer when reading and stored
    // there when writing.
    uLong crc = 0;
    // Holds the text czerror returns, so that pointer is good until the next czerror call that
    // builds a message, or until the stream is closed.
    std::string message;
    std::string name;
    // The member doesn't start with the gzip magic; czread copies its bytes without inflating and
    // czseek moves the file position directly.
    bool transparent = false;
    // 'r' or 'w'; an 'a' in the mode string also gives 'w'. 0 means that no direction was named,
    // and Open fails.
    char mode = 0;
    // Reading: file position of the first byte after the header. Writing: 18 past the words.
    int64_t start = 0;
    // Writing: where the two size words begin, so that czclose can go back and fill them in.
    int64_t sizeWordsPosition = 0;
    uint32_t storedSize = 0;
    // Reading: no read from the file goes at or beyond this position.
    int64_t memberEnd = 0;
    // Reading: where the next fread reads.
    int64_t filePosition = 0;
};

namespace czfile
{
// Reads what is left of the member, up to wanted bytes.
size_t ReadBounded(czFile s, unsigned char* out, size_t wanted)
{
    // The bound is taken from the tracked filePosition, so whoever moves the file must update that
    // field too. With memberEnd 126 and filePosition 120, a request for 16384 bytes is cut to 6.
    const int64_t left = s->memberEnd - s->filePosition;
    if (left <= 0)
        return 0;
    if (static_cast<int64_t>(wanted) > left)
        wanted = static_cast<size_t>(left);
    const size_t got = std::fread(out, 1, wanted, s->file);
    s->filePosition += static_cast<int64_t>(got);
    // A short read is a normal result; only a read that gave nothing while the file reports an
    // error becomes Z_ERRNO.
    if (got == 0 && std::ferror(s->file))
        s->error = Z_ERRNO;
    return got;
}

// Refills an empty input buffer; sets the end-of-input flag when nothing came.
// next_in is left alone when nothing came, so a header byte can still be given back.
void FillInput(czFile s)
{
    const size_t got = ReadBounded(s, s->inBuffer.get(), kBufferSize);
    if (got == 0)
    {
        s->stream.avail_in = 0;
        s->eof = true;
        return;
    }
    s->stream.next_in = s->inBuffer.get();
    s->stream.avail_in = static_cast<uInt>(got);
}

// Next input byte as 0 to 255, or -1 at the end of the member. Once eof is set the file isn't
// tried again.
int GetByte(czFile s)
{
    if (s->stream.avail_in == 0)
    {
        if (s->eof)
            return -1;
        FillInput(s);
        if (s->stream.avail_in == 0)
            return -1;
    }
    s->stream.avail_in--;
    return *s->stream.next_in++;
}

// Reads a 32-bit little-endian trailer word byte by byte, since it may straddle a buffer refill.
// value stays untouched if the input ends within the word.
bool GetLong(czFile s, uint32_t& value)
{
    unsigned char bytes[4];
    for (unsigned char& b : bytes)
    {
        const int c = GetByte(s);
        if (c < 0)
            return false;
        b = static_cast<unsigned char>(c);
    }
    value = GetLe32(bytes);
    return true;
}

// Reads the gzip header at the start of the member. The input buffer is empty when this
// runs, so bytes given back are still in front of next_in.
void CheckHeader(czFile s)
{
    for (int i = 0; i < 2; ++i)
    {
        const int c = GetByte(s);
        if (c != kMagic[i])
        {
            // Not a gzip member: its bytes are read as they are.
            if (i != 0)
            {
                // The first byte matched and was consumed, so it goes back. The second goes back
                // below only if there was one: a member holding just 0x1f ends up with avail_in 1.
                s->stream.avail_in++;
                s->stream.next_in--;
            }
            if (c >= 0)
            {
                s->stream.avail_in++;
                s->stream.next_in--;
            }
            // Whatever bytes the member has are its data, even a lone 0x1f.
            s->transparent = s->stream.avail_in != 0;
            // Nothing to give back means an empty member. Z_STREAM_END makes the first czread
            // return 0 instead of passing no input to the inflater.
            s->error = s->stream.avail_in != 0 ? Z_OK : Z_STREAM_END;
            return;
        }
    }
    const int method = GetByte(s);
    const int flags = GetByte(s);
    // Missing bytes arrive as -1, so a member that ends after the magic fails here too.
    if (method != Z_DEFLATED || flags < 0 || (flags & kReserved) != 0)
    {
        s->error = Z_DATA_ERROR;
        s->headerError = Z_DATA_ERROR;
        return;
    }
    // Modification time, extra flags and operating system.
    for (int i = 0; i < 6; ++i)
        GetByte(s);
    if (flags & kExtraField)
    {
        const int low = GetByte(s);
        const int high = GetByte(s);
        if (low >= 0 && high >= 0)
        {
            // The length is two bytes, low first: 0x34 then 0x12 skips 0x1234 = 4660 bytes. The
            // GetByte test ends the loop early when the input runs out.
            for (int length = low | (high << 8); length > 0 && GetByte(s) >= 0; --length)
            {
            }
        }
    }
    if (flags & kOrigName)
    {
        int c;
        // Skips the zero-terminated name; the -1 at the end of input also stops the loop.
        do
            c = GetByte(s);
        while (c > 0);
    }
    if (flags & kComment)
    {
        int c;
        do
            c = GetByte(s);
        while (c > 0);
    }
    if (flags & kHeadCrc)
    {
        GetByte(s);
        GetByte(s);
    }
    // eof is set only by an attempt to read past the last byte, so it means here that the header
    // was cut short. A header that ends exactly with the buffered bytes passes.
    s->error = s->eof ? Z_DATA_ERROR : Z_OK;
    if (s->eof)
        s->headerError = Z_DATA_ERROR;
}

// Frees everything; the answer is the stream's negative error or that of ending zlib and
// closing the file.
int Destroy(czFile s)
{
    int result = Z_OK;
    if (s->streamReady)
        result = s->mode == 'w' ? deflateEnd(&s->stream) : inflateEnd(&s->stream);
    if (s->file && std::fclose(s->file) != 0 && errno != ESPIPE)
        result = Z_ERRNO;
    // An error remembered by the stream outranks the results of closing. Z_STREAM_END is positive
    // and so doesn't count as one.
    if (s->error < 0)
        result = s->error;
    // s is gone after this; callers that hold it in a unique_ptr must release it first.
    delete s;
    return result;
}

bool WriteAll(czFile s, const void* data, size_t n)
{
    if (n == 0 || std::fwrite(data, 1, n, s->file) == n)
        return true;
    s->error = Z_ERRNO;
    return false;
}

// Writes the deflater's output until it has nothing more for this flush mode.
int DoFlush(czFile s, int flush)
{
    if (!s || s->mode != 'w')
        return Z_STREAM_ERROR;
    // czwrite has already given the deflater its input, so the deflate calls below only drain what
    // it holds inside.
    s->stream.avail_in = 0;
    bool done = false;
    for (;;)
    {
        const unsigned length = kBufferSize - s->stream.avail_out;
        if (length != 0)
        {
            if (!WriteAll(s, s->outBuffer.get(), length))
                return Z_ERRNO;
            s->stream.next_out = s->outBuffer.get();
            s->stream.avail_out = kBufferSize;
        }
        if (done)
            break;
        s->error = deflate(&s->stream, flush);
        // A second flush in a row has nothing to do; that is no error.
        if (length == 0 && s->error == Z_BUF_ERROR)
            s->error = Z_OK;
        // Output space left over means the deflater has no more to give. The loop still takes one
        // more turn, because the bytes this call produced are written at its top.
        done = s->stream.avail_out != 0 || s->error == Z_STREAM_END;
        if (s->error != Z_OK && s->error != Z_STREAM_END)
            break;
    }
    return s->error == Z_STREAM_END ? Z_OK : s->error;
}

// Opens by path when descriptor is negative, otherwise by descriptor, in which case path isn't
// used. Returns null on failure. A reading stream comes back with its size words and gzip header
// consumed; a writing one has placeholders for the words and a finished header in the file.
czFile Open(const char* path, const char* mode, int descriptor)
{
    if (!mode)
        return nullptr;
    std::unique_ptr<czFile_s> s(new czFile_s);
    int level = Z_DEFAULT_COMPRESSION;
    int strategy = Z_DEFAULT_STRATEGY;
    char fopenMode[kMaxModeLength + 1] = {};
    size_t modeLength = 0;
    for (const char* p = mode; *p; ++p)
    {
        if (*p == 'r')
            s->mode = 'r';
        if (*p == 'w' || *p == 'a')
            s->mode = 'w';
        // Digits, 'f' and 'h' set up the deflater and are kept from fopen; "wb9" opens the file as
        // "wb" with level 9. The last digit wins, and characters beyond kMaxModeLength are
        // dropped.
        if (*p >= '0' && *p <= '9')
            level = *p - '0';
        else if (*p == 'f')
            strategy = Z_FILTERED;
        else if (*p == 'h')
            strategy = Z_HUFFMAN_ONLY;
        else if (modeLength < kMaxModeLength)
            fopenMode[modeLength++] = *p;
    }
    if (s->mode == 0)
        return nullptr;

    s->crc = crc32(0L, Z_NULL, 0);
    if (s->mode == 'w')
    {
        // Negative window bits select raw deflate without zlib's own wrapper, as the gzip header
        // and trailer are written separately.
        if (deflateInit2(&s->stream, level, Z_DEFLATED, -MAX_WBITS, kDefaultMemLevel, strategy) != Z_OK)
            return nullptr;
        s->streamReady = true;
        s->outBuffer.reset(new unsigned char[kBufferSize]);
        s->stream.next_out = s->outBuffer.get();
    }
    else
    {
        s->inBuffer.reset(new unsigned char[kBufferSize]);
        s->stream.next_in = s->inBuffer.get();
        if (inflateInit2(&s->stream, -MAX_WBITS) != Z_OK)
            return nullptr;
        s->streamReady = true;
    }
    s->stream.avail_out = kBufferSize;

    if (descriptor < 0)
    {
        s->name = path;
        s->file = std::fopen(path, fopenMode);
    }
    else
    {
        char name[32];
        std::snprintf(name, sizeof(name), "<fd:%d>", descriptor);
        s->name = name;
        s->file = fdopen(descriptor, fopenMode);
    }
    if (!s->file)
    {
        // Letting the unique_ptr delete the object would leave zlib's state allocated. Destroy
        // ends zlib and deletes the object itself, hence the release.
        Destroy(s.release());
        return nullptr;
    }

    // A descriptor may already stand inside a larger file, so positions count from here. Where the
    // position can't be told, 0 is used.
    int64_t origin = ftello(s->file);
    if (origin < 0)
        origin = 0;
    if (s->mode == 'w')
    {
        s->sizeWordsPosition = origin;
        // Both words 0 until czclose fills them in, then the gzip header.
        const unsigned char head[18] = {
            0, 0, 0, 0, 0, 0, 0, 0, kMagic[0], kMagic[1], Z_DEFLATED, 0, 0, 0, 0, 0, 0, kOsCode,
        };
        if (!WriteAll(s.get(), head, sizeof(head)))
        {
            Destroy(s.release());
            return nullptr;
        }
        s->start = 18;
        return s.release();
    }

    // A file too short for its two words reads as an empty member.
    unsigned char words[8] = {};
    const size_t got = std::fread(words, 1, sizeof(words), s->file);
    s->filePosition = origin + static_cast<int64_t>(got);
    if (got == sizeof(words))
    {
        s->storedSize = GetLe32(words);
        // The second word counts from just after the words: at origin 0 with a value of 118, the
        // member ends at 8 + 118 = 126.
        s->memberEnd = s->filePosition + GetLe32(words + 4);
    }
    else
        s->memberEnd = s->filePosition;
    CheckHeader(s.get());
    // The buffer has usually read ahead of the header, so the unread bytes are subtracted. If a
    // 118-byte member was read whole to position 126 and a 10-byte header was used, avail_in is
    // 108 and start is 18. For a transparent member start is its first byte.
    s->start = s->filePosition - s->stream.avail_in;
    return s.release();
}
} // namespace czfile

czFile czopen(const char* path, const char* mode)
{
    if (!path)
        return nullptr;
    return czfile::Open(path, mode, -1);
}

czFile czdopen(int descriptor, const char* mode)
{
    if (descriptor < 0)
        return nullptr;
    return czfile::Open(nullptr, mode, descriptor);
}

// Returns the number of uncompressed bytes delivered, 0 at the end, or a negative value on
// failure. A count below length means that the input ended.
int czread(czFile s, void* buffer, unsigned length)
{
    if (!s || s->mode != 'r')
        return Z_STREAM_ERROR;
    if (czfile::IsHardError(s->error))
        return -1;
    if (s->error == Z_STREAM_END)
        return 0;
    if (!buffer)
        return Z_STREAM_ERROR;
    if (length > INT_MAX)
        length = INT_MAX;

    // The checksum runs over the caller's buffer, so crcStart marks the first delivered byte not
    // yet included in it.
    Bytef* begin = static_cast<Bytef*>(buffer);
    Bytef* crcStart = begin;
    s->stream.next_out = begin;
    s->stream.avail_out = length;
    while (s->stream.avail_out != 0)
    {
        if (s->transparent)
        {
            uInt n = s->stream.avail_in;
            if (n > s->stream.avail_out)
                n = s->stream.avail_out;
            if (n > 0)
            {
                std::memcpy(s->stream.next_out, s->stream.next_in, n);
                s->stream.next_out += n;
                s->stream.next_in += n;
                s->stream.avail_out -= n;
                s->stream.avail_in -= n;
            }
            if (s->stream.avail_out > 0)
            {
                // What the buffer couldn't supply is read straight into the caller's memory,
                // without passing through inBuffer.
                const size_t got = czfile::ReadBounded(s, s->stream.next_out, s->stream.avail_out);
                s->stream.next_out += got;
                s->stream.avail_out -= static_cast<uInt>(got);
            }
            const unsigned delivered = length - s->stream.avail_out;
            s->stream.total_in += delivered;
            s->stream.total_out += delivered;
            if (delivered == 0)
                s->eof = true;
            if (s->error == Z_ERRNO)
                return -1;
            return static_cast<int>(delivered);
        }
        if (s->stream.avail_in == 0 && !s->eof)
        {
            czfile::FillInput(s);
            if (s->error == Z_ERRNO)
                break;
        }
        s->error = inflate(&s->stream, Z_NO_FLUSH);
        // The inflater asks for a preset dictionary, which this reader has no way to supply, so
        // the data counts as damaged.
        if (s->error == Z_NEED_DICT)
            s->error = Z_DATA_ERROR;
        if (s->error == Z_STREAM_END)
        {
            // The checksum must include the last bytes before it is compared with the trailer.
            // Moving crcStart on makes the crc32 call after the loop cover zero bytes instead of
            // counting them twice.
            s->crc = crc32(s->crc, crcStart, static_cast<uInt>(s->stream.next_out - crcStart));
            crcStart = s->stream.next_out;
            uint32_t storedCrc = 0;
            uint32_t storedLength = 0;
            // The member ends here: one member per stream, nothing after it is looked at.
            if (!czfile::GetLong(s, storedCrc) || storedCrc != static_cast<uint32_t>(s->crc) ||
                !czfile::GetLong(s, storedLength))
                s->error = Z_DATA_ERROR;
            s->eof = true;
        }
        if (s->error != Z_OK || s->eof)
            break;
    }
    s->crc = crc32(s->crc, crcStart, static_cast<uInt>(s->stream.next_out - crcStart));
    // Bytes that failed their check are not handed out as good ones.
    if (czfile::IsHardError(s->error))
        return -1;
    return static_cast<int>(length - s->stream.avail_out);
}

// The next byte as 0 to 255; -1 stands for both end and failure, which czerror can tell apart.
int czgetc(czFile file)
{
    unsigned char c;
    return czread(file, &c, 1) == 1 ? c : -1;
}

// Reads up to length - 1 characters and keeps the newline. A last line without one is still
// returned; null comes back when nothing could be read. A length of 1 yields an empty text without
// reading.
char* czgets(czFile file, char* buffer, int length)
{
    if (!buffer || length < 1)
        return nullptr;
    char* out = buffer;
    while (--length > 0 && czread(file, out, 1) == 1 && *out++ != '\n')
    {
    }
    *out = '\0';
    return out == buffer && length > 0 ? nullptr : buffer;
}

// Returns how many bytes the deflater accepted; fewer than length means a failure unless length
// exceeded INT_MAX. Accepted bytes may stay in the deflater or outBuffer until a flush or czclose.
int czwrite(czFile s, const void* buffer, unsigned length)
{
    if (!s || s->mode != 'w')
        return Z_STREAM_ERROR;
    if (length == 0)
        return 0;
    if (!buffer)
        return Z_STREAM_ERROR;
    if (length > INT_MAX)
        length = INT_MAX;
    s->stream.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    s->stream.avail_in = length;
    while (s->stream.avail_in != 0)
    {
        if (s->stream.avail_out == 0)
        {
            s->stream.next_out = s->outBuffer.get();
            if (!czfile::WriteAll(s, s->outBuffer.get(), czfile::kBufferSize))
                break;
            s->stream.avail_out = czfile::kBufferSize;
        }
        s->error = deflate(&s->stream, Z_NO_FLUSH);
        if (s->error != Z_OK)
            break;
    }
    const unsigned taken = length - s->stream.avail_in;
    // Only what the deflater took belongs to the member's checksum.
    s->crc = crc32(s->crc, static_cast<const Bytef*>(buffer), taken);
    // The input pointer refers to the caller's memory, so nothing may be left over for a later
    // deflate call.
    s->stream.avail_in = 0;
    return static_cast<int>(taken);
}

// The formatted text is cut to 4095 characters, the buffer less its terminator.
int czprintf(czFile file, const char* format, ...)
{
    if (!format)
        return 0;
    char text[czfile::kPrintfBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    const size_t length = std::strlen(text);
    if (length == 0)
        return 0;
    return czwrite(file, text, static_cast<unsigned>(length));
}

// Returns the byte as written, 0 to 255: passing -1 writes and returns 255.
int czputc(czFile file, int character)
{
    unsigned char c = static_cast<unsigned char>(character);
    return czwrite(file, &c, 1) == 1 ? c : -1;
}

int czputs(czFile file, const char* text)
{
    if (!text)
        return Z_STREAM_ERROR;
    return czwrite(file, text, static_cast<unsigned>(std::strlen(text)));
}

int czflush(czFile s, int flush)
{
    // DoFlush refuses null and reading streams, so s may be used after this check.
    const int result = czfile::DoFlush(s, flush);
    if (result != Z_OK)
        return result;
    std::fflush(s->file);
    return s->error == Z_STREAM_END ? Z_OK : s->error;
}

int czsetparams(czFile s, int level, int strategy)
{
    if (!s || s->mode != 'w')
        return Z_STREAM_ERROR;
    // deflateParams first flushes what was written with the old parameters, and gives
    // Z_BUF_ERROR, changing nothing, when that does not fit the output space left. Each
    // retry starts with an empty output buffer, so it always gets further.
    for (;;)
    {
        const unsigned pending = czfile::kBufferSize - s->stream.avail_out;
        if (pending != 0)
        {
            if (!czfile::WriteAll(s, s->outBuffer.get(), pending))
                return Z_ERRNO;
            s->stream.next_out = s->outBuffer.get();
            s->stream.avail_out = czfile::kBufferSize;
        }
        const int result = deflateParams(&s->stream, level, strategy);
        // Z_BUF_ERROR with the output buffer still empty means that the call produced nothing, so
        // trying again couldn't help.
        if (result != Z_BUF_ERROR || s->stream.avail_out == czfile::kBufferSize)
            return result;
    }
}

// Offsets count uncompressed bytes, and SEEK_END isn't supported. Returns the new position or -1.
long czseek(czFile s, long offset, int whence)
{
    if (!s || (whence != SEEK_SET && whence != SEEK_CUR) || s->error == Z_ERRNO || s->error == Z_DATA_ERROR)
        return -1L;

    if (s->mode == 'w')
    {
        // Turns the target into a distance from the current position; data already compressed
        // can't be revisited, so a negative distance fails. The gap is filled with zeros: at 100,
        // seeking to 250 writes 150 of them.
        if (whence == SEEK_SET)
            offset -= static_cast<long>(s->stream.total_in);
        if (offset < 0)
            return -1L;
        if (!s->inBuffer)
        {
            s->inBuffer.reset(new unsigned char[czfile::kBufferSize]);
            std::memset(s->inBuffer.get(), 0, czfile::kBufferSize);
        }
        while (offset > 0)
        {
            const unsigned size = offset < static_cast<long>(czfile::kBufferSize)
                                      ? static_cast<unsigned>(offset)
                                      : czfile::kBufferSize;
            const int taken = czwrite(s, s->inBuffer.get(), size);
            if (taken <= 0)
                return -1L;
            offset -= taken;
        }
        return static_cast<long>(s->stream.total_in);
    }

    if (whence == SEEK_CUR)
        offset += static_cast<long>(s->stream.total_out);
    if (offset < 0)
        return -1L;

    if (s->transparent)
    {
        s->stream.avail_in = 0;
        s->stream.next_in = s->inBuffer.get();
        s->eof = false;
        if (fseeko(s->file, s->start + offset, SEEK_SET) < 0)
            return -1L;
        s->filePosition = s->start + offset;
        s->stream.total_in = s->stream.total_out = static_cast<uLong>(offset);
        return offset;
    }

    // Inflating goes only forward. A target ahead leaves the difference to skip; one behind
    // restarts at the member's first data byte and skips the whole offset. From 1000, seeking to
    // 400 rewinds and discards 400 bytes.
    if (static_cast<uLong>(offset) >= s->stream.total_out)
        offset -= static_cast<long>(s->stream.total_out);
    else if (czrewind(s) < 0)
        return -1L;
    if (offset != 0 && !s->outBuffer)
        s->outBuffer.reset(new unsigned char[czfile::kBufferSize]);
    while (offset > 0)
    {
        const unsigned size = offset < static_cast<long>(czfile::kBufferSize) ? static_cast<unsigned>(offset)
                                                                              : czfile::kBufferSize;
        const int got = czread(s, s->outBuffer.get(), size);
        // Running out of data before the target is a failure; the position isn't clamped to the
        // end.
        if (got <= 0)
            return -1L;
        offset -= got;
    }
    return static_cast<long>(s->stream.total_out);
}

long cztell(czFile file)
{
    return czseek(file, 0L, SEEK_CUR);
}

int czrewind(czFile s)
{
    if (!s || s->mode != 'r')
        return -1;
    s->error = s->headerError;
    s->eof = false;
    s->stream.avail_in = 0;
    s->stream.next_in = s->inBuffer.get();
    s->crc = crc32(0L, Z_NULL, 0);
    // Also sets total_in and total_out back to 0, which czseek relies on when it skips forward
    // after a rewind.
    inflateReset(&s->stream);
    if (fseeko(s->file, s->start, SEEK_SET) != 0)
        return -1;
    s->filePosition = s->start;
    return 0;
}

int czeof(czFile s)
{
    return (s && s->mode == 'r') ? s->eof : 0;
}

// Finishing has a fixed order: the deflater's last output, the trailer, then the size words, which
// need the final length. If the final flush fails, the words stay 0 and a reader sees an empty
// member. The stream is destroyed whatever happens.
int czclose(czFile s)
{
    if (!s)
        return Z_STREAM_ERROR;
    if (s->mode == 'w')
    {
        if (czfile::DoFlush(s, Z_FINISH) == Z_OK)
        {
            unsigned char trailer[8];
            PutLe32(trailer, static_cast<uint32_t>(s->crc));
            PutLe32(trailer + 4, static_cast<uint32_t>(s->stream.total_in));
            if (czfile::WriteAll(s, trailer, sizeof(trailer)))
            {
                const int64_t end = ftello(s->file);
                unsigned char words[8];
                PutLe32(words, static_cast<uint32_t>(s->stream.total_in));
                // The count leaves out the 8 bytes of the words themselves. With the words at 0
                // and 100 bytes of deflate data, end is 8 + 10 + 100 + 8 = 126 and the word is
                // 118.
                PutLe32(words + 4, static_cast<uint32_t>(end - s->sizeWordsPosition - 8));
                if (end >= 0 && fseeko(s->file, s->sizeWordsPosition, SEEK_SET) == 0)
                {
                    if (czfile::WriteAll(s, words, sizeof(words)))
                        fseeko(s->file, end, SEEK_SET);
                }
                else
                    s->error = Z_ERRNO;
            }
        }
    }
    return czfile::Destroy(s);
}

const char* czerror(czFile s, int* errorCode)
{
    if (!s)
    {
        if (errorCode)
            *errorCode = Z_STREAM_ERROR;
        return zError(Z_STREAM_ERROR);
    }
    if (errorCode)
        *errorCode = s->error;
    if (s->error == Z_OK)
        return "";
    const char* text = s->stream.msg;
    if (!text || !*text)
        text = zError(s->error);
    s->message = s->name + ": " + text;
    return s->message.c_str();
}

// The unpacked size from the first word, known right after opening without inflating anything; 0
// when the file was too short to hold both words.
uint32_t czstoredsize(czFile s)
{
    return (s && s->mode == 'r') ? s->storedSize : 0;
}
