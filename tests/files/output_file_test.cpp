// Writing a whole output file: modes, missing directories, links, special
// files, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/output_file.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace orvik::files {
namespace {

using orvik::testing::contentOf;
using orvik::testing::entriesOf;
using orvik::testing::modeOf;
using orvik::testing::ProcessResult;
using orvik::testing::putFile;
using orvik::testing::runProcess;
using OutputDir = orvik::testing::TempDir;

TEST(OutputFile, OutputFileModesAndDirectories) {
    const OutputDir dir;
    const mode_t oldMask = ::umask(022);
    const std::string nested = dir / "one/two/list.plist";
    ASSERT_TRUE(writeOutputFile(nested, "first"));
    EXPECT_EQ(contentOf(nested), "first");
    EXPECT_EQ(modeOf(nested), 0600u);
    EXPECT_EQ(modeOf(dir / "one"), 0700u);
    EXPECT_EQ(modeOf(dir / "one/two"), 0700u);

    // Replacing keeps the mode, and leaves no temporary file behind.
    ASSERT_EQ(::chmod(nested.c_str(), 0640), 0);
    ASSERT_TRUE(writeOutputFile(nested, "2nd"));
    EXPECT_EQ(contentOf(nested), "2nd");
    EXPECT_EQ(modeOf(nested), 0640u);
    EXPECT_EQ(entriesOf(dir / "one/two"), std::vector<std::string>{"list.plist"});

    // The umask limits what is created.
    ::umask(077);
    ASSERT_TRUE(writeOutputFile(dir / "masked/x", "x"));
    EXPECT_EQ(modeOf(dir / "masked"), 0700u);
    ::umask(0266);
    ASSERT_TRUE(writeOutputFile(dir / "x", "x"));
    EXPECT_EQ(modeOf(dir / "x"), 0400u);
    ::umask(oldMask);

    // A plain name writes into the working directory.
    const std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const Result<void> relative = writeOutputFile("plain", "p");
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    ASSERT_TRUE(relative) << relative.error().message;
    EXPECT_EQ(contentOf(dir / "plain"), "p");
}

TEST(OutputFile, OutputThroughLinksAndSpecialFiles) {
    const OutputDir dir;
    putFile(dir / "target", "old content that is longer");
    ASSERT_EQ(::chmod((dir / "target").c_str(), 0604), 0);
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    ASSERT_TRUE(writeOutputFile(dir / "link", "new"));
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));  // the link stays a link
    EXPECT_EQ(contentOf(dir / "target"), "new");
    EXPECT_EQ(modeOf(dir / "target"), 0604u);

    // A dangling link creates its target.
    ASSERT_EQ(::symlink((dir / "fresh").c_str(), (dir / "dangling").c_str()), 0);
    ASSERT_TRUE(writeOutputFile(dir / "dangling", "fresh"));
    EXPECT_EQ(contentOf(dir / "fresh"), "fresh");

    EXPECT_TRUE(writeOutputFile("/dev/null", "nothing"));

    // A pipe is written directly, not replaced.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string fromPipe;
    std::thread reader([&] { fromPipe = contentOf(dir / "fifo"); });
    const Result<void> piped = writeOutputFile(dir / "fifo", "through the pipe");
    reader.join();
    ASSERT_TRUE(piped) << piped.error().message;
    EXPECT_EQ(fromPipe, "through the pipe");
    ASSERT_EQ(::stat((dir / "fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // Failures leave nothing behind.
    const std::vector<std::string> before = entriesOf(dir.path());
    ASSERT_EQ(::mkdir((dir / "adir").c_str(), 0700), 0);
    EXPECT_FALSE(writeOutputFile(dir / "adir", "x"));
    putFile(dir / "file", "f");
    const Result<void> underFile = writeOutputFile(dir / "file/sub/x", "x");
    ASSERT_FALSE(underFile);
    EXPECT_NE(underFile.error().message.find("mkdir"), std::string::npos) << underFile.error().message;
    EXPECT_EQ(contentOf(dir / "file"), "f");
}

// A descriptor's name whose link in /proc is no path ("pipe:[…]",
// "socket:[…]"): the stream itself is written, as a named FIFO is. Before,
// "open /proc/PID/fd/pipe:[N]: No such file or directory".
TEST(OutputFile, DescriptorNamesOfPipesAndSockets) {
    std::signal(SIGPIPE, SIG_IGN);
    int pipeEnds[2], socketEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketEnds), 0);
    const std::string pipeWriter = std::to_string(pipeEnds[1]);
    const std::string socketWriter = std::to_string(socketEnds[0]);
    struct Case {
        std::string path;
        int readEnd;
    };
    const std::vector<Case> cases = {
        {"/dev/fd/" + pipeWriter, pipeEnds[0]},
        {"/proc/self/fd/" + pipeWriter, pipeEnds[0]},
        {"/proc/" + std::to_string(::getpid()) + "/fd/" + pipeWriter, pipeEnds[0]},
        {"/dev/fd/" + socketWriter, socketEnds[1]},
        {"/proc/self/fd/" + socketWriter, socketEnds[1]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Result<void> written = writeOutputFile(c.path, "into " + c.path);
        ASSERT_TRUE(written) << written.error().message;
        char buffer[256] = {};
        const ssize_t n = ::read(c.readEnd, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "into " + c.path);
    }
    // Our descriptors stay open and as they were.
    EXPECT_EQ(::fcntl(pipeEnds[1], F_GETFD), FD_CLOEXEC);
    EXPECT_EQ(::fcntl(socketEnds[0], F_GETFD), FD_CLOEXEC);

    // A pipe nobody reads any more fails to be written; a descriptor of
    // something that is neither a file nor a stream fails to be opened.
    ::close(pipeEnds[0]);
    const Result<void> unread = writeOutputFile("/dev/fd/" + pipeWriter, "lost");
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error().message,
              "write /proc/" + std::to_string(::getpid()) + "/fd/" + pipeWriter + ": Broken pipe");
    const int counter = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(counter, 0);
    const Result<void> other = writeOutputFile("/dev/fd/" + std::to_string(counter), "x");
    EXPECT_FALSE(other);
    for (int fd : {pipeEnds[1], socketEnds[0], socketEnds[1], counter}) ::close(fd);
}

TEST(OutputFile, ReadOnlyDirectoryFallsBackToWritingInPlace) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const OutputDir dir;
    putFile(dir / "list.plist", "old");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    const Result<void> written = writeOutputFile(dir / "list.plist", "new");
    const Result<void> fresh = writeOutputFile(dir / "new.plist", "new");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(contentOf(dir / "list.plist"), "new");
    EXPECT_FALSE(fresh);
}

}  // namespace
}  // namespace orvik::files
