/*
 * Reads a file in pieces of up to 8192 bytes until end of file, giving up once the content would
 * pass the limit.
 */
#include "main/small_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace orvik::cli {

Result<std::string> readSmallFile(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may change errno.
            const int err = errno;
            ::close(fd);
            return fail(std::strerror(err));
        }
        if (n == 0) break;
        // Tested before appending; a file of exactly `limit` bytes still passes.
        if (content.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            return fail("file too large");
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

}  // namespace orvik::cli
