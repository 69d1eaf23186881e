// Safe replacement: the new bytes arrive whole or not at all, the temporary is private
// and never left behind, and the system temporary files are made exclusively.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "platform/SafeReplace.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Each test works in a temporary folder of its own, which is removed afterwards with all its
// contents. The tests put old files in place with plain streams, run a replacement through Begin,
// Write and Commit, and then judge it from outside by the target's bytes and the number of entries
// in the folder. A leftover temporary would show up as an extra entry.
class SafeReplaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = MakeTempFolder("safereplace").string();
        // With an empty name, Path would build names directly under the root folder.
        ASSERT_FALSE(folder.empty());
        m_dir = folder;
    }

    void TearDown() override
    {
        // The overload with an error code does not throw, so a failed cleanup cannot end the test
        // run.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // A file that cannot be opened reads as an empty string, the same as an empty file.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // Counts direct entries only, folders included, without looking inside them.
    int CountEntries() const
    {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir))
            ++count;
        return count;
    }

    std::string m_dir;
};

TEST_F(SafeReplaceTest, CommitReplacesTheTargetWhole)
{
    // The stream is an unnamed temporary, so it is flushed and closed at the end of this
    // statement, before the replacement begins.
    std::ofstream(Path("Settings.feel"), std::ios::binary) << "old";
    platform::SafeReplacement replacement;
    ASSERT_TRUE(replacement.Begin(Path("settings.feel"))) << "the name's case is matched on disk";
    EXPECT_EQ(replacement.GetTargetPath(), Path("Settings.feel"));

    struct stat info = {};
    ASSERT_EQ(stat(replacement.GetTemporaryPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the temporary is private";
    // A rename is atomic only within one file system, so the temporary has to be in the target's
    // own folder.
    EXPECT_EQ(fs::path(replacement.GetTemporaryPath()).parent_path(), fs::path(m_dir)) << "beside the target";

    EXPECT_TRUE(replacement.Write("new ", 4));
    EXPECT_TRUE(replacement.Write("content", 7));
    EXPECT_EQ(Read(Path("Settings.feel")), "old") << "nothing changes before the commit";
    EXPECT_TRUE(replacement.Commit());
    EXPECT_EQ(Read(Path("Settings.feel")), "new content");
    // The temporary has become the target, and no second file under the lower-case name was made.
    EXPECT_EQ(CountEntries(), 1);
    EXPECT_FALSE(replacement.Commit()) << "a finished replacement cannot commit again";
}

TEST_F(SafeReplaceTest, FailuresKeepTheOldFileAndRemoveTheTemporary)
{
    std::ofstream(Path("target.txt"), std::ios::binary) << "old";
    {
        platform::SafeReplacement abandoned;
        ASSERT_TRUE(abandoned.Begin(Path("target.txt")));
        abandoned.Write("half", 4);
    }
    EXPECT_EQ(Read(Path("target.txt")), "old");
    EXPECT_EQ(CountEntries(), 1) << "destruction abandons the temporary";

    platform::SafeReplacement failed;
    ASSERT_TRUE(failed.Begin(Path("target.txt")));
    failed.Write("x", 1);
    // The failure sticks: later writes and the commit are refused. The entries are counted while
    // the object is still alive, so the temporary is gone before its destructor runs.
    failed.MarkFailed();
    EXPECT_FALSE(failed.Write("y", 1));
    EXPECT_FALSE(failed.Commit());
    EXPECT_EQ(Read(Path("target.txt")), "old");
    EXPECT_EQ(CountEntries(), 1);

    // A folder in the way of the rename.
    fs::create_directory(Path("folder"));
    // A file cannot be renamed over a folder. Begin still succeeds, as it only needs the temporary
    // beside the target, and the failure appears at Commit.
    fs::create_directory(Path("folder/inside"));
    platform::SafeReplacement blocked;
    ASSERT_TRUE(blocked.Begin(Path("folder")));
    blocked.Write("z", 1);
    EXPECT_FALSE(blocked.Commit());
    EXPECT_TRUE(fs::is_directory(Path("folder/inside")));
    // target.txt and folder; what lies inside the folder is not counted.
    EXPECT_EQ(CountEntries(), 2);

    platform::SafeReplacement nowhere;
    // There is no folder to hold the temporary. After a failed Begin the other calls return false.
    EXPECT_FALSE(nowhere.Begin(Path("missing-folder/target.txt")));
    EXPECT_FALSE(nowhere.Write("a", 1));
    EXPECT_FALSE(nowhere.Commit());
}

TEST_F(SafeReplaceTest, ReplaceFileContentsAndDuplicateDescriptor)
{
    EXPECT_TRUE(platform::ReplaceFileContents(Path("fresh.bin"), "\x00\x01\x02", 3));
    // The first byte is zero, so the length has to be given; built from the literal alone, the
    // expected string would be empty.
    EXPECT_EQ(Read(Path("fresh.bin")), std::string("\x00\x01\x02", 3));
    // A null pointer is accepted with a size of zero and empties the file.
    EXPECT_TRUE(platform::ReplaceFileContents(Path("fresh.bin"), nullptr, 0));
    EXPECT_EQ(Read(Path("fresh.bin")), "");

    platform::SafeReplacement replacement;
    ASSERT_TRUE(replacement.Begin(Path("through-descriptor.txt")));
    replacement.Write("ab", 2);
    // The duplicate shares the file position with the original descriptor, so "cd" lands after
    // "ab" as long as the earlier bytes have already been handed to the system. The caller closes
    // the duplicate; the replacement's own descriptor stays open for the commit.
    const int duplicate = replacement.DuplicateDescriptor();
    ASSERT_GE(duplicate, 0);
    ASSERT_EQ(write(duplicate, "cd", 2), 2);
    close(duplicate);
    EXPECT_TRUE(replacement.Commit());
    EXPECT_EQ(Read(Path("through-descriptor.txt")), "abcd");
}

TEST_F(SafeReplaceTest, TemporaryFilesAreUniqueAndPrivate)
{
    const char* saved = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate the pointer from getenv; afterwards that
    // pointer only tells whether the variable was set.
    const std::string savedText = saved ? saved : "";
    setenv("TMPDIR", m_dir.c_str(), 1);
    std::string first;
    std::string second;
    FILE* a = platform::CreateTemporaryFile("chksav", "/", first);
    FILE* b = platform::CreateTemporaryFile("chksav", "/", second);
    // The environment is restored before the first check that can leave the test early.
    if (saved)
        setenv("TMPDIR", savedText.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(m_dir));
    // Searching backwards from position 0 can only match at the start, so this checks the prefix.
    EXPECT_EQ(fs::path(first).filename().string().rfind("chksav", 0), 0u);
    struct stat info = {};
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::fwrite("data", 1, 4, a), 4u);
    // Closing flushes the buffered bytes, which have to be on disk before Read opens the file.
    std::fclose(a);
    std::fclose(b);
    EXPECT_EQ(Read(first), "data");
}

TEST_F(SafeReplaceTest, TemporaryFilesFallBackFromTmpDirToTmp)
{
    const char* savedDir = std::getenv("TMPDIR");
    const char* savedTmp = std::getenv("TMP");
    const std::string savedDirText = savedDir ? savedDir : "";
    const std::string savedTmpText = savedTmp ? savedTmp : "";
    // An empty TMPDIR (as good as none), or one that names no folder, leaves the choice to
    // TMP. Emptied, not removed: removing a variable and adding it back may move the whole
    // environment while an engine thread reads it.
    const std::string missing = m_dir + "/absent";
    for (const char* tmpDir : {"", missing.c_str()})
    {
        setenv("TMPDIR", tmpDir, 1);
        setenv("TMP", m_dir.c_str(), 1);
        std::string path;
        FILE* file = platform::CreateTemporaryFile("chksav", "/", path);
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(m_dir)) << path;
        // CreateTemporaryFile leaves removal to its caller.
        std::remove(path.c_str());
    }
    if (savedDir)
        setenv("TMPDIR", savedDirText.c_str(), 1);
    else
        unsetenv("TMPDIR");
    if (savedTmp)
        setenv("TMP", savedTmpText.c_str(), 1);
    else
        unsetenv("TMP");
}
