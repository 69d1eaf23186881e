// CTextureManager (gTextureManager): the engine's single texture list. Every texture is
// registered once under its lower-cased name and a kind that chooses its folder; entries
// are read on demand, fall back on the dummy texture, get their device texture at the
// first bind and, once unbound, wait on a pending list until texture memory passes the
// Engine budget.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class COutputFile;
class CTexture;
class CTextureImage;
struct TextureHandle;
class CLightmapTexture;
struct LightmapImage;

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
constexpr int32_t TEXTURE_KIND_LIGHTMAP = 12;
constexpr int32_t TEXTURE_KIND_LIGHTMAP_TERRAIN = 13;
constexpr int32_t TEXTURE_KIND_LIGHTMAP_OBJECT = 14;
constexpr int32_t kTextureKindCount = 15;

// The settings the texture code reads, taken from the Engine, Game debug, Rendering and
// current-scene groups at each use; a group that does not exist (or lacks the variable)
// gives its default.
struct CTextureSettings
{
    int32_t Disable_textures = 0;
    int32_t Textures_memory_buffer_in_MB = 128;
    int32_t Report_texture_loading = 0;
    int32_t Report_texture_degradation = 0;
    int32_t Use_texture_compression_extension_if_available = 1;
    int32_t Texture_filtering = 1;
    int32_t Texture_degradation = 0;
    int32_t Object_texture_degradation_scale = 1;
    int32_t Lightmap_degradation_scale = 1;
    int32_t UI_texture_degradation_scale = 1;
    int32_t Force_16bpp_lightmaps = 0;
    int32_t Force_16bpp_textures = 0;
    // The current scene's Lightmap_compression; 3 without a scene.
    int32_t Lightmap_compression = 3;
};

CTextureSettings GetTextureSettings();
// Test seam: while set, GetTextureSettings answers these values. Null restores the groups.
void SetTextureSettingsOverride(const CTextureSettings* settings);

class CTextureManager
{
public:
    static constexpr int32_t kSystemTextureCount = 5;
    static constexpr int32_t kFontTextureIndex = 4;
    // Longest name an entry takes.
    static constexpr size_t kMaxNameLength = 261;

    CTextureManager();
    // Shuts down when that has not happened yet.
    ~CTextureManager();
    CTextureManager(const CTextureManager&) = delete;
    CTextureManager& operator=(const CTextureManager&) = delete;

    // The five system textures as kind 6 (ids 0 to 4; 0 is the dummy), loaded.
    void RegisterSystemTextures();
    // Binds them with their pictures dropped and publishes the font texture (entry 4,
    // bound twice); nothing in the lightmap-agent mode.
    void BindSystemTextures();
    void UnbindSystemTextures();
    // The id of an entry of that name (without regard to case) and kind, else a new entry.
    // Without a name a new "<system>" entry; a name over kMaxNameLength characters is
    // refused (logged) with the dummy's id 0.
    int32_t RegisterTexture(const char* name, int32_t kind);
    // -1 when none; 0 for everything while the Engine setting Disable_textures is on.
    int32_t FindTexture(const char* name) const;
    int32_t FindTextureOfKind(const char* name, int32_t kind) const;
    // -1 for an id out of range, else the entry's Load.
    int32_t LoadTextureIndex(int32_t id, int32_t mode);
    // Sets the entry's clamp, filtering and mip-map options (the mip-map bit is the
    // negation of noMipMaps); nothing for an id out of range.
    void SetTextureFlags(int32_t id, bool clampU, bool clampV, bool filtering, bool noMipMaps);
    // Binds the entry once: 0, or -1 for an id out of range.
    int32_t BindTexture(int32_t id);
    void UnloadTextureIndex(int32_t id, bool trim);
    void UnbindTextureIndex(int32_t id);
    // Null for an id out of range or an entry without a device texture.
    TextureHandle* GetDeviceTexture(int32_t id) const;
    // While pictures held exceed the Engine setting Textures_memory_buffer_in_MB, releases
    // the oldest entries of the pending-unbind list.
    void TrimUnboundTextures();
    // Unbinds the textures held for the run and the system textures, empties the pending
    // list and releases every entry; logs the device data still bound. Run by the engine
    // shutdown before deleting the manager.
    void Shutdown();

    // Registers the named texture (object kind), loads it and binds it once so that its
    // device texture exists and stays cached until trimmed.
    void LoadTexture(const char* name);
    void ReloadTexture(int32_t id, bool force);
    // Reloads every entry but "<system>" ones, with the console progress "Reloading textures".
    void ReloadAllTextures(bool force);
    // Makes the lightmap's own device texture from the image: DXT data when compressed,
    // else 32- or 24-bit pixels (as the data size says; 16-bit on the device under
    // Force_16bpp_lightmaps); clamped both ways, filtered
    // as Texture_filtering says. Without an image of at most 2048 x 2048 with its data the
    // lightmap keeps the dummy. The bytes join the device total and the lightmap total.
    void CreateLightmapTexture(CLightmapTexture& lightmap, const LightmapImage& image, bool compressed);
    // Frees the lightmap's own device texture (its bytes leave both totals); it binds the
    // dummy again.
    void ReleaseLightmapTexture(CLightmapTexture& lightmap);
    // Logs the "Texture Manager Statistics" page; detail 1 adds a line per loaded entry.
    void ReportStatistics(int32_t detail);
    // Loads and binds a texture for the rest of the run (effect code); the references are
    // given back at shutdown.
    void HoldTextureForRun(int32_t id);

    // Tool side: a new import batch with warnings on.
    void BeginTextureImport();
    // Copies a source picture into the data folder of its kind and registers it; the id.
    int32_t ImportTexture(const char* sourcePath, int32_t kind);

    // Null for an id out of range.
    CTexture* GetTexture(int32_t id) const;
    int32_t GetTextureCount() const { return int32_t(m_entries.size()); }
    // Kind folder and name; empty for a bad id or a free entry.
    std::string GetTextureFileName(int32_t id) const;
    // "textures\\ui_large\\" and the like; withTextureRoot false leaves out "textures\\".
    static std::string GetTextureFolder(int32_t kind, bool withTextureRoot);
    // "compressed textures\\..." with ".texture" for a path in "textures\\"; otherwise the
    // path with its extension replaced.
    static std::string GetCompressedTexturePath(const char* path);
    // The statistics' name of a kind.
    static const char* GetKindName(int32_t kind);

    int64_t GetImageBytes() const { return m_imageBytes; }
    int64_t GetDeviceBytes() const { return m_deviceBytes; }
    // Device bytes of the lightmaps' own textures (also in the device total), for the
    // statistics' "Lightmaps size".
    void AddLightmapBytes(int64_t bytes) { m_lightmapBytes += bytes; }
    int64_t GetLightmapBytes() const { return m_lightmapBytes; }
    const std::vector<int32_t>& GetPendingUnbind() const { return m_pendingUnbind; }
    // The device texture of the font entry once the system textures are bound; null before.
    TextureHandle* GetFontTexture() const { return m_fontTexture; }

private:
    friend class CTexture;

    int32_t AddEntry(const char* name, int32_t kind);
    void RemovePending(int32_t id);
    void AddPending(int32_t id);

    std::vector<std::unique_ptr<CTexture>> m_entries;
    std::vector<int32_t> m_pendingUnbind;
    std::vector<int32_t> m_heldForRun;
    int64_t m_imageBytes = 0;
    int64_t m_deviceBytes = 0;
    int64_t m_lightmapBytes = 0;
    TextureHandle* m_fontTexture = nullptr;
    bool m_registeringSystem = false;
    bool m_importWarnings = true;
    int32_t m_importBatch = 0;
};

// Null while no texture manager exists.
extern CTextureManager* gTextureManager;
// The engine's optional record of textures that could not be read: each one's path and
// a line end are appended while it is open. Null while there is none.
extern COutputFile* gMissingTexturesFile;
