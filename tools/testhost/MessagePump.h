#pragma once

namespace vantorel::testhost
{

/** Delivers every message already waiting on this (the message) thread, without waiting. */
void deliverPendingMessages();

/** Keeps delivering messages for the given time: plug-ins answer some calls asynchronously
    (a VST3 module reports a latency change through its own message thread). */
void deliverMessagesFor (int milliseconds);

/** Long enough for a VST3 module's own message thread to pass on what a call changed. */
constexpr int settleMs = 50;

} // namespace vantorel::testhost
