#pragma once

#include "support/MessagePump.h"

#include <juce_core/juce_core.h>

namespace vantorel::test
{

/** A stand-in "xdg-open" put first on PATH for its lifetime: each run appends its arguments to
    a log (one line per run, arguments separated by a unit separator), so a test sees exactly
    what would have been opened, and nothing reaches a real browser. */
class StubLinkLauncher
{
public:
    StubLinkLauncher();
    ~StubLinkLauncher();

    /** Every run so far, each as its list of arguments. */
    juce::Array<juce::StringArray> runs() const;

    /** Waits (bounded) until at least count runs are logged; true if they were. */
    bool waitForRuns (int count, int timeoutMs = uiWaitMs) const;

    juce::File folder() const { return dir.getFile(); }

private:
    juce::TemporaryFile dir;
    juce::String savedPath;
};

/** The children of this process that have exited but not been collected (zombies). */
int countZombieChildren();

/** Waits (bounded) until this process has no zombie children; true if none are left. */
bool waitForNoZombieChildren (int timeoutMs = uiWaitMs);

} // namespace vantorel::test
