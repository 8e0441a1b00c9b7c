#include "base/io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace orvik {
namespace {

// Standard output was closed when the program started: it holds /dev/null
// only to keep its number from a file or socket.
bool standardOutputMissing = false;

constexpr std::size_t kMiB = std::size_t{1} << 20;

using Clock = std::chrono::steady_clock;

// Milliseconds for poll() until `deadline` (at least 0, at most a minute so
// that the count fits an int); -1 without one.
int pollTimeout(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

// Waits until `fd` has something to read, or its end or a fault (which the
// read then shows), until `deadline` when given. 0 once ready, ETIMEDOUT when
// the deadline passed first, else why poll() failed.
int waitReadable(int fd, std::optional<Clock::time_point> deadline) {
    pollfd ready{fd, POLLIN, 0};
    for (;;) {
        const int timeout = pollTimeout(deadline);
        const int n = ::poll(&ready, 1, timeout);
        if (n > 0) return 0;
        if (n < 0 && errno != EINTR) return errno;
        if (n == 0 && deadline && Clock::now() >= *deadline) return ETIMEDOUT;
    }
}

// Reads into `bytes` until end of input; the reason alone on failure.
Result<void> readInto(int fd, std::string& bytes, std::size_t limit, std::optional<Clock::time_point> deadline) {
    try {
        char buffer[65536];
        for (;;) {
            ORVIK_TRY(const std::size_t n, readSome(fd, buffer, sizeof buffer, deadline));
            if (n == 0) return {};
            if (n > limit - bytes.size()) return fail("larger than " + sizeText(limit));
            bytes.append(buffer, n);
        }
    } catch (const std::exception&) {
        return fail("out of memory");
    }
}

// readFile and readFileBefore: a file to be read by a deadline is opened
// without waiting (a FIFO's open would wait for its writer).
Result<std::string> readWholeFile(const std::string& path, std::size_t limit,
                                  std::optional<Clock::time_point> deadline) {
    const int flags = O_RDONLY | O_CLOEXEC | (deadline ? O_NONBLOCK : 0);
    const UniqueFd file(::open(path.c_str(), flags));
    if (!file) return fail(withName("open", path, std::strerror(errno)));
    const int fd = file.get();
    std::string bytes;
    // A regular file: refused at once when too large, else one allocation.
    // Devices and pipes grow as they go, up to the limit.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (static_cast<std::uintmax_t>(info.st_size) > limit) {
            return fail(withName("read", path, "larger than " + sizeText(limit)));
        }
        try {
            bytes.reserve(static_cast<std::size_t>(info.st_size));
        } catch (const std::exception&) {
            return fail(withName("read", path, "out of memory"));
        }
    }
    if (Result<void> read = readInto(fd, bytes, limit, deadline); !read)
        return fail(withName("read", path, read.error().message));
    return bytes;
}

// Waits until `fd` can be written (or reports why it cannot, which the next
// write then shows). False only when the wait itself fails.
bool waitWritable(int fd) {
    pollfd ready{fd, POLLOUT, 0};
    for (;;) {
        if (::poll(&ready, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

// Waits until `fd` can be written or `deadline` passes: false then.
bool waitWritableUntil(int fd, std::chrono::steady_clock::time_point deadline) {
    pollfd ready{fd, POLLOUT, 0};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const int n = ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return true;  // the write will say why
    }
}

}  // namespace

std::string withName(std::string_view operation, std::string_view name, std::string_view reason) {
    std::string text;
    text.reserve(operation.size() + name.size() + reason.size() + 3);
    text.append(operation).append(" ").append(name).append(": ").append(reason);
    return text;
}

bool openMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) standardOutputMissing = true;
        // The lowest free number: this one, as those below it are open.
        UniqueFd opened(::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
        if (!opened) return false;
        if (opened.get() == fd) {
            static_cast<void>(opened.release());  // it is the standard descriptor now
        } else if (::dup2(opened.get(), fd) != fd) {
            return false;
        }
    }
    return true;
}

std::string sizeText(std::size_t bytes) {
    // 268435456 is 256 * 1048576 and gives "256 MiB"; 1572864 leaves a remainder and gives
    // "1572864 bytes".
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

Result<void> writeAll(int fd, std::string_view bytes, std::string_view name) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // A descriptor inherited in non-blocking mode (from a terminal or
            // a pipeline that set it): wait until it takes more, as a
            // blocking one would.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable(fd)) continue;
            return fail(withName("write", name, std::strerror(errno)));
        }
        if (n == 0) return fail(withName("write", name, "nothing written"));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> writeStandardOutput(std::string_view bytes) {
    // What would go to /dev/null in place of a closed standard output is
    // lost, as a write to the closed descriptor would have failed.
    if (standardOutputMissing && !bytes.empty()) {
        return fail(withName("write", "standard output", std::strerror(EBADF)));
    }
    return writeAll(STDOUT_FILENO, bytes, "standard output");
}

Result<bool> writeStandardOutputBefore(std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
    if (standardOutputMissing && !bytes.empty()) {
        return fail(withName("write", "standard output", std::strerror(EBADF)));
    }
    while (!bytes.empty()) {
        // Room for at least PIPE_BUF bytes once it polls writable: a piece
        // of that size does not wait in write() either.
        if (!waitWritableUntil(STDOUT_FILENO, deadline)) return false;
        const std::size_t piece = std::min<std::size_t>(bytes.size(), PIPE_BUF);
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), piece);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return fail(withName("write", "standard output", std::strerror(errno)));
        }
        if (n == 0) return fail(withName("write", "standard output", "nothing written"));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void writeStandardError(std::string_view text) { (void)writeAll(STDERR_FILENO, text, "standard error"); }

Result<std::size_t> readSome(int fd, char* into, std::size_t size, std::optional<Clock::time_point> deadline) {
    // With a deadline the wait comes first: a read would block on a blocking
    // descriptor, and on a FIFO whose writer has not opened it yet it would
    // report the end at once.
    bool waitFirst = deadline.has_value();
    for (;;) {
        if (waitFirst) {
            if (const int err = waitReadable(fd, deadline); err != 0) {
                return fail(err == ETIMEDOUT ? std::string(kReadTimedOut) : std::strerror(err));
            }
        }
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) {
            waitFirst = deadline.has_value();
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(std::strerror(errno));
        waitFirst = true;  // non-blocking, and nothing there yet
    }
}

Result<std::string> readAll(int fd, std::size_t limit) {
    std::string bytes;
    ORVIK_TRY_VOID(readInto(fd, bytes, limit, std::nullopt));
    return bytes;
}

Result<std::string> readFile(const std::string& path, std::size_t limit) {
    return readWholeFile(path, limit, std::nullopt);
}

Result<std::string> readFileBefore(const std::string& path, std::size_t limit, Clock::time_point deadline) {
    return readWholeFile(path, limit, deadline);
}

}  // namespace orvik
