#include "ModalDialog.h"

namespace vantorel
{

bool modalWindowIsUp()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
}

AnswerableAlertWindow::AnswerableAlertWindow (const juce::String& title,
                                              const juce::String& message,
                                              juce::Component* associatedComponent)
    : juce::AlertWindow (title, message, juce::MessageBoxIconType::InfoIcon, associatedComponent)
{
    // The window itself holds the keyboard focus, so Return and Escape always reach the buttons'
    // shortcuts (see addAnswerButton).
    setWantsKeyboardFocus (true);
}

AnswerableAlertWindow::~AnswerableAlertWindow()
{
    for (auto& button : answerButtons)
        if (button != nullptr)
            button->removeListener (this);
}

void AnswerableAlertWindow::addAnswerButton (const juce::String& name, int result, const juce::KeyPress& shortcut)
{
    addButton (name, result, shortcut);

    for (auto* child : getChildren())
    {
        auto* button = dynamic_cast<juce::TextButton*> (child);

        if (button == nullptr || button->getName() != name || button->getCommandID() != result)
            continue;

        if (std::find (answerButtons.begin(), answerButtons.end(), button) != answerButtons.end())
            continue;

        // A focused button would take Return for itself, whatever its shortcut says.
        button->setWantsKeyboardFocus (false);
        button->addListener (this);
        answerButtons.emplace_back (button);
        return;
    }

    jassertfalse; // AlertWindow made no such button
}

bool AnswerableAlertWindow::keyPressed (const juce::KeyPress& key)
{
    // A shortcut key clicks its button (recorded there); Escape without one closes with 0.
    const bool handled = juce::AlertWindow::keyPressed (key);

    if (handled && key.isKeyCode (juce::KeyPress::escapeKey) && ! answer.has_value() && ! isCurrentlyModal())
        answer = 0;

    return handled;
}

void AnswerableAlertWindow::userTriedToCloseWindow()
{
    if (! answer.has_value())
        answer = 0;

    juce::AlertWindow::userTriedToCloseWindow();
}

void AnswerableAlertWindow::buttonClicked (juce::Button* button)
{
    // The listener runs before the button's own click action, which ends the modal state.
    if (! answer.has_value())
        answer = button->getCommandID();
}

ModalDialog::ModalDialog (juce::Component& editorToUse,
                          std::unique_ptr<AnswerableAlertWindow> windowToUse,
                          std::vector<std::unique_ptr<juce::Component>> partsToUse,
                          AnswerHandler onAnswerToUse)
    : editor (&editorToUse),
      window (std::move (windowToUse)),
      parts (std::move (partsToUse)),
      onAnswer (std::move (onAnswerToUse))
{
}

ModalDialog::~ModalDialog()
{
    finish();
}

void ModalDialog::finish()
{
    if (window == nullptr)
        return;

    const auto answer = window->getAnswer();
    auto handler = std::move (onAnswer);
    onAnswer = nullptr;

    if (answer.has_value() && editor != nullptr && handler != nullptr)
        handler (*answer);

    window.reset();
    parts.clear();
}

DialogKeeper::~DialogKeeper()
{
    closeAll();
}

void DialogKeeper::show (std::shared_ptr<ModalDialog> dialog)
{
    auto* window = dialog->getWindow();

    if (window == nullptr)
        return;

    // Closed dialogs are forgotten here, so the list holds only what is open.
    dialogs.erase (std::remove_if (dialogs.begin(), dialogs.end(), [] (const auto& d) { return ! d->isOpen(); }),
                   dialogs.end());
    dialogs.push_back (dialog);

    // JUCE calls this once the modal state ends, also (with 0) after the window was deleted.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([dialog] (int) { dialog->finish(); }),
                             false);
}

void DialogKeeper::closeAll()
{
    auto open = std::move (dialogs);
    dialogs.clear();

    for (auto& dialog : open)
        dialog->finish();
}

std::vector<ModalDialog*> DialogKeeper::getOpenDialogs() const
{
    std::vector<ModalDialog*> open;

    for (const auto& dialog : dialogs)
        if (dialog->isOpen())
            open.push_back (dialog.get());

    return open;
}

} // namespace vantorel
