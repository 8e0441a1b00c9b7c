#pragma once
// Certificates and private keys read from PEM files: the client's identity
// and the certificate the daemon must present.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"
#include "cert/openssl_util.h"

namespace orvik::cert {

// How much of a PEM file is read before giving up: a wrong path (a device, a
// pipe that never ends) fails instead of exhausting memory.
inline constexpr std::size_t kPemFileLimit = std::size_t{16} << 20;

// A certificate chain, leaf first, with the private key of the leaf. An empty
// chain stands for no certificate at all.
struct KeyedChain {
    std::vector<X509Ptr> chain;
    PkeyPtr key;
};

// The certificates of the PEM file `path`, in file order up to the first
// block that is not a readable certificate (blocks of other kinds before one
// are passed over); none when it holds none. The file may be a pipe (a
// process substitution), but it must have been read whole by `deadline`.
// Fails with the file's reading failure ("open PATH: reason", "read PATH:
// reason", "read PATH: timed out") or "out of memory".
Result<std::vector<X509Ptr>> readPemCertificates(const std::string& path,
                                                 std::chrono::steady_clock::time_point deadline);

// The certificate chain of `certificatePath` with the private key of
// `keyPath` (PKCS #1 RSA, PKCS #8 or SEC 1 EC; an encrypted key is refused
// rather than asked a passphrase for), which must belong to the leaf. Both
// files read by `deadline`, as for readPemCertificates. Fails with a file's
// reading failure, "failed to find any PEM data in certificate input",
// "failed to find any usable PEM private key in key input" or "private key
// does not match public key".
Result<KeyedChain> readPemKeyedChain(const std::string& certificatePath, const std::string& keyPath,
                                     std::chrono::steady_clock::time_point deadline);

}  // namespace orvik::cert
