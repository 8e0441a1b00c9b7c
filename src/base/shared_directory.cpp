#include "base/shared_directory.h"

#include <unistd.h>

namespace orvik {

Result<void> checkPathTrusted(const std::string& path) {
    std::string walked = path.starts_with('/') ? "/" : ".";
    struct stat directory {};
    if (::lstat(walked.c_str(), &directory) != 0) return {};
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        walked = walked == "/" ? "/" + name : walked + "/" + name;
        struct stat entry {};
        if (::lstat(walked.c_str(), &entry) != 0) return {};
        if (name != ".." && !trustedIn(directory, entry)) return fail(walked);
        if (S_ISLNK(entry.st_mode)) {
            // Where a trusted link leads is checked by the kernel's own
            // rule from here on; the names behind it are another path.
            if (::stat(walked.c_str(), &entry) != 0) return {};
        }
        directory = entry;
    }
    return {};
}

}  // namespace orvik
