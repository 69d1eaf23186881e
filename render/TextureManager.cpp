// The texture list: registration, the system textures, the pending-unbind trim and the
// shutdown.
#include "render/TextureManager.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineStartup.h"
#include "files/EngineFeel.h"
#include "render/Texture.h"

#include <algorithm>
#include <cctype>
#include <cstring>

CTextureManager* gTextureManager = nullptr;

namespace texturemanager
{

const char* const kSystemTextureNames[CTextureManager::kSystemTextureCount] = {
    "dummy.tga",
    "ShadowGradient_NoCompressionClamp.tga",
    "ShadowMask_NoCompressionClamp.tga",
    "ShadowCircle_Clamp.tga",
    "fonts.tga",
};

// Folder of each kind below "textures\\"; null for kinds read from elsewhere.
const char* const kKindFolders[kTextureKindCount] = {
    "",           "Characters\\", "Sfx\\", nullptr, nullptr, "", "system\\", "ui\\",
    "ui_large\\", "ui\\",         "",      "ui\\",  "",      "", "",
};

constexpr int32_t kFontTextureIndex = 4;

bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

} // namespace texturemanager

CTextureManager::CTextureManager() = default;

CTextureManager::~CTextureManager()
{
    Shutdown();
}

std::string CTextureManager::GetTextureFolder(int32_t kind, bool withTextureRoot)
{
    if (kind == TEXTURE_KIND_LOCAL)
        return "locals\\";
    if (kind < 0 || kind >= kTextureKindCount || texturemanager::kKindFolders[kind] == nullptr)
        return std::string();
    std::string folder = withTextureRoot ? "textures\\" : "";
    return folder + texturemanager::kKindFolders[kind];
}

std::string CTextureManager::GetTextureFileName(int32_t id) const
{
    const CTexture* entry = GetTexture(id);
    if (entry == nullptr || entry->GetState() == TEXTURE_STATE_FREE)
        return std::string();
    return GetTextureFolder(entry->GetKind(), true) + entry->GetName();
}

CTexture* CTextureManager::GetTexture(int32_t id) const
{
    if (id < 0 || id >= int32_t(m_entries.size()))
        return nullptr;
    return m_entries[size_t(id)].get();
}

int32_t CTextureManager::AddEntry(const char* name, int32_t kind)
{
    const int32_t id = int32_t(m_entries.size());
    m_entries.push_back(std::make_unique<CTexture>(*this, id, name, kind));
    return id;
}

int32_t CTextureManager::FindTextureOfKind(const char* name, int32_t kind) const
{
    if (name == nullptr)
        return -1;
    const int32_t hash = CTexture::ComputeNameHash(name);
    for (const auto& entry : m_entries)
    {
        if (entry->GetState() != TEXTURE_STATE_FREE && entry->GetNameHash() == hash &&
            entry->GetKind() == kind && texturemanager::EqualsNoCase(entry->GetName(), name))
            return entry->GetId();
    }
    return -1;
}

int32_t CTextureManager::RegisterTexture(const char* name, int32_t kind)
{
    if (name == nullptr || name[0] == '\0')
        return -1;
    if (!m_registeringSystem)
    {
        const int32_t existing = FindTextureOfKind(name, kind);
        if (existing >= 0)
            return existing;
    }
    return AddEntry(name, kind);
}

void CTextureManager::RegisterSystemTextures()
{
    m_registeringSystem = true;
    for (const char* name : texturemanager::kSystemTextureNames)
    {
        const int32_t id = RegisterTexture(name, TEXTURE_KIND_SYSTEM);
        LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    }
    m_registeringSystem = false;
}

void CTextureManager::BindSystemTextures()
{
    if (gEngineMode == ENGINE_LOCAL_AGENT)
        return;
    const int32_t count = std::min(GetTextureCount(), kSystemTextureCount);
    for (int32_t id = 0; id < count; ++id)
        m_entries[size_t(id)]->Bind(true);
    m_fontTexture =
        count == kSystemTextureCount ? m_entries[size_t(texturemanager::kFontTextureIndex)]->Bind(true) : -1;
}

int32_t CTextureManager::LoadTextureIndex(int32_t id, int32_t mode)
{
    CTexture* entry = GetTexture(id);
    return entry ? entry->Load(mode) : -1;
}

void CTextureManager::UnloadTextureIndex(int32_t id, bool trim)
{
    if (CTexture* entry = GetTexture(id))
        entry->UnloadToDisk();
    if (trim)
        TrimUnboundTextures();
}

void CTextureManager::UnbindTextureIndex(int32_t id)
{
    if (CTexture* entry = GetTexture(id))
        entry->Unbind();
}

void CTextureManager::RemovePending(int32_t id)
{
    m_pendingUnbind.erase(std::remove(m_pendingUnbind.begin(), m_pendingUnbind.end(), id),
                          m_pendingUnbind.end());
}

void CTextureManager::TrimUnboundTextures()
{
    const CEngineFeel* engine = gEngineGlobals.EngineFeel;
    const int64_t budget = int64_t(engine ? engine->Textures_memory_buffer_in_MB : 0) << 20;
    while (!m_pendingUnbind.empty() && m_imageBytes > budget)
    {
        // Release takes the id off the list.
        const size_t before = m_pendingUnbind.size();
        m_entries[size_t(m_pendingUnbind.front())]->Release();
        if (m_pendingUnbind.size() == before)
            m_pendingUnbind.erase(m_pendingUnbind.begin());
    }
}

void CTextureManager::Shutdown()
{
    if (m_entries.empty())
        return;
    if (gEngineMode != ENGINE_LOCAL_AGENT)
    {
        const int32_t count = std::min(GetTextureCount(), kSystemTextureCount);
        for (int32_t id = 0; id < count; ++id)
            UnbindTextureIndex(id);
        if (count == kSystemTextureCount)
            UnbindTextureIndex(texturemanager::kFontTextureIndex);
    }
    m_pendingUnbind.clear();
    for (auto& entry : m_entries)
        entry->Release();
    if (m_deviceBytes != 0 && gConsole)
        gConsole->print(COLOR_YELLOW, "Warning: Texture manager has binded data %.3fMB",
                        double(m_deviceBytes) / double(1 << 20));
    m_entries.clear();
    m_imageBytes = 0;
    m_deviceBytes = 0;
    m_fontTexture = -1;
}

void CTextureManager::LoadTexture(const char* name)
{
    const int32_t id = RegisterTexture(name, TEXTURE_KIND_OBJECT);
    if (id < 0)
        return;
    const int32_t usable = LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    if (usable != id)
    {
        // The dummy answered and holds the load reference meant for us.
        if (CTexture* dummy = GetTexture(usable))
            dummy->UnloadToDisk();
        return;
    }
    CTexture* entry = GetTexture(id);
    if (entry->GetBindRefs() == 0)
        entry->Bind(false);
}

void CTextureManager::ReloadAllTextures(bool)
{
    if (gConsole)
        gConsole->BeginProgress("Reloading textures");
    const int32_t count = GetTextureCount();
    for (int32_t id = 0; id < count; ++id)
    {
        CTexture* entry = m_entries[size_t(id)].get();
        if (std::strcmp(entry->GetName(), "<system>") != 0)
            entry->Reload();
        if (gConsole)
            gConsole->ShowProgress(id + 1, count);
    }
    if (gConsole)
        gConsole->EndProgress();
}

int32_t CTextureManager::ReportStatistics(int32_t kind)
{
    constexpr int32_t kLightmapKind = 12;
    int32_t inMemory[kTextureKindCount] = {};
    int32_t loaded[kTextureKindCount] = {};
    int64_t deviceBytes[kTextureKindCount] = {};
    int32_t totalInMemory = 0;
    int32_t totalLoaded = 0;
    for (const auto& entry : m_entries)
    {
        const int32_t state = entry->GetState();
        const int32_t entryKind = entry->GetKind();
        if (state == TEXTURE_STATE_FREE || entryKind < 0 || entryKind >= kTextureKindCount)
            continue;
        ++inMemory[entryKind];
        ++totalInMemory;
        if (state != TEXTURE_STATE_REGISTERED)
        {
            ++loaded[entryKind];
            ++totalLoaded;
        }
        deviceBytes[entryKind] += entry->GetDeviceBytes();
    }
    if (gConsole == nullptr)
        return totalInMemory;

    constexpr double kMB = 1024.0 * 1024.0;
    gConsole->print("Texture Manager Statistics");
    gConsole->print("Textures in memory: %d, loaded: %d", totalInMemory, totalLoaded);
    for (int32_t k = 0; k < kTextureKindCount; ++k)
    {
        if (inMemory[k] == 0 || k == kLightmapKind)
            continue;
        gConsole->print("  kind %d (%s): %d in memory, %d loaded, %.3f MB", k,
                        GetTextureFolder(k, true).c_str(), inMemory[k], loaded[k],
                        double(deviceBytes[k]) / kMB);
    }
    gConsole->print("Lightmaps: %d in memory, %d loaded, %.3f MB", inMemory[kLightmapKind],
                    loaded[kLightmapKind], double(deviceBytes[kLightmapKind]) / kMB);
    gConsole->print("Fonts: device texture %d", m_fontTexture);
    gConsole->print("Total: %.3f MB of pictures, %.3f MB on the device", double(m_imageBytes) / kMB,
                    double(m_deviceBytes) / kMB);
    if (kind == 1)
    {
        for (const auto& entry : m_entries)
        {
            if (entry->GetState() == TEXTURE_STATE_FREE)
                continue;
            gConsole->print("  %d %s (kind %d, state %d, %d load, %d bind, %d bytes)", entry->GetId(),
                            entry->GetName(), entry->GetKind(), entry->GetState(), entry->GetLoadRefs(),
                            entry->GetBindRefs(), entry->GetDeviceBytes());
        }
    }
    return totalInMemory;
}
