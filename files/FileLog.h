// The one way the file system, its drives, streams, handles and archive writers report
// trouble. A message goes to the console when it exists (the file system also runs
// before the console is made and after it is gone) and to a capture sink that tests
// install to check the exact texts.
#pragma once

#include <string>

// printf-style; the text is printed as composed (messages carry their own "\n").
void FileSystemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same in a console colour (0 standard, 1 red, 2 yellow, ...).
void FileSystemLogColour(int colour, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Receives every composed message with its colour. Called under the log's own lock, so
// a sink must not log again.
using FileLogSink = void (*)(void* context, int colour, const char* text);

// Installs a sink; null removes it. Without a sink and without a console, messages go to
// the platform log (stderr) so that early failures are not lost.
void SetFileLogSink(FileLogSink sink, void* context);

// Test helper: collects every message while it lives, then puts the previous sink back.
// Capturing also keeps the messages off stderr.
class CFileLogCapture
{
public:
    CFileLogCapture();
    ~CFileLogCapture();
    CFileLogCapture(const CFileLogCapture&) = delete;
    CFileLogCapture& operator=(const CFileLogCapture&) = delete;

    // Every message so far, concatenated.
    std::string Text() const;
    bool Contains(const char* text) const;
    void Clear();

private:
    static void Collect(void* context, int colour, const char* text);

    std::string m_text;
    FileLogSink m_previousSink = nullptr;
    void* m_previousContext = nullptr;
};
