/*
 * Answers the scheduling requests from state kept in memory: one switch for the scheduler and a
 * list of event documents. `Model::handle` takes the lock, picks the request by name and passes
 * the event requests on to `store`, `list` and `setEventEnabled`, which take no lock themselves
 * and rely on the caller holding it. Parameters are checked before anything is changed, so a
 * refused request leaves the state as it was. A reply holds status 0 and a response, or a negative
 * status alone.
 */
#include "zund-dev/model.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace zund_dev {

using orvik::plist::Array;
using orvik::plist::Dictionary;
using orvik::plist::Document;
using orvik::plist::Entry;
using orvik::plist::Value;

namespace {

constexpr std::int64_t kMissingParameter = -404;
constexpr std::int64_t kInvalidParameter = -405;
constexpr std::int64_t kUnknownElement = -403;

// The sign decides the kind of value: 0 and counts are stored as unsigned, error codes such as
// -404 as signed.
Value integer(std::int64_t v) {
    if (v < 0) return Value(v);
    return Value(static_cast<std::uint64_t>(v));
}

Document status(std::int64_t code) { return Dictionary{{"status", integer(code)}}; }
Document answered(const Value& response) { return Dictionary{{"status", integer(0)}, {"response", response}}; }

// Empty both when the request had no parameters at all and when the key is absent; callers answer
// -404 to either.
std::optional<Value> parameter(const std::optional<Dictionary>& parameters, std::string_view key) {
    if (!parameters) return std::nullopt;
    const auto found = parameters->find(key);
    if (!found) return std::nullopt;
    return *found;
}

// Empty when the event is no dictionary, has no "name" or has one that is not text. The result is
// a view and not a copy, so it must not outlive the text it points to.
std::optional<std::string_view> nameOf(const Value& event) {
    const auto dictionary = event.get<Dictionary>();
    if (!dictionary) return std::nullopt;
    const auto name = dictionary->find("name");
    if (!name) return std::nullopt;
    const auto text = name->get<std::string_view>();
    if (!text) return std::nullopt;
    return *text;
}

// The event with "enabled" set (added when it had none).
Document withEnabled(const Value& event, bool enabled) {
    // The event must be a dictionary, as the result of `get` is used unchecked. An old "enabled"
    // is left out of the copy, so the key appears once, at the end.
    std::vector<Entry> entries;
    for (const Entry& entry : *event.get<Dictionary>()) {
        if (entry.key != "enabled") entries.push_back(entry);
    }
    entries.emplace_back("enabled", Value(enabled));
    return Document(Dictionary(entries));
}

}  // namespace

std::optional<Document> Model::handle(std::string_view name, const std::optional<Dictionary>& parameters) {
    // Held for the whole request, so a reply describes a single moment even when several
    // connections ask at once.
    std::lock_guard lock(mutex_);
    if (name == "build.revision") return answered("zund-dev r1");
    if (name == "status") {
        return answered(Dictionary{{"version", "zund-dev 1.0"},
                                   {"scheduler", Dictionary{{"enabled", Value(schedulerEnabled_)}}},
                                   {"events", integer(static_cast<std::int64_t>(events_.size()))}});
    }
    if (name == "scheduler.enabled") return answered(Value(schedulerEnabled_));
    if (name == "scheduler.setenabled") {
        const auto enabled = parameter(parameters, "enabled");
        if (!enabled) return status(kMissingParameter);
        const auto value = enabled->get<bool>();
        if (!value) return status(kInvalidParameter);
        schedulerEnabled_ = *value;
        return answered(Value(schedulerEnabled_));
    }
    if (name == "eventstore.store") return store(parameters);
    if (name == "eventstore.list") return list();
    if (name == "eventstore.setenabled") return setEventEnabled(parameters);
    // An unknown name gets no status here; what to answer is left to the caller.
    return std::nullopt;
}

// "events": an array of dictionaries, each with a text "name". An event
// replaces a stored one of the same name; a new one is enabled unless it says
// otherwise. All or nothing: one bad event stores none. Answers the number of
// events now stored.
Document Model::store(const std::optional<Dictionary>& parameters) {
    const auto events = parameter(parameters, "events");
    if (!events) return status(kMissingParameter);
    const auto array = events->get<Array>();
    if (!array) return status(kInvalidParameter);
    // A pass of its own, because checking while storing would keep the events before a bad one. It
    // also lets the loop below use `nameOf` without a test.
    for (const Value event : *array) {
        if (!nameOf(event)) return status(kInvalidParameter);
    }
    for (const Value event : *array) {
        const std::string_view name = *nameOf(event);
        // Only the presence of the key counts; its value is stored as given, whatever its kind.
        const bool hasEnabled = event.get<Dictionary>()->find("enabled").has_value();
        Document stored = hasEnabled ? Document(event) : withEnabled(event, true);
        // Searched afresh for each event, so two of the same name in one request end up as one,
        // the later.
        const auto same =
            std::find_if(events_.begin(), events_.end(), [&](const Document& kept) { return nameOf(kept) == name; });
        if (same != events_.end()) {
            *same = std::move(stored);
        } else {
            events_.push_back(std::move(stored));
        }
    }
    // The total, not the number received: replacing one of two events answers 2.
    return answered(integer(static_cast<std::int64_t>(events_.size())));
}

Document Model::list() const {
    std::vector<Value> roots(events_.begin(), events_.end());
    return answered(Array(roots));
}

// "name" (text) and "enabled" (boolean); answers the event as stored now.
Document Model::setEventEnabled(const std::optional<Dictionary>& parameters) {
    const auto name = parameter(parameters, "name");
    const auto enabled = parameter(parameters, "enabled");
    // Absence is judged for both before the kind of either, so a "name" of the wrong kind without
    // "enabled" answers -404.
    if (!name || !enabled) return status(kMissingParameter);
    const auto text = name->get<std::string_view>();
    const auto value = enabled->get<bool>();
    if (!text || !value) return status(kInvalidParameter);
    const auto event =
        std::find_if(events_.begin(), events_.end(), [&](const Document& kept) { return nameOf(kept) == *text; });
    if (event == events_.end()) return status(kUnknownElement);
    *event = withEnabled(*event, *value);
    return answered(*event);
}

}  // namespace zund_dev
