#pragma once
// A context bounds a browse or resolve: it ends when its deadline passes or
// when its stop token is triggered, whichever comes first.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>

namespace orvik::mdns {

class Context {
public:
    using Clock = std::chrono::steady_clock;

    Context(std::stop_token token, Clock::time_point deadline)
        : token_(std::move(token)), deadline_(deadline) {}

    // A context with no stop source that ends `timeout` from now.
    static Context withTimeout(Clock::duration timeout) {
        return Context(std::stop_token(), Clock::now() + timeout);
    }

    const std::stop_token& token() const { return token_; }
    Clock::time_point deadline() const { return deadline_; }

    bool done() const { return token_.stop_requested() || Clock::now() >= deadline_; }

    // Why the context ended.
    std::string errorText() const {
        return Clock::now() >= deadline_ ? "context deadline exceeded" : "context canceled";
    }

    // Blocks until the context ends.
    void wait() const {
        std::mutex mutex;
        std::condition_variable_any cv;
        std::unique_lock lock(mutex);
        auto token = token_;
        while (!done()) {
            cv.wait_until(lock, token, deadline_, [] { return false; });
        }
    }

private:
    std::stop_token token_;
    Clock::time_point deadline_;
};

}  // namespace orvik::mdns
