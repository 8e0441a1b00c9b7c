#include "net/mdns/dns_message.h"

#include <gtest/gtest.h>

#include "net/mdns/dns_builder.h"

namespace orvik::mdns {
namespace {

using testing::Bytes;

// Twelve bytes with only the answer count set. The first record therefore starts at offset 12, the
// number that the pointers in these tests rely on.
Bytes header(unsigned an) {
    Bytes out = {0, 0, 0x84, 0, 0, 0};
    testing::put16(out, an);
    out.insert(out.end(), {0, 0, 0, 0});
    return out;
}

Bytes concat(Bytes head, std::initializer_list<std::uint8_t> tail) {
    head.insert(head.end(), tail);
    return head;
}

// A response whose PTR data and SRV name point back at the service name.
Bytes compressedAnnouncement() {
    Bytes out = header(2);
    Bytes service = testing::wireName("_zun._tcp.local");  // at offset 12
    out.insert(out.end(), service.begin(), service.end());
    out.insert(out.end(), {0, 12, 0, 1, 0, 0, 0x11, 0x94, 0, 9});  // PTR IN 4500, 9 bytes
    const std::size_t instanceAt = out.size();
    out.insert(out.end(), {6, 'O', 'f', 'f', 'i', 'c', 'e', 0xC0, 12});
    out.insert(out.end(), {0xC0, static_cast<std::uint8_t>(instanceAt)});  // SRV name
    out.insert(out.end(), {0, 33, 0x80, 1, 0, 0, 0, 120, 0, 15});
    out.insert(out.end(), {0, 0, 0, 0, 0x0F, 0xA0, 6, 'o', 'f', 'f', 'i', 'c', 'e', 0xC0, 22});  // office.local.
    return out;
}

TEST(DnsMessage, ReadsAnAnnouncement) {
    auto message = parseDnsMessage(testing::announcement("Office", "office.local", 4000, {192, 0, 2, 7}));
    ASSERT_TRUE(message) << message.error().message;
    EXPECT_TRUE(message->isResponse());
    // Fatal, because the indexes below need all four records.
    ASSERT_EQ(message->records.size(), 4u);
    const auto& records = message->records;
    EXPECT_EQ(records[0].name, "_zun._tcp.local.");
    EXPECT_EQ(std::get<std::string>(records[0].data), "Office._zun._tcp.local.");
    EXPECT_EQ(records[0].ttl, 4500u);
    const auto& srv = std::get<SrvData>(records[1].data);
    EXPECT_EQ(srv.port, 4000);
    EXPECT_EQ(srv.target, "office.local.");
    EXPECT_TRUE(records[1].cacheFlush);
    // The wire value 0x8001 is split: the top bit becomes cacheFlush and the class is left as 1.
    EXPECT_EQ(records[1].rrClass, 1);
    EXPECT_EQ(std::get<std::vector<std::string>>(records[2].data), std::vector<std::string>{"v=1"});
    EXPECT_EQ(records[3].section, Section::Additional);
    EXPECT_EQ((std::get<std::array<std::uint8_t, 4>>(records[3].data)), (std::array<std::uint8_t, 4>{192, 0, 2, 7}));
}

// The SRV name takes two jumps: to the instance at offset 39, then from its end to the service
// name at 12.
TEST(DnsMessage, FollowsCompressionPointers) {
    auto message = parseDnsMessage(compressedAnnouncement());
    ASSERT_TRUE(message) << message.error().message;
    ASSERT_EQ(message->records.size(), 2u);
    EXPECT_EQ(std::get<std::string>(message->records[0].data), "Office._zun._tcp.local.");
    EXPECT_EQ(message->records[1].name, "Office._zun._tcp.local.");
    EXPECT_EQ(std::get<SrvData>(message->records[1].data).target, "office.local.");
}

// A dot inside a label is escaped to tell it from a separator, and byte 10 is written as three
// decimal digits. splitLabels reverses both. The record type 99 has no reader of its own here, yet
// the message is accepted.
TEST(DnsMessage, EscapesDotsAndControlBytesInLabels) {
    Bytes packet = header(1);
    packet.insert(packet.end(), {3, 'a', '.', 'b', 2, 'x', 0x0A, 0, 0, 99, 0, 1, 0, 0, 0, 1, 0, 0});
    auto message = parseDnsMessage(packet);
    ASSERT_TRUE(message) << message.error().message;
    EXPECT_EQ(message->records[0].name, "a\\.b.x\\010.");
    auto labels = splitLabels(message->records[0].name);
    ASSERT_TRUE(labels);
    EXPECT_EQ(*labels, (std::vector<std::string>{"a.b", "x\n"}));
}

TEST(DnsMessage, RejectsMalformedMessages) {
    Bytes longName = header(1);
    // Each label has the permitted 63 bytes, but five of them with length bytes and the ending
    // zero make 321 octets, over the limit of 255.
    for (int i = 0; i < 5; ++i) {
        longName.push_back(63);
        longName.insert(longName.end(), 63, 'x');
    }
    longName.insert(longName.end(), {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0});
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"short header", {0, 0, 0x84, 0, 0}},
        {"pointer to itself", concat(header(1), {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0})},
        {"pointer forward", concat(header(1), {0xC0, 14, 0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0})},
        {"pointer cut short", concat(header(1), {0xC0})},
        {"reserved label type", concat(header(1), {0x40, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0})},
        {"name over 255 octets", longName},
        {"label past the end", concat(header(1), {9, 'a', 'b'})},
        {"record data past the end", concat(header(1), {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2})},
        {"A record of five bytes", concat(header(1), {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 5, 1, 2, 3, 4, 5})},
        {"AAAA record of four bytes", concat(header(1), {0, 0, 28, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2, 3, 4})},
        {"PTR name longer than its data", concat(header(1), {0, 0, 12, 0, 1, 0, 0, 0, 1, 0, 1, 1, 'a', 0})},
        {"TXT string longer than its data", concat(header(1), {0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 2, 5, 'a', 0})},
        {"more records announced than present", concat(header(0xFFFF), {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0})},
    };
    // The forward pointer leads to a second pointer that leads back, so following names has to end
    // on loops too. In the PTR case the name's bytes are in the packet but outside the record's
    // one byte of data, so the record length is the limit, not the packet's.
    for (const auto& c : cases) {
        EXPECT_FALSE(parseDnsMessage(c.bytes)) << c.what;
    }
}

TEST(DnsMessage, SurvivesEveryTruncationAndByteChange) {
    const Bytes whole = compressedAnnouncement();
    // The header promises two records, so no shorter piece is a whole message, the empty one
    // included.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        EXPECT_FALSE(parseDnsMessage(std::span(whole.data(), size))) << "cut at " << size;
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // These values sit at the borders of a name's length byte: 0x00 ends a name, 0x3F is the
        // longest label, 0x40 the first reserved value, and 0xC0 and 0xFF start pointers. Put at
        // each position, they also distort counts, types and data lengths.
        for (std::uint8_t value : {0x00, 0x01, 0x3F, 0x40, 0xC0, 0xFF}) {
            Bytes changed = whole;
            changed[i] = value;
            (void)parseDnsMessage(changed);  // any outcome but a crash
        }
    }
}

TEST(DnsMessage, WritesThePtrQuestion) {
    auto query = buildQuery("_zun._tcp.local.", RecordType::PTR);
    ASSERT_TRUE(query);
    const Bytes expected =
        concat(Bytes{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
               {4, '_', 'z', 'u', 'n', 4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 12, 0, 1});
    EXPECT_EQ(*query, expected);
    auto reread = parseDnsMessage(*query);
    ASSERT_TRUE(reread);
    ASSERT_EQ(reread->questions.size(), 1u);
    EXPECT_EQ(reread->questions[0].name, "_zun._tcp.local.");
    EXPECT_FALSE(buildQuery("a..local.", RecordType::PTR));
    const std::string longLabel = std::string(64, 'x').append(".local.");
    EXPECT_FALSE(buildQuery(longLabel, RecordType::PTR));
}

}  // namespace
}  // namespace orvik::mdns
