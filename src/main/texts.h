#pragma once
// The fixed texts of the help and legal modes.
#include <string_view>

namespace orvik::cli {

// The 27 lines explaining request words, printed on standard output by "-help".
std::string_view requestNotationText();

// Ownership lines and the licences of the linked components ("-legal").
std::string_view legalText();

}  // namespace orvik::cli
