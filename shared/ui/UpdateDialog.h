#pragma once

#include "ModalDialog.h"
#include "shared/services/OnlineServices.h"

namespace vantorel
{

/** The update dialog's toggle text, which tests and the dialog share. */
constexpr const char* dontShowAgainText = "Don't show this again";

/** Offers the newer build, if the service reports one not dismissed, in a modal dialog
    associated with the editor; returns whether it was shown. "Download" (Return) opens the
    download address; "Later" (Escape) does not; with "Don't show this again" ticked either
    answer dismisses the offered build. */
bool showOfferedUpdate (OnlineServices& services, juce::Component& editor, DialogKeeper& dialogs);

/** What an answer to the update dialog does, given the build and address it offered. */
void answerUpdate (OnlineServices& services, int offeredBuild, const juce::String& downloadUrl, int result, bool dontShowAgain);

} // namespace vantorel
