#pragma once
// Sets the process's local zone (TZ) for the life of a test and restores it.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace orvik::suntrigger::testing {

class TestZone {
public:
    explicit TestZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TestZone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    TestZone(const TestZone&) = delete;
    TestZone& operator=(const TestZone&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace orvik::suntrigger::testing
