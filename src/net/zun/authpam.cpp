#include "net/zun/authpam.h"

#include <exception>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/display.h"
#include "plist/describe.h"

namespace orvik::zun {

namespace {

constexpr std::string_view kRejected = "rejected auth reply";
constexpr std::string_view kMalformed = "malformed auth reply";
constexpr std::string_view kConverse = "authenticator.converse";

// The value as a line of text: texts as they are, scalars in their usual
// form, anything else by its kind.
std::string defaultForm(const plist::Value& value) {
    if (const auto s = value.get<std::string_view>()) return std::string(*s);
    if (const auto i = value.get<std::int64_t>()) return fmt::format("{}", *i);
    if (const auto u = value.get<std::uint64_t>()) return fmt::format("{}", *u);
    if (const auto d = value.get<double>()) return fmt::format("{}", *d);
    if (const auto f = value.get<float>()) return fmt::format("{}", *f);
    if (const auto b = value.get<bool>()) return *b ? "true" : "false";
    return "<" + plist::typeName(value) + ">";
}

std::unexpected<Error> wrongType(std::string_view key, const std::optional<plist::Value>& value,
                                 std::string_view want) {
    if (!value) return fail(fmt::format("missing \"{}\"", key));
    return fail(fmt::format("\"{}\" is {}, not {}", key, plist::typeName(*value), want));
}

// The value at `key` as a T, or the failure naming the type the daemon should
// have sent (`want`, in the daemon's own spelling).
template <class T>
Result<T> valueAt(const plist::Dictionary& in, std::string_view key, std::string_view want) {
    const auto value = in.find(key);
    if (value) {
        if (const auto typed = value->get<T>()) return *typed;
    }
    return wrongType(key, value, want);
}

Result<plist::Dictionary> dictionaryAt(const plist::Dictionary& in, std::string_view key) {
    return valueAt<plist::Dictionary>(in, key, "map[string]interface {}");
}

Result<plist::Array> arrayAt(const plist::Dictionary& in, std::string_view key) {
    return valueAt<plist::Array>(in, key, "[]interface {}");
}

// The view owns no characters, so the data it points into must outlive it.
Result<std::string_view> textAt(const plist::Dictionary& in, std::string_view key) {
    return valueAt<std::string_view>(in, key, "string");
}

// Non-negative integers decode unsigned; a negative one arrives signed and so
// is a value of the wrong type.
Result<std::uint64_t> unsignedAt(const plist::Dictionary& in, std::string_view key) {
    const auto value = in.find(key);
    if (value) {
        if (const auto u = value->get<std::uint64_t>()) return *u;
        if (const auto i = value->get<std::int64_t>(); i && *i >= 0) return static_cast<std::uint64_t>(*i);
    }
    return wrongType(key, value, "uint64");
}

Message authenticateRequest(const char* token) {
    return NewMessage(plist::Dictionary{
        {"request", "authenticator.authenticate"},
        {"parameters", plist::Dictionary{{"token", token}}},
    });
}

}  // namespace

pamCredentialsAuth::pamCredentialsAuth(bool autofill, std::string user, std::string secret, Prompter& prompter)
    : autofill(autofill),
      username(std::move(user)),
      password(std::move(secret)),
      prompter(prompter),
      complete(std::make_shared<Completion>()),
      deadline(std::chrono::steady_clock::now() + kConversationTimeLimit) {
    // A moved short text leaves its characters behind.
    wipe(user);
    wipe(secret);
}

pamCredentialsAuth::~pamCredentialsAuth() {
    wipe(username);
    wipe(password);
}

pamCredentialsAuth PAMCredentialsAuth(std::string username, std::string password, Prompter& prompter) {
    pamCredentialsAuth made(true, std::move(username), std::move(password), prompter);
    // The constructor wipes only its own parameters; these are separate strings, which may still
    // hold characters after the move.
    wipe(username);
    wipe(password);
    return made;
}

pamCredentialsAuth PAMCredentialsInteractiveAuth(Prompter& prompter) {
    return pamCredentialsAuth(false, {}, {}, prompter);
}

void pamCredentialsAuth::limitTime(std::chrono::steady_clock::duration limit) {
    deadline = std::chrono::steady_clock::now() + limit;
}

Auth::Started pamCredentialsAuth::Start(Client&, const Logger& logger) {
    log = logger;
    rounds = 0;
    limitTime(kConversationTimeLimit);
    return {NewMessage(plist::Dictionary{{"request", "authenticator.methods"}}), complete};
}

void pamCredentialsAuth::logLine(const std::string& line) const {
    if (log) log(line);
}

// Failures and exceptions end alike: the specific reason goes to the log, while the Completion
// gets one fixed text and is closed, and nothing more is sent.
std::optional<Message> pamCredentialsAuth::Next(const Message& message) {
    std::string reason;
    try {
        Result<std::optional<Message>> next = step(message);
        if (next) return std::move(*next);
        reason = next.error().message;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unexpected failure";
    }
    logLine("[PAMAuthentication] Error: " + reason);
    complete->put(Error(std::string(kMalformed)));
    complete->close();
    return std::nullopt;
}

Result<std::optional<Message>> pamCredentialsAuth::step(const Message& message) {
    std::optional<plist::Dictionary> contents;
    if (message.Contents) contents = message.Contents->get<plist::Dictionary>();
    if (!contents) {
        return fail(fmt::format("contents are {}, not map[string]interface {{}}",
                                message.Contents ? plist::typeName(*message.Contents) : std::string("<nil>")));
    }

    if (message.Reply && contents->contains("status")) {
        ORVIK_TRY(std::uint64_t status, unsignedAt(*contents, "status"));
        if (status != 0) return fail(std::string(kRejected));
    }

    switch (expect) {
        case pamstage::expectMethods: {
            ORVIK_TRY(plist::Array methods, arrayAt(*contents, "response"));
            bool certificate = false;
            bool pam = false;
            for (const plist::Value method : methods) {
                if (const auto name = method.get<std::string_view>()) {
                    if (*name == "certificate") certificate = true;
                    if (*name == "PAM") pam = true;
                }
            }
            if (certificate) {
                expect = pamstage::expectCertificate;
                return authenticateRequest("certificate");
            }
            if (pam) {
                expect = pamstage::expectAuthenticate;
                return authenticateRequest("PAM");
            }
            return fail("unsupported auth methods");
        }
        case pamstage::expectAuthenticate: expect = pamstage::expectConverse; return std::nullopt;
        case pamstage::expectConverse: {
            if (message.Reply) return std::nullopt;
            const auto request = contents->find("request");
            const auto name = request ? request->get<std::string_view>() : std::nullopt;
            if (!name || *name != kConverse) return fail(std::string(kMalformed));
            ORVIK_TRY(plist::Dictionary parameters, dictionaryAt(*contents, "parameters"));
            ORVIK_TRY(plist::Array items, arrayAt(parameters, "items"));
            if (items.empty()) {
                logLine("[PAMAuthentication] Success");
                complete->close();
                return std::nullopt;
            }
            // A daemon that never ends the conversation (answered from
            // stored credentials it would go on as fast as the connection).
            if (++rounds > kMaxConverseRounds) {
                return fail(fmt::format("more than {} conversation rounds", kMaxConverseRounds));
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return fail(fmt::format("conversation longer than {} seconds", kConversationTimeLimit.count()));
            }
            return converse(items);
        }
        case pamstage::expectCertificate:
            logLine("[PAMAuthentication] Assuming success");
            complete->close();
            return std::nullopt;
    }
    return std::nullopt;
}

Result<std::optional<Message>> pamCredentialsAuth::converse(const plist::Array& items) {
    plist::Builder reply;
    std::vector<plist::Value> answers;
    for (const plist::Value entry : items) {
        const auto item = entry.get<plist::Dictionary>();
        if (!item) return fail(fmt::format("item is {}, not map[string]interface {{}}", plist::typeName(entry)));
        ORVIK_TRY(std::uint64_t type, unsignedAt(*item, "type"));

        switch (type) {
            case 1: {
                ORVIK_TRY(auto&& answer, answerPrompt(*item));  // wiped where it lies
                if (answer) {
                    answers.push_back(reply.dictionary({{"message", reply.text(*answer)}}));
                    wipe(*answer);
                }
                break;
            }
            case 2: {
                const auto text = item->find("message");
                const std::string shown = text ? defaultForm(*text) : std::string();
                logLine("[PAMAuthentication] Message: " + (text ? shown : std::string("<nil>")));
                if (!shown.empty()) prompter.show(display::lines(shown));
                break;
            }
            case 3: {
                if (const auto text = item->find("message")) prompter.show(display::lines(defaultForm(*text)));
                return fail(std::string(kRejected));
            }
            default: break;  // no meaning in this system
        }
    }
    return NewMessage(reply.finish(reply.dictionary({
        {"request", kConverse},
        {"parameters", reply.dictionary({{"items", reply.array(answers)}})},
    })));
}

Result<std::optional<std::string>> pamCredentialsAuth::answerPrompt(const plist::Dictionary& item) {
    ORVIK_TRY(std::string_view prompt, textAt(item, "message"));

    if (autofill) {
        const std::string text = ascii::lowered(prompt);
        if (text.find("username") != std::string::npos || text.find("login") != std::string::npos) {
            return std::optional<std::string>(username);
        }
        if (text.find("password") != std::string::npos) return std::optional<std::string>(password);
        return std::optional<std::string>();
    }

    bool echo = true;
    if (const auto flag = item.find("echo")) {
        if (const auto b = flag->get<bool>()) echo = *b;
    }
    // Like every daemon text, the prompt reaches the prompter displayable only.
    const std::string shown = display::lines(prompt);
    // The user's time at the terminal is not the daemon's: it moves the
    // conversation's deadline on.
    const auto asked = std::chrono::steady_clock::now();
    Result<std::string> line = echo ? prompter.askLine(shown) : prompter.askSecret(shown);
    deadline += std::chrono::steady_clock::now() - asked;
    if (!line) return fail(line.error());
    std::optional<std::string> answer(std::move(*line));
    wipe(*line);  // a short text moved leaves its characters behind
    return answer;
}

}  // namespace orvik::zun
