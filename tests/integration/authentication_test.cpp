// Logging in with the built program against the development daemon:
// credentials from netrc and from a real terminal, interrupted prompts,
// information items and client certificates.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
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

// Runs the built program against a development daemon that the fixture owns and judges each run by
// its exit status, its output and its log lines. A test first fills in `config`, then calls
// `start()`, and only after that asks for `url()` or `host()`, because the port is not known
// earlier. Runs with piped or no input go through `runOrvik`, while those that must see a terminal
// go through `TerminalRun`, which plays the user on the other side of a pseudo-terminal. Paths
// recorded in `files_` are removed in `TearDown`; key directories are removed by the tests that
// make them.
class Login : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep paths apart when several tests run at the same
        // time. In process 4711 the netrc file of a test X ends in `orvik_login_4711_X.netrc`.
        base_ = ::testing::TempDir() + "orvik_login_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The real
        // number comes from `tcpPort()` once the server has started.
        config.tcp = "127.0.0.1:0";
    }
    void TearDown() override {
        // The result is ignored, so a path that is already gone does no harm. `std::remove` cannot
        // delete a directory that still has entries, which is why key directories are not listed
        // here.
        for (const std::string& path : files_) std::remove(path.c_str());
    }
    void start() {
        // The server is built from `config` here, so settings have to be made before this call.
        server = std::make_unique<zund_dev::Server>(config);
        auto started = server->start();
        ASSERT_TRUE(started) << started.error().message;
    }
    // Dereferences `server`, so `start()` must have run.
    std::string host() const { return "127.0.0.1:" + std::to_string(server->tcpPort()); }
    std::string url(const std::string& userinfo = "") const { return "zun://" + userinfo + host(); }
    std::string file(const std::string& name, const std::string& content) {
        const std::string path = base_ + "." + name;
        // The stream is a temporary, closed at the end of the statement, so the content is written
        // out before a child process is given the path.
        std::ofstream(path) << content;
        files_.push_back(path);
        return path;
    }
    // The message of each log line, without date and time.
    static std::vector<std::string> messages(const std::string& err) {
        std::vector<std::string> out;
        std::istringstream lines(err);
        // The prefix is taken to be 20 characters wide. A line of 20 characters or fewer is kept
        // whole, since it cannot hold both the prefix and a message.
        for (std::string line; std::getline(lines, line);) out.push_back(line.size() > 20 ? line.substr(20) : line);
        return out;
    }

    // One login at the terminal, both prompts answered.
    void promptAtTheTerminal(const std::string& err, bool nonBlocking);

    std::string base_;
    std::vector<std::string> files_;
    zund_dev::Config config;
    // Declared after `config` and therefore destroyed before it. It is null until `start()`.
    std::unique_ptr<zund_dev::Server> server;
};

TEST_F(Login, NetrcCredentialsReplaceThoseOfTheUrl) {
    // These differ from the URL's alice:urlpass and from both "wrong" entries, so a successful
    // login shows which netrc entry was taken.
    config.user = "net";
    config.password = "n3t";
    start();
    // The host without its port is another machine; the first exact match wins.
    const std::string netrc = file("netrc",
                                   "machine 127.0.0.1 login wrong password wrong\n"
                                   "# for the test daemon\nmachine " +
                                       host() +
                                       "\n\tlogin net\n\tpassword n3t\n"
                                       "machine " +
                                       host() + " login wrong password wrong\n");
    ProcessResult run =
        runOrvik({"-verbose", "-netrc", netrc, "-url", url("alice:urlpass@"), "-format", "json", "test.secret"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\"classified\"\n");
    const auto lines = messages(run.err);
    const std::vector<std::string> expected = {
        "using authentication from url; see RFC 2396 why this is not recommended. use -netrc",
        "searching netrc for machine: " + host(),
        "using credentials from netrc file: " + netrc,
    };
    // The lines are looked for one by one, so their order and other log lines between them do not
    // matter.
    for (const std::string& line : expected) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << run.err;
    }
    // No secret reaches either stream.
    for (const char* secret : {"n3t", "urlpass"}) {
        EXPECT_EQ(run.err.find(secret), std::string::npos) << secret;
        EXPECT_EQ(run.out.find(secret), std::string::npos) << secret;
    }
}

TEST_F(Login, NetrcFallsBackToDefaultAndFailsOnBadFiles) {
    start();
    // The machine entry lacks the port and so does not match the host, which leaves the default
    // entry to supply the login.
    const std::string withDefault = file("default", "machine 127.0.0.1 login x\ndefault login user password secret\n");
    ProcessResult run = runOrvik({"-netrc", withDefault, "-url", url(), "-format", "json", "test.secret"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\"classified\"\n");

    const std::string bad = file("bad", "default login a\nmachine b\n");
    run = runOrvik({"-verbose", "-netrc", bad, "-url", url(), "test.secret"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const auto lines = messages(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "invalid netrc file at \"" + bad + "\": line 2: default token must appear after all machine tokens");
}

TEST_F(Login, InformationItemsAreShown) {
    // The first two entries are shown without being answered. The empty one adds no line to the
    // output, so a single "Welcome" line comes before the value. The login and password prompts
    // are answered from the URL and do not appear.
    config.prompts = {{2, "Welcome", -1}, {2, "", -1}, {1, "login:", 1}, {1, "Password:", 0}};
    start();
    ProcessResult run = runOrvik({"-url", url("user:secret@"), "-format", "json", "test.secret"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Welcome\n\"classified\"\n");
}

TEST_F(Login, CertificateMethodNeedsAPresentedCertificate) {
    config.methods = {"PAM", "certificate"};
    config.askClientCertificate = true;
    start();
    const std::string dir = base_ + ".keys";
    // Registered before the key exists, so that the private key is removed even if an assertion
    // ends the test before the directory is deleted.
    files_.push_back(dir + "/a.key");
    // Makes two independent pairs, a and b, so that a.crt can later be combined with a key that
    // does not belong to it. `set -e` turns a failing step into a non-zero status for the
    // assertion below.
    const std::string script = "set -e; mkdir -p '" + dir + "'; cd '" + dir +
                               "'; for n in a b; do openssl ecparam -name prime256v1 -genkey -noout -out $n.key;"
                               " openssl req -new -x509 -key $n.key -out $n.crt -days 2 -subj /CN=$n; done 2>/dev/null";
    ASSERT_EQ(std::system(script.c_str()), 0);

    ProcessResult run = runOrvik({"-verbose", "-client-certificate", dir + "/a.crt", "-client-key", dir + "/a.key",
                                  "-url", url(), "-format", "json", "test.secret"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\"classified\"\n");
    auto lines = messages(run.err);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "providing client certificate"), lines.end()) << run.err;

    // Only one of the two paths: no certificate, so the daemon refuses.
    run = runOrvik({"-verbose", "-client-certificate", dir + "/a.crt", "-url", url(), "test.secret"});
    EXPECT_EQ(run.status, 1);
    lines = messages(run.err);
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "providing client certificate"), lines.end());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "authentication failed: malformed auth reply");

    // A key of another pair ends the run during the handshake.
    run = runOrvik({"-verbose", "-client-certificate", dir + "/a.crt", "-client-key", dir + "/b.key", "-url", url(),
                    "build.version"});
    EXPECT_EQ(run.status, 1);
    lines = messages(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "invalid client certificate: private key does not match public key");
    // The result is taken into a variable because `std::system` may be declared to warn when its
    // result is dropped. A failed removal does not fail the test.
    [[maybe_unused]] const int removed = std::system(("rm -rf '" + dir + "'").c_str());
}

// A daemon that is not the pinned one and asks for a client certificate:
// the run ends in the handshake, before ours is offered (the daemon's log
// shows no client certificate arriving).
TEST_F(Login, ImpostorNeverReceivesTheClientCertificate) {
    const std::string dir = base_ + ".pin";
    // pin.crt is made from a fresh key that the daemon is not given, so the pin cannot match what
    // the daemon presents. The pair a is valid, so nothing but the failed pin keeps it from being
    // offered.
    const std::string script = "set -e; mkdir -p '" + dir + "'; cd '" + dir +
                               "'; openssl ecparam -name prime256v1 -genkey -noout -out a.key;"
                               " openssl req -new -x509 -key a.key -out a.crt -days 2 -subj /CN=a;"
                               " openssl ecparam -name prime256v1 -genkey -noout -out pin.key;"
                               " openssl req -new -x509 -key pin.key -out pin.crt -days 2 -subj /CN=pin 2>/dev/null";
    ASSERT_EQ(std::system(script.c_str()), 0);
    // Without this request a client would have no reason to send a certificate, and its absence
    // from the log would prove nothing.
    config.askClientCertificate = true;
    config.logFile = base_ + ".log";
    files_.push_back(config.logFile);
    // Clears a leftover log, so that what is read below comes from this run.
    std::remove(config.logFile.c_str());
    start();
    const ProcessResult run = runOrvik({"-verbose", "-server-certificate", dir + "/pin.crt", "-client-certificate",
                                        dir + "/a.crt", "-client-key", dir + "/a.key", "-url", url(), "build.version"});
    EXPECT_EQ(run.status, 1);
    const auto lines = messages(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "invalid connection: server certificate does not match " + dir + "/pin.crt");
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "providing client certificate"), lines.end()) << run.err;
    server.reset();  // the log is complete
    std::ifstream in(config.logFile);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_EQ(log.str().find("clientCertificate"), std::string::npos) << log.str();
    // Guards the check before it: a missing or empty log would also contain no
    // "clientCertificate", but it fails here.
    EXPECT_NE(log.str().find("handshake failed"), std::string::npos) << log.str();
    [[maybe_unused]] const int removed = std::system(("rm -rf '" + dir + "'").c_str());
}

// The program on a pseudo-terminal: standard input and output are the
// terminal, standard error a file.
class TerminalRun {
public:
    // `nonBlocking`: the terminal's description in non-blocking mode, as a
    // program sharing the terminal may leave it.
    TerminalRun(std::vector<std::string> args, const std::string& errFile, bool nonBlocking = false) {
        // `O_NOCTTY` keeps this terminal from becoming the controlling terminal of the test
        // process itself.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        // Returning early leaves `pid_` at -1, so `started()` reports the failure; the destructor
        // still closes a master that was opened.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const std::string slaveName = ::ptsname(master_);
        args.insert(args.begin(), ORVIK_BINARY);
        // The pointers refer into the strings of `args`, which must not change from here on. The
        // list is built before the fork, so the child has no memory to allocate between fork and
        // exec.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            // After `setsid` the child has no controlling terminal. Opening the slave without
            // `O_NOCTTY` makes it the controlling one on Linux, as in a real login session.
            const int slave = ::open(slaveName.c_str(), O_RDWR);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // `_exit` skips the exit handlers and stream buffers copied from the test process,
            // which would otherwise run or be flushed twice. Status 127 then shows up in
            // `finish()`.
            if (slave < 0 || err < 0) ::_exit(127);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(err, 2);
            // The flag belongs to the open file description, which descriptors 0 and 1 share after
            // `dup2`, so input and output both become non-blocking.
            if (nonBlocking) ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
            ::close(master_);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~TerminalRun() {
        // Once `finish()` has reaped the child, its process id may belong to another process and
        // must not be signalled.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }

    // Tells that the fork succeeded. A failed exec shows later, as exit status 127.
    bool started() const { return pid_ > 0; }

    // Reads what the terminal shows until `text` has appeared (bounded).
    bool waitFor(const std::string& text) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // Searches everything shown so far, so text that arrived during an earlier call is found
        // at once. Reading in slices of 100 ms lets the deadline be checked even when the terminal
        // stays silent.
        while (shown_.find(text) == std::string::npos) {
            if (Clock::now() > deadline || !readSome(100)) return false;
        }
        return true;
    }
    // Waits until the terminal's echo is in the wanted state, for about 10 s if nothing arrives:
    // 1000 rounds of up to 10 ms. The settings are read through the master, which on Linux reports
    // those of the slave. Reading in between keeps the program from blocking on a full terminal.
    bool waitForEcho(bool on) {
        for (int i = 0; i < 1000; ++i) {
            termios settings{};
            if (::tcgetattr(master_, &settings) == 0 && ((settings.c_lflag & ECHO) != 0) == on) return true;
            readSome(10);
        }
        return false;
    }
    // What is written to the master reaches the program as keyboard input. While echo is on, the
    // terminal also sends it back, so it turns up in `shown()`.
    void type(const std::string& text) { [[maybe_unused]] auto n = ::write(master_, text.data(), text.size()); }
    // The state at this moment, without waiting. It can still be asked after the program has
    // ended, because the open master keeps the terminal alive.
    bool echoOn() const {
        termios settings{};
        ::tcgetattr(master_, &settings);
        return (settings.c_lflag & ECHO) != 0;
    }
    // Sends the signal straight to the program, not as a key typed at the terminal.
    void signal(int sig) { ::kill(pid_, sig); }

    // Waits for the end; the raw wait status.
    int finish() {
        // The output is drained while waiting, because a program blocked on a full terminal could
        // not exit.
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) readSome(50);
        reaped_ = true;
        // Collects what was still buffered when the program ended. With a timeout of 0, `readSome`
        // returns false as soon as nothing is ready, which ends the loop.
        while (readSome(0)) {
        }
        return status;
    }
    const std::string& shown() const { return shown_; }

private:
    // The result means "go on", not "something was read". If nothing arrives, `readSome(100)`
    // returns true so that a caller can try again, while `readSome(0)` returns false. A failed
    // read or end of file returns false; Linux reports such an error once the slave side is
    // closed.
    bool readSome(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return timeoutMs > 0;
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        shown_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    // Everything read from the master so far, the echo of typed text included.
    std::string shown_;
};

TEST_F(Login, PromptsAtTheTerminalHideThePassword) {
    start();
    // Created here so that `TearDown` removes it. Both rounds can share it, since the child
    // truncates it on opening.
    const std::string err = file("err", "");
    // A non-blocking terminal made both prompts fail at once, before anything was typed.
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        promptAtTheTerminal(err, nonBlocking);
    }
}

// Both prompts echoed, answered from a pipe that a caller left non-blocking
// and fills only later: the answers are waited for, where the first prompt
// failed at once before.
TEST_F(Login, PromptsWaitForANonBlockingStandardInput) {
    config.prompts = {{1, "login:", 1}, {1, "Password:", 1}};
    start();
    using namespace std::chrono_literals;
    // The feed asks for a non-blocking pipe that is filled after 300 ms, so the first prompt finds
    // no input yet.
    const ProcessResult run = runOrvik({"-verbose", "-url", url(), "-format", "json", "test.secret"}, "user\nsecret\n",
                                       orvik::testing::InputFeed{true, 300ms});
    EXPECT_EQ(run.status, 0) << run.err;
    // The prompts follow each other directly, because no terminal is there to echo the answers or
    // their line ends.
    EXPECT_EQ(run.out, "login:Password:\"classified\"\n");
}

void Login::promptAtTheTerminal(const std::string& err, bool nonBlocking) {
    TerminalRun run({"-url", url(), "-format", "json", "test.secret"}, err, nonBlocking);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("login:")) << run.shown();
    run.type("user\n");
    ASSERT_TRUE(run.waitFor("Password:")) << run.shown();
    // The prompt's text alone does not show that echo is already off. Typing sooner could make the
    // terminal show the password and fail the check below.
    ASSERT_TRUE(run.waitForEcho(false));
    run.type("secret\n");
    const int status = run.finish();
    ASSERT_TRUE(WIFEXITED(status)) << run.shown();
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.shown();
    EXPECT_NE(run.shown().find("login:user"), std::string::npos) << run.shown();  // echoed by the terminal
    // Standard error goes to a file, so the word could get here only by echo or by the program
    // printing it to the terminal.
    EXPECT_EQ(run.shown().find("secret"), std::string::npos) << run.shown();
    EXPECT_NE(run.shown().find("\"classified\""), std::string::npos) << run.shown();
    // The program has ended by now, so this is the state it leaves to the user's shell.
    EXPECT_TRUE(run.echoOn());
}

TEST_F(Login, InterruptedPasswordPromptRestoresTheTerminal) {
    start();
    const std::string err = file("err", "");
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        TerminalRun run({"-url", url(), "test.secret"}, err);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitFor("login:")) << run.shown();
        run.type("user\n");
        // The signal must arrive while echo is off; sent earlier, it would find nothing to
        // restore.
        ASSERT_TRUE(run.waitForEcho(false)) << run.shown();
        run.signal(sig);
        const int status = run.finish();
        // The program has to die of the signal itself, not exit with a status of its own, so that
        // a calling shell sees an interruption.
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), sig);
        }
        EXPECT_TRUE(run.echoOn());
    }
}

// A FIFO that nobody writes, named as a file the run reads: the run ends
// with that file's failure after the limit (the handshake's, which the pinned
// and the client certificate are read within; the same 10 s for the netrc
// file), where it used to wait for ever. The three runs wait side by side.
TEST_F(Login, NamedFilesThatNeverArriveTimeOut) {
    config.askClientCertificate = true;
    start();
    const std::string fifo = base_ + ".fifo";
    // `mkfifo` fails if the path exists, so a leftover is removed first.
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    files_.push_back(fifo);
    struct Case {
        std::vector<std::string> args;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {{"-server-certificate", fifo}, "invalid connection: cannot read server certificate " + fifo + ": timed out"},
        {{"-client-certificate", fifo, "-client-key", fifo},
         "invalid client certificate: read " + fifo + ": timed out"},
        {{"-netrc", fifo, "-authenticate-on-connect"},
         "invalid netrc file at \"" + fifo + "\": read " + fifo + ": timed out"},
    };
    struct Run {
        ProcessResult result;
        Clock::duration waited{};
    };
    // Futures from `std::async` wait for their thread when destroyed, so a failed assertion below
    // does not leave runs going on behind the test.
    std::vector<std::future<Run>> runs;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-verbose", "-url", url()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("build.version");
        // `std::launch::async` is needed for the runs to overlap; deferred ones would start one
        // after another in `get()`. `args` is captured by copy because the original ends with the
        // loop round.
        runs.push_back(std::async(std::launch::async, [args] {
            const auto begin = Clock::now();
            Run run{runOrvik(args), {}};
            // Measured inside the thread, so the order in which the results are fetched below does
            // not lengthen the time.
            run.waited = Clock::now() - begin;
            return run;
        }));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].args.front());
        const Run run = runs[i].get();
        EXPECT_EQ(run.result.status, 1);
        EXPECT_EQ(run.result.out, "");
        const auto lines = messages(run.result.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), cases[i].failure);
        // The lower bound, one second under the 10 s limit, shows that the run really waited and
        // did not fail at once. The upper bound leaves room for a slow machine.
        EXPECT_GE(run.waited, std::chrono::seconds(9));
        EXPECT_LT(run.waited, std::chrono::seconds(30));
    }
}

// The same options naming pipes that deliver at once (process substitution,
// as keys are passed without a file on disk), and a FIFO whose writer comes
// a moment later: read as the files they stand for.
TEST_F(Login, NamedFilesOnPipesAreRead) {
    config.askClientCertificate = true;
    // The daemon writes its certificate to this path, so the pin given below is the one it
    // presents.
    config.writeCert = base_ + ".pin";
    files_.push_back(config.writeCert);
    start();
    const std::string dir = base_ + ".keys";
    const std::string script = "set -e; mkdir -p '" + dir + "'; cd '" + dir +
                               "'; openssl ecparam -name prime256v1 -genkey -noout -out a.key;"
                               " openssl req -new -x509 -key a.key -out a.crt -days 2 -subj /CN=a 2>/dev/null";
    ASSERT_EQ(std::system(script.c_str()), 0);
    // `<(…)` hands the program the name of a pipe in place of a file. This is bash syntax, so the
    // command is run by bash and not by `sh`.
    const std::string command = "exec " + orvik::testing::orvikShellCommand() + " -verbose -url '" + url() +
                                "' -server-certificate <(cat '" + config.writeCert + "') -client-certificate <(cat '" +
                                dir + "/a.crt') -client-key <(cat '" + dir +
                                "/a.key') -netrc <(printf 'default login user password secret\\n')"
                                " -authenticate-on-connect -format json test.secret";
    ProcessResult run = orvik::testing::runProcess({"bash", "-c", command});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\"classified\"\n");
    auto lines = messages(run.err);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "providing client certificate"), lines.end()) << run.err;

    const std::string fifo = base_ + ".fifo";
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    files_.push_back(fifo);
    // Opening a FIFO for writing waits for a reader, and the temporary stream closes at the end of
    // its statement, which gives the program its end of file. `fifo` may be captured by reference
    // because the thread is joined before the test ends.
    std::thread writer([&fifo] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ofstream(fifo) << "default login user password secret\n";
    });
    run = runOrvik(
        {"-verbose", "-url", url(), "-netrc", fifo, "-authenticate-on-connect", "-format", "json", "test.secret"});
    writer.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\"classified\"\n");
    [[maybe_unused]] const int removed = std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
