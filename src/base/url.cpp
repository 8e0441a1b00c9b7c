#include "base/url.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/ascii.h"
#include "base/display.h"

namespace orvik {
namespace {

// Which component a text is escaped or unescaped for; each allows a
// different set of characters unescaped.
enum class Mode : std::uint8_t { Path, Host, UserPassword, Fragment };

using ascii::isAlnum;
using ascii::isHexDigit;

// The byte sets of the escaping rules, each as one text.
constexpr std::string_view kHostSubDelimiters = "!$&'()*+,;=:[]<>\"";
constexpr std::string_view kUnreserved = "-_.~";
constexpr std::string_view kReserved = "$&+,/:;=?@";
constexpr std::string_view kPathAllowed = "!$&'()*+,;=:@[]%";

bool in(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

bool shouldEscape(char c, Mode mode) {
    if (isAlnum(c)) return false;
    if (mode == Mode::Host && in(kHostSubDelimiters, c)) return false;
    if (in(kUnreserved, c)) return false;
    if (in(kReserved, c)) {
        switch (mode) {
            case Mode::Path: return c == '?';
            case Mode::UserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
            case Mode::Fragment: return false;
            case Mode::Host: return true;
        }
        return true;
    }
    if (mode == Mode::Fragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
    return true;
}

Result<std::string> unescape(std::string_view s, Mode mode) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '%') {
            if (i + 2 >= s.size() || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2])) {
                return fail("invalid URL escape " + display::quotedExcerpt(s.substr(i, 3)));
            }
            // In a host only "%25" (an escaped '%', as in IPv6 zones) may
            // stand for an ASCII byte.
            if (mode == Mode::Host && ascii::hexDigitValue(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
                return fail("invalid URL escape " + display::quotedExcerpt(s.substr(i, 3)));
            }
            out += static_cast<char>(ascii::hexDigitValue(s[i + 1]) << 4 | ascii::hexDigitValue(s[i + 2]));
            i += 3;
            continue;
        }
        if (mode == Mode::Host && static_cast<unsigned char>(c) < 0x80 && shouldEscape(c, mode)) {
            return fail("invalid character " + display::quotedExcerpt(s.substr(i, 1)) + " in host name");
        }
        out += c;
        ++i;
    }
    return out;
}

std::string escape(std::string_view s, Mode mode) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        if (shouldEscape(c, mode)) {
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += ascii::hexDigitUpper(b >> 4u);
            out += ascii::hexDigitUpper(b);
        } else {
            out += c;
        }
    }
    return out;
}

// A raw path is usable as written when every byte in it is allowed in a path.
bool validEncoded(std::string_view s, Mode mode) {
    for (const char c : s) {
        if (!in(kPathAllowed, c) && shouldEscape(c, mode)) return false;
    }
    return true;
}

bool validOptionalPort(std::string_view port) {
    if (port.empty()) return true;
    if (port.front() != ':') return false;
    return std::all_of(port.begin() + 1, port.end(), ascii::isDigit);
}

bool validUserinfo(std::string_view s) {
    static constexpr std::string_view kAllowed = "-._:~!$&'()*+,;=%@";
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return isAlnum(c) || kAllowed.find(c) != std::string_view::npos; });
}

Result<std::string> parseHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        const auto close = host.rfind(']');
        if (close == std::string_view::npos) return fail("missing ']' in host");
        const auto colonPort = host.substr(close + 1);
        if (!validOptionalPort(colonPort)) {
            return fail("invalid port " + display::quotedExcerpt(colonPort) + " after host");
        }
    } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        const auto colonPort = host.substr(colon);
        if (!validOptionalPort(colonPort)) {
            return fail("invalid port " + display::quotedExcerpt(colonPort) + " after host");
        }
    }
    return unescape(host, Mode::Host);
}

Result<void> parseAuthority(std::string_view authority, Url& url) {
    // The last '@' ends the user information, so "a@b@host" has the user "a@b".
    const auto at = authority.rfind('@');
    ORVIK_TRY(auto host, parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1)));
    url.host = std::move(host);
    if (at == std::string_view::npos) return {};
    const auto userinfo = authority.substr(0, at);
    if (!validUserinfo(userinfo)) return fail("net/url: invalid userinfo");
    // The first colon splits: "u:p:q" has the password "p:q". "u:" sets an empty password, which
    // differs from having none, and without a colon the whole text is the user name.
    const auto colon = userinfo.find(':');
    ORVIK_TRY(auto user, unescape(userinfo.substr(0, colon), Mode::UserPassword));
    url.username = std::move(user);
    if (colon != std::string_view::npos) {
        auto password = unescape(userinfo.substr(colon + 1), Mode::UserPassword);
        // The failure must not quote a piece of the secret.
        if (!password) return fail("invalid URL escape in password");
        url.password = std::move(*password);
    }
    return {};
}

Result<void> parseWithoutFragment(std::string_view text, Url& url) {
    if (text == "*") {
        url.path = "*";
        return {};
    }
    // The scheme: a letter, then letters, digits, '+', '-' or '.', up to ':'.
    std::string_view rest = text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (ascii::isLetter(c)) continue;
        if (ascii::isDigit(c) || c == '+' || c == '-' || c == '.') {
            // A scheme cannot start with these, so the whole text is read without one.
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) return fail("missing protocol scheme");
            url.scheme.assign(text.substr(0, i));
            url.scheme = ascii::lowered(url.scheme);
            // "localhost:8080" therefore has the scheme "localhost" and the opaque part "8080".
            rest = text.substr(i + 1);
        }
        break;
    }

    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        url.rawQuery.assign(rest.substr(q + 1));
        // Remembers a '?' with nothing after it, so that "/a?" is not written back as "/a".
        url.forceQuery = url.rawQuery.empty();
        rest = rest.substr(0, q);
    }

    if (rest.empty() || rest.front() != '/') {
        if (!url.scheme.empty()) {
            // Opaque text is not decoded: "mailto:a%20b" keeps its escape.
            url.opaque.assign(rest);
            return {};
        }
        // A colon this early could pass for the end of a scheme: "1:2/x" fails, "./1:2" is
        // accepted.
        const auto segment = rest.substr(0, rest.find('/'));
        if (segment.find(':') != std::string_view::npos) {
            return fail("first path segment in URL cannot contain colon");
        }
    }

    if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
        std::string_view authority = rest.substr(2);
        rest = {};
        if (const auto slash = authority.find('/'); slash != std::string_view::npos) {
            rest = authority.substr(slash);
            authority = authority.substr(0, slash);
        }
        auto parsed = parseAuthority(authority, url);
        if (!parsed) return parsed;
    } else if (!url.scheme.empty() && rest.starts_with("/")) {
        url.omitHost = true;
    }

    ORVIK_TRY(auto path, unescape(rest, Mode::Path));
    url.path = std::move(path);
    // Kept only when encoding the decoded path does not give back the text: "/a%2Fb" decodes to
    // "/a/b", which would be written without the escape.
    if (escape(url.path, Mode::Path) != rest) url.rawPath.assign(rest);
    return {};
}

// Where the user information of `text` begins: after "//" right after the
// scheme (or at the start); npos when there is no authority.
std::size_t authorityStart(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isAlnum(c) || (i > 0 && (c == '+' || c == '-' || c == '.'))) continue;
        if (c == ':' && i > 0) start = i + 1;
        break;
    }
    return text.substr(start, 2) == "//" ? start + 2 : std::string_view::npos;
}

// `text` with the password of its user information read "xxxxx", as it does
// in every other failure text. The authority ends at the first '/', '?' or
// '#'; its user information ends at its last '@'.
std::string withPasswordMasked(std::string_view text) {
    const std::size_t start = authorityStart(text);
    if (start == std::string_view::npos) return std::string(text);
    const std::string_view authority = text.substr(start, text.find_first_of("/?#", start) - start);
    const std::string_view userinfo = authority.substr(0, authority.rfind('@'));
    const auto colon = userinfo.find(':');
    if (userinfo.size() == authority.size() || colon == std::string_view::npos) return std::string(text);
    std::string shown(text.substr(0, start + colon + 1));
    shown += "xxxxx";
    shown += text.substr(start + userinfo.size());
    return shown;
}

// A password written with '/', '?' or '#' unescaped ends the authority early,
// so that the parser sees no user information and its failure would quote
// the password: the text up to the last '@' after the authority's start is
// then taken for the user information the writer meant. The masked text, or
// nothing when the authority holds its '@' or no such password is there.
std::optional<std::string> withStrayPasswordMasked(std::string_view text) {
    const std::size_t start = authorityStart(text);
    if (start == std::string_view::npos) return std::nullopt;
    const std::string_view authority = text.substr(start, text.find_first_of("/?#", start) - start);
    const auto at = text.rfind('@');
    if (authority.find('@') != std::string_view::npos || at == std::string_view::npos || at < start) {
        return std::nullopt;
    }
    const auto colon = text.substr(start, at - start).find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(0, start + colon + 1)) + "xxxxx" + std::string(text.substr(at));
}

}  // namespace

std::string Url::hostname() const {
    std::string_view h = host;
    // In "[::1]" the last colon leaves ":1]", which is no port, so nothing is cut and only the
    // brackets go. "[::1]:80" first loses ":80".
    if (const auto colon = h.rfind(':'); colon != std::string_view::npos && validOptionalPort(h.substr(colon))) {
        h = h.substr(0, colon);
    }
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return std::string(h);
}

std::string Url::port() const {
    std::string_view h = host;
    if (const auto colon = h.rfind(':'); colon != std::string_view::npos && validOptionalPort(h.substr(colon))) {
        // "h:" gives an empty text here, the same as a host without a port.
        return std::string(h.substr(colon + 1));
    }
    return {};
}

std::string Url::toString() const {
    std::string out;
    if (!scheme.empty()) out += scheme + ":";
    if (!opaque.empty()) {
        out += opaque;
    } else {
        const bool hasUser = username.has_value();
        // `omitHost` suppresses the "//" only while there is neither a host nor a user to write.
        if ((!scheme.empty() || !host.empty() || hasUser) && !(omitHost && host.empty() && !hasUser)) {
            if (!host.empty() || !path.empty() || hasUser) out += "//";
            if (hasUser) {
                out += escape(*username, Mode::UserPassword);
                if (password) out += ":" + escape(*password, Mode::UserPassword);
                out += '@';
            }
            // A '%' that was decoded from "%25" is escaped again here.
            out += escape(host, Mode::Host);
        }
        std::string escapedPath;
        if (!rawPath.empty() && validEncoded(rawPath, Mode::Path)) {
            auto decoded = unescape(rawPath, Mode::Path);
            // The raw path is used only while it still decodes to `path`; after a change to `path`
            // alone, the new value is encoded instead.
            if (decoded && *decoded == path) escapedPath = rawPath;
        }
        if (escapedPath.empty()) escapedPath = path == "*" ? "*" : escape(path, Mode::Path);
        // Without the slash a relative path would run into the host: "h" and "x" would read "hx".
        if (!escapedPath.empty() && escapedPath.front() != '/' && !host.empty()) out += '/';
        if (out.empty()) {
            // "a:b" alone would read back as a scheme.
            const auto segment = std::string_view(escapedPath).substr(0, escapedPath.find('/'));
            if (segment.find(':') != std::string_view::npos) out += "./";
        }
        out += escapedPath;
    }
    // The query is written as stored, without escaping; `forceQuery` brings back a bare '?'.
    if (forceQuery || !rawQuery.empty()) out += "?" + rawQuery;
    if (!fragment.empty()) out += "#" + escape(fragment, Mode::Fragment);
    return out;
}

Result<std::string> percentDecode(std::string_view text) { return unescape(text, Mode::Path); }

namespace {

Error strayPasswordFailure(const std::string& masked) {
    return Error("parse " + display::quotedExcerpt(masked) + ": net/url: invalid userinfo");
}

}  // namespace

Result<Url> parseUrl(std::string_view text) {
    // A failure quotes a bounded excerpt of the URL; where a stray password
    // is masked, the parser's message (which may quote a piece of it) gives
    // way to what is wrong with the user information.
    const auto prefix = [&](std::string_view part, const Error& error) {
        if (auto masked = withStrayPasswordMasked(text)) return strayPasswordFailure(*masked);
        return Error("parse " + display::quotedExcerpt(withPasswordMasked(part)) + ": " + error.message);
    };
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        return fail(prefix(text, Error("net/url: invalid control character in URL")));
    }
    const auto hash = text.find('#');
    const auto main = text.substr(0, hash);
    Url url;
    if (auto parsed = parseWithoutFragment(main, url); !parsed) return fail(prefix(main, parsed.error()));
    if (hash != std::string_view::npos) {
        auto fragment = unescape(text.substr(hash + 1), Mode::Fragment);
        if (!fragment) return fail(prefix(text, fragment.error()));
        url.fragment = std::move(*fragment);
    }
    return url;
}

Result<Url> parseHostUrl(std::string_view text) {
    ORVIK_TRY(Url url, parseUrl(text));
    if (!url.host.empty()) {
        if (auto masked = withStrayPasswordMasked(text)) return fail(strayPasswordFailure(*masked));
    }
    return url;
}

}  // namespace orvik
