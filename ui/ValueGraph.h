// CValueGraph: one statistics panel, a window that keeps a history of integer samples and
// draws them as vertical bars under its name and its minimum, average and maximum. The
// window manager owns 84 of them, lays the enabled ones out along the right edge and feeds
// each its statistics slot every running frame.
#pragma once

#include "ui/UIWindow.h"

#include <cstdint>
#include <string>

class CValueGraph : public CUIWindow
{
public:
    static constexpr int32_t kSampleCount = 256;
    static constexpr int32_t kNameSize = 32;
    static constexpr int32_t kDefaultVisibleCount = 128;

    CValueGraph() { CValueGraph::Reset(); }
    ~CValueGraph() override = default;

    // The first 31 characters become the name.
    void SetName(const char* name);
    void SetRange(int32_t minimum, int32_t maximum);
    void SetLabelFlags(bool showMinimum, bool thirdFlag, bool showMaximum);
    // Only while visible: the history moves one place toward the start and the value,
    // raised to 0 when negative, becomes the newest visible sample.
    void AddSample(int32_t value);

    // Samples 0, name "<unnamed>", the red frame and green graph colours, 128 shown.
    void Reset() override;
    void Release() override {}
    void Draw() override;

    // The caption of the minimum, average and maximum over the shown samples, as drawn.
    std::string FormatCaption() const;

    const char* GetName() const { return m_name; }
    int32_t GetSample(int32_t index) const;
    int32_t GetRangeMinimum() const { return m_rangeMinimum; }
    int32_t GetRangeMaximum() const { return m_rangeMaximum; }
    bool GetShowMinimum() const { return m_showMinimum; }
    bool GetThirdFlag() const { return m_thirdFlag; }
    bool GetShowMaximum() const { return m_showMaximum; }
    int32_t GetVisibleCount() const { return m_visibleCount; }
    // Kept within 1..kSampleCount.
    void SetVisibleCount(int32_t count);

    Vector m_frameColour;
    Vector m_graphColour;

private:
    struct Summary
    {
        float minimum;
        float average;
        float maximum;
    };
    Summary Summarise() const;

    int32_t m_samples[kSampleCount] = {};
    char m_name[kNameSize] = {};
    int32_t m_rangeMinimum = 0;
    int32_t m_rangeMaximum = 0;
    bool m_showMinimum = false;
    bool m_thirdFlag = false;
    bool m_showMaximum = false;
    int32_t m_visibleCount = kDefaultVisibleCount;
};
