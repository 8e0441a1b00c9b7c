// Writing a request list through a symbolic link in a sticky world-writable
// directory (such as /tmp): a link another user planted there must not lead
// the write to a file of the caller's; the kernel's own rule decides which
// links are followed. Needs root to plant links owned by other users.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
        if (!base_.empty()) std::system(("rm -rf '" + base_ + "'").c_str());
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

}  // namespace
}  // namespace orvik::cli
