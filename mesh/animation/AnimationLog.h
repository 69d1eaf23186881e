// Console lines of the animation code: written only while a console exists.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "core/Console.h"

inline void AnimationLog(int32_t colour, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void AnimationLog(int32_t colour, const char* format, ...)
{
    if (!gConsole)
        return;
    va_list args;
    va_start(args, format);
    gConsole->vprint(colour, format, args);
    va_end(args);
}
