// The selection table: one occlusion query per drawn object id inside the scissor window,
// collected into the ids with the most visible pixels. A refining pass reuses the first
// pass's entry of each id so both counts end up side by side.
#include "render/SelectionQueries.h"

#include "core/Console.h"
#include "platform/RenderDevice.h"
#include "platform/RenderShader.h"
#include "platform/Threads.h"
#include "render/EngineCore.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace selection_queries
{

struct Entry
{
    std::unique_ptr<platform::RenderQuery> query;
    int32_t id = -1;
    uint32_t pixelsFirst = 0;
    uint32_t pixelsSecond = 0;
};

struct SelectionTable
{
    platform::RenderRect savedScissor{};
    std::vector<Entry> entries;
    int32_t created = 0;
    int32_t used = 0;
    int32_t ended = 0;
    int32_t previousTotal = 0;
    bool active = false;
    bool secondPass = false;
};

// Made on first use. The renderer core's shutdown releases its queries before the device
// goes, so what is left at exit holds none.
std::unique_ptr<SelectionTable> gSelectionTable;

SelectionTable& Table()
{
    if (!gSelectionTable)
    {
        gSelectionTable = std::make_unique<SelectionTable>();
        gSelectionTable->entries.resize(kSelectionEntryCount);
    }
    return *gSelectionTable;
}

void EndStartedQueries(SelectionTable& table)
{
    for (int32_t index = table.ended; index < table.used; ++index)
    {
        Entry& entry = table.entries[size_t(index)];
        if (entry.query->Issue(platform::ISSUE_END) != platform::RenderResult::Ok)
        {
            // Its count is never read, so nothing of it may reach the pick.
            entry.id = -1;
            entry.pixelsFirst = 0;
            entry.pixelsSecond = 0;
        }
    }
    table.ended = table.used;
}

void ReleaseQueries(SelectionTable& table)
{
    for (Entry& entry : table.entries)
    {
        entry.query.reset();
        entry.id = -1;
        entry.pixelsFirst = 0;
        entry.pixelsSecond = 0;
    }
    table.created = 0;
    table.used = 0;
    table.ended = 0;
    table.previousTotal = 0;
}

bool CreateEntryQuery(SelectionTable& table)
{
    platform::RenderDevice* device = GetRenderDevice();
    std::unique_ptr<platform::RenderQuery> query =
        device ? device->CreateQuery(platform::RenderQueryType::Occlusion) : nullptr;
    if (!query)
    {
        ConsolePrint(COLOR_RED, "ERROR:Can't create selection query: no graphics card support!");
        return false;
    }
    table.entries[size_t(table.created)].query = std::move(query);
    ++table.created;
    return true;
}

// Reads every ended entry's count; false when the device was lost (the table is then empty).
bool ReadCounts(SelectionTable& table)
{
    for (int32_t index = table.ended; index-- > 0;)
    {
        Entry& entry = table.entries[size_t(index)];
        if (entry.id == -1)
            continue;
        uint32_t pixels = 0;
        bool ready = false;
        platform::RenderResult result = entry.query->GetData(pixels, ready, true);
        while (result == platform::RenderResult::Ok && !ready)
        {
            platform::SleepMs(10);
            result = entry.query->GetData(pixels, ready, true);
        }
        if (result == platform::RenderResult::DeviceLost)
        {
            ReleaseQueries(table);
            return false;
        }
        if (result != platform::RenderResult::Ok)
            break;
        (table.secondPass ? entry.pixelsSecond : entry.pixelsFirst) = pixels;
    }
    return true;
}

// Ends the pick: counts read, entries of one id merged, most pixels first. Returns the
// number of entries the pass used (0 when the device was lost).
int32_t Collect(SelectionTable& table)
{
    EndStartedQueries(table);
    int32_t count = table.used;
    if (!ReadCounts(table))
        count = 0;

    auto begin = table.entries.begin();
    auto end = begin + count;
    std::sort(begin, end, [](const Entry& a, const Entry& b) { return a.id > b.id; });
    for (auto first = begin; first != end;)
    {
        auto next = first + 1;
        for (; next != end && next->id == first->id; ++next)
        {
            first->pixelsFirst += next->pixelsFirst;
            first->pixelsSecond += next->pixelsSecond;
            next->pixelsFirst = 0;
            next->pixelsSecond = 0;
        }
        first = next;
    }
    std::sort(begin, end, [](const Entry& a, const Entry& b) { return a.pixelsFirst > b.pixelsFirst; });

    if (platform::RenderDevice* device = GetRenderDevice())
    {
        device->SetScissorRect(table.savedScissor);
        device->SetRenderState(platform::RenderState::ScissorTestEnable, 0);
    }
    table.previousTotal = table.ended;
    table.used = 0;
    table.ended = 0;
    table.active = false;
    return count;
}

} // namespace selection_queries

using namespace selection_queries;

bool IsSelectionMode()
{
    return Table().active;
}

bool BeginSelection(int32_t x, int32_t y, bool secondPass)
{
    return BeginSelectionRect(x - 2, y - 2, 5, 5, secondPass);
}

bool BeginSelectionRect(int32_t x, int32_t y, int32_t width, int32_t height, bool secondPass)
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr || width <= 0 || height <= 0)
        return false;
    const platform::RenderViewport& viewport = device->GetViewport();
    const int64_t left = std::max<int64_t>(x, viewport.x);
    const int64_t top = std::max<int64_t>(y, viewport.y);
    const int64_t right = std::min<int64_t>(int64_t(x) + width, int64_t(viewport.x) + viewport.width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, int64_t(viewport.y) + viewport.height);
    if (right <= left || bottom <= top)
        return false;

    SelectionTable& table = Table();
    table.savedScissor = device->GetScissorRect();
    device->SetScissorRect(
        platform::RenderRect{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)});
    device->SetRenderState(platform::RenderState::ScissorTestEnable, 1);
    table.active = true;
    table.secondPass = secondPass;
    return true;
}

bool BeginSelectionQuery(int32_t id)
{
    SelectionTable& table = Table();
    if (!table.active || id == -1)
        return false;
    if (table.used > 0 && table.entries[size_t(table.used - 1)].id == id)
        return true;
    EndStartedQueries(table);
    // Past the table's end nothing more is counted in this pass.
    if (table.used >= kSelectionEntryCount)
        return false;

    if (!table.secondPass)
    {
        if (table.used == table.created && !CreateEntryQuery(table))
            return false;
        Entry& entry = table.entries[size_t(table.used)];
        entry.id = -1;
        entry.pixelsFirst = 0;
        entry.pixelsSecond = 0;
    }
    else
    {
        int32_t found = -1;
        for (int32_t index = table.used; index < table.previousTotal; ++index)
        {
            if (table.entries[size_t(index)].id == id)
            {
                found = index;
                break;
            }
        }
        if (found < 0)
            return false;
        std::swap(table.entries[size_t(found)], table.entries[size_t(table.used)]);
    }

    Entry& entry = table.entries[size_t(table.used)];
    if (!entry.query || entry.query->Issue(platform::ISSUE_BEGIN) != platform::RenderResult::Ok)
        return false;
    entry.id = id;
    ++table.used;
    return true;
}

int32_t EndSelection(int32_t maxCount, int32_t* ids)
{
    SelectionTable& table = Table();
    if (!table.active)
        return 0;
    const int32_t count = Collect(table);
    int32_t copied = 0;
    for (int32_t index = 0; index < count && copied < maxCount; ++index)
    {
        const Entry& entry = table.entries[size_t(index)];
        if (entry.pixelsFirst == 0)
            break;
        if (ids)
            ids[copied] = entry.id;
        ++copied;
    }
    table.secondPass = false;
    return copied;
}

int32_t EndSelectionPick()
{
    SelectionTable& table = Table();
    if (!table.active)
        return 0;
    const int32_t count = Collect(table);
    const bool secondPass = table.secondPass;
    table.secondPass = false;
    if (count == 0 || table.entries[0].pixelsFirst == 0)
        return 0;
    if (!secondPass)
        return table.entries[0].id;

    const Entry* best = nullptr;
    uint32_t bestHidden = 0;
    for (int32_t index = 0; index < count && table.entries[size_t(index)].pixelsFirst != 0; ++index)
    {
        const Entry& entry = table.entries[size_t(index)];
        const uint32_t hidden =
            entry.pixelsSecond > entry.pixelsFirst ? entry.pixelsSecond - entry.pixelsFirst : 0;
        if (best == nullptr || hidden < bestHidden ||
            (hidden == bestHidden && entry.pixelsFirst > best->pixelsFirst))
        {
            best = &entry;
            bestHidden = hidden;
        }
    }
    return best->id;
}

void ReleaseSelectionQueries()
{
    if (gSelectionTable)
        ReleaseQueries(*gSelectionTable);
}

SelectionQueryCounts GetSelectionQueryCounts()
{
    const SelectionTable& table = Table();
    return SelectionQueryCounts{table.created, table.used, table.ended, table.previousTotal};
}
