/*
 * Reads a file to its end into one string through POSIX calls and turns each failure, running out
 * of memory included, into an error text that carries the path.
 */
#include "parameter/read_file.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace orvik::parameter {
namespace {

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(fmt::format("open {}: {}", path, std::strerror(errno)));
    // Built right after the check on fd, so each later return or exception closes the descriptor
    // once.
    const FileCloser closer{fd};
    try {
        std::string bytes;
        // One allocation for a regular file; devices and pipes grow as they go.
        struct stat info {};
        // The size is only a hint for the reservation: the loop below runs until read returns 0.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            static_cast<std::uintmax_t>(info.st_size) < bytes.max_size()) {
            bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
        }
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0) return bytes;
            if (n < 0) {
                // A signal came before any byte was read, so the call is simply repeated.
                if (errno == EINTR) continue;
                return fail(fmt::format("read {}: {}", path, std::strerror(errno)));
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const std::exception&) {
        return fail(fmt::format("read {}: out of memory", path));
    }
}

}  // namespace orvik::parameter
