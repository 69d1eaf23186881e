// The system clipboard as text in the engine's code page: the clipboard holds UTF-8, the
// engine narrow code-page bytes; characters the code page cannot hold become '?'.
#pragma once

#include <string>
#include <string_view>

namespace platform
{

// False when the video system cannot be started or the clipboard refuses the text.
bool SetClipboardText(std::string_view codePageText);
// False when the clipboard holds no text.
bool GetClipboardText(std::string& codePageText);

// The conversions the clipboard uses. Broken UTF-8 sequences become '?'.
std::string CodePageToUtf8(std::string_view codePageText);
std::string Utf8ToCodePage(std::string_view utf8);

} // namespace platform
