// Property descriptors: placement and alignment, parsing and printing of every kind over
// a real object, the string width rule, heap texts and shader references.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "WrittenVariables.h"
#include "files/FileLog.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"

namespace PropertyDescriptorTestData
{
// Room for every kind at offset 8 (the string kind is 60 wide).
struct alignas(8) Object
{
    // Zero fill matters: a text slot has to start as null, since parsing a text frees the one
    // already there, and the offset test expects the bytes ahead of the value to stay 0.
    unsigned char bytes[128] = {};
};

// Not 0, so a value written at the base instead of at the offset is noticed. It is a multiple of
// 8, so Place leaves it unmoved for the kinds parsed here. A string of 60 then fills bytes 8 to
// 67.
constexpr int32_t kValueOffset = 8;

using Maker = std::function<CPropertyDescriptor*()>;

// Each of these helpers returns a factory, not a descriptor, so a case table can be copied freely.
// Each call gives a new raw pointer that the caller owns; the loops below put it in a unique_ptr.
Maker Int()
{
    return [] { return new CIntProperty("v"); };
}
Maker Flag()
{
    return [] { return new CFlagProperty("v"); };
}
Maker Enum()
{
    return [] { return new CEnumProperty("v", nullptr); };
}
Maker Identifier()
{
    return [] { return new CIdentifierProperty("v", 0); };
}
Maker Float()
{
    return [] { return new CFloatProperty("v"); };
}
Maker VectorKind()
{
    return [] { return new CVectorProperty("v"); };
}
Maker String(int32_t width)
{
    // The width is captured by value because the lambda outlives this call.
    return [width] { return new CStringProperty("v", width); };
}
Maker Text()
{
    return [] { return new CTextProperty("v"); };
}
Maker Group()
{
    return [] { return new CGroupProperty("v"); };
}
Maker Separator()
{
    return [] { return new CSeparatorProperty("v"); };
}
Maker Block()
{
    return [] { return new CBlockProperty("v", nullptr); };
}
Maker Shader()
{
    return [] { return new CShaderProperty("v", 0, "FSE"); };
}

// A shader member's size is the installed package operations' package size; none
// installed, it takes no room.
int32_t InstalledPackageSize()
{
    // Asked for at the time of the call, because the hooks are global and may be null. The shader
    // case of the placement test adds the result to 16 to get its expected end.
    const ShaderPackageHooks* hooks = CShaderProperty::GetPackageHooks();
    return hooks ? hooks->packageSize : 0;
}

std::string PrintOf(const CPropertyDescriptor& descriptor, const void* base)
{
    // Starting from a non-empty string shows that Print replaces its output. Kinds that print
    // nothing, such as a group, have to clear it, or "stale" would come back.
    std::string out = "stale";
    descriptor.Print(base, out);
    return out;
}

void FreeTextAt(Object& object)
{
    char* text;
    // The slot is raw bytes, so the pointer is copied out with memcpy instead of being read
    // through a cast.
    std::memcpy(&text, object.bytes + kValueOffset, sizeof(text));
    CTextProperty::FreeText(text);
    // Clears the slot so that the object does not keep a pointer to freed text.
    std::memset(object.bytes + kValueOffset, 0, sizeof(text));
}
} // namespace PropertyDescriptorTestData

TEST(PropertyDescriptorTest, KindCodes)
{
    using namespace PropertyDescriptorTestData;
    struct Case
    {
        Maker make;
        int32_t kind;
    };
    // The codes are written as plain numbers instead of the enumerators, so renumbering the
    // enumeration makes this test fail.
    const Case cases[] = {{VectorKind(), 0}, {Int(), 2},    {Float(), 3},   {String(60), 5},
                          {Flag(), 7},       {Enum(), 9},   {Group(), 11},  {Identifier(), 12},
                          {Text(), 16},      {Block(), 18}, {Shader(), 19}, {Separator(), 20}};
    for (const Case& c : cases)
    {
        std::unique_ptr<CPropertyDescriptor> descriptor(c.make());
        EXPECT_EQ(descriptor->GetKind(), c.kind);
        // A new descriptor has offset 0 until Place is called, and no neighbours until it joins a
        // list.
        EXPECT_EQ(descriptor->GetOffset(), 0);
        EXPECT_EQ(descriptor->GetFlags(), PROPERTY_FLAGS_NONE);
        EXPECT_EQ(descriptor->GetNext(), nullptr);
        EXPECT_EQ(descriptor->GetPrev(), nullptr);
    }
}

TEST(PropertyDescriptorTest, PlaceAlignsAsTheKindRequires)
{
    using namespace PropertyDescriptorTestData;
    struct Case
    {
        const char* what;
        Maker make;
        int32_t at;
        int32_t offset;
        int32_t end;
    };
    // Place rounds the given position up to the kind's alignment, and the end is that offset plus
    // the size. An int at 13 moves to 16 and ends at 20, while a string of 60 has no alignment,
    // stays at 13 and ends at 73. Groups and separators take no room, so their end equals their
    // offset. The end of a text depends on the pointer size of the platform.
    const Case cases[] = {
        {"int", Int(), 13, 16, 20},
        {"string 60", String(60), 13, 13, 73},
        {"block", Block(), 13, 16, 20},
        {"block at 16", Block(), 16, 16, 20},
        {"vector", VectorKind(), 13, 16, 32},
        {"float", Float(), 16, 16, 20},
        {"identifier", Identifier(), 1, 4, 8},
        {"text", Text(), 13, 16, 16 + static_cast<int32_t>(sizeof(char*))},
        {"group", Group(), 13, 13, 13},
        {"separator", Separator(), 13, 13, 13},
        {"shader", Shader(), 13, 16, 16 + InstalledPackageSize()},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CPropertyDescriptor> descriptor(c.make());
        descriptor->Place(c.at);
        EXPECT_EQ(descriptor->GetOffset(), c.offset) << c.what;
        EXPECT_EQ(descriptor->GetEnd(), c.end) << c.what;
        unsigned char base[4];
        EXPECT_EQ(descriptor->GetAddress(base), base + c.offset) << c.what;
    }
}

TEST(PropertyDescriptorTest, ParseThenPrint)
{
    using namespace PropertyDescriptorTestData;
    struct Case
    {
        const char* what;
        Maker make;
        const char* text;
        const char* printed;
    };
    // Text that is no number gives 0 instead of an error, and parsing stops at the first character
    // that does not fit: "-2.25e1x" gives -22.5. An int wraps, so 4294967297, which is 2^32 + 1,
    // leaves 1. An identifier is unsigned, so -1 prints as 4294967295. A float prints six
    // decimals, while a vector prints up to 15 significant digits without trailing zeros, and
    // components not given become 0.
    const Case cases[] = {
        {"int keeps the integer part", Int(), "12.7", "12"},
        {"int without digits", Int(), "abc", "0"},
        {"int after blanks and tabs", Int(), " \t-5 rest", "-5"},
        {"int keeps the low 32 bits", Int(), "4294967297", "1"},
        {"flag stores any number", Flag(), " 5", "5"},
        {"flag of a word without digits", Flag(), " on", "0"},
        {"flag minus three is kept", Flag(), " -3", "-3"},
        {"enum outside its names is kept", Enum(), " 12", "12"},
        {"enum of a word", Enum(), " Box", "0"},
        {"enum stores the number", Enum(), " 17", "17"},
        {"identifier minus one", Identifier(), " -1", "4294967295"},
        {"identifier", Identifier(), "3000000000", "3000000000"},
        {"identifier largest", Identifier(), " 4294967295", "4294967295"},
        {"identifier of a word", Identifier(), " Rifle7", "0"},
        {"identifier of an empty text", Identifier(), "", "0"},
        {"identifier keeps the leading digits", Identifier(), " 12abc", "12"},
        {"float", Float(), " 1.5", "1.500000"},
        {"float exponent", Float(), " -2.25e1x", "-22.500000"},
        {"float plus sign", Float(), "+0.5", "0.500000"},
        {"float without digits", Float(), " x1", "0.000000"},
        {"float too large", Float(), "1e999", "inf"},
        {"float large", Float(), "1e30", "1000000015047466219876688855040.000000"},
        {"vector two components", VectorKind(), " 1 2", "1 2 0 0"},
        {"vector float nearest 0.3", VectorKind(), " 0.3 1 0 1", "0.300000011920929 1 0 1"},
        {"vector stops at a non-number", VectorKind(), " 1,2 3", "1 0 0 0"},
        {"vector empty", VectorKind(), "", "0 0 0 0"},
        {"vector negative", VectorKind(), "-1.5 0 0 -0", "-1.5 0 0 -0"},
        {"string skips blanks only", String(60), "   \thello there ", "\thello there "},
        {"string empty", String(60), "   ", ""},
        {"text keeps inner and trailing blanks", Text(), "  a b ", "a b "},
        {"text of blanks", Text(), "   ", ""},
        {"group", Group(), " 5", ""},
        {"separator", Separator(), " 5", ""},
        {"block", Block(), " 5", ""},
    };
    for (const Case& c : cases)
    {
        // A new object for each case, so no value or text pointer is carried over from the case
        // before.
        Object object;
        std::unique_ptr<CPropertyDescriptor> descriptor(c.make());
        descriptor->Place(kValueOffset);
        descriptor->Parse(object.bytes, c.text);
        EXPECT_EQ(PrintOf(*descriptor, object.bytes), c.printed) << c.what;
        // Only the text kind leaves heap memory behind its slot. Object has no destructor that
        // would free it, so it has to be released here, and this is also reached with a null slot
        // for the text of blanks.
        if (descriptor->GetKind() == PROPERTY_TEXT)
            FreeTextAt(object);
    }
}

TEST(PropertyDescriptorTest, ValuesLandAtTheOffset)
{
    using namespace PropertyDescriptorTestData;
    Object object;
    CIntProperty integer("i");
    integer.Place(kValueOffset);
    integer.Parse(object.bytes, "12.7");
    int32_t stored;
    std::memcpy(&stored, object.bytes + kValueOffset, sizeof(stored));
    EXPECT_EQ(stored, 12);
    // The eight bytes ahead of the member must still hold their initial zeros.
    for (int i = 0; i < kValueOffset; ++i)
        EXPECT_EQ(object.bytes[i], 0) << i;

    CVectorProperty vector("v");
    vector.Place(kValueOffset);
    // Fills all four components first, so that the zeros expected after "1 2" prove that the
    // second parse reset the last two instead of leaving 9 in them.
    vector.Parse(object.bytes, "9 9 9 9");
    vector.Parse(object.bytes, "1 2");
    float components[4];
    std::memcpy(components, object.bytes + kValueOffset, sizeof(components));
    EXPECT_EQ(components[0], 1.0f);
    EXPECT_EQ(components[1], 2.0f);
    EXPECT_EQ(components[2], 0.0f);
    EXPECT_EQ(components[3], 0.0f);
}

TEST(PropertyDescriptorTest, StringKeepsWidthLessOneAndATerminator)
{
    using namespace PropertyDescriptorTestData;
    Object object;
    CStringProperty name("Name", 60);
    name.Place(kValueOffset);
    // The capture has to exist before the first Parse, whose cut is expected to be logged with the
    // member's name.
    CFileLogCapture log;

    // Seventy characters do not fit a width of 60: 59 are kept and the last byte is the
    // terminator. With the field at 8, that terminator is byte 67, and byte 68 is the first one
    // outside.
    const std::string seventy(70, 'n');
    name.Parse(object.bytes, seventy.c_str());
    EXPECT_EQ(PrintOf(name, object.bytes), std::string(59, 'n'));
    EXPECT_EQ(object.bytes[kValueOffset + 59], '\0');
    EXPECT_EQ(object.bytes[kValueOffset + 60], 0) << "nothing past the width";
    EXPECT_TRUE(log.Contains("Name")) << log.Text();

    // A shorter value clears the rest of the field.
    log.Clear();
    // The field still holds 59 letters from the value before, so the loop over bytes 2 to 59 fails
    // if only a terminator is written after "ab".
    name.Parse(object.bytes, " ab");
    EXPECT_EQ(PrintOf(name, object.bytes), "ab");
    for (int i = 2; i < 60; ++i)
        EXPECT_EQ(object.bytes[kValueOffset + i], 0) << i;
    EXPECT_EQ(log.Text(), "") << "a value that fits is not logged";

    // A field filled by code without a terminator prints the width, no more.
    std::memset(object.bytes + kValueOffset, 'z', 60);
    // A marker right after the field: a print that searched for a terminator without regard to the
    // width would include this X.
    object.bytes[kValueOffset + 60] = 'X';
    EXPECT_EQ(PrintOf(name, object.bytes), std::string(60, 'z'));
}

TEST(PropertyDescriptorTest, TextOfBlanksLeavesNullAndFreesTheOldText)
{
    using namespace PropertyDescriptorTestData;
    Object object;
    CTextProperty text("Script");
    text.Place(kValueOffset);
    text.Parse(object.bytes, " first");
    char* slot;
    std::memcpy(&slot, object.bytes + kValueOffset, sizeof(slot));
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot, "first");

    // Parsing the value's own text (as a copy between items may) reads it before freeing it.
    text.Parse(object.bytes, slot);
    // The slot is read again after each Parse, because the pointer fetched earlier may belong to
    // text that has been freed.
    std::memcpy(&slot, object.bytes + kValueOffset, sizeof(slot));
    EXPECT_STREQ(slot, "first");

    // This last parse also releases the remaining text, so the test needs no call to FreeTextAt.
    text.Parse(object.bytes, "   ");
    std::memcpy(&slot, object.bytes + kValueOffset, sizeof(slot));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(PrintOf(text, object.bytes), "");
}

TEST(PropertyDescriptorTest, LongNamesAreCut)
{
    using namespace PropertyDescriptorTestData;
    const std::string longName(300, 'a');
    CIntProperty descriptor(longName.c_str());
    // A name keeps at most 255 characters, and a null name becomes an empty one, so GetName can be
    // compared as a string in both cases.
    EXPECT_EQ(std::string(descriptor.GetName()), std::string(255, 'a'));
    CIntProperty unnamed(nullptr);
    EXPECT_STREQ(unnamed.GetName(), "");
}

TEST(PropertyDescriptorTest, WithoutPackageOperationsAShaderMemberIsLeftAlone)
{
    using namespace PropertyDescriptorTestData;
    // The hooks are global, so they are saved here and put back at the end for later tests. The
    // checks in between are all EXPECT, which carry on after a failure; an ASSERT would return
    // early and skip the restore.
    const ShaderPackageHooks* installed = CShaderProperty::GetPackageHooks();
    CShaderProperty::SetPackageHooks(nullptr);
    unsigned char bytes[32];
    // A pattern that is neither zero nor text, so any byte written by the calls below shows in the
    // final loop.
    std::memset(bytes, 0x5A, sizeof(bytes));
    CShaderProperty reference("Ref", 1, "FSE");
    reference.Place(4);
    // With no package operations the size is 0, so the member placed at 4 also ends at 4.
    EXPECT_EQ(reference.GetSize(), 0);
    EXPECT_EQ(reference.GetEnd(), 4);
    reference.Parse(bytes, "SomeShader");
    reference.Parse(bytes, "");
    reference.Refresh(bytes);
    EXPECT_EQ(PrintOf(reference, bytes), "");
    EXPECT_EQ(CShaderProperty::GetPackageVariables(bytes + 4), nullptr);
    CPropertyList list;
    list.Append(new CShaderProperty("Ref", 1, "FSE"))->Place(4);
    CPropertyList::RefreshAll(&list, bytes);
    for (unsigned char byte : bytes)
        EXPECT_EQ(byte, 0x5A);
    CShaderProperty::SetPackageHooks(installed);
}

// A flag (or any 4-aligned kind) placed after a fixed text at the text's end: unchanged
// when the end is a multiple of 4, else the next multiple of 4.
TEST(PropertyDescriptorTest, FlagAfterAFixedTextTakesTheNextMultipleOfFour)
{
    struct Case
    {
        int32_t textStart;
        int32_t textWidth;
        int32_t flagOffset;
    };
    // The sum of start and width decides: 0+60 is already a multiple of 4 and stays 60, 8+1 gives
    // 9 and moves to 12, and 3+1 gives 4 and stays, although the text itself starts unaligned.
    const Case cases[] = {{0, 60, 60}, {4, 60, 64}, {0, 1, 4}, {8, 1, 12}, {0, 260, 260}, {3, 1, 4}};
    for (const Case& c : cases)
    {
        CStringProperty text("Text", c.textWidth);
        text.Place(c.textStart);
        EXPECT_EQ(text.GetOffset(), c.textStart) << "a fixed text is never moved";
        CFlagProperty flag("Flag");
        flag.Place(text.GetEnd());
        EXPECT_EQ(flag.GetOffset(), c.flagOffset) << c.textStart << "+" << c.textWidth;
        EXPECT_EQ(flag.GetEnd(), c.flagOffset + 4);
    }
}

// Groups give no line; headers give their name and one blank; two headers of one name
// are both written, and a lookup finds the first.
TEST(PropertyDescriptorTest, HeadersAreWrittenAsTheirNameAndGroupsNotAtAll)
{
    using namespace PropertyDescriptorTestData;
    CPropertyList list;
    list.Append(new CGroupProperty("Lighting"));
    CPropertyDescriptor* first = list.Append(new CSeparatorProperty("Sep2"));
    list.Append(new CGroupProperty("Fog"));
    CPropertyDescriptor* second = list.Append(new CSeparatorProperty("Sep2"));
    list.Append(new CSeparatorProperty("Ragdoll"));
    Object object;
    EXPECT_EQ(WrittenVariables(list, object.bytes), "    Sep2 \n    Sep2 \n    Ragdoll \n");

    // Kept in a variable of its own so the check below can show that finding a member of this list
    // leaves the base at the object.
    void* base = object.bytes;
    EXPECT_EQ(list.FindProperty("Sep2", base), first);
    EXPECT_NE(first, second);
    EXPECT_EQ(base, object.bytes);
    // A group leaves no line in the written text but can still be found by its name.
    EXPECT_EQ(list.FindProperty("Lighting", base)->GetKind(), PROPERTY_GROUP);
}
