// CLEUserInterfaceTextWindow: a text element that flows its words into lines inside its
// rectangle. Words wrap at the window's width (narrowed line by line by a left and a right
// slope), a word wider than a line is cut between characters, lines are spaced by a factor
// of the font's line height and aligned, and the height may follow the text. Changing the
// size alone keeps the lines until the next setter re-flows them.
#pragma once

#include "ui/UserInterfaceText.h"

#include <cstdint>
#include <vector>

struct TextWindowLine
{
    // Index of the first character in the text, and the character count.
    int32_t start = 0;
    int32_t length = 0;
    // Pixels from the window's left and top edges.
    float x = 0.0f;
    float y = 0.0f;
};

class CLEUserInterfaceTextWindow : public CLEUserInterfaceText
{
public:
    CLEUserInterfaceTextWindow();
    ~CLEUserInterfaceTextWindow() override;

    void UpdateLayout() override;
    void Draw() override;

    void SetLineSpacing(float spacing);
    // Re-flows only when the value changes.
    void SetYScalability(bool on);
    void SetSlope(float left, float right);

    const std::vector<TextWindowLine>& GetLines() const { return m_lines; }
    float GetLineSpacing() const { return m_lineSpacing; }
    bool GetYScalability() const { return m_yScalability; }

private:
    // Width in UI units of `length` characters from `start`, measured as the word fit does.
    float FitWidth(int32_t start, int32_t length) const;

    float m_lineSpacing = 1.0f;
    bool m_yScalability = false;
    std::vector<TextWindowLine> m_lines;
    float m_leftSlope = 0.0f;
    float m_rightSlope = 0.0f;
};
