// CNamePool: a linear scan over the few names interned at load time; the text grows by
// half its size, the id arrays double before they are 90 % full.
#include "core/NamePool.h"

#include <cstring>

namespace namepool
{

bool IsBlankName(const char* name)
{
    if (!name)
        return true;
    for (; *name; ++name)
    {
        if (*name != ' ' && *name != '\t')
            return false;
    }
    return true;
}

// The id arrays double (2 from empty) when full or more than 90 % full, the product
// taken in single precision.
void AppendGrowing(CDynArray<int32_t>& array, int32_t value)
{
    const int32_t capacity = array.GetCapacity();
    if (array.GetCount() == capacity ||
        static_cast<float>(array.GetCount()) > static_cast<float>(capacity) * 0.9f)
        array.SetCapacity(capacity == 0 ? 2 : capacity * 2);
    array[array.Add(1, false, false)] = value;
}

} // namespace namepool

CNamePool gNamePool;
int32_t gNoneNameId = 0;
int32_t gLuaCallNameId = 1;

namespace namepool
{

// The pool is ready before any code that runs at start-up asks for a name.
struct NamePoolSeed
{
    NamePoolSeed() { gNamePool.Reset(); }
} gNamePoolSeed;

} // namespace namepool

void CNamePool::Reset()
{
    m_text.reset();
    m_used = 0;
    m_capacity = 0;
    m_offsets.RemoveAll();
    m_counts.RemoveAll();
    gNoneNameId = AddName("NONE");
    gLuaCallNameId = AddName("LUA-CALL");
}

int32_t CNamePool::FindName(const char* name) const
{
    for (int32_t id = 0; id < m_offsets.GetCount(); ++id)
    {
        if (std::strcmp(m_text.get() + m_offsets[id], name) == 0)
            return id;
    }
    return -1;
}

int32_t CNamePool::AppendName(const char* name, int32_t count)
{
    const int32_t size = static_cast<int32_t>(std::strlen(name)) + 1;
    if (m_used + size > m_capacity)
    {
        const int32_t capacity = m_used + size + (m_used / 2 > 2 ? m_used / 2 : 2);
        std::unique_ptr<char[]> text(new char[static_cast<size_t>(capacity)]);
        if (m_used > 0)
            std::memcpy(text.get(), m_text.get(), static_cast<size_t>(m_used));
        m_text = std::move(text);
        m_capacity = capacity;
    }
    std::memcpy(m_text.get() + m_used, name, static_cast<size_t>(size));
    namepool::AppendGrowing(m_offsets, m_used);
    namepool::AppendGrowing(m_counts, count);
    m_used += size;
    return m_offsets.GetCount() - 1;
}

int32_t CNamePool::AddName(const char* name)
{
    if (namepool::IsBlankName(name))
        return 0;
    int32_t id = FindName(name);
    if (id < 0)
        id = AppendName(name, 1);
    if (id != 0 && m_counts[id] >= 0)
        ++m_counts[id];
    return id;
}

void CNamePool::AssignName(int32_t& id, const char* name)
{
    if (namepool::IsBlankName(name))
    {
        id = 0;
        return;
    }
    if (id >= 0 && id < m_offsets.GetCount() && std::strcmp(m_text.get() + m_offsets[id], name) == 0)
        return;
    const int32_t found = FindName(name);
    if (found < 0)
    {
        id = AppendName(name, 1);
        return;
    }
    if (found != 0 && m_counts[found] >= 0)
        ++m_counts[found];
    id = found;
}

const char* CNamePool::GetName(int32_t id) const
{
    if (id < 0 || id >= m_offsets.GetCount())
        return "";
    return m_text.get() + m_offsets[id];
}

int32_t CNamePool::GetUseCount(int32_t id) const
{
    if (id < 0 || id >= m_counts.GetCount())
        return 0;
    return m_counts[id];
}
