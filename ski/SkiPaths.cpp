// Lexical confinement of script-chosen names, and the ski data layer's log lines.
#include "ski/SkiPaths.h"

#include "core/Console.h"

#include <cstdarg>
#include <vector>

namespace
{
// Names are cut at both kinds of separator, and the parts are resolved as a stack on the text
// alone, without asking the file system whether anything exists. SkiConfinePath and SkiPathClimbs
// share that split, while SkiPathFirstPart looks only for the backslash that SkiConfinePath joins
// parts with. The two loggers differ only in the console colour.
bool IsPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Separators side by side or at an end give empty parts, so "a//b/" gives "a", "", "b" and "".
std::vector<std::string> SplitParts(const std::string& name)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char c : name)
    {
        if (IsPathSeparator(c))
        {
            parts.push_back(part);
            part.clear();
        }
        else
        {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}
} // namespace

bool SkiConfinePath(const char* name, std::string& confined, const char* operation)
{
    // Cleared before `name` is read, so `name` must not point into `confined`; a refused name
    // leaves it empty.
    confined.clear();
    const char* reason = nullptr;
    if (name == nullptr || name[0] == '\0')
        reason = "an empty name";
    else if (IsPathSeparator(name[0]))
        reason = "an absolute name";
    else if (std::string(name).find(':') != std::string::npos)
        reason = "a drive or device name";
    std::vector<std::string> kept;
    if (reason == nullptr)
    {
        for (const std::string& part : SplitParts(name))
        {
            if (part.empty() || part == ".")
                continue;
            if (part == "..")
            {
                // Checked at each "..", not on the final depth: "a/../../b" is refused at its
                // second "..".
                if (kept.empty())
                {
                    reason = "a name that leaves the base folder";
                    break;
                }
                kept.pop_back();
                continue;
            }
            kept.push_back(part);
        }
        if (reason == nullptr && kept.empty())
            reason = "a name that leaves nothing below the base folder";
    }
    if (reason != nullptr)
    {
        SkiLogError("%s: refused %s: \"%s\".", operation, reason, name ? name : "");
        return false;
    }
    for (size_t i = 0; i < kept.size(); ++i)
    {
        if (i > 0)
            confined += '\\';
        confined += kept[i];
    }
    return true;
}

// Judges the name as given: "a/../b" counts although SkiConfinePath would accept it as "b", while
// "a..b" does not.
bool SkiPathClimbs(const std::string& name)
{
    for (const std::string& part : SplitParts(name))
    {
        if (part == "..")
            return true;
    }
    return false;
}

std::string SkiPathFirstPart(const std::string& confined)
{
    const size_t end = confined.find('\\');
    return end == std::string::npos ? confined : confined.substr(0, end);
}

void SkiLogError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsoleVPrint(COLOR_RED, format, args);
    va_end(args);
}

void SkiLogWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsoleVPrint(COLOR_YELLOW, format, args);
    va_end(args);
}
