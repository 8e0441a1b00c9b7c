#include "base/shared_directory.h"

#include <unistd.h>
#include <climits>

namespace orvik {
namespace {

// The target of the link at `path`, or nothing when it cannot be read.
std::string linkTarget(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return {};
    target.resize(static_cast<std::size_t>(n));
    return target;
}

}  // namespace

Result<void> checkPathTrusted(const std::string& path) {
    // A trusted link is followed by walking the path it makes from the
    // start, so that the names on the way to its target are checked too; as
    // many links as the kernel follows at most.
    std::string pending = path;
    for (int links = 0; links <= 40; ++links) {
        std::string walked = pending.starts_with('/') ? "/" : ".";
        struct stat directory {};
        if (::lstat(walked.c_str(), &directory) != 0) return {};
        std::size_t at = 0;
        bool followed = false;
        while (at < pending.size()) {
            const std::size_t slash = pending.find('/', at);
            const std::size_t end = slash == std::string::npos ? pending.size() : slash;
            const std::string name = pending.substr(at, end - at);
            at = end + 1;
            if (name.empty() || name == ".") continue;
            const std::string parent = walked;
            walked = walked == "/" ? "/" + name : walked + "/" + name;
            struct stat entry {};
            if (::lstat(walked.c_str(), &entry) != 0) return {};
            if (name != ".." && !trustedIn(directory, entry)) return fail(walked);
            if (S_ISLNK(entry.st_mode)) {
                const std::string target = linkTarget(walked);
                if (target.empty()) return {};
                const std::string rest = at < pending.size() ? pending.substr(at) : std::string();
                pending = (target.starts_with('/') ? target : parent + "/" + target) + (rest.empty() ? "" : "/" + rest);
                followed = true;
                break;
            }
            directory = entry;
        }
        if (!followed) return {};
    }
    return {};  // a loop: connecting or opening then fails with ELOOP
}

}  // namespace orvik
