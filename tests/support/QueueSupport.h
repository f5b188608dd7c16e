// Waiting on the calling thread's message queue (its thread-default GLib
// context), for tests without Qt: the step RunUntil takes there.
#pragma once

#include <glib.h>

#include <chrono>

#include "TestSupport.h"

namespace orve::testing {

// Dispatches what waits in the calling thread's queue; when nothing does,
// sleeps half a millisecond. Tests that sample a changing position between
// messages need the fine step.
inline void DispatchMessages()
{
    GMainContext *context = g_main_context_ref_thread_default();
    if (!g_main_context_iteration(context, FALSE))
        g_usleep(500);
    g_main_context_unref(context);
}

// Dispatches the queue for Span (lets queued notifications arrive).
inline void DispatchMessagesFor(std::chrono::milliseconds Span)
{
    const auto end = std::chrono::steady_clock::now() + Span;
    while (std::chrono::steady_clock::now() < end)
        DispatchMessages();
}

} // namespace orve::testing
