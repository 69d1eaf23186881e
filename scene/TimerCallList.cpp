// CTimerCallList: insertion by fire time, cancellation, pausing with the owner, the
// per-update run of the due calls, the transfer purge and the savegame section.
#include "scene/TimerCallList.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "core/PerfCounter.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseObject.h"
#include "scene/SceneLoader.h"
#include "script/LuaSystem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>

CTimerCallList gTimerCallList;

namespace timercalllist
{

// Guards the run against a handler that starts another update: the inner run would
// otherwise destroy the entries the outer one is still walking.
bool gRunning = false;

// Whether the owner's calls may run now.
bool RunsNow(const CBaseObject* owner, int32_t flags)
{
    return owner->TotallyDisabledCounter == 0 || (flags & TICK_IGNORE_DISABLE) != 0;
}

bool Matches(const CTimerCall& entry, const CBaseObject* owner, const char* handler)
{
    return entry.owner == owner &&
           (!handler || std::strcmp(entry.GetName() ? entry.GetName() : "", handler) == 0);
}

// The later time, a + ticks, held inside the range of the tick count.
int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

int64_t SecondsToTicks(double seconds)
{
    if (std::isnan(seconds))
        return 0;
    const long double ticks = static_cast<long double>(seconds) * static_cast<long double>(gCounterFrequency);
    if (ticks >= static_cast<long double>(INT64_MAX))
        return INT64_MAX;
    if (ticks <= static_cast<long double>(INT64_MIN))
        return INT64_MIN;
    return static_cast<int64_t>(ticks);
}

// The object a value refers to; null for numbers and unset values.
CBaseObject* ObjectOf(const CTypedValue& value)
{
    return CTypedValue::IsObjectKind(value.kind) ? value.object : nullptr;
}

// An id read from the file, or -1 when it names no object the file can hold.
int32_t UsableId(int32_t id)
{
    return id < 0 || id >= gChunkSaver.GetIdLimit() ? -1 : id;
}

void QueueFixup(void* destination, int32_t id, int32_t kind)
{
    CDynArray<ChunkFixup>& fixups = gChunkSaver.GetFixups();
    const int32_t at = fixups.Add(1, false, true);
    fixups[at] = ChunkFixup{destination, id, kind};
}

// Reads a whole chunk of at most 8 bytes; the number of bytes it held, 0 when missing.
int32_t ReadWords(const char* tag, int32_t (&words)[2])
{
    constexpr int32_t kMissing = INT32_MIN;
    words[0] = kMissing;
    words[1] = 0;
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, tag, 8, words);
    if (words[0] == kMissing)
        return 0;
    return std::min(gChunkSaver.GetLastFoundSize(), 8);
}

// A stored typed value. Eight bytes hold kind and word. Four bytes hold an unset (8) or
// def-value (9) kind alone, or, in older saves, the bare id of an object: those always
// named the owner, so a word equal to the owner's id is taken as that object.
void ReadValue(const char* tag, CTypedValue& value, int32_t ownerId)
{
    int32_t words[2];
    const int32_t stored = ReadWords(tag, words);
    value.SetUnset();
    if (stored < 4)
        return;
    if (stored == 4)
    {
        const int32_t word = words[0];
        if (word == CTypedValue::KIND_DEF_VALUE && word != ownerId)
            value.kind = CTypedValue::KIND_DEF_VALUE;
        else if (word != CTypedValue::KIND_UNSET || word == ownerId)
        {
            if (UsableId(word) >= 0)
                QueueFixup(&value, word, FIXUP_TYPED_VALUE);
        }
        return;
    }
    const int32_t kind = words[0];
    if (kind == CTypedValue::KIND_UNSET)
        return;
    if (kind == CTypedValue::KIND_DEF_VALUE)
        value.kind = CTypedValue::KIND_DEF_VALUE;
    else if (kind == CTypedValue::KIND_NUMBER || kind == CTypedValue::KIND_CONSTANT)
    {
        value.number = words[1];
        value.kind = kind;
    }
    else if (CTypedValue::IsObjectKind(kind))
    {
        if (UsableId(words[1]) >= 0)
            QueueFixup(&value, words[1], FIXUP_TYPED_VALUE);
    }
    else
        ConsolePrint(COLOR_RED, "Timer calls: value %s has the unknown kind %d", tag, kind);
}

// Every object of the scene loader's transfer list with its descendants.
std::unordered_set<const CBaseObject*> CollectTransferSet()
{
    std::unordered_set<const CBaseObject*> set;
    CDynArray<CBaseObject*> hierarchy;
    for (int32_t i = 0; i < gSceneLoader.transferList.GetCount(); ++i)
    {
        if (CBaseObject* object = gSceneLoader.transferList[i])
            object->CollectHierarchy(hierarchy, true);
    }
    for (int32_t i = 0; i < hierarchy.GetCount(); ++i)
        set.insert(hierarchy[i]);
    return set;
}

} // namespace timercalllist

CTimerCall::CTimerCall(const char* name)
{
    SetName(name);
}

CTimerCall::CTimerCall(const CTimerCall& other)
    : owner(other.owner), ownerIndex(other.ownerIndex), fireTime(other.fireTime), source(other.source),
      target(other.target), flags(other.flags), period(other.period)
{
    SetName(other.m_name);
}

CTimerCall& CTimerCall::operator=(const CTimerCall& other)
{
    if (this == &other)
        return *this;
    owner = other.owner;
    ownerIndex = other.ownerIndex;
    fireTime = other.fireTime;
    source = other.source;
    target = other.target;
    flags = other.flags;
    period = other.period;
    SetName(other.m_name);
    return *this;
}

CTimerCall::~CTimerCall()
{
    CTextProperty::FreeText(m_name);
}

void CTimerCall::SetName(const char* name)
{
    CTextProperty::AssignText(m_name, name && name[0] ? name : nullptr);
}

void CTimerCall::Reset(const char* name)
{
    owner = nullptr;
    ownerIndex = 0;
    fireTime = CGameTime();
    source = CTypedValue();
    target = CTypedValue();
    flags = 0;
    period = 0.0f;
    if (!m_name || !name || std::strcmp(m_name, name) != 0)
        SetName(name);
}

void CTimerCall::Serialize(int32_t direction)
{
    ChunkSaver& file = gChunkSaver;
    if (direction == 0)
    {
        const IChunkObjectResolver* resolver = ChunkSaver::GetObjectResolver();
        int32_t id = owner && resolver ? resolver->IdOfObject(owner) : -1;
        if (id >= file.GetIdLimit())
            id = -1;
        int32_t words[2] = {id, ownerIndex};
        file.Process(ChunkSaver::OP_WHOLE, "SObj", 8, words);
        int64_t ticks = fireTime.GetTicks();
        file.Process(ChunkSaver::OP_WHOLE, "Time", 8, &ticks);
        file.SerializeHeapString("Scri", &m_name);
        file.SerializeTypedValue("Sour", source);
        file.SerializeTypedValue("Obje", target);
        file.Process(ChunkSaver::OP_WHOLE, "Para", 4, &flags);
        file.Process(ChunkSaver::OP_WHOLE, "Para", 4, &period);
        return;
    }

    int32_t words[2];
    const int32_t stored = timercalllist::ReadWords("SObj", words);
    const int32_t ownerId = stored >= 4 ? timercalllist::UsableId(words[0]) : -1;
    owner = nullptr;
    ownerIndex = stored >= 8 ? words[1] : 0;
    if (ownerId >= 0)
        timercalllist::QueueFixup(&owner, ownerId, FIXUP_OBJECT_POINTER);
    int64_t ticks = fireTime.GetTicks();
    file.Process(ChunkSaver::OP_WHOLE, "Time", 8, &ticks);
    fireTime.SetTicks(ticks);
    file.SerializeHeapString("Scri", &m_name);
    if (m_name && !m_name[0])
        CTextProperty::FreeText(m_name);
    timercalllist::ReadValue("Sour", source, ownerId);
    timercalllist::ReadValue("Obje", target, ownerId);
    file.Process(ChunkSaver::OP_WHOLE, "Para", 4, &flags);
    file.Process(ChunkSaver::OP_WHOLE, "Para", 4, &period);
}

CTimerCallList::~CTimerCallList()
{
    if (m_watched && m_watched == gObjectManager)
        m_watched->UnregisterDeletionListener(this);
}

void CTimerCallList::WatchManager()
{
    if (gObjectManager && m_watched != gObjectManager)
    {
        gObjectManager->RegisterDeletionListener(this);
        m_watched = gObjectManager;
    }
}

CGameTime CTimerCallList::DueTimeAfter(const CGameTime& now, double delaySeconds)
{
    return CGameTime::FromTicks(
        timercalllist::SaturatingAdd(now.GetTicks(), timercalllist::SecondsToTicks(delaySeconds)));
}

void CTimerCallList::InsertActive(EntryPtr entry)
{
    if (m_active.empty() || m_active.back()->fireTime.GetTicks() <= entry->fireTime.GetTicks())
    {
        m_active.push_back(std::move(entry));
        return;
    }
    const auto at = std::upper_bound(m_active.begin(), m_active.end(), entry->fireTime,
                                     [](const CGameTime& time, const EntryPtr& other)
                                     { return time.GetTicks() < other->fireTime.GetTicks(); });
    m_active.insert(at, std::move(entry));
}

CTimerCallList::EntryPtr CTimerCallList::NewEntry(const char* handler)
{
    if (m_spare.empty())
        return std::make_unique<CTimerCall>(handler);
    EntryPtr entry = std::move(m_spare.back());
    m_spare.pop_back();
    entry->Reset(handler);
    return entry;
}

void CTimerCallList::AddTimerCall(CBaseObject* owner, const CGameTime& fireTime, const char* handler,
                                  int32_t flags, float period)
{
    if (!handler || !owner)
        return;
    WatchManager();
    EntryPtr entry = NewEntry(handler);
    entry->owner = owner;
    entry->fireTime = fireTime;
    entry->flags = flags;
    if (period == 0.0f || std::isnan(period))
    {
        const CGameTime now = gGlobalTimer.GetGameTime();
        period =
            static_cast<float>(static_cast<double>(fireTime.GetTicks() - now.GetTicks()) / gCounterFrequency);
    }
    entry->period = period;
    entry->source.SetObject(owner, 0);
    entry->target.SetObject(owner, 0);
    if (timercalllist::RunsNow(owner, flags))
        InsertActive(std::move(entry));
    else
        m_paused.push_back(std::move(entry));
}

void CTimerCallList::RemoveTimerCalls(CBaseObject* owner, const char* handler)
{
    if (!owner)
        return;
    const auto matches = [&](const EntryPtr& entry)
    { return timercalllist::Matches(*entry, owner, handler); };
    if (owner->TotallyDisabledCounter != 0)
    {
        std::erase_if(m_paused, matches);
        return;
    }
    std::erase_if(m_active, matches);
    for (EntryPtr& entry : m_due)
    {
        if (matches(entry))
            entry->owner = nullptr;
    }
}

void CTimerCallList::PauseTimerCalls(CBaseObject* owner)
{
    if (!owner)
        return;
    const auto pausable = [owner](const EntryPtr& entry)
    { return entry->owner == owner && (entry->flags & TICK_IGNORE_DISABLE) == 0; };
    for (EntryPtr& entry : m_active)
    {
        if (pausable(entry))
            m_paused.push_back(std::move(entry));
    }
    std::erase_if(m_active, [](const EntryPtr& entry) { return !entry; });
    for (EntryPtr& entry : m_due)
    {
        if (!pausable(entry))
            continue;
        m_paused.push_back(std::make_unique<CTimerCall>(*entry));
        entry->owner = nullptr;
    }
}

void CTimerCallList::ResumeTimerCalls(CBaseObject* owner)
{
    if (!owner)
        return;
    std::vector<EntryPtr> resumed;
    for (EntryPtr& entry : m_paused)
    {
        if (entry->owner == owner)
            resumed.push_back(std::move(entry));
    }
    std::erase_if(m_paused, [](const EntryPtr& entry) { return !entry; });
    for (EntryPtr& entry : resumed)
        InsertActive(std::move(entry));
}

void CTimerCallList::ClearTimerCalls()
{
    m_active.clear();
}

void CTimerCallList::ClearTimerCallsUnless(bool keep)
{
    if (!keep)
        ClearTimerCalls();
}

void CTimerCallList::Clear()
{
    m_active.clear();
    m_paused.clear();
    for (EntryPtr& entry : m_due)
        entry->owner = nullptr;
}

void CTimerCallList::PurgeForTransfer()
{
    const std::unordered_set<const CBaseObject*> travelling = timercalllist::CollectTransferSet();
    const auto stays = [&](const CBaseObject* object) { return !object || travelling.contains(object); };
    const auto dropped = [&](const EntryPtr& entry)
    {
        return !entry->owner || !travelling.contains(entry->owner) ||
               !stays(timercalllist::ObjectOf(entry->source)) ||
               !stays(timercalllist::ObjectOf(entry->target));
    };
    std::erase_if(m_active, dropped);
    std::erase_if(m_paused, dropped);
}

void CTimerCallList::RenumberReferences(CBaseObject* oldObject, CBaseObject* newObject)
{
    if (!oldObject || oldObject == newObject)
        return;
    const auto renumber = [&](auto& entries)
    {
        for (EntryPtr& entry : entries)
        {
            if (entry->owner == oldObject)
                entry->owner = newObject;
            for (CTypedValue* reference : {&entry->source, &entry->target})
            {
                if (timercalllist::ObjectOf(*reference) == oldObject)
                {
                    if (newObject)
                        reference->SetObject(newObject, reference->index);
                    else
                        reference->SetUnset();
                }
            }
        }
    };
    renumber(m_active);
    renumber(m_paused);
    renumber(m_due);
    renumber(m_kept);
}

void CTimerCallList::KeepCalls()
{
    for (EntryPtr& entry : m_active)
        m_kept.push_back(std::move(entry));
    for (EntryPtr& entry : m_paused)
        m_kept.push_back(std::move(entry));
    m_active.clear();
    m_paused.clear();
}

void CTimerCallList::RestoreKeptCalls()
{
    std::vector<EntryPtr> kept = std::move(m_kept);
    m_kept.clear();
    if (!kept.empty())
        WatchManager();
    for (EntryPtr& entry : kept)
    {
        if (!entry->owner)
            continue;
        if (timercalllist::RunsNow(entry->owner, entry->flags))
            InsertActive(std::move(entry));
        else
            m_paused.push_back(std::move(entry));
    }
}

void CTimerCallList::ForgetOwner(CBaseObject* owner)
{
    const auto owned = [owner](const EntryPtr& entry) { return entry->owner == owner; };
    std::erase_if(m_active, owned);
    std::erase_if(m_paused, owned);
    std::erase_if(m_kept, owned);
    for (EntryPtr& entry : m_due)
    {
        if (owned(entry))
            entry->owner = nullptr;
    }
    // Values naming the dead object (a restored call may name any object) become unset,
    // so no later save or purge reads a freed object.
    const auto unsetReferences = [owner](auto& entries)
    {
        for (EntryPtr& entry : entries)
        {
            for (CTypedValue* value : {&entry->source, &entry->target})
            {
                if (timercalllist::ObjectOf(*value) == owner)
                    value->SetUnset();
            }
        }
    };
    unsetReferences(m_active);
    for (std::vector<EntryPtr>* list : {&m_paused, &m_kept, &m_due, &m_rejected})
        unsetReferences(*list);
}

void CTimerCallList::OnObjectDeleted(CBaseObject* object)
{
    ForgetOwner(object);
}

void CTimerCallList::OnAllObjectsDeleted()
{
    Clear();
    m_watched = nullptr;
}

void CTimerCallList::RunDueTimerCalls(const CGameTime& now, CPerfCounter* timer)
{
    if (timercalllist::gRunning)
        return;
    size_t due = 0;
    while (due < m_active.size() && m_active[due]->fireTime.GetTicks() < now.GetTicks())
        ++due;
    if (due == 0 && m_due.empty())
        return;
    const auto dueEnd = m_active.begin() + static_cast<std::ptrdiff_t>(due);
    m_due.insert(m_due.end(), std::make_move_iterator(m_active.begin()), std::make_move_iterator(dueEnd));
    m_active.erase(m_active.begin(), dueEnd);

    timercalllist::gRunning = true;
    {
        // Consecutive calls of one handler share a batch: the method is found once for a run
        // of objects of one class. The batch keeps the name it was made with; that name lives
        // in m_due, whose records stay put until the loop is over.
        std::optional<CLuaSystem::CPlayBatch> batch;
        const char* batchName = nullptr;
        for (size_t i = 0; i < m_due.size(); ++i)
        {
            CTimerCall* entry = m_due[i].get();
            CBaseObject* owner = entry->owner;
            if (!owner)
                continue;
            if (entry->flags & TICK_REPEAT)
            {
                const CGameTime next = CGameTime::FromTicks(timercalllist::SaturatingAdd(
                    entry->fireTime.GetTicks(), timercalllist::SecondsToTicks(entry->period)));
                AddTimerCall(owner, next, entry->GetName(), entry->flags, entry->period);
            }
            entry->owner = nullptr;
            const char* name = entry->GetName();
            if (!name)
                continue;
            if (!batchName || std::strcmp(batchName, name) != 0)
            {
                batch.reset();
                batch.emplace(gLua, name);
                batchName = name;
            }
            if (timer)
                timer->Begin();
            batch->Play(owner);
            if (timer)
                timer->End();
        }
    }
    // Every collected record is finished now (fired or cancelled); some are kept to be
    // re-armed by the next calls.
    for (EntryPtr& entry : m_due)
    {
        if (m_spare.size() >= kMaxSpareCalls)
            break;
        m_spare.push_back(std::move(entry));
    }
    m_due.clear();
    timercalllist::gRunning = false;
}

const CTimerCall* CTimerCallList::GetActive(int32_t index) const
{
    return index >= 0 && index < GetActiveCount() ? m_active[static_cast<size_t>(index)].get() : nullptr;
}

const CTimerCall* CTimerCallList::GetPaused(int32_t index) const
{
    return index >= 0 && index < GetPausedCount() ? m_paused[static_cast<size_t>(index)].get() : nullptr;
}

bool CTimerCallList::IsPlainIdentifier(const char* name)
{
    if (!name || !name[0] || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (const char* c = name; *c; ++c)
    {
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_')
            return false;
    }
    return true;
}

template <class List> void CTimerCallList::SerializeEntries(const char* tag, List& entries, int32_t direction)
{
    ChunkSaver& file = gChunkSaver;
    int32_t count = static_cast<int32_t>(entries.size());
    file.BeginChunkWithValue(tag, count);
    if (direction == 0)
    {
        for (EntryPtr& entry : entries)
        {
            file.BeginChunk("elem");
            entry->Serialize(0);
            file.EndChunk("elem");
        }
        file.EndChunk(tag);
        return;
    }

    if (file.IsChunkMissing())
    {
        file.EndChunk(tag);
        return;
    }
    // Every entry is a chunk of its own, header included: a count the chunk cannot hold is
    // damage, and only what the chunk holds is read. The bytes left are counted as well,
    // since a lookup past the last entry would find the first one again.
    int64_t remaining = std::max(0, file.GetLastFoundSize() - 4);
    const int32_t room = static_cast<int32_t>(remaining / 8);
    if (count < 0 || count > room)
    {
        ConsolePrint(COLOR_RED, "Timer calls: chunk %s claims %d calls, holds at most %d", tag, count, room);
        count = std::clamp(count, 0, room);
    }
    for (int32_t i = 0; i < count && remaining >= 8; ++i)
    {
        file.BeginChunk("elem");
        if (file.IsChunkMissing())
        {
            file.EndChunk("elem");
            break;
        }
        remaining -= 8 + static_cast<int64_t>(file.GetLastFoundSize());
        auto entry = std::make_unique<CTimerCall>();
        entry->fireTime = gGlobalTimer.GetGameTime();
        entry->Serialize(1);
        file.EndChunk("elem");
        const char* handler = entry->GetName();
        // A savegame is outside input: a handler text holding script code would run as a
        // chunk, so only names are taken back.
        if (!IsPlainIdentifier(handler))
        {
            ConsolePrint(COLOR_RED, "Timer calls: dropped a restored call to \"%s\" (not a plain name)",
                         handler ? handler : "");
            // The savegame still fills the entry's references once every object exists.
            m_rejected.push_back(std::move(entry));
            continue;
        }
        entries.push_back(std::move(entry));
    }
    file.EndChunk(tag);
}

void CTimerCallList::SerializeTimerCalls(int32_t direction)
{
    if (direction != 0)
    {
        WatchManager();
        m_rejected.clear();
    }
    SerializeEntries("Tick", m_active, direction);
    SerializeEntries("DiTi", m_paused, direction);
    if (direction != 0)
        std::stable_sort(m_active.begin(), m_active.end(),
                         [](const EntryPtr& a, const EntryPtr& b)
                         { return a->fireTime.GetTicks() < b->fireTime.GetTicks(); });
}
