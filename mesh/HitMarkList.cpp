// CHitMarkList: batches per mark texture, the filing of new marks, fading by age, the
// removal of expired marks and the drawing of each batch through the per-frame pool.
#include "mesh/HitMarkList.h"

#include "core/BoundingBox.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GlobalFeel.h"
#include "files/RenderingFeel.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// The Globals group's defaults, for runs without settings.
constexpr double kDefaultStartBlendTime = 60.0;
constexpr double kDefaultBlendTime = 60.0;
// Stays beyond this many seconds (about 30 years) count as this long, so that tick
// arithmetic cannot overflow.
constexpr double kLongestStay = 1.0e9;
// Clamping in x and y, filtering and mip maps: marks sit on any surface at any distance.
constexpr uint8_t kMarkTextureOptions =
    TEXTURE_OPTION_CLAMP_X | TEXTURE_OPTION_CLAMP_Y | TEXTURE_OPTION_FILTER | TEXTURE_OPTION_MIPMAPS;

// The vertex colour of a mark at opacity a: alpha in the high byte over white.
uint32_t MarkColour(float a)
{
    // min and max rather than std::clamp: two instructions without a branch, in the loop
    // every fading mark takes each frame; a NaN comes out as 0.
    const float clamped = std::max(0.0f, std::min(a, 1.0f));
    return uint32_t(int32_t(clamped * 255.0f)) << 24 | 0x00FFFFFFu;
}

void PaintRun(HitMarkVertex* vertices, int32_t count, uint32_t colour)
{
    // Most marks are quads: four stores without a loop.
    if (count == 4)
    {
        vertices[0].colour = colour;
        vertices[1].colour = colour;
        vertices[2].colour = colour;
        vertices[3].colour = colour;
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        vertices[i].colour = colour;
}
// Paints a mark that is still fading in; true once its fade-in has completed, from when
// its stay and fade-out count. Kept out of line: a mark takes this path for a few frames
// only, and the loop over all marks stays small enough for its values to fit the registers.
[[gnu::noinline]] bool FadeIn(HitMarkEntry& entry, HitMarkVertex* run, int32_t count, const CGameTime& now)
{
    float u = 1.0f;
    if (entry.fadeIn > CHitMarkList::kInstantFade)
        u = std::clamp(float(now.TimeDifference(entry.time) / double(entry.fadeIn)), 0.0f, 1.0f);
    PaintRun(run, count, MarkColour(u * entry.alpha));
    if (u < 1.0f)
        return false;
    entry.fadedIn = true;
    entry.time = now;
    return true;
}
} // namespace

bool CHitMarkList::AreDecalsEnabled()
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    return rendering == nullptr || rendering->Enable_decal_textures != 0;
}

CHitMarkList::~CHitMarkList()
{
    Clear();
}

int32_t CHitMarkList::GetMarkCount() const
{
    int32_t count = 0;
    for (const CHitMarkBatch* batch : m_batches)
        count += batch->entries.GetCount();
    return count;
}

int32_t CHitMarkList::FindOrAddBatch(const char* texture)
{
    if (gTextureManager == nullptr || texture == nullptr)
        return -1;
    const int32_t id = gTextureManager->RegisterTexture(texture, TEXTURE_KIND_OBJECT);
    if (id <= 0)
        return -1;
    if (CTexture* entry = gTextureManager->GetTexture(id))
        entry->ChangeOptions(kMarkTextureOptions, 0);
    // The dummy stands in for a picture that cannot be read, so the marks still show.
    const int32_t loaded = gTextureManager->LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    const int32_t usable = loaded >= 0 ? loaded : 0;
    for (int32_t i = 0; i < m_batches.GetCount(); ++i)
    {
        if (m_batches[i]->texture == usable)
        {
            // The batch already holds its reference: the one just taken goes back.
            if (loaded >= 0)
                gTextureManager->UnloadTextureIndex(usable, false);
            return i;
        }
    }
    auto* batch = new CHitMarkBatch;
    batch->texture = usable;
    if (CTexture* entry = gTextureManager->GetTexture(usable); entry != nullptr && loaded >= 0)
    {
        entry->Bind(false);
        batch->holdsTexture = true;
    }
    return m_batches.Append(batch);
}

void CHitMarkList::AddEntry(int32_t batchIndex, const HitMarkEntry& entry)
{
    CHitMarkBatch* batch = GetBatch(batchIndex);
    if (batch == nullptr)
        return;
    // Behind all entries, whatever its fade-in: its geometry was appended behind all
    // geometry, and entries and geometry must keep one order for removal to find the runs.
    HitMarkEntry filed = entry;
    filed.fadedIn = false;
    batch->entries.Append(filed);
    batch->settled = false;
}

void CHitMarkList::RemoveEntries(CHitMarkBatch& batch, const bool* expired)
{
    HitMarkEntry* entries = batch.entries.GetData();
    HitMarkVertex* vertices = batch.vertices.GetData();
    uint16_t* indices = batch.indices.GetData();
    const int32_t vertexTotal = batch.vertices.GetCount();
    const int32_t indexTotal = batch.indices.GetCount();
    int32_t keptEntries = 0;
    int32_t readVertex = 0;
    int32_t readIndex = 0;
    int32_t writeVertex = 0;
    int32_t writeIndex = 0;
    int32_t fadedIn = 0;
    for (int32_t i = 0; i < batch.entries.GetCount(); ++i)
    {
        const HitMarkEntry entry = entries[i];
        // Counts are clamped to what the arrays hold, so a damaged entry cannot reach
        // past them.
        const int32_t vertexCount = std::clamp(entry.vertexCount, 0, vertexTotal - readVertex);
        const int32_t indexCount = std::clamp(entry.indexCount, 0, indexTotal - readIndex);
        if (!expired[i])
        {
            if (writeVertex != readVertex)
            {
                std::memmove(vertices + writeVertex, vertices + readVertex,
                             size_t(vertexCount) * sizeof(HitMarkVertex));
                const auto drop = uint16_t(readVertex - writeVertex);
                for (int32_t k = 0; k < indexCount; ++k)
                    indices[writeIndex + k] = uint16_t(indices[readIndex + k] - drop);
            }
            else if (writeIndex != readIndex)
            {
                std::memmove(indices + writeIndex, indices + readIndex,
                             size_t(indexCount) * sizeof(uint16_t));
            }
            entries[keptEntries++] = entry;
            fadedIn += entry.fadedIn ? 1 : 0;
            writeVertex += vertexCount;
            writeIndex += indexCount;
        }
        readVertex += vertexCount;
        readIndex += indexCount;
    }
    batch.entries.Truncate(keptEntries);
    batch.vertices.Truncate(writeVertex + (vertexTotal - readVertex));
    batch.indices.Truncate(writeIndex + (indexTotal - readIndex));
    batch.fadedInCount = fadedIn;
}

// What fading asks of the clock and the settings, read once for all batches.
struct HitMarkFadeClock
{
    CGameTime now;
    // Marks made after this are certainly still at full alpha (a tick of margin for the
    // rounding of seconds to ticks).
    CGameTime youngest;
    double start = kDefaultStartBlendTime;
    double blend = kDefaultBlendTime;
    double secondsPerTick = 0.0;
    double inverseBlend = 0.0;

    static HitMarkFadeClock Read()
    {
        HitMarkFadeClock clock;
        clock.now = gGlobalTimer.GetGameTime();
        if (const CGlobalFeel* globals = gEngineGlobals.GlobalFeel)
        {
            clock.start = globals->Hit_mark_start_blend_time;
            clock.blend = globals->Hit_mark_blend_time;
        }
        clock.youngest = CGameTime::FromTicks(
            clock.now.GetTicks() - CGameTime::TicksFromSeconds(std::min(clock.start, kLongestStay)) + 1);
        clock.secondsPerTick = 1.0 / gCounterFrequency;
        clock.inverseBlend = clock.blend > CHitMarkList::kInstantFade ? 1.0 / clock.blend : 0.0;
        return clock;
    }
};

void CHitMarkList::UpdateFading()
{
    const HitMarkFadeClock clock = HitMarkFadeClock::Read();
    for (CHitMarkBatch* batch : m_batches)
        FadeBatch(*batch, clock);
}

void CHitMarkList::FadeBatch(CHitMarkBatch& batch, const HitMarkFadeClock& clock)
{
    if (batch.settled && batch.oldestFadedIn > clock.youngest)
        return;
    // Everything the loop reads besides the entries is held in locals: the colour stores
    // could otherwise alias the arrays' counts and the clock, and each would be read again
    // for every mark.
    const CGameTime now = clock.now;
    const int64_t nowTicks = now.GetTicks();
    const CGameTime youngest = clock.youngest;
    const double start = clock.start;
    const double end = clock.start + clock.blend;
    const double secondsPerTick = clock.secondsPerTick;
    const double inverseBlend = clock.inverseBlend;
    const bool blends = clock.blend > kInstantFade;
    HitMarkEntry* const entries = batch.entries.GetData();
    const int32_t entryCount = batch.entries.GetCount();
    HitMarkVertex* const vertices = batch.vertices.GetData();
    const int32_t vertexTotal = batch.vertices.GetCount();
    int32_t vertexAt = 0;
    int32_t expiredCount = 0;
    int32_t fadedIn = 0;
    CGameTime oldest = now;
    std::unique_ptr<bool[]> expired;
    for (int32_t i = 0; i < entryCount; ++i)
    {
        HitMarkEntry& entry = entries[i];
        const int32_t count = std::clamp(entry.vertexCount, 0, vertexTotal - vertexAt);
        HitMarkVertex* run = vertices + vertexAt;
        vertexAt += count;
        if (!entry.fadedIn)
        {
            fadedIn += FadeIn(entry, run, count, now) ? 1 : 0;
            continue;
        }
        ++fadedIn;
        const CGameTime time = entry.time;
        // Expired marks count too: the bound only has to be no later than any mark kept.
        oldest = std::min(oldest, time);
        // Most marks are younger than the fade-out start: one tick comparison each.
        if (time > youngest)
            continue;
        const double age = double(nowTicks - time.GetTicks()) * secondsPerTick;
        if (age < start)
            continue;
        if (age > end)
        {
            if (!expired)
                expired = std::make_unique<bool[]>(size_t(entryCount));
            expired[i] = true;
            ++expiredCount;
            continue;
        }
        // Without a fade-out length the mark keeps its full alpha until it expires.
        const float left = blends ? float(1.0 - (age - start) * inverseBlend) : 1.0f;
        PaintRun(run, count, MarkColour(left * entry.alpha));
    }
    batch.fadedInCount = fadedIn;
    if (expiredCount > 0)
        RemoveEntries(batch, expired.get());
    batch.settled = batch.fadedInCount == batch.entries.GetCount();
    batch.oldestFadedIn = oldest;
}

int32_t CHitMarkList::Render(float opacity, const CBoundingBox* box)
{
    if (!AreDecalsEnabled())
        return 0;
    // Each batch is faded right before it is drawn, so that its vertices are still in the
    // cache when the pool takes them; batches do not affect each other's fading.
    const HitMarkFadeClock clock = HitMarkFadeClock::Read();
    CMeshDataPool& pool = gMeshDataPool;
    int32_t drawn = 0;
    for (CHitMarkBatch* batch : m_batches)
    {
        FadeBatch(*batch, clock);
        const int32_t vertexCount = batch->vertices.GetCount();
        const int32_t indexCount = batch->indices.GetCount();
        if (indexCount <= 0)
            continue;
        if (!pool.BeginObject(kVertexFormat, vertexCount, indexCount))
            continue;
        CMaterial& material = *pool.GetCurrentMaterial();
        material.SetBlendMode(kBlendRow, false);
        material.alphaTest = MATERIAL_ALPHA_TEST_OFF;
        material.alphaScale = opacity;
        material.sortTieBreak = kSortByte;
        material.worldMatrix = m_worldMatrix;
        if (box != nullptr)
            material.SetBoundingBox(*box);
        material.SetShader(gHardwareShaderManager.GetStandardShader(kStandardShader));
        material.parameters.textureSlots[0] =
            gTextureManager != nullptr ? gTextureManager->GetDeviceTexture(batch->texture) : nullptr;
        material.depthBias = kDepthBias;
        material.flags = uint16_t(material.flags & ~MATERIAL_DEPTH_WRITE);
        if (pool.BeginRange(PRIMITIVE_TRIANGLE_LIST))
        {
            pool.AddVertices(batch->vertices.GetData(), int32_t(sizeof(HitMarkVertex)), vertexCount);
            pool.AddIndices(batch->indices.GetData(), indexCount, 0);
            pool.EndIndexedRange();
        }
        pool.EndObject(false);
        ++drawn;
    }
    return drawn;
}

void CHitMarkList::Clear()
{
    for (CHitMarkBatch* batch : m_batches)
    {
        if (batch->holdsTexture && gTextureManager != nullptr)
        {
            gTextureManager->UnbindTextureIndex(batch->texture);
            gTextureManager->UnloadTextureIndex(batch->texture, false);
        }
        delete batch;
    }
    m_batches.RemoveAll();
}
