// The thread's message queue: the thread-default GLib main context.
//
// Qt's event loop on Linux dispatches GLib sources, so a callback posted to
// the owner's queue from a worker thread runs on the owner's thread between
// its timer ticks, as a window message would.
#pragma once

#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;

namespace platform {

// The queue of the thread that took it; posting to it is safe from any thread.
class OwnerQueue {
public:
    // The calling thread's queue (its thread-default GLib context).
    static OwnerQueue ForCurrentThread();

    OwnerQueue(const OwnerQueue &Other);
    OwnerQueue &operator=(const OwnerQueue &Other);
    ~OwnerQueue();

    // Runs Fn on the owner's thread when it next processes its messages.
    void Post(std::function<void()> Fn) const;

    // True when the calling thread is the one that took this queue.
    bool IsOwnerThread() const;

private:
    OwnerQueue(GMainContext *Context, std::thread::id Owner);
    GMainContext *FContext;
    // Threads without a context of their own share GLib's global default
    // one, so the context alone does not tell the owner apart.
    std::thread::id FOwner;
};

// Dispatches everything waiting in the calling thread's queue, without
// blocking, until nothing is left; then returns.
void ProcessMessages();

// Blocks until something arrives in the calling thread's queue or TimeoutMs
// passes, dispatching what arrived. Lets a wait loop sleep instead of spin.
void WaitForMessage(int TimeoutMs);

} // namespace platform
