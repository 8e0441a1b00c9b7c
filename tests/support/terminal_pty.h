#pragma once
// A pseudo-terminal pair for tests of terminal input, and a typist that
// writes into it once the reader has switched echo off.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace orvik::testing {

struct Pty {
    int master = -1;
    int slave = -1;

    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        const char* name = ::ptsname(master);
        if (name) slave = ::open(name, O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master >= 0 && slave >= 0; }

    bool echoOn() const {
        termios settings{};
        ::tcgetattr(slave, &settings);
        return (settings.c_lflag & ECHO) != 0;
    }

    // Waits (bounded) until echo is off, as a password prompt turns it.
    bool waitForEchoOff() const {
        for (int i = 0; i < 1000; ++i) {
            if (!echoOn()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void type(const std::string& text) const {
        [[maybe_unused]] const ssize_t n = ::write(master, text.data(), text.size());
    }

    // Everything the terminal has shown so far.
    std::string shown() const {
        std::string out;
        const int flags = ::fcntl(master, F_GETFL);
        ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
        char buffer[256];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
        ::fcntl(master, F_SETFL, flags);
        return out;
    }
};

// Types `text` as soon as echo is off.
inline std::thread typeWhenQuiet(const Pty& pty, std::string text) {
    return std::thread([&pty, text = std::move(text)] {
        if (pty.waitForEchoOff()) pty.type(text);
    });
}

}  // namespace orvik::testing
