// Reads that have to wait: a non-blocking descriptor with nothing there yet
// is waited on as a blocking one would be, and a file read by a deadline (a
// FIFO nobody writes, a pipe that stalls) gives up then.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/io.h"

namespace orvik {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A pipe whose read end is non-blocking, as a caller may hand over standard
// input; `pieces` are written into it one by one, `gap` apart, then it ends.
struct LatePipe {
    int read = -1;
    std::thread writer;

    LatePipe(std::vector<std::string> pieces, std::chrono::milliseconds gap) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        read = ends[0];
        ::fcntl(read, F_SETFL, ::fcntl(read, F_GETFL) | O_NONBLOCK);
        writer = std::thread([write = ends[1], pieces = std::move(pieces), gap] {
            for (const std::string& piece : pieces) {
                std::this_thread::sleep_for(gap);
                [[maybe_unused]] const ssize_t n = ::write(write, piece.data(), piece.size());
            }
            ::close(write);
        });
    }
    ~LatePipe() {
        if (writer.joinable()) writer.join();
        if (read >= 0) ::close(read);
    }
};

// Without the wait the first read failed with "Resource temporarily
// unavailable". The description stays non-blocking: it is the caller's too.
TEST(NonBlockingRead, IsWaitedForAsABlockingOneWouldBe) {
    LatePipe pipe({"first ", "second"}, 300ms);
    ASSERT_GE(pipe.read, 0);
    Result<std::string> read = readAll(pipe.read, 1024);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, "first second");
    EXPECT_NE(::fcntl(pipe.read, F_GETFL) & O_NONBLOCK, 0);

    // One byte at a time, as the prompts read.
    LatePipe bytes({"ab"}, 300ms);
    char c = 0;
    Result<std::size_t> one = readSome(bytes.read, &c, 1);
    ASSERT_TRUE(one) << one.error().message;
    EXPECT_EQ(*one, 1u);
    EXPECT_EQ(c, 'a');
}

TEST(NonBlockingRead, ADeadlineBoundsTheWait) {
    // Blocking or not, nothing comes: the deadline ends the wait.
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        if (nonBlocking) ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        const auto deadline = Clock::now() + 200ms;
        char buffer[16];
        Result<std::size_t> read = readSome(ends[0], buffer, sizeof buffer, deadline);
        EXPECT_GE(Clock::now(), deadline);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, "timed out");
        // What is there by the deadline is read.
        ASSERT_EQ(::write(ends[1], "x", 1), 1);
        read = readSome(ends[0], buffer, sizeof buffer, Clock::now() + 200ms);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, 1u);
        ::close(ends[0]);
        ::close(ends[1]);
    }
}

class FifoDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "orvik-fifo-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fifo_ = dir_ + "/fifo";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    }
    void TearDown() override {
        ::unlink(fifo_.c_str());
        ::rmdir(dir_.c_str());
    }
    // Opens the FIFO for writing `after` from now (which waits for a reader),
    // writes `text` and closes it unless `stall` keeps it open a while.
    std::thread writeLater(std::chrono::milliseconds after, std::string text, std::chrono::milliseconds stall = 0ms) {
        return std::thread([path = fifo_, after, text = std::move(text), stall] {
            std::this_thread::sleep_for(after);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
            std::this_thread::sleep_for(stall);
            ::close(fd);
        });
    }

    std::string dir_;
    std::string fifo_;
};

// Before, the open alone waited for ever for a writer.
TEST_F(FifoDir, NobodyWritingTimesOutAtTheDeadline) {
    const auto deadline = Clock::now() + 300ms;
    Result<std::string> read = readFileBefore(fifo_, 1024, deadline);
    EXPECT_GE(Clock::now(), deadline);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "read " + fifo_ + ": timed out");
}

TEST_F(FifoDir, WhatArrivesBeforeTheDeadlineIsRead) {
    // A writer that comes late but before the deadline: its text, not an
    // empty file (a FIFO opened without waiting reads as ended until then).
    std::thread writer = writeLater(200ms, "machine host login user\n");
    Result<std::string> read = readFileBefore(fifo_, 1024, Clock::now() + 2s);
    writer.join();
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, "machine host login user\n");

    // One that writes in time but does not end by the deadline.
    writer = writeLater(0ms, "partial", 1500ms);
    read = readFileBefore(fifo_, 1024, Clock::now() + 500ms);
    writer.join();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "read " + fifo_ + ": timed out");

    // Without a deadline the FIFO is waited on (a request list's producer).
    writer = writeLater(300ms, "<array/>");
    read = readFile(fifo_, 1024);
    writer.join();
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, "<array/>");
}

// A process substitution names a pipe that already delivers: read whole, as
// regular files and devices are, the size bound holding as without a deadline.
TEST_F(FifoDir, PipesFilesAndDevicesWithADeadline) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::write(ends[1], "-----BEGIN", 10), 10);
    ::close(ends[1]);
    const std::string substituted = "/dev/fd/" + std::to_string(ends[0]);
    Result<std::string> read = readFileBefore(substituted, 1024, Clock::now() + 2s);
    ::close(ends[0]);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, "-----BEGIN");

    const std::string regular = dir_ + "/netrc";
    {
        const int fd = ::open(regular.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::write(fd, "default", 7), 7);
        ::close(fd);
    }
    EXPECT_EQ(readFileBefore(regular, 1024, Clock::now() + 2s).value(), "default");
    read = readFileBefore(regular, 6, Clock::now() + 2s);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "read " + regular + ": larger than 6 bytes");
    ::unlink(regular.c_str());

    read = readFileBefore("/dev/zero", 1 << 20, Clock::now() + 2s);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "read /dev/zero: larger than 1 MiB");
    read = readFileBefore(dir_ + "/missing", 1024, Clock::now() + 2s);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "open " + dir_ + "/missing: No such file or directory");
}

}  // namespace
}  // namespace orvik
