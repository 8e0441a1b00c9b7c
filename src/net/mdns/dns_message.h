#pragma once
// DNS messages as multicast DNS carries them: a reader that takes any bytes
// (compressed names, truncated or hostile packets) and a writer for the one
// question the browser asks.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace orvik::mdns {

enum class RecordType : std::uint16_t {
    A = 1,
    PTR = 12,
    TXT = 16,
    AAAA = 28,
    SRV = 33,
};

struct SrvData {
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::uint16_t port = 0;
    std::string target;
};

// Record data the browser understands; anything else stays opaque.
using RecordData = std::variant<std::monostate,                 // other types
                                std::string,                    // PTR target
                                SrvData,                        // SRV
                                std::vector<std::string>,       // TXT strings
                                std::array<std::uint8_t, 4>,    // A
                                std::array<std::uint8_t, 16>>;  // AAAA

enum class Section : std::uint8_t { Answer, Authority, Additional };

struct ResourceRecord {
    Section section = Section::Answer;
    std::string name;  // presentation form, ends in "."
    std::uint16_t type = 0;
    std::uint16_t rrClass = 0;  // without the multicast cache-flush bit
    bool cacheFlush = false;
    std::uint32_t ttl = 0;
    RecordData data;
};

struct Question {
    std::string name;
    std::uint16_t type = 0;
    std::uint16_t qClass = 0;
};

struct DnsMessage {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<Question> questions;
    std::vector<ResourceRecord> records;  // answers, authority, additional in order

    bool isResponse() const { return (flags & 0x8000) != 0; }
};

// Decodes one message. Names are written label by label with "." after each;
// a "." or "\" inside a label is escaped with "\", control bytes as "\DDD".
Result<DnsMessage> parseDnsMessage(std::span<const std::uint8_t> bytes);

// A multicast DNS query with one question of class IN for `name` (dotted,
// final dot optional). Fails for empty labels or labels/names over the limits.
Result<std::vector<std::uint8_t>> buildQuery(std::string_view name, RecordType type);

// Splits a name in presentation form into its raw labels (undoing the escapes
// that parseDnsMessage writes).
Result<std::vector<std::string>> splitLabels(std::string_view name);

}  // namespace orvik::mdns
