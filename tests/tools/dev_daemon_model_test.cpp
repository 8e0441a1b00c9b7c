// The development daemon's in-memory scheduling model: what each request
// answers, and what a sequence of requests leaves behind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plist/plist.h"
#include "zund-dev/model.h"

namespace zund_dev {
namespace {

using orvik::plist::Array;
using orvik::plist::Dictionary;
using orvik::plist::Document;
using orvik::plist::Value;

// The reply as JSON text (keys sorted), or "none" when the model does not
// know the request.
std::string ask(Model& model, std::string_view name, std::optional<Document> parameters = std::nullopt) {
    // `handle` wants a dictionary, while the tests build whole documents, so the root dictionary
    // is taken out here. Without parameters `given` stays empty, which the model tells apart from
    // an empty dictionary only by its type: both lead to -404.
    std::optional<Dictionary> given;
    if (parameters) given = parameters->get<Dictionary>();
    const std::optional<Document> reply = model.handle(name, given);
    // No reply at all differs from a reply with an error status: only a name the model does not
    // know gives "none".
    if (!reply) return "none";
    auto json = orvik::plist::encodeJson(*reply);
    std::string text = json ? *json : "unencodable";
    // The encoder's line breaks and tabs go, so an expected reply fits on one line. Its space
    // after a colon stays, hence "status": 0 in the expected texts, with no space after a comma.
    std::erase_if(text, [](char c) { return c == '\n' || c == '\t'; });
    return text;
}

// The elements are plain values rather than dictionaries, so that a test can also pass something
// that is no event, such as the bare text "a".
Document events(std::vector<Value> list) { return Dictionary{{"events", Array(list)}}; }

TEST(DevDaemonModel, AnswersEachRequest) {
    Model model;
    EXPECT_EQ(ask(model, "build.revision"), R"({"response": "zund-dev r1","status": 0})");
    EXPECT_EQ(ask(model, "status"),
              R"({"response": {"events": 0,"scheduler": {"enabled": true},"version": "zund-dev 1.0"},"status": 0})");
    EXPECT_EQ(ask(model, "scheduler.enabled"), R"({"response": true,"status": 0})");
    EXPECT_EQ(ask(model, "eventstore.list"), R"({"response": [],"status": 0})");
    // The daemon's help lists this request, but the model has no answer for it, so it must come
    // back as unknown and not as an error status.
    EXPECT_EQ(ask(model, "build.version"), "none");
    EXPECT_EQ(ask(model, "eventstore.remove"), "none");
}

// One model serves all the cases, so a refused request that changed something would show in the
// list read at the end.
TEST(DevDaemonModel, RefusesMissingAndWrongParameters) {
    Model model;
    // The integer 1 must not pass for a boolean. That case names an event that is not stored and
    // still expects -405, which fixes the order: kinds are checked before the name is looked up.
    // Only the last case, with both parameters well formed, gets as far as -403.
    const struct {
        const char* request;
        std::optional<Document> parameters;
        const char* reply;
    } cases[] = {
        {"scheduler.setenabled", std::nullopt, R"({"status": -404})"},
        {"scheduler.setenabled", Document(Dictionary{{"enabled", "yes"}}), R"({"status": -405})"},
        {"eventstore.store", Document(Dictionary{}), R"({"status": -404})"},
        {"eventstore.store", Document(Dictionary{{"events", "backup"}}), R"({"status": -405})"},
        // One event without a text name: nothing is stored.
        {"eventstore.store", events({Dictionary{{"name", "a"}}, Dictionary{{"at", "sunset"}}}), R"({"status": -405})"},
        {"eventstore.store", events({Value("a")}), R"({"status": -405})"},
        {"eventstore.setenabled", Document(Dictionary{{"name", "a"}}), R"({"status": -404})"},
        {"eventstore.setenabled", Document(Dictionary{{"name", "a"}, {"enabled", Value(std::uint64_t{1})}}),
         R"({"status": -405})"},
        {"eventstore.setenabled", Document(Dictionary{{"name", "a"}, {"enabled", Value(true)}}), R"({"status": -403})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(model, c.request, c.parameters), c.reply) << c.request;
    }
    // Still empty, although one refused request held a valid event "a" before its bad one.
    EXPECT_EQ(ask(model, "eventstore.list"), R"({"response": [],"status": 0})");
}

// The steps build on each other in one model, so their order matters.
TEST(DevDaemonModel, KeepsEventsAndTheSchedulerSwitch) {
    Model model;
    // "backup" says nothing about being enabled and is stored as true, while "lights" keeps its
    // false until it is switched below.
    EXPECT_EQ(ask(model, "eventstore.store",
                  events({Dictionary{{"name", "backup"}, {"at", "02:00"}},
                          Dictionary{{"name", "lights"}, {"at", "sunset"}, {"enabled", Value(false)}}})),
              R"({"response": 2,"status": 0})");
    // The same name again replaces the event in its place.
    EXPECT_EQ(ask(model, "eventstore.store", events({Dictionary{{"name", "backup"}, {"at", "03:00"}}})),
              R"({"response": 2,"status": 0})");
    EXPECT_EQ(ask(model, "eventstore.setenabled", Document(Dictionary{{"name", "lights"}, {"enabled", Value(true)}})),
              R"({"response": {"at": "sunset","enabled": true,"name": "lights"},"status": 0})");
    EXPECT_EQ(ask(model, "scheduler.setenabled", Document(Dictionary{{"enabled", Value(false)}})),
              R"({"response": false,"status": 0})");
    // "backup" is still first with its new time, and has "enabled" true again because the
    // replacement did not carry the key either.
    EXPECT_EQ(ask(model, "eventstore.list"), R"({"response": [{"at": "03:00","enabled": true,"name": "backup"},)"
                                             R"({"at": "sunset","enabled": true,"name": "lights"}],"status": 0})");
    EXPECT_EQ(ask(model, "status"),
              R"({"response": {"events": 2,"scheduler": {"enabled": false},"version": "zund-dev 1.0"},"status": 0})");
}

}  // namespace
}  // namespace zund_dev
