/*
 * Computes each editor's shared frame rectangles from its size alone. Header controls sit at fixed
 * offsets from the right edge, and the header and footer heights are capped by the editor's
 * height. The right-hand column is carved from the content area from the top down. Each part takes
 * its nominal size or what remains, so with little room the lower parts shrink toward zero.
 */
#include "EditorFrameLayout.h"

namespace vantorel
{
namespace
{
constexpr int nominalHeaderHeight = 54;
constexpr int nominalFooterHeight = 38;
constexpr int sideMargin = 24;
constexpr int contentGap = 16;

constexpr int headerControlY = 13;
constexpr int headerControlHeight = 28;

constexpr int columnWidthMax = 224;
constexpr int meterHeightMax = 308;
constexpr int meterGap = 10;
constexpr int levelMatchHeight = 26;
constexpr int levelMatchGap = 14;
constexpr int columnKnobGap = 14;
constexpr int columnKnobWidth = 104;
constexpr int captionHeight = 16;
} // namespace

int editorHeaderHeight (int height) noexcept
{
    return juce::jmin (height, nominalHeaderHeight);
}

EditorFrameLayout layoutEditorFrame (int W, int H)
{
    EditorFrameLayout l;

    const auto headerRow = [] (int x, int width) { return juce::Rectangle<int> (x, headerControlY, width, headerControlHeight); };
    // The x offsets count back from W. With W = 800, the about button spans 752–780 and the studio
    // button starts at 348.
    l.aboutButton = headerRow (W - 48, 28);
    l.bypassButton = headerRow (W - 134, 78);
    l.qualityBox = headerRow (W - 266, 122);
    l.qualityLabel = headerRow (W - 316, 50);
    l.studioButton = headerRow (W - 452, 124);

    l.headerHeight = editorHeaderHeight (H);
    const auto footerH = juce::jmin (H - l.headerHeight, nominalFooterHeight);
    // The footer width is W minus both side margins, clamped at zero; for example, W = 40 gives 0.
    l.footerArea = { sideMargin, H - footerH, juce::jmax (0, juce::jmax (0, W - sideMargin) - sideMargin), footerH };

    const auto contentY = l.headerHeight + contentGap;
    const auto contentW = juce::jmax (0, W - 2 * sideMargin);
    const auto contentH = juce::jmax (0, H - l.headerHeight - footerH - 2 * contentGap);
    l.content = { sideMargin, contentY, contentW, contentH };

    const auto colW = juce::jmin (contentW, columnWidthMax);
    const auto colX = sideMargin + contentW - colW;
    l.columnWidth = colW;

    const auto meterH = juce::jmin (contentH, meterHeightMax);
    l.levelMeter = { colX, contentY, colW, meterH };

    // r0 is the height left under the meter. The first gap, Level Match and the second gap each
    // take at most what remains, in that order, and the knobs get the rest. Example: contentH 400
    // gives meter 308, r0 92, gap 10, button 26, gap 14 and knobs 42.
    const auto r0 = contentH - meterH;
    const auto g1 = juce::jmin (r0, meterGap);
    const auto lmH = juce::jmin (r0 - g1, levelMatchHeight);
    l.levelMatchButton = { colX, contentY + meterH + g1, colW, lmH };
    const auto g2 = juce::jmin (r0 - g1 - lmH, levelMatchGap);
    const auto knobsY = contentY + meterH + g1 + lmH + g2;
    const auto knobsH = r0 - g1 - lmH - g2;

    // With colW 224, each half is (224 − 14) / 2 = 105, so the 104-wide knob is offset by (105 −
    // 104) / 2 = 0. The output half is 224 − 105 − 14 = 105.
    const auto halfW = juce::jmin ((colW - columnKnobGap) / 2, colW);
    const auto capH = juce::jmin (knobsH, captionHeight);
    // Captions sit at the bottom of the content area, and each knob's box is the knob rows' height
    // minus the caption.
    const auto captionY = contentY + contentH - capH;
    l.inputKnob.caption = { colX, captionY, halfW, capH };
    l.inputKnob.knob = { colX + (halfW - columnKnobWidth) / 2, knobsY, columnKnobWidth, knobsH - capH };

    const auto g = juce::jmin (colW - halfW, columnKnobGap);
    const auto outX = colX + halfW + g;
    const auto outW = colW - halfW - g;
    l.outputKnob.caption = { outX, captionY, outW, capH };
    l.outputKnob.knob = { outX + (outW - columnKnobWidth) / 2, knobsY, columnKnobWidth, knobsH - capH };

    return l;
}

} // namespace vantorel
