// CLEUserInterfaceText: one line of UTF-16 text in a named font of the font manager, with
// horizontal and vertical alignment about the element's position, character spacing, an
// extra horizontal scale and localised game texts looked up by key. Its size follows the
// measured text. CLEUserInterfaceTimer: a text that shows the game clock since (or until)
// a start time as "hh:mm:ss:hh", rebuilt at every drawing.
#pragma once

#include "core/GameTime.h"
#include "ui/UserInterfaceElement.h"

#include <cstdint>
#include <memory>
#include <string>

class qeuiFont;

// Whether a UTF-16 unit is white space: U+0009 to U+000D and the Unicode space separators
// (U+0020, U+00A0, U+1680, U+2000 to U+200A, U+202F, U+205F, U+3000). Fixed, whatever the
// user's locale.
bool IsWideSpace(char16_t unit);
// Narrow text of the system code page as UTF-16 (null gives an empty text).
std::u16string NarrowToWide(const char* text);

class CLEUserInterfaceText : public CLEUserInterfaceElement
{
public:
    // The text (none without one) in the font "dialog"; drawn on whole pixels.
    explicit CLEUserInterfaceText(const char* text = nullptr);
    ~CLEUserInterfaceText() override;

    void SetScale(float scale) override;
    void OnScreenResolutionChanged() override;
    void Draw() override;

    // Size and centre from the measured text and the alignments.
    virtual void UpdateLayout();
    // Null or empty clears the text.
    virtual void SetText(const char* text);
    // The game-string value of the key, or "String: <key> not found".
    virtual void SetGameText(const char* key);
    // A name the font manager lacks leaves the element without a font.
    virtual void SetFont(const char* name);
    virtual void SetAlignment(int32_t horizontal, int32_t vertical = 0);
    virtual void SetCharSpace(float factor);
    virtual void SetExtraXScale(float factor);
    virtual void AppendText(const char16_t* text);
    // With trim, white space at the end of the current text goes first.
    virtual void AppendText(const char* text, bool trim);
    // A key the table lacks appends nothing.
    virtual void AppendGameText(const char* key, bool trim);

    float GetExtraXScale() const { return m_extraXScale; }
    float GetCharSpace() const { return m_charSpace; }
    int32_t GetHorizontalAlignment() const { return m_horizontalAlignment; }
    int32_t GetVerticalAlignment() const { return m_verticalAlignment; }
    const std::u16string& GetText() const { return m_text; }
    // The entry's current font; null without one.
    qeuiFont* GetFont() const;

protected:
    // Appends the addition, after trimming the current text's end when asked.
    void AppendWide(const std::u16string& addition, bool trim);
    // Pixel width and height of a text at the given scales (0, 0 without a font).
    CVector2 Measure(const char16_t* text, float scale, float extraXScale) const;
    void DrawAt(const char16_t* text, float x, float y, float scale, float extraXScale) const;

    std::u16string m_text;
    const std::unique_ptr<qeuiFont>* m_font = nullptr;
    int32_t m_horizontalAlignment = 0;
    int32_t m_verticalAlignment = 0;
    float m_charSpace = 1.0f;
    float m_extraXScale = 1.0f;
};

class CLEUserInterfaceTimer : public CLEUserInterfaceText
{
public:
    CLEUserInterfaceTimer();

    void Draw() override;

    // Start time = seconds on the game clock; counting down, the clock shows the time left.
    void SetGameStartTime(double seconds, bool countDown = false);
    // "hh:mm:ss:hh" of the game's frame time against the start time.
    std::string FormatClock() const;

    const CGameTime& GetStartTime() const { return m_startTime; }
    bool IsCountDown() const { return m_countDown; }

private:
    CGameTime m_startTime;
    bool m_countDown = false;
};
