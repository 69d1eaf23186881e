// The virtual file system over real folders and archives in a scratch folder: path
// building, mount lookup and precedence, the folder operations (delete, copy, make,
// attributes) with their messages, link safety, listings, and recording round trips.
#include "files/FileSystem.h"

#include "files/FileFinder.h"
#include "files/FileLog.h"
#include "files/InputFile.h"
#include "platform/LocalFiles.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <unistd.h>

#include "StdoutCapture.h"
#include "TestFiles.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace filesystemtest
{

namespace fs = std::filesystem;

// Every byte value, CR LF pairs and lone CRs, long enough to cross the writers' blocks.
std::string PatternBytes(size_t n, uint32_t seed)
{
    std::string out(n, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i)
    {
        // The state is an unsigned 32-bit value, so overflow wraps and the same seed gives the
        // same bytes on every run. The byte is taken from bits 16 to 23, because the low bits of
        // such a generator repeat after a short period.
        x = x * 214013u + 2531011u;
        out[i] = (i % 97 == 0) ? '\r' : (i % 97 == 1) ? '\n' : static_cast<char>(x >> 16);
    }
    return out;
}

// The whole file through the file system, or "<missing>".
std::string ReadThroughFileSystem(const char* name, const char* location)
{
    CInputFile input;
    // Failures come back as marker texts instead of assertions, so a caller can put "<missing>" in
    // a table next to real contents and compare both in the same way.
    if (!input.Open(name, true, nullptr, location))
        return "<missing>";
    std::string bytes(static_cast<size_t>(input.GetSize()), '\0');
    // An empty file skips the read and returns an empty string, which keeps it apart from the two
    // failure markers.
    if (!bytes.empty() && !input.Read(bytes.data(), static_cast<uint32_t>(bytes.size())))
        return "<unreadable>";
    return bytes;
}

// Member names are written with forward slashes, as ZIP archives store them, while the tests look
// the same members up with backslashes.
struct ZipMember
{
    std::string name;
    std::string bytes;
};

// A ZIP made with minizip itself, independent of our writer.
void WriteTestZip(const fs::path& path, const std::vector<ZipMember>& members)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    // A failed ASSERT leaves only this helper, not the test that called it. The caller would go on
    // and fail later at its mount or its reads.
    ASSERT_NE(zip, nullptr);
    for (const ZipMember& member : members)
    {
        zip_fileinfo info = {};
        ASSERT_EQ(zipOpenNewFileInZip(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        // An empty member is still opened and closed, so it gets its entry in the archive without
        // any data being written.
        if (!member.bytes.empty())
        {
            ASSERT_EQ(
                zipWriteInFileInZip(zip, member.bytes.data(), static_cast<unsigned>(member.bytes.size())),
                ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Assembles four bytes, lowest first: 31 10 03 20 in hex becomes 0x20031031. Each char goes
// through uint8_t first, because a signed char of 0x80 would otherwise widen to 0xFFFFFF80 and
// spill ones into the upper bytes. The caller must make sure that four bytes exist from the given
// position.
uint32_t ReadLe32(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// Keeps the reported keys as plain strings in call order, so one comparison covers which files
// were written, their spelling and their sequence.
class KeyCollector : public CArchiveProgressListener
{
public:
    void OnArchiveFileWritten(const CIString& key) override { keys.push_back(key.str()); }
    std::vector<std::string> keys;
};

} // namespace filesystemtest

using namespace filesystemtest;

// A scratch folder per test, and every mount name a test made is unmounted again, so the
// shared gFileSystem is left as it was found.
class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = MakeTempFolder("vfs");
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs with an
        // empty root.
        ASSERT_FALSE(root.empty());
    }

    void TearDown() override
    {
        // A test that stopped early may have left a recording running. This call ends it while the
        // mounts it refers to still exist, so that the next test does not start in recording mode.
        gFileSystem.WriteRecordedArchives();
        // The listener is borrowed from a test body, so its address must not stay registered for
        // the next test.
        gFileSystem.SetArchiveProgressListener(nullptr);
        // The list does not say which kind of drive a name had, so both are unmounted. Names may
        // appear twice or belong to a mount that was refused, so both calls have to accept a name
        // with nothing behind it.
        for (const std::string& name : mounted)
        {
            gFileSystem.UnmountDirectory(name.c_str());
            gFileSystem.UnmountArchive(name.c_str());
        }
        std::error_code ignored;
        // Deleting the contents needs owner rights on the folder. The overloads taking an error
        // code keep a failed clean-up from throwing out of TearDown.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    // Makes the folder (with the given files) and mounts it.
    fs::path MountFolder(const std::string& name, const std::string& folder,
                         const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        // The folder and its files are made before the mount, because mounting a folder that does
        // not exist is refused.
        const fs::path path = root / folder;
        fs::create_directories(path);
        for (const auto& [file, bytes] : files)
            WriteFileBytes(path / file, bytes);
        // A function that returns a value cannot use ASSERT, so a failed mount is only noted and
        // the path is still returned. The name is added to the clean-up list in either case.
        EXPECT_TRUE(gFileSystem.MountDirectory(name.c_str(), path.c_str())) << name;
        mounted.push_back(name);
        return path;
    }

    std::string Local(const fs::path& path) const { return path.string(); }

    fs::path root;
    // Names that TearDown unmounts. MountFolder adds its own, but a test that calls gFileSystem
    // directly has to add the name itself.
    std::vector<std::string> mounted;
};

// ---------------------------------------------------------------------------------------
// Paths

TEST(FileSystemPaths, ResolvePathBuildsLogicalPaths)
{
    struct Case
    {
        const char* name;
        const char* extension;
        const char* location;
        const char* expected;
    };
    // The rules in short: location and name are joined by one separator, forward slashes become
    // backslashes, and the extension gets its dot if it has none. So "standard_game", "feel" and
    // "globals" give "globals\standard_game.feel". An empty extension adds nothing, a trailing
    // separator is dropped, and a null name counts as an empty one.
    const Case cases[] = {
        {"standard_game", "feel", "globals", "globals\\standard_game.feel"},
        {"standard_game", ".feel", "globals", "globals\\standard_game.feel"},
        {"water.psh", nullptr, "globals\\HardwareShaders", "globals\\HardwareShaders\\water.psh"},
        {"water.psh", nullptr, "globals/HardwareShaders/", "globals\\HardwareShaders\\water.psh"},
        {"water.psh", nullptr, "globals\\HardwareShaders\\", "globals\\HardwareShaders\\water.psh"},
        {"globals\\visefx\\a.vis", nullptr, nullptr, "globals\\visefx\\a.vis"},
        {"globals/visefx/a.vis", nullptr, nullptr, "globals\\visefx\\a.vis"},
        // A name's own separator is not doubled after the location's.
        {"\\hill.scene", nullptr, "scenes", "scenes\\hill.scene"},
        // A separator-led name after a bare separator location keeps a UNC-style prefix.
        {"\\server\\share\\a", nullptr, "\\\\", "\\\\server\\share\\a"},
        {"\\\\\\server\\a", nullptr, "\\\\", "\\\\server\\a"},
        {"\\a", nullptr, "\\", "\\\\a"},
        // A name ending in a dot takes the extension without a second dot.
        {"a.", "feel", "x", "x\\a.feel"},
        {"a", "", "x", "x\\a"},
        {"folder\\", nullptr, nullptr, "folder"},
        {"C:file", nullptr, nullptr, "C:file"},
        {"", nullptr, nullptr, ""},
        {nullptr, "feel", "globals", "globals\\.feel"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(gFileSystem.ResolvePath(c.name, c.extension, c.location).str(), c.expected)
            << (c.name ? c.name : "(null)") << " / " << (c.extension ? c.extension : "(null)") << " / "
            << (c.location ? c.location : "(null)");
    }
}

TEST(FileSystemPaths, RootsSeparatorsAndAbsolutePaths)
{
    struct RootCase
    {
        const char* path;
        bool rooted;
    };
    // "/" is the only root: no drive letters, no UNC servers.
    const RootCase roots[] = {{"\\home\\a", true},
                              {"/home/a", true},
                              {"\\\\server\\share", true},
                              {"globals\\a", false},
                              {"C:\\a", false},
                              {"C:a", false},
                              {"", false}};
    for (const RootCase& c : roots)
        EXPECT_EQ(CFileSystem::GetPathRoot(c.path) != nullptr, c.rooted) << c.path;
    // For a rooted path the returned text can be empty, so callers must test the pointer against
    // null and not look at the characters.
    EXPECT_STREQ(CFileSystem::GetPathRoot("\\home"), "");

    // Both kinds of separator count, and counting stops at the first other character: three before
    // the "a", with the one after it ignored. Null counts as no separators.
    EXPECT_EQ(CountLeadingSeparators("\\/\\a\\"), 3);
    EXPECT_EQ(CountLeadingSeparators("a\\"), 0);
    EXPECT_EQ(CountLeadingSeparators(nullptr), 0);
    // Exactly one separator is taken off, so two at the end leave one behind, and an empty string
    // stays empty.
    const char* strip[][2] = {{"a\\", "a"}, {"a/", "a"}, {"a\\\\", "a\\"}, {"a", "a"}, {"", ""}};
    for (const auto& c : strip)
    {
        CIString path(c[0]);
        StripTrailingSeparator(path);
        EXPECT_EQ(path.str(), c[1]);
    }

    CIString absolute;
    // The ".." is folded away together with the "x" before it, and the trailing separator is kept,
    // unlike in ResolvePath.
    ASSERT_TRUE(gFileSystem.MakeAbsolutePath(CIString("/data/x/../y/"), absolute));
    EXPECT_EQ(absolute.str(), "\\data\\y\\");
    ASSERT_TRUE(gFileSystem.MakeAbsolutePath(CIString("rel\\a"), absolute));
    // A relative path is completed from the working folder, so the expected text is computed at
    // run time and then turned to backslashes to match the result.
    const std::string expected = (fs::current_path() / "rel" / "a").string();
    std::string backslashed = expected;
    for (char& ch : backslashed)
        ch = ch == '/' ? '\\' : ch;
    EXPECT_EQ(absolute.str(), backslashed);

    CFileLogCapture log;
    // An empty path is an error rather than the working folder, and the message shows the empty
    // name as nothing before its full stop.
    EXPECT_FALSE(gFileSystem.MakeAbsolutePath(CIString(""), absolute));
    EXPECT_EQ(log.Text(), "Nie mozna uzyskac pelnej sciezki dla katalogu .\n");
}

// ---------------------------------------------------------------------------------------
// Mounts

TEST_F(FileSystemTest, MountLookupTakesTheLongestNameOnAComponentBoundary)
{
    MountFolder("vfs_textures", "tex", {{"a.tga", "short"}});
    MountFolder("vfs_textures2", "tex2", {{"a.tga", "long"}});
    // This mount name contains a separator and lies below another mount's name, so paths under it
    // match two mounts and the longer one has to win.
    MountFolder("vfs_textures\\hd", "hd", {{"a.tga", "nested"}});

    struct Case
    {
        const char* path;
        const char* content;
    };
    // A name matches only when the path ends or a separator follows it. "vfs_texturesX" begins
    // like a mount but goes on with a letter, and "vfs_texture" is one letter short, so both find
    // nothing.
    const Case cases[] = {
        {"vfs_textures\\a.tga", "short"},      {"VFS_Textures\\A.TGA", "short"},
        {"vfs_textures2\\a.tga", "long"},      {"vfs_textures\\hd\\a.tga", "nested"},
        {"vfs_texturesX\\a.tga", "<missing>"}, {"vfs_texture\\a.tga", "<missing>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadThroughFileSystem(c.path, nullptr), c.content) << c.path;

    CIString path("vfs_textures\\a.tga");
    // The lookup edits its argument: the mount name is cut off and the rest, with its leading
    // separator, stays as the path inside the mount. Callers that still need the full path must
    // keep a copy.
    CMountPoint* mount = gFileSystem.FindMountPoint(path);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(path.str(), "\\a.tga");
    ASSERT_TRUE(mount->directoryDrive);
    EXPECT_TRUE(EqualsNoCase(mount->directoryDrive->path, CIString((root / "tex").c_str()).str()) ||
                mount->directoryDrive->path.str().find("tex") != std::string::npos);

    CIString exact("vfs_textures2");
    ASSERT_NE(gFileSystem.FindMountPoint(exact), nullptr);
    // When the path is the mount name itself, nothing remains, which stands for the mount's own
    // folder.
    EXPECT_EQ(exact.str(), "");

    CIString other("vfs_globalsX\\a");
    EXPECT_EQ(gFileSystem.FindMountPoint(other), nullptr);
    // A lookup that fails leaves the path as it was, so the caller can still use or report it.
    EXPECT_EQ(other.str(), "vfs_globalsX\\a");
}

TEST_F(FileSystemTest, FolderWinsOverArchiveAndArchiveFillsTheRest)
{
    WriteTestZip(root / "pack.zip", {{"hills/a.feel", "from archive"}, {"only.txt", "archive only"}});
    ASSERT_TRUE(gFileSystem.MountArchive("vfs_globals", (root / "pack.zip").c_str()));
    mounted.push_back("vfs_globals");
    // The folder is mounted after the archive here, while the listing test's fixture elsewhere
    // does it the other way round. In both cases the folder comes first, so precedence follows the
    // kind of drive and not the mounting order.
    MountFolder("vfs_globals", "globals", {{"hills/a.feel", "from folder"}});

    EXPECT_EQ(ReadThroughFileSystem("hills\\a.feel", "vfs_globals"), "from folder");
    EXPECT_EQ(ReadThroughFileSystem("only.txt", "vfs_globals"), "archive only");
    EXPECT_TRUE(gFileSystem.FileExists("only", "txt", "vfs_globals"));
    EXPECT_FALSE(gFileSystem.FileExists("none", "txt", "vfs_globals"));

    // The folder leaves: the archive answers alone.
    gFileSystem.UnmountDirectory("vfs_globals");
    // The same path now resolves to the archive's member, which shows that it was only covered and
    // not replaced by the folder.
    EXPECT_EQ(ReadThroughFileSystem("hills\\a.feel", "vfs_globals"), "from archive");
    // The archive leaves too: the name is gone.
    gFileSystem.UnmountArchive("vfs_globals");
    EXPECT_FALSE(gFileSystem.FileExists("only", "txt", "vfs_globals"));
}

TEST_F(FileSystemTest, OneFolderUnderTwoNamesButNeverNested)
{
    const fs::path folder = MountFolder("vfs_one", "shared", {{"x.txt", "x"}, {"sub/y.txt", "y"}});
    // The identical folder may be mounted again under another name, and both names then read the
    // same files.
    MountFolder("vfs_two", "shared");
    EXPECT_EQ(ReadThroughFileSystem("x.txt", "vfs_one"), "x");
    EXPECT_EQ(ReadThroughFileSystem("x.txt", "vfs_two"), "x");

    struct Case
    {
        fs::path path;
    };
    // Overlap is refused in both directions: first a folder inside the mounted one, then a folder
    // that contains it.
    const Case nested[] = {{folder / "sub"}, {root}};
    for (const Case& c : nested)
    {
        CFileLogCapture log;
        EXPECT_FALSE(gFileSystem.MountDirectory("vfs_three", c.path.c_str()));
        mounted.push_back("vfs_three");
        // The message prints the new path as it was passed in, but the mounted path in its stored
        // form with backslashes, so only the latter is converted here.
        std::string mountedPath = folder.string();
        for (char& ch : mountedPath)
            ch = ch == '/' ? '\\' : ch;
        EXPECT_EQ(log.Text(), "Wykryto probe podlaczenia katalogu " + c.path.string() +
                                  ", ktory \"zachodzi\" na zamontowany wczesniej katalog " + mountedPath +
                                  ".\n");
        // The refused mount leaves no folder behind the name, so a file that does exist in the
        // folder cannot be reached through it.
        EXPECT_FALSE(gFileSystem.FileExists("y", "txt", "vfs_three"));
    }

    // A sibling whose name merely begins like the mounted folder is no overlap.
    fs::create_directories(root / "shared2");
    // "shared2" begins with the text "shared", so a plain prefix comparison would refuse it. Whole
    // path components have to be compared.
    EXPECT_TRUE(gFileSystem.MountDirectory("vfs_three", (root / "shared2").c_str()));
}

TEST_F(FileSystemTest, MountFailuresAreLoggedWordForWord)
{
    struct Case
    {
        std::string name;
        bool archive;
        std::string path;
        std::string message;
    };
    WriteFileBytes(root / "broken.zip", "this is no zip archive at all");
    WriteFileBytes(root / "file.txt", "x");
    // The paths and messages are built from the scratch folder at run time, so the table holds
    // strings rather than pointers to literals.
    std::string missingFolder = (root / "nothere").string();
    std::string archiveText = (root / "pack.rar").string();
    std::string brokenZip = (root / "broken.zip").string();
    std::string fileAsFolder = (root / "file.txt").string();
    auto backslashed = [](std::string text)
    {
        for (char& ch : text)
            ch = ch == '/' ? '\\' : ch;
        return text;
    };
    // A regular file given as a folder is reported like a missing one. The archive kind is judged
    // from the name: "pack.rar" was never created and is still called an unknown type, while
    // "broken.zip" gets as far as being opened. Folder messages repeat the path as given, archive
    // messages use backslashes. The empty path logs twice, once from making it absolute and once
    // from the mount.
    const Case cases[] = {
        {"vfs_m1", false, missingFolder,
         "Proba zamontowania nie istniejacego katalogu " + missingFolder + ".\n"},
        {"vfs_m2", false, fileAsFolder,
         "Proba zamontowania nie istniejacego katalogu " + fileAsFolder + ".\n"},
        {"vfs_m3", true, archiveText, "Nieznany typ archiwum " + backslashed(archiveText) + ".\n"},
        {"vfs_m4", true, brokenZip, "Nie mozna podlaczyc archiwum " + backslashed(brokenZip) + ".\n"},
        {"vfs_m5", true, "",
         "Nie mozna uzyskac pelnej sciezki dla katalogu .\nPrzy probie zamontowania archiwum , "
         "nie udalo sie przeksztalcic sciezki wzglednej na bezwzgledna.\n"},
    };
    for (const Case& c : cases)
    {
        CFileLogCapture log;
        // Registered before the attempt, so the name is cleaned up even if a mount that should be
        // refused succeeds.
        mounted.push_back(c.name);
        const bool ok = c.archive ? gFileSystem.MountArchive(c.name.c_str(), c.path.c_str())
                                  : gFileSystem.MountDirectory(c.name.c_str(), c.path.c_str());
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(log.Text(), c.message) << c.name;
    }
}

TEST_F(FileSystemTest, AFailedArchiveMountNeitherBreaksNorHidesOtherMounts)
{
    MountFolder("vfs_base", "base", {{"sub/a.txt", "base"}});
    // The failed name stays in the table without drives; it must not hide "vfs_base".
    {
        CFileLogCapture log;
        EXPECT_FALSE(gFileSystem.MountArchive("vfs_base\\sub", (root / "missing.zip").c_str()));
    }
    mounted.push_back("vfs_base\\sub");
    // The longest matching name is "vfs_base\sub", but with no drive behind it the lookup has to
    // fall back to the shorter mount.
    EXPECT_EQ(ReadThroughFileSystem("sub\\a.txt", "vfs_base"), "base");
    // A later mount of the same name replaces the folder drive.
    fs::create_directories(root / "other");
    WriteFileBytes(root / "other" / "sub" / "a.txt", "other");
    // The trailing slash is not part of the name: this replaces the folder of "vfs_base" instead
    // of creating a second mount.
    EXPECT_TRUE(gFileSystem.MountDirectory("vfs_base/", (root / "other").c_str()));
    EXPECT_EQ(ReadThroughFileSystem("sub\\a.txt", "vfs_base"), "other");
}

TEST_F(FileSystemTest, AFailedArchiveRemountKeepsTheArchiveAndItsPath)
{
    WriteTestZip(root / "good.zip", {{"a.txt", "good"}});
    WriteFileBytes(root / "broken.zip", "this is no zip archive at all");
    mounted.push_back("vfs_keep");
    ASSERT_TRUE(gFileSystem.MountArchive("vfs_keep", (root / "good.zip").c_str()));
    // Builds a new path for each call, because FindMountPoint cuts the mount name off its
    // argument.
    auto archivePath = []
    {
        CIString path("vfs_keep\\a.txt");
        CMountPoint* mount = gFileSystem.FindMountPoint(path);
        return mount ? mount->archivePath.str() : std::string("<no mount>");
    };
    const std::string before = archivePath();
    EXPECT_NE(before.find("good.zip"), std::string::npos) << before;

    // Three different failures: contents that are no archive, a file that does not exist, and an
    // extension that is not supported. After each one both the stored path and the readable member
    // must be the old ones, since a new path beside the old drive would send a later recording to
    // the wrong file.
    for (const fs::path& bad : {root / "broken.zip", root / "missing.zip", root / "pack.rar"})
    {
        CFileLogCapture log;
        EXPECT_FALSE(gFileSystem.MountArchive("vfs_keep", bad.c_str())) << bad;
        EXPECT_EQ(archivePath(), before) << bad;
        EXPECT_EQ(ReadThroughFileSystem("a.txt", "vfs_keep"), "good") << bad;
    }
}

TEST_F(FileSystemTest, DiagnosticPrintersWriteToTheStandardOutput)
{
    StdoutCapture capture;
    gFileSystem.PrintDiagnostic("plain %d %s\n", 7, "text");
    // Set directly before the call, because the printer takes its error text from errno and a
    // library call in between could change it.
    errno = ENOENT;
    gFileSystem.PrintDiagnosticWithErrors("failed %s\n", "open");
    // The output is taken out of the capture before anything is checked, so the comparison works
    // on a finished text.
    const std::string printed = capture.Take();
    // The wording of the system's error text varies between platforms and is therefore asked for,
    // not written out. Both description lines carry the same text.
    const std::string text = std::strerror(ENOENT);
    EXPECT_EQ(printed,
              "plain 7 text\nfailed open\nOpis bledu win32: " + text + "\nOpis bledu stdlib: " + text + "\n");
}

// ---------------------------------------------------------------------------------------
// Opening, existence, time

TEST_F(FileSystemTest, OpeningRootedAndLogicalPaths)
{
    const fs::path folder = MountFolder("vfs_open", "open", {{"a.txt", "abc"}});
    const std::string rooted = (folder / "a.txt").string();

    // OpenRead returns a plain pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<CFileStream> stream(gFileSystem.OpenRead(CIString(rooted.c_str()), true));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->size, 3u);
    EXPECT_NE(stream->dosDateTime, 0u);

    {
        CFileLogCapture log;
        // A folder does exist on disk but is no readable file. The result is null, and a message
        // tells this case apart from a missing file.
        EXPECT_EQ(gFileSystem.OpenRead(CIString(folder.c_str()), true), nullptr);
        EXPECT_EQ(log.Text(), "Nie mozna otworzyc pliku " + folder.string() + ".\n");
    }
    EXPECT_EQ(gFileSystem.OpenRead(CIString((folder / "none").c_str()), true), nullptr);
    EXPECT_EQ(gFileSystem.OpenRead(CIString("vfs_nomount\\a.txt"), true), nullptr);

    EXPECT_TRUE(gFileSystem.FileExists(rooted.c_str(), nullptr, nullptr));
    EXPECT_TRUE(gFileSystem.FileExists("a", "txt", "vfs_open"));
    // Neither the mount name nor the file name depends on case, although the file on disk is in
    // lower case.
    EXPECT_TRUE(gFileSystem.FileExists("A.TXT", nullptr, "VFS_OPEN"));
    EXPECT_FALSE(gFileSystem.FileExists("a", "txt", "vfs_nomount"));

    // GetFileTime: the folder's date, equal through both spellings; a missing file is 0.
    const uint32_t time = gFileSystem.GetFileTime("a", "txt", "vfs_open");
    EXPECT_NE(time, 0u);
    EXPECT_EQ(gFileSystem.GetFileTime(rooted.c_str(), nullptr, nullptr), time);
    EXPECT_EQ(gFileSystem.GetFileTime("missing", "txt", "vfs_open"), 0u);
    // An unknown mount gives 0 just as a missing file does, so the time alone cannot tell the two
    // apart.
    EXPECT_EQ(gFileSystem.GetFileTime("missing", "txt", "vfs_nomount"), 0u);
    EXPECT_EQ(gFileSystem.GetFileTime((folder / "missing").c_str(), nullptr, nullptr), 0u);
}

TEST_F(FileSystemTest, OpenWriteStaysInsideItsFolder)
{
    const fs::path folder = MountFolder("vfs_write", "write/inner");
    // Placed one level above the mounted "write/inner", exactly where a path with one ".." too
    // many would land.
    WriteFileBytes(root / "write" / "secret.txt", "keep");

    // The returned FILE belongs to the caller. It has to be closed before the contents are
    // checked, as buffered text may not have reached the disk until then.
    FILE* file = gFileSystem.OpenWrite(gFileSystem.ResolvePath("new", "txt", "vfs_write"), true);
    ASSERT_NE(file, nullptr);
    fputs("written", file);
    fclose(file);
    EXPECT_EQ(ReadFileBytes(folder / "new.txt"), "written");

    struct Case
    {
        const char* path;
        const char* message;
    };
    std::string folderText = folder.string();
    for (char& ch : folderText)
        ch = ch == '/' ? '\\' : ch;
    // The climb is counted over the whole path: in "\a\..\..\secret.txt" the first ".." only
    // cancels "a" and the second leaves the folder. It is refused although no folder "a" exists.
    const Case cases[] = {
        {"vfs_write\\..\\secret.txt",
         "Proba dostepu do pliku/katalogu \\..\\secret.txt, ktory znajduje sie w "
         "katalogu nadrzednym do zamontowanego "},
        {"vfs_write\\a\\..\\..\\secret.txt", "Proba dostepu do pliku/katalogu \\a\\..\\..\\secret.txt, ktory "
                                             "znajduje sie w katalogu nadrzednym do zamontowanego "},
        {"vfs_nomount\\x.txt",
         "Zapis do pliku: Nie znaleziono mount pointa lub nie jest do niego podlaczony katalog lokalny.\n"},
    };
    for (const Case& c : cases)
    {
        CFileLogCapture log;
        EXPECT_EQ(gFileSystem.OpenWrite(CIString(c.path), true), nullptr) << c.path;
        std::string expected = c.message;
        // The two climbing messages end with the mounted folder's path, which is known only at run
        // time. An entry that ends in a newline is already complete.
        if (expected.back() != '\n')
            expected += folderText + ".\n";
        EXPECT_EQ(log.Text(), expected) << c.path;
    }
    EXPECT_EQ(ReadFileBytes(root / "write" / "secret.txt"), "keep");
}

TEST_F(FileSystemTest, LocalPathsComeOnlyFromFoldersAndOnlyTheWritersQueryLogsTheirAbsence)
{
    const fs::path folder = MountFolder("vfs_local", "local", {{"a.txt", "a"}});
    WriteTestZip(root / "pack.zip", {{"b.txt", "b"}});
    ASSERT_TRUE(gFileSystem.MountArchive("vfs_packonly", (root / "pack.zip").c_str()));
    mounted.push_back("vfs_packonly");
    std::string folderText = folder.string();
    std::replace(folderText.begin(), folderText.end(), '/', '\\');
    const std::string noFolder =
        "Zapis do pliku: Nie znaleziono mount pointa lub nie jest do niego podlaczony katalog lokalny.\n";

    struct Case
    {
        const char* path;
        std::string local; // empty: no local path
        bool writerLogs;
    };
    // The path part alone decides nothing about the file: the rooted entry comes back as given,
    // without any mount and without the file having to exist. A mount with only an archive has no
    // local path, even for its top.
    const Case cases[] = {
        {"vfs_local\\a.txt", folderText + "\\a.txt", false},
        {"vfs_local", folderText, false},
        {"/tmp/rooted.txt", "/tmp/rooted.txt", false},
        {"vfs_packonly\\b.txt", "", true},
        {"vfs_packonly", "", true},
        {"vfs_nomount\\c.txt", "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        CIString local("unchanged");
        {
            CFileLogCapture log;
            // The plain query reports a missing folder only through its result. The inner block
            // ends its log capture, so the writer's message below lands in a capture of its own.
            EXPECT_EQ(gFileSystem.GetLocalPath(CIString(c.path), local), !c.local.empty());
            EXPECT_EQ(log.Text(), "");
        }
        if (!c.local.empty())
        {
            EXPECT_EQ(local.str(), c.local);
        }
        CFileLogCapture log;
        CIString written;
        // The same answer as above for each path, but here the absence is logged, since a caller
        // about to write needs the reason.
        EXPECT_EQ(gFileSystem.GetLocalWritePath(CIString(c.path), written), !c.local.empty());
        EXPECT_EQ(log.Text(), c.writerLogs ? noFolder : "");
    }
}

// ---------------------------------------------------------------------------------------
// Deleting

TEST_F(FileSystemTest, KillFileCases)
{
    const fs::path folder = MountFolder("vfs_kill", "kill",
                                        {{"file.txt", "f"},
                                         {"flat/a.txt", "a"},
                                         {"flat/b.txt", "b"},
                                         {"deep/a.txt", "a"},
                                         {"deep/sub/b.txt", "b"},
                                         {"deep/sub/subsub/c.txt", "c"},
                                         {"tree/x.txt", "x"},
                                         {"tree/sub/y.txt", "y"}});
    WriteFileBytes(root / "outside.txt", "keep");

    EXPECT_TRUE(gFileSystem.KillFile("file", "txt", "vfs_kill", false));
    EXPECT_FALSE(fs::exists(folder / "file.txt"));

    // Non-recursive: files go, sub-folders and the folder stay.
    EXPECT_TRUE(gFileSystem.KillFile("deep", nullptr, "vfs_kill", false));
    EXPECT_FALSE(fs::exists(folder / "deep" / "a.txt"));
    EXPECT_TRUE(fs::exists(folder / "deep" / "sub" / "subsub" / "c.txt"));
    // Without sub-folders the folder goes as well.
    EXPECT_TRUE(gFileSystem.KillFile("FLAT", nullptr, "vfs_kill", false));
    EXPECT_FALSE(fs::exists(folder / "flat"));
    EXPECT_TRUE(gFileSystem.KillFile("deep", nullptr, "vfs_kill", true));
    EXPECT_FALSE(fs::exists(folder / "deep"));

    // The mount's own folder, under any spelling, is never deleted.
    const char* ownFolder[][2] = {
        {"", "vfs_kill"}, {"vfs_kill", nullptr}, {"tree\\..", "vfs_kill"}, {"tree\\.", "vfs_kill\\.."}};
    // An empty name, the bare mount name and "tree\.." all lead back to the mounted folder, so the
    // check has to look at the resolved path and not at the spelling.
    for (const auto& c : ownFolder)
    {
        CFileLogCapture log;
        EXPECT_FALSE(gFileSystem.KillFile(c[0], nullptr, c[1], true)) << c[0];
        // The deepest file is checked because a recursive delete empties sub-folders first. It
        // would be gone even if only the last step had been refused.
        EXPECT_TRUE(fs::exists(folder / "tree" / "sub" / "y.txt")) << c[0];
    }

    struct Failure
    {
        const char* name;
        std::string message;
    };
    std::string folderText = folder.string();
    for (char& ch : folderText)
        ch = ch == '/' ? '\\' : ch;
    // A path that leaves the mount gets its own message and is not reported as missing, although
    // "outside.txt" really exists there. The unknown mount is reported without any path.
    const Failure failures[] = {
        {"vfs_kill\\missing.txt", "KillFile: nie znaleziono pliku: " + folderText + "\\missing.txt\n"},
        {"vfs_kill\\..",
         "KillFile: proba dostepu do pliku \\.., znajdujacego sie poza katalogiem " + folderText + ".\n"},
        {"vfs_kill\\..\\outside.txt",
         "KillFile: proba dostepu do pliku \\..\\outside.txt, znajdujacego sie poza katalogiem " +
             folderText + ".\n"},
        {"vfs_nomount\\x", "KillFile: nie znaleziono mount pointu lub nie ma on katalogu lokalnego.\n"},
    };
    for (const Failure& c : failures)
    {
        CFileLogCapture log;
        EXPECT_FALSE(gFileSystem.KillFile(c.name, nullptr, nullptr, true)) << c.name;
        EXPECT_EQ(log.Text(), c.message) << c.name;
    }
    // The refused paths named this file and the folder around it, so its contents show that the
    // refusals came before any deletion.
    EXPECT_EQ(ReadFileBytes(root / "outside.txt"), "keep");
    EXPECT_TRUE(fs::exists(folder / "tree" / "x.txt"));
}

TEST_F(FileSystemTest, KillFileRefusesAFolderHoldingAMount)
{
    // Only the inner folder is mounted. The outer one is reached by its rooted path, so the guard
    // must compare the target with every mount's folder and not just with the mount it was found
    // through.
    const fs::path inner = MountFolder("vfs_inner", "outer/inner", {{"a.txt", "a"}});
    const std::string outer = (root / "outer").string();
    CFileLogCapture log;
    EXPECT_FALSE(gFileSystem.KillFile(outer.c_str(), nullptr, nullptr, true));
    std::string innerText = inner.string();
    for (char& ch : innerText)
        ch = ch == '/' ? '\\' : ch;
    std::string outerText = outer;
    for (char& ch : outerText)
        ch = ch == '/' ? '\\' : ch;
    EXPECT_EQ(log.Text(), "KillFile: nie mozna usunac katalogu " + outerText + ", gdyz jego podkatalog " +
                              innerText + " jest zamontowany.\n");
    // The refusal has to come before the first file is removed, or the mount would be left
    // pointing at an emptied folder.
    EXPECT_TRUE(fs::exists(inner / "a.txt"));

    // A rooted folder with no mount inside goes through a temporary drive on "/".
    WriteFileBytes(root / "free" / "sub" / "b.txt", "b");
    EXPECT_TRUE(gFileSystem.KillFile((root / "free").c_str(), nullptr, nullptr, true));
    EXPECT_FALSE(fs::exists(root / "free"));
}

TEST_F(FileSystemTest, KillFileNeverFollowsLinks)
{
    const fs::path folder = MountFolder("vfs_links", "links", {{"tree/own.txt", "own"}});
    // The link targets lie outside the mounted folder, so any loss there can only come from
    // following a link.
    WriteFileBytes(root / "victim" / "precious.txt", "precious");
    WriteFileBytes(root / "victim.txt", "precious file");
    fs::create_directory_symlink(root / "victim", folder / "tree" / "dirlink");
    fs::create_symlink(root / "victim.txt", folder / "tree" / "filelink.txt");
    fs::create_directory_symlink(root / "victim", folder / "toplink");

    // A link named directly goes itself.
    EXPECT_TRUE(gFileSystem.KillFile("toplink", nullptr, "vfs_links", true));
    // symlink_status looks at the link itself. A plain exists would follow it and could not tell a
    // removed link from one whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "toplink")));
    // A recursive delete removes the links inside, never what they lead to.
    EXPECT_TRUE(gFileSystem.KillFile("tree", nullptr, "vfs_links", true));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "tree")));
    // The folder link and the file link are checked apart, since entering a folder and opening a
    // file are different ways to follow a link.
    EXPECT_EQ(ReadFileBytes(root / "victim" / "precious.txt"), "precious");
    EXPECT_EQ(ReadFileBytes(root / "victim.txt"), "precious file");
}

// ---------------------------------------------------------------------------------------
// Copying

TEST_F(FileSystemTest, CopyFolderIntoAnExistingFolderOrMergeIt)
{
    const fs::path folder =
        MountFolder("vfs_copy", "copy", {{"src/a.txt", "a"}, {"src/sub/b.txt", "b"}, {"dst/old.txt", "old"}});
    struct Case
    {
        bool recursive;
        bool merge;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Without merge, an existing destination receives the source as a sub-folder, so "a.txt" ends
    // up in "dst\src". With merge the contents go straight into "dst". The recursive flag decides
    // on its own whether "sub" comes along. In all four cases "old.txt" survives, because a copy
    // adds to the destination and does not clear it.
    const Case cases[] = {
        {true, false, {"src/a.txt", "src/sub/b.txt", "old.txt"}, {"a.txt"}},
        {true, true, {"a.txt", "sub/b.txt", "old.txt"}, {"src"}},
        {false, false, {"src/a.txt", "old.txt"}, {"src/sub", "a.txt"}},
        {false, true, {"a.txt", "old.txt"}, {"sub", "src"}},
    };
    for (const Case& c : cases)
    {
        // Each round needs a destination that exists and holds only the old file. Leftovers from
        // the round before would make the checks for absent files fail.
        fs::remove_all(folder / "dst");
        WriteFileBytes(folder / "dst" / "old.txt", "old");
        EXPECT_TRUE(gFileSystem.CopyFile("src", nullptr, "vfs_copy", "dst", nullptr, "vfs_copy", c.recursive,
                                         c.merge));
        for (const std::string& name : c.present)
            EXPECT_TRUE(fs::exists(folder / "dst" / name)) << name << " " << c.recursive << c.merge;
        for (const std::string& name : c.absent)
            EXPECT_FALSE(fs::exists(folder / "dst" / name)) << name << " " << c.recursive << c.merge;
    }

    // The merge flag holds at every level: without it, a sub-folder whose name the
    // destination already holds gets its copy one level down, as the top folder does.
    fs::remove_all(folder / "dst");
    // Prepares the second level: "dst\src\sub" already exists, so "sub" is placed inside it and
    // its file lands in "dst\src\sub\sub".
    WriteFileBytes(folder / "dst" / "src" / "sub" / "old.txt", "old");
    EXPECT_TRUE(gFileSystem.CopyFile("src", nullptr, "vfs_copy", "dst", nullptr, "vfs_copy", true, false));
    EXPECT_EQ(ReadFileBytes(folder / "dst" / "src" / "sub" / "sub" / "b.txt"), "b");
    EXPECT_FALSE(fs::exists(folder / "dst" / "src" / "sub" / "b.txt"));
    EXPECT_TRUE(
        gFileSystem.CopyFile("src", nullptr, "vfs_copy", "dst\\src", nullptr, "vfs_copy", true, true));
    // The same tree copied with the merge flag goes into the existing "sub" directly, without
    // another level.
    EXPECT_EQ(ReadFileBytes(folder / "dst" / "src" / "sub" / "b.txt"), "b");

    // A missing destination is made whole; a second copy without the merge flag goes
    // into the sub-folder named like the source.
    for (int round = 0; round < 2; ++round)
        EXPECT_TRUE(
            gFileSystem.CopyFile("src", nullptr, "vfs_copy", "made\\here", nullptr, "vfs_copy", true, false));
    // In the first round "here" does not exist and becomes the copy itself. In the second it
    // exists, so the source goes to "here\src".
    EXPECT_EQ(ReadFileBytes(folder / "made" / "here" / "sub" / "b.txt"), "b");
    EXPECT_TRUE(fs::exists(folder / "made" / "here" / "src"));
    // "here\src" was new in the second round, so its "sub" met no folder of the same name and was
    // not nested again.
    EXPECT_FALSE(fs::exists(folder / "made" / "here" / "src" / "sub" / "sub"));
    EXPECT_EQ(ReadFileBytes(folder / "made" / "here" / "src" / "sub" / "b.txt"), "b");
}

TEST_F(FileSystemTest, CopyFileCasesAndMessages)
{
    const fs::path folder = MountFolder("vfs_cp", "cp", {{"a.txt", "alpha"}, {"dir/keep.txt", "k"}});
    const fs::path other = MountFolder("vfs_cp2", "cp2");

    // Into a new tree, into an existing folder, across mounts, and over an older copy.
    EXPECT_TRUE(gFileSystem.CopyFile("a", "txt", "vfs_cp", "x\\y\\b", "txt", "vfs_cp", false, false));
    EXPECT_EQ(ReadFileBytes(folder / "x" / "y" / "b.txt"), "alpha");
    // The destination names an existing folder, so the file goes inside it and keeps its own name.
    EXPECT_TRUE(gFileSystem.CopyFile("a", "txt", "vfs_cp", "dir", nullptr, "vfs_cp", false, false));
    EXPECT_EQ(ReadFileBytes(folder / "dir" / "a.txt"), "alpha");
    WriteFileBytes(other / "a.txt", "stale");
    // The older file of the same name is overwritten without any flag being needed.
    EXPECT_TRUE(gFileSystem.CopyFile("a", "txt", "vfs_cp", "a", "txt", "vfs_cp2", false, false));
    EXPECT_EQ(ReadFileBytes(other / "a.txt"), "alpha");

    std::string folderText = folder.string();
    for (char& ch : folderText)
        ch = ch == '/' ? '\\' : ch;
    // Another name for the same file. Comparing path texts, even without regard to case, would not
    // notice it, so the files themselves have to be compared.
    fs::create_symlink(folder / "a.txt", folder / "alias.txt");
    WriteFileBytes(folder / "blocker", "file in the way");
    struct Failure
    {
        const char* source;
        const char* destination;
        std::string message;
    };
    // The last entry logs two messages: the folder builder names the part that is blocked by a
    // file, then the copy names the whole destination. For paths that climb out, the message shows
    // the part inside the mount, whether source or destination is at fault.
    const Failure failures[] = {
        // The same file under another spelling would be emptied by the copy.
        {"a.txt", "A.TXT",
         "Nie mozna skopiowac pliku " + folderText + "\\a.txt na " + folderText + "\\A.TXT.\n"},
        {"a.txt", "alias.txt",
         "Nie mozna skopiowac pliku " + folderText + "\\a.txt na " + folderText + "\\alias.txt.\n"},
        {"missing.txt", "m.txt", "CopyFile: nie znaleziono pliku: " + folderText + "\\missing.txt\n"},
        {"..\\..\\x", "m.txt",
         "CopyFile: proba dostepu do pliku \\..\\..\\x, znajdujacego sie poza katalogiem " + folderText +
             ".\n"},
        {"a.txt", "..\\escaped.txt",
         "CopyFile: proba dostepu do pliku \\..\\escaped.txt, znajdujacego sie poza katalogiem " +
             folderText + ".\n"},
        {"a.txt", "blocker\\z.txt",
         "Nie mozna utworzyc drzewa katalogow dla \\blocker, sciezka " + folderText +
             "\\blocker wskazuje na istniejacy plik.\nCopyFile: nie mozna utworzyc drzewa katalogow dla "
             "pliku " +
             folderText + "\\blocker\\z.txt.\n"},
    };
    for (const Failure& c : failures)
    {
        CFileLogCapture log;
        EXPECT_FALSE(
            gFileSystem.CopyFile(c.source, nullptr, "vfs_cp", c.destination, nullptr, "vfs_cp", false, false))
            << c.source << " -> " << c.destination;
        EXPECT_EQ(log.Text(), c.message) << c.source << " -> " << c.destination;
    }
    // The source must still be whole after the two copies onto itself, where opening the
    // destination for writing would already have cut it to nothing.
    EXPECT_EQ(ReadFileBytes(folder / "a.txt"), "alpha");
    EXPECT_FALSE(fs::exists(root / "escaped.txt"));

    // Rooted paths on either side go through a temporary drive on "/".
    WriteFileBytes(root / "plain" / "r.txt", "rooted");
    WriteFileBytes(root / "plain" / "deeper" / "s.txt", "deeper");
    EXPECT_TRUE(gFileSystem.CopyFile((root / "plain" / "r.txt").c_str(), nullptr, nullptr, "fromroot", "txt",
                                     "vfs_cp", false, false));
    EXPECT_EQ(ReadFileBytes(folder / "fromroot.txt"), "rooted");
    // Both sides are rooted here. The destination does not exist, so it becomes the copy of
    // "plain" and receives no sub-folder of that name.
    EXPECT_TRUE(gFileSystem.CopyFile((root / "plain").c_str(), nullptr, nullptr, (root / "plaincopy").c_str(),
                                     nullptr, nullptr, true, false));
    EXPECT_EQ(ReadFileBytes(root / "plaincopy" / "deeper" / "s.txt"), "deeper");

    CFileLogCapture log;
    // The missing mount is on the source side. The message does not say which of the two sides it
    // means.
    EXPECT_FALSE(gFileSystem.CopyFile("a", "txt", "vfs_nomount", "b", "txt", "vfs_cp", false, false));
    EXPECT_EQ(log.Text(), "CopyFile: nie znaleziono mount pointu lub nie ma on katalogu lokalnego.\n");
}

TEST_F(FileSystemTest, TreeCopyRefusesOverlapsAndNeverFollowsFolderLinks)
{
    const fs::path folder = MountFolder("vfs_tree", "tree", {{"src/a.txt", "a"}, {"src/sub/b.txt", "b"}});
    WriteFileBytes(root / "outside" / "secret.txt", "secret");
    // The link sits inside the source tree, so the copy meets it while walking the folder and not
    // as the path it was given.
    fs::create_directory_symlink(root / "outside", folder / "src" / "link");

    std::string folderText = folder.string();
    for (char& ch : folderText)
        ch = ch == '/' ? '\\' : ch;
    {
        CFileLogCapture log;
        // The destination lies below the source, so a copy would keep finding the folders it has
        // just made.
        EXPECT_FALSE(gFileSystem.CopyFile("src", nullptr, "vfs_tree", "src\\sub\\inside", nullptr, "vfs_tree",
                                          true, false));
        EXPECT_EQ(log.Text(), "Wykryto zachodzenie katalogow " + folderText + "\\src i " + folderText +
                                  "\\src\\sub\\inside.\n");
        // Refused before the destination folder was created, so the source tree is unchanged.
        EXPECT_FALSE(fs::exists(folder / "src" / "sub" / "inside"));
    }
    {
        // Onto itself with the merge flag: every file would be copied onto itself.
        CFileLogCapture log;
        EXPECT_FALSE(
            gFileSystem.CopyFile("src", nullptr, "vfs_tree", "SRC", nullptr, "vfs_tree", true, true));
        // Only the fixed part of the message is looked for, as the spelling of the second path is
        // not what matters here.
        EXPECT_NE(log.Text().find("Wykryto zachodzenie katalogow"), std::string::npos) << log.Text();
        EXPECT_EQ(ReadFileBytes(folder / "src" / "a.txt"), "a");
    }

    {
        // The link is left out, everything else is copied, and the copy says it is not whole.
        CFileLogCapture log;
        // A false result does not mean that nothing was copied: both ordinary files below arrive,
        // and only the linked folder is missing.
        EXPECT_FALSE(
            gFileSystem.CopyFile("src", nullptr, "vfs_tree", "copy", nullptr, "vfs_tree", true, true));
        EXPECT_EQ(log.Text(), "Pominieto katalog " + folderText + "\\src\\link: jest dowiazaniem.\n");
    }
    EXPECT_EQ(ReadFileBytes(folder / "copy" / "a.txt"), "a");
    EXPECT_EQ(ReadFileBytes(folder / "copy" / "sub" / "b.txt"), "b");
    // Without the recursive flag sub-folders are not asked for, so leaving the link is no loss.
    EXPECT_TRUE(gFileSystem.CopyFile("src", nullptr, "vfs_tree", "flat", nullptr, "vfs_tree", false, true));
    EXPECT_EQ(ReadFileBytes(folder / "flat" / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(folder / "flat" / "link"));
    EXPECT_FALSE(fs::exists(folder / "copy" / "link"));
    EXPECT_FALSE(fs::exists(folder / "copy" / "link" / "secret.txt"));

    // A merge into a tree whose sub-folder is a link stops there instead of writing
    // through it.
    fs::remove_all(folder / "copy" / "sub");
    // The real sub-folder is swapped for a link to the outside folder, so the next merge would
    // find "sub" already there and could write through it.
    fs::create_directory_symlink(root / "outside", folder / "copy" / "sub");
    {
        CFileLogCapture log;
        EXPECT_FALSE(
            gFileSystem.CopyFile("src", nullptr, "vfs_tree", "copy", nullptr, "vfs_tree", true, true));
        // The log is searched and not compared as a whole, because the source's own link is met in
        // the same copy and may add its message.
        EXPECT_NE(log.Text().find("Nie mozna skopiowac katalogu " + folderText + "\\src\\sub na " +
                                  folderText + "\\copy\\sub.\n"),
                  std::string::npos)
            << log.Text();
    }
    // The source's "sub\b.txt" would have appeared here if the copy had gone through the link.
    EXPECT_FALSE(fs::exists(root / "outside" / "b.txt"));

    // A folder onto a file.
    WriteFileBytes(folder / "plain.txt", "plain");
    CFileLogCapture log;
    EXPECT_FALSE(
        gFileSystem.CopyFile("src", nullptr, "vfs_tree", "plain.txt", nullptr, "vfs_tree", true, false));
    EXPECT_EQ(log.Text(),
              "Nie mozna skopiowac katalogu " + folderText + "\\src na " + folderText + "\\plain.txt.\n");
    // A folder cannot take the place of a file, and the refusal leaves the file's contents alone.
    EXPECT_EQ(ReadFileBytes(folder / "plain.txt"), "plain");
}

// ---------------------------------------------------------------------------------------
// Making folders and attributes

TEST_F(FileSystemTest, MakeDirectoryAndAttributes)
{
    const fs::path folder = MountFolder("vfs_make", "make", {{"file.txt", "f"}});
    EXPECT_TRUE(gFileSystem.MakeDirectory("a\\b\\c", nullptr, "vfs_make"));
    EXPECT_TRUE(fs::is_directory(folder / "a" / "b" / "c"));
    // An empty name means the mounted folder itself, which is there already. Making a folder that
    // exists counts as success, so the call can be repeated.
    EXPECT_TRUE(gFileSystem.MakeDirectory("", nullptr, "vfs_make"));
    EXPECT_TRUE(gFileSystem.MakeDirectory("a\\b\\c", nullptr, "vfs_make"));
    // With neither name nor location there is no path at all, which is an error and not a
    // reference to the working folder.
    EXPECT_FALSE(gFileSystem.MakeDirectory("", nullptr, nullptr));
    EXPECT_FALSE(gFileSystem.MakeDirectory("x", nullptr, "vfs_nomount"));
    EXPECT_TRUE(gFileSystem.MakeDirectory((root / "rooted" / "tree").c_str(), nullptr, nullptr));
    EXPECT_TRUE(fs::is_directory(root / "rooted" / "tree"));

    std::string folderText = folder.string();
    for (char& ch : folderText)
        ch = ch == '/' ? '\\' : ch;
    {
        CFileLogCapture log;
        // The message gives the requested path first and then the exact part that is a file, so
        // the blocked level can be seen in a deep path.
        EXPECT_FALSE(gFileSystem.MakeDirectory("file.txt\\sub", nullptr, "vfs_make"));
        EXPECT_EQ(log.Text(), "Nie mozna utworzyc drzewa katalogow dla \\file.txt\\sub, sciezka " +
                                  folderText + "\\file.txt wskazuje na istniejacy plik.\n");
    }
    {
        CFileLogCapture log;
        EXPECT_FALSE(gFileSystem.MakeDirectory("..\\escape", nullptr, "vfs_make"));
        // The result alone would not show a folder made before the refusal, so the place above the
        // mount is checked as well.
        EXPECT_FALSE(fs::exists(root / "escape"));
        EXPECT_EQ(log.Text(), "Proba dostepu do pliku/katalogu \\..\\escape, ktory znajduje sie w katalogu "
                              "nadrzednym do zamontowanego " +
                                  folderText + ".\n");
    }

    uint32_t attributes = 0;
    // The return value only says whether the file was found. The flags come back through the first
    // argument.
    ASSERT_TRUE(gFileSystem.GetFileAttribs(attributes, "file", "txt", "vfs_make"));
    // The normal flag stands for having no other flag. Once read-only is set, it is reported alone
    // and no longer together with normal.
    EXPECT_EQ(attributes, platform::kFileAttributeNormal);
    ASSERT_TRUE(gFileSystem.SetFileAttribs(platform::kFileAttributeReadOnly, "file", "txt", "vfs_make"));
    ASSERT_TRUE(gFileSystem.GetFileAttribs(attributes, "file", "txt", "vfs_make"));
    EXPECT_EQ(attributes, platform::kFileAttributeReadOnly);
    ASSERT_TRUE(gFileSystem.SetFileAttribs(0, "file", "txt", "vfs_make"));
    ASSERT_TRUE(gFileSystem.GetFileAttribs(attributes, "a", nullptr, "vfs_make"));
    EXPECT_EQ(attributes, platform::kFileAttributeDirectory);

    CFileLogCapture log;
    EXPECT_FALSE(gFileSystem.GetFileAttribs(attributes, "none", nullptr, "vfs_make"));
    EXPECT_FALSE(gFileSystem.SetFileAttribs(0, "none", nullptr, "vfs_make"));
    // One capture spans both calls, so this also checks that each one logs exactly one line under
    // its own name.
    EXPECT_EQ(log.Text(), "GetFileAttribs: nie znaleziono pliku: " + folderText +
                              "\\none\nSetFileAttribs: nie "
                              "znaleziono pliku: " +
                              folderText + "\\none\n");
}

// ---------------------------------------------------------------------------------------
// Listing

TEST_F(FileSystemTest, ListingGoesThroughTheFolderThenTheArchive)
{
    WriteTestZip(root / "list.zip", {{"dir/zipped.vis", "z"}, {"dir/zsub/x.txt", "x"}});
    ASSERT_TRUE(gFileSystem.MountArchive("vfs_list", (root / "list.zip").c_str()));
    mounted.push_back("vfs_list");
    MountFolder("vfs_list", "list", {{"dir/a.vis", "a"}, {"dir/b.txt", "b"}, {"dir/fsub/c.vis", "c"}});

    std::vector<std::string> names;
    std::set<std::string> folders;
    // The forward slashes, the trailing one and the doubled star are accepted just like the plain
    // spelling.
    CFileFinder finder("vfs_list/dir/", "**.vis");
    while (const char* name = finder.FindNext())
    {
        // The name is copied into the vector at once, before the next call moves the search on.
        names.push_back(name);
        if (finder.IsDirectory())
            folders.insert(name);
    }
    // The folder drive lists its matches first; the archive then lists its own, and a ZIP
    // lists sub-folders whatever the pattern.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "a.vis");
    // Only the first place is fixed here, so the other names are looked up in a set without regard
    // to their order.
    const std::set<std::string> all(names.begin(), names.end());
    EXPECT_TRUE(all.count("zipped.vis"));
    EXPECT_TRUE(all.count("zsub"));
    EXPECT_FALSE(all.count("b.txt"));
    EXPECT_TRUE(folders.count("zsub"));
    EXPECT_FALSE(finder.IsOpen());

    CFileFinder nowhere("vfs_nomount\\dir", nullptr);
    EXPECT_FALSE(nowhere.IsOpen());
    EXPECT_EQ(nowhere.FindNext(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Threads

TEST_F(FileSystemTest, ReadersRunWhileOtherNamesMountAndUnmount)
{
    // The contents are known in full, so a reader that gets a wrong, short or missing file is
    // noticed by a simple comparison.
    const std::string bytes = PatternBytes(4096, 7);
    MountFolder("vfs_mt", "mt", {{"data.bin", bytes}});
    const fs::path other = root / "mt_other";
    fs::create_directories(other);
    mounted.push_back("vfs_mt_other");

    // Shared by four reader threads, so it has to be atomic. The threads only count, and the one
    // check is made on the main thread.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
    {
        // The threads hold references to locals of this test, so they must all be joined before it
        // returns.
        readers.emplace_back(
            [&]
            {
                for (int i = 0; i < 200; ++i)
                {
                    if (ReadThroughFileSystem("data.bin", "vfs_mt") != bytes)
                        ++wrong;
                }
            });
    }
    // Each round changes the mount table while the readers are looking up a different name in it.
    // The readers' mount itself is left alone the whole time, so not a single read may fail.
    for (int i = 0; i < 200; ++i)
    {
        gFileSystem.MountDirectory("vfs_mt_other", other.c_str());
        gFileSystem.UnmountDirectory("vfs_mt_other");
    }
    // Joining before the count is read makes sure that no thread can still add to it.
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------------------
// Recording

class FileSystemRecordingTest : public FileSystemTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(FileSystemRecordingTest, RecordedFilesComeBackByteForByte)
{
    const bool zip = GetParam();
    const char* extension = zip ? ".zip" : ".zap";
    // The entries cover a file far larger than one block, text with CR LF line ends, a nested
    // folder, and a file that is never recorded. The upper-case letters in "Feel/A.feel" matter
    // for the lookups further down.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"big.bin", PatternBytes(300000, 1)},
        {"Feel/A.feel", "gravity 9.81\r\nwind 0\r\n"},
        {"hills/k120/hill.scene", PatternBytes(5000, 2)},
        {"hills/stored.dat", PatternBytes(777, 3)},
        {"unused.txt", "never read"},
    };
    MountFolder("vfs_rec", "rec", files);
    const fs::path archive = root / (std::string("rec") + extension);
    // A file that is no valid archive stands at the target, so the writer has to replace something
    // and not just create it.
    WriteFileBytes(archive, "old archive");
    {
        // The archive's name is kept even though it does not mount.
        CFileLogCapture log;
        EXPECT_FALSE(gFileSystem.MountArchive("vfs_rec", archive.c_str()));
    }

    KeyCollector listener;
    gFileSystem.SetArchiveProgressListener(&listener);
    // Recording has not started, so this use is dropped. The file appears only once in the
    // expected keys, from the call made after StartRecording.
    gFileSystem.RecordFileUse("big", true, "bin", "vfs_rec");
    EXPECT_FALSE(gFileSystem.IsRecording());
    gFileSystem.StartRecording(zip);
    ASSERT_TRUE(gFileSystem.IsRecording());
    gFileSystem.RecordFileUse("big", true, "bin", "vfs_rec");
    // The spelling differs from the disk's "Feel/A.feel". The file is still found, and the archive
    // keeps the spelling of the call: "feel\a.FEEL".
    gFileSystem.RecordFileUse("feel\\a", true, "FEEL", "vfs_rec");
    gFileSystem.RecordFileUse("hills/k120/hill.scene", true, nullptr, "vfs_rec");
    // The only call with false as its second argument. The listener hears of this file in the ZIP
    // run but not in the other one, yet both archives must give it back.
    gFileSystem.RecordFileUse("hills\\stored.dat", false, nullptr, "vfs_rec");
    // Folders, missing files and paths leaving the folder are not recorded.
    gFileSystem.RecordFileUse("hills", true, nullptr, "vfs_rec");
    gFileSystem.RecordFileUse("missing", true, nullptr, "vfs_rec");
    {
        CFileLogCapture log;
        // The path climbs out of the mount and points at the old archive, which does exist, so it
        // has to be refused for its place and not for being missing.
        gFileSystem.RecordFileUse("hills\\..\\..\\rec.zip", true, nullptr, "vfs_rec");
    }
    ASSERT_TRUE(gFileSystem.WriteRecordedArchives());
    EXPECT_FALSE(gFileSystem.IsRecording());
    // No temporary file may remain beside the archive after a successful write.
    EXPECT_FALSE(fs::exists(archive.string() + ".tmp"));

    // Keys use backslashes and follow the order of the calls. The non-ZIP archive reports one file
    // fewer to the listener, although it stores that file too.
    const std::vector<std::string> expectedKeys =
        zip ? std::vector<std::string>{"big.bin", "feel\\a.FEEL", "hills\\k120\\hill.scene",
                                       "hills\\stored.dat"}
            : std::vector<std::string>{"big.bin", "feel\\a.FEEL", "hills\\k120\\hill.scene"};
    EXPECT_EQ(listener.keys, expectedKeys);

    // The folder has to go first. It takes precedence over the archive, so the reads below would
    // otherwise return the original files and prove nothing.
    gFileSystem.UnmountDirectory("vfs_rec");
    ASSERT_TRUE(gFileSystem.MountArchive("vfs_rec", archive.c_str()));
    for (const auto& [name, bytes] : files)
    {
        // It was in the folder but was never recorded, so it must not be in the archive.
        if (name == "unused.txt")
            EXPECT_FALSE(gFileSystem.FileExists(name.c_str(), nullptr, "vfs_rec"));
        else
            EXPECT_TRUE(ReadThroughFileSystem(name.c_str(), "vfs_rec") == bytes) << name;
    }
    // A third spelling, unlike both the disk's and the recorded one, shows that the lookup inside
    // the archive ignores case.
    EXPECT_TRUE(ReadThroughFileSystem("FEEL\\a.FEEL", "vfs_rec") == files[1].second);

    if (!zip)
    {
        // The trailer: magic, version, and the root's directory table last before it.
        gFileSystem.UnmountArchive("vfs_rec");
        const std::string bytes = ReadFileBytes(archive);
        // The trailer takes the last 20 bytes. Without this check the subtraction below could wrap
        // around on a short file.
        ASSERT_GT(bytes.size(), 20u);
        const size_t trailer = bytes.size() - 20;
        EXPECT_EQ(ReadLe32(bytes, trailer), 0x20031031u);
        EXPECT_EQ(ReadLe32(bytes, trailer + 4), 4u);
        const uint32_t rootTable = ReadLe32(bytes, trailer + 12);
        // The number of subdirectories is two bytes, the lower one first, at the very start of the
        // table.
        const uint32_t subdirs =
            static_cast<uint8_t>(bytes[rootTable]) | static_cast<uint8_t>(bytes[rootTable + 1]) << 8;
        // Steps over 8 bytes plus 4 for each subdirectory. With two subdirectories, end starts at
        // rootTable + 16.
        size_t end = rootTable + 8 + 4 * subdirs;
        for (uint32_t i = 0; i < subdirs; ++i)
            end += static_cast<uint8_t>(bytes[end]) + 5u;
        // The walk must stop exactly at the trailer. A gap or an overrun would mean that the
        // table's layout or its position has changed.
        EXPECT_EQ(end, trailer);
    }
}

TEST_P(FileSystemRecordingTest, AFailedWriteKeepsTheOldArchive)
{
    const bool zip = GetParam();
    const fs::path folder = MountFolder("vfs_fail", "fail", {{"a.txt", "a"}, {"b.txt", "b"}});
    const fs::path archive = root / (zip ? "fail.zip" : "fail.zap");
    WriteFileBytes(archive, "old archive");
    {
        CFileLogCapture log;
        // The mount itself fails, as the file is no archive, but it fixes the path that the
        // recording will write to.
        gFileSystem.MountArchive("vfs_fail", archive.c_str());
    }
    gFileSystem.StartRecording(zip);
    gFileSystem.RecordFileUse("a", true, "txt", "vfs_fail");
    // The file still exists when its use is recorded, so it is accepted, and the failure comes
    // only when the archive is written.
    gFileSystem.RecordFileUse("b", true, "txt", "vfs_fail");
    // Gone before the archive is written: the writer cannot read it.
    fs::remove(folder / "b.txt");
    {
        CFileLogCapture log;
        EXPECT_FALSE(gFileSystem.WriteRecordedArchives());
        EXPECT_FALSE(log.Text().empty());
    }
    // A failed write also ends the recording, so a later start does not inherit the files of this
    // one.
    EXPECT_FALSE(gFileSystem.IsRecording());
    // The old file must keep every byte, so the new archive may take its place only once it has
    // been written completely.
    EXPECT_EQ(ReadFileBytes(archive), "old archive");
    EXPECT_FALSE(fs::exists(archive.string() + ".tmp"));
}

TEST_P(FileSystemRecordingTest, ArchiveNamesComeFromTheMount)
{
    const bool zip = GetParam();
    // Without an archive the mount name is the archive name (in the working folder), so
    // only a folder with a dot in its path is checked here: the dot is no extension.
    const fs::path folder = MountFolder("vfs_dots", "v1.2/data", {{"a.txt", "a"}});
    {
        CFileLogCapture log;
        // The archive path equals the folder's path and has no extension. Looking for a dot in the
        // whole path would find the one in "v1.2" and cut there.
        gFileSystem.MountArchive("vfs_dots", (root / "v1.2" / "data").c_str());
    }
    gFileSystem.StartRecording(zip);
    gFileSystem.RecordFileUse("a", false, "txt", "vfs_dots");
    ASSERT_TRUE(gFileSystem.WriteRecordedArchives());
    // The extension is added to the last component, giving "data.zip" or "data.zap" inside "v1.2".
    EXPECT_TRUE(fs::exists(root / "v1.2" / (zip ? "data.zip" : "data.zap")));
    // The archive is written beside the folder that shares its name, and the folder's contents
    // stay as they were.
    EXPECT_EQ(ReadFileBytes(folder / "a.txt"), "a");
}

TEST_P(FileSystemRecordingTest, AnEmptyMemberOpensReadsAndClosesThroughEveryReader)
{
    const bool zip = GetParam();
    MountFolder("vfs_empty", "empty", {{"empty.txt", ""}, {"one.txt", "1"}});
    const fs::path archive = root / (zip ? "empty.zip" : "empty.zap");
    {
        CFileLogCapture log;
        // No archive exists yet, so this mount only leaves the path behind for the recording.
        gFileSystem.MountArchive("vfs_empty", archive.c_str());
    }
    gFileSystem.StartRecording(zip);
    gFileSystem.RecordFileUse("empty", true, "txt", "vfs_empty");
    gFileSystem.RecordFileUse("one", true, "txt", "vfs_empty");
    ASSERT_TRUE(gFileSystem.WriteRecordedArchives());
    // With the folder gone, the empty file can only come from the archive, which is the case to be
    // tested.
    gFileSystem.UnmountDirectory("vfs_empty");
    ASSERT_TRUE(gFileSystem.MountArchive("vfs_empty", archive.c_str()));

    // The second round repeats everything on the same mount, so it would show if closing or
    // deleting an empty stream had harmed the archive behind it.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // The input handle: the file is there and open, it just holds nothing.
        {
            CInputFile input("empty", true, "txt", "vfs_empty");
            EXPECT_TRUE(input.IsOpen());
            EXPECT_EQ(input.GetSize(), 0);
            // The end is reported before any read has been tried, so a loop that tests IsEof first
            // never enters its body.
            EXPECT_TRUE(input.IsEof());
            char c = 0;
            EXPECT_FALSE(input.Read(&c, 1));
            char line[8] = "x";
            // ReadLine succeeds with an empty line and overwrites the "x" that was put there. Its
            // result therefore does not signal the end of an empty file, while IsEof does.
            EXPECT_TRUE(input.ReadLine(line, sizeof(line)));
            EXPECT_STREQ(line, "");
            int32_t number = 0;
            // No value converted gives 0 and not the negative EOF that the C library's scanf
            // returns at the end of input.
            EXPECT_EQ(input.Scanf("%d", &number), 0);
            // Moving to the end of an empty file is valid, but position 1 from the start lies
            // beyond it and is refused.
            EXPECT_TRUE(input.Seek(0, 2));
            EXPECT_FALSE(input.Seek(1, 0));
            input.Close();
            EXPECT_FALSE(input.IsOpen());
            // The same handle can be opened again after Close. It is left open here, and its
            // destructor runs at the end of the block.
            EXPECT_TRUE(input.Open("empty.txt", false, nullptr, "vfs_empty"));
        }
        // The stream as the script host and the key bindings take it: owned and deleted.
        std::unique_ptr<CFileStream> stream(
            gFileSystem.OpenRead(gFileSystem.ResolvePath("empty", "txt", "vfs_empty"), true));
        // An empty file gives a real stream of size 0, whereas null is kept for a file that cannot
        // be opened.
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->size, 0u);
        EXPECT_TRUE(stream->IsEof());
        // Deleted before the next reads, which then have to work without this stream.
        stream.reset();
        EXPECT_EQ(ReadThroughFileSystem("empty.txt", "vfs_empty"), "");
        // The neighbouring member must still read correctly, so the empty one has not shifted its
        // data.
        EXPECT_EQ(ReadThroughFileSystem("one.txt", "vfs_empty"), "1");
    }
}

// Runs each recording test twice, with false for the ".zap" archive and true for the ZIP. The
// function gives the runs readable names in place of numbers.
INSTANTIATE_TEST_SUITE_P(ZipAndZap, FileSystemRecordingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "Zip" : "Zap"; });
