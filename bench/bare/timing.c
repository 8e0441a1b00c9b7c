/* Times commands as whole processes, in turn (A B C A B C ...) after one
 * warm-up run of each, so that drift of the machine's speed touches all
 * alike. Standard output goes to /dev/null; a run that fails ends the timing.
 * Prints one line: the median wall time of each command in microseconds, then
 * the median peak resident set size of each in KiB.
 * Usage: timing ROUNDS A [ARG...] -- B [ARG...] [-- C [ARG...] ...] */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxCommands = 8 };

static int compare(const void *a, const void *b) {
    const long x = *(const long *)a, y = *(const long *)b;
    return (x > y) - (x < y);
}

static long median(long *values, int n) {
    qsort(values, (size_t)n, sizeof *values, compare);
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/* Runs `argv` once; its wall time in microseconds and peak RSS in KiB. */
static int run(char **argv, long *micros, long *kib) {
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) return 0;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) return 0;
    clock_gettime(CLOCK_MONOTONIC, &end);
    *micros = (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000;
    *kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "timing: %s failed (status %d)\n", argv[0], status);
        return 0;
    }
    return 1;
}

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 0;
    char **commands[kMaxCommands];
    int count = 0, starts = 1;
    for (int i = 2; i < argc; ++i) {
        if (starts && count == kMaxCommands) break;
        if (starts) commands[count++] = argv + i;
        starts = strcmp(argv[i], "--") == 0;
        if (starts) argv[i] = NULL;
    }
    int empty = starts;
    for (int c = 0; c < count; ++c) empty |= commands[c][0] == NULL;
    if (rounds < 1 || count < 2 || empty || count == kMaxCommands) {
        fprintf(stderr, "usage: timing ROUNDS A [ARG...] -- B [ARG...] [-- C [ARG...] ...]\n");
        return 2;
    }
    long *micros[kMaxCommands], *kib[kMaxCommands], ignored_time, ignored_size;
    for (int c = 0; c < count; ++c) {
        micros[c] = calloc((size_t)rounds, sizeof(long));
        kib[c] = calloc((size_t)rounds, sizeof(long));
        if (!micros[c] || !kib[c] || !run(commands[c], &ignored_time, &ignored_size)) return 1; /* warm-up */
    }
    for (int r = 0; r < rounds; ++r) {
        for (int c = 0; c < count; ++c) {
            if (!run(commands[c], &micros[c][r], &kib[c][r])) return 1;
        }
    }
    for (int c = 0; c < count; ++c) printf("%ld ", median(micros[c], rounds));
    for (int c = 0; c < count; ++c) printf("%ld%s", median(kib[c], rounds), c + 1 < count ? " " : "\n");
    return 0;
}
