#pragma once
// Thread-safe queues between the client's I/O thread and the threads that
// wait for replies, daemon requests and failures.
//
// Queues that one thread waits on together share a Notifier, so a single
// condition variable wakes the waiter when any of them gets an item; waitAny
// takes the first ready queue or gives up at a deadline.
//
// Putting never blocks: the I/O thread must never be held up by a slow or
// departed receiver. Each queue therefore keeps what it is given until it is
// taken; the client bounds this by delivering at most one reply per
// registered number, by dropping daemon requests nobody is waiting for, and
// by reading no further while the requests held for an authentication exceed
// a small count or byte budget.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvik::zun {

using Clock = std::chrono::steady_clock;

struct Notifier {
    std::mutex mutex;
    std::condition_variable changed;
};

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
        std::unique_lock lock(notifier_->mutex);
        notifier_->changed.wait_until(lock, deadline, [&] { return !items_.empty(); });
        return popLocked();
    }

    std::optional<T> tryTake() {
        std::lock_guard lock(notifier_->mutex);
        return popLocked();
    }

    void clear() {
        std::lock_guard lock(notifier_->mutex);
        items_.clear();
    }

    // For waitAny: the caller holds the notifier's mutex.
    bool readyLocked() const { return !items_.empty(); }
    std::optional<T> popLocked() {
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

private:
    std::shared_ptr<Notifier> notifier_;
    std::deque<T> items_;
    bool used_ = false;
};

// Waits until one of the queues sharing `notifier` has an item or the
// deadline passes. `ready` is called with the notifier's mutex held and
// returns true once something can be taken; it may take it right there.
// Returns false on the deadline.
template <class Ready>
bool waitAny(Notifier& notifier, Clock::time_point deadline, Ready ready) {
    std::unique_lock lock(notifier.mutex);
    return notifier.changed.wait_until(lock, deadline, ready);
}

}  // namespace orvik::zun
