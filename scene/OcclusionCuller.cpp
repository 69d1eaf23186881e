// The occlusion culler: records taken by lens flares as they are drawn, the callback with
// the measured visibility after the scene's objects, and the once-a-frame reading and
// issuing of each record's ring of three queries.
#include "scene/OcclusionCuller.h"

#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/OcclusionQuerySystem.h"
#include "render/RenderApi.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/FrameClock.h"

#include <algorithm>

namespace occlusion_culler
{

// Occlusion at or above this draws nothing (254/255).
constexpr float kInvisible = 0.99607843f;

// With no settings object loaded, flares count as shown; only an explicit zero switches them off,
// and GetRecord then hands out nothing.
bool LensFlaresShown()
{
    const CGameDebugFeel* feel = gEngineGlobals.GameDebugFeel;
    return feel == nullptr || feel->Display_lens_flares != 0;
}

// The sort key of m_active, read from the record's link, so a record has its right key only once
// its object is attached.
uintptr_t ObjectKey(const COcclusionRecord* record)
{
    return reinterpret_cast<uintptr_t>(record->object.GetTarget());
}

} // namespace occlusion_culler

using namespace occlusion_culler;

// Keeps the pool it was built with, because query indices mean something only there; the
// destructor and UpdateQueries compare it with the current pool before using any index.
COcclusionCuller::COcclusionCuller() : m_system(gOcclusionQueries)
{
    if (m_system == nullptr)
        return;
    for (int32_t count = 0; count < kRecordCount; ++count)
    {
        auto record = std::make_unique<COcclusionRecord>();
        for (COcclusionRecord::Query& query : record->queries)
            query.index = m_system->CreateQuery();
        // m_free holds plain pointers into records that m_records owns, so this must come before
        // the move empties the local pointer.
        m_free.push_back(record.get());
        m_records.push_back(std::move(record));
    }
}

COcclusionCuller::~COcclusionCuller()
{
    if (m_system == nullptr || m_system != gOcclusionQueries)
        return;
    for (const std::unique_ptr<COcclusionRecord>& record : m_records)
    {
        for (COcclusionRecord::Query& query : record->queries)
        {
            if (query.index >= 0)
                m_system->ReleaseQuery(query.index);
        }
    }
}

bool COcclusionCuller::QueriesAvailable()
{
    return gOcclusionQueries != nullptr;
}

// Has to run before the frame's GetRecord calls: lastUsed, the choice of value in DrawVisible and
// the ageing in UpdateQueries all compare against this number.
void COcclusionCuller::BeginScenePass()
{
    frame = gFrameClock.CurrentFrame;
}

// Binary search by object address, taking a free record on a miss. The client is stored only when
// a record is taken; later calls for the same object keep the first one.
COcclusionRecord* COcclusionCuller::GetRecord(CBaseObject* object, COcclusionClient* client)
{
    if (object == nullptr || !LensFlaresShown() || (object->GetType() & kLensFlareTypeBit) == 0)
        return nullptr;
    const uintptr_t key = reinterpret_cast<uintptr_t>(object);
    auto position = std::lower_bound(m_active.begin(), m_active.end(), key,
                                     [](const COcclusionRecord* r, uintptr_t k) { return ObjectKey(r) < k; });
    COcclusionRecord* record =
        position != m_active.end() && ObjectKey(*position) == key ? *position : nullptr;
    if (record == nullptr)
    {
        if (m_free.empty())
            return nullptr;
        record = m_free.back();
        m_free.pop_back();
        // Inserting at the lower bound keeps m_active sorted; the link that supplies the key is
        // attached further down, before any other search.
        m_active.insert(position, record);
        gFrameTextureStats.AddToCounter(FRAME_COUNTER_OCCLUSION_ENTERED, 1);
        // Starting fully occluded keeps a new flare undrawn until its first measurement is read.
        record->latest = 1.0f;
        record->previous = 1.0f;
        record->client = client;
        record->lastResult = 0;
        record->issued = 0;
    }
    record->lastUsed = FrameNumber();
    if (record->object.GetTarget() != object)
    {
        record->object.Detach();
        record->object.Attach(object);
    }
    return record;
}

void COcclusionCuller::ResetRecords()
{
    for (COcclusionRecord* record : m_active)
    {
        record->latest = 1.0f;
        record->previous = 1.0f;
        record->lastResult = 0;
        record->issued = 0;
        record->client = nullptr;
        record->object.Detach();
        m_free.push_back(record);
    }
    m_active.clear();
}

void COcclusionCuller::DrawVisible()
{
    if (m_active.empty())
        return;
    m_frame.worldView = rGetModelView();
    m_frame.projection = rGetProjectionMatrix();
    m_frame.worldView.LoadInverseTRMatrix(m_frame.inverseWorldView);
    m_frame.worldViewProjection = m_frame.projection * m_frame.worldView;
    m_frame.inverseWorldViewProjection = m_frame.worldViewProjection.InverseMatrix();
    m_frame.inverseProjection = m_frame.projection.InverseMatrix();
    // Without a device the viewport values of the previous call stay, zeros at first.
    if (const platform::RenderDevice* device = GetRenderDevice())
    {
        const platform::RenderViewport& viewport = device->GetViewport();
        m_frame.viewportX = int32_t(viewport.x);
        m_frame.viewportY = int32_t(viewport.y);
        m_frame.viewportWidth = int32_t(viewport.width);
        m_frame.viewportHeight = int32_t(viewport.height);
    }

    for (COcclusionRecord* record : m_active)
    {
        const CBaseObject* object = record->object.GetTarget();
        if (object == nullptr)
            continue;
        const Matrix& world = object->renderMatrix;
        Vector projected =
            m_frame.worldViewProjection * Vector(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f);
        // Guards the perspective divide; a point with w of 0 keeps its undivided coordinates.
        if (projected.w != 0.0f)
        {
            projected.x /= projected.w;
            projected.y /= projected.w;
        }
        // Maps -1..1 to viewport pixels: width 1280, left edge 0 and x 0.5 give 640 * 1.5 = 960.
        record->screenX = float(m_frame.viewportWidth / 2) * (projected.x + 1.0f) + float(m_frame.viewportX);
        record->screenY = float(m_frame.viewportHeight / 2) * (projected.y + 1.0f) + float(m_frame.viewportY);

        // A result read under this same frame number is held back, so another pass in that frame
        // draws with the value the earlier pass used.
        const float occlusion = record->lastResult == FrameNumber() ? record->previous : record->latest;
        if (occlusion < kInvisible && record->client != nullptr)
            record->client->DrawVisible(m_frame, record->screenX, record->screenY, 1.0f - occlusion);
    }
}

// Erasing by index keeps the remaining records sorted. With issued back at 0, the next user of the
// record reads nothing until it has filled the ring with its own queries.
void COcclusionCuller::Retire(size_t activeIndex)
{
    COcclusionRecord* record = m_active[activeIndex];
    record->client = nullptr;
    record->issued = 0;
    record->object.Detach();
    m_active.erase(m_active.begin() + std::ptrdiff_t(activeIndex));
    m_free.push_back(record);
    gFrameTextureStats.AddToCounter(FRAME_COUNTER_OCCLUSION_EXITED, 1);
}

void COcclusionCuller::UpdateQueries()
{
    const uint32_t now = FrameNumber();
    // Runs backwards because Retire erases at the index and shifts later entries down. A record
    // last used in frame 10 survives through 13 and goes in 14.
    for (size_t index = m_active.size(); index-- > 0;)
    {
        const COcclusionRecord* record = m_active[index];
        if (record->object.GetTarget() == nullptr || record->lastUsed + 3 < now)
            Retire(index);
    }
    gFrameTextureStats.AddToCounter(FRAME_COUNTER_OCCLUSION_RECORDS, GetActiveCount());

    COcclusionQuerySystem* system = gOcclusionQueries;
    // Retiring above works without a pool; reading and issuing need the very pool that made the
    // indices.
    if (system == nullptr || system != m_system)
        return;
    for (COcclusionRecord* record : m_active)
    {
        // At most one reading per frame number.
        if (record->lastResult + 1 > now || record->client == nullptr)
            continue;
        int32_t result = -1;
        int32_t readSlot = -1;
        // The ring must be full first. From ringIndex 0, three turns issue slots 0, 1 and 2; the
        // fourth reads slot 1, issued two turns before, and refills slot 0.
        if (record->issued > 2)
        {
            readSlot = (record->ringIndex + 1) % 3;
            result = system->GetResult(record->queries[readSlot].index, false);
            // No result yet: nothing is issued and the ring stands still, so the next call asks
            // the same slot again and the old visibility stays in use.
            if (result < 0)
                continue;
        }

        // Not null here, since the loop above retired each record whose target was gone.
        const CBaseObject* object = record->object.GetTarget();
        const Matrix& world = object->renderMatrix;
        const float side = system->IsHardware() ? record->client->GetHardwareSampleSize()
                                                : record->client->GetSoftwareSampleSize();
        const float whole = float(int32_t(side));
        COcclusionRecord::Query& next = record->queries[record->ringIndex];
        const int32_t covered = system->Issue(
            next.index, Vector(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f), whole, whole);
        // At least 1, as this count later divides the result. It is stored per slot, so each
        // result is measured against its own test's area.
        next.covered = std::max(covered, 1);
        record->ringIndex = (record->ringIndex + 1) % 3;
        ++record->issued;

        if (readSlot >= 0)
        {
            // 30 samples passed of 120 covered give 0.25, so latest becomes 0.75 and DrawVisible
            // hands the client 0.25; the clamp holds results above the covered count at 1.
            const float fraction =
                std::clamp(float(result) / float(record->queries[readSlot].covered), 0.0f, 1.0f);
            record->previous = record->latest;
            record->latest = 1.0f - fraction;
            record->lastResult = now;
        }
    }
}
