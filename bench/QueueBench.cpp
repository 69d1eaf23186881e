// Messages per second through one worker queue from 1 and 4 posting threads, beside a
// plain std::mutex + std::condition_variable queue of the same bound moving the same
// 8-byte payloads (a code and a value) to one consumer thread.
#include "core/MessageQueueThread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace queue_bench
{

// Both consumers add up only payloads carrying this code, so each side does the same compare and
// add per message.
constexpr int32_t kBenchCode = 40;

class SummingQueue : public CMessageQueueThread
{
public:
    SummingQueue() : CMessageQueueThread(-1, true) { SetName("QueueBench"); }
    // Stops the worker while `sum` and the OnMessage override still exist; by the time the base
    // destructor runs, this part of the object is gone.
    ~SummingQueue() override { Stop(); }
    void OnMessage(int32_t code, CThreadMessage& message) override
    {
        if (code == kBenchCode)
            sum += message.ReadInt();
    }
    int64_t sum = 0;
};

// Shared by all posting threads of a run: thread 0 makes it before the timed loop and destroys it
// after.
std::unique_ptr<SummingQueue> gQueue;

struct Payload
{
    int32_t code;
    int32_t value;
};

// The baseline: same bound as the ring (509 pending), one consumer, waits on
// condition variables on both sides.
class StdQueue
{
public:
    StdQueue() : m_consumer([this] { Consume(); }) {}
    // Sets the flag under the mutex, so the consumer cannot miss it between testing its condition
    // and going to sleep, then joins once the backlog is consumed.
    ~StdQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_notEmpty.notify_one();
        m_consumer.join();
    }
    void Post(const Payload& payload)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_items.size() < 509; });
        m_items.push_back(payload);
        lock.unlock();
        m_notEmpty.notify_one();
    }
    int64_t sum = 0;

private:
    void Consume()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            // A stop with items pending still passes this wait, but the return below needs an
            // empty deque, so nothing posted is dropped.
            m_notEmpty.wait(lock, [this] { return m_stop || !m_items.empty(); });
            if (m_items.empty())
                return;
            // Posters sleep only at 509 items, so only the pop from 509 to 508 has to wake them.
            // It wakes all: with four asleep, the next pop (508 to 507) signals nobody, and a
            // single wake-up would leave the other three waiting.
            const bool wasFull = m_items.size() >= 509;
            const Payload payload = m_items.front();
            m_items.pop_front();
            lock.unlock();
            if (wasFull)
                m_notFull.notify_all();
            // Runs unlocked so posters can proceed meanwhile; only this thread touches `sum` while
            // it runs.
            if (payload.code == kBenchCode)
                sum += payload.value;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<Payload> m_items;
    bool m_stop = false;
    // Declared last: the thread starts in the constructor and at once uses the members above,
    // which must already be initialised.
    std::thread m_consumer;
};

std::unique_ptr<StdQueue> gStdQueue;

void BM_QueuePost(benchmark::State& state)
{
    // The other threads may skip this, because the benchmark loop holds every thread at its start
    // until all have arrived, and again at its end before the teardown below.
    if (state.thread_index() == 0)
    {
        gQueue = std::make_unique<SummingQueue>();
        gQueue->Start(0);
    }
    CThreadMessage message;
    int32_t value = 0;
    for (auto _ : state)
    {
        message.SetCode(kBenchCode);
        message.AddInt(++value);
        gQueue->Post(message);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("engine queue: time per post, ring of 509, one consumer thread");
    if (state.thread_index() == 0)
    {
        gQueue->Stop();
        gQueue.reset();
    }
}
// Rates use wall time, since a poster asleep on a full queue uses almost no processor time.
BENCHMARK(BM_QueuePost)->Threads(1)->Threads(4)->UseRealTime();

void BM_QueuePostStdBaseline(benchmark::State& state)
{
    if (state.thread_index() == 0)
        gStdQueue = std::make_unique<StdQueue>();
    int32_t value = 0;
    for (auto _ : state)
        gStdQueue->Post(Payload{kBenchCode, ++value});
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("mutex + condition variable queue: time per post, bound 509, one consumer thread");
    // The destructor drains what is still queued, outside the timed loop.
    if (state.thread_index() == 0)
        gStdQueue.reset();
}
BENCHMARK(BM_QueuePostStdBaseline)->Threads(1)->Threads(4)->UseRealTime();

} // namespace queue_bench
