// Speech tables and lists read from real UTF-16 and narrow files, speech cutscenes built
// from them and written, the speech-text lookups, the dialog text export and the text
// round trip through cutscene files.
#include "cutscene/SpeechList.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionScreenFade.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "cutscene/SpeechCutscene.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "script/ScriptHostFixture.h"
#include "sound/SoundTestFiles.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace speechlisttest
{
// UTF-16 little-endian bytes of a text.
std::string Utf16(const std::u16string& text)
{
    // The low byte goes first whatever the host's byte order: ż, U+017C, becomes 7C 01. No mark is
    // added, so a caller can leave it out to get a file that must be refused.
    std::string bytes;
    for (char16_t unit : text)
    {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

const std::string kMark = "\xFF\xFE";

// A table file: the mark, then the lines, each ended by CR LF.
std::string TableFile(const std::vector<std::u16string>& lines)
{
    std::u16string text;
    for (const std::u16string& line : lines)
        text += line + u"\r\n";
    return kMark + Utf16(text);
}

// The inverse of Utf16. A mark would stay in the text as U+FEFF, and an odd last byte is dropped.
// The casts to uint8_t keep bytes from 0x80 up from being sign-extended into the other half of the
// unit.
std::u16string FromUtf16(const std::string& bytes)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    return text;
}

// Null becomes a text of its own, so a missing text differs from an empty one, and two texts
// compare by content rather than by pointer.
std::u16string Text(const char16_t* text)
{
    return text ? std::u16string(text) : u"<none>";
}
} // namespace speechlisttest

using namespace speechlisttest;

// Mounts a temporary folder for input and another for output, so a test can tell a file that was
// written from one it supplied. Sample files go to a third, mounted as sounds, where the length of
// a sample is looked up.
class SpeechListTest : public ScriptHostFixture
{
protected:
    static constexpr const char* kIn = "speechin";
    static constexpr const char* kOut = "speechout";

    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        ASSERT_TRUE(m_in.Made() && m_out.Made() && m_sounds.Made());
        ASSERT_TRUE(gFileSystem.MountDirectory(kIn, m_in.String().c_str()));
        ASSERT_TRUE(gFileSystem.MountDirectory(kOut, m_out.String().c_str()));
        ASSERT_TRUE(gFileSystem.MountDirectory("sounds", m_sounds.String().c_str()));
        console.TakeLines();
    }

    void TearDown() override
    {
        // The mounts go before the TempFolder members they point to, which are destroyed after
        // TearDown.
        gFileSystem.UnmountDirectory(kIn);
        gFileSystem.UnmountDirectory(kOut);
        gFileSystem.UnmountDirectory("sounds");
        ScriptHostFixture::TearDown();
    }

    void Input(const char* name, const std::string& bytes) const
    {
        WriteFileBytes(m_in.Path() / name, bytes);
    }
    std::string Output(const char* name) const { return ReadFileBytes(m_out.Path() / name); }
    bool OutputExists(const char* name) const { return std::filesystem::exists(m_out.Path() / name); }
    void Sound(const char* name, const std::string& bytes) const
    {
        WriteFileBytes(m_sounds.Path() / name, bytes);
    }

    // The red lines since the last take.
    std::vector<std::string> Errors()
    {
        // Taking the lines empties the console, so lines of other colours are lost too, and a
        // second call returns what came in between.
        std::vector<std::string> errors;
        for (const ConsoleLine& line : console.TakeLines())
        {
            if (line.colour == COLOR_RED)
                errors.push_back(line.text);
        }
        return errors;
    }

    // A speech action set up as the builder sets it up, appended to the cutscene.
    static CCutsceneActionSpeech* AddSpeech(CCutscene& cutscene, const char* actor, const char16_t* text,
                                            const char* file, float length = 2.5f)
    {
        auto speech = std::make_unique<CCutsceneActionSpeech>(&cutscene);
        speech->SetupSpeech(actor, text, file);
        speech->SetLengthAndSaved(length);
        // Fetched before the move, which leaves speech null. The pointer is good for as long as
        // the cutscene keeps the action.
        CCutsceneActionSpeech* kept = speech.get();
        cutscene.AddAction(std::move(speech));
        return kept;
    }

    TempFolder m_in{"speech-in"};
    TempFolder m_out{"speech-out"};
    TempFolder m_sounds{"speech-sounds"};
};

TEST_F(SpeechListTest, TablesAreReadLineByLineAndRefusedWhole)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool read;
        size_t entries;
        const char* error;
    };
    // With two quotes, a blank and x around it, the longest line has kMaxSpeechTableLine - 4
    // units, and the ten digits added in the last case bring it to kMaxSpeechTableLine + 6.
    const std::u16string longest(kMaxSpeechTableLine - 8, u'a');
    // A line ends at CR, and LF is dropped wherever it stands: the LF after "three" does not part
    // it from its sample name c. An empty line ends the table, which leaves "after" unread in the
    // first case. Line numbers in errors count from 1.
    const Case cases[] = {
        {"two lines, then an empty one",
         TableFile({u"\"Hello there\"  intro_01", u"\"Zażółć\"\tEnemy_xx_hit", u"", u"\"after\" later"}),
         true, 2, nullptr},
        {"a last line without CR, and LF units dropped",
         kMark + Utf16(u"\"one\" a\r\n\"two\" b\r\n\"three\"\n c"), true, 3, nullptr},
        {"the longest line", TableFile({u"\"" + longest + u"\" x"}), true, 1, nullptr},
        {"an empty file with its mark", kMark, true, 0, nullptr},
        {"no byte-order mark", Utf16(u"\"Hello\" intro_01\r\n"), false, 0,
         "Speech table t.txt is not UTF-16 text: it has no byte-order mark."},
        {"a big-endian mark", "\xFE\xFF" + Utf16(u"\"Hello\" intro_01\r\n"), false, 0,
         "Speech table t.txt is not UTF-16 text: it has no byte-order mark."},
        {"a missing closing quote", TableFile({u"\"fine\" a", u"\"broken b"}), false, 0,
         "Error in text message, file t.txt, line 2."},
        {"no quote at all", TableFile({u"plain words"}), false, 0,
         "Error in text message, file t.txt, line 1."},
        {"no sample name", TableFile({u"\"fine\" a", u"\"text\" \t "}), false, 0,
         "Error in sample name, file t.txt, line 2."},
        {"an over-long line", TableFile({u"\"" + longest + u"1234567890\" x"}), false, 0,
         "Error in text message, file t.txt, line 1."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Input("t.txt", c.bytes);
        SpeechTable table = {{"kept", u"held before"}};
        EXPECT_EQ(ReadSpeechTable("t.txt", kIn, table), c.read);
        // What the table held stays; a refused file adds nothing.
        ASSERT_EQ(table.size(), 1 + c.entries);
        EXPECT_EQ(table[0].SampleName, "kept");
        const std::vector<std::string> errors = Errors();
        if (c.error)
            EXPECT_EQ(errors, std::vector<std::string>{c.error});
        else
            EXPECT_TRUE(errors.empty());
    }

    Input("t.txt", TableFile({u"\"Hello there\"  intro_01", u"\"Zażółć\"\tEnemy_xx_hit"}));
    SpeechTable table;
    ASSERT_TRUE(ReadSpeechTable("t.txt", kIn, table));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].SampleName, "intro_01");
    EXPECT_EQ(table[0].Text, u"Hello there");
    EXPECT_EQ(table[1].SampleName, "Enemy_xx_hit");
    EXPECT_EQ(table[1].Text, u"Zażółć");

    // Names stay inside their mount; a missing file is refused too.
    for (const char* name : {"../t.txt", "/t.txt", "c:t.txt", "", "missing.txt"})
    {
        EXPECT_FALSE(ReadSpeechTable(name, kIn, table)) << name;
        EXPECT_EQ(Errors().size(), 1u) << name;
    }
    EXPECT_FALSE(ReadSpeechTable("t.txt", "../speechin", table));
    EXPECT_EQ(table.size(), 2u);
}

TEST_F(SpeechListTest, SamplesFindTheirTextsAndEnemiesShareTheirs)
{
    // intro_01 stands twice in different case: the first entry wins. The entry with an empty
    // sample name must not be found, not even by an empty or null sample.
    const SpeechTable table = {
        {"Enemy_xx_hit", u"Ouch"}, {"intro_01", u"Welcome"}, {"Enemy_0", u"short"},
        {"", u"no sample"},        {"Enemy_", u"bare"},      {"Intro_01", u"second"},
    };
    struct Case
    {
        const char* sample;
        const char16_t* text;
    };
    // The lookup drops the folder, with either slash, and ignores case. For a name starting with
    // Enemy_ or enemy_, the two digits after it are first replaced by xx: Enemy_07_hit is looked
    // up as Enemy_xx_hit. ENEMY_ is not taken for that prefix, so ENEMY_07_hit is looked up as it
    // stands and found nowhere.
    const Case cases[] = {
        {"Enemy_07_hit", u"Ouch"},
        {"enemy_12_hit", u"Ouch"},
        {"speech\\Enemy_99_hit", u"Ouch"},
        {"ENEMY_07_hit", nullptr},
        {"sounds\\speech\\INTRO_01", u"Welcome"},
        {"sounds/intro_01", u"Welcome"},
        // Too short to hold the number: looked up as they are.
        {"Enemy_0", u"short"},
        {"Enemy_", u"bare"},
        {"intro_02", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        const std::u16string* found = FindTextForSample(table, c.sample);
        EXPECT_EQ(Text(found ? found->c_str() : nullptr), Text(c.text)) << (c.sample ? c.sample : "(null)");
    }
}

// Trailing digits go together with the dashes before them, so Guard--3 becomes Guard. One group is
// taken, which leaves A-1 of A-1-2, and digits without a dash belong to the name, as in Guard12. A
// name can end up empty.
TEST_F(SpeechListTest, NumberSuffixesAreStripped)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Guard-12", "Guard"}, {"Guard--3", "Guard"}, {"Guard-", "Guard"}, {"Guard12", "Guard12"},
        {"Guard", "Guard"},    {"-12", ""},           {"A-1-2", "A-1"},    {"", ""},
    };
    for (const auto& [name, stripped] : cases)
        EXPECT_EQ(StripNumberSuffix(name), stripped) << name;
    EXPECT_EQ(StripNumberSuffix(nullptr), "");
}

TEST_F(SpeechListTest, ASpeechListBecomesACutsceneOfSpeechLines)
{
    // A text in the table wins over the one in the list: guard_01 gets its text from here and not
    // "unused", and Enemy_07_hit gets that of Enemy_xx_hit. hero_02 is not in the table and keeps
    // the list's text. The literal below is split after the 0xB9 byte because a hex escape takes
    // in every hex digit that follows, here the d and e of dek.
    Input("table.txt", TableFile({u"\"Halt! Who goes there?\" guard_01", u"\"Argh\" Enemy_xx_hit"}));
    // The second text is narrow, in the system code page: 0xB9 is "ą".
    Input("list.txt", "\"Guard-1\" \"unused\" \"guard_01\"\r\n"
                      "\"Hero\"\t\"Sp\xB9"
                      "dek\"\t\"hero_02\"\r\n"
                      "\"Enemy\" \"x\" \"Enemy_07_hit\"\r\n");
    Sound("guard_01.ogg", soundtest::OggTone(1, 22050, 1.5));
    ASSERT_TRUE(CreateSpeechCutscene("list.txt", "table.txt", kIn, "talk.cutscene", kOut));
    EXPECT_TRUE(Errors().empty());

    CCutscene cutscene;
    ASSERT_EQ(cutscene.Read("talk.cutscene", kOut, false), "");
    const auto& actions = cutscene.GetActions();
    ASSERT_EQ(actions.size(), 3u);
    struct Expected
    {
        const char* actor;
        const char* file;
        const char16_t* text;
    };
    const Expected expected[] = {
        {"Guard-1", "guard_01.ogg", u"Halt! Who goes there?"},
        {"Hero", "hero_02.ogg", u"Spądek"},
        {"Enemy", "Enemy_07_hit.ogg", u"Argh"},
    };
    for (size_t i = 0; i < actions.size(); ++i)
    {
        SCOPED_TRACE(i);
        auto* speech = dynamic_cast<CCutsceneActionSpeech*>(actions[i].get());
        ASSERT_NE(speech, nullptr);
        EXPECT_STREQ(speech->GetTypeName(), "Speech");
        EXPECT_EQ(speech->GetStartTime(), 0.0f);
        // The lines all start at 0, so each gets a track of its own, counted from 1.
        EXPECT_EQ(speech->Track, int32_t(i + 1));
        EXPECT_STREQ(speech->ActorName, expected[i].actor);
        EXPECT_STREQ(speech->speech_file, expected[i].file);
        EXPECT_EQ(Text(speech->GetText()), Text(expected[i].text));
        EXPECT_EQ(speech->DisplaySubtitles, 1);
    }
    // The length is the sample's own; missing samples have none.
    EXPECT_NEAR(actions[0]->GetLength(), 1.5f, 0.01f);
    EXPECT_EQ(actions[1]->GetLength(), 0.0f);

    // An empty list gives a cutscene without actions.
    Input("empty.txt", "");
    // The cutscene object is used again: reading replaces its three actions, so the empty list of
    // actions below comes from the new file.
    ASSERT_TRUE(CreateSpeechCutscene("empty.txt", "table.txt", kIn, "empty.cutscene", kOut));
    ASSERT_EQ(cutscene.Read("empty.cutscene", kOut, false), "");
    EXPECT_TRUE(cutscene.GetActions().empty());
}

// The inputs are checked before the output is touched: after a refusal there is no output file, or
// the earlier one byte for byte.
TEST_F(SpeechListTest, ABadListOrTableWritesNothing)
{
    Input("table.txt", TableFile({u"\"Hello\" a"}));
    Input("good.txt", "\"A\" \"a\" \"a\"\n");
    struct Case
    {
        const char* what;
        std::string list;
        std::string table;
        const char* listName;
        const char* inputMount;
        const char* outputPath;
        const char* error;
    };
    const std::string longLine = "\"A\" \"" + std::string(kMaxSpeechListLine, 'x') + "\" \"a\"\n";
    const Case cases[] = {
        {"a missing quote", "\"A\" \"a\" \"a\"\n\"B\" \"b\" \"b\n", "", "list.txt", kIn, "out.cutscene",
         "Error in speech list, file list.txt, line 2."},
        {"two texts only", "\"A\" \"a\"\n", "", "list.txt", kIn, "out.cutscene",
         "Error in speech list, file list.txt, line 1."},
        {"an over-long line", longLine, "", "list.txt", kIn, "out.cutscene",
         "Error in speech list, file list.txt, line 1."},
        {"a table without its mark", "\"A\" \"a\" \"a\"\n", Utf16(u"\"Hello\" a\r\n"), "list.txt", kIn,
         "out.cutscene", "Speech table table.txt is not UTF-16 text: it has no byte-order mark."},
        {"a missing list", "", "", "none.txt", kIn, "out.cutscene", "Can't open speech list none.txt."},
        {"a list above its mount", "", "", "../good.txt", kIn, "out.cutscene",
         "Speech cutscene file ../good.txt is not a file of its mount."},
        {"a rooted mount", "", "", "good.txt", "/", "out.cutscene",
         "Speech cutscene file good.txt is not a file of its mount."},
        {"an output above its mount", "", "", "good.txt", kIn, "../out.cutscene",
         "Speech cutscene file ../out.cutscene is not a file of its mount."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cases without a list of their own name another file. The table is written anew in every
        // round, or the one without a mark would spoil the cases after it.
        if (!c.list.empty())
            Input("list.txt", c.list);
        Input("table.txt", c.table.empty() ? TableFile({u"\"Hello\" a"}) : c.table);
        EXPECT_FALSE(CreateSpeechCutscene(c.listName, "table.txt", c.inputMount, c.outputPath, kOut));
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
        EXPECT_FALSE(OutputExists("out.cutscene"));
    }
    EXPECT_FALSE(CreateSpeechCutscene(nullptr, "table.txt", kIn, "out.cutscene", kOut));
    EXPECT_FALSE(OutputExists("out.cutscene"));

    // An earlier cutscene of that name is left as it was.
    Input("table.txt", TableFile({u"\"Hello\" a"}));
    ASSERT_TRUE(CreateSpeechCutscene("good.txt", "table.txt", kIn, "out.cutscene", kOut));
    const std::string before = Output("out.cutscene");
    // The first line of this list is good and the second is broken, so output written line by line
    // would have changed the file already.
    Input("list.txt", "\"A\" \"a\" \"a\"\n\"B\" \"b\" \"b\n");
    EXPECT_FALSE(CreateSpeechCutscene("list.txt", "table.txt", kIn, "out.cutscene", kOut));
    EXPECT_EQ(Output("out.cutscene"), before);
}

TEST_F(SpeechListTest, SpeechActionsAreFoundByNumberActorAndSample)
{
    CCutscene cutscene;
    CCutsceneActionSpeech* guardA = AddSpeech(cutscene, "Guard-1", u"first", "speech\\a.ogg");
    CCutsceneActionSpeech* silent = AddSpeech(cutscene, "Guard", u"silent", "b.ogg");
    silent->DisplaySubtitles = 0;
    cutscene.AddAction(std::make_unique<CCutsceneActionScreenFade>(&cutscene));
    CCutsceneActionSpeech* guardB = AddSpeech(cutscene, "Guard-2", u"second", "b.ogg");
    CCutsceneActionSpeech* boss = AddSpeech(cutscene, "Boss", u"third", nullptr);

    // Counting the actions that show subtitles gives guardA 0, guardB 1 and boss 2; silent and the
    // fade have no number.
    struct Case
    {
        int32_t index;
        const char* actor;
        const char* sample;
        CCutsceneActionSpeech* found;
    };
    // An index of -1 searches the numbered actions, so silent is passed over although actor and
    // sample fit. An index from 0 up picks one action, which must then match as well: number 0 is
    // guardA, whose sample is not b.ogg. The action's own number suffix is stripped before
    // comparing, the wanted name is not, so Guard finds Guard-1 while Guard-1 finds nothing. Actor
    // names compare with case, samples without case or folder. boss has no file and takes any
    // sample.
    const Case cases[] = {
        {0, "Guard", "A.OGG", guardA},
        // Only actions that show subtitles are counted: guardB is number 1.
        {1, "Guard", "b.ogg", guardB},
        {0, "Guard", "b.ogg", nullptr},
        {-1, "Guard", "b.ogg", guardB},
        {-1, "Guard-1", "a.ogg", nullptr},
        {-1, "guard", "a.ogg", nullptr},
        {-1, "Boss", "anything.ogg", boss},
        {7, "Boss", "x", nullptr},
        {-1, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindSpeechAction(cutscene, c.index, c.actor, c.sample), c.found)
            << c.index << " " << (c.actor ? c.actor : "(null)");

    // The result tells how the action was found: 0 at the given number, 1 elsewhere after the
    // number did not fit, 2 not at all.
    EXPECT_EQ(SetSpeechText(cutscene, 0, "Guard", "a.ogg", u"changed"), 0);
    EXPECT_EQ(Text(guardA->GetText()), u"changed");
    EXPECT_EQ(SetSpeechText(cutscene, 0, "Guard", "b.ogg", u"moved"), 1);
    EXPECT_EQ(Text(guardB->GetText()), u"moved");
    EXPECT_EQ(SetSpeechText(cutscene, -1, "Nobody", "b.ogg", u"lost"), 2);
    // A null text removes the text rather than leaving it as it was.
    EXPECT_EQ(SetSpeechText(cutscene, 2, "Boss", "x", nullptr), 0);
    EXPECT_EQ(boss->GetText(), nullptr);
    EXPECT_EQ(Text(silent->GetText()), u"silent");
}

TEST_F(SpeechListTest, SamplePatternsMatchTheStartOfTheSampleName)
{
    CCutscene cutscene;
    CCutsceneActionSpeech* speech = AddSpeech(cutscene, "A", u"t", "speech\\intro_01.ogg");
    CCutsceneActionSpeech* fileless = AddSpeech(cutscene, "A", u"t", nullptr);
    const std::pair<const char*, bool> cases[] = {
        {nullptr, true},   {"", true},
        {"intro_", true},  {"INTRO_0", true},
        {"?ntro_", true},  {"?????_??.ogg", true},
        {"outro", false},  {"intro_01.ogg2", false},
        {"speech", false},
    };
    for (const auto& [pattern, matches] : cases)
        EXPECT_EQ(MatchSamplePattern(*speech, pattern), matches) << (pattern ? pattern : "(null)");
    // Null matches any sample, but there has to be one.
    EXPECT_FALSE(MatchSamplePattern(*fileless, nullptr));
}

TEST_F(SpeechListTest, DialogTextIsWrittenAsUtf16WithASampleList)
{
    CCutscene cutscene;
    AddSpeech(cutscene, "Guard-12", u"Halt!\nWho goes\r there?", "speech\\intro_01.ogg");
    AddSpeech(cutscene, "Hero", u"Zażółć", "hero.ogg", 0.0f);
    // No entry and no warning: an action that shows no subtitles is passed over before its parts
    // are checked.
    AddSpeech(cutscene, "Hidden", u"never", "hidden.ogg")->DisplaySubtitles = 0;
    AddSpeech(cutscene, "Mute", nullptr, "mute.ogg");
    {
        COutputFile dialog("dialog.txt", true, nullptr, kOut);
        COutputFile samples("samples.txt", true, nullptr, kOut);
        EXPECT_EQ(WriteDialogText(cutscene, dialog, "Intro", nullptr, nullptr, samples), "");
        EXPECT_TRUE(dialog.Close());
        EXPECT_TRUE(samples.Close());
    }
    const std::vector<std::string> errors = Errors();
    // In the order of the actions. A zero length is a warning alone: hero.ogg is still written
    // below, with 0.00.
    const std::vector<std::string> expectedErrors = {
        "Warning: sample hero.ogg has ZERO length ?",
        "Incomplete speech action: has speech file (1), has text message (0)"};
    EXPECT_EQ(errors, expectedErrors);

    const std::string dialog = Output("dialog.txt");
    EXPECT_NE(dialog.substr(0, 2), kMark) << "no byte-order mark";
    // A speech takes four lines: file name without folder, length with two decimals, actor without
    // number suffix, text. Breaks inside the text are written as a backslash and a letter, since a
    // real CR or LF would add a fifth line and shift what follows.
    EXPECT_EQ(FromUtf16(dialog), u"DIALOG_BEGIN\r\nIntro\r\n"
                                 u"intro_01.ogg\r\n2.50\r\nGuard\r\nHalt!\\nWho goes\\r there?\r\n"
                                 u"hero.ogg\r\n0.00\r\nHero\r\nZażółć\r\n"
                                 u"DIALOG_END\r\n");
    EXPECT_EQ(Output("samples.txt"), "\"sounds\\speech\\intro_01.wav\"\t=\t\"speech\\intro_01.ogg\"\t \n"
                                     "\"sounds\\hero.wav\"\t=\t\"hero.ogg\"\t \n");

    // Nothing to write without speech lines that show subtitles.
    CCutscene silent;
    AddSpeech(silent, "A", u"t", "a.ogg")->DisplaySubtitles = 0;
    {
        COutputFile dialog("silent.txt", true, nullptr, kOut);
        COutputFile samples("silent-samples.txt", true, nullptr, kOut);
        EXPECT_EQ(WriteDialogText(silent, dialog, "Intro", nullptr, nullptr, samples), "");
    }
    EXPECT_EQ(Output("silent.txt"), "");
}

TEST_F(SpeechListTest, CategoriesTakeEachSampleOnce)
{
    // Both patterns fit intro_01.ogg. The categories are taken in file order and a sample goes to
    // the first that fits, so the second is left with xntro_02.ogg; battle.ogg fits neither and
    // falls under Misc speeches.
    Input("categories.txt", TableFile({u"\"Intro lines\" intro_", u"\"Other intros\" ?ntro_"}));
    CCutscene cutscene;
    AddSpeech(cutscene, "A", u"one", "intro_01.ogg");
    AddSpeech(cutscene, "B", u"two", "xntro_02.ogg");
    AddSpeech(cutscene, "C", u"three", "battle.ogg");
    {
        COutputFile dialog("dialog.txt", true, nullptr, kOut);
        COutputFile samples("samples.txt", true, nullptr, kOut);
        EXPECT_EQ(WriteDialogText(cutscene, dialog, "Title", "categories.txt", kIn, samples), "");
        EXPECT_TRUE(dialog.Close());
        EXPECT_TRUE(samples.Close());
    }
    EXPECT_TRUE(Errors().empty());
    // With a category file the length is written as -1.00, although the actions are 2.5 s long,
    // and the sample list carries NoLengthCheck.
    EXPECT_EQ(FromUtf16(Output("dialog.txt")), u"DIALOG_BEGIN\r\nTitle\r\n"
                                               u"COMMENT\r\nIntro lines\r\n"
                                               u"intro_01.ogg\r\n-1.00\r\nA\r\none\r\n"
                                               u"COMMENT\r\nOther intros\r\n"
                                               u"xntro_02.ogg\r\n-1.00\r\nB\r\ntwo\r\n"
                                               u"COMMENT\r\nMisc speeches\r\n"
                                               u"battle.ogg\r\n-1.00\r\nC\r\nthree\r\n"
                                               u"DIALOG_END\r\n");
    EXPECT_EQ(Output("samples.txt"), "\"sounds\\intro_01.wav\"\t=\t\"intro_01.ogg\"\t \"NoLengthCheck\"\n"
                                     "\"sounds\\xntro_02.wav\"\t=\t\"xntro_02.ogg\"\t \"NoLengthCheck\"\n"
                                     "\"sounds\\battle.wav\"\t=\t\"battle.ogg\"\t \"NoLengthCheck\"\n");

    // A category file that cannot be read writes nothing.
    Input("categories.txt", Utf16(u"\"Intro lines\" intro_\r\n"));
    {
        COutputFile dialog("refused.txt", true, nullptr, kOut);
        COutputFile samples("refused-samples.txt", true, nullptr, kOut);
        EXPECT_EQ(WriteDialogText(cutscene, dialog, "Title", "categories.txt", kIn, samples),
                  "Error while building category array");
    }
    // The categories are read before the first line is written, so both files stay empty.
    EXPECT_EQ(Output("refused.txt"), "");
    EXPECT_EQ(Output("refused-samples.txt"), "");
}

TEST_F(SpeechListTest, LongDialogLinesAreCutAndTheirBreaksBecomeBlanks)
{
    struct Case
    {
        size_t before;
        std::u16string expectedEnd;
        bool warned;
    };
    // 65535 units fit a line; an escaped break needs three units of room.
    const Case cases[] = {
        {65530, u"a\\nb", false}, {65532, u"a\\nb", false}, {65533, u"a b", false},
        {65534, u"a ", true},     {65535, u"a", true},
    };
    // The text is c.before letters, a break and b. With 65532 letters three units are left: the
    // two of the escaped break and b fill the line to 65535. With 65533 the break becomes one
    // blank and b still fits. With 65534 the blank takes the last unit and b is cut; with 65535
    // the break is cut too. The warning comes when something is cut, not when a break becomes a
    // blank.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.before);
        CCutscene cutscene;
        const std::u16string text = std::u16string(c.before, u'a') + u"\nb";
        AddSpeech(cutscene, "A", text.c_str(), "a.ogg");
        {
            COutputFile dialog("long.txt", true, nullptr, kOut);
            COutputFile samples("long-samples.txt", true, nullptr, kOut);
            EXPECT_EQ(WriteDialogText(cutscene, dialog, "T", nullptr, nullptr, samples), "");
        }
        const std::u16string written = FromUtf16(Output("long.txt"));
        // The actor line A with its breaks is five units long, so + 5 leads to the first unit of
        // the text.
        const size_t lineStart = written.find(u"\r\nA\r\n") + 5;
        const size_t lineEnd = written.find(u"\r\n", lineStart);
        const std::u16string line = written.substr(lineStart, lineEnd - lineStart);
        EXPECT_LE(line.size(), 65535u);
        EXPECT_EQ(line.substr(line.size() - c.expectedEnd.size()), c.expectedEnd);
        bool warned = false;
        for (const ConsoleLine& logged : console.TakeLines())
            warned = warned || logged.text == "Warning: Single unicode line is too long.";
        EXPECT_EQ(warned, c.warned);
    }
}

TEST_F(SpeechListTest, SpeechTextsMakeTheRoundTripThroughTheFile)
{
    CCutscene cutscene;
    // The actions are numbered 0 to 3 with the fade as 1. These numbers count every action, unlike
    // the subtitle numbers of FindSpeechAction.
    AddSpeech(cutscene, "A", u"first", "a.ogg");
    cutscene.AddAction(std::make_unique<CCutsceneActionScreenFade>(&cutscene));
    AddSpeech(cutscene, "B", nullptr, "b.ogg");
    AddSpeech(cutscene, "C", u"third", "c.ogg");
    ASSERT_EQ(cutscene.Write("talk.cutscene", kOut), "");

    // The stale entry shows that collecting replaces the vector. Action 2 has no text and yields
    // no entry.
    std::vector<SpeechText> texts = {{9, u"stale"}};
    ASSERT_TRUE(CollectSpeechTexts("talk.cutscene", kOut, texts));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].ActionIndex, 0);
    EXPECT_EQ(texts[0].Text, u"first");
    EXPECT_EQ(texts[1].ActionIndex, 3);
    EXPECT_EQ(texts[1].Text, u"third");

    texts[0].Text = u"erster";
    // An entry without text removes the action's text, while entry 2 gives one to an action that
    // had none. Numbers that name no speech action are reported and skipped; the call still
    // succeeds and applies the rest.
    texts[1].Text.reset();
    texts.push_back({1, u"not a speech action"});
    texts.push_back({2, u"zweiter"});
    texts.push_back({-4, u"outside"});
    ASSERT_TRUE(ApplySpeechTexts("talk.cutscene", kOut, texts));
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Action 1 of talk.cutscene is no speech action.",
                                                  "Action -4 of talk.cutscene is no speech action."}));
    CCutscene read;
    ASSERT_EQ(read.Read("talk.cutscene", kOut, false), "");
    ASSERT_EQ(read.GetActions().size(), 4u);
    EXPECT_EQ(Text(read.GetActions()[0]->GetText()), u"erster");
    EXPECT_EQ(Text(read.GetActions()[2]->GetText()), u"zweiter");
    EXPECT_EQ(read.GetActions()[3]->GetText(), nullptr);
    EXPECT_TRUE(RegisterCutsceneFiles("talk.cutscene", kOut));

    // A damaged file is never written back: what it holds after the damage would be lost.
    std::string bytes = Output("talk.cutscene");
    // The search starts past the first tag, so this is the second AcNm chunk of the file. Eight
    // bytes further, past tag and size, lies its first payload byte; changing it spoils the
    // content and leaves the chunk sizes intact.
    const size_t second = bytes.find("AcNm", bytes.find("AcNm") + 4);
    ASSERT_NE(second, std::string::npos);
    bytes[second + 8] = 'X';
    WriteFileBytes(m_out.Path() / "damaged.cutscene", bytes);
    EXPECT_FALSE(ApplySpeechTexts("damaged.cutscene", kOut, texts));
    EXPECT_EQ(Output("damaged.cutscene"), bytes);
    // A failed collection empties the vector, so old texts cannot be taken for those of this file.
    EXPECT_FALSE(CollectSpeechTexts("damaged.cutscene", kOut, texts));
    EXPECT_TRUE(texts.empty());
    EXPECT_FALSE(RegisterCutsceneFiles("missing.cutscene", kOut));
    EXPECT_EQ(Errors().size(), 3u);
}
