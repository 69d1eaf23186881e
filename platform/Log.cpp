// Platform log: formats into a stack buffer and hands the line to the current sink.
#include "platform/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform
{

namespace
{

void WriteToStderr(const char* line)
{
    std::fprintf(stderr, "%s\n", line);
}

std::atomic<LogSink> gLogSink{&WriteToStderr};

} // namespace

void PlatformLog(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (length < 0)
    {
        return;
    }
    size_t used = std::strlen(line);
    while (used > 0 && (line[used - 1] == '\n' || line[used - 1] == '\r'))
    {
        line[--used] = '\0';
    }
    gLogSink.load(std::memory_order_acquire)(line);
}

void SetLogSink(LogSink sink)
{
    gLogSink.store(sink ? sink : &WriteToStderr, std::memory_order_release);
}

} // namespace platform
