// OpenStep / GNUstep text property-list reader: quoted and bare strings,
// <hex data>, ( arrays ), { dictionaries }, comments, and the GNUstep typed
// forms <*I..>, <*R..>, <*B.>, <*D..> and <[base64]>. A top level of "key = value;" pairs
// without braces reads as a dictionary.
#include <fmt/format.h>

#include "plist/base64.h"
#include "plist/budget.h"
#include "plist/datetext.h"
#include "plist/memory_guard.h"
#include "plist/number.h"
#include "plist/plist.h"
#include "plist/utf.h"

namespace orvik::plist {
namespace {

bool isBareChar(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '$' || ch == '+' || ch == '/' || ch == ':' || ch == '.' || ch == '-';
}

int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

class TextReader {
public:
    explicit TextReader(std::string_view text) : text_(text), budget_(text.size()) {}

    Result<Value> run() {
        if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        if (auto r = skip(); !r) return fail(r.error());
        if (pos_ >= text_.size()) return fail("no property list found");
        // A bare top level of "key = value;" pairs.
        bool pairs = false;
        if (text_[pos_] == '"' || isBareChar(text_[pos_])) {
            const std::size_t start = pos_;
            auto first = readString();
            if (!first) return fail(first.error());
            if (auto r = skip(); !r) return fail(r.error());
            pairs = pos_ < text_.size() && text_[pos_] == '=';
            pos_ = start;
        }
        auto value = pairs ? readPairs(1, '\0') : readValue(1);
        if (!value) return value;
        if (auto r = skip(); !r) return fail(r.error());
        if (pos_ != text_.size()) return failAt("unexpected characters after the value");
        return value;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    Budget budget_;

    std::unexpected<Error> failAt(std::string_view what) const {
        return fail(fmt::format("{} at offset {}", what, pos_));
    }

    // Skips white space and comments.
    Result<void> skip() {
        while (pos_ < text_.size()) {
            const char ch = text_[pos_];
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v') {
                ++pos_;
            } else if (ch == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else if (ch == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
                const std::size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) return failAt("unterminated comment");
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return {};
    }

    Result<Value> readValue(int depth) {
        if (auto r = skip(); !r) return fail(r.error());
        if (pos_ >= text_.size()) return failAt("unexpected end of input");
        if (!budget_.spend(1)) return fail(Budget::kExceeded);
        const char first = text_[pos_];
        if ((first == '{' || first == '(') && depth > kMaxDepth) return fail("nesting too deep");
        switch (first) {
            case '{':
                ++pos_;
                return readPairs(depth, '}');
            case '(':
                ++pos_;
                return readArray(depth);
            case '<':
                ++pos_;
                if (pos_ < text_.size() && text_[pos_] == '*') return readTyped();
                if (pos_ < text_.size() && text_[pos_] == '[') return readBase64();
                return readData();
            default: {
                auto s = readString();
                if (!s) return fail(s.error());
                return Value(std::move(*s));
            }
        }
    }

    Result<std::string> readString() {
        if (pos_ >= text_.size()) return failAt("unexpected end of input");
        if (text_[pos_] == '"') return readQuoted();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && isBareChar(text_[pos_])) ++pos_;
        if (pos_ == start) return failAt("unexpected character");
        return std::string(text_.substr(start, pos_ - start));
    }

    Result<std::string> readQuoted() {
        ++pos_;
        std::string out;
        char32_t pendingHigh = 0;  // a \U high surrogate waiting for its pair
        auto flushHigh = [&]() {
            if (pendingHigh != 0) utf::append(out, utf::kReplacement);
            pendingHigh = 0;
        };
        while (true) {
            if (pos_ >= text_.size()) return failAt("unterminated string");
            const char ch = text_[pos_++];
            if (ch == '"') break;
            if (ch != '\\') {
                flushHigh();
                out.push_back(ch);
                continue;
            }
            if (pos_ >= text_.size()) return failAt("unterminated string");
            const char escape = text_[pos_++];
            if (escape == 'U' || escape == 'u') {
                char32_t unit = 0;
                int digits = 0;
                while (digits < 4 && pos_ < text_.size() && hexValue(text_[pos_]) >= 0) {
                    unit = unit * 16 + static_cast<char32_t>(hexValue(text_[pos_++]));
                    ++digits;
                }
                if (digits == 0) return failAt("invalid \\U escape");
                if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHigh != 0) {
                    utf::append(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
                    pendingHigh = 0;
                    continue;
                }
                flushHigh();
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    pendingHigh = unit;
                } else {
                    utf::append(out, unit >= 0xDC00 && unit <= 0xDFFF ? utf::kReplacement : unit);
                }
                continue;
            }
            flushHigh();
            if (escape >= '0' && escape <= '7') {
                unsigned code = static_cast<unsigned>(escape - '0');
                for (int k = 0; k < 2 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++k) {
                    code = code * 8 + static_cast<unsigned>(text_[pos_++] - '0');
                }
                utf::append(out, code & 0xFF);
                continue;
            }
            switch (escape) {
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case 'a': out.push_back('\a'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'v': out.push_back('\v'); break;
                default: out.push_back(escape);  // \\, \", \' and any other character stand for themselves
            }
        }
        flushHigh();
        return out;
    }

    Result<Value> readData() {
        Data data;
        int high = -1;
        while (true) {
            if (pos_ >= text_.size()) return failAt("unterminated data");
            const char ch = text_[pos_++];
            if (ch == '>') break;
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v') continue;
            const int v = hexValue(ch);
            if (v < 0) return failAt("invalid character in data");
            if (high < 0) {
                high = v;
            } else {
                data.push_back(static_cast<std::uint8_t>(high * 16 + v));
                high = -1;
            }
        }
        if (high >= 0) return failAt("odd number of hex digits in data");
        return Value(std::move(data));
    }

    // GNUstep <[base64]>.
    Result<Value> readBase64() {
        ++pos_;  // '['
        const std::size_t end = text_.find("]>", pos_);
        if (end == std::string_view::npos) return failAt("unterminated base64 data");
        auto data = base64::decode(text_.substr(pos_, end - pos_));
        if (!data) return failAt("invalid base64 data");
        pos_ = end + 2;
        return Value(std::move(*data));
    }

    Result<Value> readTyped() {
        ++pos_;  // '*'
        if (pos_ >= text_.size()) return failAt("unterminated typed value");
        const char type = text_[pos_++];
        const std::size_t end = text_.find('>', pos_);
        if (end == std::string_view::npos) return failAt("unterminated typed value");
        const std::string_view body = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        switch (type) {
            case 'I':
                if (auto v = number::parseInteger(body)) return std::move(*v);
                break;
            case 'R':
                if (auto v = number::parseReal(body)) return Value(*v);
                break;
            case 'B':
                if (body == "Y") return Value(true);
                if (body == "N") return Value(false);
                break;
            case 'D':
                if (auto v = datetext::parseSpaced(body)) return Value(std::move(*v));
                break;
            default:
                break;
        }
        return failAt("invalid typed value");
    }

    Result<Value> readArray(int depth) {
        Array array;
        while (true) {
            if (auto r = skip(); !r) return fail(r.error());
            if (pos_ >= text_.size()) return failAt("unterminated array");
            if (text_[pos_] == ')') {
                ++pos_;
                break;
            }
            auto element = readValue(depth + 1);
            if (!element) return element;
            array.push_back(std::move(*element));
            if (auto r = skip(); !r) return fail(r.error());
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
            } else if (pos_ < text_.size() && text_[pos_] != ')') {
                return failAt("expected , or ) in array");
            }
        }
        return Value(std::move(array));
    }

    // Pairs up to `close` ('\0': the end of the input).
    Result<Value> readPairs(int depth, char close) {
        Dictionary dictionary;
        while (true) {
            if (auto r = skip(); !r) return fail(r.error());
            if (pos_ >= text_.size()) {
                if (close == '\0') break;
                return failAt("unterminated dictionary");
            }
            if (text_[pos_] == close) {
                ++pos_;
                break;
            }
            auto key = readString();
            if (!key) return fail(key.error());
            if (auto r = skip(); !r) return fail(r.error());
            if (pos_ >= text_.size() || text_[pos_] != '=') return failAt("expected = in dictionary");
            ++pos_;
            auto element = readValue(depth + 1);
            if (!element) return element;
            dictionary.insert_or_assign(std::move(*key), std::move(*element));
            if (auto r = skip(); !r) return fail(r.error());
            if (pos_ < text_.size() && text_[pos_] == ';') {
                ++pos_;
            } else if (pos_ < text_.size() && text_[pos_] != close) {
                return failAt("expected ; in dictionary");
            }
        }
        return Value(std::move(dictionary));
    }
};

}  // namespace

Result<Value> decodeText(std::string_view bytes) {
    return guardMemory([&] {
        TextReader reader(bytes);
        return reader.run();
    });
}

}  // namespace orvik::plist
