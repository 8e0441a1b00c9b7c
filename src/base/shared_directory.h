#pragma once
// The rule the kernel applies in a sticky world-writable directory such as
// /tmp or /var/tmp (protected_symlinks, protected_regular, protected_fifos):
// there, anyone may create a name, so an entry is trusted only when it
// belongs to the caller or to the directory's owner; one of another user's
// may have been planted to catch what we write, send or follow.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "base/result.h"

namespace orvik {

// Whether `directory` is such a shared directory.
inline bool isSharedDirectory(const struct stat& directory) {
    return (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH);
}

// Whether `entry`, found in `directory`, may be trusted.
inline bool trustedIn(const struct stat& directory, const struct stat& entry) {
    return !isSharedDirectory(directory) || entry.st_uid == ::geteuid() || entry.st_uid == directory.st_uid;
}

// Every name on the way to `path` (each directory and the last name, links
// not followed) checked with trustedIn: the first one that fails, or
// nothing. Names that do not exist end the check (nothing planted there).
Result<void> checkPathTrusted(const std::string& path);

}  // namespace orvik
