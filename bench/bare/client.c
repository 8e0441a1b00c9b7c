/* The baseline client: what the request exchange costs on bare OpenSSL. One
 * thread; TLS over a Unix socket without certificate checks (as the program
 * does by default); N "build.version" requests, one at a time, each reply
 * read and checked (number, reply flag, status 0, a text response) before
 * the next is sent; the last response printed.
 * Usage: client <socket path> [requests] */
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "frame.h"

static int fail(const char *what) {
    fprintf(stderr, "client: %s\n", what);
    ERR_print_errors_fp(stderr);
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 2) return fail("usage: client <socket path> [requests]");
    const long requests = argc > 2 ? atol(argv[2]) : 1;

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    if (strlen(argv[1]) >= sizeof address.sun_path) return fail("socket path too long");
    strcpy(address.sun_path, argv[1]);
    if (fd < 0 || connect(fd, (struct sockaddr *)&address, sizeof address) != 0) return fail("connect");

    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (!context) return fail("SSL_CTX_new");
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, NULL);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL *ssl = SSL_new(context);
    if (!ssl || SSL_set_fd(ssl, fd) != 1 || SSL_connect(ssl) != 1) return fail("handshake");

    static unsigned char frame[kHeaderSize + 512], reply[kHeaderSize + kMaxBody];
    struct message m;
    for (long i = 1; i <= requests; ++i) {
        const size_t size = encode_request(frame, i, "build.version");
        size_t written = 0;
        if (SSL_write_ex(ssl, frame, size, &written) != 1 || written != size) return fail("write");
        if (!read_exactly(ssl, reply, kHeaderSize)) return fail("read header");
        const uint64_t header_size = get_be(reply + 5, 4), body_size = get_be(reply + 9, 8);
        if (header_size != kHeaderSize || body_size > kMaxBody) return fail("frame size");
        if (!read_exactly(ssl, reply + kHeaderSize, (size_t)body_size)) return fail("read body");
        if (!decode_message(reply + kHeaderSize, (size_t)body_size, &m)) return fail("undecodable reply");
        if (m.id != i || !m.reply || !m.has_status || m.status != 0 || !m.response) return fail("unexpected reply");
    }
    if (requests > 0) printf("%.*s\n", (int)m.response_size, (const char *)m.response);
    return 0;
}
