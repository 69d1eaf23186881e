// The scripts' own binary files through the container's read and write slots.
#include "ski/SkiDataFixture.h"

#include <gtest/gtest.h>

using SkiScriptFilesTest = SkiDataTest;

TEST_F(SkiScriptFilesTest, ValuesWrittenReadBack)
{
    Run("c = SkiDataContainer:instance()");
    EXPECT_EQ(Eval("c:OpenFile('Locals\\\\mine.bin', 2)"), "1");
    // Shorts keep their low 16 bits, so 70000 is read back as 4464, and 2.9 loses its fraction and
    // becomes 2.
    Run("assert(c:WriteShort(70000)) assert(c:WriteShort(-1)) assert(c:WriteShort(2.9))");
    Run("assert(c:WriteFloat(0.5)) assert(c:WriteString('abc')) assert(c:WriteString(''))");
    EXPECT_EQ(Eval("c:CloseFile(2)"), "1");
    // Three shorts of 2 bytes, a float of 4, "abc" as a 4-byte length and 3 characters, and the
    // empty text as its length alone: 21 bytes.
    EXPECT_EQ(ReadFileBytes(Locals("mine.bin")).size(), 6u + 4u + 7u + 4u);

    // Mode 1 is the read slot and mode 2 the write slot. The name may use either kind of slash.
    EXPECT_EQ(Eval("c:OpenFile('Locals/mine.bin', 1)"), "1");
    EXPECT_EQ(Eval("c:ReadShort()"), "4464");
    EXPECT_EQ(Eval("c:ReadShort()"), "-1");
    EXPECT_EQ(Eval("c:ReadShort()"), "2");
    EXPECT_EQ(Eval("c:ReadFloat()"), "0.5");
    EXPECT_EQ(Eval("c:ReadString()"), "abc");
    // An empty text reads as "" and not as nil, so a script can tell it from the end of the file.
    EXPECT_EQ(Eval("c:ReadString()"), "");
    // At the end: nil.
    EXPECT_EQ(Eval("c:ReadShort()"), "nil");
    EXPECT_EQ(Eval("c:ReadString()"), "nil");
    EXPECT_EQ(Eval("c:CloseFile(1)"), "1");

    // 5, 0.5 and a 3-byte text make 13 bytes.
    Run("assert(c:OpenFile('Locals\\\\small.bin', 2)) c:WriteShort(5) c:WriteFloat(0.5) c:WriteString('abc') "
        "c:CloseFile(2)");
    // The length 13 is given because the literal contains zero bytes. It is split before "abc"
    // because those letters are hex digits and would otherwise be taken into the \x00 escape.
    EXPECT_EQ(ReadFileBytes(Locals("small.bin")), std::string("\x05\x00\x00\x00\x00\x3f\x03\x00\x00\x00"
                                                              "abc",
                                                              13));
}

TEST_F(SkiScriptFilesTest, DamagedAndMissingValuesReadAsNil)
{
    struct Case
    {
        std::string bytes;
        const char* read;
        const char* result;
    };
    // The cases cover values cut short, a negative length, lengths beyond the end of the file, and
    // a 150-character text that must come back whole.
    const Case cases[] = {
        {"\x01", "c:ReadShort()", "nil"},
        {"\x01\x02\x03", "c:ReadFloat()", "nil"},
        {Int32Bytes(-1) + "abc", "c:ReadString()", "nil"},
        {Int32Bytes(4) + "abc", "c:ReadString()", "nil"},
        {Int32Bytes(3) + "abc", "c:ReadString()", "abc"},
        {Int32Bytes(150) + std::string(150, 'x'), "#c:ReadString()", "150"},
        {Int32Bytes(0x7FFFFFFF), "c:ReadString()", "nil"},
    };
    Run("c = SkiDataContainer:instance()");
    for (const Case& c : cases)
    {
        WriteFileBytes(Locals("in.bin"), c.bytes);
        // No close is needed between cases, since opening a file replaces the one in the read
        // slot.
        ASSERT_EQ(Eval("c:OpenFile('Locals\\\\in.bin', 1)"), "1");
        EXPECT_EQ(Eval(c.read), c.result) << c.read;
    }
    // Without an open file reads give nil and writes false.
    Run("c:CloseFile(1) c:CloseFile(2)");
    // Eval shows a false answer as "nil" too, so reads and writes can share one check.
    for (const char* call : {"c:ReadShort()", "c:ReadFloat()", "c:ReadString()", "c:WriteShort(1)",
                             "c:WriteFloat(1)", "c:WriteString('a')"})
        EXPECT_EQ(Eval(call), "nil") << call;
    // Closing an empty slot is fine; other modes answer false and open nothing.
    EXPECT_EQ(Eval("c:CloseFile(1)"), "1");
    EXPECT_EQ(Eval("c:CloseFile(3)"), "nil");
    EXPECT_EQ(Eval("c:OpenFile('Locals\\\\other.bin', 3)"), "nil");
    EXPECT_EQ(Eval("c:OpenFile('Locals\\\\other.bin', 0)"), "nil");
    // Mode 3 or 0 must be turned down before the file is touched, or an empty one would be left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(Locals("other.bin")));
    EXPECT_EQ(Eval("c:OpenFile('Locals\\\\missing.bin', 1)"), "nil");
}

TEST_F(SkiScriptFilesTest, OpeningAnOccupiedSlotClosesItsFileFirst)
{
    Run("c = SkiDataContainer:instance()");
    Run("assert(c:OpenFile('Locals\\\\first.bin', 2)) c:WriteShort(7)");
    Run("assert(c:OpenFile('Locals\\\\second.bin', 2)) c:WriteShort(8)");
    // The first file was closed, and so written out, when the slot took the second.
    EXPECT_EQ(ReadFileBytes(Locals("first.bin")), std::string("\x07\x00", 2));
    // The first open succeeds and the second fails. The read that follows gives nil, so the failed
    // open did close first.bin.
    Run("assert(c:OpenFile('Locals\\\\first.bin', 1)) assert(c:OpenFile('Locals\\\\nothing.bin', 1) == nil)");
    EXPECT_EQ(Eval("c:ReadShort()"), "nil") << "a failed open leaves the slot empty";
    // The container's own list loaders take the read slot.
    Run("assert(c:OpenFile('Locals\\\\first.bin', 1)) c:LoadSkocznias()");
    EXPECT_EQ(Eval("c:ReadShort()"), "nil");
    // second.bin is still open in the write slot, which the reads above did not touch. Deleting
    // the container closes it and writes its bytes out.
    Run("c:delete()");
    EXPECT_EQ(ReadFileBytes(Locals("second.bin")), std::string("\x08\x00", 2));
}

TEST_F(SkiScriptFilesTest, FoldersAreCheckedAndMadeBelowTheBaseFolder)
{
    WriteFileBytes(Locals("file.txt"), "x");
    Run("c = SkiDataContainer:instance()");
    // A plain file counts as well as a folder.
    EXPECT_EQ(Eval("c:CheckDir('Locals\\\\file.txt')"), "1");
    EXPECT_EQ(Eval("c:CheckDir('Locals')"), "1");
    EXPECT_EQ(Eval("c:CheckDir('Locals\\\\nothing')"), "nil");
    // All three missing levels are made in one call.
    EXPECT_EQ(Eval("c:CreateDir('Locals\\\\a\\\\b\\\\c')"), "1");
    EXPECT_TRUE(std::filesystem::is_directory(Locals("a/b/c")));
    EXPECT_EQ(Eval("c:CheckDir('Locals\\\\a\\\\b')"), "1");

    console.TakeLines();
    const std::string outside = (root / "outside").string();
    // An absolute path, ".." in the middle of a name, ".." alone, ".." with a forward slash, and a
    // drive letter. Each must be refused with one logged line.
    for (const std::string& call :
         {"c:CreateDir('" + outside + "')", std::string("c:CreateDir('Locals\\\\..\\\\..\\\\escape')"),
          std::string("c:CheckDir('..')"), std::string("c:OpenFile('../x.bin', 2)"),
          std::string("c:OpenFile('D:\\\\x.bin', 1)")})
    {
        EXPECT_EQ(Eval(call), "nil") << call;
        EXPECT_EQ(Logged("refused"), 1) << call;
    }
    // The answer alone does not show that nothing was made, so the places the refused names point
    // to are looked at as well.
    EXPECT_FALSE(std::filesystem::exists(root / "outside"));
    EXPECT_FALSE(std::filesystem::exists(root.parent_path() / "escape"));
    EXPECT_FALSE(std::filesystem::exists(root / "x.bin"));
}
