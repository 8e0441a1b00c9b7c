/*
 * Builds a PKCS#12 container from a key, its certificate and further authority certificates. The
 * password is normalised first, then the certificates go into one encrypted safe and the key,
 * encrypted in its own bag, into a second plain one. Both safes are packed together, an integrity
 * code is computed over the result, and the whole is written as DER. The SHA-1 digest of the
 * certificate is attached to its bag and to the key's bag, so that a reader can pair them.
 */
#include "cert/pkcs12.h"

#include <array>
#include <string>

#include <openssl/err.h>
#include <openssl/rand.h>

#include "cert/password.h"

namespace orvik::cert {
namespace {

constexpr int kSaltBytes = 8;
constexpr int kIterations = 2048;
// The 2048 rounds apply to the two encryptions; the integrity key is derived with a single round.
constexpr int kMacIterations = 1;

using Salt = std::array<unsigned char, kSaltBytes>;
using KeyId = std::array<unsigned char, 20>;  // SHA-1 of the certificate's DER

// RC2 lives in OpenSSL's legacy provider. It is loaded into a library context
// of our own, so that the rest of the process keeps the default algorithms.
class LegacyContext {
public:
    LegacyContext() : ctx_(OSSL_LIB_CTX_new()) {
        if (!ctx_) return;
        legacy_ = OSSL_PROVIDER_load(ctx_.get(), "legacy");
        // Loading a provider explicitly turns off the automatic fallback to the default one, so it
        // has to be loaded by name too; SHA-1 and triple DES come from it.
        default_ = OSSL_PROVIDER_load(ctx_.get(), "default");
    }
    // The body runs before the members are destroyed, so both providers are unloaded while their
    // library context still exists.
    ~LegacyContext() {
        if (default_) OSSL_PROVIDER_unload(default_);
        if (legacy_) OSSL_PROVIDER_unload(legacy_);
    }
    LegacyContext(const LegacyContext&) = delete;
    LegacyContext& operator=(const LegacyContext&) = delete;

    bool ready() const { return ctx_ && legacy_ && default_; }
    OSSL_LIB_CTX* get() const { return ctx_.get(); }

private:
    LibCtxPtr ctx_;
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
};

// What OpenSSL is given as the password. Its key derivation turns UTF-8 into
// big-endian UTF-16 with two zero bytes appended; handing it the re-encoding
// of our BMP text makes that exactly the RFC 7292 form of the password.
struct Password {
    // The pointer from data() is valid only while this object lives unchanged, and size() leaves
    // out the terminating zero.
    std::string utf8;
    const char* data() const { return utf8.c_str(); }
    int size() const { return static_cast<int>(utf8.size()); }
};

// Going through BMP text replaces malformed input before OpenSSL sees it: a lone byte FF becomes
// U+FFFD and is handed over as EF BF BD.
Result<Password> openSslPassword(std::string_view password) {
    ORVIK_TRY(std::u16string text, bmpText(password));
    return Password{utf8FromBmp(text)};
}

// Called anew for the certificate safe, the key bag and the integrity code, so each derivation has
// its own salt.
Result<Salt> randomSalt() {
    Salt salt;
    if (RAND_bytes(salt.data(), kSaltBytes) != 1) {
        return fail("pkcs12: error reading random salt: " + takeOpensslError("random source failed"));
    }
    return salt;
}

Result<KeyId> localKeyId(X509* certificate) {
    KeyId id;
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha1(), id.data(), &length) != 1 || length != id.size()) {
        return fail("pkcs12: error encoding cert bag: " + takeOpensslError("cannot digest certificate"));
    }
    return id;
}

// The stack owns the bag only once the push has succeeded. Releasing earlier would leak it on
// failure, and not releasing at all would free it twice.
bool pushBag(STACK_OF(PKCS12_SAFEBAG) * bags, SafeBagPtr bag) {
    if (!bag || sk_PKCS12_SAFEBAG_push(bags, bag.get()) <= 0) return false;
    bag.release();
    return true;
}

// Ownership passes as in pushBag: on failure the handle still frees the safe.
bool pushSafe(STACK_OF(PKCS7) * safes, Pkcs7Ptr safe) {
    if (!safe || sk_PKCS7_push(safes, safe.get()) <= 0) return false;
    safe.release();
    return true;
}

// A cert bag whose attribute set is present but holds nothing. OpenSSL only
// creates the set along with a first attribute, so one is added and taken out
// again; the bag is ours, hence the cast on its attribute list.
bool emptyAttributeSet(PKCS12_SAFEBAG* bag) {
    static const unsigned char kPlaceholder[] = {0};
    if (PKCS12_add_localkeyid(bag, const_cast<unsigned char*>(kPlaceholder), 1) != 1) return false;
    // The list still belongs to the bag and must not be freed here. Each attribute taken out of it
    // is no longer the bag's, so the loop frees it.
    auto* attributes = const_cast<STACK_OF(X509_ATTRIBUTE)*>(PKCS12_SAFEBAG_get0_attrs(bag));
    if (!attributes) return false;
    while (X509at_get_attr_count(attributes) > 0) X509_ATTRIBUTE_free(X509at_delete_attr(attributes, 0));
    return true;
}

// The encrypted safe: the certificate with its key id, then the authorities.
Result<Pkcs7Ptr> certificateSafe(X509* certificate, const std::vector<X509*>& authorities, const KeyId& keyId,
                                 const Password& password, const LegacyContext& ctx) {
    const auto failure = [](std::string_view what) {
        return fail("pkcs12: error encoding cert bag: " + takeOpensslError(what));
    };
    SafeBagsPtr bags(sk_PKCS12_SAFEBAG_new_null());
    if (!bags) return failure("out of memory");
    SafeBagPtr own(PKCS12_SAFEBAG_create_cert(certificate));
    // The conditions run left to right, so the key id is attached before the bag is moved into the
    // stack.
    if (!own ||
        PKCS12_add_localkeyid(own.get(), const_cast<unsigned char*>(keyId.data()), static_cast<int>(keyId.size())) !=
            1 ||
        !pushBag(bags.get(), std::move(own))) {
        return failure("cannot build certificate bag");
    }
    // With no authorities the safe holds just the certificate. Bags keep the order of the list
    // given.
    for (X509* authority : authorities) {
        SafeBagPtr bag(PKCS12_SAFEBAG_create_cert(authority));
        if (!bag || !emptyAttributeSet(bag.get()) || !pushBag(bags.get(), std::move(bag))) {
            return failure("cannot build authority certificate bag");
        }
    }
    ORVIK_TRY(Salt salt, randomSalt());
    // The bags are encoded and encrypted into the new safe, so the stack remains ours to free. The
    // library context is passed because RC2 is found only through its legacy provider.
    Pkcs7Ptr safe(PKCS12_pack_p7encdata_ex(NID_pbe_WithSHA1And40BitRC2_CBC, password.data(), password.size(),
                                           salt.data(), kSaltBytes, kIterations, bags.get(), ctx.get(), nullptr));
    if (!safe) return failure("cannot encrypt certificate bags");
    return safe;
}

// The plain safe: the private key, encrypted in its own shrouded bag.
Result<Pkcs7Ptr> keySafe(EVP_PKEY* key, const KeyId& keyId, const Password& password, const LegacyContext& ctx) {
    Pkcs8Ptr info(EVP_PKEY2PKCS8(key));
    if (!info) {
        return fail("pkcs12: error encoding PKCS#8 private key: " + takeOpensslError("cannot encode private key"));
    }
    ORVIK_TRY(Salt salt, randomSalt());
    // This encrypts an encoding of the key structure, which stays owned by its handle.
    SafeBagPtr bag(PKCS12_SAFEBAG_create_pkcs8_encrypt_ex(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, password.data(),
                                                          password.size(), salt.data(), kSaltBytes, kIterations,
                                                          info.get(), ctx.get(), nullptr));
    if (!bag) {
        return fail("pkcs12: error encrypting PKCS#8 shrouded key bag: " +
                    takeOpensslError("cannot encrypt private key"));
    }
    SafeBagsPtr bags(sk_PKCS12_SAFEBAG_new_null());
    if (!bags ||
        PKCS12_add_localkeyid(bag.get(), const_cast<unsigned char*>(keyId.data()), static_cast<int>(keyId.size())) !=
            1 ||
        !pushBag(bags.get(), std::move(bag))) {
        return fail("pkcs12: error encoding PKCS#8 shrouded key bag: " + takeOpensslError("cannot build key bag"));
    }
    // This safe adds no encryption of its own, as the key inside the bag is already encrypted.
    Pkcs7Ptr safe(PKCS12_pack_p7data(bags.get()));
    if (!safe) {
        return fail("pkcs12: error encoding PKCS#8 shrouded key bag: " + takeOpensslError("cannot pack key bag"));
    }
    return safe;
}

}  // namespace

Result<std::vector<std::uint8_t>> encodePkcs12(EVP_PKEY* key, X509* certificate, const std::vector<X509*>& authorities,
                                               std::string_view password) {
    // takeOpensslError returns the oldest entry, so errors left by earlier calls must go first.
    ERR_clear_error();
    ORVIK_TRY(Password pass, openSslPassword(password));
    // Declared ahead of the safes and the container, so it is destroyed after them.
    const LegacyContext ctx;
    if (!ctx.ready()) {
        return fail("pkcs12: error writing P12 data: " + takeOpensslError("legacy algorithms unavailable"));
    }
    ORVIK_TRY(KeyId keyId, localKeyId(certificate));

    ORVIK_TRY(Pkcs7Ptr certificates, certificateSafe(certificate, authorities, keyId, pass, ctx));
    ORVIK_TRY(Pkcs7Ptr keys, keySafe(key, keyId, pass, ctx));

    const auto writeFailure = [](std::string_view what) {
        return fail("pkcs12: error writing P12 data: " + takeOpensslError(what));
    };
    Pkcs7sPtr safes(sk_PKCS7_new_null());
    // The certificate safe comes first and the key safe second, which fixes their order in the
    // file. The stack takes each one over in turn.
    if (!safes || !pushSafe(safes.get(), std::move(certificates)) || !pushSafe(safes.get(), std::move(keys))) {
        return writeFailure("out of memory");
    }
    Pkcs12Ptr pfx(PKCS12_add_safes_ex(safes.get(), NID_pkcs7_data, ctx.get(), nullptr));
    if (!pfx) return writeFailure("cannot build authenticated safe");
    ORVIK_TRY(Salt macSalt, randomSalt());
    // The integrity code covers the packed safes, so it can be computed only after they are in
    // place, and nothing in them may change afterwards.
    if (PKCS12_set_mac(pfx.get(), pass.data(), pass.size(), macSalt.data(), kSaltBytes, kMacIterations, EVP_sha1()) !=
        1) {
        return writeFailure("cannot compute integrity check");
    }
    unsigned char* encoded = nullptr;
    const int length = i2d_PKCS12(pfx.get(), &encoded);
    // With a null pointer passed in, the encoder allocates the buffer itself. The handle takes it
    // before the length is tested, and the bytes are copied out before it is freed.
    const OpensslBytesPtr der(encoded);
    if (length <= 0) return writeFailure("cannot encode container");
    return std::vector<std::uint8_t>(der.get(), der.get() + length);
}

}  // namespace orvik::cert
