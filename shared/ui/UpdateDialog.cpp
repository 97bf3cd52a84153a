/*
 * Shows the update offer as a modal alert and turns the answer into actions. showOfferedUpdate
 * reads the service state once and builds the window with a nameless "don't show again" toggle and
 * two answer buttons. It hands the window, the toggle and a result callback to the DialogKeeper.
 * When the dialog closes, the callback reads the toggle and passes the result to answerUpdate.
 * answerUpdate maps the result and the tick to dismissing the build and opening the download
 * address through updateAnswerFor.
 */
#include "UpdateDialog.h"

#include "UpdateText.h"
#include "WebLinkOpener.h"

namespace vantorel
{
namespace
{
constexpr int toggleWidthPx = 240, toggleHeightPx = 24;
} // namespace

void answerUpdate (OnlineServices& services, int offeredBuild, const juce::String& downloadUrl, int result, bool dontShowAgain)
{
    // The two actions are independent. A ticked "Later" only dismisses, an unticked "Download"
    // only opens, and a ticked "Download" does both, dismissing first.
    const auto answer = updateAnswerFor (result, dontShowAgain);

    if (answer.dismissBuild)
        services.dismissUpdate (offeredBuild);

    if (answer.openDownload)
        openWebLink (downloadUrl);
}

bool showOfferedUpdate (OnlineServices& services, juce::Component& editor, DialogKeeper& dialogs)
{
    const auto state = services.getServiceState();

    if (! state.updateAvailable)
        return false;

    // Copied by value into the callback, so the answer acts on the build and address that were
    // offered even if the service state changes while the dialog is open.
    const auto build = state.update.build;
    const auto downloadUrl = state.update.downloadUrl;

    auto window = std::make_unique<AnswerableAlertWindow> (updateTitle (services.getProductName()),
                                                           updateMessage (state.update.version, state.update.notes),
                                                           &editor);
    // Nameless: an alert window writes a custom component's name above it, and a toggle made
    // with its text is named by it, so the text would show twice.
    auto toggle = std::make_unique<juce::ToggleButton>();
    toggle->setButtonText (dontShowAgainText);
    toggle->setSize (toggleWidthPx, toggleHeightPx);
    toggle->setWantsKeyboardFocus (false); // Return stays "Download", also after a click
    window->addCustomComponent (toggle.get());
    window->addAnswerButton ("Download", updateResults::download, juce::KeyPress (juce::KeyPress::returnKey));
    window->addAnswerButton ("Later", updateResults::later, juce::KeyPress (juce::KeyPress::escapeKey));

    // The SafePointer becomes null if the toggle is deleted before the answer arrives; the
    // callback then treats the box as unticked.
    juce::Component::SafePointer<juce::ToggleButton> toggleState (toggle.get());
    // The window only refers to the toggle; ownership moves into these parts, which the
    // ModalDialog keeps alive alongside the window.
    std::vector<std::unique_ptr<juce::Component>> parts;
    parts.push_back (std::move (toggle));

    // Captured as a raw pointer, so the services object must outlive the dialog and its callback.
    auto* servicesToTell = &services;
    dialogs.show (std::make_shared<ModalDialog> (
        editor, std::move (window), std::move (parts),
        [servicesToTell, build, downloadUrl, toggleState] (int result)
        {
            const bool ticked = toggleState != nullptr && toggleState->getToggleState();
            answerUpdate (*servicesToTell, build, downloadUrl, result, ticked);
        }));
    // True means only that the dialog was handed to the keeper; the answer comes later through the
    // callback.
    return true;
}

} // namespace vantorel
