/*
 * Checks the text builders behind the dialogs against tables of inputs and expected outputs. It
 * covers the build stamp, made from a date and a time and then filtered to printable ASCII; the
 * About and update titles and messages; the mapping from an update dialog's result and toggle to
 * what is done; and the cutting of text to character and line limits. No window or message loop is
 * needed. Each row is checked on its own and tagged with its input, so a failure names the row.
 */
#include "shared/ui/AboutText.h"
#include "shared/ui/NetworkText.h"
#include "shared/ui/UpdateText.h"

#include <gtest/gtest.h>

namespace vantorel
{
namespace
{
// Reads the bytes as UTF-8, so rows can hold non-ASCII input that a plain char literal would not
// carry as intended.
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

TEST (BuildStamp, CompilerDateAndTimeBecomeAnIsoStamp)
{
    struct Case
    {
        const char* date;
        const char* time;
        const char* stamp;
    };
    // Month names become two-digit numbers, and a day padded with a space becomes zero-padded
    // ("Jan  5" gives 01-05). A date not in this form, as in the last row, comes through
    // unchanged, joined to the time by one space.
    const Case cases[] = {
        { "Jul 15 2026", "18:43:28", "2026-07-15 18:43:28" },
        { "Jan  5 2027", "00:00:01", "2027-01-05 00:00:01" },
        { "Dec 31 2026", "23:59:59", "2026-12-31 23:59:59" },
        { "??? ?? ????", "??:??:??", "??? ?? ???? ??:??:??" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeBuildStamp (c.date, c.time), c.stamp) << c.date;
}

TEST (BuildStamp, OnlyPrintableAsciiIsShown)
{
    struct Case
    {
        juce::String stamp;
        const char* shown;
    };
    // Control characters (tab, newline, 0x7f, escape) and non-ASCII characters are dropped rather
    // than replaced, so the second row loses its tab and the date runs into the time. When nothing
    // printable remains, as for the empty stamp, "(unknown)" is shown instead.
    const Case cases[] = {
        { "2026-07-15 18:43:28", "2026-07-15 18:43:28" },
        { "2026-07-15\t18:43:28\n", "2026-07-1518:43:28" },
        { utf8 ("2026\xc3\xa9-07\x7f-15 ~"), "2026-07-15 ~" },
        { "", "(unknown)" },
        { "\n\t\x1b", "(unknown)" },
        { utf8 ("\xc3\xa9\xe2\x80\x94"), "(unknown)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (printableBuildStamp (c.stamp), c.shown) << c.stamp;
}

TEST (AboutBox, MessageAndTitle)
{
    EXPECT_EQ (aboutTitle ("Vantorel Machine"), "About Vantorel Machine");
    EXPECT_EQ (aboutMessage ("Vantorel Machine", "1.08", "2026-07-15 18:43:28"),
               utf8 ("Vantorel Machine\nVersion 1.08\nBuilt 2026-07-15 18:43:28\n\n"
                     "This is a BETA release. You may run into bugs or rough edges \xe2\x80\x94\n"
                     "please send us feedback so we can make it better."));
    // The stamp holds only a control character, so the Built line falls back to "(unknown)". Only
    // the start is compared, which leaves the release notice out of this case.
    EXPECT_TRUE (aboutMessage ("Vantorel Echo", "1.08", "\x01").startsWith ("Vantorel Echo\nVersion 1.08\nBuilt (unknown)\n\n"));
}

TEST (UpdateDialog, MessageWithAndWithoutNotes)
{
    EXPECT_EQ (updateTitle ("Vantorel Machine"), utf8 ("Update available \xe2\x80\x94 Vantorel Machine"));

    struct Case
    {
        const char* version;
        const char* notes;
        const char* message;
    };
    // Empty notes leave no extra paragraph between the heading and the closing line. A newline
    // inside the version becomes a space so the heading stays on one line, while newlines inside
    // the notes are kept.
    const Case cases[] = {
        { "1.09", "", "A new version (1.09) is available.\n\nDownloading reinstalls the latest Vantorel bundle." },
        { "1.09", "Faster meters.\nFixes.",
          "A new version (1.09) is available.\n\nFaster meters.\nFixes.\n\nDownloading reinstalls the latest Vantorel bundle." },
        { "", "", "A new version () is available.\n\nDownloading reinstalls the latest Vantorel bundle." },
        { "1.09\nbeta", "", "A new version (1.09 beta) is available.\n\nDownloading reinstalls the latest Vantorel bundle." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (updateMessage (c.version, c.notes), c.message) << c.notes;
}

TEST (UpdateDialog, NotesAndVersionFromTheNetworkAreBounded)
{
    // Both inputs are far past their limits: 10000 digits of version and 50000 lines of notes. The
    // checks allow 200 extra characters and 5 extra lines for the fixed wording, and an ellipsis
    // must mark where each input was cut.
    const auto message = updateMessage (juce::String::repeatedString ("9", 10000),
                                        juce::String::repeatedString ("line\n", 50000));
    EXPECT_LT (message.length(), networkTextLimits::notesChars + networkTextLimits::versionChars + 200);
    EXPECT_LE (juce::StringArray::fromLines (message).size(), networkTextLimits::notesLines + 5);
    EXPECT_TRUE (message.contains (ellipsis() + ") is available."));
    EXPECT_TRUE (message.contains ("line" + ellipsis() + "\n\nDownloading"));
}

// The toggle is honoured however the dialog closes; only "Download" opens the page.
TEST (UpdateDialog, WhatEachAnswerDoes)
{
    struct Case
    {
        int result;
        bool toggle;
        bool dismiss;
        bool open;
    };
    const Case cases[] = {
        { updateResults::download, false, false, true },
        { updateResults::download, true, true, true },
        { updateResults::later, false, false, false },
        { updateResults::later, true, true, false },
    };

    for (const auto& c : cases)
    {
        // updateAnswerFor takes only the result code and the toggle state, so these four rows
        // cover every pairing of the two results with the toggle.
        const auto answer = updateAnswerFor (c.result, c.toggle);
        EXPECT_EQ (answer.dismissBuild, c.dismiss) << c.result << c.toggle;
        EXPECT_EQ (answer.openDownload, c.open) << c.result << c.toggle;
    }
}

TEST (NetworkText, TextIsCutToItsBoundsWithAnEllipsis)
{
    const auto e = ellipsis();
    struct Case
    {
        juce::String text;
        int chars, lines;
        juce::String bounded;
    };
    // The ellipsis counts within the limit: "eleven char" at 10 characters keeps 9 plus the
    // ellipsis. Spaces left before the cut are trimmed, so "trailing  space cut" keeps only
    // "trailing". A fourth line is dropped at 3 lines, and at 4 characters "a\nb\nc\nd" is cut to
    // 3 characters (newlines count) plus the ellipsis.
    const Case cases[] = {
        { "short", 10, 3, "short" },
        { "exactly10!", 10, 3, "exactly10!" },
        { "eleven char", 10, 3, "eleven ch" + e },
        { "trailing  space cut", 10, 3, "trailing" + e },
        { "a\nb\nc", 100, 3, "a\nb\nc" },
        { "a\nb\nc\nd", 100, 3, "a\nb\nc" + e },
        { "a\nb\nc\nd", 4, 3, "a\nb" + e },
        { "", 10, 1, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (boundText (c.text, c.chars, c.lines), c.bounded) << c.text;

    // boundLine turns each newline and tab into a space. A text of exactly the limit is kept
    // whole, while 100 characters at a limit of 10 keep 9 plus the ellipsis.
    EXPECT_EQ (boundLine ("Try it\nnow\t!", 80), "Try it now !");
    EXPECT_EQ (boundLine (juce::String::repeatedString ("x", 100), 10), juce::String::repeatedString ("x", 9) + e);
    EXPECT_EQ (boundLine (juce::String::repeatedString ("x", 10), 10), juce::String::repeatedString ("x", 10));
}

} // namespace
} // namespace vantorel
