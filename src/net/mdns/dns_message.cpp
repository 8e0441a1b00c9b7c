#include "net/mdns/dns_message.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/big_endian.h"
#include "base/decimal.h"

namespace orvik::mdns {
namespace {

// The count includes each label's length octet and the final zero.
constexpr std::size_t kMaxNameWire = 255;  // octets of a name on the wire
constexpr std::size_t kMaxLabel = 63;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t pos() const { return pos_; }
    // Subtracting cannot wrap, as the position is at most the size; adding a huge count to the
    // position could.
    bool has(std::size_t count) const { return count <= bytes_.size() - pos_; }

    Result<std::uint8_t> u8() {
        if (!has(1)) return fail("truncated message");
        return bytes_[pos_++];
    }
    Result<std::uint16_t> u16() { return number<std::uint16_t>(); }
    Result<std::uint32_t> u32() { return number<std::uint32_t>(); }

    // A possibly compressed name starting here. Every compression pointer must
    // lead strictly before the labels it continues, so a chain always ends.
    Result<std::string> name() {
        std::string out;
        std::size_t p = pos_;
        // Start of the current run of labels. Each jump must go below it, which also rules out a
        // pointer into its own run.
        std::size_t runStart = pos_;
        std::size_t wire = 1;  // the final zero octet
        bool jumped = false;
        for (;;) {
            if (p >= bytes_.size()) return fail("truncated name");
            const std::uint8_t len = bytes_[p];
            if ((len & 0xC0) == 0xC0) {
                if (p + 1 >= bytes_.size()) return fail("truncated name");
                // The low six bits and the next byte form the offset: 0xC0 0x0C leads to 12, the
                // first byte after the header.
                const std::size_t target = (static_cast<std::size_t>(len & 0x3F) << 8) | bytes_[p + 1];
                if (target >= runStart) return fail("bad compression pointer");
                // Reading resumes after the first pointer; later ones lie elsewhere in the message
                // and must not move the position.
                if (!jumped) pos_ = p + 2;
                jumped = true;
                runStart = target;
                p = target;
                continue;
            }
            // With both top bits clear from here on, a length is at most 63.
            if ((len & 0xC0) != 0) return fail("bad label type");
            if (len == 0) {
                if (!jumped) pos_ = p + 1;
                break;
            }
            // The sum runs on across jumps, so compression cannot expand a name beyond the limit.
            wire += len + 1u;
            if (wire > kMaxNameWire) return fail("name too long");
            if (len > bytes_.size() - p - 1) return fail("truncated name");
            appendLabel(out, bytes_.subspan(p + 1, len));
            p += 1u + len;
        }
        // The root name has no labels and is written as a single dot.
        if (out.empty()) out.push_back('.');
        return out;
    }

    Result<std::span<const std::uint8_t>> take(std::size_t count) {
        if (!has(count)) return fail("truncated message");
        auto part = bytes_.subspan(pos_, count);
        pos_ += count;
        return part;
    }

    void seek(std::size_t pos) { pos_ = pos; }

private:
    template <class Unsigned>
    Result<Unsigned> number() {
        if (!has(sizeof(Unsigned))) return fail("truncated message");
        const auto value = static_cast<Unsigned>(big_endian::get(bytes_.data() + pos_, sizeof(Unsigned)));
        pos_ += sizeof(Unsigned);
        return value;
    }

    // Escaping keeps a dot inside a label apart from a separator: the label a.b becomes a\.b and
    // byte 7 becomes \007. Bytes from 0x80 up pass unchanged.
    static void appendLabel(std::string& out, std::span<const std::uint8_t> label) {
        for (std::uint8_t c : label) {
            if (c == '.' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                out += fmt::format("\\{:03d}", c);
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '.';
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// An A or AAAA record's data: an address of exactly `size` bytes.
template <std::size_t size>
Result<RecordData> parseAddress(Reader& reader, std::size_t end, const char* wrongLength) {
    // The caller has set the end at or after the position, so the difference cannot wrap.
    if (end - reader.pos() != size) return fail(wrongLength);
    std::array<std::uint8_t, size> address{};
    ORVIK_TRY(auto raw, reader.take(size));
    std::copy(raw.begin(), raw.end(), address.begin());
    return RecordData(address);
}

Result<RecordData> parseData(Reader& reader, std::uint16_t type, std::size_t end) {
    auto within = [&]() { return reader.pos() <= end; };
    switch (static_cast<RecordType>(type)) {
        case RecordType::PTR: {
            ORVIK_TRY(auto target, reader.name());
            if (!within()) return fail("record data overrun");
            return RecordData(std::move(target));
        }
        case RecordType::SRV: {
            SrvData srv;
            auto priority = reader.u16();
            auto weight = reader.u16();
            auto port = reader.u16();
            if (!priority || !weight || !port) return fail("truncated message");
            srv.priority = *priority;
            srv.weight = *weight;
            srv.port = *port;
            ORVIK_TRY(auto target, reader.name());
            if (!within()) return fail("record data overrun");
            srv.target = std::move(target);
            return RecordData(std::move(srv));
        }
        case RecordType::TXT: {
            std::vector<std::string> strings;
            while (reader.pos() < end) {
                ORVIK_TRY(auto len, reader.u8());
                if (reader.pos() + len > end) return fail("record data overrun");
                ORVIK_TRY(auto text, reader.take(len));
                strings.emplace_back(text.begin(), text.end());
            }
            return RecordData(std::move(strings));
        }
        case RecordType::A: return parseAddress<4>(reader, end, "bad A record length");
        case RecordType::AAAA: return parseAddress<16>(reader, end, "bad AAAA record length");
    }
    return RecordData();
}

Result<ResourceRecord> parseRecord(Reader& reader, Section section) {
    ResourceRecord record;
    record.section = section;
    ORVIK_TRY(auto name, reader.name());
    record.name = std::move(name);
    auto type = reader.u16();
    auto rrClass = reader.u16();
    auto ttl = reader.u32();
    auto length = reader.u16();
    if (!type || !rrClass || !ttl || !length) return fail("truncated message");
    // This keeps the end computed below inside the message, as the later seek requires.
    if (!reader.has(*length)) return fail("truncated record data");
    record.type = *type;
    // In multicast DNS the top class bit is the cache-flush flag: 0x8001 is class 1 with the flag
    // set.
    record.rrClass = *rrClass & 0x7FFF;
    record.cacheFlush = (*rrClass & 0x8000) != 0;
    record.ttl = *ttl;
    const std::size_t end = reader.pos() + *length;
    ORVIK_TRY(auto data, parseData(reader, *type, end));
    record.data = std::move(data);
    // Moves past data that was not read, so the next record starts at the right place.
    reader.seek(end);
    return record;
}

}  // namespace

Result<DnsMessage> parseDnsMessage(std::span<const std::uint8_t> bytes) {
    Reader reader(bytes);
    DnsMessage message;
    auto id = reader.u16();
    auto flags = reader.u16();
    auto qd = reader.u16();
    auto an = reader.u16();
    auto ns = reader.u16();
    auto ar = reader.u16();
    if (!id || !flags || !qd || !an || !ns || !ar) return fail("short header");
    message.id = *id;
    message.flags = *flags;
    // The counts come from the packet and may be far too high. Nothing is reserved for them, and
    // the loop fails once the bytes run out.
    for (unsigned i = 0; i < *qd; ++i) {
        Question question;
        ORVIK_TRY(auto name, reader.name());
        auto type = reader.u16();
        auto qClass = reader.u16();
        if (!type || !qClass) return fail("truncated question");
        message.questions.push_back({std::move(name), *type, *qClass});
    }
    // The order must be that of the wire, as the sections follow one another without markers.
    const std::pair<unsigned, Section> sections[] = {
        {*an, Section::Answer}, {*ns, Section::Authority}, {*ar, Section::Additional}};
    for (const auto& [count, section] : sections) {
        for (unsigned i = 0; i < count; ++i) {
            ORVIK_TRY(auto record, parseRecord(reader, section));
            message.records.push_back(std::move(record));
        }
    }
    return message;
}

Result<std::vector<std::string>> splitLabels(std::string_view name) {
    std::vector<std::string> labels;
    std::string label;
    bool any = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '\\') {
            if (i + 1 >= name.size()) return fail("bad escape in name");
            const char next = name[i + 1];
            if (ascii::isDigit(next)) {
                // "\DDD": exactly three digits, a byte's value.
                const auto value = decimal::fixed(name, i + 1, 3);
                if (!value || *value > 255) return fail("bad escape in name");
                label += static_cast<char>(*value);
                i += 3;
            } else {
                label += next;
                i += 1;
            }
            any = true;
            continue;
        }
        if (c == '.') {
            if (label.empty()) return fail("empty label in name");
            labels.push_back(std::move(label));
            label.clear();
            any = false;
            continue;
        }
        label += c;
        any = true;
    }
    if (any) labels.push_back(std::move(label));
    return labels;
}

Result<std::vector<std::uint8_t>> buildQuery(std::string_view name, RecordType type) {
    ORVIK_TRY(auto labels, splitLabels(name));
    std::vector<std::uint8_t> out = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    std::size_t wire = 1;
    for (const std::string& label : labels) {
        if (label.size() > kMaxLabel) return fail("label too long");
        wire += label.size() + 1;
        if (wire > kMaxNameWire) return fail("name too long");
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
    const auto code = static_cast<std::uint16_t>(type);
    big_endian::append(out, code, 2);
    out.push_back(0);
    out.push_back(1);  // class IN, multicast response
    return out;
}

}  // namespace orvik::mdns
