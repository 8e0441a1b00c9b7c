#pragma once
// What the JSON and XML streams share: a writer that makes its text whole,
// holds it up to a size, or hands it to a sink in pieces, and the making of
// a stream, which writes and holds the first part and checks the rest before
// anything goes out.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/memory_guard.h"
#include "base/result.h"
#include "plist/plist.h"
#include "plist/text_output.h"

namespace orvik::plist {

// About the size of a piece handed to the sink.
inline constexpr std::size_t kSinkPiece = std::size_t{1} << 20;
// What a stream writes and holds before the first piece goes out: most
// documents fit, and so are checked by the writing itself.
inline constexpr std::size_t kHold = std::size_t{16} << 20;
// The room a stream starts with: most documents printed are far shorter.
inline constexpr std::size_t kShortText = std::size_t{64} << 10;

class StreamedWriter {
public:
    enum class Mode : std::uint8_t {
        Whole,      // one text
        Holding,    // one text until it is `hold` long
        Streaming,  // pieces handed to `sink`
    };
    Mode mode = Mode::Whole;
    TextOutput out;
    const TextSink* sink = nullptr;

    StreamedWriter() = default;
    StreamedWriter(const StreamedWriter&) = delete;
    StreamedWriter& operator=(const StreamedWriter&) = delete;
    virtual ~StreamedWriter() = default;

    // Writes on until the walk ends, or while holding until `hold` bytes
    // are held; whether it ended.
    virtual Result<bool> proceed(std::size_t hold) = 0;
    // What the rest of the walk would fail on, found without writing.
    virtual Result<void> checkRest() const = 0;

    bool held(std::size_t hold) const { return mode == Mode::Holding && out.size() >= hold; }
    // Hands the text to the sink once it holds `atLeast` bytes, while
    // streaming.
    Result<void> flush(std::size_t atLeast) {
        if (mode != Mode::Streaming || out.size() < atLeast || out.size() == 0) return {};
        Result<void> passed = (*sink)(out.written());
        out.clear();
        return passed;
    }

    // The held text's room: a piece written past the hold still fits.
    static constexpr std::size_t kPieceRoom = kSinkPiece + (kSinkPiece >> 2);
};

struct TextStream::State {
    std::unique_ptr<StreamedWriter> writer;
};

// The stream of `top` by a Writer whose begin(top) writes the start.
template <class Writer, class Top>
Result<TextStream> startStream(const Top& top) {
    return guardMemory([&]() -> Result<TextStream> {
        auto writer = std::make_unique<Writer>();
        writer->mode = StreamedWriter::Mode::Holding;
        // Little room for a short text; a longer one grows once, to all the
        // held text needs, so it is copied once at most.
        writer->out.reserve(kShortText, kHold + StreamedWriter::kPieceRoom);
        ORVIK_TRY_VOID(writer->begin(top));
        ORVIK_TRY(const bool ended, writer->proceed(kHold));
        if (!ended) ORVIK_TRY_VOID(writer->checkRest());
        auto state = std::make_unique<TextStream::State>();
        state->writer = std::move(writer);
        return TextStream(std::move(state));
    });
}

}  // namespace orvik::plist
