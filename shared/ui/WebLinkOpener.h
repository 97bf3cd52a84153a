#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The one way every editor and dialog opens a web address in the user's browser.

    Only an address that passes isSafeWebLink() is opened: the desktop's "xdg-open", found on
    PATH (absolute folders only), is started with the address as its single argument, straight
    from an argument list, never through a shell. Returns false and starts nothing for a refused
    address or when no launcher is found; true once the launcher has been started.

    Call from the message thread (or any thread): it forks and returns at once. A background
    reaper collects the launcher's exit, so no zombie processes are left behind. */
bool openWebLink (const juce::String& address);

/** The launcher openWebLink() would start, or an empty File when none is on PATH. */
juce::File findWebLinkLauncher();

} // namespace vantorel
