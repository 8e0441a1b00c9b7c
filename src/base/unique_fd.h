#pragma once
// A descriptor with one owner at a time, closed when its owner lets go: the
// way a descriptor is held or handed over anywhere in this program. A
// descriptor only lent to a call travels as a plain int (get()).
#include <unistd.h>

#include <cerrno>

#include <utility>

namespace orvik {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes over `fd`; a negative one (a failed open) owns nothing.
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it; this then owns nothing.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

    // Closes what is owned (a close failure has nobody to tell: the
    // descriptor is gone either way) and takes over `fd`.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0 && old != fd) ::close(old);
    }

    // Closes what is owned and says how that went: 0, or the errno of a
    // failed close (where a written file reports a late write failure).
    // Owns nothing afterwards, whatever the outcome.
    [[nodiscard]] int close() noexcept {
        const int old = release();
        if (old < 0 || ::close(old) == 0) return 0;
        return errno;
    }

private:
    int fd_ = -1;
};

}  // namespace orvik
