// The output handle over a mounted temporary folder: text mode's CR LF, binary bytes,
// seeking, a closed handle, and writing where no folder is mounted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TestFiles.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test
{
protected:
    static constexpr const char* kMount = "outputfiletest";

    void SetUp() override
    {
        const std::string folder = MakeTempFolder("outputfile").string();
        ASSERT_FALSE(folder.empty());
        m_dir = folder;
        ASSERT_TRUE(gFileSystem.MountDirectory(kMount, m_dir.c_str()));
    }

    void TearDown() override
    {
        gFileSystem.UnmountDirectory(kMount);
        fs::remove_all(m_dir);
    }

    std::string Load(const char* name) const
    {
        std::ifstream in(m_dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_dir;
};

TEST_F(OutputFileTest, TextModeWritesCrLfAndBinaryModeDoesNot)
{
    struct Case
    {
        bool binary;
        const char* expected;
    };
    const Case cases[] = {
        {false, "one\r\nvalue 5\r\nx\r\ny\r\n\r\ntwo\r\n\r\n"},
        {true, "one\nvalue 5\nx\ny\n\ntwo\n\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.binary ? "binary" : "text");
        {
            COutputFile file("out", c.binary, "txt", kMount);
            EXPECT_TRUE(file.WriteLine("one"));
            file.Printf("value %d\n", 5);
            EXPECT_TRUE(file.Write("x\ny\n", 4));
            // A line stops at its first line feed.
            EXPECT_TRUE(file.WriteLine("\nignored"));
            EXPECT_TRUE(file.WriteLine("two\nignored"));
            EXPECT_TRUE(file.WriteLine(nullptr));
            EXPECT_TRUE(file.Write(nullptr, 0));
        }
        EXPECT_EQ(Load("out.txt"), c.expected);
    }
}

TEST_F(OutputFileTest, LongFormattedTextIsWrittenWhole)
{
    const std::string longText(5000, 'q');
    {
        COutputFile file;
        ASSERT_TRUE(file.Open("long", false, nullptr, kMount));
        file.Printf("%s\n%s", longText.c_str(), "end");
        file.Printf(nullptr);
    }
    EXPECT_EQ(Load("long"), longText + "\r\nend");
}

TEST_F(OutputFileTest, SeekAndTell)
{
    {
        COutputFile file("seek", true, "bin", kMount);
        EXPECT_TRUE(file.Write("hello", 5));
        EXPECT_EQ(file.Tell(), 5);
        EXPECT_TRUE(file.Seek(0, 0));
        EXPECT_TRUE(file.Write("J", 1));
        EXPECT_TRUE(file.Seek(1, 1));
        EXPECT_EQ(file.Tell(), 2);
        EXPECT_TRUE(file.Seek(0, 2));
        EXPECT_EQ(file.Tell(), 5);
        EXPECT_FALSE(file.Seek(0, 3));
        EXPECT_FALSE(file.Seek(-10, 0));
    }
    EXPECT_EQ(Load("seek.bin"), "Jello");
}

TEST_F(OutputFileTest, ClosedHandleWritesNothing)
{
    COutputFile file;
    EXPECT_FALSE(file.Write("a", 1));
    EXPECT_FALSE(file.WriteLine("a"));
    file.Printf("%d", 1);
    EXPECT_FALSE(file.Seek(0, 0));
    EXPECT_EQ(file.Tell(), -1);
    file.Close();

    CFileLogCapture log;
    EXPECT_FALSE(file.Open("x", false, "txt", "nosuchmountforoutput"));
    EXPECT_TRUE(log.Contains(
        "Zapis do pliku: Nie znaleziono mount pointa lub nie jest do niego podlaczony katalog lokalny.\n"));
    EXPECT_FALSE(file.Write("a", 1));
    EXPECT_FALSE(file.Open(nullptr, false));

    // Reopening closes the first file, which keeps what was written.
    ASSERT_TRUE(file.Open("first", true, "txt", kMount));
    EXPECT_TRUE(file.Write("1", 1));
    ASSERT_TRUE(file.Open("second", true, "txt", kMount));
    EXPECT_EQ(Load("first.txt"), "1");
    file.Close();
    EXPECT_FALSE(file.Write("a", 1));
}

TEST_F(OutputFileTest, TextWrittenReadsBackThroughTheReader)
{
    {
        COutputFile file("scene", false, "txt", kMount);
        for (int i = 0; i < 3; ++i)
            file.Printf("object%d %f %f %f\n", i, i * 0.5, -1.25 * i, 100.0 + i);
        file.WriteLine("last line");
    }
    CInputFile in("scene", false, "txt", kMount);
    ASSERT_TRUE(in.IsOpen());
    char name[16];
    float x, y, z;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(in.Scanf("%s %f %f %f\n", name, &x, &y, &z), 4);
        EXPECT_EQ(std::string(name), "object" + std::to_string(i));
        EXPECT_EQ(x, i * 0.5f);
        EXPECT_EQ(y, -1.25f * i);
        EXPECT_EQ(z, 100.0f + i);
    }
    char line[32];
    EXPECT_TRUE(in.ReadLine(line, sizeof(line)));
    EXPECT_STREQ(line, "last line");
    EXPECT_TRUE(in.IsEof());
}

// A file that cannot be written whole (here a file-size limit, as a full disk or a quota
// would) never takes its target's place: Close says so and the old file stays, whether the
// failure shows in a write or only in the final flush. A writer that gives up discards.
TEST_F(OutputFileTest, AFailedFileLeavesTheOldOneAndCloseSaysSo)
{
    const std::string old = "old content";
    const std::string big(300000, 'b');
    struct Case
    {
        const char* what;
        std::string bytes;
        bool discard;
        bool expectClosed;
    };
    const Case cases[] = {
        {"fits", "new content", false, true},
        // Inside the stream's buffer: every Write succeeds, the flush at Close fails.
        {"cut at the final flush", std::string(3000, 'f'), false, false},
        {"cut in a write", big, false, false},
        {"given up", "half", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFileBytes(m_dir + "/keep.bin", old);
        bool closed = false;
        bool written = false;
        {
            const FileSizeLimit limit(1024);
            ASSERT_TRUE(limit.Active());
            COutputFile file;
            ASSERT_TRUE(file.Open("keep", true, "bin", kMount));
            written = file.Write(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
            if (c.discard)
                file.Discard();
            else
                closed = file.Close();
            EXPECT_TRUE(file.Close()) << "nothing left open";
        }
        EXPECT_EQ(closed, c.expectClosed);
        if (c.bytes.size() < 4096)
        {
            EXPECT_TRUE(written) << "the bytes still wait in the stream's buffer";
        }
        EXPECT_EQ(Load("keep.bin"), c.expectClosed ? c.bytes : old);
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir))
            ++entries;
        EXPECT_EQ(entries, 1) << "no temporary is left behind";
    }

    // A device is written where it is, never renamed over.
    if (fs::exists("/dev/full"))
    {
        COutputFile device;
        ASSERT_TRUE(device.Open("/dev/full", true));
        device.Write("x", 1);
        EXPECT_FALSE(device.Close());
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }

    // The destructor closes as Close does: a whole file replaces the old one.
    {
        COutputFile file("keep", false, "bin", kMount);
        EXPECT_TRUE(file.WriteLine("line"));
    }
    EXPECT_EQ(Load("keep.bin"), "line\r\n");
    // An attached stream is flushed and left open.
    FILE* stream = std::fopen((m_dir + "/attached.bin").c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    COutputFile attached;
    attached.Attach(stream, true);
    EXPECT_TRUE(attached.Write("abc", 3));
    EXPECT_TRUE(attached.Close());
    EXPECT_EQ(std::ftell(stream), 3);
    EXPECT_EQ(std::fclose(stream), 0);
}

// UTF-16 lines: little-endian units and CR LF in either mode, read back by the wide line
// reader; a line that cannot be written whole fails, and Close says so.
TEST_F(OutputFileTest, WideLinesAreLittleEndianWithCrLf)
{
    const std::u16string lines[] = {u"Zażółć gęślą", u"", u"\u4e2d\n\u6587"};
    using namespace std::string_literals;
    const std::string expected =
        "Z\0a\0\x7C\x01\xF3\0\x42\x01\x07\x01 \0g\0\x19\x01\x5B\x01l\0\x05\x01\r\0\n\0"
        "\r\0\n\0"
        "\x2D\x4E\n\0\x87\x65\r\0\n\0"s;
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "text");
        {
            COutputFile file("wide", binary, "txt", kMount);
            for (const std::u16string& line : lines)
                EXPECT_TRUE(file.WriteWideLine(line));
            EXPECT_TRUE(file.Close());
        }
        EXPECT_EQ(Load("wide.txt"), expected);
        CInputFile in("wide", true, "txt", kMount);
        char16_t read[32];
        EXPECT_TRUE(in.ReadWideLine(read, sizeof(read)));
        EXPECT_EQ(std::u16string(read), lines[0]);
        EXPECT_TRUE(in.ReadWideLine(read, sizeof(read)));
        EXPECT_EQ(std::u16string(read), u"");
        // The reader drops line feeds inside a line.
        EXPECT_TRUE(in.ReadWideLine(read, sizeof(read)));
        EXPECT_EQ(std::u16string(read), u"\u4e2d\u6587");
        EXPECT_FALSE(in.ReadWideLine(read, sizeof(read)));
    }

    COutputFile closed;
    EXPECT_FALSE(closed.WriteWideLine(u"x"));

    WriteFileBytes(m_dir + "/wide.txt", "old");
    {
        const FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.Active());
        COutputFile file("wide", true, "txt", kMount);
        const std::u16string big(300000, u'w');
        EXPECT_FALSE(file.WriteWideLine(big));
        EXPECT_FALSE(file.Close());
    }
    EXPECT_EQ(Load("wide.txt"), "old");
}
