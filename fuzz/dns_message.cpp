// Received multicast DNS packets: the message reader and the browse record
// keeping behind it must take any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/mdns/browse_state.h"
#include "net/mdns/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = orvik::mdns::parseDnsMessage(std::span(data, size));
    if (!message) return 0;
    orvik::mdns::BrowseState state("_zun._tcp.local.");
    (void)state.examine(*message);
    (void)state.examine(*message);
    for (const auto& record : message->records) (void)orvik::mdns::splitLabels(record.name);
    return 0;
}
