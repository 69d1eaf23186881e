// Message box: a log line first, then SDL's message box when there is a display, shown
// from a thread of its own so that a termination signal can close it.
#include "platform/MessageBox.h"

#include "platform/Log.h"
#include "platform/Window.h"
#include "platform/WindowInternal.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
std::atomic<MessageBoxResponder> gMessageBoxResponder{nullptr};
std::atomic<MessageBoxShower> gMessageBoxShower{nullptr};

// What ShowBox answers when no box could be shown at all.
constexpr int kBoxNotShown = -2;
// How long a box asked to close may take before the program goes on without it.
constexpr int kBoxGiveUpMilliseconds = 3000;

// Written by the termination handler while a box is open: the signal, and a byte into the
// box's wake-up pipe.
volatile sig_atomic_t gTerminationSignal = 0;
volatile sig_atomic_t gBoxWakeFd = -1;

extern "C" void OnTerminationWhileBoxOpen(int signal)
{
    const int savedErrno = errno;
    gTerminationSignal = signal;
    const char byte = 's';
    if (gBoxWakeFd >= 0 && write(gBoxWakeFd, &byte, 1) < 0)
    {
        // Nothing a signal handler could do: the waiting loop also wakes on its own.
    }
    errno = savedErrno;
}

struct BoxRequest
{
    std::string title;
    std::string text;
    int style = MESSAGEBOX_OK;
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    SDL_Window* window = nullptr;
};

// Shared by the waiting thread and the box's thread, which may outlive the wait when its
// box cannot be closed.
struct BoxState
{
    int wake[2] = {-1, -1};
    std::atomic<pid_t> thread{0};
    std::atomic<int> answer{kBoxNotShown};
    std::atomic<bool> done{false};

    ~BoxState()
    {
        for (int fd : wake)
            if (fd >= 0)
                close(fd);
    }
};

struct ButtonSet
{
    int count;
    int ids[3];
    const char* labels[3];
};

bool IsKnownMessageBoxStyle(int style)
{
    return style == MESSAGEBOX_OK || style == MESSAGEBOX_OKCANCEL || style == MESSAGEBOX_YESNOCANCEL ||
           style == MESSAGEBOX_YESNO || style == MESSAGEBOX_RETRYCANCEL;
}

ButtonSet ButtonsOfStyle(int style)
{
    switch (style)
    {
    case MESSAGEBOX_OKCANCEL:
        return {2, {MESSAGEBOX_ANSWER_OK, MESSAGEBOX_ANSWER_CANCEL, 0}, {"OK", "Cancel", nullptr}};
    case MESSAGEBOX_YESNOCANCEL:
        return {3,
                {MESSAGEBOX_ANSWER_YES, MESSAGEBOX_ANSWER_NO, MESSAGEBOX_ANSWER_CANCEL},
                {"Yes", "No", "Cancel"}};
    case MESSAGEBOX_YESNO:
        return {2, {MESSAGEBOX_ANSWER_YES, MESSAGEBOX_ANSWER_NO, 0}, {"Yes", "No", nullptr}};
    case MESSAGEBOX_RETRYCANCEL:
        return {2, {MESSAGEBOX_ANSWER_RETRY, MESSAGEBOX_ANSWER_CANCEL, 0}, {"Retry", "Cancel", nullptr}};
    default:
        return {1, {MESSAGEBOX_ANSWER_OK, 0, 0}, {"OK", nullptr, nullptr}};
    }
}

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Appends `line` (without line breaks) to `out`, broken to `columns` characters a line.
void WrapLine(const std::string& line, size_t columns, std::string& out)
{
    size_t start = 0;
    for (;;)
    {
        size_t at = start;
        size_t count = 0;
        size_t blank = std::string::npos;
        size_t afterSeparator = std::string::npos;
        while (at < line.size() && count < columns)
        {
            size_t next = at + 1;
            while (next < line.size() && IsContinuationByte(line[next]))
                ++next;
            if (line[at] == ' ')
                blank = at;
            else if (line[at] == '/' || line[at] == '\\')
                afterSeparator = next;
            at = next;
            ++count;
        }
        if (at >= line.size())
        {
            out.append(line, start, std::string::npos);
            return;
        }
        // A blank right after the width ends a line that fits exactly.
        if (line[at] == ' ')
            blank = at;
        size_t end = at;
        if (blank != std::string::npos && blank > start)
            end = blank;
        else if (afterSeparator != std::string::npos)
            end = afterSeparator;
        size_t resume = end;
        while (end > start && line[end - 1] == ' ')
            --end;
        out.append(line, start, end - start);
        while (resume < line.size() && line[resume] == ' ')
            ++resume;
        if (resume >= line.size())
            return;
        out += '\n';
        start = resume;
    }
}

// SDL's box, blocking until a button is pressed or it is closed.
int ShowWithSdl(const BoxRequest& request, int dismissed)
{
    const ButtonSet set = ButtonsOfStyle(request.style);
    SDL_MessageBoxButtonData buttons[3] = {};
    for (int i = 0; i < set.count; ++i)
    {
        buttons[i].buttonid = set.ids[i];
        buttons[i].text = set.labels[i];
        if (i == 0)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (set.ids[i] == dismissed)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    SDL_MessageBoxData data = {};
    data.flags = request.flags;
    data.window = request.window;
    data.title = request.title.c_str();
    const std::string wrapped = WrapMessageText(request.text);
    data.message = wrapped.c_str();
    data.numbuttons = set.count;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0)
    {
        PlatformLog("Cannot show the message box: %s", SDL_GetError());
        return kBoxNotShown;
    }
    return pressed;
}

// The box's own processes: SDL shows a box in a child process of the thread that asks for
// it and waits for that child, so ending the child closes the box and returns the call.
std::vector<pid_t> ChildrenOfThread(pid_t thread)
{
    std::vector<pid_t> children;
    std::ifstream list("/proc/self/task/" + std::to_string(thread) + "/children");
    long pid = 0;
    while (list >> pid)
        if (pid > 0)
            children.push_back(pid_t(pid));
    return children;
}

void SignalBoxProcesses(pid_t thread, int signal)
{
    if (thread == 0)
        return;
    for (pid_t child : ChildrenOfThread(thread))
        kill(child, signal);
}

class TerminationWatch
{
public:
    explicit TerminationWatch(int wakeFd)
    {
        gTerminationSignal = 0;
        gBoxWakeFd = wakeFd;
        struct sigaction watching = {};
        watching.sa_handler = OnTerminationWhileBoxOpen;
        sigemptyset(&watching.sa_mask);
        sigaction(SIGTERM, &watching, &m_previousTerm);
        sigaction(SIGINT, &watching, &m_previousInt);
    }
    // Puts the previous handlers back and hands them the signal that came meanwhile.
    ~TerminationWatch()
    {
        sigaction(SIGTERM, &m_previousTerm, nullptr);
        sigaction(SIGINT, &m_previousInt, nullptr);
        gBoxWakeFd = -1;
        if (const int signal = gTerminationSignal)
        {
            gTerminationSignal = 0;
            raise(signal);
        }
    }
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    struct sigaction m_previousTerm = {};
    struct sigaction m_previousInt = {};
};

// Shows the box on a thread of its own and waits for its answer or for SIGTERM/SIGINT,
// which close it; the answer, -1 for a box closed without a button, kBoxNotShown.
int ShowBox(const BoxRequest& request)
{
    // One box at a time: the termination handler and its wake-up pipe are process-wide.
    static std::mutex oneBox;
    const std::lock_guard<std::mutex> shown(oneBox);
    const int dismissed = MessageBoxDismissAnswer(request.style);
    const MessageBoxShower shower = gMessageBoxShower.load();
    auto state = std::make_shared<BoxState>();
    if (pipe2(state->wake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        PlatformLog("Cannot watch the message box for termination requests; showing it as it is");
        return shower ? shower(request.title.c_str(), request.text.c_str(), request.style)
                      : ShowWithSdl(request, dismissed);
    }
    const TerminationWatch watch(state->wake[1]);
    std::thread thread(
        [state, request, shower, dismissed]()
        {
            state->thread = pid_t(syscall(SYS_gettid));
            const int answer = shower ? shower(request.title.c_str(), request.text.c_str(), request.style)
                                      : ShowWithSdl(request, dismissed);
            state->answer = answer;
            state->done = true;
            const char byte = 'a';
            if (write(state->wake[1], &byte, 1) < 0)
            {
                // The waiting loop also wakes on its own.
            }
        });

    int endingFor = -1;
    while (!state->done)
    {
        // Both the answer and a termination signal write into the pipe; once the box is
        // being closed, the loop also wakes to close it again or to give up on it.
        pollfd waiting{state->wake[0], POLLIN, 0};
        poll(&waiting, 1, endingFor < 0 ? -1 : 50);
        char bytes[16];
        while (read(state->wake[0], bytes, sizeof(bytes)) > 0)
        {
        }
        if (state->done || gTerminationSignal == 0)
            continue;
        if (endingFor < 0)
            PlatformLog("The message box closes: the program was asked to end");
        endingFor = endingFor < 0 ? 0 : endingFor + 50;
        if (endingFor >= kBoxGiveUpMilliseconds)
        {
            PlatformLog("The message box did not close; the program ends without it");
            thread.detach();
            return dismissed;
        }
        // The box's process inherited the watching handler, so only SIGKILL ends it; it
        // holds nothing but its window, which the display server removes.
        SignalBoxProcesses(state->thread, SIGKILL);
    }
    thread.join();
    return endingFor >= 0 ? dismissed : state->answer.load();
}
} // namespace

std::string WrapMessageText(const std::string& text, size_t columns)
{
    if (columns == 0)
        return text;
    std::string wrapped;
    wrapped.reserve(text.size() + text.size() / columns + 1);
    size_t start = 0;
    for (;;)
    {
        const size_t newline = text.find('\n', start);
        WrapLine(text.substr(start, newline == std::string::npos ? std::string::npos : newline - start),
                 columns, wrapped);
        if (newline == std::string::npos)
            return wrapped;
        wrapped += '\n';
        start = newline + 1;
    }
}

void MessageBox(const char* title, const char* text, PlatformWindow* owner)
{
    const char* shownTitle = title ? title : "";
    const char* shownText = text ? text : "";
    PlatformLog("%s: %s", shownTitle, shownText);
    if (!HasRealDisplay() && gMessageBoxShower.load() == nullptr)
    {
        return;
    }
    ShowBox({shownTitle, shownText, MESSAGEBOX_OK, SDL_MESSAGEBOX_WARNING, GetSdlWindow(owner)});
}

void FatalErrorBox(const char* title, const char* text, PlatformWindow* owner)
{
    const char* shownTitle = title ? title : "";
    const char* shownText = text ? text : "";
    PlatformLog("%s: %s", shownTitle, shownText);
    // The log may go to a console file that nobody reads when the program is gone.
    if ((!HasRealDisplay() && gMessageBoxShower.load() == nullptr) ||
        ShowBox({shownTitle, shownText, MESSAGEBOX_OK, SDL_MESSAGEBOX_ERROR, GetSdlWindow(owner)}) ==
            kBoxNotShown)
    {
        std::fprintf(stderr, "%s: %s\n", shownTitle, shownText);
        std::fflush(stderr);
    }
    std::exit(1);
}

int MessageBoxDismissAnswer(int style)
{
    switch (style)
    {
    case MESSAGEBOX_OKCANCEL:
    case MESSAGEBOX_YESNOCANCEL:
    case MESSAGEBOX_RETRYCANCEL:
        return MESSAGEBOX_ANSWER_CANCEL;
    case MESSAGEBOX_YESNO:
        return MESSAGEBOX_ANSWER_NO;
    default:
        return MESSAGEBOX_ANSWER_OK;
    }
}

MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder)
{
    return gMessageBoxResponder.exchange(responder);
}

int AskMessageBox(const char* title, const char* text, int style, PlatformWindow* owner)
{
    const char* shownTitle = title ? title : "";
    const char* shownText = text ? text : "";
    PlatformLog("%s: %s", shownTitle, shownText);
    if (!IsKnownMessageBoxStyle(style))
    {
        PlatformLog("Unknown message box style %d; showing OK alone.", style);
        style = MESSAGEBOX_OK;
    }
    if (MessageBoxResponder responder = gMessageBoxResponder.load())
        return responder(shownTitle, shownText, style);
    const int dismissed = MessageBoxDismissAnswer(style);
    if (!HasRealDisplay() && gMessageBoxShower.load() == nullptr)
    {
        PlatformLog("No display for the message box; answering %d.", dismissed);
        return dismissed;
    }
    const int pressed =
        ShowBox({shownTitle, shownText, style, SDL_MESSAGEBOX_INFORMATION, GetSdlWindow(owner)});
    return pressed < 0 ? dismissed : pressed;
}

MessageBoxShower SetMessageBoxShower(MessageBoxShower shower)
{
    return gMessageBoxShower.exchange(shower);
}

} // namespace platform
