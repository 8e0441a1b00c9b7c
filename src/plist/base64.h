#pragma once
// Standard base64 (RFC 4648 alphabet, with padding).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plist/document.h"
#include "plist/value.h"

namespace orvik::plist::base64 {

// Writes the encodedSize(data.size()) characters of `data` at `out`; the
// position after them.
char* encode(char* out, Data data);
// The characters `encode` writes for `size` bytes.
constexpr std::size_t encodedSize(std::size_t size) { return (size + 2) / 3 * 4; }
// Bytes `decode` may write for a text of `size` characters.
inline std::size_t decodedCapacity(std::size_t size) { return size / 4 * 3 + 3; }
// Decodes into `out` (decodedCapacity bytes) and returns the bytes written.
// White space anywhere is skipped; padding is optional; any other character
// outside the alphabet fails.
std::optional<std::size_t> decode(std::string_view text, std::uint8_t* out);
// The data `text` decodes to, in `arena`; nothing when it is not base64.
std::optional<Data> decodeData(std::string_view text, Arena& arena);

}  // namespace orvik::plist::base64
