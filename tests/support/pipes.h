#pragma once
// Pipes standing in for standard input.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace orvik::testing {

// A pipe already holding `text`, with its write end closed: a reader gets the
// text, then the end of input.
inline int pipeWith(const std::string& text) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    return fds[0];
}

}  // namespace orvik::testing
