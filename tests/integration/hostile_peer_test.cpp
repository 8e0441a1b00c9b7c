// The built program against daemons and endpoints that misbehave on purpose:
// texts full of terminal controls, a flood of requests while the user sits at
// a prompt, a handshake or a connect that never completes; and what the
// process shows of itself while a prompt waits (signal masks, dumpability).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "zund-dev/server.h"

namespace {

using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class HostilePeer : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = ::testing::TempDir() + "orvik_hostile_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        config.tcp = "127.0.0.1:0";
    }
    void start() {
        server = std::make_unique<zund_dev::Server>(config);
        auto started = server->start();
        ASSERT_TRUE(started) << started.error().message;
    }
    std::string url(const std::string& userinfo = "") const {
        return "zun://" + userinfo + "127.0.0.1:" + std::to_string(server->tcpPort());
    }

    std::string base_;
    zund_dev::Config config;
    std::unique_ptr<zund_dev::Server> server;
};

// The program with a pipe on standard input that stays open until answered,
// standard output read on demand and standard error in a file; optionally
// under another user id.
class PromptRun {
public:
    PromptRun(std::vector<std::string> args, const std::string& errFile, uid_t user = 0) {
        std::vector<std::string> command = orvik::testing::orvikCommand(std::move(args));
        std::vector<char*> argv;
        for (auto& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (err < 0 || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
            if (user != 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~PromptRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
    }

    pid_t pid() const { return pid_; }

    // Reads standard output until `text` has appeared (at most 10 seconds).
    bool waitFor(const std::string& text) {
        const auto deadline = Clock::now() + 10s;
        while (out_.find(text) == std::string::npos) {
            if (Clock::now() > deadline || !readSome(100)) return false;
        }
        return true;
    }

    void answer(const std::string& line) {
        [[maybe_unused]] auto written = ::write(input_, line.data(), line.size());
        ::close(input_);
        input_ = -1;
    }

    struct End {
        int status = -1;  // exit status; 128 + signal when killed
        long peakKiB = 0;
        std::string out;
    };
    End finish() {
        End end;
        while (readSome(100)) {
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid_, &status, 0, &usage);
        reaped_ = true;
        end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        end.peakKiB = usage.ru_maxrss;
        end.out = out_;
        return end;
    }

private:
    // False at the end of output.
    bool readSome(int timeoutMs) {
        pollfd p{output_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) == 0) return true;
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) return false;
        out_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool reaped_ = false;
    std::string out_;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last log line's message, without date and time.
std::string lastLogMessage(const std::string& err) {
    std::string line;
    std::istringstream lines(err);
    for (std::string next; std::getline(lines, next);) line = next;
    return line.size() > 20 ? line.substr(20) : line;
}

TEST_F(HostilePeer, DaemonTextsReachTheTerminalWithoutTheirControls) {
    // Retitle the window, clear the screen, overwrite the line, reorder text;
    // readable text, also beyond ASCII, stays as it is.
    config.prompts = {{2,
                       "\x1b]0;owned\x07Willkommen, Jürgen\x1b[2J\r\xc2\x9b"
                       "1A\u202eend",
                       -1},
                      {1, "login:", 1},
                      {1, "Password:", 0}};
    start();
    ProcessResult run = runOrvik({"-url", url("user:secret@"), "-format", "json", "test.secret"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\\x1b]0;owned\\aWillkommen, Jürgen\\x1b[2J\\r\\u009b1A\\u202eend\n\"classified\"\n");

    config.prompts = {{3, "\x1b[31mAccount locked\x1b[0m", -1}};
    server.reset();
    start();
    run = runOrvik({"-url", url("user:secret@"), "test.secret"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "\\x1b[31mAccount locked\\x1b[0m\n");
}

// While the user has not answered a prompt, the daemon sends 512 requests of
// 1 MiB. The program stops reading once a little is held: the daemon gets
// only as far as the connection's buffers, and memory stays small.
TEST_F(HostilePeer, FloodWhileThePromptWaitsIsHeldBack) {
    config.prompts = {{1, "login:", 1}};
    config.floodDuringLogin = 512;
    start();
    const std::string err = base_ + ".err";
    PromptRun run({"-verbose", "-url", url(), "test.secret"}, err);
    ASSERT_TRUE(run.waitFor("login:")) << fileText(err);
    // Let the flood run until it stalls or is complete.
    std::uint64_t sent = 0;
    for (int quiet = 0; quiet < 10 && sent < 512ull * 1024 * 1024;) {
        std::this_thread::sleep_for(100ms);
        const std::uint64_t now = server->floodBytesSent();
        quiet = now == sent ? quiet + 1 : 0;
        sent = now;
    }
    run.answer("user\n");
    const PromptRun::End end = run.finish();
    EXPECT_LT(server->floodBytesSent(), 64ull * 1024 * 1024);
    if (orvik::testing::kPeakMemoryMeaningful) {
        EXPECT_LT(end.peakKiB, 128 * 1024);
    }
    // The conversation then meets a request that is no part of it.
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(lastLogMessage(fileText(err)), "authentication failed: malformed auth reply");
    std::remove(err.c_str());
}

// Whether another user can run the program: the file and every folder above
// it are open to others (a checkout in a private folder, as mktemp -d makes
// them, is not).
bool othersCanRun(std::string path) {
    while (!path.empty()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0) break;
        path.resize(slash);
    }
    return true;
}

// The threads and the dumpability of the process while a prompt waits.
TEST_F(HostilePeer, WhileAPromptWaits) {
    config.prompts = {{1, "login:", 1}};
    start();
    const std::string err = base_ + ".err";
    // As another user, the owner of the files in /proc/PID shows whether the
    // process can be dumped (and attached to): root owns them while it cannot.
    const bool asNobody = ::geteuid() == 0 && othersCanRun(orvik::testing::orvikCommand({})[0]);
    const uid_t nobody = 65534;
    PromptRun run({"-url", url(), "test.secret"}, err, asNobody ? nobody : 0);
    ASSERT_TRUE(run.waitFor("login:")) << fileText(err);

    // The connection needs no thread of its own. Should any other thread
    // run, it keeps HUP, INT, QUIT, TERM and TSTP blocked, so the handler
    // that restores the terminal runs on the thread that installed it.
    const std::string tasks = "/proc/" + std::to_string(run.pid()) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    ASSERT_NE(dir, nullptr);
    int threads = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string tid = entry->d_name;
        if (tid == "." || tid == "..") continue;
        ++threads;
        if (tid == std::to_string(run.pid())) continue;
        std::string blocked;
        std::istringstream status(fileText(tasks + "/" + tid + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) == 0) blocked = line.substr(7);
        }
        const unsigned long long mask = std::stoull(blocked, nullptr, 16);
        EXPECT_EQ(mask & 0x80007ull, 0x80007ull) << "thread " << tid << " blocks " << blocked;
    }
    ::closedir(dir);
    EXPECT_EQ(threads, 1);

    if (asNobody) {
        struct stat info {};
        ASSERT_EQ(::stat(("/proc/" + std::to_string(run.pid()) + "/status").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u) << "the process can be dumped while it holds a secret";
    }
    run.answer("user\n");
    run.finish();
    std::remove(err.c_str());
}

// A listening socket nobody serves: the kernel completes the connection, the
// handshake then waits for an answer that never comes.
TEST_F(HostilePeer, HandshakeThatNeverCompletesTimesOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string target = "zun://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    const auto begin = Clock::now();
    ProcessResult run = runOrvik({"-verbose", "-url", target, "build.version"});
    EXPECT_GE(Clock::now() - begin, 9s);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lastLogMessage(run.err), "invalid connection: tls handshake: timed out");
    ::close(listener);
}

// A listening socket whose queue is full: the kernel drops further
// connection requests, so a connect waits until it is given up on.
TEST_F(HostilePeer, ConnectThatNeverCompletesTimesOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    const auto begin = Clock::now();
    ProcessResult run = runOrvik({"-verbose", "-url", "zun://" + host, "build.version"});
    const auto waited = Clock::now() - begin;
    EXPECT_GE(waited, 9s);
    EXPECT_LT(waited, 30s);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lastLogMessage(run.err), "invalid connection: dial tcp " + host + ": timed out");
    ::close(filler);
    ::close(listener);
}

// The same on a Unix socket: while the queue is full and nobody accepts, a
// blocking connect would wait for ever.
TEST_F(HostilePeer, UnixConnectToAFullQueueTimesOut) {
    const std::string path = base_ + ".sock";
    std::remove(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> fillers;  // connected until the queue takes no more
    for (int i = 0; i < 8; ++i) {
        const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const bool queued = ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        fillers.push_back(filler);
        if (!queued) break;
    }
    ASSERT_EQ(errno, EAGAIN) << "the listener's queue never filled up";

    const auto begin = Clock::now();
    ProcessResult run = runOrvik({"-verbose", "-url", path, "build.version"});
    const auto waited = Clock::now() - begin;
    EXPECT_GE(waited, 9s);
    EXPECT_LT(waited, 30s);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lastLogMessage(run.err), "invalid connection: dial unix " + path + ": timed out");
    for (int fd : fillers) ::close(fd);
    ::close(listener);
    std::remove(path.c_str());
}

// A daemon that never ends the login conversation: answered from the URL's
// credentials it would take the password again and again, as fast as the
// connection goes. 32 rounds are answered, a 33rd ends the run.
TEST_F(HostilePeer, EndlessConversationIsCutOff) {
    config.prompts = {{1, "Password:", 0}};
    config.logFile = base_ + ".log";
    struct Case {
        int askAgain;
        int status;
        std::size_t answersSent;
    };
    const std::vector<Case> cases = {
        {31, 0, 32},  // 32 rounds: the most an honest daemon could want
        {32, 1, 32},  // a 33rd
        {-1, 1, 32},  // for ever
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.askAgain);
        config.askAgain = c.askAgain;
        std::remove(config.logFile.c_str());
        server.reset();
        start();
        ProcessResult run = runOrvik({"-verbose", "-url", url("user:secret@"), "-format", "json", "test.secret"});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            EXPECT_EQ(lastLogMessage(run.err), "authentication failed: malformed auth reply");
        } else {
            EXPECT_EQ(run.out, "\"classified\"\n");
        }
        server.reset();  // the log is complete
        const std::string log = fileText(config.logFile);
        std::size_t answers = 0;
        for (auto at = log.find("\"authenticator.converse\""); at != std::string::npos;
             at = log.find("\"authenticator.converse\"", at + 1)) {
            ++answers;
        }
        EXPECT_EQ(answers, c.answersSent);
    }
    std::remove(config.logFile.c_str());
}

}  // namespace
