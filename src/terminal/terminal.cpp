#include "terminal/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <termios.h>
#include <unistd.h>

#include "base/io.h"
#include "base/signals.h"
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

// State shared with the signal handlers. Only one secret is read at a time.
int gFd = -1;
struct termios gSaved {};
struct termios gQuiet {};
volatile std::sig_atomic_t gActive = 0;

// Puts the terminal back before the signal acts; if the process lives on -
// continued after a stop - echo goes off again and the read goes on.
void restoreTerminal(int) { ::tcsetattr(gFd, TCSANOW, &gSaved); }
void quietAgain(int) {
    if (gActive) ::tcsetattr(gFd, TCSANOW, &gQuiet);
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
    const sigset_t handled = handledSignals();
    const SignalCleanup cleanup(handled, restoreTerminal, quietAgain);
    if (::tcsetattr(fd, TCSANOW, &quiet) != 0) {
        const int err = errno;
        gActive = 0;
        return fail(std::strerror(err));
    }

    Result<std::string> line = readQuietly(fd);

    // Blocked while the settings go back, so that a handler cannot switch
    // echo off again after that.
    {
        const SignalsBlocked blocked(handled);
        gActive = 0;
        ::tcsetattr(fd, TCSANOW, &saved);
    }
    return line;
}

}  // namespace orvik::terminal
