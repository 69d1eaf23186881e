// CTemplateManager: slots of templates and their sorted display-name table.
#include "scene/TemplateManager.h"

#include "core/Console.h"
#include "core/EngineStartup.h"
#include "core/LoadingProgress.h"
#include "files/ChunkSaver.h"
#include "files/FileFinder.h"
#include "files/FileSystem.h"
#include "scene/BaseTemplate.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

void CTemplateManager::SerializeTemplateUse(int32_t direction)
{
    ChunkSaver& file = gChunkSaver;
    int32_t count = 0;
    if (direction == 0)
    {
        for (const auto& slot : m_slots)
            count += slot ? 1 : 0;
    }
    file.BeginChunkWithValue("TPLS", count);
    if (direction != 0 && file.IsChunkMissing())
    {
        file.EndChunk("TPLS");
        return;
    }
    if (direction != 0)
    {
        // Each reference takes at least a 9-byte chunk: a larger count is damage.
        const int32_t fits = file.GetLastFoundSize() / 9;
        count = count < 0 ? 0 : (count > fits ? fits : count);
    }
    gLoadingProgress.StartBlock(LoadingBlock::TEMPLATES, count);
    if (direction == 0)
    {
        for (const auto& slot : m_slots)
        {
            if (!slot)
                continue;
            CBaseTemplate* item = slot.get();
            file.SerializeTemplateRef("tpl=", &item);
            gLoadingProgress.NextBlockElement();
        }
    }
    else
    {
        for (int32_t i = 0; i < count; ++i)
        {
            CBaseTemplate* item = nullptr;
            file.SerializeTemplateRef("tpl=", &item);
            gLoadingProgress.NextBlockElement();
        }
    }
    file.EndChunk("TPLS");
}

void CTemplateManager::UnloadTemporaryTemplates()
{
    if (gConsole)
        gConsole->print(COLOR_GREEN, "Unloading temporary templates");
}

void CTemplateManager::Init()
{
    if (gEngineMode == ENGINE_LOCAL_GAME)
        return;
    // The mount "templates" is the templates directory outside game mode.
    if (!gFileSystem.FileExists("Terrain_tiles", nullptr, "templates"))
        gFileSystem.MakeDirectory("Terrain_tiles", nullptr, "templates");
}

int32_t CTemplateManager::LoadTemplateDataFolder(const char* folder, int32_t)
{
    if (folder == nullptr)
        return 0;
    static constexpr char kExtension[] = ".tmpdata";
    constexpr size_t kExtensionLength = sizeof(kExtension) - 1;
    int32_t added = 0;
    std::vector<std::string> pending{folder};
    while (!pending.empty())
    {
        const std::string directory = pending.back();
        pending.pop_back();
        CFileFinder finder;
        if (!finder.FindFirst(directory.c_str()))
            continue;
        while (const char* name = finder.FindNext())
        {
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const std::string path = directory + "\\" + name;
            const size_t length = std::strlen(name);
            if (finder.IsDirectory())
                pending.push_back(path);
            else if (length > kExtensionLength &&
                     templatemanager::CompareNoCase(name + length - kExtensionLength, kExtension) == 0 &&
                     FindTemplateByFileName(TemplateNameOfFile(path.c_str()).c_str()) < 0)
            {
                AddTemplate(std::make_unique<CBaseTemplate>(0, nullptr, path.c_str()), -1);
                ++added;
            }
        }
    }
    return added;
}
