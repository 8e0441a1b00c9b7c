// A reply as the program takes it in: the frame moved into the message
// (received_frame.h), its contents through NewResponse, and the response
// printed in both output formats, alone and beside another entry. The input
// is tried twice: as a frame body (the message record), and as the contents
// of a reply framed around it, so that any contents reach NewResponse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "api/response.h"
#include "main/output.h"
#include "net/zun/message.h"
#include "plist/plist.h"
#include "received_frame.h"

namespace {

std::string frameAround(std::string_view body) {
    std::string frame("\x00\x00\x07\xd5\x01\x00\x00\x00\x11", 9);
    for (int shift = 56; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<char>(static_cast<std::uint64_t>(body.size()) >> shift));
    }
    frame.append(body);
    return frame;
}

void takeReply(std::string frame) {
    auto reply = orvik::zun::NewMessageBytes(orvik::fuzz::receivedFrame(frame));
    if (!reply) return;
    const orvik::plist::Document noContents;
    auto response = orvik::api::NewResponse(reply->Contents ? *reply->Contents : noContents);
    if (!response) return;
    (void)response->Status.String();
    if (!response->Response) return;
    orvik::plist::DictionaryBuilder results;
    results.set("request.one", *response->Response);
    for (int entries = 1; entries <= 2; ++entries) {
        for (const char* format : {"json", "plist"}) {
            auto document = orvik::cli::renderResults(results, format);
            if (document && !document->ends_with('\n')) std::abort();
        }
        results.set("request.two", std::move(*response->Response));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    takeReply(frameAround(input));
    auto contents = orvik::plist::decode(std::string(input));
    if (!contents) return 0;
    const orvik::zun::Message message{.ID = 1, .Contents = std::move(*contents), .Reply = true};
    auto frame = message.Bytes();
    if (frame) takeReply(std::move(*frame));
    return 0;
}
