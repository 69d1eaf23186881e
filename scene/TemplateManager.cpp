// CTemplateManager: slots of templates and their sorted display-name table.
#include "scene/TemplateManager.h"

#include "scene/BaseTemplate.h"

#include <algorithm>

CTemplateManager* gTemplateManager = nullptr;

namespace templatemanager
{

// ASCII comparison without regard to case, like the names on disk are matched.
int CompareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const int x = (*a >= 'A' && *a <= 'Z') ? *a + 32 : static_cast<unsigned char>(*a);
        const int y = (*b >= 'A' && *b <= 'Z') ? *b + 32 : static_cast<unsigned char>(*b);
        if (x != y || x == 0)
            return x - y;
    }
}

bool KeyLess(const std::string& a, const char* b)
{
    return CompareNoCase(a.c_str(), b) < 0;
}

} // namespace templatemanager

CTemplateManager::CTemplateManager() = default;
CTemplateManager::~CTemplateManager() = default;

int32_t CTemplateManager::AddTemplate(std::unique_ptr<CBaseTemplate> item, int32_t id)
{
    if (!item)
        return -1;
    if (id < 0)
    {
        id = static_cast<int32_t>(m_slots.size());
        for (size_t i = 0; i < m_slots.size(); ++i)
        {
            if (!m_slots[i])
            {
                id = static_cast<int32_t>(i);
                break;
            }
        }
    }
    if (static_cast<size_t>(id) >= m_slots.size())
        m_slots.resize(static_cast<size_t>(id) + 1);
    if (m_slots[static_cast<size_t>(id)])
        RemoveKey(id);
    item->templateId = id;
    m_slots[static_cast<size_t>(id)] = std::move(item);
    InsertKey(*m_slots[static_cast<size_t>(id)]);
    return id;
}

int32_t CTemplateManager::FindTemplateByFileName(const char* name) const
{
    if (!name)
        return -1;
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), name,
                                     [](const Key& key, const char* text)
                                     { return templatemanager::KeyLess(key.name, text); });
    if (at == m_keys.end() || templatemanager::CompareNoCase(at->name.c_str(), name) != 0)
        return -1;
    return at->id;
}

CBaseTemplate* CTemplateManager::GetTemplate(int32_t id) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_slots.size())
        return nullptr;
    return m_slots[static_cast<size_t>(id)].get();
}

void CTemplateManager::InsertKey(const CBaseTemplate& item)
{
    const std::string key = item.GetTemplateName();
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key.c_str(),
                                     [](const Key& entry, const char* text)
                                     { return templatemanager::KeyLess(entry.name, text); });
    if (at != m_keys.end() && templatemanager::CompareNoCase(at->name.c_str(), key.c_str()) == 0)
        return;
    m_keys.insert(at, Key{key, item.templateId});
}

void CTemplateManager::RemoveKey(int32_t id)
{
    m_keys.erase(std::remove_if(m_keys.begin(), m_keys.end(), [id](const Key& key) { return key.id == id; }),
                 m_keys.end());
}
