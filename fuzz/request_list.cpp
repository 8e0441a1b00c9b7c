// Request-list files, handed over as the program reads them: the file's bytes
// moved into the reader, whose requests then view them in place. The same
// bytes lent or shared decode alike. A decoded list must encode or fail
// cleanly. (Reading the written form back is not required here: the XML
// writer does not carry every value a binary list can hold, such as dates
// far outside the years 0-9999.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "main/file_configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string file(bytes);
    const auto requests = orvik::cli::decodeRequestList(std::move(file));
    const auto lent = orvik::cli::decodeRequestList(bytes);
    const auto shared = orvik::cli::decodeRequestList(std::make_shared<const std::string>(bytes));
    if (lent.has_value() != requests.has_value() || shared.has_value() != requests.has_value()) std::abort();
    if (!requests) {
        if (lent.error().message != requests.error().message || shared.error().message != requests.error().message)
            std::abort();
        return 0;
    }
    if (lent->size() != requests->size() || shared->size() != requests->size()) std::abort();
    for (std::size_t i = 0; i < requests->size(); ++i) {
        if ((*lent)[i].Name != (*requests)[i].Name || (*shared)[i].Name != (*requests)[i].Name) std::abort();
    }
    const auto document = orvik::cli::encodeRequestList(*requests);
    const auto lentDocument = orvik::cli::encodeRequestList(*lent);
    const auto sharedDocument = orvik::cli::encodeRequestList(*shared);
    if (lentDocument.has_value() != document.has_value() || sharedDocument.has_value() != document.has_value())
        std::abort();
    if (!document) return 0;
    if (*lentDocument != *document || *sharedDocument != *document) std::abort();
    // What was written is read back, moved in as the program would read it.
    (void)orvik::cli::decodeRequestList(std::string(*document));
    return 0;
}
