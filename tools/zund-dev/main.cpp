// zund-dev: a development stand-in for the scheduling daemon. See --help.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "zund-dev/server.h"

namespace {

// Printed as it stands by --help. The options are matched one by one in `main` and the defaults
// quoted here are not filled in from the code, so a change to either has to be repeated in this
// text.
const char* kUsage = R"(Usage: zund-dev [options]
A development stand-in for the scheduling daemon: TLS on a Unix socket and/or
TCP, framed property-list messages, a few requests and a login conversation.
Runs until SIGINT or SIGTERM.

Endpoints and TLS
  --unix PATH              listen on a Unix socket (parent folders are made)
  --tcp HOST:PORT          listen on TCP; port 0 picks a free port
  --port-file FILE         write the TCP port there once listening
  --cert FILE --key FILE   PEM certificate and key (default: a new self-signed
                           P-256 pair made at start)
  --write-cert FILE        write the certificate in use (PEM), for pinning
  --ask-client-certificate ask the client for a certificate (any is accepted)
  --tls12                  TLS 1.2 only (else 1.2 and 1.3)

Login conversation
  --methods LIST           methods offered, comma separated (default PAM)
  --user NAME              accepted user name (default user)
  --password TEXT          accepted password (default secret)
  --prompt TYPE:ECHO:TEXT  an item of the first conversation request; repeat
                           for more; the first use replaces the default
                           prompts "login:" (echo) and "Password:" (no echo).
                           TYPE 1 prompt, 2 information, 3 error; ECHO 1, 0
                           or - (no "echo" key)
  --auth-all               every request needs a login (else only test.secret)
  --deny-after-auth        test.secret answers -500 even after a login
  --ask-again N            after each answer, the prompts again N times before
                           the answers are judged; -1: for ever
  --flood-during-login N   after the first prompts, send N daemon requests
                           of 1 MiB each ("test.flood") as fast as the
                           client takes them

  The answers are accepted when they hold the user name (for a prompt that
  mentions "login" or "username") and the password (for one that mentions
  "password"); then the daemon sends a conversation request with no items.
  Otherwise it sends one error item "Authentication failure".
  The "certificate" method succeeds when the client presented a certificate.

Requests answered
  build.version    "zund-dev 1.0"
  echo             the parameters dictionary
  build.revision   "zund-dev r1"
  status           version, the scheduler's switch and the number of events
  scheduler.enabled     whether the scheduler is on (it starts on)
  scheduler.setenabled  "enabled" (boolean): switches it; answers the new state
  eventstore.store      "events": an array of dictionaries with a text "name";
                        stores them (a name already stored is replaced; a new
                        event gets "enabled" true unless it has one) and
                        answers how many are stored
  eventstore.list       the stored events, in the order first stored
  eventstore.setenabled "name" and "enabled": enables or disables one event,
                        answers it (-403 for an unknown name)
                   The scheduler's switch and the events are kept in memory,
                   shared by all connections, until the daemon stops. A
                   missing parameter answers -404, one of the wrong kind -405.
  test.secret      "classified"; status -500 until logged in
  test.reply       the parameter "contents" as the whole reply contents
  test.delay       waits "ms" milliseconds, answers the number
  test.padded...   (any name so beginning) "ok", or "response", beside
                   "bytes" bytes of padding (at most 200 MiB); with
                   "inside" true the padding is the response
  test.noreply     never answered
  test.observe     sends observer.observe and daemon.ping first, then answers
  test.malformed   sends a request whose contents are text (no answer)
  test.stray       a reply with an unused number, the answer ("first"),
                   then a second answer with the same number ("again")
  test.close       sends half a frame and closes the connection
  anything else    status -402

Diagnostics
  --log FILE       one JSON line per received message and connection event
)";

// Tells whether an argument follows the one at `i`, and reports it on standard error if not. With
// argc 3 and the option at index 2, 3 < 3 is false and the value is missing. What the next
// argument looks like is not checked, so a value may begin with a dash, as in "--ask-again -1".
bool needValue(int i, int argc, const char* name) {
    if (i + 1 < argc) return true;
    std::fprintf(stderr, "zund-dev: %s needs a value\n", name);
    return false;
}

}  // namespace

// Reads the options, starts the server and then sleeps until a stop signal. The exit status is 2
// for a command line it cannot use, 1 when the server does not start, and 0 after --help or a stop
// by signal. Options are applied from left to right, so the last use of a single-valued one wins,
// while --prompt adds up.
int main(int argc, char** argv) {
    zund_dev::Config config;
    std::string portFile;
    // Tells the default prompts in `config` from those given on the command line, as both live in
    // the same list.
    bool promptsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value. `i` is captured by reference, so the
        // increment also makes the loop go on behind the value instead of reading it as an option.
        // A lambda cannot return from `main`, hence the exit; no server exists yet at this point.
        auto value = [&](std::string& into) {
            if (!needValue(i, argc, arg.c_str())) std::exit(2);
            into = argv[++i];
        };
        // Acts as soon as it is reached: options after it are not looked at, but an unknown one
        // before it has already ended the program with 2.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--unix") {
            value(config.unixPath);
        } else if (arg == "--tcp") {
            value(config.tcp);
        } else if (arg == "--port-file") {
            value(portFile);
        } else if (arg == "--cert") {
            value(config.certFile);
        } else if (arg == "--key") {
            value(config.keyFile);
        } else if (arg == "--write-cert") {
            value(config.writeCert);
        } else if (arg == "--ask-client-certificate") {
            config.askClientCertificate = true;
        } else if (arg == "--methods") {
            std::string list;
            value(list);
            // The given list replaces the default instead of adding to it. An empty value
            // therefore leaves no methods at all.
            config.methods.clear();
            // Empty parts are skipped. "PAM,,certificate" has 16 characters: the first comma at 3
            // gives "PAM", the next at 4 equals `start` and gives nothing, and from 5 no comma is
            // found, so the end, 16, closes "certificate". `start` becomes 17 and the loop ends.
            for (std::size_t start = 0; start <= list.size();) {
                std::size_t comma = list.find(',', start);
                if (comma == std::string::npos) comma = list.size();
                if (comma > start) config.methods.push_back(list.substr(start, comma - start));
                start = comma + 1;
            }
        } else if (arg == "--user") {
            value(config.user);
        } else if (arg == "--password") {
            value(config.password);
        } else if (arg == "--prompt") {
            std::string spec;
            value(spec);
            auto first = spec.find(':');
            // Without a first colon the search is skipped, since npos + 1 would wrap to 0 and
            // search from the beginning. A missing first or second colon thus shows up as the same
            // npos below.
            auto second = first == std::string::npos ? first : spec.find(':', first + 1);
            if (second == std::string::npos) {
                std::fprintf(stderr, "zund-dev: --prompt wants TYPE:ECHO:TEXT, got %s\n", spec.c_str());
                return 2;
            }
            // Only the first --prompt removes the defaults; clearing on each use would keep just
            // the last prompt.
            if (!promptsGiven) config.prompts.clear();
            promptsGiven = true;
            // For "2:-:Note: read this" the colons are at 1 and 3, so the type is 2, the echo
            // field is "-" and the text is "Note: read this". Only the first two colons separate,
            // and the text may hold more.
            const std::string echo = spec.substr(first + 1, second - first - 1);
            // An echo field other than "1" or "0" becomes -1, the value for a prompt sent without
            // an "echo" key.
            config.prompts.push_back({std::stoll(spec.substr(0, first)), spec.substr(second + 1),
                                      echo == "1"   ? 1
                                      : echo == "0" ? 0
                                                    : -1});
        } else if (arg == "--auth-all") {
            config.authAll = true;
        } else if (arg == "--deny-after-auth") {
            config.denyAfterAuth = true;
        } else if (arg == "--tls12") {
            config.maxVersion12 = true;
        } else if (arg == "--ask-again") {
            std::string count;
            value(count);
            config.askAgain = std::stoi(count);
        } else if (arg == "--flood-during-login") {
            std::string count;
            value(count);
            config.floodDuringLogin = std::stoi(count);
        } else if (arg == "--log") {
            value(config.logFile);
        } else {
            std::fprintf(stderr, "zund-dev: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }

    // Signals are taken synchronously below; block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the signal mask of the one that creates it, so threads started later
    // leave these signals to `sigwait` too. Unblocked, either signal would end the process by its
    // default action, before `server.stop()` could run.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed then fails with EPIPE instead of ending the
    // whole daemon.
    std::signal(SIGPIPE, SIG_IGN);

    zund_dev::Server server(config);
    if (auto started = server.start(); !started) {
        std::fprintf(stderr, "zund-dev: %s\n", started.error().message.c_str());
        return 1;
    }
    // Written only after a successful start, because with port 0 the number is not known earlier.
    // The newline comes last, so a script that polls the file can take it as the sign that the
    // number is complete.
    if (!portFile.empty()) {
        std::ofstream(portFile) << server.tcpPort() << '\n';
    }
    // Each endpoint fills two of the four places, a label and a value, and both are empty when it
    // was not asked for. The string made by `to_string` lives until the call has returned, so its
    // pointer stays valid for the printing.
    std::fprintf(stderr, "zund-dev: listening%s%s%s%s\n", config.unixPath.empty() ? "" : " on unix ",
                 config.unixPath.c_str(), config.tcp.empty() ? "" : " on tcp port ",
                 config.tcp.empty() ? "" : std::to_string(server.tcpPort()).c_str());
    int received = 0;
    // The main thread waits here for the rest of the run. Both signals lead to the same orderly
    // stop, so which one arrived is not looked at.
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
