#pragma once
// Reading our containers back with the openssl command line, which serves as
// the independent implementation the output is checked against.
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "main/run_process.h"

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
    static const std::regex kLine(R"(^\s*(\d+):d=(\d+)\s+hl=\s*\d+\s+l=\s*(\d+)\s+(prim|cons):\s*(.*)$)");
    std::vector<Asn1Line> lines;
    std::istringstream in(run.out);
    std::string raw;
    while (std::getline(in, raw)) {
        std::smatch m;
        if (!std::regex_match(raw, m, kLine)) continue;
        std::string rest = m[5].str();
        std::string kind = rest, value;
        if (const auto colon = rest.find(':'); colon != std::string::npos) {
            kind = rest.substr(0, colon);
            value = rest.substr(colon + 1);
        }
        if (const auto dump = kind.find("[HEX DUMP]"); dump != std::string::npos) kind.erase(dump);
        while (!kind.empty() && kind.back() == ' ') kind.pop_back();
        while (!value.empty() && value.back() == ' ') value.pop_back();
        std::string text = m[2].str() + " " + kind;
        if (kind == "OCTET STRING" || (m[4] == "prim" && kind.starts_with("cont"))) {
            text += " l=" + m[3].str();
        } else if (!value.empty()) {
            text += " " + value;
        }
        lines.push_back({std::stol(m[1].str()), text, value});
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
