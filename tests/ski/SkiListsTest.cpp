// The hill, sponsor, equipment and random-name lists: their text forms, ids, cursors,
// saves that load back, and random names drawn from the shared 15-bit generator.
#include "ski/SkiDataFixture.h"

#include "platform/CrtRandom.h"
#include "script/SharedRandom.h"
#include "ski/SkiDataContainer.h"

#include <gtest/gtest.h>

using SkiListsTest = SkiDataTest;

namespace
{
// Each record is a name, three integers, a holder, six numbers and a scene file. The two records
// differ in line breaks and blanks on purpose, and the last one ends without a newline.
const char* const kTwoHills =
    "Wielka Krokiew;134 120 140 Adam\r\nMalysz;0.5 1.25 -2 0 1e-3 3\r\nzakopane.scn;\r\n"
    "Holmenkollen;\n134 120 144 Someone Else;1 2 3 4 5 6 oslo.scn;";

// The seed after which the generator's next value is `value`.
uint32_t SeedGiving(int value)
{
    const uint32_t multiplier = 214013u;
    // An odd number is its own inverse modulo 8, so the start is right in 3 bits. Each round
    // doubles that: 6, 12, 24, 48. Five rounds therefore cover all 32 bits.
    uint32_t inverse = multiplier;
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - multiplier * inverse;
    // Puts the wanted value where the generator reads it; the low 16 bits do not matter and stay
    // 0.
    const uint32_t next = static_cast<uint32_t>(value) << 16;
    return (next - 2531011u) * inverse;
}
} // namespace

TEST_F(SkiListsTest, HillsReadAsATokenStream)
{
    // The file has to be there before the container is made, because making it already loads the
    // list.
    WriteFileBytes(Scenes("skocznias2.list"), kTwoHills);
    Run("c = SkiDataContainer:instance()");
    EXPECT_EQ(Eval("c:GetSkoczniasSize()"), "2");
    EXPECT_EQ(Eval("c:GetSkocznia(1).skoczniaId"), "1");
    EXPECT_EQ(Eval("c:GetSkocznia(2).skoczniaId"), "2");
    EXPECT_EQ(Eval("c:GetSkocznia(3)"), "nil");
    EXPECT_EQ(Eval("c:GetSkoczniaName(1)"), "Wielka Krokiew");
    // A ";" text keeps its blanks and may span lines.
    EXPECT_EQ(Eval("c:GetSkoczniaRecordHolder(1)"), "Adam\r\nMalysz");
    EXPECT_EQ(Eval("c:GetSkoczniaRecordHolder(2)"), "Someone Else");
    EXPECT_EQ(Eval("c:GetSkoczniaSceneFile(2)"), "oslo.scn");
    EXPECT_EQ(Eval("c:GetSkoczniaSceneFile(9)"), "nil");
    EXPECT_EQ(Eval("c:GetSkocznia(1).punktL"), "120");
    EXPECT_EQ(Eval("c:GetSkocznia(1).takeoffCoeff"), "1.25");
    EXPECT_EQ(Eval("c:GetSkocznia(2).recordLength"), "144");

    // The cursor walk.
    Run("c:ResetSkoczniasIndex()");
    // Without an id the getters use the cursor. Only GetNextSkoczniaSceneFile moves it: it answers
    // the current hill's file and then steps on. Past the last hill, all of them give nil.
    EXPECT_EQ(Eval("c:GetSkoczniaName()"), "Wielka Krokiew");
    EXPECT_EQ(Eval("c:GetNextSkoczniaSceneFile()"), "zakopane.scn");
    EXPECT_EQ(Eval("c:GetSkoczniaName()"), "Holmenkollen");
    EXPECT_EQ(Eval("c:GetSkocznia().skoczniaId"), "2");
    EXPECT_EQ(Eval("c:GetNextSkoczniaSceneFile()"), "oslo.scn");
    EXPECT_EQ(Eval("c:GetSkocznia()"), "nil");
    EXPECT_EQ(Eval("c:GetSkoczniaName()"), "nil");
    EXPECT_EQ(Eval("c:GetNextSkoczniaSceneFile()"), "nil");

    // A missing size token: every later field takes the next token.
    WriteFileBytes(Scenes("skocznias2.list"), "Short; 120 140 Holder;1 2 3 4 5 6 a.scn;\r\n");
    // Size takes 120 and punktL takes 140. The length then gets "Holder;1", since a blank-ended
    // token does not stop at ";", and that reads as 0. The holder runs on to the next ";", and the
    // missing rest of the record becomes empty or zero.
    EXPECT_EQ(Eval("c:LoadSkocznias()"), "1");
    EXPECT_EQ(Eval("c:GetSkocznia(1).size"), "120");
    EXPECT_EQ(Eval("c:GetSkocznia(1).punktL"), "140");
    EXPECT_EQ(Eval("c:GetSkocznia(1).recordLength"), "0");
    EXPECT_EQ(Eval("c:GetSkoczniaRecordHolder(1)"), "2 3 4 5 6 a.scn");
    EXPECT_EQ(Eval("c:GetSkoczniasSize()"), "1");

    std::filesystem::remove(Scenes("skocznias2.list"));
    // A failed load does not keep the old hills; the list is empty afterwards.
    EXPECT_EQ(Eval("c:LoadSkocznias()"), "nil");
    EXPECT_EQ(Eval("c:GetSkoczniasSize()"), "0");
}

TEST_F(SkiListsTest, SponsorsAndEquipmentGetTheirIds)
{
    WriteFileBytes(Scenes("sponsors.list"), "Big Bank;200\r\nSmall Shop;7\r\n");
    WriteFileBytes(Scenes("stuff2.list"), "Suit A;2 100 1 2\r\nSkis A;1 200 3 4\r\nSuit B;2 300 5 6\r\n"
                                          "Skis B;3 400 70000 8\r\n");
    Run("c = SkiDataContainer:instance()");
    // The rank is kept in a signed byte, so 200 becomes 200 - 256 = -56.
    EXPECT_EQ(Eval("c:GetSponsor(1).rank"), "-56");
    EXPECT_EQ(Eval("c:GetSponsorName(2)"), "Small Shop");
    EXPECT_EQ(Eval("c:GetSponsor(3)"), "nil");
    EXPECT_EQ(Eval("c:GetSponsorName(3)"), "nil");

    // The second pass runs on a reloaded list. The counts and ids must come out the same, so
    // loading has to replace the entries and restart the numbering rather than append.
    for (int pass = 0; pass < 2; ++pass)
    {
        EXPECT_EQ(Eval("c:GetSuitsCount()"), "2");
        EXPECT_EQ(Eval("c:GetSkisCount()"), "2");
        // Suits and skis are numbered separately in file order: kind 2 from 1, kinds 1 and 3 from
        // 101. An entry's id is therefore not its line in the file.
        EXPECT_EQ(Eval("c:GetStuffName(1)"), "Suit A");
        EXPECT_EQ(Eval("c:GetStuffName(101)"), "Skis A");
        EXPECT_EQ(Eval("c:GetStuffName(2)"), "Suit B");
        EXPECT_EQ(Eval("c:GetStuffName(102)"), "Skis B");
        // The field holds 16 bits: 70000 - 65536 = 4464.
        EXPECT_EQ(Eval("c:GetStuff(102).first"), "4464");
        EXPECT_EQ(Eval("c:GetStuff(2).price"), "300");
        EXPECT_EQ(Eval("c:GetStuff(3)"), "nil");
        EXPECT_EQ(Eval("c:LoadStuff()"), "1");
    }
}

TEST_F(SkiListsTest, SavedListsLoadBackTheSameEntries)
{
    WriteFileBytes(Scenes("skocznias2.list"), kTwoHills);
    WriteFileBytes(Scenes("sponsors.list"), "Big Bank;-56\r\nSmall Shop;7\r\n");
    WriteFileBytes(Scenes("stuff2.list"), "Suit A;2 100 1 2\r\nSkis A;1 200 3 4\r\nSuit B;2 300 5 6\r\n");
    Run("c = SkiDataContainer:instance()");
    // The edits go straight into the container's own entry. 0.1 has no exact binary form, so it
    // also tests that enough digits are saved.
    Run("h = c:GetSkocznia(2) h.size = 185 h.flyingZeroCoeff = 0.1 h.downhillCoeff = -7.25");
    Run("c:GetSponsor(2).rank = 100 c:GetStuff(101).price = 999999");
    EXPECT_EQ(Eval("c:SaveSkocznias() and c:SaveSponsors() and c:SaveStuff()"), "1");
    const std::string hills = ReadFileBytes(Scenes("skocznias2.list"));

    // A second container reads the saved files while c still holds the edited entries, so the two
    // can be compared field by field.
    Run("d = SkiDataContainer:instance()");
    const char* const compared[] = {
        "GetSkoczniasSize()",
        "GetSkoczniaName(1)",
        "GetSkoczniaRecordHolder(1)",
        "GetSkoczniaSceneFile(2)",
        "GetSkocznia(2).size",
        "GetSkocznia(2).flyingZeroCoeff",
        "GetSkocznia(2).downhillCoeff",
        "GetSkocznia(1).takeoffZeroCoeff",
        "GetSkocznia(1).recordLength",
        "GetSponsorName(1)",
        "GetSponsor(1).rank",
        "GetSponsor(2).rank",
        "GetSuitsCount()",
        "GetSkisCount()",
        "GetStuff(101).price",
        "GetStuffName(2)",
        "GetStuff(2).second",
    };
    for (const char* call : compared)
        EXPECT_EQ(Eval(std::string("d:") + call), Eval(std::string("c:") + call)) << call;
    // Comparing c with d would also pass if an edit had been lost in both; these fixed values rule
    // that out.
    EXPECT_EQ(Eval("d:GetSkocznia(2).size"), "185");
    EXPECT_EQ(Eval("d:GetSponsor(2).rank"), "100");

    // Saving what was loaded gives the same bytes again.
    EXPECT_EQ(Eval("d:SaveSkocznias()"), "1");
    EXPECT_EQ(ReadFileBytes(Scenes("skocznias2.list")), hills);
}

TEST_F(SkiListsTest, NameListsAreCutAtSemicolons)
{
    WriteFileBytes(Scenes("randomNames.list"), "A;B; X;Y;Z\r\nA;;B ;Lead\r\n;; x\r\n");
    SkiDataContainer container;
    // A closing ";" ends the last name and does not add an empty one, so "A;B;" is two names.
    EXPECT_EQ(container.GetFirstNames(1), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(container.GetSurnames(1), (std::vector<std::string>{"X", "Y", "Z"}));
    // An empty piece between two semicolons does count, which is why "A;;B" has three entries and
    // ";;" has two.
    EXPECT_EQ(container.GetFirstNames(2), (std::vector<std::string>{"A", "", "B"}));
    EXPECT_EQ(container.GetSurnames(2), (std::vector<std::string>{"", "Lead"}));
    EXPECT_EQ(container.GetFirstNames(3), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(container.GetSurnames(3), (std::vector<std::string>{"x"}));
    EXPECT_TRUE(container.GetFirstNames(4).empty());

    // Pairs beyond the 22 nationalities are skipped with a warning.
    std::string many;
    // Two pairs more than fit. F0 belongs to nationality 1, so the last one kept, number 22, is
    // F21.
    for (int i = 0; i < 24; ++i)
        many += "F" + std::to_string(i) + " S" + std::to_string(i) + "\n";
    WriteFileBytes(Scenes("randomNames.list"), many);
    // Drops the lines logged so far, so the count below belongs to this load alone. Two pairs are
    // skipped but one warning is written.
    console.TakeLines();
    EXPECT_TRUE(container.LoadRandomNames());
    EXPECT_EQ(container.GetFirstNames(22), std::vector<std::string>{"F21"});
    EXPECT_EQ(Logged("more than 22 pairs"), 1);
}

TEST_F(SkiListsTest, RandomNamesDrawFromTheSharedGenerator)
{
    WriteFileBytes(Scenes("randomNames.list"), "N1;N2;N3;N4;N5 S1;S2\r\n");
    Run("c = SkiDataContainer:instance()");
    struct Case
    {
        int draw;
        const char* name;
    };
    // The draws sit at the edges of the five equal parts of the range. 6553 x 5 = 32765 is still
    // below 32768 and picks the first name, while 6554 x 5 = 32770 picks the second. The largest
    // draw must give the last name and not run past the list.
    for (const Case& c :
         {Case{32767, "N5"}, Case{0, "N1"}, Case{6553, "N1"}, Case{6554, "N2"}, Case{19661, "N4"}})
    {
        platform::CrtSrand(SeedGiving(c.draw));
        EXPECT_EQ(Eval("c:GetRandomName(1)"), c.name) << c.draw;
    }
    platform::CrtSrand(SeedGiving(32767));
    EXPECT_EQ(Eval("c:GetRandomSurname(1)"), "S2");

    // Scripts seed the same generator through the math library, and draw from it.
    OpenSharedRandom(L);
    // The cast keeps the same 32 bits and only writes them as a signed number.
    Run("math.randomseed(" + std::to_string(static_cast<int32_t>(SeedGiving(32767))) + ")");
    EXPECT_EQ(Eval("c:GetRandomName(1)"), "N5");
    Run("math.randomseed(1) a, b = math.random(100), math.random(100)");
    EXPECT_EQ(Eval("a .. ' ' .. b"), "1 57");
    // Seed 1 gives 1 and then 57 in the line above. Here the name takes the first draw, so the
    // script's own call gets the second, which shows that both use one sequence.
    Run("math.randomseed(1) c:GetRandomName(1)");
    EXPECT_EQ(Eval("math.random(100)"), "57");
    // Outside 1 to 22, or an empty list: nil.
    for (const char* call : {"c:GetRandomName(0)", "c:GetRandomName(23)", "c:GetRandomName(2)",
                             "c:GetRandomSurname(-1)", "c:GetRandomSurname(22)"})
        EXPECT_EQ(Eval(call), "nil") << call;
}
