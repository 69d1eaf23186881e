// The text window's layout in three passes (word flow, cutting over-long lines between
// characters, size and alignment) and its drawing of the line records.
#include "ui/UserInterfaceTextWindow.h"

#include "ui/UserInterfaceScreen.h"
#include "ui/qeuiFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Longest run of a line the cutting pass measures at once.
constexpr int32_t kTextWindowMaxRun = 1023;

// Only the blank and the tab part words here; other white space, a line feed or a no-break space
// for instance, stays inside its word and is measured and drawn with it.
bool IsTextWindowSeparator(char16_t unit)
{
    return unit == u' ' || unit == u'\t';
}
} // namespace

CLEUserInterfaceTextWindow::CLEUserInterfaceTextWindow()
{
    SetTag("CLEUserInterfaceTextWindow");
}

CLEUserInterfaceTextWindow::~CLEUserInterfaceTextWindow()
{
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_text.clear();
}

float CLEUserInterfaceTextWindow::FitWidth(int32_t start, int32_t length) const
{
    // Measure takes a terminated text without a length, so the run is copied and closed with a
    // zero. The copy is capped at 1023 units, so a longer run is judged by the width of its first
    // 1023.
    char16_t run[kTextWindowMaxRun + 1];
    length = std::min(length, kTextWindowMaxRun);
    std::memcpy(run, m_text.data() + start, size_t(length) * sizeof(char16_t));
    run[length] = u'\0';
    CVector2 size = Measure(run, m_scale, m_extraXScale);
    GetScreen()->ScreenToUI(size);
    return size.x;
}

// Besides filling m_lines, this rewrites m_text: the words come back joined by single blanks with
// one blank at the end, and the records index that rewritten text. Without a font or a text it
// returns early with no lines and leaves m_text as it was.
void CLEUserInterfaceTextWindow::UpdateLayout()
{
    m_center = CVector2(0.0f, 0.0f);
    m_lines.clear();
    m_lines.shrink_to_fit();
    qeuiFont* font = GetFont();
    if (font == nullptr || m_text.empty())
        return;
    const float lineStep = float(font->GetLineHeight()) * m_lineSpacing;
    const float width = m_size.x;

    // Pass 1: the words joined by single blanks, wrapped at the available width.
    std::u16string source;
    source.swap(m_text);
    // Each word gains one blank but had at least one separator before the next word, so the
    // rebuilt text is at most one unit longer than the source and the appends need no
    // reallocation.
    m_text.reserve(source.size() + 2);
    float y = 0.0f;
    int32_t lineStart = 0;
    int32_t wordsInLine = 0;
    float available = width;
    // Records the line from lineStart at the current y, indented by the left slope, then moves y
    // down. With a step of 20 and a left slope of 0.5 the second line stands at y 20 and x 10.
    const auto closeLine = [&](int32_t length)
    {
        m_lines.push_back(TextWindowLine{lineStart, length, y * m_leftSlope, y});
        y += lineStep;
    };
    size_t i = 0;
    while (i < source.size())
    {
        while (i < source.size() && IsTextWindowSeparator(source[i]))
            ++i;
        if (i >= source.size())
            break;
        size_t end = i;
        while (end < source.size() && !IsTextWindowSeparator(source[end]))
            ++end;
        // Where the new word begins in the rebuilt text, which is also where the next line starts
        // if the word does not fit.
        const int32_t before = int32_t(m_text.size());
        m_text.append(source, i, end - i);
        m_text.push_back(u' ');
        i = end;
        // The first word of a line is accepted unmeasured, so a word wider than the window gets a
        // line of its own and is left to pass 2.
        if (wordsInLine > 0)
        {
            CVector2 size = Measure(m_text.c_str() + lineStart, m_scale, m_extraXScale);
            GetScreen()->ScreenToUI(size);
            if (size.x > available)
            {
                // The line ends before the new word. For "aa bb cc" with "cc" too wide, before is
                // 6, the line covers the six units of "aa bb " and the next starts at 6. closeLine
                // has already advanced y, so the width computed below is that of the new line.
                closeLine(before - lineStart);
                lineStart = before;
                wordsInLine = 0;
                available = std::max(0.0f, width - (m_leftSlope + m_rightSlope) * y);
            }
        }
        ++wordsInLine;
    }
    if (wordsInLine > 0)
        closeLine(int32_t(m_text.size()) - lineStart);
    source.clear();

    // Pass 2: a line still too wide is cut after the last character that fits; the rest
    // goes one line lower, and so does everything below it.
    float extra = 0.0f;
    // The size is read again at each step because the loop inserts lines. An inserted remainder is
    // visited next and may be cut again, so a very long word spreads over several lines.
    for (size_t n = 0; n < m_lines.size(); ++n)
    {
        m_lines[n].y += extra;
        const float lineAvailable = width - (m_leftSlope + m_rightSlope) * m_lines[n].y;
        // Copied by value after the shift: the insert below may reallocate m_lines and would leave
        // a reference dangling.
        const TextWindowLine line = m_lines[n];
        if (FitWidth(line.start, line.length) <= lineAvailable)
            continue;
        // If no shorter run is too wide, cut stays at the full length, which the test above has
        // already found too wide. Either way cut - 1 characters are kept: when 4 of 10 fit, cut is
        // 5, the line keeps 4 and the remainder holds 6.
        int32_t cut = line.length;
        for (int32_t k = 1; k < line.length; ++k)
        {
            if (FitWidth(line.start, k) > lineAvailable)
            {
                cut = k;
                break;
            }
        }
        // Not even one character fits, or the line has just one. It stays too wide, since cutting
        // would leave an empty line and an equally long remainder without end.
        if (cut <= 1)
            continue;
        m_lines[n].length = cut - 1;
        // Records not yet visited hold their y without the extra shift, so the remainder must too.
        // With y 20, extra 0 and a step of 20 it is stored at 20, extra becomes 20, and its own
        // visit puts it at 40.
        const float unshifted = line.y - extra;
        m_lines.insert(
            m_lines.begin() + long(n) + 1,
            TextWindowLine{line.start + cut - 1, line.length - cut + 1, unshifted * m_leftSlope, unshifted});
        extra += lineStep;
    }
    const float totalHeight = y + extra;

    // Pass 3: height, vertical and horizontal alignment.
    if (m_yScalability)
    {
        CVector2 height(0.0f, totalHeight);
        GetScreen()->ScreenToUI(height);
        m_size.y = std::floor(height.y);
    }
    CVector2 pixels = m_size;
    GetScreen()->UIToScreen(pixels);
    // Whole pixels above the text: a window of 100 and a text of 60 give 20 when centred and 40 at
    // the bottom. A text taller than the window gives a negative offset and begins above the top
    // edge.
    float offset = 0.0f;
    if (m_verticalAlignment == 1)
        offset = float(int32_t(pixels.y - totalHeight) / 2);
    else if (m_verticalAlignment == 2)
        offset = float(int32_t(pixels.y - totalHeight));
    for (TextWindowLine& line : m_lines)
        line.y += offset;
    if (m_horizontalAlignment == 1 || m_horizontalAlignment == 2)
    {
        std::u16string run;
        for (TextWindowLine& line : m_lines)
        {
            run.assign(m_text, size_t(line.start), size_t(line.length));
            // Measured at scale 1 because Draw draws at scale 1; the result is in pixels like
            // pixels.x. The free space is added to the slope's indent already in x.
            const float lineWidth = Measure(run.c_str(), 1.0f, 1.0f).x;
            line.x += m_horizontalAlignment == 2 ? pixels.x - lineWidth : (pixels.x - lineWidth) * 0.5f;
        }
    }
}

void CLEUserInterfaceTextWindow::Draw()
{
    qeuiFont* font = GetFont();
    if (font == nullptr || m_text.empty())
        return;
    CVector2 pixels = m_size;
    GetScreen()->UIToScreen(pixels);
    const float lineStep = float(font->GetLineHeight()) * m_lineSpacing;
    std::u16string run;
    for (const TextWindowLine& line : m_lines)
    {
        // With a fixed height, drawing stops at the first line whose bottom would pass the
        // window's lower edge, so no line is shown cut in half.
        if (!m_yScalability && line.y + lineStep > pixels.y)
            break;
        run.assign(m_text, size_t(line.start), size_t(line.length));
        DrawAt(run.c_str(), line.x, std::floor(line.y), 1.0f, 1.0f);
    }
}

void CLEUserInterfaceTextWindow::SetLineSpacing(float spacing)
{
    m_lineSpacing = spacing;
    UpdateLayout();
}

void CLEUserInterfaceTextWindow::SetYScalability(bool on)
{
    if (on == m_yScalability)
        return;
    m_yScalability = on;
    UpdateLayout();
}

// Both slopes are width lost per pixel of depth: their sum narrows a line, while the left one also
// indents it.
void CLEUserInterfaceTextWindow::SetSlope(float left, float right)
{
    m_leftSlope = left;
    m_rightSlope = right;
    UpdateLayout();
}
