// Facts about the running process the engine records or builds paths from: the name
// of the user and the folder the executable lives in.
#pragma once

#include <string>

namespace platform
{

// The login name of the effective user; $USER or $LOGNAME when the user database has no
// entry for it (containers), and "user" when nothing names it, so it is never empty.
std::string GetCurrentUserName();

// Absolute folder of the running executable, without a trailing separator; empty (and
// logged) when the OS does not tell.
std::string GetExecutableFolder();

} // namespace platform
