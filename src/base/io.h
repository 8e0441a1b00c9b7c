#pragma once
// Whole inputs and outputs: every byte written or a failure, every byte read
// up to a limit or a failure. Standard output is written only through here,
// so that a full disk or a closed pipe is never reported as success.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvik {

// "operation name: reason", the form of every failure of a file or stream
// operation ("read /etc/netrc: No such file or directory").
std::string withName(std::string_view operation, std::string_view name, std::string_view reason);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (for
// reading on 0, for writing on 1 and 2), so that no file or socket opened
// later takes a standard descriptor's number and receives the results, the
// log or the prompts' reads. Called first thing in main. False when one
// cannot be opened.
bool openMissingStandardDescriptors();

// All of `bytes` to `fd`, retrying short writes and interruptions, and
// waiting while a non-blocking `fd` is full. Fails with
// "write <name>: <reason>".
Result<void> writeAll(int fd, std::string_view bytes, std::string_view name);

// All of `bytes` to standard output ("write standard output: <reason>").
// A standard output that was closed at start fails as the closed
// descriptor would ("Bad file descriptor"): its /dev/null only holds the
// number.
Result<void> writeStandardOutput(std::string_view bytes);

// The same, waiting for a full standard output (a reader that stopped
// reading) only until `deadline`: false when it passed first, with part of
// `bytes` perhaps written.
Result<bool> writeStandardOutputBefore(std::string_view bytes, std::chrono::steady_clock::time_point deadline);

// `text` to standard error. A failure there has nowhere to be reported and
// is ignored.
void writeStandardError(std::string_view text);

// The reason of a read by a deadline that passed first.
inline constexpr std::string_view kReadTimedOut = "timed out";

// One read of at most `size` bytes of `fd` into `into`: the count, 0 at end
// of input. Every read of standard input and of a whole file goes through
// here. Interruptions are retried, and a descriptor in non-blocking mode
// (standard input as a caller may leave it, shared with that caller and so
// never switched back) is waited on until it has something, as a blocking
// one would be. With a `deadline`, readiness is waited for first and only
// until then: fails with kReadTimedOut when it passes. Fails with the reason
// alone otherwise (the system's message).
Result<std::size_t> readSome(int fd, char* into, std::size_t size,
                             std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// Everything `fd` holds up to end of input, waiting as long as it takes.
// Fails with the reason alone, for the caller to prefix: the system's
// message, "larger than <limit>" once more than `limit` bytes arrive, or "out
// of memory".
Result<std::string> readAll(int fd, std::size_t limit);

// The whole file at `path`, at most `limit` bytes (a regular file larger than
// that is refused before reading), waiting as long as its writer takes when
// it is a FIFO or a device. Fails with "open <path>: <reason>" or "read
// <path>: <reason>", the reasons as for readAll.
Result<std::string> readFile(const std::string& path, std::size_t limit);

// The same, all of it by `deadline`: a FIFO nobody writes, or a pipe or
// device that stops delivering, fails with "read <path>: timed out". For the
// small files named by options, where a pipe is accepted (a process
// substitution) but a wait is not.
Result<std::string> readFileBefore(const std::string& path, std::size_t limit,
                                   std::chrono::steady_clock::time_point deadline);

// "256 MiB" for a whole number of mebibytes, otherwise "<n> bytes".
std::string sizeText(std::size_t bytes);

}  // namespace orvik
