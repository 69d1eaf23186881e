// The scripted player of unattended runs.
#include "platform/InputScript.h"

#include "platform/Log.h"
#include "platform/RenderContext.h"
#include "platform/WindowInternal.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform
{

namespace
{

// Lines kept for waits: enough for a whole scene load between two waits.
constexpr size_t kMaxKeptLines = 8192;
// Frames between the two halves of a tap: the key poll of one whole frame sees it down.
constexpr int32_t kTapFrames = 2;
constexpr int32_t kMaxClockRate = 1000;
constexpr int32_t kMaxAfterFrames = 1000000;
// A script is a few dozen hand-written lines; the bound keeps a wrong path (a device, a huge
// log) from being read into memory whole.
constexpr uintmax_t kMaxScriptBytes = 1024 * 1024;
// Of a refused line, the message quotes this much.
constexpr size_t kMaxQuotedLine = 80;

std::string Trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool ParseFrames(const std::string& text, int32_t& frames)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 7)
        return false;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > kMaxAfterFrames)
        return false;
    frames = int32_t(value);
    return true;
}

// Key names and file names go to SDL and the C library as C strings, and wait texts are
// matched against printed lines: a NUL or another control character in them would make the
// step mean something other than what it shows.
bool HoldsControlCharacter(const std::string& line)
{
    for (char c : line)
    {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return true;
    }
    return false;
}

// The refused line as a message can carry it: shortened, control characters shown as '?'.
std::string Quoted(const std::string& line)
{
    std::string quoted = line.substr(0, kMaxQuotedLine);
    for (char& c : quoted)
    {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            c = '?';
    }
    if (line.size() > kMaxQuotedLine)
        quoted += "...";
    return quoted;
}

void PutLittle16(std::string& out, uint32_t value)
{
    out.push_back(char(value & 0xFF));
    out.push_back(char((value >> 8) & 0xFF));
}

} // namespace

bool InputScript::Parse(const std::string& text, const std::string& name, std::string& error)
{
    m_steps.clear();
    m_next = 0;
    m_waited = 0;
    m_pendingUps.clear();
    std::vector<Step> steps;
    std::istringstream lines(text);
    std::string raw;
    int32_t number = 0;
    while (std::getline(lines, raw))
    {
        ++number;
        std::string line = Trimmed(raw);
        if (line.empty() || line[0] == '#')
            continue;
        size_t space = line.find_first_of(" \t");
        std::string word = line.substr(0, space);
        std::string rest = space == std::string::npos ? std::string() : Trimmed(line.substr(space));
        Step step;
        step.line = number;
        auto fail = [&](const char* why) {
            error = name + ":" + std::to_string(number) + ": " + why + " (\"" + Quoted(line) + "\")";
            return false;
        };
        if (HoldsControlCharacter(line))
            return fail("a control character in the line");
        if (word == "after")
        {
            step.kind = StepKind::After;
            if (!ParseFrames(rest, step.frames))
                return fail("'after' needs a frame count from 0 to 1000000");
        }
        else if (word == "wait")
        {
            step.kind = StepKind::Wait;
            if (rest.empty())
                return fail("'wait' needs the text of a log line");
            step.text = rest;
        }
        else if (word == "down" || word == "up" || word == "tap")
        {
            step.kind = word == "down" ? StepKind::Down : word == "up" ? StepKind::Up : StepKind::Tap;
            if (rest.empty())
                return fail("a key step needs a key name");
            SDL_Scancode scancode = SDL_GetScancodeFromName(rest.c_str());
            if (scancode == SDL_SCANCODE_UNKNOWN)
                return fail("unknown key name");
            step.scancode = int32_t(scancode);
            step.text = rest;
        }
        else if (word == "screenshot")
        {
            step.kind = StepKind::Screenshot;
            if (rest.empty())
                return fail("'screenshot' needs a file name");
            step.text = rest;
        }
        else if (word == "clock")
        {
            step.kind = StepKind::Clock;
            if (!ParseFrames(rest, step.frames) || step.frames < 1 || step.frames > kMaxClockRate)
                return fail("'clock' needs a frame rate from 1 to 1000");
        }
        else if (word == "quit")
        {
            step.kind = StepKind::Quit;
            if (!rest.empty())
                return fail("'quit' takes nothing more");
        }
        else
        {
            return fail("unknown step");
        }
        steps.push_back(std::move(step));
    }
    m_steps = std::move(steps);
    std::lock_guard<std::mutex> lock(m_linesLock);
    m_lines.clear();
    return true;
}

bool InputScript::Load(const char* path, std::string& error)
{
    m_steps.clear();
    m_next = 0;
    m_waited = 0;
    m_pendingUps.clear();
    if (path == nullptr || path[0] == '\0')
    {
        error = "No input script named";
        return false;
    }
    const std::string name = path;
    // Only a plain file: a folder reads as nothing (an empty script that does nothing), and
    // a pipe or a device could block the start or never end.
    std::error_code status;
    const std::filesystem::file_status kind = std::filesystem::status(name, status);
    if (!status && std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind))
    {
        error = "The input script " + name + " is not a plain file";
        return false;
    }
    std::ifstream file(name, std::ios::binary);
    if (!file)
    {
        error = "Cannot open the input script " + name + ": " + std::strerror(errno);
        return false;
    }
    // Read in blocks up to one byte over the bound: the size a file claims may change under us.
    std::string text;
    char block[16384];
    while (text.size() <= kMaxScriptBytes && file.read(block, sizeof block).gcount() > 0)
        text.append(block, size_t(file.gcount()));
    if (file.bad())
    {
        error = "Cannot read the input script " + name;
        return false;
    }
    if (text.size() > kMaxScriptBytes)
    {
        error =
            "The input script " + name + " is larger than " + std::to_string(kMaxScriptBytes / 1024) + " KiB";
        return false;
    }
    return Parse(text, name, error);
}

const InputScript::Step* InputScript::GetWaitingStep() const
{
    if (m_next >= m_steps.size())
        return nullptr;
    const Step& step = m_steps[m_next];
    return step.kind == StepKind::After || step.kind == StepKind::Wait ? &step : nullptr;
}

void InputScript::NoteLine(const char* line)
{
    if (line == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_linesLock);
    m_lines.emplace_back(line);
    if (m_lines.size() > kMaxKeptLines)
        m_lines.pop_front();
}

bool InputScript::TakeMatchingLine(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_linesLock);
    for (size_t i = 0; i < m_lines.size(); ++i)
    {
        if (m_lines[i].find(text) != std::string::npos)
        {
            // The next wait looks only at what came after this line.
            m_lines.erase(m_lines.begin(), m_lines.begin() + std::ptrdiff_t(i) + 1);
            return true;
        }
    }
    return false;
}

void InputScript::PushKey(int32_t scancode, bool down, PlatformWindow* target)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.windowID = target != nullptr ? GetSdlWindowId(target) : 0;
    event.key.keysym.scancode = SDL_Scancode(scancode);
    event.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
    if (SDL_PushEvent(&event) != 1)
        PlatformLog("Input script: the key event could not be queued (%s).", SDL_GetError());
}

InputScript::FrameActions InputScript::Advance(PlatformWindow* target)
{
    FrameActions actions;
    for (size_t i = 0; i < m_pendingUps.size();)
    {
        if (--m_pendingUps[i].frames <= 0)
        {
            PushKey(m_pendingUps[i].scancode, false, target);
            m_pendingUps.erase(m_pendingUps.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
    }
    while (m_next < m_steps.size())
    {
        const Step& step = m_steps[m_next];
        switch (step.kind)
        {
        case StepKind::After:
            if (m_waited < step.frames)
            {
                ++m_waited;
                return actions;
            }
            m_waited = 0;
            break;
        case StepKind::Wait:
            if (!TakeMatchingLine(step.text))
                return actions;
            break;
        case StepKind::Down:
            PushKey(step.scancode, true, target);
            break;
        case StepKind::Up:
            PushKey(step.scancode, false, target);
            break;
        case StepKind::Tap:
            PushKey(step.scancode, true, target);
            m_pendingUps.push_back(PendingUp{step.scancode, kTapFrames});
            break;
        case StepKind::Screenshot:
            actions.screenshots.push_back(step.text);
            break;
        case StepKind::Clock:
            actions.clockRate = step.frames;
            break;
        case StepKind::Quit:
            actions.quit = true;
            break;
        }
        ++m_next;
        // A quit ends the script's frame: whatever follows would act on a closing game.
        if (actions.quit)
            return actions;
    }
    return actions;
}

bool SaveBackBufferTga(RenderContext& context, const char* path, std::string& error)
{
    const int width = context.GetWidth();
    const int height = context.GetHeight();
    std::vector<uint32_t> rgba;
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
        !context.ReadPixels(0, 0, width, height, rgba))
    {
        error = "the back buffer cannot be read";
        return false;
    }
    std::string bytes;
    bytes.reserve(18 + rgba.size() * 4);
    bytes.push_back(0); // no image id
    bytes.push_back(0); // no colour map
    bytes.push_back(2); // uncompressed true colour
    bytes.append(5, '\0');
    PutLittle16(bytes, 0);
    PutLittle16(bytes, 0);
    PutLittle16(bytes, uint32_t(width));
    PutLittle16(bytes, uint32_t(height));
    bytes.push_back(32);
    bytes.push_back(8); // eight alpha bits, bottom row first
    for (int y = height - 1; y >= 0; --y)
    {
        for (int x = 0; x < width; ++x)
        {
            uint32_t pixel = rgba[size_t(y) * size_t(width) + size_t(x)];
            bytes.push_back(char((pixel >> 16) & 0xFF));
            bytes.push_back(char((pixel >> 8) & 0xFF));
            bytes.push_back(char(pixel & 0xFF));
            bytes.push_back(char((pixel >> 24) & 0xFF));
        }
    }
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
    {
        error = std::string("cannot create ") + path + ": " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = std::fclose(file) == 0 && written;
    if (!written)
    {
        error = std::string("cannot write ") + path;
        return false;
    }
    return true;
}

} // namespace platform
