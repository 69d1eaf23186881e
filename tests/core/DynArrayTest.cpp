// CDynArray growth rules, capacity changes, copies and elements with constructors.
#include <gtest/gtest.h>

#include "core/DynArray.h"

#include <string>

TEST(DynArrayTest, AddGrowsByItsRules)
{
    struct Case
    {
        const char* name;
        int32_t count;
        int32_t capacity;
        int32_t n;
        bool growExtra;
        int32_t expectedCapacity;
    };
    const Case cases[] = {
        {"empty, one with extra", 0, 0, 1, true, 3},      {"full ten, one with extra", 10, 10, 1, true, 16},
        {"four of five, three exact", 4, 5, 3, false, 7}, {"fits without growing", 2, 8, 3, true, 8},
        {"extra at least two", 3, 3, 1, true, 6},         {"large extra", 100, 100, 10, true, 160},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDynArray<int32_t> array;
        array.SetCapacity(c.capacity);
        if (c.count > 0)
            array.Add(c.count, true, false);
        ASSERT_EQ(array.GetCapacity(), c.capacity);
        for (int32_t i = 0; i < c.count; ++i)
            array[i] = i + 1;

        EXPECT_EQ(array.Add(c.n, false, c.growExtra), c.count);
        EXPECT_EQ(array.GetCount(), c.count + c.n);
        EXPECT_EQ(array.GetCapacity(), c.expectedCapacity);
        for (int32_t i = 0; i < c.count; ++i)
            ASSERT_EQ(array[i], i + 1) << "element " << i << " survives the move";
    }
}

TEST(DynArrayTest, AddOfNothingAndZeroFill)
{
    CDynArray<uint16_t> array;
    EXPECT_EQ(array.Add(0, true, true), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetData(), nullptr);

    // Stale values left in the slots by removals show whether Add clears them.
    array.Add(3, false, false);
    for (int32_t i = 0; i < 3; ++i)
        array[i] = 0xBEEF;
    array.RemoveAt(2);
    array.RemoveAt(1);
    array.RemoveAt(0);
    EXPECT_EQ(array.Add(1, false, false), 0);
    EXPECT_EQ(array[0], 0xBEEF) << "without zero-fill the slot is not touched";
    EXPECT_EQ(array.Add(2, true, false), 1);
    EXPECT_EQ(array[1], 0);
    EXPECT_EQ(array[2], 0);
    EXPECT_EQ(array.Add(-2, true, true), 3) << "a negative count changes nothing";
    EXPECT_EQ(array.GetCount(), 3);
}

TEST(DynArrayTest, SetCapacityRemoveAllAndCopy)
{
    struct Record
    {
        int32_t a;
        int64_t b;
    };
    CDynArray<Record> array;
    array.Add(5, true, false);
    for (int32_t i = 0; i < 5; ++i)
        array[i] = Record{i, i * 1000000000000LL};
    const Record* before = array.GetData();
    array.SetCapacity(5);
    EXPECT_EQ(array.GetData(), before) << "the same capacity keeps the block";
    array.SetCapacity(9);
    EXPECT_EQ(array.GetCapacity(), 9);
    EXPECT_EQ(array[4].b, 4000000000000LL);

    CDynArray<Record> copy(array);
    EXPECT_EQ(copy.GetCount(), 5);
    EXPECT_EQ(copy.GetCapacity(), 9);
    EXPECT_NE(copy.GetData(), array.GetData());
    EXPECT_EQ(copy[3].a, 3);

    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
    EXPECT_EQ(copy[2].b, 2000000000000LL) << "the copy owns its own block";
}

namespace dynarraytest
{

int gLiving = 0;

struct Counted
{
    Counted() : text("new") { ++gLiving; }
    Counted(const Counted& other) : text(other.text) { ++gLiving; }
    Counted(Counted&& other) noexcept : text(std::move(other.text)) { ++gLiving; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --gLiving; }
    std::string text;
};

} // namespace dynarraytest

TEST(DynArrayTest, ElementsWithConstructorsAreBuiltAndDestroyedInPlace)
{
    using dynarraytest::Counted;
    dynarraytest::gLiving = 0;
    {
        CDynArray<Counted> array;
        array.Add(3, true, true);
        EXPECT_EQ(dynarraytest::gLiving, 3);
        array[1].text = "a longer text than any small-string buffer holds";
        array.Add(10, false, true);
        EXPECT_EQ(dynarraytest::gLiving, 13);
        EXPECT_EQ(array[1].text, "a longer text than any small-string buffer holds");
        EXPECT_EQ(array[12].text, "new");

        CDynArray<Counted> copy;
        copy = array;
        EXPECT_EQ(dynarraytest::gLiving, 26);
        EXPECT_EQ(copy[1].text, array[1].text);
        copy.RemoveAll();
        EXPECT_EQ(dynarraytest::gLiving, 13);
    }
    EXPECT_EQ(dynarraytest::gLiving, 0);
}
