// Compressed stream files: the two size words, reading back, members inside larger
// files, seeking, and damaged members. Compressed bytes are never compared: they depend
// on the zlib version.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "TestFiles.h"
#include "files/CzFile.h"

namespace fs = std::filesystem;

namespace czfiletest
{
using Bytes = std::vector<unsigned char>;

// The word is read low byte first, so the bytes 3, 0, 0, 0 give 3. The top byte is cast before its
// shift because a byte of 0x80 or more, promoted to a signed int, would overflow at 24 bits.
// Nothing checks the range: four bytes must exist from at onward.
uint32_t Word(const Bytes& bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// The inverse of Word: it overwrites four bytes that must already exist and does not grow the
// vector. For 5000, which is 0x1388, it stores 0x88, 0x13, 0, 0.
void PutWord(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Text that compresses, but not to nothing.
std::string SampleText(size_t size)
{
    std::string text;
    // The fixed start value makes every call produce the same text, so a shorter sample is a
    // prefix of a longer one.
    uint32_t x = 12345;
    while (text.size() < size)
    {
        x = x * 1103515245u + 12345u;
        text += "line " + std::to_string((x >> 16) % 1000) + " of the sample\n";
    }
    // The loop stops at the first line that reaches the size, so the cut may fall in the middle of
    // a line.
    text.resize(size);
    return text;
}

// Repeatable noise that deflate can hardly shrink; the same seed gives the same bytes. Each byte
// comes from the top of the state because the low bits of such a generator repeat after short
// cycles.
Bytes RandomBytes(size_t size, uint32_t seed)
{
    Bytes bytes(size);
    for (auto& b : bytes)
    {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(seed >> 24);
    }
    return bytes;
}

// A gzip member built by hand, with the header fields the writer never uses.
Bytes HandMadeMember(const std::string& data, int flags, int method)
{
    // The fixed ten-byte gzip header: magic, method, flags, four zero time bytes, no extra flags,
    // and 3 for Unix. Method and flags go in unchecked, so callers can build headers that a reader
    // has to refuse.
    Bytes member = {
        0x1f, 0x8b, static_cast<unsigned char>(method), static_cast<unsigned char>(flags), 0, 0, 0, 0, 0, 3};
    // The gzip format fixes the order of the optional parts: extra field, name, comment, header
    // CRC. Swapping these blocks would make a reader skip the wrong bytes. The extra field starts
    // with its own length, 5, low byte first.
    if (flags & 0x04)
    {
        member.insert(member.end(), {5, 0});
        member.insert(member.end(), {'x', 'x', 'x', 'x', 'x'});
    }
    if (flags & 0x08)
        member.insert(member.end(), {'n', 'a', 'm', 'e', 0});
    if (flags & 0x10)
        member.insert(member.end(), {'c', 'o', 'm', 0});
    // These two bytes are not computed from the header, so a reader that verified the header CRC
    // would reject the member.
    if (flags & 0x02)
        member.insert(member.end(), {0x12, 0x34});
    z_stream z{};
    // Negative window bits select raw deflate data without zlib's own header and trailer, because
    // the gzip ones are added by hand here.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream. It covers the worst case for a single Z_FINISH
    // call, which is why one deflate call below is enough and total_out is the final length.
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    member.insert(member.end(), out.begin(), out.end());
    const uint32_t crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    // The gzip trailer is the CRC of the uncompressed data followed by its size, in that order and
    // both low byte first.
    Bytes trailer(8);
    PutWord(trailer, 0, crc);
    PutWord(trailer, 4, static_cast<uint32_t>(data.size()));
    member.insert(member.end(), trailer.begin(), trailer.end());
    return member;
}

// The two words in front of a member.
Bytes WithWords(const Bytes& member, uint32_t storedSize)
{
    // The stored size is the caller's claim and is not checked against the data. The second word
    // counts the member alone, without these eight bytes.
    Bytes file(8);
    PutWord(file, 0, storedSize);
    PutWord(file, 4, static_cast<uint32_t>(member.size()));
    file.insert(file.end(), member.begin(), member.end());
    return file;
}

// Reads until czread stops delivering; the last answer is returned through last.
std::string ReadAll(czFile file, int& last, unsigned chunk = 1000)
{
    std::string data;
    std::vector<char> buffer(chunk);
    // The guard turns a reader that never ends into a failed comparison instead of a hang. If it
    // runs out, last is still positive.
    for (int guard = 0; guard < 100000; ++guard)
    {
        last = czread(file, buffer.data(), chunk);
        // Zero means the end and a negative value an error. Bytes from earlier calls are returned
        // in both cases, so callers look at last to tell them apart.
        if (last <= 0)
            break;
        data.append(buffer.data(), static_cast<size_t>(last));
    }
    return data;
}
} // namespace czfiletest

using namespace czfiletest;

// Gives every test its own temporary folder, so that file names can repeat between tests, and
// offers helpers that move whole files in and out of memory for inspection or damage.
class CzFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = MakeTempFolder("czfile").string();
        // A failure here leaves before m_dir is set. GoogleTest still runs TearDown, which then
        // has an empty path and no folder to remove.
        ASSERT_FALSE(folder.empty());
        m_dir = folder;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string PathOf(const char* name) const { return (m_dir / name).string(); }

    // A file that cannot be opened gives an empty vector, not an error, so callers check the size
    // before they index into it.
    Bytes Load(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Truncating lets a loop reuse one name for all its cases. The stream is flushed and closed
    // when the function returns, so the file can be opened right afterwards.
    void Save(const std::string& path, const Bytes& bytes) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A compressed stream file written through czopen.
    std::string WriteStream(const char* name, const std::string& data, const char* mode = "wb")
    {
        const std::string path = PathOf(name);
        czFile file = czopen(path.c_str(), mode);
        EXPECT_NE(file, nullptr);
        // GoogleTest's ASSERT macros need a void function, so a failed open is recorded by EXPECT
        // and then handled here by hand.
        if (!file)
            return path;
        EXPECT_EQ(czwrite(file, data.data(), static_cast<unsigned>(data.size())),
                  static_cast<int>(data.size()));
        EXPECT_EQ(czclose(file), Z_OK);
        return path;
    }

    fs::path m_dir;
};

TEST_F(CzFileTest, AbcHasItsWordsAndReadsBackThenEnds)
{
    const std::string path = WriteStream("abc.cz", "abc");
    const Bytes bytes = Load(path);
    // Eight bytes of words plus 18, the ten-byte header and eight-byte trailer of gzip. This keeps
    // the indexing below inside the vector.
    ASSERT_GE(bytes.size(), 8u + 18u);
    // The first word is the uncompressed size; the second is the length of everything behind the
    // two words.
    EXPECT_EQ(Word(bytes, 0), 3u);
    EXPECT_EQ(Word(bytes, 4), bytes.size() - 8);
    // The header as written: magic, deflate, no flags, no time, no extra flags, NTFS.
    const Bytes header(bytes.begin() + 8, bytes.begin() + 18);
    EXPECT_EQ(header, (Bytes{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0x0b}));
    // The gzip trailer holds the CRC and the size.
    EXPECT_EQ(Word(bytes, bytes.size() - 8), crc32(0, reinterpret_cast<const Bytef*>("abc"), 3));
    EXPECT_EQ(Word(bytes, bytes.size() - 4), 3u);

    czFile file = czopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(czstoredsize(file), 3u);
    char buffer[100] = {};
    EXPECT_EQ(czread(file, buffer, sizeof(buffer)), 3);
    EXPECT_STREQ(buffer, "abc");
    // The end is lasting: a second read after it gives 0 again and not an error.
    EXPECT_EQ(czread(file, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(czread(file, buffer, sizeof(buffer)), 0);
    // A value that no call returns, so the check below also shows that czerror wrote the code.
    int code = -99;
    EXPECT_STREQ(czerror(file, &code), (path + ": stream end").c_str());
    // The end of the stream is a state and not a failure, so closing still answers Z_OK.
    EXPECT_EQ(code, Z_STREAM_END);
    EXPECT_EQ(czclose(file), Z_OK);
}

TEST_F(CzFileTest, ErrorTexts)
{
    int code = 0;
    // Without a file there is no name to put in front, so the text stands without the "path: "
    // prefix.
    EXPECT_STREQ(czerror(nullptr, &code), "stream error");
    EXPECT_EQ(code, -2);

    const std::string path = WriteStream("a.cz", "payload");
    czFile file = czopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Starting from 99 shows that a healthy file overwrites the code with 0 and does not leave it
    // alone.
    code = 99;
    EXPECT_STREQ(czerror(file, &code), "");
    EXPECT_EQ(code, 0);
    czclose(file);
}

TEST_F(CzFileTest, LargeDataAndTheTextFunctionsRoundTrip)
{
    const std::string text = SampleText(200000);
    const Bytes noise = RandomBytes(70000, 7);
    const std::string path = PathOf("big.cz");
    czFile out = czopen(path.c_str(), "wb9");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(czputs(out, "first line\n"), 11);
    EXPECT_EQ(czprintf(out, "%s %d\n", "value", 42), 9);
    // Formatting to nothing is a success with 0 bytes, distinct from an error.
    EXPECT_EQ(czprintf(out, "%s", ""), 0);
    // Only the low byte is written and returned: 0x1ff becomes 0xff. Reading it back further down
    // must give 255, which has to stay different from the -1 for the end.
    EXPECT_EQ(czputc(out, 0x1ff), 0xff);
    EXPECT_EQ(czwrite(out, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    // A flush in the middle leaves the stream open for the noise that follows and adds nothing to
    // the position.
    EXPECT_EQ(czflush(out, Z_SYNC_FLUSH), Z_OK);
    EXPECT_EQ(czwrite(out, noise.data(), static_cast<unsigned>(noise.size())),
              static_cast<int>(noise.size()));
    // Positions count uncompressed bytes: 11 + 9 + 1 + 200000 + 70000 = 270021, whatever the size
    // on disk.
    EXPECT_EQ(cztell(out), static_cast<long>(11 + 9 + 1 + text.size() + noise.size()));
    // A writer refuses to read even zero bytes. The refusal does not spoil the stream, as the
    // close below still succeeds.
    EXPECT_EQ(czread(out, nullptr, 0), Z_STREAM_ERROR);
    EXPECT_EQ(czclose(out), Z_OK);

    czFile in = czopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(czstoredsize(in), 11 + 9 + 1 + text.size() + noise.size());
    char line[64];
    EXPECT_STREQ(czgets(in, line, sizeof(line)), "first line\n");
    // A short buffer takes what fits and leaves the rest of the line.
    EXPECT_STREQ(czgets(in, line, 4), "val");
    // A size of 1 has room for the terminator alone: the answer is an empty string, not null, and
    // no character is consumed, so the next call continues with "ue 42".
    EXPECT_STREQ(czgets(in, line, 1), "");
    EXPECT_STREQ(czgets(in, line, sizeof(line)), "ue 42\n");
    EXPECT_EQ(czgetc(in), 0xff);
    // Writing to a reader is refused without moving its position; the text that follows is still
    // read whole.
    EXPECT_EQ(czwrite(in, "x", 1), Z_STREAM_ERROR);
    int last = 0;
    const std::string rest = ReadAll(in, last, 20000);
    EXPECT_EQ(last, 0);
    ASSERT_EQ(rest.size(), text.size() + noise.size());
    EXPECT_EQ(rest.substr(0, text.size()), text);
    EXPECT_EQ(0, std::memcmp(rest.data() + text.size(), noise.data(), noise.size()));
    EXPECT_EQ(czgetc(in), -1);
    EXPECT_EQ(czgets(in, line, sizeof(line)), nullptr);
    EXPECT_EQ(czeof(in), 1);
    EXPECT_EQ(czclose(in), Z_OK);
}

TEST_F(CzFileTest, MemberInsideALargerFileStopsAtItsEnd)
{
    const std::string first = SampleText(30000);
    const Bytes member = Load(WriteStream("one.cz", first));
    const Bytes second = Load(WriteStream("two.cz", "a member that must not be read"));

    // The six prefix bytes put the member at offset 6. Another member and 5000 'z' bytes follow
    // directly, so reading too far would show up as extra data.
    Bytes big = {'P', 'R', 'E', 'F', 'I', 'X'};
    big.insert(big.end(), member.begin(), member.end());
    big.insert(big.end(), second.begin(), second.end());
    big.insert(big.end(), 5000, 'z');
    const std::string path = PathOf("big.bin");
    Save(path, big);

    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // czdopen takes the descriptor's current offset as the start of the two words, so the seek has
    // to come first.
    ASSERT_EQ(lseek(fd, 6, SEEK_SET), 6);
    czFile file = czdopen(fd, "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(czstoredsize(file), first.size());
    int last = 0;
    EXPECT_EQ(ReadAll(file, last, 777), first);
    EXPECT_EQ(last, 0);
    // Its name is the descriptor's.
    int code = 0;
    EXPECT_EQ(std::string(czerror(file, &code)), "<fd:" + std::to_string(fd) + ">: stream end");

    // Going back starts again from the member's first byte.
    EXPECT_EQ(czseek(file, 0, SEEK_SET), 0);
    // The first pass ran to the end, so a full second copy shows that seeking back also clears the
    // end state.
    EXPECT_EQ(ReadAll(file, last, 4096), first);
    EXPECT_EQ(czclose(file), Z_OK);

    EXPECT_EQ(czdopen(-1, "rb"), nullptr);
}

TEST_F(CzFileTest, SeekingWhileReading)
{
    const std::string data = SampleText(100000);
    const std::string path = WriteStream("seek.cz", data);
    czFile file = czopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char buffer[64];

    struct Case
    {
        long offset;
        int whence;
        long expected; // position after the seek, -1 for a refusal
    };
    // The order matters, because a successful case reads 64 bytes and moves the start of the next.
    // After 50000 the position is 50064, so 100 more gives 50164; after 10 it is 74, so -5 gives
    // 69. The last case shows that seeking beyond the data, which is refused, does not block a
    // later seek to the start.
    const Case cases[] = {
        {50000, SEEK_SET, 50000}, {100, SEEK_CUR, 50164}, {10, SEEK_SET, 10},    {-5, SEEK_CUR, 69},
        {0, SEEK_END, -1},        {-1, SEEK_SET, -1},     {-1000, SEEK_CUR, -1}, {99990, SEEK_SET, 99990},
        {0, SEEK_SET, 0},         {200000, SEEK_SET, -1}, {0, SEEK_SET, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.offset) + " whence " + std::to_string(c.whence));
        const long at = czseek(file, c.offset, c.whence);
        EXPECT_EQ(at, c.expected);
        // Refused seeks and places with fewer than 64 bytes left are not read: 99990 + 64 is past
        // 100000.
        if (at < 0 || at + 64 > static_cast<long>(data.size()))
            continue;
        ASSERT_EQ(czread(file, buffer, 64), 64);
        EXPECT_EQ(std::string(buffer, 64), data.substr(static_cast<size_t>(at), 64));
        EXPECT_EQ(cztell(file), at + 64);
    }
    EXPECT_EQ(czrewind(file), 0);
    int last = 0;
    EXPECT_EQ(ReadAll(file, last), data);
    czclose(file);
}

TEST_F(CzFileTest, SeekingWhileWritingWritesZeros)
{
    const std::string path = PathOf("gap.cz");
    czFile file = czopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(czwrite(file, "head", 4), 4);
    // A forward seek fills the gap with zeros: from 4 to 40000 that is 39996 bytes, and the next
    // step adds 6.
    EXPECT_EQ(czseek(file, 40000, SEEK_SET), 40000);
    EXPECT_EQ(czseek(file, 6, SEEK_CUR), 40006);
    // Written data cannot be taken back, so going backwards is refused, as are seeking from the
    // end and rewinding. The position stays at 40006, where "tail" then lands, and closing still
    // succeeds.
    EXPECT_EQ(czseek(file, 10, SEEK_SET), -1);
    EXPECT_EQ(czseek(file, 0, SEEK_END), -1);
    EXPECT_EQ(czwrite(file, "tail", 4), 4);
    EXPECT_EQ(czrewind(file), -1);
    EXPECT_EQ(czclose(file), Z_OK);

    czFile in = czopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    int last = 0;
    const std::string data = ReadAll(in, last);
    // 39996 + 6 = 40002 zeros lie between the two words.
    EXPECT_EQ(data, "head" + std::string(40002, '\0') + "tail");
    czclose(in);
}

TEST_F(CzFileTest, ChangingParametersMidStreamKeepsEveryByte)
{
    // Incompressible data leave more pending output than the buffer has room for, which
    // is when the deflater wants a flush before it takes new parameters.
    const std::string path = PathOf("params.cz");
    czFile file = czopen(path.c_str(), "wb1");
    ASSERT_NE(file, nullptr);
    std::string expected;
    // Levels and strategies are paired by index and used in turn, so the 36 rounds go through the
    // six pairs six times. Level 0 stores without compressing.
    const int levels[] = {9, 1, 0, 6, 9, 2};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_DEFAULT_STRATEGY,
                              Z_HUFFMAN_ONLY,     Z_RLE,      Z_DEFAULT_STRATEGY};
    for (int i = 0; i < 36; ++i)
    {
        // The sizes grow from round to round, so the parameter changes meet different amounts of
        // pending output. Noise grows from 7000 to 60585 bytes.
        const std::string text = SampleText(1000 + 97 * i);
        const Bytes noise = RandomBytes(7000 + 1531 * i, 100 + i);
        EXPECT_EQ(czwrite(file, text.data(), static_cast<unsigned>(text.size())),
                  static_cast<int>(text.size()));
        EXPECT_EQ(czwrite(file, noise.data(), static_cast<unsigned>(noise.size())),
                  static_cast<int>(noise.size()));
        expected += text;
        expected.append(reinterpret_cast<const char*>(noise.data()), noise.size());
        SCOPED_TRACE(i);
        EXPECT_EQ(czsetparams(file, levels[i % 6], strategies[i % 6]), Z_OK);
    }
    EXPECT_EQ(czclose(file), Z_OK);

    czFile in = czopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    int last = 0;
    EXPECT_EQ(ReadAll(in, last, 16384), expected);
    EXPECT_EQ(last, 0);
    // Parameters belong to the compressor, so a reader refuses them.
    EXPECT_EQ(czsetparams(in, 5, Z_DEFAULT_STRATEGY), Z_STREAM_ERROR);
    czclose(in);
}

TEST_F(CzFileTest, TruncatedMemberGivesItsBytesThenZero)
{
    const std::string data = SampleText(300000);
    const std::string path = WriteStream("cut.cz", data);
    Bytes bytes = Load(path);
    // The words in front still announce the whole member, so the reader meets the end of the file
    // before the length it was promised.
    bytes.resize(bytes.size() / 2);
    Save(path, bytes);

    czFile file = czopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    int last = -99;
    const std::string got = ReadAll(file, last, 4096);
    // Running out of file ends with 0 and keeps the bytes already decoded, unlike a trailer that
    // fails its check, which gives -1.
    EXPECT_EQ(last, 0);
    EXPECT_GT(got.size(), 1000u);
    EXPECT_LT(got.size(), data.size());
    EXPECT_EQ(got, data.substr(0, got.size()));
    char buffer[16];
    EXPECT_EQ(czread(file, buffer, sizeof(buffer)), 0);
    czclose(file);
}

TEST_F(CzFileTest, DamagedTrailersAndHeadersAreDataErrors)
{
    const std::string data = SampleText(5000);
    const Bytes good = Load(WriteStream("good.cz", data));

    struct Case
    {
        const char* what;
        Bytes file;
    };
    // Changes one bit in the first CRC byte, the eighth from the end, and leaves the data itself
    // intact.
    Bytes badCrc = good;
    badCrc[badCrc.size() - 8] ^= 0x01;
    Bytes noLength = good;
    // Leaves one byte of the four-byte size. The length word is then lowered to match, so the
    // short trailer is the single fault.
    noLength.resize(noLength.size() - 3);
    PutWord(noLength, 4, static_cast<uint32_t>(noLength.size() - 8));
    Bytes shortWord = good;
    PutWord(shortWord, 4, Word(good, 4) - 6); // the member's end cuts the CRC
    // The last two cases fail in the header: gzip defines method 8 for deflate and reserves the
    // flag bit 0x20.
    const Case cases[] = {
        {"CRC mismatch", badCrc},
        {"size word missing", noLength},
        {"CRC beyond the member's end", shortWord},
        {"method 7", WithWords(HandMadeMember(data, 0, 7), 5000)},
        {"reserved flag", WithWords(HandMadeMember(data, 0x20, 8), 5000)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = PathOf("bad.cz");
        Save(path, c.file);
        czFile file = czopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // Larger than the 5000 bytes of data, so the first read already reaches the trailer. A
        // smaller buffer could be filled before the check takes place.
        char buffer[8192];
        // Bytes that fail their check are never handed out as good ones.
        int first = czread(file, buffer, sizeof(buffer));
        EXPECT_EQ(first, -1);
        EXPECT_EQ(czread(file, buffer, sizeof(buffer)), -1);
        EXPECT_EQ(czgetc(file), -1);
        int code = 0;
        czerror(file, &code);
        EXPECT_EQ(code, Z_DATA_ERROR);
        // An ordinary seek is refused while the error stands; czrewind is what clears it.
        EXPECT_EQ(czseek(file, 0, SEEK_SET), -1);
        // A rewind reads the member again and meets the same fault.
        EXPECT_EQ(czrewind(file), 0);
        EXPECT_EQ(czread(file, buffer, sizeof(buffer)), -1);
        // The read after the rewind set the error again, and closing reports it.
        EXPECT_EQ(czclose(file), Z_DATA_ERROR);
    }
}

TEST_F(CzFileTest, OptionalHeaderFieldsAreSkipped)
{
    const std::string data = SampleText(3000);
    // The header CRC, extra field, name and comment are tried one at a time, then together as
    // 0x1e. A field skipped by the wrong length would start the deflate data at the wrong byte.
    for (int flags : {0x00, 0x02, 0x04, 0x08, 0x10, 0x1e})
    {
        SCOPED_TRACE(flags);
        const std::string path = PathOf("flags.cz");
        Save(path, WithWords(HandMadeMember(data, flags, 8), 3000));
        czFile file = czopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        int last = 0;
        EXPECT_EQ(ReadAll(file, last), data);
        EXPECT_EQ(last, 0);
        czclose(file);
    }
}

TEST_F(CzFileTest, PlainAndEmptyMembers)
{
    struct Case
    {
        const char* what;
        Bytes file;
        std::string expected;
    };
    // The length word says 5, so " world" lies outside the member although it is in the file.
    Bytes plain = {0, 0, 0, 0, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    // The length of 1 ends the member between the two magic bytes, so the second one must not be
    // used to recognise gzip.
    Bytes oneMagicByte = {0, 0, 0, 0, 1, 0, 0, 0, 0x1f, 0x8b, 8};
    // 0x1f followed by 'a' is no gzip start, so both bytes must still be delivered, and 'c' is
    // beyond the length of 3.
    Bytes halfMagic = {0, 0, 0, 0, 3, 0, 0, 0, 0x1f, 'a', 'b', 'c'};
    // A length of 0 hides the gzip bytes behind it, and a file too short for its words still opens
    // and reads as empty. The last expected text is in two pieces because "\x1fab" would be taken
    // as one longer hex escape.
    const Case cases[] = {
        {"unfinished stream: both words 0", {0, 0, 0, 0, 0, 0, 0, 0, 0x1f, 0x8b, 8, 0, 0}, ""},
        {"shorter than its words", {3, 0, 0}, ""},
        {"plain bytes end at the member's length", plain, "hello"},
        {"a lone first magic byte is data", oneMagicByte, "\x1f"},
        {"a first magic byte is given back", halfMagic,
         "\x1f"
         "ab"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = PathOf("plain.cz");
        Save(path, c.file);
        czFile file = czopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        int last = -99;
        // Two bytes at a time makes "hello" take three reads, so the member's end falls inside a
        // request.
        EXPECT_EQ(ReadAll(file, last, 2), c.expected);
        EXPECT_EQ(last, 0);
        // Empty members are left out because substr(1) throws on an empty string.
        if (!c.expected.empty())
        {
            // Plain members seek by position within the member.
            EXPECT_EQ(czseek(file, 1, SEEK_SET), 1);
            EXPECT_EQ(ReadAll(file, last), c.expected.substr(1));
            // A plain member accepts a position past its end and then reads 0 bytes, whereas a
            // compressed one refuses such a seek.
            EXPECT_EQ(czseek(file, 100, SEEK_SET), 100);
            char buffer[4];
            EXPECT_EQ(czread(file, buffer, sizeof(buffer)), 0);
        }
        EXPECT_EQ(czclose(file), Z_OK);
    }
}

TEST_F(CzFileTest, OpeningFailures)
{
    EXPECT_EQ(czopen(PathOf("missing.cz").c_str(), "rb"), nullptr);
    // A mode without a direction is refused before the file system is touched, as the next line
    // confirms.
    EXPECT_EQ(czopen(PathOf("nomode.cz").c_str(), "b9"), nullptr);
    EXPECT_FALSE(fs::exists(PathOf("nomode.cz")));
    EXPECT_EQ(czopen(nullptr, "rb"), nullptr);
    EXPECT_EQ(czopen(PathOf("x.cz").c_str(), nullptr), nullptr);
    EXPECT_EQ(czopen((m_dir / "no" / "such" / "folder.cz").string().c_str(), "wb"), nullptr);
    // Without a file each function answers with its own failure value: Z_STREAM_ERROR, -1 for a
    // seek, 0 for czeof and null for czgets.
    EXPECT_EQ(czclose(nullptr), Z_STREAM_ERROR);
    EXPECT_EQ(czread(nullptr, nullptr, 1), Z_STREAM_ERROR);
    EXPECT_EQ(czwrite(nullptr, "a", 1), Z_STREAM_ERROR);
    EXPECT_EQ(czseek(nullptr, 0, SEEK_SET), -1);
    EXPECT_EQ(czeof(nullptr), 0);
    EXPECT_EQ(czflush(nullptr, Z_SYNC_FLUSH), Z_STREAM_ERROR);
    EXPECT_EQ(czsetparams(nullptr, 1, 0), Z_STREAM_ERROR);
    EXPECT_EQ(czgets(nullptr, nullptr, 5), nullptr);
}

// Every truncation and many byte flips of a valid file: the reader reports what it can
// and stops, never crashes and never reads outside the member.
TEST_F(CzFileTest, DamagedFilesNeverCrashOrReadPastTheMember)
{
    // The temporary noise vector lives until the end of this statement, long enough for the string
    // to copy its bytes.
    const std::string data =
        SampleText(1500) + std::string(reinterpret_cast<const char*>(RandomBytes(500, 3).data()), 500);
    const Bytes good = Load(WriteStream("fuzz-good.cz", data));
    const size_t memberLength = good.size() - 8;
    const std::string path = PathOf("fuzz.cz");

    // A truncated file ends where it is cut; a damaged one is followed by bytes that must
    // never be delivered.
    auto check = [&](const Bytes& file, const std::string& what, bool tail)
    {
        Bytes withTail = file;
        // A truncated file gets no tail, since the added bytes would take the place of the missing
        // part of the member.
        if (tail)
            withTail.insert(withTail.end(), 3000, 0xAA);
        Save(path, withTail);
        czFile stream = czopen(path.c_str(), "rb");
        // A failed assertion leaves just this lambda, so the loops go on with the next damage.
        ASSERT_NE(stream, nullptr) << what;
        int last = 0;
        const std::string got = ReadAll(stream, last, 997);
        EXPECT_GE(last, -1) << what;
        EXPECT_LE(last, 0) << what;
        // A run of 64 is looked for because damaged data may decode to single 0xAA bytes by
        // itself.
        EXPECT_EQ(got.find(std::string(64, '\xAA')), std::string::npos) << what << ": bytes after the member";
        // Seeking back and reading again must be just as safe.
        czseek(stream, 0, SEEK_SET);
        // Nothing is compared here: after an error the seek may be refused, and then the read just
        // fails again.
        ReadAll(stream, last, 4096);
        czclose(stream);
    };

    // Both ends are included: the empty file and the whole, undamaged one.
    for (size_t length = 0; length <= good.size(); ++length)
    {
        Bytes cut(good.begin(), good.begin() + static_cast<long>(length));
        check(cut, "cut at " + std::to_string(length), false);
    }
    // The lowest bit, the highest bit, and all bits of a byte.
    const unsigned char flips[] = {0x01, 0x80, 0xFF};
    // The first 40 bytes, which hold the words and the header, are tried one by one, then every
    // seventh. A step of seven starts at the latest 16 bytes before the end and lands at the
    // latest nine before it, so all eight trailer bytes are tried too.
    for (size_t at = 0; at < good.size(); at += (at < 40 || at + 16 > good.size()) ? 1 : 7)
    {
        for (unsigned char flip : flips)
        {
            Bytes bad = good;
            bad[at] ^= flip;
            check(bad, "flip " + std::to_string(flip) + " at " + std::to_string(at), true);
        }
    }
    // Makes sure the loops had a real member to damage; a tiny file would let them pass without
    // testing much.
    EXPECT_GT(memberLength, 100u);
}
