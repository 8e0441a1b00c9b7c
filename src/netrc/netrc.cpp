#include "netrc/netrc.h"

#include <optional>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/display.h"
#include "base/input_limits.h"
#include "base/io.h"
#include "base/memory_guard.h"

namespace orvik::netrc {

namespace {

// Whitespace-separated words with the line each starts on.
class Words {
public:
    explicit Words(std::string_view text) : text_(text) {}

    std::optional<std::string_view> next() {
        while (pos_ < text_.size() && ascii::isSpace(text_[pos_])) {
            if (text_[pos_] == '\n') ++line_;
            ++pos_;
        }
        if (pos_ == text_.size()) return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !ascii::isSpace(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    int line() const { return line_; }

    // Drops everything up to and including the next line end.
    void skipLine() {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        if (pos_ < text_.size()) {
            ++pos_;
            ++line_;
        }
    }

    // Drops the lines of a macro body: up to and including the next empty line.
    void skipMacroBody() {
        while (pos_ < text_.size()) {
            const std::size_t end = text_.find('\n', pos_);
            const std::string_view body =
                text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
            pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            if (end != std::string_view::npos) ++line_;
            if (body.empty() || body == "\r") return;
        }
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

Result<std::vector<NetrcEntry>> parseEntries(std::string_view text) {
    std::vector<NetrcEntry> entries;
    bool seenDefault = false;
    // Which fields the open entry has set already.
    bool hasLogin = false, hasPassword = false, hasAccount = false;
    Words words(text);

    auto failure = [&](int line, std::string_view what) { return fail(fmt::format("line {}: {}", line, what)); };
    // A word right after a password (or after the word "password" in any
    // place) may be the rest of a password holding a blank: failures never
    // show it.
    bool afterPassword = false;
    // A value may be any word, "#" included; end of file leaves it empty.
    auto value = [&]() {
        const std::string_view read = words.next().value_or(std::string_view());
        afterPassword = read == "password";
        return std::string(read);
    };

    while (std::optional<std::string_view> word = words.next()) {
        const int line = words.line();
        const bool followsPassword = afterPassword;
        afterPassword = false;
        if (word->front() == '#') {
            words.skipLine();
        } else if (*word == "machine") {
            if (seenDefault) return failure(line, "default token must appear after all machine tokens");
            entries.push_back(NetrcEntry{value(), false, {}, {}, {}});
            hasLogin = hasPassword = hasAccount = false;
        } else if (*word == "default") {
            if (seenDefault) return failure(line, "multiple default token");
            seenDefault = true;
            entries.push_back(NetrcEntry{{}, true, {}, {}, {}});
            hasLogin = hasPassword = hasAccount = false;
        } else if (*word == "login") {
            if (entries.empty() || hasLogin) return failure(line, "unexpected token login ");
            entries.back().login = value();
            hasLogin = true;
        } else if (*word == "password") {
            if (entries.empty() || hasPassword) return failure(line, "unexpected token password");
            entries.back().password = value();
            hasPassword = true;
            afterPassword = true;
        } else if (*word == "account") {
            if (entries.empty() || hasAccount) return failure(line, "unexpected token account");
            entries.back().account = value();
            hasAccount = true;
        } else if (*word == "macdef") {
            words.next();  // the macro's name
            words.skipLine();
            words.skipMacroBody();
        } else if (followsPassword) {
            return failure(line, "keyword expected; got a word after password (not shown)");
        } else {
            return failure(line, "keyword expected; got " + display::excerpt(*word));
        }
    }
    return entries;
}

}  // namespace

// A file whose entries do not fit in memory fails with "out of memory".
Result<std::vector<NetrcEntry>> parseNetrc(std::string_view text) {
    return guardMemory([&] { return parseEntries(text); });
}

Result<std::vector<NetrcEntry>> readNetrc(const std::string& path, std::chrono::steady_clock::time_point deadline) {
    ORVIK_TRY(std::string content, readFileBefore(path, kSmallInputLimit, deadline));
    return parseNetrc(content);
}

const NetrcEntry* findNetrcEntry(const std::vector<NetrcEntry>& entries, std::string_view host) {
    const NetrcEntry* fallback = nullptr;
    for (const NetrcEntry& entry : entries) {
        if (entry.isDefault) {
            if (!fallback) fallback = &entry;
        } else if (entry.machine == host) {
            return &entry;
        }
    }
    return fallback;
}

}  // namespace orvik::netrc
