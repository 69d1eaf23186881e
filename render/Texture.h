// CTexture: one entry of the texture manager: a registered name and kind, the picture
// read on demand (the dummy answers for pictures that cannot be read), load and bind
// references, and the lazy release through the manager's pending-unbind list.
#pragma once

#include "render/TextureImage.h"

#include <cstdint>
#include <memory>

class CTextureManager;

// Entry states.
constexpr int32_t TEXTURE_STATE_FREE = 0;
constexpr int32_t TEXTURE_STATE_REGISTERED = 1;
constexpr int32_t TEXTURE_STATE_LOADED = 2;
constexpr int32_t TEXTURE_STATE_BOUND = 3;
constexpr int32_t TEXTURE_STATE_UNBOUND = 4;

// Load modes.
constexpr int32_t TEXTURE_LOAD_NORMAL = 0;
constexpr int32_t TEXTURE_LOAD_IMAGE_ONLY = 1;
constexpr int32_t TEXTURE_LOAD_QUIET = 2;

// Option bits.
constexpr uint8_t TEXTURE_OPTION_CLAMP_X = 0x01;
constexpr uint8_t TEXTURE_OPTION_CLAMP_Y = 0x02;
constexpr uint8_t TEXTURE_OPTION_FILTER = 0x04;
constexpr uint8_t TEXTURE_OPTION_MIPMAPS = 0x08;
constexpr uint8_t TEXTURE_OPTION_COMPRESSION = 0x10;
constexpr uint8_t TEXTURE_OPTION_DEGRADATION = 0x20;
constexpr uint8_t TEXTURE_OPTION_NEVER_RELOADED = 0x40;
constexpr uint8_t TEXTURE_OPTION_CUBE_MAP = 0x80;

class CTexture
{
public:
    // Room of the name, terminator included.
    static constexpr size_t kNameSize = 262;

    CTexture(CTextureManager& manager, int32_t id, const char* name, int32_t kind);
    ~CTexture();
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    // Reads the picture when needed; returns this id, or the dummy's answer (0) when it
    // cannot be read, -1 for a free entry. Modes other than image-only take a load
    // reference; a failed load gives it back (the dummy then holds one for the caller).
    int32_t Load(int32_t mode);
    // Adds a bind reference and makes the entry bound; returns the device texture handle.
    int32_t Bind(bool dropImage);
    // Drops a bind reference; the last one puts the entry on the pending-unbind list.
    void Unbind();
    // Drops a load reference; the last one frees the pixels of an entry that is not bound
    // or waiting.
    void UnloadToDisk();
    // Frees the picture and the device texture; the entry returns to registered.
    void Release();
    // Reads the picture of a loaded entry again, keeping its references; a bound entry's
    // device texture is made anew. False, the old picture kept, when it cannot be read.
    bool Reload();

    int32_t GetId() const { return m_id; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetState() const { return m_state; }
    const char* GetName() const { return m_name; }
    uint8_t GetOptions() const { return m_options; }
    bool CannotLoad() const { return (m_status & kStatusCannotLoad) != 0; }
    int32_t GetLoadRefs() const { return m_loadRefs; }
    int32_t GetBindRefs() const { return m_bindRefs; }
    int32_t GetDeviceBytes() const { return m_deviceBytes; }
    int32_t GetDeviceTexture() const { return m_deviceTexture; }
    int32_t GetNameHash() const { return m_nameHash; }
    // Null while no picture is held.
    const CTextureImage* GetImage() const { return m_image.get(); }

    // Sum of the lower-cased characters up to the end or a newline.
    static int32_t ComputeNameHash(const char* name);

private:
    static constexpr uint8_t kStatusCannotLoad = 0x02;

    bool ReadImage();
    void CreateDeviceTexture();

    CTextureManager& m_manager;
    uint8_t m_options = 0x3c;
    uint8_t m_status = 0;
    char m_name[kNameSize] = {};
    int32_t m_state = TEXTURE_STATE_REGISTERED;
    std::unique_ptr<CTextureImage> m_image;
    int32_t m_id;
    int32_t m_kind;
    int32_t m_deviceTexture = -1;
    int32_t m_nameHash = 0;
    int32_t m_loadRefs = 0;
    int32_t m_bindRefs = 0;
    int32_t m_deviceBytes = 0;
    // The picture bytes this entry added to the manager's total when it was bound.
    int32_t m_countedImageBytes = 0;
};
