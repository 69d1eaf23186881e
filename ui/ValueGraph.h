// CValueGraph: one statistics panel, a window that shows a counter's recent values. The
// window manager owns 84 of them and feeds each its counter's value every running frame.
#pragma once

#include "ui/UIWindow.h"

class CValueGraph : public CUIWindow
{
public:
    CValueGraph() = default;
    ~CValueGraph() override = default;

    void Reset() override
    {
        CUIWindow::Reset();
        m_lastValue = 0.0f;
        m_valueCount = 0;
    }
    void AddValue(float value)
    {
        m_lastValue = value;
        ++m_valueCount;
    }
    float GetLastValue() const { return m_lastValue; }
    int32_t GetValueCount() const { return m_valueCount; }

private:
    float m_lastValue = 0.0f;
    int32_t m_valueCount = 0;
};
