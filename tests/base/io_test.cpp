// Whole outputs and inputs: a write that cannot complete fails, a read stops
// at its limit.
#include "base/io.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvik {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// An empty file that exists as long as the object does. The constructor keeps the path and not the
// descriptor, so a test opens the file itself in the mode it needs.
class TempFile {
public:
    TempFile() {
        // mkstemp replaces the X characters in place, so it needs a writable buffer, and path_ can
        // be taken only afterwards.
        std::string pattern = ::testing::TempDir() + "orvik-io-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        ::close(fd);
        path_ = pattern;
    }
    ~TempFile() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }
    // A failed ASSERT returns from this helper only; the calling test goes on.
    void resize(off_t size) const { ASSERT_EQ(::truncate(path_.c_str(), size), 0); }

private:
    std::string path_;
};

TEST(WriteAll, FailuresNameTheOutputAndTheReason) {
    // Under the default action of SIGPIPE the write to the readerless pipe below would end the
    // test process instead of returning EPIPE. The setting holds for the whole process and
    // outlasts this test.
    std::signal(SIGPIPE, SIG_IGN);
    // Writes to /dev/full fail with ENOSPC, which stands in for a full disk.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Result<void> written = writeAll(full, "x", "standard output");
    ::close(full);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "write standard output: No space left on device");

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);  // nobody reads any more
    written = writeAll(ends[1], "x", "the pipe");
    ::close(ends[1]);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "write the pipe: Broken pipe");
}

TEST(WriteAll, ShortWritesAreContinued) {
    // More than a pipe holds at once, read on the other side as it arrives.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string bytes(1 << 20, 'a');
    std::string received;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status and leaves by _exit, so it runs no exit handlers
    // and does not flush stdio buffers copied from the parent.
    if (child == 0) {
        ::close(ends[0]);
        ::_exit(writeAll(ends[1], bytes, "pipe") ? 0 : 1);
    }
    ::close(ends[1]);
    char buffer[65536];
    // The read returns 0 only when no write end is left open, which is why the parent closed its
    // own copy first. With that copy open the loop would never end.
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    // The wait comes after the draining: a child blocked on a full pipe could not exit, and both
    // sides would hang.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(received, bytes);
}

// Closed standard descriptors get /dev/null, for reading on 0 and writing on
// 1 and 2, so the next socket or file opened takes a number above them; open
// ones are left alone.
// A standard output nobody reads holds a write back only until its
// deadline; one that is read gets everything.
TEST(WriteStandardOutputBefore, AFullOutputWaitsOnlyUntilTheDeadline) {
    for (const bool reader : {false, true}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[0]);
            const std::string line(1000, 'x');
            // One absolute instant is shared by all the calls below; they do not get 300 ms each.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            // Far more than a pipe holds.
            for (int k = 0; k < 2000; ++k) {
                Result<bool> written = writeStandardOutputBefore(line, deadline);
                if (!written) ::_exit(2);
                // A false value in a successful result means the deadline passed. Status 3 says
                // the call came back within two seconds of it, 4 that it came later, and 2 above
                // that the write failed.
                if (!*written) ::_exit(std::chrono::steady_clock::now() < deadline + std::chrono::seconds(2) ? 3 : 4);
            }
            ::_exit(0);
        }
        ::close(ends[1]);
        std::size_t got = 0;
        // Without a reader the parent still keeps the read end open until the child has exited, so
        // the pipe fills up and the child does not get EPIPE.
        if (reader) {
            char buffer[65536];
            for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) got += static_cast<std::size_t>(n);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(ends[0]);
        ASSERT_TRUE(WIFEXITED(status));
        if (reader) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            // The exact total shows that writes continued after a partial one neither lose nor
            // repeat bytes.
            EXPECT_EQ(got, 2000u * 1000u);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 3) << "the write waited past its deadline or failed";
        }
    }
}

TEST(StandardDescriptors, ClosedOnesOpenOnTheNullDevice) {
    const std::vector<std::vector<int>> closedSets = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}, {}};
    for (const std::vector<int>& closed : closedSets) {
        // Each set runs in its own child, because closing 0 to 2 here would take them from the
        // test runner. The exit status tells which check failed: 30 and up is a descriptor wrongly
        // on or off the null device, so 31 means descriptor 1.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int ends[2];  // the open ones on a pipe: they must stay what they were
            if (::pipe(ends) != 0) ::_exit(12);
            for (int fd = 0; fd <= 2; ++fd) ::dup2(fd == 0 ? ends[0] : ends[1], fd);
            // Checked at the end to be above 2; otherwise the dup2 loop would have overwritten the
            // pipe itself.
            const int pipeEnd = ends[1];
            for (int fd : closed) ::close(fd);
            if (!openMissingStandardDescriptors()) ::_exit(10);
            struct stat null {};
            if (::stat("/dev/null", &null) != 0) ::_exit(11);
            for (int fd = 0; fd <= 2; ++fd) {
                struct stat info {};
                if (::fstat(fd, &info) != 0) ::_exit(20 + fd);
                const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
                // st_rdev names the device behind the node, so it matches however the device was
                // opened. The comparison below works both ways: a closed descriptor must be on the
                // null device, an open one must not.
                const bool isNull = info.st_rdev == null.st_rdev && S_ISCHR(info.st_mode);
                if (isNull != wasClosed) ::_exit(30 + fd);
                const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
                if (wasClosed && mode != (fd == 0 ? O_RDONLY : O_WRONLY)) ::_exit(40 + fd);
            }
            // A new descriptor takes the lowest free number, so one above 2 proves that no
            // standard slot was left free.
            const int next = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ::_exit(next > 2 && pipeEnd > 2 ? 0 : 50);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << closed.size() << " closed";
    }
}

TEST(ReadFile, ReadsUpToTheLimit) {
    TempFile file;
    {
        const int fd = ::open(file.path().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::write(fd, "hello", 5), 5);
        ::close(fd);
    }
    // The limit is inclusive: five bytes pass a limit of 5 and fail one of 4.
    EXPECT_EQ(readFile(file.path(), 5).value(), "hello");
    Result<std::string> read = readFile(file.path(), 4);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "read " + file.path() + ": larger than 4 bytes");

    // A large regular file is refused from its size, before anything is read.
    file.resize(static_cast<off_t>(300 * kMiB));
    read = readFile(file.path(), 256 * kMiB);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "read " + file.path() + ": larger than 256 MiB");

    // A device without end stops at the limit.
    read = readFile("/dev/zero", kMiB);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "read /dev/zero: larger than 1 MiB");

    read = readFile("/nonexistent/file", kMiB);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "open /nonexistent/file: No such file or directory");
    // Opening a directory for reading succeeds and only the read fails, hence the prefix "read"
    // here and "open" for the missing file.
    read = readFile("/", kMiB);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "read /: Is a directory");
}

TEST(ReadAll, ReasonsAreLeftForTheCallerToPrefix) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Ten bytes fit into the pipe, so this write returns although nobody reads yet.
    ASSERT_EQ(::write(ends[1], "0123456789", 10), 10);
    ::close(ends[1]);
    Result<std::string> read = readAll(ends[0], 9);
    ::close(ends[0]);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "larger than 9 bytes");

    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "0123456789", 10), 10);
    ::close(ends[1]);
    read = readAll(ends[0], 10);
    ::close(ends[0]);
    EXPECT_EQ(read.value(), "0123456789");
}

TEST(SizeText, MebibytesWhenWhole) {
    EXPECT_EQ(sizeText(256 * kMiB), "256 MiB");
    // One byte over a whole mebibyte is given exactly, with no rounding. Zero is a multiple of a
    // mebibyte too, yet it is shown in bytes.
    EXPECT_EQ(sizeText(kMiB + 1), "1048577 bytes");
    EXPECT_EQ(sizeText(0), "0 bytes");
}

}  // namespace
}  // namespace orvik
