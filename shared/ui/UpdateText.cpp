/*
 * Builds the update dialog's title and message and maps a dialog result to its actions. The
 * network-supplied version and notes are bounded before they are shown.
 */
#include "UpdateText.h"

#include "NetworkText.h"

namespace vantorel
{

juce::String updateTitle (const juce::String& productName)
{
    return juce::String (juce::CharPointer_UTF8 ("Update available \xe2\x80\x94 ")) + productName;
}

juce::String updateMessage (const juce::String& version, const juce::String& notes)
{
    const auto shownNotes = boundText (notes, networkTextLimits::notesChars, networkTextLimits::notesLines);

    // The notes paragraph and its blank line are left out when the bounded notes are empty.
    return "A new version (" + boundLine (version, networkTextLimits::versionChars) + ") is available."
           + (shownNotes.isNotEmpty() ? "\n\n" + shownNotes : juce::String())
           + "\n\nDownloading reinstalls the latest Vantorel bundle.";
}

UpdateAnswer updateAnswerFor (int result, bool dontShowAgain)
{
    // The fields are in declaration order. For example, "Later" with the box ticked gives
    // dismissBuild true and openDownload false.
    return { dontShowAgain, result == updateResults::download };
}

} // namespace vantorel
