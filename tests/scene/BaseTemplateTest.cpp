// CBaseTemplate: name limits, display names, defaults, residency counting, the grouping
// section of template files, author stamps and template handles.
#include "scene/BaseTemplate.h"

#include "files/PropertyDescriptor.h"
#include "scene/GroupTemplate.h"
#include "scene/TemplateFile.h"
#include "schemas/PropertySchemas.h"
#include "tests/TestFiles.h"
#include "tests/core/ConsoleLogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace basetemplatetest
{
// Counts what the residency rules ask of the resources.
class CountingTemplate : public CBaseTemplate
{
public:
    // The residency test searches the console log for the name given here, so a new name needs the
    // same change in the strings it counts.
    CountingTemplate() : CBaseTemplate(3, "Counting", "templates\\props\\counting.tmpdata") {}
    // Both overrides only count and do not call the base versions, so a test sees how often the
    // base class asks for its resources.
    void AcquireResources() override { ++acquired; }
    void ReleaseResources() override { ++released; }
    int acquired = 0;
    int released = 0;
};

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". An empty part matches at each position and at the end, giving 4 for "abc".
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
} // namespace basetemplatetest

class BaseTemplateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This runs again for each test in the same process, so it must stand repeated calls.
        BuildPropertySchemas();
        m_dir = MakeTempFolder("base-template").string();
        // A fatal failure in SetUp makes the test body be skipped. Without it an empty folder name
        // would turn Path("x") into "/x", at the root of the file system.
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not fail the test.
        std::filesystem::remove_all(m_dir, ignored);
        // The configured author is static and outlives the fixture; without this call a value such
        // as "Studio" would reach the next test.
        CBaseTemplate::SetConfiguredAuthor(nullptr);
    }
    // The round trip test compares GetGroupFile() with this exact text, so the forward slash is
    // part of what it expects.
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir;
};

TEST_F(BaseTemplateTest, NamesUpToSixtyCharactersFitWithTheirTerminator)
{
    // With the terminator this takes 61 bytes. It is the longest name accepted; the next test goes
    // one character further.
    const std::string sixty(60, 'n');
    CBaseTemplate item(7, sixty.c_str(), nullptr);
    EXPECT_EQ(std::string(item.Name), sixty);
    EXPECT_EQ(item.GetId(), 7);
    // A null file name is kept as the text "(null)", so GetFileName() still returns a string, and
    // HasFile() has to treat that text as no file.
    EXPECT_STREQ(item.GetFileName(), "(null)");
    EXPECT_FALSE(item.HasFile());
    EXPECT_EQ(item.GetItemKind(), 1);
    EXPECT_TRUE(item.IsReady());
}

TEST_F(BaseTemplateTest, SixtyOneCharactersEndTheProgramAfterTheExceptionBox)
{
    // In this style the child process runs the test program again from its start instead of
    // continuing from a fork, so SetUp is also repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string sixtyOne(61, 'n');
    // Nothing catches the exception, so the program ends.
    EXPECT_DEATH([&]() noexcept { CBaseTemplate(1, sixtyOne.c_str(), nullptr); }(), "Exception: BT 1");
}

TEST_F(BaseTemplateTest, DisplayNameIsTheFileBaseNameOrTheInternalName)
{
    struct Case
    {
        const char* file;
        const char* expected;
    };
    // The name starts after the last slash of either kind and ends before the last dot, so
    // "Barrel.v2.tmpdata" loses only ".tmpdata". A name without a dot stays whole. Null and the
    // text "(null)" both fall back to the internal name.
    const Case cases[] = {
        {"templates\\props\\barrel.tmpdata", "barrel"},
        {"templates/props/Barrel.v2.tmpdata", "Barrel.v2"},
        {"barrel", "barrel"},
        {nullptr, "Internal"},
        {"(null)", "Internal"},
    };
    for (const Case& c : cases)
    {
        CBaseTemplate item(0, "Internal", c.file);
        EXPECT_EQ(item.GetTemplateName(), c.expected) << (c.file ? c.file : "null");
    }
}

TEST_F(BaseTemplateTest, SetDefaultsRestoresTheFieldTableAndStateBits)
{
    CBaseTemplate item(2, "Defaults", "x.tmpdata");
    // Each field gets a value unlike its default, so one that SetDefaults() misses would show up
    // below.
    item.Type = 99;
    item.Sound_range = 1.0f;
    item.refCount = 4;
    // All eight low bits are set first so that cleared ones can be seen: 0xFF without 0x1B leaves
    // 0xE4.
    item.stateFlags = 0xFF;
    // The reset has to bring this text back to null, not to an empty string, as the check below
    // shows.
    CTextProperty::AssignText(item.LUA_class, "Class");
    item.SetGroupData("group text");
    item.SetDefaults();
    EXPECT_EQ(item.Type, 0u);
    EXPECT_EQ(item.Version, 0);
    EXPECT_EQ(item.Format_version, 0);
    EXPECT_STREQ(item.Last_modified, "");
    EXPECT_FLOAT_EQ(item.Sound_range, 200.0f);
    EXPECT_FLOAT_EQ(item.Sound_small_range_in_perc, 10.0f);
    EXPECT_FLOAT_EQ(item.Speech_volume_multiplicator, 1.0f);
    EXPECT_EQ(item.Default_speech_audio_channel, -1);
    EXPECT_FLOAT_EQ(item.Blending_time, 0.5f);
    EXPECT_FLOAT_EQ(item.Max_selection_distance, 20.0f);
    EXPECT_FLOAT_EQ(item.Wireframe_color[3], 1.0f);
    EXPECT_EQ(item.refCount, 0);
    EXPECT_EQ(item.LUA_class, nullptr);
    EXPECT_EQ(item.GetGroupData(), nullptr);
    // Bits 0, 1, 3 and 4 cleared, bit 2 set; the others are kept.
    EXPECT_EQ(item.stateFlags, 0xFF & ~0x1B);
    EXPECT_FALSE(item.IsLoaded());
}

TEST_F(BaseTemplateTest, ResourcesFollowEnabledReferences)
{
    ConsoleLogCapture capture;
    basetemplatetest::CountingTemplate item;
    item.AddRef();
    item.AddRef();
    // A disabled reference marks one that AddRef() has already counted. Two references less one
    // disabled leave one enabled; the second AddDisabledRef() brings that to zero, and the
    // resources are released.
    item.AddDisabledRef();
    EXPECT_EQ(item.released, 0) << "one enabled object still needs them";
    EXPECT_FALSE(item.stateFlags & TEMPLATE_STATE_RESOURCES_RELEASED);

    item.AddDisabledRef();
    EXPECT_EQ(item.released, 1);
    EXPECT_TRUE(item.stateFlags & TEMPLATE_STATE_RESOURCES_RELEASED);

    // Passing true settles residency at once: two references less one disabled leave one enabled,
    // so the resources are acquired again.
    item.ReleaseDisabledRef(true);
    EXPECT_EQ(item.acquired, 1);
    EXPECT_FALSE(item.stateFlags & TEMPLATE_STATE_RESOURCES_RELEASED);

    // Release alone leaves the resources until the next update.
    item.ReleaseDisabledRef(false);
    item.Release();
    item.Release();
    EXPECT_EQ(item.released, 1);
    // Both Release() calls have brought the count to zero, yet released stays at 1 until this call
    // compares the counts again.
    item.UpdateResidency();
    EXPECT_EQ(item.released, 2);

    // The console lines must agree with the counters: two releases and one acquisition.
    const std::string log = capture.ReadLogBody();
    EXPECT_EQ(basetemplatetest::CountOf(log, "Unloading template resources: Counting"), 2u) << log;
    EXPECT_EQ(basetemplatetest::CountOf(log, "Loading template resources: Counting"), 1u) << log;
}

TEST_F(BaseTemplateTest, WithoutGroupDataNoGroupingSectionIsWritten)
{
    CGroupTemplate item(0, "Plain", Path("plain.tmpdata").c_str());
    item.SetDefaults();
    ASSERT_TRUE(WriteTemplateFile(item));
    // In the next check rfind() starts at position 0 and can only match there, so it tests how the
    // file begins.
    const std::string text = ReadFileBytes(Path("plain.tmpdata"));
    // Template files are text files with CR LF line ends.
    EXPECT_EQ(text.rfind("template\r\n    Type 2\r\n    Name Plain\r\n    Version 0\r\n", 0), 0u) << text;
    // SetDefaults() leaves this field at 0 in a CBaseTemplate, as tested above, while the written
    // file carries 3.
    EXPECT_NE(text.find("    Format_version 3\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n  end-variables\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("grouping"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(Path("plain.group")));
}

TEST_F(BaseTemplateTest, GroupDataRoundTripsThroughTheGroupFileBesideTheTemplate)
{
    CGroupTemplate written(0, "Grouped", Path("grouped.tmpdata").c_str());
    written.SetDefaults();
    written.Sound_range = 42.0f;
    written.SetGroupData("\n  based-on-template Barrel\n  variables\n  end-variables\n");
    ASSERT_TRUE(WriteTemplateFile(written));
    const std::string text = ReadFileBytes(Path("grouped.tmpdata"));
    // The section follows the variables and holds only a plain file name made from the template's
    // own base name. The folder is left out, which suits the reader, since it refuses names with a
    // path.
    EXPECT_NE(
        text.find("\r\n  end-variables\r\nbegin-grouping-template\r\ngroup-template-file grouped.group\r\n"
                  "end-grouping-template\r\n"),
        std::string::npos)
        << text;
    // The group text is stored byte for byte, keeping its LF line ends, while the template file
    // itself uses CR LF.
    EXPECT_EQ(ReadFileBytes(Path("grouped.group")), written.GetGroupData());

    // A second object with fresh defaults does the reading, so the 42 below can only come from the
    // file; the default is 200.
    CGroupTemplate read(0, "Grouped", Path("grouped.tmpdata").c_str());
    read.SetDefaults();
    ASSERT_TRUE(ReadTemplateFile(read));
    EXPECT_TRUE(read.IsLoaded());
    EXPECT_FLOAT_EQ(read.Sound_range, 42.0f);
    EXPECT_EQ(read.Format_version, 3);
    ASSERT_NE(read.GetGroupData(), nullptr);
    EXPECT_STREQ(read.GetGroupData(), written.GetGroupData());
    // The file stores a plain name, but after reading the getter returns it joined with the
    // template's folder.
    EXPECT_EQ(std::string(read.GetGroupFile()), Path("grouped.group"));
}

TEST_F(BaseTemplateTest, GroupFilesOutsideTheTemplateFolderAreRefused)
{
    WriteFileBytes(Path("inner/secret.group"), "not for templates");
    // This file lies one folder above inner/t.tmpdata, so "../near.group" names a real file and is
    // refused for its form, not because nothing is there.
    WriteFileBytes(Path("near.group"), "beside");
    struct Case
    {
        const char* groupName;
        bool accepted;
    };
    // Only a bare file name passes. Either kind of slash, a drive colon or ".." alone is enough
    // for a refusal.
    const Case cases[] = {
        {"near.group", true},           {"../near.group", false},
        {"inner/secret.group", false},  {"..", false},
        {"inner\\secret.group", false}, {"/etc/passwd", false},
        {"C:secret.group", false},
    };
    for (const Case& c : cases)
    {
        // Each case has its own capture, so a message from an earlier case cannot satisfy a later
        // one.
        ConsoleLogCapture capture;
        // These lines end in LF alone, while the writer produces CR LF; the reader has to take
        // both.
        WriteFileBytes(Path("inner/t.tmpdata"),
                       "template\n    Type 2\n    Name T\n    Version 1\n  end-variables\n"
                       "begin-grouping-template\ngroup-template-file " +
                           std::string(c.groupName) + "\nend-grouping-template\n");
        // The accepted case is looked up beside the template, in inner/.
        if (c.accepted)
            WriteFileBytes(Path("inner/near.group"), "beside");
        CGroupTemplate item(0, "T", Path("inner/t.tmpdata").c_str());
        item.SetDefaults();
        // A refused group name does not fail the read: the template still counts as loaded and
        // only its group data and group file stay null.
        ASSERT_TRUE(ReadTemplateFile(item)) << c.groupName;
        EXPECT_TRUE(item.IsLoaded()) << c.groupName;
        if (c.accepted)
        {
            ASSERT_NE(item.GetGroupData(), nullptr) << c.groupName;
            EXPECT_STREQ(item.GetGroupData(), "beside");
        }
        else
        {
            EXPECT_EQ(item.GetGroupData(), nullptr) << c.groupName;
            EXPECT_EQ(item.GetGroupFile(), nullptr) << c.groupName;
            const std::string log = capture.ReadLogBody();
            EXPECT_NE(log.find("is not a plain file name"), std::string::npos) << c.groupName << log;
        }
    }
}

TEST_F(BaseTemplateTest, GroupingKeywordIsCaseSensitive)
{
    // The group file exists, so the null group data below comes from the capital B in the keyword
    // and not from a failed lookup.
    WriteFileBytes(Path("near.group"), "beside");
    WriteFileBytes(Path("t.tmpdata"), "template\n    Type 2\n    Name T\n    Version 1\n  end-variables\n"
                                      "Begin-grouping-template\ngroup-template-file near.group\n"
                                      "end-grouping-template\n");
    CGroupTemplate item(0, "T", Path("t.tmpdata").c_str());
    item.SetDefaults();
    ASSERT_TRUE(ReadTemplateFile(item));
    EXPECT_EQ(item.GetGroupData(), nullptr);
}

TEST_F(BaseTemplateTest, UnreadableFileLeavesTheTemplateUnloaded)
{
    CGroupTemplate item(0, "Missing", Path("missing.tmpdata").c_str());
    item.SetDefaults();
    EXPECT_FALSE(ReadTemplateFile(item));
    EXPECT_FALSE(item.IsLoaded());
}

TEST_F(BaseTemplateTest, AuthorIsTheUserUnlessOneIsConfigured)
{
    const std::string user = CBaseTemplate::GetDefaultAuthor();
    ASSERT_FALSE(user.empty());
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(user[0])));
    EXPECT_LE(user.size(), 29u);
    // The constructor stamps the author into the template, whereas SetDefaults() empties the same
    // field.
    EXPECT_STREQ(CBaseTemplate(0, "A", nullptr).Last_modified, user.c_str());

    CBaseTemplate::SetConfiguredAuthor("Studio");
    EXPECT_STREQ(CBaseTemplate(0, "A", nullptr).Last_modified, "Studio");
    // An empty name removes the configured author, so the user name applies again.
    CBaseTemplate::SetConfiguredAuthor("");
    EXPECT_EQ(CBaseTemplate::GetDefaultAuthor(), user);
}

TEST_F(BaseTemplateTest, HandlesAreClearedWhenTheTemplateDies)
{
    // The handles are declared outside the block so that they outlive the template they point to.
    CTemplateHandle first;
    CTemplateHandle second;
    {
        auto item = std::make_unique<CBaseTemplate>(0, "Held", nullptr);
        first.Set(item.get());
        second.Set(item.get());
        {
            // New handles go to the front of the template's chain. While this one lives it stands
            // before second; its destructor has to unlink it, which makes second the head again.
            CTemplateHandle gone(item.get());
        }
        EXPECT_EQ(item->handleChain, &second);
    }
    // The template's destructor has cleared the handles in its chain, so they hold null and not a
    // dangling pointer.
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Get(), nullptr);
}

TEST_F(BaseTemplateTest, PhysicsRecordIsMadeOnceOnRequest)
{
    CBaseTemplate item(0, "Physics", nullptr);
    EXPECT_EQ(item.physicsRecord, nullptr);
    CTemplatePhysicsRecord* record = item.GetPhysicsRecord();
    ASSERT_NE(record, nullptr);
    // The first call makes the record and the second returns the same one, so changes made through
    // either pointer are shared.
    EXPECT_EQ(item.GetPhysicsRecord(), record);
    EXPECT_FLOAT_EQ(record->rows[2][2], 1.0f);
    EXPECT_FLOAT_EQ(record->rows[2][3], 0.0f);
    EXPECT_EQ(record->word, 0u);
}
