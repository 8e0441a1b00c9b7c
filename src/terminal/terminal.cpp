#include "terminal/terminal.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include "base/background_thread.h"
#include "base/io.h"
#include "base/wipe.h"

namespace orvik::terminal {

namespace {

// Adds one byte to a line that may hold a secret. The buffer is grown by
// hand so that no copy of what was typed is left behind in freed memory.
void appendByte(std::string& line, char c) {
    if (line.size() == line.capacity()) {
        std::string bigger;
        bigger.reserve(2 * line.capacity());
        bigger.append(line);
        wipe(line);
        line.swap(bigger);
    }
    line += c;
}

// Reads byte by byte while `take` accepts the byte into the line; the end of
// input also ends the line, unless nothing was read at all ("EOF"), and a
// line longer than kMaxLineBytes fails. The line starts on the heap, so
// moving it on leaves no characters behind.
template <class Take>
Result<std::string> readBytes(int fd, Take take) {
    std::string line;
    line.reserve(128);
    for (;;) {
        char c = 0;
        // Not bounded in time: a user at a terminal takes as long as needed.
        Result<std::size_t> n = readSome(fd, &c, 1);
        if (!n) {
            wipe(line);
            return fail(n.error());
        }
        if (*n == 0) {
            if (line.empty()) return fail("EOF");
            return line;
        }
        if (!take(line, c)) return line;
        if (line.size() > kMaxLineBytes) {
            wipe(line);
            return fail("line too long");
        }
    }
}

}  // namespace

Result<std::string> readLine(int fd) {
    bool endedByLineFeed = false;
    auto line = readBytes(fd, [&](std::string& text, char c) {
        if (c == '\n') {
            endedByLineFeed = true;
            return false;
        }
        appendByte(text, c);
        return true;
    });
    if (line && endedByLineFeed && !line->empty() && line->back() == '\r') line->pop_back();
    return line;
}

namespace {

// Signals that interrupt, stop or end the process while the user types a
// secret: those of the keyboard and from outside, which every other thread of
// the program keeps blocked so that their handler runs on the reading thread,
// and the faults, whose usual effect also ends the process.
sigset_t handledSignals() {
    sigset_t set = terminalSignals();
    for (int sig : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP}) sigaddset(&set, sig);
    return set;
}

// State shared with the signal handler. Only one secret is read at a time.
int gFd = -1;
struct termios gSaved {};
struct termios gQuiet {};
std::array<struct sigaction, NSIG> gPrevious{};
std::array<bool, NSIG> gInstalled{};
volatile std::sig_atomic_t gActive = 0;

// Puts the terminal back, then lets the signal act as it would have without
// us (terminate, stop, or the previous handler). If the process lives on -
// continued after a stop - echo goes off again and the handler returns to the
// read.
void onSignal(int sig) {
    const int savedErrno = errno;
    ::tcsetattr(gFd, TCSANOW, &gSaved);
    struct sigaction ours {};
    ::sigaction(sig, &gPrevious[static_cast<std::size_t>(sig)], &ours);
    ::raise(sig);  // pending: the signal is blocked while its handler runs
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::sigaction(sig, &ours, nullptr);
    if (gActive) ::tcsetattr(gFd, TCSANOW, &gQuiet);
    errno = savedErrno;
}

void installHandlers() {
    const sigset_t handled = handledSignals();
    for (int sig = 1; sig < NSIG; ++sig) {
        const auto slot = static_cast<std::size_t>(sig);
        gInstalled[slot] = false;
        if (sigismember(&handled, sig) != 1) continue;
        if (::sigaction(sig, nullptr, &gPrevious[slot]) != 0) continue;
        // An ignored signal stays ignored (a background job ignores SIGINT).
        if (!(gPrevious[slot].sa_flags & SA_SIGINFO) && gPrevious[slot].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the read loop retries itself
        gInstalled[slot] = ::sigaction(sig, &action, nullptr) == 0;
    }
}

void removeHandlers() {
    for (int sig = 1; sig < NSIG; ++sig) {
        const auto slot = static_cast<std::size_t>(sig);
        if (gInstalled[slot]) ::sigaction(sig, &gPrevious[slot], nullptr);
        gInstalled[slot] = false;
    }
}

Result<std::string> readQuietly(int fd) {
    return readBytes(fd, [](std::string& text, char c) {
        switch (c) {
            case '\b':
                if (!text.empty()) text.pop_back();
                return true;
            case '\r': return true;
            case '\n': return false;
            default: appendByte(text, c); return true;
        }
    });
}

}  // namespace

Result<std::string> readSecretLine(int fd) {
    struct termios saved {};
    if (::tcgetattr(fd, &saved) != 0) return fail(std::strerror(errno));

    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON | ISIG;
    quiet.c_iflag |= ICRNL;

    gFd = fd;
    gSaved = saved;
    gQuiet = quiet;
    gActive = 1;
    installHandlers();
    if (::tcsetattr(fd, TCSANOW, &quiet) != 0) {
        const int err = errno;
        gActive = 0;
        removeHandlers();
        return fail(std::strerror(err));
    }

    Result<std::string> line = readQuietly(fd);

    // Block the signals while tearing down so a handler cannot switch echo
    // off again after the settings are back.
    const sigset_t all = handledSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    gActive = 0;
    ::tcsetattr(fd, TCSANOW, &saved);
    removeHandlers();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return line;
}

}  // namespace orvik::terminal
