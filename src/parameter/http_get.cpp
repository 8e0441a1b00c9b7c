#include "parameter/http_get.h"

#include <memory>
#include <new>

#include <fmt/format.h>

#include "base/io.h"
#include "base/version.h"
#include "parameter/curl_library.h"

namespace orvik::parameter {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallBytesPerSecond = 1;
constexpr long kStallSeconds = 60;

struct EasyDeleter {
    const CurlLibrary* curl;
    void operator()(CURL* easy) const { curl->easyCleanup(easy); }
};
struct ListDeleter {
    const CurlLibrary* curl;
    void operator()(curl_slist* list) const { curl->slistFreeAll(list); }
};

struct Body {
    std::string bytes;
    std::size_t limit = 0;
    bool outOfMemory = false;
    bool tooLarge = false;
};

// Called with the decoded body, so the limit holds after decompression too.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
    Body& body = *static_cast<Body*>(user);
    const std::size_t n = size * count;
    if (n > body.limit - body.bytes.size()) {
        body.tooLarge = true;
        return 0;  // makes curl stop with a write error
    }
    try {
        body.bytes.append(data, n);
    } catch (const std::exception&) {
        body.outOfMemory = true;
        return 0;  // makes curl stop with a write error
    }
    return n;
}

// The URL as shown in failure texts: a password never appears in clear.
std::string shownUrl(Url url) {
    if (url.password) url.password = "xxxxx";
    return url.toString();
}

}  // namespace

Result<std::string> httpGet(const Url& url, bool acceptPropertyList, std::size_t limit,
                            std::chrono::milliseconds whole) {
    const std::string shown = shownUrl(url);
    const auto failure = [&](std::string_view reason) { return fail(fmt::format("GET \"{}\": {}", shown, reason)); };
    if (url.scheme != "http" && url.scheme != "https") {
        return failure(fmt::format("unsupported protocol scheme \"{}\"", url.scheme));
    }
    if (url.host.empty()) return failure("no host in request URL");

    // Credentials travel through curl's own options, so that curl keeps them
    // away from any other host a redirect leads to.
    Url target = url;
    target.username.reset();
    target.password.reset();
    target.fragment.clear();
    const std::string address = target.toString();

    const Result<const CurlLibrary*> library = LoadCurl();
    if (!library) return failure(library.error().message);
    const CurlLibrary& curl = **library;
    const std::unique_ptr<CURL, EasyDeleter> easy(curl.easyInit(), EasyDeleter{&curl});
    if (!easy) return failure("cannot start an HTTP transfer");
    CURL* const h = easy.get();
    // curl_easy_setopt takes a long, a pointer or a function pointer, each
    // passed through C's variadic call as it is.
    const auto set = [&](CURLoption option, auto value) { curl.easySetopt(h, option, value); };

    std::unique_ptr<curl_slist, ListDeleter> headers(nullptr, ListDeleter{&curl});
    const auto addHeader = [&](const char* line) {
        curl_slist* grown = curl.slistAppend(headers.get(), line);
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
        return grown != nullptr;
    };
    // "Accept:" with nothing after it removes curl's default "*/*".
    if (!addHeader(acceptPropertyList ? "Accept: application/xml, application/x-plist" : "Accept:")) {
        return failure("out of memory");
    }

    Body body;
    body.limit = limit;
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string agent(kIdentity);
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_UNRESTRICTED_AUTH, 0L);
    set(CURLOPT_USERAGENT, agent.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_ACCEPT_ENCODING, "");  // whatever compression curl can undo
    set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(whole.count()));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_WRITEFUNCTION, appendBody);
    set(CURLOPT_WRITEDATA, &body);
    set(CURLOPT_ERRORBUFFER, errorText);
    if (url.username) {
        set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        set(CURLOPT_USERNAME, url.username->c_str());
        set(CURLOPT_PASSWORD, url.password ? url.password->c_str() : "");
    }

    const CURLcode code = curl.easyPerform(h);
    if (body.outOfMemory) return failure("reading the body: out of memory");
    if (body.tooLarge) return failure("response body larger than " + sizeText(limit));
    switch (code) {
        case CURLE_OK: return std::move(body.bytes);
        case CURLE_TOO_MANY_REDIRECTS: return failure(fmt::format("stopped after {} redirects", kMaxRedirects));
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Only a redirect can get here: the first URL was checked above.
            return failure(fmt::format("unsupported protocol scheme ({})", errorText));
        default: return failure(errorText[0] != '\0' ? errorText : curl.easyStrerror(code));
    }
}

}  // namespace orvik::parameter
