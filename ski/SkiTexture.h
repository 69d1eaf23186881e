// SkiTexture: dresses a jumper without a texture file per combination. Skins (a colour
// JPEG with optional "_mask" and "_alfa" JPEGs) wait in a buffer as undecoded file bytes;
// a Show call decodes one into the layer textures and composes it on the graphics device
// into a render target that stands in for the mesh's texture: the suit recoloured by a hue
// with T-shirt and start number, goggles, helmet and skis; the face texture is replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CMeshObject;
class CRenderTextureTarget;
class CTextureImage;
namespace platform
{
class RenderTexture;
}

// One skin of the buffer: the three JPEG files as read (empty when absent).
struct SkiTextureBufferEntry
{
    std::vector<uint8_t> colour;
    std::vector<uint8_t> mask;
    std::vector<uint8_t> alpha;
};

class SkiTexture
{
public:
    // The dressed parts, in the order of their targets.
    enum Equip
    {
        EQUIP_BODY = 0,
        EQUIP_GOGGLES = 1,
        EQUIP_HELMET = 2,
        EQUIP_SKIS = 3,
        EQUIP_COUNT = 4,
    };
    // Row-vector colour matrix: (r, g, b, 1) times it.
    using HueMatrix = float[4][4];

    SkiTexture();
    // Copies the buffer; the copy takes its own layers and targets on first use (scripts
    // get their objects through such a copy of a fresh one).
    SkiTexture(const SkiTexture& other);
    SkiTexture& operator=(const SkiTexture&) = delete;
    // Frees the buffer, deletes the targets and gives back the layer textures.
    ~SkiTexture();

    // Skins: read through the file system as (name, ".jpg", location); the entry's index,
    // or -1 (logged) when a file is missing, empty, of another size or depth, or its name
    // leaves the base folder.
    int32_t AddTextureToBuffer(const char* name, const char* location);
    int32_t AddTextureWithoutMaskToBuffer(const char* name, const char* location);
    int32_t AddTextureWithoutMaskAndAlpha(const char* name, const char* location);
    int32_t AddTextureMaskToBuffer(const char* name, const char* location);
    void RemoveTexturesFromBuffer();

    bool ShowJumperTexture(CMeshObject* mesh, int32_t slot, int32_t skin, float hue, int32_t tshirt = -1,
                           int32_t startNumber = -1);
    bool ShowGogleTexture(CMeshObject* mesh, int32_t slot, int32_t skin, float hue);
    bool ShowKaskTexture(CMeshObject* mesh, int32_t slot, int32_t skin, float hue);
    bool ShowNartyTexture(CMeshObject* mesh, int32_t slot, int32_t skin, float hue);
    bool ShowFaceTexture(CMeshObject* mesh, int32_t slot, int32_t skin);

    // The same with the mesh's texture for the slot already looked up (-1: no such slot).
    bool ShowEquip(Equip equip, int32_t meshTexture, int32_t skin, float hue, int32_t tshirt = -1,
                   int32_t startNumber = -1);
    bool ShowFace(int32_t meshTexture, int32_t skin);

    // The texture index of a mesh object's texture slot (its materials in list order); -1
    // past the list or without geometry.
    static int32_t MeshTextureOfSlot(CMeshObject* mesh, int32_t slot);

    // Composition on the current render target (a layer's target).
    void ComposeLayer(float hue, const char* equip);
    void ApplyTShirt(int32_t tshirt);
    void ApplyStartNumber(int32_t number);
    static void BuildHueMatrix(float degrees, HueMatrix& out);
    // One quad over the whole target, identity matrices, the colour as vertex colour.
    static void DrawFullTargetQuad(const float colour[4]);
    void DrawDigits(int32_t number, float x, float y, int32_t firstCell, int32_t secondCell, bool back);

    // Test seam: the stage count the composition assumes at most (0: the device's).
    static void SetStageLimit(uint32_t stages);

    // A skin decoded as the composition takes it: colour with the alpha image's byte as
    // its fourth byte (a 24-bit alpha is reduced to its luminance); false when any decode
    // fails. maskEntry < 0 takes no mask.
    bool DecodeSkin(int32_t entry, int32_t maskEntry, CTextureImage& colour, CTextureImage* mask) const;

    int32_t GetBufferCount() const { return int32_t(m_buffer.size()); }
    const SkiTextureBufferEntry* GetBufferEntry(int32_t index) const;
    // Decodes done so far (colour blocks), for checking that a skin is decoded once.
    int32_t GetDecodeCount() const { return m_decodeCount; }
    int32_t GetLayerTexture(Equip equip, bool mask) const;
    int32_t GetTShirtTexture() const { return m_tshirtLayer; }
    int32_t GetNumbersTexture() const { return m_numbersLayer; }
    int32_t GetFaceTexture() const { return m_faceTexture; }
    int32_t GetLastSkin(Equip equip) const { return m_parts[equip].lastSkin; }
    CRenderTextureTarget* GetTarget(Equip equip) const { return m_parts[equip].target.get(); }

private:
    struct Part
    {
        std::unique_ptr<CRenderTextureTarget> target;
        int32_t colourLayer = -1;
        int32_t maskLayer = -1;
        int32_t lastSkin = -1;
        int32_t replacedTexture = -1;
    };

    int32_t AddEntry(const char* name, const char* location, bool colour, bool mask, bool alpha,
                     const char* missingMessage, const char* sizeMessage, const char* depthMessage);
    bool InitTarget(Equip equip);
    void TakeLayers(Equip equip);
    bool DecodeInto(Equip equip, int32_t skin);
    bool DecodeTShirt(int32_t tshirt);
    bool ValidLayers(Equip equip) const;

    std::vector<std::unique_ptr<SkiTextureBufferEntry>> m_buffer;
    Part m_parts[EQUIP_COUNT];
    int32_t m_tshirtLayer = -1;
    int32_t m_numbersLayer = -1;
    int32_t m_faceTexture = -1;
    int32_t m_lastFaceSkin = -1;
    int32_t m_lastTShirt = -1;
    // The face entry's device texture when it was taken; compared, never followed.
    const platform::RenderTexture* m_faceDeviceTexture = nullptr;
    int32_t m_decodeCount = 0;
    // The layer textures this object holds a load and a bind reference on.
    std::vector<int32_t> m_heldLayers;
};
