// Where the schemas put their variables: every variable that takes room lies on a member of
// its own and inside its class, and no two variables of a class and its bases overlap, so
// reading a file can never write over a field the schema does not describe.
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace schemaplacementtest
{
// Holds two layout checks over the lists BuildPropertySchemas fills, plus a helper that labels
// failures as "Class::Variable". The first check looks up each descriptor with a size in the
// recorded placements and compares its start and end with that member and its class. The second
// gathers the byte ranges of a list and its parents, sorts them and compares neighbours. Both
// tests build the schemas themselves, so neither needs the other to run first.
std::string Where(SchemaClass schemaClass, const CPropertyDescriptor* descriptor)
{
    return std::string(GetSchemaClassName(schemaClass)) + "::" + descriptor->GetName();
}
} // namespace schemaplacementtest

TEST(SchemaPlacementTest, EveryVariableCoversItsOwnMemberInsideItsClass)
{
    using schemaplacementtest::Where;
    BuildPropertySchemas();
    // Keyed by descriptor address, so variables that share a name in different classes stay apart.
    std::unordered_map<const CPropertyDescriptor*, SchemaMemberPlacement> placed;
    for (const SchemaMemberPlacement& placement : GetSchemaMemberPlacements())
        placed[placement.descriptor] = placement;

    int32_t checked = 0;
    for (int32_t i = 0; i < kSchemaClassCount; ++i)
    {
        const auto schemaClass = static_cast<SchemaClass>(i);
        for (const CPropertyDescriptor* descriptor = GetSchemaList(schemaClass).GetHead(); descriptor;
             descriptor = descriptor->GetNext())
        {
            // Headings and separators take no room.
            if (descriptor->GetSize() == 0)
                continue;
            const auto found = placed.find(descriptor);
            // Fatal, because the next line would otherwise read through the end iterator.
            ASSERT_NE(found, placed.end()) << Where(schemaClass, descriptor) << " is placed on no member";
            const SchemaMemberPlacement& member = found->second;
            // The start must match exactly, while the end may fall short of the member's end: 4
            // bytes at offset 8 end at 12, which fits a member of 4 or more.
            EXPECT_EQ(descriptor->GetOffset(), member.memberOffset) << Where(schemaClass, descriptor);
            EXPECT_LE(descriptor->GetEnd(), member.memberOffset + member.memberSize)
                << Where(schemaClass, descriptor) << " reaches past its member";
            EXPECT_GT(member.classSize, 0) << Where(schemaClass, descriptor);
            EXPECT_LE(descriptor->GetEnd(), member.classSize)
                << Where(schemaClass, descriptor) << " lies outside its class";
            ++checked;
        }
    }
    // Keeps the test from passing on empty lists, where the loop would compare nothing.
    EXPECT_GT(checked, 300);
}

TEST(SchemaPlacementTest, NoTwoVariablesOfAClassAndItsBasesOverlap)
{
    using schemaplacementtest::Where;
    BuildPropertySchemas();
    struct Range
    {
        int32_t begin;
        int32_t end;
        const CPropertyDescriptor* descriptor;
    };
    for (int32_t i = 0; i < kSchemaClassCount; ++i)
    {
        const auto schemaClass = static_cast<SchemaClass>(i);
        std::vector<Range> ranges;
        for (const CPropertyList* list = &GetSchemaList(schemaClass); list; list = list->GetParent())
        {
            for (const CPropertyDescriptor* descriptor = list->GetHead(); descriptor;
                 descriptor = descriptor->GetNext())
            {
                // A heading's empty range covers no bytes and would only disturb the comparison of
                // neighbours.
                if (descriptor->GetSize() > 0)
                    ranges.push_back({descriptor->GetOffset(), descriptor->GetEnd(), descriptor});
            }
        }
        // Once sorted by start, comparing neighbours is enough: if two ranges overlap, some
        // adjacent pair does too. For 0-8, 4-6 and 7-9 the first pair fails, as 8 is past 4.
        std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
        for (size_t at = 1; at < ranges.size(); ++at)
        {
            // Ends are exclusive, so ranges that touch, such as 0-4 and 4-8, pass.
            EXPECT_LE(ranges[at - 1].end, ranges[at].begin)
                << Where(schemaClass, ranges[at - 1].descriptor) << " overlaps "
                << ranges[at].descriptor->GetName();
        }
    }
}
