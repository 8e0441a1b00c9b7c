// Frames from the daemon: header lengths, the message record inside the
// property-list body, and the reply contents decoded from it. The frame is
// handed over as the client's reader does (received_frame.h: the grown
// buffer moved into the message, which views it in place); lent bytes and a
// plain moved copy must decode alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/response.h"
#include "net/zun/message.h"
#include "received_frame.h"

namespace {

bool sameOutcome(const orvik::Result<orvik::zun::Message>& a, const orvik::Result<orvik::zun::Message>& b) {
    if (a.has_value() != b.has_value()) return false;
    return a ? a->ID == b->ID && a->Reply == b->Reply && a->Contents.has_value() == b->Contents.has_value()
             : a.error().message == b.error().message;
}

void decodeFrame(std::string_view frame) {
    auto size = orvik::zun::MessageSize(frame);
    if (frame.size() < orvik::zun::kHeaderSize && size) std::abort();
    // The client's check of a header as it arrives agrees with MessageSize
    // wherever it lets the frame through.
    auto checked = orvik::zun::ReceivedFrameLength(frame);
    if (checked && (!size || static_cast<std::uint64_t>(*size) != *checked)) std::abort();
    auto received = orvik::zun::NewMessageBytes(orvik::fuzz::receivedFrame(frame));
    auto lent = orvik::zun::NewMessageBytes(frame);
    auto copied = orvik::zun::NewMessageBytes(std::string(frame));
    if (!sameOutcome(received, lent) || !sameOutcome(received, copied)) std::abort();
    if (!received) return;
    if (received->Contents) (void)orvik::api::NewResponse(*received->Contents);
    // What was decoded must frame again and decode again, and the frames
    // made from each form are the same bytes.
    auto again = received->Bytes();
    if (again && !orvik::zun::NewMessageBytes(orvik::fuzz::receivedFrame(*again))) std::abort();
    for (const auto* other : {&lent, &copied}) {
        auto otherAgain = (*other)->Bytes();
        if (otherAgain.has_value() != again.has_value() || (again && *otherAgain != *again)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // As a whole frame, header included.
    decodeFrame(input);
    // As a body behind a sound header, so the fuzzer reaches the record checks.
    std::string frame("\x00\x00\x07\xd5\x01\x00\x00\x00\x11", 9);
    for (int shift = 56; shift >= 0; shift -= 8)
        frame.push_back(static_cast<char>(static_cast<std::uint64_t>(size) >> shift));
    frame.append(input);
    decodeFrame(frame);
    return 0;
}
