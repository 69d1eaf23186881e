// The lstat-based folder walk: links reported and never entered, devices reported, other
// devices marked, entries sorted, and removal relative to the open parent.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "platform/FolderWalk.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace folderwalktest
{

// Runs platform::WalkFolder over real folders with visitors that record, stop early or delete. The
// walk calls OnEntry for a folder before its contents, and the returned bool decides whether it
// goes in; OnFolderDone follows once the contents are finished. The fixture gives its tests a
// fresh temporary folder and removes it afterwards. The last test walks nothing and checks
// GetHomeFolder against HOME.
struct Seen
{
    std::string path;
    platform::FolderEntryType type;
    bool sameDevice;
    int32_t depth;
};

class Recorder : public platform::FolderWalkVisitor
{
public:
    explicit Recorder(int32_t maxDepth) : m_maxDepth(maxDepth) {}
    bool OnEntry(const platform::FolderEntry& entry) override
    {
        seen.push_back(Seen{entry.path, entry.type, entry.sameDevice, entry.depth});
        // The root has depth 0, so a limit of 0 reports the root and enters nothing, while 100 is
        // deeper than the trees built here.
        return entry.depth < m_maxDepth;
    }
    void OnFolderDone(const platform::FolderEntry& folder) override { done.push_back(folder.path); }

    std::vector<Seen> seen;
    std::vector<std::string> done;

private:
    int32_t m_maxDepth;
};

} // namespace folderwalktest

class FolderWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = MakeTempFolder("folderwalk").string();
        // A failure here skips the test body; with an empty m_dir the tests would build paths such
        // as "/tree" at the root of the file system.
        ASSERT_FALSE(folder.empty());
        m_dir = folder;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::string m_dir;
};

TEST_F(FolderWalkTest, ReportsLinksWithoutFollowingThem)
{
    fs::create_directories(m_dir + "/tree/b-sub");
    fs::create_directories(m_dir + "/outside");
    std::ofstream(m_dir + "/outside/secret.txt") << "s";
    std::ofstream(m_dir + "/tree/c.txt") << "c";
    std::ofstream(m_dir + "/tree/b-sub/inner.txt") << "i";
    // Made last but sorted first, so the expected order cannot come from creation order. Following
    // the link would add secret.txt to the list.
    fs::create_directory_symlink(m_dir + "/outside", m_dir + "/tree/a-link");

    folderwalktest::Recorder recorder(100);
    ASSERT_TRUE(platform::WalkFolder(m_dir + "/tree", recorder));
    using T = platform::FolderEntryType;
    const std::vector<std::pair<std::string, T>> expected = {
        {"/tree", T::Folder},       {"/tree/a-link", T::Link},
        {"/tree/b-sub", T::Folder}, {"/tree/b-sub/inner.txt", T::File},
        {"/tree/c.txt", T::File},
    };
    ASSERT_EQ(recorder.seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(recorder.seen[i].path, m_dir + expected[i].first);
        EXPECT_EQ(recorder.seen[i].type, expected[i].second) << expected[i].first;
        EXPECT_TRUE(recorder.seen[i].sameDevice);
    }
    // Children finish before their parent, and the link is absent because it was never entered.
    EXPECT_EQ(recorder.done, (std::vector<std::string>{m_dir + "/tree/b-sub", m_dir + "/tree"}));
    EXPECT_FALSE(platform::WalkFolder(m_dir + "/missing", recorder));
}

TEST_F(FolderWalkTest, ReportsDevicesAndOtherDevices)
{
    folderwalktest::Recorder device(0);
    // A root that is not a folder is reported as the single entry.
    ASSERT_TRUE(platform::WalkFolder("/dev/null", device));
    ASSERT_EQ(device.seen.size(), 1u);
    EXPECT_EQ(device.seen[0].type, platform::FolderEntryType::Device);

    // Only the root's own entries are looked at: /proc is a file system of its own.
    if (!fs::exists("/proc/self"))
        GTEST_SKIP() << "no /proc";
    class TopOnly : public platform::FolderWalkVisitor
    {
    public:
        bool OnEntry(const platform::FolderEntry& entry) override
        {
            if (entry.depth == 1 && entry.name == "proc")
                procSameDevice = entry.sameDevice;
            // Enters the root only, so the rest of the machine's files are not walked.
            return entry.depth == 0;
        }
        // Starts at -1 so that "proc was not reported" differs from 0, "reported as another
        // device".
        int procSameDevice = -1;
    } topOnly;
    ASSERT_TRUE(platform::WalkFolder("/", topOnly));
    EXPECT_EQ(topOnly.procSameDevice, 0);
}

TEST_F(FolderWalkTest, RemovesEntriesRelativeToTheirParent)
{
    fs::create_directories(m_dir + "/tree/sub");
    std::ofstream(m_dir + "/tree/sub/file.txt") << "f";
    std::ofstream(m_dir + "/kept.txt") << "k";
    // The target lies outside the tree: kept.txt survives only if the link itself is removed.
    fs::create_symlink(m_dir + "/kept.txt", m_dir + "/tree/link");

    class Remover : public platform::FolderWalkVisitor
    {
    public:
        bool OnEntry(const platform::FolderEntry& entry) override
        {
            // A folder can be removed only when empty, so it waits for OnFolderDone.
            if (entry.type == platform::FolderEntryType::Folder)
                return true;
            // The removal stands left of && so that it still runs after an earlier failure.
            ok = platform::RemoveFolderEntry(entry) && ok;
            return false;
        }
        void OnFolderDone(const platform::FolderEntry& folder) override
        {
            ok = platform::RemoveFolderEntry(folder) && ok;
        }
        bool ok = true;
    } remover;
    ASSERT_TRUE(platform::WalkFolder(m_dir + "/tree", remover));
    EXPECT_TRUE(remover.ok);
    EXPECT_FALSE(fs::exists(m_dir + "/tree"));
    EXPECT_TRUE(fs::exists(m_dir + "/kept.txt"));
}

TEST(FolderWalkHomeTest, HomeFolderFollowsTheEnvironment)
{
    const char* saved = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer from getenv.
    const std::string savedText = saved ? saved : "";
    setenv("HOME", "/somewhere/else", 1);
    EXPECT_EQ(platform::GetHomeFolder(), "/somewhere/else");
    // An empty HOME counts as none. Emptied, not removed: removing a variable and adding
    // it back may move the whole environment while an engine thread reads it.
    setenv("HOME", "", 1);
    // Not an ASSERT, which would return before HOME is restored.
    EXPECT_FALSE(platform::GetHomeFolder().empty()) << "the user database names one";
    setenv("HOME", savedText.c_str(), 1);
}
