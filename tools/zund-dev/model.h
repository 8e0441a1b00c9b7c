#pragma once
// The development daemon's scheduling model, kept in memory for the life of
// the process and shared by all connections: an event store (events stored,
// listed, enabled and disabled by name), the scheduler's on/off switch, a
// revision and a status summary. Enough for the documented examples to run
// against the development daemon; nothing is scheduled or persisted.
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "plist/plist.h"

namespace zund_dev {

class Model {
public:
    // The reply contents for a request of the model (status and response),
    // or nothing when `name` is not one of its requests.
    std::optional<orvik::plist::Document> handle(std::string_view name,
                                                 const std::optional<orvik::plist::Dictionary>& parameters);

private:
    orvik::plist::Document store(const std::optional<orvik::plist::Dictionary>& parameters);
    orvik::plist::Document setEventEnabled(const std::optional<orvik::plist::Dictionary>& parameters);
    orvik::plist::Document list() const;

    std::mutex mutex_;
    bool schedulerEnabled_ = true;
    std::vector<orvik::plist::Document> events_;  // dictionaries, in the order first stored
};

}  // namespace zund_dev
