// The fast pass of the JSON reader: RFC 8259 read in one loop over the
// bytes, containers assembled on the assembler's stacks (nesting costs heap,
// not call stack), texts without escapes viewed in place. It follows the
// exact pass's rules to the letter (the same value budget, depth bound,
// UTF-8 and surrogate checks, every number a 64-bit real) and, where it
// stops, words the failure as the exact pass would (json_fault.h), so that
// a text failing after long sound content costs no more than reading it.
#include "plist/json_passes.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/json_failure.h"
#include "plist/assembler.h"
#include "plist/budget.h"
#include "plist/json_fault.h"
#include "plist/json_text_bytes.h"
#include "plist/utf.h"

namespace orvik::plist {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the well-formed UTF-8 character at `at` (its first byte is
// 0x80 or above), or 0.
std::size_t utf8Length(const char* at, const char* end) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(at[i]); };
    const auto tail = [&](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
    const std::size_t left = static_cast<std::size_t>(end - at);
    const unsigned char first = b(0);
    if (first >= 0xC2 && first <= 0xDF) return left >= 2 && tail(1) ? 2 : 0;
    if (first >= 0xE0 && first <= 0xEF) {
        if (left < 3 || !tail(1) || !tail(2)) return 0;
        if (first == 0xE0 && b(1) < 0xA0) return 0;  // overlong
        if (first == 0xED && b(1) > 0x9F) return 0;  // a surrogate
        return 3;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        if (left < 4 || !tail(1) || !tail(2) || !tail(3)) return 0;
        if (first == 0xF0 && b(1) < 0x90) return 0;  // overlong
        if (first == 0xF4 && b(1) > 0x8F) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at `at`, or -1.
long hex4(const char* at, const char* end) {
    if (end - at < 4) return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(at[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

class Scanner {
public:
    // `parsedEnd`: where the exact pass stops reading (a NUL byte).
    Scanner(Store& store, std::string_view input, std::size_t parsedEnd)
        : input_(input),
          store_(store),
          assembler_(store),
          budget_(input.size()),
          begin_(input.data()),
          at_(input.data()),
          end_(input.data() + parsedEnd) {}

    // The root, or false with the failure in `failure`.
    bool run() {
        if (at_ < end_ && *at_ == '\xEF') {
            // A byte order mark before the text is passed over, as the exact pass does.
            if (end_ - at_ < 3 || std::memcmp(at_, "\xEF\xBB\xBF", 3) != 0) {
                failure = jsonByteOrderMarkFault(input_, parsed());
                return false;
            }
            at_ += 3;
        }
        skipSpace();
        if (!value()) return false;
        for (;;) {
            skipSpace();
            if (opened_) {
                // The first part of a container, or its end.
                opened_ = false;
                if (at_ < end_ && *at_ == closer()) {
                    ++at_;
                    assembler_.close();
                    continue;
                }
                if (assembler_.inDictionary() && !key()) return false;
                if (!value()) return false;
                continue;
            }
            if (assembler_.depth() == 0) break;
            if (at_ < end_ && *at_ == ',') {
                ++at_;
                skipSpace();
                if (assembler_.inDictionary() && !key()) return false;
                if (!value()) return false;
            } else if (at_ < end_ && *at_ == closer()) {
                ++at_;
                assembler_.close();
            } else {
                return syntax(assembler_.inDictionary() ? JsonPlace::kObjectNext : JsonPlace::kArrayNext, at_);
            }
        }
        if (at_ != end_) return syntax(JsonPlace::kEnd, at_);
        return true;
    }

    std::string failure;
    const Value& root() const { return assembler_.root(); }

private:
    std::string_view input_;
    Store& store_;
    Assembler assembler_;
    Budget budget_;
    const char* begin_;
    const char* at_;
    const char* end_;
    const char* lastToken_ = nullptr;  // where the last text or number began
    std::string decoded_;              // a text with escapes, decoded
    bool opened_ = false;              // a container was opened and nothing read of it

    std::size_t parsed() const { return static_cast<std::size_t>(end_ - begin_); }
    char closer() const { return assembler_.inDictionary() ? '}' : ']'; }

    void skipSpace() {
        while (at_ < end_ && isSpace(*at_)) ++at_;
    }

    bool failWith(std::string text) {
        failure = std::move(text);
        return false;
    }

    // A syntax fault at the token from `token` on, where `place` is read.
    bool syntax(JsonPlace place, const char* token) {
        const auto offset = [&](const char* p) { return p == nullptr ? 0 : static_cast<std::size_t>(p - begin_); };
        return failWith(jsonSyntaxFault(input_, parsed(), offset(token), place, offset(lastToken_)));
    }

    // Inline, as Assembler::add is, so that the value stays in registers.
    [[gnu::always_inline]] bool put(const Value& value) {
        if (!budget_.spend(1)) return failWith(Budget::kExceeded);
        assembler_.add(value);
        return true;
    }

    // One value; a container is only opened, for run() to read.
    bool value() {
        const char* token = at_;
        if (at_ == end_) return syntax(JsonPlace::kValue, token);
        switch (*at_) {
            case '{':
            case '[':
                if (!budget_.spend(1)) return failWith(Budget::kExceeded);
                if (assembler_.depth() >= static_cast<std::size_t>(kMaxDepth)) return failWith("nesting too deep");
                *at_++ == '{' ? assembler_.openDictionary() : assembler_.openArray();
                opened_ = true;
                return true;
            case '"': {
                std::string_view text;
                bool inPlace = false;
                if (!string(text, inPlace)) return syntax(JsonPlace::kValue, token);
                return put(inPlace ? Value(text) : store_.text(text));
            }
            case 't': return literal("true", Value(true));
            case 'f': return literal("false", Value(false));
            case 'n': return literal("null", Value(None{}));
            default: return number();
        }
    }

    // A key, the colon and the space after it.
    bool key() {
        const char* token = at_;
        if (at_ == end_ || *at_ != '"') return syntax(JsonPlace::kKey, token);
        std::string_view text;
        bool inPlace = false;
        if (!string(text, inPlace)) return syntax(JsonPlace::kKey, token);
        skipSpace();
        if (at_ == end_ || *at_ != ':') return syntax(JsonPlace::kColon, at_);
        ++at_;
        skipSpace();
        assembler_.key(store_.key(text, inPlace));
        return true;
    }

    bool literal(std::string_view word, const Value& value) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0) {
            return syntax(JsonPlace::kValue, at_);
        }
        at_ += word.size();
        return put(value);
    }

    // Of a number out of a real's range (its digits from `digits` to `end`,
    // after any sign): whether it is too large, not too small. Its decimal
    // exponent decides, which is far from zero for either.
    static bool tooLarge(const char* digits, const char* end) {
        const char* p = digits;
        long long integral = 0;  // significant digits before the point
        bool significant = false;
        for (; p < end && isDigit(*p); ++p) {
            significant = significant || *p != '0';
            if (significant) ++integral;
        }
        long long zeros = 0;  // after the point, before the first significant digit
        if (p < end && *p == '.') {
            for (++p; p < end && isDigit(*p); ++p) {
                if (!significant && *p == '0') ++zeros;
                significant = significant || *p != '0';
            }
        }
        if (!significant) return false;  // zero is never out of range
        long long power = 0;
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool negative = p < end && *p == '-';
            if (p < end && (*p == '+' || *p == '-')) ++p;
            for (; p < end && isDigit(*p) && power < 1'000'000'000'000LL; ++p) power = power * 10 + (*p - '0');
            if (negative) power = -power;
        }
        const long long first = integral > 0 ? integral - 1 : -(zeros + 1);
        return first + power > 0;
    }

    bool number() {
        const char* begin = at_;
        const char* p = at_;
        if (p < end_ && *p == '-') ++p;
        if (p == end_ || !isDigit(*p)) return syntax(JsonPlace::kValue, begin);
        lastToken_ = begin;
        const char* digits = p;
        if (*p == '0') {
            ++p;
        } else {
            while (p < end_ && isDigit(*p)) ++p;
        }
        bool integral = true;
        if (p < end_ && *p == '.') {
            ++p;
            if (p == end_ || !isDigit(*p)) return syntax(JsonPlace::kValue, begin);
            while (p < end_ && isDigit(*p)) ++p;
            integral = false;
        }
        if (p < end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end_ && (*p == '+' || *p == '-')) ++p;
            if (p == end_ || !isDigit(*p)) return syntax(JsonPlace::kValue, begin);
            while (p < end_ && isDigit(*p)) ++p;
            integral = false;
        }
        at_ = p;
        double real;
        if (integral && p - digits <= 15) {
            // Exact as a double: below 2^53. "-0" is -0.0.
            std::uint64_t n = 0;
            for (const char* d = digits; d < p; ++d) n = n * 10 + static_cast<std::uint64_t>(*d - '0');
            real = static_cast<double>(n);
            if (digits != begin) real = -real;
        } else {
            // Correctly rounded, like the exact pass.
            const auto [end, ec] = std::from_chars(begin, p, real);
            if (ec != std::errc() || end != p) {
                if (tooLarge(digits, p)) return failWith(jsonNumberOutOfRange(input_, offsetOf(begin)));
                // Too small a magnitude: what the exact pass makes of it
                // (0, or a subnormal the converter left alone), from a copy
                // of the number as the exact pass converts one.
                const std::string copy(begin, p);
                real = std::strtod(copy.c_str(), nullptr);
            }
        }
        return put(Value(real));
    }

    std::size_t offsetOf(const char* p) const { return static_cast<std::size_t>(p - begin_); }

    // A text at the opening quote: a view of the input when it holds no
    // escape, else decoded into decoded_.
    bool string(std::string_view& text, bool& inPlace) {
        lastToken_ = at_;
        const char* first = ++at_;
        const char* p = first;
        for (;;) {
            p = plainRunEnd(p, end_);
            if (p == end_) return false;
            const auto byte = static_cast<unsigned char>(*p);
            if (byte == '"') {
                text = std::string_view(first, static_cast<std::size_t>(p - first));
                inPlace = true;
                at_ = p + 1;
                return true;
            }
            if (byte == '\\') break;
            if (byte < 0x20) return false;
            const std::size_t n = utf8Length(p, end_);
            if (n == 0) return false;
            p += n;
        }
        decoded_.assign(first, p);
        while (p < end_) {
            const char* run = plainRunEnd(p, end_);
            decoded_.append(p, run);
            p = run;
            if (p == end_) return false;
            const auto byte = static_cast<unsigned char>(*p);
            if (byte == '"') {
                text = decoded_;
                inPlace = false;
                at_ = p + 1;
                return true;
            }
            if (byte < 0x20) return false;
            if (byte >= 0x80) {
                const std::size_t n = utf8Length(p, end_);
                if (n == 0) return false;
                decoded_.append(p, n);
                p += n;
                continue;
            }
            if (end_ - p < 2) return false;
            const char escape = p[1];
            p += 2;
            switch (escape) {
                case '"': decoded_.push_back('"'); break;
                case '\\': decoded_.push_back('\\'); break;
                case '/': decoded_.push_back('/'); break;
                case 'b': decoded_.push_back('\b'); break;
                case 'f': decoded_.push_back('\f'); break;
                case 'n': decoded_.push_back('\n'); break;
                case 'r': decoded_.push_back('\r'); break;
                case 't': decoded_.push_back('\t'); break;
                case 'u': {
                    long c = hex4(p, end_);
                    if (c < 0) return false;
                    p += 4;
                    if (c >= 0xDC00 && c <= 0xDFFF) return false;  // a low surrogate alone
                    if (c >= 0xD800 && c <= 0xDBFF) {
                        if (end_ - p < 6 || p[0] != '\\' || p[1] != 'u') return false;
                        const long low = hex4(p + 2, end_);
                        if (low < 0xDC00 || low > 0xDFFF) return false;
                        p += 6;
                        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    }
                    utf::append(decoded_, static_cast<char32_t>(c));
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
};

}  // namespace

Result<Value> scanJson(Store& store, std::string_view input) {
    // The exact pass reads up to a NUL byte, which no JSON text holds: one
    // after a whole value is a fault of its own.
    const std::size_t nul = jsonNulByte(input);
    Scanner scanner(store, input, std::min(nul, input.size()));
    if (!scanner.run()) return fail(std::move(scanner.failure));
    if (nul != std::string_view::npos) return fail(jsonSyntaxFailure(input, nul + 1, {}, "expected end of input"));
    return scanner.root();
}

}  // namespace orvik::plist
