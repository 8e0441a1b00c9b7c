#include "net/zun/message.h"

#include <charconv>
#include <limits>

#include "base/big_endian.h"
#include "plist/plist.h"

namespace orvik::zun {
namespace {

// The header at the start of `bytes`: the one place a header is read.
Result<nodePacketHeader> readHeader(std::string_view bytes) {
    if (bytes.size() < kHeaderSize) return fail("short header");
    nodePacketHeader header;
    header.Signature = static_cast<std::uint32_t>(big_endian::get(bytes.data(), 4));
    header.Version = static_cast<std::uint8_t>(big_endian::get(bytes.data() + 4, 1));
    header.HeaderSize = static_cast<std::uint32_t>(big_endian::get(bytes.data() + 5, 4));
    header.MessageSize = big_endian::get(bytes.data() + 9, 8);
    return header;
}

// The OpenStep text form has no typed scalars: its numbers and booleans
// arrive as text and are converted to the field's type.
Result<std::int64_t> idFromText(std::string_view text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    std::int64_t signedValue = 0;
    auto [end, error] = std::from_chars(first, last, signedValue);
    if (error == std::errc() && end == last) return signedValue;
    // Text beyond the signed range gets a second try as unsigned and keeps its bits:
    // 18446744073709551615 becomes -1. Either try must use up the whole text, so "12x" and empty
    // text fail.
    std::uint64_t unsignedValue = 0;
    auto [uend, uerror] = std::from_chars(first, last, unsignedValue);
    if (uerror == std::errc() && uend == last) return static_cast<std::int64_t>(unsignedValue);
    return fail("cannot convert \"id\" value " + std::string(text) + " to an integer");
}

Result<bool> replyFromText(std::string_view text) {
    if (text == "YES" || text == "true" || text == "1") return true;
    if (text == "NO" || text == "false" || text == "0") return false;
    return fail("cannot convert \"reply\" value " + std::string(text) + " to a boolean");
}

}  // namespace

Message NewMessage(plist::Document contents) {
    Message message;
    message.Contents = std::move(contents);
    return message;
}

Result<void> FrameBytes(std::int64_t id, bool reply, const plist::Value* contents, plist::BinaryEncoder& encoder,
                        std::string& frame) {
    // The record's fields in key order, viewed where they are: the record
    // is encoded before they go.
    const plist::Entry fields[] = {
        {"contents", contents != nullptr ? *contents : plist::Value()}, {"id", plist::Value(id)}, {"reply", reply}};
    const plist::Dictionary record =
        plist::Dictionary::inOrder(contents != nullptr ? std::span(fields) : std::span(fields).subspan(1));
    // The body is encoded behind room for the header, which is then filled in.
    ORVIK_TRY_VOID(encoder.encode(record, frame, kHeaderSize));

    nodePacketHeader header;
    header.MessageSize = frame.size() - kHeaderSize;
    char* at = big_endian::put(frame.data(), header.Signature, 4);
    at = big_endian::put(at, header.Version, 1);
    at = big_endian::put(at, header.HeaderSize, 4);
    big_endian::put(at, header.MessageSize, 8);
    return {};
}

Result<std::string> FrameBytes(std::int64_t id, bool reply, const plist::Value* contents) {
    plist::BinaryEncoder encoder;
    std::string frame;
    ORVIK_TRY_VOID(FrameBytes(id, reply, contents, encoder, frame));
    return frame;
}

Result<std::string> Message::Bytes() const { return FrameBytes(ID, Reply, Contents ? &*Contents : nullptr); }

Result<std::int64_t> MessageSize(std::string_view bytes) {
    ORVIK_TRY(const nodePacketHeader header, readHeader(bytes));
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (header.MessageSize > kMax - header.HeaderSize) return fail("frame length out of range");
    return static_cast<std::int64_t>(header.HeaderSize + header.MessageSize);
}

Result<std::uint64_t> ReceivedFrameLength(std::string_view header) {
    ORVIK_TRY(const nodePacketHeader fields, readHeader(header));
    if (fields.HeaderSize < kHeaderSize) return fail("invalid header size " + std::to_string(fields.HeaderSize));
    ORVIK_TRY(const std::int64_t total, MessageSize(header));
    return static_cast<std::uint64_t>(total);
}

namespace {

// The header of a complete frame checked: where its body starts.
Result<std::size_t> bodyOffset(std::string_view frame) {
    ORVIK_TRY(const nodePacketHeader header, readHeader(frame));
    // Computed without overflow: a length that cannot fit is necessarily short.
    const std::uint64_t have = frame.size();
    if (header.HeaderSize > have || header.MessageSize > have - header.HeaderSize) {
        return fail("short message");
    }
    return header.HeaderSize;
}

// Both overloads of NewMessageBytes end here. A missing key leaves the field's default, while an
// "id" or "reply" of the wrong type fails the whole message. Text is converted for these two only
// when the body came in the text form.
Result<Message> messageFromBody(plist::Input body) {
    plist::Format format = plist::Format::Binary;
    ORVIK_TRY(auto decoded, plist::decode(std::move(body), &format));
    const auto record = decoded.get<plist::Dictionary>();
    if (!record) return fail("message is not a dictionary");
    const bool text = format == plist::Format::Text;

    Message message;
    if (const auto id = record->find("id")) {
        if (const auto s = id->get<std::int64_t>()) {
            message.ID = *s;
        } else if (const auto u = id->get<std::uint64_t>()) {
            message.ID = static_cast<std::int64_t>(*u);
        } else if (const auto uid = id->get<plist::Uid>()) {
            message.ID = static_cast<std::int64_t>(uid->value);
        } else if (const auto t = id->get<std::string_view>(); t && text) {
            ORVIK_TRY(auto converted, idFromText(*t));
            message.ID = converted;
        } else {
            return fail("message \"id\" is not an integer");
        }
    }
    if (const auto reply = record->find("reply")) {
        if (const auto b = reply->get<bool>()) {
            message.Reply = *b;
        } else if (const auto t = reply->get<std::string_view>(); t && text) {
            ORVIK_TRY(auto converted, replyFromText(*t));
            message.Reply = converted;
        } else {
            return fail("message \"reply\" is not a boolean");
        }
    }
    // The contents stay part of the decoded document.
    if (const auto contents = record->find("contents")) message.Contents = decoded.part(*contents);
    return message;
}

}  // namespace

Result<Message> NewMessageBytes(std::string_view frame) {
    ORVIK_TRY(auto offset, bodyOffset(frame));
    return messageFromBody(frame.substr(offset));
}

Result<Message> NewMessageBytes(std::string&& frame) {
    ORVIK_TRY(auto offset, bodyOffset(frame));
    // The offset goes along with the frame, so the header need not be cut off the buffer.
    return messageFromBody(plist::Input(std::move(frame), offset));
}

}  // namespace orvik::zun
