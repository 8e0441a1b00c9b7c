// Writing a request list through a symbolic link in a sticky world-writable
// directory (such as /tmp): a link another user planted there must not lead
// the write to a file of the caller's; the kernel's own rule decides which
// links are followed. Needs root to plant links owned by other users.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace orvik::cli {
namespace {

using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;

constexpr uid_t kOtherUser = 4242;
constexpr uid_t kDirectoryOwner = 4343;

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class SharedDirectoryLink : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant links owned by other users";
        std::string pattern = ::testing::TempDir() + "orvik-shared-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        // A directory like /tmp, owned by someone other than the caller, and
        // a private file of the caller's elsewhere.
        shared_ = base_ + "/shared";
        ASSERT_EQ(::mkdir(shared_.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
        ASSERT_EQ(::chown(shared_.c_str(), kDirectoryOwner, kDirectoryOwner), 0);
        victim_ = base_ + "/victim";
        std::ofstream(victim_) << "precious";
    }
    void TearDown() override {
        if (!base_.empty()) {
            [[maybe_unused]] const int removed = std::system(("rm -rf '" + base_ + "'").c_str());
        }
    }
    std::string plant(const std::string& name, uid_t owner) const {
        const std::string link = shared_ + "/" + name;
        EXPECT_EQ(::symlink(victim_.c_str(), link.c_str()), 0);
        EXPECT_EQ(::lchown(link.c_str(), owner, owner), 0);
        return link;
    }

    std::string base_, shared_, victim_;
};

TEST_F(SharedDirectoryLink, AnotherUsersLinkIsRefused) {
    const std::string link = plant("requests.plist", kOtherUser);
    const ProcessResult run = runOrvik({"-verbose", "-to-file-configuration", link, "build.version"});
    EXPECT_EQ(run.status, 1);
    ASSERT_GT(run.err.size(), 20u);
    EXPECT_EQ(run.err.substr(20), "file configuration: open " + link +
                                      ": refusing to follow a symbolic link owned by another user in a shared "
                                      "directory\n");
    EXPECT_EQ(contentOf(victim_), "precious");
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(SharedDirectoryLink, LinksOfTheCallerOrTheDirectoryOwnerAreFollowed) {
    for (const uid_t owner : {::geteuid(), kDirectoryOwner}) {
        SCOPED_TRACE(owner);
        std::ofstream(victim_) << "precious";
        const std::string link = plant("requests-" + std::to_string(owner) + ".plist", owner);
        const ProcessResult run = runOrvik({"-to-file-configuration", link, "build.version"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(contentOf(victim_).find("<string>build.version</string>"), std::string::npos);
    }
}

// A file or FIFO another user planted under the name is not written into:
// they could read the list (a FIFO they hold open gets it as it is written)
// or hold the open of a FIFO for ever. Ours and the directory owner's are.
TEST_F(SharedDirectoryLink, AnotherUsersPlantedFileIsRefused) {
    struct Case {
        std::string name;
        bool fifo;
        uid_t owner;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"planted.plist", false, kOtherUser, true},
        {"planted-fifo.plist", true, kOtherUser, true},
        {"directory-owners.plist", false, kDirectoryOwner, false},
        {"ours.plist", false, ::geteuid(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = shared_ + "/" + c.name;
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        } else {
            std::ofstream(path) << "planted";
        }
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        const ProcessResult run = runOrvik({"-verbose", "-to-file-configuration", path, "build.version"});
        if (c.refused) {
            EXPECT_EQ(run.status, 1);
            ASSERT_GT(run.err.size(), 20u);
            EXPECT_EQ(run.err.substr(20), "file configuration: open " + path +
                                              ": refusing to write to a file owned by another user in a shared "
                                              "directory\n");
            if (!c.fifo) {
                EXPECT_EQ(contentOf(path), "planted");
            }
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(contentOf(path).find("<string>build.version</string>"), std::string::npos);
        }
    }
}

// A daemon socket behind a directory or socket another user made in a shared
// directory (as /var/tmp/halvane/zund could be, while the daemon is not
// running) is refused before anything is sent: it would get our credentials.
TEST_F(SharedDirectoryLink, AnotherUsersSocketIsRefused) {
    for (const uid_t owner : {kOtherUser, ::geteuid(), kDirectoryOwner}) {
        SCOPED_TRACE(owner);
        const std::string folder = shared_ + "/daemon-" + std::to_string(owner);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
        const std::string socketPath = folder + "/zund";
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        ::close(listener);  // connecting then fails, but only after the check
        const ProcessResult run = runOrvik({"-verbose", "-url", "zun://" + socketPath, "build.version"});
        EXPECT_EQ(run.status, 1);
        const std::string refusal = "invalid connection: dial unix " + socketPath + ": refusing " + folder +
                                    ", owned by another user in a shared directory\n";
        EXPECT_EQ(run.err.ends_with(refusal), owner == kOtherUser) << run.err;
        // Through a link of ours elsewhere to that folder: the names on the
        // way to the link's target are checked as well.
        const std::string link = base_ + "/via-" + std::to_string(owner);
        ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
        const ProcessResult linked = runOrvik({"-verbose", "-url", "zun://" + link + "/zund", "build.version"});
        EXPECT_EQ(linked.status, 1);
        EXPECT_EQ(linked.err.find(", owned by another user in a shared directory") != std::string::npos,
                  owner == kOtherUser)
            << linked.err;
    }
}

// A link on the way to the file, in place of a directory: the same rule for
// every name of the path, not only the last. The victim's directory gets no
// file and no directory of ours.
TEST_F(SharedDirectoryLink, DirectoryLinksOnTheWayFollowTheSameRule) {
    const std::string victimDir = base_ + "/victim-dir";
    ASSERT_EQ(::mkdir(victimDir.c_str(), 0700), 0);
    const auto plantDir = [&](const std::string& in, const std::string& name, const std::string& to, uid_t owner) {
        const std::string link = in + "/" + name;
        EXPECT_EQ(::symlink(to.c_str(), link.c_str()), 0);
        EXPECT_EQ(::lchown(link.c_str(), owner, owner), 0);
        return link;
    };
    // A second shared directory, reached through a link of our own.
    const std::string inner = base_ + "/inner";
    ASSERT_EQ(::mkdir(inner.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(inner.c_str(), 01777), 0);
    const std::string ours = plantDir(shared_, "ours", inner, ::geteuid());
    plantDir(inner, "theirs", victimDir, kOtherUser);
    const std::string theirs = plantDir(shared_, "dir", victimDir, kOtherUser);
    struct Case {
        std::string path;
        std::string refusedAt;  // empty: written, in the victim's directory
    };
    const std::vector<Case> cases = {
        {theirs + "/requests.plist", theirs},
        {theirs + "/new/sub/requests.plist", theirs},          // nothing made below it either
        {ours + "/theirs/requests.plist", inner + "/theirs"},  // shown where the first link led
        {plantDir(shared_, "owners", victimDir, kDirectoryOwner) + "/requests.plist", ""},
        {plantDir(shared_, "mine", victimDir, ::geteuid()) + "/requests.plist", ""},
        {plantDir(base_, "private", victimDir, kOtherUser) + "/requests.plist", ""},  // not a shared directory
        {plantDir(shared_, "relative", "../victim-dir/.", ::geteuid()) + "/./requests.plist", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::remove((victimDir + "/requests.plist").c_str());
        const ProcessResult run = runOrvik({"-verbose", "-to-file-configuration", c.path, "build.version"});
        if (c.refusedAt.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(contentOf(victimDir + "/requests.plist").find("<string>build.version</string>"),
                      std::string::npos);
            continue;
        }
        EXPECT_EQ(run.status, 1);
        ASSERT_GT(run.err.size(), 20u);
        EXPECT_EQ(run.err.substr(20), "file configuration: open " + c.refusedAt +
                                          ": refusing to follow a symbolic link owned by another user in a shared "
                                          "directory\n");
        EXPECT_EQ(::access((victimDir + "/requests.plist").c_str(), F_OK), -1);
        EXPECT_EQ(::access((victimDir + "/new").c_str(), F_OK), -1);
    }
}

// A link in the shared directory to a descriptor's name (/dev/stdout and
// the /proc link behind it) follows the same rule, though what it leads to
// is written in place: another user's is refused, ours and the directory
// owner's lead to our standard output.
TEST_F(SharedDirectoryLink, LinksToDescriptorNamesFollowTheSameRule) {
    struct Case {
        std::string name;
        std::string target;
        uid_t owner;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"theirs-stdout", "/dev/stdout", kOtherUser, true},
        {"theirs-fd", "/proc/self/fd/1", kOtherUser, true},
        {"ours-stdout", "/dev/stdout", ::geteuid(), false},
        {"owners-fd", "/dev/fd/1", kDirectoryOwner, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = shared_ + "/" + c.name;
        ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
        const ProcessResult run = runOrvik({"-verbose", "-to-file-configuration", link, "build.version"});
        if (c.refused) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            ASSERT_GT(run.err.size(), 20u);
            EXPECT_EQ(run.err.substr(20), "file configuration: open " + link +
                                              ": refusing to follow a symbolic link owned by another user in a shared "
                                              "directory\n");
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("<string>build.version</string>"), std::string::npos) << run.out;
        }
    }
}

}  // namespace
}  // namespace orvik::cli
