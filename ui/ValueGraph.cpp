// The value graph: its sample history, its caption and its drawing as an outlined panel of
// additive bars.
#include "ui/ValueGraph.h"

#include "game/Game.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "ui/WindowManager.h"
#include "ui/qeuiFont.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace valuegraph
{
// Keeps a sliding history of integer samples and draws it as bars scaled between a range's two
// ends. AddSample shifts the history and writes the newest value at the end of the visible part;
// Summarise and Draw read that same part, so the caption and the bars agree on which samples
// count. The visible count, clamped by its setter, is what bounds the bar buffer and the average's
// divisor. Drawing goes straight to the render device, with the text drawn between the outline and
// the bars, so the line state is set twice and put back at the end.
constexpr int32_t kVertexSize = 16;
// Source alpha added onto the destination.
constexpr int32_t kAdditiveBlend = 2;
// Values below this are printed with one decimal.
constexpr float kWholeNumbersFrom = 20.0f;

// Truncates, so 0.5 gives 127. The negated comparison also sends NaN to 0, which a plain test for
// values at or below zero would let through to the conversion.
uint8_t ColourByte(float value)
{
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : uint8_t(scaled);
}

struct LineVertex
{
    // Three position floats and a packed four-byte colour, which is the layout of the vertex
    // format that Draw sets and the stride that DrawLines passes.
    uint8_t bytes[kVertexSize];
};

void MakeVertex(LineVertex& vertex, float x, float y, const Vector& colour)
{
    MakeColoredVertex(vertex.bytes, x, y, 0.0f, ColourByte(colour.x), ColourByte(colour.y),
                      ColourByte(colour.z), ColourByte(colour.w));
}

// The number of decimals depends on formatChooser, not on the value itself: 12.34 is printed as
// "12.3" with a chooser of 5 and as "12" with a chooser of 30.
void AppendNumber(std::string& text, float value, float formatChooser)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, formatChooser < kWholeNumbersFrom ? "%.1f" : "%.0f", double(value));
    text += buffer;
}

// Untextured, coloured by the vertices.
void DrawLines(platform::RenderDevice& device, platform::RenderPrimitive type, uint32_t count,
               const LineVertex* vertices)
{
    gFrameTextureStats.AddPrimitives(int32_t(count));
    device.DrawPrimitiveUP(type, count, vertices, kVertexSize);
}
} // namespace valuegraph

// The range and the label flags are not touched here, but the name is, so a panel has to be named
// after its reset.
void CValueGraph::Reset()
{
    CUIWindow::Reset();
    std::fill(std::begin(m_samples), std::end(m_samples), 0);
    SetName("<unnamed>");
    m_frameColour = Vector(1.0f, 0.0f, 0.0f, 1.0f);
    m_graphColour = Vector(0.5f, 1.0f, 0.5f, 1.0f);
    m_visibleCount = kDefaultVisibleCount;
}

void CValueGraph::SetName(const char* name)
{
    // Passing the name as an argument of "%s" keeps percent signs in it from being read as
    // formats; snprintf cuts a long name and still terminates it.
    std::snprintf(m_name, sizeof m_name, "%s", name != nullptr ? name : "");
}

void CValueGraph::SetRange(int32_t minimum, int32_t maximum)
{
    m_rangeMinimum = minimum;
    m_rangeMaximum = maximum;
}

void CValueGraph::SetLabelFlags(bool showMinimum, bool thirdFlag, bool showMaximum)
{
    m_showMinimum = showMinimum;
    m_thirdFlag = thirdFlag;
    m_showMaximum = showMaximum;
}

void CValueGraph::SetVisibleCount(int32_t count)
{
    // The lower limit keeps the division in Summarise and the index of the newest sample valid;
    // the upper one keeps Draw inside its fixed vertex array.
    m_visibleCount = std::clamp(count, 1, kSampleCount);
}

int32_t CValueGraph::GetSample(int32_t index) const
{
    return index >= 0 && index < kSampleCount ? m_samples[index] : 0;
}

void CValueGraph::AddSample(int32_t value)
{
    // A hidden graph's history stands still, so when shown again it continues from its old samples
    // without a gap for the hidden time.
    if (!m_visible)
        return;
    // The whole array moves down one place and sample 0 drops out. With 128 visible, samples 1 to
    // 127 land in 0 to 126 and the new value goes into 127. memmove is needed because the two
    // ranges overlap.
    std::memmove(m_samples, m_samples + 1, sizeof(m_samples[0]) * size_t(kSampleCount - 1));
    m_samples[m_visibleCount - 1] = std::max(value, 0);
}

CValueGraph::Summary CValueGraph::Summarise() const
{
    // Seeded with the opposite ends of the range, so the reported minimum never exceeds
    // m_rangeMaximum and the reported maximum never falls below m_rangeMinimum.
    int32_t minimum = m_rangeMaximum;
    int32_t maximum = m_rangeMinimum;
    // 64 bits, since a few samples near the 32-bit limit would already overflow a 32-bit sum.
    int64_t sum = 0;
    for (int32_t i = 0; i < m_visibleCount; ++i)
    {
        minimum = std::min(minimum, m_samples[i]);
        maximum = std::max(maximum, m_samples[i]);
        sum += m_samples[i];
    }
    return {float(minimum), float(double(sum) / double(m_visibleCount)), float(maximum)};
}

std::string CValueGraph::FormatCaption() const
{
    const Summary summary = Summarise();
    std::string caption;
    if (m_showMinimum)
        valuegraph::AppendNumber(caption, summary.minimum, summary.minimum);
    // Samples are never negative, so an average of zero means that all the visible ones are zero;
    // the average and its slash are then left out.
    if (summary.average != 0.0f)
    {
        if (m_showMinimum)
            caption += '/';
        // The average follows the minimum's format, so the two read alike side by side.
        valuegraph::AppendNumber(caption, summary.average, summary.minimum);
    }
    // The slash is written whatever came before. A minimum of 5, an average of 12.3 and a maximum
    // of 30 with both flags set read "5.0/12.3/30".
    if (m_showMaximum)
    {
        caption += '/';
        valuegraph::AppendNumber(caption, summary.maximum, summary.maximum);
    }
    return caption;
}

void CValueGraph::Draw()
{
    using valuegraph::LineVertex;
    UpdateTransition();
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;

    // Wide enough for every shown sample and its frame, and kept on the screen.
    float panelLeft = left;
    float panelRight = right;
    // One pixel column per sample plus two pixels at either side: 128 samples need 132.
    const float needed = float(m_visibleCount + 4);
    if (panelRight - panelLeft < needed)
    {
        panelRight = panelLeft + needed;
        const float displayWidth = float(gGame.DisplayWidth);
        if (panelRight >= displayWidth)
        {
            // Moves the left edge by the same overshoot to keep the width. On an 800-pixel display
            // a panel at 700 needing 132 would end at 832; it moves by 33 to span 667 to 799.
            panelLeft -= panelRight - (displayWidth - 1.0f);
            panelRight = displayWidth - 1.0f;
        }
    }
    const float panelTop = top;
    const float panelBottom = bottom;

    rFlushTransforms();
    device->SetRenderState(platform::RenderState::ColorVertex, 1);
    rTexEnv(7, 7, 0);
    device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE);
    ::SetBlendMode(valuegraph::kAdditiveBlend);

    LineVertex outline[5];
    valuegraph::MakeVertex(outline[0], panelLeft, panelTop, m_frameColour);
    valuegraph::MakeVertex(outline[1], panelRight, panelTop, m_frameColour);
    valuegraph::MakeVertex(outline[2], panelRight, panelBottom, m_frameColour);
    valuegraph::MakeVertex(outline[3], panelLeft, panelBottom, m_frameColour);
    // A line strip does not close itself; repeating the first corner makes the fourth side, hence
    // five vertices for four lines.
    outline[4] = outline[0];
    valuegraph::DrawLines(*device, platform::RenderPrimitive::LineStrip, 4, outline);

    float penX = panelLeft + 2.0f;
    float penY = panelTop + 2.0f;
    if (qeuiFont* font = gWindowManager.GetSystemFont())
    {
        // Kept because DrawText takes the pen by reference and the name's call may move it; the
        // caption must start at the same height as the name.
        const float textTop = penY;
        font->DrawText(m_name, penX, penY, true, m_graphColour, false, 1.0f, 1.0f, 0.0f, 1.0f);
        const std::string caption = FormatCaption();
        float width = 0.0f;
        float measureY = textTop;
        // A measuring call: it starts with the pen at 0 and drawing switched off, and the pen's
        // final x serves as the caption's width for aligning it to the right edge.
        font->DrawText(caption.c_str(), width, measureY, false, m_graphColour, false, 1.0f, 1.0f, 0.0f, 1.0f);
        float captionX = panelRight - 2.0f - width;
        float captionY = textTop;
        font->DrawText(caption.c_str(), captionX, captionY, true, m_graphColour, false, 1.0f, 1.0f, 0.0f,
                       1.0f);
        // The text drawing leaves its own state behind; the lines need theirs again.
        device->SetRenderState(platform::RenderState::ColorVertex, 1);
        rTexEnv(7, 7, 0);
        device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE);
        ::SetBlendMode(valuegraph::kAdditiveBlend);
    }
    // The separator follows the pen left by the name, so the graph area shrinks with the font's
    // height. Without a system font it sits three pixels below the panel's top.
    const float graphTop = penY + 1.0f;

    LineVertex separator[2];
    valuegraph::MakeVertex(separator[0], panelLeft + 1.0f, graphTop, m_frameColour);
    valuegraph::MakeVertex(separator[1], panelRight, graphTop, m_frameColour);
    valuegraph::DrawLines(*device, platform::RenderPrimitive::LineList, 1, separator);

    const float innerLeft = panelLeft + 2.0f;
    const float innerTop = graphTop + 2.0f;
    const float innerBottom = panelBottom - 2.0f;
    // Subtracted as floats, since the difference of two extreme integers could overflow.
    const float span = float(m_rangeMaximum) - float(m_rangeMinimum);
    LineVertex bars[kSampleCount * 2];
    for (int32_t i = 0; i < m_visibleCount; ++i)
    {
        // An empty range gives flat bars instead of a division by zero. With a range of 0 to 60 a
        // sample of 30 gives 0.5; values outside the range are clamped to an empty or a full bar.
        float v = span != 0.0f ? (float(m_samples[i]) - float(m_rangeMinimum)) / span : 0.0f;
        v = std::clamp(v, 0.0f, 1.0f);
        const float x = innerLeft + float(i);
        valuegraph::MakeVertex(bars[2 * i], x, innerBottom, m_graphColour);
        // The extra pixel keeps a bar of value 0 visible as a one-pixel stub.
        valuegraph::MakeVertex(bars[2 * i + 1], x, innerBottom - 1.0f - v * (innerBottom - innerTop),
                               m_graphColour);
    }
    valuegraph::DrawLines(*device, platform::RenderPrimitive::LineList, uint32_t(m_visibleCount), bars);

    device->SetRenderState(platform::RenderState::ColorVertex, 0);
    rTexEnv(0, 0, 0);
    ::SetBlendMode(0);
}
