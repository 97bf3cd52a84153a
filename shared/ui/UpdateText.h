#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The update dialog's results: the buttons' and the keys' answers. */
namespace updateResults
{
constexpr int later = 0;    // "Later", Escape, closing the window
constexpr int download = 1; // "Download", Return
} // namespace updateResults

/** The update dialog's window title for a product. */
juce::String updateTitle (const juce::String& productName);

/** The update dialog's message; the version and notes come from the network and are bounded. */
juce::String updateMessage (const juce::String& version, const juce::String& notes);

/** What one answer to the update dialog does. */
struct UpdateAnswer
{
    bool dismissBuild = false;  // never offer this build (or an older one) again
    bool openDownload = false;  // open the download address
};

/** The toggle is honoured whichever way the dialog closes; only "Download" opens the page. */
UpdateAnswer updateAnswerFor (int result, bool dontShowAgain);

} // namespace vantorel
