// Replays inputs through one fuzz target without libFuzzer, so that the
// ordinary test build (g++, and its AddressSanitizer + UBSan build) checks
// every corpus on each run.
//
//   replay_<target> [--prefixes] [--skip-missing] [--max-rss-mib N] PATH...
//
// Every file under each PATH (folders are walked, in name order) is handed to
// the target in a buffer of exactly its size, so that a read past the end is
// caught. --prefixes also hands over each file's first 0..64 bytes, where
// short-input faults live (not for found-* files, which the fuzzer minimised). A PATH that does not exist fails the
// run, or with
// --skip-missing ends it as skipped (exit 77). Each file is named on standard
// error before it runs; a crash or sanitizer report ends the run on its own,
// and a hang is the test's time-out. Last the run prints
// how many inputs it ran, the slowest one and the peak resident memory, and
// fails if that exceeds the cap (default 1024 MiB).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr int kSkipped = 77;
constexpr std::size_t kLongestPrefix = 64;

struct Tally {
    std::size_t inputs = 0;
    double slowestSeconds = 0;
    std::string slowest;
};

// A heap block of exactly `size` bytes: the sanitizer sees a read one past it.
void runOne(const std::string& bytes, std::size_t size, const std::string& name, Tally& tally) {
    const auto block = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(size, 1));
    std::memcpy(block.get(), bytes.data(), size);
    const auto start = std::chrono::steady_clock::now();
    (void)LLVMFuzzerTestOneInput(block.get(), size);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++tally.inputs;
    if (seconds > tally.slowestSeconds) {
        tally.slowestSeconds = seconds;
        tally.slowest = name;
    }
}

bool readWhole(const std::filesystem::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    bool prefixes = false;
    bool skipMissing = false;
    long maxRssMiB = 1024;
    std::vector<std::filesystem::path> roots;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--prefixes") {
            prefixes = true;
        } else if (argument == "--skip-missing") {
            skipMissing = true;
        } else if (argument == "--max-rss-mib" && i + 1 < argc) {
            maxRssMiB = std::strtol(argv[++i], nullptr, 10);
        } else {
            roots.emplace_back(argument);
        }
    }
    if (roots.empty()) {
        std::fprintf(stderr, "usage: %s [--prefixes] [--skip-missing] [--max-rss-mib N] PATH...\n", argv[0]);
        return 2;
    }

    std::vector<std::filesystem::path> files;
    for (const auto& root : roots) {
        std::error_code error;
        if (!std::filesystem::exists(root, error)) {
            std::fprintf(stderr, "%s: no such file or folder\n", root.c_str());
            if (skipMissing) return kSkipped;
            return 1;
        }
        if (!std::filesystem::is_directory(root, error)) {
            files.push_back(root);
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());

    Tally tally;
    std::string bytes;
    for (const auto& file : files) {
        // Named before it runs: a crash or sanitizer report follows its name.
        std::fprintf(stderr, "%s\n", file.c_str());
        if (!readWhole(file, bytes)) {
            std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
            return 1;
        }
        // Found inputs come minimised from the fuzzer: their prefixes are
        // not worth the time.
        if (prefixes && !file.filename().string().starts_with("found-")) {
            for (std::size_t size = 0; size < std::min(bytes.size(), kLongestPrefix + 1); ++size) {
                runOne(bytes, size, file.string() + " (first " + std::to_string(size) + " bytes)", tally);
            }
        }
        runOne(bytes, bytes.size(), file.string(), tally);
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long peakMiB = usage.ru_maxrss / 1024;  // kilobytes on Linux
    std::printf("%zu inputs from %zu files; slowest %.3f s (%s); peak RSS %ld MiB\n", tally.inputs, files.size(),
                tally.slowestSeconds, tally.slowest.c_str(), peakMiB);
    if (peakMiB > maxRssMiB) {
        std::fprintf(stderr, "peak RSS %ld MiB exceeds the cap of %ld MiB\n", peakMiB, maxRssMiB);
        return 1;
    }
    return 0;
}
