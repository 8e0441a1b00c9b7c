// The hand-over queues: items cross threads in order, a wait that gave up
// holds nothing up, and the I/O behind a queue is run by one waiter at a time.
#include "base/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace orvik {
namespace {

using namespace std::chrono_literals;

TEST(Channel, AWaitThatGaveUpDoesNotHoldUpLaterItems) {
    Channel<int> queue;
    EXPECT_FALSE(queue.take(Clock::now() + 20ms));
    std::jthread sender([&] {
        std::this_thread::sleep_for(20ms);
        queue.put(2);
        queue.put(3);
    });
    EXPECT_EQ(queue.take(Clock::now() + 5s), 2);
    EXPECT_EQ(queue.take(Clock::now() + 5s), 3);
}

// Items come out in the order they were put however puts and takes
// interleave (the queue drops taken items as it goes).
TEST(Channel, ItemsComeOutInTheOrderPut) {
    Channel<std::string> queue;
    int next = 0, expected = 0;
    for (int round = 0; round < 300; ++round) {
        for (int k = 0; k < round % 7 + 1; ++k) queue.put("item " + std::to_string(next++));
        for (int k = 0; k < round % 5 + 1; ++k) {
            auto item = queue.tryTake();
            ASSERT_TRUE(item);
            EXPECT_EQ(*item, "item " + std::to_string(expected++));
        }
    }
    while (auto item = queue.tryTake()) EXPECT_EQ(*item, "item " + std::to_string(expected++));
    EXPECT_EQ(expected, next);
}

TEST(Channel, PutFirstKeepsOnlyTheFirstItemEver) {
    Channel<int> queue;
    queue.putFirst(1);
    queue.putFirst(2);
    EXPECT_EQ(queue.tryTake(), 1);
    queue.putFirst(3);
    EXPECT_FALSE(queue.tryTake());
}

// The waiter runs the I/O itself until its item has come; of several waiters
// only one runs it at a time, and each gets what it waits for.
TEST(Channel, WaitersRunTheIoOneAtATime) {
    auto notifier = std::make_shared<Notifier>();
    Channel<int> first(notifier), second(notifier);
    std::atomic<int> running = 0, overlaps = 0, turns = 0;
    notifier->pump = [&](Clock::time_point) {
        if (running++ != 0) ++overlaps;
        std::this_thread::sleep_for(2ms);
        const int turn = ++turns;
        if (turn == 10) first.put(1);
        if (turn == 20) second.put(2);
        --running;
        return true;
    };
    std::optional<int> a, b;
    {
        std::jthread one([&] { a = first.take(Clock::now() + 5s); });
        std::jthread two([&] { b = second.take(Clock::now() + 5s); });
    }
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(overlaps, 0);
    EXPECT_GE(turns, 20);
}

// I/O that has nothing left to run leaves the waiter to its deadline.
TEST(Channel, AWaitEndsAtItsDeadlineWhenTheIoIsOver) {
    Channel<int> queue;
    int turns = 0;
    queue.notifier()->pump = [&](Clock::time_point) {
        ++turns;
        return false;
    };
    const auto start = Clock::now();
    EXPECT_FALSE(queue.take(start + 50ms));
    EXPECT_GE(Clock::now() - start, 50ms);
    EXPECT_EQ(turns, 1);
}

}  // namespace
}  // namespace orvik
