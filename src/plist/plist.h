#pragma once
// Encoders and decoders of the property-list library. Every decoder accepts
// any bytes and fails with a clear message instead of crashing; none
// recurses, and every one applies the same decoding budget (budget.h).
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "plist/document.h"
#include "plist/value.h"

namespace orvik::plist {

enum class Format : std::uint8_t { Binary, Xml, Text };

// The bytes a decoder reads. A string handed over (std::move) is kept by the
// decoded document, which views its texts in place; so are bytes shared with
// the caller, which are never written (the XML reader, which converts texts
// where they lie, copies them first); other bytes are copied first.
class Input {
public:
    enum class Use : std::uint8_t { Read, WriteInPlace };

    Input(std::string&& bytes) : owned_(std::move(bytes)), size_(owned_.size()), moved_(true) {}
    Input(const std::string& bytes) : view_(bytes) {}
    Input(std::string_view bytes) : view_(bytes) {}
    Input(const char* bytes) : view_(bytes) {}
    Input(std::shared_ptr<const std::string> bytes) : shared_(std::move(bytes)) {
        if (shared_ != nullptr) view_ = *shared_;
    }
    // Only `bytes[offset...]` is read (a frame's body after its header).
    Input(std::string&& bytes, std::size_t offset)
        : owned_(std::move(bytes)),
          offset_(std::min(offset, owned_.size())),
          size_(owned_.size() - offset_),
          moved_(true) {}

    // Owned bytes are found by offset, never by a view into `owned_`: a
    // short string lives inside the object, and moving the Input moves it.
    std::string_view view() const { return moved_ ? std::string_view(owned_).substr(offset_, size_) : view_; }
    // Moves the bytes into `storage`, or has it share them, and returns the
    // part to read, which the storage now keeps alive. A reader that writes
    // over what it read asks for Use::WriteInPlace.
    std::string_view moveInto(Storage& storage, Use use);

private:
    std::string owned_;
    std::shared_ptr<const std::string> shared_;
    std::string_view view_;  // lent or shared bytes
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
    bool moved_ = false;
};

// Binary "bplist00". The writer's object order, sharing and widths are fixed
// so that frames are byte-for-byte reproducible. `room` zero bytes come
// first, for the caller to fill (a frame header), so that the encoded bytes
// need not be copied behind it.
Result<std::string> encodeBinary(const Value& value, std::size_t room = 0);
Result<Document> decodeBinary(Input bytes);

// The same writer kept from one value to the next, for whoever encodes many
// in turn (a connection its frames): its tables and the caller's output
// keep their room, so that once they have grown a small value allocates
// nothing. Tables a large value grew are let go after it, and what they
// copied of texts (UTF-16 forms) is wiped after each value. The bytes are
// those of encodeBinary. One caller at a time.
class BinaryEncoder {
public:
    BinaryEncoder();
    BinaryEncoder(BinaryEncoder&&) noexcept;
    BinaryEncoder& operator=(BinaryEncoder&&) noexcept;
    ~BinaryEncoder();

    // The property list of `value` in `out`, after `room` zero bytes; what
    // `out` held is replaced, its room reused.
    Result<void> encode(const Value& value, std::string& out, std::size_t room = 0);

    class Writer;

private:
    std::unique_ptr<Writer> writer_;
};

// An array of small dictionaries made one at a time, so that writing it
// takes no list of its elements (a request list read from a file is written
// this way: millions of requests, each made when its turn comes). element(k)
// gives the entries of element k in key order, none of them "no value"; what
// they view must live as long as the array.
struct SmallDictionary {
    std::array<Entry, 2> entries;
    std::size_t size = 0;
};
struct MadeArray {
    std::size_t count = 0;
    std::function<SmallDictionary(std::size_t)> element;
};

// XML property list: declaration, doctype, <plist version="1.0">, one tab per
// level, the value one tab in; ends right after "</plist>" (no line feed).
Result<std::string> encodeXml(const Value& value);
Result<std::string> encodeXml(const MadeArray& array);
// The same bytes for a destination that takes them in pieces of about
// 1 MiB (streamXml, and streamJson below), so that the whole text need not
// be held at once. A stream fails where the whole encoding would, with the
// same message, before any piece goes out: it writes the first 16 MiB and
// keeps them, and when the text is longer it checks the rest without
// writing it (as checkXml does); a text that fits is checked by the writing
// alone. Only the sink can then fail; its failure ends writeTo. What is
// streamed must outlive the stream.
using TextSink = std::function<Result<void>(std::string_view)>;
class TextStream {
public:
    struct State;
    explicit TextStream(std::unique_ptr<State> state);
    TextStream(TextStream&&) noexcept;
    TextStream& operator=(TextStream&&) noexcept;
    ~TextStream();
    Result<void> writeTo(const TextSink& sink);

private:
    std::unique_ptr<State> state_;
};
Result<TextStream> streamXml(const Value& value);
// The same for an array made as it is written.
Result<TextStream> streamXml(const MadeArray& array);
// Fails where encodeXml would, with the same message, writing nothing.
Result<void> checkXml(const Value& value);
Result<void> checkXml(const MadeArray& array);
// Entities are refused: a document type declaring any, or a reference to
// one but the five predefined.
Result<Document> decodeXml(Input bytes);

// OpenStep / GNUstep text form.
Result<Document> decodeText(Input bytes);

// Picks the reader from the first bytes: "bplist" -> binary; otherwise XML,
// and when that finds no property list, the text form. `format` (optional)
// receives the format that succeeded.
Result<Document> decode(Input bytes, Format* format = nullptr);

// JSON as printed by the front end: tab indent, keys in byte order, <>& as
// \u003c \u003e \u0026, data as base64, dates as RFC 3339; non-finite reals
// fail. Invalid UTF-8 in texts is replaced so the output stays valid JSON.
Result<std::string> encodeJson(const Value& value);
// The same bytes streamed, as streamXml streams the XML form.
Result<TextStream> streamJson(const Value& value);
// One JSON value: numbers become doubles, null becomes None, a repeated key
// keeps its last value, only white space may follow the value.
Result<Document> decodeJson(Input bytes);

}  // namespace orvik::plist
