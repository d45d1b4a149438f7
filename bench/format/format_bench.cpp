// Cost of the Go-style formatter on the message shapes that logging and errors produce, with
// snprintf as a yardstick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/strings.h"

namespace {

using namespace std::chrono_literals;

// Times one formatting or string call per case, on inputs shaped like real log and error messages.
// Inputs that need building are made before the loop, so an iteration pays only for the call and
// its result, which DoNotOptimize keeps the compiler from dropping. The cases share no state and
// can run in any order.
void BM_SprintfLogLine(benchmark::State& state) {
  std::string tracker = "PTP";
  int64_t id = 123456;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pomex::Sprintf("upload %s: torrent %d accepted in %v", tracker, id, 1530ms));
  }
}
BENCHMARK(BM_SprintfLogLine);

void BM_SnprintfLogLine(benchmark::State& state) {
  std::string tracker = "PTP";
  long long id = 123456;
  for (auto _ : state) {
    char buf[128];
    // The result is the length without the closing NUL, here 45, so it fits the 128 bytes; a
    // longer message would return more than the buffer holds.
    int n = std::snprintf(buf, sizeof(buf), "upload %s: torrent %lld accepted in %.3fs", tracker.c_str(), id, 1.53);
    benchmark::DoNotOptimize(std::string(buf, static_cast<size_t>(n)));
  }
}
BENCHMARK(BM_SnprintfLogLine);

void BM_SprintfNumbers(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(pomex::Sprintf("%06d %.2f %v %x", -42, 3.14159, 1.5e-7, 0xBEEF));
  }
}
BENCHMARK(BM_SprintfNumbers);

void BM_SprintfQuote(benchmark::State& state) {
  std::string name = "Movie.Name.2021.1080p.BluRay.x264-GRP\n";
  for (auto _ : state) benchmark::DoNotOptimize(pomex::Sprintf("bad name %q", name));
}
BENCHMARK(BM_SprintfQuote);

void BM_SprintfVector(benchmark::State& state) {
  std::vector<std::string> tags = {"1080p", "BluRay", "x264", "DTS-HD"};
  for (auto _ : state) benchmark::DoNotOptimize(pomex::Sprintf("tags %v", tags));
}
BENCHMARK(BM_SprintfVector);

void BM_ErrorfWrap(benchmark::State& state) {
  // Built once outside the loop, so only the wrapping is timed.
  pomex::Error cause = pomex::errors::New("connection refused");
  for (auto _ : state) {
    benchmark::DoNotOptimize(pomex::Errorf("db %s: %w", "open", cause));
  }
}
BENCHMARK(BM_ErrorfWrap);

void BM_TrimSpaceUnicode(benchmark::State& state) {
  // The outer blanks take two and three bytes in UTF-8, so a trim that knew only ASCII would stop
  // at once.
  std::string s = "\u00a0 release notes \u2003";
  for (auto _ : state) benchmark::DoNotOptimize(pomex::strings::TrimSpace(s));
}
BENCHMARK(BM_TrimSpaceUnicode);

void BM_EqualFold(benchmark::State& state) {
  // The first 14 characters fold as ASCII; Ä against ä then needs Unicode folding.
  for (auto _ : state) benchmark::DoNotOptimize(pomex::strings::EqualFold("Blu-Ray Remux Ärger", "BLU-RAY REMUX äRGER"));
}
BENCHMARK(BM_EqualFold);

}  // namespace
