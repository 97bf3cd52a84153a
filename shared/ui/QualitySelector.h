#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace vantorel
{

/** The "Quality" selector's link to "oversample": items 1 .. realChoices stand for the
    oversampling choices 0 .. realChoices - 1; a product may add further items that act
    otherwise (the Machine's Studio item). Message thread. */
class QualitySync
{
public:
    QualitySync (juce::ComboBox& box, juce::AudioProcessorValueTreeState& tree, int realChoices);

    /** Shows the current "oversample" choice in the box, without a change notification, when
        it changed since the last call; leaves the box alone while its menu is open. */
    void follow();

    /** Puts the box back on the item of the current "oversample" choice, without notification. */
    void reselectCurrent();

    /** Writes the choice of a selected item to "oversample" as one host gesture; does nothing
        for an item beyond the real choices or when the parameter is missing. */
    void writeSelected (int itemId);

    int lastIndex() const noexcept { return lastOversampleIndex; }

private:
    int currentIndex() const noexcept;

    juce::ComboBox& box;
    juce::RangedAudioParameter* oversample;
    const int realChoices;
    int lastOversampleIndex = -1;
};

} // namespace vantorel
