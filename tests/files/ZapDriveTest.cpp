// ZAP archives: written by our own writer from a recorded set of real files, mounted and
// read back byte for byte; the on-disk layout checked by an independent parser; damaged
// archives refused with a message and never read out of bounds.
#include "files/ZapDrive.h"

#include "files/FileFinder.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "TestFiles.h"
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zapdrivetest
{

namespace fs = std::filesystem;

// Builds ZAP archives from members held in memory and checks the writer and the reader against
// each other and against the raw bytes. PutSourceFiles puts a member list on disk under the
// mounted source folder, WriteArchive packs those files by key, and a CZapDrive opened on the
// result gives streams that ReadAll collects. The layout and damage tests load the archive as
// bytes, find its tables with Parse and the Le helpers, and patch copies at the offsets found. The
// mount lives in the global gFileSystem, so SetUp and TearDown must stay paired.
struct Member
{
    std::string key;
    std::string bytes;
    bool compress;
};

// Text that deflates well, because it is made of seven words only. The same seed gives the same
// text, so expected bytes need not be stored. With seed 1 the first state is 2745024; shifted
// right by 16 that is 41, and 41 % 7 is 6, so the text starts with "feel". The loop overshoots by
// up to a word and the resize cuts it to exactly n bytes.
std::string TextBytes(size_t n, uint32_t seed)
{
    static const char* words[] = {"jump ", "hill ", "wind\r\n", "0.125 ", "Zakopane ", "K-120 ", "feel\n"};
    std::string out;
    uint32_t x = seed;
    while (out.size() < n)
    {
        x = x * 214013u + 2531011u;
        // The upper half of the state picks the word, since the low bits of such a generator
        // repeat after short periods.
        out += words[(x >> 16) % 7];
    }
    out.resize(n);
    return out;
}

// Bytes with little for a compressor to find, again fixed by the seed. The unsigned state wraps at
// 32 bits by rule. With seed 5 the first state is 1222621274, and shifted right by 23 that is 145,
// so the first byte is 0x91.
std::string NoiseBytes(size_t n, uint32_t seed)
{
    std::string out(n, '\0');
    uint32_t x = seed;
    for (char& c : out)
    {
        x = x * 1103515245u + 12345u;
        // The shift leaves nine bits and the cast keeps the lower eight, that is bits 23 to 30 of
        // the state.
        c = static_cast<char>(x >> 23);
    }
    return out;
}

// Reads a stream to its end in blocks of the given size.
std::string ReadAll(CFileStream& stream, uint32_t block)
{
    std::string out;
    std::vector<char> buffer(block);
    while (!stream.IsEof())
    {
        // The stream must stand at its start, because what is left is counted from the bytes
        // collected so far. The last request is cut to the remainder, since a read that comes up
        // short returns false and its bytes would be dropped here. A 250-byte stream read in
        // blocks of 100 gives requests of 100, 100 and 50.
        const uint32_t left = stream.size - static_cast<uint32_t>(out.size());
        const uint32_t n = left < block ? left : block;
        if (!stream.Read(buffer.data(), n))
            break;
        out.append(buffer.data(), n);
    }
    return out;
}

// Each byte goes through uint8_t first: a plain char may be signed, and 0x80 would then spread
// ones over the higher bytes. The bytes 31 10 03 20 (hex) give 0x20031031. The caller must make
// sure that four bytes are there at the offset.
uint32_t Le32(const std::string& b, uint64_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

uint32_t Le16(const std::string& b, uint64_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}

// Where things are in a written archive, found by a parser of the test's own.
struct ParsedEntry
{
    std::string name;
    uint64_t entryAt = 0;  // the length byte
    uint64_t recordAt = 0; // the 24-byte record (files) or the child offset (directories)
};

// Both end offsets are exclusive and are measured from the entries found, as the furthest byte an
// entry reaches. The tests can therefore compare them with the bounds that the trailer states.
struct ParsedDir
{
    uint64_t tableAt = 0;
    uint64_t tableEnd = 0;
    uint64_t fileTableAt = 0;
    uint64_t fileTableEnd = 0;
    std::vector<ParsedEntry> subdirs;
    std::vector<ParsedEntry> files;
};

} // namespace zapdrivetest

using namespace zapdrivetest;

class ZapDriveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = MakeTempFolder("zapdrive").string();
        ASSERT_FALSE(folder.empty());
        m_root = folder;
        // The archives go into m_root, beside the mounted folder and not inside it, so an archive
        // never appears among its own sources.
        m_source = m_root / "src";
        fs::create_directories(m_source);
        ASSERT_TRUE(gFileSystem.MountDirectory(kMount, m_source.string().c_str()));
    }

    void TearDown() override
    {
        // The mount goes before the folder it points at. The error_code overload of remove_all
        // does not throw, so a folder that cannot be deleted does not fail the test.
        gFileSystem.UnmountDirectory(kMount);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    void PutSourceFiles(const std::vector<Member>& members)
    {
        for (const Member& m : members)
        {
            std::string relative = m.key;
            // Keys separate folders with a backslash, which is an ordinary name character on a
            // POSIX file system. Without the change "a\b\c.txt" would become one oddly named file
            // instead of c.txt in the folder a/b.
            for (char& c : relative)
                c = c == '\\' ? '/' : c;
            const fs::path path = m_source / relative;
            fs::create_directories(path.parent_path());
            WriteFileBytes(path, m.bytes);
        }
    }

    // Writes the members as files of the mounted folder, then an archive of them.
    bool WriteArchive(const std::vector<Member>& members, const fs::path& archive)
    {
        PutSourceFiles(members);
        CUsedFileSet set(CIString(archive.string()), CIString(kMount), false);
        for (const Member& m : members)
        {
            UsedFile file;
            file.key = m.key;
            file.compress = m.compress ? 1 : 0;
            set.files[file.key] = file;
        }
        const bool written = WriteZapArchive(set);
        // The return value and the flag in the set must tell the same story. This is an EXPECT
        // because the ASSERT macros return without a value and cannot be used in a function that
        // returns bool.
        EXPECT_EQ(written, set.written != 0);
        return written;
    }

    // Tests pick members by position (0 to 3) and spell out the directories and names they expect,
    // so a new member belongs at the end and the layout and listing tests must follow it. The set
    // mixes packed and stored data, an empty file, nested folders and names in both cases.
    // "visefx\sub.vis" is a directory whose name looks like a file's, for the pattern tests.
    // big.bin is half text and half noise, 300000 bytes in all.
    static std::vector<Member> SampleMembers()
    {
        return {
            {"Feel\\A.feel", TextBytes(3000, 1), true},
            {"Feel\\b.txt", TextBytes(700, 2), false},
            {"big.bin", TextBytes(150000, 3) + NoiseBytes(150000, 4), true},
            {"stored.bin", NoiseBytes(200000, 5), false},
            {"empty.txt", "", true},
            {"a\\b\\c.txt", "deep", false},
            {"Zeta.dat", "zeta", true},
            {"alpha.dat", "alpha", false},
            {"visefx\\x.vis", "x", false},
            {"visefx\\y.visx", "y", false},
            {"visefx\\sub.vis\\z.txt", "z", false},
            {"visefx\\other\\w.txt", "w", false},
        };
    }

    // Parses every table reachable from the root; fails the test on anything malformed.
    static void Parse(const std::string& b, uint64_t tableAt, std::vector<ParsedDir>& out)
    {
        ParsedDir dir;
        dir.tableAt = tableAt;
        const uint32_t nSubdirs = Le16(b, tableAt);
        const uint32_t nFiles = Le16(b, tableAt + 2);
        dir.fileTableAt = Le32(b, tableAt + 4);
        // A directory table starts with eight bytes, two 16-bit counts and the 32-bit offset of
        // the file table, and then has one 32-bit offset for each sub-directory.
        uint64_t end = tableAt + 8 + 4 * nSubdirs;
        for (uint32_t i = 0; i < nSubdirs; ++i)
        {
            ParsedEntry e;
            // Entry offsets count from the end of the eight-byte header, not from the table's
            // start. With two sub-directories the offsets take eight bytes, so the first entry has
            // offset 8 and lies at tableAt + 16.
            e.entryAt = tableAt + 8 + Le32(b, tableAt + 8 + 4 * i);
            const uint8_t length = static_cast<uint8_t>(b[e.entryAt]);
            e.name = b.substr(e.entryAt + 1, length);
            e.recordAt = e.entryAt + 1 + length;
            end = std::max<uint64_t>(end, e.recordAt + 4);
            dir.subdirs.push_back(e);
        }
        dir.tableEnd = end;
        // The file table has no header: its offsets stand at its very start and entry offsets
        // count from there. The number of files comes from the directory table.
        end = dir.fileTableAt + 4 * nFiles;
        for (uint32_t i = 0; i < nFiles; ++i)
        {
            ParsedEntry e;
            e.entryAt = dir.fileTableAt + Le32(b, dir.fileTableAt + 4 * i);
            const uint8_t length = static_cast<uint8_t>(b[e.entryAt]);
            e.name = b.substr(e.entryAt + 1, length);
            e.recordAt = e.entryAt + 1 + length;
            end = std::max<uint64_t>(end, e.recordAt + 24);
            dir.files.push_back(e);
        }
        dir.fileTableEnd = end;
        // The directory is stored before its children are visited, so out[0] is the table the
        // first call was given and each child comes after its parent. The tests index the result
        // by this order.
        out.push_back(dir);
        for (const ParsedEntry& e : out.back().subdirs)
            Parse(b, Le32(b, e.recordAt), out);
    }

    static constexpr const char* kMount = "zapdrivesrc";
    fs::path m_root;
    fs::path m_source;
};

TEST_F(ZapDriveTest, EveryMemberReadsBackByteForByteWhateverTheCaseOfItsPath)
{
    // Four properties are compared for a member besides its bytes: size, directory flag, packed
    // flag and date. The date must be that of the source file, which is still mounted under kMount
    // while the archive is read.
    const std::vector<Member> members = SampleMembers();
    const fs::path archive = m_root / "sample.zap";
    ASSERT_TRUE(WriteArchive(members, archive));
    CZapDrive drive(CIString(archive.string()));
    ASSERT_TRUE(drive.ok);

    for (const Member& m : members)
    {
        SCOPED_TRACE(m.key);
        // Every stream is the caller's, an empty member's too.
        const std::unique_ptr<CFileStream> stream(drive.OpenFile(CIString("\\" + m.key), true));
        // A fatal check, because the lines after it use the stream.
        ASSERT_NE(stream, nullptr);
        EXPECT_NE(stream.get(), &CNullStream::Instance());
        EXPECT_EQ(stream->size, m.bytes.size());
        EXPECT_EQ(stream->isDirectory, 0);
        // Nothing of an empty member passes through the inflater.
        EXPECT_EQ(stream->packed, m.compress && !m.bytes.empty() ? 1 : 0);
        EXPECT_EQ(stream->dosDateTime, gFileSystem.GetFileTime(m.key.c_str(), nullptr, kMount));
        EXPECT_NE(stream->dosDateTime, 0u);
        EXPECT_EQ(ReadAll(*stream, 65536), m.bytes);
        EXPECT_TRUE(stream->IsEof());
        char c;
        EXPECT_FALSE(stream->ReadChar(c)) << "nothing after the end";
    }

    // Lookups ignore case, and a leading separator is optional.
    std::unique_ptr<CFileStream> feel(drive.OpenFile(CIString("\\feel\\a.FEEL"), true));
    ASSERT_NE(feel, nullptr);
    EXPECT_EQ(ReadAll(*feel, 100), members[0].bytes);
    std::unique_ptr<CFileStream> deep(drive.OpenFile(CIString("A\\B\\C.TXT"), false));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(ReadAll(*deep, 100), "deep");

    struct Missing
    {
        const char* path;
    };
    // "a.fee" and "a.feelx" are one character short and one too long, which a comparison by prefix
    // would let through. "a.feel" exists in Feel but not in the root, the doubled backslash makes
    // an empty component, and "c.txt\x" treats a file as a directory. The last path is a backslash
    // and the digit 0, not a zero byte. Opening, asking for information and testing for existence
    // must agree on each of them.
    const Missing missing[] = {{"\\feel\\a.fee"},
                               {"\\feel\\a.feelx"},
                               {"\\nothere\\a.feel"},
                               {"\\a.feel"},
                               {"\\feel\\\\a.feel"},
                               {"\\a\\b\\c.txt\\x"},
                               {"\\ZZZ"},
                               {"\\0"}};
    for (const Missing& m : missing)
    {
        EXPECT_EQ(drive.OpenFile(CIString(m.path), true), nullptr) << m.path;
        FileInfo info;
        EXPECT_FALSE(drive.GetFileInfo(CIString(m.path), info)) << m.path;
        EXPECT_FALSE(drive.Exists(CIString(m.path))) << m.path;
    }
}

TEST_F(ZapDriveTest, DirectoriesOpenNothingButReportThemselvesWithSizeAndDateZero)
{
    ASSERT_TRUE(WriteArchive(SampleMembers(), m_root / "dirs.zap"));
    CZapDrive drive(CIString((m_root / "dirs.zap").string()));
    ASSERT_TRUE(drive.ok);

    struct Case
    {
        const char* path;
        bool exists;
        int32_t isDirectory;
        uint32_t size;
    };
    // The empty path and a lone backslash both mean the root. "empty.txt" has size 0 like a
    // directory, so only the flag and the date tell them apart, and "feel\b" must not be taken for
    // "b.txt". The 700 is the length SampleMembers gives that file.
    const Case cases[] = {
        {"", true, 1, 0},
        {"\\", true, 1, 0},
        {"\\Feel", true, 1, 0},
        {"\\FEEL", true, 1, 0},
        {"\\a\\b", true, 1, 0},
        {"\\visefx\\SUB.VIS", true, 1, 0},
        {"\\feel\\b.txt", true, 0, 700},
        {"\\empty.txt", true, 0, 0},
        {"\\feel\\b", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        FileInfo info;
        // A value that is neither zero nor left by an earlier case, so that a directory's date of
        // 0 must have been written by the call.
        info.dosDateTime = 77;
        ASSERT_EQ(drive.GetFileInfo(CIString(c.path), info), c.exists);
        EXPECT_EQ(drive.Exists(CIString(c.path)), c.exists);
        if (!c.exists)
            continue;
        EXPECT_EQ(info.isDirectory, c.isDirectory);
        EXPECT_EQ(info.size, c.size);
        if (c.isDirectory)
        {
            EXPECT_EQ(info.dosDateTime, 0u);
            EXPECT_EQ(drive.OpenFile(CIString(c.path), true), nullptr);
        }
        else
        {
            EXPECT_NE(info.dosDateTime, 0u);
        }
    }
}

TEST_F(ZapDriveTest, CharacterReadingWithUngetDeliversEveryByteOfBothKinds)
{
    const std::vector<Member> members = SampleMembers();
    ASSERT_TRUE(WriteArchive(members, m_root / "chars.zap"));
    CZapDrive drive(CIString((m_root / "chars.zap").string()));
    ASSERT_TRUE(drive.ok);

    struct Case
    {
        const char* path;
        size_t member;
    };
    // A packed text, a stored text and a packed file of 300000 bytes; the number is the member's
    // position in SampleMembers.
    const Case cases[] = {{"\\feel\\a.feel", 0}, {"\\feel\\b.txt", 1}, {"\\big.bin", 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::unique_ptr<CFileStream> stream(drive.OpenFile(CIString(c.path), true));
        ASSERT_NE(stream, nullptr);
        // Nothing was read yet, so giving a character back changes nothing.
        stream->Unget('Q');
        EXPECT_EQ(stream->Tell(), 0);
        std::string out;
        char ch = 0;
        // Raised in the left operand of the || below, so it counts each character whatever the
        // right operand says. The size of out is still one behind at that point, so out.size() + 1
        // equals the stream's size at the last character. Of 3000 characters the last is not a
        // multiple of seven (3000 % 7 is 4) and goes back by the second condition; of 700 it meets
        // both and still goes back once.
        size_t count = 0;
        while (!stream->IsEof())
        {
            ASSERT_TRUE(stream->ReadChar(ch)) << "at " << out.size();
            // Every seventh character (and the last) goes back once and is read again.
            if (++count % 7 == 0 || out.size() + 1 == stream->size)
            {
                stream->Unget(ch);
                // A stream that reported its end here would stop the loop before the character is
                // delivered again, and the last byte would be lost.
                ASSERT_FALSE(stream->IsEof()) << "a character given back is still to come";
                char again = 0;
                ASSERT_TRUE(stream->ReadChar(again));
                ASSERT_EQ(again, ch);
            }
            out += ch;
        }
        EXPECT_EQ(out, members[c.member].bytes);
        EXPECT_FALSE(stream->ReadChar(ch));
    }
}

TEST_F(ZapDriveTest, SeeksRereadTheSameBytesAndStopAtTheEnd)
{
    const std::vector<Member> members = SampleMembers();
    ASSERT_TRUE(WriteArchive(members, m_root / "seek.zap"));
    CZapDrive drive(CIString((m_root / "seek.zap").string()));
    ASSERT_TRUE(drive.ok);

    struct Case
    {
        const char* path;
        // A reference into members, which must therefore outlive the cases.
        const std::string& bytes;
        bool packed;
    };
    const Case cases[] = {{"\\big.bin", members[2].bytes, true}, {"\\stored.bin", members[3].bytes, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::unique_ptr<CFileStream> stream(drive.OpenFile(CIString(c.path), true));
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(stream->packed != 0, c.packed);
        std::vector<char> buffer(60000);
        // Moves the position to 5000, so that the first step, to 100, is already a seek backwards.
        ASSERT_TRUE(stream->Read(buffer.data(), 5000));
        // A step seeks and then reads. The reads end at 1100, 73000, 10, 190000 and 8, so the
        // position goes back three times and forward twice. The read from 140000 passes 150000,
        // where big.bin turns from text into noise, and still ends inside the 200000 bytes of
        // stored.bin. The largest read, 50000 bytes, fits the buffer of 60000.
        struct Step
        {
            long seekTo;
            uint32_t read;
        };
        // Backwards, forwards over more than one skip chunk, backwards to 0, to the end.
        const Step steps[] = {{100, 1000}, {70000, 3000}, {0, 10}, {140000, 50000}, {7, 1}};
        for (const Step& s : steps)
        {
            ASSERT_TRUE(stream->Seek(s.seekTo)) << s.seekTo;
            EXPECT_EQ(stream->Tell(), s.seekTo);
            ASSERT_TRUE(stream->Read(buffer.data(), s.read)) << s.seekTo;
            EXPECT_EQ(std::string(buffer.data(), s.read), c.bytes.substr(s.seekTo, s.read)) << s.seekTo;
        }
        const long size = static_cast<long>(c.bytes.size());
        ASSERT_TRUE(stream->Seek(size - 3));
        // Ten bytes are asked for and three are left: the call reports failure, yet the three
        // bytes must be in the buffer and the stream must be at its end.
        ASSERT_FALSE(stream->Read(buffer.data(), 10)) << "a short read is false";
        EXPECT_EQ(std::string(buffer.data(), 3), c.bytes.substr(size - 3));
        EXPECT_TRUE(stream->IsEof());
        EXPECT_TRUE(stream->Seek(size)) << "the end itself is a position";
        EXPECT_TRUE(stream->IsEof());
        ASSERT_TRUE(stream->Seek(10));
        EXPECT_FALSE(stream->Seek(size + 1));
        EXPECT_FALSE(stream->Seek(-1));
        // A stored stream must still be at 10 after the refused seeks. For a packed stream the
        // position is not compared; it is enough that the next valid seek brings back the right
        // bytes.
        if (!c.packed)
        {
            EXPECT_EQ(stream->Tell(), 10) << "a refused seek keeps the position";
            char ch;
            ASSERT_TRUE(stream->ReadChar(ch));
            EXPECT_EQ(ch, c.bytes[10]);
        }
        else
        {
            ASSERT_TRUE(stream->Seek(20));
            ASSERT_TRUE(stream->Read(buffer.data(), 5));
            EXPECT_EQ(std::string(buffer.data(), 5), c.bytes.substr(20, 5));
        }
        EXPECT_TRUE(stream->Read(buffer.data(), 0)) << "nothing asked, nothing missing";
    }
}

TEST_F(ZapDriveTest, WrittenLayoutPutsTheRootLastAndEntriesInNameOrder)
{
    const std::vector<Member> members = SampleMembers();
    const fs::path archive = m_root / "layout.zap";
    ASSERT_TRUE(WriteArchive(members, archive));
    const std::string b = ReadFileBytes(archive);
    // Checked before the subtraction, which would wrap round to a huge offset for a shorter file.
    ASSERT_GE(b.size(), 20u);
    // The last 20 bytes are five 32-bit words: the magic number, the version, the start of the
    // directory tables, the root's table and the size of the largest file table.
    const uint64_t trailer = b.size() - 20;
    EXPECT_EQ(Le32(b, trailer), 0x20031031u);
    EXPECT_EQ(Le32(b, trailer + 4), 4u);
    const uint32_t dirTables = Le32(b, trailer + 8);
    const uint32_t root = Le32(b, trailer + 12);
    const uint32_t maxFileTable = Le32(b, trailer + 16);

    std::vector<ParsedDir> dirs;
    Parse(b, root, dirs);
    // Parse gives the directories with parents first and siblings in stored order, as the message
    // lists them. The check is fatal because the rest indexes the list.
    ASSERT_EQ(dirs.size(), 7u) << "root, a, a\\b, Feel, visefx, visefx\\other, visefx\\sub.vis";
    EXPECT_EQ(dirs[0].tableEnd, trailer) << "the root's table is the last before the trailer";

    uint32_t largest = 0;
    uint64_t dataEnd = 0;
    for (const ParsedDir& d : dirs)
    {
        // Together these two bounds fix the order of the areas: the file tables end before
        // dirTables, and the directory tables start there or later.
        EXPECT_GE(d.tableAt, dirTables);
        EXPECT_LE(d.fileTableEnd, dirTables);
        largest = std::max<uint32_t>(largest, static_cast<uint32_t>(d.fileTableEnd - d.fileTableAt));
        // Entries follow one another in name order, the first right after the offsets.
        uint64_t expected = d.tableAt + 8 + 4 * d.subdirs.size();
        for (size_t i = 0; i < d.subdirs.size(); ++i)
        {
            EXPECT_EQ(d.subdirs[i].entryAt, expected);
            // An entry is its length byte, the name and a 4-byte child offset, so "other" takes 10
            // bytes. Equality with the running sum shows that no gap and no overlap lies between
            // entries.
            expected += d.subdirs[i].name.size() + 5;
            if (i > 0)
            {
                EXPECT_LT(CompareNoCase(d.subdirs[i - 1].name, d.subdirs[i].name), 0);
            }
            EXPECT_LT(Le32(b, d.subdirs[i].recordAt), d.tableAt) << "children come before their parent";
        }
        expected = d.fileTableAt + 4 * d.files.size();
        for (size_t i = 0; i < d.files.size(); ++i)
        {
            EXPECT_EQ(d.files[i].entryAt, expected);
            // Here the name is followed by the 24-byte record instead, so with the length byte
            // "A.feel" takes 31 bytes.
            expected += d.files[i].name.size() + 25;
            if (i > 0)
            {
                EXPECT_LT(CompareNoCase(d.files[i - 1].name, d.files[i].name), 0);
            }
            const uint64_t r = d.files[i].recordAt;
            // The record starts with the data offset, then the size at 4 and the packed size at 8.
            // The offset is widened before the addition, so the sum cannot wrap at 4 GB.
            dataEnd = std::max<uint64_t>(dataEnd, uint64_t(Le32(b, r)) + Le32(b, r + 8));
            EXPECT_EQ(Le32(b, r + 16), 0u) << "reserved";
            EXPECT_LE(static_cast<uint8_t>(b[r + 20]), 1);
        }
    }
    EXPECT_EQ(maxFileTable, largest);
    EXPECT_LE(dataEnd, dirs.back().fileTableAt);

    // The root lists its files in CIString order: alpha before big before empty ... Zeta.
    std::vector<std::string> rootFiles;
    // By plain byte values "Zeta.dat" would come first, since 'Z' is below 'a'; it comes last
    // because the order ignores case.
    for (const ParsedEntry& e : dirs[0].files)
        rootFiles.push_back(e.name);
    EXPECT_EQ(rootFiles,
              (std::vector<std::string>{"alpha.dat", "big.bin", "empty.txt", "stored.bin", "Zeta.dat"}));

    // Data follow the keys' CIString order from offset 0: "a\b\c.txt" sorts before
    // "alpha.dat" (a backslash sorts before 'l'); a stored member's packed size is its size.
    EXPECT_EQ(b.substr(0, 9), "deepalpha");
    // "deep" fills bytes 0 to 3, so "alpha" starts at 4, and its size and packed size are both 5
    // because it is stored.
    const ParsedEntry& alpha = dirs[0].files[0];
    EXPECT_EQ(Le32(b, alpha.recordAt), 4u);
    EXPECT_EQ(Le32(b, alpha.recordAt + 4), 5u);
    EXPECT_EQ(Le32(b, alpha.recordAt + 8), 5u);
    // The third file of the root is empty.txt, which SampleMembers asks to have compressed; its
    // record must say stored all the same.
    const ParsedEntry& empty = dirs[0].files[2];
    EXPECT_EQ(Le32(b, empty.recordAt + 4), 0u);
    EXPECT_EQ(Le32(b, empty.recordAt + 8), 0u);
    EXPECT_EQ(b[empty.recordAt + 20], 0) << "an empty member is never deflated";
}

TEST_F(ZapDriveTest, WriterRefusesWhatTheFormatCannotHoldAndLeavesNoFile)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> keys;
        uint64_t sizeLimit;
        const char* message;
    };
    // One more than the 65535 that a 16-bit count can hold. None of these keys has a source file,
    // so the message about the count has to come out although the files could not be read.
    std::vector<std::string> crowded;
    for (int i = 0; i < 65536; ++i)
        crowded.push_back("many\\f" + std::to_string(i));
    std::vector<std::string> crowdedDirs;
    for (int i = 0; i < 65536; ++i)
        crowdedDirs.push_back("d" + std::to_string(i) + "\\f");
    // A size limit of 0 stands for the usual limit, as in the reset below. With a limit of 150000
    // the 200000 noise bytes of big.bin are too many, which tests the 4 GB rule without a file of
    // that size.
    const Case cases[] = {
        {"name of 256 bytes", {"ok.txt", "dir\\" + std::string(256, 'n')}, 0, "dopuszcza od 1 do 255"},
        {"directory of 256 bytes", {std::string(256, 'd') + "\\f.txt"}, 0, "dopuszcza od 1 do 255"},
        {"empty component", {"a\\\\b"}, 0, "dopuszcza od 1 do 255"},
        {"65,536 files", crowded, 0, "ma 65536 wpisow"},
        {"65,536 sub-directories", crowdedDirs, 0, "ma 65536 wpisow"},
        {"offsets past the limit", {"big.bin"}, 150000, "przekroczyloby 4 GB"},
    };
    PutSourceFiles({{"ok.txt", "ok", false}, {"big.bin", NoiseBytes(200000, 9), false}});
    const fs::path archive = m_root / "refused.zap.tmp";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFileLogCapture log;
        SetZapArchiveSizeLimitForTests(c.sizeLimit);
        CUsedFileSet set(CIString(archive.string()), CIString(kMount), false);
        for (const std::string& key : c.keys)
        {
            UsedFile file;
            file.key = key;
            set.files[file.key] = file;
        }
        EXPECT_FALSE(WriteZapArchive(set));
        // The limit outlasts the call that sets it, so it is put back right after the write;
        // otherwise later archives would be held to it too.
        SetZapArchiveSizeLimitForTests(0);
        EXPECT_EQ(set.written, 0);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_FALSE(fs::exists(archive));
    }

    // Exactly 255 bytes and 65,535 entries still fit.
    {
        CUsedFileSet set(CIString(archive.string()), CIString(kMount), false);
        // The longest name that one length byte can describe. Common Linux file systems also allow
        // 255 bytes, so the source file can really be created.
        std::string longName(255, 'L');
        PutSourceFiles({{longName, "long", true}});
        UsedFile file;
        file.key = longName;
        set.files[file.key] = file;
        ASSERT_TRUE(WriteZapArchive(set));
        CZapDrive drive(CIString(archive.string()));
        ASSERT_TRUE(drive.ok);
        std::unique_ptr<CFileStream> stream(drive.OpenFile(CIString("\\" + longName), true));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(ReadAll(*stream, 16), "long");
    }
}

TEST_F(ZapDriveTest, WriterFailsOnAMissingFileAndRemovesItsTemporaryFile)
{
    PutSourceFiles({{"here.txt", "here", false}});
    const fs::path archive = m_root / "missing.zap.tmp";
    CFileLogCapture log;
    CUsedFileSet set(CIString(archive.string()), CIString(kMount), false);
    // One key has a source file and the other has none. A single missing source must fail the
    // whole archive, and the log must name it.
    for (const char* key : {"here.txt", "gone.txt"})
    {
        UsedFile file;
        file.key = key;
        set.files[file.key] = file;
    }
    EXPECT_FALSE(WriteZapArchive(set));
    EXPECT_EQ(set.written, 0);
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_TRUE(log.Contains("gone.txt")) << log.Text();
}

TEST_F(ZapDriveTest, BadTrailersAreRefusedWithTheirMessages)
{
    ASSERT_TRUE(WriteArchive({{"a.txt", "abc", false}, {"d\\b.txt", "def", true}}, m_root / "good.zap"));
    const std::string good = ReadFileBytes(m_root / "good.zap");
    const uint64_t t = good.size() - 20;

    // Overwrites four bytes in a copy, lowest byte first, and leaves good as it was. The length
    // does not change, so t stays the trailer's offset in each patched copy. The cast drops the
    // higher bits: of 0x20031030 the bytes written are 30 10 03 20 (hex).
    auto patched = [&](uint64_t at, uint32_t value)
    {
        std::string b = good;
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(value >> (8 * i));
        return b;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        // A null message means that the log must stay empty: a file shorter than the 20-byte
        // trailer is refused without a word.
        const char* message;
    };
    const std::string corrupt = "Uszkodzony naglowek archiwum ZAP, wejscie do katalogu glownego ";
    // The magic number is one below the right one, 0x20031031 or 537071665 in the message. The
    // offsets miss their bounds closely: the directory tables start one byte past the trailer's
    // start, the root lies one byte before them or at the trailer itself, and a root at t - 4 has
    // room for four of the eight header bytes.
    const Case cases[] = {
        {"empty file", "", nullptr},
        {"19 bytes", good.substr(good.size() - 19), nullptr},
        {"wrong magic", patched(t, 0x20031030),
         "Niewlasciwy magiczny numerek :) dla ZAP 537071664, powinno byc 537071665\n"},
        {"wrong version", patched(t + 4, 3), "Niewlasciwa wersja archuwum ZAP 3, powinna byc 4\n"},
        {"dir tables past the trailer", patched(t + 8, static_cast<uint32_t>(t + 1)), corrupt.c_str()},
        {"root before the dir tables", patched(t + 12, Le32(good, t + 8) - 1), corrupt.c_str()},
        {"root at the trailer", patched(t + 12, static_cast<uint32_t>(t)), "glownego "},
        {"root table cut by the trailer", patched(t + 12, static_cast<uint32_t>(t - 4)), corrupt.c_str()},
        {"max file table 0", patched(t + 16, 0), "max. rozm. zbioru plikow 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const fs::path path = m_root / "bad.zap";
        WriteFileBytes(path, c.bytes);
        CFileLogCapture log;
        CZapDrive drive(CIString(path.string()));
        EXPECT_FALSE(drive.ok);
        if (c.message)
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        else
            EXPECT_EQ(log.Text(), "");
        // A refused drive can still be asked; it must answer that there is nothing and not walk
        // the tables.
        EXPECT_EQ(drive.OpenFile(CIString("\\a.txt"), true), nullptr);
        EXPECT_FALSE(drive.Exists(CIString("\\a.txt")));
    }

    CFileLogCapture log;
    CZapDrive missing(CIString((m_root / "nothere.zap").string()));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(log.Text(), "") << "a missing archive is the file system's to report";
}

TEST_F(ZapDriveTest, DamagedTablesKeepTheArchiveUnmountedAndDamagedMembersOpenNothing)
{
    ASSERT_TRUE(WriteArchive(
        {{"a.txt", "abc", false}, {"d\\b.txt", TextBytes(500, 7), true}, {"d\\c.txt", "c", false}},
        m_root / "good.zap"));
    const std::string good = ReadFileBytes(m_root / "good.zap");
    const uint64_t t = good.size() - 20;
    std::vector<ParsedDir> dirs;
    Parse(good, Le32(good, t + 12), dirs);
    // The root comes first and its one sub-directory "d" second, which is what the two references
    // below rely on.
    ASSERT_EQ(dirs.size(), 2u);
    const ParsedDir& root = dirs[0];
    const ParsedDir& d = dirs[1];

    auto patched32 = [&](uint64_t at, uint32_t value)
    {
        std::string b = good;
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(value >> (8 * i));
        return b;
    };
    // For the length bytes in front of names, where a 32-bit patch would also overwrite the name.
    auto patched8 = [&](uint64_t at, uint8_t value)
    {
        std::string b = good;
        b[at] = static_cast<char>(value);
        return b;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // The first word of a directory table holds both counts, sub-directories in the low half and
    // files in the high half. 0x00FF0001 thus keeps the one sub-directory and claims 255 files,
    // and 0x00010009 claims nine sub-directories and keeps the one file. The other patches hit an
    // offset, a name's length or the child offset behind a name. Each must keep the archive from
    // mounting.
    const Case unmountable[] = {
        {"file count past the table", patched32(root.tableAt, 0x00FF0001)},
        {"sub-directory count past the table", patched32(root.tableAt, 0x00010009)},
        {"file table past the data", patched32(root.tableAt + 4, static_cast<uint32_t>(t))},
        {"sub-directory entry offset far out", patched32(root.tableAt + 8, 0xFFFFFFF0)},
        {"sub-directory name length 0", patched8(root.subdirs[0].entryAt, 0)},
        {"sub-directory name running into the trailer", patched8(root.subdirs[0].entryAt, 255)},
        {"child table outside the dir tables", patched32(root.subdirs[0].recordAt, 0)},
        {"child table offset far out", patched32(root.subdirs[0].recordAt, 0xFFFFFFFF)},
        {"file entry offset far out", patched32(d.fileTableAt, 0x7FFFFFFF)},
        {"file name length 0", patched8(d.files[1].entryAt, 0)},
        {"file record cut by the dir tables", patched8(d.files[1].entryAt, 200)},
    };
    for (const Case& c : unmountable)
    {
        SCOPED_TRACE(c.what);
        const fs::path path = m_root / "bad.zap";
        WriteFileBytes(path, c.bytes);
        CFileLogCapture log;
        CZapDrive drive(CIString(path.string()));
        EXPECT_FALSE(drive.ok);
        EXPECT_TRUE(log.Contains("Uszkodzony naglowek archiwum ZAP")) << log.Text();
    }

    // A sub-directory that names the root again makes a loop: it mounts, and walking
    // round it ends with the path.
    {
        const fs::path path = m_root / "loop.zap";
        WriteFileBytes(path, patched32(root.subdirs[0].recordAt, static_cast<uint32_t>(root.tableAt)));
        CZapDrive drive(CIString(path.string()));
        ASSERT_TRUE(drive.ok);
        // With the child offset of "d" pointing at the root's table, each "d" in the path leads
        // back to the root, in either case. After three of them "a.txt" is looked up in the root,
        // and the walk is over because the path has no more components.
        std::unique_ptr<CFileStream> stream(drive.OpenFile(CIString("\\d\\D\\d\\a.txt"), true));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(ReadAll(*stream, 10), "abc");
    }

    // Member data outside the data area: the archive mounts, that member opens nothing.
    const uint64_t bRecord = d.files[0].recordAt;
    const uint64_t cRecord = d.files[1].recordAt;
    struct MemberCase
    {
        const char* what;
        std::string bytes;
        const char* path;
    };
    // Offsets into the record are 0 for the data offset, 4 for the size and 8 for the packed size.
    // In the last case the offset 0xFFFFFFFF plus the one byte of c.txt gives 0 in 32 bits, which
    // would look like a place inside the data area; the bound has to hold without that wrap.
    const MemberCase badMembers[] = {
        {"deflated data past the data area", patched32(bRecord, static_cast<uint32_t>(t)), "\\d\\b.txt"},
        {"deflated packed size too large", patched32(bRecord + 8, 0xFFFFFFF0), "\\d\\b.txt"},
        {"stored size past the data area", patched32(cRecord + 4, static_cast<uint32_t>(t)), "\\d\\c.txt"},
        {"stored offset wrapping", patched32(cRecord, 0xFFFFFFFF), "\\d\\c.txt"},
    };
    for (const MemberCase& c : badMembers)
    {
        SCOPED_TRACE(c.what);
        const fs::path path = m_root / "member.zap";
        WriteFileBytes(path, c.bytes);
        CFileLogCapture log;
        CZapDrive drive(CIString(path.string()));
        ASSERT_TRUE(drive.ok);
        EXPECT_EQ(drive.OpenFile(CIString(c.path), true), nullptr);
        EXPECT_TRUE(log.Contains("Uszkodzony wpis")) << log.Text();
        // The damage must stay with its member: the same drive still opens a.txt and reads it
        // whole.
        std::unique_ptr<CFileStream> other(drive.OpenFile(CIString("\\a.txt"), true));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(ReadAll(*other, 10), "abc");
    }
}

TEST_F(ZapDriveTest, ListingsFilterDirectoriesAndFilesAlikeInNameOrder)
{
    const fs::path archive = m_root / "list.zap";
    ASSERT_TRUE(WriteArchive(SampleMembers(), archive));
    ASSERT_TRUE(gFileSystem.MountArchive("zapdrivelist", archive.string().c_str()));

    struct Case
    {
        const char* directory;
        const char* pattern;
        std::vector<std::string> expected; // directories marked with a trailing '/'
    };
    // Directories come before files, each group in name order without regard to case. The pattern
    // applies to both, so "*.vis" finds the directory sub.vis and the file x.vis but not y.visx.
    // No pattern gives the same list as "*", and slashes, a trailing separator and the case of the
    // path make no difference. A missing directory and a file used as one both list nothing.
    const Case cases[] = {
        {"zapdrivelist\\visefx", "*.vis", {"sub.vis/", "x.vis"}},
        {"zapdrivelist\\visefx", nullptr, {"other/", "sub.vis/", "x.vis", "y.visx"}},
        {"zapdrivelist/VISEFX/", "*", {"other/", "sub.vis/", "x.vis", "y.visx"}},
        {"zapdrivelist", "*.dat", {"alpha.dat", "Zeta.dat"}},
        {"zapdrivelist",
         nullptr,
         {"a/", "Feel/", "visefx/", "alpha.dat", "big.bin", "empty.txt", "stored.bin", "Zeta.dat"}},
        {"zapdrivelist\\a", nullptr, {"b/"}},
        {"zapdrivelist\\a\\b", nullptr, {"c.txt"}},
        {"zapdrivelist\\feel", "?.feel", {"A.feel"}},
        {"zapdrivelist\\feel", "*.none", {}},
        {"zapdrivelist\\nothere", nullptr, {}},
        {"zapdrivelist\\alpha.dat", nullptr, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.directory) + " " + (c.pattern ? c.pattern : "(none)"));
        CFileFinder finder;
        std::vector<std::string> listed;
        // The finder's FindFirst only prepares the listing, and the first name comes from
        // FindNext. The drive's own FindFirst, used in the next test, delivers the first entry
        // itself.
        if (finder.FindFirst(c.directory, c.pattern))
        {
            while (const char* name = finder.FindNext())
            {
                listed.push_back(std::string(name) + (finder.IsDirectory() ? "/" : ""));
                // Stops a listing that would never end.
                ASSERT_LT(listed.size(), 100u);
            }
        }
        EXPECT_EQ(listed, c.expected);
    }
    gFileSystem.UnmountArchive("zapdrivelist");
}

TEST_F(ZapDriveTest, FindNextWithoutAListingOrWithABadIndexIsRefused)
{
    ASSERT_TRUE(WriteArchive(SampleMembers(), m_root / "iter.zap"));
    CZapDrive drive(CIString((m_root / "iter.zap").string()));
    ASSERT_TRUE(drive.ok);
    CFileFinder finder;
    DirEntry entry;
    {
        CFileLogCapture log;
        EXPECT_FALSE(drive.FindNext(finder, entry));
        EXPECT_EQ(log.Text(), "Blad iteratora plikow (ZAP), opaque0 nie jest ustawiony.\n");
    }
    // A directory and no pattern, which lists the whole of visefx, beginning with its
    // sub-directory "other".
    finder.directory = "visefx";
    ASSERT_TRUE(drive.FindFirst(finder, entry));
    EXPECT_EQ(entry.name.str(), "other");
    EXPECT_EQ(entry.isDirectory, 1);
    // The drive is called directly here, so the test itself carries the flag of the last entry
    // back into the finder, as the loop below does after each entry.
    finder.isDirectory = entry.isDirectory;
    finder.opaque1 = 2; // visefx has two sub-directories
    {
        CFileLogCapture log;
        EXPECT_FALSE(drive.FindNext(finder, entry));
        EXPECT_EQ(log.Text(), "Blad iteratora plikow (ZAP), opaque1 ma bledna wartosc 2.\n");
    }
    // Walking to the end clears the listing.
    finder.opaque1 = 0;
    std::vector<std::string> rest;
    while (drive.FindNext(finder, entry))
    {
        rest.push_back(entry.name.str());
        finder.isDirectory = entry.isDirectory;
    }
    EXPECT_EQ(rest, (std::vector<std::string>{"sub.vis", "x.vis", "y.visx"}));
    EXPECT_EQ(finder.opaque0, 0u);
    EXPECT_TRUE(entry.name.empty());
}

// Every truncation and many byte flips of a small archive: the damage is either refused
// with a message or confined to what it touched; nothing crashes or reads past the map.
// The fixture fills exactly one page, so a read past its end leaves the mapping.
TEST_F(ZapDriveTest, FuzzedArchivesFailWithAMessageAndNeverReadOutOfBounds)
{
    const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<Member> members = {
        {"a.txt", "stored bytes", false},
        {"Dir\\deflated.txt", TextBytes(900, 11), true},
        {"Dir\\Sub\\s.bin", NoiseBytes(40, 12), false},
        {"Dir\\zero", "", false},
        {"pad.bin", "p", false},
    };
    const fs::path goodPath = m_root / "fuzz.zap";
    ASSERT_TRUE(WriteArchive(members, goodPath));
    const std::string small = ReadFileBytes(goodPath);
    ASSERT_LT(small.size(), kPage);
    // The padding member's bytes lie just before the tables; flipping them tells nothing.
    const size_t padBytes = 1 + kPage - small.size();
    members.back().bytes = NoiseBytes(padBytes, 13);
    ASSERT_TRUE(WriteArchive(members, goodPath));
    const std::string good = ReadFileBytes(goodPath);
    ASSERT_EQ(good.size(), kPage);
    const size_t padStart = good.find(members.back().bytes);
    ASSERT_NE(padStart, std::string::npos);

    // Opens and reads every member and lists every directory it can reach.
    auto exercise = [](CZapDrive& drive)
    {
        std::vector<std::string> pending{""};
        size_t visited = 0;
        // A damaged child offset can make a directory contain itself, and the paths would then
        // grow without end. The count stops the walk after 63 directories.
        while (!pending.empty() && ++visited < 64)
        {
            const std::string directory = pending.back();
            pending.pop_back();
            CFileFinder finder;
            finder.directory = directory;
            DirEntry entry;
            for (bool found = drive.FindFirst(finder, entry); found; found = drive.FindNext(finder, entry))
            {
                finder.isDirectory = entry.isDirectory;
                const std::string path =
                    directory.empty() ? entry.name.str() : directory + "\\" + entry.name.str();
                FileInfo info;
                // The answer is not looked at here: any result will do for damaged data, as long
                // as the call returns.
                drive.GetFileInfo(CIString("\\" + path), info);
                if (entry.isDirectory)
                {
                    pending.push_back(path);
                    continue;
                }
                const std::unique_ptr<CFileStream> stream(drive.OpenFile(CIString("\\" + path), true));
                if (!stream)
                    continue;
                std::vector<char> buffer(4096);
                // At most 64 reads of 100 bytes, since a damaged size may claim far more data than
                // the archive has.
                for (int i = 0; i < 64 && !stream->IsEof(); ++i)
                {
                    if (!stream->Read(buffer.data(), 100))
                        break;
                }
                // After the reads this usually means going back, which takes the stream through
                // its seek code before one more character is read.
                stream->Seek(1);
                char c;
                stream->ReadChar(c);
            }
        }
    };

    const fs::path path = m_root / "fuzzed.zap";
    size_t refusedTruncations = 0;
    // Each shorter length is tried on the unpadded archive. The real trailer is cut in each of
    // them, so whatever bytes now stand at the end are taken for one and must be refused. From 20
    // bytes on there is enough for a trailer and the refusal must be logged.
    for (size_t length = 0; length < small.size(); ++length)
    {
        WriteFileBytes(path, small.substr(0, length));
        CFileLogCapture log;
        CZapDrive drive(CIString(path.string()));
        ASSERT_FALSE(drive.ok) << length;
        if (length >= 20)
        {
            ASSERT_NE(log.Text(), "") << length;
        }
        ++refusedTruncations;
        exercise(drive);
    }
    EXPECT_EQ(refusedTruncations, small.size());

    size_t refused = 0;
    size_t mounted = 0;
    // All bits, the lowest, the highest, and all but the highest. None of the masks is zero, so
    // each flip really changes the byte.
    const uint8_t flips[] = {0xFF, 0x01, 0x80, 0x7F};
    for (size_t at = 0; at < good.size(); ++at)
    {
        // Tries the first and the last eight bytes of the padding and jumps over the rest, 3481 of
        // 3497 in the example above. The jump goes forward only while the padding is longer than
        // 16 bytes.
        if (at == padStart + 8)
            at = padStart + padBytes - 8;
        for (uint8_t flip : flips)
        {
            std::string bytes = good;
            bytes[at] = static_cast<char>(bytes[at] ^ flip);
            WriteFileBytes(path, bytes);
            CFileLogCapture log;
            CZapDrive drive(CIString(path.string()));
            if (drive.ok)
            {
                ++mounted;
                exercise(drive);
            }
            else
            {
                ++refused;
                // A flip may make the archive unmountable, but not silently.
                ASSERT_NE(log.Text(), "") << "byte " << at << " ^ " << int(flip);
            }
        }
    }
    EXPECT_GT(refused, 20u);
    // Counts are per flip, not per byte: a byte is tried with four masks, and small.size() + 15
    // positions are tried in all.
    EXPECT_GT(mounted, small.size()) << "damaged data alone still mounts";
}
