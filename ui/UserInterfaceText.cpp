// Text and timer elements: the layout that sizes and centres a measured line, the setters
// that change the text, font and spacing, appending with trimming, game texts by key and
// the timer's clock text.
#include "ui/UserInterfaceText.h"

#include "core/GameTime.h"
#include "files/GameStringTable.h"
#include "game/Game.h"
#include "platform/CodePage.h"
#include "scene/FrameClock.h"
#include "ui/FontManager.h"
#include "ui/UserInterfaceScreen.h"
#include "ui/qeuiFont.h"

#include <cstdio>

// Decides what AppendWide strips when it trims. Besides the tab to carriage return range and the
// plain space it accepts the wider Unicode spaces, the no-break ones (0x00A0, 0x202F) included, so
// a trailing no-break space is trimmed as well.
bool IsWideSpace(char16_t unit)
{
    if ((unit >= 0x0009 && unit <= 0x000D) || unit == 0x0020 || unit == 0x00A0 || unit == 0x1680)
        return true;
    if (unit >= 0x2000 && unit <= 0x200A)
        return true;
    return unit == 0x202F || unit == 0x205F || unit == 0x3000;
}

// Makes exactly one UTF-16 unit from each byte, so a multi-byte encoding such as UTF-8 is not
// decoded here. Null gives an empty string.
std::u16string NarrowToWide(const char* text)
{
    std::u16string wide;
    if (text == nullptr)
        return wide;
    for (const char* p = text; *p != '\0'; ++p)
        wide.push_back(platform::CodePageByteToUtf16(static_cast<unsigned char>(*p)));
    return wide;
}

namespace
{
void AppendTextToElement(CLEUserInterfaceText* text, const char16_t* value)
{
    text->AppendText(value);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Text

CLEUserInterfaceText::CLEUserInterfaceText(const char* text)
{
    SetTag("CLEUserInterfaceText");
    // Speaker names and dialog lines of a screen reach text elements through this.
    CLEUserInterfaceScreen::s_appendTextHook = &AppendTextToElement;
    // The font and text must be in place before UpdateLayout, which measures one with the other.
    m_pixelAligned = true;
    m_font = gFontManager != nullptr ? gFontManager->FindFont("dialog") : nullptr;
    m_text = NarrowToWide(text);
    UpdateLayout();
}

CLEUserInterfaceText::~CLEUserInterfaceText()
{
    m_text.clear();
    m_text.shrink_to_fit();
}

// Measure, DrawAt, UpdateLayout and Draw all get the font here, so an element without a usable one
// has zero size and draws nothing.
qeuiFont* CLEUserInterfaceText::GetFont() const
{
    // An entry whose file could not be read holds an empty font: no font at all.
    qeuiFont* font = m_font != nullptr ? m_font->get() : nullptr;
    return font != nullptr && font->GetMapSize() > 0 ? font : nullptr;
}

// Runs the font's drawing routine with drawing switched off and returns where the pen ends,
// starting from 0, 0. The result is in pixels. The other arguments must match those in DrawAt, or
// the measured size no longer fits what is drawn.
CVector2 CLEUserInterfaceText::Measure(const char16_t* text, float scale, float extraXScale) const
{
    qeuiFont* font = GetFont();
    if (font == nullptr || text == nullptr)
        return CVector2(0.0f, 0.0f);
    float x = 0.0f;
    float y = 0.0f;
    font->DrawText(text, x, y, false, m_color, false, m_charSpace, scale, 0.0f, extraXScale);
    return CVector2(x, y);
}

void CLEUserInterfaceText::DrawAt(const char16_t* text, float x, float y, float scale,
                                  float extraXScale) const
{
    qeuiFont* font = GetFont();
    if (font == nullptr || text == nullptr)
        return;
    font->DrawText(text, x, y, true, m_color, false, m_charSpace, scale, 0.0f, extraXScale);
}

// Recomputes m_size in UI units and m_center, the point of the text that lies on the element's
// origin. A 200 x 40 text with both alignments 1 gets the centre (100, 20), and Draw then starts
// its pen at (-100, -20). An alignment outside 0 to 2 leaves that coordinate of the centre as it
// was. Whatever changes the text, font, scale or spacing has to end here.
void CLEUserInterfaceText::UpdateLayout()
{
    if (!m_text.empty() && GetFont() != nullptr)
    {
        CVector2 size = Measure(m_text.c_str(), m_scale, m_extraXScale);
        GetScreen()->ScreenToUI(size);
        m_size = size;
    }
    else
    {
        m_size = CVector2(0.0f, 0.0f);
    }
    switch (m_horizontalAlignment)
    {
    case 0:
        m_center.x = 0.0f;
        break;
    case 1:
        m_center.x = m_size.x * 0.5f;
        break;
    case 2:
        m_center.x = m_size.x;
        break;
    default:
        break;
    }
    switch (m_verticalAlignment)
    {
    case 0:
        m_center.y = 0.0f;
        break;
    case 1:
        m_center.y = m_size.y * 0.5f;
        break;
    case 2:
        m_center.y = m_size.y;
        break;
    default:
        break;
    }
}

void CLEUserInterfaceText::SetScale(float scale)
{
    CLEUserInterfaceElement::SetScale(scale);
    // Measuring reads m_scale, so this follows the base call.
    UpdateLayout();
}

void CLEUserInterfaceText::OnScreenResolutionChanged()
{
    // The size was converted from pixels, so the same text takes up a different number of UI units
    // once the display size changes.
    UpdateLayout();
    CLEUserInterfaceElement::OnScreenResolutionChanged();
}

void CLEUserInterfaceText::Draw()
{
    if (m_text.empty() || GetFont() == nullptr)
        return;
    CVector2 pen(-m_center.x, -m_center.y);
    GetScreen()->UIToScreen(pen);
    DrawAt(m_text.c_str(), pen.x, pen.y, m_scale, m_extraXScale);
}

void CLEUserInterfaceText::SetText(const char* text)
{
    m_text = NarrowToWide(text);
    UpdateLayout();
}

// Replaces the text with the string found under the key. For an unknown key the element shows a
// message naming that key, cut to 1023 characters if longer.
void CLEUserInterfaceText::SetGameText(const char* key)
{
    const char16_t* value = gGameStringTable.Find(key);
    if (value != nullptr)
    {
        m_text.clear();
        AppendText(value);
        return;
    }
    char message[1024];
    std::snprintf(message, sizeof message, "String: %s not found", key != nullptr ? key : "(null)");
    SetText(message);
}

void CLEUserInterfaceText::SetFont(const char* name)
{
    // A null name or an absent font manager leaves the element without a font; the text itself is
    // kept.
    m_font = gFontManager != nullptr && name != nullptr ? gFontManager->FindFont(name) : nullptr;
    UpdateLayout();
}

void CLEUserInterfaceText::SetAlignment(int32_t horizontal, int32_t vertical)
{
    m_horizontalAlignment = horizontal;
    m_verticalAlignment = vertical;
    UpdateLayout();
}

void CLEUserInterfaceText::SetCharSpace(float factor)
{
    m_charSpace = factor;
    UpdateLayout();
}

void CLEUserInterfaceText::SetExtraXScale(float factor)
{
    m_extraXScale = factor;
    UpdateLayout();
}

// Trimming affects the end of the existing text, not the addition: "Score:  " plus " 10" becomes
// "Score: 10", with the addition's own leading space kept.
void CLEUserInterfaceText::AppendWide(const std::u16string& addition, bool trim)
{
    if (m_text.size() + addition.size() == 0)
        return;
    std::u16string text = m_text;
    if (trim)
    {
        size_t length = text.size();
        while (length > 0 && IsWideSpace(text[length - 1]))
            --length;
        text.resize(length);
    }
    text += addition;
    m_text.swap(text);
    UpdateLayout();
}

// Never trims; null counts as an empty addition and leaves the text as it is.
void CLEUserInterfaceText::AppendText(const char16_t* text)
{
    AppendWide(text != nullptr ? std::u16string(text) : std::u16string(), false);
}

void CLEUserInterfaceText::AppendText(const char* text, bool trim)
{
    AppendWide(NarrowToWide(text), trim);
}

void CLEUserInterfaceText::AppendGameText(const char* key, bool trim)
{
    const char16_t* value = gGameStringTable.Find(key);
    if (value == nullptr)
    {
        // Unlike SetGameText, an unknown key shows no message and the current text stays.
        UpdateLayout();
        return;
    }
    AppendWide(value, trim);
}

// ---------------------------------------------------------------------------------------
// Timer

CLEUserInterfaceTimer::CLEUserInterfaceTimer()
{
    SetTag("CLEUserInterfaceTimer");
}

// The time is a point on the frame clock's scale: counting up, the clock reads the time since it;
// counting down, the time left until it.
void CLEUserInterfaceTimer::SetGameStartTime(double seconds, bool countDown)
{
    m_startTime = CGameTime(seconds);
    m_countDown = countDown;
}

std::string CLEUserInterfaceTimer::FormatClock() const
{
    // Converting the ticks to long double before dividing keeps the fraction of a second, which
    // the hundredths need.
    long double t =
        (long double)((gFrameClock.CurrentFrameTime - m_startTime).GetTicks()) / gCounterFrequency;
    if (m_countDown)
    {
        // Before the target time the difference is negative, so negating it gives the time left;
        // once the target has passed the clock stays at zero.
        t = -t;
        if (t < 0)
            t = 0;
    }
    // Each unit is cut to a whole number and taken off before the next. For 3725.5 seconds: 1 hour
    // leaves 125.5, then 2 minutes, 5 seconds and 50 hundredths, shown as 01:02:05:50. Hours do
    // not wrap at 24.
    const int32_t hours = int32_t(t * (long double)(1.0f / 3600.0f));
    t -= (long double)hours * 3600;
    const int32_t minutes = int32_t(t * (long double)0.016666668f);
    const int32_t seconds = int32_t(t - (long double)minutes * 60);
    const int32_t hundredths = int32_t((t - (long double)minutes * 60 - seconds) * 100);
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", hours, minutes, seconds, hundredths);
    return text;
}

void CLEUserInterfaceTimer::Draw()
{
    // The text is rebuilt on every draw, so text set by other means is overwritten. SetText also
    // redoes the layout, which keeps the alignment right as the digits change width.
    SetText(FormatClock().c_str());
    CLEUserInterfaceText::Draw();
}
