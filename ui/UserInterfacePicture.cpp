// Pictures, progress bars and round progress displays: their layers of textures from the
// texture manager, crops and animation cells, and their drawings as one quad over up to
// four texture stages or as an 18-vertex fan.
#include "ui/UserInterfacePicture.h"

#include "mesh/ItemTemplate.h"

#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
uint8_t PictureColourByte(float value)
{
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : uint8_t(scaled);
}

bool IsPictureLayer(int32_t layer)
{
    return layer >= 0 && layer < CLEUserInterfacePicture::kLayers;
}

// Null for a negative index, so the -1 of an empty layer can be passed without a check.
CTexture* PictureTextureOf(int32_t index)
{
    return gTextureManager != nullptr && index >= 0 ? gTextureManager->GetTexture(index) : nullptr;
}

// Loads and binds a layer's texture; the index the manager answers (its fallback's when
// the picture cannot be read).
int32_t PictureLoadAndBind(int32_t index)
{
    if (gTextureManager == nullptr)
        return index;
    // The manager may answer another index than the one asked for. The bind is taken on the
    // answered texture, so callers must store that index or their later Unbind would hit the wrong
    // texture.
    const int32_t loaded = gTextureManager->LoadTextureIndex(index, 0);
    if (CTexture* texture = PictureTextureOf(loaded))
        texture->Bind(false);
    return loaded;
}

// A vertex of the layered quad: position, ARGB colour, two coordinate sets.
struct LayeredVertex
{
    float x, y, z;
    uint8_t colour[4];
    float uv[2][2];
};
// 12 bytes of position, 4 of colour and 16 of coordinates. The size is used as the draw stride and
// has to match the vertex format set in DrawLayers.
static_assert(sizeof(LayeredVertex) == 32);

void PictureEraseAll(std::vector<CLEUserInterfaceElement*>& list, const CLEUserInterfaceElement* element)
{
    list.erase(std::remove(list.begin(), list.end(), element), list.end());
}
} // namespace

// ---------------------------------------------------------------------------------------
// Picture

CLEUserInterfacePicture::CLEUserInterfacePicture(const char* name, float x, float y, int32_t kind)
    : CLEUserInterfaceElement(x, y, 0.0f, 0.0f)
{
    SetTag("CLEUserInterfacePicture");
    // Registering only yields an index; SetLayerTexture loads and binds it and takes the base size
    // from its image.
    if (name != nullptr && gTextureManager != nullptr)
        SetLayerTexture(gTextureManager->RegisterTexture(name, kind), 0);
    m_crop = {0.0f, 0.0f, 1.0f, 1.0f};
    UpdateSize();
}

CLEUserInterfacePicture::~CLEUserInterfacePicture()
{
    for (int32_t layer = 0; layer < kLayers; ++layer)
    {
        // Clearing the source takes this picture off the source's dependents, which hold raw
        // pointers. An entry still needed by a colour link stays for the base destructor.
        SetTexCoordMode(layer, 0, 0.0f, 0.0f, 1.0f, 1.0f, 2, -1, nullptr);
        SetLayerTexture(-1, layer);
    }
}

// Gives back the one bind a layer holds and then asks for the unload. An index without a texture
// is ignored.
void CLEUserInterfacePicture::ReleaseTexture(int32_t index)
{
    if (CTexture* texture = PictureTextureOf(index))
    {
        texture->Unbind();
        texture->UnloadToDisk();
    }
}

bool CLEUserInterfacePicture::SetLayerTexture(int32_t index, int32_t layer)
{
    if (!IsPictureLayer(layer))
        return false;
    // Released layers have already given back their bind. They take it again first, otherwise
    // ReleaseTexture below would unbind the old texture twice.
    if (m_texturesReleased)
        CLEUserInterfacePicture::AcquireTextures(false);
    // Setting the texture a layer already holds leaves the crop and the base size as they are.
    if (m_layerTextures[layer] == index)
        return true;
    ReleaseTexture(m_layerTextures[layer]);
    m_layerTextures[layer] = index;
    // The stored index is replaced by the one that was really loaded, which is what later releases
    // work on.
    if (index != -1)
        m_layerTextures[layer] = PictureLoadAndBind(index);
    // Only layer 0 decides the picture's size. A new texture there also resets the crop to the
    // whole image, so Crop has to be called after the texture is set. Without an image the former
    // base size stays.
    if (layer == 0 && m_layerTextures[0] != -1)
    {
        m_crop = {0.0f, 0.0f, 1.0f, 1.0f};
        const CTexture* texture = PictureTextureOf(m_layerTextures[0]);
        const CTextureImage* image = texture != nullptr ? texture->GetImage() : nullptr;
        if (image != nullptr)
            m_baseSize = CVector2(float(image->GetWidth()), float(image->GetHeight()));
    }
    UpdateSize();
    return true;
}

// Derives the size from base size, scale and crop, and must run after any of them changes. A 64 by
// 32 base at scale 2 with the crop (0.25, 0, 0.75, 1) gives 64 by 64. The absolute value keeps the
// size positive for a mirrored crop, where right is less than left. Fractions are kept, as m_size
// is written directly.
void CLEUserInterfacePicture::UpdateSize()
{
    m_size.x = m_baseSize.x * m_scale * std::fabs(m_crop.right - m_crop.left);
    m_size.y = m_scale * m_baseSize.y * std::fabs(m_crop.bottom - m_crop.top);
}

int32_t CLEUserInterfacePicture::GetLayerTexture(int32_t layer) const
{
    return IsPictureLayer(layer) ? m_layerTextures[layer] : -1;
}

void CLEUserInterfacePicture::SetItemIcon(CBaseObject* object, bool background)
{
    // The item template names its icons ("Item_inventory_icon",
    // "Item_background_inventory_icon") and holds them loaded as texture indexes.
    int32_t index = -1;
    // The type bit is tested before the cast. A missing object, another type or another template
    // leaves the index at -1, which empties layer 0.
    const auto* itemTemplate = object != nullptr && (object->GetType() & TYPE_ITEM) != 0
                                   ? dynamic_cast<const CItemTemplate*>(object->GetTemplate())
                                   : nullptr;
    if (itemTemplate != nullptr)
        index = background ? itemTemplate->BackgroundIconTexture : itemTemplate->InventoryIconTexture;
    // Other code compares with exactly -1 to find an empty layer, so every negative index is
    // brought to that value.
    if (index < 0)
        index = -1;
    SetLayerTexture(index, 0);
}

bool CLEUserInterfacePicture::SetTexture(const char* name, int32_t layer, int32_t kind, bool reload,
                                         bool* layerValid)
{
    // Written before any return, so a caller can tell a bad layer from a texture that did not
    // load.
    if (layerValid != nullptr)
        *layerValid = IsPictureLayer(layer);
    if (!IsPictureLayer(layer))
        return false;
    if (m_texturesReleased)
        CLEUserInterfacePicture::AcquireTextures(false);
    // A null name empties the layer, and the answer is then false.
    if (name == nullptr || gTextureManager == nullptr)
    {
        SetLayerTexture(-1, layer);
        return m_layerTextures[layer] > 0;
    }
    const int32_t index = gTextureManager->RegisterTexture(name, kind);
    if (reload)
    {
        // Read again from its file; the bind references stay as they were.
        if (CTexture* texture = PictureTextureOf(index))
            texture->Reload(true);
    }
    // If the layer already holds this index the call returns early, so a changed file is read
    // again only through the reload above.
    SetLayerTexture(index, layer);
    // True only for an index above 0; a layer holding index 0 answers false as well.
    return m_layerTextures[layer] > 0;
}

bool CLEUserInterfacePicture::SetTexCoordMode(int32_t layer, int32_t mode, float x0, float y0, float x1,
                                              float y1, int32_t colourMode, int32_t alphaMode,
                                              CLEUserInterfaceElement* source)
{
    if (!IsPictureLayer(layer))
        return false;
    m_layerCoordModes[layer] = mode;
    m_layerRects[layer] = {x0, y0, x1, y1};
    m_layerColourModes[layer] = colourMode;
    // A negative alpha mode means the same mode as the colour: colour mode 2 with alpha mode -1
    // stores 2 for both.
    m_layerAlphaModes[layer] = alphaMode < 0 ? colourMode : alphaMode;
    CLEUserInterfaceElement* old = m_layerSources[layer];
    if (old != source)
    {
        // Stored before the search below, so that this layer no longer counts as a user of the old
        // source.
        m_layerSources[layer] = source;
        // The source's dependents name this picture once per layer that uses it, so that
        // its destruction clears every one of them.
        if (old != nullptr)
        {
            // The old source may still serve another layer or a colour link. Its dependents entry
            // has to survive then, or the source's destruction would leave a dangling pointer
            // here.
            bool stillUsed = false;
            for (CLEUserInterfaceElement* other : m_layerSources)
                stillUsed |= other == old;
            for (CLEUserInterfaceElement* other : m_dataSources)
                stillUsed |= other == old;
            if (!stillUsed)
                PictureEraseAll(old->m_dependents, this);
        }
        // One entry is enough for several layers, because ForgetLinks clears every layer that
        // names the source. A picture that is its own source is not entered.
        if (source != nullptr && source != this &&
            std::find(source->m_dependents.begin(), source->m_dependents.end(), this) ==
                source->m_dependents.end())
            source->m_dependents.push_back(this);
    }
    return true;
}

// The corners are fractions of the whole image, or of one cell once an animation is defined.
void CLEUserInterfacePicture::Crop(float x0, float y0, float x1, float y1)
{
    m_crop = {x0, y0, x1, y1};
    UpdateSize();
}

void CLEUserInterfacePicture::Crop(const Vector& crop)
{
    // x and y are the left and top edge, z and w the right and bottom edge.
    Crop(crop.x, crop.y, crop.z, crop.w);
}

// Layer 0 must hold its texture before this call, since the cell fractions are worked out from
// that image. Without an image the former fractions and cells per row stay.
void CLEUserInterfacePicture::DefineAnimation(int32_t frameWidth, int32_t frameHeight, int32_t frameCount)
{
    // A cell without width or height would divide by zero.
    if (frameWidth <= 0 || frameHeight <= 0)
        return;
    m_crop = {0.0f, 0.0f, 1.0f, 1.0f};
    m_frameCount = frameCount;
    const CTexture* texture = PictureTextureOf(m_layerTextures[0]);
    const CTextureImage* image = texture != nullptr ? texture->GetImage() : nullptr;
    if (image != nullptr && image->GetWidth() > 0 && image->GetHeight() > 0)
    {
        const int32_t tw = image->GetWidth();
        const int32_t th = image->GetHeight();
        // A 256 by 128 image with cells of 64 by 32 gives 4 cells per row, each 0.25 wide and 0.25
        // high. The division drops a remainder, so a strip narrower than a cell at the right edge
        // is not used.
        m_framesPerRow = tw / frameWidth;
        m_frameWidth = float(frameWidth) / float(tw);
        m_frameHeight = float(frameHeight) / float(th);
    }
    // The base size becomes one cell, so scale and crop now work on a cell instead of the sheet.
    m_baseSize = CVector2(float(frameWidth), float(frameHeight));
    UpdateSize();
    // A cell wider than the image gives 0 per row, which cannot serve as the divisor for finding a
    // frame's row and column.
    if (m_framesPerRow > 0)
        m_animated = true;
}

void CLEUserInterfacePicture::SetAnimationFrame(int32_t n)
{
    // Without frames the modulo below would divide by zero.
    if (m_frameCount <= 0)
    {
        m_currentFrame = 0;
        return;
    }
    // Frames wrap in both directions. The remainder keeps the sign of n, so a negative one is
    // lifted by the count: with 8 frames, 9 becomes 1 and -1 becomes 7.
    m_currentFrame = n % m_frameCount;
    if (m_currentFrame < 0)
        m_currentFrame += m_frameCount;
}

void CLEUserInterfacePicture::OverridePictureSize(float w, float h)
{
    m_baseSize = CVector2(w, h);
    UpdateSize();
}

void CLEUserInterfacePicture::SetScale(float scale)
{
    CLEUserInterfaceElement::SetScale(scale);
    // The size already includes the scale, so it has to be worked out again.
    UpdateSize();
}

// Extends the base's clearing of colour links to the layer sources, which LayerVertexCoords would
// otherwise follow after the element is gone. The layer keeps its mode and rectangle, which then
// counts from the screen origin.
void CLEUserInterfacePicture::ForgetLinks(CLEUserInterfaceElement* element)
{
    CLEUserInterfaceElement::ForgetLinks(element);
    for (CLEUserInterfaceElement*& source : m_layerSources)
        if (source == element)
            source = nullptr;
}

void CLEUserInterfacePicture::UnacquireTextures(bool recursive)
{
    // The flag keeps binds and unbinds paired: a second call must not unbind again. The indices
    // stay in the layers so that AcquireTextures can load the same textures later.
    if (!m_texturesReleased)
    {
        for (int32_t index : m_layerTextures)
        {
            if (CTexture* texture = PictureTextureOf(index))
            {
                texture->Unbind();
                texture->UnloadToDisk();
                // Runs after the unbind, because the texture just given up counts as unbound only
                // from then on.
                gTextureManager->TrimUnboundTextures();
            }
        }
        m_texturesReleased = true;
    }
    // Children are visited even when this picture was released before, as each keeps its own
    // state.
    if (recursive)
        for (CLEUserInterfaceElement* child : m_children)
            child->UnacquireTextures(true);
}

void CLEUserInterfacePicture::AcquireTextures(bool recursive)
{
    if (m_texturesReleased)
    {
        // The answered index is written back, since loading again may end at another texture than
        // before. Empty layers stay empty.
        for (int32_t& index : m_layerTextures)
            if (index != -1)
                index = PictureLoadAndBind(index);
        m_texturesReleased = false;
    }
    if (recursive)
        for (CLEUserInterfaceElement* child : m_children)
            child->AcquireTextures(true);
}

void CLEUserInterfacePicture::UpdateTextureRect()
{
    if (m_animated && m_framesPerRow > 0)
    {
        // With 4 cells per row and cells of 0.25 by 0.25, frame 6 is column 2, row 1. A full crop
        // then gives the rectangle (0.5, 0.25, 0.75, 0.5).
        const float column = float(m_currentFrame % m_framesPerRow);
        const float row = float(m_currentFrame / m_framesPerRow);
        m_textureRect = {(column + m_crop.left) * m_frameWidth, (row + m_crop.top) * m_frameHeight,
                         (column + m_crop.right) * m_frameWidth, (row + m_crop.bottom) * m_frameHeight};
    }
    else
    {
        m_textureRect = m_crop;
    }
}

void CLEUserInterfacePicture::Draw()
{
    // Released textures come back on the first draw, so a caller need not acquire them before
    // showing the picture again.
    if (m_texturesReleased)
        CLEUserInterfacePicture::AcquireTextures(false);
    // Layer 0 is required: without it nothing is drawn, even if higher layers are set.
    if (m_layerTextures[0] == -1)
        return;
    UpdateTextureRect();
    // Layer 1 decides the path. If it is empty, layers 2 and 3 are ignored and the plain
    // one-texture quad is used.
    if (m_layerTextures[1] == -1)
        DrawLayer(0);
    else
        DrawLayers();
}

// Writes one coordinate pair per corner in the order of the quad: top left, top right, bottom
// right, bottom left.
void CLEUserInterfacePicture::LayerVertexCoords(int32_t layer, float uv[4][2]) const
{
    const UIClipRect& r = m_textureRect;
    if (m_layerCoordModes[layer] != UI_TEXCOORD_SCREENMASK)
    {
        // The texture rectangle is measured from the top while the vertical coordinate runs the
        // other way, hence 1 minus the value: a top of 0 becomes 1.
        const float coords[4][2] = {{r.left, 1.0f - r.top},
                                    {r.right, 1.0f - r.top},
                                    {r.right, 1.0f - r.bottom},
                                    {r.left, 1.0f - r.bottom}};
        std::memcpy(uv, coords, sizeof coords);
        return;
    }
    // Fixed on the screen: each corner's screen position within the layer rectangle.
    const float left = -m_center.x * m_scale;
    const float top = -m_center.y * m_scale;
    const float corners[4][2] = {
        {left, top}, {left + m_size.x, top}, {left + m_size.x, top + m_size.y}, {left, top + m_size.y}};
    // The corners are relative to the pivot, so turning them about zero and adding the last origin
    // gives their place on the screen.
    const float radians = m_rotation * kDegreesToRadians;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // A copy, because the source's position is added for this draw only. With a source the mask
    // rectangle moves along with that element.
    UIClipRect rect = m_layerRects[layer];
    if (m_layerSources[layer] != nullptr)
    {
        CVector2 global;
        m_layerSources[layer]->GetGlobalPosition(global);
        rect.left += global.x;
        rect.right += global.x;
        rect.top += global.y;
        rect.bottom += global.y;
    }
    const float width = rect.right - rect.left;
    const float height = rect.bottom - rect.top;
    for (int32_t i = 0; i < 4; ++i)
    {
        const float x = m_lastOrigin.x + corners[i][0] * c - corners[i][1] * s;
        const float y = m_lastOrigin.y + corners[i][0] * s + corners[i][1] * c;
        // For a rectangle from 100 to 300, a corner at x 150 gets 0.25. Corners outside it get
        // values below 0 or above 1. An empty rectangle gives 0 instead of a division by zero.
        uv[i][0] = width != 0.0f ? (x - rect.left) / width : 0.0f;
        uv[i][1] = height != 0.0f ? 1.0f - (y - rect.top) / height : 0.0f;
    }
}

// Draws one layer as a quad from the current m_size, m_color and m_textureRect. The progress bar
// relies on this by changing those fields around its calls.
void CLEUserInterfacePicture::DrawLayer(int32_t layer)
{
    platform::RenderDevice* device = GetRenderDevice();
    if (!IsPictureLayer(layer) || m_layerTextures[layer] == -1 || device == nullptr)
        return;
    ::SetBlendMode(m_blendMode);
    rBindTexture(0, gTextureManager != nullptr ? gTextureManager->GetDeviceTexture(m_layerTextures[layer])
                                               : nullptr);
    rTexEnv(m_layerColourModes[layer], m_layerAlphaModes[layer], 0);
    rTexEnv(9, 9, 1);
    const UIClipRect& r = m_textureRect;
    const float coords[4][2] = {{r.left, 1.0f - r.top},
                                {r.right, 1.0f - r.top},
                                {r.right, 1.0f - r.bottom},
                                {r.left, 1.0f - r.bottom}};
    // Each vertex takes 24 bytes: 12 of position, 4 of colour and 8 for one coordinate pair. This
    // must agree with the stride and the vertex format below.
    uint8_t quad[4][24];
    for (int32_t i = 0; i < 4; ++i)
    {
        const Vector& corner = m_vertexColors[i];
        // m_size already contains the scale but the pivot does not, so only the pivot is
        // multiplied. A width of 64 with the pivot at 16 and scale 2 spans -32 to 32.
        MakeColoredTexturedVertex(quad[i], m_corners[i].x * m_size.x - m_center.x * m_scale,
                                  m_corners[i].y * m_size.y - m_center.y * m_scale, m_depth,
                                  PictureColourByte(m_color.x * corner.x),
                                  PictureColourByte(m_color.y * corner.y),
                                  PictureColourByte(m_color.z * corner.z),
                                  PictureColourByte(m_color.w * corner.w), coords[i][0], coords[i][1]);
    }
    device->SetRenderState(platform::RenderState::ColorVertex, 1);
    device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE | (1u << platform::FVF_TEXCOUNT_SHIFT));
    device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleFan, 2, quad, 24);
    // The states changed for this quad are put back, so they do not leak into the next element's
    // drawing.
    device->SetRenderState(platform::RenderState::ColorVertex, 0);
    rTexEnv(0, 0, 0);
    rBindTexture(0, nullptr);
    ::SetBlendMode(0);
    gFrameTextureStats.AddPrimitives(2);
}

void CLEUserInterfacePicture::DrawLayers()
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    gFrameTextureStats.AddPrimitives(2);
    ::SetBlendMode(m_blendMode);
    const auto address = [device](int32_t stage, platform::RenderTextureAddress mode)
    {
        device->SetSamplerState(uint32_t(stage), platform::RenderSamplerState::AddressU, uint32_t(mode));
        device->SetSamplerState(uint32_t(stage), platform::RenderSamplerState::AddressV, uint32_t(mode));
    };
    float coords[kLayers][4][2] = {};
    int32_t stages = 0;
    // Stops at the first empty layer: with layers 0, 1 and 3 set, only 0 and 1 are used.
    while (stages < kLayers && m_layerTextures[stages] != -1)
    {
        const int32_t n = stages;
        rBindTexture(n, gTextureManager != nullptr ? gTextureManager->GetDeviceTexture(m_layerTextures[n])
                                                   : nullptr);
        rTexEnv(m_layerColourModes[n], m_layerAlphaModes[n], n);
        LayerVertexCoords(n, coords[n]);
        // Mask coordinates may leave the range 0 to 1. Clamping repeats the edge texel there,
        // where wrapping would repeat the mask across the picture.
        if (m_layerCoordModes[n] == UI_TEXCOORD_SCREENMASK)
            address(n, platform::RenderTextureAddress::Clamp);
        ++stages;
    }
    // The stage after the last layer is set too, unless the layers already fill the device's
    // stages.
    if (stages < int32_t(platform::RenderDevice::kMaxTextureStages))
        rTexEnv(9, 9, stages);

    LayeredVertex quad[4];
    for (int32_t i = 0; i < 4; ++i)
    {
        const Vector& corner = m_vertexColors[i];
        MakeColoredVertex(&quad[i], m_corners[i].x * m_size.x - m_center.x * m_scale,
                          m_corners[i].y * m_size.y - m_center.y * m_scale, m_depth,
                          PictureColourByte(m_color.x * corner.x), PictureColourByte(m_color.y * corner.y),
                          PictureColourByte(m_color.z * corner.z), PictureColourByte(m_color.w * corner.w));
        // The vertex has room for two coordinate sets, taken from layers 0 and 1. Draw comes here
        // only with both set, so both were filled above.
        for (int32_t set = 0; set < 2; ++set)
        {
            quad[i].uv[set][0] = coords[set][i][0];
            quad[i].uv[set][1] = coords[set][i][1];
        }
    }
    device->SetRenderState(platform::RenderState::ColorVertex, 1);
    device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE | (2u << platform::FVF_TEXCOUNT_SHIFT));
    device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleFan, 2, quad, sizeof(LayeredVertex));
    device->SetRenderState(platform::RenderState::ColorVertex, 0);
    for (int32_t n = stages - 1; n >= 0; --n)
    {
        // Wrapping is restored on each used stage, whether or not it was clamped, so later
        // drawings find the same addressing.
        address(n, platform::RenderTextureAddress::Wrap);
        rBindTexture(n, nullptr);
    }
    rTexEnv(0, 0, 0);
    ::SetBlendMode(0);
}

// ---------------------------------------------------------------------------------------
// Progress bar

CLEUserInterfaceProgressBar::CLEUserInterfaceProgressBar(const char* bar, const char* background, float x,
                                                         float y, float minValue, float maxValue)
    : CLEUserInterfacePicture(background, x, y, 7)
{
    SetTag("CLEUserInterfaceProgressBar");
    // Both colours start equal; from here on SetColor affects the bar and SetBackgroundColor the
    // background.
    m_backgroundColour = m_color;
    m_maxValue = maxValue;
    m_minValue = minValue;
    m_currentValue = minValue;
    // The background is layer 0, loaded by the picture's constructor, and the bar is layer 1.
    SetTexture(bar, 1, 7, false);
    // Without a background no texture on layer 0 has given a size, so the bar's image supplies it.
    // The round progress depends on this, as it passes no background.
    if (background == nullptr && m_layerTextures[1] != -1)
    {
        const CTexture* texture = PictureTextureOf(m_layerTextures[1]);
        const CTextureImage* image = texture != nullptr ? texture->GetImage() : nullptr;
        if (image != nullptr)
            m_baseSize = CVector2(float(image->GetWidth()), float(image->GetHeight()));
        UpdateSize();
    }
}

void CLEUserInterfaceProgressBar::SetBackgroundColor(float r, float g, float b, float a)
{
    m_backgroundColour = Vector(r, g, b, a);
}

void CLEUserInterfaceProgressBar::SetBackgroundColor(const Vector& colour)
{
    m_backgroundColour = colour;
}

// Where the current value lies between minimum and maximum, held to 0 to 1: 45 between 20 and 120
// gives 0.25. A reversed range works too: 4 from 10 down to 0 gives 0.6.
float CLEUserInterfaceProgressBar::Fraction() const
{
    const float range = m_maxValue - m_minValue;
    // An empty range would divide by zero, so the bar is either full or empty.
    if (range == 0.0f)
        return m_currentValue >= m_maxValue ? 1.0f : 0.0f;
    const float f = (m_currentValue - m_minValue) / range;
    // The negated test also turns NaN into 0.
    if (!(f > 0.0f))
        return 0.0f;
    return f > 1.0f ? 1.0f : f;
}

void CLEUserInterfaceProgressBar::Draw()
{
    m_textureRect = m_crop;
    // DrawLayer tints with m_color, so the background's colour is swapped in for one call. It is
    // put back before the early return for an empty bar.
    const Vector colour = m_color;
    m_color = m_backgroundColour;
    DrawLayer(0);
    m_color = colour;
    const float f = Fraction();
    if (f <= 0.0f)
        return;
    const float width = m_size.x;
    // Size and texture rectangle shrink by the same fraction, so the bar is cut off and not
    // squeezed. At 0.25 a width of 200 becomes 50 and a crop from 0 to 1 ends at 0.25. The pivot
    // is unchanged, so the left edge stays in place.
    m_size.x = width * f;
    m_textureRect.right = m_crop.left * (1.0f - f) + m_crop.right * f;
    DrawLayer(1);
    // The full width must return, since the next Draw multiplies it by the fraction again.
    m_size.x = width;
}

// ---------------------------------------------------------------------------------------
// Round progress

CLEUserInterfaceRoundProgress::CLEUserInterfaceRoundProgress(const char* bar, float x, float y,
                                                             float minValue, float maxValue)
    : CLEUserInterfaceProgressBar(bar, nullptr, x, y, minValue, maxValue)
{
    SetTag("CLEUserInterfaceRoundProgress");
}

// Draws the bar texture of layer 1 as a pie slice that grows with the fraction. The element's
// colour tints it evenly; corner colours and the background colour play no part.
void CLEUserInterfaceRoundProgress::Draw()
{
    const float f = Fraction();
    if (f <= 0.0f)
        return;
    if (m_texturesReleased)
        CLEUserInterfacePicture::AcquireTextures(false);
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    // A sixteenth of the slice's angle, as 2 pi / 16 is pi * 0.125. At fraction 0.25 the sixteen
    // steps add up to a quarter turn.
    const float step = f * kPi * 0.125f;
    // The middle of the rectangle, relative to the pivot as in DrawLayer.
    const float cx = m_size.x * 0.5f - m_center.x * m_scale;
    const float cy = m_size.y * 0.5f - m_center.y * m_scale;
    const float rx = m_size.x * 0.5f;
    const float ry = m_size.y * 0.5f;
    ::SetBlendMode(m_blendMode);
    rBindTexture(0, gTextureManager != nullptr ? gTextureManager->GetDeviceTexture(m_layerTextures[1])
                                               : nullptr);
    const uint8_t r = PictureColourByte(m_color.x);
    const uint8_t g = PictureColourByte(m_color.y);
    const uint8_t b = PictureColourByte(m_color.z);
    const uint8_t a = PictureColourByte(m_color.w);
    // One centre vertex and 17 on the rim, which make 16 triangles. The rim needs one vertex more
    // than there are steps to close the last triangle.
    uint8_t fan[18][24];
    MakeColoredTexturedVertex(fan[0], cx, cy, 0.0f, r, g, b, a, 0.5f, 0.5f);
    for (int32_t k = 0; k <= 16; ++k)
    {
        const float angle = float(k) * step;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        // The slice starts at the right and turns towards larger y. Separate radii make it an
        // ellipse when width and height differ, while the coordinates come from the unit circle,
        // so the texture is stretched with it: cosine 1 gives 1, cosine -1 gives 0.
        MakeColoredTexturedVertex(fan[k + 1], cx + c * rx, cy + s * ry, 0.0f, r, g, b, a, (c + 1.0f) * 0.5f,
                                  (s + 1.0f) * 0.5f);
    }
    device->SetRenderState(platform::RenderState::ColorVertex, 1);
    device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE | (1u << platform::FVF_TEXCOUNT_SHIFT));
    device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleFan, 16, fan, 24);
    device->SetRenderState(platform::RenderState::ColorVertex, 0);
    rBindTexture(0, nullptr);
    ::SetBlendMode(0);
    gFrameTextureStats.AddPrimitives(16);
}
