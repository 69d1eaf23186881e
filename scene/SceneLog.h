// The timings scene loading, saving and level switching report on the console.
#pragma once

#include "core/Console.h"

#include <chrono>
#include <cstdint>

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
