#pragma once
// A folder of the test's own under the test framework's temporary folder,
// removed with everything in it (read-only parts included) when the test is
// done, and the whole-file helpers that go with it.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_process.h"

namespace orvik::testing {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "orvik") {
        std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        if (path_.empty()) return;
        [[maybe_unused]] const int removed =
            std::system(("chmod -R u+w '" + path_ + "'; rm -rf '" + path_ + "'").c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // Writes `content` to `name` in the folder; the file's path.
    std::string write(const std::string& name, const std::string& content) const {
        const std::string file = *this / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::string path_;
};

inline std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void putFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The permission bits of `path`, or 0xffff when it is not there.
inline unsigned modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xffff;
}

// The names in `dir` as `ls -A` lists them.
inline std::vector<std::string> entriesOf(const std::string& dir) {
    const ProcessResult listing = runProcess({"ls", "-A", dir});
    std::vector<std::string> names;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
}

}  // namespace orvik::testing
