// The clipboard over SDL, converted between UTF-8 and the code page through UTF-16.
#include "platform/Clipboard.h"

#include "platform/CodePage.h"
#include "platform/Window.h"

#include <SDL.h>

namespace platform
{

namespace
{
// Takes codes up to 0xFFFF, which is all a UTF-16 unit can hold, so three bytes are enough. For
// example, 0x160 becomes 0xC5 0xA0.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80)
    {
        out += char(code);
    }
    else if (code < 0x800)
    {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    }
    else
    {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The next character of the UTF-8 text and the bytes it took; broken sequences count as
// one byte giving 0xFFFD.
uint32_t DecodeUtf8(std::string_view text, size_t at, size_t& used)
{
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t lead = byte(at);
    used = 1;
    if (lead < 0x80)
        return lead;
    size_t extra = 0;
    uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        code = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        code = lead & 0x0F;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        code = lead & 0x07;
    }
    else
    {
        return 0xFFFD;
    }
    // The last continuation byte sits at at + extra, so that index must lie inside the text before
    // the loop reads it.
    if (at + extra >= text.size())
        return 0xFFFD;
    for (size_t i = 1; i <= extra; ++i)
    {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0xFFFD;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Raised only once every continuation byte has passed; on failure it stays 1, so the caller
    // resumes at the very next byte and a good character after a broken lead is kept.
    used = extra + 1;
    return code;
}
} // namespace

std::string CodePageToUtf8(std::string_view codePageText)
{
    std::string out;
    // A lower bound: each byte yields one to three bytes of UTF-8.
    out.reserve(codePageText.size());
    for (const char c : codePageText)
        AppendUtf8(out, CodePageByteToUtf16(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCodePage(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();)
    {
        size_t used = 1;
        const uint32_t code = DecodeUtf8(utf8, at, used);
        at += used;
        // Without the range test the cast would drop the high bits and turn 0x10041 into 'A'.
        // 0xFFFD passes the test and becomes '?' in the table lookup.
        out += code > 0xFFFF ? '?' : char(Utf16ToCodePageByte(char16_t(code)));
    }
    return out;
}

bool SetClipboardText(std::string_view codePageText)
{
    if (!InitVideo())
        return false;
    // The text goes over as a C string, so it ends at the first zero byte.
    return SDL_SetClipboardText(CodePageToUtf8(codePageText).c_str()) == 0;
}

bool GetClipboardText(std::string& codePageText)
{
    // Cleared first, so every false return leaves the caller an empty string.
    codePageText.clear();
    if (!InitVideo() || !SDL_HasClipboardText())
        return false;
    char* text = SDL_GetClipboardText();
    if (text == nullptr)
        return false;
    // Converted into the caller's own string before SDL's buffer is freed.
    codePageText = Utf8ToCodePage(text);
    SDL_free(text);
    return true;
}

} // namespace platform
