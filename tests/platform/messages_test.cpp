// Callbacks posted to a thread's queue run on that thread, when it processes
// its messages.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "messages.h"

namespace {

using platform::OwnerQueue;

TEST(Messages, WorkerPostReachesOwnersProcessMessages)
{
    const OwnerQueue queue = OwnerQueue::ForCurrentThread();
    const std::thread::id owner = std::this_thread::get_id();
    std::vector<int> order;
    std::atomic<bool> posted{false};
    std::thread::id ranOn;

    std::thread worker([&] {
        EXPECT_FALSE(queue.IsOwnerThread());
        for (int i = 0; i < 3; ++i)
            queue.Post([&order, &ranOn, i] {
                order.push_back(i);
                ranOn = std::this_thread::get_id();
            });
        posted = true;
    });
    worker.join();
    ASSERT_TRUE(posted);
    // Nothing runs before the owner processes its queue.
    EXPECT_TRUE(order.empty());

    platform::ProcessMessages();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ranOn, owner);
    EXPECT_TRUE(queue.IsOwnerThread());
}

TEST(Messages, PostFromOwnerDoesNotRunInline)
{
    const OwnerQueue queue = OwnerQueue::ForCurrentThread();
    bool ran = false;
    queue.Post([&] { ran = true; });
    EXPECT_FALSE(ran);
    platform::ProcessMessages();
    EXPECT_TRUE(ran);
}

TEST(Messages, CallbackPostedWhileProcessingRunsInTheSamePass)
{
    const OwnerQueue queue = OwnerQueue::ForCurrentThread();
    int runs = 0;
    queue.Post([&] {
        ++runs;
        queue.Post([&] { ++runs; });
    });
    platform::ProcessMessages();
    EXPECT_EQ(runs, 2);
}

TEST(Messages, WaitForMessageWakesForAPost)
{
    const OwnerQueue queue = OwnerQueue::ForCurrentThread();
    std::atomic<bool> ran{false};
    std::thread worker([&] { queue.Post([&] { ran = true; }); });
    // Waits until the worker's callback has arrived and run; no time limit
    // is asserted, a generous timeout only keeps a broken queue from hanging.
    for (int i = 0; i < 10000 && !ran; ++i)
        platform::WaitForMessage(1000);
    worker.join();
    EXPECT_TRUE(ran);
}

TEST(Messages, QueueOutlivesCopies)
{
    OwnerQueue first = OwnerQueue::ForCurrentThread();
    bool ran = false;
    {
        OwnerQueue copy = first;
        OwnerQueue other = OwnerQueue::ForCurrentThread();
        other = copy;
        other.Post([&] { ran = true; });
    }
    platform::ProcessMessages();
    EXPECT_TRUE(ran);
}

} // namespace
