#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "net/zun/message.h"
#include "plist/plist.h"

namespace orvik::zun {
namespace {

using plist::Dictionary;
using plist::Value;

std::string header(std::uint32_t signature, std::uint8_t version, std::uint32_t headerSize, std::uint64_t bodySize) {
    std::string out;
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(signature >> s));
    out.push_back(static_cast<char>(version));
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(headerSize >> s));
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<char>(bodySize >> s));
    return out;
}

std::string body(const Value& record) { return plist::encodeBinary(record).value(); }

plist::Document record(std::int64_t id, bool reply) {
    return Value(Dictionary{{"id", Value(id)},
                            {"reply", Value(reply)},
                            {"contents", Value(Dictionary{{"status", Value(std::uint64_t{0})}})}});
}

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(Frame, RoundTripsAndLaysOutHeader) {
    Message message = NewMessage(Value(Dictionary{{"request", Value("build.version")}}));
    message.ID = 1;
    auto frame = message.Bytes();
    ASSERT_TRUE(frame);
    ASSERT_GT(frame->size(), kHeaderSize);
    const std::uint64_t bodySize = frame->size() - kHeaderSize;
    EXPECT_EQ(frame->substr(0, kHeaderSize), header(2005, 1, 17, bodySize));
    EXPECT_EQ(frame->substr(kHeaderSize, 8), "bplist00");
    EXPECT_EQ(MessageSize(*frame).value(), static_cast<std::int64_t>(frame->size()));
    auto decoded = NewMessageBytes(*frame);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, message);
}

TEST(Frame, HeaderEdges) {
    EXPECT_EQ(MessageSize(std::string(16, '\0')).error().message, "short header");
    EXPECT_EQ(NewMessageBytes(std::string(16, '\0')).error().message, "short header");
    EXPECT_EQ(MessageSize(header(2005, 1, 17, 40)).value(), 57);

    const std::string sound = body(record(3, true));
    // Signature and version are never examined; extra header bytes are skipped.
    for (const std::string& frame :
         {header(1234, 1, 17, sound.size()) + sound, header(2005, 7, 17, sound.size()) + sound,
          header(2005, 1, 20, sound.size()) + "abc" + sound}) {
        auto decoded = NewMessageBytes(frame);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->ID, 3);
        EXPECT_TRUE(decoded->Reply);
    }
    const std::string announcedLonger = header(2005, 1, 17, sound.size() + 1) + sound;
    EXPECT_EQ(NewMessageBytes(announcedLonger).error().message, "short message");
    EXPECT_FALSE(NewMessageBytes(header(2005, 1, 17, 0)));  // empty body
    EXPECT_EQ(NewMessageBytes(header(2005, 1, 0xFFFFFFFF, ~0ull)).error().message, "short message");
}

// What the receiving side checks in a header before reading the body: a
// header size below 17 would overlap the length field.
TEST(Frame, ReceivedHeaderIsCheckedBeforeTheBody) {
    struct Case {
        std::string header;
        Result<std::uint64_t> expected;
    };
    const std::vector<Case> cases = {
        {std::string(16, '\0'), fail("short header")},
        {header(2005, 1, 0, 40), fail("invalid header size 0")},
        {header(2005, 1, 16, 40), fail("invalid header size 16")},
        {header(2005, 1, 17, 40), 57u},
        {header(1234, 7, 20, 0), 20u},
        {header(2005, 1, 17, 0x7FFFFFFFFFFFFFEEull), 0x7FFFFFFFFFFFFFFFull},
        {header(2005, 1, 17, 0x7FFFFFFFFFFFFFEFull), fail("frame length out of range")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReceivedFrameLength(c.header), c.expected) << ::testing::PrintToString(c.header);
    }
    // Only the first 17 bytes count, as for MessageSize.
    EXPECT_EQ(ReceivedFrameLength(header(2005, 1, 17, 3) + "abc").value(), 20u);
}

// A frame handed over is kept by the message, whose contents view it in
// place; one lent is copied, so the lender may reuse its buffer.
TEST(Frame, HandedOverFrameIsKeptInPlace) {
    const std::string text(200, 't');
    const std::string sound = body(Value(Dictionary{{"id", Value(std::int64_t{4})}, {"contents", Value(text)}}));
    for (const std::size_t headerSize : {std::size_t{17}, std::size_t{20}}) {
        SCOPED_TRACE(headerSize);
        std::string frame = header(2005, 1, static_cast<std::uint32_t>(headerSize), sound.size()) +
                            std::string(headerSize - kHeaderSize, 'x') + sound;
        auto lent = NewMessageBytes(std::string_view(frame));
        ASSERT_TRUE(lent) << lent.error().message;
        const char* const start = frame.data();
        const char* const end = start + frame.size();
        auto kept = NewMessageBytes(std::move(frame));
        ASSERT_TRUE(kept) << kept.error().message;
        EXPECT_EQ(*kept, *lent);
        EXPECT_EQ(*kept->Contents->get<std::string_view>(), text);
        const char* const viewed = kept->Contents->get<std::string_view>()->data();
        EXPECT_TRUE(viewed >= start && viewed < end);
        const char* const copied = lent->Contents->get<std::string_view>()->data();
        EXPECT_FALSE(copied >= start && copied < end);
    }
    EXPECT_EQ(NewMessageBytes(header(2005, 1, 17, sound.size() + 1) + sound).error().message, "short message");
}

TEST(Frame, DecodesFieldTypes) {
    auto decode = [](const Value& r) {
        const std::string b = body(r);
        return NewMessageBytes(header(2005, 1, 17, b.size()) + b);
    };
    auto minusOne = decode(record(-1, false));
    ASSERT_TRUE(minusOne);
    EXPECT_EQ(minusOne->ID, -1);

    auto statuses = decode(Value(Dictionary{
        {"id", Value(std::int64_t{2})},
        {"reply", Value(true)},
        {"contents", Value(Dictionary{{"zero", Value(std::int64_t{0})}, {"negative", Value(std::int64_t{-500})}})}}));
    ASSERT_TRUE(statuses);
    const auto contents = *statuses->Contents->get<Dictionary>();
    EXPECT_TRUE(contents.at("zero").is<std::uint64_t>());
    EXPECT_TRUE(contents.at("negative").is<std::int64_t>());

    EXPECT_FALSE(decode(Value(Dictionary{{"id", Value(std::int64_t{1})}, {"reply", Value(std::int64_t{1})}})));
    EXPECT_FALSE(decode(Value(Dictionary{{"id", Value("1")}, {"reply", Value(true)}})));
    EXPECT_FALSE(decode(Value(plist::Array{})));

    auto missing = decode(Value(Dictionary{{"other", Value(true)}}));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->ID, 0);
    EXPECT_FALSE(missing->Reply);
    EXPECT_FALSE(missing->Contents);
}

// A reply body in the XML form goes through the same reader: entities are
// refused there too.
TEST(Frame, XmlBodyEntitiesRefused) {
    const struct {
        std::string body;
        const char* error;
    } table[] = {
        {"<!DOCTYPE plist [<!ENTITY s \"0\">]><plist><dict><key>id</key><integer>1</integer>"
         "<key>reply</key><true/><key>contents</key><string>&s;</string></dict></plist>",
         "XML entity declarations are not supported"},
        {"<plist><dict><key>id</key><integer>1</integer><key>reply</key><true/>"
         "<key>contents</key><string>&s;</string></dict></plist>",
         "undefined entity &s;"},
    };
    for (const auto& row : table) {
        auto message = NewMessageBytes(header(2005, 1, 17, row.body.size()) + row.body);
        ASSERT_FALSE(message);
        EXPECT_EQ(message.error().message, row.error);
    }
}

// The body must be what an independent property-list implementation writes
// and reads.
TEST(Frame, MatchesPythonPlistlib) {
    if (std::system("python3 -c 'import plistlib' 2>/dev/null") != 0) GTEST_SKIP() << "python3 missing";
    Message message =
        NewMessage(Value(Dictionary{{"request", Value("scheduler.setenabled")},
                                    {"parameters", Value(Dictionary{{"enabled", Value(true)},
                                                                    {"name", Value("Grüße")},
                                                                    {"count", Value(std::uint64_t{300})},
                                                                    {"offset", Value(std::int64_t{-2})}})}}));
    message.ID = 7;
    const std::string frame = message.Bytes().value();
    const std::string path = ::testing::TempDir() + "zun_frame_body.bplist";
    std::ofstream(path, std::ios::binary) << frame.substr(kHeaderSize);

    const std::string python =
        "import plistlib,sys\n"
        "raw=open(sys.argv[1],'rb').read()\n"
        "v=plistlib.loads(raw)\n"
        "p=v['contents']['parameters']\n"
        "print(v['id'],v['reply'],v['contents']['request'],p['enabled'],p['name'],p['count'],p['offset'])\n"
        "print(plistlib.dumps(v,fmt=plistlib.FMT_BINARY)==raw)\n";
    const std::string script = ::testing::TempDir() + "zun_frame_check.py";
    std::ofstream(script) << python;
    EXPECT_EQ(run("python3 " + script + " " + path), "7 False scheduler.setenabled True Grüße 300 -2\nTrue\n");

    // And a body written by plistlib decodes here.
    const std::string written = run(
        "python3 -c \"import plistlib,sys; sys.stdout.buffer.write(plistlib.dumps("
        "{'id': 5, 'reply': True, 'contents': {'status': -500, 'response': ['a', 1.5]}}, fmt=plistlib.FMT_BINARY))\"");
    auto decoded = NewMessageBytes(header(2005, 1, 17, written.size()) + written);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->ID, 5);
    EXPECT_TRUE(decoded->Reply);
    EXPECT_EQ(*decoded->Contents, Value(Dictionary{{"status", Value(std::int64_t{-500})},
                                                   {"response", Value(plist::Array{Value("a"), Value(1.5)})}}));
}

}  // namespace
}  // namespace orvik::zun
