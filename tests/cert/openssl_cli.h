#pragma once
// Reading our containers back with the openssl command line, which serves as
// the independent implementation the output is checked against.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_process.h"

namespace orvik::testing {

inline ProcessResult openssl(std::vector<std::string> args, std::string_view input = {}) {
    args.insert(args.begin(), "openssl");
    return runProcess(args, input);
}

inline std::string bytesText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// One line of `openssl asn1parse`: "depth kind[ value]", where the value is
// the printed one (OBJECT, INTEGER, strings, times) or, for OCTET STRING and
// primitive context tags, "l=<content length>".
struct Asn1Line {
    long offset = 0;
    long headerLength = 0;
    long length = 0;  // of the contents
    std::string text;
    std::string value;  // printed value without the leading ':'
};

// `strparse` drills into nested OCTET STRINGs by offset, as -strparse does.
inline std::vector<Asn1Line> asn1parse(std::string_view der, const std::vector<long>& strparse = {}) {
    std::vector<std::string> args = {"asn1parse", "-inform", "DER"};
    for (long offset : strparse) {
        args.push_back("-strparse");
        args.push_back(std::to_string(offset));
    }
    const ProcessResult run = openssl(args, der);
    std::vector<Asn1Line> lines;
    std::istringstream in(run.out);
    std::string raw;
    while (std::getline(in, raw)) {
        // "  26:d=3  hl=4 l=2964 prim:    OCTET STRING      [HEX DUMP]:3082..."
        long offset = 0, headerLength = 0, length = 0;
        int depth = 0, consumed = 0;
        char form[5] = {};
        if (std::sscanf(raw.c_str(), " %ld:d=%d hl=%ld l=%ld %4[a-z]:%n", &offset, &depth, &headerLength, &length, form,
                        &consumed) != 5 ||
            consumed == 0) {
            continue;
        }
        std::string rest = raw.substr(static_cast<std::size_t>(consumed));
        rest.erase(0, rest.find_first_not_of(' '));
        std::string kind = rest, value;
        if (const auto colon = rest.find(':'); colon != std::string::npos) {
            kind = rest.substr(0, colon);
            value = rest.substr(colon + 1);
        }
        if (const auto dump = kind.find("[HEX DUMP]"); dump != std::string::npos) kind.erase(dump);
        while (!kind.empty() && kind.back() == ' ') kind.pop_back();
        while (!value.empty() && value.back() == ' ') value.pop_back();
        std::string text = std::to_string(depth) + " " + kind;
        if (kind == "OCTET STRING" || (std::string_view(form) == "prim" && kind.starts_with("cont"))) {
            text += " l=" + std::to_string(length);
        } else if (!value.empty()) {
            text += " " + value;
        }
        lines.push_back({offset, headerLength, length, text, value});
    }
    return lines;
}

// Compares the shape line by line; an expected line ending in '*' matches any
// line that starts with the text before it.
inline std::string shapeMismatch(const std::vector<Asn1Line>& got, const std::vector<std::string>& expected) {
    for (std::size_t i = 0; i < expected.size() || i < got.size(); ++i) {
        const std::string want = i < expected.size() ? expected[i] : "(end)";
        const std::string have = i < got.size() ? got[i].text : "(end)";
        const bool ok = want.ends_with('*') ? have.starts_with(want.substr(0, want.size() - 1)) : want == have;
        if (!ok) return "line " + std::to_string(i) + ": expected \"" + want + "\", got \"" + have + "\"";
    }
    return {};
}

}  // namespace orvik::testing
