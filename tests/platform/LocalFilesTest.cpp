// Local file services over a real folder tree built per test: attributes and MS-DOS
// times, case-insensitive paths and the cache that follows our changes, listings,
// folders, deletes, copies, renames, full paths, mappings and byte-exact text reads.
#include "platform/LocalFiles.h"
#include "TestFiles.h"
#include "platform/PathResolver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Gives each test a fresh temporary folder holding Data/Textures/Hill.TGA and removes it
// afterwards. The tests pass backslash paths, often in another case than on disk, to the platform
// calls, then check the outcome through std::filesystem or Read, which need the exact spelling.
// Within a test the steps build on one another: files made earlier are copied, moved or deleted
// later, and earlier lookups fill the listings that later ones must not find stale.
class LocalFilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // An empty name means that no folder could be made. The fatal assertion then skips the
        // test body, but TearDown still runs.
        const std::string folder = MakeTempFolder("localfiles").string();
        ASSERT_FALSE(folder.empty());
        // Tests compare resolved paths with m_root as text, so it must be absolute and free of
        // links and dots.
        m_root = fs::canonical(folder);
        fs::create_directories(m_root / "Data" / "Textures");
        Write(m_root / "Data" / "Textures" / "Hill.TGA", "hill bytes");
    }

    void TearDown() override
    {
        // Errors go here instead of being thrown, which also covers an empty m_root after a failed
        // SetUp.
        std::error_code ignored;
        // Only the root itself regains its owner rights; without write permission on it, its
        // entries could not be removed.
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_root, ignored);
    }

    static void Write(const fs::path& path, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes have left its
        // buffer before the caller looks at the file. An existing file is replaced.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A file that cannot be opened reads as an empty string, so callers compare with non-empty
    // contents.
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The root written the way the engine writes paths.
    std::string Win(const std::string& relative) const
    {
        // The root's own slashes are turned too: root /tmp/t with "Data/a" gives \tmp\t\Data\a.
        std::string path = m_root.string() + "\\" + relative;
        for (char& c : path)
        {
            if (c == '/')
                c = '\\';
        }
        return path;
    }

    static void SetModified(const fs::path& path, int year, int month, int day, int hour, int minute,
                            int second)
    {
        struct tm local = {};
        // struct tm counts years from 1900 and months from 0, so October 2004 is stored as 104 and
        // 9.
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        // A negative value lets mktime work out whether daylight saving time applies on that date.
        local.tm_isdst = -1;
        // The first entry leaves the access time alone; the second sets the modification time in
        // whole seconds.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // Kept with forward slashes for direct file access; Win makes the backslash form.
    fs::path m_root;
};

TEST_F(LocalFilesTest, AttributesGiveSizeReadOnlyAndDosTime)
{
    const fs::path file = m_root / "Data" / "Textures" / "Hill.TGA";
    SetModified(file, 2004, 10, 31, 13, 45, 58);
    platform::LocalFileAttributes attributes;
    ASSERT_TRUE(platform::GetLocalFileAttributes(Win("data\\textures\\hill.tga"), attributes));
    EXPECT_FALSE(attributes.isDirectory);
    EXPECT_FALSE(attributes.readOnly);
    EXPECT_EQ(attributes.size, 10u);
    // The date packs years since 1980, month and day: (24 << 9) | (10 << 5) | 31 is 0x315F.
    const uint32_t date = ((2004 - 1980) << 9) | (10 << 5) | 31;
    // Seconds are stored in steps of two to fit five bits, so 58 becomes 29 and the time is
    // 0x6DBD. With the date in the high half, the whole value is 0x315F6DBD.
    const uint32_t time = (13 << 11) | (45 << 5) | (58 / 2);
    EXPECT_EQ(attributes.dosDateTime, (date << 16) | time);
    EXPECT_EQ(platform::GetLocalFileAttributeBits(Win("DATA\\TEXTURES\\HILL.TGA")),
              platform::kFileAttributeNormal);

    // The change is made through one spelling and must show in both the bit query and the
    // attribute structure.
    ASSERT_TRUE(platform::SetLocalFileAttributeBits(Win("data\\textures\\hill.tga"),
                                                    platform::kFileAttributeReadOnly));
    EXPECT_EQ(platform::GetLocalFileAttributeBits(Win("data\\textures\\hill.tga")),
              platform::kFileAttributeReadOnly);
    ASSERT_TRUE(platform::GetLocalFileAttributes(Win("data\\textures\\hill.tga"), attributes));
    EXPECT_TRUE(attributes.readOnly);
    ASSERT_TRUE(
        platform::SetLocalFileAttributeBits(Win("data\\textures\\hill.tga"), platform::kFileAttributeNormal));
    EXPECT_FALSE(platform::GetLocalFileAttributes(Win("data\\textures\\hill.tga"), attributes) &&
                 attributes.readOnly);

    // Before 1980 there is no MS-DOS time.
    SetModified(file, 1975, 6, 1, 12, 0, 0);
    // This path keeps its forward slashes, so both separators are covered. The year 1975 would
    // give a negative year field.
    ASSERT_TRUE(platform::GetLocalFileAttributes(file.string(), attributes));
    EXPECT_EQ(attributes.dosDateTime, 0u);

    ASSERT_TRUE(platform::GetLocalFileAttributes(Win("data"), attributes));
    EXPECT_TRUE(attributes.isDirectory);
    // A folder reports zero, whatever size the file system gives for it.
    EXPECT_EQ(attributes.size, 0u);
    EXPECT_EQ(platform::GetLocalFileAttributeBits(Win("Data")), platform::kFileAttributeDirectory);

    EXPECT_FALSE(platform::GetLocalFileAttributes(Win("data\\missing.tga"), attributes));
    EXPECT_EQ(platform::GetLocalFileAttributeBits(Win("data\\missing.tga")),
              platform::kInvalidFileAttributes);
    // Setting attributes needs an existing file; it does not create one.
    EXPECT_FALSE(platform::SetLocalFileAttributeBits(Win("data\\missing.tga"), 0));
}

TEST_F(LocalFilesTest, SizeKeepsItsLow32Bits)
{
    const fs::path big = m_root / "big.bin";
    {
        // truncate does not create files, so an empty one must exist first; the braces close the
        // stream before it is resized.
        std::ofstream touch(big);
    }
    // Extends the file to 4294967301 bytes without writing them. Only the remainder above 2^32,
    // which is 5, fits the 32-bit size.
    ASSERT_EQ(truncate(big.c_str(), (1ll << 32) + 5), 0);
    platform::LocalFileAttributes attributes;
    ASSERT_TRUE(platform::GetLocalFileAttributes(Win("BIG.bin"), attributes));
    EXPECT_EQ(attributes.size, 5u);
}

TEST_F(LocalFilesTest, ResolvesCaseAndPrefersTheExactSpelling)
{
    // These two names can only exist side by side on a case-sensitive file system. SAME.TXT
    // matches neither exactly and must resolve to Same.txt.
    Write(m_root / "Same.txt", "upper");
    Write(m_root / "same.txt", "lower");
    struct Case
    {
        std::string path;
        std::string expected; // real path below the root, empty when it does not resolve
    };
    // The path with "x\.." resolves although no folder x exists, so dots are taken out of the text
    // before the disk is searched. The last row fails because it goes on below a file.
    const Case cases[] = {
        {"data\\TEXTURES\\hill.tga", "Data/Textures/Hill.TGA"},
        {"Data/Textures/Hill.TGA", "Data/Textures/Hill.TGA"},
        {"data\\.\\x\\..\\textures\\HILL.tga", "Data/Textures/Hill.TGA"},
        {"Same.txt", "Same.txt"},
        {"same.txt", "same.txt"},
        {"SAME.TXT", "Same.txt"},
        {"data\\hill.tga", ""},
        {"data\\textures\\hill.tga\\x", ""},
    };
    for (const Case& c : cases)
    {
        // A marker value shows that a failed lookup leaves the output string as it was.
        std::string real = "untouched";
        const bool ok = platform::ResolveLocalPath(Win(c.path), real);
        if (c.expected.empty())
        {
            EXPECT_FALSE(ok) << c.path;
            EXPECT_EQ(real, "untouched") << c.path;
        }
        else
        {
            EXPECT_TRUE(ok) << c.path;
            EXPECT_EQ(real, (m_root / c.expected).string()) << c.path;
        }
    }
    // New names are created as spelt, inside the folder as it is spelt on disk.
    std::string real;
    // The last argument allows missing names. DATA becomes Data because that folder exists, while
    // New and File.Txt keep the given spelling.
    ASSERT_TRUE(platform::ResolveLocalPath(Win("DATA\\New\\File.Txt"), real, true));
    EXPECT_EQ(real, (m_root / "Data" / "New" / "File.Txt").string());
}

TEST_F(LocalFilesTest, CacheFollowsCreationDeletionAndRenames)
{
    std::string real;
    // Lists Data\Textures into the cache.
    ASSERT_TRUE(platform::ResolveLocalPath(Win("data\\textures\\hill.tga"), real));
    // This miss is answered after the folder was listed, so the new file below must make that
    // listing out of date.
    EXPECT_FALSE(platform::ResolveLocalPath(Win("data\\textures\\water.tga"), real));

    // Creating a file by opening it for writing has to refresh the cached folder as well.
    FILE* file = platform::OpenLocalFile(Win("data\\textures\\Water.TGA"), "wb");
    ASSERT_NE(file, nullptr);
    fputs("water", file);
    fclose(file);
    EXPECT_TRUE(fs::exists(m_root / "Data" / "Textures" / "Water.TGA"));
    ASSERT_TRUE(platform::ResolveLocalPath(Win("data\\textures\\water.tga"), real));
    EXPECT_EQ(real, (m_root / "Data" / "Textures" / "Water.TGA").string());

    // A move changes two folders: the old name must vanish from Data\Textures and the new one
    // appear in Data, so both are looked up afterwards.
    ASSERT_TRUE(platform::MoveLocalFile(Win("data\\textures\\water.tga"), Win("data\\Lake.tga"), false));
    EXPECT_FALSE(platform::ResolveLocalPath(Win("data\\textures\\water.tga"), real));
    ASSERT_TRUE(platform::ResolveLocalPath(Win("DATA\\LAKE.TGA"), real));
    EXPECT_EQ(real, (m_root / "Data" / "Lake.tga").string());

    ASSERT_TRUE(platform::DeleteLocalFile(Win("data\\lake.TGA")));
    EXPECT_FALSE(platform::ResolveLocalPath(Win("data\\lake.tga"), real));

    ASSERT_TRUE(platform::CreateLocalDirectory(Win("data\\Sounds")));
    ASSERT_TRUE(
        platform::CopyLocalFile(Win("data\\textures\\hill.tga"), Win("data\\sounds\\Jump.ogg"), false));
    // The folder and the file inside it are both new, so two levels of listings must have followed
    // the changes.
    ASSERT_TRUE(platform::ResolveLocalPath(Win("data\\SOUNDS\\jump.OGG"), real));
    EXPECT_EQ(real, (m_root / "Data" / "Sounds" / "Jump.ogg").string());
    // The folder has to be emptied first, since only an empty one can be removed.
    ASSERT_TRUE(platform::DeleteLocalFile(Win("data\\sounds\\jump.ogg")));
    ASSERT_TRUE(platform::RemoveLocalDirectory(Win("DATA\\SOUNDS")));
    EXPECT_FALSE(platform::ResolveLocalPath(Win("data\\sounds"), real));
    EXPECT_FALSE(fs::exists(m_root / "Data" / "Sounds"));
}

TEST_F(LocalFilesTest, ListsWithPatternsSortedWithoutDots)
{
    const fs::path folder = m_root / "List";
    fs::create_directories(folder / "SubDir");
    Write(folder / "b.txt", "");
    Write(folder / "A.TXT", "");
    Write(folder / "c.cg", "");
    Write(folder / "noext", "");
    Write(folder / "ab.txt", "");
    // The target is relative to the link's own folder, so dirlink leads to List/SubDir and must be
    // reported as both a folder and a link.
    fs::create_symlink("SubDir", folder / "dirlink");

    struct Case
    {
        std::string pattern;
        std::vector<std::string> names;
    };
    // The order ignores case: by plain bytes SubDir would come before ab.txt. "*.*" also matches
    // names without a dot, the last star in "*.cg*" may match nothing, and "?" takes exactly one
    // character, which leaves out ab.txt.
    const Case cases[] = {
        {"*.*", {"A.TXT", "ab.txt", "b.txt", "c.cg", "dirlink", "noext", "SubDir"}},
        {"*", {"A.TXT", "ab.txt", "b.txt", "c.cg", "dirlink", "noext", "SubDir"}},
        {"*.txt", {"A.TXT", "ab.txt", "b.txt"}},
        {"?.TXT", {"A.TXT", "b.txt"}},
        {"*.cg*", {"c.cg"}},
        {"sub*", {"SubDir"}},
        {"*.none", {}},
    };
    for (const Case& c : cases)
    {
        platform::LocalFindData data;
        std::vector<std::string> names;
        platform::LocalFindHandle handle = platform::FindFirstLocalFile(Win("LIST\\" + c.pattern), data);
        // A pattern without matches yields no handle, so names stays empty and there is nothing to
        // close.
        if (handle != platform::kInvalidFindHandle)
        {
            // The first call has already filled data, so the entry is recorded before the next one
            // is asked for.
            do
            {
                names.push_back(data.name);
                EXPECT_EQ(data.isDirectory, data.name == "SubDir" || data.name == "dirlink") << data.name;
                EXPECT_EQ(data.isLink, data.name == "dirlink") << data.name;
            } while (platform::FindNextLocalFile(handle, data));
            // Asking again after the end still gives false, and the handle stays open until it is
            // closed.
            EXPECT_FALSE(platform::FindNextLocalFile(handle, data));
            EXPECT_TRUE(platform::FindCloseLocalFile(handle));
        }
        // Comparing whole vectors checks the order too, and would show "." or ".." as extra
        // entries.
        EXPECT_EQ(names, c.names) << c.pattern;
    }
    platform::LocalFindData data;
    EXPECT_EQ(platform::FindFirstLocalFile(Win("missing\\*.*"), data), platform::kInvalidFindHandle);
    EXPECT_FALSE(platform::FindCloseLocalFile(platform::kInvalidFindHandle));
}

TEST_F(LocalFilesTest, FoldersAndDeletesTouchOnlyWhatTheySay)
{
    EXPECT_TRUE(platform::CreateLocalDirectory(Win("Made")));
    // MADE counts as the existing folder Made, so no second folder differing only in case appears.
    EXPECT_FALSE(platform::CreateLocalDirectory(Win("MADE")));
    // Only the last level is created; its parent must exist.
    EXPECT_FALSE(platform::CreateLocalDirectory(Win("missing\\child")));
    // A folder that is not empty stays.
    EXPECT_FALSE(platform::RemoveLocalDirectory(Win("data")));
    EXPECT_TRUE(fs::exists(m_root / "Data" / "Textures" / "Hill.TGA"));
    // A folder is not a file.
    EXPECT_FALSE(platform::DeleteLocalFile(Win("made")));
    EXPECT_TRUE(fs::is_directory(m_root / "Made"));

    // A link is deleted itself, never what it leads to.
    fs::create_symlink(m_root / "Data" / "Textures" / "Hill.TGA", m_root / "Made" / "link.tga");
    // A check that followed this link would find nothing, yet the link itself must still be
    // deletable.
    fs::create_symlink(m_root / "nowhere", m_root / "Made" / "dangling");
    platform::LocalFileIdentity link;
    platform::LocalFileIdentity target;
    // The last argument chooses whether a link is followed: false identifies the link, true the
    // file it leads to.
    ASSERT_TRUE(platform::GetLocalFileIdentity(Win("made\\link.tga"), link, false));
    EXPECT_TRUE(link.isLink);
    ASSERT_TRUE(platform::GetLocalFileIdentity(Win("made\\link.tga"), target, true));
    EXPECT_FALSE(target.isLink);
    platform::LocalFileIdentity original;
    ASSERT_TRUE(platform::GetLocalFileIdentity(Win("data\\textures\\hill.tga"), original, false));
    // Inode numbers are unique only within one device, so both values are needed to show that it
    // is the same file.
    EXPECT_EQ(target.inode, original.inode);
    EXPECT_EQ(target.device, original.device);
    EXPECT_NE(link.inode, original.inode);

    EXPECT_TRUE(platform::DeleteLocalFile(Win("made\\link.tga")));
    EXPECT_TRUE(platform::DeleteLocalFile(m_root.string() + "/Made/dangling"));
    EXPECT_TRUE(fs::exists(m_root / "Data" / "Textures" / "Hill.TGA"));
    // This succeeds only because both links are gone, the dangling one included.
    EXPECT_TRUE(platform::RemoveLocalDirectory(Win("made")));
    EXPECT_FALSE(fs::exists(m_root / "Made"));
}

TEST_F(LocalFilesTest, CopyOverwritesKeepsTimeAndRefusesItself)
{
    const fs::path source = m_root / "Data" / "Textures" / "Hill.TGA";
    // A date long before the test run lets the equal times below prove that the copy took over the
    // source's time.
    SetModified(source, 2003, 3, 3, 3, 3, 4);
    Write(m_root / "old.tga", "old");

    EXPECT_FALSE(platform::CopyLocalFile(Win("data\\textures\\hill.tga"), Win("OLD.TGA"), false));
    EXPECT_EQ(Read(m_root / "old.tga"), "old");
    // OLD.TGA must land in the existing old.tga. A second file in the new spelling would leave
    // "old" there and raise the count below.
    ASSERT_TRUE(platform::CopyLocalFile(Win("data\\textures\\hill.tga"), Win("OLD.TGA"), true));
    EXPECT_EQ(Read(m_root / "old.tga"), "hill bytes");
    platform::LocalFileAttributes from;
    platform::LocalFileAttributes to;
    ASSERT_TRUE(platform::GetLocalFileAttributes(source.string(), from));
    ASSERT_TRUE(platform::GetLocalFileAttributes(Win("old.tga"), to));
    EXPECT_EQ(to.dosDateTime, from.dosDateTime);
    EXPECT_EQ(to.size, from.size);
    // No temporary file is left beside the copy.
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_root))
        ++count;
    // The two entries are Data and old.tga.
    EXPECT_EQ(count, 2u);

    // The same file under another spelling, or through a link, is never truncated.
    fs::create_symlink(source, m_root / "link.tga");
    // Opening the destination for writing would empty the source before it was read, so the copy
    // must recognise the same file despite the overwrite flag.
    EXPECT_FALSE(
        platform::CopyLocalFile(Win("data\\textures\\hill.tga"), Win("DATA\\TEXTURES\\HILL.TGA"), true));
    EXPECT_FALSE(platform::CopyLocalFile(Win("data\\textures\\hill.tga"), Win("link.tga"), true));
    EXPECT_EQ(Read(source), "hill bytes");

    // A read-only destination, a folder source and a missing source all fail.
    ASSERT_TRUE(platform::SetLocalFileAttributeBits(Win("old.tga"), platform::kFileAttributeReadOnly));
    // The source is readable through the link, so it is the read-only destination that makes this
    // fail, even with overwriting allowed.
    EXPECT_FALSE(platform::CopyLocalFile(Win("link.tga"), Win("old.tga"), true));
    EXPECT_FALSE(platform::CopyLocalFile(Win("data"), Win("copy"), true));
    EXPECT_FALSE(platform::CopyLocalFile(Win("missing"), Win("copy"), true));
    // A named pipe is refused at once instead of waiting for a writer.
    ASSERT_EQ(mkfifo((m_root / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(platform::CopyLocalFile(Win("pipe"), Win("copy"), true));
    // None of the failed copies may leave a destination behind.
    EXPECT_FALSE(fs::exists(m_root / "copy"));
}

TEST_F(LocalFilesTest, MoveReplacesOnlyWhenAskedAndChangesCase)
{
    Write(m_root / "a.txt", "a");
    Write(m_root / "b.txt", "b");
    EXPECT_FALSE(platform::MoveLocalFile(Win("A.TXT"), Win("B.TXT"), false));
    EXPECT_EQ(Read(m_root / "b.txt"), "b");
    // The replaced file keeps its spelling on disk: b.txt now holds "a", and no B.TXT is made.
    ASSERT_TRUE(platform::MoveLocalFile(Win("A.TXT"), Win("B.TXT"), true));
    EXPECT_EQ(Read(m_root / "b.txt"), "a");
    EXPECT_FALSE(fs::exists(m_root / "a.txt"));
    // A new spelling of the same name renames it.
    ASSERT_TRUE(platform::MoveLocalFile(Win("b.txt"), Win("B.TXT"), false));
    EXPECT_TRUE(fs::exists(m_root / "B.TXT"));
    EXPECT_FALSE(fs::exists(m_root / "b.txt"));
    // A folder moves with its contents.
    ASSERT_TRUE(platform::MoveLocalFile(Win("data"), Win("Moved"), false));
    std::string real;
    // Earlier listings were made under the old folder name; the new path must resolve and the old
    // one must not.
    ASSERT_TRUE(platform::ResolveLocalPath(Win("moved\\textures\\hill.tga"), real));
    EXPECT_EQ(Read(real), "hill bytes");
    EXPECT_FALSE(platform::ResolveLocalPath(Win("data\\textures\\hill.tga"), real));
}

TEST_F(LocalFilesTest, FullPathsAreLexical)
{
    std::string current;
    ASSERT_TRUE(platform::GetFullLocalPath(".", current));
    // The expected folder gets backslashes too, as full paths are returned in that form.
    std::string cwd = fs::current_path().string();
    for (char& c : cwd)
    {
        if (c == '/')
            c = '\\';
    }
    EXPECT_EQ(current, cwd == "\\" ? "\\" : cwd);

    struct Case
    {
        std::string path;
        std::string expected; // "?" prefix: relative to the current folder
    };
    // Dots are resolved without looking at the disk, so missing folders do not matter. Going above
    // the root stays at the root, a trailing separator is kept, and a double leading separator
    // becomes one.
    const Case cases[] = {
        {"\\a\\b\\..\\c", "\\a\\c"},
        {"/a/./b/", "\\a\\b\\"},
        {"\\..\\..\\x", "\\x"},
        {"\\\\server\\share\\f", "\\server\\share\\f"},
        {"/", "\\"},
        {"\\no\\such\\folder\\..\\file.txt", "\\no\\such\\file.txt"},
        {"x\\y.txt", "?\\x\\y.txt"},
        {"x\\..\\..\\y", "?\\..\\y"},
    };
    for (const Case& c : cases)
    {
        std::string expected = c.expected;
        if (expected[0] == '?')
        {
            std::string base = cwd;
            if (expected.compare(0, 4, "?\\..") == 0)
            {
                // Going up from the current folder drops its last part: with \a\b, the expected
                // "?\..\y" turns into \a plus \y.
                base = base.substr(0, base.rfind('\\'));
                expected = expected.substr(4);
            }
            else
            {
                expected = expected.substr(1);
            }
            expected = base + expected;
        }
        std::string full;
        ASSERT_TRUE(platform::GetFullLocalPath(c.path, full)) << c.path;
        EXPECT_EQ(full, expected) << c.path;
    }
    std::string full = "untouched";
    EXPECT_FALSE(platform::GetFullLocalPath("", full));
    // The explicit length keeps the zero byte inside the view; built from the literal alone, it
    // would end after "a" and be a valid path.
    EXPECT_FALSE(platform::GetFullLocalPath(std::string_view("a\0b", 3), full));
    EXPECT_EQ(full, "untouched");
}

TEST_F(LocalFilesTest, MappingHoldsTheWholeFile)
{
    std::string bytes;
    // 70000 bytes span many memory pages of the usual 4096 bytes, and the values run through the
    // whole byte range, zero included.
    for (int i = 0; i < 70000; ++i)
        bytes += static_cast<char>(i * 7);
    Write(m_root / "Archive.ZIP", bytes);
    Write(m_root / "empty.zip", "");

    platform::LocalFileMapping mapping;
    ASSERT_TRUE(mapping.Open(Win("archive.zip")));
    ASSERT_TRUE(mapping.IsOpen());
    ASSERT_EQ(mapping.GetSize(), bytes.size());
    // The size is passed because the data holds zero bytes, at which a plain C string would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapping.GetData()), mapping.GetSize()), bytes);
    // The mapping outlives a rename of its file, as archives are replaced while mounted.
    ASSERT_TRUE(platform::MoveLocalFile(Win("archive.zip"), Win("renamed.zip"), false));
    // The last byte is 69999 * 7 = 489993, which leaves 9 modulo 256. The casts repeat those used
    // to build the data.
    EXPECT_EQ(mapping.GetData()[69999], static_cast<uint8_t>(static_cast<char>(69999 * 7)));

    // Opening again replaces the current mapping. An empty file still counts as open, although
    // mmap refuses a length of zero.
    ASSERT_TRUE(mapping.Open(Win("EMPTY.ZIP")));
    EXPECT_TRUE(mapping.IsOpen());
    EXPECT_EQ(mapping.GetSize(), 0u);
    // A failed open leaves the object closed rather than holding on to the previous file.
    EXPECT_FALSE(mapping.Open(Win("missing.zip")));
    EXPECT_FALSE(mapping.IsOpen());
    EXPECT_FALSE(mapping.Open(Win("data")));
    // The failed open above left nothing mapped, so this also covers closing an object that is not
    // open.
    mapping.Close();
    EXPECT_EQ(mapping.GetData(), nullptr);
}

TEST_F(LocalFilesTest, TextModeReadsBytesExactly)
{
    Write(m_root / "Lines.txt", "a\r\nb\rc\n");
    for (const char* mode : {"r", "rt", "rb"})
    {
        FILE* file = platform::OpenLocalFile(Win("LINES.TXT"), mode);
        ASSERT_NE(file, nullptr) << mode;
        char buffer[16] = {};
        // The buffer has room for 16 bytes but the file holds 7. Turning "\r\n" into "\n" would
        // give 6.
        EXPECT_EQ(fread(buffer, 1, sizeof(buffer), file), 7u) << mode;
        EXPECT_EQ(std::string(buffer, 7), "a\r\nb\rc\n") << mode;
        fclose(file);
    }
    EXPECT_EQ(platform::OpenLocalFile(Win("missing.txt"), "r"), nullptr);
    // Opening for writing creates a file but not the folder it belongs in.
    EXPECT_EQ(platform::OpenLocalFile(Win("missing\\new.txt"), "w"), nullptr);
    // Writing in text mode writes the bytes it is given.
    FILE* file = platform::OpenLocalFile(Win("data\\Out.txt"), "wt");
    ASSERT_NE(file, nullptr);
    fputs("x\r\n", file);
    fclose(file);
    EXPECT_EQ(Read(m_root / "Data" / "Out.txt"), "x\r\n");
}

TEST_F(LocalFilesTest, ResolverForgetsOneFolderAndSeesChangedFolders)
{
    // A resolver of its own takes paths relative to its root and lets the test control when a
    // listing is forgotten.
    platform::PathResolver resolver(m_root.string());
    const fs::path folder = m_root / "Data" / "Textures";
    std::string real;
    ASSERT_TRUE(resolver.Resolve("data\\textures\\hill.tga", real));
    // Keeps the folder's time as it was when listed, to be put back after the next file is added.
    struct stat listed = {};
    ASSERT_EQ(stat(folder.c_str(), &listed), 0);

    // A change the folder's time does not show stays hidden until the folder is forgotten.
    Write(folder / "Lake.TGA", "lake");
    // Restoring the time to the nanosecond hides the new file from a comparison of folder times.
    const struct timespec times[2] = {{0, UTIME_OMIT}, listed.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    EXPECT_FALSE(resolver.Resolve("data\\textures\\lake.tga", real));
    // Takes the path of a file and forgets the listing of the folder holding it; slashes and
    // another spelling work as well.
    resolver.InvalidateFolderOf("Data/Textures/Lake.TGA");
    ASSERT_TRUE(resolver.Resolve("data\\textures\\lake.tga", real));
    EXPECT_EQ(real, (folder / "Lake.TGA").string());

    // A folder whose time moved is listed again when a name is missing from it.
    Write(folder / "Sky.TGA", "sky");
    // The time is set ten seconds ahead because a quick write could leave it too close to the
    // recorded one to differ. The lookup then succeeds without a call to forget the folder.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {listed.st_mtim.tv_sec + 10, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), later, 0), 0);
    ASSERT_TRUE(resolver.Resolve("data\\textures\\SKY.tga", real));
    EXPECT_EQ(real, (folder / "Sky.TGA").string());
}
