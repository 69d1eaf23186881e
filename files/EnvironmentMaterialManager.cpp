/*
 * Keeps an indexed copy of a material list's names, filled by Assign through AddMaterial and read
 * back with checked indices.
 */
#include "files/EnvironmentMaterialManager.h"

#include "files/MaterialList.h"

#include <cstdio>

CEnvironmentMaterialManager gMaterialManager;

void CEnvironmentMaterialManager::AddMaterial(const char* name)
{
    Name entry;
    std::snprintf(entry.text, sizeof(entry.text), "%s", name ? name : "");
    m_names.push_back(entry);
}

const char* CEnvironmentMaterialManager::GetMaterialName(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    // The result points into m_names, so adding, assigning or clearing names can leave it
    // dangling.
    const char* text = m_names[size_t(index)].text;
    return text[0] ? text : nullptr;
}

void CEnvironmentMaterialManager::Assign(const CMaterialList& list)
{
    m_names.clear();
    m_names.reserve(size_t(list.GetCount()));
    for (int32_t i = 0; i < list.GetCount(); ++i)
        AddMaterial(list.GetName(i));
}
