/* Counts a program's heap allocations: loaded with LD_PRELOAD, it passes
 * malloc and its relatives on to the C library and, when the program exits,
 * appends "<calls> <bytes>" (allocations and the bytes they asked for) to
 * the file named by ALLOCATIONS_OUT. C++ new goes through malloc and counts.
 * Build: cc -O2 -shared -fPIC -o allocations.so allocations.c */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);
extern void __libc_free(void *);

static unsigned long long calls, bytes;

static void count(size_t size) {
    __atomic_add_fetch(&calls, 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&bytes, size, __ATOMIC_RELAXED);
}

void *malloc(size_t size) {
    count(size);
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size) {
    count(n * size);
    return __libc_calloc(n, size);
}

/* A realloc that grows a block is an allocation and a copy. */
void *realloc(void *block, size_t size) {
    if (size != 0) count(size);
    return __libc_realloc(block, size);
}

void free(void *block) { __libc_free(block); }

void *memalign(size_t alignment, size_t size) {
    count(size);
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void **out, size_t alignment, size_t size) {
    void *block = memalign(alignment, size);
    if (block == NULL) return ENOMEM;
    *out = block;
    return 0;
}

__attribute__((destructor)) static void report(void) {
    const unsigned long long total_calls = calls, total_bytes = bytes; /* before fopen's own */
    const char *path = getenv("ALLOCATIONS_OUT");
    if (path == NULL) return;
    FILE *out = fopen(path, "a");
    if (out == NULL) return;
    fprintf(out, "%llu %llu\n", total_calls, total_bytes);
    fclose(out);
}
