// JSON reader: the fast pass (json_scan.cpp) reads and words every text,
// and the exact one here, on nlohmann-json's event interface, is what the
// tests and the fuzz target hold it to. Both go straight into the
// document: containers are assembled on stacks of their own, so nesting
// costs heap, not call stack, and is bounded by kMaxDepth. A text without escapes is viewed in the input, found by the
// exact pass by following the events' order through the input's quotes.
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "base/display.h"
#include "base/json_failure.h"
#include "base/memory_guard.h"
#include "plist/assembler.h"
#include "plist/budget.h"
#include "plist/json_passes.h"
#include "plist/plist.h"

namespace orvik::plist {
namespace {

class Reader : public nlohmann::json_sax<nlohmann::json> {
public:
    // `input` is the whole text, of which `parsed` (a prefix) is parsed.
    Reader(Store& store, std::string_view input, std::string_view parsed)
        : input_(input),
          store_(store),
          assembler_(store),
          budget_(input.size()),
          cursor_(parsed.data()),
          end_(parsed.data() + parsed.size()) {}

    std::string error;
    const Value& root() const { return assembler_.root(); }

    bool null() override { return put(Value(None{})); }
    bool boolean(bool v) override { return put(Value(v)); }
    // Only a literal with a minus sign comes here, so 0 is "-0": -0.0, as
    // every JSON number is read as a 64-bit real.
    bool number_integer(number_integer_t v) override { return put(Value(v == 0 ? -0.0 : static_cast<double>(v))); }
    bool number_unsigned(number_unsigned_t v) override { return put(Value(static_cast<double>(v))); }
    bool number_float(number_float_t v, const string_t&) override {
        if (!std::isfinite(v)) return failWith("number out of range");
        return put(Value(v));
    }
    bool string(string_t& v) override {
        const auto [text, inPlace] = locate(v);
        return put(inPlace ? Value(text) : store_.text(text));
    }
    bool binary(binary_t&) override { return failWith("unexpected binary value"); }
    bool start_object(std::size_t) override {
        if (!open()) return false;
        assembler_.openDictionary();
        return true;
    }
    bool key(string_t& v) override {
        const auto [text, inPlace] = locate(v);
        assembler_.key(store_.key(text, inPlace));
        return true;
    }
    bool end_object() override {
        assembler_.close();
        return true;
    }
    bool start_array(std::size_t) override {
        if (!open()) return false;
        assembler_.openArray();
        return true;
    }
    bool end_array() override {
        assembler_.close();
        return true;
    }
    bool parse_error(std::size_t position, const std::string& lastToken,
                     const nlohmann::detail::exception& ex) override {
        if (error.empty()) error = jsonSyntaxFailure(input_, position, lastToken, ex.what());
        return false;
    }

private:
    std::string_view input_;
    Store& store_;
    Assembler assembler_;
    Budget budget_;
    const char* cursor_;  // past the last text located in the input
    const char* end_;

    bool failWith(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }

    bool put(const Value& value) {
        if (!budget_.spend(1)) return failWith(Budget::kExceeded);
        assembler_.add(value);
        return true;
    }

    bool open() {
        if (!budget_.spend(1)) return failWith(Budget::kExceeded);
        if (assembler_.depth() >= static_cast<std::size_t>(kMaxDepth)) return failWith("nesting too deep");
        return true;
    }

    // Every text of the input raises one event, in order, and between two
    // texts there is no quote: the next quote opens this text. When its
    // bytes up to the closing quote hold no escape, they are the text.
    std::pair<std::string_view, bool> locate(const std::string& decoded) {
        const auto* open =
            static_cast<const char*>(std::memchr(cursor_, '"', static_cast<std::size_t>(end_ - cursor_)));
        if (open == nullptr) return {decoded, false};
        const char* first = open + 1;
        const std::size_t n = decoded.size();
        if (static_cast<std::size_t>(end_ - first) > n && first[n] == '"' && std::memchr(first, '\\', n) == nullptr &&
            std::memcmp(first, decoded.data(), n) == 0) {
            cursor_ = first + n + 1;
            return {std::string_view(first, n), true};
        }
        // Escapes: the closing quote is the first one not escaped.
        const char* at = first;
        while (at < end_ && *at != '"') at += *at == '\\' ? 2 : 1;
        cursor_ = at < end_ ? at + 1 : end_;
        return {decoded, false};
    }
};

// The exact pass on `view`, which `storage` keeps.
Result<Document> readExactly(std::shared_ptr<Storage> storage, std::string_view view) {
    Store store(*storage);
    // The parser would end the input at a NUL byte: it parses what comes
    // before one, and a value complete there is followed by a fault.
    const std::size_t nul = jsonNulByte(view);
    const std::string_view parsed = view.substr(0, nul);
    Reader reader(store, view, parsed);
    const bool ok = nlohmann::json::sax_parse(parsed.begin(), parsed.end(), &reader,
                                              nlohmann::json::input_format_t::json, true, false);
    if (!ok) return fail(reader.error.empty() ? std::string("invalid JSON") : reader.error);
    if (nul != std::string_view::npos) {
        return fail(jsonSyntaxFailure(view, nul + 1, {}, "expected end of input"));
    }
    return Document(reader.root(), std::move(storage));
}

// Failures are values here, as everywhere: the library's exceptions stop.
template <class Read>
Result<Document> guarded(Read&& read) {
    try {
        return guardMemory(read);
    } catch (const std::exception& ex) {
        return fail(display::shortened(ex.what()));
    }
}

}  // namespace

Result<Document> decodeJson(Input bytes) {
    return guarded([&]() -> Result<Document> {
        auto storage = std::make_shared<Storage>();
        const std::string_view view = bytes.moveInto(*storage, Input::Use::Read);
        Store store(*storage);
        auto root = scanJson(store, view);
        if (!root) return fail(std::move(root).error());
        return Document(*root, std::move(storage));
    });
}

Result<Document> decodeJsonExact(Input bytes) {
    return guarded([&]() -> Result<Document> {
        auto storage = std::make_shared<Storage>();
        const std::string_view view = bytes.moveInto(*storage, Input::Use::Read);
        return readExactly(std::move(storage), view);
    });
}

}  // namespace orvik::plist
