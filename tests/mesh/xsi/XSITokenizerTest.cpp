// The dotXSI tokenizer over real text files: separators inside numbers, whole-token braces,
// token cutting, quoted strings and tokens, searches and block skipping.
#include <gtest/gtest.h>

#include <string>

#include "TestFiles.h"
#include "files/InputFile.h"
#include "mesh/xsi/XSITokenizer.h"

namespace
{
// A text file in its own temporary folder, opened for reading.
class TokenizerFile
{
public:
    // Writes the text to text.xsi in the fresh folder and then opens that file. The result of
    // opening is not looked at here; a test that wants to be sure asks IsOpen.
    explicit TokenizerFile(const std::string& text) : m_folder("xsitokens")
    {
        const std::string path = m_folder.String() + "/text.xsi";
        WriteFileBytes(path, text);
        m_file.Open(path.c_str(), false);
    }
    CInputFile& File() { return m_file; }

private:
    // The folder comes before the file so that it is constructed first and destroyed last: the
    // input file is gone before its folder is.
    TempFolder m_folder;
    CInputFile m_file;
};
} // namespace

// Comma, semicolon, space and CR LF each divide two numbers here, and "7x" gives 7 and leaves the
// letter behind.
TEST(XSITokenizerTest, NumbersStopWhereTheyCannotGoOn)
{
    TokenizerFile text("0.5,1.0;2 -3\r\n 7x");
    ASSERT_TRUE(text.File().IsOpen());
    CXSITokenizer tokens(text.File());
    float a = 0, b = 0;
    int32_t c = 0, d = 0, e = 0;
    EXPECT_TRUE(tokens.ReadFloat(a));
    EXPECT_TRUE(tokens.ReadFloat(b));
    EXPECT_TRUE(tokens.ReadInt(c));
    EXPECT_TRUE(tokens.ReadInt(d));
    EXPECT_TRUE(tokens.ReadInt(e));
    EXPECT_FLOAT_EQ(a, 0.5f);
    EXPECT_FLOAT_EQ(b, 1.0f);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(d, -3);
    EXPECT_EQ(e, 7);
    // The letter cannot start a number; it is still there for the next token.
    EXPECT_FALSE(tokens.ReadInt(c));
    EXPECT_TRUE(tokens.ExpectToken("x"));
    // At the end of the text reading a number fails, as reading a token does.
    EXPECT_FALSE(tokens.ReadFloat(a));
    EXPECT_FALSE(tokens.ReadToken());
    EXPECT_TRUE(tokens.AtEnd());
}

// A token runs up to white space, whatever marks it holds, so "{," is one token and so is
// "\"tex\",\"image\"". ExpectToken consumes the token even when it does not match, which is why
// the next call already sees the second brace.
TEST(XSITokenizerTest, TokensEndOnlyAtWhiteSpace)
{
    TokenizerFile text("{, {\t\"tex\",\"image\"\r\n}\n\"a\"b");
    CXSITokenizer tokens(text.File());
    EXPECT_FALSE(tokens.ExpectToken("{")) << "a brace joined to a comma is no brace";
    EXPECT_EQ(tokens.GetToken(), "{,");
    EXPECT_TRUE(tokens.ExpectToken("{"));
    EXPECT_TRUE(tokens.ReadToken());
    EXPECT_EQ(tokens.GetToken(), "\"tex\",\"image\"");
    // IsToken reads on by itself: the current token was the quoted pair, and after this call the
    // closing brace is used up.
    EXPECT_TRUE(tokens.IsToken("}"));
    std::string quoted;
    // From "\"a\"b" only the part between the quotes is handed out, but the b is consumed with it.
    EXPECT_TRUE(tokens.ReadQuotedToken(quoted));
    EXPECT_EQ(quoted, "a");
    EXPECT_FALSE(tokens.IsToken("}")) << "nothing is left";
}

// Cutting limits what is stored, not what is read: the rest of the 20000 letters is passed over,
// so the following word is the next token both times.
TEST(XSITokenizerTest, OverlongTokensAndStringsAreCut)
{
    const std::string longWord(20000, 'w');
    TokenizerFile text(longWord + " next \"" + longWord + "\" after");
    CXSITokenizer tokens(text.File());
    ASSERT_TRUE(tokens.ReadToken());
    EXPECT_EQ(tokens.GetToken().size(), CXSITokenizer::kMaxTokenLength);
    EXPECT_TRUE(tokens.ExpectToken("next"));
    std::string quoted;
    ASSERT_TRUE(tokens.ReadQuotedString(quoted));
    EXPECT_EQ(quoted.size(), CXSITokenizer::kMaxTokenLength);
    EXPECT_TRUE(tokens.ExpectToken("after"));
}

// ReadQuotedString looks ahead for an opening quote and takes everything up to the closing one,
// spaces included. ReadQuotedToken takes one token, which must itself begin with a quote.
TEST(XSITokenizerTest, QuotedStringsAndTokens)
{
    struct Case
    {
        const char* text;
        bool ok;
        // The expected output, on failure too: a failed read leaves an empty string and not the
        // "old" put there before the call.
        const char* value;
    };
    const Case strings[] = {
        {"  \"FRAMES\" rest", true, "FRAMES"},
        {"x\"two words\"", true, "two words"},
        {"\"\"", true, ""},
        {"\"open", false, ""},
        {"none", false, ""},
    };
    for (const Case& c : strings)
    {
        TokenizerFile text(c.text);
        CXSITokenizer tokens(text.File());
        std::string out = "old";
        EXPECT_EQ(tokens.ReadQuotedString(out), c.ok) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
    const Case quotedTokens[] = {
        {"\"tex.pic\"", true, "tex.pic"},
        {"\"a\"tail", true, "a"},
        {"\"\"", true, ""},
        {"plain", false, ""},
        {"\"open", false, ""},
    };
    for (const Case& c : quotedTokens)
    {
        TokenizerFile text(c.text);
        CXSITokenizer tokens(text.File());
        std::string out = "old";
        EXPECT_EQ(tokens.ReadQuotedToken(out), c.ok) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
}

// One text is read from front to back by a single tokenizer, so each step depends on where the one
// before it stopped.
TEST(XSITokenizerTest, SearchesSkipsAndMatrices)
{
    TokenizerFile text("a b SI_Other x { { inner } } SI_Wanted\n"
                       "{ 1 0 0 0 0 2 0 0 0 0 3 0 4 5 6 1 }\n"
                       "1.5 2.5 3.5 Second Unclosed { {");
    CXSITokenizer tokens(text.File());
    // FindToken answers 1 for its first name. It answers 0 both for the second name and when the
    // file ends, so the token or AtEnd has to tell those two apart.
    EXPECT_EQ(tokens.FindToken("SI_Other"), 1);
    // The name x still stands before the opening brace, and the block holds a nested one.
    EXPECT_TRUE(tokens.SkipBlock());
    EXPECT_EQ(tokens.FindToken("None", "SI_Wanted"), 0);
    EXPECT_EQ(tokens.GetToken(), "SI_Wanted");
    EXPECT_FALSE(tokens.AtEnd());
    Matrix m;
    ASSERT_TRUE(tokens.ReadMatrix(m));
    // The sixteen numbers fill the matrix row by row: the sixth goes to [1][1] and the thirteenth,
    // 4, to [3][0].
    EXPECT_EQ(m.m[1][1], 2.0f);
    EXPECT_EQ(m.m[2][2], 3.0f);
    EXPECT_EQ(m.m[3][0], 4.0f);
    EXPECT_EQ(m.m[3][2], 6.0f);
    Vector v;
    ASSERT_TRUE(tokens.ReadVector3(v));
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.z, 3.5f);
    // Only three numbers are read; w is set to 1.
    EXPECT_EQ(v.w, 1.0f);
    EXPECT_EQ(tokens.FindToken("Second", "First"), 1);
    EXPECT_FALSE(tokens.SkipBlock()) << "the file ends inside the block";
    EXPECT_EQ(tokens.FindToken("Anything"), 0);
    EXPECT_TRUE(tokens.AtEnd());
    EXPECT_FALSE(tokens.SkipSeparators());
}
