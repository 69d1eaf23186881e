// The scripts' folder browser: its entries and their order, the cursor, copying and
// deleting files and folder trees, and names kept below the base folder.
#include "ski/SkiDataFixture.h"

#include <gtest/gtest.h>

using SkiDirBrowserTest = SkiDataTest;

namespace
{
// Every entry of the browser `b` as "name" or "name/" for a folder.
const char* const kListing = "local t = {} "
                             "while true do local n, d = b:GetNextFile() if n == nil then break end "
                             "t[#t + 1] = d and (n .. '/') or n end "
                             "return table.concat(t, ' ')";
} // namespace

TEST_F(SkiDirBrowserTest, ListsParentFoldersThenMatchingFilesSortedByName)
{
    std::filesystem::create_directories(Locals("Dir/A"));
    std::filesystem::create_directories(Locals("Dir/b.a"));
    WriteFileBytes(Locals("Dir/x.a"), "x");
    WriteFileBytes(Locals("Dir/y.b"), "y");
    WriteFileBytes(Locals("Dir/B.A"), "B");
    WriteFileBytes(Locals("Dir/a.a"), "a");
    Run("b = SkiDirBrowser:instance('Locals\\\\Dir', '*.a')");
    Run("function listing() " + std::string(kListing) + " end");
    EXPECT_EQ(Eval("listing()"), "../ A/ b.a/ a.a B.A x.a");
    // Past the end: nil and false until a new scan.
    EXPECT_EQ(Eval("select('#', b:GetNextFile())"), "2");
    EXPECT_EQ(Eval("b:GetNextFile()"), "nil");
    EXPECT_EQ(Eval("select(2, b:GetNextFile(true))"), "nil");
    Run("b:ResetFiles()");
    EXPECT_EQ(Eval("b:GetNextFile()"), "..");
    Run("b:ChangeExtension('*')");
    EXPECT_EQ(Eval("listing()"), "../ A/ b.a/ a.a B.A x.a y.b");
    Run("b:ChangeExtension('')");
    EXPECT_EQ(Eval("listing()"), "../ A/ b.a/ a.a B.A x.a y.b");
    // A ".." that stays inside navigates.
    Run("b:ChangeDirectory('Locals\\\\Dir\\\\A\\\\..')");
    EXPECT_EQ(Eval("listing()"), "../ A/ b.a/ a.a B.A x.a y.b");
}

TEST_F(SkiDirBrowserTest, OnlyTheFolderSpelledLocalsHasNoParentEntry)
{
    std::filesystem::create_directories(Locals("Sub"));
    WriteFileBytes(Locals("f.txt"), "f");
    Run("b = SkiDirBrowser:instance('Locals', '*.txt')");
    Run("function listing() " + std::string(kListing) + " end");
    EXPECT_EQ(Eval("listing()"), "Sub/ f.txt");
    Run("b:ChangeDirectory('locals')");
    EXPECT_EQ(Eval("listing()"), "../ Sub/ f.txt");
    Run("b:ChangeDirectory('Locals\\\\')");
    EXPECT_EQ(Eval("listing()"), "../ Sub/ f.txt");
    // A folder that is not there lists only "..".
    Run("b:ChangeDirectory('Locals\\\\none')");
    EXPECT_EQ(Eval("listing()"), "../");
    // Names that leave the base folder list nothing and are logged.
    console.TakeLines();
    for (const char* directory : {"..", "Locals\\\\..\\\\..", "/etc", "C:\\\\"})
    {
        Run(std::string("b:ChangeDirectory('") + directory + "')");
        EXPECT_EQ(Eval("listing()"), "") << directory;
        EXPECT_EQ(Logged("refused"), 1) << directory;
    }
}

TEST_F(SkiDirBrowserTest, CopiesFilesAndDeletesFilesAndFolders)
{
    WriteFileBytes(Locals("source.rpl"), "replay bytes");
    WriteFileBytes(Locals("kept.rpl"), "kept");
    std::filesystem::create_directories(Locals("Folder/inner"));
    WriteFileBytes(Locals("Folder/inner/x"), "x");
    Run("b = SkiDirBrowser:instance('Locals', '*.rpl')");

    EXPECT_EQ(Eval("b:CopyFile('Locals\\\\source.rpl', 'Scenes\\\\copy.rpl')"), "1");
    EXPECT_EQ(ReadFileBytes(Scenes("copy.rpl")), "replay bytes");
    // A failed copy: 0 when the destination can be read, -1 when not.
    EXPECT_EQ(Eval("b:CopyFile('Locals\\\\missing.rpl', 'Locals\\\\kept.rpl')"), "0");
    EXPECT_EQ(Eval("b:CopyFile('Locals\\\\missing.rpl', 'Locals\\\\new.rpl')"), "-1");
    EXPECT_EQ(Eval("b:CopyFile('Locals\\\\source.rpl', '../stolen.rpl')"), "-1");
    EXPECT_EQ(Eval("b:CopyFile('Locals\\\\Folder', 'Scenes\\\\Folder')"), "-1");
    EXPECT_FALSE(std::filesystem::exists(Scenes("Folder")));
    EXPECT_FALSE(std::filesystem::exists(root / "stolen.rpl"));

    EXPECT_EQ(Eval("b:DelFile('Scenes\\\\copy.rpl')"), "1");
    EXPECT_FALSE(std::filesystem::exists(Scenes("copy.rpl")));
    EXPECT_EQ(Eval("b:DelFile('Scenes\\\\copy.rpl')"), "nil");
    // A folder goes with its whole tree; a mount's own folder never does.
    EXPECT_EQ(Eval("b:DelFile('Locals\\\\Folder')"), "1");
    EXPECT_FALSE(std::filesystem::exists(Locals("Folder")));
    EXPECT_EQ(Eval("b:DelFile('Locals')"), "nil");
    EXPECT_TRUE(std::filesystem::exists(Locals("kept.rpl")));
    WriteFileBytes(root / "outside.txt", "o");
    EXPECT_EQ(Eval("b:DelFile('Locals\\\\..\\\\..\\\\outside.txt')"), "nil");
    EXPECT_EQ(Eval("b:DelFile('" + (root / "outside.txt").string() + "')"), "nil");
    EXPECT_TRUE(std::filesystem::exists(root / "outside.txt"));

    EXPECT_NE(ErrorOf("b:DelFile()").find("error in function 'DelFile'."), std::string::npos);
    EXPECT_EQ(ErrorOf("SkiDirBrowser.GetNextFile(nil)"), "invalid 'self' in function 'GetNextFile'");
    Run("b:delete()");
    EXPECT_EQ(ErrorOf("b:ResetFiles()"), "invalid 'self' in function 'ResetFiles'");
}

// Deleting a folder keeps the file system's refusals: a mount's own folder stays, and a
// link (on its own or inside a deleted tree) goes without what it leads to.
TEST_F(SkiDirBrowserTest, DeletedTreesStopAtMountRootsAndLinks)
{
    const std::filesystem::path outside = root / "outside";
    std::filesystem::create_directories(outside / "deep");
    WriteFileBytes(outside / "deep" / "kept.txt", "k");
    std::filesystem::create_directories(Locals("Tree/sub"));
    WriteFileBytes(Locals("Tree/sub/t.txt"), "t");
    std::filesystem::create_directory_symlink(outside, Locals("Tree/sub/link"));
    std::filesystem::create_directory_symlink(outside, Locals("Link"));
    WriteFileBytes(Scenes("s.txt"), "s");
    Run("b = SkiDirBrowser:instance('Locals', '*')");

    struct Case
    {
        const char* name;
        const char* result;
        std::filesystem::path gone;
        std::filesystem::path kept;
    };
    const Case cases[] = {
        {"Scenes", "nil", {}, Scenes("s.txt")},
        {"Scenes\\\\.", "nil", {}, Scenes("s.txt")},
        {"Locals\\\\Link", "1", Locals("Link"), outside / "deep" / "kept.txt"},
        {"Locals\\\\Tree", "1", Locals("Tree"), outside / "deep" / "kept.txt"},
        {"Locals\\\\Tree", "nil", Locals("Tree"), outside / "deep"},
        {"Locals\\\\..\\\\outside", "nil", {}, outside / "deep" / "kept.txt"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Eval(std::string("b:DelFile('") + c.name + "')"), c.result) << c.name;
        if (!c.gone.empty())
        {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(c.gone))) << c.name;
        }
        EXPECT_TRUE(std::filesystem::exists(c.kept)) << c.name;
    }
    Run("b:delete()");
}
