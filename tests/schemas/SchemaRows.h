// A class's own entries as a table of rows, checked against its variable list: key, kind,
// attribute, the default's text and an identifier's list number; the lines a default object
// writes for them and lines with a value unlike every default.
#pragma once

#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace schemarows
{
struct SchemaRow
{
    const char* key;
    int32_t kind;
    int32_t flags;
    // The default as written; null for an entry that is never written (a group or name
    // header, a block marker).
    const char* value;
    // The identifier list of an identifier; -1 for other kinds.
    int32_t identifierList;
};

// The end of the furthest member the lists above this one place.
inline int32_t ParentMembersEnd(const CPropertyList& list)
{
    int32_t end = 0;
    for (const CPropertyList* parent = list.GetParent(); parent; parent = parent->GetParent())
    {
        for (const CPropertyDescriptor* d = parent->GetHead(); d; d = d->GetNext())
        {
            if (d->GetKind() != PROPERTY_GROUP && d->GetKind() != PROPERTY_SEPARATOR && d->GetEnd() > end)
                end = d->GetEnd();
        }
    }
    return end;
}

// Each descriptor of the list (own entries only) against its row, in order; every value
// member lies at or after the end of the one before, the first after the parents' members.
inline void ExpectRows(const CPropertyList& list, const std::vector<SchemaRow>& rows)
{
    ASSERT_EQ(list.GetCount(), static_cast<int32_t>(rows.size()));
    int32_t previousEnd = ParentMembersEnd(list);
    EXPECT_GT(previousEnd, 0);
    size_t i = 0;
    for (const CPropertyDescriptor* d = list.GetHead(); d && i < rows.size(); d = d->GetNext(), ++i)
    {
        const SchemaRow& row = rows[i];
        EXPECT_STREQ(d->GetName(), row.key) << "row " << i + 1;
        EXPECT_EQ(d->GetKind(), row.kind) << row.key;
        EXPECT_EQ(d->GetFlags(), row.flags) << row.key;
        if (row.kind == PROPERTY_IDENTIFIER)
        {
            EXPECT_EQ(static_cast<const CIdentifierProperty*>(d)->GetIdentifierList(), row.identifierList)
                << row.key;
        }
        if (d->GetSize() == 0)
            continue;
        EXPECT_GE(d->GetOffset(), previousEnd) << row.key;
        previousEnd = d->GetOffset() + d->GetSize();
    }
    EXPECT_EQ(i, rows.size());
}

// The lines a default object writes for the rows.
inline std::string DefaultLines(const std::vector<SchemaRow>& rows)
{
    std::string text;
    for (const SchemaRow& row : rows)
    {
        if (row.value)
            text += std::string("    ") + row.key + " " + row.value + "\n";
    }
    return text;
}

// The lines of text before the first line of a written row: what the parent lists wrote.
inline std::string LinesBeforeRows(const std::string& text, const std::vector<SchemaRow>& rows)
{
    for (const SchemaRow& row : rows)
    {
        if (row.value == nullptr)
            continue;
        const std::string start = std::string("    ") + row.key + " ";
        if (text.compare(0, start.size(), start) == 0)
            return std::string();
        const size_t at = text.find("\n" + start);
        return at == std::string::npos ? text : text.substr(0, at + 1);
    }
    return text;
}

// A line for every written row with a value unlike its default: flags the other way, ints
// and identifiers counting up from 3 (an identifier above the int range), floats from 0.5
// in steps of 1, vectors 2 3 4 5 (w 6.5 for a vector of another default), strings and
// texts "v" and the row's number. Shader keys stay empty (no shader exists in a test).
inline std::string DistinctLines(const std::vector<SchemaRow>& rows)
{
    std::string text;
    int32_t nextInt = 3;
    float nextFloat = 0.5f;
    int32_t number = 0;
    for (const SchemaRow& row : rows)
    {
        ++number;
        if (row.value == nullptr)
            continue;
        std::string value;
        char printed[48];
        switch (row.kind)
        {
        case PROPERTY_FLAG:
            value = std::string(row.value) == "0" ? "1" : "0";
            break;
        case PROPERTY_INT:
        case PROPERTY_ENUM:
            value = std::to_string(nextInt++);
            break;
        case PROPERTY_IDENTIFIER:
            value = std::to_string(4000000000u + static_cast<uint32_t>(nextInt++));
            break;
        case PROPERTY_FLOAT:
            std::snprintf(printed, sizeof(printed), "%.6f", static_cast<double>(nextFloat));
            nextFloat += 1.0f;
            value = printed;
            break;
        case PROPERTY_SHADER:
            break;
        case PROPERTY_VECTOR:
            value = std::string(row.value) == "2 3 4 5" ? "2 3 4 6.5" : "2 3 4 5";
            break;
        default:
            value = "v" + std::to_string(number);
        }
        text += std::string("    ") + row.key + " " + value + "\n";
    }
    return text;
}
} // namespace schemarows
