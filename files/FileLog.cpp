// Message routing of the file system: console when present, capture sink for tests,
// platform log as the last resort.
#include "files/FileLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/Console.h"
#include "platform/Log.h"

namespace
{
// Formats a message and delivers it to whoever listens. Both log functions compose the text first
// and pass it to DeliverFileLogText, which gives it to the installed sink and to the console, and
// to the platform log only when neither took it. The sink and its context are shared state that
// changes together under one mutex; CFileLogCapture installs itself there and remembers what it
// replaced.
std::mutex& FileLogMutex()
{
    static std::mutex mutex;
    return mutex;
}

FileLogSink gFileLogSink = nullptr;
void* gFileLogContext = nullptr;

std::string FormatFileLogText(const char* format, va_list args)
{
    char small[512];
    va_list copy;
    // The first vsnprintf uses up its argument list, so it gets a copy and args stays fresh for
    // the second pass. The count leaves out the terminator: 511 characters fit in small, 512 need
    // a vector of 513.
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (needed < 0)
        return std::string();
    if (static_cast<size_t>(needed) < sizeof(small))
        return std::string(small, static_cast<size_t>(needed));
    std::vector<char> large(static_cast<size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    return std::string(large.data(), static_cast<size_t>(needed));
}

void DeliverFileLogText(int colour, const std::string& text)
{
    bool delivered = false;
    {
        std::lock_guard<std::mutex> lock(FileLogMutex());
        if (gFileLogSink)
        {
            gFileLogSink(gFileLogContext, colour, text.c_str());
            delivered = true;
        }
    }
    if (gConsole)
    {
        // The text goes in as an argument, since a percent sign in a file name would be read as a
        // conversion if it were the format.
        ConsolePrint(colour, "%s", text.c_str());
        delivered = true;
    }
    if (!delivered)
    {
        // The platform log ends every line itself.
        size_t length = text.size();
        if (length > 0 && text[length - 1] == '\n')
            --length;
        platform::PlatformLog("%.*s", static_cast<int>(length), text.c_str());
    }
}
} // namespace

void FileSystemLog(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatFileLogText(format, args);
    va_end(args);
    DeliverFileLogText(0, text);
}

void FileSystemLogColour(int colour, const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatFileLogText(format, args);
    va_end(args);
    DeliverFileLogText(colour, text);
}

void SetFileLogSink(FileLogSink sink, void* context)
{
    std::lock_guard<std::mutex> lock(FileLogMutex());
    gFileLogSink = sink;
    gFileLogContext = sink ? context : nullptr;
}

CFileLogCapture::CFileLogCapture()
{
    std::lock_guard<std::mutex> lock(FileLogMutex());
    m_previousSink = gFileLogSink;
    m_previousContext = gFileLogContext;
    gFileLogSink = &CFileLogCapture::Collect;
    gFileLogContext = this;
}

CFileLogCapture::~CFileLogCapture()
{
    // Captures must end in the reverse order of their start, because each puts back the sink it
    // found.
    std::lock_guard<std::mutex> lock(FileLogMutex());
    gFileLogSink = m_previousSink;
    gFileLogContext = m_previousContext;
}

std::string CFileLogCapture::Text() const
{
    std::lock_guard<std::mutex> lock(FileLogMutex());
    return m_text;
}

bool CFileLogCapture::Contains(const char* text) const
{
    std::lock_guard<std::mutex> lock(FileLogMutex());
    return text && m_text.find(text) != std::string::npos;
}

void CFileLogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(FileLogMutex());
    m_text.clear();
}

void CFileLogCapture::Collect(void* context, int, const char* text)
{
    // No lock here: DeliverFileLogText already holds the mutex, and a std::mutex cannot be taken
    // twice by one thread.
    static_cast<CFileLogCapture*>(context)->m_text += text;
}
