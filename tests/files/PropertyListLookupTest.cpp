// Looking a name up in one list through its index: the answer is always the one a walk
// over the list in order gives (the first descriptor of a name), while the index grows
// with every append and after the list is cleared and filled again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"

namespace propertylistlookuptest
{
const CPropertyDescriptor* WalkFor(const CPropertyList& list, const char* name)
{
    for (const CPropertyDescriptor* d = list.GetHead(); d; d = d->GetNext())
        if (std::strcmp(d->GetName(), name) == 0)
            return d;
    return nullptr;
}

std::string NameOf(int i)
{
    // Every seventh name repeats an earlier one, so the list holds duplicates.
    char name[32];
    std::snprintf(name, sizeof(name), "Variable_%d", i % 7 == 6 ? i / 2 : i);
    return name;
}

TEST(PropertyListLookupTest, IndexedLookupsMatchAWalkInOrder)
{
    CPropertyList list;
    unsigned char object[16] = {};
    std::vector<std::string> asked;
    for (int i = 0; i < 200; ++i)
        asked.push_back(NameOf(i));
    asked.push_back("Missing");
    asked.push_back("");
    asked.push_back("variable_1");

    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 150; ++i)
        {
            list.Append(new CIntProperty(NameOf(i).c_str()))->Place(0);
            ASSERT_EQ(list.GetCount(), i + 1);
            // Around every growth of the index, and at the end, every name is checked.
            if ((i & (i + 1)) != 0 && i != 149 && i % 17 != 0)
                continue;
            for (const std::string& name : asked)
            {
                void* base = object;
                EXPECT_EQ(list.FindOwnProperty(name.c_str(), base), WalkFor(list, name.c_str()))
                    << name << " after " << i + 1 << " appends, round " << round;
                EXPECT_EQ(base, object);
            }
        }
        list.Clear();
        EXPECT_EQ(list.GetCount(), 0);
        void* base = object;
        EXPECT_EQ(list.FindOwnProperty("Variable_1", base), nullptr) << "a cleared list knows no name";
    }
}
} // namespace propertylistlookuptest
