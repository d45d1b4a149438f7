// Redaction and log-line throughput over bodies with secrets scattered in them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bodies.h"
#include "logging/logger.h"
#include "logging/sanitize.h"
#include "redaction/held_secrets.h"
#include "redaction/redaction.h"

namespace {

// Measures masking alone, then the sanitising of a message, then whole logger calls. Each body is
// generated before the timed loop from a fixed seed, so the iterations of a case work on the same
// text. The masking and sanitising cases report bytes per second, the logger cases lines per
// second.
constexpr size_t kBodyBytes = 1 << 20;
using bench::HTMLBody;
using bench::JSONBody;
using bench::kSeed;
using bench::RandomWord;
using bench::TextBody;

void BM_RedactValueHTML(benchmark::State& state) {
  const std::string body = HTMLBody(kBodyBytes);
  for (auto _ : state) benchmark::DoNotOptimize(pomex::redaction::RedactValue(body));
  // Uses the real size, since the builders append whole rows and end a little above kBodyBytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RedactValueHTML)->Unit(benchmark::kMillisecond);

void BM_RedactValueText(benchmark::State& state) {
  const std::string body = TextBody(kBodyBytes);
  for (auto _ : state) benchmark::DoNotOptimize(pomex::redaction::RedactValue(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RedactValueText)->Unit(benchmark::kMillisecond);

void BM_RedactValueJSON(benchmark::State& state) {
  // With the prefix the text as a whole is not a JSON document, though an array follows.
  const std::string body = "response: " + JSONBody(kBodyBytes);
  for (auto _ : state) benchmark::DoNotOptimize(pomex::redaction::RedactValue(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RedactValueJSON)->Unit(benchmark::kMillisecond);

// The same text while the settings, cookies and logins hold range(0) values of their own.
void BM_RedactValueTextWithHeldValues(benchmark::State& state) {
  const std::string body = TextBody(kBodyBytes);
  // A seed other than the body's gives the held values their own random stream, so a match in the
  // text is very unlikely and the case times the search more than the replacing.
  std::mt19937 rng(kSeed + 1);
  std::vector<std::string> held;
  for (int64_t i = 0; i < state.range(0); ++i) held.push_back(RandomWord(rng, 24));
  pomex::redaction::HoldSecretValues("bench", held);
  for (auto _ : state) benchmark::DoNotOptimize(pomex::redaction::RedactValue(body));
  // Held values outlive the masking calls, so without this they would still be held while later
  // cases run.
  pomex::redaction::ForgetSecretValues("bench");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
// Ten times the values over the same text shows how the cost grows with their number.
BENCHMARK(BM_RedactValueTextWithHeldValues)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_SanitizeMessageText(benchmark::State& state) {
  const std::string body = TextBody(kBodyBytes);
  for (auto _ : state) benchmark::DoNotOptimize(pomex::logging::SanitizeMessage(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SanitizeMessageText)->Unit(benchmark::kMillisecond);

// Keeps nothing it is given, so the speed of a terminal stays out of the timing.
class DiscardWriter final : public pomex::logging::Writer {
 public:
  pomex::Status Write(std::string_view) override { return {}; }
};

// One logged line end to end: format, sanitise, console write (discarded), ring and queues.
void BM_LoggedLine(benchmark::State& state) {
  pomex::logging::Logger logger(pomex::logging::Level::kInfo);
  // Must come before the loop, so that every timed line goes to the discarding writers.
  logger.SetConsoleOutput(std::make_shared<DiscardWriter>(), std::make_shared<DiscardWriter>());
  const std::string path = "/home/user/.pomex/tmp/Movie.2020/DarodIrar.json";
  for (auto _ : state) {
    logger.Infof("trackers: upload to %s failed: %s (token=%s)", "BLU", path, "abcdef123456");
  }
  // One iteration logs one line, so items per second reads as lines per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LoggedLine);

// A message below the level: no formatting at all.
void BM_DroppedLine(benchmark::State& state) {
  pomex::logging::Logger logger(pomex::logging::Level::kInfo);
  for (auto _ : state) logger.Debugf("trackers: %s %d", "x", 5);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DroppedLine);

}  // namespace
