// Reading the variables text: which key words count as text (a control character anywhere
// in a key skips its line, other bytes are kept), the end word, and a key looked up through
// a chain of lists, the root first, however long the chain.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "files/FileLog.h"
#include "files/InputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"

namespace variablestextreadtest
{
struct Values
{
    int32_t value[4] = {};
};

// Writes the text to a file of its own and reads it into values through the list.
bool ReadText(const CPropertyList& list, Values& values, const std::string& text)
{
    TempFolder folder("variablestextread");
    if (!folder.Made())
        return false;
    const std::string path = (folder.Path() / "values.txt").string();
    WriteFileBytes(path, text);
    CInputFile in;
    if (!in.Open(path.c_str(), false))
        return false;
    return list.ReadVariables(&values, in);
}

TEST(VariablesTextReadTest, KeysWithControlCharactersSkipTheirLineAndOtherBytesAreKept)
{
    CPropertyList list;
    list.Append(new CIntProperty("Alpha"))->Place(offsetof(Values, value[0]));
    list.Append(new CIntProperty("Beta"))->Place(offsetof(Values, value[1]));
    list.Append(new CIntProperty("G\xC3\xA9nial"))->Place(offsetof(Values, value[2]));
    list.Append(new CIntProperty("Tab"))->Place(offsetof(Values, value[3]));

    struct Case
    {
        const char* what;
        std::string text;
        // Alpha, Beta, the accented key, Tab after the read (each starts at -1).
        int32_t expected[4];
        bool reported;
        bool ended;
    };
    const std::string end = "end-variables\r\n";
    const Case cases[] = {
        {"plain keys, CR LF and LF lines",
         "    Alpha 1\r\n\tBeta 2\nTab\t4\r\n" + end,
         {1, 2, -1, 4},
         false,
         true},
        {"bytes above 127 are text", "    G\xC3\xA9nial 3\r\n" + end, {-1, -1, 3, -1}, false, true},
        {"control character first",
         std::string("    \x01"
                     "Alpha 1\r\n    Beta 2\r\n") +
             end,
         {-1, 2, -1, -1},
         true,
         true},
        {"control character inside",
         std::string("    Al\x02pha 1\r\n    Beta 2\r\n") + end,
         {-1, 2, -1, -1},
         true,
         true},
        {"control character last",
         std::string("    Alpha\x1F 1\r\n    Beta 2\r\n") + end,
         {-1, 2, -1, -1},
         true,
         true},
        {"DEL inside", std::string("    Al\x7Fpha 1\r\n    Beta 2\r\n") + end, {-1, 2, -1, -1}, true, true},
        {"a key at the end of the input", "    Alpha 1\r\n    Beta", {1, 0, -1, -1}, false, false},
        {"the end word is whole",
         "    Alpha 1\r\nend-variablesX 5\r\n    Beta 2\r\nend-variable\r\n" + end,
         {1, 2, -1, -1},
         false,
         true},
        {"the end word ends the text",
         "    Alpha 1\r\n" + end + "    Beta 2\r\n",
         {1, -1, -1, -1},
         false,
         true},
    };
    for (const Case& c : cases)
    {
        Values values;
        for (int32_t& v : values.value)
            v = -1;
        CFileLogCapture log;
        EXPECT_EQ(ReadText(list, values, c.text), c.ended) << c.what;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(values.value[i], c.expected[i]) << c.what << ", value " << i;
        EXPECT_EQ(log.Contains("characters that are not text"), c.reported) << c.what << ": " << log.Text();
    }
}

TEST(VariablesTextReadTest, ChainLookupsFindTheRootMostListOfAName)
{
    // Chains shorter and longer than any fixed walk depth; every list names "Own_<n>" and
    // "Shared", and every third list also "Third".
    for (const int depth : {1, 2, 15, 16, 17, 40})
    {
        std::vector<std::unique_ptr<CPropertyList>> lists;
        for (int n = 0; n < depth; ++n)
        {
            lists.push_back(std::make_unique<CPropertyList>());
            CPropertyList& list = *lists.back();
            if (n > 0)
                list.SetParent(lists[n - 1].get());
            char name[32];
            std::snprintf(name, sizeof(name), "Own_%d", n);
            list.Append(new CIntProperty(name));
            list.Append(new CIntProperty("Shared"));
            if (n % 3 == 2)
                list.Append(new CIntProperty("Third"));
        }
        const CPropertyList& leaf = *lists.back();
        Values values;
        for (int n = 0; n < depth; ++n)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "Own_%d", n);
            void* base = &values;
            EXPECT_EQ(leaf.FindProperty(name, base), lists[n]->GetHead()) << name << ", depth " << depth;
            EXPECT_EQ(base, &values);
        }
        void* base = &values;
        EXPECT_EQ(leaf.FindProperty("Shared", base), lists[0]->GetHead()->GetNext()) << "depth " << depth;
        EXPECT_EQ(leaf.FindProperty("Third", base), depth > 2 ? lists[2]->GetTail() : nullptr)
            << "depth " << depth;
        EXPECT_EQ(leaf.FindProperty("Missing", base), nullptr) << "depth " << depth;
    }
}
} // namespace variablestextreadtest
