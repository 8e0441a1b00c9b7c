#pragma once
// Protocol messages and their frames: a 17-byte big-endian header followed by
// the message as a binary property list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "plist/document.h"
#include "plist/plist.h"

namespace orvik::zun {

struct Message {
    std::int64_t ID = 0;
    std::optional<plist::Document> Contents;  // absent: no "contents" key
    bool Reply = false;

    Result<std::string> Bytes() const;  // the complete frame
    friend bool operator==(const Message&, const Message&) = default;
};

struct nodePacketHeader {
    std::uint32_t Signature = 2005;
    std::uint8_t Version = 1;
    std::uint32_t HeaderSize = 17;
    std::uint64_t MessageSize = 0;
};

inline constexpr std::size_t kHeaderSize = 17;

// The complete frame of a message whose contents are `contents` (none: no
// "contents" key), which need only live for the call.
Result<std::string> FrameBytes(std::int64_t id, bool reply, const plist::Value* contents);
// The same in `frame` (what it held replaced, its room reused), by an
// encoder kept for the frames that follow.
Result<void> FrameBytes(std::int64_t id, bool reply, const plist::Value* contents, plist::BinaryEncoder& encoder,
                        std::string& frame);

// A request message: id 0 (numbered when sent), reply false.
Message NewMessage(plist::Document contents);

// Total frame length from the first 17 bytes ("short header" with fewer).
// Lengths beyond the int64 range fail too.
Result<std::int64_t> MessageSize(std::string_view bytes);

// The total length of the frame whose first 17 bytes are `header`, as the
// receiving side checks it before reading the body: MessageSize's failures,
// and "invalid header size N" for a header size below 17, which would
// overlap the length field itself.
Result<std::uint64_t> ReceivedFrameLength(std::string_view header);

// Decodes exactly one complete frame. A frame handed over (std::move) is
// kept by the message's contents, which view it in place; other bytes are
// copied.
Result<Message> NewMessageBytes(std::string_view frame);
Result<Message> NewMessageBytes(std::string&& frame);

}  // namespace orvik::zun
