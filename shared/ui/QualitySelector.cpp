/*
 * Keeps the "Quality" box and the "oversample" parameter in step: follow copies the parameter's
 * choice into the box as item index + 1, and writeSelected writes a chosen item back as one host
 * gesture.
 */
#include "QualitySelector.h"

#include "ValueFormats.h"

namespace vantorel
{

QualitySync::QualitySync (juce::ComboBox& boxToSync, juce::AudioProcessorValueTreeState& tree, int choices)
    : box (boxToSync), oversample (tree.getParameter ("oversample")), realChoices (choices)
{
}

int QualitySync::currentIndex() const noexcept
{
    if (oversample == nullptr)
        return 0;

    // The raw value, truncated; clamped in floating point so no value can overflow the int.
    return truncatedIndex (oversample->convertFrom0to1 (oversample->getValue()), realChoices);
}

void QualitySync::follow()
{
    // Skipping updates while the popup is open keeps the user's menu from changing under them.
    if (box.isPopupActive())
        return;

    const auto v = currentIndex();

    // Only a changed index touches the box: a choice of 2 selects item 3 once.
    if (v != lastOversampleIndex)
    {
        lastOversampleIndex = v;
        box.setSelectedId (v + 1, juce::dontSendNotification);
    }
}

void QualitySync::reselectCurrent()
{
    box.setSelectedId (currentIndex() + 1, juce::dontSendNotification);
}

void QualitySync::writeSelected (int itemId)
{
    if (oversample == nullptr || itemId < 1 || itemId > realChoices)
        return;

    oversample->beginChangeGesture();
    // Item 2 writes choice 1, normalised through the parameter's own range.
    oversample->setValueNotifyingHost (oversample->convertTo0to1 ((float) (itemId - 1)));
    oversample->endChangeGesture();
}

} // namespace vantorel
