/*
 * Converts request lists between property-list bytes and checked RequestList values, for the modes
 * that write or apply a configuration. Reading goes from a file or standard input through the
 * decoder and a shape check, so later code can build requests without repeating it. Writing goes
 * the other way, streaming XML to standard output or an output file. Applying validates the list
 * and then ends in a failure on this platform.
 */
#include "main/file_configuration.h"

#include <unistd.h>

#include <fmt/format.h>

#include "base/input_limits.h"
#include "base/io.h"
#include "files/output_file.h"
#include "main/log.h"
#include "main/modes.h"
#include "plist/plist.h"

namespace orvik::cli {
namespace {

// Gives the kind with its article, ready to follow "not" in an error: a dictionary at the top
// level reads "request list must be an array, not a dictionary".
std::string kindName(const plist::Value& value) {
    switch (value.kind()) {
        case plist::Kind::None: return "no value";
        case plist::Kind::Text: return "a string";
        case plist::Kind::Signed:
        case plist::Kind::Unsigned: return "an integer";
        case plist::Kind::Real:
        case plist::Kind::Real32: return "a real";
        case plist::Kind::Boolean: return "a boolean";
        case plist::Kind::Date: return "a date";
        case plist::Kind::Data: return "data";
        case plist::Kind::Array: return "an array";
        case plist::Kind::Dictionary: return "a dictionary";
        case plist::Kind::Uid: return "a UID";
    }
    // Reached only by a value outside the listed kinds; with no default case, a compiler can warn
    // when a new kind is not handled.
    return "no value";
}

// The path "-" means standard input; both sources are held to the same size limit.
Result<std::string> readSource(const std::string& path) {
    if (path == "-") {
        Result<std::string> bytes = readAll(STDIN_FILENO, kRequestListLimit);
        if (!bytes) return fail(bytes.error().prefixed("read standard input: "));
        return bytes;
    }
    return readFile(path, kRequestListLimit);
}

}  // namespace

Result<RequestList> decodeRequestList(plist::Input bytes) {
    ORVIK_TRY(plist::Document decoded, plist::decode(std::move(bytes)));
    // Checked here; the requests are made from the document when used.
    const auto elements = decoded.get<plist::Array>();
    if (!elements) {
        return fail(fmt::format("request list must be an array, not {}", kindName(decoded)));
    }
    for (std::size_t i = 0; i < elements->size(); ++i) {
        const plist::Value element = (*elements)[i];
        const auto entry = element.get<plist::Dictionary>();
        if (!entry) {
            // Positions in messages count from one: a string as the second element gives "request
            // 2 must be a dictionary, not a string".
            return fail(fmt::format("request {} must be a dictionary, not {}", i + 1, kindName(element)));
        }
        // A missing key passes; only a value of the wrong type is refused. The same holds for
        // "parameters" below.
        if (const auto found = entry->find("request"); found && !found->is<std::string_view>()) {
            return fail(fmt::format("\"request\" of request {} must be a string, not {}", i + 1, kindName(*found)));
        }
        if (const auto found = entry->find("parameters"); found && !found->is<plist::Dictionary>()) {
            return fail(
                fmt::format("\"parameters\" of request {} must be a dictionary, not {}", i + 1, kindName(*found)));
        }
    }
    // The document is moved only after the loop, since the checks above read from it. `ofChecked`
    // relies on those checks, so a new rule about the list's shape belongs before this call.
    return RequestList::ofChecked(std::move(decoded));
}

Result<std::string> encodeRequestList(const RequestList& requests) { return plist::encodeXml(requests.written()); }

Result<RequestList> readFileConfiguration(const std::string& path) {
    ORVIK_TRY(std::string bytes, readSource(path));
    return decodeRequestList(std::move(bytes));
}

namespace {

// The document is streamed to its destination rather than held whole. The
// stream is made ready first, which finds any encoding failure before a
// directory or file is made or a byte is written.
Result<void> writeList(const RequestList& requests, const std::string& path) {
    const plist::MadeArray list = requests.written();
    Result<plist::TextStream> stream = plist::streamXml(list);
    if (!stream) return fail(stream.error().prefixed("encoding requests: "));
    Result<void> written;
    if (path == "-") {
        written = stream->writeTo([](std::string_view piece) { return writeStandardOutput(piece); });
        // The closing newline goes only to standard output, and only after the whole document was
        // written; a file ends where the XML ends.
        if (written) written = writeStandardOutput("\n");
    } else {
        // Captures the stream by reference, which holds because the write finishes within this
        // function. A sink failure comes back through `writeTo`, so the file writer can abandon
        // its temporary file.
        const auto produce = [&stream](const files::ByteSink& sink) { return stream->writeTo(sink); };
        written = files::writeOutputFile(path, produce);
    }
    if (!written) return fail(written.error().prefixed("file configuration: "));
    return {};
}

Result<void> applyList(const RequestList& requests) {
    // Only applying demands a request; `writeList` has no such check and passes an empty list on
    // to the encoder.
    if (requests.empty()) return fail("at least one request is required");
    // Checked as written, without the text being held.
    const Result<void> checked = plist::checkXml(requests.written());
    // Encoding problems are reported ahead of the platform failure, so a bad list is named as such
    // here too.
    if (!checked) return fail(checked.error().prefixed("encoding requests: "));
    // Applying goes through the system's configuration profiles, which only
    // macOS has.
    return fail("macOS (darwin) is required: linux");
}

}  // namespace

int writeFileConfiguration(const RequestList& requests, const std::string& path) {
    return finish(writeList(requests, path));
}

// `applyList` has no successful return, so `finish` is always given a failure here.
int applyFileConfiguration(const RequestList& requests) { return finish(applyList(requests)); }

}  // namespace orvik::cli
