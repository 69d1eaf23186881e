// Console lines of the mesh, animation and import code: written only while a console
// exists.
#pragma once

#include "core/Console.h"

#include <cstdarg>
#include <cstdint>

inline void __attribute__((format(printf, 2, 3))) MeshLog(int32_t colour, const char* format, ...)
{
    if (gConsole == nullptr)
        return;
    va_list args;
    va_start(args, format);
    gConsole->vprint(colour, format, args);
    va_end(args);
}
