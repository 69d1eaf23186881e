// CDynArray: the engine's growable array. Its growth rules are part of its behaviour:
// callers size their collections by them, and saved fix-up tables grow the same way.
// Plain element types are moved bytewise; element types with constructors and
// destructors are built and destroyed in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

template <typename T> class CDynArray
{
public:
    CDynArray() = default;
    // Starts with a block of initialCapacity elements (none when it is 0 or less).
    explicit CDynArray(int32_t initialCapacity)
    {
        if (initialCapacity > 0)
            SetCapacity(initialCapacity);
    }
    CDynArray(const CDynArray& other) { CopyFrom(other); }
    CDynArray& operator=(const CDynArray& other)
    {
        if (this != &other)
        {
            RemoveAll();
            CopyFrom(other);
        }
        return *this;
    }
    CDynArray(CDynArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_count(std::exchange(other.m_count, 0)),
          m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    CDynArray& operator=(CDynArray&& other) noexcept
    {
        if (this != &other)
        {
            RemoveAll();
            m_data = std::exchange(other.m_data, nullptr);
            m_count = std::exchange(other.m_count, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
        }
        return *this;
    }
    ~CDynArray() { RemoveAll(); }

    // Stores the element at the end and returns its index. The block doubles (2 from
    // empty) once it is full or more than nine tenths used, so arrays keep a margin.
    int32_t Append(const T& element)
    {
        const int32_t index = m_count;
        if (m_count == m_capacity || IsAboveGrowthMark())
        {
            // The element may live in the block that growing frees.
            T held(element);
            Grow();
            new (m_data + index) T(std::move(held));
        }
        else
        {
            new (m_data + index) T(element);
        }
        ++m_count;
        return index;
    }

    // Makes room for n more elements: when they do not fit the block grows to
    // count + n + max(count / 2, 2).
    void Reserve(int32_t n)
    {
        if (n <= 0)
            return;
        const int64_t needed = static_cast<int64_t>(m_count) + n;
        if (needed <= m_capacity)
            return;
        const int64_t capacity = needed + (m_count / 2 > 2 ? m_count / 2 : 2);
        if (capacity > std::numeric_limits<int32_t>::max())
            throw std::bad_alloc();
        SetCapacity(static_cast<int32_t>(capacity));
    }

    // Registries: a null pointer is refused (0), one already held answers its index,
    // any other is appended and the new count answered.
    int32_t AppendUnique(T pointer) requires std::is_pointer_v<T>
    {
        if (!pointer)
            return 0;
        const int32_t found = Find(pointer);
        if (found >= 0)
            return found;
        Append(pointer);
        return m_count;
    }

    // Index of the first element equal to value, -1 when none is.
    int32_t Find(const T& value) const
    {
        for (int32_t i = 0; i < m_count; ++i)
        {
            if (m_data[i] == value)
                return i;
        }
        return -1;
    }

    // Sorted arrays grow only when full (doubling, 2 from empty); the element goes after
    // every element not ordered after it, the tail moving up by one. Returns its index.
    template <typename Less> int32_t InsertSorted(const T& element, Less less)
    {
        int32_t low = 0;
        int32_t high = m_count;
        while (low < high)
        {
            const int32_t middle = low + (high - low) / 2;
            if (less(element, m_data[middle]))
                high = middle;
            else
                low = middle + 1;
        }
        // The element may live in the block that growing frees or shifting overwrites.
        T held(element);
        if (m_count == m_capacity)
            Grow();
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            std::memmove(static_cast<void*>(m_data + low + 1), m_data + low,
                         sizeof(T) * static_cast<size_t>(m_count - low));
            new (m_data + low) T(held);
        }
        else
        {
            if (low == m_count)
            {
                new (m_data + low) T(std::move(held));
            }
            else
            {
                new (m_data + m_count) T(std::move(m_data[m_count - 1]));
                for (int32_t k = m_count - 1; k > low; --k)
                    m_data[k] = std::move(m_data[k - 1]);
                m_data[low] = std::move(held);
            }
        }
        ++m_count;
        return low;
    }

    // Appends n elements and returns the index of the first. When they do not fit the
    // block grows to count + n, plus max(count / 2, 2) with growExtra. n <= 0 returns
    // the count and changes nothing.
    int32_t Add(int32_t n, bool zeroFill, bool growExtra)
    {
        if (n <= 0)
            return m_count;
        const int64_t needed = static_cast<int64_t>(m_count) + n;
        if (needed > m_capacity)
        {
            const int64_t extra = growExtra ? (m_count / 2 > 2 ? m_count / 2 : 2) : 0;
            const int64_t capacity = needed + extra;
            if (capacity > std::numeric_limits<int32_t>::max())
                throw std::bad_alloc();
            if (capacity > m_capacity)
                SetCapacity(static_cast<int32_t>(capacity));
        }
        const int32_t first = m_count;
        if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>)
        {
            if (zeroFill)
                std::memset(static_cast<void*>(m_data + first), 0, sizeof(T) * static_cast<size_t>(n));
        }
        else
        {
            for (int32_t i = 0; i < n; ++i)
            {
                if (zeroFill)
                    new (m_data + first + i) T();
                else
                    new (m_data + first + i) T;
            }
        }
        m_count += n;
        return first;
    }

    // Reallocates to exactly n elements (never fewer than the count), copying the count
    // elements over; new slots of plain element types are zeroed.
    void SetCapacity(int32_t n) { Reallocate(n, true); }

    // Destroys the elements and frees the block.
    void RemoveAll()
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
        {
            for (int32_t i = 0; i < m_count; ++i)
                m_data[i].~T();
        }
        Free();
        m_data = nullptr;
        m_capacity = 0;
        m_count = 0;
    }

    int32_t GetCount() const { return m_count; }
    int32_t GetCapacity() const { return m_capacity; }
    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }
    T& operator[](int32_t i) { return m_data[i]; }
    const T& operator[](int32_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // The elements after i move down by one and the count drops.
    void RemoveAt(int32_t i)
    {
        if (i < 0 || i >= m_count)
            return;
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            std::memmove(static_cast<void*>(m_data + i), m_data + i + 1,
                         sizeof(T) * static_cast<size_t>(m_count - i - 1));
        }
        else
        {
            for (int32_t k = i; k + 1 < m_count; ++k)
                m_data[k] = std::move(m_data[k + 1]);
            m_data[m_count - 1].~T();
        }
        --m_count;
    }

    // Drops the elements from n on (nothing when n is not below the count), keeping the
    // block for the next appends.
    void Truncate(int32_t n)
    {
        if (n < 0)
            n = 0;
        if constexpr (!std::is_trivially_destructible_v<T>)
        {
            for (int32_t i = n; i < m_count; ++i)
                m_data[i].~T();
        }
        if (n < m_count)
            m_count = n;
    }

private:
    // The mark is the single-precision 0.9 (0.89999997615814208984375, exactly
    // 15099494 / 2^24), compared without rounding: count > capacity * 0.9f.
    static constexpr int64_t kGrowthMarkNumerator = 15099494;
    static_assert(static_cast<double>(0.9f) * 16777216.0 == static_cast<double>(kGrowthMarkNumerator));
    bool IsAboveGrowthMark() const
    {
        return (static_cast<int64_t>(m_count) << 24) >
               static_cast<int64_t>(m_capacity) * kGrowthMarkNumerator;
    }

    // Reallocates to exactly n elements (never fewer than the count).
    void Reallocate(int32_t n, bool zeroNewSlots)
    {
        if (n < m_count)
            n = m_count;
        if (n == m_capacity)
            return;
        if (n == 0)
        {
            Free();
            m_data = nullptr;
            m_capacity = 0;
            return;
        }
        if constexpr (kPlainBlock)
        {
            const size_t bytes = sizeof(T) * static_cast<size_t>(n);
            // realloc extends in place or remaps large blocks instead of copying them.
            T* block = static_cast<T*>(std::realloc(static_cast<void*>(m_data), bytes));
            if (!block)
                throw std::bad_alloc();
            if (zeroNewSlots && n > m_count)
                std::memset(static_cast<void*>(block + m_count), 0,
                            sizeof(T) * static_cast<size_t>(n - m_count));
            m_data = block;
        }
        else
        {
            T* block = Allocate(n);
            if constexpr (std::is_trivially_copyable_v<T>)
            {
                if (m_count > 0)
                    std::memcpy(static_cast<void*>(block), m_data, sizeof(T) * static_cast<size_t>(m_count));
                if (zeroNewSlots && n > m_count)
                    std::memset(static_cast<void*>(block + m_count), 0,
                                sizeof(T) * static_cast<size_t>(n - m_count));
            }
            else
            {
                for (int32_t i = 0; i < m_count; ++i)
                {
                    new (block + i) T(std::move(m_data[i]));
                    m_data[i].~T();
                }
            }
            Free();
            m_data = block;
        }
        m_capacity = n;
    }

    // Appends write their slot themselves, so the slots beyond the count stay as they
    // come; zeroing them would double the memory touched by a growing array.
    void Grow()
    {
        if (m_capacity > std::numeric_limits<int32_t>::max() / 2)
            throw std::bad_alloc();
        Reallocate(m_capacity == 0 ? 2 : m_capacity * 2, false);
    }

    // Plain elements of ordinary alignment live in a malloc block, so growth can realloc.
    static constexpr bool kPlainBlock =
        std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t);

    static T* Allocate(int32_t n)
    {
        const size_t bytes = sizeof(T) * static_cast<size_t>(n);
        void* block = kPlainBlock ? std::malloc(bytes) : ::operator new(bytes, std::align_val_t(alignof(T)));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void Free()
    {
        if (!m_data)
            return;
        if constexpr (kPlainBlock)
            std::free(static_cast<void*>(m_data));
        else
            ::operator delete(m_data, std::align_val_t(alignof(T)));
    }

    // The copy takes the source's capacity and copies its count elements one by one.
    void CopyFrom(const CDynArray& other)
    {
        if (other.m_capacity == 0)
            return;
        m_data = Allocate(other.m_capacity);
        m_capacity = other.m_capacity;
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            std::memset(static_cast<void*>(m_data), 0, sizeof(T) * static_cast<size_t>(m_capacity));
            if (other.m_count > 0)
                std::memcpy(static_cast<void*>(m_data), other.m_data,
                            sizeof(T) * static_cast<size_t>(other.m_count));
        }
        else
        {
            for (int32_t i = 0; i < other.m_count; ++i)
                new (m_data + i) T(other.m_data[i]);
        }
        m_count = other.m_count;
    }

    T* m_data = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};
