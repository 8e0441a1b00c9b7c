// Container passwords on any bytes: no crash; the text either fails with the
// one failure text or holds no surrogates, and its UTF-8 form (what OpenSSL's
// key derivation is given) decodes back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cert/password.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view utf8(reinterpret_cast<const char*>(data), size);
    const auto text = orvik::cert::bmpText(utf8);
    if (!text) {
        if (text.error().message != "pkcs12: string contains characters that cannot be encoded in UCS-2") std::abort();
        return 0;
    }
    for (const char16_t c : *text) {
        if (c >= 0xD800 && c <= 0xDFFF) std::abort();
    }
    const auto again = orvik::cert::bmpText(orvik::cert::utf8FromBmp(*text));
    if (!again || *again != *text) std::abort();
    if (orvik::cert::ucs2Password(*text).size() != text->size() * 2 + 2) std::abort();
    return 0;
}
