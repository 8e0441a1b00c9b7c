#include "net/zun/secret.h"

#include <sys/prctl.h>

#include <mutex>

#include <openssl/crypto.h>

namespace orvik::zun {

void wipe(std::string& text) {
    OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

void wipeTexts(plist::Value& value) {
    if (auto* text = value.get<std::string>()) {
        wipe(*text);
    } else if (auto* data = value.get<plist::Data>()) {
        OPENSSL_cleanse(data->data(), data->capacity());
        data->clear();
    } else if (auto* array = value.get<plist::Array>()) {
        for (plist::Value& element : *array) wipeTexts(element);
    } else if (auto* dictionary = value.get<plist::Dictionary>()) {
        for (auto& [key, element] : *dictionary) wipeTexts(element);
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
