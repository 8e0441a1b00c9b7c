/*
 * Loads PEM files whole into memory and parses certificates and keys from there, so the deadline
 * governs the reading and parsing never waits on a pipe. OpenSSL's error queue is cleared after
 * each parse, because a leftover entry could be mistaken for the failure of a later call on the
 * same thread.
 */
#include "cert/pem.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "base/io.h"

namespace orvik::cert {
namespace {

// A passphrase callback that refuses: an encrypted key fails instead of
// making the library ask at the terminal in the middle of a handshake.
int noPassphrase(char*, int, int, void*) { return 0; }

// The BIO reads the string's own bytes without copying them, so the string must outlive it. The 16
// MiB file limit keeps the size within an int.
Result<BioPtr> memoryBio(const std::string& bytes) {
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) return fail("out of memory");
    return bio;
}

Result<std::vector<X509Ptr>> certificatesOf(const std::string& text) {
    ORVIK_TRY(const BioPtr in, memoryBio(text));
    std::vector<X509Ptr> certificates;
    while (X509Ptr certificate{PEM_read_bio_X509(in.get(), nullptr, noPassphrase, nullptr)}) {
        certificates.push_back(std::move(certificate));
    }
    ERR_clear_error();  // the loop ends on "no start line"
    return certificates;
}

}  // namespace

Result<std::vector<X509Ptr>> readPemCertificates(const std::string& path,
                                                 std::chrono::steady_clock::time_point deadline) {
    ORVIK_TRY(const std::string text, readFileBefore(path, kPemFileLimit, deadline));
    return certificatesOf(text);
}

Result<KeyedChain> readPemKeyedChain(const std::string& certificatePath, const std::string& keyPath,
                                     std::chrono::steady_clock::time_point deadline) {
    ORVIK_TRY(const std::string certificateText, readFileBefore(certificatePath, kPemFileLimit, deadline));
    // Both files share one deadline: time spent on the certificate file is no longer available for
    // the key file.
    ORVIK_TRY(const std::string keyText, readFileBefore(keyPath, kPemFileLimit, deadline));

    KeyedChain loaded;
    ORVIK_TRY(loaded.chain, certificatesOf(certificateText));
    if (loaded.chain.empty()) return fail("failed to find any PEM data in certificate input");

    ORVIK_TRY(const BioPtr key, memoryBio(keyText));
    loaded.key.reset(PEM_read_bio_PrivateKey(key.get(), nullptr, noPassphrase, nullptr));
    ERR_clear_error();
    if (!loaded.key) return fail("failed to find any usable PEM private key in key input");

    // Only the first certificate is compared with the key, so the leaf must stand first in its
    // file. The emptiness check above makes front() valid.
    const bool matches = X509_check_private_key(loaded.chain.front().get(), loaded.key.get()) == 1;
    ERR_clear_error();
    if (!matches) return fail("private key does not match public key");
    return loaded;
}

}  // namespace orvik::cert
