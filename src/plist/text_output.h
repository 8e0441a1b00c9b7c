#pragma once
// What the JSON and XML writers share: their escaping loops copy the runs of
// bytes that need no escape whole, and they size their output ahead.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plist/base64.h"
#include "plist/value.h"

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

// About the bytes the content of a scalar takes: a text's own (exact for
// ASCII without escapes), data's base64, `dateSize` for a date; 0 for the rest.
inline std::size_t contentSize(const Value& value, std::size_t dateSize) {
    if (const auto text = value.get<std::string_view>()) return text->size();
    if (const auto data = value.get<Data>()) return base64::encodedSize(data->size());
    return value.is<Date>() ? dateSize : 0;
}

}  // namespace orvik::plist
