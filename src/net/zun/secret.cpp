#include "net/zun/secret.h"

#include <sys/prctl.h>

#include <mutex>
#include <vector>

#include <openssl/crypto.h>

namespace orvik::zun {

// A document's values are otherwise never written to: what they view lies in
// memory the document owns (its store or its input), never in read-only
// memory, so it may be overwritten here.
void wipeTexts(plist::Document& document) {
    std::vector<plist::Value> pending{document.root()};
    while (!pending.empty()) {
        const plist::Value value = pending.back();
        pending.pop_back();
        if (const auto text = value.get<std::string_view>()) {
            OPENSSL_cleanse(const_cast<char*>(text->data()), text->size());
        } else if (const auto data = value.get<plist::Data>()) {
            OPENSSL_cleanse(const_cast<std::uint8_t*>(data->data()), data->size());
        } else if (const auto array = value.get<plist::Array>()) {
            for (const plist::Value element : *array) pending.push_back(element);
        } else if (const auto dictionary = value.get<plist::Dictionary>()) {
            for (const auto& [key, element] : *dictionary) pending.push_back(element);
        }
    }
}

namespace {

std::mutex gMutex;
int gHolders = 0;
int gDumpableBefore = 1;

}  // namespace

SecretHeld::SecretHeld() {
    std::lock_guard lock(gMutex);
    if (gHolders++ == 0) {
        gDumpableBefore = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
}

SecretHeld::SecretHeld(const SecretHeld&) : SecretHeld() {}

SecretHeld::~SecretHeld() {
    std::lock_guard lock(gMutex);
    if (--gHolders == 0 && gDumpableBefore > 0) ::prctl(PR_SET_DUMPABLE, gDumpableBefore, 0, 0, 0);
}

}  // namespace orvik::zun
