// CFileFinder over a mount holding a folder and a ZIP archive: the folder's names first,
// then the archive's, patterns, separators, and searches with no mount point.
#include "files/FileFinder.h"
#include "files/FileSystem.h"

#include "TestFiles.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Mounts a folder and an archive under the same name in the shared gFileSystem, so each search has
// to walk both. Every test gets a new scratch folder, and the mounts are taken down before its
// files are deleted.
class FileFinderTest : public testing::Test
{
protected:
    static constexpr const char* kMount = "h4zipfinder";

    void SetUp() override
    {
        const fs::path made = MakeTempFolder("filefinder");
        ASSERT_FALSE(made.empty());
        m_base = fs::canonical(made);
        const fs::path folder = m_base / "Data";
        fs::create_directories(folder / "VisEfx" / "Sub");
        for (const char* name : {"a.vis", "B.VIS", "c.txt", "water.cg", "glow.CGFX"})
            std::ofstream(folder / "VisEfx" / name) << name;
        // The archive spells its folder "visefx" where the disk has "VisEfx". A search inside
        // finds both whatever the case, but a listing of the mount's top shows the two as separate
        // entries.
        const std::string archive = (m_base / "data.zip").string();
        ASSERT_TRUE(zipfixture::WriteArchive(archive, {{"visefx/z.vis", "z"},
                                                       {"visefx/zsub/q.txt", "q"},
                                                       {"visefx/y.txt", "y"},
                                                       {"other/o.vis", "o"}}));
        ASSERT_TRUE(gFileSystem.MountDirectory(kMount, folder.c_str()));
        ASSERT_TRUE(gFileSystem.MountArchive(kMount, archive.c_str()));
    }

    void TearDown() override
    {
        gFileSystem.UnmountArchive(kMount);
        gFileSystem.UnmountDirectory(kMount);
        fs::remove_all(m_base);
    }

    // Every name with its kind, in listing order.
    static std::vector<std::string> Collect(CFileFinder& finder)
    {
        std::vector<std::string> names;
        // FindNext gives null at the end. The name is copied into a string before the next call,
        // and IsDirectory refers to the entry just returned.
        while (const char* name = finder.FindNext())
            names.push_back(std::string(name) + (finder.IsDirectory() ? "/" : ""));
        return names;
    }

    fs::path m_base;
};

TEST_F(FileFinderTest, ListsTheFolderThenTheArchive)
{
    struct Case
    {
        std::string directory;
        const char* pattern;
        std::vector<std::string> names;
    };
    const std::string visefx = std::string(kMount) + "\\visefx";
    // The pattern does not filter the archive's sub-folders: "*.vis" still yields "zsub/", while
    // the disk folder's "Sub/" is left out. A null pattern and "*.*" both list everything, even
    // names without a dot.
    const Case cases[] = {
        {visefx, "*.vis", {"a.vis", "B.VIS", "z.vis", "zsub/"}},
        {visefx,
         nullptr,
         {"a.vis", "B.VIS", "c.txt", "glow.CGFX", "Sub/", "water.cg", "y.txt", "z.vis", "zsub/"}},
        {visefx,
         "*.*",
         {"a.vis", "B.VIS", "c.txt", "glow.CGFX", "Sub/", "water.cg", "y.txt", "z.vis", "zsub/"}},
        {std::string(kMount) + "/VISEFX/", "*.cg*", {"glow.CGFX", "water.cg", "zsub/"}},
        {visefx + "\\", "**.txt", {"c.txt", "y.txt", "zsub/"}},
        {std::string(kMount) + "\\visefx\\zsub", "", {"q.txt"}},
        {kMount, "", {"VisEfx/", "other/", "visefx/"}},
    };
    for (const Case& c : cases)
    {
        CFileFinder finder(c.directory.c_str(), c.pattern);
        EXPECT_TRUE(finder.IsOpen()) << c.directory;
        EXPECT_EQ(Collect(finder), c.names) << c.directory << " " << (c.pattern ? c.pattern : "(null)");
        // Running off the end closes the search by itself, and later calls keep returning null
        // instead of starting again.
        EXPECT_FALSE(finder.IsOpen());
        EXPECT_EQ(finder.FindNext(), nullptr);
        EXPECT_FALSE(finder.IsDirectory());
    }
}

TEST_F(FileFinderTest, NoMountPointFindsNothing)
{
    CFileFinder finder;
    EXPECT_FALSE(finder.FindFirst("nosuchmount\\visefx", "*.vis"));
    EXPECT_EQ(finder.FindNext(), nullptr);
    // The mount name with one more letter is a different name, so a shared beginning is not enough
    // to match.
    EXPECT_FALSE(finder.FindFirst((std::string(kMount) + "X\\visefx").c_str()));
    EXPECT_EQ(finder.FindNext(), nullptr);
    CFileFinder never(nullptr, nullptr);
    EXPECT_EQ(never.FindNext(), nullptr);
}

TEST_F(FileFinderTest, StartingOverEndsTheOpenSearch)
{
    const std::string visefx = std::string(kMount) + "\\visefx";
    CFileFinder finder(visefx.c_str(), "*.vis");
    ASSERT_NE(finder.FindNext(), nullptr);
    // One entry has been read and more remain, so the handle is still open when the next FindFirst
    // arrives.
    EXPECT_NE(finder.findHandle, platform::kInvalidFindHandle);
    ASSERT_TRUE(finder.FindFirst(visefx.c_str(), "*.txt"));
    // The new search starts from its own first match, and nothing of the "*.vis" listing is
    // carried over.
    EXPECT_EQ(Collect(finder), (std::vector<std::string>{"c.txt", "y.txt", "zsub/"}));
    EXPECT_EQ(finder.findHandle, platform::kInvalidFindHandle);
    // A search left open is ended by the destructor.
    CFileFinder open(visefx.c_str(), nullptr);
    ASSERT_NE(open.FindNext(), nullptr);
}
