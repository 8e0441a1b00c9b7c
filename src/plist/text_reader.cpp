// OpenStep / GNUstep text property-list reader: quoted and bare strings,
// <hex data>, ( arrays ), { dictionaries }, comments, and the GNUstep typed
// forms <*I..>, <*R..>, <*B.>, <*D..> and <[base64]>. A top level of
// "key = value;" pairs without braces reads as a dictionary. Containers are
// tracked on a stack of their own, not by recursion.
#include <fmt/format.h>

#include "base/ascii.h"

#include "plist/assembler.h"
#include "plist/base64.h"
#include "plist/budget.h"
#include "plist/datetext.h"
#include "plist/decode_internal.h"
#include "plist/number.h"
#include "plist/plist.h"
#include "plist/utf.h"
#include "plist/xml_encoding.h"

namespace orvik::plist {
namespace {

// A slash is a bare character, so comments are recognised between tokens but not inside a bare
// run: a//b is one string of four characters.
bool isBareChar(char ch) {
    return ascii::isAlnum(ch) || ch == '_' || ch == '$' || ch == '+' || ch == '/' || ch == ':' || ch == '.' ||
           ch == '-';
}

using ascii::hexDigitValue;
using ascii::isSpace;

// run() settles the shape of the top level, parse() walks the input as a state machine, and the
// read functions each take one token from pos_ and leave it just behind. open_ and the assembler's
// containers must be opened and closed together, since open_ alone decides what may follow a
// value.
class TextReader {
public:
    TextReader(Store& store, std::string_view text)
        : store_(store), assembler_(store), budget_(text.size()), text_(text) {}

    Result<Value> run() {
        if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        ORVIK_TRY_VOID(skip());
        if (pos_ >= text_.size()) return fail("no property list found");
        // A bare top level of "key = value;" pairs.
        bool pairs = false;
        // Looks ahead past one string for '=' and then rewinds, so that parse() reads the same
        // string again as the first key. With a = 1; the answer is pairs; a lone "hello" stays a
        // plain string. A malformed first string already fails here.
        if (text_[pos_] == '"' || text_[pos_] == '\'' || isBareChar(text_[pos_])) {
            const std::size_t start = pos_;
            ORVIK_TRY_VOID(readString());
            ORVIK_TRY_VOID(skip());
            pairs = pos_ < text_.size() && text_[pos_] == '=';
            pos_ = start;
        }
        ORVIK_TRY_VOID(parse(pairs));
        ORVIK_TRY_VOID(skip());
        if (pos_ != text_.size()) return failAt("unexpected characters after the value");
        return assembler_.root();
    }

private:
    // What is expected next. ArrayElement and PairKey also accept the closing character;
    // AfterElement and AfterPair deal with the separator and leave a closer unread for those two.
    enum class Step { Value, ArrayElement, AfterElement, PairKey, AfterPair, Done };
    struct Open {
        bool pairs;
        char close;  // '\0': the end of the input
    };

    Store& store_;
    Assembler assembler_;
    Budget budget_;
    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Open> open_;
    // The unescaped form of the latest quoted string that had escapes. A Piece that is not inPlace
    // views it, so it must be put in the store before another string is read.
    std::string scratch_;

    std::unexpected<Error> failAt(std::string_view what) const {
        return fail(fmt::format("{} at offset {}", what, pos_));
    }

    // Skips white space and comments.
    Result<void> skip() {
        while (pos_ < text_.size()) {
            const char ch = text_[pos_];
            if (isSpace(ch)) {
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

    // Must run after a finished container has been popped: the back of open_ is then its parent,
    // whose kind picks the next step.
    Step afterValue() const {
        if (open_.empty()) return Step::Done;
        return open_.back().pairs ? Step::AfterPair : Step::AfterElement;
    }

    Result<void> parse(bool topPairs) {
        Step step = Step::Value;
        if (topPairs) {
            // The dictionary without braces costs one unit of the budget and one level of open_,
            // like a written one.
            if (!budget_.spend(1)) return fail(Budget::kExceeded);
            assembler_.openDictionary();
            open_.push_back({true, '\0'});
            step = Step::PairKey;
        }
        while (step != Step::Done) {
            ORVIK_TRY_VOID(skip());
            const bool atEnd = pos_ >= text_.size();
            // At the end ch is a mere filler, so the steps below test atEnd before they trust it.
            const char ch = atEnd ? '\0' : text_[pos_];
            switch (step) {
                case Step::Value: {
                    if (atEnd) return failAt("unexpected end of input");
                    if (!budget_.spend(1)) return fail(Budget::kExceeded);
                    if (ch == '{' || ch == '(') {
                        // Tested before the push, so open_ holds at most kMaxDepth containers, the
                        // braceless top level included.
                        if (open_.size() >= static_cast<std::size_t>(kMaxDepth)) return fail("nesting too deep");
                        ++pos_;
                        if (ch == '{') {
                            assembler_.openDictionary();
                            open_.push_back({true, '}'});
                            step = Step::PairKey;
                        } else {
                            assembler_.openArray();
                            open_.push_back({false, ')'});
                            step = Step::ArrayElement;
                        }
                        continue;
                    }
                    ORVIK_TRY(auto value, readScalar());
                    assembler_.add(value);
                    step = afterValue();
                    continue;
                }
                case Step::ArrayElement:
                    if (atEnd) return failAt("unterminated array");
                    // Reached both right after '(' and after a comma, so () is an empty array and
                    // (a, b,) has two elements. A comma with no element before it goes on to Value
                    // and fails there.
                    if (ch == ')') {
                        ++pos_;
                        closeContainer();
                        step = afterValue();
                    } else {
                        step = Step::Value;
                    }
                    continue;
                // For (a, b) the comma is consumed and the ')' is not: ArrayElement closes the
                // array, and it also reports an input that ends here.
                case Step::AfterElement:
                    if (!atEnd && ch == ',') {
                        ++pos_;
                    } else if (!atEnd && ch != ')') {
                        return failAt("expected , or ) in array");
                    }
                    step = Step::ArrayElement;
                    continue;
                case Step::PairKey: {
                    const char close = open_.back().close;
                    // The end of the input may close the braceless top level but no dictionary
                    // opened with a brace. Closing it empties open_, so afterValue() gives Done.
                    if (atEnd) {
                        if (close != '\0') return failAt("unterminated dictionary");
                        closeContainer();
                        step = afterValue();
                        continue;
                    }
                    if (ch == close) {
                        ++pos_;
                        closeContainer();
                        step = afterValue();
                        continue;
                    }
                    ORVIK_TRY(auto key, readString());
                    // Stored before anything else is read, because the key's text may lie in
                    // scratch_, which a later string overwrites.
                    const KeyText* keyText = store_.key(key.text, key.inPlace);
                    ORVIK_TRY_VOID(skip());
                    if (pos_ >= text_.size() || text_[pos_] != '=') return failAt("expected = in dictionary");
                    ++pos_;
                    // The assembler gets the key once its '=' is found, so a value is sure to be
                    // expected next.
                    assembler_.key(keyText);
                    step = Step::Value;
                    continue;
                }
                // The last semicolon may be left out: in {a = 1} the '}' stays unread and PairKey
                // closes the dictionary. Between two pairs it is required.
                case Step::AfterPair: {
                    const char close = open_.back().close;
                    if (!atEnd && ch == ';') {
                        ++pos_;
                    } else if (!atEnd && ch != close) {
                        return failAt("expected ; in dictionary");
                    }
                    step = Step::PairKey;
                    continue;
                }
                case Step::Done: break;
            }
        }
        return {};
    }

    // Pops both stacks in one place to keep them in step; call afterValue() after it, not before.
    void closeContainer() {
        open_.pop_back();
        assembler_.close();
    }

    // inPlace tells a view of the input from a view of scratch_, which the next escaped string
    // replaces.
    struct Piece {
        std::string_view text;
        bool inPlace;
    };

    Result<Value> readScalar() {
        // Needs pos_ inside the text, which the Value step has checked.
        const char first = text_[pos_];
        if (first == '<') {
            ++pos_;
            // The '*' or '[' is left for the called function to step over.
            if (pos_ < text_.size() && text_[pos_] == '*') return readTyped();
            if (pos_ < text_.size() && text_[pos_] == '[') return readBase64();
            return readData();
        }
        ORVIK_TRY(auto s, readString());
        // Text in the input can be viewed directly; text in scratch_ has to go through the store
        // because the buffer is reused.
        return s.inPlace ? Value(s.text) : store_.text(s.text);
    }

    Result<Piece> readString() {
        if (pos_ >= text_.size()) return failAt("unexpected end of input");
        if (text_[pos_] == '"' || text_[pos_] == '\'') return readQuoted(text_[pos_]);
        const std::size_t start = pos_;
        while (pos_ < text_.size() && isBareChar(text_[pos_])) ++pos_;
        // An empty run means a character that starts no string, such as a stray '=' or ';'. An
        // empty string therefore has to be written with quotes.
        if (pos_ == start) return failAt("unexpected character");
        return Piece{text_.substr(start, pos_ - start), true};
    }

    // A text in double or, as the format also allows, single quotes.
    Result<Piece> readQuoted(char quote) {
        ++pos_;
        // Without escapes the text is viewed where it lies.
        const std::size_t start = pos_;
        // The final '\0' ends the set for find_first_of and is not itself a stop.
        const char stops[] = {quote, '\\', '\0'};
        const std::size_t plainEnd = text_.find_first_of(stops, pos_);
        if (plainEnd == std::string_view::npos) {
            pos_ = text_.size();
            return failAt("unterminated string");
        }
        // The first stop being the quote proves there is no escape before it.
        if (text_[plainEnd] == quote) {
            pos_ = plainEnd + 1;
            return Piece{text_.substr(start, plainEnd - start), true};
        }
        std::string& out = scratch_;
        // Takes over the plain start of the string; the loop below resumes at the first backslash.
        out.assign(text_.substr(start, plainEnd - start));
        pos_ = plainEnd;
        char32_t pendingHigh = 0;  // a \U high surrogate waiting for its pair
        // Turns a high surrogate left without its partner into the replacement character. It has
        // to run before anything else is appended, so that the replacement keeps its place in the
        // text.
        auto flushHigh = [&]() {
            if (pendingHigh != 0) utf::append(out, utf::kReplacement);
            pendingHigh = 0;
        };
        while (true) {
            if (pos_ >= text_.size()) return failAt("unterminated string");
            const char ch = text_[pos_++];
            if (ch == quote) break;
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
                // Takes one to four digits and stops at the first other character, so \U41
                // followed by a space is 'A' and the space is kept.
                while (digits < 4 && pos_ < text_.size() && hexDigitValue(text_[pos_]) >= 0) {
                    unit = unit * 16 + static_cast<char32_t>(hexDigitValue(text_[pos_++]));
                    ++digits;
                }
                if (digits == 0) return failAt("invalid \\U escape");
                // Joins a pair: \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHigh != 0) {
                    utf::append(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
                    pendingHigh = 0;
                    continue;
                }
                // With two high surrogates in a row the first is replaced and the second waits in
                // its turn.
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
                // Up to two more octal digits: \351 is 3 * 64 + 5 * 8 + 1 = 233, appended as the
                // code point U+00E9 and not as a raw byte. Values above 255 keep their low eight
                // bits.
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
        // The string may end while a high surrogate is still waiting.
        flushHigh();
        return Piece{out, false};
    }

    Result<Value> readData() {
        const std::size_t end = text_.find('>', pos_);
        // Two digits make a byte, so half the characters plus one is enough even with no white
        // space: for <48 65> the five characters make room for three bytes and two are filled.
        // Without a '>' the rest of the input sets the bound, and the loop then fails.
        const std::size_t capacity = (end == std::string_view::npos ? text_.size() - pos_ : end - pos_) / 2 + 1;
        Arena& arena = store_.storage().arena;
        auto* bytes = arena.allocateArray<std::uint8_t>(capacity);
        std::size_t length = 0;
        // The first digit of an unfinished byte; -1 means none, as 0 is a digit too. White space
        // may fall between the two digits.
        int high = -1;
        while (true) {
            if (pos_ >= text_.size()) return failAt("unterminated data");
            const char ch = text_[pos_++];
            if (ch == '>') break;
            if (isSpace(ch)) continue;
            const int v = hexDigitValue(ch);
            if (v < 0) return failAt("invalid character in data");
            if (high < 0) {
                high = v;
            } else {
                bytes[length++] = static_cast<std::uint8_t>(high * 16 + v);
                high = -1;
            }
        }
        if (high >= 0) return failAt("odd number of hex digits in data");
        arena.trim(bytes, capacity, length);
        return Value(Data(bytes, length));
    }

    // GNUstep <[base64]>.
    Result<Value> readBase64() {
        ++pos_;  // '['
        const std::size_t end = text_.find("]>", pos_);
        if (end == std::string_view::npos) return failAt("unterminated base64 data");
        const std::string_view text = text_.substr(pos_, end - pos_);
        const auto data = base64::decodeData(text, store_.storage().arena);
        if (!data) return failAt("invalid base64 data");
        // Moved after the decoding, so that a failure reports where the base64 text begins.
        pos_ = end + 2;
        return Value(*data);
    }

    Result<Value> readTyped() {
        ++pos_;  // '*'
        if (pos_ >= text_.size()) return failAt("unterminated typed value");
        const char type = text_[pos_++];
        const std::size_t end = text_.find('>', pos_);
        if (end == std::string_view::npos) return failAt("unterminated typed value");
        const std::string_view body = text_.substr(pos_, end - pos_);
        // Moved before the body is parsed, so the errors below give the offset just behind the
        // '>'. In <*I5> the type is 'I' and the body "5".
        pos_ = end + 1;
        switch (type) {
            case 'I':
                if (auto v = number::parseInteger(body)) return *v;
                break;
            case 'R': {
                // Tells a number too large for a double from a malformed one, which falls through
                // to the general message.
                bool outOfRange = false;
                if (auto v = number::parseReal(body, &outOfRange)) return Value(*v);
                if (outOfRange) return failAt("real out of range");
                break;
            }
            case 'B':
                // Compared exactly: unlike the numbers above, a body with white space around the
                // letter is refused.
                if (body == "Y") return Value(true);
                if (body == "N") return Value(false);
                break;
            case 'D':
                if (auto v = datetext::parseSpaced(body)) return Value(*v);
                break;
            default: break;
        }
        return failAt("invalid typed value");
    }
};

}  // namespace

// Offsets in error messages count bytes of the UTF-8 text, so for UTF-16 input they differ from
// positions in the original bytes. The U+FEFF left by a mark is the three bytes that run() skips.
Result<Document> decodeTextDocument(std::shared_ptr<Storage> storage, std::string_view bytes) {
    return readDocument(std::move(storage), [&](Store& store) -> Result<Value> {
        // UTF-16 is read as its UTF-8 form (a mark at its start becomes U+FEFF).
        ORVIK_TRY(const std::string_view text, xml::textAsUtf8(bytes, store.storage().arena));
        return TextReader(store, text).run();
    });
}

Result<Document> decodeText(Input bytes) { return decodeReadOnly(std::move(bytes), decodeTextDocument); }

}  // namespace orvik::plist
