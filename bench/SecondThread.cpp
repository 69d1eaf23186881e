// The game always runs more than one thread (the sound thread starts at start-up), and the
// C library locks its streams only once a second thread exists. So that every benchmark
// pays what the game pays, a second thread stays alive, waiting, for the whole run.
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

class IdleSecondThread
{
public:
    IdleSecondThread()
        : m_thread(
              [this]
              {
                  std::unique_lock<std::mutex> lock(m_mutex);
                  m_changed.wait(lock, [this] { return m_ending; });
              })
    {
    }
    ~IdleSecondThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    IdleSecondThread(const IdleSecondThread&) = delete;
    IdleSecondThread& operator=(const IdleSecondThread&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ending = false;
    std::thread m_thread;
};

IdleSecondThread gIdleSecondThread;

} // namespace
