#pragma once
// Character classes and case folding of the ASCII range only. Protocol words,
// DNS labels, field names and date texts compare this way whatever the
// C library's locale says; bytes outside A-Z are never changed.
#include <string>
#include <string_view>

namespace orvik::ascii {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isLetter(char c) { return isUpper(c) || (c >= 'a' && c <= 'z'); }
constexpr bool isAlnum(char c) { return isLetter(c) || isDigit(c); }
constexpr bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Space, tab, line feed, carriage return, form feed and vertical tab: what
// the C library's isspace takes in the "C" locale, whatever the locale is.
constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// `text` without the isSpace bytes at its start and end.
constexpr std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The value of a digit of any base up to 36: 0-9, then a-z or A-Z as 10..35;
// -1 for every other byte.
constexpr int digitValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

// 0..15 for a hexadecimal digit in either case; -1 for every other byte.
constexpr int hexDigitValue(char c) { return isHexDigit(c) ? digitValue(c) : -1; }

// The hexadecimal digit of the low four bits of `value`, in lower or upper
// case (JSON's \u escapes are written in the one, URL escapes in the other).
constexpr char hexDigitLower(unsigned value) { return "0123456789abcdef"[value & 15]; }
constexpr char hexDigitUpper(unsigned value) { return "0123456789ABCDEF"[value & 15]; }

constexpr char toLower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// A copy with A-Z lowered.
inline std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = toLower(c);
    return out;
}

// The same text but for the case of A-Z.
constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toLower(a[i]) != toLower(b[i])) return false;
    }
    return true;
}

}  // namespace orvik::ascii
