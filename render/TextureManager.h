// CTextureManager (gTextureManager): the engine's single texture list. Every texture is
// registered once under its lower-cased name and a kind that chooses its folder; entries
// are read on demand, fall back on the dummy texture, and once unbound wait on a pending
// list until texture memory passes the Engine budget.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTexture;

// Texture kinds: the folder each is read from.
constexpr int32_t TEXTURE_KIND_OBJECT = 0;
constexpr int32_t TEXTURE_KIND_CHARACTER = 1;
constexpr int32_t TEXTURE_KIND_SFX = 2;
constexpr int32_t TEXTURE_KIND_ABSPATH = 3;
constexpr int32_t TEXTURE_KIND_LOCAL = 4;
constexpr int32_t TEXTURE_KIND_SYSTEM = 6;
constexpr int32_t TEXTURE_KIND_UI = 7;
constexpr int32_t TEXTURE_KIND_UI_LARGE = 8;
constexpr int32_t TEXTURE_KIND_UI_CLAMPED = 9;
constexpr int32_t TEXTURE_KIND_UI_NON_SCALABLE = 11;
constexpr int32_t kTextureKindCount = 15;

class CTextureManager
{
public:
    static constexpr int32_t kSystemTextureCount = 5;

    CTextureManager();
    // Releases every entry; device data still bound is reported.
    ~CTextureManager();
    CTextureManager(const CTextureManager&) = delete;
    CTextureManager& operator=(const CTextureManager&) = delete;

    // The five system textures as kind 6 (ids 0 to 4; 0 is the dummy), loaded.
    void RegisterSystemTextures();
    // Binds them (nothing in the lightmap-agent mode).
    void BindSystemTextures();
    // The id of an entry of that name (without regard to case) and kind, else a new entry.
    // -1 for a null or empty name.
    int32_t RegisterTexture(const char* name, int32_t kind);
    int32_t FindTextureOfKind(const char* name, int32_t kind) const;
    // -1 for an id out of range, else the entry's Load.
    int32_t LoadTextureIndex(int32_t id, int32_t mode);
    void UnloadTextureIndex(int32_t id, bool trim);
    void UnbindTextureIndex(int32_t id);
    // While pictures held exceed the Engine setting Textures_memory_buffer_in_MB, releases
    // the oldest entries of the pending-unbind list.
    void TrimUnboundTextures();
    // Unbinds the system textures, empties the pending list and releases every entry; logs
    // the device data still bound. Run by the engine shutdown before deleting the manager.
    void Shutdown();

    // Registers the named texture (object kind), loads it and binds it once so that its
    // device texture exists and stays cached; nothing for a name that cannot be
    // registered or read.
    void LoadTexture(const char* name);
    // Reads every loaded entry but "<system>" again, with the console progress "Reloading
    // textures". The flag is accepted for callers and not used.
    void ReloadAllTextures(bool flag);
    // Prints the "Texture Manager Statistics" page into the console: entries in memory
    // and loaded, per kind, lightmaps, the font texture and the totals; the detailed kind
    // (1) adds a line per entry in memory. Returns the number of entries in memory.
    int32_t ReportStatistics(int32_t kind);

    // Null for an id out of range.
    CTexture* GetTexture(int32_t id) const;
    int32_t GetTextureCount() const { return int32_t(m_entries.size()); }
    // Kind folder and name; empty for a bad id.
    std::string GetTextureFileName(int32_t id) const;
    // "textures\\ui_large\\" and the like; withTextureRoot false leaves out "textures\\".
    static std::string GetTextureFolder(int32_t kind, bool withTextureRoot);

    int64_t GetImageBytes() const { return m_imageBytes; }
    int64_t GetDeviceBytes() const { return m_deviceBytes; }
    const std::vector<int32_t>& GetPendingUnbind() const { return m_pendingUnbind; }
    // The device texture of the font entry once the system textures are bound; -1 before.
    int32_t GetFontTexture() const { return m_fontTexture; }

private:
    friend class CTexture;

    int32_t AddEntry(const char* name, int32_t kind);
    void RemovePending(int32_t id);

    std::vector<std::unique_ptr<CTexture>> m_entries;
    std::vector<int32_t> m_pendingUnbind;
    int64_t m_imageBytes = 0;
    int64_t m_deviceBytes = 0;
    int32_t m_fontTexture = -1;
    bool m_registeringSystem = false;
};

// Null while no texture manager exists.
extern CTextureManager* gTextureManager;
