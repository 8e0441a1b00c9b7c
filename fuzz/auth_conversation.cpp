// The login conversation fed with daemon frames, each handed over as the
// client's reader does (received_frame.h) and then moved on through the
// queues to the conversation: any sequence of decoded messages drives the authenticator through its stages without a
// crash, and every run that ends has either succeeded or failed with the one text. No daemon text reaches the prompter
// with a control character that could steer a terminal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "net/zun/authpam.h"
#include "net/zun/message.h"
#include "received_frame.h"

namespace {

bool steersATerminal(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7f) return true;
    }
    return false;
}

// Checks the information and error texts and answers no prompt: with
// credentials given it is never asked.
class QuietPrompter final : public orvik::zun::Prompter {
public:
    void show(std::string_view line) override {
        if (steersATerminal(line)) std::abort();
    }
    orvik::Result<std::string> askLine(std::string_view) override { std::abort(); }
    orvik::Result<std::string> askSecret(std::string_view) override { std::abort(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    QuietPrompter prompter;
    orvik::zun::pamCredentialsAuth auth = orvik::zun::PAMCredentialsAuth("user", "secret", prompter);
    while (!input.empty() && !auth.completion()->closed()) {
        auto total = orvik::zun::MessageSize(input);
        if (!total || *total <= 0 || static_cast<std::uint64_t>(*total) > input.size()) break;
        auto message =
            orvik::zun::NewMessageBytes(orvik::fuzz::receivedFrame(input.substr(0, static_cast<std::size_t>(*total))));
        input.remove_prefix(static_cast<std::size_t>(*total));
        if (!message) continue;
        const orvik::zun::Message received = std::move(*message);
        (void)auth.Next(received);
    }
    const auto& failure = auth.completion()->failure();
    if (failure && (failure->message != "malformed auth reply" || !auth.completion()->closed())) std::abort();
    return 0;
}
