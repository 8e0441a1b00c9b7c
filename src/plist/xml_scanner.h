#pragma once
// The markup of an XML document, read in one pass and handed to a handler
// as it comes: element starts and ends, runs of character data, CDATA
// sections and the document type. Comments, processing instructions and
// attributes are checked and skipped. Nothing recurses: open elements wait
// on a stack of their own.
//
// Well-formedness as XML 1.0 has it, less what a property list never needs
// (document type internals are only skimmed): one document element, with
// nothing but white space, comments and processing instructions around it;
// every "&" in character data begins a complete reference. A run of white
// space only is character data solely when it is the whole content of an
// element. The caller stops the document at a NUL byte and reports it.
// Failures name the offset and what was wrong.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/ascii.h"

namespace orvik::plist::xml {

enum CharClass : std::uint8_t { kSpace = 1, kNameChar = 2, kNameStart = 4 };

inline constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> table{};
    for (const char ch : {' ', '\t', '\r', '\n'}) table[static_cast<std::uint8_t>(ch)] = kSpace;
    for (int ch = 0; ch < 256; ++ch) {
        const char c = static_cast<char>(ch);
        if (ascii::isLetter(c) || ch == '_' || ch == ':' || ch >= 0x80) table[ch] = kNameChar | kNameStart;
        if (ascii::isDigit(c) || ch == '-' || ch == '.') table[ch] = kNameChar;
    }
    return table;
}();

inline bool is(char ch, CharClass which) { return (kClasses[static_cast<std::uint8_t>(ch)] & which) != 0; }

struct Failure {
    std::size_t offset;
    const char* description;
};

// The failure of elements nested deeper than the scanner was told to go.
inline constexpr const char* kTooDeep = "nesting too deep";

// Handler: start(name), end(), text(begin, end) and cdata(begin, end) for
// the content of an open element, doctype(value). Texts are raw: line ends
// and references are the handler's to convert.
template <class Handler>
class Scanner {
public:
    // [begin, end) is read; `endOffset` is the offset a failure at the end
    // reports (that of the last byte, or of a NUL byte that ended the
    // document early). Elements of any kind open inside one another beyond
    // `maxOpen` fail with kTooDeep, so that the stacks of open elements stay
    // bounded whatever the elements are.
    Scanner(char* begin, char* end, std::size_t endOffset, std::size_t maxOpen, Handler& handler)
        : begin_(begin), end_(end), endOffset_(endOffset), maxOpen_(maxOpen), handler_(handler) {}

    // Whether the markup was well formed; if not, `failure` says where.
    bool run(Failure& failure) {
        s_ = begin_;
        // A byte-order mark (UTF-8, or what a UTF-16 one became) is no text.
        if (end_ - s_ >= 3 && std::memcmp(s_, "\xEF\xBB\xBF", 3) == 0) s_ += 3;
        if (!scan()) {
            failure = failure_;
            return false;
        }
        if (!open_.empty()) {
            failure = {endOffset_, "Start-end tags mismatch"};
            return false;
        }
        // Text alone, no element: the caller says no document element was found.
        return true;
    }
    bool sawElement() const { return sawElement_; }

private:
    struct Open {
        std::string_view name;
        bool hasChild;
    };

    char* begin_;
    char* end_;
    std::size_t endOffset_;
    std::size_t maxOpen_;
    char* s_ = nullptr;
    Handler& handler_;
    std::vector<Open> open_;
    bool sawElement_ = false;
    char* junk_ = nullptr;  // the first text before the document element
    Failure failure_{};

    char at(std::size_t ahead) const { return s_ + ahead < end_ ? s_[ahead] : '\0'; }
    bool error(const char* where, const char* description) {
        failure_ = {where >= end_ ? endOffset_ : static_cast<std::size_t>(where - begin_), description};
        return false;
    }
    // Moves to the first `needle` at or after the cursor; false at the end.
    bool find(std::string_view needle) {
        for (;;) {
            auto* hit = static_cast<char*>(std::memchr(s_, needle[0], static_cast<std::size_t>(end_ - s_)));
            if (hit == nullptr) {
                s_ = end_;
                return false;
            }
            s_ = hit;
            if (static_cast<std::size_t>(end_ - s_) >= needle.size() &&
                std::memcmp(s_ + 1, needle.data() + 1, needle.size() - 1) == 0) {
                return true;
            }
            if (static_cast<std::size_t>(end_ - s_) < needle.size()) {
                s_ = end_;
                return false;
            }
            ++s_;
        }
    }
    void skipSpace() {
        while (s_ < end_ && is(*s_, kSpace)) ++s_;
    }
    void skipName() {
        while (s_ < end_ && is(*s_, kNameChar)) ++s_;
    }

    bool scan() {
        while (s_ < end_) {
            if (*s_ == '<') {
                ++s_;
                if (!tag()) return false;
            } else if (!characterData()) {
                return false;
            }
        }
        return true;
    }

    bool characterData() {
        char* const mark = s_;
        if (open_.empty()) {
            skipSpace();
            if (s_ == end_ || *s_ == '<') return true;
            if (sawElement_) return error(s_, "Junk after document element");
            if (junk_ == nullptr) junk_ = s_;
            auto* next = static_cast<char*>(std::memchr(s_, '<', static_cast<std::size_t>(end_ - s_)));
            s_ = next != nullptr ? next : end_;
            return true;
        }
        skipSpace();
        if (s_ == end_ || *s_ == '<') {
            // White space only: kept as the element's whole content alone.
            if (at(1) != '/' || s_ == end_ || open_.back().hasChild) return true;
        }
        auto* next = static_cast<char*>(std::memchr(s_, '<', static_cast<std::size_t>(end_ - s_)));
        s_ = next != nullptr ? next : end_;
        if (!references(mark, s_)) return false;
        open_.back().hasChild = true;
        handler_.text(mark, s_);
        return true;
    }

    // Every "&" in [from, to) begins "&name;", "&#digits;" or "&#xhex;".
    bool references(char* from, char* to) {
        for (;;) {
            auto* amp = static_cast<char*>(std::memchr(from, '&', static_cast<std::size_t>(to - from)));
            if (amp == nullptr) return true;
            char* at = amp + 1;
            bool ok = false;
            if (at < to && *at == '#') {
                ++at;
                const bool hex = at < to && *at == 'x';
                if (hex) ++at;
                char* const digits = at;
                while (at < to && (hex ? ascii::isHexDigit(*at) : ascii::isDigit(*at))) {
                    ++at;
                }
                ok = at > digits;
            } else if (at < to && is(*at, kNameStart)) {
                while (at < to && is(*at, kNameChar)) ++at;
                ok = true;
            }
            if (!ok || at == to || *at != ';')
                return error(amp, "Error parsing reference: no complete reference after '&'");
            from = at + 1;
        }
    }

    bool tag() {
        if (s_ < end_ && is(*s_, kNameStart)) return startTag();
        switch (at(0)) {
            case '/': return endTag();
            case '?': return processingInstruction();
            case '!': ++s_; return declaration();
            default: return error(s_, "Could not determine tag type");
        }
    }

    bool startTag() {
        if (open_.empty()) {
            if (sawElement_) return error(s_ - 1, "Junk after document element");
            if (junk_ != nullptr) return error(junk_, "Text before the document element");
        }
        char* const name = s_;
        skipName();
        const std::string_view tagName(name, static_cast<std::size_t>(s_ - name));
        if (!open_.empty()) open_.back().hasChild = true;
        sawElement_ = true;
        if (open_.size() >= maxOpen_) return error(name - 1, kTooDeep);
        open_.push_back({tagName, false});
        handler_.start(tagName);
        if (s_ == end_) return error(s_, "Error parsing start element tag");
        const char ch = *s_;
        if (ch == '>') {
            ++s_;
            return true;
        }
        // A fault in the character after the name is reported one byte on.
        if (ch == '/') {
            if (at(1) != '>') return error(s_ + 1, "Error parsing start element tag");
            s_ += 2;
            return close();
        }
        if (!is(ch, kSpace)) return error(s_ + 1, "Error parsing start element tag");
        for (;;) {
            skipSpace();
            if (s_ == end_) return error(s_, "Error parsing start element tag");
            if (is(*s_, kNameStart)) {
                skipName();
                skipSpace();
                if (at(0) != '=') return error(s_ + 1, "Error parsing element attribute");
                ++s_;
                skipSpace();
                const char quote = at(0);
                if (quote != '"' && quote != '\'') return error(s_, "Error parsing element attribute");
                char* const value = ++s_;
                auto* closing = static_cast<char*>(std::memchr(s_, quote, static_cast<std::size_t>(end_ - s_)));
                if (closing == nullptr) return error(value, "Error parsing element attribute");
                s_ = closing + 1;
                if (s_ < end_ && is(*s_, kNameStart)) return error(s_, "Error parsing element attribute");
            } else if (*s_ == '/') {
                ++s_;
                if (at(0) != '>') return error(s_, "Error parsing start element tag");
                ++s_;
                return close();
            } else if (*s_ == '>') {
                ++s_;
                return true;
            } else {
                return error(s_, "Error parsing start element tag");
            }
        }
    }

    bool close() {
        open_.pop_back();
        handler_.end();
        return true;
    }

    bool endTag() {
        char* const mark = ++s_;
        if (open_.empty()) return error(mark, "Start-end tags mismatch");
        const std::string_view name = open_.back().name;
        std::size_t matched = 0;
        while (s_ < end_ && is(*s_, kNameChar)) {
            if (matched == name.size() || *s_ != name[matched]) return error(mark, "Start-end tags mismatch");
            ++s_;
            ++matched;
        }
        if (matched != name.size()) return error(mark, "Start-end tags mismatch");
        skipSpace();
        if (s_ == end_ || *s_ != '>') return error(s_, "Error parsing end element tag");
        ++s_;
        return close();
    }

    bool processingInstruction() {
        ++s_;
        if (s_ == end_ || !is(*s_, kNameStart))
            return error(s_, "Error parsing document declaration/processing instruction");
        skipName();
        if (!find("?>")) return error(s_, "Error parsing document declaration/processing instruction");
        s_ += 2;
        return true;
    }

    // After "<!": a comment, a CDATA section or the document type.
    bool declaration() {
        if (at(0) == '-') {
            ++s_;
            if (at(0) != '-') return error(s_, "Error parsing comment");
            ++s_;
            if (!find("-->")) return error(s_, "Error parsing comment");
            s_ += 3;
            return true;
        }
        if (at(0) == '[') {
            static constexpr std::string_view kCdata = "CDATA[";
            for (const char expected : kCdata) {
                ++s_;
                if (at(0) != expected) return error(s_, "Error parsing CDATA section");
            }
            char* const content = ++s_;
            if (!find("]]>")) return error(content, "Error parsing CDATA section");
            if (!open_.empty()) {
                open_.back().hasChild = true;
                handler_.cdata(content, s_);
            }
            s_ += 3;
            return true;
        }
        if (end_ - s_ >= 7 && std::memcmp(s_, "DOCTYPE", 7) == 0) return documentType();
        return error(s_, "Could not determine tag type");
    }

    bool documentType() {
        char* const start = s_ - 2;
        if (!open_.empty()) return error(start, "Error parsing document type declaration");
        char* mark = s_ + 7;
        std::size_t depth = 0;
        while (s_ < end_) {
            const char ch = *s_;
            if (ch == '<' && at(1) == '!' && at(2) != '-') {
                if (at(2) == '[') {
                    if (!ignoredSection()) return false;
                } else {
                    s_ += 2;
                    ++depth;
                }
            } else if (ch == '<' || ch == '"' || ch == '\'') {
                if (!primitive()) return false;
            } else if (ch == '>') {
                if (depth == 0) break;
                --depth;
                ++s_;
            } else {
                ++s_;
            }
        }
        if (s_ == end_) return error(s_, "Error parsing document type declaration");
        while (mark < s_ && is(*mark, kSpace)) ++mark;
        handler_.doctype(std::string_view(mark, static_cast<std::size_t>(s_ - mark)));
        ++s_;
        return true;
    }

    // A quoted string, processing instruction or comment inside the
    // document type.
    bool primitive() {
        const char ch = *s_;
        if (ch == '"' || ch == '\'') {
            ++s_;
            auto* closing = static_cast<char*>(std::memchr(s_, ch, static_cast<std::size_t>(end_ - s_)));
            if (closing == nullptr) return error(end_, "Error parsing document type declaration");
            s_ = closing + 1;
            return true;
        }
        if (at(1) == '?') {
            s_ += 2;
            if (!find("?>")) return error(s_, "Error parsing document type declaration");
            s_ += 2;
            return true;
        }
        if (at(1) == '!' && at(2) == '-' && at(3) == '-') {
            s_ += 4;
            if (!find("-->")) return error(s_, "Error parsing document type declaration");
            s_ += 3;
            return true;
        }
        return error(s_, "Error parsing document type declaration");
    }

    // "<![" ... "]]>", nested.
    bool ignoredSection() {
        s_ += 3;
        std::size_t depth = 0;
        while (s_ < end_) {
            if (*s_ == '<' && at(1) == '!' && at(2) == '[') {
                s_ += 3;
                ++depth;
            } else if (*s_ == ']' && at(1) == ']' && at(2) == '>') {
                s_ += 3;
                if (depth == 0) return true;
                --depth;
            } else {
                ++s_;
            }
        }
        return error(s_, "Error parsing document type declaration");
    }
};

}  // namespace orvik::plist::xml
