#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fputs("halvane.orvik v5.10.0\n", stdout);
    return 0;
}
