// SortUniqueByAddress: pointers put in address order with repeats dropped, the order the
// object sets keep their member and set lists in. Used to join many such lists at once.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Sorts the pointers by address and drops repeats. Unless the addresses spread very wide,
// each pointer sets its bit in a map of the address span (kept sparse: small maps for the
// stretches that hold pointers), and a scan of the maps answers them in order, once each;
// otherwise a least-significant-digit radix sort over the bits in which the addresses
// differ, 11 bits a pass. Either replaces merging the member lists one into the other,
// which costs a comparison and an unpredictable branch per member per merge; short lists
// take the comparison sort.
template <typename T> void SortUniqueByAddress(std::vector<T*>& items)
{
    constexpr size_t kShortList = 256;
    if (items.size() < kShortList)
    {
        std::sort(items.begin(), items.end(), std::less<const T*>());
        items.erase(std::unique(items.begin(), items.end()), items.end());
        return;
    }
    const auto address = [](const T* pointer) { return reinterpret_cast<uintptr_t>(pointer); };
    const uintptr_t first = address(items[0]);
    uintptr_t lowest = first;
    uintptr_t highest = first;
    uintptr_t differ = 0;
    for (const T* pointer : items)
    {
        const uintptr_t at = address(pointer);
        differ |= at ^ first;
        lowest = std::min(lowest, at);
        highest = std::max(highest, at);
    }
    if (differ == 0)
    {
        items.erase(items.begin() + 1, items.end());
        return;
    }
    // Every address is lowest plus a multiple of this step: its key is that multiple.
    const int step = std::countr_zero(differ);
    // Keys are marked in bit maps of 512 keys (eight words), one per stretch of the span
    // that holds a pointer, found through a directory of the whole span; the directory is
    // kept to a few dozen bytes per pointer, else the radix sort below.
    constexpr int kPageBits = 9;
    constexpr size_t kWordsPerPage = (size_t(1) << kPageBits) / 64;
    constexpr size_t kPagesPerPointer = 32;
    constexpr uint32_t kAbsent = UINT32_MAX;
    const uintptr_t lastKey = (highest - lowest) >> step;
    const size_t pages = static_cast<size_t>(lastKey >> kPageBits) + 1;
    if (pages <= kPagesPerPointer * items.size())
    {
        std::vector<uint32_t> slotOf(pages, kAbsent);
        std::vector<uint64_t> words;
        for (const T* pointer : items)
        {
            const uintptr_t key = (address(pointer) - lowest) >> step;
            uint32_t& slot = slotOf[key >> kPageBits];
            if (slot == kAbsent)
            {
                slot = static_cast<uint32_t>(words.size() / kWordsPerPage);
                words.resize(words.size() + kWordsPerPage);
            }
            const uintptr_t bit = key & ((uintptr_t(1) << kPageBits) - 1);
            words[slot * kWordsPerPage + bit / 64] |= uint64_t(1) << (bit % 64);
        }
        size_t kept = 0;
        for (size_t page = 0; page < pages; ++page)
        {
            if (slotOf[page] == kAbsent)
                continue;
            const uint64_t* map = &words[slotOf[page] * kWordsPerPage];
            for (size_t w = 0; w < kWordsPerPage; ++w)
            {
                for (uint64_t bits = map[w]; bits != 0; bits &= bits - 1)
                {
                    const uintptr_t key = (uintptr_t(page) << kPageBits) + w * 64 +
                                          static_cast<uintptr_t>(std::countr_zero(bits));
                    items[kept++] = reinterpret_cast<T*>(lowest + (key << step));
                }
            }
        }
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
        return;
    }
    constexpr int kDigitBits = 11;
    constexpr uintptr_t kDigitMask = (uintptr_t(1) << kDigitBits) - 1;
    std::vector<T*> scratch(items.size());
    const int high = std::bit_width(differ);
    for (int shift = step; shift < high; shift += kDigitBits)
    {
        std::array<uint32_t, kDigitMask + 1> starts{};
        for (const T* pointer : items)
            ++starts[(address(pointer) >> shift) & kDigitMask];
        uint32_t sum = 0;
        for (uint32_t& start : starts)
        {
            const uint32_t count = start;
            start = sum;
            sum += count;
        }
        for (T* pointer : items)
            scratch[starts[(address(pointer) >> shift) & kDigitMask]++] = pointer;
        items.swap(scratch);
    }
    items.erase(std::unique(items.begin(), items.end()), items.end());
}
