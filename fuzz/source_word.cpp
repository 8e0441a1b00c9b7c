// The content behind each source word, handed over as the program does: the
// bytes are written to a file and read back by Preprocess itself through a
// "(word:file:...)" link, so the readers get the moved string that reading a
// file makes. The same input is also a "(raw:...)" link and a plain text.
// Whatever decodes must encode again as a request's parameters are sent.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "parameter/preprocess.h"
#include "plist/plist.h"

namespace {

bool holdsText(const orvik::Result<orvik::plist::Document>& value, std::string_view text) {
    if (!value) return false;
    const auto held = value->get<std::string_view>();
    return held && *held == text;
}

// One file per process, removed at exit.
const std::string& sourcePath() {
    static const std::string path = [] {
        std::string made = "/tmp/orvik-fuzz-source-" + std::to_string(::getpid());
        std::atexit([] { std::remove(sourcePath().c_str()); });
        return made;
    }();
    return path;
}

void writeSource(std::string_view bytes) {
    std::FILE* file = std::fopen(sourcePath().c_str(), "wb");
    if (file == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    if (std::fclose(file) != 0) std::abort();
}

void sendable(const orvik::Result<orvik::plist::Document>& value) {
    if (!value) return;
    auto binary = orvik::plist::encodeBinary(*value);
    if (binary && !orvik::plist::decodeBinary(std::move(*binary))) std::abort();
    (void)orvik::plist::encodeJson(*value);
    (void)orvik::plist::encodeXml(*value);
}

// "(word:link)": the word and the link, or nothing for a plain text.
std::optional<std::pair<std::string_view, std::string_view>> wordForm(std::string_view text) {
    if (text.size() < 2 || !text.starts_with('(') || !text.ends_with(')')) return std::nullopt;
    const std::string_view inner = text.substr(1, text.size() - 2);
    const auto colon = inner.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::pair(inner.substr(0, colon), inner.substr(colon + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    writeSource(bytes);
    const std::string link = "file:" + sourcePath();
    for (const char* word : {"json", "plist", "text"}) {
        const auto value = orvik::parameter::Preprocess(std::string("(") + word + ":" + link + ")");
        // The file is there and small: only decoding can fail.
        if (std::string_view(word) == "text" && !holdsText(value, bytes)) std::abort();
        sendable(value);
    }
    const std::string raw = "(raw:" + std::string(bytes) + ")";
    const auto rawValue = orvik::parameter::Preprocess(raw);
    if (!holdsText(rawValue, bytes)) std::abort();
    // As typed: a plain text stays itself, a raw link is its link. Any other
    // word would read its link, which may name any file or URL: not here.
    const auto form = wordForm(bytes);
    if (!form || form->first == "raw") {
        const auto plain = orvik::parameter::Preprocess(bytes);
        if (!holdsText(plain, form ? form->second : bytes)) std::abort();
    }
    return 0;
}
