#pragma once
// A hand-over queue without a slot: a sender waits until a receiver has taken
// its item. Either side gives up when its context ends; receivers also stop
// once the queue is closed.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "net/mdns/context.h"

namespace orvik::mdns {

template <class T>
class HandoffQueue {
public:
    // True once a receiver has taken the item; false when the context ended
    // or the queue was closed first (the item is then dropped).
    bool send(T item, const Context& ctx) {
        std::unique_lock lock(mutex_);
        auto token = ctx.token();
        // One sender at a time occupies the hand-over point.
        cv_.wait_until(lock, token, ctx.deadline(), [&] { return !offered_ || closed_; });
        if (closed_ || ctx.done()) return false;
        offered_ = std::move(item);
        const std::uint64_t ticket = ++offers_;
        offeredTicket_ = ticket;
        cv_.notify_all();
        cv_.wait_until(lock, token, ctx.deadline(), [&] { return lastTaken_ >= ticket || closed_; });
        if (lastTaken_ >= ticket) return true;
        offered_.reset();  // withdrawn: nobody took it in time
        cv_.notify_all();
        return false;
    }

    // The next item, or nothing when the context ended or the queue closed.
    std::optional<T> receive(const Context& ctx) {
        std::unique_lock lock(mutex_);
        auto token = ctx.token();
        cv_.wait_until(lock, token, ctx.deadline(), [&] { return offered_.has_value() || closed_; });
        if (!offered_) return std::nullopt;
        std::optional<T> item = std::move(offered_);
        offered_.reset();
        lastTaken_ = offeredTicket_;
        cv_.notify_all();
        return item;
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::optional<T> offered_;
    std::uint64_t offers_ = 0;
    std::uint64_t offeredTicket_ = 0;
    std::uint64_t lastTaken_ = 0;  // ticket of the last item taken (withdrawn ones are skipped)
    bool closed_ = false;
};

}  // namespace orvik::mdns
