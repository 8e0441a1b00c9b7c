// XML property-list writer. Characters XML 1.0 cannot carry (control
// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF)
// and bytes that are not UTF-8 are written as U+FFFD; a carriage return is
// written as "&#13;" so that it survives line-end normalisation. Dictionary
// keys are not altered that way: two keys could merge into one, so a key
// holding such a character fails to encode, as does a date outside years
// 0..9999, which the date form cannot carry.
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "plist/base64.h"
#include "plist/datetext.h"
#include "plist/memory_guard.h"
#include "plist/plist.h"
#include "plist/realtext.h"
#include "plist/utf.h"

namespace orvik::plist {
namespace {

// Returns false when a character had to be replaced.
bool appendEscaped(std::string& out, std::string_view text) {
    bool exact = true;
    for (std::size_t i = 0; i < text.size();) {
        const char ch = text[i];
        const auto byte = static_cast<std::uint8_t>(ch);
        if (byte >= 0x20 && byte < 0x80) {
            ++i;
            switch (ch) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                default: out.push_back(ch);
            }
            continue;
        }
        if (ch == '\t' || ch == '\n') {
            out.push_back(ch);
            ++i;
            continue;
        }
        if (ch == '\r') {
            out += "&#13;";
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t c = utf::next(text, i);
        if (c == utf::kInvalid || c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
            utf::append(out, utf::kReplacement);
            exact = false;
        } else {
            out.append(text, start, i - start);
        }
    }
    return exact;
}

template <class Integer>
void appendInteger(std::string& out, Integer value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out += "<integer>";
    out.append(buffer, result.ptr);
    out += "</integer>\n";
}

// An estimate of the written size (exact for plain ASCII texts), so the
// output grows at most once or twice instead of being copied at every
// doubling.
std::size_t estimate(const Value& value, std::size_t depth) {
    std::size_t size = depth + 24;
    if (const auto* s = value.get<std::string>()) return size + s->size();
    if (const auto* data = value.get<Data>()) return size + (data->size() + 2) / 3 * 4;
    if (value.is<Date>()) return size + 10;
    if (const auto* array = value.get<Array>()) {
        if (depth > kMaxDepth) return size;
        size += depth;
        for (const Value& element : *array) size += estimate(element, depth + 1);
        return size;
    }
    if (const auto* dictionary = value.get<Dictionary>()) {
        if (depth > kMaxDepth) return size;
        size += depth;
        for (const auto& [key, element] : *dictionary) size += depth + 12 + key.size() + estimate(element, depth + 1);
        return size;
    }
    return size;
}

void appendReal(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+infinity" : "-infinity";
    } else {
        realtext::appendDouble(out, value);
    }
}

constexpr std::size_t kSinkPiece = std::size_t{1} << 20;
constexpr const char* kKeyError = "dictionary key holds a character XML cannot carry";
constexpr const char* kDateError = "date out of range for XML (years 0 to 9999)";

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// What the writer below would fail on, found without writing.
Result<void> check(const Value& value, int depth, std::string& scratch) {
    if (const auto* date = value.get<Date>()) {
        scratch.clear();
        if (!datetext::appendIsoUtc(scratch, *date)) return fail(kDateError);
        return {};
    }
    if ((value.is<Array>() || value.is<Dictionary>()) && depth > kMaxDepth) return fail("nesting too deep");
    if (value.isNone() && depth == 1) return fail("no value to encode");
    if (const auto* array = value.get<Array>()) {
        for (const Value& element : *array) {
            if (element.isNone()) continue;
            if (auto r = check(element, depth + 1, scratch); !r) return r;
        }
    } else if (const auto* dictionary = value.get<Dictionary>()) {
        for (const auto& [key, element] : *dictionary) {
            if (element.isNone()) continue;
            scratch.clear();
            if (!appendEscaped(scratch, key)) return fail(kKeyError);
            if (auto r = check(element, depth + 1, scratch); !r) return r;
        }
    }
    return {};
}

class XmlWriter {
public:
    std::string out;
    const XmlSink* sink = nullptr;

    Result<void> flush(std::size_t atLeast) {
        if (!sink || out.size() < atLeast) return {};
        Result<void> passed = (*sink)(out);
        out.clear();
        return passed;
    }

    Result<void> write(const Value& value, int depth) {
        if ((value.is<Array>() || value.is<Dictionary>()) && depth > kMaxDepth) return fail("nesting too deep");
        out.append(static_cast<std::size_t>(depth), '\t');
        if (const auto* s = value.get<std::string>()) {
            out += "<string>";
            appendEscaped(out, *s);
            out += "</string>\n";
        } else if (const auto* i = value.get<std::int64_t>()) {
            appendInteger(out, *i);
        } else if (const auto* u = value.get<std::uint64_t>()) {
            appendInteger(out, *u);
        } else if (const auto* uid = value.get<Uid>()) {
            // XML has no identifier kind; its usual spelling is a dictionary.
            out += "<dict>\n";
            out.append(static_cast<std::size_t>(depth) + 1, '\t');
            out += "<key>CF$UID</key>\n";
            out.append(static_cast<std::size_t>(depth) + 1, '\t');
            appendInteger(out, uid->value);
            out.append(static_cast<std::size_t>(depth), '\t');
            out += "</dict>\n";
        } else if (const auto* d = value.get<double>()) {
            out += "<real>";
            appendReal(out, *d);
            out += "</real>\n";
        } else if (const auto* f = value.get<float>()) {
            out += "<real>";
            if (std::isfinite(*f)) {
                realtext::appendFloat(out, *f);
            } else {
                appendReal(out, *f);
            }
            out += "</real>\n";
        } else if (const auto* b = value.get<bool>()) {
            out += *b ? "<true/>\n" : "<false/>\n";
        } else if (const auto* date = value.get<Date>()) {
            out += "<date>";
            if (!datetext::appendIsoUtc(out, *date)) return fail(kDateError);
            out += "</date>\n";
        } else if (const auto* data = value.get<Data>()) {
            out += "<data>";
            base64::encode(out, *data);
            out += "</data>\n";
        } else if (const auto* array = value.get<Array>()) {
            bool empty = true;
            for (const Value& element : *array) empty = empty && element.isNone();
            if (empty) {
                out += "<array/>\n";
                return {};
            }
            out += "<array>\n";
            for (const Value& element : *array) {
                if (element.isNone()) continue;
                if (auto r = write(element, depth + 1); !r) return r;
            }
            out.append(static_cast<std::size_t>(depth), '\t');
            out += "</array>\n";
        } else if (const auto* dictionary = value.get<Dictionary>()) {
            bool empty = true;
            for (const auto& [key, element] : *dictionary) empty = empty && element.isNone();
            if (empty) {
                out += "<dict/>\n";
                return {};
            }
            out += "<dict>\n";
            for (const auto& [key, element] : *dictionary) {
                if (element.isNone()) continue;
                out.append(static_cast<std::size_t>(depth) + 1, '\t');
                out += "<key>";
                if (!appendEscaped(out, key)) {
                    return fail(kKeyError);
                }
                out += "</key>\n";
                if (auto r = write(element, depth + 1); !r) return r;
            }
            out.append(static_cast<std::size_t>(depth), '\t');
            out += "</dict>\n";
        } else {
            return fail("no value to encode");
        }
        return flush(kSinkPiece);
    }
};

}  // namespace

Result<std::string> encodeXml(const Value& value) {
    return guardMemory([&]() -> Result<std::string> {
        XmlWriter writer;
        writer.out.reserve(estimate(value, 1) + 256);
        writer.out += kHead;
        if (auto r = writer.write(value, 1); !r) return fail(r.error());
        writer.out += "</plist>";
        return std::move(writer.out);
    });
}

Result<void> encodeXml(const Value& value, const XmlSink& sink) {
    return guardMemory([&]() -> Result<void> {
        XmlWriter writer;
        writer.sink = &sink;
        writer.out.reserve(kSinkPiece + (kSinkPiece >> 2));
        writer.out += kHead;
        if (auto r = writer.write(value, 1); !r) return r;
        writer.out += "</plist>";
        return writer.flush(0);
    });
}

Result<void> checkXml(const Value& value) {
    try {
        std::string scratch;
        return check(value, 1, scratch);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

}  // namespace orvik::plist
