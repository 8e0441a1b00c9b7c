/* The baseline daemon: TLS on a Unix socket with a fresh self-signed P-256
 * identity; each connection in turn, every request answered at once with
 * status 0 and the response "bare 1.0" under the request's number. Nothing
 * else of the protocol: it exists to time clients, not to stand in for the
 * daemon. Usage: daemon <socket path> */
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "frame.h"

static int fail(const char *what) {
    fprintf(stderr, "daemon: %s\n", what);
    ERR_print_errors_fp(stderr);
    return 1;
}

static SSL_CTX *server_context(void) {
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *certificate = X509_new();
    if (!context || !key || !certificate) return NULL;
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char *)"bare", -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    if (!X509_sign(certificate, key, EVP_sha256()) || SSL_CTX_use_certificate(context, certificate) != 1 ||
        SSL_CTX_use_PrivateKey(context, key) != 1) {
        return NULL;
    }
    /* No session tickets: nothing but replies follows the handshake. */
    SSL_CTX_set_num_tickets(context, 0);
    return context;
}

static void serve(SSL *ssl) {
    static unsigned char request[kHeaderSize + kMaxBody], reply[kHeaderSize + 512];
    struct message m;
    while (read_exactly(ssl, request, kHeaderSize)) {
        const uint64_t header_size = get_be(request + 5, 4), body_size = get_be(request + 9, 8);
        if (header_size < kHeaderSize || header_size - kHeaderSize + body_size > kMaxBody) return;
        if (!read_exactly(ssl, request + kHeaderSize, (size_t)(header_size - kHeaderSize + body_size))) return;
        if (!decode_message(request + header_size, (size_t)body_size, &m)) return;
        const size_t size = encode_reply(reply, m.id, "bare 1.0");
        size_t written = 0;
        if (SSL_write_ex(ssl, reply, size, &written) != 1) return;
    }
}

int main(int argc, char **argv) {
    if (argc != 2) return fail("usage: daemon <socket path>");
    signal(SIGPIPE, SIG_IGN);
    SSL_CTX *context = server_context();
    if (!context) return fail("identity");

    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    if (strlen(argv[1]) >= sizeof address.sun_path) return fail("socket path too long");
    strcpy(address.sun_path, argv[1]);
    unlink(argv[1]);
    if (listener < 0 || bind(listener, (struct sockaddr *)&address, sizeof address) != 0 ||
        listen(listener, 64) != 0) {
        return fail("listen");
    }
    for (;;) {
        const int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
        if (fd < 0) continue;
        SSL *ssl = SSL_new(context);
        if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) serve(ssl);
        SSL_free(ssl);
        close(fd);
        ERR_clear_error();
    }
}
