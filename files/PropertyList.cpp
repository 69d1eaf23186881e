// CPropertyList: linking descriptors into a list and refreshing an object's values.
#include "files/PropertyList.h"

#include "files/PropertyDescriptor.h"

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
    m_hasBlocks = false;
    m_hasShaders = false;
}

int32_t CPropertyList::GetCount() const
{
    int32_t count = 0;
    for (const CPropertyDescriptor* descriptor = m_head; descriptor; descriptor = descriptor->m_next)
        ++count;
    return count;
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
