// SkiTexture's skin buffer, the decoding of skins into the layer textures and the Show
// calls that run the composition into the render targets.
#include "ski/SkiTexture.h"

#include "core/Console.h"
#include "files/InputFile.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "platform/ImageFiles.h"
#include "platform/RenderTexture.h"
#include "render/MeshMaterial.h"
#include "render/RenderTextureTarget.h"
#include "render/Texture.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"
#include "ski/SkiPaths.h"

#include <string>
#include <vector>

namespace
{
constexpr int32_t kErrorColour = 1;

struct EquipLayout
{
    const char* equip;
    const char* colourFile;
    const char* maskFile;
    int32_t width;
    int32_t height;
    // The buffer entry whose mask the part always takes (-1: the skin's own).
    int32_t sharedMask;
};

// Rows are looked up by Equip value, so they must stay in that enumeration's order. Width and
// height size the render target in InitTarget, not the skins. The last column makes the helmet
// depend on buffer entry 1 and the skis on entry 0, so scripts must fill those two entries with
// masks before showing either part.
const EquipLayout kLayouts[SkiTexture::EQUIP_COUNT] = {
    {"body", "Jumper\\Body\\Body1.tga", "Jumper\\Body\\Body1_Mask.tga", 1024, 1024, -1},
    {"gogle", "Jumper\\Google\\Google1.tga", "Jumper\\Google\\Google1_Mask.tga", 512, 128, -1},
    {"kask", "Jumper\\Kaski\\Kask1.tga", "Jumper\\Kaski\\Kask1_Mask.tga", 512, 256, 1},
    {"narty", "Jumper\\Narty\\Narty1.tga", "Jumper\\Narty\\Narty1_Mask.tga", 256, 1024, 0},
};

const char* const kTShirtFile = "Jumper\\TShirt\\Koszulka2.tga";
const char* const kNumbersFile = "Jumper\\Numerki512.tga";

void LogError(const char* text)
{
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    ConsolePrint(kErrorColour, "%s", text);
}

// Empty is kept apart from Missing because AddEntry reports the two differently. A file that opens
// but then fails to read counts as Missing.
enum class ReadResult
{
    Read,
    Missing,
    Empty,
};

// A whole skin file of the confined path + ".jpg".
ReadResult ReadSkinFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    CInputFile file;
    if (!file.Open(path.c_str(), true, ".jpg", nullptr))
        return ReadResult::Missing;
    const int32_t size = file.GetSize();
    if (size <= 0)
        return ReadResult::Empty;
    bytes.resize(size_t(size));
    if (!file.Read(bytes.data(), uint32_t(size)))
        return ReadResult::Missing;
    return ReadResult::Read;
}

bool ReadHeader(const std::vector<uint8_t>& bytes, platform::JpegInfo& info)
{
    // The decoder's error text is dropped: AddEntry only needs to know whether the header could be
    // read and prints its own message.
    std::string error;
    return platform::ReadJpegHeader(bytes.data(), bytes.size(), info, error);
}

// Textures the composition made: picture replaced at run time, never reloaded from file.
void MarkRuntimeTexture(CTexture* entry)
{
    if (entry == nullptr)
        return;
    entry->ClearCannotLoad();
    entry->SetNeverReloaded(true);
}

// A layer is drawn texel for texel over its target: mip maps would only cost time.
void MarkLayer(CTexture* entry)
{
    MarkRuntimeTexture(entry);
    // The first argument switches options on, the second switches them off. The null test is
    // repeated because MarkRuntimeTexture returns quietly for a null entry and control still
    // arrives here.
    if (entry)
        entry->ChangeOptions(0, TEXTURE_OPTION_MIPMAPS | TEXTURE_OPTION_COMPRESSION);
}

// Clamped both ways and filtered, without mip maps: the T-shirt and the face.
void MarkClampedFiltered(CTexture* entry)
{
    if (entry)
        entry->ChangeOptions(TEXTURE_OPTION_CLAMP_X | TEXTURE_OPTION_CLAMP_Y | TEXTURE_OPTION_FILTER,
                             TEXTURE_OPTION_MIPMAPS);
}

bool ReplaceLayerImage(int32_t id, CTextureImage& image)
{
    // The entry is looked up by id on each call instead of keeping a pointer to it. Without a
    // manager or an entry the answer is false and the picture is not used.
    CTexture* entry = gTextureManager ? gTextureManager->GetTexture(id) : nullptr;
    if (entry == nullptr)
        return false;
    entry->ReplaceImage(image);
    return true;
}
} // namespace

SkiTexture::SkiTexture() = default;

SkiTexture::SkiTexture(const SkiTexture& other)
{
    // Only the skin buffer is copied, entry by entry, so the two objects share no bytes. The held
    // layer ids must stay out: the destructor unbinds and unloads each id in its list, and a
    // copied list would release the same binding twice.
    for (const std::unique_ptr<SkiTextureBufferEntry>& entry : other.m_buffer)
        m_buffer.push_back(std::make_unique<SkiTextureBufferEntry>(*entry));
}

SkiTexture::~SkiTexture()
{
    RemoveTexturesFromBuffer();
    // The render targets go before the layer textures are released. The manager is tested because
    // it may already be gone when this object dies.
    for (Part& part : m_parts)
        part.target.reset();
    if (gTextureManager)
    {
        for (int32_t id : m_heldLayers)
        {
            // This is the counterpart of the Bind(true) made when the id was put on the list, so
            // an id must be listed once for each binding taken.
            gTextureManager->UnbindTextureIndex(id);
            gTextureManager->UnloadTextureIndex(id, false);
        }
    }
}

const SkiTextureBufferEntry* SkiTexture::GetBufferEntry(int32_t index) const
{
    if (index < 0 || index >= GetBufferCount())
        return nullptr;
    return m_buffer[size_t(index)].get();
}

// The id is negative while the layer has not been taken or could not be loaded.
int32_t SkiTexture::GetLayerTexture(Equip equip, bool mask) const
{
    return mask ? m_parts[equip].maskLayer : m_parts[equip].colourLayer;
}

// ---------------------------------------------------------------------------------------
// The buffer

int32_t SkiTexture::AddEntry(const char* name, const char* location, bool colour, bool mask, bool alpha,
                             const char* missingMessage, const char* sizeMessage, const char* depthMessage)
{
    // Reads the wanted files, checks them all and only then appends one entry, so a refused skin
    // leaves the buffer as it was. The answer is the new entry's index, or -1. Name "a" in
    // location "b" is joined to "b\a"; the colour is then read from that path with ".jpg", the
    // mask with "_mask.jpg" and the alpha with "_alfa.jpg".
    if (name == nullptr)
        return -1;
    // Skins come from scripts: the joined name must stay below the base folder.
    const std::string joined =
        (location && location[0]) ? std::string(location) + "\\" + name : std::string(name);
    std::string path;
    if (!SkiConfinePath(joined.c_str(), path, "SkiTexture"))
        return -1;
    struct File
    {
        bool wanted;
        std::string path;
        std::vector<uint8_t> bytes;
        platform::JpegInfo info;
    };
    // A mask-only entry reads its own file as the mask.
    File files[3] = {{colour, path, {}, {}},
                     {mask, colour ? path + "_mask" : path, {}, {}},
                     {alpha, path + "_alfa", {}, {}}};
    // Emptiness is only noted here and the loop goes on, so a missing file later in the list is
    // still reported as missing.
    bool empty = false;
    for (File& file : files)
    {
        if (!file.wanted)
            continue;
        const ReadResult read = ReadSkinFile(file.path, file.bytes);
        if (read == ReadResult::Missing)
        {
            LogError(missingMessage);
            return -1;
        }
        empty = empty || read == ReadResult::Empty;
    }
    if (empty)
    {
        // A colour-only or mask-only file that is empty is refused without a message.
        if (colour + mask + alpha > 1)
            LogError("At least one of files seems to be empty");
        return -1;
    }
    bool depthOk = true;
    // The position in the array decides the rule: colour and mask (0 and 1) need three channels,
    // while alpha (2) may have one or three. A failure is only noted, because the size check below
    // reports first.
    for (int i = 0; i < 3; ++i)
    {
        File& file = files[i];
        if (!file.wanted)
            continue;
        // Data that is no JPEG at all counts as one of the wrong depth.
        if (!ReadHeader(file.bytes, file.info))
            depthOk = false;
        else if (i < 2 && file.info.channels != 3)
            depthOk = false;
        else if (i == 2 && file.info.channels != 1 && file.info.channels != 3)
            depthOk = false;
    }
    // Sizes are compared with the first wanted file that has a width; a file whose width stayed 0
    // is skipped and left to the depth check. A 1024x1024 colour with a 512x512 alpha is refused
    // with the size message, even if the depth is wrong too.
    const File* first = nullptr;
    bool sizeOk = true;
    for (const File& file : files)
    {
        if (!file.wanted || file.info.width == 0)
            continue;
        if (first == nullptr)
            first = &file;
        else if (file.info.width != first->info.width || file.info.height != first->info.height)
            sizeOk = false;
    }
    if (!sizeOk)
    {
        LogError(sizeMessage);
        return -1;
    }
    if (!depthOk)
    {
        LogError(depthMessage);
        return -1;
    }
    auto entry = std::make_unique<SkiTextureBufferEntry>();
    // The entry keeps the compressed JPEG bytes; decoding waits until a skin is shown. A file that
    // was not wanted leaves its vector empty, and the decoding methods test for that to tell what
    // an entry can be used for.
    entry->colour = std::move(files[0].bytes);
    entry->mask = std::move(files[1].bytes);
    entry->alpha = std::move(files[2].bytes);
    m_buffer.push_back(std::move(entry));
    ConsolePrint("Texture added. Total texture count: %d\n", GetBufferCount());
    // Entries are only ever appended, so an index handed out here stays good until
    // RemoveTexturesFromBuffer.
    return GetBufferCount() - 1;
}

int32_t SkiTexture::AddTextureToBuffer(const char* name, const char* location)
{
    return AddEntry(name, location, true, true, true, "Cannot open textures",
                    "All three textures must be of the same size", "Improper bpp for textures");
}

// Such an entry suits a T-shirt, or a helmet or ski skin, whose mask comes from a shared entry.
// Shown as a body or goggles skin it fails in DecodeSkin, because those take the skin's own mask.
int32_t SkiTexture::AddTextureWithoutMaskToBuffer(const char* name, const char* location)
{
    return AddEntry(name, location, true, false, true, "Cannot open textures",
                    "All textures must be of the same size", "Improper bpp for textures");
}

// Only ShowFace can use such an entry, since DecodeSkin refuses one without an alpha picture.
int32_t SkiTexture::AddTextureWithoutMaskAndAlpha(const char* name, const char* location)
{
    return AddEntry(name, location, true, false, false, "Cannot open texture", "",
                    "Improper bpp for texture");
}

// The entry has no colour, so it cannot be shown as a skin. It can supply the shared mask when it
// is added as entry 0 or 1.
int32_t SkiTexture::AddTextureMaskToBuffer(const char* name, const char* location)
{
    return AddEntry(name, location, false, true, false, "Cannot open texture", "",
                    "Improper bpp for textures");
}

void SkiTexture::RemoveTexturesFromBuffer()
{
    // Indexes handed out earlier no longer hold: the next skin added becomes entry 0 again.
    m_buffer.clear();
}

// ---------------------------------------------------------------------------------------
// Decoding

bool SkiTexture::DecodeSkin(int32_t index, int32_t maskIndex, CTextureImage& colour,
                            CTextureImage* mask) const
{
    // Builds one 32-bit picture from the entry's colour and alpha files and, if asked, decodes a
    // mask that may belong to another entry. On false the output pictures may be partly filled, so
    // callers must not use them.
    const SkiTextureBufferEntry* entry = GetBufferEntry(index);
    if (entry == nullptr || entry->colour.empty() || entry->alpha.empty())
        return false;
    platform::JpegInfo info;
    platform::JpegInfo alphaInfo;
    std::string error;
    // Both headers are read first because the picture is created from the colour's size and the
    // alpha rows are written into it with no further bounds check.
    if (!platform::ReadJpegHeader(entry->colour.data(), entry->colour.size(), info, error) ||
        !platform::ReadJpegHeader(entry->alpha.data(), entry->alpha.size(), alphaInfo, error) ||
        info.width != alphaInfo.width || info.height != alphaInfo.height)
        return false;
    // The colour goes straight into the 32-bit picture with one spare byte a pixel, which
    // the alpha picture then fills row by row as its rows are decoded.
    const size_t pixels = size_t(info.width) * size_t(info.height);
    if (!colour.Create(int32_t(info.width), int32_t(info.height), 32, false) ||
        !platform::DecodeJpegRgbx(entry->colour.data(), entry->colour.size(), colour.GetData(), pixels * 4,
                                  info, error))
        return false;
    uint8_t* const data = colour.GetData();
    const size_t width = info.width;
    // A one-channel alpha is copied as it stands, and three channels are folded into one. The
    // weights 77, 150 and 29 add up to 256, so white stays white: 255 * 256 + 128 = 65408, and
    // shifted right by 8 that gives 255.
    const bool grey = alphaInfo.channels == 1;
    const auto fold = [data, width, grey](uint32_t y, const uint8_t* a)
    {
        // Points at the fourth byte of the row's first pixel; steps of 4 then touch only the spare
        // bytes and leave the colour alone. With a width of 1024, row 2 starts at 2 * 1024 * 4 + 3
        // = 8195.
        uint8_t* out = data + size_t(y) * width * 4 + 3;
        if (grey)
        {
            for (size_t i = 0; i < width; ++i, out += 4)
                *out = a[i];
            return;
        }
        // A colour alpha picture counts by its luminance (0.299, 0.587, 0.114 in 1/256).
        for (size_t i = 0; i < width; ++i, out += 4, a += 3)
            *out = uint8_t((77u * a[0] + 150u * a[1] + 29u * a[2] + 128u) >> 8);
    };
    // The sizes were found equal above, so every row the fold takes lies in the picture.
    if (!platform::DecodeJpegRows(entry->alpha.data(), entry->alpha.size(), false, alphaInfo, error, fold))
        return false;
    // A T-shirt has no mask layer, so its caller passes null and maskIndex is never looked at.
    if (mask == nullptr)
        return true;
    const SkiTextureBufferEntry* maskEntry = GetBufferEntry(maskIndex);
    if (maskEntry == nullptr || maskEntry->mask.empty())
        return false;
    return mask->DecodeJPEG(maskEntry->mask.data(), maskEntry->mask.size(), false);
}

bool SkiTexture::DecodeInto(Equip equip, int32_t skin)
{
    // Skin 5 on the skis takes its mask from entry 0 and on the helmet from entry 1, while on the
    // body it takes the mask of entry 5 itself.
    const int32_t maskIndex = kLayouts[equip].sharedMask >= 0 ? kLayouts[equip].sharedMask : skin;
    CTextureImage colour;
    CTextureImage mask;
    // Counted before the attempt, so failed decodes are included.
    ++m_decodeCount;
    if (!DecodeSkin(skin, maskIndex, colour, &mask))
        return false;
    Part& part = m_parts[equip];
    // The mask is replaced only after the colour succeeded. A false answer can therefore leave a
    // new colour beside the old mask, which is why ShowEquip forgets its last skin on failure.
    return ReplaceLayerImage(part.colourLayer, colour) && ReplaceLayerImage(part.maskLayer, mask);
}

bool SkiTexture::DecodeTShirt(int32_t tshirt)
{
    CTextureImage colour;
    ++m_decodeCount;
    if (!DecodeSkin(tshirt, -1, colour, nullptr))
        return false;
    CTexture* entry = gTextureManager ? gTextureManager->GetTexture(m_tshirtLayer) : nullptr;
    MarkClampedFiltered(entry);
    return ReplaceLayerImage(m_tshirtLayer, colour);
}

// ---------------------------------------------------------------------------------------
// Targets and layers

int32_t SkiTexture::MeshTextureOfSlot(CMeshObject* mesh, int32_t slot)
{
    // The -1 for a missing mesh is never taken as a texture, because the Show methods accept only
    // ids from 1 up.
    return mesh != nullptr ? mesh->GetTextureNode(slot) : -1;
}

bool SkiTexture::InitTarget(Equip equip)
{
    Part& part = m_parts[equip];
    CTexture* entry = gTextureManager ? gTextureManager->GetTexture(part.replacedTexture) : nullptr;
    if (entry == nullptr)
        return false;
    // The target is given the name of the mesh's own texture, which is how it comes to stand in
    // for it. replacedTexture must therefore be set before this call.
    return part.target->Init(kLayouts[equip].width, kLayouts[equip].height, true, true, entry->GetName());
}

void SkiTexture::TakeLayers(Equip equip)
{
    if (gTextureManager == nullptr)
        return;
    auto take = [this](const char* file)
    {
        // Answers the id of a layer that is loaded and bound, or -1. The entry is put on the held
        // list only after the load succeeded, so a failed layer leaves nothing for the destructor
        // to unbind.
        const int32_t id = gTextureManager->RegisterTexture(file, TEXTURE_KIND_OBJECT);
        CTexture* entry = gTextureManager->GetTexture(id);
        if (id <= 0 || entry == nullptr)
            return -1;
        MarkRuntimeTexture(entry);
        // A layer file that cannot be read leaves the layer unusable (the dummy answered).
        if (gTextureManager->LoadTextureIndex(id, TEXTURE_LOAD_NORMAL) != id)
            return -1;
        MarkLayer(entry);
        m_heldLayers.push_back(id);
        entry->Bind(true);
        return id;
    };
    Part& part = m_parts[equip];
    // Layers already taken are skipped, so a repeated call retries only the ones that failed and
    // does not bind the others twice.
    if (part.colourLayer < 0)
        part.colourLayer = take(kLayouts[equip].colourFile);
    if (part.maskLayer < 0)
        part.maskLayer = take(kLayouts[equip].maskFile);
    // The T-shirt and the numbers are drawn on the body only, so the other parts neither load nor
    // need them.
    if (equip == EQUIP_BODY)
    {
        if (m_tshirtLayer < 0)
            m_tshirtLayer = take(kTShirtFile);
        if (m_numbersLayer < 0)
            m_numbersLayer = take(kNumbersFile);
    }
}

bool SkiTexture::ValidLayers(Equip equip) const
{
    const Part& part = m_parts[equip];
    bool valid = part.colourLayer > 0 && part.maskLayer > 0;
    if (equip == EQUIP_BODY)
        valid = valid && m_tshirtLayer > 0 && m_numbersLayer > 0;
    return valid;
}

bool SkiTexture::ShowEquip(Equip equip, int32_t meshTexture, int32_t skin, float hue, int32_t tshirt,
                           int32_t startNumber)
{
    // Checks the skin, sets up the target and layers on first use, decodes the skin if it changed,
    // then composes into the target between storing and restoring the current render target.
    // Nothing is drawn unless all the checks before it pass.
    if (skin < 0 || skin >= GetBufferCount())
    {
        LogError("TextureNr out of range!");
        return false;
    }
    // The helmet and the skis take their masks from the buffer's first two entries.
    const int32_t sharedMask = kLayouts[equip].sharedMask;
    if (sharedMask >= 0 && (sharedMask >= GetBufferCount() || m_buffer[size_t(sharedMask)]->mask.empty()))
    {
        LogError("TextureNr out of range!");
        return false;
    }
    Part& part = m_parts[equip];
    if (!part.target)
        part.target = std::make_unique<CRenderTextureTarget>();
    // meshTexture matters only until the target has its texture. After that the part stays with
    // the replacedTexture taken first, whatever mesh or slot is passed.
    if (!part.target->HasTexture() && meshTexture >= 1)
    {
        part.replacedTexture = meshTexture;
        if (InitTarget(equip))
            TakeLayers(equip);
    }
    if (!part.target->HasTexture() || !ValidLayers(equip))
    {
        LogError("TextureIds out of range!");
        return false;
    }
    // Decoding is the costly step and is skipped while the skin stays the same. A new hue, T-shirt
    // or start number alone only composes again from the layers already filled.
    if (skin != part.lastSkin)
    {
        if (!DecodeInto(equip, skin))
        {
            // The layers may be half replaced, so no skin counts as loaded and the next call
            // decodes again.
            part.lastSkin = -1;
            LogError("Cannot load textures from buffer!");
            return false;
        }
        part.lastSkin = skin;
    }
    // From here on each way out must switch back to the stored target, or later drawing would go
    // on into the jumper's texture.
    CRenderTextureTarget::StoreRenderTarget(true, 1);
    if (!part.target->StillStandsIn())
    {
        // The mesh's texture was replaced meanwhile: stand in for it again.
        part.target->Release();
        InitTarget(equip);
        // This call still composes from the layers as they are; the reset makes the next call
        // decode the skin afresh.
        part.lastSkin = -1;
    }
    if (!part.target->SetAsRenderTarget())
    {
        LogError("Cannot set texture as render target!");
        CRenderTextureTarget::SwitchToStoredRenderTarget(true, 1);
        return false;
    }
    // The base layer has to come first, since the T-shirt and the start number are drawn over it.
    ComposeLayer(hue, kLayouts[equip].equip);
    if (equip == EQUIP_BODY)
    {
        // The T-shirt is a buffer index, so 0 is a valid one and a negative value means none.
        // Start numbers begin at 1.
        if (tshirt >= 0)
            ApplyTShirt(tshirt);
        if (startNumber > 0)
            ApplyStartNumber(startNumber);
    }
    CRenderTextureTarget::SwitchToStoredRenderTarget(true, 1);
    // The smaller levels are made from the finished picture, so this comes after the last drawing
    // and after the target is no longer being rendered to.
    part.target->GenerateMipmaps();
    return true;
}

bool SkiTexture::ShowJumperTexture(CMeshObject* mesh, int32_t slot, int32_t skin, float hue, int32_t tshirt,
                                   int32_t startNumber)
{
    if (mesh == nullptr)
        return false;
    return ShowEquip(EQUIP_BODY, MeshTextureOfSlot(mesh, slot), skin, hue, tshirt, startNumber);
}

bool SkiTexture::ShowGogleTexture(CMeshObject* mesh, int32_t slot, int32_t skin, float hue)
{
    // The null test comes first, so a missing mesh answers false without a message.
    return mesh != nullptr && ShowEquip(EQUIP_GOGGLES, MeshTextureOfSlot(mesh, slot), skin, hue);
}

bool SkiTexture::ShowKaskTexture(CMeshObject* mesh, int32_t slot, int32_t skin, float hue)
{
    return mesh != nullptr && ShowEquip(EQUIP_HELMET, MeshTextureOfSlot(mesh, slot), skin, hue);
}

bool SkiTexture::ShowNartyTexture(CMeshObject* mesh, int32_t slot, int32_t skin, float hue)
{
    return mesh != nullptr && ShowEquip(EQUIP_SKIS, MeshTextureOfSlot(mesh, slot), skin, hue);
}

// A face has no layers, hue or render target: the decoded picture goes straight into the mesh's
// own texture.
bool SkiTexture::ShowFaceTexture(CMeshObject* mesh, int32_t slot, int32_t skin)
{
    return mesh != nullptr && ShowFace(MeshTextureOfSlot(mesh, slot), skin);
}

bool SkiTexture::ShowFace(int32_t meshTexture, int32_t skin)
{
    // Takes over the mesh's texture if needed, then puts the skin's colour picture into it. The
    // range check also guarantees that the entry looked up further down is not null.
    if (skin < 0 || skin >= GetBufferCount())
    {
        LogError("TextureNr out of range!");
        return false;
    }
    CTexture* face =
        gTextureManager && m_faceTexture > 0 ? gTextureManager->GetTexture(m_faceTexture) : nullptr;
    const TextureHandle* handle = face ? face->GetDeviceTexture() : nullptr;
    // The remembered device texture shows whether the entry still holds the picture put there. If
    // it was loaded anew meanwhile, the pointers differ and the face is taken again. The pointer
    // is only compared, never followed.
    const bool stillTaken = handle != nullptr && handle->texture.get() == m_faceDeviceTexture;
    if (!stillTaken && gTextureManager && meshTexture >= 1)
    {
        CTexture* entry = gTextureManager->GetTexture(meshTexture);
        if (entry != nullptr)
        {
            // For the same id only the device texture is looked up again. Binding and listing it a
            // second time would unbalance the release in the destructor.
            if (m_faceTexture != meshTexture)
            {
                if (m_faceTexture > 0)
                {
                    gTextureManager->UnbindTextureIndex(m_faceTexture);
                    gTextureManager->UnloadTextureIndex(m_faceTexture, false);
                    // The old face is released right here, so it must leave the held list or the
                    // destructor would release it again.
                    std::erase(m_heldLayers, m_faceTexture);
                }
                m_faceTexture = meshTexture;
                MarkRuntimeTexture(entry);
                if (entry->GetState() >= TEXTURE_STATE_LOADED)
                    gTextureManager->ReloadTexture(meshTexture, true);
                gTextureManager->LoadTextureIndex(meshTexture, TEXTURE_LOAD_NORMAL);
                entry->Bind(true);
                m_heldLayers.push_back(meshTexture);
            }
            const TextureHandle* taken = entry->GetDeviceTexture();
            m_faceDeviceTexture = taken ? taken->texture.get() : nullptr;
            // The device texture just found does not hold the skin yet, so the shortcut below must
            // not apply.
            m_lastFaceSkin = -1;
        }
    }
    if (m_faceTexture <= 0)
    {
        LogError("TextureIds out of range!");
        return false;
    }
    // This shortcut has to follow the check of the device texture; placed earlier, it would miss a
    // texture that was replaced while the skin stayed the same.
    if (skin == m_lastFaceSkin)
        return true;
    const SkiTextureBufferEntry* entry = GetBufferEntry(skin);
    CTextureImage image;
    platform::JpegInfo info;
    std::string error;
    // Only the colour is needed, so entries added without mask and alpha work here. The picture is
    // created from the size in the header before anything is decoded into it.
    bool decoded = !entry->colour.empty() &&
                   platform::ReadJpegHeader(entry->colour.data(), entry->colour.size(), info, error) &&
                   image.Create(int32_t(info.width), int32_t(info.height), 32, false);
    ++m_decodeCount;
    if (decoded)
    {
        const size_t pixels = size_t(info.width) * size_t(info.height);
        // Four bytes a pixel are asked for to match the 32-bit picture: 512x512 needs 1048576
        // bytes.
        decoded = platform::DecodeJpeg(entry->colour.data(), entry->colour.size(), true, 4, image.GetData(),
                                       pixels * 4, info, error);
        uint8_t* out = image.GetData();
        // Sets the fourth byte of each pixel to 1, for pixel 2 that is byte 11. After a failed
        // decode the loop does not run at all.
        for (size_t i = 0; decoded && i < pixels; ++i)
            out[i * 4 + 3] = 1;
    }
    if (!decoded)
    {
        LogError("Cannot load textures from buffer!");
        return false;
    }
    CTexture* faceEntry = gTextureManager->GetTexture(m_faceTexture);
    MarkClampedFiltered(faceEntry);
    faceEntry->ReplaceImage(image);
    const TextureHandle* replaced = faceEntry->GetDeviceTexture();
    // Replacing the picture can give the entry another device texture, so the pointer is read
    // again. With the old one kept, the next call would take the face for replaced and decode it
    // once more.
    m_faceDeviceTexture = replaced ? replaced->texture.get() : nullptr;
    m_lastFaceSkin = skin;
    return true;
}
