// A message for the player that must not be missed: always logged, and shown in a
// box on a real display. Headless runs (tests, servers) never block on it.
#pragma once

#include <cstddef>
#include <string>

namespace platform
{

struct PlatformWindow;

// Blocks until the player closes the box when one is shown. `owner` may be nullptr.
void MessageBox(const char* title, const char* text, PlatformWindow* owner = nullptr);

// A failure the program cannot run past: the box with an error icon on a real display,
// the title and text on stderr without one (always logged as well); then the process
// ends with exit code 1.
[[noreturn]] void FatalErrorBox(const char* title, const char* text, PlatformWindow* owner = nullptr);

// Button sets of a question box (the low bits of the style), and the ids of the buttons
// it answers with; the values are the ones scripts see.
constexpr int MESSAGEBOX_OK = 0;
constexpr int MESSAGEBOX_OKCANCEL = 1;
constexpr int MESSAGEBOX_YESNOCANCEL = 3;
constexpr int MESSAGEBOX_YESNO = 4;
constexpr int MESSAGEBOX_RETRYCANCEL = 5;

constexpr int MESSAGEBOX_ANSWER_OK = 1;
constexpr int MESSAGEBOX_ANSWER_CANCEL = 2;
constexpr int MESSAGEBOX_ANSWER_ABORT = 3;
constexpr int MESSAGEBOX_ANSWER_RETRY = 4;
constexpr int MESSAGEBOX_ANSWER_IGNORE = 5;
constexpr int MESSAGEBOX_ANSWER_YES = 6;
constexpr int MESSAGEBOX_ANSWER_NO = 7;

// Asks the player: logs the title and text, shows the buttons of `style` and blocks
// until one is pressed; returns its id. A style outside the sets above is logged and
// shown as OK alone.
// Nobody can answer a box that is not shown (no display), so it answers at once as if
// the player had dismissed it: Cancel when the set has one, No for Yes/No, OK for OK
// alone. Closing a shown box without a button answers the same way. Nothing is ever
// confirmed on the player's behalf.
int AskMessageBox(const char* title, const char* text, int style, PlatformWindow* owner = nullptr);

// The dismissal answer of a button set (see AskMessageBox).
int MessageBoxDismissAnswer(int style);

// A box is as wide as its longest line and never wraps by itself, so a long reason would
// run off the screen: shown texts are wrapped to this many characters a line (the log and
// standard error keep them whole).
constexpr size_t kMessageBoxColumns = 60;

// `text` with every line longer than `columns` characters (UTF-8 sequences count as one)
// broken at its last blank within the width, else after its last '/' or '\\' (a long path),
// else at the width itself. Line breaks already in the text are kept; a blank where a line
// breaks is dropped.
std::string WrapMessageText(const std::string& text, size_t columns = kMessageBoxColumns);

// A shown box does not keep the program from ending: while it is open, SIGTERM and SIGINT
// close it (it answers as if dismissed) and then reach the handler that was installed
// before (the window system's, which ends the game in order).
//
// Test seam: while set, a box that would be shown is shown by `shower` instead, with or
// without a display. It runs on the box's own thread and blocks until answered, returning
// the pressed button's id (negative: none); like the real box it shows the box in a child
// process it waits for, which a termination signal ends. Returns the previous shower.
using MessageBoxShower = int (*)(const char* title, const char* text, int style);
MessageBoxShower SetMessageBoxShower(MessageBoxShower shower);

// Test seam: while set, AskMessageBox logs as usual and then returns the responder's
// answer instead of showing anything, with or without a display. Null restores the
// normal behaviour. Returns the previous responder.
using MessageBoxResponder = int (*)(const char* title, const char* text, int style);
MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder);

} // namespace platform
