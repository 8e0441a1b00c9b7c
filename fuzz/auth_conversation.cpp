// The login conversation fed with daemon frames: any sequence of decoded
// messages drives the authenticator through its stages without a crash, and
// every run that ends has either succeeded or failed with the one text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "net/zun/authpam.h"
#include "net/zun/message.h"

// Information and error items are shown on standard output; keep it quiet.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Credentials given, so no prompt ever waits for a terminal.
    orvik::zun::pamCredentialsAuth auth = orvik::zun::PAMCredentialsAuth("user", "secret");
    while (!input.empty() && !auth.completion()->closed()) {
        auto total = orvik::zun::MessageSize(input);
        if (!total || *total <= 0 || static_cast<std::uint64_t>(*total) > input.size()) break;
        auto message = orvik::zun::NewMessageBytes(input.substr(0, static_cast<std::size_t>(*total)));
        input.remove_prefix(static_cast<std::size_t>(*total));
        if (!message) continue;
        (void)auth.Next(*message);
    }
    const auto& failure = auth.completion()->failure();
    if (failure && (failure->message != "malformed auth reply" || !auth.completion()->closed())) std::abort();
    return 0;
}
