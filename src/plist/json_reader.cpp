// JSON reader on nlohmann-json's event interface: the value is assembled on
// an explicit stack, so nesting depth costs heap, not call stack, and is
// bounded by kMaxDepth.
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "plist/budget.h"
#include "plist/plist.h"

namespace orvik::plist {
namespace {

class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Builder(std::size_t inputBytes) : budget_(inputBytes) {}

    std::optional<Value> result;
    std::string error;

    bool null() override { return put(Value(None{})); }
    bool boolean(bool v) override { return put(Value(v)); }
    bool number_integer(number_integer_t v) override { return put(Value(static_cast<double>(v))); }
    bool number_unsigned(number_unsigned_t v) override { return put(Value(static_cast<double>(v))); }
    bool number_float(number_float_t v, const string_t&) override {
        if (!std::isfinite(v)) return failWith("number out of range");
        return put(Value(v));
    }
    bool string(string_t& v) override { return put(Value(std::move(v))); }
    bool binary(binary_t&) override { return failWith("unexpected binary value"); }
    bool start_object(std::size_t) override { return open(Value(Dictionary{})); }
    bool key(string_t& v) override {
        stack_.back().key = std::move(v);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Array{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        if (error.empty()) error = ex.what();
        return false;
    }

private:
    struct Frame {
        Value container;
        std::string key;
    };
    std::vector<Frame> stack_;
    Budget budget_;

    bool failWith(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }

    bool put(Value value) {
        if (!budget_.spend(1)) return failWith(Budget::kExceeded);
        if (stack_.empty()) {
            result = std::move(value);
            return true;
        }
        Frame& top = stack_.back();
        if (auto* array = top.container.get<Array>()) {
            array->push_back(std::move(value));
        } else {
            top.container.get<Dictionary>()->insert_or_assign(std::move(top.key), std::move(value));
        }
        return true;
    }

    bool open(Value container) {
        if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) return failWith("nesting too deep");
        stack_.push_back({std::move(container), {}});
        return true;
    }

    bool close() {
        Value done = std::move(stack_.back().container);
        stack_.pop_back();
        return put(std::move(done));
    }
};

}  // namespace

Result<Value> decodeJson(std::string_view bytes) {
    try {
        Builder builder(bytes.size());
        const bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder,
                                                  nlohmann::json::input_format_t::json, true, false);
        if (!ok || !builder.result) {
            return fail(builder.error.empty() ? std::string("invalid JSON") : builder.error);
        }
        return std::move(*builder.result);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& ex) {
        return fail(ex.what());
    }
}

}  // namespace orvik::plist
