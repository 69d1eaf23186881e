// The processor time of the software rasterizer's threads (named "llvmpipe-N"), read
// through each thread's processor clock. Shared by the bundled frame benchmark and the
// peer comparison program, so both count the rasterizer's work the same way.
#pragma once

#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace benchsupport
{

// Find() once the device exists; no such threads (a hardware driver) gives 0.
class RasterizerThreads
{
public:
    void Find()
    {
        m_clocks.clear();
        std::error_code error;
        for (const std::filesystem::directory_entry& task :
             std::filesystem::directory_iterator("/proc/self/task", error))
        {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (!std::getline(comm, name) || name.rfind("llvmpipe-", 0) != 0)
                continue;
            // The processor clock of another thread of this process, as pthread_getcpuclockid
            // makes it from a thread id.
            const auto tid = unsigned(std::stoul(task.path().filename().string()));
            m_clocks.push_back(clockid_t((~tid << 3) | 6u));
        }
    }

    double CpuSeconds() const
    {
        double total = 0;
        for (const clockid_t clock : m_clocks)
        {
            timespec now{};
            if (clock_gettime(clock, &now) == 0)
                total += double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
        }
        return total;
    }

private:
    std::vector<clockid_t> m_clocks;
};

} // namespace benchsupport
