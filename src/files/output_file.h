#pragma once
// Writing a whole output file so that a failure never leaves half of it.
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvik::files {

// Writes `bytes` to `path`, creating missing parent directories (mode 0700,
// limited by the umask). The path is walked one name at a time through open
// directories, never resolved again by name, so that what is checked is
// what is written to.
//
// A regular file (or a new one) is replaced atomically: the bytes go to a
// temporary file beside the final target of any symbolic link, which is then
// renamed over it. A new file gets mode 0600 (limited by the umask); a
// replaced file keeps its mode, and its owner where the process may set it.
// When no temporary file can be made there (a directory we may not write to)
// an existing file is truncated and written in place instead. A link in a
// sticky world-writable directory (/tmp) is followed only when it belongs to
// us or to the directory's owner, as the kernel's own rule has it; another
// user's link there is refused, whether it stands for the file or for a
// directory on the way to it.
//
// Anything that is not a regular file (/dev/null, a pipe, a terminal) is
// opened and written directly. So is the pipe, socket or terminal that a
// descriptor's link in /proc names (/dev/stdout, /dev/fd/N, a shell's
// process substitution), whose link text is no path to walk: the kernel
// opens it (a socket: through our own descriptor, when it is ours).
//
// A signal that ends the process while a temporary file is written (hang
// up, interrupt, terminate and their kind, when not ignored) removes the
// temporary file first, then ends the process as it would have.
//
// Failures read "<operation> <path>: <reason>".
Result<void> writeOutputFile(const std::string& path, std::string_view bytes);

// The same with the bytes made while writing: `produce` hands them piece by
// piece to the sink it is given. Its failure (or the sink's) abandons a
// temporary file as above; a file written in place or directly may then hold
// part of the bytes, so check what can fail before.
using ByteSink = std::function<Result<void>(std::string_view)>;
using ByteProducer = std::function<Result<void>(const ByteSink&)>;
Result<void> writeOutputFile(const std::string& path, const ByteProducer& produce);

}  // namespace orvik::files
