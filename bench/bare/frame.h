/* Frames of the daemon protocol for the bare C baseline: a 17-byte header
 * (signature 2005, version 1, header size 17, body size, big-endian) and a
 * binary property list {"contents": ..., "id": n, "reply": bool}. Only the
 * few shapes the benchmark exchanges are written; reading takes any binary
 * property list made of dictionaries, ASCII strings, integers and booleans,
 * which is what both the program and the baseline daemon send. */
#ifndef BARE_FRAME_H
#define BARE_FRAME_H

#include <openssl/ssl.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

enum { kHeaderSize = 17, kMaxBody = 1 << 20 };

/* Reads n bytes or fails (0) at the end of the stream or an error. */
static int read_exactly(SSL *ssl, unsigned char *out, size_t n) {
    while (n > 0) {
        size_t got = 0;
        if (SSL_read_ex(ssl, out, n, &got) != 1) return 0;
        out += got;
        n -= got;
    }
    return 1;
}

static void put_be(unsigned char *out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[i] = (unsigned char)value;
}

static uint64_t get_be(const unsigned char *in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | in[i];
    return value;
}

/* A short ASCII string object (fewer than 15 bytes). */
static size_t put_string(unsigned char *out, const char *text) {
    const size_t n = strlen(text);
    out[0] = (unsigned char)(0x50 | n);
    memcpy(out + 1, text, n);
    return n + 1;
}

/* Offsets are one byte wide and references one byte: the frames here are small. */
static size_t finish_plist(unsigned char *body, size_t at, const size_t *offsets, size_t count) {
    const size_t table = at;
    for (size_t i = 0; i < count; ++i) body[at++] = (unsigned char)offsets[i];
    memset(body + at, 0, 6);
    body[at + 6] = 1; /* offset width */
    body[at + 7] = 1; /* reference width */
    put_be(body + at + 8, count, 8);
    put_be(body + at + 16, 0, 8);
    put_be(body + at + 24, table, 8);
    return at + 32;
}

static size_t put_header(unsigned char *frame, size_t body_size) {
    put_be(frame, 2005, 4);
    frame[4] = 1;
    put_be(frame + 5, kHeaderSize, 4);
    put_be(frame + 9, body_size, 8);
    return kHeaderSize + body_size;
}

/* The frame of {"contents": {key_a: ?, key_b: ?}, "id": id, "reply": reply}: the
   objects up to the two keys (begin_message), the two values by the caller at
   offsets[7] and [8], then the rest (end_message). */
static size_t begin_message(unsigned char *body, size_t *offsets, const char *key_a, const char *key_b) {
    size_t at = 8;
    memcpy(body, "bplist00", 8);
    static const unsigned char top[] = {0xD3, 1, 2, 3, 4, 9, 10};
    static const unsigned char contents[] = {0xD2, 5, 6, 7, 8};
    offsets[0] = at; memcpy(body + at, top, sizeof top); at += sizeof top;
    offsets[1] = at; at += put_string(body + at, "contents");
    offsets[2] = at; at += put_string(body + at, "id");
    offsets[3] = at; at += put_string(body + at, "reply");
    offsets[4] = at; memcpy(body + at, contents, sizeof contents); at += sizeof contents;
    offsets[5] = at; at += put_string(body + at, key_a);
    offsets[6] = at; at += put_string(body + at, key_b);
    return at;
}

static size_t end_message(unsigned char *frame, size_t at, size_t *offsets, int64_t id, int reply) {
    unsigned char *body = frame + kHeaderSize;
    offsets[9] = at; body[at++] = 0x13; put_be(body + at, (uint64_t)id, 8); at += 8;
    offsets[10] = at; body[at++] = reply ? 0x09 : 0x08;
    return put_header(frame, finish_plist(body, at, offsets, 11));
}

/* {"contents": {"parameters": {}, "request": name}, "id": id, "reply": false} */
static size_t encode_request(unsigned char *frame, int64_t id, const char *name) {
    unsigned char *body = frame + kHeaderSize;
    size_t offsets[11];
    size_t at = begin_message(body, offsets, "parameters", "request");
    offsets[7] = at; body[at++] = 0xD0;
    offsets[8] = at; at += put_string(body + at, name);
    return end_message(frame, at, offsets, id, 0);
}

/* {"contents": {"response": text, "status": 0}, "id": id, "reply": true} */
static size_t encode_reply(unsigned char *frame, int64_t id, const char *text) {
    unsigned char *body = frame + kHeaderSize;
    size_t offsets[11];
    size_t at = begin_message(body, offsets, "response", "status");
    offsets[7] = at; at += put_string(body + at, text);
    offsets[8] = at; body[at++] = 0x10; body[at++] = 0;
    return end_message(frame, at, offsets, id, 1);
}

/* What the benchmark looks at in a message. Strings point into the body. */
struct message {
    int64_t id;
    int reply;
    const unsigned char *request, *response; /* ASCII strings in "contents" */
    size_t request_size, response_size;
    int64_t status;
    int has_status;
};

struct plist {
    const unsigned char *body;
    size_t size, table, count;
    int offset_width, ref_width;
};

/* The position of object `index`, or 0 when out of bounds. */
static size_t object_at(const struct plist *p, uint64_t index) {
    if (index >= p->count) return 0;
    const size_t at = p->table + index * (size_t)p->offset_width;
    if (at + (size_t)p->offset_width > p->size - 32) return 0;
    const uint64_t offset = get_be(p->body + at, p->offset_width);
    return offset >= 8 && offset < p->table ? (size_t)offset : 0;
}

/* The count of a string or dictionary object at `at` and where its content starts. */
static int count_of(const struct plist *p, size_t at, size_t *count, size_t *start) {
    const unsigned low = p->body[at] & 15;
    if (low < 15) {
        *count = low;
        *start = at + 1;
        return 1;
    }
    const size_t marker = at + 1;
    if (marker >= p->table || (p->body[marker] & 0xF0) != 0x10) return 0;
    const int width = 1 << (p->body[marker] & 3);
    if (marker + 1 + (size_t)width > p->table) return 0;
    *count = (size_t)get_be(p->body + marker + 1, width);
    *start = marker + 1 + (size_t)width;
    return 1;
}

static int string_at(const struct plist *p, size_t at, const unsigned char **text, size_t *size) {
    size_t start;
    if (!at || (p->body[at] & 0xF0) != 0x50 || !count_of(p, at, size, &start)) return 0;
    if (start + *size > p->table) return 0;
    *text = p->body + start;
    return 1;
}

static int integer_at(const struct plist *p, size_t at, int64_t *value) {
    if (!at || (p->body[at] & 0xF0) != 0x10) return 0;
    const int width = 1 << (p->body[at] & 15);
    if (width > 8 || at + 1 + (size_t)width > p->table) return 0;
    *value = (int64_t)get_be(p->body + at + 1, width);
    return 1;
}

/* Calls `visit` with each key (as text) and the value's position. */
static int each_entry(const struct plist *p, size_t at, void (*visit)(const struct plist *, const unsigned char *, size_t, size_t, struct message *), struct message *m) {
    size_t count, start;
    if (!at || (p->body[at] & 0xF0) != 0xD0 || !count_of(p, at, &count, &start)) return 0;
    if (start + 2 * count * (size_t)p->ref_width > p->table) return 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char *key;
        size_t key_size;
        const size_t key_at = object_at(p, get_be(p->body + start + i * (size_t)p->ref_width, p->ref_width));
        const size_t value_at = object_at(p, get_be(p->body + start + (count + i) * (size_t)p->ref_width, p->ref_width));
        if (!string_at(p, key_at, &key, &key_size) || !value_at) return 0;
        visit(p, key, key_size, value_at, m);
    }
    return 1;
}

static int key_is(const unsigned char *key, size_t size, const char *name) {
    return size == strlen(name) && memcmp(key, name, size) == 0;
}

static void visit_contents(const struct plist *p, const unsigned char *key, size_t size, size_t value, struct message *m) {
    if (key_is(key, size, "request")) string_at(p, value, &m->request, &m->request_size);
    if (key_is(key, size, "response")) string_at(p, value, &m->response, &m->response_size);
    if (key_is(key, size, "status")) m->has_status = integer_at(p, value, &m->status);
}

static void visit_top(const struct plist *p, const unsigned char *key, size_t size, size_t value, struct message *m) {
    if (key_is(key, size, "id")) integer_at(p, value, &m->id);
    if (key_is(key, size, "reply")) m->reply = p->body[value] == 0x09;
    if (key_is(key, size, "contents")) each_entry(p, value, visit_contents, m);
}

/* 1 when `body` holds a binary property list whose top is a dictionary. */
static int decode_message(const unsigned char *body, size_t size, struct message *m) {
    memset(m, 0, sizeof *m);
    if (size < 40 || memcmp(body, "bplist00", 8) != 0) return 0;
    const unsigned char *trailer = body + size - 32;
    struct plist p = {body, size, 0, 0, trailer[6], trailer[7]};
    p.count = (size_t)get_be(trailer + 8, 8);
    p.table = (size_t)get_be(trailer + 24, 8);
    if (p.offset_width < 1 || p.offset_width > 8 || p.ref_width < 1 || p.ref_width > 8) return 0;
    if (p.table < 9 || p.table > size - 32 || p.count > size) return 0;
    return each_entry(&p, object_at(&p, get_be(trailer + 16, 8)), visit_top, m);
}

#endif
