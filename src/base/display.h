#pragma once
// How text from outside (a peer, a file, the network) or from the local user
// is shown on a terminal or in the log: readable characters, letters of any
// script included, as they are; everything a terminal would act on written
// as a visible escape instead: C0 controls and DEL ("\x1b", "\r", "\a"), the
// C1 controls ("\u009b"), bidi controls and other invisible format
// characters ("\u202e", "\u200f"), private-use characters, and bytes that are
// not UTF-8 ("\xff"). Nothing shown this way can move the cursor, retitle the
// window, reorder what follows or forge a further log line. Every sink that
// shows such text uses these forms; ordinary text comes out unchanged.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvik::display {

// Whether a character is shown as it is: false for those that could move the
// cursor, change colours or reorder text (the ones above).
bool readable(char32_t c);

// How much of an outside value a failure text shows: about this many bytes
// of its escaped form, then "...". A failure costs no more than the input.
inline constexpr std::size_t kExcerptBytes = 400;

// One line (a log line, a message on standard error): also the line feed is
// escaped; tabs, quotes and backslashes stay.
std::string line(std::string_view text);

// Lines of text (what the daemon's conversation shows): tab and line feed
// stay, the rest as in line().
std::string lines(std::string_view text);

// In double quotes, with quotes, backslashes, tabs and line feeds escaped
// too: "a\tb \"c\"".
std::string quoted(std::string_view text);

// line() and quoted() of at most `limit` bytes of escaped text; what is cut
// off shows as "..." after it (after the closing quote when quoted).
std::string excerpt(std::string_view text, std::size_t limit = kExcerptBytes);
std::string quotedExcerpt(std::string_view text, std::size_t limit = kExcerptBytes);

// Appends the quoted form of `text` with at most `limit` bytes of escaped
// text inside the quotes; false (and "..." after the closing quote) when
// the text was cut.
bool appendQuoted(std::string& out, std::string_view text, std::size_t limit);

// A message made elsewhere (a library's), unescaped, kept to about `limit`
// bytes: its beginning and its end with "..." between them, cut between
// characters. Shorter messages are returned as they are.
std::string shortened(std::string_view message, std::size_t limit = kExcerptBytes);

}  // namespace orvik::display
