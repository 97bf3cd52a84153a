#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantorel
{

/** True while a modal window of this plug-in is up: a dialog of any of its editors, or an open
    pop-up menu. One modal window at a time: a second one stacked over the first can end up
    behind it on screen while it holds the keyboard, leaving the user facing a window that never
    answers. Message thread only. */
bool modalWindowIsUp();

/** An alert window that knows whether the user answered it.

    JUCE ends a modal window's state with result 0 both when the user answers 0 ("Later",
    Escape, the window manager's close) and when the window is deleted or hidden, so the result
    alone cannot tell a real answer. This window records the answer when a button is clicked,
    Escape is pressed or the window manager asks it to close. */
class AnswerableAlertWindow : public juce::AlertWindow,
                              private juce::Button::Listener
{
public:
    AnswerableAlertWindow (const juce::String& title, const juce::String& message, juce::Component* associatedComponent);
    ~AnswerableAlertWindow() override;

    /** Adds a button whose click (or shortcut key) is recorded as the answer `result`. */
    void addAnswerButton (const juce::String& name, int result, const juce::KeyPress& shortcut = {});

    /** The user's answer, if one was given. */
    std::optional<int> getAnswer() const noexcept { return answer; }

    bool keyPressed (const juce::KeyPress& key) override;
    void userTriedToCloseWindow() override;

private:
    void buttonClicked (juce::Button* button) override;

    std::vector<juce::Component::SafePointer<juce::Button>> answerButtons;
    std::optional<int> answer;
};

/** One open dialog: its window, the components shown in it, and what its answer does.

    The editor that opened it keeps it (see DialogKeeper) and the window's modal callback holds
    it too; whichever comes first finishes it. `onAnswer` runs at most once, only for a real
    answer and only while the editor that opened the dialog still exists, so it may use what the
    editor's processor owns. */
class ModalDialog
{
public:
    using AnswerHandler = std::function<void (int result)>;

    ModalDialog (juce::Component& editor,
                 std::unique_ptr<AnswerableAlertWindow> window,
                 std::vector<std::unique_ptr<juce::Component>> parts,
                 AnswerHandler onAnswer);
    ~ModalDialog();

    /** Applies the answer (if any) and deletes the window, then its parts. Later calls do nothing. */
    void finish();

    bool isOpen() const noexcept { return window != nullptr; }
    AnswerableAlertWindow* getWindow() const noexcept { return window.get(); }

private:
    juce::Component::SafePointer<juce::Component> editor;
    std::unique_ptr<AnswerableAlertWindow> window;
    std::vector<std::unique_ptr<juce::Component>> parts;
    AnswerHandler onAnswer;

    JUCE_DECLARE_NON_COPYABLE (ModalDialog)
};

/** The dialogs an editor has open. The editor closes them all in its destructor, so no dialog
    outlives it and no dialog's answer reaches a processor that is gone. Message thread only. */
class DialogKeeper
{
public:
    DialogKeeper() = default;
    ~DialogKeeper();

    /** Shows the dialog modally (asynchronously: returns at once) and keeps it. */
    void show (std::shared_ptr<ModalDialog> dialog);

    /** Finishes every open dialog: an answer already given is applied, the windows go. */
    void closeAll();

    /** The dialogs still open, in the order they were shown. */
    std::vector<ModalDialog*> getOpenDialogs() const;

private:
    std::vector<std::shared_ptr<ModalDialog>> dialogs;

    JUCE_DECLARE_NON_COPYABLE (DialogKeeper)
};

} // namespace vantorel
