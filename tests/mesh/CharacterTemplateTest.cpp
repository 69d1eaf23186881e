// The character template: its variable list and defaults, the "animations" section with the
// mapping table (written, read and written again byte for byte; early-ended sets; the old
// sound form; damaged tables mended), the mapping operations, the bones and base pose of its
// skeleton, and the objects it makes.
#include "../characters/CharacterFixture.h"

#include "characters/BaseCharacterObject.h"
#include "core/EngineMode.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationCurve.h"
#include "mesh/animation/AnimationSlot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace charactertemplatetest
{
// Two plain slots (one with the old sound form), a two-part slot playing them, and a table
// with a run of two, a run of one and an empty entry.
const char* const kSection = "animations\n"
                             "  slot\t0\n"
                             "    Name\tidle\n"
                             "    Time\t2\n"
                             "    Looped\t1\n"
                             "    AnimSounds\n"
                             "*version 1\n"
                             "*soundKeys 1\n"
                             "\t*name step\n"
                             "\t*time 0.498039\n"
                             "\t*firstMat 0\n"
                             "\t*matCount 0\n"
                             "*soundKeyEnd\n"
                             "*endblock\n"
                             "*materials 0\n"
                             "*endblock\n"
                             "*sounds 0\n"
                             "*endblock\n"
                             "*end\n"
                             "    bb -1 -2 -3 1 2 3\n"
                             "    relativeBB 0 0 0 0.5 0.5 0.5\n"
                             "  end-slot\n"
                             "  slot\t2\n"
                             "    Name\tWalk\n"
                             "    Sounds\n"
                             "*key left 0.25\n"
                             "*endkey\n"
                             "*end\n"
                             "    bb 0 0 0 1 1 1\n"
                             "  end-slot\n"
                             "  vslot\t3\n"
                             "    Name\twalk_and_idle\n"
                             "    Slot-name\tidle\n"
                             "    Slot-name-legs\tWalk\n"
                             "    End-legs\t50\n"
                             "  end-slot\n";

// The table text: the given entries (set, kind, first, count), every other entry empty, then
// the marker and the index list.
struct Entry
{
    int32_t set;
    int32_t kind;
    // first and count select a slice of the index list that follows the table: first 2 and count 1
    // over the list {2, 0, 3, 0} pick the single slot 3.
    int32_t first;
    int32_t count;
};
// Each of the table's places is looked up among the entries by a full scan without a break, so if
// two entries name the same set and kind the later one wins. With no indices the text ends in "0
// \n", the length alone; the damaged-table test finds that tail and replaces its zero.
std::string Table(const std::vector<Entry>& entries, const std::vector<int32_t>& indices)
{
    std::string text = "animation-mappings\n";
    for (int32_t set = 0; set < CBaseCharacterTemplate::kAnimationSets; ++set)
    {
        for (int32_t kind = 0; kind < CBaseCharacterTemplate::kAnimationKinds; ++kind)
        {
            int32_t first = 0, count = 0;
            for (const Entry& e : entries)
            {
                if (e.set == set && e.kind == kind)
                {
                    first = e.first;
                    count = e.count;
                }
            }
            text += std::to_string(first) + " " + std::to_string(count) + " ";
        }
    }
    // The -1 stands where the next pair would begin, and the list length comes before the indices,
    // so a reader knows how many to take.
    text += "-1 \n" + std::to_string(indices.size()) + " ";
    for (int32_t index : indices)
        text += std::to_string(index) + " ";
    return text + "\n";
}
} // namespace charactertemplatetest

// Fixture for the character template tests. Besides the registered m_character, it gives them a
// round trip through real files: ReadSection feeds text to a template, WriteSection returns what
// the template writes, and RunOf turns a table entry into the slots it names.
class CharacterTemplateTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since registering the template below builds on what it sets
        // up.
        CharacterFixture::SetUp();
        // Done here and again in TearDown, so that no clip load left pending by one test carries
        // over into another.
        ClearPendingClipLoads();
        // Id 70 belongs to this template; the templates that the tests make for themselves use ids
        // from 71 up.
        m_character = AddCharacterTemplate(70, "hero_int", true);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use
        // m_character without checking it.
        ASSERT_NE(m_character, nullptr);
    }
    void TearDown() override
    {
        ClearPendingClipLoads();
        CharacterFixture::TearDown();
    }

    // Returns a temporary string, so callers keep it in a local before they take c_str() from it.
    std::string PathOf(const char* name) const { return (m_root / "scenes" / name).string(); }

    // Reads the section text (after its "animations" word) into the template.
    void ReadSection(CBaseCharacterTemplate& into, const std::string& text)
    {
        // Each call overwrites the same file, so a test can read several sections in turn without
        // leftovers from the one before.
        const std::string path = PathOf("section.txt");
        WriteFile(path, text);
        CInputFile in;
        ASSERT_TRUE(in.Open(path.c_str(), false));
        std::string word;
        // ReadAnimationsSection expects its opening word to be consumed already. A failed ASSERT
        // here returns from this helper alone; the calling test goes on and then fails on its own
        // checks.
        ASSERT_EQ(in.Scanf("%s", &word), 1);
        ASSERT_EQ(word, "animations");
        into.ReadAnimationsSection(in);
    }

    // The section as the template writes it.
    std::string WriteSection(CBaseCharacterTemplate& from)
    {
        const std::string path = PathOf("written.txt");
        {
            // The inner block ends the output file's life before ReadFile opens the same path, so
            // the text read back is complete.
            COutputFile out;
            // EXPECT is used because this function returns a value, and GoogleTest's ASSERT macros
            // compile only in functions returning void.
            EXPECT_TRUE(out.Open(path.c_str(), false));
            from.WriteAnimationsSection(out);
            EXPECT_TRUE(out.Close());
        }
        return ReadFile(path);
    }

    // Copies the slots of one entry, places first to first + count of the index list. It does no
    // range check of its own and so depends on the template keeping each run inside the list. An
    // empty entry gives an empty vector.
    static std::vector<uint16_t> RunOf(const CBaseCharacterTemplate& t, int32_t set, int32_t kind)
    {
        const auto entry = t.GetAnimationMapping(set, kind);
        return std::vector<uint16_t>(t.AnimationIndexList.begin() + entry.first,
                                     t.AnimationIndexList.begin() + entry.first + entry.count);
    }

    // A registered character template with the skinned sample geometry (Root, Bone, Tip;
    // Bone bound one unit down), read from its cache.
    CBaseCharacterTemplate* AddSkinnedTemplate(int32_t id, const char* name)
    {
        // The cache lies directly under m_root, not in "scenes"; the cache rewriting test builds
        // the same path again from the template's name.
        const std::string path = (m_root / (std::string(name) + ".xbn")).string();
        {
            CMeshGeometry source;
            meshsamples::BuildSampleGeometry(source);
            EXPECT_TRUE(source.WriteXBN(path.c_str()));
        }
        // Owned here until AddTemplate takes it over. The pointer handed back to the test is not
        // an owning one and must not be deleted.
        auto made = std::make_unique<CBaseCharacterTemplate>(id, name, nullptr);
        made->SetDefaults();
        EXPECT_TRUE(made->GetMeshData()->ReadXBN(path.c_str()));
        // made is empty after the move, so the template is fetched again by the id that
        // AddTemplate returned.
        return static_cast<CBaseCharacterTemplate*>(
            m_templates->GetTemplate(m_templates->AddTemplate(std::move(made), id)));
    }

    // Not owned by the fixture; set by SetUp for each test.
    CBaseCharacterTemplate* m_character = nullptr;
};

// The input has plain line feeds and short numbers while the writer uses CR LF and eight decimals,
// so the first text cannot be compared with the output directly. The test checks the first reading
// in detail, writes it, then reads that output into a second template, which must write the same
// bytes.
TEST_F(CharacterTemplateTest, AnimationsSectionWrittenReadAndWrittenAgainIsIdentical)
{
    using namespace charactertemplatetest;
    // The runs cut the list {2, 0, 3, 0} as follows: set 0 kind 0 takes {2, 0}, set 0 kind 5 takes
    // {3}, and set 10 kind 241, the last place of the table, takes the final {0}.
    const std::string text = std::string(kSection) +
                             Table({{0, 0, 0, 2}, {0, 5, 2, 1}, {10, 241, 3, 1}}, {2, 0, 3, 0}) +
                             "end-animations\n";
    CBaseCharacterTemplate first(71, "first", nullptr);
    first.SetDefaults();
    ReadSection(first, text);

    const CDynArray<CAnimationSlot*>& slots = first.GetAnimationSlots();
    // The array is as long as the highest slot number plus one. The section names slots 0, 2 and
    // 3, which gives four places with a null one at 1.
    ASSERT_EQ(slots.GetCount(), 4);
    EXPECT_EQ(slots[1], nullptr);
    ASSERT_NE(slots[0], nullptr);
    EXPECT_FLOAT_EQ(slots[0]->time, 2.0f);
    // A box keeps its six numbers in the order of the text: "-1 -2 -3 1 2 3" puts -2 at place 1,
    // and place 5 of the relative box is its last 0.5.
    EXPECT_FLOAT_EQ(slots[0]->box[1], -2.0f);
    EXPECT_FLOAT_EQ(slots[0]->relativeBox[5], 0.5f);
    EXPECT_EQ(slots[0]->soundKeys.GetKeyCount(), 1);
    ASSERT_NE(slots[2], nullptr);
    EXPECT_EQ(slots[2]->soundKeys.GetKeyCount(), 1) << "the old Sounds form";
    EXPECT_FLOAT_EQ(slots[2]->relativeBox[0], FLT_MAX) << "an unread box stays empty";
    ASSERT_NE(slots[3], nullptr);
    // The kind must be settled first, because the static_cast below does not check the type.
    ASSERT_EQ(slots[3]->GetKind(), ANIMATION_SLOT_LEGS);
    // The "Slot-name" key gives the upper slot and "Slot-name-legs" the legs slot, so "idle" leads
    // to slot 0 and "Walk" to slot 2.
    const auto* legs = static_cast<const CAnimationSlotLegs*>(slots[3]);
    EXPECT_EQ(legs->upperSlot, slots[0]) << "two-part slots resolve their slots after the section";
    EXPECT_EQ(legs->legsSlot, slots[2]);
    EXPECT_EQ(RunOf(first, 0, 0), (std::vector<uint16_t>{2, 0}));
    EXPECT_EQ(RunOf(first, 0, 5), (std::vector<uint16_t>{3}));
    EXPECT_EQ(RunOf(first, 10, 241), (std::vector<uint16_t>{0}));
    // An entry that the table text leaves at "0 0" reads as an empty run.
    EXPECT_EQ(first.GetAnimationMapping(3, 7).count, 0);

    const std::string written = WriteSection(first);
    EXPECT_NE(written.find("  slot\t0\r\n    Name\tidle\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("  vslot\t3\r\n"), std::string::npos);
    EXPECT_NE(written.find("    AnimSounds\r\n*version 1\r\n"), std::string::npos);
    EXPECT_NE(written.find("    bb -1.00000000 -2.00000000 -3.00000000 1.00000000 2.00000000 3.00000000\r\n"),
              std::string::npos);
    EXPECT_NE(written.find("    relativeBB 0.00000000 0.00000000"), std::string::npos);
    // The pairs run through the kinds of set 0: "0 2" is kind 0, four "0 0" pairs are kinds 1 to
    // 4, "2 1" is kind 5 and the last "0 0" is kind 6.
    EXPECT_NE(written.find("animation-mappings\r\n0 2 0 0 0 0 0 0 0 0 2 1 0 0 "), std::string::npos);
    // "3 1" is the last pair of the table, straight before the marker; then come the length 4 and
    // the four indices.
    EXPECT_NE(written.find("3 1 -1 \r\n4 2 0 3 0 \r\nend-animations\r\n"), std::string::npos) << written;

    CBaseCharacterTemplate second(72, "second", nullptr);
    second.SetDefaults();
    ReadSection(second, written);
    EXPECT_EQ(WriteSection(second), written);
    EXPECT_EQ(second.AnimationIndexList, first.AnimationIndexList);
    // Compares the whole table at once, including the entries that the RunOf checks above do not
    // look at.
    EXPECT_EQ(std::memcmp(second.AnimationMappings, first.AnimationMappings, sizeof(first.AnimationMappings)),
              0);
}

TEST_F(CharacterTemplateTest, ASetEndedEarlyKeepsItsLaterKindsAndNeedsNoMarker)
{
    // Set 0 names two kinds and ends; sets 1 and 2 end at once; set 3 names one kind; the
    // rest end at once. The length and the list follow without a marker.
    std::string text = "animations\nanimation-mappings\n0 1 1 2 -1 -1 -1 3 1 -1";
    // A -1 in the place of a first value ends a set. Above, "0 1 1 2 -1" is set 0 with two kinds,
    // the next two -1 are sets 1 and 2, and "3 1 -1" is set 3 with one kind. The loop closes the
    // sets from 4 on.
    for (int32_t set = 4; set < CBaseCharacterTemplate::kAnimationSets; ++set)
        text += " -1";
    // 4 is the list length and 7 8 9 6 are the indices. As the last set ended with its own -1, a
    // further marker here would be one too many.
    text += "\n4 7 8 9 6\nend-animations\n";
    CBaseCharacterTemplate item(71, "early", nullptr);
    item.SetDefaults();
    // An entry the file leaves alone keeps what it held.
    item.AnimationMappings[0][2] = {0, 1};
    // The list slots 6 to 9 do not exist in this template; reading keeps the numbers as they are,
    // since the table check concerns the list's length and not the slots.
    ReadSection(item, text);
    EXPECT_EQ(item.AnimationIndexList, (std::vector<uint16_t>{7, 8, 9, 6}));
    EXPECT_EQ(RunOf(item, 0, 0), (std::vector<uint16_t>{7}));
    EXPECT_EQ(RunOf(item, 0, 1), (std::vector<uint16_t>{8, 9}));
    // The entry set by hand before reading still holds first 0 and count 1, and now picks the
    // first index of the new list, 7.
    EXPECT_EQ(RunOf(item, 0, 2), (std::vector<uint16_t>{7}));
    EXPECT_EQ(RunOf(item, 3, 0), (std::vector<uint16_t>{6}));
    EXPECT_EQ(item.GetAnimationMapping(1, 0).count, 0);
    // The runs, the held one included, stay within the four indices, so the check after reading
    // has nothing to clear.
    EXPECT_EQ(Log().find("Warning!"), std::string::npos) << Log();
}

// A table from a file is not trusted: runs past the list end are cleared and a list length
// outside 0..65535 is refused, each with one warning, so no run ever reads past the list.
TEST_F(CharacterTemplateTest, DamagedTablesAreMendedWithAWarning)
{
    using namespace charactertemplatetest;
    // One damaged table with the index list and the warnings expected after reading it.
    struct Text
    {
        const char* name;
        std::string table;
        std::vector<uint16_t> list;
        // Count expected of set 0 kind 0 afterwards: 1 where the list still covers its single
        // index, 0 where the list was refused and the run has nothing left to point at.
        uint16_t keptCount;
        std::vector<const char*> warnings;
    };
    // With no indices, the last "0 \n" in the text is the list length. rfind finds it behind the
    // many zeros of the table, and replacing one character changes the length alone.
    std::string negative = Table({{0, 0, 0, 1}}, {});
    negative.replace(negative.rfind("0 \n"), 1, "-3");
    std::string oversized = Table({{0, 0, 0, 1}}, {});
    // Numbers follow the oversized length, so the case also shows that none of them ends up in the
    // list.
    oversized.replace(oversized.rfind("0 \n"), 1, "70000 4 4 4");
    // Promises three indices but supplies two. The list keeps {4, 5}; the run at 1 with count 2
    // would end at 3 and is cleared, while the run at 0 with count 1 still fits.
    std::string short_ = Table({{0, 0, 0, 1}, {0, 1, 1, 2}}, {});
    short_.replace(short_.rfind("0 \n"), 1, "3 4 5");
    // In the first case the run 1 + 3 ends at 4 and the run 60000 + 2 ends at 60002, both past a
    // list of two, so one warning counts two cleared entries. In the refused cases the list is
    // empty, so even the run 0 + 1 passes its end and a second warning follows.
    const Text texts[] = {
        {"runs past the list end",
         Table({{0, 0, 0, 1}, {0, 1, 1, 3}, {2, 4, 60000, 2}}, {5, 6}),
         {5, 6},
         1,
         {"2 animation mappings pass the end of the index list (2); cleared"}},
        {"negative length",
         negative,
         {},
         0,
         {"animation index list length -3 is outside 0..65535; list refused",
          "1 animation mappings pass the end of the index list (0); cleared"}},
        {"oversized length",
         oversized,
         {},
         0,
         {"animation index list length 70000 is outside 0..65535; list refused",
          "1 animation mappings pass the end of the index list (0); cleared"}},
        {"fewer indices than the length",
         short_,
         {4, 5},
         1,
         {"1 animation mappings pass the end of the index list (2); cleared"}},
    };
    for (const Text& t : texts)
    {
        // The log keeps growing over the cases; remembering its size lets each case look at its
        // own lines alone.
        const size_t before = Log().size();
        CBaseCharacterTemplate item(71, "damaged", nullptr);
        item.SetDefaults();
        ReadSection(item, "animations\n" + t.table + "end-animations\n");
        EXPECT_EQ(item.AnimationIndexList, t.list) << t.name;
        EXPECT_EQ(item.GetAnimationMapping(0, 0).count, t.keptCount) << t.name;
        for (int32_t set = 0; set < CBaseCharacterTemplate::kAnimationSets; ++set)
        {
            for (int32_t kind = 0; kind < CBaseCharacterTemplate::kAnimationKinds; ++kind)
            {
                const auto entry = item.GetAnimationMapping(set, kind);
                // A run with a count must end within the list. An empty entry reads nothing, so
                // the comparison allows its first value one place more.
                EXPECT_LE(size_t(entry.first) + entry.count,
                          item.AnimationIndexList.size() + (entry.count == 0))
                    << t.name;
            }
        }
        const std::string log = Log().substr(before);
        for (const char* warning : t.warnings)
            EXPECT_EQ(Count(log, warning), 1u) << t.name << "\n" << log;
        // Comparing the number of "Warning!" marks with the expected messages catches any extra
        // warning as well.
        EXPECT_EQ(Count(log, "Warning!"), t.warnings.size()) << t.name << "\n" << log;
        // PickAnimation takes the kind first and then the set, the reverse of GetAnimationMapping,
        // so this asks for set 0 kind 1. That entry is cleared or empty in each case and must
        // answer -1; the pick is repeated because its answer can vary.
        for (int32_t i = 0; i < 20; ++i)
            EXPECT_EQ(item.PickAnimation(1, 0), -1) << t.name;
    }
}

// A pick gives a slot of the run that exists, or -1. The test checks both sides: no pick may fall
// outside the allowed slots, and over many picks each allowed one must turn up.
TEST_F(CharacterTemplateTest, PickAnimationAnswersOnlySlotsOfTheRun)
{
    using namespace charactertemplatetest;
    CBaseCharacterTemplate item(71, "pick", nullptr);
    item.SetDefaults();
    // Slots 0, 2 and 3 exist; the index list also names 9 (no slot) and 1 (an empty place).
    ReadSection(item, std::string(kSection) +
                          Table({{0, 0, 0, 1}, {0, 1, 1, 2}, {4, 7, 3, 1}, {5, 8, 4, 1}}, {2, 0, 3, 9, 1}) +
                          "end-animations\n");
    // Here kind comes before set, in the argument order of PickAnimation, while the table entries
    // above put the set first.
    struct Case
    {
        int32_t kind;
        int32_t set;
        std::vector<int32_t> allowed;
    };
    // Kind 1 of set 0 covers places 1 and 2 of the list, slots 0 and 3. Kind 7 of set 4 reaches
    // the index 9 and kind 8 of set 5 the index 1, neither of which has a slot, so both give -1.
    // Kind 2 is an empty entry, and the second row lies just outside the table on each side.
    const Case cases[] = {
        {0, 0, {2}},   {1, 0, {0, 3}}, {7, 4, {-1}},  {8, 5, {-1}},  {2, 0, {-1}},
        {-1, 0, {-1}}, {242, 0, {-1}}, {0, -1, {-1}}, {0, 11, {-1}},
    };
    for (const Case& c : cases)
    {
        std::vector<bool> seen(c.allowed.size(), false);
        // The pick varies, so one call proves little. If both slots of a run were equally likely,
        // 64 picks would miss one of them about once in 2^63 runs.
        for (int32_t i = 0; i < 64; ++i)
        {
            const int32_t slot = item.PickAnimation(c.kind, c.set);
            const auto at = std::find(c.allowed.begin(), c.allowed.end(), slot);
            // This must stop the test, because an answer outside the list would make the index
            // into seen below run past its end.
            ASSERT_NE(at, c.allowed.end()) << "kind " << c.kind << " set " << c.set << " gave " << slot;
            seen[size_t(at - c.allowed.begin())] = true;
        }
        for (bool s : seen)
            EXPECT_TRUE(s) << "kind " << c.kind << " set " << c.set << ": every slot of the run comes up";
    }
}

TEST_F(CharacterTemplateTest, MappingOperationsKeepRunsApartAndSortByNameIgnoringCase)
{
    CBaseCharacterTemplate item(71, "ops", nullptr);
    item.SetDefaults();
    std::string text = "animations\n";
    // Slots 0 and 3 as well as 1 and 4 differ in case alone, which lets the sort below show what
    // it does with names it counts as equal.
    const char* names[] = {"b", "Walk", "a", "B", "walk", "idle"};
    for (int32_t i = 0; i < 6; ++i)
        text += "  slot\t" + std::to_string(i) + "\n    Name\t" + names[i] + "\n  end-slot\n";
    // The section goes straight from the slots to its end; it may leave out the mapping table, and
    // the runs are then built by hand.
    ReadSection(item, text + "end-animations\n");
    ASSERT_EQ(item.GetAnimationSlots().GetCount(), 6);

    item.BeginAnimationMapping(0, 3);
    for (int32_t slot : {0, 1, 2, 3, 4})
        item.AddAnimationToMapping(0, 3, slot);
    // Starting a second run fixes the end of the first: set 0 kind 3 holds places 0 to 4 and set 2
    // kind 9 takes place 5. A further index for the first run would land behind place 5, which is
    // not next to its own.
    item.BeginAnimationMapping(2, 9);
    item.AddAnimationToMapping(2, 9, 5);
    // The first run no longer ends the list: nothing is added to it.
    item.AddAnimationToMapping(0, 3, 5);
    EXPECT_EQ(item.GetAnimationMapping(0, 3).count, 5);
    EXPECT_EQ(item.AnimationIndexList.size(), 6u);
    // Outside the table nothing is touched.
    item.BeginAnimationMapping(11, 0);
    item.AddAnimationToMapping(-1, 0, 1);
    item.AddAnimationToMapping(0, 242, 1);
    // Set 11 and kind 242 are each one past the last valid value, and set -1 one before the first.
    EXPECT_EQ(item.AnimationIndexList.size(), 6u);

    // Each run is sorted within its own places, so the first values and counts stay valid. Equal
    // names keep their earlier order: b (slot 0) stays before B (slot 3), and Walk (1) before walk
    // (4).
    item.SortAnimationMappings();
    EXPECT_EQ(RunOf(item, 0, 3), (std::vector<uint16_t>{2, 0, 3, 1, 4})) << "a, b, B, Walk, walk";
    EXPECT_EQ(RunOf(item, 2, 9), (std::vector<uint16_t>{5}));

    // Removing slot 1 renumbers the list; the removed slot becomes 0.
    ASSERT_TRUE(item.RemoveAnimationSlot(1));
    // Compacting closes the gap: slots 2, 3, 4 and 5 become 1, 2, 3 and 4. The run {2, 0, 3, 1, 4}
    // turns into {1, 0, 2, 0, 3}; its count stays at five, so it now lists slot 0 twice.
    item.CompactAnimationSlots();
    EXPECT_EQ(RunOf(item, 0, 3), (std::vector<uint16_t>{1, 0, 2, 0, 3}));
    EXPECT_EQ(RunOf(item, 2, 9), (std::vector<uint16_t>{4}));

    // List and counts have to go together, since a count left behind would point into an empty
    // list.
    item.ClearAnimationMappings();
    EXPECT_TRUE(item.AnimationIndexList.empty());
    EXPECT_EQ(item.GetAnimationMapping(0, 3).count, 0);
    EXPECT_EQ(item.PickAnimation(3, 0), -1);
}

namespace charactertemplatetest
{
Matrix Translated(float x, float y, float z)
{
    return meshobjectfixture::Translation(CVector3(x, y, z));
}

// The upper three rows must equal those of the identity and the fourth row carries the shift. With
// 0, 0, 0 this serves as the check for an identity matrix.
void ExpectTranslation(const Matrix& m, float x, float y, float z, const char* what)
{
    for (int32_t r = 0; r < 3; ++r)
    {
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f) << what;
    }
    EXPECT_FLOAT_EQ(m.m[3][0], x) << what;
    EXPECT_FLOAT_EQ(m.m[3][1], y) << what;
    EXPECT_FLOAT_EQ(m.m[3][2], z) << what;
}

// Gives the opening colour tag and the text without a closing tag, so it can be searched for as
// the start of a longer log line.
std::string Coloured(int32_t colour, const char* text)
{
    const ConsoleRgb rgb = GetConsoleColourRgb(colour);
    // The tag takes 22 characters and the ending null when each colour part has two hex digits,
    // which fits in 40.
    char open[40];
    std::snprintf(open, sizeof(open), "<font color=\"#%02X%02X%02X\">", rgb.red, rgb.green, rgb.blue);
    return open + std::string(text);
}
} // namespace charactertemplatetest

// UpdateProperties turns bone names into node indices and keeps the inverse of each bone's base
// pose. A bone that is not named or not found gets index -1 and an identity matrix.
TEST_F(CharacterTemplateTest, BonesResolveWithTheirBasePoseInverses)
{
    using namespace charactertemplatetest;
    m_character->UpdateProperties();
    EXPECT_EQ(std::vector<int32_t>(std::begin(m_character->BodyBoneIndices),
                                   std::end(m_character->BodyBoneIndices)),
              (std::vector<int32_t>{1, 2, 3, 6, 7}));
    EXPECT_EQ(m_character->FootBoneIndices[0], 8);
    EXPECT_EQ(m_character->FootBoneIndices[1], 9);
    // The inverse shifts the other way: a left foot resting at (1, 0, 1) gives (-1, 0, -1).
    ExpectTranslation(m_character->FootBindInverse[0], -1.0f, 0.0f, -1.0f, "left foot");
    ExpectTranslation(m_character->FootBindInverse[1], 1.0f, 0.0f, -1.0f, "right foot");
    EXPECT_EQ(m_character->BeingBoneIndex, -1) << "no Being bone named";
    ExpectTranslation(m_character->BeingBindInverse, 0.0f, 0.0f, 0.0f, "no Being bone");

    CTextProperty::AssignText(m_character->Being_bone_name, "glowa");
    m_character->UpdateProperties();
    // The new name takes effect with the second UpdateProperties. The bone sits 17 units up, so
    // its inverse moves down by 17.
    EXPECT_EQ(m_character->BeingBoneIndex, 4);
    ExpectTranslation(m_character->BeingBindInverse, 0.0f, -17.0f, 0.0f, "Being bone");

    // A skeleton without the chest, the right foot or the named Being bone.
    CBaseCharacterTemplate* sparse = AddCharacterTemplate(
        73, "sparse_int", false, {{"Root", {0, 0, 0}}, {"jnt_brzuch", {0, 8, 0}}, {"L__stopa", {2, 0, 0}}});
    CTextProperty::AssignText(sparse->Being_bone_name, "nowhere");
    // "nowhere" is a name that matches no node, which must end the same way as having no name at
    // all.
    sparse->UpdateProperties();
    // Missing bones keep their places in the array as -1, so the found jnt_brzuch stays at
    // position 0 with node index 1.
    EXPECT_EQ(std::vector<int32_t>(std::begin(sparse->BodyBoneIndices), std::end(sparse->BodyBoneIndices)),
              (std::vector<int32_t>{1, -1, -1, -1, -1}));
    EXPECT_EQ(sparse->FootBoneIndices[0], 2);
    EXPECT_EQ(sparse->FootBoneIndices[1], -1);
    ExpectTranslation(sparse->FootBindInverse[0], -2.0f, 0.0f, 0.0f, "sparse left foot");
    ExpectTranslation(sparse->FootBindInverse[1], 0.0f, 0.0f, 0.0f, "missing right foot");
    EXPECT_EQ(sparse->BeingBoneIndex, -1);
}

TEST_F(CharacterTemplateTest, BasePoseComesFromAnotherCharacterTemplateOnly)
{
    using namespace charactertemplatetest;
    CBaseCharacterTemplate* pose = AddCharacterTemplate(74, "tpose_int", false);
    CBaseCharacterTemplate* posed = AddCharacterTemplate(75, "posed_int", false);
    // posed_int names a pose template itself, and this is the template that the "posed_int" case
    // below expects to be refused.
    CTextProperty::AssignText(posed->TPose_Template, "hero_int");
    CMeshNode* nodes = m_character->GetMeshData()->GetNodes();
    // The left foot binds differ by 2 in height. Own bind times the inverse of the pose bind gives
    // (-1, 0, -1) - (-1, -2, -1) = (0, 2, 0), the base matrix expected at the end.
    nodes[8].bindMatrix = Translated(-1.0f, 0.0f, -1.0f);
    pose->GetMeshData()->GetNodes()[8].bindMatrix = Translated(-1.0f, -2.0f, -1.0f);
    // A recognisable value for a base matrix. A refused update must leave it alone, and the
    // accepted one must replace it with the identity.
    const Matrix kept = Translated(5.0f, 5.0f, 5.0f);
    nodes[3].spareMatrix = kept;

    struct Case
    {
        const char* poseName;
        const char* line;
        int32_t colour;
        bool updated;
    };
    // The accepted case has to stay last: it changes the base matrices and the mesh name, which
    // the refused cases before it expect untouched. An own name is refused in either case of
    // letters, and having no name gives no log line at all.
    const Case cases[] = {
        {nullptr, nullptr, 0, false},
        {"hero_int", "Template hero_int: base pose template is wrong", COLOR_RED, false},
        {"HERO_INT", "Template hero_int: base pose template is wrong", COLOR_RED, false},
        {"nobody", "Template hero_int: can't find base pose template", COLOR_RED, false},
        {"crate_int", "Template hero_int: can't find base pose template", COLOR_RED, false},
        {"posed_int", "Template hero_int: can't update base pose", COLOR_RED, false},
        {"tpose_int", "Template hero_int: updating base pose", COLOR_YELLOW, true},
    };
    for (const Case& c : cases)
    {
        const size_t before = Log().size();
        CTextProperty::AssignText(m_character->TPose_Template, c.poseName);
        EXPECT_EQ(m_character->UpdateBasePose(), c.updated) << (c.poseName ? c.poseName : "none");
        const std::string log = Log().substr(before);
        // The search text includes the colour tag, so a right message in the wrong colour fails
        // too.
        if (c.line)
            EXPECT_NE(log.find(Coloured(c.colour, c.line)), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("Template hero_int"), std::string::npos) << log;
        if (!c.updated)
        {
            EXPECT_EQ(std::memcmp(&nodes[3].spareMatrix, &kept, sizeof(kept)), 0) << "own matrices kept";
            EXPECT_STREQ(m_character->GetMeshData()->GetName(), "Box");
        }
    }
    // The base matrix carries this bind onto the pose template's: here a lift by 2.
    ExpectTranslation(nodes[8].spareMatrix, 0.0f, 2.0f, 0.0f, "left foot base matrix");
    ExpectTranslation(nodes[3].spareMatrix, 0.0f, 0.0f, 0.0f, "equal binds give the identity");
    // After a successful update the mesh's name is that of the pose template. OnPropertiesChanged
    // compares against it to tell whether the pose has changed.
    EXPECT_STREQ(m_character->GetMeshData()->GetName(), "tpose_int");
}

// The mesh name stored in the cache records which pose its base matrices were built for. The test
// changes TPose_Template step by step and removes the cache file in between, so that the file's
// existence tells whether it was written again.
TEST_F(CharacterTemplateTest, ChangedPoseTemplateRebuildsThePoseAndRewritesTheCache)
{
    using namespace charactertemplatetest;
    // Skinned skeletons (Root, Bone, Tip), since a cache keeps only those; the pose
    // template's Bone is bound 3 units lower.
    CBaseCharacterTemplate* skinned = AddSkinnedTemplate(80, "skinned_int");
    CBaseCharacterTemplate* pose = AddSkinnedTemplate(81, "skinpose_int");
    // Bone is bound at -1 in the sample and at -4 here, so its base matrix must be a shift of -1 -
    // (-4) = 3 upwards.
    pose->GetMeshData()->GetNodes()[1].bindMatrix = Translated(0.0f, -4.0f, 0.0f);
    const std::filesystem::path cache = m_root / "skinned_int.xbn";
    // The template writes its cache beside the mesh file under the same name with the ending .xbn,
    // which is the path held in cache.
    skinned->SetMeshFileName((m_root / "skinned_int.xsi").string().c_str());
    // Clears the geometry first, so nodes of an earlier read cannot pass for the new ones, and
    // also demands the three nodes of the skeleton.
    const auto reread = [&](CMeshGeometry& into)
    {
        into.Clear();
        return into.ReadXBN(cache.string().c_str()) && into.GetNodeCount() == 3;
    };
    CMeshGeometry cached;

    // Without the flag, nothing happens.
    std::filesystem::remove(cache);
    CTextProperty::AssignText(skinned->TPose_Template, "skinpose_int");
    skinned->OnPropertiesChanged(0);
    EXPECT_FALSE(std::filesystem::exists(cache));

    // The mesh name "Box" differs from "skinpose_int", so the pose is built and the cache written.
    skinned->OnPropertiesChanged(1);
    ASSERT_TRUE(reread(cached));
    EXPECT_STREQ(cached.GetName(), "skinpose_int");
    ExpectTranslation(cached.GetNodes()[1].spareMatrix, 0.0f, 3.0f, 0.0f, "cached base matrix");
    ExpectTranslation(cached.GetNodes()[2].spareMatrix, 0.0f, 0.0f, 0.0f, "equal binds");

    // The same name again: the cache is left alone.
    std::filesystem::remove(cache);
    // The mesh name is already "skinpose_int", equal to the property, so there is nothing to
    // rebuild.
    skinned->OnPropertiesChanged(1);
    EXPECT_FALSE(std::filesystem::exists(cache));

    // A pose that cannot be built: identity and no pose name, written too.
    CTextProperty::AssignText(skinned->TPose_Template, "skinned_int");
    // A template cannot be its own pose. The old matrices belong to another pose and would be
    // wrong to keep, so they are reset, and the cache, removed above, is written once more.
    skinned->OnPropertiesChanged(1);
    ASSERT_TRUE(reread(cached));
    EXPECT_EQ(cached.GetName(), nullptr);
    ExpectTranslation(cached.GetNodes()[1].spareMatrix, 0.0f, 0.0f, 0.0f, "reset base matrix");

    // No pose template and no pose name count as equal.
    CTextProperty::FreeText(skinned->TPose_Template);
    std::filesystem::remove(cache);
    // The failed pose left the mesh without a name and the property is now null as well, so the
    // two match and no file appears.
    skinned->OnPropertiesChanged(1);
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(CharacterTemplateTest, ObjectsComeFromTheRegisteredCharacterMaker)
{
    // Marked as loaded by hand, so that NewObject does not have to read a template file first.
    m_character->SetLoaded(true);
    // NewObject returns a raw pointer that the caller owns.
    std::unique_ptr<CBaseObject> made(m_character->NewObject());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CBaseCharacterObject*>(made.get()), nullptr);
    EXPECT_EQ(made->GetTemplate(), m_character);
    // The object goes while the template it refers to still exists.
    made.reset();

    // A template whose file cannot be read stays unloaded and makes nothing.
    CBaseCharacterTemplate unreadable(76, "unreadable", "scenes\\missing.tmpdata");
    unreadable.SetDefaults();
    EXPECT_EQ(unreadable.NewObject(), nullptr);

    // In this style GoogleTest starts the test program anew for the death check instead of
    // carrying on in a forked copy, which is the sounder choice when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exception leaving a noexcept function ends in std::terminate. Without noexcept it would
    // escape the statement, which GoogleTest reports as a failed death test and not as a death.
    EXPECT_DEATH(
        []() noexcept
        {
            // Built without id, name or SetDefaults, which is the state NewObject must refuse.
            CBaseCharacterTemplate bare;
            bare.NewObject();
        }(),
        "Exception: Not initialised base-character template used");
}

TEST_F(CharacterTemplateTest, DefaultsAreTheCharactersOwn)
{
    // No file is involved, so the values below come from construction and SetDefaults alone.
    CBaseCharacterTemplate item(77, "defaults", nullptr);
    item.SetDefaults();
    // Values are converted to float so that flags, integers and floats can share one table.
    struct Case
    {
        const char* name;
        float value;
        float expected;
    };
    const Case cases[] = {
        {"Is_tile", float(item.Is_tile), 0.0f},
        {"Collision_Type", float(item.Collision_Type), 4.0f},
        {"Bounce", item.Bounce, 0.0001f},
        {"Receive_dynamic_shadows", float(item.Receive_dynamic_shadows), 0.0f},
        {"Dynamic_shadow", float(item.Dynamic_shadow), 1.0f},
        {"Never_blend_automatically", float(item.Never_blend_automatically), 1.0f},
        {"Group_membership_allowed", float(item.Group_membership_allowed), 1.0f},
        {"Battle_group_membership_allowed", float(item.Battle_group_membership_allowed), 1.0f},
        {"Mass (the mesh's own)", item.Mass, 10.0f},
        {"Turn_speed", item.Turn_speed, 360.0f},
        {"Jump_B_start_angle", item.Jump_B_start_angle, -45.0f},
        {"Jump_Up_gravity", item.Jump_Up_gravity, 9.8f},
        {"Jump_run_B_velocity", item.Jump_run_B_velocity, 7.0f},
        {"can_jump", float(item.can_jump), 1.0f},
        {"can_roll", float(item.can_roll), 1.0f},
        {"Head_rotation_scale w", item.Head_rotation_scale[3], 1.0f},
        {"WallIn_Delay", item.WallIn_Delay, 0.1f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.value, c.expected) << c.name;
    EXPECT_EQ(item.GetType() & TYPE_BASE_CHARACTER, uint32_t(TYPE_BASE_CHARACTER));
    EXPECT_STREQ(item.JawsDown_bone_name, "Wlosy");
    EXPECT_STREQ(item.No_targeting_keys_string, "+Lower_body glowa R_dlon L_dlon");
    EXPECT_EQ(item.TPose_Template, nullptr);
    EXPECT_FLOAT_EQ(item.JawProceduralParams.w, 1.0f);
    // Bone indices stay at -1 until UpdateProperties has looked the names up.
    EXPECT_EQ(item.BeingBoneIndex, -1);
}

// The list of the template file: its entries after the mesh template's, the "a" lines at
// their places and no line for the group headers.
TEST_F(CharacterTemplateTest, VariableListWritesNameHeadersAndReadsHeapStrings)
{
    const CPropertyList* list = m_character->GetPropertyList();
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    // Follows the linked list from its head, so the names come in list order, which is also the
    // order of the lines in the file.
    for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
        names.push_back(d->GetName());
    // The count includes the group headers and the "a" entries. The fixed positions below depend
    // on it: adding or moving a property shifts the ones after it.
    ASSERT_EQ(names.size(), 110u);
    EXPECT_EQ(names[0], "Character_template_properties");
    EXPECT_EQ(names[19], "a");
    EXPECT_EQ(names[25], "TPose_Template");
    EXPECT_EQ(names[53], "can_jump");
    EXPECT_EQ(names[109], "Wall_Idle_Targeting_Time");
    EXPECT_EQ(std::count(names.begin(), names.end(), "a"), 11);

    const std::string path = PathOf("variables.txt");
    CTextProperty::AssignText(m_character->Being_bone_name, "Bip01");
    ASSERT_TRUE(m_character->SaveToFile(path.c_str()));
    const std::string text = ReadFile(path);
    EXPECT_EQ(Count(text, "    a \r\n"), 11u) << text;
    EXPECT_NE(text.find("    Visibility_check_interval 1.000000\r\n    a \r\n    Throw_speed 10.000000\r\n"),
              std::string::npos)
        << text;
    // The headers are entries of the list, as names[0] shows, yet their names may not occur
    // anywhere in the saved text.
    for (const char* group :
         {"Character_template_properties", "Character_template_ranges", "Character_animation", "Sound_ranges",
          "Character_Ragdoll_Physics", "Character_template_movement"})
        EXPECT_EQ(text.find(group), std::string::npos) << group;
    EXPECT_NE(text.find("    Being_bone_name Bip01\r\n"), std::string::npos);
    EXPECT_NE(text.find("    JawsDown_bone_name Wlosy\r\n"), std::string::npos);
    EXPECT_NE(text.find("    Jump_B_start_angle -45.000000\r\n"), std::string::npos) << text;

    CBaseCharacterTemplate read(78, "read", nullptr);
    read.SetDefaults();
    // Gives the property an earlier text, so the read has something to drop when the key comes
    // without a value.
    CTextProperty::AssignText(read.Head_bone_name, "old");
    // Names three variables. Those not mentioned keep their defaults, as Jump_Up_gravity shows
    // with 9.8.
    WriteFile(path, "    Being_bone_name Hips\n    Head_bone_name\n    Turn_speed 90\nend-variables\n");
    ASSERT_TRUE(read.LoadFromFile(path.c_str()));
    EXPECT_STREQ(read.Being_bone_name, "Hips");
    EXPECT_EQ(read.Head_bone_name, nullptr) << "nothing after the key leaves no text";
    EXPECT_FLOAT_EQ(read.Turn_speed, 90.0f);
    EXPECT_FLOAT_EQ(read.Jump_Up_gravity, 9.8f);
}

// The jaw pose is the "dialog-bones" clip's curve of the jaw bone at its last key; without
// a jaw bone named, or without the slot, it stays the identity.
TEST_F(CharacterTemplateTest, JawPoseIsTheEndOfTheDialogBonesCurve)
{
    // The clip is filled in by hand here; the slots read later name the same "jaw_talk" and must
    // get this very object.
    CAnimationClip* clip = gAnimationManager->LoadAnimation("jaw_talk", false, nullptr);
    ASSERT_NE(clip, nullptr);
    CAnimationCurve curve;
    // The curve is found by bone name, and "Wlosy" is the default of JawsDown_bone_name.
    curve.SetName("Wlosy");
    curve.rotationKeyCount = 2;
    curve.positionKeyCount = 1;
    // The curve's counts divide this array: first two rotation keys, at times 0 and 0.8, then one
    // position key. The first number of each key is its time.
    clip->keys = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.8f, 30.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.5f, 0.0f}};
    clip->curves = {curve};
    // Longer than the last key at 0.8, so the clip's end and the curve's last key are different
    // times.
    clip->length = 1.0f;
    CAnimTransform expected;
    curve.Sample(expected, 0.8f, clip->keys.data(), false, clip->length);
    // The identity has w = 1. If the sampled rotation lay too close to it, the cases with and
    // without a jaw pose could not be told apart.
    ASSERT_LT(expected.w, 0.99f);

    struct Case
    {
        const char* name;
        const char* variables;
        const char* slotName;
        bool sampled;
    };
    // The second case writes the bone's key with nothing after it, which removes the default name;
    // the third keeps the name but calls the slot "talk".
    const Case cases[] = {
        {"jaw bone and slot", "", "dialog-bones", true},
        {"no jaw bone", "    JawsDown_bone_name\n", "dialog-bones", false},
        {"no dialog-bones slot", "", "talk", false},
    };
    for (const Case& c : cases)
    {
        // The file is written anew for each case, with the variables and the slot name inserted
        // into otherwise equal text.
        WriteFile(m_root / "scenes" / "talker.tmpdata",
                  std::string("template\n    Type 72\n    Name talker\n    Version 1\n    Format_version 6\n"
                              "    Has_geometry 0\n") +
                      c.variables + "  end-variables\nanimations\n  slot\t0\n    Name\t" + c.slotName +
                      "\n    File\tjaw_talk\n  end-slot\nend-animations\nmeshes\nmeshes-end\n");
        CBaseCharacterTemplate talker(90, "talker", "scenes\\talker.tmpdata");
        talker.SetDefaults();
        talker.ReadTemplateSections();
        ASSERT_TRUE(talker.IsLoaded()) << c.name;
        // Same pointer, so the jaw pose is computed from the keys set above.
        ASSERT_EQ(talker.GetSlotClip(0), clip) << c.name;
        const CAnimTransform& jaw = talker.JawProceduralParams;
        // A default CAnimTransform is the identity, the value expected when nothing is sampled.
        const CAnimTransform want = c.sampled ? expected : CAnimTransform();
        EXPECT_FLOAT_EQ(jaw.w, want.w) << c.name;
        EXPECT_FLOAT_EQ(jaw.x, want.x) << c.name;
        EXPECT_FLOAT_EQ(jaw.ty, want.ty) << c.name;
    }
}

// Slots shared with a set another template loaded are not read again; the table is still
// the template's own.
TEST_F(CharacterTemplateTest, SharedSlotsTakeOnlyTheTableFromTheSection)
{
    using namespace charactertemplatetest;
    // The engine mode is a global, so it is saved here and put back at the end for the tests that
    // follow.
    const int32_t savedMode = gEngineMode;
    gEngineMode = ENGINE_LOCAL_GAME;
    {
        // The block ends the life of both templates before the mode is put back.
        CBaseCharacterTemplate first(71, "first", nullptr);
        first.SetDefaults();
        CTextProperty::AssignText(first.Animation_sharing_group_id, "crew");
        ReadSection(first, "animations\n  slot\t0\n    Name\ta\n  end-slot\n" + Table({{0, 0, 0, 1}}, {0}) +
                               "end-animations\n");
        CBaseCharacterTemplate second(72, "second", nullptr);
        second.SetDefaults();
        // Differs from the first group id in case alone, and must still join the same set.
        CTextProperty::AssignText(second.Animation_sharing_group_id, "CREW");
        // The slots z and v have to be passed over to reach the table: they are neither added nor
        // do they replace the shared slot, which keeps its count of 1 and the name "a".
        ReadSection(second,
                    "animations\n  slot\t0\n    Name\tz\n  end-slot\n  vslot\t2\n    Name\tv\n  end-slot\n" +
                        Table({{0, 1, 0, 2}}, {0, 0}) + "end-animations\n");
        // Compares addresses: both templates hold the very same array, not equal copies.
        EXPECT_EQ(&second.GetAnimationSlots(), &first.GetAnimationSlots());
        ASSERT_EQ(second.GetAnimationSlots().GetCount(), 1);
        EXPECT_STREQ(second.GetAnimationSlotName(0), "a");
        EXPECT_EQ(second.GetAnimationMapping(0, 1).count, 2);
        // The mappings do not mix: the first template's entry for kind 0 is absent from the
        // second, and reading the second leaves the first one's run in place.
        EXPECT_EQ(second.GetAnimationMapping(0, 0).count, 0);
        EXPECT_EQ(first.GetAnimationMapping(0, 0).count, 1);
    }
    gEngineMode = savedMode;
}
