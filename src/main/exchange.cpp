// The main mode: choose the daemon, connect, send the requests one at a time,
// collect the replies by request name and print them.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/response.h"
#include "base/channel.h"
#include "base/io.h"
#include "base/url.h"
#include "main/authentication.h"
#include "main/log.h"
#include "main/modes.h"
#include "main/output.h"
#include "net/dns_sd/localservice.h"
#include "net/mdns/discovery.h"
#include "net/zun/address.h"
#include "net/zun/client.h"

namespace orvik::cli {
namespace {

constexpr std::chrono::seconds kReplyLimit{5};
constexpr std::chrono::seconds kResolveLimit{30};
constexpr std::chrono::seconds kLocalDiscoveryLimit{1};

struct Target {
    Url url;
    zun::Address address;
};

// The first usable address of the daemon a "dnssd" URL names, found by
// multicast DNS-SD.
Result<zun::Address> resolveDnssd(const std::string& urlHost) {
    const mdns::DnssdName target = mdns::splitDnssdHost(urlHost);
    auto endpoints = mdns::ResolveService(Clock::now() + kResolveLimit, mdns::kServiceType, target.name, target.domain);
    if (!endpoints) return fail(endpoints.error().prefixed("network service unavailable: "));
    if (endpoints->empty()) {
        return fail("network service unavailable: no usable address for " +
                    mdns::resolveTarget(target.name, target.domain));
    }
    const mdns::Endpoint& first = endpoints->front();
    return zun::Address::HostPort(first.address.to_string(), std::to_string(first.port));
}

// The URL and the daemon's address; logs the address it connects to.
Result<Target> chooseTarget(const Options& options) {
    if (options.url.empty()) {
        logLine("no notify port, using service discovery (dns_sd)");
        // This platform has no local discovery service: the call fails at once.
        auto local = dns_sd::LocalService(std::chrono::steady_clock::now() + kLocalDiscoveryLimit);
        if (!local) return fail(local.error().prefixed("local service unavailable: "));
        // A notify port name is no address this client can dial.
        return fail("local service unavailable: no address for notify port " + *local);
    }
    auto url = parseHostUrl(options.url);
    if (!url) return fail(url.error().prefixed("invalid URL: "));
    if (url->scheme == "dnssd") {
        ORVIK_TRY(zun::Address address, resolveDnssd(url->host));
        logLine("connecting to: " + address.text());
        return Target{std::move(*url), std::move(address)};
    }
    // "zun", any other scheme or none: host and port, else the path.
    logLine("connecting to: " + (url->host.empty() ? url->path : url->host));
    auto address = zun::Address::FromUrl(*url);
    if (!address) return fail(address.error().prefixed("invalid connection: "));
    return Target{std::move(*url), std::move(*address)};
}

// The exchange on the connection it makes in `client`.
Result<void> exchange(const Options& options, const RequestList& requests, std::unique_ptr<zun::Client>& client) {
    ORVIK_TRY(const Target target, chooseTarget(options));

    // A client certificate that cannot be loaded ends the handshake; that,
    // not the failed connection, is the run's failure.
    std::optional<Error> certificateFailure;
    zun::TlsSettings tls{clientCertificateProvider(options, &certificateFailure), options.serverCertificate};
    auto dialed = zun::Dial(target.address, tls);
    if (!dialed && certificateFailure) return fail(*certificateFailure);
    if (!dialed) return fail(dialed.error().prefixed("invalid connection: "));
    client = std::move(*dialed);

    // A run authenticates at most once, whatever the authenticator reports.
    bool authenticationRan = false;
    if (options.authenticateOnConnect) {
        ORVIK_TRY_VOID(authenticate(target.url, *client, options));
        authenticationRan = true;
    }

    // One reply queue serves the whole run; requests go strictly one by one.
    const auto replies = client->NewReplyQueue();
    plist::DictionaryBuilder results;
    const plist::Document noContents;
    for (std::size_t at = 0; at < requests.size(); ++at) {
        const api::Request request = requests[at];  // made when its turn comes
        for (;;) {
            const auto deadline = Clock::now() + kReplyLimit;
            if (auto sent = client->Send(request.Name, request.Parameters, replies); !sent) {
                return fail(sent.error().prefixed("invalid send: "));
            }
            std::optional<zun::Message> reply = replies->take(deadline);
            if (!reply) return fail("invalid send: " + std::string(kDeadlineExceeded));

            auto response = api::NewResponse(reply->Contents ? *reply->Contents : noContents);
            if (!response) return fail(response.error().prefixed("invalid reply: "));

            if (response->Status.code == api::kStatusAuthenticationRequired) {
                if (client->Authenticated() || authenticationRan) {
                    return fail("authorization required: " + response->Status.String());
                }
                logLine("authentication required for " + request.Name);
                ORVIK_TRY_VOID(authenticate(target.url, *client, options));
                authenticationRan = true;
                continue;  // the same request again, with a new deadline
            }
            if (response->Status.code != 0) return fail("response error: " + response->Status.String());
            if (response->Response) {
                if (logEnabled() && results.contains(request.Name)) logLine("duplicate request: " + request.Name);
                // Only the value is kept, not the whole reply it came in
                // (unless it is most of it): results of many large replies
                // would otherwise hold every frame.
                results.set(request.Name, response->Response->compact());
            }
            break;
        }
    }

    return writeResults(results, options.format, [](std::string_view piece) { return writeStandardOutput(piece); });
}

}  // namespace

int runExchange(const Options& options, const RequestList& requests) {
    // The client is not closed explicitly; leaving the run ends the
    // connection. It is held here, beyond the exchange, so that a failure
    // ends the process with the connection as it stands, as it always has.
    std::unique_ptr<zun::Client> client;
    return finish(exchange(options, requests, client));
}

}  // namespace orvik::cli
