// CLensFlareSystem: the element textures, the "lft1" .. "lft8" chunks, the intensity
// falloff and the screen-space drawing of the elements.
#include "effects/LensFlareSystem.h"

#include "core/Console.h"
#include "core/Matrix.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "scene/ObjectManager.h"
#include "scene/OcclusionCuller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Keeps the textures of the flare elements in step with their names, stores those names in chunks
// and draws the elements as screen-space quads. LoadResources turns names into bound texture
// indices, so it has to run after names change or are read. DrawFlares works out one intensity
// from the light's position, places the elements on the line through the viewport's centre and
// passes those with a texture to DrawElement, which submits a four-vertex fan to the mesh data
// pool.
constexpr float kDefaultPositions[CLensFlareSystem::kElementCount] = {0.8f,  0.6f,  -0.7f, -0.8f,
                                                                      -1.0f, -1.0f, -1.0f, -1.0f};
// Alpha, factors and colours below this are invisible.
constexpr float kInvisible = 1.0f / 255.0f;
// An aspect or alpha reference at or below this counts as none.
constexpr float kTiny = 1e-6f;
// The falloff radii and element sizes are measured on this screen.
constexpr float kVirtualWidth = 1024.0f;
constexpr float kVirtualHeight = 768.0f;
constexpr uint8_t kAfterAdditiveSortClass = 7;
constexpr int32_t kDepthAlways = 8;
constexpr int32_t kStandardBillboardShader = 2;
// Elements lie just in front of the near plane.
constexpr float kElementDepth = 0.01f;
constexpr int32_t kElementFormat = VERTEX_POSITION | VERTEX_TEXCOORD0;

// The member order has to match kElementFormat: three position floats, then two texture
// coordinates. Its size is handed to AddVertices along with the fan.
struct ElementVertex
{
    float x, y, z, u, v;
};

// Rows outside 0 to 9 fall back to kBlendAddWithAlpha, so -1 and 10 both give row 2.
int32_t BlendRowOf(const CLensFlareSystem::Element& element)
{
    const int32_t row = element.Blend_mode;
    return row >= 0 && row < CLensFlareSystem::kBlendRowCount ? row : CLensFlareSystem::kBlendAddWithAlpha;
}

// The viewport's centre in screen pixels, as the culler places the light's position.
float ViewportCentreX(const COcclusionFrame& screen)
{
    // The half is an integer division: a width of 1025 counts as 512. Falloff, placement and the
    // conversion in DrawElement share this centre, so an element at Position 0 lands exactly on
    // coordinate 0.
    return float(screen.viewportX + screen.viewportWidth / 2);
}

float ViewportCentreY(const COcclusionFrame& screen)
{
    return float(screen.viewportY + screen.viewportHeight / 2);
}

// The pointers are tested first, so this can be asked before an object manager or its culler
// exists.
bool QueriesAvailable()
{
    return gObjectManager != nullptr && gObjectManager->occlusionCuller != nullptr &&
           COcclusionCuller::QueriesAvailable();
}

// Reads one name chunk: a text and its zero of at most kMaxNameBytes, or an empty chunk
// for no name. Any other payload is skipped with a logged line and the name stays.
void ReadNameChunk(ChunkSaver& file, const char* tag, char*& name)
{
    // BeginChunk and EndChunk stay paired on each path, also for a missing chunk, which leaves the
    // name as it was.
    file.BeginChunk(tag);
    if (!file.IsChunkMissing())
    {
        const int32_t stored = file.GetLastFoundSize();
        char text[CLensFlareSystem::kMaxNameBytes] = {};
        if (stored == 0)
        {
            CTextProperty::FreeText(name);
        }
        else if (stored > 0 && stored <= CLensFlareSystem::kMaxNameBytes)
        {
            // The size test above keeps this read within the buffer. The text must end in its zero
            // and hold no earlier one: four bytes "sun" plus zero pass with length 3, while a zero
            // in second place gives length 1 and is refused.
            file.Process(ChunkSaver::OP_RAW, nullptr, stored, text);
            if (text[stored - 1] == '\0' && std::strlen(text) == size_t(stored - 1))
                CTextProperty::AssignText(name, text);
            else
                ConsolePrint(COLOR_RED, "Error - CLensFlareSystem: chunk %s holds no texture name; skipped\n",
                             tag);
        }
        else
        {
            ConsolePrint(COLOR_RED,
                         "Error - CLensFlareSystem: chunk %s holds %d bytes, at most %d expected; skipped\n",
                         tag, stored, CLensFlareSystem::kMaxNameBytes);
        }
    }
    file.EndChunk(tag);
}
} // namespace

CLensFlareSystem::CLensFlareSystem()
{
    for (int32_t i = 0; i < kElementCount; ++i)
        elements[i].Position = kDefaultPositions[i];
}

CLensFlareSystem::~CLensFlareSystem()
{
    FreeTextureNames();
    ReleaseResources();
}

const CPropertyList* CLensFlareSystem::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLensFlareSystem);
}

void CLensFlareSystem::UpdateProperties()
{
    CItem::UpdateProperties();
    LoadResources();
}

// --- Textures --------------------------------------------------------------------------------

void CLensFlareSystem::ReleaseResources()
{
    // Indices return to 0 even without a texture manager, so a second call finds nothing to unbind
    // and DrawFlares skips the elements.
    for (int32_t& id : m_textures)
    {
        if (id > 0 && gTextureManager != nullptr)
        {
            gTextureManager->UnbindTextureIndex(id);
            gTextureManager->UnloadTextureIndex(id, false);
        }
        id = 0;
    }
}

void CLensFlareSystem::FreeTextureNames()
{
    for (Element& element : elements)
        CTextProperty::FreeText(element.Texture_file);
}

void CLensFlareSystem::LoadResources()
{
    // Releasing first keeps repeated calls from stacking up bindings, and drops the texture of an
    // element whose name was changed or cleared.
    ReleaseResources();
    if (gTextureManager == nullptr || !QueriesAvailable())
        return;
    for (int32_t i = 0; i < kElementCount; ++i)
    {
        const char* name = elements[i].Texture_file;
        if (name == nullptr || name[0] == '\0')
            continue;
        const int32_t id = gTextureManager->RegisterTexture(name, TEXTURE_KIND_SFX);
        if (id <= 0)
            continue;
        gTextureManager->SetTextureFlags(id, true, true, true, false);
        const int32_t loaded = gTextureManager->LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
        if (loaded <= 0)
            continue;
        // The index returned by the load is the one bound and kept, so ReleaseResources unbinds
        // that same one. Elements that fail earlier keep index 0.
        gTextureManager->BindTexture(loaded);
        m_textures[i] = loaded;
    }
}

// --- Savegame --------------------------------------------------------------------------------

void CLensFlareSystem::SerializeNames(ChunkSaver& file)
{
    char tag[5] = "lft1";
    for (int32_t i = 0; i < kElementCount; ++i)
    {
        // Only the fourth character changes, from '1' to '8'; a single digit has room for no more
        // than nine elements.
        tag[3] = char('1' + i);
        if (file.GetMode() == ChunkSaver::MODE_READ)
            ReadNameChunk(file, tag, elements[i].Texture_file);
        else
            file.SerializeHeapString(tag, &elements[i].Texture_file);
    }
}

// Reads or writes names only. After a read the caller has to call LoadResources, as
// CLensFlareObject does in RestoreAfterLoad.
void CLensFlareSystem::Serialize()
{
    SerializeNames(gChunkSaver);
}

void CLensFlareSystem::SerializeWith(ChunkSaver& file)
{
    SerializeNames(file);
    if (file.GetMode() == ChunkSaver::MODE_READ)
        LoadResources();
}

// --- Drawing ---------------------------------------------------------------------------------

float CLensFlareSystem::ComputeIntensity(const COcclusionFrame& screen, float x, float y, float visible) const
{
    // With equal radii, such as the default zeros, there is no falloff. Past this test the range
    // is above zero, so the divisions by it are sound.
    if (!(Full_intensity_radius < Zero_intensity_radius))
        return visible;
    const float width = float(screen.viewportWidth);
    const float height = float(screen.viewportHeight);
    const float dx = x - ViewportCentreX(screen);
    const float dy = y - ViewportCentreY(screen);
    const float aspect = Intensity_radius_aspect > kTiny ? Intensity_radius_aspect : 1.0f;
    const float range = Zero_intensity_radius - Full_intensity_radius;
    // With radii 200 and 400 on a 1280 wide viewport, a light 375 pixels off centre counts as 300
    // virtual pixels, which gives (400 - 300) / 200 = 0.5.
    const float fx = (Zero_intensity_radius - std::fabs(dx * kVirtualWidth / width)) / range;
    // An aspect of 2 halves the vertical distance, so the falloff reaches twice as far up and
    // down.
    const float fy = (Zero_intensity_radius - std::fabs(dy * kVirtualHeight / height / aspect)) / range;
    // The smaller factor wins, which makes the falloff zone a rectangle; the clamp holds the
    // factor at 1 inside the full radius and at 0 beyond the zero radius.
    return std::clamp(std::min(fx, fy), 0.0f, 1.0f) * visible;
}

void CLensFlareSystem::DrawFlares(const COcclusionFrame& screen, float x, float y, float visible)
{
    // An empty viewport would make the falloff divide by zero.
    if (screen.viewportWidth <= 0 || screen.viewportHeight <= 0)
        return;
    const float intensity = ComputeIntensity(screen, x, y, visible);
    // The line runs from the viewport's centre through the light.
    const float cx = ViewportCentreX(screen);
    const float cy = ViewportCentreY(screen);
    for (int32_t i = 0; i < kElementCount; ++i)
    {
        if (m_textures[i] <= 0)
            continue;
        const Element& element = elements[i];
        // With the centre at x = 640 and the light at 840, Position 0.8 gives 800 and -0.7 gives
        // 500, on the opposite side.
        DrawElement(screen, cx + (x - cx) * element.Position, cy + (y - cy) * element.Position, m_textures[i],
                    element, intensity);
    }
}

void CLensFlareSystem::DrawElement(const COcclusionFrame& screen, float x, float y, int32_t texture,
                                   const Element& element, float intensity)
{
    // Tested again because this static method is public and can be called without DrawFlares.
    if (screen.viewportWidth <= 0 || screen.viewportHeight <= 0)
        return;
    const int32_t blend = BlendRowOf(element);
    Vector colour = element.Color;
    colour.w *= intensity;
    if (blend != kBlendAddWithAlpha)
    {
        // Without the alpha in the blend the colour itself has to fade.
        colour.x *= intensity;
        colour.y *= intensity;
        colour.z *= intensity;
        // Leaving before BeginObject means a faded element opens nothing in the pool.
        if (colour.x < kInvisible && colour.y < kInvisible && colour.z < kInvisible)
            return;
    }
    else if (colour.w < kInvisible)
    {
        return;
    }

    CMeshDataPool& pool = gMeshDataPool;
    // A refused object needs no EndObject; once it is accepted, the code below runs through to
    // that call.
    if (!pool.BeginObject(kElementFormat, 4, 0))
        return;
    // The inverse cancels the world-view-projection transform, so the fan can be given directly in
    // screen coordinates from -1 to 1.
    if (Matrix* world = pool.GetCurrentMatrix())
        *world = screen.inverseWorldViewProjection;
    CMaterial& material = *pool.GetCurrentMaterial();
    material.forcedSortClass = kAfterAdditiveSortClass;
    material.SetBlendMode(blend, false);
    const float reference = element.Alpha_test_ref_val;
    material.alphaTest = reference > kTiny ? MATERIAL_ALPHA_TEST_GREATER : MATERIAL_ALPHA_TEST_OFF;
    material.parameters.alphaTestLevel = reference;
    // Other flag bits of the material survive. Two-sided drawing makes the winding of the fan
    // irrelevant, and clearing depth write keeps the element from hiding later geometry.
    uint16_t flags = uint16_t(material.flags | MATERIAL_COLOR_WRITE | MATERIAL_TWO_SIDED);
    flags = uint16_t(flags & ~(MATERIAL_DEPTH_WRITE | MATERIAL_FOG));
    material.flags = flags;
    material.depthFunc = kDepthAlways;
    material.SetShader(gHardwareShaderManager.GetStandardShader(kStandardBillboardShader));
    material.parameters.vectors[0][0] = colour.x;
    material.parameters.vectors[0][1] = colour.y;
    material.parameters.vectors[0][2] = colour.z;
    material.parameters.vectors[0][3] = colour.w;
    material.parameters.textureSlots[0] =
        gTextureManager ? gTextureManager->GetDeviceTexture(texture) : nullptr;

    const int32_t width = screen.viewportWidth;
    const int32_t height = screen.viewportHeight;
    // Converts pixels to the -1 to 1 range: on a 1280 wide viewport starting at 0, x = 960 becomes
    // 320 * 2 / 1280 = 0.5.
    const float cx = (x - ViewportCentreX(screen)) * 2.0f / float(width);
    const float cy = (y - ViewportCentreY(screen)) * 2.0f / float(height);
    // On 1280 x 720 with Size 100 and Aspect 1, hw is 100 / 2048 and hh is 100 / 1152; times 640
    // and 360 pixels, both come to 31.25.
    const float hw = element.Size / 2048.0f;
    // Square elements on any screen shape when the aspect is 1.
    const float hh = (float(width) * kVirtualHeight) / (float(height) * kVirtualWidth) * element.Size *
                     element.Aspect / 1536.0f;
    // The corners run around the edge, as a fan needs; v grows with y.
    const ElementVertex fan[4] = {{cx - hw, cy - hh, kElementDepth, 0.0f, 0.0f},
                                  {cx + hw, cy - hh, kElementDepth, 1.0f, 0.0f},
                                  {cx + hw, cy + hh, kElementDepth, 1.0f, 1.0f},
                                  {cx - hw, cy + hh, kElementDepth, 0.0f, 1.0f}};
    if (pool.BeginRange(PRIMITIVE_TRIANGLE_FAN))
    {
        pool.AddVertices(fan, int32_t(sizeof(ElementVertex)), 4);
        pool.EndRange(0);
    }
    // Runs even when the range was refused, so the object begun above is closed.
    pool.EndObject(false);
}
