// Path folding against a root and the listing wildcard.
#include "files/PathRules.h"

#include <cctype>
#include <cstring>

namespace pathrules
{

// The component is the half-open range [begin, end), so both characters are read only once the
// length is known to be 2.
bool IsParentComponent(const std::string& path, size_t begin, size_t end)
{
    return end - begin == 2 && path[begin] == '.' && path[begin + 1] == '.';
}

// '/' becomes '\'; after the root a run of separators is one, so an empty component can
// never hide a ".." from the folding below.
void UnifySeparators(std::string& path, size_t rootLength)
{
    for (char& c : path)
    {
        if (c == '/')
            c = '\\';
    }
    // With no root the runs of separators stay as they are; only the slashes have been converted.
    if (rootLength == 0)
        return;
    size_t out = rootLength;
    for (size_t in = rootLength; in < path.size(); ++in)
    {
        // The last test keeps the first separator after the root even when the root itself ends in
        // one.
        if (path[in] == '\\' && out > 0 && path[out - 1] == '\\' && out > rootLength)
            continue;
        path[out++] = path[in];
    }
    path.resize(out);
}

// "\.\" inside, then a trailing "\.".
bool FoldCurrentFolder(std::string& path, size_t rootLength)
{
    size_t position = 0;
    while ((position = path.find("\\.\\", position)) != std::string::npos)
    {
        if (position < rootLength)
            return false;
        // The second separator stays and the search resumes on it, so "a\.\.\b" becomes "a\.\b",
        // then "a\b". At position 0 all three characters go, leaving no leading separator.
        path.erase(position, position == 0 ? 3 : 2);
    }
    const size_t size = path.size();
    if (size >= 2 && path[size - 1] == '.' && path[size - 2] == '\\')
    {
        if (size - 2 < rootLength)
            return false;
        // "a\." becomes "a", but a bare "\." keeps its separator.
        path.erase(size - (size == 2 ? 1 : 2));
    }
    return true;
}

// "\..\" inside, and a trailing "\..", each with the component before it.
bool FoldParentFolder(std::string& path, size_t rootLength)
{
    size_t position = 0;
    for (;;)
    {
        position = path.find("\\..", position);
        if (position == std::string::npos)
            return true;
        const size_t after = position + 3;
        if (after < path.size() && path[after] != '\\')
        {
            // "\..." or "\..name": not a parent reference.
            ++position;
            continue;
        }
        if (position == 0)
        {
            ++position;
            continue;
        }
        const size_t previous = path.rfind('\\', position - 1);
        // A ".." cannot cancel another "..": folding the pair would lose two steps up.
        if (previous == std::string::npos || IsParentComponent(path, previous + 1, position))
        {
            ++position;
            continue;
        }
        if (previous < rootLength)
            return false;
        // With root "C:\data" (7), "C:\data\a\..\b" has previous 7 and after 12, so five
        // characters go and "C:\data\b" remains. "C:\data\..\b" has previous 2, inside the root,
        // and is refused above.
        path.erase(previous, after - previous);
        // The separator now at previous may begin another "\..", as in "a\b\c\..\..\d", so the
        // search resumes there.
        position = previous;
    }
}

} // namespace pathrules

bool NormalizePath(std::string& path, size_t rootLength)
{
    pathrules::UnifySeparators(path, rootLength);
    // This must precede the parent folding, which would otherwise take "." for the component to
    // remove: "x\a\.\..\b" would give "x\a\b" instead of "x\b".
    if (!pathrules::FoldCurrentFolder(path, rootLength))
        return false;
    // A leading ".\" has no separator before it, so the fold above cannot find it. One removal is
    // enough, as ".\.\a" is already ".\a".
    if (path.size() >= 2 && path[0] == '.' && path[1] == '\\')
    {
        if (rootLength != 0)
            return false;
        path.erase(0, 2);
    }
    return pathrules::FoldParentFolder(path, rootLength);
}

bool NormalizePath(CIString& path, size_t rootLength)
{
    return NormalizePath(path.str(), rootLength);
}

bool MatchWildcard(const char* name, const char* pattern)
{
    if (!name || !pattern)
        return false;
    // toupper is undefined for negative values other than EOF, hence the cast.
    const auto upper = [](char c) { return std::toupper(static_cast<unsigned char>(c)); };
    size_t n = 0;
    size_t p = 0;
    bool starPending = false;
    for (;;)
    {
        bool restartRecorded = false;
        size_t restartName = 0;
        size_t restartPattern = 0;
        bool failed = false;
        while (pattern[p] && name[n])
        {
            const char c = pattern[p];
            if (c == '*')
            {
                starPending = true;
                ++p;
            }
            else if (c == '?')
            {
                // A pending star stays pending here, so in "*?b" one character is consumed and "b"
                // is then searched for.
                ++n;
                ++p;
            }
            else if (starPending)
            {
                size_t found = n;
                while (name[found] && upper(name[found]) != upper(c))
                    ++found;
                if (!name[found])
                {
                    failed = true;
                    break;
                }
                if (!restartRecorded)
                {
                    restartRecorded = true;
                    restartName = found;
                    restartPattern = p;
                }
                starPending = false;
                n = found + 1;
                ++p;
            }
            else
            {
                if (upper(c) != upper(name[n]))
                {
                    failed = true;
                    break;
                }
                ++n;
                ++p;
            }
        }
        if (!failed)
        {
            // Left-over name is accepted only if the pattern's last character is '*'. The p == 0
            // test keeps an empty pattern from reading before its start; it matches only an empty
            // name.
            if (!name[n] && pattern[p] && pattern[p] != '*')
                failed = true;
            else if (!pattern[p] && name[n] && (p == 0 || pattern[p - 1] != '*'))
                failed = true;
            else
                return true;
        }
        if (!restartRecorded)
            return false;
        // Each retry starts beyond the last recorded position, so the loop ends. "*b" on "bab"
        // first stops at index 0 with name left over, then finds the "b" at 2.
        p = restartPattern;
        n = restartName + 1;
        starPending = true;
    }
}

bool IsConfinedRelativePath(const char* name)
{
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\')
        return false;
    if (std::strchr(name, ':') != nullptr)
        return false;
    for (const char* p = name; *p != '\0';)
    {
        const char* end = p;
        while (*end != '\0' && *end != '/' && *end != '\\')
            ++end;
        // Only a whole component counts, so "a..b" and "..." pass.
        if (end - p == 2 && p[0] == '.' && p[1] == '.')
            return false;
        // At the terminator p stays on it, which ends the loop without reading past the string.
        p = *end != '\0' ? end + 1 : end;
    }
    return true;
}
