/*
 * Carries callbacks from other threads to the thread that owns a GLib main context, and lets that
 * thread run them. Post wraps a callback in a source attached to the context; ProcessMessages or
 * WaitForMessage on the owner, or its event loop, dispatches it. Each queue object holds its own
 * reference on the context.
 */
#include "messages.h"

#include <glib.h>

namespace platform {

namespace {

gboolean RunPosted(gpointer Data)
{
    (*static_cast<std::function<void()> *>(Data))();
    return G_SOURCE_REMOVE;
}

void DeletePosted(gpointer Data)
{
    delete static_cast<std::function<void()> *>(Data);
}

} // namespace

// Takes over the caller's reference on Context; the destructor releases it.
OwnerQueue::OwnerQueue(GMainContext *Context, std::thread::id Owner) : FContext(Context), FOwner(Owner) {}

OwnerQueue OwnerQueue::ForCurrentThread()
{
    return OwnerQueue(g_main_context_ref_thread_default(), std::this_thread::get_id());
}

OwnerQueue::OwnerQueue(const OwnerQueue &Other) : FContext(g_main_context_ref(Other.FContext)), FOwner(Other.FOwner) {}

OwnerQueue &OwnerQueue::operator=(const OwnerQueue &Other)
{
    if (this != &Other) {
        GMainContext *old = FContext;
        FContext = g_main_context_ref(Other.FContext);
        FOwner = Other.FOwner;
        g_main_context_unref(old);
    }
    return *this;
}

OwnerQueue::~OwnerQueue()
{
    g_main_context_unref(FContext);
}

void OwnerQueue::Post(std::function<void()> Fn) const
{
    // An idle source rather than g_main_context_invoke: the callback must never
    // run inline on the posting thread, even when that thread could own the context.
    GSource *source = g_idle_source_new();
    // Idle sources start at a lower priority, which would let ordinary sources hold back posted
    // callbacks.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // GLib calls DeletePosted when the source is destroyed, so Fn is freed even if it never ran.
    g_source_set_callback(source, RunPosted, new std::function<void()>(std::move(Fn)), DeletePosted);
    g_source_attach(source, FContext);
    g_source_unref(source);
}

bool OwnerQueue::IsOwnerThread() const
{
    if (std::this_thread::get_id() != FOwner)
        return false;
    // The owner also gets false while it has another default context pushed.
    GMainContext *current = g_main_context_ref_thread_default();
    const bool same = current == FContext;
    g_main_context_unref(current);
    return same;
}

void ProcessMessages()
{
    GMainContext *context = g_main_context_ref_thread_default();
    while (g_main_context_iteration(context, FALSE)) {}
    g_main_context_unref(context);
}

void WaitForMessage(int TimeoutMs)
{
    GMainContext *context = g_main_context_ref_thread_default();
    // The timer bounds the blocking iteration below; a negative timeout counts as 0.
    GSource *timeout = g_timeout_source_new(static_cast<guint>(TimeoutMs < 0 ? 0 : TimeoutMs));
    g_source_set_callback(
        timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timeout, context);
    g_main_context_iteration(context, TRUE);
    // When something else ended the wait, the timer is still attached and would wake a later one.
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_main_context_unref(context);
}

} // namespace platform
