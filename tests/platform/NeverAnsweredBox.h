// A message box for tests that stays open until the program is asked to end: shown, as
// SDL shows its boxes, by a child process the showing thread waits for, which never answers.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace never_answered_box
{

inline std::atomic<bool> gOpen{false};
inline std::atomic<pid_t> gChild{0};
// Set when the box was still open ten seconds after the signal and the test closed it.
inline std::atomic<bool> gClosedByTheTest{false};

// A MessageBoxShower: -1 (closed without a button) once its child has been ended.
inline int Show(const char*, const char*, int)
{
    const pid_t child = fork();
    if (child == 0)
    {
        for (;;)
            pause();
    }
    if (child < 0)
        return -2;
    gChild = child;
    gOpen = true;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    gOpen = false;
    return -1;
}

// Sends `signal` (0: none) to this process once the box is open. Every wait is bounded: a
// box that never opens gets no signal, and one still open ten seconds after the signal is
// closed by the test (gClosedByTheTest), so a box that ignores the signal fails the test
// instead of hanging it.
inline std::thread SignalWhenOpen(int signal)
{
    gOpen = false;
    gChild = 0;
    gClosedByTheTest = false;
    return std::thread(
        [signal]()
        {
            if (signal == 0)
                return;
            for (int i = 0; i < 1000 && !gOpen; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!gOpen)
                return;
            kill(getpid(), signal);
            for (int i = 0; i < 1000 && gOpen; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (gOpen && gChild > 0)
            {
                gClosedByTheTest = true;
                kill(gChild, SIGKILL);
            }
        });
}

} // namespace never_answered_box
