// Frames from the daemon: header lengths, the message record inside the
// property-list body, and the reply contents decoded from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/response.h"
#include "net/zun/message.h"

namespace {

void decodeFrame(std::string_view frame) {
    auto size = orvik::zun::MessageSize(frame);
    if (frame.size() < orvik::zun::kHeaderSize && size) std::abort();
    auto message = orvik::zun::NewMessageBytes(frame);
    // The same bytes handed over, read in place, decode alike.
    auto kept = orvik::zun::NewMessageBytes(std::string(frame));
    if (kept.has_value() != message.has_value()) std::abort();
    if (!message) {
        if (kept.error().message != message.error().message) std::abort();
        return;
    }
    if (message->Contents) (void)orvik::api::NewResponse(*message->Contents);
    // What was decoded must frame again and decode again.
    auto again = message->Bytes();
    if (again && !orvik::zun::NewMessageBytes(*again)) std::abort();
    auto keptAgain = kept->Bytes();
    if (keptAgain.has_value() != again.has_value() || (again && *keptAgain != *again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // As a whole frame, header included.
    decodeFrame(input);
    // As a body behind a sound header, so the fuzzer reaches the record checks.
    std::string frame("\x00\x00\x07\xd5\x01\x00\x00\x00\x11", 9);
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(static_cast<std::uint64_t>(size) >> shift));
    frame.append(input);
    decodeFrame(frame);
    return 0;
}
