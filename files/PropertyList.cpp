// CPropertyList: linking descriptors into a list and refreshing an object's values.
#include "files/PropertyList.h"

#include "files/PropertyDescriptor.h"

#include <cstring>

CPropertyList::~CPropertyList()
{
    Clear();
}

CPropertyDescriptor* CPropertyList::Append(CPropertyDescriptor* descriptor)
{
    if (descriptor == nullptr)
        return nullptr;
    descriptor->m_next = nullptr;
    descriptor->m_prev = m_tail;
    if (m_tail)
        m_tail->m_next = descriptor;
    else
        m_head = descriptor;
    m_tail = descriptor;
    ++m_count;
    if (static_cast<size_t>(m_count) * 2 > m_index.size())
    {
        // Twice as much room as the list would need, filled again in list order so that
        // the first descriptor of a name stays the one found.
        size_t size = 16;
        while (size < static_cast<size_t>(m_count) * 4)
            size *= 2;
        m_index.assign(size, IndexSlot{});
        for (const CPropertyDescriptor* entry = m_head; entry; entry = entry->m_next)
            Index(entry);
    }
    else
    {
        Index(descriptor);
    }
    m_hasBlocks = m_hasBlocks || descriptor->GetKind() == PROPERTY_BLOCK;
    m_hasShaders = m_hasShaders || descriptor->GetKind() == PROPERTY_SHADER;
    return descriptor;
}

void CPropertyList::Clear()
{
    CPropertyDescriptor* descriptor = m_head;
    while (descriptor)
    {
        CPropertyDescriptor* next = descriptor->m_next;
        delete descriptor;
        descriptor = next;
    }
    m_head = nullptr;
    m_tail = nullptr;
    m_count = 0;
    m_index.clear();
    m_hasBlocks = false;
    m_hasShaders = false;
}

void CPropertyList::Index(const CPropertyDescriptor* descriptor)
{
    const size_t mask = m_index.size() - 1;
    const uint32_t hash = descriptor->GetNameHash();
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask)
    {
        IndexSlot& entry = m_index[slot];
        if (entry.descriptor == nullptr)
        {
            entry.descriptor = descriptor;
            entry.hash = hash;
            return;
        }
        if (entry.hash == hash && std::strcmp(entry.descriptor->GetName(), descriptor->GetName()) == 0)
            return;
    }
}

void CPropertyList::RefreshAll(const CPropertyList* list, void* base)
{
    for (; list; list = list->m_parent)
    {
        for (const CPropertyDescriptor* descriptor = list->m_head; descriptor;
             descriptor = descriptor->m_next)
        {
            descriptor->Refresh(base);
            void* value = descriptor->GetAddress(base);
            if (descriptor->GetKind() == PROPERTY_BLOCK)
            {
                RefreshAll(static_cast<const CBlockProperty*>(descriptor)->GetNestedList(), value);
            }
            else if (descriptor->GetKind() == PROPERTY_SHADER)
            {
                const CPropertyList* variables = CShaderProperty::GetPackageVariables(value);
                if (variables)
                    RefreshAll(variables, value);
            }
        }
    }
}
