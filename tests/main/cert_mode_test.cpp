// "-cert-create": the container's DER alone on standard output, or a failure's
// bare text on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cert/openssl_cli.h"
#include "support/run_process.h"
#include "support/terminal_pty.h"
#include "test_paths.h"

namespace orvik::cli {
namespace {

using orvik::testing::asn1parse;
using orvik::testing::openssl;
using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;

// Whether openssl opens the container with the password, MAC and decryption alike.
bool opensWith(const std::string& container, const std::string& password) {
    const ProcessResult run = openssl({"pkcs12", "-legacy", "-noenc", "-passin", "pass:" + password}, container);
    return run.status == 0 && run.out.find("-----BEGIN PRIVATE KEY-----") != std::string::npos &&
           run.out.find("-----BEGIN CERTIFICATE-----") != std::string::npos;
}

TEST(CertCreateMode, WritesTheContainerAndNothingElse) {
    const ProcessResult run = runOrvik({"-cert-create"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // One DER value that spans the whole output: no line feed after it.
    const auto lines = asn1parse(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(static_cast<std::size_t>(lines[0].headerLength + lines[0].length), run.out.size());
    EXPECT_EQ(lines[1].text, "1 INTEGER 03");
    EXPECT_TRUE(opensWith(run.out, "wokra58"));
}

TEST(CertCreateMode, PasswordOptionProtectsTheContainer) {
    const ProcessResult run = runOrvik({"-cert-create", "-cert-password", "k3y-\xC3\xA9t\xC3\xA9"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(opensWith(run.out, "k3y-\xC3\xA9t\xC3\xA9"));
    EXPECT_FALSE(opensWith(run.out, "wokra58"));
}

TEST(CertCreateMode, FailureIsBareTextOnStandardError) {
    const ProcessResult run = runOrvik({"-cert-create", "-cert-password", "\xF0\x9F\x94\x91"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "pkcs12: string contains characters that cannot be encoded in UCS-2");
}

// Runs "orvik -cert-create" with standard output on `outFd` and standard
// error on a pipe; returns the exit status and fills `err`.
int runCertCreateWithOutput(int outFd, std::string& err) {
    int errPipe[2];
    if (::pipe(errPipe) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[1]);
    std::vector<std::string> args;
    for (std::string word; const char c : std::string(orvik::testing::kOrvikLauncher) + " ") {
        if (c != ' ') {
            word += c;
            continue;
        }
        if (!word.empty()) args.push_back(word);
        word.clear();
    }
    args.push_back(orvik::testing::kOrvikBinary);
    args.push_back("-cert-create");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(errPipe[0]);
        return -1;
    }
    char buffer[512];
    ssize_t n;
    while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0) err.append(buffer, static_cast<std::size_t>(n));
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CertCreateMode, RefusesATerminalAsStandardOutput) {
    orvik::testing::Pty pty;
    ASSERT_TRUE(pty.ok());
    std::string err;
    EXPECT_EQ(runCertCreateWithOutput(pty.slave, err), 1);
    EXPECT_EQ(err,
              "refusing to write a binary PKCS#12 container to a terminal: "
              "redirect standard output to a file or a pipe\n");
    EXPECT_EQ(pty.shown(), "");
}

TEST(CertCreateMode, WritesTheContainerToAFile) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::string err;
    EXPECT_EQ(runCertCreateWithOutput(::fileno(file), err), 0) << err;
    EXPECT_EQ(err, "");
    std::string container;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) container += static_cast<char>(c);
    std::fclose(file);
    EXPECT_TRUE(opensWith(container, "wokra58"));
}

}  // namespace
}  // namespace orvik::cli
