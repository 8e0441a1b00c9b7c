/*
 * Builds DNS response packets from readable names and values. The record helpers encode their data
 * into a Record, and response writes the header and then the records with their lengths, using
 * wireName for names and put16 for numbers. Names are written in full, without compression
 * pointers, and nothing is validated, so callers must pass values that fit their fields.
 */
#pragma once
// Writes DNS responses for the tests, byte by byte, independent of the reader.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::mdns::testing {

using Bytes = std::vector<std::uint8_t>;

// Each label gets a length byte, and a zero byte ends the name: "a.b" becomes 1 a 1 b 0. A final
// dot changes nothing. Labels must be 1 to 63 bytes long: an empty one would write the ending zero
// too early, and a larger length would collide with the pointer bits.
inline Bytes wireName(std::string_view dotted) {
    Bytes out;
    std::size_t start = 0;
    while (start < dotted.size()) {
        std::size_t dot = dotted.find('.', start);
        if (dot == std::string_view::npos) dot = dotted.size();
        out.push_back(static_cast<std::uint8_t>(dot - start));
        out.insert(out.end(), dotted.begin() + static_cast<std::ptrdiff_t>(start),
                   dotted.begin() + static_cast<std::ptrdiff_t>(dot));
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

// High byte first, as DNS requires: 4000 becomes 0x0F 0xA0. Bits above the low 16 are lost.
inline void put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

struct Record {
    std::string name;
    std::uint16_t type;
    Bytes data;
    std::uint32_t ttl = 120;
    std::uint16_t rrClass = 0x8001;  // IN with cache flush
};

// Class 1 leaves out the cache flush bit, because several instances share the PTR name. A ttl of 0
// makes a goodbye.
inline Record ptr(std::string name, std::string_view target, std::uint32_t ttl = 4500) {
    return {std::move(name), 12, wireName(target), ttl, 1};
}
inline Record srv(std::string name, std::uint16_t port, std::string_view target, std::uint32_t ttl = 120) {
    Bytes data;
    // Priority and weight, both zero, must come before the port.
    put16(data, 0);
    put16(data, 0);
    put16(data, port);
    Bytes host = wireName(target);
    data.insert(data.end(), host.begin(), host.end());
    return {std::move(name), 33, data, ttl};
}
inline Record txt(std::string name, std::initializer_list<std::string_view> strings) {
    Bytes data;
    for (std::string_view s : strings) {
        // One length byte per string, so a string may have at most 255 bytes.
        data.push_back(static_cast<std::uint8_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
    }
    return {std::move(name), 16, data};
}
inline Record a(std::string name, std::array<std::uint8_t, 4> address, std::uint32_t ttl = 120) {
    return {std::move(name), 1, Bytes(address.begin(), address.end()), ttl};
}
inline Record aaaa(std::string name, std::array<std::uint8_t, 16> address) {
    return {std::move(name), 28, Bytes(address.begin(), address.end())};
}

// A response with the given answers and additional records.
inline Bytes response(const std::vector<Record>& answers, const std::vector<Record>& additional = {}) {
    Bytes out;
    put16(out, 0);
    put16(out, 0x8400);
    put16(out, 0);
    // The counts must match the lists written below, answers first, because a reader tells the
    // sections apart only by them.
    put16(out, answers.size());
    put16(out, 0);
    put16(out, additional.size());
    for (const auto* list : {&answers, &additional}) {
        for (const Record& r : *list) {
            Bytes name = wireName(r.name);
            out.insert(out.end(), name.begin(), name.end());
            put16(out, r.type);
            put16(out, r.rrClass);
            // The 32-bit ttl goes out as two halves, high one first: 4500 is 0 and 0x1194.
            put16(out, r.ttl >> 16);
            put16(out, r.ttl & 0xFFFF);
            put16(out, r.data.size());
            out.insert(out.end(), r.data.begin(), r.data.end());
        }
    }
    return out;
}

// The usual announcement of one instance.
inline Bytes announcement(std::string_view instance, std::string_view host, std::uint16_t port,
                          std::array<std::uint8_t, 4> address) {
    const std::string name = std::string(instance) + "._zun._tcp.local";
    // The records form a chain: PTR data names the instance, which owns SRV and TXT, and the SRV
    // target owns the address.
    return response({ptr("_zun._tcp.local", name), srv(name, port, host), txt(name, {"v=1"})},
                    {a(std::string(host), address)});
}

}  // namespace orvik::mdns::testing
