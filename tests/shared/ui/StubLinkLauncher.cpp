/*
 * Puts an executable xdg-open shell script in a fresh temporary folder and puts that folder first
 * on PATH, so any lookup of that name finds the script. Each run of the script appends its
 * arguments to runs.log in the same folder, one line per run. runs() reads that log back, and
 * waitForRuns() polls it while pumping the message loop. The destructor restores PATH and deletes
 * the folder, so one StubLinkLauncher must exist before the code under test launches anything.
 * countZombieChildren reads /proc to find exited, uncollected children of this process.
 */
#include "StubLinkLauncher.h"

#include <unistd.h>

namespace vantorel::test
{
namespace
{
// Must be the same character the script stores in sep, or runs() would not split a logged line
// back into its arguments.
constexpr juce::juce_wchar argumentSeparator = 0x1f;

// Appends the arguments as one line; the log is written in a single printf call.
constexpr const char* stubScript = "#!/bin/sh\n"
                                   "log=\"$(dirname \"$0\")/runs.log\"\n"
                                   "sep=\"$(printf '\\037')\"\n"
                                   "line=\"\"; first=1\n"
                                   "for a in \"$@\"; do\n"
                                   "  if [ $first = 1 ]; then line=\"$a\"; first=0; else line=\"$line$sep$a\"; fi\n"
                                   "done\n"
                                   "printf '%s\\n' \"$line\" >> \"$log\"\n";
} // namespace

// PATH is read before the constructor body changes it, so the destructor can put back the value
// the process had.
StubLinkLauncher::StubLinkLauncher()
    : savedPath (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
{
    // The temporary path is used as a directory, so it is created here before the script is
    // written into it.
    folder().createDirectory();
    const auto script = folder().getChildFile ("xdg-open");
    // Written without Unicode header bytes and with plain "\n" line ends, so the "#!/bin/sh" line
    // stays the first bytes of the file.
    script.replaceWithText (stubScript, false, false, "\n");
    script.setExecutePermission (true);
    // Prepending, for example "/tmp/x:/usr/bin", makes the script win over any xdg-open in a later
    // folder.
    setenv ("PATH", (folder().getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
}

StubLinkLauncher::~StubLinkLauncher()
{
    // PATH is restored before the folder is deleted, so no later lookup is sent to a folder that
    // no longer exists.
    setenv ("PATH", savedPath.toRawUTF8(), 1);
    folder().deleteRecursively();
}

juce::Array<juce::StringArray> StubLinkLauncher::runs() const
{
    juce::Array<juce::StringArray> result;
    juce::StringArray lines;
    // Before the first run there is no log, so the text is empty and the result has no runs.
    lines.addLines (folder().getChildFile ("runs.log").loadFileAsString());
    // Only truly empty lines are dropped, which also drops a run logged with no arguments.
    lines.removeEmptyStrings (false);

    // No quote characters are given, so quotes inside an argument are kept as they are and do not
    // group tokens.
    for (const auto& line : lines)
        result.add (juce::StringArray::fromTokens (line, juce::String::charToString (argumentSeparator), {}));

    return result;
}

// Waits by running the message loop: the click or key that leads to a run may still be queued
// for this thread when the wait starts.
bool StubLinkLauncher::waitForRuns (int count, int timeoutMs) const
{
    // Each poll reads the log again, so the count includes runs that finish during the wait.
    return pumpUntil ([&] { return runs().size() >= count; }, timeoutMs);
}

// A process counts when its status shows this process as PPid and its State starts with Z.
int countZombieChildren()
{
    const auto self = juce::String ((int) getpid());
    int zombies = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto status = entry.getFile().getChildFile ("status");

        // Skips non-numeric names such as "self", and processes that exited between the listing
        // and this read.
        if (! entry.getFile().getFileName().containsOnly ("0123456789") || ! status.existsAsFile())
            continue;

        juce::StringArray lines;
        lines.addLines (status.loadFileAsString());
        bool isChild = false, isZombie = false;

        for (const auto& line : lines)
        {
            // Compared as text with the decimal form of getpid().
            if (line.startsWith ("PPid:"))
                isChild = line.fromFirstOccurrenceOf (":", false, false).trim() == self;
            else if (line.startsWith ("State:"))
                isZombie = line.fromFirstOccurrenceOf (":", false, false).trim().startsWithChar ('Z');
        }

        // Both lines must match in the same status file; a zombie whose parent is another process
        // is not counted.
        if (isChild && isZombie)
            ++zombies;
    }

    return zombies;
}

bool waitForNoZombieChildren (int timeoutMs)
{
    // Polls with the message loop running, so children can be collected while the wait goes on.
    return pumpUntil ([] { return countZombieChildren() == 0; }, timeoutMs);
}

} // namespace vantorel::test
