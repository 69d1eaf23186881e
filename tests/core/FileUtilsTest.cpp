// File utilities on a private temporary folder: tree removal (links, protected folders,
// the short-path rule), copies under other spellings and whole-file reads.
#include <gtest/gtest.h>

#include "core/EngineMode.h"
#include "core/FileUtils.h"
#include "platform/LocalFiles.h"
#include "tests/core/ScratchFolderTest.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Checks the file helpers against real files in a scratch folder, judging a call both by its
// return code and by what is left on disk. The codes differ by helper: DeleteDirectoryTree gives 0
// or -1, CopyDiskFile 0 or 1, and ReadWholeFile a null pointer on failure. Some tests borrow state
// of the whole process, namely the current folder, HOME and gProgramFolder, and put it back before
// their last checks; a fatal assertion in between would leak it into later tests.
class FileUtilsTest : public ScratchFolderTest
{
protected:
    FileUtilsTest() : ScratchFolderTest("fileutils") {}
};

TEST_F(FileUtilsTest, DeleteDirectoryTreeRemovesFilesAndSubFolders)
{
    const std::string root = Path("tree");
    Write(root + "/a.txt", "a");
    Write(root + "/sub/b.txt", "b");
    Write(root + "/sub/deeper/c.bin", std::string(3000, 'c'));
    fs::create_directories(root + "/empty");
    EXPECT_EQ(DeleteDirectoryTree(root.c_str()), 0);
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(FileUtilsTest, DeleteDirectoryTreeOfAShortPathTouchesNothing)
{
    // The name is relative and five characters long, so the current folder has to be the scratch
    // folder for it to name a real tree. A return of 0 does not prove removal: here it comes back
    // with keep.txt still in place.
    const std::string root = Path("abcde");
    Write(root + "/keep.txt", "keep");
    const fs::path saved = fs::current_path();
    fs::current_path(m_dir);
    EXPECT_EQ(DeleteDirectoryTree("abcde"), 0);
    EXPECT_EQ(DeleteDirectoryTree(""), 0);
    EXPECT_EQ(DeleteDirectoryTree(nullptr), 0);
    fs::current_path(saved);
    EXPECT_EQ(Read(root + "/keep.txt"), "keep");
}

TEST_F(FileUtilsTest, DeleteDirectoryTreeRemovesLinksNeverTheirTargets)
{
    const std::string outside = Path("outside");
    Write(outside + "/precious.txt", "precious");
    Write(Path("outside-file.txt"), "also precious");
    const std::string root = Path("tree");
    Write(root + "/plain.txt", "x");
    fs::create_directory_symlink(outside, root + "/folder-link");
    fs::create_symlink(Path("outside-file.txt"), root + "/file-link");
    fs::create_symlink(Path("nowhere"), root + "/dangling");

    EXPECT_EQ(DeleteDirectoryTree(root.c_str()), 0);
    // symlink_status looks at the entry itself, whereas a plain exists() follows links and would
    // report a leftover dangling link as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_EQ(Read(outside + "/precious.txt"), "precious");
    EXPECT_EQ(Read(Path("outside-file.txt")), "also precious");

    // Named by the link itself, in another case: only the link goes.
    fs::create_directory_symlink(outside, Path("LinkToOutside"));
    EXPECT_EQ(DeleteDirectoryTree(Path("linktooutside").c_str()), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("LinkToOutside"))));
    EXPECT_EQ(Read(outside + "/precious.txt"), "precious");
}

TEST_F(FileUtilsTest, DeleteDirectoryTreeRefusesHomeAndProgramFolders)
{
    const std::string home = Path("home");
    Write(home + "/profile.txt", "mine");
    const char* savedHome = std::getenv("HOME");
    // The text is copied before setenv runs, because the pointer from getenv may stop being valid
    // once the variable changes.
    const std::string savedHomeText = savedHome ? savedHome : "";
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(DeleteDirectoryTree(home.c_str()), -1);
    EXPECT_EQ(DeleteDirectoryTree((home + "/.").c_str()), -1) << "another spelling of the same folder";
    if (savedHome)
        setenv("HOME", savedHomeText.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(Read(home + "/profile.txt"), "mine");

    // The program folder inside a tree survives with its content; the rest goes.
    const std::string tree = Path("games");
    const std::string program = tree + "/skijump";
    Write(program + "/game.exe", "binary");
    Write(tree + "/other/readme.txt", "text");
    char savedProgram[kEnginePathSize];
    std::memcpy(savedProgram, gProgramFolder, sizeof(savedProgram));
    std::snprintf(gProgramFolder, sizeof(gProgramFolder), "%s/", program.c_str());
    EXPECT_EQ(DeleteDirectoryTree(program.c_str()), -1);
    // A tree that holds the program folder is not refused outright: other/ is deleted, skijump/
    // stays, and -1 reports that the tree is not fully gone.
    EXPECT_EQ(DeleteDirectoryTree(tree.c_str()), -1);
    std::memcpy(gProgramFolder, savedProgram, sizeof(savedProgram));
    EXPECT_EQ(Read(program + "/game.exe"), "binary");
    EXPECT_FALSE(fs::exists(tree + "/other"));
}

TEST_F(FileUtilsTest, DeleteDirectoryTreeFailsForMissingFoldersAndFiles)
{
    EXPECT_EQ(DeleteDirectoryTree(Path("missing-folder").c_str()), -1);
    Write(Path("plain.txt"), "not a folder");
    EXPECT_EQ(DeleteDirectoryTree(Path("plain.txt").c_str()), -1);
    EXPECT_EQ(Read(Path("plain.txt")), "not a folder");
}

TEST_F(FileUtilsTest, CopyDiskFileCopiesAndRefusesTheSameFile)
{
    const std::string bytes = RandomBytes(1500, 1);
    Write(Path("source.bin"), bytes);
    EXPECT_EQ(CopyDiskFile(Path("source.bin").c_str(), Path("copy.bin").c_str()), 0);
    EXPECT_EQ(Read(Path("copy.bin")), bytes);

    fs::create_symlink(Path("source.bin"), Path("alias.bin"));
    fs::create_hard_link(Path("source.bin"), Path("hard.bin"));
    // These entries reach source.bin by the same name, another case, a dot in the path, a symbolic
    // link and a hard link. Opening such a target for writing would empty the source before it was
    // read, so the copy must return 1 and leave all 1500 bytes.
    const std::string sameFile[] = {
        Path("source.bin"), Path("SOURCE.BIN"), m_dir + "/./source.bin", Path("alias.bin"), Path("hard.bin"),
    };
    for (const std::string& spelling : sameFile)
    {
        EXPECT_EQ(CopyDiskFile(Path("source.bin").c_str(), spelling.c_str()), 1) << spelling;
        EXPECT_EQ(Read(Path("source.bin")), bytes) << spelling;
    }
    EXPECT_EQ(CopyDiskFile(Path("missing.bin").c_str(), Path("copy2.bin").c_str()), 1);
    EXPECT_FALSE(fs::exists(Path("copy2.bin")));
    EXPECT_EQ(CopyDiskFile(Path("source.bin").c_str(), Path("no-folder/copy.bin").c_str()), 1);
}

TEST_F(FileUtilsTest, FileExistsAndReadWholeFile)
{
    Write(Path("Data.TXT"), std::string("ab\0cd", 5));
    EXPECT_TRUE(FileExists(Path("data.txt").c_str()));
    EXPECT_TRUE(FileExists(Path("*.txt").c_str()));
    EXPECT_FALSE(FileExists(Path("*.bin").c_str()));
    EXPECT_FALSE(FileExists(Path("other.txt").c_str()));
    EXPECT_FALSE(FileExists(nullptr));

    size_t size = 0;
    const std::unique_ptr<char[]> content = ReadWholeFile(Path("data.txt").c_str(), "rb", &size);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(size, 5u);
    // Six bytes are compared for a size of 5, which also covers the terminating zero that
    // ReadWholeFile puts behind the content and does not count.
    EXPECT_EQ(std::string(content.get(), 6), std::string("ab\0cd\0", 6));
    EXPECT_EQ(ReadWholeFile(Path("missing.txt").c_str(), "rb"), nullptr);

    Write(Path("empty.txt"), "");
    const std::unique_ptr<char[]> empty = ReadWholeFile(Path("empty.txt").c_str(), "rb", &size);
    // An empty file yields a buffer that starts with the terminator, so it can be told from a
    // missing file, which gives null. size still held 5 from the earlier read, so the 0 shows that
    // it was written.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(empty[0], 0);
}
