// Text elements, timers, the game-string tokenizer and the text window, measured with
// DejaVu Sans Mono, a font whose characters all advance alike, and game strings read from
// a ".gamestr" file of the test's own folder.
#include "TestFiles.h"
#include "UiScriptFixture.h"
#include "files/FileSystem.h"
#include "files/GameStringTable.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "ui/FontManager.h"
#include "ui/UIUnicodeHelper.h"
#include "ui/UserInterfaceText.h"
#include "ui/UserInterfaceTextWindow.h"
#include "ui/qeuiFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace textelementtest
{
// Every expected width below is a multiple of one advance, so a proportional font here would break
// nearly all the numbers. SetUp skips the test when the file is absent.
constexpr const char* kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// UTF-16 little-endian lines with a byte-order mark, each ended by CR LF.
std::string GameStrings(const std::vector<std::u16string>& lines)
{
    // The mark U+FEFF is written low byte first, in the same order as the units that follow.
    std::string bytes = "\xFF\xFE";
    for (const std::u16string& line : lines)
        for (char16_t unit : line + u"\r\n")
        {
            // A unit such as U+0160 goes out as the bytes 60 01. The mask keeps the low half and
            // the shift leaves the high half.
            bytes += char(unit & 0xFF);
            bytes += char(unit >> 8);
        }
    return bytes;
}
} // namespace textelementtest

using namespace textelementtest;

// SetUp builds a folder with one font and one string file, mounts it under two names, starts the
// engine on a recording device and swaps in its own font manager. TearDown undoes this in the
// reverse order. GoogleTest runs TearDown even after a skip or a failed assertion in SetUp, so the
// flags and the font pointer tell it how far SetUp came.
class TextElementTest : public UiScriptTest
{
protected:
    void SetUp() override
    {
        UiScriptTest::SetUp();
        if (!std::filesystem::exists(kMonoFont))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        m_root = MakeTempFolder("uitexts");
        std::filesystem::create_directories(m_root / "ui");
        std::filesystem::copy_file(kMonoFont, m_root / "ui" / "DejaVuSansMono.ttf");
        // Keys and values take turns, one per line. In the value of Tips the line breaks are a
        // backslash and the letter n, two characters each, while the tab is a real one. Empty has
        // a key but a blank value, which the tokenizer test needs.
        WriteFileBytes(m_root / "texts.gamestr", GameStrings({u"Greeting", u"Hello", u"Tips",
                                                              u"first\\n\\nthird\tfourth", u"Empty", u""}));
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", m_root.string().c_str()));
        ASSERT_TRUE(gFileSystem.MountDirectory("globals", m_root.string().c_str()));
        m_mounted = true;
        auto device = std::make_unique<platform::RecordingRenderDevice>(1024, 768);
        // The plain pointer is taken first because the move below leaves the unique_ptr empty. It
        // serves only to read the recorded calls.
        device_ = device.get();
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        m_started = true;
        // Saved before m_fonts is created, so a non-null m_fonts in TearDown means that this saved
        // pointer is the one to restore.
        m_savedFonts = gFontManager;
        m_fonts = std::make_unique<CFontManager>();
        gFontManager = m_fonts.get();
        m_fonts->AddFont("dialog", "DejaVuSansMono.ttf", 20.0f, false);
        ASSERT_NE(m_fonts->FindFont("dialog"), nullptr);
        // Without glyphs every width would be 0 and comparisons of sizes would hold for the wrong
        // reason.
        ASSERT_GT((*m_fonts->FindFont("dialog"))->GetGlyphCount(), 0);
        gGameStringTable.Clear();
        ASSERT_TRUE(gGameStringTable.Load("texts.gamestr"));
        // Measured only now, because Width looks the font up through gFontManager, which has to
        // point at the manager made above.
        advance = Width(u"x");
        lineHeight = float((*m_fonts->FindFont("dialog"))->GetLineHeight());
    }
    void TearDown() override
    {
        gGameStringTable.Clear();
        // Glyph textures go before the device does.
        if (m_fonts)
            gFontManager = m_savedFonts;
        // The global pointer is put back before this, so it does not point at a destroyed manager.
        m_fonts.reset();
        if (m_started)
        {
            CloseEngineCore();
            rCreateMatrixStacks();
        }
        if (m_mounted)
        {
            gFileSystem.UnmountDirectory("textures");
            gFileSystem.UnmountDirectory("globals");
        }
        // With an error code, remove_all reports a failed deletion here and does not throw out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
        UiScriptTest::TearDown();
    }

    // The pen starts at 0 and DrawText moves x, taken by reference, past the last character. The
    // final x is therefore the width at scale 1.
    static float Width(const char16_t* text)
    {
        float x = 0.0f;
        float y = 0.0f;
        (*gFontManager->FindFont("dialog"))
            ->DrawText(text, x, y, false, Vector(1, 1, 1, 1), false, 1.0f, 1.0f, 0.0f, 1.0f);
        return x;
    }

    // Glyph draws the last Draw sent.
    size_t DrawsOf(CLEUserInterfaceElement& element)
    {
        // Earlier calls are dropped so that the count covers this one draw.
        device_->ClearCalls();
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning size_t does not allow.
        EXPECT_EQ(BeginScene(), 0);
        element.Draw();
        EndScene();
        size_t draws = 0;
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix. Each match adds 1 and anything else adds 0.
        for (const std::string& call : device_->GetCalls())
            draws += call.rfind("DrawPrimitiveUP", 0) == 0 || call.rfind("DrawIndexedPrimitiveUP", 0) == 0;
        return draws;
    }

    float advance = 0.0f;
    float lineHeight = 0.0f;
    // Does not own the device, which was handed to the engine. It must not be used after
    // CloseEngineCore.
    platform::RecordingRenderDevice* device_ = nullptr;

private:
    std::filesystem::path m_root;
    bool m_mounted = false;
    bool m_started = false;
    std::unique_ptr<CFontManager> m_fonts;
    CFontManager* m_savedFonts = nullptr;
};

// --- Text -------------------------------------------------------------------------------

TEST_F(TextElementTest, SizeAndCentreFollowTheTextAndAlignment)
{
    // If the advance were 0, the width checks that follow would compare 0 with 0 and pass.
    ASSERT_GT(advance, 0.0f);
    EXPECT_FLOAT_EQ(Width(u"abc"), 3.0f * advance) << "every character advances alike";
    CLEUserInterfaceText text("abcd");
    EXPECT_TRUE(text.IsPixelAligned());
    EXPECT_FLOAT_EQ(text.SizeX(), 4.0f * advance);
    EXPECT_FLOAT_EQ(text.SizeY(), lineHeight);

    // With one argument the vertical alignment is 0. Horizontal alignment 1 puts the centre in the
    // middle, 2 of the 4 characters in.
    text.SetAlignment(1);
    EXPECT_EQ(text.GetVerticalAlignment(), 0);
    EXPECT_FLOAT_EQ(text.GetCenter().x, 2.0f * advance);
    // Alignment 2 moves the centre to the far edge on both axes: 4 advances across and one line
    // height down.
    text.SetAlignment(2, 2);
    EXPECT_FLOAT_EQ(text.GetCenter().x, 4.0f * advance);
    EXPECT_FLOAT_EQ(text.GetCenter().y, lineHeight);
    // The centre was at 4 advances for "abcd". Alignment 3 leaves it there although "ab" is only 2
    // advances wide.
    text.SetAlignment(3, 3);
    text.SetText("ab");
    EXPECT_FLOAT_EQ(text.GetCenter().x, 4.0f * advance) << "alignment 3 keeps the previous centre";
    EXPECT_FLOAT_EQ(text.SizeX(), 2.0f * advance);

    // Two characters at scale 2 are 4 advances wide, and the middle of that is 2 advances.
    text.SetAlignment(1, 1);
    text.SetScale(2.0f);
    EXPECT_FLOAT_EQ(text.SizeX(), 4.0f * advance);
    EXPECT_FLOAT_EQ(text.SizeY(), 2.0f * lineHeight);
    EXPECT_FLOAT_EQ(text.GetCenter().x, 2.0f * advance) << "the centre moves with the scale";

    text.SetScale(1.0f);
    // This element lays everything on one line: four letters count, the line feed adds neither
    // width nor height, and one draw call sends them all.
    text.SetText("ab\ncd");
    EXPECT_FLOAT_EQ(text.SizeX(), 4.0f * advance) << "a line feed takes no room";
    EXPECT_FLOAT_EQ(text.SizeY(), lineHeight);
    EXPECT_EQ(DrawsOf(text), 1u);

    // An unknown font is no error. The element measures 0 by 0 and sends no draw until it has a
    // font again.
    text.SetFont("no such font");
    EXPECT_FLOAT_EQ(text.SizeX(), 0.0f);
    EXPECT_FLOAT_EQ(text.SizeY(), 0.0f);
    EXPECT_EQ(DrawsOf(text), 0u);
}

// The trim flag cuts blanks from the end of the text already there, not from the addition. The
// ideographic space U+3000, the no-break space U+00A0 and line ends count as blanks, but the
// zero-width space U+200B does not. A text of blanks alone shrinks to nothing before the addition
// goes on.
TEST_F(TextElementTest, AppendingTrimsWithAFixedTableOfSpaces)
{
    struct Case
    {
        const char16_t* before;
        const char* addition;
        bool trim;
        const char16_t* after;
    };
    const Case cases[] = {
        {u"ab \t", "x", true, u"abx"},          {u"   ", "x", true, u"x"},
        {u"ab \t", "x", false, u"ab \tx"},      {u"ab\u3000\u00A0\r\n", "x", true, u"abx"},
        {u"ab\u200B", "x", true, u"ab\u200Bx"}, {u"", "", true, u""},
    };
    for (const Case& c : cases)
    {
        CLEUserInterfaceText text;
        // The first append is the wide form and has no flag, so the blanks at the end are still
        // there for the second, narrow one.
        text.AppendText(c.before);
        text.AppendText(c.addition, c.trim);
        EXPECT_EQ(text.GetText(), std::u16string(c.after));
    }
}

TEST_F(TextElementTest, GameTextsComeByKey)
{
    CLEUserInterfaceText text("old");
    // The key is stored as "Greeting", and both spellings used here find it, so the case of a key
    // does not matter.
    text.SetGameText("GREETING");
    EXPECT_EQ(text.GetText(), u"Hello");
    text.AppendGameText("greeting", false);
    EXPECT_EQ(text.GetText(), u"HelloHello");
    text.AppendGameText("missing", false);
    EXPECT_EQ(text.GetText(), u"HelloHello") << "a missing key appends nothing";
    // Setting differs from appending: a missing key replaces the text with a message that names
    // the key.
    text.SetGameText("missing");
    EXPECT_EQ(text.GetText(), u"String: missing not found");

    // SetText without an argument empties the text, which gives the width of 0 in the log. The
    // calls after it only have to run without a script error.
    Run("t = CLEUserInterfaceText:new('abc') t:SetExtraXScale(2) note(t:GetExtraXScale()) t:SetText() "
        "note(t:SizeX()) t:SetGameText('greeting') t:AppendGameText('missing', true) t:AppendText(' x  ') "
        "t:AppendText('y', true) t:delete()");
    EXPECT_EQ(TakeLog(), "2 | 0");
}

TEST_F(TextElementTest, ScriptAlignmentTruncates)
{
    CLEUserInterfaceText* text = nullptr;
    // 1.9 becomes 1 and 2.7 becomes 2. Rounding would give 2 and 3.
    Run("t = CLEUserInterfaceText:new('abc') t:SetAlignment(1.9, 2.7)");
    text = Global<CLEUserInterfaceText>("t");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetHorizontalAlignment(), 1);
    EXPECT_EQ(text->GetVerticalAlignment(), 2);
    Run("t:delete()");
}

TEST_F(TextElementTest, DialogLinesOfAScreenReachATextElement)
{
    // The handler is added to the class after the screen was made, and the screen still finds it.
    // It appends the speaker first and the line second, so their order in the text comes from the
    // script.
    Run("s = CLEUserInterfaceScreen:new() t = CLEUserInterfaceText:new('> ') "
        "function CLEUserInterfaceScreen:OnSetDialogText() self:AppendSpeakerName(t) "
        "self:AppendDialogText(t) end");
    CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
    CLEUserInterfaceText* text = Global<CLEUserInterfaceText>("t");
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(text, nullptr);
    screen->OnSetDialogText(nullptr, u"Ann", u": \u0160 hi", "LastUIText", 1.0f);
    EXPECT_EQ(text->GetText(), u"> Ann: \u0160 hi");
    EXPECT_FLOAT_EQ(text->SizeX(), 11.0f * advance) << "the layout follows";
    Run("t:delete() s:delete()");
}

// --- Timer ------------------------------------------------------------------------------

TEST_F(TextElementTest, TimersShowHoursMinutesSecondsAndHundredths)
{
    struct Case
    {
        double startOffset;
        bool countDown;
        const char* shown;
    };
    // An offset of -3725.25 means a start 3725.25 seconds ago: 1 hour, 2 minutes, 5 seconds and 25
    // hundredths. 3725.2499 shows 24, as hundredths are cut and not rounded. A countdown whose end
    // has passed stops at zero, while a count up towards a later start goes negative, with a sign
    // on every part.
    const Case cases[] = {
        {-3725.25, false, "01:02:05:25"}, {-3725.2499, false, "01:02:05:24"}, {-10.0, true, "00:00:00:00"},
        {3725.25, false, "-1:-2:-5:-25"}, {90.5, true, "00:01:30:50"},
    };
    for (const Case& c : cases)
    {
        CLEUserInterfaceTimer timer;
        timer.SetGameStartTime(100.0 + c.startOffset, c.countDown);
        EXPECT_EQ(timer.FormatClock(), c.shown) << c.startOffset;
        EXPECT_EQ(DrawsOf(timer), 1u);
        EXPECT_EQ(timer.GetText(), NarrowToWide(c.shown));
        // The negative clock has 12 characters and the others 11, so the width has to follow the
        // string shown.
        EXPECT_FLOAT_EQ(timer.SizeX(), float(std::string(c.shown).size()) * advance);
    }
}

// --- Tokenizer --------------------------------------------------------------------------

TEST_F(TextElementTest, TheTokenizerWalksPiecesBetweenTabsAndLineEnds)
{
    CLEUIUnicodeHelper helper;
    // Two line ends in a row give no empty piece, so "third" follows directly. Past the end the
    // tokenizer keeps returning null.
    ASSERT_TRUE(helper.OpenText(u"first line\r\n\r\nthird"));
    EXPECT_STREQ(helper.NextToken(), "first line");
    EXPECT_STREQ(helper.NextToken(), "third");
    EXPECT_EQ(helper.NextToken(), nullptr);
    EXPECT_EQ(helper.NextToken(), nullptr);

    // A tab separates pieces but a blank does not, so "x y" stays whole.
    ASSERT_TRUE(helper.OpenText(u"word\tx y"));
    EXPECT_STREQ(helper.NextToken(), "word");
    EXPECT_STREQ(helper.NextToken(), "x y");

    CLEUserInterfaceText text("old");
    ASSERT_TRUE(helper.OpenText(u"\u03A9mega\t\u0160ip"));
    // Pushing before the first NextToken is allowed and empties the target, which is why "old"
    // disappears.
    helper.PushCurrentTokenToUITextWindow(&text);
    EXPECT_EQ(text.GetText(), u"") << "no piece yet: the target is cleared";
    // NextToken hands out one byte per character, with a question mark for what the code page
    // lacks. The push does not go through that narrow form, so the element still receives the
    // omega.
    EXPECT_STREQ(helper.NextToken(), "?mega") << "omega is not in the code page";
    helper.PushCurrentTokenToUITextWindow(&text);
    EXPECT_EQ(text.GetText(), u"\u03A9mega") << "the element gets it whole";
    EXPECT_STREQ(helper.NextToken(), "\x8Aip") << "S with caron is";

    // The pieces of a text window flow do not move the tokenizer.
    CLEUserInterfaceTextWindow window;
    window.SetSize(300.0f, 100.0f);
    ASSERT_TRUE(helper.OpenGameString("TIPS"));
    std::vector<std::string> pieces;
    while (const char* piece = helper.NextToken())
    {
        pieces.push_back(piece);
        // Each push replaces the window's text, so only the last piece remains. The blank after
        // "fourth" comes from the window, which ends every word with one.
        helper.PushCurrentTokenToUITextWindow(&window);
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"first", "third", "fourth"}));
    EXPECT_EQ(window.GetText(), u"fourth ");

    // A key with a blank value fails to open just as a missing key does. After the failure
    // NextToken returns null, so no piece of the earlier text is left over.
    EXPECT_FALSE(helper.OpenGameString("Empty"));
    EXPECT_FALSE(helper.OpenGameString("missing"));
    EXPECT_EQ(helper.NextToken(), nullptr);
}

TEST_F(TextElementTest, ScriptsReachTheTokenizersOwnMethodsOnly)
{
    // SetTag reads as nil from a script, so that method is not offered there. Opening a missing
    // key gives nil, and so does the next piece.
    Run("h = CLEUIUnicodeHelper:new() note(h:OpenGameString('tips'), h:NextToken(), h:NextToken()) "
        "t = CLEUserInterfaceText:new() h:PushCurrentTokenToUITextWindow(t) "
        "note(h.SetTag == nil, h:OpenGameString('nothing'), h:NextToken()) h:Clear() t:delete() h:delete()");
    EXPECT_EQ(TakeLog(), "1 first third | true nil nil");
}

// --- Text window ------------------------------------------------------------------------

class TextWindowTest : public TextElementTest
{
protected:
    // Whether the records cover the window's text end to end, in order.
    static bool Contiguous(const CLEUserInterfaceTextWindow& window)
    {
        // The index where the next record has to begin. Three lines of 7 characters must start at
        // 0, 7 and 14 and end at 21, the length of the text. The final comparison catches
        // characters left over after the last line.
        int32_t next = 0;
        for (const TextWindowLine& line : window.GetLines())
        {
            if (line.start != next)
                return false;
            next += line.length;
        }
        return next == int32_t(window.GetText().size());
    }
    static std::u16string LineText(const CLEUserInterfaceTextWindow& window, size_t index)
    {
        // A bad index makes at() throw, which fails the test instead of reading past the vector.
        // The text returned includes the blank that ends the line.
        const TextWindowLine& line = window.GetLines().at(index);
        return window.GetText().substr(size_t(line.start), size_t(line.length));
    }
};

TEST_F(TextWindowTest, WordsWrapAndBlanksCollapse)
{
    // Six characters and a blank fit in 100 units; two such words do not.
    ASSERT_LT(7.0f * advance, 100.0f);
    // Together with the check above, this fixes one word per line. A change of font size that
    // broke it would stop here and not in the line counts.
    ASSERT_GT(12.0f * advance, 100.0f);
    CLEUserInterfaceTextWindow window;
    window.SetSize(100.0f, 400.0f);
    // The double blank and the tab each become one blank, and the last word gets one too: 3 times
    // 6 letters and 3 blanks make 21 characters.
    window.SetText("abcdef  ghijkl\tmnopqr");
    EXPECT_EQ(window.GetText(), u"abcdef ghijkl mnopqr ");
    ASSERT_EQ(window.GetLines().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(window.GetLines()[i].length, 7) << i;
        EXPECT_FLOAT_EQ(window.GetLines()[i].y, float(i) * lineHeight) << i;
        EXPECT_FLOAT_EQ(window.GetLines()[i].x, 0.0f) << i;
    }
    EXPECT_TRUE(Contiguous(window));

    // The line feed stays in the text as part of the word "ab\ncd", so both words share the first
    // line.
    window.SetText("ab\ncd ef");
    ASSERT_EQ(window.GetLines().size(), 1u) << "a line feed breaks nothing";
    EXPECT_EQ(window.GetText(), u"ab\ncd ef ");
}

TEST_F(TextWindowTest, AWordWiderThanTheWindowIsCutBetweenCharacters)
{
    // The number of characters that fill a line. With an advance of 12 units it would be 8, as 8
    // times 12 is 96.
    const int32_t fit = int32_t(std::floor(100.0f / advance));
    // At an exact fit, the result would hang on how the window treats equality, so that case is
    // kept out.
    ASSERT_NE(float(fit) * advance, 100.0f);
    CLEUserInterfaceTextWindow window;
    window.SetSize(100.0f, 400.0f);
    // Two full lines and three letters. With 8 to a line that is 19 letters, cut into 8, 8 and 3.
    const std::string word(size_t(2 * fit + 3), 'w');
    window.SetText(("ab " + word + " cd").c_str());
    // This reference is read again after later SetText calls and shows their lines, so it must not
    // become a copy.
    const std::vector<TextWindowLine>& lines = window.GetLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(LineText(window, 0), u"ab ");
    EXPECT_EQ(lines[1].length, fit);
    EXPECT_EQ(lines[2].length, fit);
    EXPECT_EQ(LineText(window, 3), u"www ");
    // "www cd " has 7 characters and would fit, yet the word after a cut one starts a new line.
    EXPECT_EQ(LineText(window, 4), u"cd ");
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_FLOAT_EQ(lines[i].y, float(i) * lineHeight) << "every later line one lower, " << i;
    EXPECT_TRUE(Contiguous(window));

    // A first character wider than the window leaves its line as it is.
    window.SetSize(advance * 0.5f, 400.0f);
    window.SetText("a b c");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].length, 2) << "the character and its blank";
    // Since not even one character fits, no cut is made, and the three letters and their blank
    // stay on one line.
    window.SetText("abc");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].length, 4);
}

TEST_F(TextWindowTest, HeightClipsOrFollowsTheText)
{
    CLEUserInterfaceTextWindow window;
    // Room for two and a half lines. The third line would end at 3 line heights, below the edge,
    // so 2 of the 5 are drawn.
    window.SetSize(100.0f, std::floor(lineHeight * 2.5f));
    window.SetText("abcdef ghijkl mnopqr stuvwx yzabcd");
    ASSERT_EQ(window.GetLines().size(), 5u);
    EXPECT_EQ(DrawsOf(window), 2u) << "lines whose bottom passes the height are not drawn";
    // The height grows to the 5 lines already laid out, without setting the text again.
    window.SetYScalability(true);
    EXPECT_FLOAT_EQ(window.SizeY(), 5.0f * lineHeight);
    EXPECT_EQ(DrawsOf(window), 5u);
}

TEST_F(TextWindowTest, AlignmentAndSlopesPlaceTheLines)
{
    CLEUserInterfaceTextWindow window;
    window.SetSize(300.0f, 200.0f);
    window.SetAlignment(2, 0);
    window.SetText("word");
    ASSERT_EQ(window.GetLines().size(), 1u);
    const TextWindowLine& line = window.GetLines()[0];
    // Five characters, the blank among them, end at 300, so the word itself stops one advance
    // short of the edge.
    EXPECT_FLOAT_EQ(line.x + 4.0f * advance, 300.0f - advance) << "the blank after the word is measured";

    window.SetAlignment(0, 1);
    EXPECT_FLOAT_EQ(window.GetLines()[0].y, float(int32_t(200.0f - lineHeight) / 2));

    window.SetAlignment(0, 0);
    window.SetSize(100.0f, 200.0f);
    // The shift is the line's y times the slope. The first line is at y 0 and stays, the second is
    // one line height down and moves right by half of that.
    window.SetSlope(0.5f, 0.0f);
    window.SetText("abcdef ghijkl");
    ASSERT_EQ(window.GetLines().size(), 2u);
    EXPECT_FLOAT_EQ(window.GetLines()[0].x, 0.0f);
    EXPECT_FLOAT_EQ(window.GetLines()[1].x, lineHeight * 0.5f);
}

TEST_F(TextWindowTest, ResizingAloneKeepsTheOldBreaks)
{
    CLEUserInterfaceTextWindow window;
    window.SetSize(100.0f, 200.0f);
    window.SetText("abcdef ghijkl");
    ASSERT_EQ(window.GetLines().size(), 2u);
    // The breaks are made when the text is set, so the wider window still shows two lines. Setting
    // the same string again is enough to wrap it anew.
    window.SetSize(400.0f, 200.0f);
    EXPECT_EQ(window.GetLines().size(), 2u);
    window.SetText("abcdef ghijkl");
    EXPECT_EQ(window.GetLines().size(), 1u);

    // Unlike a new size, a new font takes effect at once: without a usable font the line records
    // are gone.
    window.SetFont("no such font");
    EXPECT_TRUE(window.GetLines().empty());
    EXPECT_EQ(DrawsOf(window), 0u);
}
