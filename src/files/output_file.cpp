#include "files/output_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <deque>
#include <random>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/io.h"
#include "base/shared_directory.h"
#include "base/signals.h"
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

// Whether `name` in `dir`, a link whose text is `text`, is a descriptor's
// link of /proc (/proc/PID/fd/N, also reached as /dev/stdout or /dev/fd/N).
// Its text is a path only for a file in a directory; for a pipe or a socket
// it is a name such as "pipe:[4593854]", which only the kernel resolves.
bool isDescriptorLink(int dir, const std::string& name, const std::string& text) {
    if (text.starts_with('/') || name.empty()) return false;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    struct statfs system {};
    return ::fstatfs(dir, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The pipe, socket or character device that a descriptor's link names,
// opened for writing; no descriptor when it names something else. The
// kernel follows the link itself, as it does in open(2) (a pipe opened so
// does not wait for a reader). A socket cannot be opened anew (ENXIO): it
// is written through our own descriptor of that number when that is the
// same socket. No descriptor is opened before that comparison, so that the
// one it finds cannot be one of ours made on the way.
Result<UniqueFd> openDescriptorStream(int dir, const std::string& name, const std::string& shown) {
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, 0) != 0) return fail(systemError("open", shown, errno));
    if (S_ISSOCK(info.st_mode)) {
        int number = 0;  // the name is digits (isDescriptorLink); a descriptor has at most 9
        for (const char c : name) number = name.size() > 9 ? -1 : number * 10 + (c - '0');
        struct stat ours {};
        if (number < 0 || ::fstat(number, &ours) != 0 || !sameObject(ours, info)) {
            return fail(systemError("open", shown, ENXIO));
        }
        UniqueFd copy(::fcntl(number, F_DUPFD_CLOEXEC, 0));
        if (!copy) return fail(systemError("open", shown, errno));
        return copy;
    }
    if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) return UniqueFd();
    UniqueFd stream(::openat(dir, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!stream || ::fstat(stream.get(), &opened) != 0) return fail(systemError("open", shown, errno));
    // The other process may have put something else there meanwhile.
    if (!sameObject(opened, info)) return fail(withName("open", shown, "the descriptor changed while it was opened"));
    return stream;
}

// Where the bytes for `path` go: a name in an open directory, or a stream
// already open (see openDescriptorStream), shown by the place of its link.
struct Destination {
    Place place;
    UniqueFd stream;
};

// The directory of `path` opened as above, and the name that a chain of
// links in the last place ends at (which need not exist yet), so that
// replacing it keeps the links in place.
Result<Destination> destinationOf(const std::string& path) {
    int links = 0;
    UniqueFd here(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (here.get() < 0) return fail(systemError("open", ".", errno));
    ORVIK_TRY(Place place, openParent(Place{std::move(here), "", ""}, path, links));
    for (;;) {
        struct stat info {};
        if (::fstatat(place.dir.get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
            return Destination{std::move(place), UniqueFd()};
        }
        if (++links > kMaxLinks) return fail(systemError("open", place.path(), ELOOP));
        if (!mayFollow(place.dir.get(), info)) return fail(refusal(place.path()));
        ORVIK_TRY(std::string target, linkText(place.dir.get(), place.name, place.path()));
        if (isDescriptorLink(place.dir.get(), place.name, target)) {
            ORVIK_TRY(UniqueFd stream, openDescriptorStream(place.dir.get(), place.name, place.path()));
            if (stream) return Destination{std::move(place), std::move(stream)};
        }
        ORVIK_TRY(place, openParent(std::move(place), target, links));
    }
}

Result<void> writeTo(int fd, const ByteProducer& produce, std::string_view name) {
    return produce([&](std::string_view piece) { return writeAll(fd, piece, name); });
}

// Writes the bytes to `stream` and closes it.
Result<void> writeAndClose(UniqueFd stream, const std::string& shown, const ByteProducer& produce) {
    Result<void> written = writeTo(stream.get(), produce, shown);
    if (const int failed = stream.close(); failed != 0 && written) return fail(systemError("close", shown, failed));
    return written;
}

Result<void> writeDirectly(const Place& target, const ByteProducer& produce) {
    const std::string shown = target.path();
    UniqueFd fd(
        ::openat(target.dir.get(), target.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return fail(systemError("open", shown, errno));
    return writeAndClose(std::move(fd), shown, produce);
}

// The temporary file being written, for the signal handler: its directory
// and name, set while the signals are blocked.
int gTemporaryDir = -1;
char gTemporaryName[NAME_MAX + 1] = {};
volatile std::sig_atomic_t gTemporaryNamed = 0;

// Removes the temporary file before a signal ends the process, so that an
// interrupted run leaves the directory as it found it.
void removeTemporary(int) {
    if (!gTemporaryNamed) return;
    ::unlinkat(gTemporaryDir, gTemporaryName, 0);
    gTemporaryNamed = 0;
}

// A new file ".<name>.XXXXXX" beside `name` in `dir`, with mode 0600 limited
// by the umask (the mode a new output file gets), that is removed when it is
// dropped and when a signal ends the process, until it is renamed into
// place. Only one at a time.
class Temporary {
public:
    explicit Temporary(int dir) : dir_(dir) {}
    ~Temporary() {
        if (named_) settle([this] { return ::unlinkat(dir_, name_.c_str(), 0) == 0 ? 0 : errno; });
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // The descriptor of the new file, or the errno.
    std::pair<UniqueFd, int> create(const std::string& beside) {
        static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device random;
        const SignalsBlocked blocked(endingSignals());
        for (int attempt = 0; attempt < 100; ++attempt) {
            name_ = "." + beside + ".";
            for (int i = 0; i < 6; ++i) name_ += kLetters[random() % kLetters.size()];
            UniqueFd fd(::openat(dir_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (fd) {
                // A name the system took is at most NAME_MAX bytes.
                named_ = true;
                gTemporaryDir = dir_;
                std::memcpy(gTemporaryName, name_.c_str(), std::min(name_.size() + 1, sizeof gTemporaryName));
                gTemporaryNamed = 1;
                return {std::move(fd), 0};
            }
            if (errno != EEXIST) return {UniqueFd(), errno};
        }
        return {UniqueFd(), EEXIST};
    }

    const std::string& name() const { return name_; }

    // Renames it to `target`: 0, or the errno (and it is removed).
    int renameTo(const std::string& target) {
        return settle([&] {
            if (::renameat(dir_, name_.c_str(), dir_, target.c_str()) == 0) return 0;
            const int failed = errno;
            ::unlinkat(dir_, name_.c_str(), 0);
            return failed;
        });
    }

private:
    // Renames or removes the file by `act` (0 or the errno) with the signals
    // blocked, so that the handler never removes a name no longer ours.
    template <class Act>
    int settle(const Act& act) {
        const SignalsBlocked blocked(endingSignals());
        const int error = act();
        named_ = false;
        gTemporaryNamed = 0;
        return error;
    }

    SignalCleanup cleanup_{endingSignals(), removeTemporary};
    int dir_;
    std::string name_;
    bool named_ = false;
};

// Ok(false) when no temporary file could be created beside `target`.
Result<bool> replaceAtomically(const Place& target, const struct stat* existing, const ByteProducer& produce) {
    const int dir = target.dir.get();
    Temporary temporaryFile(dir);
    auto [file, error] = temporaryFile.create(target.name);
    const int fd = file.get();
    if (!file) {
        if (existing && (error == EACCES || error == EPERM || error == EROFS)) return false;
        return fail(systemError("open", target.path(), error));
    }
    const std::string temporary = joined(target.dirPath, temporaryFile.name());
    if (existing) {
        if (::fchmod(fd, existing->st_mode & 07777) != 0) return fail(systemError("chmod", temporary, errno));
        if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
            // Only possible with the privilege to do so; otherwise the new
            // file belongs to us, as a newly written file would.
            [[maybe_unused]] const int owned = ::fchown(fd, existing->st_uid, existing->st_gid);
        }
    }
    ORVIK_TRY_VOID(writeTo(fd, produce, temporary));
    if (::fsync(fd) != 0) return fail(systemError("sync", temporary, errno));
    if (const int failed = file.close(); failed != 0) return fail(systemError("close", temporary, failed));
    if (const int failed = temporaryFile.renameTo(target.name); failed != 0) {
        return fail(systemError("rename", target.path(), failed));
    }
    return true;
}

}  // namespace

Result<void> writeOutputFile(const std::string& path, std::string_view bytes) {
    return writeOutputFile(path, [bytes](const ByteSink& sink) { return sink(bytes); });
}

Result<void> writeOutputFile(const std::string& path, const ByteProducer& produce) {
    ORVIK_TRY(Destination destination, destinationOf(path));
    const Place& target = destination.place;
    if (destination.stream) return writeAndClose(std::move(destination.stream), target.path(), produce);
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
