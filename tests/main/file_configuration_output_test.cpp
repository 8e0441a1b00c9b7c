// Where a request list written by "-to-file-configuration" goes besides a
// file: the output streams a path can name through a descriptor, and what a
// run ended by a signal while it writes leaves behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace orvik::cli {
namespace {

using orvik::testing::entriesOf;
using orvik::testing::orvikCommand;
using orvik::testing::orvikShellCommand;
using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;
using orvik::testing::runProcess;
using orvik::testing::TempDir;

// The document written for "build.version", without the line feed that
// standard output ("-") gets after it.
std::string buildVersionDocument() {
    const ProcessResult written = runOrvik({"-to-file-configuration", "-", "build.version"});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_TRUE(written.out.ends_with("</plist>\n")) << written.out;
    return written.out.substr(0, written.out.size() - 1);
}

// Runs `words` (with "@PATH@" replaced) from python3 with its standard output
// on a socket: our own (PATH is /dev/stdout) or one only python3 holds (PATH
// is python3's /proc/PID/fd/N). What came through the socket is the result's
// standard output.
ProcessResult runWithSocket(bool ours, const std::vector<std::string>& words) {
    std::vector<std::string> command = {"python3", "-c",
                                        "import os, socket, subprocess, sys\n"
                                        "ours = sys.argv[1] == 'ours'\n"
                                        "a, b = socket.socketpair()\n"
                                        "path = '/dev/stdout' if ours else f'/proc/{os.getpid()}/fd/{a.fileno()}'\n"
                                        "cmd = [w.replace('@PATH@', path) for w in sys.argv[2:]]\n"
                                        "run = subprocess.run(cmd, stdout=a if ours else subprocess.DEVNULL,\n"
                                        "                     stderr=subprocess.PIPE)\n"
                                        "a.close()\n"
                                        "got = b''\n"
                                        "while chunk := b.recv(65536):\n"
                                        "    got += chunk\n"
                                        "sys.stdout.buffer.write(got)\n"
                                        "sys.stderr.buffer.write(run.stderr)\n"
                                        "sys.exit(run.returncode)\n",
                                        ours ? "ours" : "theirs"};
    for (const std::string& word : orvikCommand(words)) command.push_back(word);
    return runProcess(command);
}

// A path naming a descriptor whose link in /proc is no path ("pipe:[…]",
// "socket:[…]") names a stream that the list is written into as it is for a
// named FIFO. Before, each of these failed: "open /proc/PID/fd/pipe:[N]: No
// such file or directory".
TEST(FileConfigurationOutput, DescriptorNamesOfPipesAndSockets) {
    const std::string document = buildVersionDocument();
    const std::string orvik = orvikShellCommand();
    const std::vector<std::string> words = {"-verbose", "-to-file-configuration", "@PATH@", "build.version"};
    struct Case {
        std::string name;
        ProcessResult run;
        bool onStandardError = false;
    };
    const std::vector<Case> cases = {
        {"/dev/stdout, a pipe", runOrvik({"-verbose", "-to-file-configuration", "/dev/stdout", "build.version"})},
        {"/proc/self/fd/1, a pipe", runOrvik({"-to-file-configuration", "/proc/self/fd/1", "build.version"})},
        {"/dev/stderr, a pipe", runOrvik({"-to-file-configuration", "/dev/stderr", "build.version"}), true},
        {"/dev/fd/3 of a pipe",
         runProcess({"sh", "-c", orvik + " -verbose -to-file-configuration /dev/fd/3 build.version 3>&1"})},
        {"a shell's process substitution",
         runProcess({"bash", "-c", orvik + " -verbose -to-file-configuration >(cat) build.version"})},
        {"/dev/stdout, a socket", runWithSocket(true, words)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run.status, 0) << c.run.err;
        EXPECT_EQ(c.onStandardError ? c.run.err : c.run.out, document);
        if (!c.onStandardError) {
            EXPECT_EQ(c.run.err, "");
        }
    }

    // Another process's socket cannot be opened anew, and is not ours to
    // write through: the kernel's own answer.
    const ProcessResult theirs = runWithSocket(false, words);
    EXPECT_EQ(theirs.status, 1);
    EXPECT_EQ(theirs.out, "");
    EXPECT_NE(theirs.err.find(" file configuration: open /proc/"), std::string::npos) << theirs.err;
    EXPECT_TRUE(theirs.err.ends_with(": No such device or address\n")) << theirs.err;

    // A descriptor of a file in a directory names that file, which is
    // replaced as any other.
    const TempDir dir;
    const ProcessResult file = runProcess(
        {"sh", "-c", orvik + " -to-file-configuration /dev/fd/3 build.version 3>'" + dir / "list.plist" + "'"});
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(orvik::testing::contentOf(dir / "list.plist"), document);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"list.plist"});
}

void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// A binary request list of 2 MB whose XML form is about 900 MB: one request
// whose parameter "blob" is 900 nested one-element arrays around an array of
// a million references to one integer, each written 900 tabs deep. Writing
// it lasts long enough to be interrupted.
std::string deepWideList() {
    constexpr std::uint64_t kDepth = 900, kWidth = 1'000'000;
    const auto ref = [](std::uint64_t object) {
        std::string out;
        appendBigEndian(out, object, 2);
        return out;
    };
    const auto ascii = [](const std::string& text) { return static_cast<char>(0x50 | text.size()) + text; };
    // 0 the top array, 1 the request, 2-4 its keys and name, 5 its
    // parameters, 6 "blob", then the nested arrays, the wide one, the integer.
    constexpr std::uint64_t kFirst = 7, kWide = kFirst + kDepth, kLeaf = kWide + 1;
    std::vector<std::string> objects = {
        "\xA1" + ref(1),     "\xD2" + ref(2) + ref(3) + ref(5) + ref(4),
        ascii("parameters"), ascii("request"),
        ascii("r"),          "\xD1" + ref(6) + ref(kFirst),
        ascii("blob"),
    };
    for (std::uint64_t k = 0; k < kDepth; ++k) objects.push_back("\xA1" + ref(kFirst + k + 1));
    std::string wide = "\xAF\x12";
    appendBigEndian(wide, kWidth, 4);
    for (std::uint64_t k = 0; k < kWidth; ++k) wide += ref(kLeaf);
    objects.push_back(std::move(wide));
    objects.push_back(std::string("\x10\x01", 2));
    std::string list = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(list.size());
        list += object;
    }
    const std::uint64_t table = list.size();
    for (const std::uint64_t offset : offsets) appendBigEndian(list, offset, 4);
    list += std::string(6, '\0') + "\x04\x02";
    appendBigEndian(list, objects.size(), 8);
    appendBigEndian(list, 0, 8);
    appendBigEndian(list, table, 8);
    return list;
}

// Starts orvik with its outputs on /dev/null and the hang-up, interrupt and
// terminate signals at their usual effect (a test run in the background may
// have been started with SIGINT ignored).
pid_t startOrvik(const std::vector<std::string>& args) {
    const std::vector<std::string> command = orvikCommand(args);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

// Whether `dir` holds a name that starts with `prefix`.
bool holdsNameStartingWith(const std::string& dir, const std::string& prefix) {
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) found = found || std::string(entry->d_name).starts_with(prefix);
    ::closedir(listing);
    return found;
}

// A run ended by a signal while the list goes to its temporary file removes
// that file and ends by the same signal: the directory is left as it was
// found. Before, hundreds of MB stayed behind as ".requests.plist.XXXXXX".
TEST(FileConfigurationOutput, ASignalDuringTheWriteLeavesNoTemporaryFile) {
    const TempDir dir;
    const std::string list = dir.write("list.bplist", deepWideList());
    const std::string out = dir / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(::strsignal(sig));
        const pid_t pid =
            startOrvik({"-from-file-configuration", list, "-to-file-configuration", out + "/requests.plist"});
        ASSERT_GT(pid, 0);
        // Mid-write: once the temporary file is there.
        bool writing = false;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!writing && std::chrono::steady_clock::now() < deadline && ::waitpid(pid, &status, WNOHANG) == 0) {
            writing = holdsNameStartingWith(out, ".requests.plist.");
            if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(pid, writing ? sig : SIGKILL);
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(writing) << "the write was not seen under way";
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(entriesOf(out), std::vector<std::string>{});
        [[maybe_unused]] const int cleaned = std::system(("rm -f '" + out + "'/.requests.plist.*").c_str());
    }
}

}  // namespace
}  // namespace orvik::cli
