#pragma once
// The words a boolean may be written as, in option values and in texts
// converted to a boolean parameter.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace orvik {

inline constexpr std::array<std::string_view, 6> kTrueWords{"1", "t", "T", "TRUE", "true", "True"};
inline constexpr std::array<std::string_view, 6> kFalseWords{"0", "f", "F", "FALSE", "false", "False"};

// True or false for one of the words above (exactly, in one of the cases
// shown); nothing for any other text.
constexpr std::optional<bool> parseBoolWord(std::string_view text) {
    if (std::ranges::find(kTrueWords, text) != kTrueWords.end()) return true;
    if (std::ranges::find(kFalseWords, text) != kFalseWords.end()) return false;
    return std::nullopt;
}

}  // namespace orvik
