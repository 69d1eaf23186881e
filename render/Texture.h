// CTexture: one entry of the texture manager: a registered name and kind, the picture
// read on demand (the dummy answers for pictures that cannot be read), load and bind
// references, the device texture made at the first bind, and the lazy release through
// the manager's pending-unbind list.
#pragma once

#include "render/TextureImage.h"

#include <cstdint>
#include <memory>

class CTextureManager;
struct TextureHandle;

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
// Options of a new entry before its name is read.
constexpr uint8_t TEXTURE_OPTIONS_DEFAULT = 0x3c;

// Largest width or height a device texture may have.
constexpr int32_t kMaxDeviceTextureSize = 2048;

class CTexture
{
public:
    // Room of the name, terminator included.
    static constexpr size_t kNameSize = 262;

    // The name is lower-cased; it must fit kNameSize (the manager refuses longer ones).
    CTexture(CTextureManager& manager, int32_t id, const char* name, int32_t kind);
    ~CTexture();
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    // Reads the picture when needed; returns this id, or the dummy's answer (0) when it
    // cannot be read, -1 for a free entry. Modes other than image-only take a load
    // reference; a failed load gives it back (the dummy then holds one for the caller).
    int32_t Load(int32_t mode);
    // Adds a bind reference and makes the entry bound; the device texture handle (the
    // dummy's when the picture cannot be read; null when even the dummy cannot).
    TextureHandle* Bind(bool dropImage);
    // Drops a bind reference; the last one puts the entry on the pending-unbind list.
    void Unbind();
    // Drops a load reference; the last one frees the pixels of an entry that is not bound
    // or waiting.
    void UnloadToDisk();
    // Frees the picture and the device texture; the entry returns to registered.
    void Release();
    // Reads the picture again keeping the references; a bound entry's device texture is
    // made anew. Without force a waiting entry is only released and one that is not
    // loaded stays so.
    void Reload(bool force);
    // Puts another picture into a bound entry and re-creates its device texture; the
    // other image is left empty. Returns the id.
    int32_t ReplaceImage(CTextureImage& image);
    // Makes the device texture from the picture, into the existing handle.
    void CreateDeviceTexture();
    // Reads the picture (the compressed copy first when allowed); false when it cannot.
    bool ReadImage(bool uncompressedOnly);

    int32_t GetId() const { return m_id; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetState() const { return m_state; }
    const char* GetName() const { return m_name; }
    uint8_t GetOptions() const { return m_options; }
    // Bit 6: a render-texture target stands in for the entry, which is then never reloaded.
    void SetNeverReloaded(bool on);
    bool CannotLoad() const { return (m_status & kStatusCannotLoad) != 0; }
    // Entries whose pictures are made at run time: the cannot-load mark goes, and the
    // option bits given are set or cleared (clamping, filtering, mip maps ...).
    void ClearCannotLoad() { m_status &= uint8_t(~kStatusCannotLoad); }
    void ChangeOptions(uint8_t set, uint8_t clear) { m_options = uint8_t((m_options | set) & ~clear); }
    int32_t GetLoadRefs() const { return m_loadRefs; }
    int32_t GetBindRefs() const { return m_bindRefs; }
    int32_t GetDeviceBytes() const { return m_deviceBytes; }
    TextureHandle* GetDeviceTexture() const { return m_deviceTexture.get(); }
    int32_t GetNameHash() const { return m_nameHash; }
    int32_t GetImportStamp() const { return m_importStamp; }
    void SetImportStamp(int32_t stamp) { m_importStamp = stamp; }
    // Null while no picture is held.
    const CTextureImage* GetImage() const { return m_image.get(); }
    CTextureImage* GetImage() { return m_image.get(); }

    // Sum of the lower-cased characters up to the end or a newline.
    static int32_t ComputeNameHash(const char* name);
    // Options a name asks for: cube map, no compression, no mipmaps, no filtering, clamping.
    static uint8_t GetOptionsFromName(const char* lowerName, int32_t kind);
    // Shrinks a picture as the degradation settings ask for its kind.
    static void DegradeTextureImage(CTextureImage& image, int32_t kind, const char* name);

private:
    static constexpr uint8_t kStatusCannotLoad = 0x02;

    struct HandleRelease
    {
        void operator()(TextureHandle* handle) const;
    };

    void AddImageBytes(int32_t bytes);

    CTextureManager& m_manager;
    uint8_t m_options = TEXTURE_OPTIONS_DEFAULT;
    uint8_t m_status = 0;
    char m_name[kNameSize] = {};
    int32_t m_state = TEXTURE_STATE_REGISTERED;
    std::unique_ptr<CTextureImage> m_image;
    int32_t m_id;
    int32_t m_kind;
    std::unique_ptr<TextureHandle, HandleRelease> m_deviceTexture;
    int32_t m_nameHash = 0;
    int32_t m_importStamp = 0;
    int32_t m_loadRefs = 0;
    int32_t m_bindRefs = 0;
    int32_t m_deviceBytes = 0;
    // The picture bytes this entry added to the manager's total while bound, so that the
    // total stays right when the picture changes size in between.
    int32_t m_countedImageBytes = 0;
};
