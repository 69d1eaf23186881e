// CDynArray: the engine's growable array. Its growth rules are part of its behaviour:
// callers size their collections by them, and saved fix-up tables grow the same way.
// Plain element types are moved bytewise; element types with constructors and
// destructors are built and destroyed in place.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

template <typename T> class CDynArray
{
public:
    CDynArray() = default;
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
    void SetCapacity(int32_t n)
    {
        if (n < m_count)
            n = m_count;
        if (n == m_capacity)
            return;
        T* block = n > 0 ? static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(n),
                                                          std::align_val_t(alignof(T))))
                         : nullptr;
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            if (m_count > 0)
                std::memcpy(static_cast<void*>(block), m_data, sizeof(T) * static_cast<size_t>(m_count));
            if (n > m_count)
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
        m_capacity = n;
    }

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

private:
    void Free()
    {
        if (m_data)
            ::operator delete(m_data, std::align_val_t(alignof(T)));
    }

    // The copy takes the source's capacity and copies its count elements one by one.
    void CopyFrom(const CDynArray& other)
    {
        if (other.m_capacity == 0)
            return;
        m_data = static_cast<T*>(
            ::operator new(sizeof(T) * static_cast<size_t>(other.m_capacity), std::align_val_t(alignof(T))));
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
