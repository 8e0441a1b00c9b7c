/*
 * Turns the oldest entry of OpenSSL's error queue into text and drops the rest of the queue.
 */
#include "cert/openssl_util.h"

#include <openssl/err.h>

namespace orvik::cert {

std::string takeOpensslError(std::string_view otherwise) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return std::string(otherwise);
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace orvik::cert
