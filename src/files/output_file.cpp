#include "files/output_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <random>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/io.h"
#include "base/shared_directory.h"
#include "base/unique_fd.h"

namespace orvik::files {
namespace {

std::string systemError(std::string_view operation, std::string_view path, int error) {
    return withName(operation, path, std::strerror(error));
}

std::string refusal(std::string_view path) {
    return fmt::format("open {}: refusing to follow a symbolic link owned by another user in a shared directory", path);
}

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// A name in an open directory, and the path it is shown by.
struct Place {
    UniqueFd dir;
    std::string dirPath;  // "" for the working directory
    std::string name;
    std::string path() const { return dirPath.empty() ? name : dirPath + (dirPath == "/" ? "" : "/") + name; }
};

std::string joined(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir + (dir == "/" ? "" : "/") + name;
}

std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Whether the kernel would follow the link `link` describes, found in the
// directory `dir`: in a sticky world-writable directory (/tmp) only a link
// of our own or of the directory's owner is followed, so that another user
// cannot plant one that leads our write elsewhere.
bool mayFollow(int dir, const struct stat& link) {
    struct stat parent {};
    if (::fstat(dir, &parent) != 0) return false;
    return trustedIn(parent, link);
}

// The same rule for a file already there (the kernel's protected_regular and
// protected_fifos): in a sticky world-writable directory a file or FIFO that
// belongs to neither us nor the directory's owner was planted by someone
// else, who could read what we write into it or hold the open for ever.
bool mayWriteInto(int dir, const struct stat& existing) { return mayFollow(dir, existing); }

std::string plantedRefusal(std::string_view path) {
    return fmt::format("open {}: refusing to write to a file owned by another user in a shared directory", path);
}

Result<std::string> linkText(int dir, const std::string& name, const std::string& shown) {
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(dir, name.c_str(), link.data(), link.size());
    if (n < 0) return fail(systemError("readlink", shown, errno));
    link.resize(static_cast<std::size_t>(n));
    return link;
}

Result<UniqueFd> openRoot() {
    UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return fail(systemError("open", "/", errno));
    return root;
}

// The directory part of `path` walked one name at a time from `start` (or
// from / for an absolute path), never by a path the system resolves again:
// each directory is opened without following a link; a link is followed
// only where the kernel would follow it (mayFollow); a missing directory is
// made with mode 0700 (limited by the umask). The last name is left for the
// caller.
Result<Place> openParent(Place start, const std::string& path, int& links) {
    std::vector<std::string> parts = componentsOf(path);
    Place place = std::move(start);
    if (path.starts_with('/')) {
        ORVIK_TRY(place.dir, openRoot());
        place.dirPath = "/";
    }
    place.name = parts.back();
    parts.pop_back();
    std::deque<std::string> pending(parts.begin(), parts.end());
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == ".") continue;
        const std::string shown = joined(place.dirPath, name);
        const int next = ::openat(place.dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0) {
            place.dir = UniqueFd(next);
            place.dirPath = shown;
            continue;
        }
        struct stat info {};
        if (::fstatat(place.dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error != ENOENT) return fail(systemError("mkdir", shown, error));
            // Another process may create it meanwhile: then it is opened as found.
            if (::mkdirat(place.dir.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
                return fail(systemError("mkdir", shown, errno));
            }
            pending.push_front(name);
            continue;
        }
        if (!S_ISLNK(info.st_mode)) return fail(systemError("mkdir", shown, ENOTDIR));
        if (++links > kMaxLinks) return fail(systemError("mkdir", shown, ELOOP));
        if (!mayFollow(place.dir.get(), info)) return fail(refusal(shown));
        ORVIK_TRY(std::string target, linkText(place.dir.get(), name, shown));
        if (target.starts_with('/')) {
            ORVIK_TRY(place.dir, openRoot());
            place.dirPath = "/";
        }
        const std::vector<std::string> inner = componentsOf(target);
        pending.insert(pending.begin(), inner.begin(), inner.end());
    }
    return place;
}

// Where the bytes for `path` go: its directory opened as above, and the
// name that a chain of links in the last place ends at (which need not
// exist yet), so that replacing it keeps the links in place.
Result<Place> finalPlace(const std::string& path) {
    int links = 0;
    UniqueFd here(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (here.get() < 0) return fail(systemError("open", ".", errno));
    ORVIK_TRY(Place place, openParent(Place{std::move(here), "", ""}, path, links));
    for (;;) {
        struct stat info {};
        if (::fstatat(place.dir.get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
            return place;
        }
        if (++links > kMaxLinks) return fail(systemError("open", place.path(), ELOOP));
        if (!mayFollow(place.dir.get(), info)) return fail(refusal(place.path()));
        ORVIK_TRY(std::string target, linkText(place.dir.get(), place.name, place.path()));
        ORVIK_TRY(place, openParent(std::move(place), target, links));
    }
}

Result<void> writeTo(int fd, const ByteProducer& produce, std::string_view name) {
    return produce([&](std::string_view piece) { return writeAll(fd, piece, name); });
}

Result<void> writeDirectly(const Place& target, const ByteProducer& produce) {
    const std::string shown = target.path();
    UniqueFd fd(
        ::openat(target.dir.get(), target.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return fail(systemError("open", shown, errno));
    Result<void> written = writeTo(fd.get(), produce, shown);
    if (const int failed = fd.close(); failed != 0 && written) return fail(systemError("close", shown, failed));
    return written;
}

// A new file ".<name>.XXXXXX" beside `name`, with mode 0600 limited by the
// umask: the mode a new output file gets. The descriptor, or the errno.
std::pair<UniqueFd, int> createTemporary(int dir, const std::string& name, std::string& temporary) {
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = "." + name + ".";
        for (int i = 0; i < 6; ++i) temporary += kLetters[random() % kLetters.size()];
        UniqueFd fd(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd) return {std::move(fd), 0};
        if (errno != EEXIST) return {UniqueFd(), errno};
    }
    return {UniqueFd(), EEXIST};
}

// Ok(false) when no temporary file could be created beside `target`.
Result<bool> replaceAtomically(const Place& target, const struct stat* existing, const ByteProducer& produce) {
    const int dir = target.dir.get();
    std::string name;
    auto [file, error] = createTemporary(dir, target.name, name);
    const int fd = file.get();
    if (!file) {
        if (existing && (error == EACCES || error == EPERM || error == EROFS)) return false;
        return fail(systemError("open", target.path(), error));
    }
    const std::string temporary = joined(target.dirPath, name);
    const auto abandon = [&](Error failure) {
        file.reset();
        ::unlinkat(dir, name.c_str(), 0);
        return fail(std::move(failure));
    };
    if (existing) {
        if (::fchmod(fd, existing->st_mode & 07777) != 0) {
            return abandon(Error(systemError("chmod", temporary, errno)));
        }
        if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
            // Only possible with the privilege to do so; otherwise the new
            // file belongs to us, as a newly written file would.
            [[maybe_unused]] const int owned = ::fchown(fd, existing->st_uid, existing->st_gid);
        }
    }
    if (Result<void> written = writeTo(fd, produce, temporary); !written) return abandon(written.error());
    if (::fsync(fd) != 0) return abandon(Error(systemError("sync", temporary, errno)));
    if (const int failed = file.close(); failed != 0) {
        ::unlinkat(dir, name.c_str(), 0);
        return fail(systemError("close", temporary, failed));
    }
    if (::renameat(dir, name.c_str(), dir, target.name.c_str()) != 0) {
        const int failed = errno;
        ::unlinkat(dir, name.c_str(), 0);
        return fail(systemError("rename", target.path(), failed));
    }
    return true;
}

}  // namespace

Result<void> writeOutputFile(const std::string& path, std::string_view bytes) {
    return writeOutputFile(path, [bytes](const ByteSink& sink) { return sink(bytes); });
}

Result<void> writeOutputFile(const std::string& path, const ByteProducer& produce) {
    ORVIK_TRY(Place target, finalPlace(path));
    struct stat info {};
    const bool exists = ::fstatat(target.dir.get(), target.name.c_str(), &info, 0) == 0;
    if (exists && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)) && !mayWriteInto(target.dir.get(), info)) {
        return fail(plantedRefusal(target.path()));
    }
    if (exists && !S_ISREG(info.st_mode)) return writeDirectly(target, produce);
    ORVIK_TRY(bool replaced, replaceAtomically(target, exists ? &info : nullptr, produce));
    if (!replaced) return writeDirectly(target, produce);
    return {};
}

}  // namespace orvik::files
