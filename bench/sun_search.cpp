// Cost of one solar computation and of whole searches: the usual one-day
// answer and the longest search (366 days examined, ending "beyond range").
#include <benchmark/benchmark.h>

#include <string>

#include "suntrigger/next.h"
#include "suntrigger/solar.h"

namespace {

using namespace orvik::suntrigger;

void SunriseOneDay(benchmark::State& state) {
    const Observer london{51.5074, -0.1278, 0};
    const DateTime day = *parseRfc3339("2024-06-21T12:00:00Z");
    for (auto _ : state) benchmark::DoNotOptimize(sunriseTime(london, day));
}
BENCHMARK(SunriseOneDay);

void NextTimeFoundTomorrow(benchmark::State& state) {
    const std::string question = R"({"at":"sunrise","lat":51.5074,"long":-0.1278,"time":"2024-06-21T12:00:00+01:00"})";
    for (auto _ : state) benchmark::DoNotOptimize(NextTime(question));
}
BENCHMARK(NextTimeFoundTomorrow);

void NextTimeBeyondRangeUtc(benchmark::State& state) {
    const std::string question = R"({"at":"dusk","offset":-34560000,"time":"2024-06-21T12:00:00Z"})";
    for (auto _ : state) benchmark::DoNotOptimize(NextTime(question));
}
BENCHMARK(NextTimeBeyondRangeUtc);

// The local zone costs a zone look-up per day examined.
void NextTimeBeyondRangeLocalZone(benchmark::State& state) {
    setenv("TZ", "Europe/Berlin", 1);
    const std::string question = R"({"at":"dusk","offset":-34560000,"time":"2024-06-21T12:00:00+02:00"})";
    for (auto _ : state) benchmark::DoNotOptimize(NextTime(question));
}
BENCHMARK(NextTimeBeyondRangeLocalZone);

}  // namespace

BENCHMARK_MAIN();
