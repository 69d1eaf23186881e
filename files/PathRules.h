// The two path rules every drive shares: folding "." and ".." so that no path climbs
// above a mounted folder, and the wildcard match that filters archive listings.
#pragma once

#include <cstddef>
#include <string>

#include "files/IString.h"

// Folds "\.\", "\..\" and a trailing "\." or "\.." in place ('/' counts as '\', and runs
// of separators after the root collapse to one). False when the path would reach above
// its first rootLength characters; the path may then be half folded. With rootLength 0
// a ".." that cannot be folded is left as it is.
bool NormalizePath(std::string& path, size_t rootLength);
bool NormalizePath(CIString& path, size_t rootLength);

// Whether a name taken from data may be opened below a mount as it is: not empty, no
// leading separator, no drive or device prefix (any ':') and no ".." component, so it can
// never leave the mount.
bool IsConfinedRelativePath(const char* name);

// '*' matches any run and '?' one character; letters match without regard to case. Only
// the first literal after a star is ever retried further right, so "*.cg*" matches
// "A.B.CGFX" but a pattern needing two retries may miss.
bool MatchWildcard(const char* name, const char* pattern);
