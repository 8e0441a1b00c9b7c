// The request notation text of "-help". Lines 11 and 13 hold three spaces and
// line 22 one tab on purpose: they are part of the text as published.
#include "main/texts.h"

namespace orvik::cli {

std::string_view requestNotationText() {
    static constexpr std::string_view text =
        "\n"
        "# Request Notation\n"
        "\n"
        "One or more requests can be appended to the command line. These requests\n"
        "are sent to the client after connection. The results are collected and\n"
        "printed as a list.\n"
        "\n"
        "A single, simple request:\n"
        "\n"
        "  ./orvik build.revision\n"
        "   \n"
        "Two simple requests:\n"
        "   \n"
        "  ./orvik build.version build.revision\n"
        "\n"
        "Requests can have parameters. Parameters are associated with the prior\n"
        "request. Parameters should be coerced or read from a structured source:\n"
        "\n"
        "A request with a coerced boolean parameter:\n"
        "\n"
        "  ./orvik scheduler.setenabled enabled:boolean=true\n"
        "\t\n"
        "A request with a parameter read from a structured source:\n"
        "\n"
        "  ./orvik eventstore.store events=(plist:https://example.com/orvik/events.plist)\n"
        "\n"
        "Full documentation is available at <https://example.com/orvik/docs>\n";
    return text;
}

}  // namespace orvik::cli
