// The exact pass's failure texts without the exact pass: nlohmann-json's
// lexer rules for one token (which byte it stops at, its message) and its
// parser's wording of what it found and expected. The library text made
// here is what the library would give, less the excerpt of the input it
// carries ("last read: '...'"), which jsonSyntaxFailure drops; only where
// that would keep a part of the excerpt is the part carried.
#include "plist/json_fault.h"

#include <string.h>  // memrchr

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "base/json_failure.h"
#include "plist/json_text_bytes.h"

namespace orvik::plist {
namespace {

enum class Kind {
    kFault,
    kString,
    kNumber,
    kTrue,
    kFalse,
    kNull,
    kBeginArray,
    kEndArray,
    kBeginObject,
    kEndObject,
    kColon,
    kComma,
    kEnd,
};

struct Token {
    Kind kind;
    // Bytes the library had read when it had the token or its fault: past
    // the token's last byte or the byte at fault, the size + 1 at the end.
    std::size_t position;
    std::string message;  // of a fault, the library's
};

const char* name(Kind kind) {
    switch (kind) {
        case Kind::kString: return "string literal";
        case Kind::kNumber: return "number literal";
        case Kind::kTrue: return "true literal";
        case Kind::kFalse: return "false literal";
        case Kind::kNull: return "null literal";
        case Kind::kBeginArray: return "'['";
        case Kind::kEndArray: return "']'";
        case Kind::kBeginObject: return "'{'";
        case Kind::kEndObject: return "'}'";
        case Kind::kColon: return "':'";
        case Kind::kComma: return "','";
        case Kind::kEnd: return "end of input";
        case Kind::kFault: break;
    }
    return "<parse error>";
}

std::string controlCharacter(unsigned char c) {
    static constexpr std::array<const char*, 32> kNames = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
        "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
    const char* shortForm = "";
    switch (c) {
        case 0x08: shortForm = " or \\b"; break;
        case 0x09: shortForm = " or \\t"; break;
        case 0x0A: shortForm = " or \\n"; break;
        case 0x0C: shortForm = " or \\f"; break;
        case 0x0D: shortForm = " or \\r"; break;
        default: break;
    }
    return fmt::format("invalid string: control character U+{:04X} ({}) must be escaped to \\u{:04X}{}", c, kNames[c],
                       c, shortForm);
}

constexpr const char* kHexDigits = "invalid string: '\\u' must be followed by 4 hex digits";
constexpr const char* kHighSurrogate = "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
constexpr const char* kLowSurrogate = "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF";
constexpr const char* kIllFormed = "invalid string: ill-formed UTF-8 byte";

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One token of `text` (the parsed bytes) as the library's lexer reads it.
class Lexer {
public:
    explicit Lexer(std::string_view text) : b_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

    Token scan(std::size_t k) const {
        if (k >= n_) return {Kind::kEnd, n_ + 1, {}};
        switch (b_[k]) {
            case '[': return {Kind::kBeginArray, k + 1, {}};
            case ']': return {Kind::kEndArray, k + 1, {}};
            case '{': return {Kind::kBeginObject, k + 1, {}};
            case '}': return {Kind::kEndObject, k + 1, {}};
            case ':': return {Kind::kColon, k + 1, {}};
            case ',': return {Kind::kComma, k + 1, {}};
            case 't': return literal(k, "true", Kind::kTrue);
            case 'f': return literal(k, "false", Kind::kFalse);
            case 'n': return literal(k, "null", Kind::kNull);
            case '"': return string(k);
            default:
                if (b_[k] == '-' || isDigit(b_[k])) return number(k);
                return fault(k, "invalid literal");
        }
    }

    // Whether the token at `k` makes the lexer start its excerpt afresh.
    bool startsExcerpt(std::size_t k) const { return k < n_ && (b_[k] == '"' || b_[k] == '-' || isDigit(b_[k])); }

private:
    const unsigned char* b_;
    std::size_t n_;

    // The lexer stopped reading byte `k` (the end of the text when k == n_).
    static Token fault(std::size_t k, std::string message) { return {Kind::kFault, k + 1, std::move(message)}; }

    bool is(std::size_t k, unsigned char c) const { return k < n_ && b_[k] == c; }
    bool digitAt(std::size_t k) const { return k < n_ && isDigit(b_[k]); }

    Token literal(std::size_t k, std::string_view word, Kind kind) const {
        for (std::size_t i = 1; i < word.size(); ++i) {
            if (!is(k + i, static_cast<unsigned char>(word[i]))) return fault(k + i, "invalid literal");
        }
        return {kind, k + word.size(), {}};
    }

    Token number(std::size_t k) const {
        std::size_t i = k;
        if (is(i, '-')) {
            ++i;
            if (!digitAt(i)) return fault(i, "invalid number; expected digit after '-'");
        }
        if (is(i, '0')) {
            ++i;
        } else {
            while (digitAt(i)) ++i;
        }
        if (is(i, '.')) {
            ++i;
            if (!digitAt(i)) return fault(i, "invalid number; expected digit after '.'");
            while (digitAt(i)) ++i;
        }
        if (is(i, 'e') || is(i, 'E')) {
            ++i;
            if (is(i, '+') || is(i, '-')) {
                ++i;
                if (!digitAt(i)) return fault(i, "invalid number; expected digit after exponent sign");
            } else if (!digitAt(i)) {
                return fault(i, "invalid number; expected '+', '-', or digit after exponent");
            }
            while (digitAt(i)) ++i;
        }
        return {Kind::kNumber, i, {}};  // the byte after it was read and put back
    }

    // Four hex digits after the 'u' at `u`: their value, or -1 with `bad`
    // the byte that is none.
    int codepoint(std::size_t u, std::size_t& bad) const {
        int value = 0;
        for (std::size_t i = u + 1; i <= u + 4; ++i) {
            const int digit = i < n_ ? hexDigit(b_[i]) : -1;
            if (digit < 0) {
                bad = i;
                return -1;
            }
            value = value * 16 + digit;
        }
        return value;
    }

    // The bytes after a lead byte at `i` as next_byte_in_range checks them:
    // how many there are, or a fault at the first out of its range.
    std::optional<Token> multiByte(std::size_t i, std::size_t& length) const {
        struct Range {
            unsigned char low, high;
        };
        std::array<Range, 3> ranges{};
        std::size_t count = 0;
        const unsigned char lead = b_[i];
        const auto set = [&](std::initializer_list<Range> list) {
            for (const Range& r : list) ranges[count++] = r;
        };
        if (lead >= 0xC2 && lead <= 0xDF) {
            set({{0x80, 0xBF}});
        } else if (lead == 0xE0) {
            set({{0xA0, 0xBF}, {0x80, 0xBF}});
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            set({{0x80, 0xBF}, {0x80, 0xBF}});
        } else if (lead == 0xED) {
            set({{0x80, 0x9F}, {0x80, 0xBF}});
        } else if (lead == 0xF0) {
            set({{0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}});
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            set({{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}});
        } else if (lead == 0xF4) {
            set({{0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}});
        } else {
            return fault(i, kIllFormed);
        }
        for (std::size_t r = 0; r < count; ++r) {
            const std::size_t at = i + 1 + r;
            if (at >= n_ || b_[at] < ranges[r].low || b_[at] > ranges[r].high) return fault(at, kIllFormed);
        }
        length = 1 + count;
        return std::nullopt;
    }

    Token string(std::size_t k) const {
        const char* const base = reinterpret_cast<const char*>(b_);
        std::size_t i = k + 1;
        for (;;) {
            i = static_cast<std::size_t>(plainRunEnd(base + i, base + n_) - base);
            if (i >= n_) return fault(n_, "invalid string: missing closing quote");
            const unsigned char c = b_[i];
            if (c == '"') return {Kind::kString, i + 1, {}};
            if (c < 0x20) return fault(i, controlCharacter(c));
            if (c >= 0x80) {
                std::size_t length = 0;
                if (auto bad = multiByte(i, length)) return *std::move(bad);
                i += length;
                continue;
            }
            // A backslash.
            const std::size_t e = i + 1;
            if (e >= n_) return fault(n_, "invalid string: forbidden character after backslash");
            switch (b_[e]) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't': i = e + 1; continue;
                case 'u': break;
                default: return fault(e, "invalid string: forbidden character after backslash");
            }
            std::size_t bad = 0;
            const int first = codepoint(e, bad);
            if (first < 0) return fault(bad, kHexDigits);
            const std::size_t next = e + 5;
            if (first >= 0xD800 && first <= 0xDBFF) {
                if (!is(next, '\\')) return fault(next, kHighSurrogate);
                if (!is(next + 1, 'u')) return fault(next + 1, kHighSurrogate);
                const int second = codepoint(next + 1, bad);
                if (second < 0) return fault(bad, kHexDigits);
                if (second < 0xDC00 || second > 0xDFFF) return fault(next + 5, kHighSurrogate);
                i = next + 6;
                continue;
            }
            if (first >= 0xDC00 && first <= 0xDFFF) return fault(e + 4, kLowSurrogate);
            i = next;
        }
    }
};

// The part of the lexer's excerpt of bytes [from, to) that the failure
// text keeps: from the last "'; expected " in it (read as the start of the
// parser's "expected"), which no text longer than the kept 200 bytes needs
// more of; nothing when there is none.
std::string keptExcerpt(std::string_view text, std::size_t from, std::size_t to) {
    static constexpr std::string_view kExpected = "'; expected ";
    std::size_t last = std::string_view::npos;
    for (std::size_t end = to; end > from;) {
        const void* quote = memrchr(text.data() + from, '\'', end - from);
        if (quote == nullptr) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
        if (to - at >= kExpected.size() && text.substr(at, kExpected.size()) == kExpected) {
            last = at;
            break;
        }
        end = at;
    }
    std::string kept;
    if (last == std::string_view::npos) return kept;
    // As the lexer shows it: a control character as <U+00XX>.
    for (std::size_t i = last; i < to && kept.size() < 256; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x1F) {
            kept += fmt::format("<U+{:04X}>", c);
        } else {
            kept.push_back(static_cast<char>(c));
        }
    }
    return kept;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

std::string jsonSyntaxFault(std::string_view input, std::size_t parsedEnd, std::size_t at, JsonPlace place,
                            std::size_t lastToken) {
    while (at < parsedEnd && isSpace(input[at])) ++at;
    const Lexer lexer(input.substr(0, parsedEnd));
    const Token token = lexer.scan(at);
    const char* context = "value";
    const char* expected = nullptr;
    switch (place) {
        case JsonPlace::kValue: expected = token.kind == Kind::kFault ? nullptr : "'[', '{', or a literal"; break;
        case JsonPlace::kKey:
            context = "object key";
            expected = "string literal";
            break;
        case JsonPlace::kColon:
            context = "object separator";
            expected = "':'";
            break;
        case JsonPlace::kArrayNext:
            context = "array";
            expected = "']'";
            break;
        case JsonPlace::kObjectNext:
            context = "object";
            expected = "'}'";
            break;
        case JsonPlace::kEnd: expected = "end of input"; break;
    }
    std::string text = fmt::format("syntax error while parsing {} - ", context);
    if (token.kind == Kind::kFault) {
        const std::size_t from = lexer.startsExcerpt(at) ? at : lastToken;
        const std::size_t to = std::min(token.position, parsedEnd);
        text += token.message;
        text += "; last read: '";
        if (expected == nullptr) text += keptExcerpt(input, std::min(from, to), to);
        text += "'";
    } else {
        text += "unexpected ";
        text += name(token.kind);
    }
    if (expected != nullptr) {
        text += "; expected ";
        text += expected;
    }
    return jsonSyntaxFailure(input, token.position, {}, text);
}

std::string jsonByteOrderMarkFault(std::string_view input, std::size_t parsedEnd) {
    // The lexer reads the mark's bytes up to the first that is not its own.
    const bool second = parsedEnd >= 2 && static_cast<unsigned char>(input[1]) == 0xBB;
    return jsonSyntaxFailure(input, second ? 3 : 2, {},
                             "syntax error while parsing value - invalid BOM; must be 0xEF 0xBB 0xBF if given; "
                             "last read: ''");
}

}  // namespace orvik::plist
