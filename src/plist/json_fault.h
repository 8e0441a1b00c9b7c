#pragma once
// The failure of a JSON text at the place where the fast pass stops, worded
// as the exact pass (nlohmann-json's parser) words it: the token there is
// scanned again by the library's own rules (where in it the fault lies, what
// the library calls it), and what the parser expected there is named. Only
// that token is read again and nothing of the text is kept, so a failure
// after long sound content costs no more than reading that content.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvik::plist {

// What the parser expects where it stopped.
enum class JsonPlace {
    kValue,       // a value: the text's first, an array's, after a key's colon
    kKey,         // an object's key, after its '{' or a comma
    kColon,       // the colon after a key
    kArrayNext,   // a comma or the ']' after an array's value
    kObjectNext,  // a comma or the '}' after an object's value
    kEnd,         // nothing but white space after the text's value
};

// The failure of `input` at byte `at` (white space before the token is
// passed over), in `place`, where the parser reads `input` up to
// `parsedEnd` (its first NUL byte) and began its last text or number token
// at `lastToken` (0 before the first). The token at `at` must not be one
// that `place` takes.
std::string jsonSyntaxFault(std::string_view input, std::size_t parsedEnd, std::size_t at, JsonPlace place,
                            std::size_t lastToken);

// The failure of a text that starts with the first byte of a byte order
// mark (0xEF) but not with the whole mark.
std::string jsonByteOrderMarkFault(std::string_view input, std::size_t parsedEnd);

}  // namespace orvik::plist
