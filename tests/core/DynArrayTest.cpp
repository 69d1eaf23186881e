// CDynArray growth rules, capacity changes, copies and elements with constructors.
#include <gtest/gtest.h>

#include "core/DynArray.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Pins down the exact counts, capacities and return values of CDynArray, so a changed growth
// formula fails here even if the stored elements stay right. Several tests run a table: each row
// first brings a fresh array to a known count and capacity, then makes one call and compares the
// result. SCOPED_TRACE names the row in a failure message. Integer, pointer and plain struct
// elements cover raw storage, while std::string and a counting type cover construction, moves and
// destruction. The tests share no arrays; the one global, a counter of living objects, is reset by
// the test that reads it.
TEST(DynArrayTest, AddGrowsByItsRules)
{
    // count and capacity describe the array before the call under test, n and growExtra are the
    // arguments of that call.
    struct Case
    {
        const char* name;
        int32_t count;
        int32_t capacity;
        int32_t n;
        bool growExtra;
        int32_t expectedCapacity;
    };
    // With growExtra the new capacity is count + n plus a margin of half the old count, at least
    // 2: 100 + 10 + 50 = 160, and 3 + 1 + 2 = 6 because half of 3 is below the minimum. Without it
    // the fit is exact, 4 + 3 = 7. When 2 + 3 fits into 8, the flag has no effect.
    const Case cases[] = {
        {"empty, one with extra", 0, 0, 1, true, 3},      {"full ten, one with extra", 10, 10, 1, true, 16},
        {"four of five, three exact", 4, 5, 3, false, 7}, {"fits without growing", 2, 8, 3, true, 8},
        {"extra at least two", 3, 3, 1, true, 6},         {"large extra", 100, 100, 10, true, 160},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDynArray<int32_t> array;
        // Setting the capacity first lets the exact Add below fit without growing, so the row
        // starts at precisely the capacity it names.
        array.SetCapacity(c.capacity);
        if (c.count > 0)
            array.Add(c.count, true, false);
        ASSERT_EQ(array.GetCapacity(), c.capacity);
        for (int32_t i = 0; i < c.count; ++i)
            array[i] = i + 1;

        // Add returns the old count, which is the index of the first new element.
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
    // Removing from the end shifts no elements, and the capacity stays at 3, so the two Add calls
    // below reuse the same slots without a new block.
    array.RemoveAt(2);
    array.RemoveAt(1);
    array.RemoveAt(0);
    EXPECT_EQ(array.Add(1, false, false), 0);
    EXPECT_EQ(array[0], 0xBEEF) << "without zero-fill the slot is not touched";
    // Slots 1 and 2 still hold 0xBEEF here, so reading zeros afterwards proves that Add cleared
    // them itself.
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
    // The values of b exceed 32 bits from index 1 on, so a move or copy that lost the upper half
    // of a field would show.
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
    // A copy takes over the capacity of its source, 9, and not just the 5 slots in use.
    EXPECT_EQ(copy.GetCapacity(), 9);
    EXPECT_NE(copy.GetData(), array.GetData());
    EXPECT_EQ(copy[3].a, 3);

    // RemoveAll also gives up the block, unlike RemoveAt, which keeps the capacity. Doing it
    // before the last check shows that the copy does not depend on the source's memory.
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
    EXPECT_EQ(copy[2].b, 2000000000000LL) << "the copy owns its own block";
}

namespace dynarraytest
{

// Number of Counted objects alive now. Constructors add one and the destructor takes one away, so
// an element moved to a new block nets zero only if the old one is destroyed as well.
int gLiving = 0;

struct Counted
{
    Counted() : text("new") { ++gLiving; }
    Counted(const Counted& other) : text(other.text) { ++gLiving; }
    Counted(Counted&& other) noexcept : text(std::move(other.text)) { ++gLiving; }
    // Assignment creates no object, so it must leave the counter alone.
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
        // The capacity is already 5 at this point (3 plus a margin of 2), so a count of 3 shows
        // that spare slots hold no constructed objects.
        EXPECT_EQ(dynarraytest::gLiving, 3);
        array[1].text = "a longer text than any small-string buffer holds";
        // 3 + 10 exceeds the capacity of 5, so the three existing elements move to a new block. A
        // leftover in the old block would push the counter above 13.
        array.Add(10, false, true);
        EXPECT_EQ(dynarraytest::gLiving, 13);
        EXPECT_EQ(array[1].text, "a longer text than any small-string buffer holds");
        EXPECT_EQ(array[12].text, "new");

        CDynArray<Counted> copy;
        copy = array;
        // 13 elements in each array. The copy builds its own objects and does not share them.
        EXPECT_EQ(dynarraytest::gLiving, 26);
        EXPECT_EQ(copy[1].text, array[1].text);
        copy.RemoveAll();
        EXPECT_EQ(dynarraytest::gLiving, 13);
    }
    // Read after the inner scope has closed, so the destructors of both arrays have run.
    EXPECT_EQ(dynarraytest::gLiving, 0);
}

TEST(DynArrayTest, AppendDoublesWhenFullOrAboveNineTenths)
{
    CDynArray<void*> appended;
    std::vector<int32_t> capacities;
    // Starting the stored values at 1 keeps null out of the array, and intptr_t matches the
    // pointer width for the casts.
    for (intptr_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ(appended.Append(reinterpret_cast<void*>(i + 1)), i);
        capacities.push_back(appended.GetCapacity());
    }
    // The first Append on an empty array makes room for 2. After that the capacity doubles at the
    // third, fifth and ninth element; the eighth still fits because 7 of 8 is 0.875, below the
    // mark.
    EXPECT_EQ(capacities, (std::vector<int32_t>{2, 2, 4, 4, 8, 8, 8, 8, 16, 16}));
    for (intptr_t i = 0; i < 10; ++i)
        ASSERT_EQ(appended[static_cast<int32_t>(i)], reinterpret_cast<void*>(i + 1));

    struct Case
    {
        int32_t capacity;
        int32_t count;
        int32_t expectedCapacity;
    };
    // The mark is the float 0.9, a hair below 0.9: 9 of 10 and 90 of 100 are above it.
    const Case cases[] = {
        {10, 9, 20},
        {10, 8, 10},
        {100, 90, 200},
        {100, 89, 100},
        {2, 1, 2},
        {2, 2, 4},
        {1, 1, 2},
        {1, 0, 1},
        {20, 18, 40},
        {20, 17, 20},
        {1000, 900, 2000},
        {1000, 899, 1000},
        {100000, 90000, 200000},
        {100000, 89999, 100000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " of " << c.capacity);
        CDynArray<int32_t> array(c.capacity);
        // The elements fit the capacity given to the constructor, so this Add must not grow the
        // array; the assertion below guards that starting point.
        array.Add(c.count, true, false);
        ASSERT_EQ(array.GetCapacity(), c.capacity);
        // The last old element is marked to show that it survives a doubling. The row with count 0
        // has no such element.
        if (c.count > 0)
            array[c.count - 1] = 77;
        EXPECT_EQ(array.Append(5), c.count);
        EXPECT_EQ(array.GetCapacity(), c.expectedCapacity);
        EXPECT_EQ(array.GetCount(), c.count + 1);
        EXPECT_EQ(array[c.count], 5);
        if (c.count > 0)
        {
            EXPECT_EQ(array[c.count - 1], 77);
        }
    }
}

TEST(DynArrayTest, AppendingOwnElementSurvivesGrowth)
{
    CDynArray<int64_t> numbers;
    numbers.Append(41);
    numbers.Append(42);
    ASSERT_EQ(numbers.GetCapacity(), 2);
    // The argument refers into the array's own block, which is full at 2 of 2, so the value must
    // be taken before the old block goes away.
    numbers.Append(numbers[1]); // grows: the source slot moves with the block
    EXPECT_EQ(numbers[2], 42);

    CDynArray<std::string> texts;
    // A string this long keeps its characters on the heap, so reading it after its slot was moved
    // from or destroyed would give a wrong result.
    texts.Append("a text long enough to live outside the string itself");
    texts.Append("second");
    texts.Append(texts[0]);
    EXPECT_EQ(texts[2], texts[0]);

    CDynArray<std::string> sorted;
    sorted.InsertSorted("beta, long enough to live outside the string itself", std::less<std::string>());
    sorted.InsertSorted("alpha, long enough to live outside the string itself", std::less<std::string>());
    ASSERT_EQ(sorted.GetCapacity(), 2);
    // The array is full, so this insert grows while its argument lies in the old block. An equal
    // element goes behind the existing one, hence index 2 and not 1.
    EXPECT_EQ(sorted.InsertSorted(sorted[1], std::less<std::string>()), 2);
    EXPECT_EQ(sorted[2], sorted[1]);
    // Here 3 of 4 slots are used, so nothing grows, but the two "beta" elements must shift up to
    // open index 1.
    EXPECT_EQ(sorted.InsertSorted(sorted[0], std::less<std::string>()), 1);
    EXPECT_EQ(sorted[1], sorted[0]);
    EXPECT_EQ(sorted.GetCount(), 4);
}

TEST(DynArrayTest, ReserveLeavesRoomForMoreWithAMargin)
{
    struct Case
    {
        int32_t count;
        int32_t capacity;
        int32_t n;
        int32_t expectedCapacity;
    };
    // Reserve uses the same margin as Add with growExtra: half the count, at least 2. 4 + 6 just
    // fits into 10 and changes nothing, while 4 + 7 gives 11 + 2 = 13. A zero or negative n is
    // ignored.
    const Case cases[] = {
        {10, 12, 3, 18}, // 10 + 3 + 5
        {0, 0, 1, 3},    // the margin is at least 2
        {3, 3, 1, 6},    {4, 10, 6, 10}, {4, 10, 7, 13}, {20, 20, 1, 31}, {5, 8, 0, 8}, {5, 8, -4, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "count " << c.count << ", capacity " << c.capacity << ", n " << c.n);
        CDynArray<int32_t> array(c.capacity);
        array.Add(c.count, true, false);
        for (int32_t i = 0; i < c.count; ++i)
            array[i] = i * 3;
        array.Reserve(c.n);
        EXPECT_EQ(array.GetCapacity(), c.expectedCapacity);
        EXPECT_EQ(array.GetCount(), c.count);
        for (int32_t i = 0; i < c.count; ++i)
            ASSERT_EQ(array[i], i * 3);
    }
}

TEST(DynArrayTest, AppendUniqueRefusesNullAndKeepsOneEntry)
{
    int slots[6] = {};
    CDynArray<int*> registry;
    // A new pointer returns the count after insertion, one more than its index.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(registry.AppendUnique(&slots[i]), i + 1) << "a new pointer answers the new count";

    struct Case
    {
        int* pointer;
        int32_t answer;
        int32_t count;
    };
    // The answer alone is ambiguous: a known pointer returns its index, so 0 means either null or
    // the first entry. The count tells whether something was added, as with slots[5], which
    // answers 6 when new and 5 when repeated.
    const Case cases[] = {
        {&slots[4], 4, 5}, {&slots[0], 0, 5}, {nullptr, 0, 5}, {&slots[5], 6, 6}, {&slots[5], 5, 6},
    };
    for (const Case& c : cases)
    {
        // Null gets the label -1, since subtracting slots from it would be undefined.
        SCOPED_TRACE(c.pointer ? static_cast<int>(c.pointer - slots) : -1);
        EXPECT_EQ(registry.AppendUnique(c.pointer), c.answer);
        EXPECT_EQ(registry.GetCount(), c.count);
    }
    EXPECT_EQ(registry.Find(nullptr), -1);
}

TEST(DynArrayTest, SortedInsertGrowsOnlyWhenFull)
{
    struct Entry
    {
        int32_t id;
        int32_t order;
    };
    const auto byId = [](const Entry& a, const Entry& b) { return a.id < b.id; };
    struct Step
    {
        int32_t id;
        int32_t index;
        int32_t capacity;
    };
    // The second 30 lands at index 2, behind the first one, and grows the full array from 4 to 8.
    // 20 arrives when 8 of 8 are used and takes the capacity to 16.
    const Step steps[] = {
        {50, 0, 2}, {10, 0, 2}, {30, 1, 4}, {60, 3, 4},  {30, 2, 8},
        {5, 0, 8},  {70, 6, 8}, {40, 4, 8}, {20, 2, 16},
    };
    CDynArray<Entry> index;
    int32_t order = 0;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.id);
        EXPECT_EQ(index.InsertSorted(Entry{s.id, order++}, byId), s.index);
        EXPECT_EQ(index.GetCapacity(), s.capacity);
    }
    const int32_t expected[] = {5, 10, 20, 30, 30, 40, 50, 60, 70};
    ASSERT_EQ(index.GetCount(), 9);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(index[i].id, expected[i]) << i;
    // order records the insertion sequence: the two entries with id 30 carry 2 and 4, so a swap
    // would be visible although their ids match.
    EXPECT_LT(index[3].order, index[4].order) << "equal ids keep their insertion order";

    // Elements with constructors shift by moves.
    CDynArray<std::string> names;
    for (const char* name : {"delta", "alpha", "charlie", "bravo", "echo"})
        names.InsertSorted(name, std::less<std::string>());
    const char* sorted[] = {"alpha", "bravo", "charlie", "delta", "echo"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(names[i], sorted[i]);
}

TEST(DynArrayTest, InitialCapacityAndRemoveAll)
{
    struct Case
    {
        int32_t initial;
        int32_t capacity;
        bool hasBlock;
    };
    // A negative initial capacity counts as zero, and zero allocates no block.
    const Case cases[] = {{0, 0, false}, {-3, 0, false}, {1, 1, true}, {32, 32, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.initial);
        CDynArray<void*> array(c.initial);
        EXPECT_EQ(array.GetCount(), 0);
        EXPECT_EQ(array.GetCapacity(), c.capacity);
        EXPECT_EQ(array.GetData() != nullptr, c.hasBlock);
        // Any non-null pointer would do; the append makes sure that RemoveAll has an element and a
        // block to release, even in the rows that start without one.
        array.Append(&array);
        array.RemoveAll();
        EXPECT_EQ(array.GetCount(), 0);
        EXPECT_EQ(array.GetCapacity(), 0);
        EXPECT_EQ(array.GetData(), nullptr);
        array.RemoveAll(); // on an empty array, harmless
        EXPECT_EQ(array.GetCapacity(), 0);
    }
}

TEST(DynArrayTest, RemoveAtMovesTheTailDown)
{
    struct Case
    {
        int32_t index;
        std::vector<int32_t> left;
    };
    // The valid indexes are 0 to 3. Index 4, one past the end, and -1 leave the array unchanged.
    const Case cases[] = {
        {0, {2, 3, 4}}, {2, {1, 2, 4}}, {3, {1, 2, 3}}, {4, {1, 2, 3, 4}}, {-1, {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        CDynArray<int32_t> array;
        for (int32_t v = 1; v <= 4; ++v)
            array.Append(v);
        array.RemoveAt(c.index);
        EXPECT_EQ(std::vector<int32_t>(array.begin(), array.end()), c.left);
        // Four appends brought the capacity to 4, and a removal does not shrink it.
        EXPECT_EQ(array.GetCapacity(), 4);
    }
}
