// The written part of a stream handed out in slices, then the rest as it is
// written.
#include "plist/text_stream.h"

namespace orvik::plist {

TextStream::TextStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
TextStream::TextStream(TextStream&&) noexcept = default;
TextStream& TextStream::operator=(TextStream&&) noexcept = default;
TextStream::~TextStream() = default;

Result<void> TextStream::writeTo(const TextSink& sink) {
    return guardMemory([&]() -> Result<void> {
        StreamedWriter& writer = *state_->writer;
        const std::string_view held = writer.out.written();
        for (std::size_t at = 0; at < held.size(); at += kSinkPiece) ORVIK_TRY_VOID(sink(held.substr(at, kSinkPiece)));
        writer.out.clear();
        writer.mode = StreamedWriter::Mode::Streaming;
        writer.sink = &sink;
        ORVIK_TRY_VOID(writer.proceed(0));
        return writer.flush(0);
    });
}

}  // namespace orvik::plist
