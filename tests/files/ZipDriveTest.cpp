// The ZIP drive over archives written here with minizip's writer: the index and its
// folders, level-by-level listings, empty entries, independent streams, seeking, long
// names, and corrupt archives that must fail cleanly.
#include "files/ZipDrive.h"
#include "files/FileLog.h"

#include "TestFiles.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using ZipListing = std::vector<std::pair<std::string, bool>>;

// A linear congruential generator, so the same size and seed give the same bytes on any platform;
// the multiplication wraps at 32 bits by unsigned arithmetic. Output stays within 'a' to 'g',
// which lets the Unget checks push back '#', 'x', 'y' and 'z' without confusing them with data.
std::string PatternedBytes(size_t size, uint32_t seed)
{
    // Compressible but not trivially: short runs of a few symbols.
    std::string bytes(size, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so the symbol comes from bit 16
        // upwards. With seed 1 the first x is 1103527590, shifted to 16838, and 16838 % 7 = 3
        // gives 'd'.
        bytes[i] = static_cast<char>('a' + ((x >> 16) % 7));
    }
    return bytes;
}
} // namespace

// Gives each test its own temporary folder. Drives and streams are locals of the test bodies, so
// they are destroyed before TearDown removes the files under them.
class ZipDriveTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = MakeTempFolder("zipdrive").string();
        // A fatal failure here makes gtest skip the test body. It has to come before canonical,
        // which throws on a path that does not exist.
        ASSERT_FALSE(folder.empty());
        m_base = fs::canonical(folder);
    }

    void TearDown() override { fs::remove_all(m_base); }

    // Writes the archive into the test's folder and returns its path, even when writing failed:
    // ASSERT cannot be used in a function that returns a value. A second call with the same name
    // replaces the file, so a drive over the earlier one must be gone by then.
    std::string Archive(const std::vector<zipfixture::Entry>& entries, const char* name = "test.zip")
    {
        const std::string path = (m_base / name).string();
        EXPECT_TRUE(zipfixture::WriteArchive(path, entries));
        return path;
    }

    // Reads from the current position until ReadChar fails. The end of the data and a read error
    // look alike here, so callers compare the result with the expected bytes.
    static std::string ReadAll(CFileStream& stream)
    {
        std::string bytes;
        char c = 0;
        while (stream.ReadChar(c))
            bytes += c;
        return bytes;
    }

    fs::path m_base;
};

TEST_F(ZipDriveTest, OnlyADeepEntryListsLevelByLevel)
{
    // The archive holds one member and no records for its folders, so "a" and "a\b" can come from
    // nothing but the member's path.
    CZipDrive drive(Archive({{"a/b/c.txt", "deep"}}).c_str());
    ASSERT_TRUE(drive.ok);
    EXPECT_EQ(zipfixture::ListFolder(drive, ""), (ZipListing{{"a", true}}));
    EXPECT_EQ(zipfixture::ListFolder(drive, "a"), (ZipListing{{"b", true}}));
    EXPECT_EQ(zipfixture::ListFolder(drive, "A\\B"), (ZipListing{{"c.txt", false}}));
    // A file's path taken as a folder lists nothing, the same as a name that does not exist.
    EXPECT_TRUE(zipfixture::ListFolder(drive, "a\\b\\c.txt").empty());
    EXPECT_TRUE(zipfixture::ListFolder(drive, "missing").empty());

    FileInfo info;
    ASSERT_TRUE(drive.GetFileInfo("\\a", info));
    EXPECT_EQ(info.isDirectory, 1);
    // A folder known just from a member's path has no record to take a date or size from, so both
    // are zero.
    EXPECT_EQ(info.dosDateTime, 0u);
    EXPECT_EQ(info.size, 0u);
    ASSERT_TRUE(drive.GetFileInfo("\\A\\b\\C.TXT", info));
    EXPECT_EQ(info.isDirectory, 0);
    EXPECT_EQ(info.size, 4u);
    EXPECT_EQ(info.dosDateTime, zipfixture::DosDateTime(zipfixture::Entry{}));
    EXPECT_TRUE(drive.Exists("\\a\\b"));
    // The name exists one level further down; a lookup must match the whole path, not its ends.
    EXPECT_FALSE(drive.Exists("\\a\\c.txt"));
    // The archive's root is a folder too.
    EXPECT_TRUE(drive.Exists(""));
    ASSERT_TRUE(drive.GetFileInfo("", info));
    EXPECT_EQ(info.isDirectory, 1);
    const std::unique_ptr<CFileStream> root(drive.OpenFile("", true));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->isDirectory, 1);
    EXPECT_TRUE(root->IsEof());
}

TEST_F(ZipDriveTest, ListingsNeverShowDeeperEntriesAndPatternsKeepFolders)
{
    // The siblings of "sub" are picked for their order: '.' and '2' sort below the backslash (92),
    // ']' (93) right above it. So "sub.txt", "Sub2" and "sub]" fall on both sides of the paths
    // below "x\sub\", and none may be taken for its content or hide it.
    CZipDrive drive(Archive({{"x/sub/inner.txt", "1"},
                             {"x/sub/deeper/z.txt", "2"},
                             {"x/sub.txt", "3"},
                             {"x/Sub2/y.dat", "4"},
                             {"x/a.txt", "5"},
                             {"x/b.dat", "6"},
                             {"x/sub]", "7"},
                             {"x/empty/", ""}})
                        .c_str());
    ASSERT_TRUE(drive.ok);
    // The vectors are compared in order, which here ignores case: "Sub2" stands between "sub.txt"
    // and "sub]". "sub" appears once although two members lie below it.
    EXPECT_EQ(zipfixture::ListFolder(drive, "x"), (ZipListing{{"a.txt", false},
                                                              {"b.dat", false},
                                                              {"empty", true},
                                                              {"sub", true},
                                                              {"sub.txt", false},
                                                              {"Sub2", true},
                                                              {"sub]", false}}));
    // The pattern filters files alone: "b.dat" and "sub]" drop out, while folders stay although
    // none of them matches "*.txt".
    EXPECT_EQ(
        zipfixture::ListFolder(drive, "x", "*.txt"),
        (ZipListing{{"a.txt", false}, {"empty", true}, {"sub", true}, {"sub.txt", false}, {"Sub2", true}}));
    EXPECT_EQ(zipfixture::ListFolder(drive, "X\\SUB"), (ZipListing{{"deeper", true}, {"inner.txt", false}}));
    // This folder has a record of its own, "x/empty/", which must not turn up inside it as a child
    // without a name.
    EXPECT_TRUE(zipfixture::ListFolder(drive, "x\\empty").empty());
    EXPECT_EQ(zipfixture::ListFolder(drive, ""), (ZipListing{{"x", true}}));
}

TEST_F(ZipDriveTest, EmptyEntryAndFolderOpenAsEmptyStreamsTheCallerOwns)
{
    // DOS times count seconds in steps of two, so the 8 survives the round trip, where an odd
    // value would not.
    const zipfixture::Entry dated{"empty.txt", "", true, 2011, 3, 4, 5, 6, 8};
    CZipDrive drive(Archive({dated, {"folder/", ""}, {"one.txt", "1"}}).c_str());
    ASSERT_TRUE(drive.ok);
    struct Case
    {
        const char* path;
        int32_t isDirectory;
    };
    for (const Case& c : {Case{"\\EMPTY.txt", 0}, Case{"\\folder", 1}})
    {
        SCOPED_TRACE(c.path);
        // Owned like any other stream: the unique_ptr deletes it, and two opens give two.
        std::unique_ptr<CFileStream> stream(drive.OpenFile(c.path, true));
        ASSERT_NE(stream, nullptr);
        const std::unique_ptr<CFileStream> again(drive.OpenFile(c.path, true));
        EXPECT_NE(stream.get(), again.get());
        // The shared null stream must not be handed out here, because the unique_ptr would delete
        // an object it does not own.
        EXPECT_NE(stream.get(), &CNullStream::Instance());
        EXPECT_EQ(stream->isDirectory, c.isDirectory);
        EXPECT_EQ(stream->size, 0u);
        EXPECT_EQ(stream->packed, 0);
        char c1 = 0;
        EXPECT_TRUE(stream->IsEof());
        EXPECT_FALSE(stream->ReadChar(c1));
        EXPECT_FALSE(stream->Read(&c1, 1));
        // At the end of the data a read of zero bytes still succeeds, while a read of one byte
        // fails.
        EXPECT_TRUE(stream->Read(&c1, 0));
        EXPECT_EQ(stream->Tell(), 0);
        EXPECT_TRUE(stream->Seek(0));
        // Seeking to the size itself is allowed, here 0; one past it is refused.
        EXPECT_FALSE(stream->Seek(1));
        // Deletes the first stream while the second one is still open, so neither may depend on
        // the other.
        stream.reset();
    }
    const std::unique_ptr<CFileStream> empty(drive.OpenFile("\\empty.txt", true));
    EXPECT_EQ(empty->dosDateTime, zipfixture::DosDateTime(dated));
    EXPECT_EQ(drive.OpenFile("\\missing.txt", true), nullptr);
    EXPECT_EQ(drive.OpenFile("\\one.txt\\x", true), nullptr);
}

TEST_F(ZipDriveTest, TwoEntriesReadAlternatelyGiveTheirOwnBytes)
{
    // Both sizes are multiples of the 1000-byte buffer, so each Read below fills it exactly. A
    // size such as 200500 would make the last Read come up short and fail its ASSERT.
    const std::string first = PatternedBytes(200000, 1);
    const std::string second = PatternedBytes(150000, 2);
    CZipDrive drive(Archive({{"first.bin", first, true}, {"second.bin", second, false}}).c_str());
    ASSERT_TRUE(drive.ok);
    std::unique_ptr<CFileStream> a(drive.OpenFile("\\first.bin", true));
    std::unique_ptr<CFileStream> b(drive.OpenFile("\\second.bin", false));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->packed, 1);
    EXPECT_EQ(a->size, first.size());
    EXPECT_EQ(b->size, second.size());
    EXPECT_EQ(a->GetFile(), nullptr);

    std::string gotA;
    std::string gotB;
    char buffer[1000];
    // The streams take turns for 150 rounds, then the first goes on alone for 50 more. A read
    // position or inflate state shared between them would mix up the bytes.
    while (gotA.size() < first.size() || gotB.size() < second.size())
    {
        if (gotA.size() < first.size())
        {
            ASSERT_TRUE(a->Read(buffer, sizeof(buffer)));
            gotA.append(buffer, sizeof(buffer));
        }
        if (gotB.size() < second.size())
        {
            ASSERT_TRUE(b->Read(buffer, sizeof(buffer)));
            gotB.append(buffer, sizeof(buffer));
        }
    }
    EXPECT_EQ(gotA, first);
    EXPECT_EQ(gotB, second);
    EXPECT_TRUE(a->IsEof());
    EXPECT_TRUE(b->IsEof());
}

TEST_F(ZipDriveTest, ManyStreamsAndThreadsEachReadTheirOwnEntry)
{
    std::vector<zipfixture::Entry> entries;
    // Every entry has its own seed and its own length, from 5000 to 7300 bytes, so a stream
    // serving another entry's data is noticed. Even numbers are deflated, odd ones stored.
    for (int i = 0; i < 24; ++i)
        entries.push_back({"f" + std::to_string(i) + ".bin", PatternedBytes(5000 + i * 100, i), i % 2 == 0});
    CZipDrive drive(Archive(entries).c_str());
    ASSERT_TRUE(drive.ok);

    // More streams open at once than readers are kept idle, twice over.
    for (int round = 0; round < 2; ++round)
    {
        std::vector<std::unique_ptr<CFileStream>> streams;
        for (const zipfixture::Entry& entry : entries)
        {
            streams.emplace_back(drive.OpenFile(CIString("\\" + entry.name), true));
            ASSERT_NE(streams.back(), nullptr);
        }
        // Reading starts once all 24 streams are open. They are destroyed together at the end of
        // the round, so the second round opens its streams after the first has released its own.
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(ReadAll(*streams[i]), entries[i].data) << entries[i].name;
    }

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // t is captured by value because the loop changes it while the threads run. The drive,
        // entries and counter are captured by reference and outlive the threads, which are joined
        // below.
        threads.emplace_back(
            [&, t]
            {
                for (int n = 0; n < 40; ++n)
                {
                    // The threads start seven entries apart, at 0, 7, 14 and 21, and wrap around.
                    // Forty steps over 24 entries take each thread through all of them at least
                    // once.
                    const zipfixture::Entry& entry = entries[(t * 7 + n) % entries.size()];
                    std::unique_ptr<CFileStream> stream(drive.OpenFile(CIString("\\" + entry.name), true));
                    if (!stream || ReadAll(*stream) != entry.data)
                        ++mismatches;
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(ZipDriveTest, StreamReadsSeeksAndUngets)
{
    const std::string data = PatternedBytes(100000, 3);
    for (const bool deflate : {true, false})
    {
        CZipDrive drive(Archive({{"data.bin", data, deflate}}).c_str());
        std::unique_ptr<CFileStream> stream(drive.OpenFile("\\data.bin", true));
        ASSERT_NE(stream, nullptr);
        char buffer[64] = {};
        // Nothing asked is nothing missing.
        EXPECT_TRUE(stream->Read(buffer, 0));
        EXPECT_EQ(stream->Tell(), 0);

        // Forward past several skip chunks, backward, and to where it already is.
        struct Step
        {
            long position;
        };
        // Each step reads ten bytes, so the stream stands ten past the position when the next seek
        // comes. 99990 therefore ends exactly at the size, 100000, and the last step leaves the
        // stream at 16393, where the Unget check goes on.
        const Step steps[] = {{50000}, {10}, {10}, {99990}, {0}, {16384}, {16383}};
        for (const Step& step : steps)
        {
            ASSERT_TRUE(stream->Seek(step.position)) << step.position;
            EXPECT_EQ(stream->Tell(), step.position);
            ASSERT_TRUE(stream->Read(buffer, 10)) << step.position;
            EXPECT_EQ(std::string(buffer, 10), data.substr(step.position, 10)) << step.position;
        }
        // Unget puts back one character, which the next read delivers first.
        stream->Unget('#');
        EXPECT_FALSE(stream->IsEof());
        ASSERT_TRUE(stream->Read(buffer, 3));
        // The pushed-back character counts towards the three bytes asked for, so just two come
        // from the data, starting at 16393.
        EXPECT_EQ(std::string(buffer, 3), "#" + data.substr(16393, 2));
        stream->Unget('x');
        // There is room for one pending character: the second Unget replaces 'x', and the next
        // read delivers 'y'.
        stream->Unget('y');
        char c = 0;
        ASSERT_TRUE(stream->ReadChar(c));
        EXPECT_EQ(c, 'y');
        // A seek drops the pending character.
        stream->Unget('z');
        ASSERT_TRUE(stream->Seek(5));
        ASSERT_TRUE(stream->ReadChar(c));
        EXPECT_EQ(c, data[5]);

        ASSERT_TRUE(stream->Seek(99998));
        // Two bytes are left, so a request for five fails as a whole and leaves the stream at its
        // end.
        EXPECT_FALSE(stream->Read(buffer, 5));
        EXPECT_TRUE(stream->IsEof());
        EXPECT_FALSE(stream->Seek(100001));
        EXPECT_FALSE(stream->Seek(-1));
        // The refused seeks must leave the stream usable: after a rewind it still delivers the
        // full data.
        ASSERT_TRUE(stream->Seek(0));
        EXPECT_EQ(ReadAll(*stream), data);
    }
}

TEST_F(ZipDriveTest, LongNamesAreKeptOrSkippedNeverCut)
{
    const std::string longName = "folder/" + std::string(300, 'n') + ".txt";
    // The "folder/" prefix takes this name seven characters over the limit, while longName, with
    // 311 characters, has to be kept.
    const std::string tooLong = "folder/" + std::string(CZipDrive::kMaxNameLength, 'n');
    const std::string archive = Archive({{longName, "long"}, {tooLong, "cut"}, {"short.txt", "short"}});
    // The capture must exist before the drive, since the skipped name is reported while the
    // archive is being mounted.
    CFileLogCapture log;
    CZipDrive drive(archive.c_str());
    ASSERT_TRUE(drive.ok);
    EXPECT_EQ(log.Text(), "Archiwum " + archive + ": pominieto plik o zbyt dlugiej nazwie (" +
                              std::to_string(tooLong.size()) + " znakow).\n");
    std::unique_ptr<CFileStream> stream(
        drive.OpenFile(CIString("\\folder\\" + std::string(300, 'N') + ".TXT"), true));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), "long");
    // The three are the folder, the long-named file and "short.txt". The skipped member leaves no
    // entry behind, not even a shortened one.
    EXPECT_EQ(drive.GetIndex().size(), 3u);
    EXPECT_EQ(zipfixture::ListFolder(drive, "folder").size(), 1u);
}

TEST_F(ZipDriveTest, MissingOrForeignFilesAreNotOk)
{
    const fs::path text = m_base / "text.zip";
    std::ofstream(text) << "not an archive at all";
    const fs::path empty = m_base / "empty.zip";
    // Creates a file of zero bytes. The call to flush also keeps the line an expression:
    // std::ofstream(empty); alone would declare a variable named empty.
    std::ofstream(empty).flush();
    // Four ways to fail: no file, a file that is no archive, an empty file and a directory. The
    // drive can still be queried afterwards and finds nothing.
    for (const fs::path& path : {m_base / "missing.zip", text, empty, m_base})
    {
        CZipDrive drive(path.c_str());
        EXPECT_FALSE(drive.ok) << path;
        EXPECT_TRUE(drive.GetIndex().empty()) << path;
        EXPECT_EQ(drive.OpenFile("\\a", true), nullptr) << path;
    }
}

TEST_F(ZipDriveTest, AnArchiveWithoutMembersMountsAndListsNothingWhileDamagedOnesAreRefused)
{
    const std::string none = Archive({}, "none.zip");
    // 22 bytes is the size of a ZIP end record without a comment, which the offsets below rely on.
    ASSERT_EQ(fs::file_size(none), 22u) << "only the end record";
    {
        CZipDrive drive(none.c_str());
        ASSERT_TRUE(drive.ok);
        EXPECT_TRUE(drive.GetIndex().empty());
        EXPECT_TRUE(zipfixture::ListFolder(drive, "").empty());
        EXPECT_TRUE(zipfixture::ListFolder(drive, "a").empty());
        EXPECT_TRUE(drive.Exists(""));
        EXPECT_FALSE(drive.Exists("\\a.txt"));
        EXPECT_EQ(drive.OpenFile("\\a.txt", true), nullptr);
    }

    // The end record of an archive with one member, and the archive whole.
    const std::string one = ReadFileBytes(Archive({{"a.txt", "abc"}}, "one.zip"));
    ASSERT_GT(one.size(), 22u);
    const size_t end = one.size() - 22;
    const std::string record = ReadFileBytes(none);
    // Overwrites bytes from the given offset on in its own copy, so record and one stay intact for
    // the other cases. Fields are little-endian: {4, 0} at offset 20 sets a comment length of 4,
    // matching "note".
    const auto patched = [](std::string bytes, size_t at, std::initializer_list<uint8_t> values)
    {
        for (uint8_t value : values)
            bytes[at++] = static_cast<char>(value);
        return bytes;
    };
    struct Case
    {
        const char* label;
        std::string bytes;
        bool mounts;
    };
    // In the end record the two entry counts start at offsets 8 and 10, the directory size at 12
    // and the comment length at 20. The archive mounts when these fields agree with each other and
    // with the bytes present. In the last case one count says 0 and the other 1, so it is refused.
    const Case cases[] = {
        {"a comment after the record", patched(record, 20, {4, 0}) + "note", true},
        {"bytes in front of the record", "prefix" + record, true},
        {"the counts say none, the directory has bytes", patched(one, end + 8, {0, 0, 0, 0}), false},
        {"the counts say one, there is no directory", patched(record, 8, {1, 0, 1, 0}), false},
        {"a directory of bytes and no entries", patched(record, 12, {46, 0, 0, 0}), false},
        {"the end record cut short", record.substr(0, 21), false},
        {"the counts disagree", patched(record, 8, {0, 0, 1, 0}), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const fs::path path = m_base / "end-record.zip";
        WriteFileBytes(path, c.bytes);
        CZipDrive drive(path.c_str());
        EXPECT_EQ(drive.ok, c.mounts);
        // A well-formed empty archive lists nothing; a damaged one keeps no index.
        EXPECT_TRUE(drive.GetIndex().empty());
    }
}

// Every truncation and many single-byte changes of a small archive: the drive either
// refuses the archive or serves what it can, and never reads outside the mapping (run
// under AddressSanitizer to see the second half of that).
TEST_F(ZipDriveTest, CorruptArchivesFailCleanly)
{
    const std::string deflated = PatternedBytes(3000, 4);
    const std::string source =
        Archive({{"dir/a.txt", deflated, true}, {"b.txt", "stored bytes", false}, {"c/", ""}});
    std::string valid;
    {
        std::ifstream in(source, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        valid = bytes.str();
    }
    ASSERT_GT(valid.size(), 100u);
    const std::string path = (m_base / "corrupt.zip").string();

    size_t opened = 0;
    size_t refused = 0;
    const auto tryArchive = [&](const std::string& bytes)
    {
        {
            // The inner block closes the file, and so flushes it, before the drive opens the same
            // path.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        CZipDrive drive(path.c_str());
        if (!drive.ok)
        {
            ++refused;
            return;
        }
        ++opened;
        zipfixture::ListFolder(drive, "");
        zipfixture::ListFolder(drive, "dir");
        for (const auto& [key, entry] : drive.GetIndex())
        {
            const std::unique_ptr<CFileStream> stream(drive.OpenFile("\\" + key.str(), true));
            if (!stream)
                continue;
            // A damaged header may announce a huge size, so the loop stops after 100 reads, or
            // 51200 bytes. The intact 3000-byte member needs six: five full ones and a last one
            // that falls short.
            char buffer[512];
            int guard = 0;
            while (stream->Read(buffer, sizeof(buffer)) && ++guard < 100)
            {
            }
            // Goes back after the end or an error, which makes the stream start again on damaged
            // data. The results are not checked, as either outcome is acceptable.
            stream->Seek(10);
            stream->Read(buffer, 20);
        }
    };

    for (size_t length = 0; length < valid.size(); ++length)
    {
        tryArchive(valid.substr(0, length));
        // Without its end record no archive is mounted.
        if (length + 22 <= valid.size())
        {
            EXPECT_EQ(opened, 0u) << length;
        }
    }
    for (size_t position = 0; position < valid.size(); ++position)
    {
        for (const unsigned char value : {0x00, 0xFF, 0x7F})
        {
            std::string bytes = valid;
            // An unchanged byte would test the intact archive and count it as opened. The cast is
            // needed because a signed char holding 0xFF would compare as -1.
            if (static_cast<unsigned char>(bytes[position]) == value)
                continue;
            bytes[position] = static_cast<char>(value);
            tryArchive(bytes);
        }
    }
    // The truncations account for at most valid.size() refusals, so a higher count means that some
    // of the changed bytes were refused too. The second check shows that the reading part of
    // tryArchive ran at all.
    EXPECT_GT(refused, valid.size());
    EXPECT_GT(opened, 0u);
}
