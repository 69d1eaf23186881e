// CTimerCallList (gTimerCallList): the program-wide list of script calls that objects asked
// for at a later time, sorted by fire time so that the per-frame update looks only at the
// front. Calls of a disabled object wait in a paused list until it is enabled again. The
// list is saved in savegames ("Tick" active, "DiTi" paused) and survives a level switch only
// for the objects that travel with the player.
#pragma once

#include "core/GameTime.h"
#include "core/TypedValue.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CBaseObject;
class CPerfCounter;

// Bits of a timer call's flags.
constexpr int32_t TICK_REPEAT = 1;
constexpr int32_t TICK_IGNORE_DISABLE = 2;

// One delayed call of a script function on an object. A null owner means the call was
// fired or cancelled. The list gives both values the owner; they only decide whether the
// call may follow the player into the next scene, and the script call passes neither.
class CTimerCall
{
public:
    CTimerCall() = default;
    // A copy of the name; an empty or null name stores none.
    explicit CTimerCall(const char* name);
    // Every field is copied and the record gets its own copy of the other's name.
    CTimerCall(const CTimerCall& other);
    CTimerCall& operator=(const CTimerCall& other);
    ~CTimerCall();

    // The script function's name; null when there is none.
    const char* GetName() const { return m_name; }
    // Stores a copy (none for an empty or null name), freeing the previous one.
    void SetName(const char* name);
    // Back to a new record's state with the name. A stored name that already reads the same
    // is kept, so a record re-armed for the same handler allocates nothing.
    void Reset(const char* name);

    // Writes (0) or reads (1) the record through gChunkSaver as the seven chunks of its
    // "elem" container: "SObj" (owner id and index word), "Time", "Scri", "Sour", "Obje"
    // (typed values) and two "Para" (flags, then period). Ids become pointers in the
    // savegame's fix-up pass. Older saves held a bare 4-byte owner id in "SObj", "Sour" and
    // "Obje"; those are still read.
    void Serialize(int32_t direction);

    CBaseObject* owner = nullptr;
    // The word stored beside the owner; the list's calls carry 0.
    int32_t ownerIndex = 0;
    CGameTime fireTime;
    CTypedValue source;
    CTypedValue target;
    int32_t flags = 0;
    // Seconds between the calls of a repeating call.
    float period = 0.0f;

private:
    char* m_name = nullptr;
};

class CTimerCallList : public IObjectDeletionListener
{
public:
    CTimerCallList() = default;
    ~CTimerCallList() override;
    CTimerCallList(const CTimerCallList&) = delete;
    CTimerCallList& operator=(const CTimerCallList&) = delete;

    // Asks for owner's script function `handler` at fireTime. A period of 0 (or NaN) becomes
    // the delay from the current game time. Calls of a disabled owner wait in the paused
    // list unless the flags carry TICK_IGNORE_DISABLE. Nothing for a null handler or owner.
    void AddTimerCall(CBaseObject* owner, const CGameTime& fireTime, const char* handler, int32_t flags,
                      float period);
    // The fire time `delaySeconds` after now: NaN counts as 0, and the result saturates at
    // the range of the tick count.
    static CGameTime DueTimeAfter(const CGameTime& now, double delaySeconds);
    // Removes the owner's calls of that handler (null: all of them). For a disabled owner
    // only its paused calls; otherwise its active calls, and calls already collected for
    // the running update are cancelled.
    void RemoveTimerCalls(CBaseObject* owner, const char* handler);
    // The owner became disabled: its calls without TICK_IGNORE_DISABLE move to the paused
    // list (collected ones are copied there and cancelled).
    void PauseTimerCalls(CBaseObject* owner);
    // The owner is enabled again: its paused calls return to the active list by fire time.
    void ResumeTimerCalls(CBaseObject* owner);
    // Destroys every active call; paused and collected ones stay.
    void ClearTimerCalls();
    // Nothing when keep is set, else ClearTimerCalls.
    void ClearTimerCallsUnless(bool keep);
    // Keeps only the calls whose owner travels with the player (the scene loader's transfer
    // list and their descendants) and whose references are empty or travel too.
    void PurgeForTransfer();
    // Calls and their references move from the old object to the new one (an object taking
    // another's place at a level transfer).
    void RenumberReferences(CBaseObject* oldObject, CBaseObject* newObject);
    // Moves every active and paused call aside, for a scene switch that replaces the object
    // manager; RestoreKeptCalls puts them back once the next scene has begun.
    void KeepCalls();
    void RestoreKeptCalls();
    int32_t GetKeptCount() const { return static_cast<int32_t>(m_kept.size()); }
    // Writes (0) or reads (1) the savegame section through gChunkSaver. Restored handler
    // names must be plain identifiers; anything else is logged and dropped.
    void SerializeTimerCalls(int32_t direction);
    // A scene is cleared: every call is dropped, collected ones cancelled.
    void Clear();

    // Runs the calls whose fire time is strictly earlier than now, in fire-time order; each
    // repeating call is re-armed from its schedule before it runs.
    void RunDueTimerCalls(const CGameTime& now, CPerfCounter* timer = nullptr);

    int32_t GetActiveCount() const { return static_cast<int32_t>(m_active.size()); }
    int32_t GetPausedCount() const { return static_cast<int32_t>(m_paused.size()); }
    const CTimerCall* GetActive(int32_t index) const;
    const CTimerCall* GetPaused(int32_t index) const;

    // Whether a restored handler name may be called: letters, digits and '_', not starting
    // with a digit.
    static bool IsPlainIdentifier(const char* name);

    // A dying object's calls must not outlive it: they are dropped wherever they wait.
    void OnObjectDeleted(CBaseObject* object) override;
    void OnAllObjectsDeleted() override;

private:
    using EntryPtr = std::unique_ptr<CTimerCall>;

    // Records of finished calls kept for the next ones: a repeating call is re-armed every
    // time it fires, and reusing a record spares an allocation of it and of its name.
    static constexpr size_t kMaxSpareCalls = 512;

    // Behind every entry firing no later than the new one, so that equal times keep the
    // order of insertion: a call later than all (a re-armed one, mostly) goes on the back
    // at once, any other by binary search.
    void InsertActive(EntryPtr entry);
    // A record for a new call of the handler: a spare one reset, or a new one.
    EntryPtr NewEntry(const char* handler);
    // Hears of the deaths of the current manager's objects.
    void WatchManager();
    void ForgetOwner(CBaseObject* owner);
    template <class List> void SerializeEntries(const char* tag, List& entries, int32_t direction);

    // By fire time, earliest first. A double-ended queue: each update takes its due calls
    // off the front without moving the thousands that wait behind them.
    std::deque<EntryPtr> m_active;
    std::vector<EntryPtr> m_due;
    std::vector<EntryPtr> m_spare;
    std::vector<EntryPtr> m_paused;
    std::vector<EntryPtr> m_kept;
    // Restored calls refused for their handler text; kept until the next load because the
    // savegame resolves their references after this section is read.
    std::vector<EntryPtr> m_rejected;
    CObjectManager* m_watched = nullptr;
};

extern CTimerCallList gTimerCallList;
