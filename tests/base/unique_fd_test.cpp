// The one owner of a descriptor closes it exactly once, and only its own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

#include "base/unique_fd.h"

namespace orvik {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhatItOwnsOnceAndHandsOverWithoutClosing) {
    int fd = openNull();
    ASSERT_GE(fd, 0);
    {
        UniqueFd owner(fd);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.get(), fd);
        UniqueFd moved(std::move(owner));
        EXPECT_FALSE(owner);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
        EXPECT_EQ(moved.get(), fd);
        UniqueFd assigned;
        assigned = std::move(moved);
        auto& same = assigned;
        assigned = std::move(same);  // onto itself: still owned, still open
        EXPECT_EQ(assigned.get(), fd);
        EXPECT_TRUE(isOpen(fd));
    }
    EXPECT_FALSE(isOpen(fd));

    fd = openNull();
    ASSERT_GE(fd, 0);
    {
        UniqueFd owner(fd);
        EXPECT_EQ(owner.release(), fd);
        EXPECT_FALSE(owner);
    }
    EXPECT_TRUE(isOpen(fd));  // released: the caller's now

    UniqueFd owner(fd);
    const int other = openNull();
    ASSERT_GE(other, 0);
    owner.reset(other);
    EXPECT_FALSE(isOpen(fd));
    EXPECT_TRUE(isOpen(other));
    owner.reset(other);  // the same one again is kept, not closed
    EXPECT_TRUE(isOpen(other));
    owner.reset();
    EXPECT_FALSE(isOpen(other));
    EXPECT_FALSE(UniqueFd(-1));  // a failed open owns nothing
}

// close() reports what closing found and leaves nothing owned either way.
TEST(UniqueFd, CloseSaysHowItWent) {
    const int fd = openNull();
    ASSERT_GE(fd, 0);
    UniqueFd owner(fd);
    EXPECT_EQ(owner.close(), 0);
    EXPECT_FALSE(owner);
    EXPECT_FALSE(isOpen(fd));
    EXPECT_EQ(owner.close(), 0);  // nothing owned: nothing to report

    const int closedUnderneath = openNull();
    ASSERT_GE(closedUnderneath, 0);
    UniqueFd stale(closedUnderneath);
    ASSERT_EQ(::close(closedUnderneath), 0);
    EXPECT_EQ(stale.close(), EBADF);
    EXPECT_FALSE(stale);
}

}  // namespace
}  // namespace orvik
