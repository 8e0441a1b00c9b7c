// Must not compile quietly where the compiler checks lifetimes: a view made
// of a temporary that is gone at the end of the statement.
#include <string>
#include <vector>

#include "plist/value.h"

std::string name();

int main() {
    const orvik::plist::Array elements(std::vector<orvik::plist::Value>{orvik::plist::Value(true)});
    const orvik::plist::Entry entry(name(), orvik::plist::Value(true));
    return static_cast<int>(elements.size() + entry.key.size());
}
