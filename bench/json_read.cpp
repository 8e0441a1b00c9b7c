// JSON reading alone, timed from outside by bench/json_source.sh next to
// Python's json.load of the same file: reads the file as a "(json:file:F)"
// parameter source is read (its bytes moved into the reader) and prints the
// number of values at the top. No Google Benchmark loop: a whole run, start
// and file reading included, is what the baseline's figure is too.
#include <cstdio>
#include <string>

#include "base/io.h"
#include "parameter/source_limit.h"
#include "plist/plist.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench_json_read FILE.json\n", stderr);
        return 2;
    }
    auto bytes = orvik::readFile(argv[1], orvik::parameter::kMaxSourceBytes);
    if (!bytes) {
        std::fprintf(stderr, "%s\n", bytes.error().message.c_str());
        return 1;
    }
    const auto document = orvik::plist::decodeJson(std::move(*bytes));
    if (!document) {
        std::fprintf(stderr, "%s\n", document.error().message.c_str());
        return 1;
    }
    const auto array = document->get<orvik::plist::Array>();
    std::printf("%zu\n", array ? array->size() : std::size_t{1});
    return 0;
}
