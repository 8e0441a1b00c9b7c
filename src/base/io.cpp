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

// Reads into `bytes` until end of input; the reason alone on failure.
Result<void> readInto(int fd, std::string& bytes, std::size_t limit) {
    try {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0) return {};
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(std::strerror(errno));
            }
            if (static_cast<std::size_t>(n) > limit - bytes.size()) return fail("larger than " + sizeText(limit));
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const std::exception&) {
        return fail("out of memory");
    }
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

Result<std::string> readAll(int fd, std::size_t limit) {
    std::string bytes;
    ORVIK_TRY_VOID(readInto(fd, bytes, limit));
    return bytes;
}

Result<std::string> readFile(const std::string& path, std::size_t limit) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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
    if (Result<void> read = readInto(fd, bytes, limit); !read)
        return fail(withName("read", path, read.error().message));
    return bytes;
}

}  // namespace orvik
