#pragma once
// The writers' escaping loops copy the runs of bytes that need no escape
// whole, and look at one byte at a time only where one does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvik::plist {

// Appends the bytes from text[i] on for which `plain(byte)` holds and moves
// `i` past them; returns whether the text ended there.
template <class Plain>
bool copyPlainRun(std::string& out, std::string_view text, std::size_t& i, Plain plain) {
    const std::size_t from = i;
    while (i < text.size() && plain(static_cast<std::uint8_t>(text[i]))) ++i;
    out.append(text.data() + from, i - from);
    return i == text.size();
}

}  // namespace orvik::plist
