// Script timer calls: firing order and the strict due test, re-arming from the schedule,
// cancellation while collected, pausing with a disabled owner, the transfer purge, owners
// that die, the time arithmetic, and the savegame section with its bounds and name check.
#include "script/ScriptHostFixture.h"

#include "files/ChunkSaver.h"
#include "scene/TimerCallList.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <vector>

namespace timercalllisttest
{

// Game time counts 1000000000 ticks to the second. Periods and delays are given in seconds, so a
// period of 0.5 moves a fire time by kSecond / 2 = 500000000 ticks.
constexpr int64_t kSecond = 1000000000;

// Each handler appends to the global log an optional letter and the owner's id, so one string
// shows which handlers ran, for whom and in what order: "2;o1;" is Mark on object 2, then Other on
// object 1. The entry is written before the handler cancels, arms or raises its error, so a
// failing handler still leaves its mark.
const char* const kHandlers = R"(
log = ''
function CBaseObject:Mark() log = log .. self.id .. ';' end
function CBaseObject:Other() log = log .. 'o' .. self.id .. ';' end
function CBaseObject:CancelOwn() log = log .. 'c' .. self.id .. ';' cancel(self.id) end
function CBaseObject:CancelNext() log = log .. 'x' .. self.id .. ';' cancel(self.id + 1) end
function CBaseObject:ForgetNext() log = log .. 'd' .. self.id .. ';' forget(self.id + 1) end
function CBaseObject:Again() log = log .. 'g' .. self.id .. ';' again(self.id) end
function CBaseObject:Fail() log = log .. 'f' .. self.id .. ';' error('timer handler failed') end
function CBaseObject:Swap()
    log = log .. 's' .. self.id .. ';'
    function CBaseObject:Swap() log = log .. 'S' .. self.id .. ';' end
end
)";

// cancel(id): the object's DeleteTimerCalls, as a script would reach it.
int CancelCalls(lua_State* L)
{
    const int32_t id = static_cast<int32_t>(lua_tointeger(L, 1));
    // The null handler name matches the owner's calls whatever their handler: CancelOwn running on
    // object 1 also removes that object's waiting "Mark".
    if (gObjectManager)
        gTimerCallList.RemoveTimerCalls(gObjectManager->FindObjectByID(id), nullptr);
    return 0;
}

CGameTime At(int64_t ticks)
{
    return CGameTime::FromTicks(ticks);
}

// forget(id): the list hears that the object died, as the manager tells it.
int ForgetCalls(lua_State* L)
{
    const int32_t id = static_cast<int32_t>(lua_tointeger(L, 1));
    if (gObjectManager)
    {
        // Only the list is told of the death. The object itself stays alive and linked, so the
        // test can use it again in its next case.
        if (CBaseObject* object = gObjectManager->FindObjectByID(id))
            gTimerCallList.OnObjectDeleted(object);
    }
    return 0;
}

// again(id): a new call of "Mark" on the object, already due (tick 0).
int ArmAgain(lua_State* L)
{
    const int32_t id = static_cast<int32_t>(lua_tointeger(L, 1));
    // Tick 0 lies before the time of the update that is running, so only the rule that new calls
    // wait for the next update keeps this one from running at once.
    if (gObjectManager)
        gTimerCallList.AddTimerCall(gObjectManager->FindObjectByID(id), At(0), "Mark", 0, 1.0f);
    return 0;
}

} // namespace timercalllisttest

// Gives each test three script objects with ids 1, 2 and 3 and an empty timer list. The list is a
// global that outlives the test, so it is cleared on both sides. Tests add calls with Add, run an
// update at a chosen tick and compare what TakeLog returns.
class TimerCallListTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because Run and L() below need its script state.
        ScriptHostFixture::SetUp();
        gTimerCallList.Clear();
        Run(timercalllisttest::kHandlers);
        // The handlers look up cancel, forget and again as globals when they run, so registering
        // these after the handler text has been loaded is early enough.
        lua_register(L(), "cancel", timercalllisttest::CancelCalls);
        lua_register(L(), "forget", timercalllisttest::ForgetCalls);
        lua_register(L(), "again", timercalllisttest::ArmAgain);
        a = MakeObject(1, "A");
        b = MakeObject(2, "B");
        c = MakeObject(3, "C");
    }

    void TearDown() override
    {
        // The records point at their owners, so they go before the objects are unlinked and
        // destroyed.
        gTimerCallList.Clear();
        for (CBaseObject* object : {a.get(), b.get(), c.get()})
        {
            // A test may already have destroyed or unlinked an object, so both the pointer and its
            // link are checked before unlinking.
            if (object && object->belongsTo)
                Unlink(object);
        }
        ScriptHostFixture::TearDown();
    }

    void Add(CBaseObject* owner, int64_t ticks, const char* handler, int32_t flags = 0, float period = 1.0f)
    {
        gTimerCallList.AddTimerCall(owner, timercalllisttest::At(ticks), handler, flags, period);
    }

    // Reads the log and empties it, so each expectation sees only what ran since the previous
    // take.
    std::string TakeLog()
    {
        std::string log = GlobalText("log");
        Run("log = ''");
        return log;
    }

    // These members are destroyed after TearDown has returned, and so after the base fixture's own
    // teardown. That is why TearDown unlinks them first.
    std::unique_ptr<CBaseObject> a;
    std::unique_ptr<CBaseObject> b;
    std::unique_ptr<CBaseObject> c;
};

TEST_F(TimerCallListTest, DueCallsRunInFireOrderAndEqualTimesInInsertionOrder)
{
    // The calls are added out of time order. At tick 201 the two calls of tick 100 run in the
    // order they were added, b's Mark and then a's Other, followed by a's Mark of tick 200:
    // "2;o1;1;". The call at 300 stays.
    Add(c.get(), 300, "Mark");
    Add(b.get(), 100, "Mark");
    Add(a.get(), 100, "Other");
    Add(a.get(), 200, "Mark");

    // A call due exactly now waits for the next update.
    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(100));
    EXPECT_EQ(TakeLog(), "");
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 4);

    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(201));
    EXPECT_EQ(TakeLog(), "2;o1;1;");
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 1);
    EXPECT_EQ(gTimerCallList.GetActive(0)->owner, c.get());

    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(301));
    EXPECT_EQ(TakeLog(), "3;");
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 0);
}

TEST_F(TimerCallListTest, RepeatingCallFollowsItsScheduleNotTheLateUpdate)
{
    using timercalllisttest::kSecond;
    // The next time is the old fire time plus the period, 1.0 s + 0.5 s = 1.5 s, and not the
    // update's 1.7 s + 0.5 s. A late update therefore does not shift the rhythm.
    Add(a.get(), kSecond, "Mark", TICK_REPEAT, 0.5f);

    // The update comes 0.7 s late: the call runs once and is due again at 1.5 s.
    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(kSecond + 700000000));
    EXPECT_EQ(TakeLog(), "1;");
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 1);
    EXPECT_EQ(gTimerCallList.GetActive(0)->fireTime.GetTicks(), kSecond + kSecond / 2);
    EXPECT_EQ(gTimerCallList.GetActive(0)->flags, TICK_REPEAT);

    // The very next update is already past 1.5 s.
    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(kSecond + 700000001));
    // One update runs a repeating call at most once, even if its new time has passed as well. The
    // missed 1.5 s run comes with this second update, which sets the next one to 2.0 s.
    EXPECT_EQ(TakeLog(), "1;");
    EXPECT_EQ(gTimerCallList.GetActive(0)->fireTime.GetTicks(), 2 * kSecond);
}

TEST_F(TimerCallListTest, CancellingInsideAnUpdateSkipsCollectedCalls)
{
    // Four calls are due together, at ticks 10, 20, 30 and 40. CancelOwn on a removes a's call at
    // 30 and leaves both of b's: "c1;2;2;". CancelNext removes b's calls at 20 and 40 and leaves
    // a's: "x1;1;". A collected call must thus be checked again just before it runs.
    struct Case
    {
        const char* name;
        CBaseObject* first;
        const char* firstHandler;
        const char* expected;
    };
    // Both: A's and B's calls are all due in the same update.
    const Case cases[] = {
        {"own calls", a.get(), "CancelOwn", "c1;2;2;"},
        {"another object's calls", a.get(), "CancelNext", "x1;1;"},
    };
    for (const Case& test : cases)
    {
        Add(test.first, 10, test.firstHandler);
        Add(b.get(), 20, "Mark");
        Add(a.get(), 30, "Mark");
        Add(b.get(), 40, "Mark");
        gTimerCallList.RunDueTimerCalls(timercalllisttest::At(1000));
        EXPECT_EQ(TakeLog(), test.expected) << test.name;
        EXPECT_EQ(gTimerCallList.GetActiveCount(), 0) << test.name;
    }
}

TEST_F(TimerCallListTest, DueCallsKeepFireOrderAndInsertionOrderForTies)
{
    using timercalllisttest::kSecond;
    struct Call
    {
        int32_t owner; // 1 = a, 2 = b, 3 = c
        int64_t ticks;
        const char* handler;
        int32_t flags;
        float period;
    };
    struct Update
    {
        int64_t now;
        const char* expected;
    };
    struct Case
    {
        const char* name;
        std::vector<Call> calls;
        std::vector<Update> updates;
        // Calls still waiting after the last update; a repeating call counts here because it has
        // been armed again.
        int32_t activeAfter;
    };
    // In the first case the call at tick 5 is added third yet runs first, and the four calls at
    // tick 10 keep their order of adding: "3;1;o2;o3;o1;". In the third, a's call moves from 10 to
    // 10 + kSecond, where b's call already waits, so the second update gives "o2;1;".
    const Case cases[] = {
        {"an earlier call filed after later ties",
         {{1, 10, "Mark", 0, 1.0f},
          {2, 10, "Other", 0, 1.0f},
          {3, 5, "Mark", 0, 1.0f},
          {3, 10, "Other", 0, 1.0f},
          {1, 10, "Other", 0, 1.0f}},
         {{11, "3;1;o2;o3;o1;"}},
         0},
        {"a call between two ties and one after all",
         {{1, 20, "Mark", 0, 1.0f},
          {2, 20, "Mark", 0, 1.0f},
          {3, 30, "Mark", 0, 1.0f},
          {1, 20, "Other", 0, 1.0f},
          {2, 25, "Other", 0, 1.0f}},
         {{21, "1;2;o1;"}, {31, "o2;3;"}},
         0},
        {"a re-armed call goes behind a call already waiting at its new time",
         {{1, 10, "Mark", TICK_REPEAT, 1.0f}, {2, 10 + kSecond, "Other", 0, 1.0f}},
         {{11, "1;"}, {11 + kSecond, "o2;1;"}, {12 + 2 * kSecond, "1;"}},
         1},
        {"repeating calls of two handlers swap records and keep their names",
         {{1, 10, "Mark", TICK_REPEAT, 1.0f}, {2, 10, "Other", TICK_REPEAT, 1.0f}},
         {{11, "1;o2;"}, {11 + kSecond, "1;o2;"}, {11 + 2 * kSecond, "1;o2;"}},
         2},
    };
    // Slot 0 is empty so that the owner numbers 1 to 3 in the table index the array directly.
    CBaseObject* owners[] = {nullptr, a.get(), b.get(), c.get()};
    for (const Case& test : cases)
    {
        // Cases with repeating calls end with calls still armed, which would otherwise run in the
        // next case.
        gTimerCallList.Clear();
        for (const Call& call : test.calls)
            Add(owners[call.owner], call.ticks, call.handler, call.flags, call.period);
        for (const Update& update : test.updates)
        {
            gTimerCallList.RunDueTimerCalls(timercalllisttest::At(update.now));
            EXPECT_EQ(TakeLog(), update.expected) << test.name << " at " << update.now;
        }
        EXPECT_EQ(gTimerCallList.GetActiveCount(), test.activeAfter) << test.name;
        // Compares neighbours, so the active list must be sorted by fire time after every case.
        // With fewer than two calls there is nothing to compare.
        for (int32_t i = 1; i < gTimerCallList.GetActiveCount(); ++i)
            EXPECT_LE(gTimerCallList.GetActive(i - 1)->fireTime.GetTicks(),
                      gTimerCallList.GetActive(i)->fireTime.GetTicks())
                << test.name;
    }
    // The last case's records: each re-armed call has the name of its handler.
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 2);
    // Owner, name, source and target are checked together because three rounds of re-arming must
    // not mix the fields of the two records. The order a before b also shows that ties survive
    // re-arming.
    EXPECT_EQ(gTimerCallList.GetActive(0)->owner, a.get());
    EXPECT_STREQ(gTimerCallList.GetActive(0)->GetName(), "Mark");
    EXPECT_EQ(gTimerCallList.GetActive(0)->source.object, a.get());
    EXPECT_EQ(gTimerCallList.GetActive(1)->owner, b.get());
    EXPECT_STREQ(gTimerCallList.GetActive(1)->GetName(), "Other");
    EXPECT_EQ(gTimerCallList.GetActive(1)->target.object, b.get());
}

TEST_F(TimerCallListTest, HandlersCancellingForgettingAndArmingInsideAnUpdate)
{
    struct Call
    {
        int32_t owner;
        int64_t ticks;
        const char* handler;
        int32_t flags;
    };
    struct Case
    {
        const char* name;
        std::vector<Call> calls;
        const char* expected;
        int32_t activeAfter;
        // What the next update runs.
        const char* nextExpected;
    };
    // The repeating calls use Add's default period of one second, so one that was wrongly kept
    // would next be due at about kSecond, far beyond the update at tick 1001. The count in
    // activeAfter catches that mistake, not the text in nextExpected.
    const Case cases[] = {
        // B's repeating call was collected but is cancelled before it fires: it never runs
        // and is not armed again.
        {"a due repeating call cancelled by an earlier one",
         {{1, 10, "CancelNext", 0}, {2, 20, "Mark", TICK_REPEAT}, {3, 30, "Mark", 0}},
         "x1;3;",
         0,
         ""},
        // The record re-armed before the handler ran is the one it cancels.
        {"a repeating call cancelling itself",
         {{1, 10, "CancelOwn", TICK_REPEAT}, {2, 20, "Mark", 0}},
         "c1;2;",
         0,
         ""},
        {"a due call of an object that dies meanwhile",
         {{1, 10, "ForgetNext", 0}, {2, 20, "Mark", TICK_REPEAT}, {3, 30, "Mark", 0}},
         "d1;3;",
         0,
         ""},
        // A call armed by a handler waits for the next update even when already due.
        {"a handler arming its own object again",
         {{1, 10, "Again", 0}, {2, 20, "Mark", 0}},
         "g1;2;",
         1,
         "1;"},
    };
    CBaseObject* owners[] = {nullptr, a.get(), b.get(), c.get()};
    for (const Case& test : cases)
    {
        gTimerCallList.Clear();
        for (const Call& call : test.calls)
            Add(owners[call.owner], call.ticks, call.handler, call.flags);
        gTimerCallList.RunDueTimerCalls(timercalllisttest::At(1000));
        EXPECT_EQ(TakeLog(), test.expected) << test.name;
        EXPECT_EQ(gTimerCallList.GetActiveCount(), test.activeAfter) << test.name;
        // One tick later is enough for the "Again" case: the call armed at tick 0 during the first
        // update runs now and logs "1;". In the other cases nothing is left to run.
        gTimerCallList.RunDueTimerCalls(timercalllisttest::At(1001));
        EXPECT_EQ(TakeLog(), test.nextExpected) << test.name;
    }
}

TEST_F(TimerCallListTest, FailingAndReplacedHandlersInsideOneUpdate)
{
    // Drops earlier console output, so the count below covers the errors of this update alone.
    console.TakeLines();
    Add(a.get(), 10, "Fail");
    Add(b.get(), 20, "Fail");
    Add(c.get(), 30, "Mark");
    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(100));
    // An error ends only the handler that raised it. The second failing call and c's Mark still
    // run in the same update, and each failure is reported once.
    EXPECT_EQ(TakeLog(), "f1;f2;3;");
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "timer handler failed"), 2);

    // The first call replaces the method: the calls after it find the new one.
    for (CBaseObject* owner : {a.get(), b.get(), c.get()})
        Add(owner, 200, "Swap");
    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(300));
    // The method is looked up by name when each call runs, not when the due calls are collected.
    // Object 1 runs the old Swap, which replaces it on the class, so 2 and 3 log the capital S.
    EXPECT_EQ(TakeLog(), "s1;S2;S3;");
}

TEST_F(TimerCallListTest, CallsOfADisabledOwnerWaitAndRunAfterEnabling)
{
    // A counter above zero makes the owner count as disabled, and AddTimerCall then files the call
    // as paused unless it has TICK_IGNORE_DISABLE.
    a->TotallyDisabledCounter = 1;
    Add(a.get(), 10, "Mark");
    Add(a.get(), 20, "Other", TICK_IGNORE_DISABLE);
    EXPECT_EQ(gTimerCallList.GetPausedCount(), 1);
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 1);

    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(100));
    EXPECT_EQ(TakeLog(), "o1;");

    // Pausing an enabled owner moves its calls aside in order; the flag keeps one active.
    a->TotallyDisabledCounter = 0;
    // Writing the counter by hand moves no calls, so the test calls ResumeTimerCalls and
    // PauseTimerCalls itself, after the counter has its new value.
    gTimerCallList.ResumeTimerCalls(a.get());
    Add(a.get(), 50, "Other", TICK_IGNORE_DISABLE);
    a->TotallyDisabledCounter = 1;
    gTimerCallList.PauseTimerCalls(a.get());
    EXPECT_EQ(gTimerCallList.GetPausedCount(), 1);
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 1);
    // a's Mark of tick 10 is long overdue by now, but a paused call is not looked at, so only the
    // flagged call runs.
    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(200));
    EXPECT_EQ(TakeLog(), "o1;");

    // Removal while disabled touches the paused calls only.
    Add(a.get(), 60, "Other", TICK_IGNORE_DISABLE);
    gTimerCallList.RemoveTimerCalls(a.get(), "Mark");
    EXPECT_EQ(gTimerCallList.GetPausedCount(), 0);
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 1);
    Add(a.get(), 10, "Mark");
    a->TotallyDisabledCounter = 0;
    gTimerCallList.ResumeTimerCalls(a.get());
    // A resumed call whose time passed fires at the next update, in fire-time order.
    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(300));
    // The resumed Mark has fire time 10 and the flagged Other has 60. Mark runs first although it
    // was added later and had been paused, because resuming files it by fire time.
    EXPECT_EQ(TakeLog(), "1;o1;");
}

TEST_F(TimerCallListTest, PurgeForTransferKeepsOnlyTravellingOwners)
{
    Unlink(c.get());
    // c becomes a child of a and is not put in the transfer list itself. Its call must survive
    // because its parent travels.
    a->AddChild(c.get());
    c->SetID(3);
    gSceneLoader.transferList.Append(a.get());
    Add(a.get(), 10, "Mark");
    Add(b.get(), 20, "Mark");
    Add(c.get(), 30, "Mark");
    // The counter is raised only while the call is added, which puts it among the paused ones. The
    // purge then has one active and one paused call of b to drop.
    b->TotallyDisabledCounter = 1;
    Add(b.get(), 40, "Mark");
    b->TotallyDisabledCounter = 0;
    gTimerCallList.PurgeForTransfer();
    // The transfer list is shared by the whole program, so it is emptied before the checks, where
    // a failing assertion could leave the test early.
    gSceneLoader.transferList.RemoveAll();
    EXPECT_EQ(gTimerCallList.GetPausedCount(), 0);
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 2);
    EXPECT_EQ(gTimerCallList.GetActive(0)->owner, a.get());
    EXPECT_EQ(gTimerCallList.GetActive(1)->owner, c.get());
    // c leaves its parent before it is destroyed, so a keeps no pointer to a dead child. TearDown
    // then finds c null and skips it.
    a->RemoveChild(c.get());
    c.reset();
}

TEST_F(TimerCallListTest, DyingOwnerTakesItsCallsWithIt)
{
    Add(a.get(), 10, "Mark");
    Add(b.get(), 20, "Mark");
    b->TotallyDisabledCounter = 1;
    Add(b.get(), 30, "Mark");
    Unlink(b.get());
    // The test does not tell the list anything: removing the object is enough to drop its active
    // call at 20 and its paused call at 30.
    b.reset();
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 1);
    EXPECT_EQ(gTimerCallList.GetPausedCount(), 0);
    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(100));
    EXPECT_EQ(TakeLog(), "1;");
}

TEST_F(TimerCallListTest, TimeArithmeticSaturatesAndTreatsNaNAsZero)
{
    const CGameTime now = timercalllisttest::At(5000);
    struct Case
    {
        double delay;
        int64_t expected;
    };
    // From tick 5000 a delay of 0.5 s gives 500005000. A huge delay is first limited to the int64
    // range and then added: upwards the sum stops at the maximum, while downwards the minimum plus
    // 5000 still fits and is kept as it is.
    const Case cases[] = {
        {0.5, 5000 + timercalllisttest::kSecond / 2},
        {std::numeric_limits<double>::quiet_NaN(), 5000},
        {1e300, std::numeric_limits<int64_t>::max()},
        {-1e300, std::numeric_limits<int64_t>::min() + 5000},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CTimerCallList::DueTimeAfter(now, test.delay).GetTicks(), test.expected) << test.delay;

    // A repeating call at the end of the range stays there instead of wrapping to the past.
    Add(a.get(), std::numeric_limits<int64_t>::max() - 10, "Mark", TICK_REPEAT, 1.0f);
    // The call is due because its time is 10 ticks below the maximum. Adding a second would
    // overflow, so the new time becomes the maximum itself, which the strict due test can never
    // pass again.
    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(std::numeric_limits<int64_t>::max()));
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 1);
    EXPECT_EQ(gTimerCallList.GetActive(0)->fireTime.GetTicks(), std::numeric_limits<int64_t>::max());

    // A NaN period becomes the delay from the current game time, never NaN.
    gTimerCallList.AddTimerCall(a.get(), now, "Mark", 0, std::numeric_limits<float>::quiet_NaN());
    for (int32_t i = 0; i < gTimerCallList.GetActiveCount(); ++i)
        EXPECT_FALSE(std::isnan(gTimerCallList.GetActive(i)->period));
}

TEST_F(TimerCallListTest, PlainIdentifiersAreTheOnlyRestorableNames)
{
    struct Case
    {
        const char* name;
        bool plain;
    };
    // A plain name starts with a letter or underscore. Calls, dots, assignments, the empty string
    // and null are all refused, which keeps script text in a savegame from being taken for a
    // handler name.
    const Case cases[] = {{"OnTimer", true}, {"_x1", true},        {"1abc", false}, {"", false},
                          {"f()", false},    {"a=os.exit", false}, {"a.b", false},  {nullptr, false}};
    for (const Case& test : cases)
        EXPECT_EQ(CTimerCallList::IsPlainIdentifier(test.name), test.plain)
            << (test.name ? test.name : "null");
}

// Adds a file in the test folder and the steps of a load to the timer fixture. Argument 0 of Open
// and the serialize calls writes, 1 reads. Reading queues object ids as fixups, and ResolveFixups
// must run before a test looks at an owner or an object value.
class TimerCallListSaveTest : public TimerCallListTest
{
protected:
    void SetUp() override
    {
        TimerCallListTest::SetUp();
        path = (folder.Root() / "calls.bin").string();
    }

    void TearDown() override
    {
        // The chunk saver is global as well, so queued fixups and the id limit must not reach the
        // next test.
        gChunkSaver.ReleaseLoadState();
        gChunkSaver.SetIdLimit(0);
        TimerCallListTest::TearDown();
    }

    void Load()
    {
        // Empties the list first, so whatever is found afterwards came from the file.
        gTimerCallList.Clear();
        ASSERT_TRUE(gChunkSaver.Open(1, path.c_str(), nullptr, nullptr));
        // The limit lies above every id in these tests, so none of them is turned away for its
        // size.
        gChunkSaver.SetIdLimit(1000);
        gTimerCallList.SerializeTimerCalls(1);
        gChunkSaver.Close();
        ResolveFixups();
    }

    // What the savegame does with the queued ids; 8 is a second id of a.
    void ResolveFixups()
    {
        std::map<int32_t, CBaseObject*> byId = {{1, a.get()}, {2, b.get()}, {3, c.get()}, {8, a.get()}};
        for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
        {
            // The lookup goes through contains because operator[] alone would insert an entry for
            // an unknown id. Such an id resolves to null.
            CBaseObject* object = byId.contains(fixup.id) ? byId[fixup.id] : nullptr;
            if (fixup.kind == FIXUP_OBJECT_POINTER)
                *static_cast<CBaseObject**>(fixup.destination) = object;
            else if (fixup.kind == FIXUP_OBJECT_HANDLE)
            {
                auto* handle = static_cast<CObjectHandle*>(fixup.destination);
                // The handle lets go of what it held before it takes the resolved object, which
                // may be null.
                handle->Detach();
                handle->Attach(object);
            }
            else if (fixup.kind == FIXUP_TYPED_VALUE)
            {
                auto* value = static_cast<CTypedValue*>(fixup.destination);
                if (object)
                    value->SetObject(object, 0);
                else
                    value->SetUnset();
            }
        }
        // The fixups hold addresses inside the loaded records, so they are dropped once used and
        // cannot be written through after those records are gone.
        gChunkSaver.ReleaseLoadState();
    }

    // One saved call in the older form: bare 4-byte ids in "SObj", "Sour" and "Obje" (the
    // values word by default the owner's id).
    static void WriteElement(int32_t ownerId, int64_t ticks, const char* handler, int32_t flags, float period,
                             int32_t valueWord = INT32_MIN)
    {
        // A default argument cannot refer to another parameter, so INT32_MIN stands for "not
        // given" and is replaced by the owner's id here.
        if (valueWord == INT32_MIN)
            valueWord = ownerId;
        ChunkSaver& file = gChunkSaver;
        file.BeginChunk("elem");
        file.Process(ChunkSaver::OP_WHOLE, "SObj", 4, &ownerId);
        file.Process(ChunkSaver::OP_WHOLE, "Time", 8, &ticks);
        // The stored length includes the closing zero: "Mark" takes 5 bytes.
        file.Process(ChunkSaver::OP_WHOLE, "Scri", static_cast<int32_t>(std::strlen(handler) + 1),
                     const_cast<char*>(handler));
        file.Process(ChunkSaver::OP_WHOLE, "Sour", 4, &valueWord);
        file.Process(ChunkSaver::OP_WHOLE, "Obje", 4, &valueWord);
        // Flags and period share the tag "Para" and are told apart only by their order, flags
        // first.
        file.Process(ChunkSaver::OP_WHOLE, "Para", 4, &flags);
        file.Process(ChunkSaver::OP_WHOLE, "Para", 4, &period);
        file.EndChunk("elem");
    }

    std::string path;
};

TEST_F(TimerCallListSaveTest, ActiveAndPausedCallsRoundTrip)
{
    Add(a.get(), 700, "Mark", TICK_REPEAT, 0.25f);
    Add(b.get(), 500, "Other", TICK_IGNORE_DISABLE, 2.0f);
    c->TotallyDisabledCounter = 1;
    Add(c.get(), 900, "Mark", 0, 3.0f);
    // c is enabled again before saving. That its call comes back paused is thus due to the section
    // it was saved in, not to the owner's state at load time.
    c->TotallyDisabledCounter = 0;

    ASSERT_TRUE(gChunkSaver.Open(0, path.c_str(), nullptr, nullptr));
    gChunkSaver.SetIdLimit(1000);
    gTimerCallList.SerializeTimerCalls(0);
    ASSERT_TRUE(gChunkSaver.Close());
    Load();

    ASSERT_EQ(gTimerCallList.GetActiveCount(), 2);
    ASSERT_EQ(gTimerCallList.GetPausedCount(), 1);
    // The calls were added as 700 and then 500, but come back in fire order, so b's is first.
    const CTimerCall* first = gTimerCallList.GetActive(0);
    EXPECT_EQ(first->owner, b.get());
    EXPECT_EQ(first->fireTime.GetTicks(), 500);
    EXPECT_STREQ(first->GetName(), "Other");
    EXPECT_EQ(first->flags, TICK_IGNORE_DISABLE);
    // The periods 0.25, 2 and 3 are exact in a float, so plain equality holds after the round
    // trip.
    EXPECT_EQ(first->period, 2.0f);
    EXPECT_EQ(first->source.object, b.get());
    EXPECT_EQ(first->target.object, b.get());
    EXPECT_NE(first->source.kind, CTypedValue::KIND_UNSET);
    const CTimerCall* second = gTimerCallList.GetActive(1);
    EXPECT_EQ(second->owner, a.get());
    EXPECT_EQ(second->fireTime.GetTicks(), 700);
    EXPECT_EQ(second->flags, TICK_REPEAT);
    EXPECT_EQ(second->period, 0.25f);
    const CTimerCall* paused = gTimerCallList.GetPaused(0);
    EXPECT_EQ(paused->owner, c.get());
    EXPECT_STREQ(paused->GetName(), "Mark");
    EXPECT_EQ(paused->period, 3.0f);
}

TEST_F(TimerCallListSaveTest, CountsAreBoundByTheChunkAndScriptTextIsRefused)
{
    ASSERT_TRUE(gChunkSaver.Open(0, path.c_str(), nullptr, nullptr));
    // The count claims 1000 calls but the chunk holds three. Reading has to stop at the end of the
    // chunk, and the refused name in the middle must not cost the valid call behind it: two of
    // three remain.
    int32_t claimed = 1000;
    gChunkSaver.BeginChunkWithValue("Tick", claimed);
    WriteElement(1, 10, "Mark", 0, 1.0f);
    WriteElement(2, 20, "Mark=nil os.exit()", 0, 1.0f);
    WriteElement(3, 30, "Other", 0, 1.0f);
    gChunkSaver.EndChunk("Tick");
    // A negative count loads nothing, even though the chunk does contain a complete call.
    int32_t negative = -5;
    gChunkSaver.BeginChunkWithValue("DiTi", negative);
    WriteElement(1, 10, "Mark", 0, 1.0f);
    gChunkSaver.EndChunk("DiTi");
    ASSERT_TRUE(gChunkSaver.Close());
    console.TakeLines();

    Load();
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 2);
    EXPECT_EQ(gTimerCallList.GetActive(0)->owner, a.get());
    EXPECT_EQ(gTimerCallList.GetActive(1)->owner, c.get());
    EXPECT_STREQ(gTimerCallList.GetActive(1)->GetName(), "Other");
    // The older form's bare ids still name the owner in both values.
    EXPECT_EQ(gTimerCallList.GetActive(1)->source.object, c.get());
    EXPECT_EQ(gTimerCallList.GetActive(1)->target.object, c.get());
    EXPECT_EQ(gTimerCallList.GetPausedCount(), 0);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(lines, "claims 1000 calls"), 1);
    EXPECT_EQ(ScriptConsole::Count(lines, "claims -5 calls"), 1);
    EXPECT_EQ(ScriptConsole::Count(lines, "not a plain name"), 1);

    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(100));
    EXPECT_EQ(TakeLog(), "1;o3;");
}

TEST_F(TimerCallListTest, KeptCallsComeBackInOrderAcrossASceneSwitch)
{
    Add(b.get(), 30, "Mark");
    Add(a.get(), 10, "Mark");
    c->TotallyDisabledCounter = 1;
    Add(c.get(), 20, "Mark");
    gTimerCallList.KeepCalls();
    // Two active calls and one paused call are moved into the same kept store, which leaves both
    // lists empty.
    EXPECT_EQ(gTimerCallList.GetKeptCount(), 3);
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 0);
    EXPECT_EQ(gTimerCallList.GetPausedCount(), 0);

    // The next scene has calls of its own already; the kept ones join them by fire time and
    // a disabled owner's call keeps waiting.
    Add(b.get(), 15, "Other");
    gTimerCallList.RestoreKeptCalls();
    EXPECT_EQ(gTimerCallList.GetKeptCount(), 0);
    EXPECT_EQ(gTimerCallList.GetPausedCount(), 1);
    gTimerCallList.RunDueTimerCalls(timercalllisttest::At(100));
    // a's kept call at 10, the new scene's call at 15 and b's kept call at 30 run by fire time,
    // wherever they came from.
    EXPECT_EQ(TakeLog(), "1;o2;2;");

    // Calls of an owner that dies while kept die with it.
    Add(a.get(), 40, "Mark");
    gTimerCallList.KeepCalls();
    // a dies while its call is in neither the active nor the paused list, so the kept calls must
    // be searched too. Otherwise restoring would bring back a record with a dead owner.
    Unlink(a.get());
    a.reset();
    gTimerCallList.RestoreKeptCalls();
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 0);
}

TEST(TimerCallRecordTest, DefaultsNamesAndCopiesOwnTheirName)
{
    const CTimerCall blank;
    EXPECT_EQ(blank.owner, nullptr);
    EXPECT_EQ(blank.ownerIndex, 0);
    EXPECT_EQ(blank.fireTime.GetTicks(), 0);
    EXPECT_EQ(blank.source.kind, CTypedValue::KIND_UNSET);
    EXPECT_EQ(blank.target.kind, CTypedValue::KIND_UNSET);
    EXPECT_EQ(blank.flags, 0);
    EXPECT_EQ(blank.period, 0.0f);
    EXPECT_EQ(blank.GetName(), nullptr);
    // An empty name is stored as no name, so GetName gives null for both "" and a null pointer.
    EXPECT_EQ(CTimerCall("").GetName(), nullptr);
    EXPECT_EQ(CTimerCall(nullptr).GetName(), nullptr);

    auto original = std::make_unique<CTimerCall>("OnTimer");
    original->flags = TICK_REPEAT;
    original->period = 0.5f;
    original->fireTime = CGameTime::FromTicks(77);
    original->source.SetNumber(42);
    const CTimerCall copy(*original);
    CTimerCall assigned("Old");
    assigned = *original;
    CTimerCall cleared("Gone");
    cleared = blank;
    // The source is destroyed before the copies are read, so a copy that merely shared its name
    // would now point at freed memory.
    original.reset();

    const CTimerCall* const records[] = {&copy, &assigned};
    for (const CTimerCall* record : records)
    {
        ASSERT_NE(record->GetName(), nullptr);
        EXPECT_STREQ(record->GetName(), "OnTimer");
        EXPECT_EQ(record->flags, TICK_REPEAT);
        EXPECT_EQ(record->period, 0.5f);
        EXPECT_EQ(record->fireTime.GetTicks(), 77);
        EXPECT_EQ(record->source.kind, CTypedValue::KIND_NUMBER);
        EXPECT_EQ(record->source.number, 42);
        EXPECT_EQ(record->target.kind, CTypedValue::KIND_UNSET);
    }
    // Equal text at different addresses: each record owns its own buffer.
    EXPECT_NE(copy.GetName(), assigned.GetName());
    EXPECT_EQ(cleared.GetName(), nullptr);
    // Assigning a record to itself must not free the name before it has been copied.
    assigned = assigned;
    EXPECT_STREQ(assigned.GetName(), "OnTimer");
}

TEST_F(TimerCallListSaveTest, RecordIsStoredAsSevenChunksAndReadsBack)
{
    CTimerCall call("OnTimer");
    call.owner = b.get();
    call.ownerIndex = 5;
    call.fireTime = CGameTime::FromTicks(123456789012LL);
    call.source.SetNumber(-7);
    call.target.SetObject(c.get(), 0);
    call.flags = TICK_REPEAT | TICK_IGNORE_DISABLE;
    call.period = 1.5f;

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(0, bytes));
    gChunkSaver.SetIdLimit(1000);
    gChunkSaver.BeginChunk("elem");
    call.Serialize(0);
    gChunkSaver.EndChunk("elem");
    ASSERT_TRUE(gChunkSaver.Close());

    // The bytes, chunk by chunk: sizes and words.
    ASSERT_TRUE(gChunkSaver.OpenMemory(1, bytes));
    gChunkSaver.BeginChunk("elem");
    struct Expected
    {
        const char* tag;
        int32_t size;
        int32_t words[2];
    };
    int32_t flagWord = TICK_REPEAT | TICK_IGNORE_DISABLE;
    int32_t periodWord;
    // Copies the float's bits into an integer so that they can be compared with the stored word; a
    // cast would convert 1.5 to 1.
    std::memcpy(&periodWord, &call.period, 4);
    const int64_t ticks = 123456789012LL;
    // Each row gives the chunk's size and its words, low word first. The time 123456789012 is 28 *
    // 2^32 + 3197704724, so its second word is 28. "OnTimer" with its closing zero fills exactly 8
    // bytes. Objects are stored as an id, here 2 for the owner and 3 for the target.
    const Expected expected[] = {
        {"SObj", 8, {2, 5}},
        {"Time", 8, {static_cast<int32_t>(ticks & 0xffffffff), static_cast<int32_t>(ticks >> 32)}},
        {"Scri", 8, {0x69546e4f, 0x0072656d}},
        {"Sour", 8, {CTypedValue::KIND_NUMBER, -7}},
        {"Obje", 8, {call.target.kind, 3}},
        {"Para", 4, {flagWord, 0}},
        {"Para", 4, {periodWord, 0}},
    };
    for (const Expected& chunk : expected)
    {
        // Both words start at zero, so a 4-byte chunk leaves the second one matching the 0 in the
        // table. The real size is checked separately, because 8 bytes are asked for each time.
        int32_t words[2] = {0, 0};
        gChunkSaver.Process(ChunkSaver::OP_WHOLE, chunk.tag, 8, words);
        EXPECT_EQ(gChunkSaver.GetLastFoundSize(), chunk.size) << chunk.tag;
        EXPECT_EQ(words[0], chunk.words[0]) << chunk.tag;
        EXPECT_EQ(words[1], chunk.words[1]) << chunk.tag;
    }
    gChunkSaver.EndChunk("elem");
    gChunkSaver.Close();
    // Ends the first pass, which only looked at raw words, before the same bytes are read again as
    // a record.
    gChunkSaver.ReleaseLoadState();

    CTimerCall back;
    ASSERT_TRUE(gChunkSaver.OpenMemory(1, bytes));
    gChunkSaver.SetIdLimit(1000);
    gChunkSaver.BeginChunk("elem");
    back.Serialize(1);
    gChunkSaver.EndChunk("elem");
    gChunkSaver.Close();
    ResolveFixups();
    EXPECT_EQ(back.owner, b.get());
    EXPECT_EQ(back.ownerIndex, 5);
    EXPECT_EQ(back.fireTime.GetTicks(), ticks);
    EXPECT_STREQ(back.GetName(), "OnTimer");
    EXPECT_EQ(back.source.kind, CTypedValue::KIND_NUMBER);
    EXPECT_EQ(back.source.number, -7);
    EXPECT_EQ(back.target.object, c.get());
    EXPECT_EQ(back.flags, TICK_REPEAT | TICK_IGNORE_DISABLE);
    EXPECT_EQ(back.period, 1.5f);

    // No owner and ids past the limit write -1 and read back as none.
    CTimerCall orphan("OnTimer");
    orphan.owner = a.get();
    orphan.source.SetObject(a.get(), 0);
    ASSERT_TRUE(gChunkSaver.OpenMemory(0, bytes));
    // An id must be below the limit to be written, so with a limit of 1 even a's id 1 is already
    // too large.
    gChunkSaver.SetIdLimit(1);
    gChunkSaver.BeginChunk("elem");
    orphan.Serialize(0);
    gChunkSaver.EndChunk("elem");
    ASSERT_TRUE(gChunkSaver.Close());
    CTimerCall orphanBack;
    ASSERT_TRUE(gChunkSaver.OpenMemory(1, bytes));
    // The limit is raised again for reading. The missing owner therefore results from the -1 in
    // the data, not from a limit on the reading side.
    gChunkSaver.SetIdLimit(1000);
    gChunkSaver.BeginChunk("elem");
    orphanBack.Serialize(1);
    gChunkSaver.EndChunk("elem");
    gChunkSaver.Close();
    // Nothing was queued at all, so the owner stays null without any lookup.
    EXPECT_EQ(gChunkSaver.GetFixups().GetCount(), 0);
    ResolveFixups();
    EXPECT_EQ(orphanBack.owner, nullptr);
    EXPECT_EQ(orphanBack.source.kind, CTypedValue::KIND_UNSET);
}

TEST_F(TimerCallListSaveTest, OlderFourByteIdsAreToldApartFromUnsetKinds)
{
    // Owner 8's bare id 8 is the owner itself; a 4-byte 8 beside another owner is the
    // unset kind written alone.
    ASSERT_TRUE(gChunkSaver.Open(0, path.c_str(), nullptr, nullptr));
    int32_t count = 2;
    gChunkSaver.BeginChunkWithValue("Tick", count);
    // The value word defaults to 8 here, the owner's own id, which is also the number of the unset
    // kind. Equality with the owner's id decides, so it is read as the object.
    WriteElement(8, 10, "Mark", 0, 1.0f);
    WriteElement(2, 20, "Mark", 0, 1.0f, CTypedValue::KIND_UNSET);
    gChunkSaver.EndChunk("Tick");
    int32_t none = 0;
    gChunkSaver.BeginChunkWithValue("DiTi", none);
    gChunkSaver.EndChunk("DiTi");
    ASSERT_TRUE(gChunkSaver.Close());
    Load();
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 2);
    EXPECT_EQ(gTimerCallList.GetActive(0)->owner, a.get());
    // Id 8 leads to a through the second entry in the ResolveFixups map.
    EXPECT_EQ(gTimerCallList.GetActive(0)->source.object, a.get());
    EXPECT_NE(gTimerCallList.GetActive(0)->source.kind, CTypedValue::KIND_UNSET);
    EXPECT_EQ(gTimerCallList.GetActive(1)->owner, b.get());
    EXPECT_EQ(gTimerCallList.GetActive(1)->source.kind, CTypedValue::KIND_UNSET);
    EXPECT_EQ(gTimerCallList.GetActive(1)->target.kind, CTypedValue::KIND_UNSET);
}

TEST_F(TimerCallListTest, ScheduledCallsNameTheirOwnerInBothValues)
{
    Add(a.get(), 10, "Mark", 0, 2.0f);
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 1);
    const CTimerCall* call = gTimerCallList.GetActive(0);
    EXPECT_EQ(call->source.object, a.get());
    EXPECT_EQ(call->target.object, a.get());
    EXPECT_EQ(call->source.index, 0);
    // The kind depends on the object it refers to, so the expected value is computed from a
    // instead of being fixed.
    EXPECT_EQ(call->source.kind, CTypedValue::KindOfObject(*a));
    EXPECT_EQ(call->ownerIndex, 0);
}
