#pragma once
// The program's one way of handing things between the code that waits and
// the I/O that produces them: queues with deadlines.
//
// Queues that one waiter watches together share a Notifier. A Notifier may
// carry I/O (a connection, a multicast browse): a thread that waits runs that
// I/O itself until what it waits for has arrived, instead of sleeping while
// another thread does the work and hands the result over. One thread at a
// time has the I/O turn, so the I/O is never driven from two threads at
// once; other waiters sleep until the turn is free.
//
// Putting never blocks, and each queue keeps what it is given until it is
// taken; the producers bound this (the daemon client by delivering at most
// one reply per registered number and by reading no further while too much
// is held; the browse by taking in one datagram per turn, which its waiter
// runs only after finding the queue empty).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orvik {

using Clock = std::chrono::steady_clock;

// Why a wait ended without what it waited for.
inline constexpr std::string_view kDeadlineExceeded = "context deadline exceeded";

struct Notifier {
    std::mutex mutex;
    std::condition_variable changed;

    // The I/O: runs at most one piece of it, waiting for one no longer than
    // the deadline; false once there is nothing left to run. Empty for
    // queues without I/O. Set and cleared under `mutex`.
    std::function<bool(Clock::time_point deadline)> pump;
    // A thread has the I/O turn (runs `pump` or touches the I/O).
    bool turnTaken = false;
};

// The I/O turn for as long as this lives: waits until no other thread has
// it. Not reentrant.
class IoTurn {
public:
    explicit IoTurn(Notifier& notifier) : notifier_(notifier) {
        std::unique_lock lock(notifier_.mutex);
        notifier_.changed.wait(lock, [&] { return !notifier_.turnTaken; });
        notifier_.turnTaken = true;
    }
    ~IoTurn() {
        {
            std::lock_guard lock(notifier_.mutex);
            notifier_.turnTaken = false;
        }
        notifier_.changed.notify_all();
    }
    IoTurn(const IoTurn&) = delete;
    IoTurn& operator=(const IoTurn&) = delete;

private:
    Notifier& notifier_;
};

// Waits until `ready` is true or the deadline passes; false on the deadline.
// `ready` is called with the notifier's mutex held and may take its item
// right there. While there is I/O to run and no other thread has the turn,
// the waiting thread runs it, a piece at a time.
template <class Ready>
bool waitAny(Notifier& notifier, Clock::time_point deadline, Ready ready) {
    std::unique_lock lock(notifier.mutex);
    bool work = static_cast<bool>(notifier.pump);
    for (;;) {
        if (ready()) return true;
        if (Clock::now() >= deadline) return false;
        if (work && notifier.pump && !notifier.turnTaken) {
            notifier.turnTaken = true;
            lock.unlock();
            work = notifier.pump(deadline);
            lock.lock();
            notifier.turnTaken = false;
            notifier.changed.notify_all();
        } else {
            notifier.changed.wait_until(lock, deadline);
        }
    }
}

template <class T>
class Channel {
public:
    explicit Channel(std::shared_ptr<Notifier> notifier = std::make_shared<Notifier>())
        : notifier_(std::move(notifier)) {}

    const std::shared_ptr<Notifier>& notifier() const { return notifier_; }

    void put(T item) {
        {
            std::lock_guard lock(notifier_->mutex);
            items_.push_back(std::move(item));
        }
        notifier_->changed.notify_all();
    }

    // Keeps only the first item ever put (a one-slot queue that refuses more).
    void putFirst(T item) {
        {
            std::lock_guard lock(notifier_->mutex);
            if (used_) return;
            used_ = true;
            items_.push_back(std::move(item));
        }
        notifier_->changed.notify_all();
    }

    // Waits until an item arrives or the deadline passes.
    std::optional<T> take(Clock::time_point deadline) {
        std::optional<T> item;
        waitAny(*notifier_, deadline, [&] { return (item = popLocked()).has_value(); });
        return item;
    }

    std::optional<T> tryTake() {
        std::lock_guard lock(notifier_->mutex);
        return popLocked();
    }

    // For waitAny: the caller holds the notifier's mutex.
    std::optional<T> popLocked() {
        if (first_ == items_.size()) return std::nullopt;
        T item = std::move(items_[first_++]);
        if (first_ == items_.size()) {
            items_.clear();
            first_ = 0;
        } else if (first_ * 2 >= items_.size()) {
            // Taken ones are dropped before they outnumber those waiting.
            items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(first_));
            first_ = 0;
        }
        return item;
    }

private:
    std::shared_ptr<Notifier> notifier_;
    // The items from first_ on, in the order put. A vector that keeps its
    // room: a queue that is emptied as it is filled (a reply queue) then
    // allocates nothing, where a deque takes a new block every few items.
    std::vector<T> items_;
    std::size_t first_ = 0;
    bool used_ = false;
};

}  // namespace orvik
