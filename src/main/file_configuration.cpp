#include "main/file_configuration.h"

#include <unistd.h>

#include <fmt/format.h>

#include "base/io.h"
#include "main/input_limits.h"
#include "main/log.h"
#include "main/modes.h"
#include "main/output_file.h"
#include "plist/plist.h"

namespace orvik::cli {
namespace {

std::string kindName(const plist::Value& value) {
    struct Namer {
        std::string operator()(const plist::None&) const { return "no value"; }
        std::string operator()(const std::string&) const { return "a string"; }
        std::string operator()(std::int64_t) const { return "an integer"; }
        std::string operator()(std::uint64_t) const { return "an integer"; }
        std::string operator()(double) const { return "a real"; }
        std::string operator()(float) const { return "a real"; }
        std::string operator()(bool) const { return "a boolean"; }
        std::string operator()(const plist::Date&) const { return "a date"; }
        std::string operator()(const plist::Data&) const { return "data"; }
        std::string operator()(const plist::Array&) const { return "an array"; }
        std::string operator()(const plist::Dictionary&) const { return "a dictionary"; }
        std::string operator()(const plist::Uid&) const { return "a UID"; }
    };
    return std::visit(Namer{}, value.v);
}

Result<std::string> readSource(const std::string& path) {
    if (path == "-") {
        Result<std::string> bytes = readAll(STDIN_FILENO, kRequestListLimit);
        if (!bytes) return fail(bytes.error().prefixed("read standard input: "));
        return bytes;
    }
    return readFile(path, kRequestListLimit);
}

}  // namespace

Result<std::vector<api::Request>> decodeRequestList(std::string_view bytes) {
    Result<plist::Value> decoded = plist::decode(bytes);
    if (!decoded) return fail(decoded.error());
    // Names and parameters are moved out of the decoded tree, not copied.
    plist::Array* elements = decoded->get<plist::Array>();
    if (!elements) {
        return fail(fmt::format("request list must be an array, not {}", kindName(*decoded)));
    }
    std::vector<api::Request> requests;
    requests.reserve(elements->size());
    for (std::size_t i = 0; i < elements->size(); ++i) {
        plist::Dictionary* entry = (*elements)[i].get<plist::Dictionary>();
        if (!entry) {
            return fail(fmt::format("request {} must be a dictionary, not {}", i + 1,
                                    kindName((*elements)[i])));
        }
        api::Request request;
        if (auto found = entry->find("request"); found != entry->end()) {
            std::string* name = found->second.get<std::string>();
            if (!name) {
                return fail(fmt::format("\"request\" of request {} must be a string, not {}", i + 1,
                                        kindName(found->second)));
            }
            request.Name = std::move(*name);
        }
        if (auto found = entry->find("parameters"); found != entry->end()) {
            plist::Dictionary* parameters = found->second.get<plist::Dictionary>();
            if (!parameters) {
                return fail(fmt::format("\"parameters\" of request {} must be a dictionary, not {}",
                                        i + 1, kindName(found->second)));
            }
            request.Parameters = std::move(*parameters);
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

namespace {

// The written tree: the names and parameters are moved in, not copied.
plist::Value requestTree(std::vector<api::Request> requests) {
    plist::Array elements;
    elements.reserve(requests.size());
    for (api::Request& request : requests) {
        plist::Dictionary entry;
        if (request.Parameters && !request.Parameters->empty()) {
            entry.emplace("parameters", std::move(*request.Parameters));
        }
        entry.emplace("request", std::move(request.Name));
        elements.emplace_back(std::move(entry));
    }
    return plist::Value(std::move(elements));
}

}  // namespace

Result<std::string> encodeRequestList(std::vector<api::Request> requests) {
    return plist::encodeXml(requestTree(std::move(requests)));
}

std::vector<api::Request> readFileConfiguration(const std::string& path) {
    Result<std::string> bytes = readSource(path);
    if (!bytes) fatal(bytes.error().message);
    Result<std::vector<api::Request>> requests = decodeRequestList(*bytes);
    if (!requests) fatal(requests.error().message);
    return std::move(*requests);
}

// The document is streamed to its destination rather than held whole; what
// could fail to encode is checked first, so an encoding failure writes nothing.
int writeFileConfiguration(std::vector<api::Request> requests, const std::string& path) {
    const plist::Value tree = requestTree(std::move(requests));
    if (Result<void> writable = plist::checkXml(tree); !writable) {
        fatal(writable.error().prefixed("encoding requests: ").message);
    }
    if (path == "-") {
        Result<void> written = plist::encodeXml(tree, [](std::string_view piece) { return writeStandardOutput(piece); });
        if (written) written = writeStandardOutput("\n");
        if (!written) {
            fatal(written.error().prefixed("file configuration: ").message);
        }
        return 0;
    }
    const auto produce = [&tree](const ByteSink& sink) { return plist::encodeXml(tree, sink); };
    if (Result<void> written = writeOutputFile(path, produce); !written) {
        fatal(written.error().prefixed("file configuration: ").message);
    }
    return 0;
}

int applyFileConfiguration(const std::vector<api::Request>& requests) {
    if (requests.empty()) fatal("at least one request is required");
    Result<std::string> document = encodeRequestList(requests);
    if (!document) fatal(document.error().prefixed("encoding requests: ").message);
    // Applying goes through the system's configuration profiles, which only
    // macOS has.
    fatal("macOS (darwin) is required: linux");
}

}  // namespace orvik::cli
