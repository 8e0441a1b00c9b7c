#include "main/output_file.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/io.h"

namespace orvik::cli {
namespace {

std::string systemError(std::string_view operation, std::string_view path, int error) {
    return fmt::format("{} {}: {}", operation, path, std::strerror(error));
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Like "mkdir -p" with mode 0700 for every directory it creates.
Result<void> makeDirectories(const std::string& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return {};
        return fail(systemError("mkdir", dir, ENOTDIR));
    }
    std::string parent = dir;
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    while (!parent.empty() && parent.back() != '/') parent.pop_back();
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (!parent.empty() && parent != dir) {
        if (Result<void> made = makeDirectories(parent); !made) return made;
    }
    if (::mkdir(dir.c_str(), 0700) != 0) {
        const int error = errno;
        // Another process may have created it meanwhile.
        if (error == EEXIST && ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
        return fail(systemError("mkdir", dir, error));
    }
    return {};
}

// Whether the kernel would follow the link `info` describes, found in `dir`:
// in a sticky world-writable directory (/tmp) only a link of our own or of
// the directory's owner is followed, so that another user cannot plant one
// that leads our write elsewhere.
bool mayFollow(const std::string& dir, const struct stat& link) {
    struct stat parent {};
    if (::stat(dir.c_str(), &parent) != 0) return false;
    const bool shared = (parent.st_mode & S_ISVTX) && (parent.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == parent.st_uid;
}

// The path a chain of symbolic links ends at (which need not exist yet), so
// that replacing it keeps the links in place. Links are followed only where
// the kernel would follow them.
Result<std::string> finalTarget(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        if (!mayFollow(directoryOf(path), info)) {
            return fail(fmt::format(
                "open {}: refusing to follow a symbolic link owned by another user in a shared directory", path));
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) return fail(systemError("readlink", path, errno));
        link.resize(static_cast<std::size_t>(n));
        path = link.starts_with('/') ? link : directoryOf(path) + "/" + link;
    }
    return fail(systemError("open", path, ELOOP));
}

Result<void> writeTo(int fd, const ByteProducer& produce, std::string_view name) {
    return produce([&](std::string_view piece) { return writeAll(fd, piece, name); });
}

Result<void> writeDirectly(const std::string& path, const ByteProducer& produce) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(systemError("open", path, errno));
    Result<void> written = writeTo(fd, produce, path);
    if (::close(fd) != 0 && written) return fail(systemError("close", path, errno));
    return written;
}

// Ok(false) when no temporary file could be created beside `target`.
Result<bool> replaceAtomically(const std::string& target, const struct stat* existing,
                               const ByteProducer& produce) {
    const auto slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = directoryOf(target) + "/." + base + ".XXXXXX";
    // mkstemp creates the file with 0600, limited by the umask: the mode a
    // new output file gets.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        const int error = errno;
        if (existing && (error == EACCES || error == EPERM || error == EROFS)) return false;
        return fail(systemError("open", target, error));
    }
    const auto abandon = [&](Error error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail(std::move(error));
    };
    if (existing) {
        if (::fchmod(fd, existing->st_mode & 07777) != 0) {
            return abandon(Error(systemError("chmod", temporary, errno)));
        }
        if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
            // Only possible with the privilege to do so; otherwise the new
            // file belongs to us, as a newly written file would.
            (void)::fchown(fd, existing->st_uid, existing->st_gid);
        }
    }
    if (Result<void> written = writeTo(fd, produce, temporary); !written) return abandon(written.error());
    if (::fsync(fd) != 0) return abandon(Error(systemError("sync", temporary, errno)));
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail(systemError("close", temporary, error));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail(systemError("rename", target, error));
    }
    return true;
}

}  // namespace

Result<void> writeOutputFile(const std::string& path, std::string_view bytes) {
    return writeOutputFile(path, [bytes](const ByteSink& sink) { return sink(bytes); });
}

Result<void> writeOutputFile(const std::string& path, const ByteProducer& produce) {
    if (const auto slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
        if (Result<void> made = makeDirectories(path.substr(0, slash)); !made) return made;
    }
    ORVIK_TRY(std::string target, finalTarget(path));

    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) return writeDirectly(target, produce);
    ORVIK_TRY(bool replaced, replaceAtomically(target, exists ? &info : nullptr, produce));
    if (!replaced) return writeDirectly(target, produce);
    return {};
}

}  // namespace orvik::cli
