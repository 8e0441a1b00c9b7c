// Binary property-list reader: any bytes, lent or shared, must fail cleanly
// or decode to a value that can be read whole (the containers are read in
// place) and that the writer can encode and the reader reads back. Texts that are not UTF-8
// and dates are normalised by the first encoding, so the check is that a
// second round trip changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "plist/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = orvik::plist::decodeBinary(bytes);
    // Bytes shared rather than lent are read in place and kept alive by the
    // document alone: the same outcome and, re-encoded, the same bytes.
    auto shared = orvik::plist::decodeBinary(std::make_shared<const std::string>(bytes));
    if (value.has_value() != shared.has_value()) std::abort();
    if (!value) {
        if (value.error().message != shared.error().message) std::abort();
        return 0;
    }
    // A copy reads every value in place once more.
    const orvik::plist::Document copy(value->root());
    (void)(copy == *value);
    auto encoded = orvik::plist::encodeBinary(*value);
    if (encoded != orvik::plist::encodeBinary(*shared)) std::abort();
    if (!encoded) return 0;  // e.g. nothing but "no value" is left
    auto again = orvik::plist::decodeBinary(*encoded);
    if (!again) std::abort();
    auto second = orvik::plist::encodeBinary(*again);
    if (!second) std::abort();
    auto third = orvik::plist::decodeBinary(*second);
    if (!third) std::abort();
    // Compared as bytes: NaN reals never compare equal as values.
    auto last = orvik::plist::encodeBinary(*third);
    if (!last || *last != *second) std::abort();
    (void)orvik::plist::encodeXml(*value);
    (void)orvik::plist::encodeJson(*value);
    return 0;
}
