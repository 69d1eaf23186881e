// The folder drive and its stdio stream over a real folder built per test: reading with
// any case, the containment of every operation, listings and the directory walker.
#include "files/DirectoryDrive.h"
#include "files/FileFinder.h"
#include "files/FileLog.h"

#include "TestFiles.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

// Builds a small tree under a temporary folder for each test: "Mount" is the folder handed to the
// drive, while "secret.txt" and "MountX" lie beside it, out of its reach. The tests give the drive
// engine paths with backslashes and check what comes back as streams, file records, listings or
// log text. CFileLogCapture objects are made just before the calls whose messages are compared, so
// that nothing earlier gets into the text.
class DirectoryDriveTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = MakeTempFolder("dirdrive").string();
        ASSERT_FALSE(folder.empty());
        // All later paths, and the folder name expected in log messages, derive from this
        // absolute, link-free path.
        m_base = fs::canonical(folder);
        m_folder = m_base / "Mount";
        fs::create_directories(m_folder / "Hills" / "Deep");
        // The name begins with "Mount" on purpose: gluing "X\other.txt" straight onto the mounted
        // folder's name would land here.
        fs::create_directories(m_base / "MountX");
        // Mixed line ends, 19 bytes in all (8 + 2 + 8 + 1), so any line end translation while
        // reading changes both the text and its length.
        Write(m_folder / "Hills" / "Hill.Scene", "line one\r\nline two\n");
        Write(m_folder / "Hills" / "notes.txt", "notes");
        Write(m_folder / "readme.TXT", "readme");
        Write(m_base / "secret.txt", "secret");
        Write(m_base / "MountX" / "other.txt", "other");
    }

    // Runs even when SetUp stopped at a failed assertion.
    void TearDown() override { fs::remove_all(m_base); }

    static void Write(const fs::path& path, const std::string& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before the next line opens it.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The engine's backslash form of a local path.
    static std::string Engine(const fs::path& path)
    {
        std::string text = path.string();
        for (char& c : text)
        {
            if (c == '/')
                c = '\\';
        }
        return text;
    }

    // Starts at the current position, not at byte 0, and leaves the stream at its end. Tests that
    // have already read a few bytes get only the rest.
    static std::string ReadAll(CFileStream& stream)
    {
        std::string bytes;
        char c = 0;
        while (stream.ReadChar(c))
            bytes += c;
        return bytes;
    }

    fs::path m_base;
    fs::path m_folder;
};

TEST_F(DirectoryDriveTest, OpensFilesWithAnyCaseAndExactBytes)
{
    CDirectoryDrive drive(Engine(m_folder).c_str());
    ASSERT_TRUE(drive.ok);
    // Text and binary opening must give identical bytes: the "\r\n" stays two characters in both
    // modes.
    for (const bool binary : {false, true})
    {
        std::unique_ptr<CFileStream> stream(drive.OpenFile("\\HILLS\\hill.scene", binary));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->size, 19u);
        EXPECT_EQ(stream->isDirectory, 0);
        EXPECT_EQ(stream->packed, 0);
        EXPECT_NE(stream->dosDateTime, 0u);
        EXPECT_NE(stream->GetFile(), nullptr);
        EXPECT_EQ(ReadAll(*stream), "line one\r\nline two\n");
        EXPECT_TRUE(stream->IsEof());
    }
    // One record serves several lookups, so each successful call has to overwrite what the one
    // before left, such as the folder flag.
    FileInfo info;
    ASSERT_TRUE(drive.GetFileInfo("\\Hills", info));
    EXPECT_EQ(info.isDirectory, 1);
    EXPECT_EQ(info.size, 0u);
    ASSERT_TRUE(drive.GetFileInfo("\\README.txt", info));
    EXPECT_EQ(info.size, 6u);
    EXPECT_TRUE(drive.Exists("\\hills\\DEEP"));
    EXPECT_FALSE(drive.Exists("\\hills\\missing.txt"));
    EXPECT_FALSE(drive.GetFileInfo("\\missing", info));
    EXPECT_EQ(drive.OpenFile("\\missing.txt", true), nullptr);
    // A folder is not a file to read.
    EXPECT_EQ(drive.OpenFile("\\hills", true), nullptr);
}

TEST_F(DirectoryDriveTest, StdioStreamReadsSeeksAndUngets)
{
    CDirectoryDrive drive(Engine(m_folder).c_str());
    std::unique_ptr<CFileStream> stream(drive.OpenFile("\\hills\\notes.txt", true));
    ASSERT_NE(stream, nullptr);
    char buffer[8] = {};
    // One item of n bytes: nothing asked is a failed read.
    EXPECT_FALSE(stream->Read(buffer, 0));
    // From here the position matters: 3 of the 5 bytes of "notes" are taken, Unget steps back to
    // 2, and reading the 't' again returns to 3.
    ASSERT_TRUE(stream->Read(buffer, 3));
    EXPECT_EQ(std::string(buffer, 3), "not");
    EXPECT_EQ(stream->Tell(), 3);
    stream->Unget('t');
    char c = 0;
    ASSERT_TRUE(stream->ReadChar(c));
    EXPECT_EQ(c, 't');
    EXPECT_FALSE(stream->IsEof());
    EXPECT_EQ(stream->Tell(), 3);
    ASSERT_TRUE(stream->Seek(1));
    // Bytes 1 to 4 end exactly at the file's size. IsEof is true at once, without the failed read
    // that C's feof needs first.
    ASSERT_TRUE(stream->Read(buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "otes");
    EXPECT_TRUE(stream->IsEof());
    EXPECT_FALSE(stream->ReadChar(c));
    EXPECT_FALSE(stream->Read(buffer, 1));
    ASSERT_TRUE(stream->Seek(0));
    // Six bytes are asked of a five byte file. A short read counts as failure, even though some
    // bytes were there.
    EXPECT_FALSE(stream->Read(buffer, 6));
    EXPECT_FALSE(stream->Seek(-1));
}

TEST_F(DirectoryDriveTest, EveryOperationStaysInsideTheFolder)
{
    CDirectoryDrive drive(Engine(m_folder).c_str());
    ASSERT_TRUE(drive.ok);
    // The climbs come straight from the root, through a real folder, with forward slashes and
    // after a doubled separator. "\hills\..\.." names no file: it ends on the parent folder
    // itself, which is refused as well.
    const char* const leaving[] = {
        "\\..\\secret.txt", "\\hills\\..\\..\\secret.txt", "\\..", "\\hills\\..\\..",
        "/../secret.txt",   "\\\\..\\secret.txt"};
    for (const char* path : leaving)
    {
        // A new capture for each path keeps the messages of one path out of the comparison for the
        // next.
        CFileLogCapture log;
        FileInfo info;
        EXPECT_EQ(drive.OpenFile(path, true), nullptr) << path;
        EXPECT_FALSE(drive.Exists(path)) << path;
        EXPECT_FALSE(drive.GetFileInfo(path, info)) << path;
        // The message repeats the path as the caller wrote it, slashes included, and not the
        // folded form.
        const std::string expected = std::string("Proba dostepu do pliku/katalogu ") + path +
                                     ", ktory znajduje sie w katalogu nadrzednym do zamontowanego " +
                                     Engine(m_folder) + ".\n";
        // OpenFile, Exists and GetFileInfo each report the refusal once, hence three equal lines.
        EXPECT_EQ(log.Text(), expected + expected + expected) << path;
    }
    // A path that does not start with a separator never reaches a sibling folder.
    EXPECT_EQ(drive.OpenFile("X\\other.txt", true), nullptr);
    // The target does exist on disk, so a false answer here comes from how the path is joined and
    // not from a missing file.
    EXPECT_FALSE(drive.Exists("X\\other.txt"));
    // Folding inside the folder is fine.
    std::unique_ptr<CFileStream> stream(drive.OpenFile("\\hills\\..\\readme.txt", true));
    // "\hills\.." folds back to the root of the mount, which is still inside, so ".." alone is no
    // ground for refusal.
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), "readme");
}

TEST_F(DirectoryDriveTest, MissingFolderIsNotOk)
{
    CFileLogCapture log;
    const std::string missing = Engine(m_base / "Nowhere");
    CDirectoryDrive drive(missing.c_str());
    EXPECT_FALSE(drive.ok);
    // Compared before the second drive is made, since that one may log too. This message ends
    // without a line feed.
    EXPECT_EQ(log.Text(), "Nie mozna pobrac informacji o katalogu? (" + missing + ")");
    // The path exists but is a plain file, and a drive needs a folder.
    CDirectoryDrive file(Engine(m_base / "secret.txt").c_str());
    EXPECT_FALSE(file.ok);
}

TEST_F(DirectoryDriveTest, ListsFoldersWithPatterns)
{
    CDirectoryDrive drive(Engine(m_folder).c_str());
    using Names = std::vector<std::pair<std::string, bool>>;
    // Each pair holds a name in its case on disk and whether it is a folder.
    EXPECT_EQ(zipfixture::ListFolder(drive, ""), (Names{{"Hills", true}, {"readme.TXT", false}}));
    EXPECT_EQ(zipfixture::ListFolder(drive, "hills"),
              (Names{{"Deep", true}, {"Hill.Scene", false}, {"notes.txt", false}}));
    // The pattern applies to folders too: "Deep" does not match "*.txt" and drops out.
    EXPECT_EQ(zipfixture::ListFolder(drive, "HILLS", "*.txt"), (Names{{"notes.txt", false}}));
    EXPECT_EQ(zipfixture::ListFolder(drive, "hills", "*"), zipfixture::ListFolder(drive, "hills"));
    EXPECT_TRUE(zipfixture::ListFolder(drive, "hills\\deep").empty());
    EXPECT_TRUE(zipfixture::ListFolder(drive, "missing").empty());

    CFileLogCapture log;
    EXPECT_TRUE(zipfixture::ListFolder(drive, "..").empty());
    // Listing has the same barrier as opening. Here the path carries no leading separator, and the
    // message shows it that way.
    EXPECT_TRUE(log.Contains("Proba dostepu do pliku/katalogu .., ktory znajduje sie w katalogu nadrzednym"));
}

TEST_F(DirectoryDriveTest, WalkerListsOneFolderAndShowsLinks)
{
    // The link's target lies outside the mounted folder, yet the walker still lists the link by
    // name.
    fs::create_symlink(m_base / "MountX", m_folder / "Hills" / "link");
    CDirectoryDrive drive(Engine(m_folder).c_str());
    CDirectoryWalker walker;
    // A walker that was never started answers like one that has finished.
    EXPECT_EQ(walker.Next(), nullptr);
    EXPECT_FALSE(walker.IsDirectory());

    // "*.*" also matches names without a dot, such as "Deep" and "link".
    walker.Start(&drive, "\\hills", "*.*");
    std::vector<std::string> names;
    while (const char* name = walker.Next())
    {
        names.push_back(name);
        // IsDirectory and IsLink describe the entry Next returned last. The link counts as both,
        // because it points to a folder.
        EXPECT_EQ(walker.IsDirectory(), names.back() == "Deep" || names.back() == "link") << name;
        EXPECT_EQ(walker.IsLink(), names.back() == "link") << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Deep", "Hill.Scene", "link", "notes.txt"}));
    // Reaching the end clears the entry state, and asking for more keeps giving null.
    EXPECT_FALSE(walker.IsDirectory());
    EXPECT_EQ(walker.Next(), nullptr);

    // The leading separator is optional here, and "*.scene" finds "Hill.Scene" because patterns
    // ignore case.
    walker.Start(&drive, "hills", "*.scene");
    ASSERT_NE(walker.Next(), nullptr);
    EXPECT_EQ(walker.Next(), nullptr);

    CFileLogCapture log;
    // The refusal shows in the log only; the walker simply has no entries. Unlike the drive's own
    // messages, this one has lost the leading separator.
    walker.Start(&drive, "\\hills\\..\\..", nullptr);
    EXPECT_EQ(walker.Next(), nullptr);
    EXPECT_EQ(log.Text(),
              "Proba dostepu do pliku/katalogu hills\\..\\.., ktory znajduje sie w katalogu nadrzednym "
              "do zamontowanego " +
                  Engine(m_folder) + ".\n");
    // Starting over while a listing is open closes it first.
    walker.Start(&drive, "", nullptr);
    ASSERT_NE(walker.Next(), nullptr);
    // One of the root's two entries is still unread at this point. "Deep" is empty, so any name
    // returned now would be a leftover of the old listing.
    walker.Start(&drive, "hills\\deep", "");
    EXPECT_EQ(walker.Next(), nullptr);
}

// Small files are read whole on opening, large ones through stdio; both give the same
// bytes, and a stdio file asked for part way through goes on from where the stream is.
TEST_F(DirectoryDriveTest, SmallAndLargeFilesReadTheSameWay)
{
    std::string large;
    // Stops at the first size above the limit, so the file takes the stdio way. Every line holds
    // its own offset ("hill 0", "hill 7", "hill 14"), which makes a lost, repeated or misplaced
    // stretch visible in the comparison.
    while (large.size() <= CLocalBufferStream::kWholeReadLimit)
        large += "hill " + std::to_string(large.size()) + "\n";
    Write(m_folder / "large.txt", large);
    CDirectoryDrive drive(Engine(m_folder).c_str());
    for (const char* name : {"\\hills\\hill.scene", "\\large.txt"})
    {
        std::unique_ptr<CFileStream> stream(drive.OpenFile(name, true));
        ASSERT_NE(stream, nullptr) << name;
        char head[5] = {};
        ASSERT_TRUE(stream->Read(head, 4)) << name;
        EXPECT_EQ(stream->Tell(), 4) << name;
        // Asked for after four bytes were read, the stdio file has to stand at 4 and not at the
        // start.
        FILE* file = stream->GetFile();
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(std::ftell(file), 4) << name;
        // The second character tells the two paths apart: 'l' for "\large.txt", 'h' for the scene
        // file.
        const std::string expected = name[1] == 'l' ? large : std::string("line one\r\nline two\n");
        // Reading goes on through the stream after GetFile, so handing out the stdio file must not
        // move the stream or lose bytes.
        EXPECT_EQ(std::string(head, 4) + ReadAll(*stream), expected) << name;
        EXPECT_TRUE(stream->IsEof()) << name;
    }
    // An empty file opens and is at its end at once.
    Write(m_folder / "empty.txt", "");
    std::unique_ptr<CFileStream> empty(drive.OpenFile("\\empty.txt", true));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0u);
    EXPECT_TRUE(empty->IsEof());
    char c = 0;
    EXPECT_FALSE(empty->ReadChar(c));
}
