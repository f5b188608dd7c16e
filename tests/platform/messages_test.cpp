// Callbacks posted to a thread's queue run on that thread, when it processes
// its messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    using namespace std::chrono;
    const OwnerQueue queue = OwnerQueue::ForCurrentThread();
    platform::ProcessMessages();
    std::atomic<bool> ran{false};
    // The post comes while the owner sleeps in its wait and must end that
    // wait at once. A wait that missed it would sleep its whole timeout, so
    // the bound below is half of a long timeout, not a speed target.
    constexpr milliseconds Timeout(20000);
    const auto start = steady_clock::now();
    std::thread worker([&] {
        std::this_thread::sleep_for(milliseconds(50));
        queue.Post([&] { ran = true; });
    });
    // Something else arriving in the queue may end a wait early; wait again.
    while (!ran && steady_clock::now() - start < Timeout)
        platform::WaitForMessage(static_cast<int>(Timeout.count()));
    const auto waited = steady_clock::now() - start;
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_LT(waited, Timeout / 2);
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
