// The helpers that act on windows as a user would (tests/shared/ui/DialogTestSupport.h): they
// report what xdotool could not do, and their clicks and keys reach a window that JUCE has only
// just shown.

#include "DialogTestSupport.h"

#include <gtest/gtest.h>

namespace vantorel
{
namespace
{
using namespace test;

class UserInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto problem = useProcessVirtualDisplay(); ! problem.empty())
            GTEST_SKIP() << problem;
    }
};

TEST_F (UserInput, XdotoolFailuresAreReported)
{
    // A window that JUCE has made but not shown cannot take the focus: the X server refuses.
    juce::Component hidden;
    hidden.setSize (100, 100);
    hidden.addToDesktop (0);
    ASSERT_TRUE (windowIdOf (hidden).isNotEmpty());

    EXPECT_FALSE (runXdotool ({ "windowfocus", "--sync", windowIdOf (hidden) }));
    EXPECT_FALSE (runXdotool ({ "no-such-command" }));
    EXPECT_TRUE (runXdotool ({ "getmouselocation" }));
}

// Tests answer a dialog as soon as JUCE shows it, while the window manager, still busy with the
// editor window shown just before, may not have put the dialog on screen yet: each click and
// each key must still land.
TEST_F (UserInput, ClicksAndKeysLandInADialogJustShown)
{
    constexpr int editorsPerCase = 20;

    for (const bool byKey : { false, true })
        for (int i = 0; i < editorsPerCase; ++i)
        {
            SCOPED_TRACE (juce::String (byKey ? "Return" : "click") + " in dialog " + juce::String (i));
            EditorWindow editor;
            juce::AlertWindow dialog ("Dialog", "A dialog with a button inside.", juce::MessageBoxIconType::NoIcon, &editor);
            juce::TextButton button ("Press");
            button.setSize (100, 30);
            int clicks = 0;
            button.onClick = [&] { ++clicks; };
            dialog.addCustomComponent (&button);
            dialog.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
            dialog.enterModalState (true);
            ASSERT_TRUE (dialog.isShowing() && dialog.getPeer() != nullptr);

            if (byKey)
            {
                ASSERT_TRUE (pressKey (dialog, "Return"));
                EXPECT_TRUE (pumpUntil ([&] { return ! dialog.isCurrentlyModal(); }));
            }
            else
            {
                ASSERT_TRUE (clickOn (button));
                EXPECT_TRUE (pumpUntil ([&] { return clicks == 1; }));
            }

            dialog.exitModalState (0);
        }
}

} // namespace
} // namespace vantorel
