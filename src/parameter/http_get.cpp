#include "parameter/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <new>

#include <fmt/format.h>

#include "base/io.h"
#include "base/version.h"

namespace orvik::parameter {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallBytesPerSecond = 1;
constexpr long kStallSeconds = 60;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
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

std::once_flag curlInitOnce;

}  // namespace

Result<std::string> httpGet(const Url& url, bool acceptPropertyList, std::size_t limit) {
    const std::string shown = shownUrl(url);
    const auto failure = [&](std::string_view reason) {
        return fail(fmt::format("GET \"{}\": {}", shown, reason));
    };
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

    std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return failure("cannot start an HTTP transfer");
    CURL* const h = easy.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    const auto addHeader = [&](const char* line) {
        curl_slist* grown = curl_slist_append(headers.get(), line);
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
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever compression curl can undo
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    if (url.username) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, url.username->c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, url.password ? url.password->c_str() : "");
    }

    const CURLcode code = curl_easy_perform(h);
    if (body.outOfMemory) return failure("reading the body: out of memory");
    if (body.tooLarge) return failure("response body larger than " + sizeText(limit));
    switch (code) {
    case CURLE_OK:
        return std::move(body.bytes);
    case CURLE_TOO_MANY_REDIRECTS:
        return failure(fmt::format("stopped after {} redirects", kMaxRedirects));
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Only a redirect can get here: the first URL was checked above.
        return failure(fmt::format("unsupported protocol scheme ({})", errorText));
    default:
        return failure(errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
    }
}

}  // namespace orvik::parameter
