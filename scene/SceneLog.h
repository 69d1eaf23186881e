// Console lines of scene loading, saving and level switching: written only while a
// console exists, with the timings the loaders report.
#pragma once

#include "core/Console.h"

#include <chrono>
#include <cstdint>

// The format is always one of the callers' literals; with no arguments clang cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Args> void SceneLog(int32_t colour, const char* format, Args... args)
{
    if (gConsole)
        gConsole->print(colour, format, args...);
}
#pragma GCC diagnostic pop

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
