/*
 * Turns text into a form fit to show by walking it one UTF-8 character at a time. The public
 * functions reach appendShown through shown or appendQuoted, except shortened, which only cuts and
 * escapes nothing. For each character appendShown asks kept, which combines readable with the
 * exceptions of the chosen Form, and then copies the original bytes or writes an escape. The limit
 * is measured on the escaped output, not on the input.
 */
#include "base/display.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/utf8.h"

namespace orvik::display {

bool readable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if (c == 0xAD || c == 0x061C || c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF)
        return false;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
    return true;
}

namespace {

enum class Form { Line, Lines, Quoted };

bool kept(char32_t c, Form form) {
    switch (form) {
        case Form::Line: return c == '\t' || readable(c);
        case Form::Lines: return c == '\t' || c == '\n' || readable(c);
        // Tab and line feed need no test here: readable already refuses everything below 0x20.
        case Form::Quoted: return c != '"' && c != '\\' && readable(c);
    }
    return false;
}

// A character that is not shown as it is: its named escape, else its code.
void appendEscape(std::string& out, char32_t c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\v': out += "\\v"; return;
        default: break;
    }
    if (c < 0x80) {
        fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned>(c));
    } else if (c < 0x10000) {
        fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
    } else {
        fmt::format_to(std::back_inserter(out), "\\U{:08x}", static_cast<unsigned>(c));
    }
}

// Appends the shown form of `text`, each character whole, as long as the
// appended bytes stay within `limit`; false when something was left out.
bool appendShown(std::string& out, std::string_view text, Form form, std::size_t limit) {
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = out.size();
        const std::size_t from = i;
        const char32_t c = utf8::next(text, i);
        if (c == utf8::kInvalid) {
            // appendEscape uses "\x" only below 0x80, so an escape written from "\x80" up stands
            // for a raw byte, not for a character of that code.
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<std::uint8_t>(text[from]));
        } else if (kept(c, form)) {
            out.append(text, from, i - from);
        } else {
            appendEscape(out, c);
        }
        // Checked after appending, so an escape is never left half written: with limit 5, "ab" and
        // an escape byte make 6 bytes, and the output goes back to "ab".
        if (out.size() - start > limit) {
            out.resize(at);
            return false;
        }
    }
    return true;
}

// The largest size_t, which no output length can exceed, so nothing is cut.
constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

std::string shown(std::string_view text, Form form, std::size_t limit) {
    std::string out;
    out.reserve(text.size() < limit ? text.size() : limit);
    // The dots come on top of the limit.
    if (!appendShown(out, text, form, limit)) out += "...";
    return out;
}

bool continuation(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<std::uint8_t>(text[at]) & 0xC0) == 0x80;
}

// The start of the character at `at`, or of the one before (or after) it
// when `at` falls inside one.
std::size_t startBefore(std::string_view text, std::size_t at) {
    // A UTF-8 character has at most three continuation bytes, so three steps suffice, and a long
    // run of stray ones cannot drag the cut far away.
    for (int k = 0; k < 3 && at > 0 && continuation(text, at); ++k) --at;
    return at;
}
std::size_t startAfter(std::string_view text, std::size_t at) {
    for (int k = 0; k < 3 && continuation(text, at); ++k) ++at;
    return at;
}

}  // namespace

std::string line(std::string_view text) { return shown(text, Form::Line, kWhole); }

std::string lines(std::string_view text) { return shown(text, Form::Lines, kWhole); }

std::string quoted(std::string_view text) { return quotedExcerpt(text, kWhole); }

std::string excerpt(std::string_view text, std::size_t limit) { return shown(text, Form::Line, limit); }

std::string quotedExcerpt(std::string_view text, std::size_t limit) {
    std::string out;
    appendQuoted(out, text, limit);
    return out;
}

bool appendQuoted(std::string& out, std::string_view text, std::size_t limit) {
    out += '"';
    const bool whole = appendShown(out, text, Form::Quoted, limit);
    // The closing quote is written even after a cut, and neither quotes nor dots count towards the
    // limit.
    out += whole ? "\"" : "\"...";
    return whole;
}

std::string shortened(std::string_view message, std::size_t limit) {
    if (message.size() <= limit) return std::string(message);
    // With limit 400 the head is at most 266 bytes and the tail at most 133. Moving the cuts to
    // character starts only shortens both, so they cannot overlap in a message longer than the
    // limit.
    const std::size_t head = startBefore(message, limit * 2 / 3);
    const std::size_t tail = startAfter(message, message.size() - limit / 3);
    return std::string(message.substr(0, head)) + "..." + std::string(message.substr(tail));
}

}  // namespace orvik::display
