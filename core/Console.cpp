// The console: formatting and posting on the calling thread; composing, the HTML log,
// the state strings and the pending line on the console thread.
#include "core/Console.h"

#include "core/ConsoleWindow.h"
#include "core/EngineMode.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SystemInfo.h"
#include "platform/Window.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

CConsole* gConsole = nullptr;

void ConsolePrint(const char* format, ...)
{
    if (gConsole == nullptr)
        return;
    va_list args;
    va_start(args, format);
    gConsole->vprint(COLOR_WHITE, format, args);
    va_end(args);
}

void ConsolePrint(int32_t colour, const char* format, ...)
{
    if (gConsole == nullptr)
        return;
    va_list args;
    va_start(args, format);
    gConsole->vprint(colour, format, args);
    va_end(args);
}

void ConsoleVPrint(int32_t colour, const char* format, va_list args)
{
    if (gConsole != nullptr)
        gConsole->vprint(colour, format, args);
}

namespace
{

std::atomic<ConsoleSettingsHook> gSettingsHook{nullptr};
std::atomic<ConsolePanelCounterHook> gPanelCounterHook{nullptr};
std::atomic<ConsoleLineObserver> gLineObserver{nullptr};

// Each line of the text, cut like a printed one; an empty text is one empty line.
void ObserveLines(ConsoleLineObserver observer, int32_t colour, const char* text)
{
    const char* line = text;
    for (;;)
    {
        const char* end = std::strchr(line, '\n');
        const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
        // A text ending in a line end has no further line.
        if (end == nullptr && length == 0 && line != text)
        {
            return;
        }
        std::string piece(line, std::min<size_t>(length, CConsole::kMaxPrintedLine));
        if (!piece.empty() && piece.back() == '\r')
        {
            piece.pop_back();
        }
        observer(colour, piece.c_str());
        if (end == nullptr)
        {
            return;
        }
        line = end + 1;
    }
}

// The Engine settings group's fields; false without the group or its hook.
bool ReadEngineSettings(ConsoleSettings& settings)
{
    const ConsoleSettingsHook hook = gSettingsHook.load();
    return hook != nullptr && hook(settings);
}

// The same, and false once the console has let go of the group.
bool ConsoleEngineSettings(const CConsole& console, ConsoleSettings& settings)
{
    return !console.IsDetachedFromSettings() && ReadEngineSettings(settings);
}

const ConsoleRgb kConsoleColourTable[] = {
    {0xFF, 0xFF, 0xFF}, {0xFF, 0x40, 0x40}, {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0x00},
    {0xFF, 0x80, 0xC0}, {0x80, 0x80, 0xFF}, {0xFF, 0x90, 0x00}, {0x00, 0xFF, 0xFF},
};

// Appends text to out the way a text-mode stream writes it: every "\n" becomes CR LF.
void AppendTextMode(std::string& out, const char* text)
{
    for (const char* p = text; *p; ++p)
    {
        if (*p == '\n')
        {
            out += "\r\n";
        }
        else
        {
            out += *p;
        }
    }
}

// Logged lines carry data and script text into the page: only the exact markers of a
// preformatted block stay markup, every other &, < and > is shown as itself.
void AppendHtmlEscaped(std::string& out, const char* text)
{
    const char* p = text;
    for (;;)
    {
        const size_t run = std::strcspn(p, "&<>\n");
        out.append(p, run);
        p += run;
        switch (*p)
        {
        case '\0':
            return;
        case '&':
            out += "&amp;";
            break;
        case '<':
            if (std::strncmp(p, "<pre>", 5) == 0)
            {
                out += "<pre>";
                p += 5;
                continue;
            }
            if (std::strncmp(p, "</pre>", 6) == 0)
            {
                out += "</pre>";
                p += 6;
                continue;
            }
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default: // a line end inside a state string, written the text-mode way
            out += "\r\n";
            break;
        }
        ++p;
    }
}

void CopyBounded(char* destination, const char* source, size_t capacity)
{
    const size_t length = strnlen(source ? source : "", capacity - 1);
    std::memcpy(destination, source ? source : "", length);
    destination[length] = 0;
}

} // namespace

ConsoleRgb GetConsoleColourRgb(int32_t colour)
{
    if (colour < 0 ||
        colour >= static_cast<int32_t>(sizeof(kConsoleColourTable) / sizeof(kConsoleColourTable[0])))
    {
        return kConsoleColourTable[0];
    }
    return kConsoleColourTable[colour];
}

CConsole::CConsole() : CMessageQueueThread(-1, true), m_composeBuffer(new char[kComposeBufferSize])
{
    SetName("Console");
    m_pendingLine[0] = 0;
    m_composeBuffer[0] = 0;
    m_gameThreadId = platform::CurrentThreadId();
}

CConsole::~CConsole()
{
    Stop();
    if (m_logFile != nullptr)
    {
        std::fclose(m_logFile);
        m_logFile = nullptr;
    }
}

void CConsole::SetLogFolder(const char* folder)
{
    m_logFolder = folder ? folder : "";
}

void CConsole::DetachSettings()
{
    if (m_settingsDetached.load())
    {
        return;
    }
    // Handled in turn on the console thread, so no line being written then still holds
    // the group; a console that does not run reads nothing and is detached at once.
    PostCodeAndWait(CONSOLE_MESSAGE_DETACH_SETTINGS);
    DetachSettingsNow();
}

void CConsole::DetachSettingsNow()
{
    if (m_settingsDetached.load())
    {
        return;
    }
    ConsoleSettings engine;
    const bool present = ReadEngineSettings(engine);
    m_detachedSilenced = present && !*engine.saveToFile;
    m_detachedKeepOpen = present && *engine.unsafeButFastSaving;
    m_settingsDetached.store(true);
}

bool CConsole::IsSilenced() const
{
    if (m_settingsDetached.load())
    {
        return gEngineMode == ENGINE_LOCAL_GAME && m_detachedSilenced;
    }
    ConsoleSettings engine;
    return gEngineMode == ENGINE_LOCAL_GAME && ConsoleEngineSettings(*this, engine) && !*engine.saveToFile;
}

CPerfCounter* CConsole::GetPrintCounter() const
{
    // The counter has no lock: only the game thread's printing is timed.
    if (platform::CurrentThreadId() != m_gameThreadId.load())
    {
        return nullptr;
    }
    static const int panel = FindStatisticsPanel("ConsolePrint");
    if (panel < 0)
    {
        return nullptr;
    }
    const ConsolePanelCounterHook hook = gPanelCounterHook.load();
    return hook != nullptr ? hook(panel) : nullptr;
}

void CConsole::print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(COLOR_WHITE, format, args);
    va_end(args);
}

void CConsole::print(int32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(colour, format, args);
    va_end(args);
}

void CConsole::vprint(int32_t colour, const char* format, va_list args)
{
    const ConsoleLineObserver observer = gLineObserver.load();
    const bool silenced = IsSilenced();
    if (silenced && observer == nullptr)
    {
        return;
    }
    char text[kFormatBufferSize];
    if (format == nullptr || std::vsnprintf(text, sizeof(text), format, args) < 0)
    {
        text[0] = 0;
    }
    if (observer != nullptr)
    {
        ObserveLines(observer, colour, text);
    }
    if (silenced)
    {
        return;
    }
    CPerfCounter* counter = GetPrintCounter();
    if (counter != nullptr)
    {
        counter->Begin();
    }
    PostLines(colour, text);
    if (counter != nullptr)
    {
        counter->End();
    }
}

namespace
{
CConsole::GameConsolePrinter gGameConsolePrinter = nullptr;
}

void CConsole::SetGameConsolePrinter(GameConsolePrinter printer)
{
    gGameConsolePrinter = printer;
}

CConsole::GameConsolePrinter CConsole::GetGameConsolePrinter()
{
    return gGameConsolePrinter;
}

void CConsole::gcprintText(const char* text)
{
    if (gGameConsolePrinter != nullptr)
        gGameConsolePrinter(text ? text : "");
    else
        AppendGameConsoleLines(m_gameConsoleLines, text);
}

void CConsole::gcprint(const char* format, ...)
{
    if (format == nullptr)
        return;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0)
    {
        text.resize(size_t(length));
        std::vsnprintf(text.data(), size_t(length) + 1, format, args);
    }
    va_end(args);
    gcprintText(text.c_str());
}

void CConsole::PostLines(int32_t colour, const char* text)
{
    CThreadMessage message;
    const char* piece = text;
    for (;;)
    {
        const char* end = std::strchr(piece, '\n');
        const size_t length = end ? static_cast<size_t>(end - piece) : std::strlen(piece);
        if (length > 0)
        {
            message.SetCode(CONSOLE_MESSAGE_ADD_LINE);
            message.AddInt(colour);
            message.AddText(piece, length < size_t(kMaxPrintedLine) ? int32_t(length) : kMaxPrintedLine);
            Post(message);
        }
        if (end == nullptr)
        {
            break;
        }
        piece = end + 1;
    }
    // Only a window has anything to redraw; without one the message would cost a post
    // per print for nothing.
    if (m_windowExists.load(std::memory_order_relaxed))
    {
        PostCode(CONSOLE_MESSAGE_REDRAW);
    }
}

void CConsole::PostText(int32_t code, const char* text, int32_t maxLength)
{
    CThreadMessage message;
    message.SetCode(code);
    message.AddText(text, maxLength);
    Post(message);
}

void CConsole::PostInt(int32_t code, int32_t value)
{
    CThreadMessage message;
    message.SetCode(code);
    message.AddInt(value);
    Post(message);
}

void CConsole::PushStateString(const char* text)
{
    if (!IsSilenced())
    {
        PostText(CONSOLE_MESSAGE_PUSH_STATE, text, kMaxStateString);
    }
}

void CConsole::PopStateString()
{
    if (!IsSilenced())
    {
        PostCode(CONSOLE_MESSAGE_POP_STATE);
    }
}

void CConsole::BeginProgress(const char* title)
{
    if (!IsSilenced())
    {
        PostText(CONSOLE_MESSAGE_BEGIN_PROGRESS, title, kMaxProgressTitle);
    }
}

void CConsole::ShowProgress(float percent)
{
    if (IsSilenced())
    {
        return;
    }
    if (percent > 100.0f)
    {
        percent = 100.0f;
    }
    CThreadMessage message;
    message.SetCode(CONSOLE_MESSAGE_PROGRESS_PERCENT);
    message.AddFloat(percent);
    Post(message);
}

void CConsole::ShowProgress(int32_t done, int32_t total)
{
    if (IsSilenced())
    {
        return;
    }
    if (done > total)
    {
        done = total;
    }
    CThreadMessage message;
    message.SetCode(CONSOLE_MESSAGE_PROGRESS_OF);
    message.AddInt(done);
    message.AddInt(total);
    Post(message);
}

void CConsole::EndProgress()
{
    if (!IsSilenced())
    {
        PostCode(CONSOLE_MESSAGE_END_PROGRESS);
    }
}

void CConsole::SetWindowRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    int screenWidth = 0;
    int screenHeight = 0;
    if (platform::GetScreenSize(screenWidth, screenHeight))
    {
        m_screenWidth.store(screenWidth);
        m_screenHeight.store(screenHeight);
    }
    CThreadMessage message;
    message.SetCode(CONSOLE_MESSAGE_SET_RECT);
    message.AddInt(x);
    message.AddInt(y);
    message.AddInt(width);
    message.AddInt(height);
    Post(message);
}

void CConsole::Show(bool visible)
{
    if (gEngineMode == ENGINE_LOCAL_GAME || !m_windowExists.load())
    {
        return;
    }
    m_visible.store(visible);
    CThreadMessage message;
    message.SetCode(CONSOLE_MESSAGE_SHOW);
    message.AddByte(visible ? 1 : 0);
    Post(message);
}

void CConsole::AutoShow(bool on)
{
    ConsoleSettings engine;
    if (gEngineMode == ENGINE_LOCAL_GAME || gEngineMode == ENGINE_LOCAL_AGENT ||
        !ConsoleEngineSettings(*this, engine) || !*engine.showAutomatically || !m_windowExists.load())
    {
        return;
    }
    if (on)
    {
        if (!m_autoShown.load())
        {
            m_visibleBeforeAutoShow.store(m_visible.load());
            Show(true);
            m_autoShown.store(true);
        }
        return;
    }
    Show(m_visibleBeforeAutoShow.load());
    m_autoShown.store(false);
}

CConsole& CConsole::operator<<(const char* text)
{
    if (!IsSilenced())
    {
        PostText(CONSOLE_MESSAGE_APPEND, text, CThreadMessage::kPayloadSize);
    }
    return *this;
}

CConsole& CConsole::operator<<(int32_t value)
{
    char text[kStreamBufferSize];
    std::snprintf(text, sizeof(text), "%d", value);
    return *this << text;
}

CConsole& CConsole::operator<<(float value)
{
    char text[kStreamBufferSize];
    std::snprintf(text, sizeof(text), "%.3f", static_cast<double>(value));
    return *this << text;
}

CConsole& CConsole::operator<<(double value)
{
    char text[kStreamBufferSize];
    std::snprintf(text, sizeof(text), "%.3f", value);
    return *this << text;
}

CConsole& CConsole::operator<<(ConsoleColour colour)
{
    if (!IsSilenced())
    {
        PostInt(CONSOLE_MESSAGE_PENDING_COLOUR, colour);
    }
    return *this;
}

CConsole& CConsole::operator<<(ConsoleEndOfLine value)
{
    if (!IsSilenced())
    {
        PostInt(CONSOLE_MESSAGE_END_LINE, value);
    }
    return *this;
}

CConsole& CConsole::AppendVector4(float x, float y, float z, float w)
{
    char text[kStreamBufferSize];
    std::snprintf(text, sizeof(text), "(%.3f,%.3f,%.3f,%.3f)", double(x), double(y), double(z), double(w));
    return *this << text;
}

CConsole& CConsole::AppendVector3(float x, float y, float z)
{
    char text[kStreamBufferSize];
    std::snprintf(text, sizeof(text), "(%.3f,%.3f,%.3f)", double(x), double(y), double(z));
    return *this << text;
}

CConsole& CConsole::AppendShortVector3(int16_t x, int16_t y, int16_t z)
{
    char text[kStreamBufferSize];
    std::snprintf(text, sizeof(text), "(%d,%d,%d)", x, y, z);
    return *this << text;
}

CConsole& CConsole::AppendMatrix(const float* rows)
{
    char text[kStreamBufferSize];
    int used = 0;
    for (int row = 0; row < 4; ++row)
    {
        const float* r = rows + row * 4;
        used += std::snprintf(text + used, sizeof(text) - size_t(used), "(%.3f,%.3f,%.3f,%.3f)", double(r[0]),
                              double(r[1]), double(r[2]), double(r[3]));
        if (used >= int(sizeof(text)))
        {
            break;
        }
    }
    return *this << text;
}

void CConsole::OnMessage(int32_t code, CThreadMessage& message)
{
    switch (code)
    {
    case THREAD_MESSAGE_START:
        StartOnThread();
        break;
    case THREAD_MESSAGE_STOP:
        StopOnThread();
        break;
    case CONSOLE_MESSAGE_DETACH_SETTINGS:
        DetachSettingsNow();
        break;
    case CONSOLE_MESSAGE_SHOW:
    {
        const bool visible = message.ReadByte() != 0;
        if (m_window)
        {
            m_window->SetVisible(visible);
        }
        break;
    }
    case CONSOLE_MESSAGE_ADD_LINE:
    {
        const int32_t colour = message.ReadInt();
        AddLine(colour, message.ReadText());
        break;
    }
    case CONSOLE_MESSAGE_REDRAW:
        if (m_window)
        {
            m_window->Redraw();
        }
        break;
    case CONSOLE_MESSAGE_APPEND:
    {
        const char* text = message.ReadText();
        const size_t used = std::strlen(m_pendingLine);
        const size_t room = size_t(kMaxPendingLine) - used;
        const size_t length = strnlen(text, room);
        std::memcpy(m_pendingLine + used, text, length);
        m_pendingLine[used + length] = 0;
        break;
    }
    case CONSOLE_MESSAGE_BEGIN_PROGRESS:
        if (m_window)
        {
            m_window->BeginProgress(message.HasMore() ? message.ReadText() : "");
        }
        break;
    case CONSOLE_MESSAGE_PROGRESS_OF:
    {
        const int64_t done = message.ReadInt();
        const int64_t total = message.ReadInt();
        // A total of 0 or less has nothing left to do.
        SetProgressPercent(total <= 0 ? 100 : static_cast<int32_t>(done * 100 / total));
        break;
    }
    case CONSOLE_MESSAGE_PROGRESS_PERCENT:
    {
        const float percent = message.ReadFloat();
        SetProgressPercent(percent >= 0.0f ? static_cast<int32_t>(percent > 100.0f ? 100.0f : percent) : 0);
        break;
    }
    case CONSOLE_MESSAGE_END_PROGRESS:
        if (m_window)
        {
            m_window->EndProgress();
        }
        break;
    case CONSOLE_MESSAGE_SET_RECT:
    {
        const int32_t x = message.ReadInt();
        const int32_t y = message.ReadInt();
        const int32_t width = message.ReadInt();
        const int32_t height = message.ReadInt();
        m_placed = true;
        if (m_window)
        {
            m_window->Place(x, y, width, height);
        }
        break;
    }
    case CONSOLE_MESSAGE_PENDING_COLOUR:
        m_pendingColour = message.ReadInt();
        break;
    case CONSOLE_MESSAGE_END_LINE:
        if (message.ReadInt() == EOLN)
        {
            AddLine(m_pendingColour, m_pendingLine);
            if (m_window)
            {
                m_window->Redraw();
            }
            m_pendingLine[0] = 0;
            m_pendingColour = COLOR_WHITE;
        }
        break;
    case CONSOLE_MESSAGE_PUSH_STATE:
        if (m_stateCount < kMaxStateStrings)
        {
            CopyBounded(m_stateStrings[m_stateCount], message.ReadText(), kMaxStateString + 1);
            ++m_stateCount;
        }
        break;
    case CONSOLE_MESSAGE_POP_STATE:
        if (m_stateCount > 0)
        {
            --m_stateCount;
        }
        break;
    default:
        break;
    }
}

void CConsole::SetProgressPercent(int32_t percent)
{
    if (percent < 0)
    {
        percent = 0;
    }
    if (percent > 100)
    {
        percent = 100;
    }
    if (m_window)
    {
        m_window->SetProgressPercent(percent);
    }
}

void CConsole::StartOnThread()
{
    if (gEngineMode != ENGINE_LOCAL_GAME)
    {
        m_window = std::make_unique<CConsoleWindow>(*this);
        m_window->Create();
        m_windowExists.store(true);
    }
    CreateLogFile();
    FlushLogReport();
}

void CConsole::StopOnThread()
{
    m_windowExists.store(false);
    if (m_window)
    {
        m_window->Destroy();
        m_window.reset();
    }
    if (m_logFile != nullptr)
    {
        std::fclose(m_logFile);
        m_logFile = nullptr;
    }
}

void CConsole::CreateLogFile()
{
    m_fileLogActive = false;
    m_insidePreformatted = false;
    ConsoleSettings engine;
    if (!ConsoleEngineSettings(*this, engine) || !*engine.saveToFile)
    {
        return;
    }
    const platform::LocalTime now = platform::ReadLocalTime();
    char name[64];
    if (*engine.eachInSeparateFile)
    {
        std::snprintf(name, sizeof(name), "console_output_%4d-%02d-%02d_%02d-%02d-%02d", now.year, now.month,
                      now.day, now.hour, now.minute, now.second);
    }
    else
    {
        std::snprintf(name, sizeof(name), "console_output");
    }
    std::string folder = m_logFolder;
    if (folder.empty())
    {
        folder = gProgramFolder;
    }
    if (folder.empty())
    {
        folder = platform::GetExecutableFolder();
    }
    if (!folder.empty() && folder.back() != '/')
    {
        folder += '/';
    }
    m_logPath = folder + name + ".html";

    FILE* file = std::fopen(m_logPath.c_str(), "wb");
    if (file == nullptr)
    {
        ReportLogFailure("create");
        return;
    }
    char created[128];
    std::snprintf(created, sizeof(created), "created %02d/%02d/%02d, %02d:%02d:%02d\n</font></center>",
                  now.month, now.day, now.year % 100, now.hour, now.minute, now.second);
    std::string header;
    AppendTextMode(header, "<html>\n<head>\n<title>Zirivivorar console debug output</title>\n</head>\n"
                           "<body text=\"#FFFFFF\" bgcolor=\"#000090\">\n"
                           "<center><font size=+2>Console debug output<br>\n");
    AppendTextMode(header, created);
    AppendTextMode(header, "<font face=\"Arial,Helvetica\"><font size=-1>\n");
    const bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    if (std::fclose(file) != 0 || !written)
    {
        ReportLogFailure("write");
        return;
    }
    m_fileLogActive = true;
    m_logFailureReported = false;
}

void CConsole::ReportLogFailure(const char* what)
{
    if (m_logFailureReported)
    {
        return;
    }
    // Once per failure: the report itself is a line the log cannot take either.
    m_logFailureReported = true;
    char line[kMaxPrintedLine + 1];
    std::snprintf(line, sizeof(line), "Cannot %s the console log %s: %s", what, m_logPath.c_str(),
                  std::strerror(errno));
    m_logReport = line;
    // In game mode the file is the console's only output; the report must not vanish.
    std::fprintf(stderr, "%s\n", line);
}

void CConsole::FlushLogReport()
{
    if (m_logReport.empty())
    {
        return;
    }
    // Added here on the console thread, right after the line that failed, rather than
    // queued behind whatever callers posted meanwhile.
    const std::string report = std::move(m_logReport);
    m_logReport.clear();
    AddLine(COLOR_RED, report.c_str());
}

void CConsole::AddLine(int32_t colour, const char* text)
{
    char* composed = m_composeBuffer.get();
    size_t used = 0;
    const auto append = [&](const char* part)
    {
        const size_t length = strnlen(part, size_t(kComposeBufferSize) - 1 - used);
        std::memcpy(composed + used, part, length);
        used += length;
    };
    if (m_stateCount > 0)
    {
        append("(");
        for (int32_t i = 0; i < m_stateCount; ++i)
        {
            if (i > 0)
            {
                append(", ");
            }
            append(m_stateStrings[i]);
        }
        append(") ");
    }
    append(text ? text : "");
    composed[used] = 0;

    if (m_fileLogActive)
    {
        WriteLogLine(colour, composed);
    }
    if (m_window)
    {
        m_window->AddLine(colour, composed);
    }
    FlushLogReport();
}

void CConsole::WriteLogLine(int32_t colour, const char* line)
{
    if (std::strstr(line, "<pre>") != nullptr)
    {
        m_insidePreformatted = true;
    }
    else if (std::strstr(line, "</pre>") != nullptr)
    {
        m_insidePreformatted = false;
    }
    if (m_logFile == nullptr)
    {
        m_logFile = std::fopen(m_logPath.c_str(), "ab");
        if (m_logFile == nullptr)
        {
            ReportLogFailure("open");
            return;
        }
    }
    const char* lineEnd = m_insidePreformatted ? "" : "<br>";
    m_logBuffer.clear();
    if (colour == COLOR_WHITE)
    {
        AppendHtmlEscaped(m_logBuffer, line);
    }
    else
    {
        const ConsoleRgb rgb = GetConsoleColourRgb(colour);
        static const char kHex[] = "0123456789ABCDEF";
        const uint8_t bytes[3] = {rgb.red, rgb.green, rgb.blue};
        m_logBuffer += "<font color=\"#";
        for (uint8_t byte : bytes)
        {
            m_logBuffer += kHex[byte >> 4];
            m_logBuffer += kHex[byte & 0x0F];
        }
        m_logBuffer += "\">";
        AppendHtmlEscaped(m_logBuffer, line);
        m_logBuffer += "</font>";
    }
    m_logBuffer += lineEnd;
    m_logBuffer += "\r\n";
    const bool written =
        std::fwrite(m_logBuffer.data(), 1, m_logBuffer.size(), m_logFile) == m_logBuffer.size();
    ConsoleSettings engine;
    const bool keepOpen = m_settingsDetached.load()
                              ? m_detachedKeepOpen
                              : ConsoleEngineSettings(*this, engine) && *engine.unsafeButFastSaving;
    bool closed = true;
    if (!keepOpen)
    {
        // Closing after every line puts each line on disk before the next one comes.
        closed = std::fclose(m_logFile) == 0;
        m_logFile = nullptr;
    }
    if (!written || !closed)
    {
        ReportLogFailure("write");
    }
    else
    {
        m_logFailureReported = false;
    }
}

void CConsole::OnWindowMoved(int32_t left, int32_t top)
{
    const int screenWidth = m_screenWidth.load();
    const int screenHeight = m_screenHeight.load();
    if (!m_placed || screenWidth <= 0 || screenHeight <= 0)
    {
        return;
    }
    // The flag is raised after both values, so a reader that takes it sees them.
    m_placeX.store(float(left) / float(screenWidth));
    m_placeY.store(float(top) / float(screenHeight));
    m_moved.store(true);
}

void CConsole::OnWindowSized(int32_t width, int32_t height)
{
    const int screenWidth = m_screenWidth.load();
    const int screenHeight = m_screenHeight.load();
    if (!m_placed || screenWidth <= 0 || screenHeight <= 0)
    {
        return;
    }
    m_placeWidth.store(float(width) / float(screenWidth));
    m_placeHeight.store(float(height) / float(screenHeight));
    m_sized.store(true);
}

void CConsole::StoreWindowPlace()
{
    ConsoleSettings engine;
    if (!ConsoleEngineSettings(*this, engine))
    {
        return;
    }
    if (m_moved.exchange(false))
    {
        *engine.windowX = m_placeX.load();
        *engine.windowY = m_placeY.load();
    }
    if (m_sized.exchange(false))
    {
        *engine.windowWidth = m_placeWidth.load();
        *engine.windowHeight = m_placeHeight.load();
    }
}

void CConsole::ToggleFromKey()
{
    if (!m_window)
    {
        return;
    }
    const bool show = !m_window->IsVisible();
    m_visible.store(show);
    m_window->SetVisible(show);
}

void SetConsoleSettingsHook(ConsoleSettingsHook hook)
{
    gSettingsHook.store(hook);
}

void SetConsolePanelCounterHook(ConsolePanelCounterHook hook)
{
    gPanelCounterHook.store(hook);
}

ConsoleSettingsHook GetConsoleSettingsHook()
{
    return gSettingsHook.load();
}

ConsolePanelCounterHook GetConsolePanelCounterHook()
{
    return gPanelCounterHook.load();
}

void SetConsoleLineObserver(ConsoleLineObserver observer)
{
    gLineObserver.store(observer);
}

void ConsolePlatformLogSink(const char* line)
{
    if (gConsole != nullptr && gConsole->IsRunning())
    {
        gConsole->print(COLOR_YELLOW, "%s", line);
        return;
    }
    std::fprintf(stderr, "%s\n", line);
}
