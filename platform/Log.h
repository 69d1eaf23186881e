// The platform layer's one way to report trouble. Lines go to stderr until the
// engine installs its own sink (its console log), so early failures are never lost.
#pragma once

namespace platform
{

// Receives one formatted line, without its trailing newline.
using LogSink = void (*)(const char* line);

// printf-style; a trailing newline in the format is optional.
void PlatformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// nullptr restores the stderr sink. Safe to call from any thread.
void SetLogSink(LogSink sink);

} // namespace platform
