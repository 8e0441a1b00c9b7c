// Decoding the question. The input is first read whole as JSON by a SAX
// handler that keeps only the top-level members naming a field, in document
// order, and nothing of nested values; so any input costs memory in
// proportion to its size at most, and no recursion.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/display.h"
#include "base/json_failure.h"
#include "base/memory_guard.h"
#include "suntrigger/next.h"

namespace orvik::suntrigger {
namespace {

using Json = nlohmann::json;

enum class Field { At, Long, Lat, Elev, Time, Offset, Limit };

struct FieldName {
    std::string_view key;
    Field field;
};

constexpr FieldName kFields[] = {
    {"at", Field::At},     {"long", Field::Long},     {"lat", Field::Lat},     {"elev", Field::Elev},
    {"time", Field::Time}, {"offset", Field::Offset}, {"limit", Field::Limit},
};

// The field a key names: an exact match first, else one without regard to case.
const FieldName* fieldFor(std::string_view key) {
    for (const FieldName& f : kFields) {
        // The pointer returned refers to the constant table, so the reader and its members can
        // keep it without owning anything.
        if (f.key == key) return &f;
    }
    for (const FieldName& f : kFields) {
        if (ascii::equalsIgnoringCase(f.key, key)) return &f;
    }
    return nullptr;
}

// One top-level member that names a field, as the JSON value it held.
struct Member {
    // The parser reports a non-negative whole number as Unsigned and a negative one as Integer; a
    // number with a fraction or an exponent is Float, and so is a whole number too large for 64
    // bits.
    enum class Type { Null, Boolean, Integer, Unsigned, Float, String, Object, Array };
    // Set for each member the reader stores; decodeParameters and mismatch dereference it without
    // a test.
    const FieldName* name = nullptr;
    Type type = Type::Null;
    // Of the three number fields only the one that belongs to `type` is filled; the others stay 0.
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0;
    std::string text{};  // the string, or a number's literal
};

class QuestionReader final : public nlohmann::json_sax<Json> {
public:
    // Repeated keys are all kept, in document order, so a later value overrides an earlier one
    // when the list is applied.
    std::vector<Member> members;
    std::string topLevelType;  // set when the input is neither an object nor null
    std::string syntaxError;

    bool null() override { return scalar(Member{.type = Member::Type::Null}, "null"); }
    bool boolean(bool) override { return scalar(Member{.type = Member::Type::Boolean}, "bool"); }
    bool number_integer(number_integer_t value) override {
        return scalar(Member{.type = Member::Type::Integer, .integer = value, .text = std::to_string(value)}, "number");
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar(Member{.type = Member::Type::Unsigned, .unsignedInteger = value, .text = std::to_string(value)},
                      "number");
    }
    bool number_float(number_float_t value, const string_t& literal) override {
        return scalar(Member{.type = Member::Type::Float, .real = value, .text = literal}, "number");
    }
    bool string(string_t& value) override {
        return scalar(Member{.type = Member::Type::String, .text = std::move(value)}, "string");
    }
    bool binary(binary_t&) override { return scalar(Member{.type = Member::Type::String}, "binary"); }

    bool start_object(std::size_t) override { return open(Member::Type::Object, "object"); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Member::Type::Array, "array"); }
    bool end_array() override { return close(); }

    bool key(string_t& key) override {
        // Depth 1 is the inside of the top-level object. An unknown key stores null here, which
        // makes its value go unrecorded; keys of nested objects are ignored.
        if (depth_ == 1) pending_ = fieldFor(key);
        return true;
    }

    explicit QuestionReader(std::string_view input) : input_(input) {}

    bool parse_error(std::size_t position, const std::string& lastToken,
                     const nlohmann::detail::exception& error) override {
        syntaxError = jsonSyntaxFailure(input_, position, lastToken, error.what());
        return false;
    }

private:
    std::string_view input_;

    bool scalar(Member member, std::string_view typeName) {
        if (depth_ == 0) {
            // A lone null is let through: it records no member and no type, so the question keeps
            // its defaults.
            if (member.type != Member::Type::Null) topLevelType = typeName;
        } else if (depth_ == 1 && pending_ != nullptr) {
            member.name = pending_;
            members.push_back(std::move(member));
            // Cleared once used, so that one key cannot claim a second value.
            pending_ = nullptr;
        }
        return true;
    }

    bool open(Member::Type type, std::string_view typeName) {
        if (depth_ == 0 && type == Member::Type::Array) topLevelType = typeName;
        // A container under a known key is recorded by type alone, which is enough to report the
        // mismatch later.
        if (depth_ == 1 && pending_ != nullptr) {
            members.push_back(Member{.name = pending_, .type = type});
            pending_ = nullptr;
        }
        // Raised after the tests above, which need the depth at which the container stands, not
        // that of its contents.
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    const FieldName* pending_ = nullptr;
};

std::string_view typeName(const Member& member) {
    switch (member.type) {
        case Member::Type::Null: return "null";
        case Member::Type::Boolean: return "bool";
        case Member::Type::Integer:
        case Member::Type::Unsigned:
        case Member::Type::Float: return "number";
        case Member::Type::String: return "string";
        case Member::Type::Object: return "object";
        case Member::Type::Array: return "array";
    }
    return "value";
}

Error mismatch(const Member& member, std::string_view want) {
    std::string what(typeName(member));
    if (!member.text.empty() && member.type != Member::Type::String) what += " " + display::excerpt(member.text);
    return Error(fmt::format("json: cannot unmarshal {} into field \"{}\" of type {}", what, member.name->key, want));
}

std::optional<double> asReal(const Member& member) {
    switch (member.type) {
        case Member::Type::Integer: return static_cast<double>(member.integer);
        // Whole numbers beyond 2^53 are rounded to the nearest double here, not refused.
        case Member::Type::Unsigned: return static_cast<double>(member.unsignedInteger);
        case Member::Type::Float:
            if (!std::isfinite(member.real)) return std::nullopt;  // beyond the range of a double
            return member.real;
        default: return std::nullopt;
    }
}

std::optional<std::int32_t> asInt32(const Member& member) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // Both forms need a test of their own. For Unsigned the upper bound is enough: 2147483647
    // passes and 2147483648 does not. A Float such as 5.0 or 1e3 is refused even though its value
    // is whole.
    if (member.type == Member::Type::Integer && member.integer >= kMin && member.integer <= kMax) {
        return static_cast<std::int32_t>(member.integer);
    }
    if (member.type == Member::Type::Unsigned && member.unsignedInteger <= static_cast<std::uint64_t>(kMax)) {
        return static_cast<std::int32_t>(member.unsignedInteger);
    }
    return std::nullopt;  // fractions, exponents and values out of range
}

Result<Parameters> decodeQuestion(std::string_view json) {
    // A byte order mark is not whitespace: the value must start the input.
    if (json.starts_with("\xEF\xBB\xBF")) {
        return fail(jsonSyntaxFailure(json, 1, {}, "a byte order mark before the value"));
    }
    // The parser takes a NUL byte for the end of the input: what comes
    // before one is parsed, and a value complete there is followed by a fault.
    const std::size_t nul = jsonNulByte(json);
    QuestionReader reader(json);
    const bool parsed =
        Json::sax_parse(json.substr(0, nul), &reader, nlohmann::detail::input_format_t::json, true, false);
    if (!parsed) return fail(reader.syntaxError.empty() ? "malformed JSON" : reader.syntaxError);
    if (nul != std::string_view::npos) {
        return fail(jsonSyntaxFailure(json, nul + 1, {}, "expected end of input"));
    }
    if (!reader.topLevelType.empty()) {
        return fail(fmt::format("json: cannot unmarshal {} into the question, a JSON object", reader.topLevelType));
    }

    // A text the kind or the time rejects ends decoding at once; a value of
    // the wrong JSON type is remembered and reported when nothing worse comes.
    Parameters parameters;
    std::optional<Error> typeError;
    const auto remember = [&](Error error) {
        if (!typeError) typeError = std::move(error);
    };
    for (const Member& member : reader.members) {
        if (member.type == Member::Type::Null) continue;
        switch (member.name->field) {
            case Field::At: {
                if (member.type != Member::Type::String) {
                    remember(mismatch(member, "At"));
                    break;
                }
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(member.text.data());
                ORVIK_TRY_VOID(parameters.At.UnmarshalText({bytes, member.text.size()}));
                break;
            }
            case Field::Long:
            case Field::Lat:
            case Field::Elev: {
                const std::optional<double> value = asReal(member);
                if (!value) {
                    remember(mismatch(member, "float64"));
                    break;
                }
                double& field = member.name->field == Field::Long  ? parameters.Long
                                : member.name->field == Field::Lat ? parameters.Lat
                                                                   : parameters.Elev;
                field = *value;
                break;
            }
            case Field::Offset:
            case Field::Limit: {
                const std::optional<std::int32_t> value = asInt32(member);
                if (!value) {
                    remember(mismatch(member, "int32"));
                    break;
                }
                (member.name->field == Field::Offset ? parameters.Offset : parameters.Limit) = *value;
                break;
            }
            case Field::Time: {
                if (member.type != Member::Type::String) {
                    remember(mismatch(member, "date-time"));
                    break;
                }
                ORVIK_TRY(DateTime time, parseRfc3339(member.text));
                parameters.Time = time;
                break;
            }
        }
    }
    if (typeError) return fail(*typeError);
    return parameters;
}

}  // namespace

// A question whose members do not fit in memory fails with "out of memory".
Result<Parameters> decodeParameters(std::string_view json) {
    return guardMemory([&] { return decodeQuestion(json); });
}

}  // namespace orvik::suntrigger
